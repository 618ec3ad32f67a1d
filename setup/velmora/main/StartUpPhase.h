// The first phase of a run: from the argument vector to the end of product sequence #1.
#pragma once

#include "velmora/main/PhaseResult.h"

/// From the argument vector to the installiverse id: the command line (and the
/// properties a relaunching engine handed over, LoadRelaunchProperties), the log file,
/// the option checks, the run context with its first string resolver, "setup.ini", the
/// short launch path, the product id and product DU folder, the product model and its
/// checks, the special banks, resolvers and the setup core index. Takes no lock. What
/// the whole run reads goes into settled, the only phase that may write it; the rest of
/// what it makes (the patch product, the current state) into the run state.
///
/// Ends the run with InvalidCommandLine for a command line that cannot be run (`engine`
/// or `bootstrapper` missing included); with UnusableInput when the product id, the
/// product DU folder or a usable product model cannot be found, the media hold a 64-bit
/// product or DU for a 32-bit-only engine, or the engine is older than the product's
/// minimum; with Failed when the log folder's volume lacks space or a too long media
/// path cannot be reached through a soft link. Broken invariants of the product (no
/// setup core prime DU, both dialog kinds, other than three root product sequences)
/// fail assertions.
PhaseResult RunStartUp(SettledAtStartUp& settled, DriverRunState& state);

/// The property banks of the run, the cached properties of the install root for option
/// `skipFirstSequenceDialogs`, the feature tree and special banks of product sequence
/// #1, the start-up action check and product sequence #1 itself (not with `resume`),
/// whose result bank is then read first. Runs inside the driver's protected region.
///
/// Ends the run with Failed when the skipped dialogs' install root has no manifest or
/// it cannot be opened, or when the start-up action check fails; with Cancelled when
/// the user cancels product sequence #1.
PhaseResult RunPropertyBanksAndFirstSequence(DriverRunState& state);
