// A reference that runs a declared action at one place of a sequence.
#pragma once

#include "InstallModelImpl/IArgData.h"
#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/IOutputData.h"
#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// An `action` of a sequence: the id of the declaration it runs, its own action text
/// (null when absent), its arguments and outputs.
class IActionRef : public virtual IDUSeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::ActionRef;
    }

    virtual WStringPtr GetId() const = 0;
    virtual WStringPtr GetActionText() const = 0;
    /// The held argument list, never null.
    virtual ElementListPtr<IArgData> GetArgs() const = 0;
    /// The held output list; null when the reference has no `output` child.
    virtual ElementListPtr<IOutputData> GetOutputs() const = 0;
};
} // namespace InstallModel
