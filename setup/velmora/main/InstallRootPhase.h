// The second phase of a run: install root, locks, recovery, install mode and relaunch.
#pragma once

#include "velmora/main/PhaseResult.h"

/// The install root known before product sequence #2 (the fixed-up "InstallDir" once
/// product sequence #1 has settled it, else the root of the transaction the registry
/// remembers), the installiverse lock and the lock of that root, its manifest, a
/// transaction an earlier run left there, the installed product and the install mode
/// (DecideInstallMode), the check of the installed engine copy and the relaunch of that
/// engine (DecideRelaunch), which then carries the run and whose exit code ends it.
///
/// Fills the run state's install root, root-finalised flag, locks, manifest-existed flag,
/// manifest, current state, runner, the transaction's origin (set once, here: Resumed with
/// a runner, else New) and install mode. A registry value that names a root
/// without a registered transaction is deleted and the run goes on without that root; the
/// files of an empty manifest pair there are deleted first.
///
/// Ends the run with Busy when another engine holds a lock or another user's transaction
/// is in progress; with Cancelled when the user declines to resume a transaction (the
/// answer of a silent run); with UnusableInput when the root that product sequence #1
/// settled names no folder, or the mode cannot be run (uninstall or repair of a product
/// that is not installed, no root for a mode but Install, install of a non-core
/// product); with Failed when a lock cannot be tried, the manifest cannot be opened or
/// the installed engine cannot be checked, or when an engine started by a relaunch would
/// relaunch again; after a relaunch with the installed engine's exit code.
PhaseResult RunInstallRootAndMode(DriverRunState& state);
