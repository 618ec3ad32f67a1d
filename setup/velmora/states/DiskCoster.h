// The disk cost of a feature selection: for every root folder, the kilobytes that
// installing the selection adds and those that uninstalling it frees, kept per selection.
#pragma once

#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class IFeatureInfo;
class IInstallDelta;
class IInstallModelManager;
class IProcessedInstallState;
class IPropertyResolver;
class InstallData;

namespace InstallModel
{
class IProduct;
}

namespace DiskCoster
{
/// Root-folder key -> kilobytes. A key is the id of the folder property that declares the
/// root folder, folded with ToLowerAscii ("setup.core.prime-4.0-core$installdir"); keys
/// are ordered as plain wide strings. The caller resolves the ids to paths itself.
typedef std::map<std::wstring, std::int64_t> CostMap;

/// Prices a feature selection: builds the selection's target install state, its processed
/// form and the install delta against the current processed state, and sums what the DU
/// models declare: each file folder's kilobytes, each extra cost (kilobytes) and, for the
/// DUs that enter or leave the install cache, their size in the cache. Every amount is
/// multiplied by the single-precision 1.15 and truncated toward zero (100 KB counts 114).
/// Install-folder sizes are booked under the folder property their DU resolves them to,
/// except that every folder named "InstallDir" (ASCII case folded) is booked under the
/// cache root key when the product's own "InstallDir" resolves to the setup core's; the
/// install side always adds 20000 KB there.
///
/// Owned through a shared pointer by the driver and the product context; no base class
/// and no virtual operations. Used by one thread at a time (the main thread, or the UI
/// thread while the main thread waits for a dialog); no locks.
///
/// State, per feature-selection key (GetFeatureSelectionKey of the root feature):
///   absent --CalculateCost (target state built)--> cached
///   absent --CalculateCost (target state not built)--> absent, both last maps empty
///   absent or cached --CacheCost--> cached (the given pair)
/// Nothing ever removes an entry: a selection once costed is answered from the cache for
/// the rest of the run, even when the current install state would now give another answer.
/// The last maps (GetInstallCost, GetUninstallCost) always hold what the latest
/// CalculateCost produced or restored; they start empty.
class DiskCoster
{
  public:
    /// Stores the five and starts with empty maps and an empty cache. A null model
    /// manager fails the assertion "installModelManager"; the others are first used by
    /// CalculateCost. duRootFolder is the product's DU root folder (on the media or the
    /// install cache) handed on to the target install state.
    DiskCoster(const boost::shared_ptr<IProcessedInstallState>& currentInstallState,
               const boost::shared_ptr<InstallModel::IProduct>& productModel,
               const std::wstring& duRootFolder, const boost::shared_ptr<InstallData>& installData,
               const boost::shared_ptr<IInstallModelManager>& installModelManager);

    DiskCoster(const DiskCoster&) = delete;
    DiskCoster& operator=(const DiskCoster&) = delete;

    /// Computes the selection's two maps, or restores them from the cache ("Using cached
    /// value.", no model read). logDetails only makes the state and delta computations
    /// log their lists; it is no part of the cache key. When the processed target state
    /// cannot be built, logs an Error line, leaves both maps empty and caches nothing, so
    /// the next request tries again. The calculations it calls assert their own inputs.
    void CalculateCost(const boost::shared_ptr<IFeatureInfo>& rootFeature, bool logDetails);

    /// Copies of the maps the latest CalculateCost left.
    CostMap GetInstallCost() const;
    CostMap GetUninstallCost() const;

    /// Stores a pair of cost maps as the cached cost of a selection, replacing any pair
    /// cached under that key; the last maps do not change until CalculateCost asks for
    /// that selection, which then answers "Using cached value." without reading a model.
    /// For callers that already know a selection's costs, and for tests that need a disk
    /// coster with fixed costs. selectionKey is GetFeatureSelectionKey of the selection's
    /// root feature; the uninstall cost comes first, as the cache holds the pair.
    void CacheCost(const std::wstring& selectionKey, const CostMap& uninstallCost,
                   const CostMap& installCost);

    // ---- The steps of CalculateCost, open to callers that hold a delta already.

    /// Fills the last maps from the delta: the install side from the DUs to install and
    /// the DUs newly referenced (their cache copies), resolved against the target state's
    /// DUs, plus 20000 KB on the cache root key; the uninstall side from the DUs to
    /// uninstall and the DUs no longer referenced, resolved with the run's product-model
    /// resolver over the current state. Caches nothing.
    void CalculateCost(const boost::shared_ptr<IInstallDelta>& installDelta,
                       const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState);

    /// The cost of the DUs as found in the state, by root-folder key; the cache root key
    /// is always present. cacheDUs (may be null) add their size in the cache under the
    /// cache root key. A DU the state's index lacks adds nothing; its missing extra cost
    /// is logged at Error unless its root folder holds a product model (the product DU).
    /// A folder property named by no text is skipped with an Error line.
    CostMap GetDUsDiskCostByRootDir(const boost::shared_ptr<std::vector<RevisionedID>>& dus,
                                    const boost::shared_ptr<std::vector<RevisionedID>>& cacheDUs,
                                    const boost::shared_ptr<IProcessedInstallState>& state,
                                    const boost::shared_ptr<IPropertyResolver>& resolver);

    /// The size in the install cache that the DU model of the folder declares, in whole
    /// kilobytes (64-bit); 0 without a model or without a size.
    std::int64_t GetDUSizeInCacheKB(const std::wstring& duFolder);

    /// The cache root key: ToLowerAscii of "setup.core.prime-4.0-core$InstallDir", the
    /// setup core DU's install folder, under which the cache copies are booked.
    static const std::wstring& GetCacheRootKey();

  private:
    /// The key a DU's folder property is booked under; empty for an empty name.
    std::wstring GetRootFolderKey(const std::wstring& folderName, const RevisionedID& du,
                                  IPropertyResolver& resolver, bool foldInstallDir) const;

    const boost::shared_ptr<IProcessedInstallState> m_currentInstallState;
    const boost::shared_ptr<InstallModel::IProduct> m_productModel;
    const boost::shared_ptr<IInstallModelManager> m_installModelManager;
    const std::wstring m_duRootFolder;
    const boost::shared_ptr<InstallData> m_installData;
    CostMap m_installCost;
    CostMap m_uninstallCost;
    /// By selection key: (uninstall cost, install cost).
    std::map<std::wstring, std::pair<CostMap, CostMap>> m_cache;
};
} // namespace DiskCoster
