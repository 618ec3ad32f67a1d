// One named sequence of the sequences the DU sequencer merges for a run.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// A merged sequence: the elements placed before it, its own elements and those placed
/// after it. Note the slot order: own, before, after; the combined list puts the own
/// elements between the two.
class IResultSequence : public virtual IDUSeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::ResultSequence;
    }

    virtual WStringPtr GetId() const = 0;
    /// A new list of the before, own and after elements, in that order, on every call;
    /// changing it leaves the sequence unchanged.
    virtual ElementListPtr<IDUSeedElement> GetChildElements() const = 0;
    /// The held lists, which the DU sequencer fills through these getters.
    virtual ElementListPtr<IDUSeedElement> GetOwnElements() const = 0;
    virtual ElementListPtr<IDUSeedElement> GetBeforeElements() const = 0;
    virtual ElementListPtr<IDUSeedElement> GetAfterElements() const = 0;
};
} // namespace InstallModel
