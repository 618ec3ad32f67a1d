// The UI thread of a UI session, its four thread messages and the request records that
// carry a request across to it and its answer back. Private to the UI layer.
#pragma once

#include "model/IProduct.h"
#include "platform/UIThread.h"

#include <Poco/Event.h>
#include <boost/shared_ptr.hpp>
#include <exception>
#include <string>
#include <utility>

class IProductContext;
class IProgressMonitor;
class IPropertyAttributeProvider;
class IPropertyResolver;

namespace InstallModel
{
class IDialogRef;
} // namespace InstallModel

namespace UIThreadMessages
{
/// wParam: a RunDialogRequest; lParam: the poster's event.
constexpr unsigned int RunDialog = Platform::WM_USER + 1;
/// wParam: a BeginTaskRequest; lParam: the poster's event.
constexpr unsigned int BeginTask = Platform::WM_USER + 2;
/// wParam: a CompleteTaskRequest; lParam: the poster's event.
constexpr unsigned int CompleteTask = Platform::WM_USER + 3;
/// Both words 0: ends the thread's loop.
constexpr unsigned int Quit = Platform::WM_USER + 4;
} // namespace UIThreadMessages

/// The records the main thread posts, each with an event of its own that the UI thread
/// sets when it has handled the request. The poster allocates, waits and frees them.
struct BeginTaskRequest
{
    boost::shared_ptr<IProgressMonitor> target;
    const std::wstring& taskName;
    int totalWork;
};

struct CompleteTaskRequest
{
    boost::shared_ptr<IProgressMonitor> target;
};

struct RunDialogRequest
{
    boost::shared_ptr<IProductContext> productContext;
    boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap> dialogDeclarations;
    boost::shared_ptr<InstallModel::IDialogRef> dialogRef;
    boost::shared_ptr<void> extra;
    boost::shared_ptr<IPropertyAttributeProvider> attributeProvider;
    boost::shared_ptr<IPropertyResolver> propertyResolver;
};

/// The UI thread of a session: runs dialogs and the progress display's task calls for
/// the main thread, which waits on each request's event meanwhile, so the two threads
/// never run engine code at once and nothing here takes a lock of its own.
/// The result fields are written by the UI thread before it sets the request's event and
/// read by the poster after the wait. An exception never leaves the thread: what a dialog
/// run throws is kept for the poster, which throws it again on its own thread.
class MFCUIThread final : public Platform::UIThread
{
  public:
    MFCUIThread() = default;
    ~MFCUIThread() override;

    /// Set once by the thread, after its queue is open.
    Poco::Event& StartEvent()
    {
        return m_startEvent;
    }
    /// The result of the last dialog run.
    int Result() const
    {
        return m_result;
    }
    /// What the last dialog run threw (then its result is 2, cancel); null when it threw
    /// nothing. Taken once: the next call answers null.
    std::exception_ptr TakeFailure()
    {
        return std::exchange(m_failure, nullptr);
    }

  protected:
    bool InitInstance() override;
    void OnThreadMessage(const Platform::ThreadMessage& message) override;

  private:
    int m_result = 0;
    std::exception_ptr m_failure;
    Poco::Event m_startEvent{Poco::Event::EVENT_AUTORESET};
};

/// Posts the message with the record to the thread, together with a new auto-reset event,
/// and waits until the thread has set it. A failed post (no thread, or one that has ended)
/// fails the assertion "ret != 0".
void PostRequestAndWait(MFCUIThread* thread, unsigned int message, void* record);
