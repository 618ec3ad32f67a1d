// The DU cache of an install root as a run that changes the root needs it: a folder it can
// read for every DU the manifest records as installed.
#pragma once

#include "velmora/main/PhaseResult.h"

struct DriverRunState;

/// Checks, before anything of the root changes, that the DU cache holds a folder the run
/// can read (its "seed.xml", or a product DU's "product.seed.xml") for every DU the root's
/// manifest records as installed: an uninstall, a repair, an update or a maintenance runs
/// each such DU's sequences from there, and one it cannot read would stay installed
/// without a record. A run from installation media (its media folder is not the root)
/// first copies each missing or unreadable folder again from the media, where they hold
/// the DU at the recorded revision (a Warn line each; the copy as the DU caching makes
/// one, whole or not at all). A folder still missing or unreadable ends the run with 1
/// after Error lines naming the DU and the way out, and nothing is changed. Without a
/// manifest, or with a transaction in progress (its own records say what it needs), it
/// answers GoOn. The caller holds the root's lock.
PhaseResult CheckCachedDUFolders(DriverRunState& state);
