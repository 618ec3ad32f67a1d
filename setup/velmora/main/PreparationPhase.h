// The third phase of a run: preparation and product sequence #2.
#pragma once

#include "velmora/main/PhaseResult.h"

/// The UI lifecycle, the feature selection, product sequence #2, the final install root
/// and its lock, the maintenance choice and the response file. Not built yet: goes on.
PhaseResult RunPreparation(DriverRunState& state);
