/*
 * Runs dialogs and progress tasks on a separate UI thread while the caller blocks, and shows
 * message boxes directly on the calling thread. RunDialog packs its arguments into a record,
 * PostRequestAndWait posts the record's address with an event, and OnThreadMessage does the work
 * on the UI thread and sets the event. Start must come before such requests and Stop after the
 * last of them. ShowMessageBox needs neither: it picks a standard button set by label count, and a
 * hook puts the caller's labels on the buttons.
 */
#include "ui/MFCUISession.h"

#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "platform/MessageBox.h"
#include "properties/IMessageDialogOptions.h"
#include "setuplib/Assert.h"
#include "setuplib/IProgressMonitor.h"
#include "ui/ProgressDisplayLoader.h"
#include "ui/RunDialogOnUIThread.h"
#include "ui/ThreadProxyProgressMonitor.h"
#include "ui/detail/MFCUIThread.h"
#include "velmora/sequencing/IUILayer.h"

#include <Poco/Event.h>
#include <Poco/Mutex.h>
#include <boost/make_shared.hpp>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
// The buttons to relabel in the box being shown, read by its hook. Process-wide, as the
// hook procedure can reach nothing else, so g_messageBoxMutex keeps boxes one at a time.
struct RelabelTable
{
    int count = 1;
    int controlIds[3] = {1, 1, 1};
    std::wstring labels[3];
    Platform::HHOOK hook = nullptr;
};

RelabelTable g_relabel;
Poco::FastMutex g_messageBoxMutex;

// Runs inside MessageBoxW on the thread that shows the box. By HCBT_ACTIVATE the box's buttons
// exist but the user has not yet answered, so their texts can still be replaced.
Platform::LRESULT RelabelButtons(int code, Platform::HWND window)
{
    if (code == Platform::HCBT_ACTIVATE)
    {
        Platform::SetDlgItemTextW(window, g_relabel.controlIds[0], g_relabel.labels[0].c_str());
        // Slots past count still hold id 1 and an empty label, so writing them would blank
        // whichever control has id 1.
        if (g_relabel.count > 1)
            Platform::SetDlgItemTextW(window, g_relabel.controlIds[1], g_relabel.labels[1].c_str());
        if (g_relabel.count > 2)
            Platform::SetDlgItemTextW(window, g_relabel.controlIds[2], g_relabel.labels[2].c_str());
    }
    return Platform::CallNextHookEx(g_relabel.hook, code, window);
}

std::wstring Decimal(int value)
{
    return PocoWrapper::NumberFormatter::format(value);
}
} // namespace

MFCUIThread::~MFCUIThread()
{
    // The call stands in the destructor body, where the members OnThreadMessage uses still exist.
    EndDispatching();
}

bool MFCUIThread::InitInstance()
{
    // The platform opened this thread's queue before calling here, so every request
    // posted once the starter has seen the event is kept.
    m_startEvent.set();
    return true;
}

void MFCUIThread::OnThreadMessage(const Platform::ThreadMessage& message)
{
    // Quit is posted with 0 for both parameters, so event is null there and only the request cases
    // may set it.
    auto* event = reinterpret_cast<Poco::Event*>(message.lParam);
    switch (message.message)
    {
    case UIThreadMessages::RunDialog: {
        // Copied out first: the runner takes its pointers by value.
        const RunDialogRequest request = *reinterpret_cast<RunDialogRequest*>(message.wParam);
        try
        {
            m_result =
                GetDialogRunner()(request.productContext, request.dialogDeclarations, request.dialogRef,
                                  request.extra, request.attributeProvider, request.propertyResolver);
        }
        catch (...)
        {
            // A property the dialog reads may end the run (DUs that require each other
            // in a cycle): the main thread, which waits here, ends it through its frame.
            m_result = Navigation::Cancel;
            m_failure = std::current_exception();
        }
        // Set last, on success and failure alike: the poster then wakes, reads the result and
        // frees both the record and the event, so neither may be touched after this.
        event->set();
        break;
    }
    case UIThreadMessages::BeginTask: {
        // Used in place, without a copy, because the poster keeps the record alive until the event
        // is set.
        const auto* request = reinterpret_cast<BeginTaskRequest*>(message.wParam);
        request->target->beginTask(request->taskName, request->totalWork);
        event->set();
        break;
    }
    case UIThreadMessages::CompleteTask: {
        const auto* request = reinterpret_cast<CompleteTaskRequest*>(message.wParam);
        request->target->completeTask();
        event->set();
        break;
    }
    case UIThreadMessages::Quit:
        // Ends the message loop, which lets Join in Stop return; no event is set, as Stop waits
        // for the thread itself.
        PostQuitMessage(0);
        break;
    // A new message sent through PostRequestAndWait needs its own case that sets the event, or its
    // poster would wait forever.
    default:
        break;
    }
}

// Blocks until the UI thread has handled the message. It must not be called on that thread, which
// would then wait for itself.
void PostRequestAndWait(MFCUIThread* thread, unsigned int message, void* record)
{
    // Each call has its own event, so a caller is woken only by its own request.
    const auto event = std::make_unique<Poco::Event>(Poco::Event::EVENT_AUTORESET);
    const bool ret = thread != nullptr && thread->Post(message, reinterpret_cast<std::uintptr_t>(record),
                                                       reinterpret_cast<std::intptr_t>(event.get()));
    // Checked before the wait, since nothing would set the event of a message that was not posted.
    VELMORA_ASSERT(ret != 0);
    event->wait();
}

MFCUISession::MFCUISession(bool silent) : m_silent(silent)
{
}

int MFCUISession::Start()
{
    VELMORA_ASSERT_MSG(m_thread == nullptr, L"a UI session is started once");
    m_thread = new MFCUIThread();
    const bool started = m_thread->Start();
    VELMORA_ASSERT_MSG(started, L"the UI thread could not be started");
    // Returning earlier could let a request be posted before the thread has a queue to keep it.
    m_thread->StartEvent().wait();
    return 0;
}

int MFCUISession::Stop()
{
    // Quit joins the end of the queue, so requests posted before it are handled first.
    const bool ret = m_thread != nullptr && m_thread->Post(UIThreadMessages::Quit, 0, 0);
    VELMORA_ASSERT(ret != 0);
    if (m_thread->Join())
        InstallLog::Info(L"UI thread has terminated properly");
    else
        InstallLog::Error(L"UI thread is unable to terminate properly");
    delete m_thread;
    // With the pointer null again, later requests fail the assertion in PostRequestAndWait instead
    // of reaching a deleted thread.
    m_thread = nullptr;
    return 0;
}

boost::shared_ptr<IProgressMonitor> MFCUISession::GetProgressMonitor(
    const std::wstring& engineFolder, const std::wstring& uiBinaryFolder,
    const std::wstring& prepareLaunchText, const std::wstring& uiResourcesFolder,
    const std::wstring& billboardImageName, const std::wstring& cancelButtonText,
    const std::wstring& cancelCaption, const std::wstring& cancelResumeText,
    const std::wstring& cancelMessage, const std::wstring& cancelExitSetupText,
    const boost::shared_ptr<IStringResolver>& stringResolver, int mode)
{
    // The leading :: is needed, as the member function of the same name hides the free one.
    const boost::shared_ptr<IProgressMonitor> monitor =
        ::GetProgressMonitor(m_silent, engineFolder, uiBinaryFolder, prepareLaunchText, uiResourcesFolder,
                             billboardImageName, cancelButtonText, cancelCaption, cancelResumeText,
                             cancelMessage, cancelExitSetupText, stringResolver, mode);
    // The proxy is handed the current thread, so Start comes first and the monitor must not be
    // used after Stop deletes that thread. The loader may answer an empty pointer; it is wrapped
    // all the same, so a non-null result does not prove that a display was found.
    return boost::make_shared<ThreadProxyProgressMonitor>(m_thread, monitor);
}

int MFCUISession::PrepareStop()
{
    return 0;
}

int MFCUISession::RunDialog(
    boost::shared_ptr<IProductContext> productContext,
    boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap> dialogDeclarations,
    boost::shared_ptr<InstallModel::IDialogRef> dialogRef, boost::shared_ptr<void> extra,
    boost::shared_ptr<IPropertyAttributeProvider> attributeProvider,
    boost::shared_ptr<IPropertyResolver> propertyResolver)
{
    auto request = std::make_unique<RunDialogRequest>(RunDialogRequest{
        productContext, dialogDeclarations, dialogRef, extra, attributeProvider, propertyResolver});
    PostRequestAndWait(m_thread, UIThreadMessages::RunDialog, request.get());
    // Looked at before the result, which is Cancel after a failure and would otherwise pass for
    // the user's own choice. The exception goes on from here on the caller's thread.
    if (const std::exception_ptr failure = m_thread->TakeFailure())
        std::rethrow_exception(failure);
    return m_thread->Result();
}

int MFCUISession::ShowMessageBox(const IMessageDialogOptions& options)
{
    const MessageDialogType type = options.GetType();
    std::wstring message = options.GetMessage();
    const std::wstring title = options.GetTitle();
    const int defaultValue = options.GetDefaultValue();
    const std::vector<std::wstring> values = options.GetValues();

    unsigned int flags = 0;
    // The cast sends negative types to the default case along with the too large ones.
    switch (static_cast<unsigned int>(type))
    {
    case MessageDialogTypes::Information:
    case MessageDialogTypes::Default:
        flags |= Platform::MB_ICONINFORMATION;
        break;
    case MessageDialogTypes::Warning:
        flags |= Platform::MB_ICONWARNING;
        break;
    case MessageDialogTypes::Error:
        flags |= Platform::MB_ICONERROR;
        break;
    default:
        message = L"Additional error - unhandled message type!\n" + message;
        break;
    }

    // The default is a zero-based button index, matching the answers returned below: 1 preselects
    // the second button, whose press also answers 1. Other values set no flag, which leaves the
    // first button preselected.
    switch (defaultValue)
    {
    case 0:
        break;
    case 1:
        flags |= Platform::MB_DEFBUTTON2;
        break;
    case 2:
        flags |= Platform::MB_DEFBUTTON3;
        break;
    case 3:
        flags |= Platform::MB_DEFBUTTON4;
        break;
    default:
        message = L"Additional error - unhandled initial selection value: " + Decimal(defaultValue) + L"\n" +
                  message;
        break;
    }

    // Held until the function returns, so a second thread's box waits until this one is answered
    // and its hook removed.
    Poco::FastMutex::ScopedLock lock(g_messageBoxMutex);
    g_relabel = RelabelTable();
    // The set is chosen only for its number of buttons. Labels Yes, No, Cancel use Abort, Retry,
    // Ignore: the third button reads "Cancel" but reports IDIGNORE, which becomes 2.
    switch (values.size())
    {
    case 1:
        flags |= Platform::MB_OK;
        g_relabel.controlIds[0] = Platform::IDOK;
        break;
    case 2:
        flags |= Platform::MB_YESNO;
        g_relabel.controlIds[0] = Platform::IDYES;
        g_relabel.controlIds[1] = Platform::IDNO;
        break;
    case 3:
        flags |= Platform::MB_ABORTRETRYIGNORE;
        g_relabel.controlIds[0] = Platform::IDABORT;
        g_relabel.controlIds[1] = Platform::IDRETRY;
        g_relabel.controlIds[2] = Platform::IDIGNORE;
        break;
    default:
        flags |= Platform::MB_OK;
        g_relabel.controlIds[0] = Platform::IDOK;
        // Each note goes in front of the text so far, so this one stands above those about the
        // type or the default value.
        message = L"Additional error - can only handle 1 - 3 buttons, got: " +
                  Decimal(static_cast<int>(values.size())) + L"\n" + message;
        break;
    }
    if (values.size() >= 1 && values.size() <= 3)
    {
        g_relabel.count = static_cast<int>(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            g_relabel.labels[i] = values[i];
    }
    else
    {
        g_relabel.count = 1;
        g_relabel.labels[0] = L"OK";
    }

    // Hooks this thread only, just before the box opens, when the table is already filled.
    g_relabel.hook = Platform::SetWindowsHookExW(Platform::WH_CBT, &RelabelButtons, nullptr,
                                                 Platform::GetCurrentThreadId());
    const int pressed = Platform::MessageBoxW(nullptr, message.c_str(), title.c_str(), flags);
    Platform::UnhookWindowsHookEx(g_relabel.hook);
    g_relabel.hook = nullptr;

    switch (pressed)
    {
    case Platform::IDOK:
    case Platform::IDABORT:
    case Platform::IDYES:
        return 0;
    case Platform::IDRETRY:
    case Platform::IDNO:
        return 1;
    case Platform::IDIGNORE:
        return 2;
    case Platform::IDCANCEL:
        return -1;
    default:
        InstallLog::Error(L"Unexpected return value from call to Win32 MessageBox() : " + Decimal(pressed));
        // An id not listed above, such as 0, counts as the default choice.
        return defaultValue;
    }
}

IUISession* CreateMFCUISession(bool silent)
{
    // With nothrow, failed allocation gives null, which the caller must check, instead of an
    // exception.
    return new (std::nothrow) MFCUISession(silent);
}
