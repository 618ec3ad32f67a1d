// One extra disk cost that a DU declares for an install folder.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

/// An install folder property (the name between the brackets of the seed's
/// "rootFolder") and the extra kilobytes the DU needs there. Immutable; held by
/// shared pointer. The cost is 64-bit: it is never truncated to 32 bits.
class DiskCostInfo
{
  public:
    DiskCostInfo(const boost::shared_ptr<std::wstring>& rootFolder, std::int64_t cost);

    /// The folder property name; may be empty, never null for the seed reader's entries.
    boost::shared_ptr<std::wstring> GetRootFolder() const;
    /// The extra cost in kilobytes.
    std::int64_t GetCost() const;

  private:
    boost::shared_ptr<std::wstring> m_rootFolder;
    std::int64_t m_cost;
};
