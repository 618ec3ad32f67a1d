/*
 * Works out, from a product model and an install state, which DUs the product needs in any case,
 * which of its features an install entry already holds, and the target install state with the
 * whole feature tree set to install. The required DUs come from a walk over a FeatureInfo tree
 * that drops optional branches; the installed features come from matching the entry's instance ids
 * against the product's feature tree. The target state builds on that match and can be passed on
 * to GetProcessedInstallState. Results travel in shared sets, where a null pointer and an empty
 * set mean different things.
 */
#include "velmora/states/ProductFeatureCalculations.h"

#include "PocoWrapper/String.h"
#include "model/DUMapIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IInstallModelManager.h"
#include "model/IInstallState.h"
#include "model/IProduct.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/ObjectModel.h"
#include "setuplib/StringUtils.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/FeatureUtil.h"
#include "velmora/states/InstallStateMigrator.h"
#include "velmora/states/InstallStateUtil.h"
#include "velmora/states/LangPackUtil.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/states/TargetInstallStateCalculator.h"

#include <boost/make_shared.hpp>

namespace
{
// Compared with the raw number from getInstallType, so it has to stay equal to the value that
// patch instances report.
constexpr std::int32_t PatchInstallType = 1;
} // namespace

// Walks the tree depth first and adds to result. A node that fails the tests ends the walk for its
// whole subtree, so a hidden, default-installed feature below a visible one contributes nothing.
// The force flag lifts the tests for this one node only.
void GetRequiredDUsHelper(const boost::shared_ptr<IFeatureInfo>& node, std::set<ResolvedID>& result,
                          const std::set<std::wstring>& excludedFeatureIds,
                          const boost::shared_ptr<InstallModel::IDUIndex>& duIndex, bool force)
{
    VELMORA_ASSERT(node);
    VELMORA_ASSERT(duIndex);
    // The id is lowered before the lookup, so excludedFeatureIds must hold lower-case ids: "Tools"
    // is left out by an entry "tools", but not by an entry "Tools".
    if (!force && (node->GetDisplay() != FeatureDisplayHidden ||
                   node->GetDefaultState() != FeatureDefaultStateInstall ||
                   excludedFeatureIds.count(PocoWrapper::toLower(*node->GetId())) != 0))
        return;

    if (const boost::shared_ptr<IInstance> instance = node->GetInstance())
    {
        // Returns from the node, not just from its references, so children of a patch instance are
        // not walked either. It has to come before the wildcard assertion below, which a patch
        // instance may break legitimately.
        if (instance->getInstallType() == PatchInstallType)
            return;
        const boost::shared_ptr<IInstance::RefIDList> refs = instance->getDURefs();
        for (const RefID& ref : *refs)
        {
            const boost::shared_ptr<IInstance::ObjectModelSet> objectModels =
                instance->getDUObjectModels(ref);
            // Checked before the null test that follows, so a wildcard reference is refused even
            // when it has no object models.
            VELMORA_ASSERT_MSG(
                ref.Locale() != L"*",
                L"Locale wildcards can only be used in DU refs under patch instances.  Instance id: " +
                    instance->getId());
            // A reference without an object model set is passed over silently, unlike a failed
            // index lookup, which is logged.
            if (!objectModels)
                continue;
            // One reference is looked up once per object model, so a reference with two suffixes
            // can add two DUs. The result is a set, so a DU reached through several features is
            // kept once.
            for (const std::wstring& suffix : *objectModels)
            {
                const boost::shared_ptr<InstallModel::IDeploymentUnit> du =
                    duIndex->getDUForObjectModel(ref, ObjectModel::FromString(suffix));
                // A miss is not fatal: the walk goes on and the result simply lacks that DU, with
                // the Error line as the only sign.
                if (du)
                    result.insert(du->getId().GetResolvedID());
                else
                    InstallLog::Error(L"GetRequiredDUsHelper: no du found with ref id " + ref.Text() +
                                      L" for object model " + suffix);
            }
        }
    }
    const boost::shared_ptr<IFeatureInfo::FeatureInfoList> children = node->GetChildren();
    for (const boost::shared_ptr<IFeatureInfo>& child : *children)
        GetRequiredDUsHelper(child, result, excludedFeatureIds, duIndex, false);
}

// Takes no install state and passes an empty set of installed features, so the answer depends on
// the product and the index alone.
boost::shared_ptr<std::set<ResolvedID>> GetDUsAlwaysRequired(
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex)
{
    VELMORA_ASSERT(product);
    const boost::shared_ptr<FeatureInfo> root =
        CreateRootFeatureInfo(product->getRootFeature(), boost::make_shared<std::set<std::wstring>>(),
                              boost::make_shared<EnableAllFeatureInfoProvider>(), true, true);
    root->SetInstallingState(InstallingState::Install);

    FeaturePrereqMap featurePrereqs;
    BuildFeaturePrerequisites(product->getRootFeature(), featurePrereqs, duIndex);
    std::set<std::wstring> excludedFeatureIds;
    for (const auto& prereqs : featurePrereqs)
    {
        // A feature with at least one prerequisite is excluded because it cannot be counted on in
        // every install. A null or empty prerequisite list leaves the feature in.
        if (prereqs.second && !prereqs.second->empty())
            excludedFeatureIds.insert(PocoWrapper::toLower(prereqs.first));
    }

    const auto result = boost::make_shared<std::set<ResolvedID>>();
    // The root is forced, since its own display or default state would otherwise be able to empty
    // the whole result.
    GetRequiredDUsHelper(root, *result, excludedFeatureIds, duIndex, true);
    InstallLog::Info(L"DUs always required by install entry:");
    for (const ResolvedID& du : *result)
        InstallLog::Info(L"  " + du.Text());
    return result;
}

RequiredDUs CalculateRequiredDUs(const boost::shared_ptr<InstallModel::IProduct>& product,
                                 const boost::shared_ptr<InstallModel::IDUIndex>& duIndex)
{
    RequiredDUs required;
    const boost::shared_ptr<std::set<ResolvedID>> dus = GetDUsAlwaysRequired(product, duIndex);
    for (const ResolvedID& du : *dus)
    {
        // The index gave a DU of this identifier a moment ago.
        const boost::shared_ptr<InstallModel::IDeploymentUnit> model = duIndex->getDUForResolvedID(du);
        VELMORA_ASSERT(model);
        const RevisionedID revision = model->getId();
        required.revisions.insert(revision);
        // The folder is asked for by exact revision but stored under the identifier without
        // revision. Since dus holds each identifier once, no entry overwrites another.
        required.folders[du] = duIndex->getDURootFolder(revision);
    }
    return required;
}

namespace
{
/// The first enabled entry of the state whose product DU is productId (compared as
/// texts); false when there is none.
bool FindEnabledProductEntry(const ResolvedID& productId, const boost::shared_ptr<IInstallState>& state,
                             InstallEntry& found)
{
    VELMORA_ASSERT(state);
    const boost::shared_ptr<std::vector<InstallEntry>> entries = state->GetEnabledInstallEntries();
    const auto entry =
        std::find_if(entries->begin(), entries->end(), [&productId](const InstallEntry& candidate) {
            return candidate.GetProductId().Text() == productId.Text();
        });
    if (entry == entries->end())
        return false;
    // Written only on a match; on false the caller's entry keeps its earlier value.
    found = *entry;
    return true;
}

/// The ids of the features holding the entry's instances, with their ancestors.
boost::shared_ptr<std::set<std::wstring>> FeatureIdsOfEntry(
    const InstallEntry& entry, const boost::shared_ptr<InstallModel::IFeature>& rootFeature,
    const boost::shared_ptr<IInstallState>& state)
{
    const boost::shared_ptr<std::set<std::wstring>> instanceIds =
        StringVectorToSet(state->GetInstances(entry.GetId()));
    const auto featureIds = boost::make_shared<std::set<std::wstring>>();
    CollectFeatureIdsForInstances(rootFeature, *instanceIds, *featureIds);
    return featureIds;
}
} // namespace

// Null means that no enabled entry has this product DU, or that the entry has an empty short name.
// An empty set means the entry exists but none of its instances occur in the feature tree.
boost::shared_ptr<std::set<std::wstring>> GetInstalledFeatureIds(
    const ResolvedID& productId, const boost::shared_ptr<InstallModel::IFeature>& rootFeature,
    const boost::shared_ptr<IInstallState>& state)
{
    InstallEntry entry;
    if (!FindEnabledProductEntry(productId, state, entry) || entry.GetShortName().empty())
        return boost::shared_ptr<std::set<std::wstring>>();
    return FeatureIdsOfEntry(entry, rootFeature, state);
}

// The set holds feature ids, ancestors included, not instance ids. Unlike GetInstalledFeatureIds,
// it accepts an entry with an empty short name.
boost::shared_ptr<std::set<std::wstring>> GetInstanceIdsOfInstallEntry(
    const ResolvedID& productId, const boost::shared_ptr<InstallModel::IFeature>& rootFeature,
    const boost::shared_ptr<IInstallState>& state)
{
    VELMORA_ASSERT(rootFeature);
    InstallEntry entry;
    if (!FindEnabledProductEntry(productId, state, entry))
        return boost::shared_ptr<std::set<std::wstring>>();
    return FeatureIdsOfEntry(entry, rootFeature, state);
}

// A feature with an instance is decided by that instance alone and its children are not visited;
// one without is installed when any child is. Example: root R has children A (instance i1) and B
// (instance i2); with instanceIds {i1} the result is {A, R} and the answer is true.
bool CollectFeatureIdsForInstances(const boost::shared_ptr<InstallModel::IFeature>& feature,
                                   const std::set<std::wstring>& instanceIds, std::set<std::wstring>& result)
{
    VELMORA_ASSERT(feature);
    bool installed = false;
    if (const boost::shared_ptr<IInstance> instance = feature->getInstance())
    {
        installed = instanceIds.count(instance->getId()) != 0;
    }
    else
    {
        const boost::shared_ptr<InstallModel::IFeature::FeatureList> children = feature->getChildFeatures();
        for (const boost::shared_ptr<InstallModel::IFeature>& child : *children)
        {
            // The loop must not stop at the first hit, because each call also adds the ids of its
            // own subtree to result.
            if (CollectFeatureIdsForInstances(child, instanceIds, result))
                installed = true;
        }
    }
    if (installed)
        result.insert(feature->getId());
    return installed;
}

boost::shared_ptr<IInstallState> CalculateFullTargetInstallState(
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<IInstallState>& currentInstallState, const std::wstring& basePath,
    const boost::shared_ptr<IInstallModelManager>& modelManager, bool includeLangPacks)
{
    VELMORA_ASSERT(product);
    const ResolvedID productId = product->getId().GetResolvedID();
    const UpgradeInfo upgradeInfo =
        CompareInstalledProductVersion(product, currentInstallState, modelManager);
    boost::shared_ptr<std::set<std::wstring>> installedFeatureIds;
    if (upgradeInfo.installed)
        installedFeatureIds =
            GetInstalledFeatureIds(productId, product->getRootFeature(), currentInstallState);
    // Covers both a product that is not installed and a null answer from GetInstalledFeatureIds,
    // so the feature tree is always built from a real set.
    if (!installedFeatureIds)
        installedFeatureIds = boost::make_shared<std::set<std::wstring>>();
    const boost::shared_ptr<FeatureInfo> root = CreateRootFeatureInfo(
        product->getRootFeature(), installedFeatureIds, boost::make_shared<EnableAllFeatureInfoProvider>(),
        !upgradeInfo.installed, true);
    root->SetInstallingState(InstallingState::Install);

    // Stays null when language packs are not asked for, which differs from the empty list passed
    // on when none are available.
    boost::shared_ptr<std::vector<std::wstring>> langPackLocales;
    if (includeLangPacks)
    {
        langPackLocales = boost::make_shared<std::vector<std::wstring>>();
        const auto langPacks =
            LangPackUtil::GetAvailableLangPackProductModels(basePath, productId, modelManager);
        for (const boost::shared_ptr<InstallModel::IProduct>& langPack : *langPacks)
            langPackLocales->push_back(langPack->getId().Locale());
    }
    return CalculateTargetInstallState(currentInstallState, product,
                                       LangPackUtil::GetDUsRootFolder(std::wstring(), basePath), root,
                                       basePath, langPackLocales, modelManager);
}

// Passes no missingDUs list, so DUs missing from the state's folders show up only as Warn lines.
// The answer can be an empty pointer when the resolution refuses the state.
boost::shared_ptr<IProcessedInstallState> CalculateFullProcessedInstallState(
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<IInstallState>& currentInstallState, const std::wstring& basePath,
    const boost::shared_ptr<IInstallModelManager>& modelManager, bool includeLangPacks, bool logDetails)
{
    return GetProcessedInstallState(CalculateFullTargetInstallState(product, currentInstallState, basePath,
                                                                    modelManager, includeLangPacks),
                                    modelManager, logDetails);
}

// The index holds at most one DU. When no model is read from the folder, the index comes back
// empty but not null, and the folder is still filled in.
SetupCoreDUIndex BuildDUMapIndexForSetupCore(const std::wstring& basePath,
                                             const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    VELMORA_ASSERT(modelManager);
    const auto index = boost::make_shared<InstallModel::DUMapIndex>();
    const std::wstring folder = InstallStateMigrator::GetSetupCorePrimeDUFolder(
        LangPackUtil::GetDUsRootFolder(std::wstring(), basePath));
    if (const boost::shared_ptr<InstallModel::IDeploymentUnit> du =
            modelManager->GetDUModelForFolder(folder, true))
        index->AddDU(du);
    return SetupCoreDUIndex{index, folder};
}
