// The dependency graph of an install state's DUs, and when an update's two states share
// one.
#include "velmora/sequencing/DUDependencyGraph.h"

#include "DUSequencerFixtures.h"
#include "support/model/DUGraph.h"
#include "support/platform/LogCapture.h"
#include "velmora/sequencing/DUUpdateCalculation.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using namespace dusequencerfixtures;
using testsupport::DUGraph;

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
