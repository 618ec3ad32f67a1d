// The declaration of a property a DU owns.
#pragma once

#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// A `propertyDeclaration` of a DU seed with the raw texts of its attributes (each null
/// when absent; `local` is carried as read). Not a seed element.
class IPropertyDeclaration
{
  public:
    virtual ~IPropertyDeclaration() = default;

    virtual WStringPtr GetId() const = 0;
    virtual WStringPtr GetHidden() const = 0;
    virtual WStringPtr GetIsMutable() const = 0;
    virtual WStringPtr GetLocal() const = 0;
    virtual WStringPtr GetDescription() const = 0;
    virtual WStringPtr GetDefaultValue() const = 0;
};
} // namespace InstallModel
