/*
 * Answers the dialogs of a silent run by checking them instead of showing them. For a newer-style
 * reference it collects the dialog's validators from the declarations given at construction, runs
 * them on the product context, logs the message of each failure and turns the outcome into Next or
 * Cancel. The declarations and the resolver are shared by all calls and not replaced, and the
 * results are local to a call.
 */
#include "ui/SilentUILayer.h"

#include "InstallModelImpl/SeedTypes.h"
#include "platform/InstallLog.h"
#include "properties/DialogStringResolver.h"
#include "properties/IPropertyResolver.h"
#include "setuplib/Assert.h"
#include "velmora/sequencing/IProductContext.h"

#include <boost/make_shared.hpp>

namespace
{
// The language of the validators' messages until "SetupUILanguage" has a value.
const wchar_t* const FallbackLanguage = L"en";
} // namespace

SilentUILayer::SilentUILayer(const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations,
                             const boost::shared_ptr<ValidatorDeclarationMap>& validatorDeclarations,
                             const boost::shared_ptr<IPropertyResolver>& propertyResolver)
    : m_dialogDeclarations(dialogDeclarations), m_validatorDeclarations(validatorDeclarations),
      m_propertyResolver(propertyResolver)
{
    VELMORA_ASSERT(m_propertyResolver);
}

void SilentUILayer::Begin()
{
}

void SilentUILayer::End()
{
}

NavigationResult SilentUILayer::ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                           const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
                                           bool)
{
    VELMORA_ASSERT(context);
    VELMORA_ASSERT(dialogRef);
    const std::wstring dialogId = InstallModel::TextOrEmpty(dialogRef->GetId());

    InstallModel::ElementListPtr<InstallModel::IValidatorRef> validatorRefs;
    // The declaration is looked for first, so GetDialogValidatorRefs is called just for a declared
    // dialog. Otherwise validatorRefs stays null and, with no validator to fail, the answer is
    // Next.
    if (m_dialogDeclarations && m_dialogDeclarations->count(dialogId))
        validatorRefs = GetDialogValidatorRefs(dialogRef, m_dialogDeclarations);
    else
        InstallLog::Error(L"Unable to find dialogDeclaration for " + dialogId);

    const boost::shared_ptr<DialogStringResolver> strings =
        boost::make_shared<DialogStringResolver>(context, m_propertyResolver, FallbackLanguage);
    // Has to come before the loop below, where resolve looks up the failure messages for this
    // dialog.
    strings->SetDialog(dialogId, context);

    const boost::shared_ptr<ValidatorResultList> results =
        RunAllValidatorRefs(validatorRefs, m_validatorDeclarations, context, m_propertyResolver);
    bool anyFailed = false;
    // The loop goes on after a failure so that each one is logged: of three results with two
    // failed, four Error lines are written and the answer is Cancel. Severity is not looked at.
    for (const ValidatorResult& result : *results)
    {
        if (result.status != ValidatorStatus::Failed)
            continue;
        anyFailed = true;
        InstallLog::Error(L"Validator failed:");
        InstallLog::Error(FormatValidatorMessage(strings->resolve(result.message), result.outputs));
    }
    return NavigationResult(anyFailed ? Navigation::Cancel : Navigation::Next,
                            boost::shared_ptr<IPropertyProvider>());
}

NavigationResult SilentUILayer::ShowDialog(const boost::shared_ptr<IProductContext>&,
                                           const boost::shared_ptr<InstallModel::IDialogRef>&, bool)
{
    VELMORA_FAIL(L"Using DialogRef2 with v2 UI is not supported");
}
