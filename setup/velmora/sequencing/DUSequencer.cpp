/*
 * Merges the seed sequences of many DUs into one uninstall and one install root sequence.
 * CalculateRootSequences sets up a SequencingState per side, fills in the DUs to sequence, and
 * hands each side to SequenceDUs, which orders them by dependency graph and merges them one by
 * one. Merging runs through PopulateRootSequenceFromFirstDU into the recursive ConvertChildElems.
 * A SequenceMap shared by the DUs of one root sequence lets a later DU put elements into a
 * sequence an earlier one declared, so the dependency order must hold; a cycle therefore ends the
 * run before any merging.
 */
#include "velmora/sequencing/DUSequencer.h"

#include "InstallModelImpl/IAFData.h"
#include "InstallModelImpl/IActionDeclaration.h"
#include "InstallModelImpl/IActionRef.h"
#include "InstallModelImpl/ISequenceDeclaration.h"
#include "InstallModelImpl/ISequenceRef.h"
#include "InstallModelImpl/MutableResultSequence.h"
#include "InstallModelImpl/ResultAction.h"
#include "InstallModelImpl/RootSequence.h"
#include "PocoWrapper/String.h"
#include "model/IDUIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IInstallDelta.h"
#include "model/IProcessedInstallState.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "velmora/sequencing/DUActivationLookups.h"
#include "velmora/sequencing/DUDependencyGraph.h"
#include "velmora/sequencing/DUUpdateCalculation.h"
#include "velmora/sequencing/Graph.h"
#include "velmora/sequencing/detail/RequirementResolver.h"
#include "velmora/sequencing/detail/SeedElementCast.h"

#include <boost/make_shared.hpp>
#include <set>
#include <tuple>
#include <utility>

namespace DUSequencer
{
using namespace InstallModel;
using SequencingDetail::As;

namespace
{
/// The default sequence an action takes in a root sequence of an unknown type; a
/// sequence of this name is never used as a destination.
const wchar_t InvalidSequence[] = L"!@#$INVALID_SEQUENCE";

/// An attribute that names something: present and not empty.
bool IsSet(const WStringPtr& text)
{
    return text && !text->empty();
}

using InstallModel::TextOrEmpty;

/// The results bound for each destination list, in the order the lists were first met.
class PendingInsertions
{
  public:
    void Add(const ElementListPtr<IDUSeedElement>& destination,
             const boost::shared_ptr<IDUSeedElement>& element)
    {
        // Lists are matched by pointer, not by content: two empty lists of different sequences are
        // two destinations.
        for (auto& entry : m_blocks)
            if (entry.first == destination)
            {
                entry.second.push_back(element);
                return;
            }
        m_blocks.emplace_back(destination, ElementList<IDUSeedElement>{element});
    }

    /// Each block in one piece: at the end of its list for install, at the beginning
    /// otherwise, so later DUs follow earlier ones when installing and precede them when
    /// uninstalling.
    void InsertAll(RootSequenceType type) const
    {
        // With A in the list and B, C in the block, install gives A, B, C and uninstall gives B,
        // C, A. The block keeps its inner order either way.
        for (const auto& entry : m_blocks)
        {
            // The list belongs to a sequence already in the tree, so inserting through the shared
            // pointer changes that sequence itself.
            ElementList<IDUSeedElement>& list = *entry.first;
            if (type == RootSequenceType::Install)
                list.insert(list.end(), entry.second.begin(), entry.second.end());
            else
            {
                // An unknown type is only reported; its block still goes in at the beginning.
                if (type != RootSequenceType::Uninstall)
                    InstallLog::Error(L"ConvertChildElems: Unknown root sequence type.");
                list.insert(list.begin(), entry.second.begin(), entry.second.end());
            }
        }
    }

  private:
    std::vector<std::pair<ElementListPtr<IDUSeedElement>, ElementList<IDUSeedElement>>> m_blocks;
};

/// The default sequence of the action for the type, or the invalid marker.
WStringPtr DefaultSequenceOf(const IActionDeclaration& declaration, RootSequenceType type)
{
    // A value outside the two cases falls through to the marker. The getters' result is passed on
    // unchecked, so callers have to test it for null and empty before use.
    switch (type)
    {
    case RootSequenceType::Install:
        return declaration.GetDefaultInstallSequence();
    case RootSequenceType::Uninstall:
        return declaration.GetDefaultUninstallSequence();
    }
    return boost::make_shared<std::wstring>(InvalidSequence);
}

/// Where an attached action goes: the own list of its default sequence, or null (after
/// its error lines) when it has none that can be used.
ElementListPtr<IDUSeedElement> AttachedActionDestination(const IActionRef& reference,
                                                         const IActionDeclaration& declaration,
                                                         RootSequenceType type, const RevisionedID& sourceDU,
                                                         const boost::shared_ptr<IDUIndex>& duIndex,
                                                         SequenceMap& sequenceMap)
{
    const std::wstring actionId = TextOrEmpty(reference.GetId());
    const WStringPtr sequenceName = DefaultSequenceOf(declaration, type);
    // Has to come before the marker test, which dereferences the name.
    if (!IsSet(sequenceName))
    {
        InstallLog::Error(L"ConvertChildElems: Action ref has no default sequence: " + actionId);
        InstallLog::Error(L"   Source DU: " + sourceDU.w_str());
        return ElementListPtr<IDUSeedElement>();
    }
    // The marker is caught here so that it never reaches the sequence search as if it were a real
    // name.
    if (*sequenceName == InvalidSequence)
    {
        InstallLog::Error(L"ConvertChildElems: Unknown root sequence type.");
        InstallLog::Error(L"   Source DU: " + sourceDU.w_str());
        return ElementListPtr<IDUSeedElement>();
    }
    const boost::shared_ptr<MutableResultSequence> sequence =
        FindDestinationSequence(sequenceMap, *sequenceName, type, sourceDU, duIndex);
    if (!sequence)
    {
        InstallLog::Error(L"ConvertChildElems: Dropping action " + actionId);
        InstallLog::Error(L"   No destination sequence: " + *sequenceName);
        return ElementListPtr<IDUSeedElement>();
    }
    // This is the list held by the sequence in the map, not a copy, so what is added to it shows
    // up wherever that sequence was placed.
    return sequence->GetOwnElements();
}

/// Where an attached sequence declaration goes: before the sequence its before reference
/// names, else after the one its after reference names, else the given destination
/// (after its error lines); null (after its error lines) when the named sequence is
/// missing.
ElementListPtr<IDUSeedElement> AttachedDeclarationDestination(
    const ISequenceDeclaration& declaration, const ElementListPtr<IDUSeedElement>& destination,
    RootSequenceType type, const RevisionedID& sourceDU, const boost::shared_ptr<IDUIndex>& duIndex,
    SequenceMap& sequenceMap)
{
    const std::wstring declarationId = TextOrEmpty(declaration.GetId());
    const WStringPtr before = declaration.GetBefore();
    const WStringPtr after = declaration.GetAfter();
    // Unlike a reference that cannot be found, a missing one does not drop the declaration: it
    // lands in the given destination after the error lines.
    if (!IsSet(before) && !IsSet(after))
    {
        InstallLog::Error(L"ConvertChildElems: Top-level sequence declaration missing before/after ref.");
        InstallLog::Error(L"  Sequence declarations must be scheduled with respect to other sequences (using "
                          L"before/after or nesting within another sequence).");
        InstallLog::Error(L"   Source DU: " + sourceDU.w_str());
        InstallLog::Error(L"   Declaration id: " + declarationId);
        return destination;
    }
    // Before wins when both are given.
    const bool isBefore = IsSet(before);
    // Past the check above at least one of the two is set, so after is dereferenced only when it
    // holds a name.
    const std::wstring& name = isBefore ? *before : *after;
    const boost::shared_ptr<MutableResultSequence> sequence =
        FindDestinationSequence(sequenceMap, name, type, sourceDU, duIndex);
    if (!sequence)
    {
        InstallLog::Error(L"ConvertChildElems: Dropping sequence " + declarationId);
        InstallLog::Error((isBefore ? L"   No destination sequence for before ref: "
                                    : L"   No destination sequence for after ref: ") +
                          name);
        return ElementListPtr<IDUSeedElement>();
    }
    // The declaration joins the named sequence's own before or after list, not the list of that
    // sequence's parent. It therefore moves along with the named sequence and needs no search for
    // the parent.
    return isBefore ? sequence->GetBeforeElements() : sequence->GetAfterElements();
}

/// The type's working record: the state's index and DUs, the delta's list as targets,
/// and the product-management maps.
SequencingState MakeSequencingState(const boost::shared_ptr<IProcessedInstallState>& state,
                                    const std::vector<RevisionedID>& deltaList,
                                    const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    // The order of these steps matters: the resolver needs the index and the DU count, and the map
    // calculation dereferences the resolver.
    SequencingState sequencing;
    sequencing.duIndex = state->GetDUIndex();
    sequencing.duIds = state->GetRevisionedDUIds();
    // The targets become a set, so an id listed twice in the delta counts once and SequenceDUs can
    // test membership directly.
    sequencing.targetDUIds.insert(deltaList.begin(), deltaList.end());
    // The maps' walk over the installed instances' DUs is the first user of the state's
    // requirement look-ups; an update's closures reuse them.
    sequencing.resolver = boost::make_shared<SequencingDetail::RequirementResolver>(sequencing.duIndex,
                                                                                    sequencing.duIds->size());
    std::tie(sequencing.productManagementDUIdsByProduct, sequencing.productIdsByDU) =
        CalculateProductManagementMaps(state, modelManager, *sequencing.resolver);
    return sequencing;
}

/// Fails the process on a cycle of the graph, after the cycle report.
void FailOnCycles(const boost::shared_ptr<Graph>& graph)
{
    // Returning normally means the graph has no cycle, which SequenceDUs relies on when it treats
    // component numbers as vertex positions.
    if (!graph->hasCycles())
        return;
    LogCycles(graph);
    VELMORA_FAIL(L"Unrecoverable error.  Aborting install.");
}

/// True when the DUs an update calculation found to sequence that the index models are
/// exactly the state's DUs that it models. Their dependency graph is then the state's: a
/// graph has a vertex for each modelled DU only, and leaves out the edges to names without
/// a vertex.
bool SequencesEveryModelledDU(const SequencingState& sequencing)
{
    // The index decides whether a difference between the two lists matters. With state A, B, C and
    // sequenced A, C, the id B is looked up: if the index has a DU for it the answer is false,
    // otherwise B has no vertex and the comparison goes on.
    const IDUIndex& duIndex = *sequencing.duIndex;
    // Both lists are in the identifier order: one pass over the two, and only an id that
    // one of them lacks is looked up.
    auto state = sequencing.duIds->begin();
    const auto stateEnd = sequencing.duIds->end();
    auto sequenced = sequencing.sequencedDUIdsInPlace.begin();
    const auto sequencedEnd = sequencing.sequencedDUIdsInPlace.end();
    while (state != stateEnd || sequenced != sequencedEnd)
    {
        // The state's id is missing from the sequenced ones, because it is the smaller or because
        // those have run out. The end tests stand first so that neither iterator is dereferenced
        // past its end.
        if (sequenced == sequencedEnd || (state != stateEnd && *state < **sequenced))
        {
            if (duIndex.getDU(*state++))
                return false;
        }
        else if (state == stateEnd || **sequenced < *state)
        {
            // The reverse case, an id to sequence that the state lacks. The double dereference is
            // needed because the sequenced list holds pointers to ids.
            if (duIndex.getDU(**sequenced++))
                return false;
        }
        else
        {
            ++state;
            ++sequenced;
        }
    }
    return true;
}

/// Merges the DUs to sequence into the root sequence in dependency order, listing each
/// in duIds and each target (every DU in direct mode) in targetDUIds. The last reader of
/// the DUs to sequence: it takes them over for the graph, leaving the set empty.
void SequenceDUs(SequencingState& sequencing, bool directMode, RootSequence& root,
                 std::set<RevisionedID>& duIds, std::set<RevisionedID>& targetDUIds)
{
    // Only an update calculation gives the state's graph, and its DUs to sequence in place.
    const bool updated = sequencing.stateGraph != nullptr;
    // An update that touches the whole state orders it by the graph it already has.
    const bool byStateGraph = updated && SequencesEveryModelledDU(sequencing);
    // Null in direct mode, where the branch below builds a graph from sequencedDUIds.
    boost::shared_ptr<Graph> graph = sequencing.stateGraph;
    // The hint at end() keeps the copying cheap, as the ids arrive in ascending order and each
    // belongs at the end of the set.
    if (!byStateGraph)
    {
        // An update's ids are copied only for a graph of their own.
        if (updated)
            for (const RevisionedID* id : sequencing.sequencedDUIdsInPlace)
                sequencing.sequencedDUIds.insert(sequencing.sequencedDUIds.end(), *id);
        graph = BuildDUDependencyGraph(
            boost::make_shared<std::set<RevisionedID>>(std::move(sequencing.sequencedDUIds)),
            sequencing.duIndex);
    }
    // Component numbers start at 1 and rise along the vertex list, so the last vertex carries
    // their count: five vertices without a cycle give 5, and the loop below visits positions 0 to
    // 4.
    const boost::shared_ptr<Graph::VertexList> vertices = graph->GetVertices();
    // Without cycles every component is one vertex, in dependency order.
    const int components = vertices->empty() ? 0 : vertices->back()->GetComponent();
    // Has to run before the loop. Two of five vertices in one cycle would leave four components,
    // so a loop over components that indexes vertices would miss the last DU.
    FailOnCycles(graph);
    // One map per root sequence. The keys do not tell install from uninstall, so a map shared by
    // both would mix up sequences of the same DU and id.
    SequenceMap sequenceMap;
    for (int i = 0; i < components; ++i)
    {
        // The vertex name is the text of a resolved id, which is why it can be turned back into a
        // ResolvedID for the index below.
        const std::wstring& name = (*vertices)[i]->GetName();
        VELMORA_ASSERT_AS(!name.empty(), "!nextResolvedDUIdStr.empty ()", L"");
        // The update calculation found the DUs of the vertices it reached already.
        const IDeploymentUnit* nextDU = nullptr;
        // stateGraphDUs runs parallel to the vertices of the state's graph, so its positions mean
        // nothing for a graph built here. It may be shorter than the vertex list or hold null;
        // both cases fall back to the index.
        if (byStateGraph && static_cast<std::size_t>(i) < sequencing.stateGraphDUs.size())
            nextDU = sequencing.stateGraphDUs[static_cast<std::size_t>(i)];
        // The raw pointer comes from a temporary shared pointer, so its use in this round depends
        // on the index keeping the DU.
        if (!nextDU)
            nextDU = sequencing.duIndex->getDUForResolvedID(ResolvedID(name)).get();
        VELMORA_ASSERT_MSG(nextDU, L"Internal error.  No du with id: " + name);
        const RevisionedID id = nextDU->getId();
        InstallLog::Info(L"Sequencing DU: " + id.w_str());
        // The other DUs bring only their sequences, for the targets' elements to go into.
        bool isTarget = directMode || sequencing.targetDUIds.count(id) != 0;
        duIds.insert(id);
        if (isTarget)
            targetDUIds.insert(id);
        // Only the DU at position 0 puts its top-level elements straight into the root. Later ones
        // are attached, meaning their elements look for a place in sequences that the DUs before
        // them have put in the map.
        PopulateRootSequenceFromFirstDU(nextDU->getAFData(), root, i == 0, isTarget, sequencing.duIndex,
                                        sequenceMap);
    }
}

void FindActionDeclarationsHelper(const std::wstring& actionId, const RevisionedID& duId,
                                  const boost::shared_ptr<IDUIndex>& duIndex,
                                  ElementList<IActionDeclaration>& result, std::set<RevisionedID>& visited,
                                  ObjectModel::ObjectModel objectModel)
{
    // Ends cycles and keeps a DU that is reached over two paths from adding its declarations
    // twice, which would look like an ambiguous reference.
    if (!visited.insert(duId).second)
        return;
    const boost::shared_ptr<IDeploymentUnit> du = duIndex->getDU(duId);
    if (!du)
    {
        InstallLog::Error(L"No DU with this name: " + duId.w_str());
        return;
    }
    const boost::shared_ptr<IAFData> content = du->getAFData();
    const boost::shared_ptr<IDeploymentUnit::RequiredDUList> required = du->getRequiredDUs();
    VELMORA_ASSERT(content.get() != NULL);
    VELMORA_ASSERT(required.get() != NULL);
    // A match does not end the search, since the caller reports ambiguity from the full list. A
    // DU's own declarations are added before those of the DUs it requires, so the front of the
    // list comes from the first match in depth-first order.
    for (const boost::shared_ptr<IActionDeclaration>& declaration : *content->GetActionDeclarations())
        if (PocoWrapper::icompare(TextOrEmpty(declaration->GetId()), actionId) == 0)
            result.push_back(declaration);
    // The same object model is used all the way down. A requirement without a DU for it is skipped
    // silently, because FindActionDeclarations may search again with another model.
    for (const boost::shared_ptr<IRequiredDUData>& requirement : *required)
    {
        const boost::shared_ptr<IDeploymentUnit> dependency =
            duIndex->getDUForObjectModel(requirement->getRefId(), objectModel);
        if (dependency)
            FindActionDeclarationsHelper(actionId, dependency->getId(), duIndex, result, visited,
                                         objectModel);
    }
}

/// Collects the declarations of that name in the list, at any depth.
void CollectSequenceDeclarations(const std::wstring& sequenceName,
                                 const ElementListPtr<IDUSeedElement>& elements,
                                 ElementList<ISequenceDeclaration>& result)
{
    // An outer declaration is added before the ones nested in it, so the front of the result is
    // the first in document order.
    for (const boost::shared_ptr<IDUSeedElement>& element : *elements)
    {
        VELMORA_ASSERT(element.get() != NULL);
        switch (element->GetType())
        {
        case SeedElementType::ActionRef:
        case SeedElementType::PropertyElement:
            break;
        case SeedElementType::RootSequence:
            CollectSequenceDeclarations(sequenceName, As<IRootSequence>(element)->GetChildElements(), result);
            break;
        case SeedElementType::SequenceDeclaration: {
            const boost::shared_ptr<ISequenceDeclaration> declaration = As<ISequenceDeclaration>(element);
            // The name is compared without regard to case. The descent goes on after a match, so a
            // nested declaration of the same name is collected too and counts towards ambiguity.
            if (PocoWrapper::icompare(TextOrEmpty(declaration->GetId()), sequenceName) == 0)
                result.push_back(declaration);
            CollectSequenceDeclarations(sequenceName, declaration->GetChildElements(), result);
            break;
        }
        case SeedElementType::SequenceRef:
            // A reference is never a match itself, but declarations can sit among its children.
            CollectSequenceDeclarations(sequenceName, As<ISequenceRef>(element)->GetChildElements(), result);
            break;
        default:
            InstallLog::Error(L"FindSequenceDeclarationHelper: Unhandled seed element type.");
            break;
        }
    }
}

/// Searches one DU and, through its required DUs, every DU in reach; false when the
/// index holds no DU of that id. The memo ends cycles: each DU is searched once.
bool FindSequenceDeclarationHelper(const std::wstring& sequenceName, RootSequenceType type,
                                   const ResolvedID& id, const boost::shared_ptr<IDUIndex>& duIndex,
                                   ElementList<ISequenceDeclaration>& result,
                                   std::map<ResolvedID, bool>& memo)
{
    // A second visit adds nothing to the result and only repeats whether the index holds the DU.
    const auto known = memo.find(id);
    if (known != memo.end())
        return known->second;
    const boost::shared_ptr<IDeploymentUnit> du = duIndex->getDUForResolvedID(id);
    if (!du)
    {
        memo[id] = false;
        return false;
    }
    // Set before the required DUs are searched: with A requiring B and B requiring A, the way back
    // to A finds this entry and stops instead of recursing without end.
    memo[id] = true;

    const boost::shared_ptr<IAFData> content = du->getAFData();
    const boost::shared_ptr<IDeploymentUnit::RequiredDUList> required = du->getRequiredDUs();
    VELMORA_ASSERT(content.get() != NULL);
    VELMORA_ASSERT(required.get() != NULL);
    boost::shared_ptr<IRootSequence> root;
    if (type == RootSequenceType::Install)
        root = content->GetInstallRootSequence();
    else if (type == RootSequenceType::Uninstall)
        root = content->GetUninstallRootSequence();
    else
    {
        InstallLog::Error(L"FindSequenceDeclarationHelper: Unknown root sequence type.");
        // True means that the DU exists, not that a declaration was found; false here would make
        // the caller report a missing dependency.
        return true;
    }
    if (!root)
    {
        InstallLog::Error(L"Couldn't get root sequence for DU: " + id.w_str());
        return true;
    }
    CollectSequenceDeclarations(sequenceName, root->GetChildElements(), result);

    const std::wstring suffix = id.ObjectModel();
    const ObjectModel::ObjectModel objectModel = ObjectModel::FromString(suffix);
    for (const boost::shared_ptr<IRequiredDUData>& requirement : *required)
    {
        const RefID reference = requirement->getRefId();
        // A required DU is named without its object model, so each call joins the name with one
        // variant and searches that DU and what it requires.
        const auto search = [&](const wchar_t* candidate) {
            return FindSequenceDeclarationHelper(sequenceName, type, ResolvedID(reference, candidate),
                                                 duIndex, result, memo);
        };
        bool found = false;
        if (objectModel == ObjectModel::nu)
        {
            // A neutral DU may stand on any variant: the 64-bit one is searched only when
            // the 32-bit one added nothing.
            found = search(L"nu");
            if (!found)
            {
                // The size before the 32-bit search tells whether it added a declaration; its
                // return value cannot, as it only says that the DU exists.
                const std::size_t count = result.size();
                found = search(L"32");
                // The search stands left of the || so that it runs even when found is already
                // true, and found on the right keeps the 32-bit success. With a 32-bit DU that
                // adds nothing and no 64-bit DU, found stays true and no error is logged.
                if (result.size() == count)
                    found = search(L"64") || found;
            }
        }
        else
        {
            // A DU of a fixed variant looks for its own variant first and falls back to a neutral
            // one; it does not try the other bit width.
            found = search(suffix.c_str());
            if (!found)
                found = search(L"nu");
        }
        // A missing dependency is only logged, and the search goes on with the next requirement.
        if (!found)
            InstallLog::Error(
                L"FindSequenceDeclarationHelper: No DU dependency with this unqualified name: " +
                reference.w_str() + L" / current object model: " + suffix);
    }
    return true;
}
} // namespace

CalculatedRootSequences CalculateRootSequences(const boost::shared_ptr<IInstallDelta>& installDelta,
                                               const boost::shared_ptr<IProcessedInstallState>& currentState,
                                               const boost::shared_ptr<IProcessedInstallState>& targetState,
                                               ObjectModel::ObjectModel defaultObjectModel,
                                               const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    VELMORA_ASSERT(installDelta.get() != NULL);
    VELMORA_ASSERT(currentState.get() != NULL);
    VELMORA_ASSERT(targetState.get() != NULL);
    CalculatedRootSequences result;
    // The results are created before the calculation, so the caller gets empty sequences and sets,
    // not null pointers, when a side has nothing to do.
    result.uninstallRootSequence =
        boost::make_shared<RootSequence>(RootSequenceType::Uninstall, boost::make_shared<RevisionedID>());
    result.uninstallDUIds = boost::make_shared<std::set<RevisionedID>>();
    result.uninstallTargetDUIds = boost::make_shared<std::set<RevisionedID>>();
    result.installRootSequence =
        boost::make_shared<RootSequence>(RootSequenceType::Install, boost::make_shared<RevisionedID>());
    result.installDUIds = boost::make_shared<std::set<RevisionedID>>();
    result.installTargetDUIds = boost::make_shared<std::set<RevisionedID>>();

    const boost::shared_ptr<std::vector<RevisionedID>> dusToUninstall = installDelta->GetDUsToUninstall();
    const boost::shared_ptr<std::vector<RevisionedID>> dusToInstall = installDelta->GetDUsToInstall();
    VELMORA_ASSERT(dusToUninstall.get() != NULL);
    VELMORA_ASSERT(dusToInstall.get() != NULL);
    // Removal is worked out against the state being left, installation against the state being
    // reached, so each side looks up DUs in the index that belongs to its own list.
    SequencingState uninstallState = MakeSequencingState(currentState, *dusToUninstall, modelManager);
    SequencingState installState = MakeSequencingState(targetState, *dusToInstall, modelManager);

    // A list as long as its whole state (a first install, a complete removal) is taken
    // as it is; anything else updates an installation and activates further DUs.
    const bool updateMode = dusToUninstall->size() != uninstallState.duIds->size() &&
                            dusToInstall->size() != installState.duIds->size();
    // On a first install the current state and the uninstall list are both empty, 0 equals 0, and
    // direct mode applies. Removing 2 of 10 DUs while installing 3 of 11 differs on both sides and
    // is an update. One matching side is enough for direct mode on both.
    if (updateMode)
        CalculateActivatedDUs(uninstallState, installState, *dusToInstall, *dusToUninstall,
                              defaultObjectModel);
    else
        for (SequencingState* sequencing : {&uninstallState, &installState})
            sequencing->sequencedDUIds = sequencing->targetDUIds;

    // Runs after the choice above has filled the DUs to sequence. Direct mode is passed on so that
    // each of them counts as a target and brings its actions as well as its sequences.
    SequenceDUs(uninstallState, !updateMode, *result.uninstallRootSequence, *result.uninstallDUIds,
                *result.uninstallTargetDUIds);
    SequenceDUs(installState, !updateMode, *result.installRootSequence, *result.installDUIds,
                *result.installTargetDUIds);
    return result;
}

void CheckDUDependencyCycles(const boost::shared_ptr<IProcessedInstallState>& state)
{
    VELMORA_ASSERT(state.get() != NULL);
    // Checks the whole state, not a delta, and returns normally only when its graph has no cycle.
    FailOnCycles(BuildDUDependencyGraph(state->GetRevisionedDUIds(), state->GetDUIndex()));
}

std::vector<std::vector<std::wstring>> ReportDUDependencyCycles(
    const boost::shared_ptr<IProcessedInstallState>& state)
{
    VELMORA_ASSERT(state.get() != NULL);
    const boost::shared_ptr<Graph> graph =
        BuildDUDependencyGraph(state->GetRevisionedDUIds(), state->GetDUIndex());
    std::vector<std::vector<std::wstring>> cycles;
    // Also covers a graph without vertices, for which back() below would be undefined.
    if (!graph->hasCycles())
        return cycles;
    // The cycles go to the log as in FailOnCycles, but here the process carries on and the caller
    // decides what to do with the names.
    LogCycles(graph);
    const Graph::VertexList& vertices = *graph->GetVertices();
    const int count = vertices.back()->GetComponent();
    // Component numbers start at 1 while GetComponent takes a position from 0, so number 3 is
    // fetched with 2.
    for (int number = 1; number <= count; ++number)
    {
        const boost::shared_ptr<Component> component =
            graph->GetComponent(static_cast<std::size_t>(number - 1));
        if (!component->isCycle)
            continue;
        std::vector<std::wstring> names;
        // The range is half open: first 2 and end 5 give the vertices at 2, 3 and 4.
        for (int i = component->first; i < component->end; ++i)
            names.push_back(vertices[static_cast<std::size_t>(i)]->GetName());
        cycles.push_back(names);
    }
    return cycles;
}

void PopulateRootSequenceFromFirstDU(const boost::shared_ptr<IAFData>& duContent, RootSequence& target,
                                     bool isFirstDU, bool& include,
                                     const boost::shared_ptr<IDUIndex>& duIndex, SequenceMap& sequenceMap)
{
    VELMORA_ASSERT(duContent.get() != NULL);
    const RootSequenceType type = target.GetRootSequenceType();
    boost::shared_ptr<IRootSequence> duRoot;
    if (type == RootSequenceType::Install)
        duRoot = duContent->GetInstallRootSequence();
    else if (type == RootSequenceType::Uninstall)
        duRoot = duContent->GetUninstallRootSequence();
    else
    {
        InstallLog::Error(L"PopulateRootSequenceFromFirstDU: Unknown root sequence type.");
        // The target stays as it was, so an unknown type contributes nothing from this DU.
        return;
    }
    // The DU seed reader refuses a seed without both root sequences.
    VELMORA_ASSERT(duRoot.get() != NULL);
    // The source DU is read from the DU's own root sequence and becomes the starting point for the
    // action and sequence searches. Being first is turned into not attached: the first DU's
    // elements form the top level of the target.
    ConvertChildElems(duRoot->GetChildElements(), target.GetChildElements(), type, *duRoot->GetSourceDU(),
                      !isFirstDU, include, duIndex, sequenceMap);
}

// Works out for each child an output element and the list it belongs in, then inserts them
// together at the end. Attached is true only for top-level children of a later DU, which must find
// their own place; nested calls pass false and fill the given destination. With include false,
// sequences are still built and registered, while actions and property elements stay out.
void ConvertChildElems(const ElementListPtr<IDUSeedElement>& children,
                       const ElementListPtr<IDUSeedElement>& destination, RootSequenceType type,
                       const RevisionedID& sourceDU, bool attached, bool& include,
                       const boost::shared_ptr<IDUIndex>& duIndex, SequenceMap& sequenceMap)
{
    VELMORA_ASSERT(children.get() != NULL);
    VELMORA_ASSERT(destination.get() != NULL);
    const std::wstring du = sourceDU.w_str();
    // Insertion waits until the loop is done so that a DU's elements stay together and in order.
    // Put one at a time at the beginning for uninstall, A and B would end up as B, A.
    PendingInsertions pending;
    for (const boost::shared_ptr<IDUSeedElement>& element : *children)
    {
        VELMORA_ASSERT(element.get() != NULL);
        boost::shared_ptr<IDUSeedElement> output;
        // Stays the given destination unless an attached element names another place.
        ElementListPtr<IDUSeedElement> target = destination;
        bool unresolved = false;
        switch (element->GetType())
        {
        case SeedElementType::ActionRef: {
            // Leaves before the action is resolved, so a DU that is no target causes no messages
            // about its actions.
            if (!include)
                break;
            const boost::shared_ptr<IActionRef> reference = As<IActionRef>(element);
            const boost::shared_ptr<ResultAction> result = ResolveActionRef(sourceDU, reference, duIndex);
            if (!result)
            {
                InstallLog::Warn(L"Skipping undefined action " + TextOrEmpty(reference->GetId()) +
                                 L" for DU " + du);
                InstallLog::Error(L"ConvertChildElems: No output seed element to add.");
                // A break here leaves only the switch, so the flag carries the decision on to the
                // loop.
                unresolved = true;
                break;
            }
            // A nested action already has its place in the enclosing sequence, so its default
            // sequence is not consulted.
            if (attached)
                target = AttachedActionDestination(*reference, *result->GetDeclaration(), type, sourceDU,
                                                   duIndex, sequenceMap);
            // A null target has been logged already and drops only this action; unlike an
            // undefined action, it does not end the list.
            if (target)
                output = result;
            break;
        }
        case SeedElementType::PropertyElement:
            // The element is passed on as it is, without a result object of its own. It goes to
            // the given destination even when attached, as it names no sequence.
            if (include)
                output = element;
            break;
        case SeedElementType::RootSequence:
            InstallLog::Error(L"ConvertChildElems: RootSequence not handled here.   Source DU: " + du);
            break;
        case SeedElementType::SequenceDeclaration: {
            const boost::shared_ptr<ISequenceDeclaration> declaration = As<ISequenceDeclaration>(element);
            // Done even when include is false and before the place is looked up, because it enters
            // the sequence and its nested ones in the map. Later DUs can then find them, although
            // a sequence whose place is missing stays out of the tree.
            output = ConvertSequenceDeclaration(include, *declaration, type, duIndex, sequenceMap);
            if (attached)
                target = AttachedDeclarationDestination(*declaration, destination, type, sourceDU, duIndex,
                                                        sequenceMap);
            else if (IsSet(declaration->GetBefore()) || IsSet(declaration->GetAfter()))
            {
                // The references are ignored after these lines and the sequence is still placed in
                // the given destination, following its position in the list.
                InstallLog::Error(L"ConvertChildElems: Sequence Declaration before/after not allowed here.");
                InstallLog::Error(L"   Declaration id: " + TextOrEmpty(declaration->GetId()));
            }
            break;
        }
        case SeedElementType::SequenceRef: {
            // Leaving here skips the children of the reference too, as they have no other
            // destination.
            if (!attached)
            {
                InstallLog::Error(
                    L"ConvertChildElems: Sequence ref not handled here.  Only allowed directly under "
                    L"install/uninstall.");
                InstallLog::Error(L"   Source DU: " + du);
                break;
            }
            const boost::shared_ptr<ISequenceRef> reference = As<ISequenceRef>(element);
            const std::wstring refId = TextOrEmpty(reference->GetRefId());
            const boost::shared_ptr<MutableResultSequence> sequence =
                FindDestinationSequence(sequenceMap, refId, type, sourceDU, duIndex);
            if (!sequence)
            {
                InstallLog::Error(L"ConvertChildElems: No destination sequence for sequence ref: " + refId);
                break;
            }
            // The children go into the named sequence's own list and count as nested, so actions
            // among them stay there whatever their default sequence is. This call inserts at once,
            // ahead of the blocks pending at this level. The output stays null, as the reference
            // itself leaves no element behind.
            ConvertChildElems(reference->GetChildElements(), sequence->GetOwnElements(), type, sourceDU,
                              false, include, duIndex, sequenceMap);
            break;
        }
        default:
            InstallLog::Error(L"ConvertChildElems: Unhandled seed element type.   Source DU: " + du);
            break;
        }
        // The rest of the list stays out, as the DU cannot run without that action; what
        // was converted before it is still placed.
        if (unresolved)
            break;
        // Both are tested because either can be missing: no output for what was skipped or handled
        // by a nested call, no target for an element whose sequence was not found.
        if (output && target)
            pending.Add(target, output);
    }
    pending.InsertAll(type);
}

boost::shared_ptr<MutableResultSequence> ConvertSequenceDeclaration(
    bool& include, const ISequenceDeclaration& declaration, RootSequenceType type,
    const boost::shared_ptr<IDUIndex>& duIndex, SequenceMap& sequenceMap)
{
    // Both the key and the search for nested actions start from the DU that declares the sequence.
    // The id is dereferenced unchecked, so a declaration has to have one.
    const boost::shared_ptr<RevisionedID> declaringDU = declaration.GetSourceDU();
    const WStringPtr id = declaration.GetId();
    // The lookup creates a null entry when there is none. An entry that is there but null, as
    // FindDestinationSequence can leave behind, is filled below; one that already holds a sequence
    // is reused and receives the further children.
    boost::shared_ptr<MutableResultSequence>& entry = sequenceMap[MakeSequenceKey(*declaringDU, *id)];
    if (!entry)
        entry = boost::make_shared<MutableResultSequence>(declaringDU, id);
    // A copy: the entry is not touched again, but the map grows below.
    const boost::shared_ptr<MutableResultSequence> sequence = entry;
    // Declarations among the children come back through ConvertSequenceDeclaration, so every
    // nested sequence gets a map entry of its own.
    ConvertChildElems(declaration.GetChildElements(), sequence->GetOwnElements(), type, *declaringDU, false,
                      include, duIndex, sequenceMap);
    return sequence;
}

boost::shared_ptr<MutableResultSequence> FindDestinationSequence(SequenceMap& sequenceMap,
                                                                 const std::wstring& sequenceName,
                                                                 RootSequenceType type,
                                                                 const RevisionedID& referencingDU,
                                                                 const boost::shared_ptr<IDUIndex>& duIndex)
{
    // The search covers the referencing DU and what it requires, so a sequence of an unrelated DU
    // is not found even if it is in the map.
    const ElementListPtr<ISequenceDeclaration> declarations =
        FindSequenceDeclarations(sequenceName, type, referencingDU.GetResolvedID(), duIndex);
    if (declarations->empty())
    {
        InstallLog::Error(L"Sequence Declaration not found: " + sequenceName + L".  Referenced from: " +
                          referencingDU.w_str());
        return boost::shared_ptr<MutableResultSequence>();
    }
    // Ambiguity is reported but not fatal. The first declaration is used, and the referencing DU's
    // own declarations come before those of the DUs it requires.
    if (declarations->size() > 1)
    {
        InstallLog::Error(L"Ambiguous Sequence Ref: " + sequenceName + L".");
        for (const boost::shared_ptr<ISequenceDeclaration>& declaration : *declarations)
            InstallLog::Error(L"    Referenced from: " + declaration->GetSourceDU()->w_str());
    }
    const ISequenceDeclaration& used = *declarations->front();
    // The key is built from the declaration's spelling, not from sequenceName: the search ignores
    // case, so a reference to "files" may find "Files", whose entry is stored under the latter.
    const std::wstring key = MakeSequenceKey(*used.GetSourceDU(), *used.GetId());
    auto entry = sequenceMap.find(key);
    if (entry == sequenceMap.end())
    {
        InstallLog::Warn(L"The sequence map doesn't hold entry for sequence: " + key);
        // The null entry makes this call return null, and a repeated search for the same sequence
        // finds it without a second warning. ConvertSequenceDeclaration can still fill it later.
        entry = sequenceMap.emplace(key, boost::shared_ptr<MutableResultSequence>()).first;
    }
    return entry->second;
}

boost::shared_ptr<ResultAction> ResolveActionRef(const RevisionedID& referencingDU,
                                                 const boost::shared_ptr<IActionRef>& actionRef,
                                                 const boost::shared_ptr<IDUIndex>& duIndex)
{
    VELMORA_ASSERT(actionRef.get() != NULL);
    const std::wstring id = TextOrEmpty(actionRef->GetId());
    // The object model comes from the DU the reference was written in, while the search below
    // starts at the referencing DU passed in.
    const ObjectModel::ObjectModel objectModel =
        ObjectModel::FromString(actionRef->GetSourceDU()->ObjectModel());
    const ElementListPtr<IActionDeclaration> declarations =
        FindActionDeclarations(id, duIndex, objectModel, referencingDU);
    if (declarations->empty())
    {
        InstallLog::Error(L"Action Declaration not found: " + id + L".  Referenced from: " +
                          referencingDU.w_str());
        return boost::shared_ptr<ResultAction>();
    }
    if (declarations->size() > 1)
    {
        InstallLog::Error(L"Ambiguous Action Ref: " + id + L".");
        InstallLog::Error(L"    Referenced from: " + referencingDU.w_str());
        for (const boost::shared_ptr<IActionDeclaration>& declaration : *declarations)
            InstallLog::Error(L"    Declaration found in: " + declaration->GetSourceDU()->w_str());
    }
    // The front declaration is used even when there are several. The reference is kept beside it,
    // so the result carries both the definition and the place that asked for it.
    return boost::make_shared<ResultAction>(declarations->front(), actionRef);
}

ElementListPtr<IActionDeclaration> FindActionDeclarations(const std::wstring& actionId,
                                                          const boost::shared_ptr<IDUIndex>& duIndex,
                                                          ObjectModel::ObjectModel objectModel,
                                                          const RevisionedID& startDU)
{
    VELMORA_ASSERT(duIndex.get() != NULL);
    const ElementListPtr<IActionDeclaration> result = boost::make_shared<ElementList<IActionDeclaration>>();
    // A neutral DU may stand on either variant of a DU it requires: 32 is tried first.
    const ObjectModel::ObjectModel searches[] = {objectModel, ObjectModel::_32, ObjectModel::_64};
    for (const ObjectModel::ObjectModel search : searches)
    {
        // Each round needs a fresh set: with the one from the round before, the start DU would
        // count as visited and the search would end at once.
        std::set<RevisionedID> visited;
        FindActionDeclarationsHelper(actionId, startDU, duIndex, *result, visited, search);
        // Only a neutral model gets past the first round, and only while nothing is found. A
        // 64-bit start without a match is searched once and gives an empty list, while a neutral
        // one goes on with 32 and then 64.
        if (!result->empty() || objectModel != ObjectModel::nu)
            break;
    }
    return result;
}

ElementListPtr<ISequenceDeclaration> FindSequenceDeclarations(const std::wstring& sequenceName,
                                                              RootSequenceType type,
                                                              const ResolvedID& startDU,
                                                              const boost::shared_ptr<IDUIndex>& duIndex)
{
    VELMORA_ASSERT(duIndex.get() != NULL);
    const ElementListPtr<ISequenceDeclaration> result =
        boost::make_shared<ElementList<ISequenceDeclaration>>();
    // The memo lives for one search, as its entries depend on the name and type being looked for.
    // The helper's return value is not needed: an unknown start DU simply leaves the list empty.
    std::map<ResolvedID, bool> memo;
    FindSequenceDeclarationHelper(sequenceName, type, startDU, duIndex, *result, memo);
    return result;
}

std::wstring MakeSequenceKey(const DUID& sourceDU, const std::wstring& sequenceId)
{
    // A DU with core id Core and a sequence Files give "Core%%Files". Storing and finding a
    // sequence both have to go through this function, or the keys would not match.
    return sourceDU.CoreID() + L"%%" + sequenceId;
}

boost::shared_ptr<Graph> BuildDependencyComponentGraph(const DUDependencyMap& dependencies)
{
    const boost::shared_ptr<VertexBuilderList> builders = boost::make_shared<VertexBuilderList>();
    // Each DU becomes one vertex builder that carries the names of its dependencies; edges are
    // given by name, so the text form has to be the same for keys and dependencies.
    for (const auto& entry : dependencies)
    {
        std::vector<std::wstring> names;
        names.reserve(entry.second.size());
        for (const ResolvedID& dependency : entry.second)
            names.push_back(dependency.w_str());
        builders->push_back(boost::make_shared<VertexBuilder>(entry.first.w_str(), names));
    }
    Graph graph(builders);
    // DUs that reach each other fall into one component: with A and B depending on each other and
    // C on A, the components are A with B, and C alone. The graph built here is local, and only
    // the component graph is handed out.
    return graph.StronglyConnectedComponents();
}
} // namespace DUSequencer
