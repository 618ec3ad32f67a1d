// The second phase of a run: install root, locks, recovery, install mode and relaunch.
#pragma once

#include "velmora/main/PhaseResult.h"

/// Install root, single-instance locks, the manifest, a transaction left in progress, the
/// install mode, the engine update check and the relaunch of the installed engine. Not
/// built yet: goes on.
PhaseResult RunInstallRootAndMode(DriverRunState& state);
