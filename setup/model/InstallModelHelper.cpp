/*
 * Works out which DUs a feature tree brings and which prerequisites belong to each feature. DU
 * collection flattens the tree to its instances, takes their references per object model, and
 * follows required DUs through the index until nothing new turns up. Prerequisites need two passes
 * in a fixed order: the first maps each feature id to the declaring DUs of its subtree, and the
 * second reads that finished map to resolve references and build the lists. Most results are added
 * to containers the caller passes in, which are not cleared first.
 */
#include "model/InstallModelHelper.h"

#include "InstallModelImpl/IAFData.h"
#include "InstallModelImpl/ISequenceDeclaration.h"
#include "InstallModelImpl/ISequenceRef.h"
#include "InstallModelImpl/Prerequisite.h"
#include "PocoWrapper/String.h"
#include "model/IDeploymentUnit.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"

#include <algorithm>
#include <boost/pointer_cast.hpp>
#include <unordered_set>

using InstallModel::ElementListPtr;
using InstallModel::IDeploymentUnit;
using InstallModel::IDUIndex;
using InstallModel::IFeature;
using InstallModel::IPrerequisite;

namespace
{
// Lists a feature before its descendants and finishes one child's subtree before the next, so the
// order is that of the seed read top to bottom. The feature itself must not be null; null children
// are skipped. The recursion is as deep as the tree.
void AppendSubtree(const boost::shared_ptr<IFeature>& feature, IFeature::FeatureList& features)
{
    features.push_back(feature);
    const boost::shared_ptr<IFeature::FeatureList> children = feature->getChildFeatures();
    if (!children)
        return;
    for (const boost::shared_ptr<IFeature>& child : *children)
    {
        if (child)
            AppendSubtree(child, features);
    }
}

/// The children of a feature; an empty list for a feature that hands out none.
IFeature::FeatureList ChildrenOf(const boost::shared_ptr<IFeature>& feature)
{
    // Null entries are dropped while copying, so the recursive passes below can use each child
    // without a test.
    const boost::shared_ptr<IFeature::FeatureList> children = feature->getChildFeatures();
    IFeature::FeatureList result;
    if (children)
    {
        for (const boost::shared_ptr<IFeature>& child : *children)
        {
            if (child)
                result.push_back(child);
        }
    }
    return result;
}

/// The prerequisites a DU declares; an empty list when its content has none.
InstallModel::ElementList<IPrerequisite> PrerequisitesOf(const boost::shared_ptr<IDeploymentUnit>& du)
{
    // The list is returned by value, but its elements are shared pointers: callers still see the
    // DU's own prerequisite objects, and comparing them by address stays meaningful.
    const boost::shared_ptr<InstallModel::IAFData> content = du->getAFData();
    if (!content || !content->prerequisites)
        return InstallModel::ElementList<IPrerequisite>();
    return *content->prerequisites;
}

// Common part of the two tree-wide collectors, which differ just in whether patch instances take
// part.
void CollectInstances(const boost::shared_ptr<IDUIndex>& duIndex, const boost::shared_ptr<IFeature>& root,
                      const boost::shared_ptr<RevisionedIDSet>& duIds, bool skipPatchInstances)
{
    const boost::shared_ptr<FeatureInstanceList> instances = GetFeatureInstances(root);
    if (skipPatchInstances)
    {
        // Install type 1 is a patch. The instance list was made for this call, so erasing from it
        // leaves the feature tree as it was.
        instances->erase(std::remove_if(instances->begin(), instances->end(),
                                        [](const boost::shared_ptr<IInstance>& instance) {
                                            return instance->getInstallType() == 1;
                                        }),
                         instances->end());
    }
    CollectInstanceDUs(duIndex, *instances, duIds);
}

/// The list of one feature's prerequisites as it is built: each object once, in the
/// order first added.
class PrerequisiteCollector
{
  public:
    // Sameness is the object's address, not its id: two distinct prerequisites with equal ids both
    // stay, while one object reached through several DUs is listed once.
    void Add(const boost::shared_ptr<IPrerequisite>& prerequisite)
    {
        if (m_seen.insert(prerequisite.get()).second)
            m_list->push_back(prerequisite);
    }

    boost::shared_ptr<IFeature::PrerequisiteList> List() const
    {
        return m_list;
    }

  private:
    boost::shared_ptr<IFeature::PrerequisiteList> m_list{new IFeature::PrerequisiteList};
    // Plain pointers are enough here because the list holds a shared pointer to each object, so no
    // address can be freed and reused while the collector lives.
    std::unordered_set<const IPrerequisite*> m_seen;
};

/// A reference resolved: the reference's texts where it has them, the declaration's
/// otherwise, and always the declaration's checks (child elements and condition).
boost::shared_ptr<IPrerequisite> MergeReference(const std::wstring& id, const IPrerequisite& reference,
                                                const IPrerequisite& declaration)
{
    // Only a missing text falls back to the declaration. A text that is present but empty counts
    // as the reference's own and wins.
    const auto pick = [](const InstallModel::WStringPtr& own, const InstallModel::WStringPtr& declared) {
        return own ? own : declared;
    };
    // The result is a new object carrying the referenced id; neither the feature's reference nor
    // the DU's declaration is changed, as both belong to models that others share.
    return boost::shared_ptr<IPrerequisite>(new InstallModel::Prerequisite(
        InstallModel::WStringPtr(new std::wstring(id)), InstallModel::WStringPtr(),
        pick(reference.GetPrerequisiteType(), declaration.GetPrerequisiteType()),
        pick(reference.GetReason(), declaration.GetReason()),
        pick(reference.GetDescription(), declaration.GetDescription()), declaration.GetChildElements(),
        declaration.GetCondition()));
}
} // namespace

// A null root gives an empty list, not a null one, so callers loop over the result without a test.
boost::shared_ptr<IFeature::FeatureList> GetAllFeatures(const boost::shared_ptr<IFeature>& root)
{
    boost::shared_ptr<IFeature::FeatureList> features(new IFeature::FeatureList);
    if (root)
        AppendSubtree(root, *features);
    return features;
}

// Features without an instance leave no gap, so a position in this list says nothing about a
// position in the feature list.
boost::shared_ptr<FeatureInstanceList> GetFeatureInstances(const boost::shared_ptr<IFeature>& root)
{
    boost::shared_ptr<FeatureInstanceList> instances(new FeatureInstanceList);
    const boost::shared_ptr<IFeature::FeatureList> features = GetAllFeatures(root);
    for (const boost::shared_ptr<IFeature>& feature : *features)
    {
        if (boost::shared_ptr<IInstance> instance = feature->getInstance())
            instances->push_back(instance);
    }
    return instances;
}

// Returns the first match in tree order, ignoring case, or null when there is none. An empty id is
// turned away at once, so it cannot match an instance whose own id is empty.
boost::shared_ptr<IFeature> FindFeatureByInstanceId(const boost::shared_ptr<IFeature>& root,
                                                    const std::wstring& instanceId)
{
    if (!root || instanceId.empty())
        return boost::shared_ptr<IFeature>();
    const boost::shared_ptr<IFeature::FeatureList> features = GetAllFeatures(root);
    for (const boost::shared_ptr<IFeature>& feature : *features)
    {
        const boost::shared_ptr<IInstance> instance = feature->getInstance();
        if (instance && PocoWrapper::icompare(instance->getId(), instanceId) == 0)
            return feature;
    }
    return boost::shared_ptr<IFeature>();
}

// Adds the DU and everything it requires, directly or through others. The visited set must stay
// paired with one result set: a DU already visited is not inserted again, so reusing the marks
// with another result set would leave DUs out of it.
void AddDUWithRequiredDUs(const boost::shared_ptr<IDUIndex>& duIndex, const RefID& refId,
                          const boost::shared_ptr<RevisionedIDSet>& duIds,
                          ObjectModel::ObjectModel objectModel, RefContextSet& visited)
{
    VELMORA_ASSERT(duIndex);
    VELMORA_ASSERT(duIds);
    // An explicit stack instead of recursion: a long chain of required DUs must not
    // be limited by the thread's stack. The closure does not depend on the visiting
    // order; requirements are still entered in seed order.
    std::vector<RefID> pending(1, refId);
    while (!pending.empty())
    {
        const RefID reference = pending.back();
        pending.pop_back();
        const boost::shared_ptr<IDeploymentUnit> du = duIndex->getDUForObjectModel(reference, objectModel);
        // A reference the index cannot resolve for this object model is passed over without a
        // message, and the rest of the closure is still collected.
        if (!du)
            continue;
        // The key comes from the DU found, so references that lead to the same DU share one mark.
        // This also ends cycles: when A requires B and B requires A, the second arrival at A finds
        // its mark and pushes nothing.
        const RevisionedID id = du->getId();
        // Keyed by the requested object model: a neutral DU reached for 32 and for 64
        // has its requirements looked up once for each.
        if (!visited.insert(RefContext(id.GetRefID(), objectModel)).second)
            continue;
        duIds->insert(id);
        const boost::shared_ptr<IDeploymentUnit::RequiredDUList> required = du->getRequiredDUs();
        if (!required)
            continue;
        // Pushed back to front because the stack gives the last one first. For requirements B, C
        // the pushes are C, B, so B and all it requires are handled before C.
        for (auto entry = required->rbegin(); entry != required->rend(); ++entry)
        {
            if (*entry)
                pending.push_back((*entry)->getRefId());
        }
    }
}

// Starts with an empty visited set, so the whole closure is walked even if the result set already
// holds some of its DUs; those found again change nothing in the set.
void CollectRequiredDUIds(const boost::shared_ptr<IDUIndex>& duIndex, const RefID& refId,
                          const boost::shared_ptr<RevisionedIDSet>& duIds,
                          ObjectModel::ObjectModel objectModel)
{
    RefContextSet visited;
    AddDUWithRequiredDUs(duIndex, refId, duIds, objectModel, visited);
}

// The same work with the arguments in another order.
void CollectRequiredDUIds(const boost::shared_ptr<RevisionedIDSet>& duIds,
                          const boost::shared_ptr<IDUIndex>& duIndex, const RefID& refId,
                          ObjectModel::ObjectModel objectModel)
{
    CollectRequiredDUIds(duIndex, refId, duIds, objectModel);
}

void CollectInstanceDUs(const boost::shared_ptr<IDUIndex>& duIndex, const FeatureInstanceList& instances,
                        const boost::shared_ptr<RevisionedIDSet>& duIds)
{
    // One visited set serves all the instances: a DU that many features share is expanded once per
    // object model instead of once per feature.
    RefContextSet visited;
    for (const boost::shared_ptr<IInstance>& instance : instances)
    {
        if (!instance)
            continue;
        const boost::shared_ptr<IInstance::RefIDList> refs = instance->getDURefs();
        if (!refs)
            continue;
        for (const RefID& ref : *refs)
        {
            // The readers give a set for every reference they list; one built otherwise
            // without a set brings nothing.
            const boost::shared_ptr<IInstance::ObjectModelSet> models = instance->getDUObjectModels(ref);
            if (!models)
                continue;
            // Each kept object model starts its own walk, since a reference may resolve to a
            // different DU in each. A reference kept for "32" and "64" is looked up twice, and
            // both closures end in the same result set.
            for (const std::wstring& suffix : *models)
                AddDUWithRequiredDUs(duIndex, ref, duIds, ObjectModel::FromString(suffix), visited);
        }
    }
}

// Takes patch instances along with product ones.
void CollectFeatureTreeDUs(const boost::shared_ptr<IDUIndex>& duIndex,
                           const boost::shared_ptr<IFeature>& root,
                           const boost::shared_ptr<RevisionedIDSet>& duIds)
{
    CollectInstances(duIndex, root, duIds, false);
}

// Leaves out what patch instances bring. A DU that a product instance also needs is still
// collected through that instance.
void CollectProductInstanceDUs(const boost::shared_ptr<IDUIndex>& duIndex,
                               const boost::shared_ptr<IFeature>& root,
                               const boost::shared_ptr<RevisionedIDSet>& duIds)
{
    CollectInstances(duIndex, root, duIds, true);
}

// Covers one instance and not the features below it. A null instance adds nothing, and the install
// type is not looked at, so a caller that wants no patch content must test it first.
void CollectFeatureDUs(const boost::shared_ptr<IDUIndex>& duIndex,
                       const boost::shared_ptr<IInstance>& instance,
                       const boost::shared_ptr<RevisionedIDSet>& duIds)
{
    FeatureInstanceList instances;
    if (instance)
        instances.push_back(instance);
    CollectInstanceDUs(duIndex, instances, duIds);
}

boost::shared_ptr<IDeploymentUnit> FindHighestRevisionDU(const RefID& refId,
                                                         const boost::shared_ptr<IDUIndex>& duIndex)
{
    VELMORA_ASSERT(duIndex);
    boost::shared_ptr<IDeploymentUnit> result;
    std::wstring bestRevision;
    for (ObjectModel::ObjectModel model : ObjectModel::All())
    {
        const boost::shared_ptr<IDeploymentUnit> du = duIndex->getDUForObjectModel(refId, model);
        if (!du)
            continue;
        const std::wstring revision = du->getId().Revision();
        // The first DU found is taken without comparing, as there is no revision to compare with
        // yet. After that only a strictly higher revision replaces it: if successive lookups rank
        // 3, 5 and 5, the second DU is returned, so ties go to the object model listed first.
        if (!result || CompareRevisions(revision, bestRevision) > 0)
        {
            result = du;
            bestRevision = revision;
        }
    }
    return result;
}

// Appends matching references in seed order, going down into nested sequences as it meets them.
// Repeats are kept, so an action referenced twice appears twice.
void FindActionRefs(const std::wstring& actionId,
                    const ElementListPtr<InstallModel::IDUSeedElement>& elements,
                    std::vector<boost::shared_ptr<InstallModel::IActionRef>>& actionRefs)
{
    if (!elements)
        return;
    for (const boost::shared_ptr<InstallModel::IDUSeedElement>& element : *elements)
    {
        if (!element)
            continue;
        const InstallModel::SeedElementType type = element->GetType();
        if (type == InstallModel::SeedElementType::ActionRef)
        {
            // A reference without an id can match nothing and is skipped. Action ids are compared
            // without regard to case.
            const auto actionRef = boost::dynamic_pointer_cast<InstallModel::IActionRef>(element);
            const InstallModel::WStringPtr id = actionRef ? actionRef->GetId() : InstallModel::WStringPtr();
            if (id && PocoWrapper::icompare(actionId, *id) == 0)
                actionRefs.push_back(actionRef);
        }
        else if (type == InstallModel::SeedElementType::PropertyElement)
        {
            // Sets a property; holds no action references.
        }
        else if (type == InstallModel::SeedElementType::SequenceDeclaration)
        {
            if (const auto declaration =
                    boost::dynamic_pointer_cast<InstallModel::ISequenceDeclaration>(element))
                FindActionRefs(actionId, declaration->GetChildElements(), actionRefs);
        }
        else if (type == InstallModel::SeedElementType::SequenceRef)
        {
            // The search goes into the elements held by the reference itself; it does not look up
            // the sequence the reference names.
            if (const auto reference = boost::dynamic_pointer_cast<InstallModel::ISequenceRef>(element))
                FindActionRefs(actionId, reference->GetChildElements(), actionRefs);
        }
        else
        {
            // An unknown element is reported and skipped, so the elements after it are still
            // searched.
            InstallLog::Error(L"Unrecognized seed element present in root sequence: " +
                              std::to_wstring(static_cast<int>(type)));
        }
    }
}

void GenerateFeatureIdToPrereqDusMap(const boost::shared_ptr<IFeature>& feature,
                                     FeatureToPrereqDUsMap& featureToPrereqDUs,
                                     const boost::shared_ptr<IDUIndex>& duIndex)
{
    VELMORA_ASSERT(feature);
    VELMORA_ASSERT(duIndex);
    const std::wstring featureId = feature->getId();
    if (featureToPrereqDUs.find(featureId) != featureToPrereqDUs.end())
    {
        // Every map keyed by feature id would silently merge two features: refuse.
        InstallLog::Error(L"Duplicate features with id: " + featureId);
        VELMORA_FAIL(L"Two features of the product have the id " + featureId);
    }
    const boost::shared_ptr<RevisionedIDSet> prereqDUs(new RevisionedIDSet);
    // The set is entered while still empty, before the children are visited, so a descendant
    // repeating this id is caught by the test above. It is filled later through the shared
    // pointer.
    featureToPrereqDUs[featureId] = prereqDUs;

    const boost::shared_ptr<IInstance> instance = feature->getInstance();
    // A patch instance contributes no DUs of its own, but the feature still gets an entry and
    // still gathers those of its children.
    if (instance && instance->getInstallType() != 1)
    {
        const boost::shared_ptr<RevisionedIDSet> featureDUs(new RevisionedIDSet);
        // Brings in required DUs too, so a prerequisite declared deep in the dependency chain
        // still counts for this feature.
        CollectFeatureDUs(duIndex, instance, featureDUs);
        for (const RevisionedID& id : *featureDUs)
        {
            const boost::shared_ptr<IDeploymentUnit> du = duIndex->getDU(id);
            if (!du)
            {
                InstallLog::Warn(L"GenerateFeatureIdToPrereqDusMap: DU not in DUIndex.  Id: " + id.w_str());
                continue;
            }
            // Keeps just the DUs that declare something, which spares the second pass from looking
            // through the others.
            if (!PrerequisitesOf(du).empty())
                prereqDUs->insert(id);
        }
    }

    for (const boost::shared_ptr<IFeature>& child : ChildrenOf(feature))
    {
        GenerateFeatureIdToPrereqDusMap(child, featureToPrereqDUs, duIndex);
        // The recursion has already completed the child's set, so merging it makes this set the
        // union over the whole subtree. With leaves holding {A} and {A, B}, the parent ends with
        // {A, B}.
        const boost::shared_ptr<RevisionedIDSet>& childDUs = featureToPrereqDUs[child->getId()];
        prereqDUs->insert(childDUs->begin(), childDUs->end());
    }
}

// Builds one feature's list from its own prerequisites first, then from the declarations of its
// subtree's DUs. If a feature has a plain P and a reference to "a", and its DUs declare "a" and
// "b", the list is P, the merged "a", then "b".
void CollectFeaturePrerequisites(const boost::shared_ptr<IFeature>& feature,
                                 const FeatureToPrereqDUsMap& featureToPrereqDUs,
                                 FeaturePrereqMap& featurePrereqs, const boost::shared_ptr<IDUIndex>& duIndex)
{
    VELMORA_ASSERT(feature);
    VELMORA_ASSERT(duIndex);
    const std::wstring featureId = feature->getId();
    if (featurePrereqs.find(featureId) != featurePrereqs.end())
    {
        InstallLog::Error(
            L"CollectFeaturePrerequisites: featurePrereqMap already contains a mapping for feature.  Id: " +
            featureId);
    }

    const auto prereqDUs = featureToPrereqDUs.find(featureId);
    // True for an empty set as well. This separates a feature whose DUs declare nothing, which is
    // normal, from one the first pass never entered, which is logged.
    const bool hasPrereqDUs = prereqDUs != featureToPrereqDUs.end() && prereqDUs->second;
    // The DUs of the feature's subtree that declare prerequisites, in identifier order.
    std::vector<boost::shared_ptr<IDeploymentUnit>> declaringDUs;
    if (hasPrereqDUs)
    {
        for (const RevisionedID& id : *prereqDUs->second)
        {
            const boost::shared_ptr<IDeploymentUnit> du = duIndex->getDU(id);
            if (du)
                declaringDUs.push_back(du);
            else
                InstallLog::Warn(L"CollectFeaturePrerequisites: DU not in DUIndex.  Id: " + id.w_str());
        }
    }
    const std::wstring notInMap =
        L"CollectFeaturePrerequisites: Feature not in featureToPrereqDUsMap.  Id: " + featureId;

    PrerequisiteCollector result;
    std::set<std::wstring> referencedIds;
    const boost::shared_ptr<IFeature::PrerequisiteList> own = feature->getPrerequisites();
    if (own)
    {
        for (const boost::shared_ptr<IPrerequisite>& prerequisite : *own)
        {
            if (!prerequisite)
                continue;
            const InstallModel::WStringPtr ref = prerequisite->GetRef();
            if (!ref)
            {
                result.Add(prerequisite);
                continue;
            }
            // Noted before the lookup, so the later loop leaves out declarations with this id
            // whatever the lookup finds. Otherwise a resolved one would be listed twice, merged
            // and in its declared form.
            referencedIds.insert(*ref);
            if (!hasPrereqDUs)
            {
                InstallLog::Error(notInMap);
                continue;
            }
            std::vector<boost::shared_ptr<IPrerequisite>> matches;
            for (const boost::shared_ptr<IDeploymentUnit>& du : declaringDUs)
            {
                for (const boost::shared_ptr<IPrerequisite>& declared : PrerequisitesOf(du))
                {
                    const InstallModel::WStringPtr id =
                        declared ? declared->GetId() : InstallModel::WStringPtr();
                    // The match is exact, including case. Matches are counted by object, so one
                    // declaration reached twice counts once, while separate declarations of the
                    // same id in two DUs make the reference ambiguous.
                    if (id && *id == *ref &&
                        std::find(matches.begin(), matches.end(), declared) == matches.end())
                        matches.push_back(declared);
                }
            }
            if (matches.empty())
            {
                InstallLog::Error(L"CollectFeaturePrerequisites: No prereq with id: " + *ref +
                                  L", referenced from feature: " + featureId);
            }
            else if (matches.size() > 1)
            {
                InstallLog::Error(L"CollectFeaturePrerequisites: multiple prereqs with id: " + *ref +
                                  L", referenced from feature: " + featureId);
            }
            else
            {
                // Only a single match is merged; with none or several the error is logged and the
                // reference adds nothing to the list.
                result.Add(MergeReference(*ref, *prerequisite, *matches.front()));
            }
        }
    }

    if (!hasPrereqDUs)
        InstallLog::Error(notInMap);
    for (const boost::shared_ptr<IDeploymentUnit>& du : declaringDUs)
    {
        for (const boost::shared_ptr<IPrerequisite>& declared : PrerequisitesOf(du))
        {
            if (!declared)
                continue;
            const InstallModel::WStringPtr id = declared->GetId();
            // A declaration without an id cannot be the target of a reference, so it is taken as
            // it stands. The others are taken unless this feature refers to them.
            if (!id || referencedIds.find(*id) == referencedIds.end())
                result.Add(declared);
        }
    }
    // Stored even when empty, so a feature that was visited has a list and not a null pointer. An
    // earlier list under the same id is replaced.
    featurePrereqs[featureId] = result.List();

    // Each child builds its list from its own map entry. Declarations of a child's DUs thus appear
    // for its ancestors too, whereas a feature's own prerequisites are not handed to its children.
    for (const boost::shared_ptr<IFeature>& child : ChildrenOf(feature))
        CollectFeaturePrerequisites(child, featureToPrereqDUs, featurePrereqs, duIndex);
}

// A null root leaves the caller's map untouched. Otherwise every feature of the tree gets an entry
// in it.
void BuildFeaturePrerequisites(const boost::shared_ptr<IFeature>& root, FeaturePrereqMap& featurePrereqs,
                               const boost::shared_ptr<IDUIndex>& duIndex)
{
    if (!root)
        return;
    FeatureToPrereqDUsMap featureToPrereqDUs;
    // This pass must cover the whole tree before the next begins, because a feature's set is
    // complete only once its last descendant has been merged.
    GenerateFeatureIdToPrereqDusMap(root, featureToPrereqDUs, duIndex);
    CollectFeaturePrerequisites(root, featureToPrereqDUs, featurePrereqs, duIndex);
}
