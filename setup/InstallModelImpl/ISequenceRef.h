// A reference that adds elements to a sequence declared elsewhere.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// An `actionSequence`: the id of a sequence declared by this DU or another, and the
/// child elements that are added to it.
class ISequenceRef : public virtual IDUSeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::SequenceRef;
    }

    virtual WStringPtr GetRefId() const = 0;
    /// The held child list, never a copy.
    virtual ElementListPtr<IDUSeedElement> GetChildElements() const = 0;
};
} // namespace InstallModel
