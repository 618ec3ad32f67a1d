// An ordered list of product-level steps, optionally guarded by a condition.
#pragma once

#include "InstallModelImpl/ICondition.h"
#include "InstallModelImpl/ISeedElement.h"
#include "InstallModelImpl/SeedTypes.h"

#include <boost/shared_ptr.hpp>

namespace InstallModel
{
/// A `productSequence`: action references, property elements, branches and dialog
/// references in document order.
class IProductSequence : public virtual ISeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::ProductSequence;
    }

    /// The guard, null for none.
    virtual boost::shared_ptr<ICondition> GetCondition() const = 0;
    /// A newly allocated copy of the child list on every call; the caller may change it.
    virtual ElementListPtr<ISeedElement> GetChildElements() const = 0;
};
} // namespace InstallModel
