/*
 * Walks small dependency graphs, written as text lines, through the indexing, finalizing and
 * pruning of revisions, and compares the printed results. A walk records which revision answers
 * each reference, with edges both ways, and puts the references asked for directly into the
 * index's working set. Finalizing turns a working set entry into a decision and queues the
 * revisions it requires; pruning keeps one revision of a reference and drops the losers. In the
 * expected index lines, the revisions after "<-" require the one before it, and those after "->"
 * are required by it.
 */
#include "velmora/states/DURevisionIndex.h"

#include "support/model/DUGraph.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "velmora/states/DURevisionChoice.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/states/RevisionIndexText.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

using testsupport::DUGraph;
using testsupport::IndexLines;
using testsupport::LogCapture;
using testsupport::WorkingSetLines;
using Lines = std::vector<std::wstring>;

namespace
{
// Full identifiers, as the index stores them; the expected lines print their short forms, "app"
// and "other".
const std::wstring App = L"app-1.0-core-nu";
const std::wstring Other = L"other-1.0-core-nu";

// The key of the index, the working set and the decisions: a reference without revision, in the
// neutral context. Nu(L"a") stands for a-1.0-core, printed as "a(nu)", while Id(L"a,1") stands for
// a-1.0-core-nu at revision 1.
RefContext Nu(const std::wstring& shortRef)
{
    return RefContext(RefID(DUGraph::Ref(shortRef)), ObjectModel::nu);
}

RevisionedID Id(const std::wstring& shortId)
{
    return RevisionedID(DUGraph::Revisioned(shortId));
}

/// Finalizes the DU (short id) in the neutral context.
void Finalize(const DUGraph& graph, FinalizedRefs& finalized, WorkingSet& workingSet,
              const std::wstring& shortId, const std::set<RevisionedID>& outgoingEdges = {},
              bool logDetails = false)
{
    // The install entries of the decision are not passed here: they come from the working set, so
    // a test that expects entries must put them there under the DU's reference and revision first.
    FinalizeDURef(Id(shortId), ObjectModel::nu, graph.State(), graph.Models(), finalized, workingSet,
                  outgoingEdges, logDetails);
}

/// Records one root reference of the entry, as the feature walk does.
void WalkRoot(const DUGraph& graph, DURevisionIndex& index, const std::wstring& entry,
              const std::wstring& shortRef, const ReportedMissingDUs& reported = nullptr)
{
    // A fresh visited set makes each call a walk of its own, so a second root can reach what an
    // earlier one has already expanded. The empty parent revision marks a root: it gets no
    // incoming edge and goes into the index's working set. With no earlier decisions passed in,
    // there is none to take back.
    RefContextSet visited;
    WorkingSet unusedWorkingSet;
    FinalizedRefs unusedFinalized;
    UpdateIndexWithDependentDUs(Nu(shortRef), entry, RevisionedID(), visited, graph.State(), graph.Models(),
                                reported, index, unusedWorkingSet, unusedFinalized, {}, {});
}

/// The feature walk of every enabled entry, each with its own visited set.
DURevisionIndex WalkFeatures(const DUGraph& graph, bool logDetails = false)
{
    DURevisionIndex index;
    // Shared by the walks of the entries, unlike the visited set, so that what one entry's walk
    // reports as missing is known to the next.
    const auto reported = boost::make_shared<std::set<std::wstring>>();
    const boost::shared_ptr<std::vector<InstallEntry>> entries = graph.State()->GetEnabledInstallEntries();
    for (const InstallEntry& entry : *entries)
    {
        RefContextSet visited;
        // The model is looked up by the folder of revision 1, so an entry in these graphs has to
        // be declared as ",1".
        const auto product = graph.Models()->GetProductModelForFolder(DUGraph::Folder(entry.GetId() + L",1"));
        // The product flag decides about instances that are off: the tests below expect them to be
        // skipped under a product and walked under a patch.
        CollecteFeatureDUs(product->getRootFeature(), entry.GetId(), visited, graph.State(), graph.Models(),
                           reported, index, {}, entry.GetType() == InstallEntryType::Product, logDetails);
    }
    return index;
}

TEST(DURevisionIndex, RecordsEveryPathToADUButExpandsItOnce)
{
    // d is required along two paths; its folder is unknown, so each expansion of it logs.
    const DUGraph graph({
        L"a,1 requires b, c, z",
        L"b,1 requires d",
        L"c,1 requires d",
        L"d,1 nofolder requires e",
        L"e,1",
        L"product app,1 holds a,1 b,1 c,1 d,1 e,1",
    });
    DURevisionIndex index;
    LogCapture log;

    WalkRoot(graph, index, App, L"a", boost::make_shared<std::set<std::wstring>>());

    // Both b,1 and c,1 appear as parents of d,1, although d is expanded on the first path only.
    // Without its folder its requirement of e is not followed, so e has no line.
    EXPECT_EQ((Lines{
                  L"a(nu) a,1 <- -> b,1 c,1", L"b(nu) b,1 <- a,1 -> d,1", L"c(nu) c,1 <- a,1 -> d,1",
                  L"d(nu) d,1 <- b,1 c,1 ->", // a leaf: nothing below it is followed
              }),
              IndexLines(index));
    // Only the root is asked for by the entry itself; b, c and d are reached through edges and
    // stay out of the working set.
    EXPECT_EQ(Lines{L"a(nu) a,1: app"}, WorkingSetLines(index.workingSet));
    EXPECT_EQ(1u, log.Count(L"No DUFolder for du: d-1.0-core with object model nu"));
    // The entry holds no z, and no patch brings one: no revision, no edge, one warning.
    EXPECT_EQ(Lines{L"Install entry: " + App + L" -- missing du: z-1.0-core(nu)"},
              log.Lines(InstallLog::WarnLevel));
}

TEST(DURevisionIndex, HangsTheEdgesOfARevisionOfAnotherDUOnThatDUsOwnRecord)
{
    // The state answers x,1 for the reference b: x's requirements are recorded as x's,
    // under x's own reference, not under the reference it was asked for as.
    const DUGraph graph({
        L"a,1 requires b",
        L"b,1",
        L"x,1 requires c",
        L"c,1",
        L"product app,1 holds a,1 b,1 x,1 c,1",
    });
    graph.State()->SetHaveInfos(L"b-1.0-core-nu", {{App, Id(L"x,1")}});
    DURevisionIndex index;

    WalkRoot(graph, index, App, L"a");

    // The record under b holds x,1 with its parent a,1 but no outgoing edge. The edge to c hangs
    // on the record under x, which in turn has no parent, as nothing asked for x by its own
    // reference.
    EXPECT_EQ((Lines{L"a(nu) a,1 <- -> x,1", L"b(nu) x,1 <- a,1 ->", L"c(nu) c,1 <- x,1 ->",
                     L"x(nu) x,1 <- -> c,1"}),
              IndexLines(index));
}

TEST(DURevisionIndex, WalksOnlyTheEnabledProductInstancesOfAFeatureTree)
{
    const DUGraph graph({
        L"product app,1 holds a,1 b,1 c,1 d,1",
        L"instance app fix patch refs a",
        L"instance app unused off refs b",
        L"instance app both children refs c",
        L"instance app core refs d 32 64",
        L"d,1",
    });
    LogCapture log;

    const DURevisionIndex index = WalkFeatures(graph, true);

    // One instance with two contexts yields two roots, kept apart by context. Nothing of a, b or c
    // appears: their instances are a patch, switched off, or in a feature that also has children.
    EXPECT_EQ((Lines{L"d(64) d,1: app", L"d(32) d,1: app"}), WorkingSetLines(index.workingSet));
    EXPECT_TRUE(
        log.Contains(InstallLog::InfoLevel,
                     L"Skipping instance with installType 'patch' in CollecteFeatureDUs() while building "
                     L"processed install state.  Install Entry id: " +
                         App + L".  Instance id: fix"));
    EXPECT_TRUE(
        log.Contains(InstallLog::InfoLevel, L"Skipping disabled (off) instance while building processed "
                                            L"install state.  Install Entry id: " +
                                                App + L".  Instance id: unused"));
    EXPECT_EQ(
        (Lines{L"Unexpected root feature structure -- feature has both an instance and child features.  "
               L"Feature id: both"}),
        log.Lines(InstallLog::ErrorLevel));
}

// The counterpart of the product case above: the same "off" instance is walked because its entry
// is a patch.
TEST(DURevisionIndex, WalksAPatchEntrysOffInstancesAndLogsSkipsOnlyWithDetails)
{
    const DUGraph graph({L"a,1", L"patch app,1 holds a,1", L"instance app later off refs a"});
    LogCapture log;

    const DURevisionIndex index = WalkFeatures(graph);

    EXPECT_EQ(Lines{L"a(nu) a,1: app"}, WorkingSetLines(index.workingSet));
    EXPECT_TRUE(log.Lines(InstallLog::InfoLevel).empty());
}

TEST(DURevisionIndex, FinalizingAgainAtTheSameRevisionMergesTheInstallEntries)
{
    const DUGraph graph({L"a,1 requires b", L"b,1", L"b,2", L"product app,1 holds a,1 b,1",
                         L"product other,1 holds a,1 b,2"});
    FinalizedRefs finalized;
    WorkingSet workingSet;
    workingSet[Nu(L"a")][Id(L"a,1")] = {App};
    LogCapture log;

    Finalize(graph, finalized, workingSet, L"a,1", {Id(L"b,1")}, true);
    // Another entry asks for the revision already decided. The second call has to add it to the
    // decision without a second "Finalizing" line, and as it passes no edges, b stays queued for
    // app alone.
    workingSet[Nu(L"a")][Id(L"a,1")].insert(Other);
    Finalize(graph, finalized, workingSet, L"a,1", {}, true);

    EXPECT_EQ(Lines{L"a(nu) = a,1 /graph/a-1.0-core-nu/1/: app other"},
              testsupport::FinalizedLines(finalized));
    EXPECT_EQ((Lines{L"a(nu) a,1: app other", L"b(nu) b,1: app"}), WorkingSetLines(workingSet));
    EXPECT_EQ(1u, log.Count(L"Finalizing ref a-1.0-core(nu) as: a-1.0-core-nu,1"));

    // An edge to a reference decided at a higher revision asks for that revision, for the
    // entries the decision does not hold yet.
    finalized[Nu(L"b")] = FinalizationRecord{{App}, {Id(L"b,2"), DUGraph::Folder(L"b,2")}};
    workingSet.erase(Nu(L"b"));
    // The entries of a,1 are now app and other, and the decision on b,2 already holds app. What
    // remains to be queued is other, at the decided revision 2 rather than at the 1 the edge
    // names.
    Finalize(graph, finalized, workingSet, L"a,1", {Id(L"b,1")});
    EXPECT_EQ((Lines{L"a(nu) a,1: app other", L"b(nu) b,2: other"}), WorkingSetLines(workingSet));
    EXPECT_EQ(
        (Lines{L"Skipping adding previously finalized revision of outgoing edge to working set.",
               L"  This should only happen when backtracking has happened earlier in the calculation of the "
               L"processed install state.  Otherwise this indicates a programming error.",
               L"  Edge: b-1.0-core-nu,1.  Finalized revision: b-1.0-core-nu,2"}),
        log.Lines(InstallLog::ErrorLevel));
}

TEST(DURevisionIndex, DecidesNothingForARevisionWithoutFolder)
{
    const DUGraph graph({L"a,1 nofolder requires b", L"product app,1 holds a,1"});
    FinalizedRefs finalized;
    WorkingSet workingSet;
    workingSet[Nu(L"a")][Id(L"a,1")] = {App};
    LogCapture log;

    Finalize(graph, finalized, workingSet, L"a,1", {Id(L"b,1")});

    // The call gives up before it touches either collection: no decision is made, a,1 stays
    // queued, and the edge to b,1 is not added.
    EXPECT_TRUE(finalized.empty());
    EXPECT_EQ(Lines{L"a(nu) a,1: app"}, WorkingSetLines(workingSet));
    EXPECT_EQ(Lines{L"No DUFolder for du: a-1.0-core-nu,1"}, log.Lines(InstallLog::ErrorLevel));
}

TEST(DURevisionIndex, PruningMovesParentsAndEntriesToTheKeptRevisionAndDropsWhatOnlyTheLoserRequired)
{
    // p,1 requires a,1, which requires b,1 and k,1; app also asks for k directly; other
    // asks for a,2.
    const DUGraph graph({
        L"p,1 requires a",
        L"a,1 requires b, k",
        L"b,1 requires c",
        L"c,1",
        L"k,1",
        L"a,2",
        L"product app,1 holds p,1 a,1 b,1 c,1 k,1",
        L"product other,1 holds a,2",
    });
    DURevisionIndex index;
    WalkRoot(graph, index, App, L"p");
    WalkRoot(graph, index, App, L"k");
    WalkRoot(graph, index, App, L"a");
    WalkRoot(graph, index, Other, L"a");
    // Pruning updates the working set it is given, which starts here from the roots the four walks
    // recorded: p, k and a,1 for app, and a,2 for other.
    WorkingSet workingSet = index.workingSet;

    PruneOtherRevisions(index, workingSet, Id(L"a,2"), ObjectModel::nu);

    // Parent p,1 moves to a,2 and its outgoing edge is redirected to match. With a,1 gone nothing
    // requires b,1, and after it nothing requires c,1, so both disappear. The entry app moves from
    // a,1 to a,2 and joins other there.
    EXPECT_EQ((Lines{
                  L"a(nu) a,2 <- p,1 ->",
                  L"k(nu) k,1 <- ->", // still asked for directly
                  L"p(nu) p,1 <- -> a,2",
              }),
              IndexLines(index));
    EXPECT_EQ((Lines{L"a(nu) a,2: app other", L"k(nu) k,1: app", L"p(nu) p,1: app"}),
              WorkingSetLines(workingSet));
}

// Here a,1 and b,1 are each other's only parent, so neither is ever without one by itself.
// Dropping a,1 must still take b,1 along and come to an end, and a,2 must not be left with the
// vanished b,1 as its parent.
TEST(DURevisionIndex, PrunesACycleAtTwoRevisionsAndReturns)
{
    const DUGraph graph({
        L"a,1 requires b",
        L"b,1 requires a",
        L"a,2",
        L"product app,1 holds a,1 b,1",
        L"product other,1 holds a,2",
    });
    DURevisionIndex index;
    WalkRoot(graph, index, App, L"a");
    WalkRoot(graph, index, Other, L"a");
    // Revisions of one reference are listed from the highest down, so a,2 comes before a,1.
    EXPECT_EQ((Lines{L"a(nu) a,2 <- ->", L"a(nu) a,1 <- b,1 -> b,1", L"b(nu) b,1 <- a,1 -> a,1"}),
              IndexLines(index));
    WorkingSet workingSet = index.workingSet;

    PruneOtherRevisions(index, workingSet, Id(L"a,2"), ObjectModel::nu);

    EXPECT_EQ(Lines{L"a(nu) a,2 <- ->"}, IndexLines(index));
    EXPECT_EQ(Lines{L"a(nu) a,2: app other"}, WorkingSetLines(workingSet));
}

TEST(DURevisionIndex, TakesBackADecisionThatANewUseInvalidates)
{
    // a was decided for app with its French language pack; other now uses a at 2.
    const DUGraph graph({
        L"a,2 requires b",
        L"b,1",
        L"product app,1 holds a,1 a-1.0-fr,1 b,1",
        L"product other,1 holds a,2 b,1",
    });
    DURevisionIndex index;
    WorkingSet workingSet;
    FinalizedRefs finalized;
    finalized[Nu(L"a")] = FinalizationRecord{{App}, {Id(L"a,1"), DUGraph::Folder(L"a,1")}};
    finalized[Nu(L"a-1.0-fr")] =
        FinalizationRecord{{App}, {Id(L"a-1.0-fr,1"), DUGraph::Folder(L"a-1.0-fr,1")}};
    // Ties the French pack to its neutral DU; the walk gets this map along with the decisions.
    LPDuMap lpDuMap;
    AddLocalizedDuToLPDuMap(Id(L"a-1.0-fr,1"), lpDuMap);
    RefContextSet visited;

    UpdateIndexWithDependentDUs(Nu(L"a"), Other, RevisionedID(), visited, graph.State(), graph.Models(),
                                nullptr, index, workingSet, finalized, lpDuMap, {});

    // Both decisions are gone, the language pack's with that of a. The entry app, which had a at
    // 1, is queued again at the revision now in use. The entry other is missing from this set
    // because a walk records its root in the index's own working set.
    EXPECT_TRUE(finalized.empty());
    EXPECT_EQ(Lines{L"a(nu) a,2: app"}, WorkingSetLines(workingSet));
    EXPECT_EQ((Lines{L"a(nu) a,2 <- -> b,1", L"b(nu) b,1 <- a,2 ->"}), IndexLines(index));
}

TEST(DURevisionIndex, IndexesAndPrunesAChainOfTwoThousandDUsWithoutRecursion)
{
    const int length = 2000;
    std::vector<std::wstring> lines;
    std::wstring held;
    for (int i = 0; i < length; ++i)
    {
        const std::wstring du = L"d" + std::to_wstring(i);
        // For i = 0 this gives "d0,1 requires d1"; the last, i = 1999, requires nothing and ends
        // the chain.
        lines.push_back(du + L",1" + (i + 1 < length ? L" requires d" + std::to_wstring(i + 1) : L""));
        held += L" " + du + L",1";
    }
    lines.push_back(L"d0,2");
    lines.push_back(L"product app,1 holds" + held);
    lines.push_back(L"product other,1 holds d0,2");
    const DUGraph graph(lines);
    DURevisionIndex index;

    WalkRoot(graph, index, App, L"d0");
    WalkRoot(graph, index, Other, L"d0");
    // Counts references, not revisions: d0 is one key holding both 1 and 2, so 2000 keys remain.
    ASSERT_EQ(static_cast<std::size_t>(length), index.unprunedRevisions.size());
    EXPECT_EQ(1u, index.unprunedRevisions[Nu(L"d1999")].begin()->second.incomingEdges.size());

    WorkingSet workingSet = index.workingSet;
    PruneOtherRevisions(index, workingSet, Id(L"d0,2"), ObjectModel::nu);
    // Removing d0,1 leaves d1 without a parent, then d2, and so on down to d1999; the whole chain
    // goes, and only the kept revision is left.
    EXPECT_EQ(Lines{L"d0(nu) d0,2 <- ->"}, IndexLines(index));
}

TEST(DURevisionIndexDeathTest, FailsOnContradictoryDecisionsAndDeclarations)
{
    // One graph serves the four cases. The wildcard instance does no harm to the first three,
    // since only the last walks the feature tree.
    const DUGraph graph({L"a,1", L"a,2", L"s,1 requires S", L"product app,1 holds a,1 a,2 s,1",
                         L"instance app star refs x-1.0-*"});
    {
        FinalizedRefs finalized;
        WorkingSet workingSet;
        Finalize(graph, finalized, workingSet, L"a,1");
        // A decision can be repeated only at its own revision. With 1 decided, finalizing at 2
        // stops at the comparison, even though 2 is higher; the earlier decision would have to be
        // taken back first.
        EXPECT_VELMORA_ASSERT(Finalize(graph, finalized, workingSet, L"a,2"),
                              "CompareRevisions \\(duToFinalize\\.Revision \\(\\), "
                              "previousFinalizationInfo\\.first\\.Revision \\(\\)\\) == 0\\) failed.*"
                              "Attempt to re-finalize at equal or lower revision\\.  duToFinalize: "
                              "a-1\\.0-core-nu,2  previousFinalizationInfo: a-1\\.0-core-nu,1");
    }
    {
        FinalizedRefs finalized;
        WorkingSet workingSet;
        // The requirement is written "S" and the DU "s": the check ignores letter case, so this
        // counts as a DU depending on itself.
        EXPECT_VELMORA_ASSERT(Finalize(graph, finalized, workingSet, L"s,1"),
                              "PocoWrapper::icompare\\(duRefId\\.w_str\\(\\), "
                              "\\(\\*dependedDUDataIt\\)->getRefId\\(\\)\\.w_str\\(\\)\\) != 0\\) failed.*"
                              "s-1\\.0-core-nu,1 depends on itself\\.");
    }
    {
        DURevisionIndex index;
        WorkingSet workingSet;
        // Kept and pruned revision must belong to the same reference, as parents and entries move
        // from one to the other. The check comes first, so an empty index is enough to reach it.
        EXPECT_VELMORA_ASSERT(PruneDURef(index, workingSet, Id(L"a,2"), Id(L"b,1"), {}, ObjectModel::nu),
                              "duToFinalize\\.GetRefID \\(\\) == duToPrune\\.GetRefID "
                              "\\(\\)\\) failed.*a-1\\.0-core != b-1\\.0-core");
    }
    EXPECT_VELMORA_ASSERT(
        WalkFeatures(graph),
        "unqualifiedDuRefId\\.Locale\\(\\) != L\"\\*\"\\) failed.*Locale wildcards can only be "
        "used in DU refs under patch instances\\.  Instance id: star");
}
} // namespace
