/*
 * Drives a message-loop thread through its life: start, posted messages, quit, join.
 * RecordingThread writes down the hooks it overrides as they run, and the tests compare that
 * record after Join, when the thread no longer adds to it. Its events let the test thread wait for
 * a known point instead of sleeping.
 */
#include "platform/UIThread.h"

#include "support/platform/LogCapture.h"
#include "support/platform/Watchdog.h"

#include <Poco/Event.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using Platform::WM_USER;

constexpr unsigned int Work = WM_USER + 1;
constexpr unsigned int Consumed = WM_USER + 2;
constexpr unsigned int Quit = WM_USER + 3;

// Notes what its thread does; consumes Consumed before dispatch; quits on Quit. Its
// InitInstance waits for the gate, so a test can fill the queue before the loop runs.
class RecordingThread final : public Platform::UIThread
{
  public:
    explicit RecordingThread(bool gated = false)
    {
        if (!gated)
            gate.set();
    }
    // Ends dispatching here and does not leave it to the base destructor, because by then the
    // members and overrides that a running thread uses would be gone.
    ~RecordingThread() override
    {
        EndDispatching();
    }

    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    Poco::Event started{Poco::Event::EVENT_MANUALRESET};
    Poco::Event gate{Poco::Event::EVENT_MANUALRESET};
    // Resets itself after one wait, unlike the two above, which stay set once signalled.
    Poco::Event handled{Poco::Event::EVENT_AUTORESET};
    // Has no lock of its own: it is read after Join, once the thread has ended.
    unsigned long handlerThread = 0;

  protected:
    bool InitInstance() override
    {
        Note("init");
        started.set();
        gate.wait();
        return true;
    }
    bool PreTranslateMessage(const Platform::ThreadMessage& message) override
    {
        Note("pre " + std::to_string(message.message - WM_USER));
        return message.message == Consumed;
    }
    void OnThreadMessage(const Platform::ThreadMessage& message) override
    {
        handlerThread = Platform::GetCurrentThreadId();
        Note("handle " + std::to_string(message.message - WM_USER) + " " + std::to_string(message.wParam) +
             " " + std::to_string(message.lParam));
        // The 3 becomes the exit code that ExitInstance notes as "exit 3".
        if (message.message == Quit)
            PostQuitMessage(3);
        // Set last, so that a waiter finds the message already noted.
        handled.set();
    }
    int ExitInstance() override
    {
        const int code = UIThread::ExitInstance();
        Note("exit " + std::to_string(code));
        return code;
    }

  private:
    void Note(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

TEST(UIThread, AMessagePostedRightAfterTheStartIsDelivered)
{
    testsupport::Watchdog watchdog;
    // Repeated because the loss of a message during start-up would depend on timing and might not
    // show in one round.
    for (int round = 0; round < 50; ++round)
    {
        SCOPED_TRACE(round);
        RecordingThread thread;
        EXPECT_FALSE(thread.Post(Work, 1, 2)) << "a thread not started has no queue";
        ASSERT_TRUE(thread.Start());
        EXPECT_FALSE(thread.Start());
        thread.started.wait();
        ASSERT_TRUE(thread.Post(Work, 1, -2));
        ASSERT_TRUE(thread.Post(Quit, 0, 0));
        ASSERT_TRUE(thread.Join());
        EXPECT_EQ(
            (std::vector<std::string>{"init", "pre 1", "handle 1 1 -2", "pre 3", "handle 3 0 0", "exit 3"}),
            thread.Events());
        EXPECT_NE(Platform::GetCurrentThreadId(), thread.ThreadId());
        EXPECT_EQ(thread.ThreadId(), thread.handlerThread);
        EXPECT_FALSE(thread.Post(Work, 1, 2)) << "an ended thread has no queue";
    }
}

TEST(UIThread, PreTranslateIsAskedFirstAndQuitEndsTheLoopAfterTheCurrentMessage)
{
    testsupport::Watchdog watchdog;
    RecordingThread thread(true);
    ASSERT_TRUE(thread.Start());
    thread.started.wait();
    ASSERT_TRUE(thread.Post(Consumed, 0, 0));
    ASSERT_TRUE(thread.Post(Work, 4, 5));
    ASSERT_TRUE(thread.Post(Quit, 0, 0));
    // Already queued when Quit is handled, yet it must not appear in the record: the loop ends
    // without dispatching it.
    ASSERT_TRUE(thread.Post(Work, 6, 7));
    thread.gate.set();
    ASSERT_TRUE(thread.Join());
    EXPECT_EQ((std::vector<std::string>{"init", "pre 2", "pre 1", "handle 1 4 5", "pre 3", "handle 3 0 0",
                                        "exit 3"}),
              thread.Events());
}

TEST(UIThread, JoinNeedsAStartedThread)
{
    RecordingThread thread;
    EXPECT_FALSE(thread.Join());
}

TEST(UIThread, DestroyingAThreadObjectThatStillRunsLeavesTheProcessRunning)
{
    testsupport::Watchdog watchdog;
    testsupport::LogCapture log;
    {
        RecordingThread thread;
        ASSERT_TRUE(thread.Start());
        thread.started.wait();
        ASSERT_TRUE(thread.Post(Work, 1, 1));
        // Waits until the message is handled, so the thread is inside its loop, with no Quit
        // posted, when the object is destroyed.
        thread.handled.wait();
    }
    EXPECT_EQ(1u, log.Count(L"still runs while its thread object is destroyed")) << log.Dump();
}
} // namespace
