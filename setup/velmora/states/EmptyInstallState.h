// The install state that holds nothing: where no installation exists yet, or a
// computation must start from nothing.
#pragma once

#include "model/IInstallState.h"

#include <boost/shared_ptr.hpp>

class IProcessedInstallState;

namespace EmptyInstallState
{
/// Answers every query with an empty result: a new, empty collection for each call (the
/// caller may change it), the empty text for every DU folder. Arguments are not looked
/// at. Owned through a shared pointer made with this class.
class EmptyInstallStateImpl final : public IInstallState
{
  public:
    boost::shared_ptr<std::vector<InstallEntry>> GetEnabledInstallEntries() const override;
    boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const override;
    boost::shared_ptr<std::vector<std::wstring>> GetInstances(
        const std::wstring& installEntryId) const override;
    boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> GetInstallEntryDUHaveInfos(
        const ResolvedID& duId) const override;
    boost::shared_ptr<std::vector<RevisionedID>> GetDUsForInstallEntry(
        const std::wstring& installEntryId) const override;
    std::wstring GetDUFolder(const RevisionedID& duId) const override;
};

/// The processed state of an empty install state, resolved with a model manager of its
/// own; each call makes new objects and nothing is cached between calls.
boost::shared_ptr<IProcessedInstallState> GetEmptyProcessedInstallState();
} // namespace EmptyInstallState
