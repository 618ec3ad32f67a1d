// Arguments from a fixed name/value map.
#pragma once

#include "properties/IArgProvider.h"

#include <map>

/// Serves a copy of a name/value map whose names are folded character by character
/// with the runtime's lower-casing (`TowLower`), so "InstallDir" and "INSTALLDIR"
/// name one argument. Never changes after construction.
class MapArgProvider final : public IArgProvider
{
  public:
    /// Of several names that fold alike, the one last in the map's order wins.
    explicit MapArgProvider(const std::map<std::wstring, std::wstring>& arguments);
    ~MapArgProvider() = default;

    /// A new copy of the value stored under the folded name; null when absent.
    boost::shared_ptr<std::wstring> getArg(const std::wstring& name) override;

  private:
    std::map<std::wstring, std::wstring> m_arguments;
};

boost::shared_ptr<MapArgProvider> CreateMapArgProvider(const std::map<std::wstring, std::wstring>& arguments);
/// A provider without arguments.
boost::shared_ptr<MapArgProvider> CreateMapArgProvider();
