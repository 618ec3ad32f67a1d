// A validator attached to a newer-style dialog.
#pragma once

#include "InstallModelImpl/IArgData.h"
#include "InstallModelImpl/ISeedElement.h"
#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// A validator reference: the declared validator's id, its arguments, and its severity,
/// error and wait messages (each null when absent). Note the argument list is second.
class IValidatorRef : public virtual ISeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::ValidatorRef;
    }

    virtual WStringPtr GetId() const = 0;
    /// The held argument list.
    virtual ElementListPtr<IArgData> GetArgs() const = 0;
    virtual WStringPtr GetSeverity() const = 0;
    virtual WStringPtr GetErrorMsg() const = 0;
    virtual WStringPtr GetWaitMsg() const = 0;
};
} // namespace InstallModel
