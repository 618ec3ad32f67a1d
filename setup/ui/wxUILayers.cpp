/*
 * Shows the dialogs of two product sequences through a wx library's UI controller and works out
 * how the user leaves each one. A shared base resolves a dialog's arguments, lets the controller
 * show it and, after Next, alternates validation and waiting until the answer is settled. The two
 * layers differ in where the controller comes from: one loads it in Begin and hands it to the
 * lifecycle, the other receives it when constructed and ends it in End. The second layer therefore
 * has to be made after the controller was loaded.
 */
#include "ui/wxUILayers.h"

#include "properties/BasicPropertyBank.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/ContextType.h"
#include "properties/IPropertyResolver.h"
#include "properties/MapArgProvider.h"
#include "properties/SequenceExecutorArgProvider.h"
#include "setuplib/Assert.h"
#include "ui/IUIController.h"
#include "ui/UILayerUtils.h"
#include "ui/ValidatorUtils.h"
#include "ui/wxUILifecycle.h"

#include <boost/make_shared.hpp>

namespace
{
/// The product property under which a wx library keeps where its page sequence stands;
/// the sequence's context resolves it at product scope.
const wchar_t* const PageSequenceKeyName = L"UIPageSequenceKey";
} // namespace

wxUILayerSeqBase::wxUILayerSeqBase(
    const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map>& dialogDeclarations2,
    const boost::shared_ptr<IPropertyResolver>& propertyResolver,
    const boost::shared_ptr<IUILifecycle::ValidatorDeclarationMap>& validatorDeclarations)
    : m_dialogDeclarations(dialogDeclarations2), m_propertyResolver(propertyResolver),
      m_validatorDeclarations(validatorDeclarations)
{
    // Only the resolver is checked: a null dialog table is replaced by an empty one when a dialog
    // is shown, and a null validator table is passed on as it is.
    VELMORA_ASSERT(m_propertyResolver);
}

wxUILayerSeqBase::~wxUILayerSeqBase() = default;

// Makes new banks at each showing, so a dialog reached again by going back does not find its
// earlier outputs in them. The flag that tells of going back is ignored.
NavigationResult wxUILayerSeqBase::ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                              const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
                                              bool)
{
    VELMORA_ASSERT(context);
    VELMORA_ASSERT(dialogRef);
    const InstallModel::WStringPtr dialogId = dialogRef->GetId();
    VELMORA_ASSERT(dialogId);

    // Fetched before any argument is resolved, so a missing controller ends the run with its own
    // message and not at a null pointer further down.
    const boost::shared_ptr<IUIController> controller = RequireController();
    // Set before each dialog, because the key is read from this call's context and the controller
    // may hold another one, for example the saved key InitializeUI gave it.
    controller->SetPageSequenceKey(context->getValue(PageSequenceKeyName));

    // A search, never the map's subscript: a dialog the product does not declare must
    // not add an empty declaration to the product's model.
    const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map> dialogDeclarations =
        m_dialogDeclarations ? m_dialogDeclarations
                             : boost::make_shared<IUILifecycle::DialogDeclaration2Map>();
    // A missing table has become an empty map above, so it fails here just like an undeclared id,
    // and at() below does not throw.
    VELMORA_ASSERT(dialogDeclarations->find(*dialogId) != dialogDeclarations->end());
    const boost::shared_ptr<InstallModel::IDialogDeclaration2> declaration =
        dialogDeclarations->at(*dialogId);

    const boost::shared_ptr<DialogArgumentMap> arguments = ResolveDialogArguments(dialogRef, declaration);
    const boost::shared_ptr<IArgProvider> argProvider =
        CreateSequenceExecutorArgProvider(CreateMapArgProvider(*arguments), ContextType::ProductContext);
    const boost::shared_ptr<DialogOutputMap> outputs = CollectDialogOutputs(dialogRef, declaration);
    const boost::shared_ptr<BasicPropertyBank> outputBank = boost::make_shared<BasicPropertyBank>();
    // Only handed to the dialog's context: unlike outputBank, it is neither validated nor returned
    // here.
    const boost::shared_ptr<BasicPropertyBank> secondBank = boost::make_shared<BasicPropertyBank>();
    const boost::shared_ptr<UILayerUtils::DialogProductContext> dialogContext =
        boost::make_shared<UILayerUtils::DialogProductContext>(
            *dialogId, argProvider, context, m_propertyResolver, outputBank, secondBank, *outputs);

    NavigationResult result = controller->ShowDialog(*dialogId, dialogContext);
    // Leaving by anything but Next skips the validators, so the user can go back or cancel with
    // entries that would not pass. The controller's result is returned untouched, without
    // outputBank.
    if (result.navigation != Navigation::Next)
        return result;
    // Set whatever validation answers: if the user presses Next, is stopped by a validator and
    // then goes back, the result carries Back together with this bank.
    result.dialogOutputs = outputBank;
    result.navigation =
        ValidateUntilLeft(controller, *dialogId, context, dialogContext, outputBank, dialogRef);
    return result;
}

NavigationResult wxUILayerSeqBase::ShowDialog(const boost::shared_ptr<IProductContext>&,
                                              const boost::shared_ptr<InstallModel::IDialogRef>&, bool)
{
    VELMORA_FAIL(L"Using IDialogRef to reference dialogs in the wxUILayer is unsupported");
}

boost::shared_ptr<IUIController> wxUILayerSeqBase::RequireController()
{
    // Asked anew at each showing, since the answer of sequence #2's layer changes from null to the
    // loaded controller in its Begin.
    const boost::shared_ptr<IUIController> installUIControl = GetUIController();
    VELMORA_ASSERT_MSG(installUIControl, L"the wx UI layer has no UI controller to show its dialogs");
    return installUIControl;
}

int wxUILayerSeqBase::ValidateUntilLeft(
    const boost::shared_ptr<IUIController>& controller, const std::wstring& dialogId,
    const boost::shared_ptr<IProductContext>& context,
    const boost::shared_ptr<UILayerUtils::DialogProductContext>& dialogContext,
    const boost::shared_ptr<BasicPropertyBank>& outputBank,
    const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef)
{
    // The reference's own list, or the declaration's, or none when validate="false".
    const InstallModel::ElementListPtr<InstallModel::IValidatorRef> validatorRefs =
        GetDialogValidatorRefs(dialogRef, m_dialogDeclarations);
    // Each pass checks one press of Next. If the first pass finds a blocking failure, the user
    // corrects the entry and WaitForNavigation returns Next, then a second pass without failures
    // returns Next: two validator runs and one wait.
    for (;;)
    {
        // What the dialog wrote is read before the sequence's properties; the
        // validators' own writes go to a bank of their own and are dropped.
        const boost::shared_ptr<IPropertyBank> validationBank =
            CreateChainedPropertyBank({boost::static_pointer_cast<IPropertyProvider>(context), outputBank},
                                      boost::make_shared<BasicPropertyBank>());
        // The validation bank is built inside the loop, so what validators write in one pass
        // cannot influence the next. outputBank is shared by all passes and carries the dialog's
        // outputs from one to the next.
        const boost::shared_ptr<ValidatorResultList> results = RunValidatorRefsUntilBlocked(
            validatorRefs, m_validatorDeclarations, validationBank, m_propertyResolver);
        if (results->empty())
            return Navigation::Next;

        // A blocking message is resolved through the dialog's strings, a warning through
        // the sequence's.
        const bool stay = ShowValidatorFailures(
            *results,
            [&](const ValidatorResult& blocking) {
                const std::wstring message = FormatValidatorMessage(
                    dialogContext->ResolveString(blocking.message, std::wstring()), blocking.outputs);
                return controller->ShowValidationMessage(message, dialogId, true);
            },
            [&](const ValidatorResult& warning) {
                const std::wstring message = FormatValidatorMessage(
                    context->ResolveString(warning.message, std::wstring()), warning.outputs);
                return controller->ShowValidationMessage(message, dialogId, false);
            });
        // Failures that do not keep the user in the dialog settle the answer as Next; the
        // validators are not run again.
        if (!stay)
            return Navigation::Next;

        // The dialog is not shown again through ShowDialog, so its context and output bank stay in
        // use. Any answer but Next leaves at once, although the failure still stands.
        const int navigation = controller->WaitForNavigation(dialogId, context);
        if (navigation != Navigation::Next)
            return navigation;
    }
}

wxUILayerSeq2::wxUILayerSeq2(
    const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map>& dialogDeclarations2,
    const boost::shared_ptr<IUILifecycle::ValidatorDeclarationMap>& validatorDeclarations,
    const boost::shared_ptr<IPropertyResolver>& propertyResolver,
    const boost::shared_ptr<IPropertyBank>& mergedPropertyBank, const boost::shared_ptr<IStringResolver>&,
    wxUILifecycle* lifecycle)
    : wxUILayerSeqBase(dialogDeclarations2, propertyResolver, validatorDeclarations),
      m_mergedPropertyBank(mergedPropertyBank), m_lifecycle(lifecycle)
{
    // Begin is the first to use these two, so checking them here reports a null at construction
    // and not when the sequence starts.
    VELMORA_ASSERT(m_mergedPropertyBank);
    VELMORA_ASSERT(m_lifecycle);
}

void wxUILayerSeq2::Begin()
{
    m_installUIControl = LoadUIController(DialogDeclarations(), m_mergedPropertyBank);
    // Handed over before the controller's Begin, so the lifecycle already holds it while the
    // library starts. The lifecycle needs it later for the progress monitor and for sequence #3's
    // layer.
    m_lifecycle->SetUIController(m_installUIControl);
    m_installUIControl->Begin();
}

// The controller is left running because the lifecycle goes on using it; the layer of sequence #3
// calls its End.
void wxUILayerSeq2::End()
{
}

boost::shared_ptr<IUIController> wxUILayerSeq2::GetUIController()
{
    return m_installUIControl;
}

// Keeps its own reference to the controller, so a later SetUIController on the lifecycle does not
// reach this layer. A null controller is accepted here and only stops the run in ShowDialog or
// End.
wxUILayerSeq3::wxUILayerSeq3(
    const boost::shared_ptr<IUIController>& controller,
    const boost::shared_ptr<IUILifecycle::DialogDeclaration2Map>& dialogDeclarations2,
    const boost::shared_ptr<IUILifecycle::ValidatorDeclarationMap>& validatorDeclarations,
    const boost::shared_ptr<IPropertyResolver>& propertyResolver, const boost::shared_ptr<IPropertyBank>&,
    const boost::shared_ptr<IStringResolver>&)
    : wxUILayerSeqBase(dialogDeclarations2, propertyResolver, validatorDeclarations),
      m_installUIControl(controller)
{
}

// The controller was already begun where it was loaded, in sequence #2's Begin or in InitializeUI;
// a call here would begin it twice.
void wxUILayerSeq3::Begin()
{
}

void wxUILayerSeq3::End()
{
    VELMORA_ASSERT_AS(m_installUIControl, "installUIControl", L"");
    m_installUIControl->End();
}

boost::shared_ptr<IUIController> wxUILayerSeq3::GetUIController()
{
    return m_installUIControl;
}
