// The newer-style dialog reference element.
#pragma once

#include "InstallModelImpl/IDialogRef2.h"

namespace InstallModel
{
// Has no DUSeedElement part, so unlike DialogDeclaration2 it takes no source DU.
class DialogRef2 final : public virtual IDialogRef2
{
  public:
    /// Stores the lists as given. Fails "id.get() != NULL".
    DialogRef2(const WStringPtr& id, const ElementListPtr<IArgData>& args,
               const ElementListPtr<IOutputData>& outputs, const ElementListPtr<IValidatorRef>& validatorRefs,
               const WStringPtr& validate);

    WStringPtr GetValidate() const override;
    WStringPtr GetId() const override;
    // This getter and the two below return the held pointer, so test it for null before walking
    // the list.
    ElementListPtr<IArgData> GetArgs() const override;
    ElementListPtr<IOutputData> GetOutputs() const override;
    ElementListPtr<IValidatorRef> GetValidatorRefs() const override;

  private:
    WStringPtr m_id;
    // Points at the list the caller passed in, so later changes to that list show here.
    ElementListPtr<IArgData> m_args;
    ElementListPtr<IOutputData> m_outputs;
    ElementListPtr<IValidatorRef> m_validatorRefs;
    // Kept as the given text; nothing here interprets it.
    WStringPtr m_validate;
};
} // namespace InstallModel
