/*
 * Keeps feature states by id rather than by node, so two tree nodes with the same id read and
 * overwrite one entry.
 */
#include "velmora/states/FeatureStateTracker.h"

FeatureStateTracker::FeatureStateTracker(const std::set<std::wstring>& installedFeatureIds)
    : m_installedFeatureIds(installedFeatureIds)
{
}

InstalledState FeatureStateTracker::GetInstalledState(const std::wstring& featureId) const
{
    return m_installedFeatureIds.count(featureId) != 0 ? InstalledState::Installed : InstalledState::Absent;
}

InstallingState FeatureStateTracker::GetInstallingState(const std::wstring& featureId) const
{
    // Looking up with find adds no entry; an id that was never set reads NoChange.
    const auto found = m_installingStates.find(featureId);
    return found == m_installingStates.end() ? InstallingState::NoChange : found->second;
}

void FeatureStateTracker::SetInstallingState(const std::wstring& featureId, InstallingState state)
{
    m_installingStates[featureId] = state;
}
