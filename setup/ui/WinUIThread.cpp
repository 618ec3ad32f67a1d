/*
 * Gives a message handler a thread of its own and passes it work as posted messages. PostRequest
 * and Stop post from the owner's side; the inner thread object receives each message, gives a
 * request to the handler and ends its loop on a quit. The owner's m_started flag makes both calls
 * do nothing outside the span between Start and Stop.
 */
#include "ui/WinUIThread.h"

#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "ui/IThreadMessageHandler.h"
#include "ui/detail/WinUIThreadInternal.h"

WinUIThreadInternal::~WinUIThreadInternal()
{
    // Called here because once this body ends m_handler is destroyed and virtual calls no longer
    // reach this class's overrides.
    EndDispatching();
}

bool WinUIThreadInternal::InitInstance()
{
    // The platform opened this thread's queue before calling here.
    m_startEvent.set();
    return true;
}

int WinUIThreadInternal::ExitInstance()
{
    return UIThread::ExitInstance();
}

bool WinUIThreadInternal::PreTranslateMessage(const Platform::ThreadMessage& message)
{
    // A message the handler consumes stops here; the base sees it only when the handler answers
    // false or is null.
    if (m_handler && m_handler->PreTranslateMessage(message))
        return true;
    return UIThread::PreTranslateMessage(message);
}

void WinUIThreadInternal::OnThreadMessage(const Platform::ThreadMessage& message)
{
    switch (message.message)
    {
    case WinUIThreadMessages::Request:
        if (m_handler)
            m_handler->HandleMessage(message.wParam, message.lParam);
        break;
    case WinUIThreadMessages::Quit:
        PostQuitMessage(0);
        break;
    default:
        break;
    }
}

WinUIThread::WinUIThread(const boost::shared_ptr<IThreadMessageHandler>& handler) : m_handler(handler)
{
}

WinUIThread::~WinUIThread()
{
    if (m_started)
        Stop();
}

void WinUIThread::Start()
{
    VELMORA_ASSERT_MSG(!m_started, L"a Windows UI thread is started once at a time");
    m_thread = new WinUIThreadInternal();
    // Must come before the thread starts, since the thread reads the handler without a lock.
    m_thread->SetHandler(m_handler);
    const bool started = m_thread->Start();
    VELMORA_ASSERT_MSG(started, L"the Windows UI thread could not be started");
    // The event stays set until a wait takes it, so a thread that is quicker than this line is not
    // missed.
    m_thread->StartEvent().wait();
    m_started = true;
}

void WinUIThread::Stop()
{
    if (!m_started)
        return;
    const bool ret = m_thread->Post(WinUIThreadMessages::Quit, 0, 0);
    VELMORA_ASSERT(ret != 0);
    if (m_thread->Join())
        InstallLog::Info(L"Windows UI thread is shutdown");
    else
        InstallLog::Error(L"Windows UI thread has not shutdown cleanly");
    delete m_thread;
    m_thread = nullptr;
    m_started = false;
}

void WinUIThread::PostRequest(int type, void* record)
{
    if (!m_started)
        return;
    // Returns before the handler has run, so the record must stay alive until its own event
    // reports the request handled.
    const bool ret = m_thread->Post(WinUIThreadMessages::Request, static_cast<std::uintptr_t>(type),
                                    reinterpret_cast<std::intptr_t>(record));
    VELMORA_ASSERT(ret != 0);
}
