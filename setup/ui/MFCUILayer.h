// The UI layer of products with newer-style dialogs and a user interface: "sharedlib"
// dialog pages, made by the page functions of dialog libraries and shown on a UI thread
// of the layer's own, with the dialog's validators run after each "next".
#pragma once

#include "ui/ValidatorUtils.h"
#include "velmora/sequencing/IUILayer.h"

#include <boost/shared_ptr.hpp>
#include <string>

class BasicPropertyBank;
class IDialogPage;
class IPropertyBank;
class IPropertyResolver;
class IStringResolver;
class WinUIThread;

namespace UILayerUtils
{
class DialogProductContext;
}

/// Shows each newer-style dialog as a page (ui/IDialogPage.h) on a WinUIThread and
/// answers where the user went: next with the bank of what the page wrote, back, or
/// cancel.
///
/// States and the methods that move between them:
///
///     Created --Begin--> Started --ShowDialog--> Showing --ShowDialog--> Showing
///     Started or Showing --End--> Ended
///
/// In Showing a page stays shown between dialogs; the next ShowDialog creates its page
/// before the old one is closed, so the user never sees an empty window. End closes the
/// page, then stops the thread.
///
/// Threads: every method runs on the engine thread and waits for each request it posts
/// to the UI thread, where the page function and every page operation but
/// WaitForUserAction run; WaitForUserAction blocks the engine thread while the user
/// works on the UI thread. So exactly one of the two threads runs at a time, and no lock
/// guards the page, the banks or the dialog's context.
///
/// Invariants (CheckInvariants):
///  1. The thread is set exactly between Begin and End.
///  2. A current page exists only while the thread is set.
///
/// Broken invariants end the run (assertions): an old-style reference ("false", "Using
/// IDialogRef to reference dialogs in the MFCUILayer is unsupported"), a dialog without
/// a declaration ("dialogDeclarations->find(*dialogId) != dialogDeclarations->end()"),
/// a declaration whose source type is not "sharedlib", a page function that cannot be
/// loaded ("functionPointer", after the box "Unable to find function <function> in
/// library <library>", caption "Error"), a page function that makes no page, and a
/// dialog shown before Begin.
class MFCUILayer final : public IUILayer
{
  public:
    /// The product's newer-style dialog declarations and validator declarations (null:
    /// none) and the run's property resolver (must not be null: assertion). The run's
    /// merged property bank and string resolver are taken as every layer factory gives
    /// them, and not used: a dialog reads the sequence's properties and texts through its
    /// own context.
    MFCUILayer(const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations,
               const boost::shared_ptr<ValidatorDeclarationMap>& validatorDeclarations,
               const boost::shared_ptr<IPropertyResolver>& propertyResolver,
               const boost::shared_ptr<IPropertyBank>& mergedPropertyBank,
               const boost::shared_ptr<IStringResolver>& stringResolver);
    ~MFCUILayer() override;

    /// Starts the UI thread.
    void Begin() override;
    /// Closes the current page, if any, and waits until it is gone; then stops the thread.
    /// Nothing before Begin.
    void End() override;
    /// Shows the dialog's page and answers once the user has left it (see the class
    /// comment). After "next" the validators run over the sequence's properties and what
    /// the page wrote, until the first blocking failure: a blocking failure shows its
    /// notice and keeps the user on the page; each other failure shows its notice (a
    /// warning asks whether to go on) and a declined one keeps the user on the page.
    /// Keeping the user moves what the page wrote into a bank the page's context reads
    /// after the output bank and before the sequence's properties, and empties the output
    /// bank. An answer of the page other than 0, 1 or 2 logs "Dialog page returned an
    /// unknown navigation code: <code>" at Error and cancels.
    NavigationResult ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
                                bool shownByGoingBack) override;
    NavigationResult ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                const boost::shared_ptr<InstallModel::IDialogRef>& dialogRef,
                                bool shownByGoingBack) override;

  private:
    /// Posts a request for the page and waits for it (see MFCDialogsRequest).
    void PostPageRequest(int type, const boost::shared_ptr<IDialogPage>& page);
    /// Shows the notice on the current page and answers the user's choice.
    bool ShowValidationNotice(const std::wstring& caption, const std::wstring& message, bool isWarning);
    /// Keeps the user on the current page after a failed validation: what the page wrote
    /// moves into the carry-over bank, and the page is prepared again.
    void RestorePage(BasicPropertyBank& outputBank, BasicPropertyBank& carryOverBank);
    /// Runs the validators after a "next": true when the user may leave the page.
    bool Validate(const InstallModel::ElementListPtr<InstallModel::IValidatorRef>& validatorRefs,
                  const boost::shared_ptr<IProductContext>& context,
                  const boost::shared_ptr<UILayerUtils::DialogProductContext>& dialogContext,
                  const boost::shared_ptr<BasicPropertyBank>& outputBank,
                  const boost::shared_ptr<BasicPropertyBank>& carryOverBank);

    void CheckInvariants() const;

    boost::shared_ptr<DialogDeclaration2Map> m_dialogDeclarations;
    boost::shared_ptr<ValidatorDeclarationMap> m_validatorDeclarations;
    boost::shared_ptr<IPropertyResolver> m_propertyResolver;
    boost::shared_ptr<WinUIThread> m_thread;
    boost::shared_ptr<IDialogPage> m_currentPage;
};
