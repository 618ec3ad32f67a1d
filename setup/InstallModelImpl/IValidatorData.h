// One validator of an older-style dialog.
#pragma once

#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// The entry point `function` in `library`, the property it checks, the argument text
/// passed to it, its severity and error message. Always created and destroyed as
/// ValidatorData behind a shared_ptr.
class IValidatorData
{
  public:
    virtual WStringPtr GetFunction() const = 0;
    virtual WStringPtr GetLibrary() const = 0;
    virtual WStringPtr GetCheckingProperty() const = 0;
    virtual WStringPtr GetArguments() const = 0;
    virtual WStringPtr GetSeverity() const = 0;
    virtual WStringPtr GetErrorMsg() const = 0;

  protected:
    ~IValidatorData() = default;
};
} // namespace InstallModel
