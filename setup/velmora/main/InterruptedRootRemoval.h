// An install root that a run emptied (its uninstallation of everything committed) but did
// not get to remove, because it was cut off or a step of the removal failed: the next run
// that meets the root finishes the removal.
#pragma once

#include "velmora/main/PhaseResult.h"

#include <string>

struct DriverRunState;

/// For a run of the root's own engine copy (the engine folder is the media folder +
/// "InstallData/velmora/"): when the root holds nothing installed, finishes the root's
/// removal as the run that emptied it would have at its end (RemoveEngineFromInstallRoot),
/// under the installiverse's and the root's locks, and ends the run with Success, or with
/// Failed when the removal could not finish (its Error line names the root). The root
/// holds nothing installed when its current manifest records nothing installed and no
/// transaction in progress, or when that manifest is gone while the engine copy is still
/// there (a removal under way: the registry key went before the files). Otherwise, also
/// when the manifest cannot be read, the answer is GoOn. A lock another engine holds shows
/// "#TransLock.message#" and ends the run as busy, removing nothing.
PhaseResult FinishInterruptedRootRemoval(DriverRunState& state);

/// When the root holds only what an interrupted removal leaves (InstallRootRecord::
/// onlyRemovalRemains: no manifest, the install-data folder, the bootstrapper copy, empty
/// folders), removes it after an Info line: the engine copy, when there, as the removal
/// does (RemoveEngineFromInstallRoot), else the install-data folder with what it holds,
/// the bootstrapper copy and the emptied folders. The installiverse's registry key goes
/// too when installiverseId is given (the caller gives it only when the key names no
/// other root). True when the root was such remains. The caller holds the installiverse's
/// lock and the root's.
bool RemoveRemainsOfRemovedRoot(const std::wstring& installRoot, const std::wstring& installiverseId);
