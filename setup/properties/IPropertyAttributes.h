// The declared attributes of one property.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

/// What the seeds declare about a property: hidden (its value must never appear in
/// the clear), mutable, a description and a default value.
class IPropertyAttributes
{
  public:
    virtual ~IPropertyAttributes() = default;

    /// The resolved id the attributes were asked for.
    virtual std::wstring getId() const = 0;
    virtual bool isHidden() const = 0;
    virtual bool isMutable() const = 0;
    /// Null when not declared.
    virtual boost::shared_ptr<std::wstring> getDescription() const = 0;
    /// Null when not declared.
    virtual boost::shared_ptr<std::wstring> getDefaultValue() const = 0;

  protected:
    IPropertyAttributes() = default;
    IPropertyAttributes(const IPropertyAttributes&) = default;
    IPropertyAttributes& operator=(const IPropertyAttributes&) = default;
};
