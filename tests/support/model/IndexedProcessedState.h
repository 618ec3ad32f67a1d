// A processed install state that holds only DU models, for tests and benchmarks of what
// reads the DUs of a state through its index.
#pragma once

#include "model/DUMapIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IProcessedInstallState.h"

#include <set>
#include <string>
#include <vector>

namespace testsupport
{
/// Holds exactly the given DU models, indexed by their ids, and no install entry: the
/// entry queries answer empty collections and every DU folder is empty. Each query
/// answers a new collection, as a processed state does.
class IndexedProcessedState final : public IProcessedInstallState
{
  public:
    explicit IndexedProcessedState(const std::vector<boost::shared_ptr<InstallModel::IDeploymentUnit>>& dus);

    /// A DU id the state lists without a model in its index.
    void AddIdOnly(const std::wstring& id);

    boost::shared_ptr<std::vector<InstallEntry>> GetEnabledInstallEntries() const override;
    boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const override;
    boost::shared_ptr<std::vector<std::wstring>> GetInstances(const std::wstring& entryId) const override;
    boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> GetInstallEntryDUHaveInfos(
        const ResolvedID& id) const override;
    boost::shared_ptr<std::vector<RevisionedID>> GetDUsForInstallEntry(
        const std::wstring& entryId) const override;
    std::wstring GetDUFolder(const RevisionedID& id) const override;
    boost::shared_ptr<std::set<RevisionedID>> GetRevisionedDUIds() const override;
    boost::shared_ptr<InstallModel::IDUIndex> GetDUIndex() const override;

  private:
    boost::shared_ptr<InstallModel::DUMapIndex> m_index;
    std::set<RevisionedID> m_ids;
};
} // namespace testsupport
