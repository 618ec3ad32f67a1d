// The only way to make the install-state decorators: each factory checks that the change
// makes sense for its base and returns the base seen through the change. Also where the
// DU revisions and folders of a product being added are found, on install media or in the
// install cache, and the folder of the setup core DU.
#pragma once

#include "velmora/states/InstallStateDecorators.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class IFeatureInfo;
class IInstallModelManager;

namespace InstallModel
{
class IProduct;
}

// DU root folders come in two layouts, told apart by the root's text:
//   install cache  the text holds "InstallData/InstallCache/" (exact, case-sensitive):
//                  <root><ResolvedID>/<revision>/ for every revision folder listed there
//   install media  any other root: <root><ResolvedID>/ holding one revision, that of its
//                  "seed.xml", else of its "product.seed.xml"
// Listings come sorted (docs/porting.md), so every choice made in listing order is
// deterministic.
//
// Every precondition below is an engine fault: a fatal assertion with the message shown.
// An entry's product id matches when its text equals the given ResolvedID's exactly; an
// entry is in a list when it equals one (InstallEntry identity).
namespace InstallStateMigrator
{
/// The disabled entry of the product enabled, with a copy of the instances. "Product to
/// enable already enabled in install state." (checked first), "Product to enable not
/// disabled in install state.".
boost::shared_ptr<IInstallState> EnableProduct(const boost::shared_ptr<IInstallState>& base,
                                               const ResolvedID& productId,
                                               const boost::shared_ptr<std::vector<std::wstring>>& instances,
                                               const boost::shared_ptr<IInstallModelManager>& modelManager);

/// The enabled entry of the product disabled. "Product to disable not enabled in install
/// state.", "Disabled product already in install state.".
boost::shared_ptr<IInstallState> DisableProduct(const boost::shared_ptr<IInstallState>& base,
                                                const ResolvedID& productId,
                                                const boost::shared_ptr<IInstallModelManager>& modelManager);

/// The product's enabled entry with the instances the feature selection leaves present.
/// "Product not in install state.".
boost::shared_ptr<IInstallState> ModifyProduct(const boost::shared_ptr<IInstallState>& base,
                                               const boost::shared_ptr<InstallModel::IProduct>& product,
                                               const boost::shared_ptr<IFeatureInfo>& featureTree);

/// A new enabled entry for the product with the instances the feature selection leaves
/// present and the DUs found below duRootFolder (GetIEDURevMapAndDUFolders, layout chosen
/// by the root's text); a disabled entry equal to it is hidden. "Product already in
/// install state."; two instance ids equal apart from case: "Duplicate instance id: " +
/// id + ".  Product: " + the product's id text.
boost::shared_ptr<IInstallState> AddProduct(const boost::shared_ptr<IInstallState>& base,
                                            const boost::shared_ptr<InstallModel::IProduct>& product,
                                            const boost::shared_ptr<IFeatureInfo>& featureTree,
                                            const std::wstring& duRootFolder,
                                            const boost::shared_ptr<IInstallModelManager>& modelManager);

/// A new disabled entry for the product with the DUs found below duRootFolder. "Product
/// already in install state.", "Disabled product already in install state.".
boost::shared_ptr<IInstallState> AddDisabledProduct(
    const boost::shared_ptr<IInstallState>& base, const boost::shared_ptr<InstallModel::IProduct>& product,
    const std::wstring& duRootFolder, const boost::shared_ptr<IInstallModelManager>& modelManager);

/// Every entry, enabled or disabled, of the product hidden; removing a core product
/// (locale "core") also removes its language packs, the entries whose product id with
/// the locale "core" is the product's. "Product not in install state.".
boost::shared_ptr<IInstallState> RemoveProduct(const boost::shared_ptr<IInstallState>& base,
                                               const ResolvedID& productId,
                                               const boost::shared_ptr<IInstallModelManager>& modelManager);

/// Only the entry of that id (FilteredInstallState). Checks nothing.
boost::shared_ptr<IInstallState> FilterInstallState(const boost::shared_ptr<IInstallState>& base,
                                                    const std::wstring& keptInstallEntryId);

/// The DU folders moved under rootFolder, which ends with a separator
/// (MigratedDUFolderInstallState). Checks nothing.
boost::shared_ptr<IInstallState> MigrateDUFolders(const boost::shared_ptr<IInstallState>& base,
                                                  const std::wstring& rootFolder);

/// The DU folders taken from folderSource where it names one, else the base's
/// (SourcedDUFolderInstallState): the DUs read where a run put them. Checks nothing.
boost::shared_ptr<IInstallState> TakeDUFoldersFrom(const boost::shared_ptr<IInstallState>& base,
                                                   const boost::shared_ptr<IInstallState>& folderSource);

/// The folder of the setup core DU "setup.core.prime-4.0-core-nu" below the DU root,
/// ending with a separator: on media the DU's folder when it holds "seed.xml"; in the
/// cache its first revision folder, in listing order, that holds one. None: "No
/// revisions found in installer for du: " (media) or "No revisions found in cache for
/// du: " (cache), followed by the DU's id.
std::wstring GetSetupCorePrimeDUFolder(const std::wstring& duRootFolder);

/// The same folder, or "" when there is none, without failing: for a caller that tells
/// the user about media that lack the setup core DU.
std::wstring FindSetupCorePrimeDUFolder(const std::wstring& duRootFolder);
} // namespace InstallStateMigrator

/// The DUs of a product being added, as its decorator holds them.
struct IEDURevMapAndDUFolders
{
    boost::shared_ptr<InstallStateMigrator::DURevisionMap> revisions;
    boost::shared_ptr<InstallStateMigrator::DUFolderMap> folders;
};

/// Every folder listed in duRootFolder is a DU, named by its ResolvedID text; its
/// revisions and their folders are read in the layout asked for (the cache layout logs
/// at Error that it is not reliable). Plain files, in the root or among a cached DU's
/// revisions, are skipped with a Warn line. A DU folder without a revision (no seed, or
/// one the model manager cannot read, on media; no revision folder in the cache) fails
/// the assertion "revisionFolders.size() > 0" ("No revisions found in cache for du: " +
/// its folder). An exception of the product seed reader reaches the caller.
IEDURevMapAndDUFolders GetIEDURevMapAndDUFolders(const std::wstring& duRootFolder, bool useCacheLayout,
                                                 const boost::shared_ptr<IInstallModelManager>& modelManager);
