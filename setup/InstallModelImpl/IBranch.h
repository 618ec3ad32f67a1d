// A choice among product sequences.
#pragma once

#include "InstallModelImpl/IProductSequence.h"
#include "InstallModelImpl/ISeedElement.h"
#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// A `branch`: the product sequences it holds, in document order.
class IBranch : public virtual ISeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::Branch;
    }

    /// A newly allocated copy of the product-sequence list on every call.
    virtual ElementListPtr<IProductSequence> GetChildElements() const = 0;
};
} // namespace InstallModel
