// An install root that a run emptied (its uninstallation of everything committed) but did
// not get to remove, because it was cut off before the end of the run: the next run of the
// root's own engine copy finishes the removal.
#pragma once

#include "velmora/main/PhaseResult.h"

#include <boost/shared_ptr.hpp>
#include <string>

class IManifestDB;
struct DriverRunState;

/// True when the manifest records no install entry, no installed DU and no transaction
/// in progress (its last transaction is committed, or it has none): the state a
/// committed uninstallation of everything leaves. May throw ManifestAccessException.
bool RecordsNothingInstalled(const boost::shared_ptr<IManifestDB>& manifest);

/// True when the manifest records nothing installed (RecordsNothingInstalled) after at
/// least one committed transaction: a committed transaction emptied the root, as
/// opposed to a first installation cut off before its transaction was registered. May
/// throw ManifestAccessException.
bool RecordsCommittedRemoval(const boost::shared_ptr<IManifestDB>& manifest);

/// For a run that found no product DU folder: when the run's engine is the root's own
/// engine copy (the engine folder is the media folder + "InstallData/velmora/") and the
/// root holds nothing installed, finishes the root's removal as the run that emptied it
/// would have at its end (RemoveEngineFromInstallRoot), under the installiverse's and the
/// root's locks, and ends the run with Success. The root holds nothing installed when its
/// current manifest records nothing installed and no transaction in progress, or when
/// that manifest is gone while the engine copy is still there (a removal under way: the
/// registry key went before the files). Otherwise, also when the manifest cannot be read,
/// the answer is GoOn and the caller ends the run as before. A lock another engine holds
/// shows "#TransLock.message#" and ends the run as busy, removing nothing.
PhaseResult FinishInterruptedRootRemoval(DriverRunState& state);

/// When the root holds nothing but what the engine's removal leaves once the engine copy
/// has left (the bootstrapper copy "setup" and empty folders), removes them and the root
/// after an Info line. A root holding any other file, or a soft link, is left as it is.
void RemoveRemainsOfRemovedRoot(const std::wstring& installRoot);
