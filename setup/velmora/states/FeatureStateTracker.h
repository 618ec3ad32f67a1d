// The feature-state store of a feature-selection tree.
#pragma once

#include "velmora/states/IFeatureStateTracker.h"

#include <map>
#include <set>
#include <string>

/// The installed ids are the tracker's own copy, fixed at construction; the installing
/// states start empty and change only through SetInstallingState. Ids compare exactly.
class FeatureStateTracker final : public IFeatureStateTracker
{
  public:
    explicit FeatureStateTracker(const std::set<std::wstring>& installedFeatureIds);

    InstalledState GetInstalledState(const std::wstring& featureId) const override;
    InstallingState GetInstallingState(const std::wstring& featureId) const override;
    void SetInstallingState(const std::wstring& featureId, InstallingState state) override;

  private:
    const std::set<std::wstring> m_installedFeatureIds;
    std::map<std::wstring, InstallingState> m_installingStates;
};
