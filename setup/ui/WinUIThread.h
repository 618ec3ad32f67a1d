// The UI thread of the MFC layer: typed requests handed to a message handler on a
// thread of their own.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>

class IThreadMessageHandler;
class WinUIThreadInternal;

/// Owns one UI thread whose requests go to the handler. Started by the layer's Begin,
/// stopped by its End or, when still started, by the destructor. Called on the main
/// thread. PostRequest does not wait: each request record carries its own event.
class WinUIThread
{
  public:
    explicit WinUIThread(const boost::shared_ptr<IThreadMessageHandler>& handler);
    virtual ~WinUIThread();
    WinUIThread(const WinUIThread&) = delete;
    WinUIThread& operator=(const WinUIThread&) = delete;

    /// Starts the thread and returns once its queue is open.
    void Start();
    /// Ends the thread and waits for it, logging whether it ended cleanly; nothing when
    /// not started.
    void Stop();
    /// Posts a request (its type and the address of its record) to the handler; nothing
    /// when not started. A failed post fails the assertion "ret != 0".
    void PostRequest(int type, void* record);

  private:
    bool m_started = false;
    WinUIThreadInternal* m_thread = nullptr;
    boost::shared_ptr<IThreadMessageHandler> m_handler;
};
