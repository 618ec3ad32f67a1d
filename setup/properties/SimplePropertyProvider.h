// A read-only provider over a fixed list of names and values.
#pragma once

#include "properties/IPropertyProvider.h"

#include <map>

/// Serves a copy of a name/value map, keyed by `ToLowerAscii` of each name. Never
/// changes after construction. Properties it hands out carry the folded key as id,
/// not the spelling the caller asked with.
class SimplePropertyProvider : public IPropertyProvider
{
  public:
    /// Of several names that fold to one key, the one last in map order wins.
    explicit SimplePropertyProvider(const std::map<std::wstring, std::wstring>& values);

    boost::shared_ptr<Property> getProperty(const std::wstring& id) override;
    /// The folded keys in key order.
    boost::shared_ptr<std::vector<std::wstring>> getPropertyIds() override;
    std::wstring getValue(const std::wstring& id) override;

  private:
    std::map<std::wstring, std::wstring> m_values;
};

boost::shared_ptr<IPropertyProvider> CreateSimplePropertyProvider(
    const std::map<std::wstring, std::wstring>& values);
