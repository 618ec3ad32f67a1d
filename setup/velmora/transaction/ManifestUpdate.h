// Turning the rows of a manifest from one install state into another by applying the
// install delta between the two.
#pragma once

#include <boost/shared_ptr.hpp>

class IInstallDelta;
class IManifestDB;
class IProcessedInstallState;

/// Applies the delta to the manifest's rows, in one savepoint "UpdateManifest": install
/// entries with their state rows, instances, DU rows with their installed flag, and the
/// links of entries to instances and to DU revisions are added, changed and removed as
/// the delta's twelve lists say, and nothing else is looked at. A DU both to install and
/// to uninstall (a repair) keeps its rows and its flag. Entries are found by their
/// identity (id, type, product DU id, OEM text), never by their display name, which a
/// commit rewrites.
///
/// The states only have to be given (fatal assertions "installDelta",
/// "currentInstallState", "targetInstallState", "manifest"). A row that must be found
/// exactly once and is not (a duplicate entry row, a missing DU row, a link already there
/// or missing) fails the assertion named after the lookup. A failure of the manifest
/// library (ManifestAccessException) passes to the caller and leaves none of the
/// update's rows. Works on any IManifestDB.
void UpdateManifest(const boost::shared_ptr<IInstallDelta>& installDelta,
                    const boost::shared_ptr<IManifestDB>& manifest,
                    const boost::shared_ptr<IProcessedInstallState>& currentInstallState,
                    const boost::shared_ptr<IProcessedInstallState>& targetInstallState);
