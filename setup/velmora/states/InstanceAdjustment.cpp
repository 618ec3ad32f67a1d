/*
 * Finds the product model that currently stands behind an install entry, and carries a list of
 * installed instances over from one product model to another. The model lookup walks the
 * have-infos of enabled entries and keeps the highest revision, using the patch instance test to
 * leave out products whose patches do not reach the DU. The adjustment drops instance ids the new
 * model lacks, then runs a feature selection over the new tree to find which newly introduced
 * instances belong with the kept ones. Nothing is stored between calls.
 */
#include "velmora/states/InstanceAdjustment.h"

#include "model/IInstallModelManager.h"
#include "model/IInstallState.h"
#include "model/IProduct.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/ObjectModel.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/FeatureUtil.h"
#include "velmora/states/InstallStateUtil.h"

#include <boost/make_shared.hpp>
#include <set>

using InstallModel::IProduct;

namespace InstallStateMigrator
{
namespace
{
// Being a set, this hides repeated ids, which is why the adjustment below compares the instance
// counts separately.
std::set<std::wstring> InstanceIds(const boost::shared_ptr<IProduct>& product)
{
    std::set<std::wstring> ids;
    const boost::shared_ptr<FeatureInstanceList> instances = GetFeatureInstances(product->getRootFeature());
    for (const boost::shared_ptr<IInstance>& instance : *instances)
        ids.insert(instance->getId());
    return ids;
}
} // namespace

boost::shared_ptr<IProduct> GetProductModelForInstallEntry(
    const IInstallState& state, const std::wstring& installEntryId,
    const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    VELMORA_ASSERT(modelManager);
    // The entry id is read as a ResolvedID and used as the DU to look up, so it must be in that
    // text form.
    const ResolvedID productDUId(installEntryId);

    std::set<std::wstring> enabledIds;
    const boost::shared_ptr<std::vector<InstallEntry>> enabled = state.GetEnabledInstallEntries();
    for (const InstallEntry& entry : *enabled)
        enabledIds.insert(entry.GetId());

    boost::shared_ptr<IProduct> result;
    RevisionedID best;
    const boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> haveInfos =
        state.GetInstallEntryDUHaveInfos(productDUId);
    for (const InstallEntryDUHaveInfo& haveInfo : *haveInfos)
    {
        if (enabledIds.count(haveInfo.first) == 0)
            continue;
        const std::wstring folder = state.GetDUFolder(haveInfo.second);
        const boost::shared_ptr<IProduct> haveInfoProductModel =
            modelManager->GetProductModelForFolder(folder);
        // An unreadable folder of an enabled entry is fatal here, before its revision is even
        // considered, unlike in GetInstallEntryProductRevisionedId, which logs and skips such a
        // patch.
        VELMORA_ASSERT_MSG(haveInfoProductModel, L"No product model found in du folder: " + folder +
                                                     L" for DU: " + haveInfo.second.Text());
        // Only a strictly higher revision replaces the best: of equal ones the first stays.
        if (!best.IsEmpty() &&
            CompareRevisions(haveInfoProductModel->getId().Revision(), best.Revision()) <= 0)
            continue;
        // The entry's own have-info is exempt from the patch test. For another entry, failing it
        // leaves the best so far untouched, so a lower revision found later can still win.
        if (ResolvedID(haveInfo.first).Text() != productDUId.Text() &&
            IsDUOutsidePatchInstances(haveInfoProductModel, productDUId))
            continue;
        best = haveInfo.second;
        result = haveInfoProductModel;
    }
    return result;
}

// True means the product has patch instances and none of them references the DU. A product without
// patch instances gives false, so it is not excluded by the caller.
bool IsDUOutsidePatchInstances(const boost::shared_ptr<IProduct>& productModel, const ResolvedID& duId)
{
    const boost::shared_ptr<InstanceList> patchInstances = GetPatchInstances(productModel);
    if (patchInstances->empty())
        return false;
    const std::wstring duRef = duId.GetRefID().Text();
    const std::wstring objectModel = duId.ObjectModel();
    const bool neutral = ObjectModel::FromString(objectModel) == ObjectModel::nu;
    for (const boost::shared_ptr<IInstance>& instance : *patchInstances)
    {
        const boost::shared_ptr<IInstance::RefIDList> refs = instance->getProductDURefs();
        for (const RefID& ref : *refs)
        {
            if (ref.Text() != duRef)
                continue;
            // For a neutral DU the matching reference is enough, whatever object models it
            // declares.
            if (neutral)
                return false;
            const boost::shared_ptr<IInstance::ObjectModelSet> models =
                instance->getProductDUObjectModels(ref);
            // Other DUs need their object model listed, and the lookup is by exact text.
            if (models && models->count(objectModel) != 0)
                return false;
        }
    }
    return true;
}

boost::shared_ptr<std::vector<std::wstring>> GetInstancesAdjustedForNewInstallState(
    const boost::shared_ptr<IProduct>& oldProductModel, const boost::shared_ptr<IProduct>& newProductModel,
    const boost::shared_ptr<std::vector<std::wstring>>& instances)
{
    VELMORA_ASSERT(oldProductModel);
    VELMORA_ASSERT(newProductModel);
    VELMORA_ASSERT(instances);
    // Here and at the next early return the caller gets its own list back, not a copy, so changing
    // the result would change the input too.
    if (newProductModel->getId().Revision() == oldProductModel->getId().Revision())
        return instances;

    const std::size_t oldCount = GetFeatureInstances(oldProductModel->getRootFeature())->size();
    const std::size_t newCount = GetFeatureInstances(newProductModel->getRootFeature())->size();
    const std::set<std::wstring> oldIds = InstanceIds(oldProductModel);
    const std::set<std::wstring> newIds = InstanceIds(newProductModel);
    std::set<std::wstring> addedIds;
    for (const std::wstring& id : newIds)
    {
        if (oldIds.count(id) == 0)
            addedIds.insert(id);
    }
    // Looking at added ids alone would miss removals: going from a, b, c to a, b adds nothing, but
    // the counts 3 and 2 differ, so c still gets pruned.
    if (oldCount == newCount && addedIds.empty())
        return instances;

    std::vector<std::wstring> kept;
    for (const std::wstring& id : *instances)
    {
        if (newIds.count(id) != 0)
            kept.push_back(id);
        else
            InstallLog::Info(L"Instance " + id + L" not existent in new state - pruning.");
    }

    std::wstring parentList;
    for (const std::wstring& id : kept)
    {
        const boost::shared_ptr<InstallModel::IFeature> parentFeature =
            FindFeatureByInstanceId(newProductModel->getRootFeature(), id);
        // Each kept id was just found among the new model's instances, so a missing feature means
        // the model contradicts itself.
        VELMORA_ASSERT_MSG(parentFeature, L"No parent feature found for instance: " + id);
        if (!parentList.empty())
            parentList += L",";
        parentList += parentFeature->getId();
    }

    // Every feature passes here: without a property provider the provider asks nothing.
    const boost::shared_ptr<FeatureInfo> tree =
        CreateRootFeatureInfo(newProductModel->getRootFeature(), boost::make_shared<std::set<std::wstring>>(),
                              boost::make_shared<FeatureInfoFromEngineProvider>(), false, false);
    // The tree must be marked from the kept features before GetTargetInstanceIds reads the
    // installing states from it.
    SetFeatureNodesToUninstall(tree, InstallMode::Install, parentList);
    const boost::shared_ptr<std::vector<std::wstring>> selected = GetTargetInstanceIds(tree);

    const auto result = boost::make_shared<std::vector<std::wstring>>(kept);
    std::vector<std::wstring> added;
    for (const std::wstring& id : *selected)
    {
        // Suppose the old model has a and b, the new one a, b, c and d, and only a is installed.
        // If the selection yields a, b and c, the result is a, c: b was already on offer and not
        // installed, so it is not brought in now, and d was not selected.
        if (addedIds.count(id) != 0)
        {
            result->push_back(id);
            added.push_back(id);
        }
    }
    if (!added.empty())
    {
        InstallLog::Info(L"GetInstancesAdjustedForNewInstallState(): instance ids added: ");
        for (const std::wstring& id : added)
            InstallLog::Info(L"  " + id);
    }
    return result;
}
} // namespace InstallStateMigrator
