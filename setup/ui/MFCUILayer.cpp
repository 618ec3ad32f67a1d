/*
 * Shows dialogs as pages made by library functions, driving them from the engine thread through
 * requests to a UI thread. ShowDialog looks up the declaration, loads the page function, has the
 * page made and shown, then loops over the user's answers until one lets the user leave. What the
 * page writes collects in an output bank, which Validate reads and a "next" hands to the caller.
 * Each post is followed by a wait, which keeps the request records alive and the two threads in
 * step. Begin must come before the first dialog, and End closes the last page.
 */
#include "ui/MFCUILayer.h"

#include "platform/InstallLog.h"
#include "platform/MessageBox.h"
#include "properties/BasicPropertyBank.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/ContextType.h"
#include "properties/IPropertyResolver.h"
#include "properties/MapArgProvider.h"
#include "properties/Property.h"
#include "properties/SequenceExecutorArgProvider.h"
#include "setuplib/Assert.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/StringUtils.h"
#include "ui/IDialogPage.h"
#include "ui/UILayerUtils.h"
#include "ui/WinUIThread.h"
#include "ui/detail/MFCDialogsMessageHandler.h"
#include "ui/detail/UILibraryName.h"

#include <boost/make_shared.hpp>
#include <memory>

namespace
{
const wchar_t* const UIBinaryFolderId = L"$ui.binary.dir";
const wchar_t* const SharedLibrarySourceType = L"sharedlib";
// Compared with a failure's severity to decide whether its notice is shown as a warning.
const wchar_t* const WarnSeverity = L"warn";
const wchar_t* const ValidationCaptionId = L"#ValidationCaption#";

/// What a page answers from WaitForUserAction.
enum PageAnswer : int
{
    // Pages answer these as plain numbers, so they must not be renumbered. An answer of 3, for
    // example, matches none of them and reaches the default case of ShowDialog, which cancels.
    PageBack = 0,
    PageNext = 1,
    PageCancel = 2
};

using InstallModel::TextOrEmpty;

/// The page function `functionName` of the library `libraryName` in the UI binary
/// folder; null after an Error line when the folder is unknown or the name would reach
/// outside it, so that no code is loaded from anywhere else (the loader would search its
/// own path for a bare name).
DialogPageFunction FindPageFunction(const std::wstring& folder, const std::wstring& libraryName,
                                    const std::wstring& functionName)
{
    if (folder.empty())
    {
        InstallLog::Error(L"Dialog page library " + UILibraryName::Printable(libraryName) +
                          L" is not loaded: \"$ui.binary.dir\" has no value");
        return nullptr;
    }
    if (!UILibraryName::IsPlainFileName(libraryName))
    {
        InstallLog::Error(L"Dialog page library name is not a plain file name: " +
                          UILibraryName::Printable(libraryName));
        return nullptr;
    }
    const LoadedFunction loaded = LoadLibraryFunction(JoinPath(folder, libraryName), functionName);
    // A failed load gives a null function, which stays null through the cast, so callers have one
    // test for each kind of failure. The cast cannot check the signature: the library's function
    // must really have the type DialogPageFunction.
    return reinterpret_cast<DialogPageFunction>(loaded.function);
}
} // namespace

// Only the resolver is required here. A null dialog map is accepted until ShowDialog has to look a
// dialog up in it.
MFCUILayer::MFCUILayer(const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations,
                       const boost::shared_ptr<ValidatorDeclarationMap>& validatorDeclarations,
                       const boost::shared_ptr<IPropertyResolver>& propertyResolver,
                       const boost::shared_ptr<IPropertyBank>&, const boost::shared_ptr<IStringResolver>&)
    : m_dialogDeclarations(dialogDeclarations), m_validatorDeclarations(validatorDeclarations),
      m_propertyResolver(propertyResolver)
{
    VELMORA_ASSERT(m_propertyResolver);
}

MFCUILayer::~MFCUILayer() = default;

void MFCUILayer::Begin()
{
    VELMORA_ASSERT_MSG(!m_thread, L"the MFC UI layer is begun once");
    // The handler belongs to the thread alone; the layer reaches it only by posting requests.
    m_thread = boost::make_shared<WinUIThread>(boost::make_shared<MFCDialogsMessageHandler>());
    m_thread->Start();
    VELMORA_CHECK_INVARIANTS(*this);
}

void MFCUILayer::End()
{
    // Also makes a second End do nothing, as the first one cleared the thread.
    if (!m_thread)
        return;
    if (m_currentPage)
    {
        // The page must close while the thread still runs: the request is handled there, and after
        // Stop this wait would have nobody to end it.
        PostPageRequest(MFCDialogsRequest::ClosePage, m_currentPage);
        m_currentPage.reset();
    }
    m_thread->Stop();
    m_thread.reset();
    VELMORA_CHECK_INVARIANTS(*this);
}

NavigationResult MFCUILayer::ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                        const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
                                        bool shownByGoingBack)
{
    VELMORA_ASSERT(context);
    VELMORA_ASSERT(dialogRef);
    VELMORA_ASSERT_MSG(m_thread, L"the MFC UI layer shows dialogs only between Begin and End");

    // The declaration says which page function of which library makes the page.
    const boost::shared_ptr<std::wstring> dialogId =
        boost::make_shared<std::wstring>(TextOrEmpty(dialogRef->GetId()));
    VELMORA_ASSERT_AS(m_dialogDeclarations, "dialogDeclarations", L"");
    // Tested before the lookup, so that an undeclared dialog ends in this assertion and not in the
    // exception that `at` throws.
    VELMORA_ASSERT_AS(m_dialogDeclarations->count(*dialogId) != 0,
                      "dialogDeclarations->find(*dialogId) != dialogDeclarations->end()", L"");
    const boost::shared_ptr<InstallModel::IDialogDeclaration2> declaration =
        m_dialogDeclarations->at(*dialogId);
    const std::wstring libraryName = TextOrEmpty(declaration->GetSourceName());
    const std::wstring sourceType = TextOrEmpty(declaration->GetSourceType());
    const std::wstring functionName = TextOrEmpty(declaration->GetEntryPoint());
    VELMORA_ASSERT_MSG(sourceType == SharedLibrarySourceType,
                       L"the MFC UI layer shows only \"sharedlib\" dialogs; " + *dialogId +
                           L" is of type \"" + sourceType + L"\"");

    // Code is loaded only from the UI binary folder.
    const DialogPageFunction functionPointer =
        FindPageFunction(context->getValue(UIBinaryFolderId), libraryName, functionName);
    // The box comes before the assertion, so the user sees which function and library failed
    // before the run ends.
    if (!functionPointer)
    {
        const std::wstring text = L"Unable to find function " + functionName + L" in library " + libraryName;
        Platform::MessageBoxW(nullptr, text.c_str(), L"Error", Platform::MB_OK);
    }
    VELMORA_ASSERT(functionPointer);

    // The dialog's context: its arguments, its outputs into the output bank, and
    // what it wrote before a failed validation, read back through the carry-over bank.
    const boost::shared_ptr<DialogArgumentMap> arguments = ResolveDialogArguments(dialogRef, declaration);
    const boost::shared_ptr<IArgProvider> argProvider =
        CreateSequenceExecutorArgProvider(CreateMapArgProvider(*arguments), ContextType::ProductContext);
    const boost::shared_ptr<DialogOutputMap> outputs = CollectDialogOutputs(dialogRef, declaration);
    const InstallModel::ElementListPtr<InstallModel::IValidatorRef> validatorRefs =
        GetDialogValidatorRefs(dialogRef, m_dialogDeclarations);
    // Both banks are new for each ShowDialog but shared by all tries within it, so values survive
    // a failed validation yet do not carry over into the next dialog.
    const boost::shared_ptr<BasicPropertyBank> outputBank = boost::make_shared<BasicPropertyBank>();
    const boost::shared_ptr<BasicPropertyBank> carryOverBank = boost::make_shared<BasicPropertyBank>();
    const boost::shared_ptr<UILayerUtils::DialogProductContext> dialogContext =
        boost::make_shared<UILayerUtils::DialogProductContext>(
            *dialogId, argProvider, context, m_propertyResolver, outputBank, carryOverBank, *outputs);

    // The page is made on the UI thread.
    const std::unique_ptr<CreatePageRequest> create(new CreatePageRequest());
    create->dialogId = dialogId;
    create->pageFunction = functionPointer;
    create->dialogContext = dialogContext;
    create->shownByGoingBack = shownByGoingBack ? 1 : 0;
    // The UI thread gets a bare pointer while `create` keeps ownership, so nothing may leave this
    // function between the post and the end of the wait.
    m_thread->PostRequest(MFCDialogsRequest::CreatePage, create.get());
    create->done.wait();
    VELMORA_ASSERT_MSG(create->page, L"the page function " + functionName + L" of " + libraryName +
                                         L" made no page for " + *dialogId);

    // The old page goes only once the new one exists.
    if (m_currentPage)
        PostPageRequest(MFCDialogsRequest::ClosePage, m_currentPage);
    m_currentPage = create->page;
    // Answers only once the page has been handled and is ready, so the loop below does not wait
    // for the user on an unfinished page.
    PostPageRequest(MFCDialogsRequest::ShowPage, m_currentPage);
    VELMORA_CHECK_INVARIANTS(*this);

    // The user acts until a "next" passes the validators, or goes back or cancels.
    int answer = PageNext;
    for (;;)
    {
        answer = m_currentPage->WaitForUserAction();
        // Posted for each answer, back and cancel included, and before the validators run.
        PostPageRequest(MFCDialogsRequest::UserActionHandled, m_currentPage);
        // Back and cancel skip the validators. Say the page answers 1 and Validate fails: the loop
        // waits again. If it then answers 0, the first test is true, the loop ends without
        // validating, and the result is Back.
        if (answer != PageNext || Validate(validatorRefs, context, dialogContext, outputBank, carryOverBank))
            break;
    }

    // The page stays shown until the next dialog or End closes it.
    switch (answer)
    {
    case PageNext:
        // Only "next" hands over the output bank; the other results carry a null provider, so what
        // the page wrote is dropped.
        return NavigationResult(Navigation::Next, outputBank);
    case PageBack:
        return NavigationResult(Navigation::Back, boost::shared_ptr<IPropertyProvider>());
    case PageCancel:
        return NavigationResult(Navigation::Cancel, boost::shared_ptr<IPropertyProvider>());
    default:
        InstallLog::Error(L"Dialog page returned an unknown navigation code: " + std::to_wstring(answer));
        return NavigationResult(Navigation::Cancel, boost::shared_ptr<IPropertyProvider>());
    }
}

NavigationResult MFCUILayer::ShowDialog(const boost::shared_ptr<IProductContext>&,
                                        const boost::shared_ptr<InstallModel::IDialogRef>&, bool)
{
    // There is no return after this, so the function relies on the failure macro not coming back.
    VELMORA_FAIL(L"Using IDialogRef to reference dialogs in the MFCUILayer is unsupported");
}

// Reads the banks and shows notices, and changes the page's values only through RestorePage, when
// the user has to stay.
bool MFCUILayer::Validate(const InstallModel::ElementListPtr<InstallModel::IValidatorRef>& validatorRefs,
                          const boost::shared_ptr<IProductContext>& context,
                          const boost::shared_ptr<UILayerUtils::DialogProductContext>& dialogContext,
                          const boost::shared_ptr<BasicPropertyBank>& outputBank,
                          const boost::shared_ptr<BasicPropertyBank>& carryOverBank)
{
    // What the page wrote is read before the sequence's properties; the validators'
    // own writes go to a bank of their own and are dropped.
    const boost::shared_ptr<IPropertyBank> validationBank =
        CreateChainedPropertyBank({boost::static_pointer_cast<IPropertyProvider>(context), outputBank},
                                  boost::make_shared<BasicPropertyBank>());
    const boost::shared_ptr<ValidatorResultList> results = RunValidatorRefsUntilBlocked(
        validatorRefs, m_validatorDeclarations, validationBank, m_propertyResolver);
    // With no results there is nothing to show, so neither the caption nor a message is resolved.
    if (results->empty())
        return true;

    const std::wstring caption = dialogContext->ResolveString(ValidationCaptionId, std::wstring());
    // The message is looked up through the dialog's context first, and the validator's outputs are
    // then put into the resolved text.
    const auto messageOf = [&](const ValidatorResult& result) {
        return FormatValidatorMessage(dialogContext->ResolveString(result.message, std::wstring()),
                                      result.outputs);
    };

    // A blocking failure keeps the user on the page whatever the notice answers; a warning
    // keeps the user there when its notice is declined.
    const bool stay = ShowValidatorFailures(
        *results,
        [&](const ValidatorResult& blocking) {
            ShowValidationNotice(caption, messageOf(blocking), false);
            return true;
        },
        [&](const ValidatorResult& warning) {
            // The notice answers true to go on, while this callback answers true to stay, hence
            // the negation: an accepted warning gives true, becomes false and does not hold the
            // user. Failures of another severity come here too, with the warning flag off.
            return !ShowValidationNotice(caption, messageOf(warning), warning.severity == WarnSeverity);
        });
    if (!stay)
        return true;
    // Done only when the user stays. After accepted warnings the output bank must keep its values,
    // because ShowDialog returns that same bank.
    RestorePage(*outputBank, *carryOverBank);
    return false;
}

bool MFCUILayer::ShowValidationNotice(const std::wstring& caption, const std::wstring& message,
                                      bool isWarning)
{
    const std::unique_ptr<ValidationNoticeRequest> request(new ValidationNoticeRequest());
    request->page = m_currentPage;
    request->caption = caption;
    request->message = message;
    request->isWarning = isWarning;
    m_thread->PostRequest(MFCDialogsRequest::ValidationNotice, request.get());
    request->done.wait();
    // The handler writes the answer before it sets `done`, so it may be read only after the wait.
    return request->answer;
}

void MFCUILayer::RestorePage(BasicPropertyBank& outputBank, BasicPropertyBank& carryOverBank)
{
    // The bank then holds just the latest try, not a mix of several.
    carryOverBank.Clear();
    const boost::shared_ptr<std::vector<std::wstring>> ids = outputBank.getPropertyIds();
    for (const std::wstring& id : *ids)
        carryOverBank.setProperty(outputBank.getProperty(id));
    // Emptied only after the copy. If a page wrote 5 under some id and failed validation, 5 now
    // sits in the carry-over bank; when the page later writes 7, the output bank is read first and
    // gives 7.
    outputBank.Clear();
    // Both requests follow the move between the banks, since the page may read its context while
    // it is prepared again.
    PostPageRequest(MFCDialogsRequest::ValidationFailed, m_currentPage);
    PostPageRequest(MFCDialogsRequest::PreparePage, m_currentPage);
}

void MFCUILayer::PostPageRequest(int type, const boost::shared_ptr<IDialogPage>& page)
{
    const std::unique_ptr<PageRequest> request(new PageRequest());
    request->page = page;
    m_thread->PostRequest(type, request.get());
    request->handled.wait();
    // Only these types hand `ready` or `closed` to the page. Waiting for either after another type
    // would block forever, and not waiting after these would free a record whose event is still to
    // be set.
    if (type == MFCDialogsRequest::ShowPage || type == MFCDialogsRequest::PreparePage)
        request->ready.wait();
    else if (type == MFCDialogsRequest::ClosePage)
        request->closed.wait();
}

void MFCUILayer::CheckInvariants() const
{
    // Invariant 1 holds by construction: only Begin sets the thread and only End clears it.
    VELMORA_ASSERT_MSG(!m_currentPage || m_thread, L"the MFC UI layer has a page but no UI thread");
}
