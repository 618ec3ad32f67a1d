// The thread object behind a WinUIThread. Private to the UI layer.
#pragma once

#include "platform/UIThread.h"

#include <Poco/Event.h>
#include <boost/shared_ptr.hpp>

class IThreadMessageHandler;

namespace WinUIThreadMessages
{
/// wParam: the request type; lParam: the request record.
constexpr unsigned int Request = Platform::WM_USER + 103;
/// Both words 0: ends the thread's loop.
constexpr unsigned int Quit = Platform::WM_USER + 104;
} // namespace WinUIThreadMessages

/// Hands each request to the handler and lets it consume messages first. The handler is
/// stored before the thread starts and read only on the thread.
class WinUIThreadInternal final : public Platform::UIThread
{
  public:
    WinUIThreadInternal() = default;
    ~WinUIThreadInternal() override;

    void SetHandler(const boost::shared_ptr<IThreadMessageHandler>& handler)
    {
        m_handler = handler;
    }
    /// Set once by the thread, after its queue is open.
    Poco::Event& StartEvent()
    {
        return m_startEvent;
    }

  protected:
    bool InitInstance() override;
    int ExitInstance() override;
    bool PreTranslateMessage(const Platform::ThreadMessage& message) override;
    void OnThreadMessage(const Platform::ThreadMessage& message) override;

  private:
    Poco::Event m_startEvent{Poco::Event::EVENT_AUTORESET};
    boost::shared_ptr<IThreadMessageHandler> m_handler;
};
