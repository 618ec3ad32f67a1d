// The last phase of a run: the installation and the end of the run.
#pragma once

#include "velmora/main/PhaseResult.h"

#include <boost/shared_ptr.hpp>

class IInstallState;

/// Under the second progress display (4650 units: 50 for the target state, 200 for the
/// engine update, 400 for the DU caching, 4000 for the transaction; a resumed
/// transaction reports 600 in place of the update and the caching): the DU cache, a
/// manifest for a root chosen in product sequence #2, the target state, the move of
/// the logs into the root, the engine update and schema conversion, the delta, the DU
/// caching (Install and Upgrade, not with "SKIPCACHING" in setup.ini), the transaction,
/// the check of the DUs it recorded, product sequence #3, the check of the install
/// folder's registry value, the pruning of the DU cache and its caching policy, and
/// FinishRun.
///
/// Ends the run with: Success, or SuccessRestartNeeded when the installation needs a
/// restart that was not made; Failed for a failed transaction, a failed engine update,
/// DU caching or schema conversion, a manifest that cannot be opened, and a committed
/// transaction whose recorded DUs or install folder value are not what they must be
/// (both shown, and the end of the run still done); Cancelled for a transaction or DU
/// caching the user cancelled; Busy for another user's transaction found in the root.
PhaseResult RunInstallation(DriverRunState& state);

/// Whether the end of the run removes the engine and the install root: after a
/// committed transaction when its target state held no install entry (targetEmpty, as
/// found before the transaction: a resumed transaction's target is the working
/// manifest, which its commit empties), after a failed or skipped one when the current
/// state holds none, enabled or disabled. The current state must not be null
/// (assertion).
bool RemovesEngineAtEndOfRun(bool transactionSucceeded, bool targetEmpty,
                             const boost::shared_ptr<IInstallState>& currentState);
