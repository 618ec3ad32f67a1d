// Read access to a source of properties.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class Property;

/// A read-only source of properties (a bank, a fixed list, the engine's "$" facts).
///
/// How ids are folded before comparison is each implementation's own rule; absent
/// ids answer null or "" and are not logged. Operations are not const because some
/// providers compute their answers on demand.
class IPropertyProvider
{
  public:
    virtual ~IPropertyProvider() = default;

    /// The property with this id, owned by the caller (a copy or a new object, never
    /// the provider's own record); null when the provider has none.
    virtual boost::shared_ptr<Property> getProperty(const std::wstring& id) = 0;
    /// A new list of every id held, in the provider's own order and case.
    virtual boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() = 0;
    /// The value of the property with this id; "" when the provider has none.
    virtual std::wstring getValue(const std::wstring& id) = 0;

  protected:
    IPropertyProvider() = default;
    IPropertyProvider(const IPropertyProvider&) = default;
    IPropertyProvider& operator=(const IPropertyProvider&) = default;
};
