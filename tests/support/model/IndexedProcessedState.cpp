/*
 * Keeps a DU index and a separate set of ids, both filled in the constructor from the same models.
 * The index serves model lookups and the set serves the id listing, so an id can be listed without
 * having a model.
 */
#include "support/model/IndexedProcessedState.h"

#include <boost/make_shared.hpp>

namespace testsupport
{
IndexedProcessedState::IndexedProcessedState(
    const std::vector<boost::shared_ptr<InstallModel::IDeploymentUnit>>& dus)
    : m_index(boost::make_shared<InstallModel::DUMapIndex>())
{
    for (const auto& du : dus)
    {
        m_index->AddDU(du);
        // Every pointer in the list must be non-null, since its id is read here. The set keeps an
        // id once even if two models carry it.
        m_ids.insert(du->getId());
    }
}

void IndexedProcessedState::AddIdOnly(const std::wstring& id)
{
    m_ids.insert(RevisionedID(id));
}

boost::shared_ptr<std::vector<InstallEntry>> IndexedProcessedState::GetEnabledInstallEntries() const
{
    return boost::make_shared<std::vector<InstallEntry>>();
}

boost::shared_ptr<std::vector<InstallEntry>> IndexedProcessedState::GetDisabledInstallEntries() const
{
    return boost::make_shared<std::vector<InstallEntry>>();
}

boost::shared_ptr<std::vector<std::wstring>> IndexedProcessedState::GetInstances(const std::wstring&) const
{
    return boost::make_shared<std::vector<std::wstring>>();
}

boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> IndexedProcessedState::
    GetInstallEntryDUHaveInfos(const ResolvedID&) const
{
    return boost::make_shared<std::vector<InstallEntryDUHaveInfo>>();
}

boost::shared_ptr<std::vector<RevisionedID>> IndexedProcessedState::GetDUsForInstallEntry(
    const std::wstring&) const
{
    return boost::make_shared<std::vector<RevisionedID>>();
}

std::wstring IndexedProcessedState::GetDUFolder(const RevisionedID&) const
{
    return std::wstring();
}

boost::shared_ptr<std::set<RevisionedID>> IndexedProcessedState::GetRevisionedDUIds() const
{
    // A copy, so a caller may change the result without touching this state; GetDUIndex, by
    // contrast, hands out the shared index itself.
    return boost::make_shared<std::set<RevisionedID>>(m_ids);
}

boost::shared_ptr<InstallModel::IDUIndex> IndexedProcessedState::GetDUIndex() const
{
    return m_index;
}
} // namespace testsupport
