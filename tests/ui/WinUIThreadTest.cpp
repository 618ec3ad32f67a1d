/*
 * Checks how WinUIThread passes posted requests to an IThreadMessageHandler. RecordingHandler
 * notes each call with the thread it came from, and the tests read that record after the
 * WinUIThread has gone out of scope. A request reaches PreTranslateMessage first, and
 * HandleMessage only if that returned false. The test shares ownership of the handler, so the
 * record outlives the thread object.
 */
#include "ui/WinUIThread.h"

#include "support/platform/LogCapture.h"
#include "support/platform/Watchdog.h"
#include "ui/IThreadMessageHandler.h"

#include <Poco/Event.h>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// A request record as the MFC layer's requests are made: it carries its own event.
struct Request
{
    Poco::Event done{Poco::Event::EVENT_AUTORESET};
};

constexpr int ConsumedType = 9;

// Notes every call with its thread; consumes the requests of ConsumedType before they
// are dispatched.
class RecordingHandler final : public IThreadMessageHandler
{
  public:
    void HandleMessage(std::uintptr_t requestType, std::intptr_t requestRecord) override
    {
        Note("handle " + std::to_string(requestType));
        // The record travels as an integer, so the Request must stay alive until this call has
        // finished with it.
        reinterpret_cast<Request*>(requestRecord)->done.set();
    }
    bool PreTranslateMessage(const Platform::ThreadMessage& message) override
    {
        Note("pre " + std::to_string(message.wParam));
        // A consumed request never reaches HandleMessage, so its event stays unset and must not be
        // waited for.
        return message.wParam == ConsumedType;
    }

    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<unsigned long> Threads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

  private:
    void Note(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        m_threads.push_back(Platform::GetCurrentThreadId());
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<unsigned long> m_threads;
};

TEST(WinUIThread, DoesNothingUntilStarted)
{
    testsupport::LogCapture log;
    const auto handler = boost::make_shared<RecordingHandler>();
    {
        WinUIThread thread(handler);
        Request request;
        thread.PostRequest(1, &request);
        thread.Stop();
    }
    EXPECT_TRUE(handler->Events().empty());
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
}

TEST(WinUIThread, HandsRequestsToTheHandlerOnItsThreadAfterAskingItFirst)
{
    testsupport::Watchdog watchdog;
    testsupport::LogCapture log;
    const auto handler = boost::make_shared<RecordingHandler>();
    {
        WinUIThread thread(handler);
        thread.Start();
        Request consumed;
        Request handled;
        thread.PostRequest(ConsumedType, &consumed);
        thread.PostRequest(7, &handled);
        // Requests are taken in posting order, so once 7 is handled, 9 has been dealt with too.
        // Both Requests are declared after the thread and are destroyed before its destructor
        // runs, so neither may still be pending then.
        handled.done.wait();
        // The destructor stops a started thread.
    }
    EXPECT_EQ((std::vector<std::string>{"pre 9", "pre 7", "handle 7", "pre 0"}), handler->Events());
    for (const unsigned long thread : handler->Threads())
        EXPECT_NE(Platform::GetCurrentThreadId(), thread);
    EXPECT_EQ(std::vector<std::wstring>{L"Windows UI thread is shutdown"}, log.Lines(InstallLog::InfoLevel));
}
} // namespace
