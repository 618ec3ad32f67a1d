// What a dialog page library gives the MFC layer: the page object of a newer-style
// "sharedlib" dialog, made by a page function of the library. A page library includes
// this header and the interfaces it names, nothing else of the engine's.
#pragma once

#include "platform/UIThread.h"
#include "velmora/sequencing/IProductContext.h"

#include <Poco/Event.h>
#include <boost/shared_ptr.hpp>
#include <string>

/// One shown dialog of the MFC layer. The layer calls the operations in this order, all
/// on its UI thread but WaitForUserAction, which it calls on the engine thread:
///
///     (page function) -> Prepare -> Show -> [ WaitForUserAction -> AfterUserAction
///         -> ( ShowValidationNotice ... -> OnValidationFailed -> Prepare )? ]...
///         -> Close
///
/// PreTranslateMessage is called for every message of the UI thread while the page is
/// the current one. The engine thread waits while any other operation runs, so a page
/// needs no lock for the context it was given; it must not block the UI thread waiting
/// for the engine thread.
///
/// What a page writes: its outputs, through the context's SetOutput, before
/// WaitForUserAction answers next. After a failed validation (OnValidationFailed, then
/// Prepare) the layer has moved everything written so far aside, where the context
/// still reads it: a page that keeps the user's entries reads its earlier values back
/// through its context (arguments that name the output properties) and writes every
/// output again before it answers next once more. The layer passes on only what is
/// written after the last failed validation.
///
/// There is no destructor slot: the layer releases a page through the shared pointer
/// the page function made, of the page's own class. Libraries stay loaded while the
/// process lives. No operation may let an exception escape.
class IDialogPage
{
  public:
    /// After Prepare, when the page is shown.
    virtual void Show() = 0;
    /// The page is replaced or the layer ends: the page goes away and sets `closed` once
    /// it is gone (possibly later, from the UI thread).
    virtual void Close(Poco::Event* closed) = 0;
    /// A validation failed and the user stays on the page; Prepare follows.
    virtual void OnValidationFailed() = 0;
    /// After every user action that WaitForUserAction answered; the argument is 1.
    virtual void AfterUserAction(int handled) = 0;
    /// Before the page is shown, and again after a failed validation: the page gets
    /// ready and sets `ready` once it is (possibly later, from the UI thread).
    virtual void Prepare(Poco::Event* ready) = 0;
    /// On the engine thread: blocks until the user acts and answers 0 back, 1 next or
    /// 2 cancel. The layer cancels the dialog on any other answer.
    virtual int WaitForUserAction() = 0;
    /// Shows a validation notice with its caption and message. For a warning, true when
    /// the user accepts it and goes on; false keeps the user on the page.
    virtual bool ShowValidationNotice(std::wstring caption, std::wstring message, bool isWarning) = 0;
    /// Each message of the UI thread while the page is current; true when it consumed
    /// it. A page must not consume the layer's own requests.
    virtual bool PreTranslateMessage(const Platform::ThreadMessage& message) = 0;

  protected:
    IDialogPage() = default;
    IDialogPage(const IDialogPage&) = default;
    IDialogPage& operator=(const IDialogPage&) = default;
    ~IDialogPage() = default;
};

/// A page function: the function a newer-style dialog declaration names as its entry
/// point, in the library it names. Makes the page of the dialog `dialogId` over
/// `context` (the dialog's product context: its arguments, outputs and texts); the page
/// is shown next. `shownByGoingBack` is 1 when the user reached the dialog with back,
/// else 0. Called on the MFC layer's UI thread while the engine thread waits; answers
/// null only when it cannot make a page (the engine then ends the run). Must never let
/// an exception escape.
typedef boost::shared_ptr<IDialogPage> (*DialogPageFunction)(boost::shared_ptr<std::wstring> dialogId,
                                                             boost::shared_ptr<IProductContext> context,
                                                             int shownByGoingBack);

/// Defines a page function under its plain C name, visible to the loader:
///     VELMORA_DIALOG_PAGE_FUNCTION(CreateWelcomePage) { return boost::make_shared<WelcomePage>(context); }
#define VELMORA_DIALOG_PAGE_FUNCTION(name)                                                                   \
    extern "C" __attribute__((visibility("default"))) boost::shared_ptr<IDialogPage> name(                   \
        [[maybe_unused]] boost::shared_ptr<std::wstring> dialogId,                                           \
        [[maybe_unused]] boost::shared_ptr<IProductContext> context, [[maybe_unused]] int shownByGoingBack)
