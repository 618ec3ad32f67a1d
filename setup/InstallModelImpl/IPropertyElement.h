// A property setting, a step of a DU or product sequence.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// Sets the property `id` to the value when the sequence runs; the value may be empty,
/// never null.
class IPropertyElement : public virtual IDUSeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::PropertyElement;
    }

    virtual WStringPtr GetId() const = 0;
    virtual WStringPtr GetValue() const = 0;
};
} // namespace InstallModel
