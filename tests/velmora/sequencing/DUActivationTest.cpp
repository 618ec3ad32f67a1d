// Which DUs an update of an installation sequences: dependers, management,
// product-management and static DUs, the closure over what they require, and the ways
// the calculation ends the process.
#include "velmora/sequencing/DUActivation.h"

#include "DUSequencerFixtures.h"
#include "model/ActivationType.h"
#include "model/IDUIndex.h"
#include "setuplib/StringConversion.h"
#include "support/model/DUGraph.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "support/platform/TestData.h"
#include "velmora/sequencing/DUDependencyCycleException.h"
#include "velmora/sequencing/DUDependencyGraph.h"
#include "velmora/sequencing/DUSequencer.h"
#include "velmora/sequencing/Graph.h"
#include "velmora/sequencing/detail/RequirementResolver.h"
#include "velmora/states/ProcessedInstallState.h"

#include <algorithm>
#include <boost/algorithm/string/join.hpp>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace dusequencerfixtures;
using testsupport::DUGraph;

// Runs the root-sequence calculation of an update on small hand-written installations and on one
// generated large one, and checks both its result and its log. A test describes the current and
// target state as two Sides, builds a Transaction from them and passes the install and uninstall
// ids to Calculate, which returns DU and target sets for each direction. As the sets don't tell
// why a DU was picked or in which pass, a LogCapture alive during the call supplies the lines that
// do. Other tests call single steps directly: the product-management maps, the static DUs,
// dependency paths and the graph the two states may share. The last ones expect the calculation to
// throw or to end the process.
typedef std::vector<std::wstring> Texts;

/// True when the lines hold the expected ones in this order (others may come between).
::testing::AssertionResult HasInOrder(const Texts& lines, const Texts& expected)
{
    // The position only moves forward, so taking the earliest match for each expected line is
    // enough: if any ordered match exists, this one is found.
    std::size_t at = 0;
    for (const std::wstring& line : expected)
    {
        // Expected lines are written with short ids in braces, the log holds full ones; without
        // expanding them first no line with an id would match.
        const std::wstring wanted = Expand(line);
        while (at < lines.size() && lines[at] != wanted)
            ++at;
        // The message names the first expected line not found after its predecessors. That line
        // may still be in the log, only further up.
        if (at == lines.size())
            return ::testing::AssertionFailure()
                   << "missing or out of order: \"" << ToUtf8String(wanted) << "\"";
        ++at;
    }
    // An empty list of expected lines also ends up here, so a case without lines passes this
    // check.
    return ::testing::AssertionSuccess();
}

// One row of the table: two states, the delta between them, the four sets expected back and what
// the log must and must not hold. Rows are filled by position, and neighbouring fields share a
// type, so swapping two fields still compiles but changes what is tested.
struct ActivationCase
{
    const char* name;
    Side current;
    Side target;
    // The delta handed to Calculate, as short ids with revision. It is given separately from the
    // two states and need not match their difference.
    Texts install;
    Texts uninstall;
    // Decides which variant a neutral DU's reference takes when both exist: with v in 32 and 64,
    // t,1 brings in v-1.0-core-64,1 under _64 and v-1.0-core-32,1 under _32.
    ObjectModel::ObjectModel defaultObjectModel;
    // The four expected sets are compared as lists, so they must be written in the order of the
    // identifiers, in which a shorter id comes first: u,1 stands before m4,1. A target also
    // appears among the DUs of its direction; the DUs additionally hold what was pulled in without
    // being a target.
    Texts uninstallDUs;
    Texts uninstallTargets;
    Texts installDUs;
    Texts installTargets;
    /// Log lines in this order, ids written "{t,1}" or "{t}".
    Texts lines;
    /// Fragments no line may hold.
    Texts absent;
};

// Each case runs in a fresh transaction. Activation is repeated until an iteration adds no target,
// and what one direction finds counts for the other: in the uninstall-side case, removing t,1
// activates the static s,1 in the current state, the second iteration takes s,1 as an install
// target, and only thereby d,1, which requires s, enters the install DUs.
TEST(DUActivation, ActivatesWhatAnUpdateChangesAndSequencesItWithWhatItRequires)
{
    using AT = ActivationType;
    // Unrelated DUs that must stay out of the results. Several targets lack y,1 although no
    // uninstall id names it, and the uninstall lists are still empty: the delta drives the
    // calculation, not a comparison of the states.
    const Side bystanders{{Du(L"x,1"), Du(L"y,1")}};
    // The first case in steps: t1 and t2 are installed, and iteration 1 activates m for t1 alone,
    // although m requires t2 too. That makes m a target, so iteration 2 runs and reports m
    // missing, since the current state has none. It adds nothing new, hence no iteration 3. d,1
    // requires t1 and is sequenced with it, but never becomes a target.
    const ActivationCase cases[] = {
        {"a depender; the first target to reach a schema-3 management DU triggers it",
         bystanders,
         {{Du(L"t1,1"), Du(L"t2,1"), Du(L"d,1", {L"t1"}),
           Du(L"m,1", {L"t1", L"t2"}).Activation(AT::Management).SchemaVersion(L"3"), Du(L"x,1")}},
         {L"t1,1", L"t2,1"},
         {},
         ObjectModel::_64,
         {},
         {},
         {L"d,1", L"m,1", L"t1,1", L"t2,1"},
         {L"m,1", L"t1,1", L"t2,1"},
         {L"Calculating root sequence for updating the current installation",
          L"Iteration: 1",
          L"Processing root sequence type: Uninstall",
          L"Processing root sequence type: Install",
          L"Activated management DUs:",
          L"  {m,1}    (activated by: {t1})",
          L"    Dependency path (other paths possible): {m} - {t1}",
          L"Iteration: 2",
          L"Missing target DU: {m}",
          L"Done performing iterations.",
          L"Info for root sequence type: Uninstall",
          L"Info for root sequence type: Install",
          L"DUs that depend on target DUs:",
          L"    {d,1}",
          L"    {m,1}",
          L"    {t1,1}",
          L"    {t2,1}",
          L"Dependencies of DUs that depend on target DUs:",
          L"Dependencies of target DUs:",
          L"    {m,1}",
          L"    {t1,1}",
          L"    {t2,1}"},
         {L"Iteration: 3"}},
        {"a schema-4 management DU through its trigger requirements only",
         bystanders,
         {{Du(L"t,1"), Du(L"u,1"),
           Du(L"m4,1").Activation(AT::Management).Requires(L"t-1.0-core", true).Requires(L"u-1.0-core", true),
           Du(L"n4,1", {L"t"}).Activation(AT::Management), Du(L"x,1")}},
         {L"t,1"},
         {},
         ObjectModel::_64,
         {},
         {},
         {L"t,1", L"u,1", L"m4,1", L"n4,1"},
         {L"t,1", L"m4,1"},
         {L"Activated management DUs:", L"  {m4,1}    (activated by: {t})"},
         {L"{n4,1}    (activated by", L"Dependency path"}},
        {"the product-management DU of a changed DU's product; an empty target is skipped, yet sequenced",
         bystanders,
         {{Du(L"t,1"), EmptyDu(L"e,1"), Du(L"pm,1").Activation(AT::ProductManagement), Du(L"x,1")},
          {{L"app,1", {L"t", L"e", L"pm"}}}},
         {L"t,1", L"e,1"},
         {},
         ObjectModel::_64,
         {},
         {},
         {L"e,1", L"t,1", L"pm,1"},
         {L"e,1", L"t,1", L"pm,1"},
         {L"Skipping empty default-activation DU: {e}", L"...calculating product management DUs...",
          L"Skipping empty default-activation DU: {e,1}", L"Activated product management DUs:",
          L"  {pm,1}    (activated by: {t})"},
         {}},
        {"static DUs through static DUs, none for a reference with a variant in the delta",
         {{Du(L"s3-1.0-core-32,1").Activation(AT::Static), Du(L"x,1"), Du(L"y,1")}},
         {{Du(L"t,1", {L"s1", L"s3"}), Du(L"s1,1", {L"s2"}).Activation(AT::Static),
           Du(L"s2,1").Activation(AT::Static), Du(L"s3-1.0-core-64,1").Activation(AT::Static), Du(L"x,1")}},
         {L"t,1"},
         {L"s3-1.0-core-32,1"},
         ObjectModel::_64,
         {L"s3-1.0-core-32,1"},
         {L"s3-1.0-core-32,1"},
         {L"t,1", L"s1,1", L"s2,1", L"s3-1.0-core-64,1"},
         {L"t,1", L"s1,1", L"s2,1"},
         {L"Activated static DUs:", L"  {s1,1}    (activated by: {t})", L"  {s2,1}    (activated by: {s1})"},
         {L"{s3-1.0-core-64,1}    (activated by"}},
        {"an uninstall-side activation is an install target from the next iteration on",
         {{Du(L"t,1", {L"s"}), Du(L"s,1").Activation(AT::Static), Du(L"x,1")}},
         {{Du(L"s,1").Activation(AT::Static), Du(L"d,1", {L"s"}), Du(L"x,1"), Du(L"y,1")}},
         {},
         {L"t,1"},
         ObjectModel::_64,
         {L"s,1", L"t,1"},
         {L"s,1", L"t,1"},
         {L"d,1", L"s,1"},
         {L"s,1"},
         {L"Processing root sequence type: Uninstall", L"Activated static DUs:",
          L"  {s,1}    (activated by: {t})", L"Iteration: 2"},
         {}},
        {"an empty delta: one iteration, every pass activating nothing",
         bystanders,
         bystanders,
         {},
         {},
         ObjectModel::_64,
         {},
         {},
         {},
         {},
         {L"Iteration: 1", L"Processing root sequence type: Uninstall", L"Activated management DUs:",
          L"  <none>", L"Activated product management DUs:", L"  <none>", L"Activated static DUs:",
          L"  <none>", L"Processing root sequence type: Install", L"Activated management DUs:", L"  <none>",
          L"Activated product management DUs:", L"  <none>", L"Activated static DUs:", L"  <none>",
          L"Done performing iterations."},
         {L"Iteration: 2"}},
        {"an unknown target: a product DU passes silently, anything else is missing",
         bystanders,
         {{Du(L"x,1"), Du(L"y,1")}, {{L"app,1", {L"x"}}}},
         {L"q,1", L"app,1"},
         {},
         ObjectModel::_64,
         {},
         {},
         {},
         {},
         {L"Missing target DU: {q}"},
         {L"Missing target DU: {app}"}},
        {"a neutral DU takes the default object model's variant (64)",
         bystanders,
         {{Du(L"t,1", {L"v"}), Du(L"v-1.0-core-32,1"), Du(L"v-1.0-core-64,1"), Du(L"x,1")}},
         {L"t,1"},
         {},
         ObjectModel::_64,
         {},
         {},
         {L"t,1", L"v-1.0-core-64,1"},
         {L"t,1"},
         {},
         {}},
        {"a neutral DU takes the default object model's variant (32)",
         bystanders,
         {{Du(L"t,1", {L"v"}), Du(L"v-1.0-core-32,1"), Du(L"v-1.0-core-64,1"), Du(L"x,1")}},
         {L"t,1"},
         {},
         ObjectModel::_32,
         {},
         {},
         {L"t,1", L"v-1.0-core-32,1"},
         {L"t,1"},
         {},
         {}},
    };
    for (const ActivationCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        Transaction transaction(test.current, test.target);
        // Created after the transaction, so the captured lines come from the calculation and not
        // from the construction of the transaction.
        testsupport::LogCapture log;

        const DUSequencer::CalculatedRootSequences result =
            transaction.Calculate(test.install, test.uninstall, test.defaultObjectModel);

        // The sets must match exactly, while the log is only checked for selected lines; an
        // additional DU fails here, an additional log line does not.
        EXPECT_EQ(test.uninstallDUs, Short(*result.uninstallDUIds));
        EXPECT_EQ(test.uninstallTargets, Short(*result.uninstallTargetDUIds));
        EXPECT_EQ(test.installDUs, Short(*result.installDUIds));
        EXPECT_EQ(test.installTargets, Short(*result.installTargetDUIds));
        const Texts lines = log.Lines();
        EXPECT_TRUE(HasInOrder(lines, test.lines)) << log.Dump();
        // These fragments guard against too much being done: without "Iteration: 3" here, a
        // needless further iteration would pass, because the ordered check tolerates other lines
        // in between.
        for (const std::wstring& fragment : test.absent)
            EXPECT_FALSE(log.Contains(Expand(fragment))) << ToUtf8String(fragment) << "\n" << log.Dump();
    }
}

/// A generated update of 10,000 DUs: 10 layers of 1,000, each DU requiring 3 of the next
/// layer, every 250th DU of a layer also a static DU of its layer, and 20 management DUs
/// on top (schema 3 and 4 taking turns, the schema-4 ones triggered by a DU that moves).
/// Every 100th DU moves to revision 2.
struct GeneratedUpdate
{
    // The sizes are tied to the stored lists of the test below, and kPerLayer has to remain a
    // multiple of 100 for Moves to pick the same indexes in each layer.
    static constexpr int kLayers = 10;
    static constexpr int kPerLayer = 1000;
    static constexpr int kManagement = 20;

    // Gives names such as "l3x37" for layer 3, index 37. The "x" keeps layer and index apart, so
    // two pairs can't share a name.
    static std::wstring Name(int layer, int index)
    {
        return L"l" + std::to_wstring(layer) + L"x" + std::to_wstring(index);
    }
    // As a layer has 1,000 DUs, the layer drops out of the remainder: indexes 37, 137 up to 937
    // move, ten in a layer and 100 in all.
    static bool Moves(int layer, int index)
    {
        return (layer * kPerLayer + index) % 100 == 37;
    }

    // Fills both sides in one pass, so they hold the same DUs with the same requirements and
    // differ only in the revisions of the moving ones.
    GeneratedUpdate()
    {
        for (int layer = 0; layer < kLayers; ++layer)
            for (int index = 0; index < kPerLayer; ++index)
            {
                std::vector<std::wstring>
                requires;
                // Requirements only lead to the next layer and the last layer has none, so the
                // layers can't form a cycle. The indexes wrap: 333 requires 999, 0 and 1. Over a
                // whole layer this gives each DU of the next one exactly three requirers.
                if (layer + 1 < kLayers)
                    for (int k = 0; k < 3; ++k)
                requires.push_back(Name(layer + 1, (index * 3 + k) % kPerLayer));
                // Picks indexes 37, 287, 537 and 787. Of these only 37 and 537 also move, so a
                // layer's static DU is required by changed and by unchanged DUs.
                if (index % 250 == 37)
                requires.push_back(L"s" + std::to_wstring(layer));
                const std::wstring name = Name(layer, index);
                current.dus.push_back(Du(name + L",1", requires));
                target.dus.push_back(Du(name + (Moves(layer, index) ? L",2" : L",1"), requires));
                // A move is an uninstall of revision 1 and an install of revision 2, so both lists
                // get an entry. The requirements name no revision and therefore need no change
                // when the DU they point to moves.
                if (Moves(layer, index))
                {
                    install.push_back(name + L",2");
                    uninstall.push_back(name + L",1");
                }
            }
        // The static DUs are the same on both sides and are in neither delta list; they can get
        // into the result only through the DUs that require them.
        for (int layer = 0; layer < kLayers; ++layer)
            for (Side* side : {&current, &target})
                side->dus.push_back(
                    Du(L"s" + std::to_wstring(layer) + L",1").Activation(ActivationType::Static));
        for (int m = 0; m < kManagement; ++m)
            for (Side* side : {&current, &target})
            {
                // Built anew for each side, with equal content, since the builder is changed step
                // by step below before it is stored.
                testsupport::DUBuilder du =
                    Du(L"m" + std::to_wstring(m) + L",1").Activation(ActivationType::Management);
                const int layer = m % kLayers;
                // Spreads the requirements over a layer: m = 2 gives 794, m = 4 gives 1588 and so
                // 588. For the management DUs below 20 the result never ends in 37, so this index
                // never names a moving DU.
                const int index = (m * 397) % kPerLayer;
                // Even ones get schema 3 and reach moving DUs only through the layers below the
                // one they require. Odd ones keep the builder's schema version and have a trigger
                // requirement on a DU that moves: m = 3 is triggered by l3x337 and requires l4x191
                // without a trigger. m = 13 shares that trigger.
                if (m % 2 == 0)
                    du.SchemaVersion(L"3").Requires(DUGraph::Ref(Name(layer, index)));
                else
                    du.Requires(DUGraph::Ref(Name(layer, 37 + 100 * (m % 10))), true)
                        .Requires(DUGraph::Ref(Name((layer + 1) % kLayers, index)));
                side->dus.push_back(du);
            }
    }

    Side current;
    Side target;
    Texts install;
    Texts uninstall;
};

// Compares the outcome with two stored lists, one of the resulting sets and one of the log lines
// on activation. A deliberate change of the generator, of the calculation or of its log texts
// therefore needs new lists, too.
TEST(DUActivation, PlansAGeneratedUpdateOfTenThousandDUsAsItAlwaysHas)
{
    const GeneratedUpdate update;
    Transaction transaction(update.current, update.target);
    testsupport::LogCapture log;

    const DUSequencer::CalculatedRootSequences result =
        transaction.Calculate(update.install, update.uninstall, ObjectModel::_64);

    // The expected lists were computed once, by the calculation that walked the graph once
    // per changed DU; the log lines that name what activated what are kept with them.
    Texts activation;
    // Puts a heading before each set, so that an id moving from one set to another shows as a
    // difference even though all four share one list.
    const auto add = [&activation](const char* heading, const std::set<RevisionedID>& ids) {
        activation.push_back(ToWideString(heading));
        for (const std::wstring& id : Short(ids))
            activation.push_back(id);
    };
    add("uninstall DUs:", *result.uninstallDUIds);
    add("uninstall targets:", *result.uninstallTargetDUIds);
    add("install DUs:", *result.installDUIds);
    add("install targets:", *result.installTargetDUIds);
    Texts passes;
    // Keeps the lines that tell which pass activated what and why. Iteration, missing and skipping
    // lines must start with their word; the other two texts may be anywhere in a line.
    for (const std::wstring& line : log.Lines())
        if (line.find(L"(activated by") != std::wstring::npos || line.find(L"Iteration: ") == 0 ||
            line.find(L"Dependency path") != std::wstring::npos || line.find(L"Missing") == 0 ||
            line.find(L"Skipping") == 0)
            passes.push_back(line);
    // The total stands for the lines filtered out above: one line more or less fails the
    // comparison even if its text is not kept.
    passes.push_back(L"log lines: " + std::to_wstring(log.Lines().size()));
    EXPECT_TRUE(
        testsupport::MatchesListFile("DUActivation", "GeneratedUpdate", "activation.txt", activation));
    EXPECT_TRUE(testsupport::MatchesListFile("DUActivation", "GeneratedUpdate", "passes.txt", passes));
}

// Checks the order in which dependers are logged against a std::set of the same identifiers, so
// the comparison operator of RevisionedID defines what is right and no order is written down by
// hand.
TEST(DUActivation, ListsTheDUsOfAnUpdateInTheIdentifierOrder)
{
    // Dependers whose names of one length differ in their first characters or only past
    // them, in letters of either case (the order folds them) and in characters past one
    // byte; "\u0161z" ends up after "zz" though its low byte is an "a".
    const std::vector<std::wstring> names = {L"zz",        L"ab",        L"Zy",        L"\u0161z", L"\u00e9z",
                                             L"longnameb", L"longnamea", L"longNamec", L"b",       L"ba"};
    Side current;
    Side target;
    // Starts with t,1 rather than t,2, because the list examined is that of the uninstall side,
    // where t still has its old revision.
    std::set<RevisionedID> expected = {RevisionedID(DUGraph::Revisioned(L"t,1"))};
    current.dus.push_back(Du(L"t,1"));
    target.dus.push_back(Du(L"t,2"));
    for (const std::wstring& name : names)
    {
        // The dependers keep their revision and are in neither delta list; they are listed solely
        // because they require t.
        current.dus.push_back(Du(name + L",1", {L"t"}));
        target.dus.push_back(Du(name + L",1", {L"t"}));
        expected.insert(RevisionedID(DUGraph::Revisioned(name + L",1")));
    }
    Transaction transaction(current, target);
    testsupport::LogCapture log;

    transaction.Calculate({L"t,2"}, {L"t,1"});

    // The first list is the uninstall side's: every DU of the current state.
    Texts listed;
    // A local copy, as the iterators below must all point into the same vector.
    const Texts lines = log.Lines();
    auto line = std::find(lines.begin(), lines.end(), L"DUs that depend on target DUs:");
    // Has to stop the test: without the heading the loop below would advance an end iterator.
    ASSERT_NE(lines.end(), line) << log.Dump();
    // The entries are indented by four spaces, and the next heading, which is not, ends the block.
    // Comparing only the first four characters is also fine for shorter or empty lines, which
    // simply don't match.
    while (++line != lines.end() && line->compare(0, 4, L"    ") == 0)
        listed.push_back(line->substr(4));
    Texts ordered;
    for (const RevisionedID& id : expected)
        ordered.push_back(id.w_str());
    // Comparing whole lists also catches a depender that is missing or listed twice, not just a
    // wrong order.
    EXPECT_EQ(ordered, listed) << log.Dump();
}

TEST(DUActivation, MapsEachDUToTheProductsHoldingItAndEachProductToItsManagementDUs)
{
    Transaction transaction;
    // app,1 is the plain case. b is held only by off,1, which is not installed, and by lost,1,
    // which has no product model, so it must not be mapped at all. gone-1.0-fr,1 is held by a
    // product but is no DU of the state, and bare,1 has no root folder.
    transaction.target = Side{{Du(L"a,1"), Du(L"b,1"),
                               Du(L"pm,1").Activation(ActivationType::ProductManagement), Du(L"a-1.0-fr,1")},
                              {{L"app,1", {L"a", L"pm"}},
                               {L"off,1", {L"b"}, false},
                               {L"app-1.0-fr,1", {L"a-1.0-fr,1", L"gone-1.0-fr,1"}},
                               {L"lost,1", {L"b"}}},
                              {L"lost,1"},
                              {L"bare,1"}};
    testsupport::LogCapture log;

    const auto maps = DUSequencer::CalculateProductManagementMaps(transaction.Target(), transaction.Models());

    std::vector<std::wstring> byProduct;
    for (const auto& entry : maps.first)
        byProduct.push_back(DUGraph::Short(entry.first.w_str()) + L": " +
                            boost::algorithm::join(Short(entry.second), L" "));
    // Only pm,1 is listed for app,1: the first map holds product-management DUs, not all DUs of
    // the product.
    EXPECT_EQ((Texts{L"app,1: pm,1"}), byProduct);
    // Only installed instances count; a language pack's DUs belong to its core product.
    std::vector<std::wstring> byDU;
    for (const auto& entry : maps.second)
        byDU.push_back(DUGraph::Short(entry.first.w_str()) + L": " +
                       boost::algorithm::join(Short(entry.second), L" "));
    // The order follows the full ids, not the short texts: a,1 is longer than a-1.0-fr-nu,1 once
    // its default parts are written out, and so comes second.
    EXPECT_EQ((Texts{L"a-1.0-fr-nu,1: app,1", L"a,1: app,1", L"pm,1: app,1"}), byDU);
    // The broken entries are reported as errors without ending the calculation; the maps checked
    // above are complete for the rest.
    EXPECT_TRUE(HasInOrder(log.Lines(InstallLog::ErrorLevel),
                           {L"DUMapIndex::getDURootFolder: no root folder for du with id: {bare,1}",
                            L"Could not get du folder for du: {bare,1}",
                            L"Could not get product model for du: {lost,1}"}))
        << log.Dump();
}

TEST(DUActivation, MapsTheSameProductsAndFindsTheSameDUsThroughTheStatesResolver)
{
    // Both variants of top require the neutral lib, which falls back for 32 and 64 and
    // requires dep, a different DU in each; a cycle; a reference nothing answers; shared is
    // reached from two instances of app and from tool's.
    const DUGraph graph({
        L"top-1.0-core-32,1 requires lib, ghost",
        L"top-1.0-core-64,1 requires lib, cyc",
        L"lib,1 requires dep",
        L"dep-1.0-core-32,1",
        L"dep-1.0-core-64,1",
        L"cyc,1 requires cyc2",
        L"cyc2,1 requires cyc, shared",
        L"shared,1",
        L"solo,1",
        L"product app,1 holds top-1.0-core-32,1 top-1.0-core-64,1 lib,1 dep-1.0-core-32,1 dep-1.0-core-64,1 "
        L"cyc,1 cyc2,1 shared,1 solo,1",
        L"instance app one refs top 32 64",
        L"instance app two refs shared, lib 64",
        L"instance app three off refs solo",
        L"product tool,1 holds shared,1",
        L"instance tool main refs shared, ghost",
    });
    // Works on the state built from the graph directly, without a transaction, because the
    // resolver below needs that state's own index.
    const boost::shared_ptr<IProcessedInstallState> state =
        GetProcessedInstallState(graph.State(), graph.Models(), false);
    ASSERT_TRUE(state);
    const auto texts = [](const DUSequencer::RevisionedIDSetMap& map) {
        Texts lines;
        for (const auto& entry : map)
            lines.push_back(DUGraph::Short(entry.first.w_str()) + L": " +
                            boost::algorithm::join(Short(entry.second), L" "));
        return lines;
    };

    // The call without a resolver sets the reference. It is checked against written texts first,
    // so that the comparison below can't pass on two equally wrong results.
    const auto expected = DUSequencer::CalculateProductManagementMaps(state, graph.Models());
    EXPECT_EQ((Texts{}), texts(expected.first));
    // solo,1 is missing although app,1 holds it, as only the switched-off instance refers to it:
    // what counts is what the installed instances reach. ghost leaves no entry, the cycle of cyc
    // and cyc2 ends, and app,1 appears once for shared,1 despite its two instances.
    EXPECT_EQ((Texts{L"cyc,1: app,1", L"dep-1.0-core-32,1: app,1", L"dep-1.0-core-64,1: app,1",
                     L"lib,1: app,1", L"top-1.0-core-32,1: app,1", L"top-1.0-core-64,1: app,1",
                     L"cyc2,1: app,1", L"shared,1: app,1 tool,1"}),
              texts(expected.second));
    // A second walk over the same resolver finds everything looked up and walked before.
    SequencingDetail::RequirementResolver resolver(state->GetDUIndex());
    // The first round starts with an empty resolver, the second with a filled one; results that
    // depended on what was remembered would differ between them.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        const auto maps = DUSequencer::CalculateProductManagementMaps(state, graph.Models(), resolver);
        EXPECT_EQ(texts(expected.first), texts(maps.first));
        EXPECT_EQ(texts(expected.second), texts(maps.second));
    }
    // What it finds for a dependency graph's vertex is the index's: the variant's first
    // revision, never the neutral fall-back of a look-up by reference.
    for (const wchar_t* id :
         {L"top-1.0-core-64", L"top-1.0-core-nu", L"lib-1.0-core-nu", L"lib-1.0-core-32", L"dep-1.0-core-32",
          L"dep-1.0-core-nu", L"ghost-1.0-core-64", L"solo-1.0-core-NU"})
    {
        SCOPED_TRACE(ToUtf8String(id));
        // Compares addresses, so the resolver has to return the very object of the index and not
        // an equal one, and null wherever the index gives null.
        EXPECT_EQ(state->GetDUIndex()->getDUForResolvedID(ResolvedID(id)).get(),
                  resolver.FindResolved(ResolvedID(id)));
    }
}

TEST(DUActivation, FindsStaticDUsOnceEachInACycleThatOnlyTheFallBackCloses)
{
    // s1 exists only as 64-bit and s2 only as 32-bit DU: each finds the other only by
    // falling back to the highest revision, which the dependency graph does not see.
    Transaction transaction;
    transaction.target = Side{{Du(L"a-1.0-core-64,1", {L"s1"}),
                               Du(L"s1-1.0-core-64,1", {L"s2"}).Activation(ActivationType::Static),
                               Du(L"s2-1.0-core-32,1", {L"s1"}).Activation(ActivationType::Static)}};
    const auto state = transaction.Target();
    testsupport::LogCapture log;

    // a activates s1, s1 activates s2 by fall-back, and s2 leads back to s1. That second arrival
    // adds an activator to the entry of s1 instead of walking on, which ends the cycle and
    // explains the two names in the first text.
    const DUSequencer::ActivatedByMap found = DUSequencer::CalculateStaticDUIds(
        {RevisionedID(L"a-1.0-core-64,1")}, {}, state->GetDUIndex(), ObjectModel::_64);

    std::vector<std::wstring> texts;
    for (const auto& entry : found)
        texts.push_back(entry.first.w_str() + DUSequencer::FormatActivatedBy(entry.second));
    EXPECT_EQ((Texts{L"s1-1.0-core-64,1    (activated by: a-1.0-core-64, s2-1.0-core-32)",
                     L"s2-1.0-core-32,1    (activated by: s1-1.0-core-64)"}),
              texts);
    // a is 64-bit like s1 and finds it directly, so the one fall-back to s1 comes from the 32-bit
    // s2.
    EXPECT_EQ(1u, log.Count(L"Fall back to ref du: s1-1.0-core-64,1."));
    // The graph over the same DUs has no cycle, so a check of the graph would not warn of this
    // one; the walk itself has to cope with it.
    EXPECT_FALSE(
        DUSequencer::BuildDUDependencyGraph(state->GetRevisionedDUIds(), state->GetDUIndex())->hasCycles());
}

TEST(DUActivation, FindsADependencyPathAlongRequiredDUs)
{
    Transaction transaction;
    transaction.target = Side{{Du(L"a,1", {L"b", L"c"}), Du(L"b,1", {L"a"}), Du(L"c,1", {L"d"}), Du(L"d,1")}};
    const boost::shared_ptr<InstallModel::IDUIndex> index = transaction.Target()->GetDUIndex();
    // An empty path stands for no path, be it that the requirements lead the other way (d to a) or
    // that one end is unknown (z). A DU reaches itself by a path of one id, not by the cycle
    // through b.
    const struct
    {
        const wchar_t* from;
        const wchar_t* to;
        const wchar_t* path;
    } cases[] = {
        {L"a", L"d", L"{a} - {c} - {d}"}, // past the cycle through b
        {L"a", L"a", L"{a}"},
        {L"d", L"a", L""},
        {L"a", L"z", L""},
        {L"z", L"a", L""},
    };
    const auto resolved = [](const std::wstring& shortId) {
        return ResolvedID(Expand(L"{" + shortId + L"}"));
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(ToUtf8String(test.from) + " to " + ToUtf8String(test.to));
        std::vector<std::wstring> texts;
        for (const ResolvedID& id :
             DUSequencer::FindDependencyPath(resolved(test.from), resolved(test.to), index))
            texts.push_back(id.w_str());
        EXPECT_EQ(Expand(test.path), boost::algorithm::join(texts, L" - "));
    }
}

TEST(DUActivation, SharesTheDependencyGraphOnlyBetweenStatesWhoseDUsRequireTheSame)
{
    // b moves to revision 2: keeping its requirement, or dropping it while c comes to
    // require b instead, which turns the order of b and c around in the target state.
    const Side current{{Du(L"a,1", {L"b"}), Du(L"b,1", {L"c"}), Du(L"c,1")}};
    const struct
    {
        const char* name;
        Side target;
        // Whether both sequencing states must end up with the same graph object, which is only
        // right if the requirements between the names are equal; revisions don't matter.
        bool shared;
        // The current state's order comes first, then the target's, with required DUs ahead of
        // those requiring them. In the last case c,1 follows b,2 in the target, where a graph
        // taken over from the current state would put it first.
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
        // The states are passed uninstall side first, the id sets install side first. Both sets
        // have the same type, so the compiler would not notice them swapped.
        DUSequencer::CalculateActivatedDUs(uninstallState, installState,
                                           {RevisionedID(DUGraph::Revisioned(L"b,2"))},
                                           {RevisionedID(DUGraph::Revisioned(L"b,1"))}, ObjectModel::_64);
        // A comparison of pointers: two separate graphs with equal content would count as not
        // shared.
        EXPECT_EQ(test.shared, uninstallState.stateGraph == installState.stateGraph);

        // Started only now, so the lines of the direct call above can't satisfy the expected
        // order.
        testsupport::LogCapture log;
        // The whole calculation shows that sharing does not mix up revisions: b,1 is sequenced for
        // the current state and b,2 for the target, even from one graph.
        transaction.Calculate({L"b,2"}, {L"b,1"});
        EXPECT_TRUE(HasInOrder(log.Lines(), test.lines)) << log.Dump();
    }
}

// The install id x,1 has no connection to the cycle of a and b, yet the run ends: the state as a
// whole must be free of cycles, not just the part being updated.
TEST(DUActivation, ACycleInEitherStateOfAnUpdateEndsTheRunAfterItsReport)
{
    const Side cyclic{{Du(L"a,1", {L"b"}), Du(L"b,1", {L"a"}), Du(L"x,1")}};
    const Side acyclic{{Du(L"a,1"), Du(L"b,1"), Du(L"x,1")}};
    // The sides are held by reference, so cyclic and acyclic have to outlive the table.
    const struct
    {
        const char* name;
        const Side& current;
        const Side& target;
    } cases[] = {{"current state", cyclic, acyclic}, {"target state", acyclic, cyclic}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        Transaction transaction(test.current, test.target);
        testsupport::LogCapture log;

        EXPECT_THROW(transaction.Calculate({L"x,1"}, {}), DUDependencyCycleException);

        const std::vector<std::wstring> errors = log.Lines(InstallLog::ErrorLevel);
        // Stops the test when the count differs, since the lines below index into the list.
        ASSERT_EQ(3u, errors.size()) << log.Dump();
        EXPECT_EQ(L"Cycles found in dependency graph.", errors[0]);
        // Only the beginning is fixed; which DU the report of the cycle starts with is left open.
        EXPECT_EQ(0u, errors[1].find(L"Cycle: ")) << log.Dump();
        EXPECT_EQ(L"Aborting install.", errors[2]);
        // The cycle must be found before the first iteration, not on the way through one.
        EXPECT_FALSE(log.Contains(L"Performing iterations")) << log.Dump();
    }
}

TEST(DUActivationDeathTest, FailsOnBrokenModelInvariants)
{
    using AT = ActivationType;
    {
        // "4a" starts with a digit but is no integer. The version of m is read while looking for
        // management DUs to activate for t, so the calculation must end there and name m with its
        // revision.
        Transaction transaction(
            Side{{Du(L"x,1"), Du(L"y,1")}},
            Side{{Du(L"t,1"), Du(L"m,1", {L"t"}).Activation(AT::Management).SchemaVersion(L"4a"),
                  Du(L"x,1")}});
        EXPECT_VELMORA_ASSERT_MSG(
            transaction.Calculate({L"t,1"}, {}),
            "PocoWrapper::NumberParser::tryParse(refDU->getSchemaVersion(), schemaVersion)",
            "Could not parse integer from schema version tag.  DU id: " + ToUtf8String(Expand(L"{m,1}")));
    }
    {
        Transaction transaction;
        // The DU is a product-management DU and is properly held by app,1; its language part "fr"
        // alone breaks the invariant.
        transaction.target =
            Side{{Du(L"pm-1.0-fr,1").Activation(AT::ProductManagement)}, {{L"app,1", {L"pm-1.0-fr"}}}};
        EXPECT_VELMORA_ASSERT_MSG(
            DUSequencer::CalculateProductManagementMaps(transaction.Target(), transaction.Models()),
            "du->getId().Locale() == LangPackUtil::CoreProductTypeName",
            "Localized product management DUs are currently not supported.");
    }
    {
        Transaction transaction;
        // Here app,1 exists but holds nothing, so pm,1 is a product-management DU without a
        // product it could manage.
        transaction.target = Side{{Du(L"pm,1").Activation(AT::ProductManagement)}, {{L"app,1", {}}}};
        EXPECT_VELMORA_ASSERT_MSG(
            DUSequencer::CalculateProductManagementMaps(transaction.Target(), transaction.Models()),
            "!productIdsForProductManagementDUId.empty()",
            "No products found for product management id: " + ToUtf8String(Expand(L"{pm,1}")));
    }
}
} // namespace
