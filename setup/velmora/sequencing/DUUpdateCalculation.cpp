#include "velmora/sequencing/DUUpdateCalculation.h"

#include "InstallModelImpl/IAFData.h"
#include "InstallModelImpl/IRequiredDUData.h"
#include "PocoWrapper/File.h"
#include "PocoWrapper/String.h"
#include "model/IDUIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/IdSortKey.h"
#include "setuplib/StringUtils.h"
#include "velmora/sequencing/DUActivationLookups.h"
#include "velmora/sequencing/DUDependencyCycleException.h"
#include "velmora/sequencing/Graph.h"
#include "velmora/sequencing/detail/DependencyNodes.h"
#include "velmora/sequencing/detail/RequirementResolver.h"
#include "velmora/sequencing/detail/VertexPlaces.h"

#include <algorithm>
#include <boost/algorithm/string/join.hpp>
#include <boost/make_shared.hpp>
#include <set>
#include <string>
#include <vector>

namespace DUSequencer
{
using namespace InstallModel;
using SequencingDetail::BuildDependencyGraph;
using SequencingDetail::CollectDependencyNodes;
using SequencingDetail::DependencyNode;
using SequencingDetail::RequirementResolver;
using SequencingDetail::SameDependencyEdges;
using SequencingDetail::VertexPlaces;

namespace
{
const wchar_t NoneLine[] = L"  <none>";

bool Contains(const std::set<RevisionedID>& ids, const RevisionedID& id)
{
    return ids.count(id) != 0;
}

bool RootHasActionableElements(const boost::shared_ptr<IRootSequence>& root)
{
    return root && HasActionableElements(root->GetChildElements());
}

/// A DU of default activation whose root sequences hold nothing to run.
bool IsEmptyDefaultActivationDU(const IDeploymentUnit& du)
{
    if (du.getActivationType() != ActivationType::Default)
        return false;
    const boost::shared_ptr<IAFData> content = du.getAFData();
    VELMORA_ASSERT(content.get() != NULL);
    return !RootHasActionableElements(content->GetInstallRootSequence()) &&
           !RootHasActionableElements(content->GetUninstallRootSequence());
}

/// A DU the index does not model is a product DU when its folder holds a product seed.
bool IsProductDU(const IDUIndex& duIndex, const RevisionedID& id)
{
    const std::wstring folder = duIndex.getDURootFolder(id);
    return !folder.empty() && PocoWrapper::File(JoinPath(folder, L"product.seed.xml")).exists();
}

void LogIds(const wchar_t* heading, const std::vector<const RevisionedID*>& ids)
{
    InstallLog::Info(heading);
    for (const RevisionedID* id : ids)
        InstallLog::Info(L"    " + id->Text());
}

const RevisionedID& IdOf(const RevisionedID& id)
{
    return id;
}

const RevisionedID& IdOf(const RevisionedID* id)
{
    return *id;
}

/// The update calculation over both root sequence types; one object per call.
class UpdateCalculation
{
  public:
    UpdateCalculation(SequencingState& uninstallState, SequencingState& installState,
                      ObjectModel::ObjectModel defaultObjectModel)
        : m_types{Type{RootSequenceType::Uninstall, uninstallState, ActivationState(), DependerWalk()},
                  Type{RootSequenceType::Install, installState, ActivationState(), DependerWalk()}},
          m_defaultObjectModel(defaultObjectModel)
    {
        for (Type& type : m_types)
            if (!type.sequencing.resolver)
                type.sequencing.resolver = boost::make_shared<RequirementResolver>(
                    type.sequencing.duIndex, type.sequencing.duIds->size());
    }

    void Run(const std::vector<RevisionedID>& dusToInstall, const std::vector<RevisionedID>& dusToUninstall);

  private:
    /// The vertices of a type's dependency graph as the dependers pass walks them: the
    /// identifier of each and whether some walk reached it, by the vertex's place in the
    /// graph's list. The walks of a shared graph share the places. The reached vertices
    /// are the DUs already activated as dependers.
    class DependerWalk
    {
      public:
        static constexpr std::size_t None = VertexPlaces::None;

        struct Entry
        {
            /// The graph's own identifier of the vertex: the graph keeps it.
            const ResolvedID& id;
            bool reached = false;
            /// What the index finds for the id, once a walk reached the vertex.
            const IDeploymentUnit* du = nullptr;
        };

        /// Every vertex of the graph built from the nodes, not yet reached. The graph keeps
        /// the nodes.
        void Prepare(const Graph::VertexList& vertices, const std::vector<DependencyNode>& nodes);
        /// The place of the vertex of that name; None when none has it.
        std::size_t Find(const std::wstring& name) const
        {
            return m_places->Find(name);
        }
        /// The place of a vertex of the graph.
        std::size_t PlaceOf(const Vertex* vertex) const
        {
            return m_places->PlaceOf(vertex);
        }
        const Vertex* VertexAt(std::size_t place) const
        {
            return m_places->VertexAt(place);
        }
        Entry& EntryAt(std::size_t place)
        {
            return m_entries[place];
        }
        std::size_t Size() const
        {
            return m_entries.size();
        }

      private:
        boost::shared_ptr<const VertexPlaces> m_places;
        std::vector<Entry> m_entries;
    };

    struct Type
    {
        RootSequenceType type;
        SequencingState& sequencing;
        ActivationState activation;
        DependerWalk walk;
        /// The id of every depender the walks reached, in the order reached: each vertex
        /// once, so never more than the graph's vertices. The DUs' own ids, which the index
        /// keeps alive.
        std::vector<IdSortKey> dependersReached = {};
    };

    void CheckForCycles();
    /// Activates what depends on the worklist; activatedBy gets each management DU reached
    /// with the worklist DU that reached it.
    void RunDependersPass(Type& type, const std::set<RevisionedID>& worklist, ActivatedByMap& activatedBy,
                          ResolvedIDSet& skippedIds);
    void RunManagementPass(Type& type, const ActivatedByMap& activatedBy);
    void RunProductManagementPass(Type& type, const std::set<RevisionedID>& worklist,
                                  const ResolvedIDSet& skippedIds);
    void RunStaticPass(Type& type);
    void CalculateClosure(Type& type);
    /// The DUs the ids require, each id's own DU included, into the destination.
    template <class Ids>
    void CollectRequired(Type& type, const Ids& ids, std::vector<const RevisionedID*>& destination);

    Type m_types[2];
    const ObjectModel::ObjectModel m_defaultObjectModel;
    /// Both lists of the delta.
    std::set<RevisionedID> m_deltaIds;
    /// What the previous iteration activated; the delta before the first.
    std::set<RevisionedID> m_newIds;
    /// Management DUs reached as dependers, over all iterations and both types.
    std::set<RevisionedID> m_managementDependerDUIds;
    /// What the current iteration activates, both types together.
    std::set<RevisionedID> m_freshIds;
    /// The ids a closure collects, before they are sorted.
    std::vector<IdSortKey> m_collected;
};

void UpdateCalculation::Run(const std::vector<RevisionedID>& dusToInstall,
                            const std::vector<RevisionedID>& dusToUninstall)
{
    InstallLog::Info(L"Calculating root sequence for updating the current installation");
    m_deltaIds.insert(dusToInstall.begin(), dusToInstall.end());
    m_deltaIds.insert(dusToUninstall.begin(), dusToUninstall.end());
    CheckForCycles();

    InstallLog::Info(L"Performing iterations, activating static and management DUs.");
    m_newIds = m_deltaIds;
    // The worklist is first each type's own targets, then what the previous iteration
    // activated. It points at those sets and is never assigned through: assigning through
    // a reference bound to the targets would overwrite them.
    const std::set<RevisionedID>* worklist = nullptr;
    std::set<RevisionedID> previousFreshIds;
    int iteration = 0;
    while (!m_newIds.empty() || worklist == nullptr || !worklist->empty())
    {
        ++iteration;
        InstallLog::Info(L"Iteration: " + std::to_wstring(iteration));
        m_freshIds.clear();
        for (Type& type : m_types)
        {
            if (iteration == 1)
                worklist = &type.sequencing.targetDUIds;
            InstallLog::Info(L"Processing root sequence type: " + RootSequenceTypeName(type.type));
            ActivatedByMap activatedBy;
            ResolvedIDSet skippedIds;
            RunDependersPass(type, *worklist, activatedBy, skippedIds);
            RunManagementPass(type, activatedBy);
            RunProductManagementPass(type, *worklist, skippedIds);
            RunStaticPass(type);
        }
        for (Type& type : m_types)
            type.sequencing.targetDUIds.insert(m_freshIds.begin(), m_freshIds.end());
        m_newIds = m_freshIds;
        previousFreshIds = m_freshIds;
        worklist = &previousFreshIds;
    }
    InstallLog::Info(L"Done performing iterations.");

    for (Type& type : m_types)
    {
        CalculateClosure(type);
        // Sequencing looks each vertex's DU up again, by the same name in the same index:
        // what no walk reached is found through the state's look-ups too, most of which the
        // closures have made already.
        RequirementResolver& resolver = *type.sequencing.resolver;
        std::vector<const IDeploymentUnit*>& dus = type.sequencing.stateGraphDUs;
        dus.resize(type.walk.Size());
        for (std::size_t place = 0; place < dus.size(); ++place)
        {
            const DependerWalk::Entry& entry = type.walk.EntryAt(place);
            dus[place] = entry.reached ? entry.du : resolver.FindResolved(entry.id);
        }
    }
}

void UpdateCalculation::CheckForCycles()
{
    const boost::shared_ptr<std::vector<DependencyNode>> nodes[2] = {
        boost::make_shared<std::vector<DependencyNode>>(
            CollectDependencyNodes(*m_types[0].sequencing.duIds, *m_types[0].sequencing.duIndex)),
        boost::make_shared<std::vector<DependencyNode>>()};
    // An update mostly moves DUs to new revisions that require what the old ones did: both
    // states then have the same graph, its cycles and order included, and one serves both.
    // The second state's vertices are listed only where the comparison cannot do without
    // them, which it always can when the graphs are the same.
    const bool sameGraph = SameDependencyEdges(*nodes[0], *m_types[1].sequencing.duIds,
                                               *m_types[1].sequencing.duIndex, *nodes[1]);
    for (std::size_t i = 0; i < 2; ++i)
    {
        Type& type = m_types[i];
        const bool shared = i == 1 && sameGraph;
        type.activation.graph = shared ? m_types[0].activation.graph : BuildDependencyGraph(nodes[i]);
        if (type.activation.graph->hasCycles())
        {
            LogCycles(type.activation.graph);
            InstallLog::Error(L"Aborting install.");
            throw DUDependencyCycleException();
        }
        type.sequencing.stateGraph = type.activation.graph;
        // The same vertices under the same names: nothing reached yet in either.
        if (shared)
            type.walk = DependerWalk(m_types[0].walk);
        else
            type.walk.Prepare(*type.activation.graph->GetVertices(), *nodes[i]);
        // A walk reaches each vertex once: the list never grows past this.
        type.dependersReached.reserve(type.walk.Size());
    }
}

void UpdateCalculation::DependerWalk::Prepare(const Graph::VertexList& vertices,
                                              const std::vector<DependencyNode>& nodes)
{
    m_places = boost::make_shared<const VertexPlaces>(vertices, nodes);
    m_entries.clear();
    m_entries.reserve(m_places->Size());
    for (std::size_t place = 0; place < m_places->Size(); ++place)
        m_entries.push_back(Entry{m_places->IdAt(place)});
}

void UpdateCalculation::RunDependersPass(Type& type, const std::set<RevisionedID>& worklist,
                                         ActivatedByMap& activatedBy, ResolvedIDSet& skippedIds)
{
    InstallLog::Info(L"...calculating dependers...");
    const IDUIndex& duIndex = *type.sequencing.duIndex;
    DependerWalk& walk = type.walk;
    RequirementResolver& resolver = *type.sequencing.resolver;
    std::vector<const Vertex*> pending;
    std::vector<DependerWalk::Entry*> reached;
    std::vector<const ResolvedID*> missing;
    for (const RevisionedID& id : worklist)
    {
        const ResolvedID resolvedId = id.GetResolvedID();
        // Only the walk activates, and it names what it reaches by its vertex's identifier:
        // a DU is activated when its vertex was reached.
        const std::size_t start = walk.Find(resolvedId.Text());
        if (start != DependerWalk::None && walk.EntryAt(start).reached)
            continue;
        const boost::shared_ptr<IDeploymentUnit> du = duIndex.getDUForResolvedID(resolvedId);
        if (!du)
        {
            if (!IsProductDU(duIndex, id))
                InstallLog::Error(L"Missing target DU: " + resolvedId.w_str());
            continue;
        }
        if (IsEmptyDefaultActivationDU(*du))
        {
            InstallLog::Info(L"Skipping empty default-activation DU: " + resolvedId.w_str());
            skippedIds.insert(resolvedId);
            continue;
        }
        if (start == DependerWalk::None)
            continue;
        // One walk over all the worklist's DUs: each vertex is entered once, by the first
        // worklist DU that reaches it. A reached DU's dependers were reached along with it
        // (this pass alone activates, always a whole reach), so stopping there loses none.
        reached.clear();
        DependerWalk::Entry& first = walk.EntryAt(start);
        first.reached = true;
        reached.push_back(&first);
        pending.assign(1, walk.VertexAt(start));
        while (!pending.empty())
        {
            const Vertex* vertex = pending.back();
            pending.pop_back();
            for (const Vertex* child : vertex->GetChildren())
            {
                DependerWalk::Entry& entry = walk.EntryAt(walk.PlaceOf(child));
                if (entry.reached)
                    continue;
                entry.reached = true;
                reached.push_back(&entry);
                pending.push_back(child);
            }
        }
        missing.clear();
        for (DependerWalk::Entry* entry : reached)
        {
            const ResolvedID& dependerId = entry->id;
            // The state's resolver answers as the index would, mostly without asking it:
            // the maps' walk looked most references up already.
            entry->du = resolver.FindResolved(dependerId);
            const IDeploymentUnit* const depender = entry->du;
            if (!depender)
            {
                missing.push_back(&dependerId);
                continue;
            }
            const RevisionedID& dependerRevision = depender->idInPlace();
            type.dependersReached.emplace_back(dependerRevision);
            // Only the management pass asks what reached a depender, and only for its own.
            if (depender->getActivationType() == ActivationType::Management)
            {
                activatedBy[dependerRevision].insert(resolvedId);
                m_managementDependerDUIds.insert(dependerRevision);
            }
        }
        // In the order of the names, as the reach of one DU has always been reported.
        std::sort(missing.begin(), missing.end(),
                  [](const ResolvedID* a, const ResolvedID* b) { return a->Text() < b->Text(); });
        for (const ResolvedID* dependerId : missing)
            InstallLog::Error(L"Missing depender DU: " + dependerId->w_str() + L" referenced from du: " +
                              id.w_str());
    }
}

void UpdateCalculation::RunManagementPass(Type& type, const ActivatedByMap& activatedBy)
{
    InstallLog::Info(L"...calculating management DUs...");
    const boost::shared_ptr<IDUIndex>& duIndex = type.sequencing.duIndex;
    const std::set<RevisionedID>& targetDUIds = type.sequencing.targetDUIds;
    ActivatedByMap activatedManagement;
    std::set<RevisionedID> oldSchemaIds;
    for (const RevisionedID& id : m_managementDependerDUIds)
    {
        const boost::shared_ptr<IDeploymentUnit> refDU = duIndex->getDU(id);
        if (!refDU)
            continue;
        VELMORA_ASSERT_AS(refDU->getActivationType() == ActivationType::Management,
                          "refDU->getActivationType () == ActivationType::Management",
                          L"managementDependerDUIds contains a du which isn't a management DU.  Id: " +
                              id.w_str());
        if (Contains(m_deltaIds, id) || Contains(targetDUIds, id))
            continue;
        int schemaVersion = 0;
        VELMORA_ASSERT_MSG(PocoWrapper::NumberParser::tryParse(refDU->getSchemaVersion(), schemaVersion),
                           L"Could not parse integer from schema version tag.  DU id: " + id.w_str());
        ResolvedIDSet triggers;
        if (schemaVersion < 4)
        {
            // Older seeds cannot mark triggers: any target the DU depends on triggers it.
            const auto reached = activatedBy.find(id);
            if (reached != activatedBy.end())
                triggers = reached->second;
            oldSchemaIds.insert(id);
        }
        else
        {
            const boost::shared_ptr<IDeploymentUnit::RequiredDUList> required = refDU->getRequiredDUs();
            for (const boost::shared_ptr<IRequiredDUData>& requirement : *required)
            {
                if (!requirement->getTrigger())
                    continue;
                for (const ObjectModel::ObjectModel objectModel : ObjectModel::All())
                {
                    const boost::shared_ptr<IDeploymentUnit> trigger =
                        duIndex->getDUForObjectModel(requirement->getRefId(), objectModel);
                    if (trigger && Contains(targetDUIds, trigger->getId()))
                        triggers.insert(trigger->getId().GetResolvedID());
                }
            }
        }
        if (!triggers.empty())
            activatedManagement[id] = triggers;
    }

    InstallLog::Info(L"Activated management DUs:");
    if (activatedManagement.empty())
        InstallLog::Info(NoneLine);
    for (const auto& activated : activatedManagement)
    {
        const RevisionedID& id = activated.first;
        InstallLog::Info(L"  " + id.w_str() + FormatActivatedBy(activated.second));
        m_freshIds.insert(id);
        if (!oldSchemaIds.count(id))
            continue;
        for (const ResolvedID& trigger : activated.second)
        {
            const std::vector<ResolvedID> path = FindDependencyPath(id.GetResolvedID(), trigger, duIndex);
            if (path.empty())
            {
                InstallLog::Error(L"    Can't figure out dependency path from " + id.GetResolvedID().w_str() +
                                  L" to " + trigger.w_str());
                continue;
            }
            std::vector<std::wstring> texts;
            for (const ResolvedID& step : path)
                texts.push_back(step.w_str());
            InstallLog::Info(L"    Dependency path (other paths possible): " +
                             boost::algorithm::join(texts, L" - "));
        }
    }
}

void UpdateCalculation::RunProductManagementPass(Type& type, const std::set<RevisionedID>& worklist,
                                                 const ResolvedIDSet& skippedIds)
{
    InstallLog::Info(L"...calculating product management DUs...");
    const SequencingState& sequencing = type.sequencing;
    RevisionedIDSetMap activatedProductManagement;
    for (const RevisionedID& id : worklist)
    {
        const auto products = sequencing.productIdsByDU.find(id);
        if (products == sequencing.productIdsByDU.end())
            continue;
        const std::set<RevisionedID>& affectedProductIds = products->second;
        VELMORA_ASSERT_MSG(!affectedProductIds.empty(),
                           L"Empty product id map entry found for du id: " + id.w_str());
        if (skippedIds.count(id.GetResolvedID()))
        {
            InstallLog::Info(L"Skipping empty default-activation DU: " + id.w_str());
            continue;
        }
        for (const RevisionedID& productId : affectedProductIds)
        {
            const auto managed = sequencing.productManagementDUIdsByProduct.find(productId);
            if (managed == sequencing.productManagementDUIdsByProduct.end())
                continue;
            for (const RevisionedID& managementId : managed->second)
            {
                const boost::shared_ptr<IDeploymentUnit> productManagementDU =
                    sequencing.duIndex->getDU(managementId);
                VELMORA_ASSERT_MSG(productManagementDU,
                                   L"Couldn't find product management du: " + managementId.w_str());
                VELMORA_ASSERT_AS(
                    productManagementDU->getActivationType() == ActivationType::ProductManagement,
                    "productManagementDU->getActivationType () == ActivationType::ProductManagement",
                    L"productManagementDUIds contains a du which isn't a product management DU.  Id: " +
                        managementId.w_str());
                const RevisionedID managementRevision = productManagementDU->getId();
                if (Contains(m_deltaIds, managementRevision) ||
                    Contains(sequencing.targetDUIds, managementRevision))
                    continue;
                activatedProductManagement[managementId].insert(id);
            }
        }
    }

    InstallLog::Info(L"Activated product management DUs:");
    if (activatedProductManagement.empty())
        InstallLog::Info(NoneLine);
    for (const auto& activated : activatedProductManagement)
    {
        InstallLog::Info(L"  " + activated.first.w_str() + FormatActivatedBy(activated.second));
        m_freshIds.insert(activated.first);
    }
}

void UpdateCalculation::RunStaticPass(Type& type)
{
    InstallLog::Info(L"...calculating static DUs...");
    // In the first iteration the new ids are both lists of the delta, so the other
    // type's DUs are looked up in this type's index too.
    const ActivatedByMap staticIds =
        CalculateStaticDUIds(m_newIds, m_deltaIds, type.sequencing.duIndex, m_defaultObjectModel);
    InstallLog::Info(L"Activated static DUs:");
    bool listed = false;
    for (const auto& activated : staticIds)
    {
        if (Contains(type.sequencing.targetDUIds, activated.first))
            continue;
        InstallLog::Info(L"  " + activated.first.w_str() + FormatActivatedBy(activated.second));
        m_freshIds.insert(activated.first);
        listed = true;
    }
    if (!listed)
        InstallLog::Info(NoneLine);
}

template <class Ids>
void UpdateCalculation::CollectRequired(Type& type, const Ids& ids,
                                        std::vector<const RevisionedID*>& destination)
{
    // The closure of AddDUWithRequiredDUs over all ids with one walk memory (a reference
    // looked up in an object model always finds the same DU, so each is walked once),
    // with the DU itself standing for its reference: the index finds a DU by the
    // reference its own id carries, so the two name the same walk. The state's resolver
    // has looked up most requirements already, for the product-management maps' walk or
    // the type's other closure.
    RequirementResolver& resolver = *type.sequencing.resolver;
    const unsigned walk = resolver.NewWalk();
    m_collected.clear();
    const auto collect = [this](const IDeploymentUnit& du) { m_collected.emplace_back(du.idInPlace()); };
    for (const auto& listed : ids)
    {
        const RevisionedID& id = IdOf(listed);
        const ObjectModel::ObjectModel objectModel =
            EffectiveObjectModel(id.ObjectModel(), m_defaultObjectModel);
        if (RequirementResolver::Node* start = resolver.Find(id.GetRefID(), objectModel))
            resolver.Walk(*start, objectModel, walk, collect);
    }
    // In the identifier order, each once: of equal ids the first after sorting is kept, as
    // inserting them into a set in that order would.
    SortUniqueIds(m_collected, false, destination);
}

void UpdateCalculation::CalculateClosure(Type& type)
{
    InstallLog::Info(L"Info for root sequence type: " + RootSequenceTypeName(type.type));
    SequencingState& sequencing = type.sequencing;
    ActivationState& activation = type.activation;
    // In the identifier order, each once: of equal ids the first reached, as inserting them
    // into a set as they were reached would keep.
    SortUniqueIds(type.dependersReached, true, activation.dependerIds);
    CollectRequired(type, activation.dependerIds, activation.dependerDependencyIds);
    CollectRequired(type, sequencing.targetDUIds, activation.targetDependencyIds);
    LogIds(L"DUs that depend on target DUs:", activation.dependerIds);
    LogIds(L"Dependencies of DUs that depend on target DUs:", activation.dependerDependencyIds);
    LogIds(L"Dependencies of target DUs:", activation.targetDependencyIds);
    // What the type sequences: the three lists as one set filled in this order would hold.
    MergeUniqueIds(
        {&activation.targetDependencyIds, &activation.dependerIds, &activation.dependerDependencyIds},
        sequencing.sequencedDUIdsInPlace);
}
} // namespace

void CalculateActivatedDUs(SequencingState& uninstallState, SequencingState& installState,
                           const std::vector<RevisionedID>& dusToInstall,
                           const std::vector<RevisionedID>& dusToUninstall,
                           ObjectModel::ObjectModel defaultObjectModel)
{
    UpdateCalculation(uninstallState, installState, defaultObjectModel).Run(dusToInstall, dusToUninstall);
}
} // namespace DUSequencer
