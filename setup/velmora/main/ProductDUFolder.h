// The product DU folder of a run: on the media, in the DU cache of an install root as its
// manifests record it, or at a given revision in that cache.
#pragma once

#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <string>

class IInstallModelManager;
class IManifestDB;

namespace SetupPathUtil
{
/// The revision of the product DU that the manifest marks installed; "" when none. More
/// than one installed revision fails an assertion. May throw ManifestAccessException.
std::wstring GetInstalledProductDURevision(const ResolvedID& productDUId,
                                           const boost::shared_ptr<IManifestDB>& manifest);

/// The product DU folder in the DU cache of the install root that the engine folder
/// (engineFolder = the root's "InstallData/velmora/") belongs to, as its manifests
/// record it: the revision installed in the current manifest, or, when resuming a
/// transaction, the one in the working manifest when it is not older. "" when there is
/// no current manifest, no installed revision, or no working manifest to resume with; a
/// manifest that is there but cannot be opened throws ManifestAccessException.
/// Fails an assertion for an empty engine folder, more than one uncommitted
/// transaction, or a transaction whose product revision differs from the one chosen.
/// May throw ManifestAccessException.
std::wstring GetProductDUDirFromManifest(const std::wstring& engineFolder, const ResolvedID& productDUId,
                                         bool resume);

/// root + "InstallData/InstallCache/" + the id + "/" + revision + "/" when that is a
/// folder; "" after an Error line otherwise, also for an id or revision that would
/// name a folder outside the DU cache. Fails an assertion for an empty root.
std::wstring GetCachedProductDUDir(const std::wstring& installRoot, const ResolvedID& productDUId,
                                   const std::wstring& revision);

/// The product DU folder of the run. With a revision: that revision's folder in the DU
/// cache of installRoot (GetCachedProductDUDir), reading neither the media nor the
/// manifests. Otherwise the media's folder mediaBase + "dunit/" + the id + "/" (not
/// when resuming) when it holds a product model, replaced by the folder the manifests
/// beside the engine folder record (GetProductDUDirFromManifest) when there is no media
/// folder or the cached revision is newer. "" when nothing is found. Fails an assertion
/// for an empty media base or engine folder. The product reader's exceptions and
/// ManifestAccessException reach the caller.
std::wstring DetectProductDUDir(const std::wstring& installMediaBaseFolder, const std::wstring& engineFolder,
                                const std::wstring& installRoot, const ResolvedID& productDUId,
                                const boost::shared_ptr<IInstallModelManager>& modelManager,
                                const std::wstring& revision, bool resume);
} // namespace SetupPathUtil
