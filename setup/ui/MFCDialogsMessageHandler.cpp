/*
 * Carries out, on the UI thread, the page requests that another thread posts and waits for. The
 * request type decides which record the integer is cast back to, so poster and case must agree on
 * it. The current page, set by ShowPage and cleared by ClosePage, is what links request handling
 * to the pre-translation of window messages.
 */
#include "ui/detail/MFCDialogsMessageHandler.h"

#include "platform/InstallLog.h"

#include <string>

void MFCDialogsMessageHandler::HandleMessage(std::uintptr_t requestType, std::intptr_t requestRecord)
{
    // The poster frees the record once its events are set: each case sets its handled
    // or done event last and touches the record no more.
    switch (requestType)
    {
    case MFCDialogsRequest::ShowPage: {
        PageRequest& request = *reinterpret_cast<PageRequest*>(requestRecord);
        // The poster waits for `ready` as well as `handled`, so the record lives until the page
        // has set both.
        request.page->Prepare(&request.ready);
        request.page->Show();
        m_currentPage = request.page;
        request.handled.set();
        break;
    }
    case MFCDialogsRequest::ClosePage: {
        PageRequest& request = *reinterpret_cast<PageRequest*>(requestRecord);
        // Cleared before Close, so that messages arriving while the page closes are no longer
        // offered to it; the request still holds the page.
        m_currentPage.reset();
        request.page->Close(&request.closed);
        request.handled.set();
        break;
    }
    case MFCDialogsRequest::UserActionHandled: {
        PageRequest& request = *reinterpret_cast<PageRequest*>(requestRecord);
        request.page->AfterUserAction(1);
        request.handled.set();
        break;
    }
    case MFCDialogsRequest::ValidationFailed: {
        PageRequest& request = *reinterpret_cast<PageRequest*>(requestRecord);
        request.page->OnValidationFailed();
        request.handled.set();
        break;
    }
    case MFCDialogsRequest::PreparePage: {
        PageRequest& request = *reinterpret_cast<PageRequest*>(requestRecord);
        // The current page is left alone, as this request prepares a page that is already shown.
        request.page->Prepare(&request.ready);
        request.handled.set();
        break;
    }
    case MFCDialogsRequest::ValidationNotice: {
        ValidationNoticeRequest& request = *reinterpret_cast<ValidationNoticeRequest*>(requestRecord);
        request.answer =
            request.page->ShowValidationNotice(request.caption, request.message, request.isWarning);
        request.done.set();
        break;
    }
    case MFCDialogsRequest::CreatePage: {
        CreatePageRequest& request = *reinterpret_cast<CreatePageRequest*>(requestRecord);
        request.page =
            request.pageFunction(request.dialogId, request.dialogContext, request.shownByGoingBack);
        request.done.set();
        break;
    }
    default:
        // The record is not touched, since its type is unknown, and no event is set: a new request
        // type needs its case here before a poster can wait on it.
        InstallLog::Error(L"UI Thread recieved a bad message: " +
                          std::to_wstring(static_cast<long long>(static_cast<std::intptr_t>(requestType))));
        break;
    }
}

bool MFCDialogsMessageHandler::PreTranslateMessage(const Platform::ThreadMessage& message)
{
    return m_currentPage && m_currentPage->PreTranslateMessage(message);
}
