// A place in a product sequence where an older-style dialog runs.
#pragma once

#include "InstallModelImpl/ISeedElement.h"
#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// A `dialogRef`: the dialog's id and the argument text handed to it (null when absent).
class IDialogRef : public virtual ISeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::DialogRef;
    }

    virtual WStringPtr GetId() const = 0;
    virtual WStringPtr GetArgument() const = 0;
};
} // namespace InstallModel
