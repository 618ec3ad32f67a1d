// The third phase of a run: preparation and product sequence #2.
#pragma once

#include "velmora/main/PhaseResult.h"

/// Chooses the run's UI lifecycle and opens the first progress display; checks the DUs
/// the manifest records; puts a patch's newer DU variants over the install root's DU
/// cache; computes the product's full install state (and for a patch its patch product);
/// rebuilds the resolvers and the run's banks over it; builds the feature-selection tree
/// and applies the feature list ("features"); runs product sequence #2 (a resumed
/// transaction skips it); settles the install root and, when it was chosen only now,
/// takes its lock; applies the maintenance choice (Repair or Uninstall of the root
/// feature); with option w writes the response file and ends the run.
///
/// Fills the run state's UI lifecycle, full state and its DU index, patch product (for a
/// patch without patch instances, the product over the patch's DUs), feature tree and
/// feature-info provider, action declaration provider, DU folder root, disk coster,
/// sequence-2 property stack, install root (final from here on, and locked) and install
/// mode; the manifest and current state are read anew after a patch overlay.
///
/// Ends the run with UnusableInput when a non-patch product has patch instances, no
/// feature is left to install, or the root after product sequence #2 names no folder;
/// with Cancelled when product sequence #2 is cancelled; with Busy when another engine
/// holds the lock of a root chosen in product sequence #2 (no dialog); with Failed when
/// the patch overlay or the full state fails, or product sequence #2 changes a root
/// that was locked before it; with option w, Success when the response file was
/// written, else Failed.
PhaseResult RunPreparation(DriverRunState& state);
