// The first phase of a run: from the argument vector to the end of product sequence #1.
#pragma once

#include "velmora/main/PhaseResult.h"

/// From the argument vector to the installiverse id: command line, log file, option
/// checks, the run context and first string resolver, "setup.ini", the product, its model
/// and their checks. Today: the silent start-up provider, the model manager and the
/// command line; a command line that cannot be run ends with InvalidCommandLine. An
/// engine started by a relaunch adds the properties handed over to it to the command
/// line's (LoadRelaunchProperties), or ends as that says.
PhaseResult RunStartUp(DriverRunState& state);

/// The property banks, the start-up action check and product sequence #1. Runs inside
/// the driver's protected region. Not built yet: goes on.
PhaseResult RunPropertyBanksAndFirstSequence(DriverRunState& state);
