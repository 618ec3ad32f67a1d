/*
 * Works out which products own which DUs, which static DUs a set of new ids pulls in, and one
 * chain of required DUs between two ids. The two CalculateProductManagementMaps overloads share
 * one template and differ only in how they collect the DUs of an installed instance.
 * CalculateStaticDUIds goes breadth first and FindDependencyPath depth first over the required DUs
 * the index finds, and both remember the DUs they have entered so that a cycle ends.
 * FormatActivatedBy turns sets of activating ids into text.
 */
#include "velmora/sequencing/DUActivationLookups.h"

#include "InstallModelImpl/IRequiredDUData.h"
#include "PocoWrapper/String.h"
#include "model/IDUIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IInstallModelManager.h"
#include "model/IInstance.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "velmora/sequencing/detail/RequirementResolver.h"
#include "velmora/states/LangPackUtil.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/make_shared.hpp>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace DUSequencer
{
using namespace InstallModel;
using SequencingDetail::RequirementResolver;

namespace
{
/// The product-management maps of the state (see CalculateProductManagementMaps), with
/// collectOwned(duIndex, instance, owned) adding the DUs an installed instance owns.
template <class CollectOwned>
std::pair<RevisionedIDSetMap, RevisionedIDSetMap> ProductManagementMaps(
    const boost::shared_ptr<IProcessedInstallState>& state,
    const boost::shared_ptr<IInstallModelManager>& modelManager, CollectOwned&& collectOwned)
{
    VELMORA_ASSERT(state.get() != NULL);
    VELMORA_ASSERT(modelManager.get() != NULL);
    const boost::shared_ptr<IDUIndex> duIndex = state->GetDUIndex();
    const boost::shared_ptr<std::set<RevisionedID>> duIds = state->GetRevisionedDUIds();
    std::set<RevisionedID> productManagementDUIds;
    RevisionedIDSetMap productManagementDUIdsByProduct;
    RevisionedIDSetMap productIdsByDU;
    for (const RevisionedID& id : *duIds)
    {
        const boost::shared_ptr<IDeploymentUnit> du = duIndex->getDU(id);
        if (du)
        {
            if (du->getActivationType() == ActivationType::ProductManagement)
            {
                // Only remembered here: the products that own this DU may come later in duIds, so
                // the match waits until the loop is done.
                productManagementDUIds.insert(du->getId());
                VELMORA_ASSERT_MSG(du->getId().Locale() == LangPackUtil::CoreProductTypeName,
                                   L"Localized product management DUs are currently not supported.");
            }
            continue;
        }

        // Not a DU model: a product DU.
        const std::wstring folder = duIndex->getDURootFolder(id);
        if (folder.empty())
        {
            InstallLog::Error(L"Could not get du folder for du: " + id.w_str());
            continue;
        }
        const boost::shared_ptr<IProduct> product = modelManager->GetProductModelForFolder(folder);
        if (!product)
        {
            InstallLog::Error(L"Could not get product model for du: " + id.w_str());
            continue;
        }
        const RevisionedID productId = product->getId();
        const std::wstring installEntryId = GetResolvedIDString(productId);
        if (productId.Locale() == LangPackUtil::CoreProductTypeName)
        {
            const boost::shared_ptr<std::vector<std::wstring>> instanceIds =
                state->GetInstances(installEntryId);
            // Instance ids are compared in lower case, so an installed "Main" matches the
            // product's "main". A feature instance that is not in this set contributes no DUs.
            std::set<std::wstring> installed;
            for (const std::wstring& instanceId : *instanceIds)
                installed.insert(PocoWrapper::toLower(instanceId));
            const boost::shared_ptr<FeatureInstanceList> instances =
                GetFeatureInstances(product->getRootFeature());
            // One set for all installed instances of the product, so a DU shared by two of them is
            // handled once.
            const auto owned = boost::make_shared<RevisionedIDSet>();
            for (const boost::shared_ptr<IInstance>& instance : *instances)
                if (installed.count(PocoWrapper::toLower(instance->getId())))
                    collectOwned(duIndex, instance, owned);
            // In the map's order: with the end as the hint, the DUs of the first product
            // go in without a search.
            for (const RevisionedID& ownedId : *owned)
                productIdsByDU.try_emplace(productIdsByDU.end(), ownedId)->second.insert(productId);
        }
        else
        {
            // A language pack belongs to its core product.
            const boost::shared_ptr<std::vector<RevisionedID>> held =
                state->GetDUsForInstallEntry(installEntryId);
            // Held ids the index cannot resolve are left out. The others are booked under the core
            // id of the product, so a DU of a language pack leads to the same product key as the
            // DUs of the core product.
            for (const RevisionedID& heldId : *held)
                if (duIndex->getDUForResolvedID(heldId.GetResolvedID()))
                    productIdsByDU[heldId].insert(MakeCoreRevisionedID(productId));
        }
    }

    // Turns DU -> products round into product -> management DUs. This needs productIdsByDU
    // complete, hence a second loop after all products have been read.
    for (const RevisionedID& managementId : productManagementDUIds)
    {
        // The subscript adds an empty entry for a management DU that no product owns, and the
        // assertion then catches it.
        const std::set<RevisionedID>& productIdsForProductManagementDUId = productIdsByDU[managementId];
        VELMORA_ASSERT_MSG(!productIdsForProductManagementDUId.empty(),
                           L"No products found for product management id: " + managementId.w_str());
        for (const RevisionedID& productId : productIdsForProductManagementDUId)
            productManagementDUIdsByProduct[productId].insert(managementId);
    }
    return std::make_pair(std::move(productManagementDUIdsByProduct), std::move(productIdsByDU));
}

/// CollectFeatureDUs over the resolver: the same DUs. One walk for the whole instance, as
/// CollectFeatureDUs keeps one memory of entered (reference, object model) pairs for it; a
/// DU entered stands for the reference it was found by, as the index finds, for a
/// reference and an object model, a DU indexed under that reference (and so one DU for
/// one reference), which makes entering each DU once per object model the same as entering
/// each reference once.
void CollectInstanceDUs(RequirementResolver& resolver, const boost::shared_ptr<IInstance>& instance,
                        RevisionedIDSet& owned)
{
    if (!instance)
        return;
    const boost::shared_ptr<IInstance::RefIDList> refs = instance->getDURefs();
    if (!refs)
        return;
    const unsigned walk = resolver.NewWalk();
    const auto own = [&owned](const IDeploymentUnit& du) { owned.insert(du.getId()); };
    for (const RefID& ref : *refs)
    {
        const boost::shared_ptr<IInstance::ObjectModelSet> models = instance->getDUObjectModels(ref);
        if (!models)
            continue;
        // Each object model listed for the reference is walked by itself. A reference the resolver
        // does not find under a model adds nothing and is passed over without a log line.
        for (const std::wstring& suffix : *models)
        {
            const ObjectModel::ObjectModel objectModel = ObjectModel::FromString(suffix);
            if (RequirementResolver::Node* start = resolver.Find(ref, objectModel))
                resolver.Walk(*start, objectModel, walk, own);
        }
    }
}
} // namespace

std::pair<RevisionedIDSetMap, RevisionedIDSetMap> CalculateProductManagementMaps(
    const boost::shared_ptr<IProcessedInstallState>& state,
    const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    return ProductManagementMaps(
        state, modelManager,
        [](const boost::shared_ptr<IDUIndex>& duIndex, const boost::shared_ptr<IInstance>& instance,
           const boost::shared_ptr<RevisionedIDSet>& owned) { CollectFeatureDUs(duIndex, instance, owned); });
}

std::pair<RevisionedIDSetMap, RevisionedIDSetMap> CalculateProductManagementMaps(
    const boost::shared_ptr<IProcessedInstallState>& state,
    const boost::shared_ptr<IInstallModelManager>& modelManager, RequirementResolver& resolver)
{
    VELMORA_ASSERT(state.get() != NULL);
    // Compares the index objects themselves, so a resolver over a different index with equal
    // contents is refused too.
    VELMORA_ASSERT(&resolver.Index() == state->GetDUIndex().get());
    return ProductManagementMaps(state, modelManager,
                                 [&resolver](const boost::shared_ptr<IDUIndex>&,
                                             const boost::shared_ptr<IInstance>& instance,
                                             const boost::shared_ptr<RevisionedIDSet>& owned) {
                                     CollectInstanceDUs(resolver, instance, *owned);
                                 });
}

// Goes level by level. If new DU A requires static B and B requires static C, the first round
// records B as activated by A and the second C as activated by B; the third finds nothing further
// and the loop ends.
ActivatedByMap CalculateStaticDUIds(const std::set<RevisionedID>& newIds,
                                    const std::set<RevisionedID>& deltaIds,
                                    const boost::shared_ptr<IDUIndex>& duIndex,
                                    ObjectModel::ObjectModel defaultObjectModel)
{
    VELMORA_ASSERT(duIndex.get() != NULL);
    ResolvedIDSet skipIds;
    for (const RevisionedID& id : deltaIds)
        skipIds.insert(id.GetResolvedID());
    ResolvedIDSet frontier;
    for (const RevisionedID& id : newIds)
        frontier.insert(id.GetResolvedID());
    // Every DU that ever entered a next frontier: a cycle of static DUs that only the
    // fall-back to the highest revision closes is walked once instead of for ever. On
    // acyclic links nothing changes: a DU reached again would only add the same entries.
    ResolvedIDSet queued;
    ActivatedByMap result;
    while (!frontier.empty())
    {
        ResolvedIDSet next;
        for (const ResolvedID& id : frontier)
        {
            const boost::shared_ptr<IDeploymentUnit> du = duIndex->getDUForResolvedID(id);
            if (!du)
            {
                InstallLog::Info(L"CalculateStaticDUIds: Couldn't find du: " + id.w_str());
                continue;
            }
            // The requirements are looked up under the object model worked out for the requiring
            // DU, so one value serves its whole list.
            const ObjectModel::ObjectModel objectModel =
                EffectiveObjectModel(id.ObjectModel(), defaultObjectModel);
            const boost::shared_ptr<IDeploymentUnit::RequiredDUList> requirements = du->getRequiredDUs();
            for (const boost::shared_ptr<IRequiredDUData>& requirement : *requirements)
            {
                const RefID reference = requirement->getRefId();
                boost::shared_ptr<IDeploymentUnit> required =
                    duIndex->getDUForObjectModel(reference, objectModel);
                if (!required)
                {
                    InstallLog::Info(L"CalculateStaticDUIds: Couldn't find ref du: " + reference.w_str() +
                                     L" with object model " + ObjectModel::ToSuffix(objectModel));
                    required = FindHighestRevisionDU(reference, duIndex);
                    if (!required)
                    {
                        InstallLog::Info(L"Couldn't find any ref du with id: " + reference.w_str() +
                                         L".  Skipping...");
                        continue;
                    }
                    InstallLog::Info(L"Fall back to ref du: " + required->getId().w_str() + L".");
                }
                // A DU that is not static ends this branch: static DUs that are reachable only
                // through it are not reported.
                if (required->getActivationType() != ActivationType::Static)
                    continue;
                // Tests the reference under every object model, not just the one found. If the
                // delta holds it under one model, a requirement met under another is skipped as
                // well, and the walk does not go on through it.
                bool inDelta = false;
                for (const ObjectModel::ObjectModel variant : ObjectModel::All())
                    inDelta =
                        inDelta || skipIds.count(ResolvedID(reference, ObjectModel::ToSuffix(variant))) != 0;
                if (inDelta)
                    continue;
                const RevisionedID requiredId = required->getId();
                // Recorded before the queued test, so each activator is kept. If A and B both
                // require static C, C ends with both as activators but enters the next frontier
                // once.
                result[requiredId].insert(id);
                const ResolvedID reached = requiredId.GetResolvedID();
                if (queued.insert(reached).second)
                    next.insert(reached);
            }
        }
        frontier.swap(next);
    }
    return result;
}

// The path and the stack move in step: while the loop runs, each frame belongs to the DU at the
// same place in the path. If A requires X and B, X requires nothing and B requires the goal C, the
// path grows to A, X, shrinks to A, then grows to A, B, C and is returned. It is the first path
// met, not necessarily the shortest.
std::vector<ResolvedID> FindDependencyPath(const ResolvedID& from, const ResolvedID& to,
                                           const boost::shared_ptr<IDUIndex>& duIndex)
{
    VELMORA_ASSERT(duIndex.get() != NULL);
    // Depth first along required-DU links, each DU entered once; an explicit stack, so a
    // long chain of DUs cannot exhaust the thread's stack.
    struct Frame
    {
        // Shared ownership keeps the list alive for as long as the frame is on the stack.
        boost::shared_ptr<IDeploymentUnit::RequiredDUList> required;
        // Place of the requirement to try next; equal to the list's size when the DU is exhausted.
        std::size_t requirement;
        // Place in variants of the object model to try next for that requirement.
        std::size_t variant;
    };
    const std::vector<ObjectModel::ObjectModel> variants = ObjectModel::All();
    std::vector<ResolvedID> path{from};
    ResolvedIDSet visited;
    std::vector<Frame> stack;
    // Enters the DU at the end of the path: true when it is the goal.
    const auto enter = [&](const ResolvedID& id) {
        // Tested before the index is asked, so equal ends give a path of one id even when the
        // index does not know it.
        if (id.Text() == to.Text())
            return true;
        // A DU entered before is treated like an unknown one. Its links have been tried or are
        // still being tried further down the stack, so entering it again could not reach anything
        // new.
        const boost::shared_ptr<IDeploymentUnit> du = visited.insert(id).second
                                                          ? duIndex->getDUForResolvedID(id)
                                                          : boost::shared_ptr<IDeploymentUnit>();
        // Without a DU there is no frame, so the id just added is taken off again to keep path and
        // stack level. The start stays in the path; if it is unknown, the stack remains empty and
        // the search ends at once.
        if (du)
            stack.push_back(Frame{du->getRequiredDUs(), 0, 0});
        else if (path.size() > 1)
            path.pop_back();
        return false;
    };
    if (enter(from))
        return path;
    while (!stack.empty())
    {
        // This reference is not valid after enter(), which may push a frame and move the vector's
        // storage. All use of the frame therefore comes before that call.
        Frame& frame = stack.back();
        if (frame.requirement == frame.required->size())
        {
            // Every link of this DU has failed, so it leaves the stack and the path together and
            // its parent goes on with its next link.
            stack.pop_back();
            if (path.size() > 1)
                path.pop_back();
            continue;
        }
        // Both values are read before the frame is advanced, and the frame is advanced before
        // descending, so that a return to it tries the next pair. With two variants the order is
        // requirement 0 with variants 0 and 1, then requirement 1 with variant 0.
        const RefID reference = (*frame.required)[frame.requirement]->getRefId();
        const ObjectModel::ObjectModel variant = variants[frame.variant];
        if (++frame.variant == variants.size())
        {
            frame.variant = 0;
            ++frame.requirement;
        }
        const boost::shared_ptr<IDeploymentUnit> next = duIndex->getDUForObjectModel(reference, variant);
        if (!next)
            continue;
        // The path takes the id of the DU found, not the reference that led to it.
        path.push_back(next->getId().GetResolvedID());
        if (enter(path.back()))
            return path;
    }
    // A fresh empty list, since path still holds the start after a failed search.
    return std::vector<ResolvedID>();
}

std::wstring FormatActivatedBy(const ResolvedIDSet& ids)
{
    // The texts follow the order of the set. An empty set still gives the brackets, with nothing
    // after the colon.
    std::vector<std::wstring> texts;
    for (const ResolvedID& id : ids)
        texts.push_back(id.w_str());
    return L"    (activated by: " + boost::algorithm::join(texts, L", ") + L")";
}

std::wstring FormatActivatedBy(const std::set<RevisionedID>& ids)
{
    // Going through a set lists revisions that share a ResolvedID only once.
    ResolvedIDSet resolved;
    for (const RevisionedID& id : ids)
        resolved.insert(id.GetResolvedID());
    return FormatActivatedBy(resolved);
}
} // namespace DUSequencer
