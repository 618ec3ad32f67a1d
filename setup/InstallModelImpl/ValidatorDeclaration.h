// The validator declaration element.
#pragma once

#include "InstallModelImpl/DUSeedElement.h"
#include "InstallModelImpl/IValidatorDeclaration.h"

namespace InstallModel
{
// Describes a validator by its identifier, messages, source, entry point and parameters, on top of
// the source DU kept by the base. The constructor fixes every pointer and no setter replaces them
// later.
class ValidatorDeclaration final : public IValidatorDeclaration, public DUSeedElement
{
  public:
    /// Stores the parameter list as given. Fails "sourceDU.get() != NULL", then
    /// "identifier.get() != NULL".
    ValidatorDeclaration(const boost::shared_ptr<RevisionedID>& sourceDU, const WStringPtr& identifier,
                         const WStringPtr& severity, const WStringPtr& errormsg, const WStringPtr& waitmsg,
                         const WStringPtr& sourceName, const WStringPtr& sourceType,
                         const WStringPtr& entryPoint, const ElementListPtr<IParamData>& params);

    WStringPtr GetIdentifier() const override;
    WStringPtr GetSeverity() const override;
    WStringPtr GetErrorMsg() const override;
    WStringPtr GetWaitMsg() const override;
    WStringPtr GetSourceName() const override;
    WStringPtr GetSourceType() const override;
    WStringPtr GetEntryPoint() const override;
    // Returns the very list the constructor received, so a change made through either pointer is
    // seen by both holders.
    ElementListPtr<IParamData> GetParams() const override;

  private:
    WStringPtr m_identifier;
    // This and the other texts below are optional: null stands for an absent attribute, so check
    // before dereferencing.
    WStringPtr m_severity;
    WStringPtr m_errorMsg;
    WStringPtr m_waitMsg;
    WStringPtr m_sourceName;
    WStringPtr m_sourceType;
    WStringPtr m_entryPoint;
    ElementListPtr<IParamData> m_params;
};
} // namespace InstallModel
