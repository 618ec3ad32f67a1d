/*
 * Prices a feature selection by building its target install state, processing it, forming the
 * install delta against the current state and summing what the DU models declare. The result is
 * two maps, install and uninstall, which a cache keeps per selection key, so the full path runs
 * only for a key not yet stored. Both maps come from the same summing routine, given different DU
 * lists, a state and the resolver that goes with it. Map keys are folded to lower case on every
 * path, and amounts are scaled and truncated one by one before they are added, with totals held at
 * the 64-bit limits.
 */
#include "velmora/states/DiskCoster.h"

#include "InstallModelImpl/SeedTypes.h"
#include "model/IDUIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IInstallDelta.h"
#include "model/IInstallModelManager.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "platform/InstallLog.h"
#include "properties/InstallData.h"
#include "properties/PropertyResolver.h"
#include "properties/PropertyUtil.h"
#include "properties/SetupCoreDU.h"
#include "setuplib/Assert.h"
#include "setuplib/ScopedTimer.h"
#include "setuplib/StringUtils.h"
#include "velmora/states/FeatureUtil.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/LangPackUtil.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/states/TargetInstallStateCalculator.h"

#include <boost/make_shared.hpp>
#include <limits>

namespace DiskCoster
{
namespace
{
/// The single-precision 1.15 widened to double (1.149999976158142...), so 100 KB counts
/// 114 KB, not 115.
const double CostFactor = static_cast<double>(1.15f);

/// Room the install side always keeps on the cache root, whatever the selection.
const std::int64_t CacheRootReserveKB = 20000;

const wchar_t InstallDirProperty[] = L"InstallDir";

// Folded once, on the first call, because GetRootFolderKey compares it with folder names that are
// folded in the same way.
const std::wstring& InstallDirName()
{
    static const std::wstring name = ToLowerAscii(InstallDirProperty);
    return name;
}

/// The amount truncated toward zero. Sizes come from seeds and may be crafted near the
/// 64-bit limit, where the product no longer fits: it is held at the limit instead.
std::int64_t ApplyCostFactor(std::int64_t kilobytes)
{
    // Truncation happens per amount, not on the total: ten folders of 1 KB each count 1 and add up
    // to 10, while a single folder of 10 KB counts 11. A negative amount moves toward zero as
    // well, so -100 gives -114.
    const double amount = static_cast<double>(kilobytes) * CostFactor;
    const double limit = 9223372036854775808.0; // 2^63
    // The test has to come before the cast, since converting a double outside the 64-bit range is
    // undefined. It uses >= because 2^63 itself is one past the largest std::int64_t; 9e18 KB
    // scales to about 1.035e19 and is held at the maximum.
    if (amount >= limit)
        return std::numeric_limits<std::int64_t>::max();
    // Strictly less here, unlike the upper test: -2^63 is itself a valid std::int64_t and converts
    // exactly.
    if (amount < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(amount);
}

/// Adds to the key's total (a missing key starts at the amount), held at the 64-bit
/// limits rather than wrapping round to a small or negative total.
void AddCost(CostMap& costs, const std::wstring& key, std::int64_t amount)
{
    // operator[] inserts a zero for a key not seen before, so the limit tests below need no
    // separate case for a first amount.
    std::int64_t& total = costs[key];
    // The limit is compared with the room left, because total + amount could itself overflow. With
    // total at the maximum minus 10 and an amount of 25, total exceeds the maximum minus 25 and is
    // pinned at the maximum. The sign tests keep these subtractions within range too.
    if (amount > 0 && total > std::numeric_limits<std::int64_t>::max() - amount)
        total = std::numeric_limits<std::int64_t>::max();
    else if (amount < 0 && total < std::numeric_limits<std::int64_t>::min() - amount)
        total = std::numeric_limits<std::int64_t>::min();
    else
        total += amount;
}

void LogUnnamedRootFolder(const RevisionedID& du)
{
    InstallLog::Error(L"DiskCoster::GetDUsDiskCostByRootDir() : DU " + du.Text() +
                      L" declares a cost for a root folder without a name; that cost is not counted.");
}
} // namespace

DiskCoster::DiskCoster(const boost::shared_ptr<IProcessedInstallState>& currentInstallState,
                       const boost::shared_ptr<InstallModel::IProduct>& productModel,
                       const std::wstring& duRootFolder, const boost::shared_ptr<InstallData>& installData,
                       const boost::shared_ptr<IInstallModelManager>& installModelManager)
    : m_currentInstallState(currentInstallState), m_productModel(productModel),
      m_installModelManager(installModelManager), m_duRootFolder(duRootFolder), m_installData(installData)
{
    VELMORA_ASSERT(installModelManager);
}

// Must be folded exactly as GetRootFolderKey folds its results; otherwise cache copies and files
// under the same folder would be split over two map entries.
const std::wstring& DiskCoster::GetCacheRootKey()
{
    static const std::wstring key = ToLowerAscii(GetSetupCorePropertyId(InstallDirProperty));
    return key;
}

void DiskCoster::CalculateCost(const boost::shared_ptr<IFeatureInfo>& rootFeature, bool logDetails)
{
    ScopedTimer timer(L"DiskCoster::CalculateCost");
    // The key is taken from the root feature alone and looked up before anything else is used, so
    // a pair stored through CacheCost is answered even when the coster holds no install data.
    const std::wstring key = GetFeatureSelectionKey(rootFeature);
    const auto cached = m_cache.find(key);
    if (cached != m_cache.end())
    {
        InstallLog::Info(L"DiskCoster::CalculateCost() : Using cached value.");
        // The cached pair is (uninstall, install). Both halves have the same type, so swapping
        // them here or where the pair is stored would compile without complaint and exchange the
        // two costs.
        m_uninstallCost = cached->second.first;
        m_installCost = cached->second.second;
        InstallLog::Info(L"DiskCoster::CalculateCost() exiting");
        return;
    }

    VELMORA_ASSERT(m_installData);
    // This is the unprocessed target; the delta and the pricing below both need the processed form
    // made from it, because that is where DU folders and the DU index are read.
    const boost::shared_ptr<IInstallState> target =
        CalculateTargetInstallState(m_currentInstallState, m_productModel, m_duRootFolder, rootFeature,
                                    m_installData->GetBootstrapperFolder(),
                                    LangPackUtil::GetSelectedLangPacks(m_installData), m_installModelManager);

    InstallLog::Info(L"DiskCoster::CalculateCost() : GetProcessedInstallState (Target state)");
    const boost::shared_ptr<IProcessedInstallState> processedTarget =
        GetProcessedInstallState(target, m_installModelManager, logDetails);
    if (!processedTarget)
    {
        // The delta cannot be formed without a target; an empty answer keeps the dialog
        // that asked alive, and leaving the cache alone lets a later request try again.
        InstallLog::Error(L"DiskCoster::CalculateCost() : The target install state of this feature selection "
                          L"cannot be processed; its disk cost is left empty.");
        m_installCost.clear();
        m_uninstallCost.clear();
        InstallLog::Info(L"DiskCoster::CalculateCost() exiting");
        return;
    }

    InstallLog::Info(L"DiskCoster::CalculateCost() : Calculating Install Delta");
    const boost::shared_ptr<IInstallDelta> delta = CalculateInstallDelta(
        m_currentInstallState, processedTarget, rootFeature, logDetails, m_productModel);

    InstallLog::Info(L"DiskCoster::CalculateCost() : Calculating Disk Cost");
    // Fills the two last maps, which the next statement copies into the cache, so the order of the
    // two matters.
    CalculateCost(delta, processedTarget);
    m_cache[key] = std::make_pair(m_uninstallCost, m_installCost);
    InstallLog::Info(L"DiskCoster::CalculateCost() exiting");
}

CostMap DiskCoster::GetInstallCost() const
{
    return m_installCost;
}

CostMap DiskCoster::GetUninstallCost() const
{
    return m_uninstallCost;
}

void DiskCoster::CacheCost(const std::wstring& selectionKey, const CostMap& uninstallCost,
                           const CostMap& installCost)
{
    m_cache[selectionKey] = std::make_pair(uninstallCost, installCost);
}

void DiskCoster::CalculateCost(const boost::shared_ptr<IInstallDelta>& installDelta,
                               const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState)
{
    VELMORA_ASSERT(installDelta);
    VELMORA_ASSERT(targetProcessedInstallState);
    VELMORA_ASSERT(m_installData);
    InstallLog::Info(L"DiskCoster::CalculateCost() : Calculating Cost");
    // Resolver and state are paired: the install side resolves folder names over the target's DU
    // index, the same index in which the DUs to install are looked up.
    m_installCost = GetDUsDiskCostByRootDir(
        installDelta->GetDUsToInstall(), installDelta->GetAddedReferencedDUs(), targetProcessedInstallState,
        boost::make_shared<PropertyResolver>(m_productModel, targetProcessedInstallState->GetDUIndex()));
    // DUs that leave are looked up in the current processed state, so that state must not be null
    // by this point; the summing routine asserts it.
    m_uninstallCost =
        GetDUsDiskCostByRootDir(installDelta->GetDUsToUninstall(), installDelta->GetRemovedReferencedDUs(),
                                m_currentInstallState, m_installData->GetProductModelPropertyResolver());
    // Added after the assignment above, which replaces the whole map. The reserve bypasses
    // ApplyCostFactor, so it counts as exactly 20000: one cached DU of 2048000 bytes is 2000 KB,
    // scales to 2299, and leaves 22299 under this key.
    AddCost(m_installCost, GetCacheRootKey(), CacheRootReserveKB);
}

CostMap DiskCoster::GetDUsDiskCostByRootDir(const boost::shared_ptr<std::vector<RevisionedID>>& dus,
                                            const boost::shared_ptr<std::vector<RevisionedID>>& cacheDUs,
                                            const boost::shared_ptr<IProcessedInstallState>& state,
                                            const boost::shared_ptr<IPropertyResolver>& resolver)
{
    VELMORA_ASSERT(dus);
    VELMORA_ASSERT(state);
    VELMORA_ASSERT(resolver);
    ScopedTimer timer(L"DiskCoster::GetDUsDiskCostByRootDir");
    CostMap costs;
    const boost::shared_ptr<InstallModel::IDUIndex> duIndex = state->GetDUIndex();

    InstallLog::Info(L"DiskCoster::GetDUsDiskCostByRootDir() : Summing the size of DU directories for cache");
    // Creates the entry even if nothing is booked there, so callers can rely on finding the cache
    // root key on the uninstall side too.
    costs[GetCacheRootKey()] = 0;
    if (cacheDUs)
    {
        for (const RevisionedID& du : *cacheDUs)
        {
            const std::wstring folder = state->GetDUFolder(du);
            // A DU for which the state knows no folder has no cache copy to measure and adds
            // nothing.
            if (folder.empty())
                continue;
            const std::int64_t amount = ApplyCostFactor(GetDUSizeInCacheKB(folder));
            // Zero means that the folder has no DU model, or that its declared size is missing or
            // below 1024 bytes. From 1 KB upward the scaled amount is at least 1.
            if (amount == 0)
            {
                InstallLog::Info(L"ProductContext::GetDUsDiskCostByRootDir: du directory: " + folder +
                                 L" is empty. Skip to next du!");
                continue;
            }
            AddCost(costs, GetCacheRootKey(), amount);
        }
    }

    // Where the product keeps its install folder on the setup core's, every DU's
    // "InstallDir" is that same folder, whichever DU declares it.
    const bool foldInstallDir =
        ToLowerAscii(resolver->ResolveId(InstallDirProperty, PropertyUtil::ProductScope)) ==
        GetCacheRootKey();

    InstallLog::Info(L"DiskCoster::GetDUsDiskCostByRootDir() : Summing the size of would-be installed files");
    for (const RevisionedID& du : *dus)
    {
        const boost::shared_ptr<InstallModel::IDeploymentUnit> model = duIndex->getDU(du);
        // Skipped without a log line here; the second pass over the same DUs meets the missing
        // model again and decides whether it deserves an error.
        if (!model)
            continue;
        for (const auto& folder : *model->getDiskCostByFolder())
        {
            // Names are resolved in the scope of the DU that declares them, so different DUs share
            // a total only where their names lead to the same key.
            const std::wstring key = GetRootFolderKey(folder.first, du, *resolver, foldInstallDir);
            if (key.empty())
                LogUnnamedRootFolder(du);
            else
                AddCost(costs, key, ApplyCostFactor(folder.second));
        }
    }

    InstallLog::Info(L"DiskCoster::GetDUsDiskCostByRootDir() : Summing the additional disk cost defined in "
                     L"DU seed files.");
    // Extra costs go into the same map as the file costs, so an extra cost for a folder already
    // priced raises that folder's total.
    for (const RevisionedID& du : *dus)
    {
        const boost::shared_ptr<InstallModel::IDeploymentUnit> model = duIndex->getDU(du);
        if (!model)
        {
            // The product DU has no DU model, only a product seed in its folder.
            const std::wstring rootFolder = duIndex->getDURootFolder(du);
            if (rootFolder.empty() || !m_installModelManager->GetProductModelForFolder(rootFolder))
                InstallLog::Error(L"ProductContext::GetDUsDiskCostByRootDir: fail to retrieve du :  " +
                                  du.Text() + L" thus no extra cost is read!");
            continue;
        }
        for (const boost::shared_ptr<DiskCostInfo>& extra : *model->getExtraDiskCostInfo())
        {
            const boost::shared_ptr<std::wstring> rootFolder = extra->GetRootFolder();
            const std::wstring key =
                GetRootFolderKey(InstallModel::TextOrEmpty(rootFolder), du, *resolver, foldInstallDir);
            // The seed gives the extra cost in kilobytes, the unit of every other amount.
            if (key.empty())
                LogUnnamedRootFolder(du);
            else
                AddCost(costs, key, ApplyCostFactor(extra->GetCost()));
        }
    }

    InstallLog::Info(L"DiskCoster::GetDUsDiskCostByRootDir() exiting");
    return costs;
}

std::int64_t DiskCoster::GetDUSizeInCacheKB(const std::wstring& duFolder)
{
    const boost::shared_ptr<InstallModel::IDeploymentUnit> model =
        m_installModelManager->GetDUModelForFolder(duFolder, true);
    if (!model)
        return 0;
    // -1 stands for a seed without a usable size; no negative size is a real one.
    const std::int64_t bytes = model->getSizeInCache();
    // Whole kilobytes, rounded down before the cost factor is applied: 1536 bytes give 1, and 1023
    // bytes give 0.
    return bytes > 0 ? bytes / 1024 : 0;
}

std::wstring DiskCoster::GetRootFolderKey(const std::wstring& folderName, const RevisionedID& du,
                                          IPropertyResolver& resolver, bool foldInstallDir) const
{
    if (folderName.empty())
        return std::wstring();
    // Checked before resolving, so a DU's own "InstallDir" id is not consulted when folding is on.
    // Without folding, the name is resolved like any other and may get a key of its own.
    if (foldInstallDir && ToLowerAscii(folderName) == InstallDirName())
        return GetCacheRootKey();
    return ToLowerAscii(resolver.ResolveId(folderName, du.Text()));
}
} // namespace DiskCoster
