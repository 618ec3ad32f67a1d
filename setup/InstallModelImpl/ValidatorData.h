// The validator record of older-style dialog declarations.
#pragma once

#include "InstallModelImpl/IValidatorData.h"

namespace InstallModel
{
class ValidatorData final : public IValidatorData
{
  public:
    /// Every member is required; tested in parameter order, so with several null members
    /// the first one's assertion ("function.get() != NULL", ...) is the one that fails.
    ValidatorData(const WStringPtr& function, const WStringPtr& library, const WStringPtr& checkingProperty,
                  const WStringPtr& arguments, const WStringPtr& severity, const WStringPtr& errormsg);

    WStringPtr GetFunction() const override;
    WStringPtr GetLibrary() const override;
    WStringPtr GetCheckingProperty() const override;
    WStringPtr GetArguments() const override;
    WStringPtr GetSeverity() const override;
    WStringPtr GetErrorMsg() const override;

  private:
    WStringPtr m_function;
    WStringPtr m_library;
    WStringPtr m_checkingProperty;
    WStringPtr m_arguments;
    WStringPtr m_severity;
    WStringPtr m_errorMsg;
};
} // namespace InstallModel
