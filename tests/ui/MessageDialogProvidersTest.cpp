/*
 * Checks how the silent and the GUI provider turn one set of dialog options into log lines and an
 * answer, and which provider the factory hands out. Options builds the input, a LogCapture opened
 * just before the call collects the output, and ExpectLines compares it line by line. Message
 * boxes go through a process-wide backend, so tests that may show one first install a
 * ScriptedMessageBox with a ScopedOverride, which records the box and answers it from a script.
 */
#include "ui/MessageDialogProviders.h"

#include "platform/MessageBox.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/ScriptedMessageBox.h"
#include "ui/MessageDialogOptions.h"

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora_test_message_dialog_providers
{
namespace
{
using BackendOverride = testsupport::ScopedOverride<boost::shared_ptr<Platform::IMessageBoxBackend>>;

MessageDialogOptions Options(int type, int defaultValue, const std::vector<std::wstring>& values)
{
    MessageDialogOptions options;
    options.SetTitle(L"Setup title");
    options.SetMessage(L"Setup message");
    options.SetType(type);
    options.SetDefaultValue(defaultValue);
    options.SetValues(values);
    return options;
}

struct LoggedLine
{
    int level;
    std::wstring text;
};

// Reduces each record to its level and text, in log order, so that nothing else a record holds
// takes part in the comparison.
std::vector<LoggedLine> Logged(const testsupport::LogCapture& log)
{
    std::vector<LoggedLine> lines;
    for (const auto& record : log.Records())
        lines.push_back({record.level, record.text});
    return lines;
}

void ExpectLines(const std::vector<LoggedLine>& expected, const testsupport::LogCapture& log)
{
    const std::vector<LoggedLine> actual = Logged(log);
    // This has to be an ASSERT because the loop indexes both vectors by the expected size, and a
    // shorter log would be read past its end. It leaves only this helper, so the calling test
    // carries on after a mismatch.
    ASSERT_EQ(expected.size(), actual.size()) << log.Dump();
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(expected[i].level, actual[i].level) << "line " << i;
        EXPECT_EQ(expected[i].text, actual[i].text) << "line " << i;
    }
}

const std::wstring TitleLine = L"MessageDialog title:   Setup title";
const std::wstring MessageLine = L"MessageDialog message: Setup message";
// The trailing space belongs to the expected text, because lines are compared in full.
const std::wstring Note = L"Note! Unrecognized message dialog message type. ";

TEST(SilentMessageDialogProvider, LogsTheMessageByTypeAndAnswersTheDefaultValue)
{
    // Types 0 to 3 log the title and the message at one level each. 9 and -1 lie outside that
    // range: both lines rise to error level, and an empty line and the note follow.
    const struct
    {
        int type;
        std::vector<LoggedLine> lines;
    } cases[] = {
        {0, {{InstallLog::InfoLevel, TitleLine}, {InstallLog::InfoLevel, MessageLine}}},
        {1, {{InstallLog::WarnLevel, TitleLine}, {InstallLog::WarnLevel, MessageLine}}},
        {2, {{InstallLog::ErrorLevel, TitleLine}, {InstallLog::ErrorLevel, MessageLine}}},
        {3, {{InstallLog::InfoLevel, TitleLine}, {InstallLog::InfoLevel, MessageLine}}},
        {9,
         {{InstallLog::ErrorLevel, TitleLine},
          {InstallLog::ErrorLevel, MessageLine},
          {InstallLog::ErrorLevel, L""},
          {InstallLog::ErrorLevel, Note}}},
        {-1,
         {{InstallLog::ErrorLevel, TitleLine},
          {InstallLog::ErrorLevel, MessageLine},
          {InstallLog::ErrorLevel, L""},
          {InstallLog::ErrorLevel, Note}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        testsupport::LogCapture log;
        SilentMessageDialogProvider provider;
        // The default value 2 comes back for each type, the unrecognized ones included.
        EXPECT_EQ(2, provider.ShowMessageDialog(Options(c.type, 2, {L"Yes", L"No", L"Cancel"})));
        ExpectLines(c.lines, log);
    }
}

TEST(GuiMessageDialogProvider, LogsTheMessageThenShowsABoxAndAnswersItsChoice)
{
    // For types 0 to 3 the GUI provider logs the bare message without a title line. For 9 it logs
    // the same four lines as the silent provider and still shows its box.
    const struct
    {
        int type;
        std::vector<LoggedLine> lines;
    } cases[] = {
        {0, {{InstallLog::InfoLevel, L"Setup message"}}},
        {1, {{InstallLog::WarnLevel, L"Setup message"}}},
        {2, {{InstallLog::ErrorLevel, L"Setup message"}}},
        {3, {{InstallLog::InfoLevel, L"Setup message"}}},
        {9,
         {{InstallLog::ErrorLevel, TitleLine},
          {InstallLog::ErrorLevel, MessageLine},
          {InstallLog::ErrorLevel, L""},
          {InstallLog::ErrorLevel, Note}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        auto boxes = boost::make_shared<testsupport::ScriptedMessageBox>();
        BackendOverride backend(Platform::SetMessageBoxBackend, boxes);
        // Queued before the call that shows the box. IDNO must come back as 1, the index of
        // "Cancel" in the values; the default value passed below is 0, so answering the default
        // would fail the test.
        boxes->Answer(Platform::IDNO);
        testsupport::LogCapture log;
        GuiMessageDialogProvider provider;
        EXPECT_EQ(1, provider.ShowMessageDialog(Options(c.type, 0, {L"Ok", L"Cancel"})));
        ExpectLines(c.lines, log);
        const auto shown = boxes->Shown();
        // Stops the test before shown[0] is read from an empty list.
        ASSERT_EQ(1u, shown.size());
        EXPECT_EQ(L"Setup title", shown[0].caption);
        EXPECT_EQ((std::vector<std::wstring>{L"Ok", L"Cancel"}),
                  testsupport::ScriptedMessageBox::Labels(shown[0]));
    }
}

TEST(CreateMessageDialogProvider, SilentRunsLogAndSwitchTheProcessToHeadlessBoxes)
{
    // Whatever the test put in place comes back at the end of the scope.
    auto boxes = boost::make_shared<testsupport::ScriptedMessageBox>();
    BackendOverride backend(Platform::SetMessageBoxBackend, boxes);

    const auto gui = CreateMessageDialogProvider(false);
    EXPECT_TRUE(boost::dynamic_pointer_cast<GuiMessageDialogProvider>(gui));
    // Making the GUI provider leaves the installed backend alone.
    EXPECT_EQ(boxes, Platform::GetMessageBoxBackend());

    const auto silent = CreateMessageDialogProvider(true);
    EXPECT_TRUE(boost::dynamic_pointer_cast<SilentMessageDialogProvider>(silent));
    // Making the silent provider swaps the backend for the whole process, so boxes shown outside
    // the provider are affected too.
    EXPECT_NE(boxes, Platform::GetMessageBoxBackend());

    // A box shown directly now answers its default button without asking anyone.
    testsupport::LogCapture log;
    // MB_DEFBUTTON2 makes the second button of the Yes/No pair the default, hence IDNO.
    EXPECT_EQ(Platform::IDNO, Platform::MessageBoxW(nullptr, L"Restart now?", L"Setup",
                                                    Platform::MB_YESNO | Platform::MB_DEFBUTTON2));
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Message box \"Setup\": Restart now?"));
    EXPECT_TRUE(boxes->Shown().empty());
}
} // namespace
} // namespace velmora_test_message_dialog_providers
