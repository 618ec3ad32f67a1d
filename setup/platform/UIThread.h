// The platform's UI thread class, carried to Linux: a thread with an in-process message
// queue, a loop that hands each message to the thread object, and the start, quit and
// exit steps of the platform's thread objects. See docs/porting.md, "UI threads".
#pragma once

#include "platform/ThreadId.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>

namespace Platform
{
/// The first message id free for a program's own messages.
constexpr unsigned int WM_USER = 0x0400;

/// One message of a thread's queue: its id and two words.
struct ThreadMessage
{
    unsigned int message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

/// A thread object: created suspended, started once, ended by a quit from its own
/// thread, waited for and destroyed by its owner. Subclasses handle the messages
/// (OnThreadMessage, the message map) and may add start and exit steps. The queue is
/// reachable only through Post, from inside the process.
///
/// States and the methods that move between them:
///
///     Created --Start--> Starting --(thread opens its queue)--> Running
///     Running --PostQuitMessage, or InitInstance answering false--> Ending
///     Ending --(ExitInstance has returned)--> Ended --Join--> Joined
///     any state --~UIThread--> (thread left to end on its own; no further call into
///     the object)
///
/// Threads: Start, Join and the destructor are called by the owner; Post from any thread;
/// PostQuitMessage and every virtual method run on the UI thread.
///
/// Invariants (the queue state's CheckInvariants, under the queue's lock after each change
/// of the queue's state in debug builds):
///  1. The queue is open only between the thread's first act and the end of its loop, so
///     Post succeeds exactly then.
///  2. A closed queue holds no message: messages posted before the thread ended its loop
///     and not yet taken are dropped with the queue.
///  3. Once the object is released by its destructor, the queue is closed and the thread
///     calls none of its methods.
///
/// A subclass whose thread may still run when it is destroyed calls EndDispatching()
/// first in its own destructor, so that the thread never calls into a half-destroyed
/// object.
class UIThread
{
  public:
    UIThread();
    /// Destroying an object whose thread still runs does not end the process: it logs an
    /// Error, waits for the message being handled (if any), and leaves the thread to end
    /// on its own without calling the object again.
    virtual ~UIThread();
    UIThread(const UIThread&) = delete;
    UIThread& operator=(const UIThread&) = delete;

    /// Starts the thread (once; false when it was started before or no thread could be
    /// made). Its first act opens the queue; then InitInstance runs on it. Returns
    /// without waiting for either.
    bool Start();

    /// Adds a message to the thread's queue. False when the queue is not open: the
    /// thread has not opened it yet, or has ended its loop.
    bool Post(unsigned int message, std::uintptr_t wParam, std::intptr_t lParam);

    /// Waits without limit until the thread has ended. False when there is no thread to
    /// wait for (never started, already joined) or when called on the thread itself.
    bool Join();

    /// The thread's id once it runs; 0 before.
    unsigned long ThreadId() const;

  protected:
    /// On the thread, once its queue is open; false ends the thread without a loop.
    virtual bool InitInstance();
    /// Each message before it is dispatched; true when it was consumed.
    virtual bool PreTranslateMessage(const ThreadMessage& message);
    /// Dispatches a message by its id; ids without a handler are ignored.
    virtual void OnThreadMessage(const ThreadMessage& message) = 0;
    /// On the thread after its loop; answers the thread's exit code (that of the quit).
    virtual int ExitInstance();

    /// Ends the loop after the message being handled; later messages are dropped.
    /// Called on the thread.
    void PostQuitMessage(int exitCode);

    /// Makes the thread stop calling this object: waits for the message being handled,
    /// closes the queue and wakes the thread. Idempotent.
    void EndDispatching();

  private:
    struct State;
    static void Run(UIThread* self, boost::shared_ptr<State> state);

    boost::shared_ptr<State> m_state;
};
} // namespace Platform
