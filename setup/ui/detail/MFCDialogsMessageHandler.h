// The requests the MFC layer posts to its UI thread, and the handler that carries them
// out there. Private to the UI layer.
#pragma once

#include "ui/IDialogPage.h"
#include "ui/IThreadMessageHandler.h"

#include <Poco/Event.h>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

namespace MFCDialogsRequest
{
/// The request types: the wParam of a request, which names its record's type.
enum Type : int
{
    /// PageRequest: Prepare (ready), Show, the page becomes current; poster waits for
    /// handled, then ready.
    ShowPage = 1,
    /// PageRequest: the current page is forgotten, Close (closed); handled, then closed.
    ClosePage = 2,
    /// PageRequest: AfterUserAction(1); handled.
    UserActionHandled = 3,
    /// PageRequest: OnValidationFailed; handled.
    ValidationFailed = 4,
    /// PageRequest: Prepare (ready); handled, then ready.
    PreparePage = 5,
    /// ValidationNoticeRequest: the answer of ShowValidationNotice; done.
    ValidationNotice = 6,
    /// CreatePageRequest: the page of the page function; done.
    CreatePage = 7
};
} // namespace MFCDialogsRequest

/// Requests 1 to 5, on one page.
struct PageRequest
{
    boost::shared_ptr<IDialogPage> page;
    Poco::Event ready{Poco::Event::EVENT_AUTORESET};
    Poco::Event handled{Poco::Event::EVENT_AUTORESET};
    Poco::Event closed{Poco::Event::EVENT_AUTORESET};
};

/// Request 6: a validation notice on the page and the user's answer.
struct ValidationNoticeRequest
{
    boost::shared_ptr<IDialogPage> page;
    std::wstring message;
    std::wstring caption;
    Poco::Event done{Poco::Event::EVENT_AUTORESET};
    bool isWarning = false;
    bool answer = false;
};

/// Request 7: a page made by the page function, on the UI thread.
struct CreatePageRequest
{
    Poco::Event done{Poco::Event::EVENT_AUTORESET};
    boost::shared_ptr<IDialogPage> page;
    boost::shared_ptr<std::wstring> dialogId;
    DialogPageFunction pageFunction = nullptr;
    boost::shared_ptr<IProductContext> dialogContext;
    int shownByGoingBack = 0;
};

/// Carries out the MFC layer's requests on its UI thread and hands each message of the
/// thread to the current page first. Holds the current page: the one last shown, until a
/// close request. Used on the UI thread only (its constructor and destructor aside), so
/// it takes no lock.
class MFCDialogsMessageHandler final : public IThreadMessageHandler
{
  public:
    MFCDialogsMessageHandler() = default;
    ~MFCDialogsMessageHandler() = default;

    /// Carries out the request of the type on its record (see MFCDialogsRequest) and
    /// sets the record's handled or done event. Another type is logged at Error ("UI
    /// Thread recieved a bad message: <type>") and its record is not touched.
    void HandleMessage(std::uintptr_t requestType, std::intptr_t requestRecord) override;
    /// The current page's answer; false without one.
    bool PreTranslateMessage(const Platform::ThreadMessage& message) override;

  private:
    boost::shared_ptr<IDialogPage> m_currentPage;
};
