/*
 * Checks the session that puts message boxes, dialogs and progress displays on screen. Message
 * boxes need no started session: they appear on the caller's thread, one at a time, and the
 * pressed button comes back as an index into the labels. Dialogs need Start first; they are handed
 * to the session's own thread while the caller waits for the result or the exception. Progress
 * goes through a proxy that runs the begin and complete steps on that thread. The message box
 * backend and the dialog runner are process-wide settings, so the tests replace them through
 * scoped overrides.
 */
#include "ui/MFCUISession.h"

#include "platform/MessageBox.h"
#include "setuplib/IProgressMonitor.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/ScriptedMessageBox.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"
#include "ui/MessageDialogOptions.h"
#include "ui/ProgressPluginFixtures.h"
#include "ui/RunDialogOnUIThread.h"
#include "ui/ThreadProxyProgressMonitor.h"

#include <Poco/Mutex.h>
#include <Poco/Thread.h>
#include <atomic>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velmora_test_mfc_ui_session
{
namespace
{
using namespace Platform;
using BackendOverride = testsupport::ScopedOverride<boost::shared_ptr<IMessageBoxBackend>>;

// Title and message are fixed because the box test compares against these very texts; callers vary
// just the parts that change flags, labels and answers.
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

// The session is neither started nor stopped, which shows that a message box does not depend on
// the UI thread. A new session per call also means that nothing can be carried from one box to the
// next through the session object.
int ShowBox(const MessageDialogOptions& options)
{
    const std::unique_ptr<IUISession> session(CreateMFCUISession(false));
    return session->ShowMessageBox(options);
}

// The number of labels picks the button set: one gives MB_OK, two MB_YESNO, three
// MB_ABORTRETRYIGNORE. The type picks the icon, and the default index picks the default button, so
// index 1 gives MB_DEFBUTTON2 and index 0 adds no flag. Input outside these ranges still gives a
// box, with a note in front of the message.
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
        // Notes add up in a fixed order: label count, default value, type. The last row breaks all
        // three rules with type -1, default -2 and no labels, and gets three notes followed by the
        // message.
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
        // IDOK is queued even for boxes without an OK button, because this test ignores the answer
        // and looks at the request alone.
        boxes->Answer(IDOK);
        ShowBox(Options(c.type, c.defaultValue, c.values));
        const auto shown = boxes->Shown();
        // Has to be an ASSERT: the lines below read shown[0], which would be out of range if no
        // box had appeared.
        ASSERT_EQ(1u, shown.size());
        EXPECT_EQ(c.flags, shown[0].flags);
        EXPECT_EQ(c.labels, testsupport::ScriptedMessageBox::Labels(shown[0]));
        EXPECT_EQ(c.prefix + L"Message", shown[0].text);
        EXPECT_EQ(L"Title", shown[0].caption);
        // The box must come up on the thread that asked for it and not on one owned by the
        // session.
        EXPECT_EQ(GetCurrentThreadId(), shown[0].threadId);
    }
}

// Three labels sit on an abort, retry, ignore box whatever they say, so a button labelled "Yes"
// comes back as IDABORT and must turn into index 0. IDCANCEL belongs to no label and gives -1.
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
        // The default is 1 throughout, so the rows expecting 0, 2 or -1 would fail if the code
        // fell back to the default instead of translating the button.
        EXPECT_EQ(c.answer, ShowBox(Options(0, 1, c.values)));
        EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    }
}

// Win32 MessageBox returns 0 when it fails, and 99 is no button of this box. Both must give the
// caller's default together with an error line, so that the caller still gets an index it can use.
TEST(MFCUISession, UnexpectedBoxAnswerGivesTheDefaultValue)
{
    for (const int pressed : {0, 99})
    {
        SCOPED_TRACE(pressed);
        auto boxes = boost::make_shared<testsupport::ScriptedMessageBox>();
        BackendOverride backend(SetMessageBoxBackend, boxes);
        boxes->Answer(pressed);
        testsupport::LogCapture log;
        // With default 2 the fallback cannot be mistaken for the first index or for the -1 of a
        // cancelled box.
        EXPECT_EQ(2, ShowBox(Options(2, 2, {L"Yes", L"No", L"Cancel"})));
        EXPECT_EQ(std::vector<std::wstring>{L"Unexpected return value from call to Win32 MessageBox() : " +
                                            std::to_wstring(pressed)},
                  log.Lines(InstallLog::ErrorLevel));
    }
}

// Custom labels are put on a box by means that reach beyond the call itself. If they stayed in
// place, the next plain box on this thread would show "Replace" and "Keep".
TEST(MFCUISession, MessageBoxLeavesNoHookBehind)
{
    auto boxes = boost::make_shared<testsupport::ScriptedMessageBox>();
    BackendOverride backend(SetMessageBoxBackend, boxes);
    boxes->Answer(IDYES);
    // The second answer is for the box opened directly through MessageBoxW, which goes to the same
    // backend.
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
        // Incrementing and comparing use one atomic result. Two threads that enter together get 1
        // and 2, so at least one of them sees the overlap.
        if (++m_open > 1)
            overlapped = true;
        // Without the pause a box would be over so quickly that two unguarded calls might miss
        // each other and the test would pass by luck.
        Poco::Thread::sleep(20);
        {
            // Needed for the failing case: if boxes did overlap, two threads would push into the
            // vector at once, and the test could crash instead of reporting the overlap.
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

// Each call of ShowBox makes its own session, so the turn-taking has to hold across sessions and
// not merely within one. Labels are checked in pairs: "First yes" beside "Second no" would mean
// that one thread's labels had reached the other's box.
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
    // Two threads with five boxes each make ten, so no box was lost while waiting for its turn.
    ASSERT_EQ(10u, boxes->labels.size());
    for (const auto& labels : boxes->labels)
        EXPECT_TRUE(labels == (std::vector<std::wstring>{L"First yes", L"First no"}) ||
                    labels == (std::vector<std::wstring>{L"Second yes", L"Second no"}));
}
// Six distinct pointers of the run-dialog types, compared by address only.
struct DialogArguments
{
    // Uses the aliasing constructor of shared_ptr: the result shares ownership of the int but
    // points at cells[index]. Releasing it therefore never deletes a T. There is no T behind the
    // pointer, so it must not be dereferenced.
    template <class T> boost::shared_ptr<T> Marker(int index)
    {
        return boost::shared_ptr<T>(owner, reinterpret_cast<T*>(&cells[index]));
    }

    boost::shared_ptr<int> owner = boost::make_shared<int>(0);
    // One byte per argument is enough to give each its own address. The addresses hold as long as
    // the struct lives, so it has to outlast the comparison.
    char cells[6] = {};
};

struct RunnerCall
{
    std::vector<const void*> arguments;
    unsigned long thread = 0;
};

// Global because the runner is a plain function with no object to write to. It is filled on the
// session's thread and read by the test after Stop, so it has no lock.
std::vector<RunnerCall> g_runnerCalls;

int RecordingRunner(boost::shared_ptr<IProductContext> productContext,
                    boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap> dialogDeclarations,
                    boost::shared_ptr<InstallModel::IDialogRef> dialogRef, boost::shared_ptr<void> extra,
                    boost::shared_ptr<IPropertyAttributeProvider> attributeProvider,
                    boost::shared_ptr<IPropertyResolver> propertyResolver)
{
    g_runnerCalls.push_back({{productContext.get(), dialogDeclarations.get(), dialogRef.get(), extra.get(),
                              attributeProvider.get(), propertyResolver.get()},
                             GetCurrentThreadId()});
    // The result depends on the count so that the two calls differ: the first gives 1 % 3 = 1, the
    // second 2 % 3 = 2. A result handed to the wrong call would show.
    return static_cast<int>(g_runnerCalls.size() % 3);
}

// Fills the long argument list with fixed texts, leaving the UI folder as the one thing a test
// chooses. The string resolver is null, which the plugin's record shows as "-".
boost::shared_ptr<IProgressMonitor> SessionMonitor(IUISession& session, const std::string& uiBinaryFolder)
{
    return session.GetProgressMonitor(L"/engine/", ToWideString(uiBinaryFolder), L"prepare", L"resources/",
                                      L"billboard.bmp", L"cancel", L"caption", L"resume", L"message", L"exit",
                                      boost::shared_ptr<IStringResolver>(), 1);
}

// A Win32 thread can be posted to only once it has a message queue, so a dialog requested straight
// after Start might be lost. Twenty rounds give such a timing error a fair chance to show.
TEST(MFCUISession, RunsEachDialogOnItsThreadFromRightAfterTheStart)
{
    testsupport::Watchdog watchdog;
    testsupport::ScopedOverride<DialogRunner> runner(SetDialogRunner, &RecordingRunner);
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        // The runner's results depend on the length of this list. Left uncleared, the first call
        // of the second round would return 3 % 3 = 0 instead of 1.
        g_runnerCalls.clear();
        testsupport::LogCapture log;
        DialogArguments arguments;
        const std::unique_ptr<IUISession> session(CreateMFCUISession(false));
        ASSERT_EQ(0, session->Start());
        EXPECT_EQ(1,
                  session->RunDialog(arguments.Marker<IProductContext>(0),
                                     arguments.Marker<InstallModel::IProduct::DialogDeclarationMap>(1),
                                     arguments.Marker<InstallModel::IDialogRef>(2), arguments.Marker<void>(3),
                                     arguments.Marker<IPropertyAttributeProvider>(4),
                                     arguments.Marker<IPropertyResolver>(5)));
        // Null arguments must pass through to the runner as they are, without the session
        // rejecting them.
        EXPECT_EQ(2, session->RunDialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(0, session->PrepareStop());
        EXPECT_EQ(0, session->Stop());

        ASSERT_EQ(2u, g_runnerCalls.size());
        EXPECT_EQ((std::vector<const void*>{&arguments.cells[0], &arguments.cells[1], &arguments.cells[2],
                                            &arguments.cells[3], &arguments.cells[4], &arguments.cells[5]}),
                  g_runnerCalls[0].arguments);
        // Together with the next line this shows one thread, other than the caller's, serving both
        // dialogs, and not a new thread for each.
        EXPECT_NE(GetCurrentThreadId(), g_runnerCalls[0].thread);
        EXPECT_EQ(g_runnerCalls[0].thread, g_runnerCalls[1].thread);
        EXPECT_EQ(std::vector<std::wstring>{L"UI thread has terminated properly"},
                  log.Lines(InstallLog::InfoLevel));
    }
}

// An empty type of its own, so that no other exception can be taken for the one thrown by the
// runner.
struct DialogRunFailure
{
};

int ThrowingRunner(boost::shared_ptr<IProductContext>,
                   boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap>,
                   boost::shared_ptr<InstallModel::IDialogRef> dialogRef, boost::shared_ptr<void>,
                   boost::shared_ptr<IPropertyAttributeProvider>, boost::shared_ptr<IPropertyResolver>)
{
    // The dialog reference decides the outcome, so one installed runner can first fail and then
    // succeed within the same session.
    if (!dialogRef)
        throw DialogRunFailure();
    return 0;
}

/// What a dialog's run throws on the UI thread reaches the caller, who waited for it, on
/// its own thread; the session goes on running dialogs and stops as usual.
TEST(MFCUISession, ADialogRunThatThrowsThrowsOnTheCallersThread)
{
    testsupport::Watchdog watchdog;
    testsupport::ScopedOverride<DialogRunner> runner(SetDialogRunner, &ThrowingRunner);
    testsupport::LogCapture log;
    DialogArguments arguments;
    const std::unique_ptr<IUISession> session(CreateMFCUISession(false));
    ASSERT_EQ(0, session->Start());
    EXPECT_THROW(session->RunDialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), DialogRunFailure);
    // Run on the same session after the exception, to prove that the UI thread's loop survived it.
    EXPECT_EQ(0, session->RunDialog(nullptr, nullptr, arguments.Marker<InstallModel::IDialogRef>(2), nullptr,
                                    nullptr, nullptr));
    EXPECT_EQ(0, session->Stop());
    EXPECT_EQ(std::vector<std::wstring>{L"UI thread has terminated properly"},
              log.Lines(InstallLog::InfoLevel));
}

TEST(MFCUISession, ASilentSessionGivesAProxyOverASilentMonitorAndLoadsNothing)
{
    testsupport::Watchdog watchdog;
    testsupport::TempFolder temp;
    const std::string folder = temp.Sub("ui/");
    // The plugin is really placed in the folder. Without it, an empty record at the end would
    // prove nothing, as there would have been nothing to load.
    uitest::CopyProgressPlugin("Maelith", folder, "Maelith.so");
    testsupport::LogCapture log;
    const std::unique_ptr<IUISession> session(CreateMFCUISession(true));
    session->Start();
    const auto monitor = SessionMonitor(*session, folder);
    EXPECT_TRUE(boost::dynamic_pointer_cast<ThreadProxyProgressMonitor>(monitor));
    monitor->beginTask(L"task", 5);
    monitor->completeTask();
    session->PrepareStop();
    session->Stop();

    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"SilentProgressMonitor->Begin Task: task"))
        << log.Dump();
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"UI thread has terminated properly"));
    EXPECT_TRUE(uitest::ReadProgressRecord(folder + "Maelith.so").empty());
}

// Not every call changes threads: the record shows beginTask and completeTask on the session's
// thread, while GetProgressMonitor and worked stay on the caller's.
TEST(MFCUISession, ProgressDisplayTasksRunOnTheSessionThread)
{
    testsupport::Watchdog watchdog;
    testsupport::TempFolder temp;
    const std::string folder = temp.Sub("ui/");
    uitest::CopyProgressPlugin("Orvessa", folder, "Orvessa.so");
    const std::unique_ptr<IUISession> session(CreateMFCUISession(false));
    session->Start();
    const auto monitor = SessionMonitor(*session, folder);
    ASSERT_TRUE(boost::dynamic_pointer_cast<ThreadProxyProgressMonitor>(monitor));
    monitor->beginTask(L"task", 5);
    monitor->worked(2);
    monitor->completeTask();
    // Stop comes before the record is read, so that the tasks handed to the session's thread have
    // been carried out and written down.
    session->Stop();

    const auto record = uitest::ReadProgressRecord(folder + "Orvessa.so");
    ASSERT_EQ(4u, record.size());
    const std::string caller = std::to_string(GetCurrentThreadId());
    EXPECT_EQ("GetProgressMonitor", record[0][0]);
    EXPECT_EQ(caller, record[0][2]);
    EXPECT_EQ("-", record[0][11]) << "no string resolver was given";
    EXPECT_EQ("beginTask", record[1][0]);
    EXPECT_NE(caller, record[1][2]);
    // The third field is the caller's thread and the last one the amount passed to worked, which
    // reaches the plugin unchanged.
    EXPECT_EQ((std::vector<std::string>{"worked", "Orvessa", caller, "2"}), record[2]);
    EXPECT_EQ("completeTask", record[3][0]);
    EXPECT_EQ(record[1][2], record[3][2]);
}

// With no thread to receive it, the stop request cannot be posted, and Stop treats that as a
// broken precondition instead of returning an error code.
TEST(MFCUISessionDeathTest, StoppingASessionThatWasNeverStartedFailsThePost)
{
    const std::unique_ptr<IUISession> session(CreateMFCUISession(false));
    EXPECT_VELMORA_ASSERT(session->Stop(), "ret != 0");
}
} // namespace
} // namespace velmora_test_mfc_ui_session
