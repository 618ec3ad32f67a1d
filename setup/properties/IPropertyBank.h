// Read and write access to a store of properties.
#pragma once

#include "properties/IPropertyProvider.h"

/// A provider that also takes properties. What a bank does with the given property
/// object (stores a copy, or forwards it) is each implementation's own rule; callers
/// keep ownership of what they pass.
class IPropertyBank : public IPropertyProvider
{
  public:
    virtual void setProperty(const boost::shared_ptr<Property>& property) = 0;
    /// Sets the value of the property with this id, creating it when absent.
    virtual void setValue(const std::wstring& id, const std::wstring& value) = 0;
};
