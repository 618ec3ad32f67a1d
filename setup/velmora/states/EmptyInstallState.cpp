/*
 * Provides an install state that holds no install entries, instances or DUs, and passes it through
 * the ordinary GetProcessedInstallState, so callers get a processed state without special
 * handling. The list queries answer with an empty vector rather than a null pointer, which lets
 * callers iterate over the result without a check.
 */
#include "velmora/states/EmptyInstallState.h"

#include "model/IProcessedInstallState.h"
#include "model/InstallModelManager.h"
#include "velmora/states/ProcessedInstallState.h"

#include <boost/make_shared.hpp>

namespace EmptyInstallState
{
// Allocates a new vector per call, so a caller that appends to its result does not alter what
// later calls return.
boost::shared_ptr<std::vector<InstallEntry>> EmptyInstallStateImpl::GetEnabledInstallEntries() const
{
    return boost::make_shared<std::vector<InstallEntry>>();
}

boost::shared_ptr<std::vector<InstallEntry>> EmptyInstallStateImpl::GetDisabledInstallEntries() const
{
    return boost::make_shared<std::vector<InstallEntry>>();
}

boost::shared_ptr<std::vector<std::wstring>> EmptyInstallStateImpl::GetInstances(const std::wstring&) const
{
    return boost::make_shared<std::vector<std::wstring>>();
}

boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> EmptyInstallStateImpl::
    GetInstallEntryDUHaveInfos(const ResolvedID&) const
{
    return boost::make_shared<const std::vector<InstallEntryDUHaveInfo>>();
}

boost::shared_ptr<std::vector<RevisionedID>> EmptyInstallStateImpl::GetDUsForInstallEntry(
    const std::wstring&) const
{
    return boost::make_shared<std::vector<RevisionedID>>();
}

std::wstring EmptyInstallStateImpl::GetDUFolder(const RevisionedID&) const
{
    return std::wstring();
}

boost::shared_ptr<IProcessedInstallState> GetEmptyProcessedInstallState()
{
    // State and model manager are created anew on each call, so nothing here is shared between
    // callers.
    const auto emptyState = boost::make_shared<EmptyInstallStateImpl>();
    const auto modelManager = boost::make_shared<InstallModelManager>();
    return GetProcessedInstallState(emptyState, modelManager, false);
}
} // namespace EmptyInstallState
