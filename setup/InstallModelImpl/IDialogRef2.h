// A place in a product sequence where a newer-style dialog runs.
#pragma once

#include "InstallModelImpl/IArgData.h"
#include "InstallModelImpl/IOutputData.h"
#include "InstallModelImpl/ISeedElement.h"
#include "InstallModelImpl/IValidatorRef.h"
#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// A `dialogRef2`. Note the slot order: the validate text first, the validator
/// references last.
class IDialogRef2 : public virtual ISeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::DialogRef2;
    }

    /// The `validate` text, null when absent.
    virtual WStringPtr GetValidate() const = 0;
    virtual WStringPtr GetId() const = 0;
    /// The held lists, as the reader gave them.
    virtual ElementListPtr<IArgData> GetArgs() const = 0;
    virtual ElementListPtr<IOutputData> GetOutputs() const = 0;
    virtual ElementListPtr<IValidatorRef> GetValidatorRefs() const = 0;
};
} // namespace InstallModel
