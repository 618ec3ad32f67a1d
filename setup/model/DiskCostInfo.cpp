/*
 * Keeps a folder name and its cost as given; the name is shared with the caller, not copied.
 */
#include "model/DiskCostInfo.h"

DiskCostInfo::DiskCostInfo(const boost::shared_ptr<std::wstring>& rootFolder, std::int64_t cost)
    : m_rootFolder(rootFolder), m_cost(cost)
{
}

boost::shared_ptr<std::wstring> DiskCostInfo::GetRootFolder() const
{
    return m_rootFolder;
}

std::int64_t DiskCostInfo::GetCost() const
{
    return m_cost;
}
