// The installed and installing states of the features of one feature-selection tree,
// stored by feature id.
#pragma once

#include "model/InstallStateTypes.h"

#include <string>

/// Shared by every node of one tree, so a feature id that occurs at several places of
/// the model tree has one state. Held by shared pointers made with the concrete class,
/// which destroys it (no virtual destructor here).
class IFeatureStateTracker
{
  public:
    /// Installed when the id is among the installed ids, else Absent.
    virtual InstalledState GetInstalledState(const std::wstring& featureId) const = 0;
    /// The stored state; NoChange when none is stored.
    virtual InstallingState GetInstallingState(const std::wstring& featureId) const = 0;
    /// Stores the state, replacing any earlier one.
    virtual void SetInstallingState(const std::wstring& featureId, InstallingState state) = 0;

  protected:
    ~IFeatureStateTracker() = default;
};
