/*
 * Works out, from an install state and the product models read from DU folders, which revision of
 * a product counts as installed and which DUs and instances belong to a selection. The revision
 * query gathers the entries that may vouch for the product, then walks the have-infos of its DU
 * and keeps the highest revision; for a patch entry of another product it first loads the patch's
 * model and looks for a reference to the product. The version comparison is built on that query.
 * Separately, patch references are expanded into DU revisions through an index, and a feature tree
 * is reduced to the instances it leaves present. Results go into new lists, while data that cannot
 * be resolved is either logged and skipped or stopped by an assertion.
 */
#include "velmora/states/InstallStateUtil.h"

#include "model/IInstallModelManager.h"
#include "model/IProduct.h"
#include "model/InstallEntry.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <map>

using InstallModel::IProduct;

namespace
{
// Compared with the install type of each instance in GetPatchInstances, which is how the patch
// instances are told from the others.
constexpr std::int32_t PatchInstallType = 1;
const std::wstring WildcardLocale = L"*";

/// The entry's own product DU among the DU revisions it holds (empty when missing).
RevisionedID FindEntryProductDU(const IInstallState& installState, const InstallEntry& entry)
{
    const boost::shared_ptr<std::vector<RevisionedID>> dus =
        installState.GetDUsForInstallEntry(entry.GetId());
    for (const RevisionedID& du : *dus)
    {
        // An entry's product id carries no revision, so the match is on the resolved id alone and
        // the DU found supplies the revision needed to look up its folder.
        if (du.GetResolvedID().Text() == entry.GetProductId().Text())
            return du;
    }
    return RevisionedID();
}

/// Whether one of the patch instances installed for the entry names the product DU,
/// by RefID and object model, among its product DU references.
bool InstalledPatchInstanceNamesProduct(const InstanceList& patchInstances,
                                        const std::vector<std::wstring>& installedInstanceIds,
                                        const ResolvedID& productDUId)
{
    const std::wstring productRef = productDUId.GetRefID().Text();
    const ObjectModel::ObjectModel productObjectModel = ObjectModel::FromString(productDUId.ObjectModel());
    for (const boost::shared_ptr<IInstance>& instance : patchInstances)
    {
        // A patch may define instances that were not selected when it was installed. Those are
        // passed over, since a reference made by an instance that is not installed says nothing
        // about what was patched.
        const std::wstring instanceId = instance->getId();
        if (std::find(installedInstanceIds.begin(), installedInstanceIds.end(), instanceId) ==
            installedInstanceIds.end())
            continue;
        const boost::shared_ptr<IInstance::RefIDList> refs = instance->getProductDURefs();
        for (const RefID& ref : *refs)
        {
            if (ref.Text() != productRef)
                continue;
            const boost::shared_ptr<IInstance::ObjectModelSet> models =
                instance->getProductDUObjectModels(ref);
            // A reference with the right id but no declared object models does not settle the
            // question, so the search goes on with the next reference.
            if (!models)
                continue;
            for (const std::wstring& model : *models)
            {
                // Both sides go through ObjectModel::FromString, so values are compared rather
                // than spellings. Reference and object model must match together: the right id
                // declared for another model is not a match.
                if (ObjectModel::FromString(model) == productObjectModel)
                    return true;
            }
        }
    }
    return false;
}

/// Whether the have-info of a patch entry that carries another product's DU counts for
/// that product: the patch has no patch instances at all, or one of its installed patch
/// instances names the product DU.
bool PatchEntryPatchesProduct(const IInstallState& installState, const InstallEntry& entry,
                              const ResolvedID& productDUId, IInstallModelManager& modelManager)
{
    const std::wstring& haveInfoInstallEntryId = entry.GetId();
    const RevisionedID haveInfoProductDURevisionedId = FindEntryProductDU(installState, entry);
    // The revisioned id found here is the key for the folder lookup below, so an entry that lacks
    // its own product DU cannot be judged at all and stops the run instead of being skipped.
    VELMORA_ASSERT_MSG(!haveInfoProductDURevisionedId.IsEmpty(),
                       L"Install entry does not have its product du: " + haveInfoInstallEntryId);

    // The folder is that of the patch's own product DU, not of productDUId, because it is the
    // patch's model that lists the patch instances and their references.
    const std::wstring folder = installState.GetDUFolder(haveInfoProductDURevisionedId);
    const boost::shared_ptr<IProduct> patchProduct = modelManager.GetProductModelForFolder(folder);
    if (!patchProduct)
    {
        // The patch's folder is gone or unreadable: without its model nothing shows that
        // it patches this product.
        InstallLog::Error(
            L"GetInstallEntryProductRevisionedId(): cannot read the product model of install entry " +
            haveInfoInstallEntryId + L" from folder \"" + folder + L"\"; its DU " + productDUId.Text() +
            L" is not counted.");
        return false;
    }
    const boost::shared_ptr<InstanceList> patchInstances = GetPatchInstances(patchProduct);
    // With no patch instances there are no references to test, so the entry is accepted as it
    // stands. The installed instance ids are fetched only after this point.
    if (patchInstances->empty())
        return true;
    const boost::shared_ptr<std::vector<std::wstring>> installedInstanceIds =
        installState.GetInstances(haveInfoInstallEntryId);
    return InstalledPatchInstanceNamesProduct(*patchInstances, *installedInstanceIds, productDUId);
}

/// The DU ids of a patch product indexed by RefID, and the RefIDs by core id and version.
struct PatchDUIndex
{
    // One RefID can stand for several DUs that differ in object model or revision, hence a set for
    // each key. SelectRevisionedIDForObjectModel later picks from that set, and its order decides
    // ties.
    std::map<RefID, std::set<RevisionedID>> byRef;
    // The key leaves out the locale, so looking up a core id and version yields the RefIDs of the
    // locales the patch carries. This is what makes the "*" locale resolvable.
    std::map<VersionedID, std::set<RefID>> refsByVersion;

    explicit PatchDUIndex(const std::vector<RevisionedID>& duIds)
    {
        for (const RevisionedID& id : duIds)
        {
            const RefID ref = id.GetRefID();
            byRef[ref].insert(id);
            refsByVersion[id.ToVersionedID()].insert(ref);
        }
    }
};

/// The two kinds of reference an instance makes, with their own accessors and messages.
struct RefKind
{
    // Pointers to member functions let ExpandRefs treat both kinds with the same loop. The fields
    // are filled by position in DURefs and ProductDURefs, so their order here must match those
    // initialisers.
    boost::shared_ptr<IInstance::RefIDList> (IInstance::*refs)() const;
    boost::shared_ptr<IInstance::ObjectModelSet> (IInstance::*objectModels)(const RefID&) const;
    // When false, a "*" locale gets no special meaning and the reference is looked up literally,
    // as happens for product DU references.
    bool expandsWildcard;
    const wchar_t* noDU;
    const wchar_t* noRevision;
};

const RefKind DURefs = {&IInstance::getDURefs, &IInstance::getDUObjectModels, true,
                        L"No DU found for DU ref: ", L"Could not find revisioned du id for ref.  Id: "};
const RefKind ProductDURefs = {&IInstance::getProductDURefs, &IInstance::getProductDUObjectModels, false,
                               L"No DU found for product DU ref: ",
                               L"Could not find revisioned du id for product DU ref.  Id: "};

// Each reference becomes one or more candidate RefIDs, each candidate a set of DUs, and each
// declared object model picks at most one DU from that set. A failure at one step is logged and
// ends only that reference, candidate or model, so the remaining ones are still resolved.
void ExpandRefs(const RefKind& kind, const IInstance& instance, const PatchDUIndex& index,
                const std::wstring& entryId, std::set<RevisionedID>& result)
{
    const boost::shared_ptr<IInstance::RefIDList> refs = (instance.*kind.refs)();
    for (const RefID& ref : *refs)
    {
        std::vector<RefID> candidates;
        if (kind.expandsWildcard && ref.Locale() == WildcardLocale)
        {
            // For example, if the patch carries a core id and version in two locales, one "*"
            // reference yields two candidates, and with two declared object models up to four DUs
            // are selected.
            const auto found = index.refsByVersion.find(VersionedID(ref.CoreID(), ref.Version()));
            if (found == index.refsByVersion.end())
            {
                InstallLog::Error(
                    L"DU ref wildcard expansion does not match any DU in patch product.  Install entry: " +
                    entryId + L"Ref: " + ref.Text());
                continue;
            }
            candidates.assign(found->second.begin(), found->second.end());
        }
        else
        {
            candidates.push_back(ref);
        }

        // The object models are those declared for the reference as written.
        const boost::shared_ptr<IInstance::ObjectModelSet> models = (instance.*kind.objectModels)(ref);
        for (const RefID& candidate : candidates)
        {
            const auto dus = index.byRef.find(candidate);
            if (dus == index.byRef.end())
            {
                InstallLog::Error(kind.noDU + candidate.Text() + L" in install entry: " + entryId +
                                  L", instance: " + instance.getId());
                continue;
            }
            // Without a set of object models there is nothing to select for, and the candidate is
            // passed over without a log line.
            if (!models)
                continue;
            for (const std::wstring& model : *models)
            {
                // Two declared models may both fall back to the same neutral DU; the result set
                // then holds it once.
                const RevisionedID selected =
                    SelectRevisionedIDForObjectModel(ObjectModel::FromString(model), dus->second);
                if (!selected.IsEmpty())
                    result.insert(selected);
                else
                    InstallLog::Error(kind.noRevision + ref.Text() + L".  Object model: " + model +
                                      L". Install entry: " + entryId);
            }
        }
    }
}
} // namespace

// Runs in three steps: collect the entries whose have-infos may count, give up early if the
// product has no entry of the requested kind, then take the highest revision among the have-infos
// that pass. The entry maps must be complete before the have-infos are read, since each have-info
// names its entry by id alone.
RevisionedID GetInstallEntryProductRevisionedId(const boost::shared_ptr<IInstallState>& installState,
                                                const ResolvedID& productDUId,
                                                const boost::shared_ptr<IInstallModelManager>& modelManager,
                                                bool fromDisabled)
{
    VELMORA_ASSERT(installState);
    VELMORA_ASSERT(modelManager);

    // Entries whose have-infos count, by id, and the ids of the disabled entries that do not.
    std::map<std::wstring, InstallEntry> installEntries;
    // Kept apart so that a have-info of a disabled entry can be skipped quietly, while one naming
    // an id in neither collection is treated as an inconsistent state.
    std::set<std::wstring> disabledInstallEntryIdSet;
    bool found = false;
    const boost::shared_ptr<std::vector<InstallEntry>> enabled = installState->GetEnabledInstallEntries();
    for (const InstallEntry& entry : *enabled)
    {
        if (!fromDisabled && entry.GetProductId().Text() == productDUId.Text())
            found = true;
        // Enabled entries are stored whatever their product, because a patch entry of another
        // product may hold a newer revision of this DU.
        installEntries[entry.GetId()] = entry;
    }
    const boost::shared_ptr<std::vector<InstallEntry>> disabled = installState->GetDisabledInstallEntries();
    for (const InstallEntry& entry : *disabled)
    {
        if (fromDisabled && entry.GetProductId().Text() == productDUId.Text())
        {
            found = true;
            installEntries[entry.GetId()] = entry;
        }
        else
        {
            disabledInstallEntryIdSet.insert(entry.GetId());
        }
    }
    // A patch entry that holds the DU is not enough by itself: unless the product has its own
    // entry of the requested kind, the answer is the empty id and the have-infos are not read.
    if (!found)
    {
        InstallLog::Info(L"GetInstallEntryProductRevisionedId(): no install entry found with id: " +
                         productDUId.Text());
        return RevisionedID();
    }

    RevisionedID productRevisionedId;
    const boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> haveInfos =
        installState->GetInstallEntryDUHaveInfos(productDUId);
    for (const InstallEntryDUHaveInfo& haveInfo : *haveInfos)
    {
        const std::wstring& haveInfoInstallEntryId = haveInfo.first;
        const auto entry = installEntries.find(haveInfoInstallEntryId);
        if (entry == installEntries.end())
        {
            VELMORA_ASSERT_MSG(disabledInstallEntryIdSet.find(haveInfoInstallEntryId) !=
                                   disabledInstallEntryIdSet.end(),
                               L"Could not find install entry: " + haveInfoInstallEntryId);
            continue;
        }
        // The tests run from cheap to costly, so a patch model is loaded only for a patch entry of
        // another product. Have-infos of entries that are not patches are accepted here without a
        // further check.
        if (entry->second.GetType() == InstallEntryType::Patch &&
            entry->second.GetProductId().Text() != productDUId.Text() &&
            !PatchEntryPatchesProduct(*installState, entry->second, productDUId, *modelManager))
            continue;
        // Equal revisions keep the earlier have-info.
        if (productRevisionedId.IsEmpty() ||
            CompareVersions(haveInfo.second.Revision(), productRevisionedId.Revision()) > 0)
            productRevisionedId = haveInfo.second;
    }
    // Finding the entry does not guarantee a revision, since the list may be empty or its
    // have-infos may all have been skipped. Callers read an empty id as "not installed", so that
    // case must not fall through.
    VELMORA_ASSERT(!productRevisionedId.IsEmpty());
    return productRevisionedId;
}

RevisionedID GetInstallEntryProductRevisionedId(const boost::shared_ptr<IInstallState>& installState,
                                                const ResolvedID& productDUId,
                                                const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    return GetInstallEntryProductRevisionedId(installState, productDUId, modelManager, false);
}

UpgradeInfo& CompareInstalledProductVersion(UpgradeInfo& upgradeInfo,
                                            const boost::shared_ptr<IProduct>& product,
                                            const boost::shared_ptr<IInstallState>& installState,
                                            const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    VELMORA_ASSERT(product);
    // Resetting first matters because a product that is not installed skips the block below, and a
    // reused object would otherwise keep old flags.
    upgradeInfo = UpgradeInfo();
    const RevisionedID productId = product->getId();
    // Passing false means that a product present only as a disabled entry is reported as not
    // installed.
    const RevisionedID installedId =
        GetInstallEntryProductRevisionedId(installState, productId.GetResolvedID(), modelManager, false);
    if (!installedId.IsEmpty())
    {
        upgradeInfo.installed = true;
        // Installed 4.0.2 against a model at 4.0.1 sets both "higher" flags; equal revisions set
        // only installedAtCurrentRevisionOrHigher; installed 4.0.0 sets neither, which leads to
        // installedAtLowerRevision below.
        const int comparison = CompareVersions(installedId.Revision(), productId.Revision());
        upgradeInfo.installedAtCurrentRevisionOrHigher = comparison >= 0;
        upgradeInfo.installedAtHigherRevision = comparison > 0;
    }
    // Must come after the block above, and needs the installed test as well: without it a product
    // that is absent would appear as installed at a lower revision.
    upgradeInfo.installedAtLowerRevision =
        upgradeInfo.installed && !upgradeInfo.installedAtCurrentRevisionOrHigher;
    return upgradeInfo;
}

UpgradeInfo CompareInstalledProductVersion(const boost::shared_ptr<IProduct>& product,
                                           const boost::shared_ptr<IInstallState>& installState,
                                           const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    UpgradeInfo upgradeInfo;
    // The other overload returns a reference to the local; returning by value here copies it
    // before the local goes away.
    return CompareInstalledProductVersion(upgradeInfo, product, installState, modelManager);
}

boost::shared_ptr<InstanceList> GetPatchInstances(const boost::shared_ptr<IProduct>& product)
{
    VELMORA_ASSERT(product);
    // Created up front, so callers can test for empty() without a null check.
    const boost::shared_ptr<InstanceList> patchInstances = boost::make_shared<InstanceList>();
    const boost::shared_ptr<FeatureInstanceList> instances = GetFeatureInstances(product->getRootFeature());
    for (const boost::shared_ptr<IInstance>& instance : *instances)
    {
        if (instance->getInstallType() == PatchInstallType)
            patchInstances->push_back(instance);
    }
    return patchInstances;
}

boost::shared_ptr<std::vector<RevisionedID>> ExpandPatchDURefs(
    const boost::shared_ptr<std::vector<RevisionedID>>& duIds,
    const boost::shared_ptr<InstanceList>& instances, const InstallEntry& installEntry)
{
    VELMORA_ASSERT(duIds);
    VELMORA_ASSERT(instances);
    const PatchDUIndex index(*duIds);
    // The set serves both instances and both reference kinds, which removes duplicates across all
    // of them and gives the returned vector its order.
    std::set<RevisionedID> result;
    for (const boost::shared_ptr<IInstance>& instance : *instances)
    {
        ExpandRefs(DURefs, *instance, index, installEntry.GetId(), result);
        ExpandRefs(ProductDURefs, *instance, index, installEntry.GetId(), result);
    }
    return boost::make_shared<std::vector<RevisionedID>>(result.begin(), result.end());
}

RevisionedID SelectRevisionedIDForObjectModel(ObjectModel::ObjectModel wanted,
                                              const std::set<RevisionedID>& candidates)
{
    RevisionedID neutral;
    for (const RevisionedID& candidate : candidates)
    {
        const ObjectModel::ObjectModel model = ObjectModel::FromString(candidate.ObjectModel());
        // An exact match ends the search even if a neutral DU was seen earlier. When the wanted
        // model is itself nu, this line returns the first neutral candidate, whereas the fallback
        // below ends up with the last one.
        if (model == wanted)
            return candidate;
        if (model == ObjectModel::nu)
            neutral = candidate;
    }
    return neutral;
}

void CollectTargetInstances(const boost::shared_ptr<InstanceList>& instances,
                            const boost::shared_ptr<IFeatureInfo>& featInfo)
{
    VELMORA_ASSERT(instances);
    VELMORA_ASSERT(featInfo);
    // A feature without an instance is only a grouping node here, so control goes straight to its
    // children.
    if (const boost::shared_ptr<IInstance> instance = featInfo->GetInstance())
    {
        // Both readings of the installing state consider prerequisites: a feature whose
        // prerequisites failed is kept as it is.
        const InstallingState installing = featInfo->GetInstallingState(true);
        // Both conditions are needed: NoChange on a feature that is not installed means it stays
        // absent, so its instance must not be collected.
        const bool stays = featInfo->GetInstalledState() == InstalledState::Installed &&
                           (installing == InstallingState::NoChange || installing == InstallingState::Repair);
        if (installing == InstallingState::Install || stays)
        {
            instances->push_back(instance);
            // Returning here lets the instance stand for its whole subtree. A feature whose
            // instance is not collected does not block its children, which may still contribute
            // theirs.
            return;
        }
    }
    const boost::shared_ptr<IFeatureInfo::FeatureInfoList> children = featInfo->GetChildren();
    for (const boost::shared_ptr<IFeatureInfo>& child : *children)
        CollectTargetInstances(instances, child);
}

boost::shared_ptr<std::vector<std::wstring>> GetTargetInstanceIds(const boost::shared_ptr<IFeatureInfo>& root)
{
    const boost::shared_ptr<InstanceList> instances = boost::make_shared<InstanceList>();
    CollectTargetInstances(instances, root);
    const boost::shared_ptr<std::vector<std::wstring>> ids = boost::make_shared<std::vector<std::wstring>>();
    ids->reserve(instances->size());
    // Ids are copied one for one, so an instance collected twice would also appear twice here.
    for (const boost::shared_ptr<IInstance>& instance : *instances)
        ids->push_back(instance->getId());
    return ids;
}
