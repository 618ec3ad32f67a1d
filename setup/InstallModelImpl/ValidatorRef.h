// The validator reference element.
#pragma once

#include "InstallModelImpl/IValidatorRef.h"

namespace InstallModel
{
class ValidatorRef final : public IValidatorRef
{
  public:
    /// Stores the argument list as given. Fails "id.get() != NULL".
    ValidatorRef(const WStringPtr& id, const WStringPtr& severity, const WStringPtr& errormsg,
                 const WStringPtr& waitmsg, const ElementListPtr<IArgData>& args);

    WStringPtr GetId() const override;
    ElementListPtr<IArgData> GetArgs() const override;
    WStringPtr GetSeverity() const override;
    WStringPtr GetErrorMsg() const override;
    WStringPtr GetWaitMsg() const override;

  private:
    WStringPtr m_id;
    WStringPtr m_severity;
    WStringPtr m_errorMsg;
    WStringPtr m_waitMsg;
    ElementListPtr<IArgData> m_args;
};
} // namespace InstallModel
