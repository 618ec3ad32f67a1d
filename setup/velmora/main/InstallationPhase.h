// The last phase of a run: the installation and the end of the run.
#pragma once

#include "velmora/main/PhaseResult.h"

/// The DU cache, target state and delta, engine update, DU caching, the transaction,
/// product sequence #3, pruning and the end of the run. Not built yet: goes on.
PhaseResult RunInstallation(DriverRunState& state);
