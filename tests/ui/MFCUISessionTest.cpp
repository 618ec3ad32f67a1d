#include "ui/MFCUISession.h"

#include "platform/MessageBox.h"
#include "support/LogCapture.h"
#include "support/ScopedOverride.h"
#include "support/ScriptedMessageBox.h"
#include "support/Watchdog.h"
#include "ui/MessageDialogOptions.h"

#include <Poco/Mutex.h>
#include <Poco/Thread.h>
#include <atomic>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Platform;
using BackendOverride = testsupport::ScopedOverride<boost::shared_ptr<IMessageBoxBackend>>;

MessageDialogOptions Options(int type, int defaultValue, const std::vector<std::wstring>& values)
{
    MessageDialogOptions options;
    options.SetTitle(L"Title");
    options.SetMessage(L"Message");
    options.SetType(type);
    options.SetDefaultValue(defaultValue);
    options.SetValues(values);
    return options;
}

int ShowBox(const MessageDialogOptions& options)
{
    const std::unique_ptr<IUISession> session(CreateMFCUISession(false));
    return session->ShowMessageBox(options);
}

TEST(MFCUISession, MessageBoxMapsTypeDefaultAndLabelsOntoTheBox)
{
    const std::wstring typeNote = L"Additional error - unhandled message type!\n";
    const struct
    {
        int type;
        int defaultValue;
        std::vector<std::wstring> values;
        unsigned int flags;
        std::vector<std::wstring> labels;
        std::wstring prefix;
    } cases[] = {
        {3, 0, {L"Fine"}, MB_OK | MB_ICONINFORMATION, {L"Fine"}, L""},
        {0, 1, {L"Ja", L"Nein"}, MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2, {L"Ja", L"Nein"}, L""},
        {1,
         2,
         {L"A", L"R", L"I"},
         MB_ABORTRETRYIGNORE | MB_ICONWARNING | MB_DEFBUTTON3,
         {L"A", L"R", L"I"},
         L""},
        {2,
         3,
         {L"A", L"R", L"I"},
         MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON4,
         {L"A", L"R", L"I"},
         L""},
        {7, 0, {L"Fine"}, MB_OK, {L"Fine"}, typeNote},
        {0,
         5,
         {L"Fine"},
         MB_OK | MB_ICONINFORMATION,
         {L"Fine"},
         L"Additional error - unhandled initial selection value: 5\n"},
        {2,
         0,
         {L"a", L"b", L"c", L"d"},
         MB_OK | MB_ICONERROR,
         {L"OK"},
         L"Additional error - can only handle 1 - 3 buttons, got: 4\n"},
        {-1,
         -2,
         {},
         MB_OK,
         {L"OK"},
         L"Additional error - can only handle 1 - 3 buttons, got: 0\n"
         L"Additional error - unhandled initial selection value: -2\n" +
             typeNote},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", default " << c.defaultValue << ", "
                                        << c.values.size() << " labels");
        auto boxes = boost::make_shared<testsupport::ScriptedMessageBox>();
        BackendOverride backend(SetMessageBoxBackend, boxes);
        boxes->Answer(IDOK);
        ShowBox(Options(c.type, c.defaultValue, c.values));
        const auto shown = boxes->Shown();
        ASSERT_EQ(1u, shown.size());
        EXPECT_EQ(c.flags, shown[0].flags);
        EXPECT_EQ(c.labels, testsupport::ScriptedMessageBox::Labels(shown[0]));
        EXPECT_EQ(c.prefix + L"Message", shown[0].text);
        EXPECT_EQ(L"Title", shown[0].caption);
        EXPECT_EQ(GetCurrentThreadId(), shown[0].threadId);
    }
}

TEST(MFCUISession, MessageBoxAnswersTheIndexOfThePressedButton)
{
    const struct
    {
        std::vector<std::wstring> values;
        int pressed;
        int answer;
    } cases[] = {
        {{L"Ok"}, IDOK, 0},
        {{L"Yes", L"No"}, IDYES, 0},
        {{L"Yes", L"No"}, IDNO, 1},
        {{L"Yes", L"No", L"Cancel"}, IDABORT, 0},
        {{L"Yes", L"No", L"Cancel"}, IDRETRY, 1},
        {{L"Yes", L"No", L"Cancel"}, IDIGNORE, 2},
        {{L"Ok"}, IDCANCEL, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pressed);
        auto boxes = boost::make_shared<testsupport::ScriptedMessageBox>();
        BackendOverride backend(SetMessageBoxBackend, boxes);
        boxes->Answer(c.pressed);
        testsupport::LogCapture log;
        EXPECT_EQ(c.answer, ShowBox(Options(0, 1, c.values)));
        EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    }
}

TEST(MFCUISession, UnexpectedBoxAnswerGivesTheDefaultValue)
{
    for (const int pressed : {0, 99})
    {
        SCOPED_TRACE(pressed);
        auto boxes = boost::make_shared<testsupport::ScriptedMessageBox>();
        BackendOverride backend(SetMessageBoxBackend, boxes);
        boxes->Answer(pressed);
        testsupport::LogCapture log;
        EXPECT_EQ(2, ShowBox(Options(2, 2, {L"Yes", L"No", L"Cancel"})));
        EXPECT_EQ(std::vector<std::wstring>{L"Unexpected return value from call to Win32 MessageBox() : " +
                                            std::to_wstring(pressed)},
                  log.Lines(InstallLog::ErrorLevel));
    }
}

TEST(MFCUISession, MessageBoxLeavesNoHookBehind)
{
    auto boxes = boost::make_shared<testsupport::ScriptedMessageBox>();
    BackendOverride backend(SetMessageBoxBackend, boxes);
    boxes->Answer(IDYES);
    boxes->Answer(IDYES);
    ShowBox(Options(0, 0, {L"Replace", L"Keep"}));
    // A box shown directly afterwards keeps the platform's labels.
    EXPECT_EQ(IDYES, MessageBoxW(nullptr, L"text", L"caption", MB_YESNO));
    EXPECT_EQ((std::vector<std::wstring>{L"Yes", L"No"}),
              testsupport::ScriptedMessageBox::Labels(boxes->Shown().at(1)));
}
// Holds each box open for a moment and notes whether another box was open meanwhile.
class SlowBoxes final : public IMessageBoxBackend
{
  public:
    int Show(const MessageBoxRequest& box) override
    {
        if (++m_open > 1)
            overlapped = true;
        Poco::Thread::sleep(20);
        {
            Poco::FastMutex::ScopedLock lock(m_mutex);
            labels.push_back(testsupport::ScriptedMessageBox::Labels(box));
        }
        --m_open;
        return IDYES;
    }

    std::atomic<bool> overlapped{false};
    Poco::FastMutex m_mutex;
    std::vector<std::vector<std::wstring>> labels;

  private:
    std::atomic<int> m_open{0};
};

TEST(MFCUISession, MessageBoxesOfTwoThreadsComeOneAtATimeWithTheirOwnLabels)
{
    testsupport::Watchdog watchdog;
    auto boxes = boost::make_shared<SlowBoxes>();
    BackendOverride backend(SetMessageBoxBackend, boxes);
    auto showMany = [](const std::wstring& yes, const std::wstring& no) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(0, ShowBox(Options(0, 0, {yes, no})));
    };
    std::thread first(showMany, L"First yes", L"First no");
    std::thread second(showMany, L"Second yes", L"Second no");
    first.join();
    second.join();

    EXPECT_FALSE(boxes->overlapped);
    ASSERT_EQ(10u, boxes->labels.size());
    for (const auto& labels : boxes->labels)
        EXPECT_TRUE(labels == (std::vector<std::wstring>{L"First yes", L"First no"}) ||
                    labels == (std::vector<std::wstring>{L"Second yes", L"Second no"}));
}
} // namespace
