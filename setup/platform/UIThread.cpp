/*
 * Runs an object's message loop on a thread of its own. Run opens the queue, calls InitInstance,
 * hands over what Post queued, then closes the queue and calls ExitInstance. Object and thread
 * share one State, so it outlives whichever goes first. Calls into the object are made under
 * `dispatch` after a look at `released`, which EndDispatching sets under the same lock. Where both
 * locks are held, `dispatch` is taken before `mutex`.
 */
#include "platform/UIThread.h"

#include "platform/FatalErrorBox.h"
#include "platform/InstallLog.h"
#include "platform/InvariantCheck.h"

#include <boost/make_shared.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace Platform
{
struct UIThread::State
{
    // Guards every field below but `dispatch`.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<ThreadMessage> queue;
    bool started = false;
    bool open = false;
    bool quit = false;
    bool finished = false;
    bool released = false;
    // Whether the thread was still running when the object released it.
    bool releasedWhileRunning = false;
    int exitCode = 0;
    unsigned long threadId = 0;
    std::thread thread;

    // Held while the thread calls into the object, so that the destructor can wait for
    // the current message. Recursive: a handler may destroy its own object.
    std::recursive_mutex dispatch;

    // Under `mutex`; debug builds run it after each change of the queue's state.
    void CheckInvariants() const;
};

namespace
{
void Require(bool condition, const wchar_t* what)
{
    if (condition)
        return;
    const std::wstring text = std::wstring(L"UI thread invariant broken: ") + what;
    InstallLog::Error(text);
    ShowFatalErrorBox(L"Assertion failure", text, L"");
    AbortAfterFatalError();
}
} // namespace

void UIThread::State::CheckInvariants() const
{
    Require(!open || (started && !released), L"an open queue belongs to a running thread");
    Require(open || queue.empty(), L"a closed queue holds no message");
}

UIThread::UIThread() : m_state(boost::make_shared<State>())
{
}

UIThread::~UIThread()
{
    EndDispatching();
    std::unique_lock<std::mutex> lock(m_state->mutex);
    const bool running = m_state->releasedWhileRunning;
    if (!m_state->thread.joinable())
        return;
    if (!running && m_state->thread.get_id() != std::this_thread::get_id())
    {
        // Ended before it was released: waiting costs nothing.
        lock.unlock();
        m_state->thread.join();
        return;
    }
    if (running)
        InstallLog::Error(L"UI thread " + std::to_wstring(m_state->threadId) +
                          L" still runs while its thread object is destroyed; it is left to end on its own");
    // Destroying a std::thread that is still joinable ends the process, hence the detach. Run's
    // own shared_ptr keeps the State alive until the thread is done.
    m_state->thread.detach();
}

bool UIThread::Start()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->started || m_state->released)
        return false;
    try
    {
        // `mutex` is held here, so the new thread waits at its first lock until `started` is true;
        // otherwise it could open the queue too early and break the first invariant. If the
        // constructor throws, `started` stays false and Start can be tried again.
        m_state->thread = std::thread(&UIThread::Run, this, m_state);
    }
    catch (const std::system_error& error)
    {
        InstallLog::Error(std::string("Could not start a UI thread: ") + error.what());
        return false;
    }
    m_state->started = true;
    VELMORA_CHECK_INVARIANTS(*m_state);
    return true;
}

void UIThread::Run(UIThread* self, boost::shared_ptr<State> state)
{
    // The first act: open the queue, so that whatever the starter posts once it knows
    // the thread runs is kept.
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->threadId = GetCurrentThreadId();
        // The object may have been released before the thread got this far; the queue then stays
        // closed and Run goes to its end without calling the object.
        state->open = !state->released;
        VELMORA_CHECK_INVARIANTS(*state);
    }

    bool loop = false;
    {
        std::lock_guard<std::recursive_mutex> calling(state->dispatch);
        std::unique_lock<std::mutex> lock(state->mutex);
        if (!state->released)
        {
            // InitInstance may call Post, which locks `mutex`, and that mutex is not recursive.
            lock.unlock();
            loop = self->InitInstance();
        }
    }

    while (loop)
    {
        ThreadMessage message;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->wake.wait(lock, [&] { return !state->queue.empty() || state->released; });
            if (state->released)
                break;
            message = state->queue.front();
            state->queue.pop_front();
        }
        // The object may be released between taking the message and getting this lock, so
        // `released` is read again; the message taken is then discarded.
        std::lock_guard<std::recursive_mutex> calling(state->dispatch);
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->released)
                break;
        }
        if (!self->PreTranslateMessage(message))
            self->OnThreadMessage(message);
        // The handler may have destroyed `self`, so only `state` is touched until `released` has
        // been checked.
        std::lock_guard<std::mutex> lock(state->mutex);
        loop = !state->quit && !state->released;
    }

    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->open = false;
        // With messages 1, 2 and 3 queued and a quit while 1 is handled, 2 and 3 are discarded
        // here.
        state->queue.clear();
        VELMORA_CHECK_INVARIANTS(*state);
    }
    {
        std::lock_guard<std::recursive_mutex> calling(state->dispatch);
        std::unique_lock<std::mutex> lock(state->mutex);
        if (!state->released)
        {
            lock.unlock();
            self->ExitInstance();
        }
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    state->finished = true;
    VELMORA_CHECK_INVARIANTS(*state);
}

bool UIThread::Post(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!m_state->open)
            return false;
        m_state->queue.push_back(ThreadMessage{message, wParam, lParam});
        VELMORA_CHECK_INVARIANTS(*m_state);
    }
    m_state->wake.notify_one();
    return true;
}

bool UIThread::Join()
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    if (!m_state->thread.joinable() || m_state->thread.get_id() == std::this_thread::get_id())
        return false;
    // The thread needs `mutex` to take messages and to finish, so joining with it held could wait
    // forever.
    lock.unlock();
    m_state->thread.join();
    return true;
}

unsigned long UIThread::ThreadId() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->threadId;
}

bool UIThread::InitInstance()
{
    return true;
}

bool UIThread::PreTranslateMessage(const ThreadMessage& /*message*/)
{
    return false;
}

int UIThread::ExitInstance()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->exitCode;
}

void UIThread::PostQuitMessage(int exitCode)
{
    // No notify is needed: Run tests `quit` itself after each handled message. A second quit
    // replaces the exit code.
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->quit = true;
    m_state->exitCode = exitCode;
}

void UIThread::EndDispatching()
{
    // Blocks while the UI thread is in a handler, but passes at once when called from that
    // handler. `mutex` must not be held while waiting, since the handler may need it to return.
    std::lock_guard<std::recursive_mutex> calling(m_state->dispatch);
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Only the first call records this: a subclass destructor may call before ~UIThread does,
        // and the thread may finish in between.
        if (!m_state->released)
            m_state->releasedWhileRunning = m_state->started && !m_state->finished;
        m_state->released = true;
        m_state->open = false;
        m_state->queue.clear();
        VELMORA_CHECK_INVARIANTS(*m_state);
    }
    m_state->wake.notify_all();
}
} // namespace Platform
