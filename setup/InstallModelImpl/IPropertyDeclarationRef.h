// The declaration of a property the product owns.
#pragma once

#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// A property declaration of a product seed with the raw texts of its attributes (each
/// null when absent). Not a seed element.
class IPropertyDeclarationRef
{
  public:
    virtual ~IPropertyDeclarationRef() = default;

    virtual WStringPtr GetId() const = 0;
    virtual WStringPtr GetHidden() const = 0;
    virtual WStringPtr GetIsMutable() const = 0;
    virtual WStringPtr GetDescription() const = 0;
    virtual WStringPtr GetDefaultValue() const = 0;
};
} // namespace InstallModel
