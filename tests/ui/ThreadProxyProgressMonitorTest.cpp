/*
 * Checks on which thread a progress call reaches its target when a proxy with a running UI thread
 * stands between them. The fake target records each operation with the id of the thread it ran on;
 * the first test makes all its calls and then sorts the records by thread. Beginning and
 * completing a task must land on the UI thread, the rest on the caller. The second test gives the
 * proxy neither thread nor target and expects one error line and neutral answers.
 */
#include "ui/ThreadProxyProgressMonitor.h"

#include "support/platform/LogCapture.h"
#include "support/platform/Watchdog.h"
#include "support/setuplib/FakeProgressMonitor.h"
#include "ui/detail/MFCUIThread.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// A started UI thread, ended and deleted at the end of the scope.
class StartedThread
{
  public:
    StartedThread()
    {
        EXPECT_TRUE(thread.Start());
        // Returns once the thread has signalled its start, so a test can use it at once. The
        // checks are EXPECT because gtest's ASSERT macros cannot be used in a constructor or
        // destructor.
        thread.StartEvent().wait();
    }
    ~StartedThread()
    {
        // Quit has to be posted before Join, which would otherwise wait for a thread that was
        // never told to end.
        EXPECT_TRUE(thread.Post(UIThreadMessages::Quit, 0, 0));
        EXPECT_TRUE(thread.Join());
    }

    MFCUIThread thread;
};

TEST(ThreadProxyProgressMonitor, RunsTheTaskCallsOnTheUIThreadAndTheOthersOnTheCaller)
{
    // Declared first and so destroyed last, which keeps it active while StartedThread joins its
    // thread.
    testsupport::Watchdog watchdog;
    StartedThread ui;
    const auto target = boost::make_shared<testsupport::FakeProgressMonitor>();
    ThreadProxyProgressMonitor proxy(&ui.thread, target);

    proxy.beginTask(L"framework.StartInstallDriver", 4650);
    // The caller waited: the task has begun by the time beginTask returns.
    EXPECT_EQ((std::vector<std::wstring>{L"framework.StartInstallDriver"}), target->taskNames);
    // Asked before worked(50), so the full 4650 is expected.
    EXPECT_EQ(4650, proxy.getRemainingWork());
    proxy.worked(50);
    proxy.setTaskName(L"caching");
    proxy.setSubtaskName(L"app");
    proxy.enableCancel(true);
    proxy.setCanceled(true);
    EXPECT_TRUE(proxy.isCanceled());
    proxy.completeTask();
    EXPECT_EQ(1, target->completed);

    const unsigned long caller = Platform::GetCurrentThreadId();
    const unsigned long uiThread = ui.thread.ThreadId();
    // With equal ids the split below would put every call in the UI list and prove nothing.
    ASSERT_NE(caller, uiThread);
    std::vector<std::string> onUIThread;
    std::vector<std::string> onCaller;
    for (const auto& call : target->calls)
    {
        // The split below counts whatever is not the UI thread as the caller, so this is the check
        // that catches a third thread.
        EXPECT_TRUE(call.thread == uiThread || call.thread == caller) << call.operation;
        (call.thread == uiThread ? onUIThread : onCaller).push_back(call.operation);
    }
    EXPECT_EQ((std::vector<std::string>{"beginTask", "completeTask"}), onUIThread);
    EXPECT_EQ((std::vector<std::string>{"getRemainingWork", "worked", "setTaskName", "setSubtaskName",
                                        "enableCancel", "setCanceled", "isCanceled"}),
              onCaller);
    EXPECT_EQ(std::vector<int>{50}, target->work);
}

TEST(ThreadProxyProgressMonitor, WithoutATargetReportsOnceAndIgnoresEveryCall)
{
    testsupport::LogCapture log;
    // No thread either: a call that tried to post would fail its assertion.
    ThreadProxyProgressMonitor proxy(nullptr, boost::shared_ptr<IProgressMonitor>());
    proxy.beginTask(L"task", 10);
    proxy.worked(3);
    proxy.setTaskName(L"name");
    proxy.setSubtaskName(L"sub");
    proxy.setCanceled(true);
    proxy.enableCancel(true);
    // Neutral answers: the 10 units begun and the cancel request set above are not remembered.
    EXPECT_EQ(0, proxy.getRemainingWork());
    EXPECT_FALSE(proxy.isCanceled());
    proxy.completeTask();
    // One line for nine calls, so the report is not repeated with each call.
    EXPECT_EQ(std::vector<std::wstring>{L"No progress display could be loaded; progress is not shown"},
              log.Lines(InstallLog::ErrorLevel));
}
} // namespace
