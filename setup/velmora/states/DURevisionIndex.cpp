#include "velmora/states/DURevisionIndex.h"

#include "InstallModelImpl/IRequiredDUData.h"
#include "PocoWrapper/String.h"
#include "model/IDeploymentUnit.h"
#include "model/IFeature.h"
#include "model/IInstallModelManager.h"
#include "model/IInstallState.h"
#include "model/IInstance.h"
#include "model/IProduct.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/ObjectModel.h"
#include "velmora/states/DURevisionChoice.h"
#include "velmora/states/LangPackUtil.h"
#include "velmora/states/detail/StatesHelpers.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
constexpr std::int32_t PatchInstallType = 1;

using StatesDetail::IsCoreLocale;

using StatesDetail::ContextText;

/// One pending call of the required-DU walk: the reference to record and the revision
/// that requires it (empty for a root reference).
struct PendingUse
{
    RefContext refContext;
    RevisionedID parent;
    /// The parent's record in the index, when the walk made it under the reference the
    /// parent's id names (where a look-up by that id finds it); else null, and it is
    /// looked up. Records are not removed while the walk runs.
    RevisionEdges* parentEdges;
};

/// The shared arguments of one UpdateIndexWithDependentDUs walk.
struct IndexWalk
{
    const std::wstring& installEntryId;
    RefContextSet& visitedRefs;
    const boost::shared_ptr<IInstallState>& installState;
    const boost::shared_ptr<IInstallModelManager>& installModelManager;
    const ReportedMissingDUs& reportedMissingDUs;
    DURevisionIndex& index;
    WorkingSet& workingSet;
    FinalizedRefs& finalizedRefs;
    const LPDuMap& lpDuMap;
    const HighestPatchRevisions& highestPatchRevisions;
};

/// Takes back the decisions of the language packs of a DU whose own decision is being
/// taken back, and appends to toVisit the core DUs their revisions required.
void TakeBackLangPackDecisions(const IndexWalk& walk, const RevisionedID& revision,
                               ObjectModel::ObjectModel objectModel, std::vector<RefID>& toVisit)
{
    if (walk.lpDuMap.empty())
        return;
    const auto langPacks = walk.lpDuMap.find(revision.GetResolvedID());
    if (langPacks == walk.lpDuMap.end())
        return;
    for (const auto& localized : langPacks->second)
    {
        const RevisionedID& localizedDu = localized.second;
        const RefContext localizedRef(localizedDu.GetRefID(), objectModel);
        const auto revisions = walk.index.unprunedRevisions.find(localizedRef);
        if (revisions == walk.index.unprunedRevisions.end())
        {
            walk.finalizedRefs.erase(localizedRef);
            continue;
        }
        // The pack's revision is expected among its unpruned ones; without it there are no
        // edges to follow and nothing that still requires it.
        const auto edges = revisions->second.find(localizedDu);
        if (edges == revisions->second.end())
        {
            walk.finalizedRefs.erase(localizedRef);
            continue;
        }
        const RevisionedID coreSibling = MakeCoreRevisionedID(localizedDu);
        for (const RevisionedID& dependency : edges->second.outgoingEdges)
        {
            if (CompareIdStrings(dependency.Text(), coreSibling.Text()) == 0)
                continue;
            if (!IsCoreLocale(dependency.Locale()))
            {
                InstallLog::Error(L"Can't currently handle backtracking of edges from localized DUs to other "
                                  L"localized DUs.");
                InstallLog::Error(L"  Localized DU: " + localizedDu.Text() + L" Dependent DU: " +
                                  dependency.Text() + L"(" + ObjectModel::ToSuffix(objectModel) + L")");
                continue;
            }
            toVisit.push_back(dependency.GetRefID());
        }
        if (edges->second.incomingEdges.empty())
            walk.finalizedRefs.erase(localizedRef);
    }
}

/// One call of the walk: records the use and, for a reference met for the first time,
/// takes back its decision and gives the references to visit next (toVisit, emptied
/// first), with the revision that becomes their parent.
void RecordUse(const IndexWalk& walk, const PendingUse& use, RevisionedID& revision,
               std::vector<RefID>& toVisit, RevisionEdges*& recorded)
{
    toVisit.clear();
    recorded = nullptr;
    const RefContext& refContext = use.refContext;
    const ObjectModel::ObjectModel objectModel = refContext.objectModel;
    revision = GetInstallEntryRevisionedIdForRef(refContext, walk.installEntryId, walk.installState,
                                                 walk.reportedMissingDUs, walk.highestPatchRevisions);
    if (revision.IsEmpty())
        return;

    // Every path leaves its edge, also to a reference already expanded.
    if (use.parent.IsEmpty())
    {
        recorded = &walk.index.unprunedRevisions[refContext][revision];
        walk.index.workingSet[refContext][revision].insert(walk.installEntryId);
    }
    else
    {
        RevisionEdges& parentEdges =
            use.parentEdges
                ? *use.parentEdges
                : walk.index.unprunedRevisions[RefContext(use.parent.GetRefID(), objectModel)][use.parent];
        parentEdges.outgoingEdges.insert(revision);
        recorded = &walk.index.unprunedRevisions[refContext][revision];
        recorded->incomingEdges.insert(use.parent);
    }

    if (!walk.visitedRefs.insert(refContext).second)
        return;

    const auto finalized = walk.finalizedRefs.find(refContext);
    if (finalized != walk.finalizedRefs.end())
    {
        if (!IsCoreLocale(revision.Locale()))
            InstallLog::Error(L"UpdateIndexWithDependentDUs(): Can't currently directly de-finalize "
                              L"localized DUs.  DU id: " +
                              revision.Text());
        const InstallEntryIdSet referring = finalized->second.referringInstallEntryIds;
        walk.finalizedRefs.erase(finalized);
        walk.workingSet[refContext][revision].insert(referring.begin(), referring.end());
        TakeBackLangPackDecisions(walk, revision, objectModel, toVisit);
    }

    const std::wstring folder = walk.installState->GetDUFolder(revision);
    if (folder.empty())
    {
        InstallLog::Error(L"No DUFolder for du: " + refContext.refId.Text() + L" with object model " +
                          ObjectModel::ToSuffix(objectModel));
        toVisit.clear();
        return;
    }
    const boost::shared_ptr<InstallModel::IDeploymentUnit> model =
        walk.installModelManager->GetDUModelForFolder(folder, true);
    if (!model)
    {
        // A product DU has no DU model; its folder gives a product model instead.
        if (!walk.installModelManager->GetProductModelForFolder(folder))
            InstallLog::Error(L"Could not get duModel from folder: " + folder);
        toVisit.clear();
        return;
    }
    const boost::shared_ptr<InstallModel::IDeploymentUnit::RequiredDUList> required = model->getRequiredDUs();
    toVisit.reserve(toVisit.size() + required->size());
    for (const boost::shared_ptr<InstallModel::IRequiredDUData>& requiredDU : *required)
        toVisit.push_back(requiredDU->getRefId());
}

/// The install entries the working set holds under the reference, at any revision.
void GatherReferringEntries(const WorkingSet& workingSet, const RefContext& refContext,
                            InstallEntryIdSet& out)
{
    const auto pending = workingSet.find(refContext);
    if (pending == workingSet.end())
        return;
    for (const auto& revision : pending->second)
        out.insert(revision.second.begin(), revision.second.end());
}

/// The first half of one PruneDURef call: moves the parents and the working-set entries,
/// and answers whether the revision is to be pruned with what it requires (children).
bool StartPruning(DURevisionIndex& index, WorkingSet& workingSet, const RevisionedID& duToFinalize,
                  const RevisionedID& duToPrune, const std::set<RevisionedID>& parents,
                  ObjectModel::ObjectModel objectModel, std::vector<RevisionedID>& children)
{
    const RefContext pruneRef(duToPrune.GetRefID(), objectModel);
    std::map<RevisionedID, RevisionEdges, HigherRevisionFirst>& revisions = index.unprunedRevisions[pruneRef];
    RevisionEdges& edges = revisions[duToPrune];
    const bool hasDuToFinalize = !duToFinalize.IsEmpty();
    if (hasDuToFinalize)
        VELMORA_ASSERT_AS(duToFinalize.GetRefID() == duToPrune.GetRefID(),
                          "duToFinalize.GetRefID () == duToPrune.GetRefID ()",
                          duToFinalize.GetRefID().Text() + L" != " + duToPrune.GetRefID().Text());

    for (const RevisionedID& parent : parents)
    {
        edges.incomingEdges.erase(parent);
        if (hasDuToFinalize)
            revisions[duToFinalize].incomingEdges.insert(parent);
        // A parent is changed only where it is still indexed: recreating a pruned one
        // would bring a lost revision back into the running.
        const auto parentRevisions = index.unprunedRevisions.find(RefContext(parent.GetRefID(), objectModel));
        if (parentRevisions == index.unprunedRevisions.end())
            continue;
        const auto parentEdges = parentRevisions->second.find(parent);
        if (parentEdges == parentRevisions->second.end())
            continue;
        parentEdges->second.outgoingEdges.erase(duToPrune);
        if (hasDuToFinalize)
            parentEdges->second.outgoingEdges.insert(duToFinalize);
    }
    if (!edges.incomingEdges.empty())
        return false;

    const auto pending = workingSet.find(pruneRef);
    if (pending != workingSet.end())
    {
        const auto asked = pending->second.find(duToPrune);
        if (!hasDuToFinalize && asked != pending->second.end())
            return false;
        if (asked != pending->second.end())
        {
            const InstallEntryIdSet entries = asked->second;
            pending->second.erase(asked);
            pending->second[duToFinalize].insert(entries.begin(), entries.end());
        }
        if (pending->second.empty())
            workingSet.erase(pending);
    }
    children.assign(edges.outgoingEdges.begin(), edges.outgoingEdges.end());
    return true;
}

void RemoveUnprunedRevision(DURevisionIndex& index, const RevisionedID& revision,
                            ObjectModel::ObjectModel objectModel)
{
    const auto revisions = index.unprunedRevisions.find(RefContext(revision.GetRefID(), objectModel));
    if (revisions == index.unprunedRevisions.end())
        return;
    revisions->second.erase(revision);
    if (revisions->second.empty())
        index.unprunedRevisions.erase(revisions);
}

/// False when the texts surely differ for PocoWrapper::icompare too: two ASCII texts
/// (every reference id in practice) that differ other than in ASCII letter case, which is
/// all the case folding there is in ASCII. Spares icompare's two UTF-8 copies.
bool MaySameIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    const auto ascii = [](const std::wstring& text) {
        return std::all_of(text.begin(), text.end(),
                           [](wchar_t c) { return static_cast<std::uint32_t>(c) < 0x80; });
    };
    return !ascii(a) || !ascii(b) || CompareIdStrings(a, b) == 0;
}
} // namespace

void UpdateIndexWithDependentDUs(const RefContext& refContext, const std::wstring& installEntryId,
                                 const RevisionedID& parent, RefContextSet& visitedRefs,
                                 const boost::shared_ptr<IInstallState>& installState,
                                 const boost::shared_ptr<IInstallModelManager>& installModelManager,
                                 const ReportedMissingDUs& reportedMissingDUs, DURevisionIndex& index,
                                 WorkingSet& workingSet, FinalizedRefs& finalizedRefs, const LPDuMap& lpDuMap,
                                 const HighestPatchRevisions& highestPatchRevisions)
{
    const IndexWalk walk{
        installEntryId, visitedRefs,   installState, installModelManager,  reportedMissingDUs, index,
        workingSet,     finalizedRefs, lpDuMap,      highestPatchRevisions};
    // Depth first, in the order a recursive walk would take: nothing is done after a
    // call's children, so pushing them in reverse visits them in their own order.
    std::vector<PendingUse> pending{PendingUse{refContext, parent, nullptr}};
    std::vector<RefID> toVisit;
    while (!pending.empty())
    {
        const PendingUse use = std::move(pending.back());
        pending.pop_back();
        RevisionedID revision;
        RevisionEdges* recorded = nullptr;
        RecordUse(walk, use, revision, toVisit, recorded);
        if (toVisit.empty())
            continue;
        // The children look this revision's record up under the reference its id names:
        // the record just made when that is this use's reference, as it is but for an
        // install state answering a revision of another DU.
        RevisionEdges* const parentEdges =
            recorded && CompareIdStrings(revision.GetRefID().Text(), use.refContext.refId.Text()) == 0
                ? recorded
                : nullptr;
        if (pending.capacity() < pending.size() + toVisit.size())
            pending.reserve(std::max(2 * pending.capacity(), pending.size() + toVisit.size()));
        for (auto next = toVisit.rbegin(); next != toVisit.rend(); ++next)
            pending.push_back(
                PendingUse{RefContext(std::move(*next), use.refContext.objectModel), revision, parentEdges});
    }
}

void CollecteFeatureDUs(const boost::shared_ptr<InstallModel::IFeature>& feature,
                        const std::wstring& installEntryId, RefContextSet& visitedRefs,
                        const boost::shared_ptr<IInstallState>& installState,
                        const boost::shared_ptr<IInstallModelManager>& installModelManager,
                        const ReportedMissingDUs& reportedMissingDUs, DURevisionIndex& index,
                        const HighestPatchRevisions& highestPatchRevisions, bool onlyEnabledInstances,
                        bool logDetails)
{
    const boost::shared_ptr<IInstance> instance = feature->getInstance();
    const boost::shared_ptr<InstallModel::IFeature::FeatureList> children = feature->getChildFeatures();
    if (instance)
    {
        const std::wstring instanceId = instance->getId();
        if (instance->getInstallType() == PatchInstallType)
        {
            if (logDetails)
                InstallLog::Info(L"Skipping instance with installType 'patch' in CollecteFeatureDUs() while "
                                 L"building processed install state.  Install Entry id: " +
                                 installEntryId + L".  Instance id: " + instanceId);
            return;
        }
        if (onlyEnabledInstances)
        {
            const boost::shared_ptr<std::vector<std::wstring>> enabled =
                installState->GetInstances(installEntryId);
            if (std::find(enabled->begin(), enabled->end(), instanceId) == enabled->end())
            {
                if (logDetails)
                    InstallLog::Info(
                        L"Skipping disabled (off) instance while building processed install state.  "
                        L"Install Entry id: " +
                        installEntryId + L".  Instance id: " + instanceId);
                return;
            }
        }
        if (!children->empty())
        {
            InstallLog::Error(L"Unexpected root feature structure -- feature has both an instance and child "
                              L"features.  Feature id: " +
                              feature->getId());
            return;
        }
        // Nothing is decided while the trees are walked, so these stay empty: the walk
        // only records revisions, edges and root references.
        WorkingSet noWorkingSet;
        FinalizedRefs noFinalizedRefs;
        const LPDuMap noLpDuMap;
        const boost::shared_ptr<IInstance::RefIDList> refs = instance->getDURefs();
        for (const RefID& unqualifiedDuRefId : *refs)
        {
            VELMORA_ASSERT_MSG(unqualifiedDuRefId.Locale() != L"*",
                               L"Locale wildcards can only be used in DU refs under patch instances.  "
                               L"Instance id: " +
                                   instanceId);
            const boost::shared_ptr<IInstance::ObjectModelSet> objectModels =
                instance->getDUObjectModels(unqualifiedDuRefId);
            if (!objectModels)
                continue;
            for (const std::wstring& objectModel : *objectModels)
                UpdateIndexWithDependentDUs(
                    RefContext(unqualifiedDuRefId, ObjectModel::FromString(objectModel)), installEntryId,
                    RevisionedID(), visitedRefs, installState, installModelManager, reportedMissingDUs, index,
                    noWorkingSet, noFinalizedRefs, noLpDuMap, highestPatchRevisions);
        }
    }
    // Recursion follows the feature tree, whose depth the product seed reader bounds.
    for (const boost::shared_ptr<InstallModel::IFeature>& child : *children)
        CollecteFeatureDUs(child, installEntryId, visitedRefs, installState, installModelManager,
                           reportedMissingDUs, index, highestPatchRevisions, onlyEnabledInstances,
                           logDetails);
}

void FinalizeDURef(const RevisionedID& duToFinalize, ObjectModel::ObjectModel objectModel,
                   const boost::shared_ptr<IInstallState>& installState,
                   const boost::shared_ptr<IInstallModelManager>& installModelManager,
                   FinalizedRefs& finalizedRefs, WorkingSet& workingSet,
                   const std::set<RevisionedID>& outgoingEdges, bool logDetails)
{
    const RefContext refContext(duToFinalize.GetRefID(), objectModel);
    const bool isCore = IsCoreLocale(duToFinalize.Locale());
    InstallEntryIdSet installEntries;
    GatherReferringEntries(workingSet, refContext, installEntries);
    if (!isCore)
        GatherReferringEntries(
            workingSet, RefContext(GetCoreRefID(duToFinalize.GetResolvedID()), objectModel), installEntries);

    const auto finalized = finalizedRefs.find(refContext);
    if (finalized == finalizedRefs.end())
    {
        if (logDetails)
            InstallLog::Info(L"Finalizing ref " + ContextText(refContext) + L" as: " + duToFinalize.Text());
        const std::wstring folder = installState->GetDUFolder(duToFinalize);
        if (folder.empty())
        {
            InstallLog::Error(L"No DUFolder for du: " + duToFinalize.Text());
            return;
        }
        const boost::shared_ptr<InstallModel::IDeploymentUnit> model =
            installModelManager->GetDUModelForFolder(folder, true);
        if (model)
        {
            const RefID duRefId = model->getId().GetRefID();
            const boost::shared_ptr<InstallModel::IDeploymentUnit::RequiredDUList> required =
                model->getRequiredDUs();
            for (auto dependedDUDataIt = required->begin(); dependedDUDataIt != required->end();
                 ++dependedDUDataIt)
            {
                if (!MaySameIgnoringCase(duRefId.Text(), (*dependedDUDataIt)->getRefId().Text()))
                    continue;
                VELMORA_ASSERT_MSG(
                    PocoWrapper::icompare(duRefId.w_str(), (*dependedDUDataIt)->getRefId().w_str()) != 0,
                    duToFinalize.Text() + L" depends on itself.");
            }
        }
        FinalizationRecord record;
        record.referringInstallEntryIds = installEntries;
        record.finalizationInfo = std::make_pair(duToFinalize, folder);
        finalizedRefs.emplace_hint(finalized, refContext, std::move(record));
    }
    else
    {
        const RevisionedID& previous = finalized->second.finalizationInfo.first;
        VELMORA_ASSERT_AS(CompareRevisions(duToFinalize.Revision(), previous.Revision()) == 0,
                          "CompareRevisions (duToFinalize.Revision (), "
                          "previousFinalizationInfo.first.Revision ()) == 0",
                          L"Attempt to re-finalize at equal or lower revision.  duToFinalize: " +
                              duToFinalize.Text() + L"  previousFinalizationInfo: " + previous.Text());
        finalized->second.referringInstallEntryIds.insert(installEntries.begin(), installEntries.end());
    }

    for (const RevisionedID& dependency : outgoingEdges)
    {
        const RefContext dependencyRef(dependency.GetRefID(), objectModel);
        RevisionedID target = dependency;
        const InstallEntryIdSet* alreadyReferring = nullptr;
        const auto dependencyFinalized = finalizedRefs.find(dependencyRef);
        if (dependencyFinalized != finalizedRefs.end())
        {
            alreadyReferring = &dependencyFinalized->second.referringInstallEntryIds;
            const RevisionedID& finalizedRevision = dependencyFinalized->second.finalizationInfo.first;
            if (CompareVersions(finalizedRevision.Revision(), dependency.Revision()) > 0)
            {
                target = finalizedRevision;
                if (isCore)
                {
                    InstallLog::Error(
                        L"Skipping adding previously finalized revision of outgoing edge to working set.");
                    InstallLog::Error(
                        L"  This should only happen when backtracking has happened earlier in the "
                        L"calculation of the processed install state.  Otherwise this indicates a "
                        L"programming error.");
                    InstallLog::Error(L"  Edge: " + dependency.Text() + L".  Finalized revision: " +
                                      finalizedRevision.Text());
                }
            }
        }
        for (const std::wstring& installEntry : installEntries)
        {
            if (!alreadyReferring || alreadyReferring->count(installEntry) == 0)
                workingSet[dependencyRef][target].insert(installEntry);
        }
    }
}

void PruneOtherRevisions(DURevisionIndex& index, WorkingSet& workingSet, const RevisionedID& finalizedDU,
                         ObjectModel::ObjectModel objectModel)
{
    const RefContext refContext(finalizedDU.GetRefID(), objectModel);
    const auto revisions = index.unprunedRevisions.find(refContext);
    if (revisions == index.unprunedRevisions.end())
        return;
    // A revision equal to the finalized one in the revision order is the finalized DU's own
    // key, whatever its text: pruning it would prune the decision itself.
    std::set<RevisionedID> others;
    for (const auto& revision : revisions->second)
    {
        if (CompareVersions(revision.first.Revision(), finalizedDU.Revision()) != 0)
            others.insert(revision.first);
    }
    for (const RevisionedID& other : others)
    {
        std::set<RevisionedID> parents;
        const auto current = index.unprunedRevisions.find(refContext);
        if (current != index.unprunedRevisions.end())
        {
            const auto edges = current->second.find(other);
            if (edges != current->second.end())
                parents = edges->second.incomingEdges;
        }
        PruneDURef(index, workingSet, finalizedDU, other, parents, objectModel);
    }
}

void PruneDURef(DURevisionIndex& index, WorkingSet& workingSet, const RevisionedID& duToFinalize,
                const RevisionedID& duToPrune, const std::set<RevisionedID>& parents,
                ObjectModel::ObjectModel objectModel)
{
    // One frame per call still descending into what its revision required; a frame's last
    // step (removing its revision) runs after its children, as in a recursive walk.
    struct Frame
    {
        RevisionedID revision;
        std::vector<RevisionedID> children;
        std::size_t next;
    };
    std::vector<Frame> frames;
    const auto enter = [&](const RevisionedID& finalizing, const RevisionedID& pruning,
                           const std::set<RevisionedID>& from) {
        Frame frame{pruning, {}, 0};
        if (StartPruning(index, workingSet, finalizing, pruning, from, objectModel, frame.children))
            frames.push_back(std::move(frame));
    };

    enter(duToFinalize, duToPrune, parents);
    while (!frames.empty())
    {
        Frame& top = frames.back();
        if (top.next < top.children.size())
        {
            const RevisionedID child = top.children[top.next++];
            const std::set<RevisionedID> parent{top.revision};
            enter(RevisionedID(), child, parent);
            continue;
        }
        RemoveUnprunedRevision(index, top.revision, objectModel);
        frames.pop_back();
    }
}
