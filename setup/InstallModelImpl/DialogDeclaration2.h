// The newer-style dialog declaration element.
#pragma once

#include "InstallModelImpl/DUSeedElement.h"
#include "InstallModelImpl/IDialogDeclaration2.h"

namespace InstallModel
{
class DialogDeclaration2 final : public IDialogDeclaration2, public DUSeedElement
{
  public:
    /// Stores the lists as given. Fails "sourceDU.get() != NULL", then "identifier", then
    /// "validatorRefs.get() != NULL" (the getter copies that list, so it must exist).
    DialogDeclaration2(const boost::shared_ptr<RevisionedID>& sourceDU, const WStringPtr& identifier,
                       const WStringPtr& sourceName, const WStringPtr& sourceType,
                       const WStringPtr& entryPoint, const ElementListPtr<IParamData>& params,
                       const ElementListPtr<IValidatorRef>& validatorRefs,
                       const ElementListPtr<IOutputData>& outputs);

    WStringPtr GetIdentifier() const override;
    WStringPtr GetSourceName() const override;
    WStringPtr GetSourceType() const override;
    WStringPtr GetEntryPoint() const override;
    ElementListPtr<IValidatorRef> GetValidatorRefs() const override;
    ElementListPtr<IParamData> GetParams() const override;
    ElementListPtr<IOutputData> GetOutputs() const override;

  private:
    WStringPtr m_identifier;
    WStringPtr m_sourceName;
    WStringPtr m_sourceType;
    WStringPtr m_entryPoint;
    ElementListPtr<IParamData> m_params;
    ElementListPtr<IValidatorRef> m_validatorRefs;
    ElementListPtr<IOutputData> m_outputs;
};
} // namespace InstallModel
