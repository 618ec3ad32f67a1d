// Where the declared attributes of properties are asked for.
#pragma once

#include "properties/IPropertyAttributes.h"

/// No virtual destructor: always destroyed through the concrete type its shared
/// pointer was made with.
class IPropertyAttributeProvider
{
  public:
    /// The attributes of the property; null when it has no declaration, which callers
    /// treat as a property without declaration (and hide its value in dumps).
    virtual boost::shared_ptr<IPropertyAttributes> getAttributes(const std::wstring& id) = 0;

  protected:
    IPropertyAttributeProvider() = default;
    IPropertyAttributeProvider(const IPropertyAttributeProvider&) = default;
    IPropertyAttributeProvider& operator=(const IPropertyAttributeProvider&) = default;
    ~IPropertyAttributeProvider() = default;
};
