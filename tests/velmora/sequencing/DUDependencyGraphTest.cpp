// The dependency graph of an install state's DUs, and when an update's two states share
// one.
#include "velmora/sequencing/DUDependencyGraph.h"

#include "DUSequencerFixtures.h"
#include "support/model/DUGraph.h"
#include "support/platform/LogCapture.h"
#include "velmora/sequencing/DUUpdateCalculation.h"
#include "velmora/sequencing/Graph.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace dusequencerfixtures;
using testsupport::DUGraph;

TEST(DUDependencyGraph, LinksEachDUToTheVariantsItsObjectModelMayRequire)
{
    // A 64-bit DU's requirement stands for the 64-bit and neutral variants, a neutral DU's
    // for all three; a requirement no vertex answers (a missing DU, a variant the object
    // model cannot stand for) gives no edge.
    Transaction transaction;
    transaction.target =
        Side{{Du(L"app-1.0-core-64,1", {L"lib", L"tool"}), Du(L"lib-1.0-core-64,1"), Du(L"lib-1.0-core-32,1"),
              Du(L"lib,1"), Du(L"tool-1.0-core-32,1"), Du(L"any,1", {L"lib", L"ghost"})}};
    const boost::shared_ptr<IProcessedInstallState> state = transaction.Target();

    const boost::shared_ptr<Graph> graph =
        DUSequencer::BuildDUDependencyGraph(state->GetRevisionedDUIds(), state->GetDUIndex());

    // Edges run from a DU to the DUs that depend on it, and every DU comes after those it
    // requires.
    std::map<const Vertex*, std::size_t> place;
    for (const boost::shared_ptr<Vertex>& vertex : *graph->GetVertices())
        place.emplace(vertex.get(), place.size());
    Texts edges;
    for (const boost::shared_ptr<Vertex>& vertex : *graph->GetVertices())
        for (const Vertex* depender : vertex->GetChildren())
        {
            edges.push_back(vertex->GetName() + L" <- " + depender->GetName());
            EXPECT_LT(place.at(vertex.get()), place.at(depender));
        }
    std::sort(edges.begin(), edges.end());
    EXPECT_EQ((Texts{L"lib-1.0-core-32 <- any-1.0-core-nu", L"lib-1.0-core-64 <- any-1.0-core-nu",
                     L"lib-1.0-core-64 <- app-1.0-core-64", L"lib-1.0-core-nu <- any-1.0-core-nu",
                     L"lib-1.0-core-nu <- app-1.0-core-64"}),
              edges);
    EXPECT_EQ(6u, place.size());
    EXPECT_FALSE(graph->hasCycles());
}

TEST(DUDependencyGraph, SharesTheDependencyGraphOnlyBetweenStatesWhoseDUsRequireTheSame)
{
    // b moves to revision 2: keeping its requirement, or dropping it while c comes to
    // require b instead, which turns the order of b and c around in the target state.
    const Side current{{Du(L"a,1", {L"b"}), Du(L"b,1", {L"c"}), Du(L"c,1")}};
    const struct
    {
        const char* name;
        Side target;
        bool shared;
        Texts lines;
    } cases[] = {
        {"the same requirements",
         {{Du(L"a,1", {L"b"}), Du(L"b,2", {L"c"}), Du(L"c,1")}},
         true,
         {L"Sequencing DU: {c,1}", L"Sequencing DU: {b,1}", L"Sequencing DU: {a,1}", L"Sequencing DU: {c,1}",
          L"Sequencing DU: {b,2}", L"Sequencing DU: {a,1}"}},
        // The longer id sorts last among the revisions but first among the names.
        {"a revision out of the names' order",
         {{Du(L"a,10", {L"b"}), Du(L"b,2", {L"c"}), Du(L"c,1")}},
         true,
         {L"Sequencing DU: {c,1}", L"Sequencing DU: {b,1}", L"Sequencing DU: {a,1}", L"Sequencing DU: {c,1}",
          L"Sequencing DU: {b,2}", L"Sequencing DU: {a,10}"}},
        {"a requirement turned around",
         {{Du(L"a,1", {L"b"}), Du(L"b,2"), Du(L"c,1", {L"b"})}},
         false,
         {L"Sequencing DU: {c,1}", L"Sequencing DU: {b,1}", L"Sequencing DU: {a,1}", L"Sequencing DU: {b,2}",
          L"Sequencing DU: {c,1}"}},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        Transaction transaction(current, test.target);
        DUSequencer::SequencingState uninstallState = transaction.Sequencing(transaction.Current(), {L"b,1"});
        DUSequencer::SequencingState installState = transaction.Sequencing(transaction.Target(), {L"b,2"});
        DUSequencer::CalculateActivatedDUs(uninstallState, installState,
                                           {RevisionedID(DUGraph::Revisioned(L"b,2"))},
                                           {RevisionedID(DUGraph::Revisioned(L"b,1"))}, ObjectModel::_64);
        EXPECT_EQ(test.shared, uninstallState.stateGraph == installState.stateGraph);

        testsupport::LogCapture log;
        transaction.Calculate({L"b,2"}, {L"b,1"});
        EXPECT_TRUE(HasInOrder(log.Lines(), test.lines)) << log.Dump();
    }
}
} // namespace
