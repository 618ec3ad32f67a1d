// Which DUs an update of an installation sequences: the iterations of the activation
// passes over both root sequence types, the closure over what the DUs found require, the
// order of the lists, and the ways the calculation ends the process.
#include "velmora/sequencing/DUUpdateCalculation.h"

#include "DUSequencerFixtures.h"
#include "model/ActivationType.h"
#include "setuplib/StringConversion.h"
#include "support/model/DUGraph.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TestData.h"
#include "velmora/sequencing/DUDependencyCycleException.h"
#include "velmora/sequencing/DUSequencer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace dusequencerfixtures;
using testsupport::DUGraph;

// One row of the table test: two states, the update asked for, and what has to come back. The
// result lists are compared element by element, so a row writes its ids in identifier order, in
// which shorter ids come first: "t,1", "u,1", "m4,1", "n4,1".
struct ActivationCase
{
    const char* name;
    Side current;
    Side target;
    // The delta itself. A DU that differs between the two states but is named in neither list is
    // not treated as changed.
    Texts install;
    Texts uninstall;
    // Matters where a reference names no object model and both variants exist. The last two rows
    // differ only here: t,1 requires "v", and the value decides whether v-1.0-core-32,1 or
    // v-1.0-core-64,1 is sequenced.
    ObjectModel::ObjectModel defaultObjectModel;
    // The DU lists are wider than the target lists. They also take in the DUs that depend on a
    // target and the DUs those need, whereas a target was either asked for or activated by a pass.
    Texts uninstallDUs;
    Texts uninstallTargets;
    Texts installDUs;
    Texts installTargets;
    /// Log lines in this order, ids written "{t,1}" or "{t}".
    Texts lines;
    /// Fragments no line may hold.
    Texts absent;
};

// Traces to keep in mind when changing a pass: in the first row d,1 requires t1 and is sequenced
// as a depender, but stays out of the targets, while m,1 is activated and is in both lists. In the
// second row m4,1 is activated because its trigger requirement names t, and u,1 follows only
// because m4,1 requires it. n4,1 requires t without a trigger, so it is sequenced as a depender
// and not activated.
TEST(DUUpdateCalculation, ActivatesWhatAnUpdateChangesAndSequencesItWithWhatItRequires)
{
    using AT = ActivationType;
    // Neither x nor y is in any delta or any expected list. Several target states lack y,1
    // altogether, which shows that the calculation starts from the requested ids and not from a
    // comparison of the two states.
    const Side bystanders{{Du(L"x,1"), Du(L"y,1")}};
    // An iteration that activates something new leads to another one. In the first row iteration 1
    // activates m,1 on the install side; iteration 2 then offers m to the uninstall side, whose
    // state does not hold it, hence "Missing target DU: {m}", and ends the loop as nothing new was
    // found. The empty delta finds nothing in iteration 1 and stops there. Both rows forbid the
    // line of one further iteration.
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
        // The capture has to exist before the calculation runs, and it is new for each row, so
        // that an absent fragment cannot be found in the lines of an earlier row.
        testsupport::LogCapture log;

        const DUSequencer::CalculatedRootSequences result =
            transaction.Calculate(test.install, test.uninstall, test.defaultObjectModel);

        EXPECT_EQ(test.uninstallDUs, Short(*result.uninstallDUIds));
        EXPECT_EQ(test.uninstallTargets, Short(*result.uninstallTargetDUIds));
        EXPECT_EQ(test.installDUs, Short(*result.installDUIds));
        EXPECT_EQ(test.installTargets, Short(*result.installTargetDUIds));
        const Texts lines = log.Lines();
        // The rows name a selection of the log, so other lines may lie between the expected ones;
        // only their relative order counts. Headings such as "Activated management DUs:" appear
        // once for each root sequence type, and it is the order that ties an activation to its
        // type.
        EXPECT_TRUE(HasInOrder(lines, test.lines)) << log.Dump();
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
    // Together with the static and management DUs each state holds 10,000 + 10 + 20 = 10,030 DUs.
    static constexpr int Layers = 10;
    static constexpr int PerLayer = 1000;
    static constexpr int Management = 20;

    // Gives "l3x137" for layer 3 and index 137. The "x" keeps the two numbers apart, so no two DUs
    // share a name.
    static std::wstring Name(int layer, int index)
    {
        return L"l" + std::to_wstring(layer) + L"x" + std::to_wstring(index);
    }
    // PerLayer is a multiple of 100, so the layer drops out of the remainder: indices 37, 137, ...
    // 937 move in each layer, 10 per layer and 100 in all. The trigger requirements of the
    // management DUs below rely on this pattern.
    static bool Moves(int layer, int index)
    {
        return (layer * PerLayer + index) % 100 == 37;
    }

    // Builds both states side by side with the same names and requirements; they differ only in
    // the revision of the DUs that move. Nothing here is random, because the result is compared
    // with stored lists.
    GeneratedUpdate()
    {
        for (int layer = 0; layer < Layers; ++layer)
            for (int index = 0; index < PerLayer; ++index)
            {
                std::vector<std::wstring>
                requires;
                // Requirements lead only to the next layer and the last layer has none, so the
                // graph has no cycle, which would end the calculation before its first iteration.
                // Index 400 requires 200, 201 and 202 of the next layer, as 1200 wraps around at
                // 1000.
                if (layer + 1 < Layers)
                    for (int k = 0; k < 3; ++k)
                requires.push_back(Name(layer + 1, (index * 3 + k) % PerLayer));
                // Holds for indices 37, 287, 537 and 787. Of these 37 and 537 also move, so in
                // each layer a changed DU leads straight to the static DU.
                if (index % 250 == 37)
                requires.push_back(L"s" + std::to_wstring(layer));
                const std::wstring name = Name(layer, index);
                current.dus.push_back(Du(name + L",1", requires));
                target.dus.push_back(Du(name + (Moves(layer, index) ? L",2" : L",1"), requires));
                // A move is a pair: revision 2 is installed and revision 1 uninstalled. Both lists
                // must get their entry, since each one is looked up in its own state.
                if (Moves(layer, index))
                {
                    install.push_back(name + L",2");
                    uninstall.push_back(name + L",1");
                }
            }
        // The static DUs keep revision 1 in both states and are in neither request list, so only
        // an activation can make them targets.
        for (int layer = 0; layer < Layers; ++layer)
            for (Side* side : {&current, &target})
                side->dus.push_back(
                    Du(L"s" + std::to_wstring(layer) + L",1").Activation(ActivationType::Static));
        for (int m = 0; m < Management; ++m)
            for (Side* side : {&current, &target})
            {
                testsupport::DUBuilder du =
                    Du(L"m" + std::to_wstring(m) + L",1").Activation(ActivationType::Management);
                const int layer = m % Layers;
                // Spreads the requirements over the layer: m = 3 gives 1191 % 1000 = 191. Together
                // with the layer it decides whether a schema-3 DU reaches a DU that moves.
                const int index = (m * 397) % PerLayer;
                // None of the DUs required directly by the schema-3 ones moves, so these depend on
                // longer paths. m0 requires l0x0, which leads to l1x0 to l1x2, l2x0 to l2x8, l3x0
                // to l3x26 and l4x0 to l4x80, among them l4x37, which moves. m8 requires l8x176,
                // which leads only to l9x528 to l9x530, and none of those move. The schema-4 ones
                // name a moving DU as trigger, such as l3x337 for m3, and add a plain requirement
                // in the following layer.
                if (m % 2 == 0)
                    du.SchemaVersion(L"3").Requires(DUGraph::Ref(Name(layer, index)));
                else
                    du.Requires(DUGraph::Ref(Name(layer, 37 + 100 * (m % 10))), true)
                        .Requires(DUGraph::Ref(Name((layer + 1) % Layers, index)));
                side->dus.push_back(du);
            }
    }

    Side current;
    Side target;
    Texts install;
    Texts uninstall;
};

TEST(DUUpdateCalculation, PlansAGeneratedUpdateOfTenThousandDUsAsItAlwaysHas)
{
    const GeneratedUpdate update;
    Transaction transaction(update.current, update.target);
    testsupport::LogCapture log;

    const DUSequencer::CalculatedRootSequences result =
        transaction.Calculate(update.install, update.uninstall, ObjectModel::_64);

    // The expected lists were computed once, by the calculation that walked the graph once
    // per changed DU; the log lines that name what activated what are kept with them.
    Texts activation;
    // Puts each list under its heading in one text, so an id that changes from one list to another
    // shows up as a difference even if the ids as a whole stay the same.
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
    // Keeps the lines that tell which iteration ran, what triggered an activation and which
    // targets were skipped or missing, in the order they were logged.
    for (const std::wstring& line : log.Lines())
        if (line.find(L"(activated by") != std::wstring::npos || line.find(L"Iteration: ") == 0 ||
            line.find(L"Dependency path") != std::wstring::npos || line.find(L"Missing") == 0 ||
            line.find(L"Skipping") == 0)
            passes.push_back(line);
    // The filter above drops the long listings. Their number of lines still counts, so a listing
    // that gains or loses an entry changes the stored text.
    passes.push_back(L"log lines: " + std::to_wstring(log.Lines().size()));
    EXPECT_TRUE(
        testsupport::MatchesListFile("DUUpdateCalculation", "GeneratedUpdate", "activation.txt", activation));
    EXPECT_TRUE(testsupport::MatchesListFile("DUUpdateCalculation", "GeneratedUpdate", "passes.txt", passes));
}

// The expected order comes from the RevisionedID comparison by way of std::set, so the test ties
// the logged list to that order without spelling the order out.
TEST(DUUpdateCalculation, ListsTheDUsOfAnUpdateInTheIdentifierOrder)
{
    // Dependers whose names of one length differ in their first characters or only past
    // them, in letters of either case (the order folds them) and in characters past one
    // byte; "\u0161z" ends up after "zz" though its low byte is an "a".
    const std::vector<std::wstring> names = {L"zz",        L"ab",        L"Zy",        L"\u0161z", L"\u00e9z",
                                             L"longnameb", L"longnamea", L"longNamec", L"b",       L"ba"};
    Side current;
    Side target;
    // The uninstall side works on the current state, so the changed DU is expected with revision 1
    // and not with the revision 2 it moves to.
    std::set<RevisionedID> expected = {RevisionedID(DUGraph::Revisioned(L"t,1"))};
    current.dus.push_back(Du(L"t,1"));
    target.dus.push_back(Du(L"t,2"));
    // The names are added unsorted, so a list that merely kept the order of insertion would not
    // pass.
    for (const std::wstring& name : names)
    {
        current.dus.push_back(Du(name + L",1", {L"t"}));
        target.dus.push_back(Du(name + L",1", {L"t"}));
        expected.insert(RevisionedID(DUGraph::Revisioned(name + L",1")));
    }
    Transaction transaction(current, target);
    testsupport::LogCapture log;

    transaction.Calculate({L"t,2"}, {L"t,1"});

    // The first list is the uninstall side's: every DU of the current state.
    Texts listed;
    const Texts lines = log.Lines();
    auto line = std::find(lines.begin(), lines.end(), L"DUs that depend on target DUs:");
    // Has to be an ASSERT: the loop below advances the iterator at once, which is not allowed on
    // the end iterator.
    ASSERT_NE(lines.end(), line) << log.Dump();
    // The first increment steps over the heading. The entries are indented by four spaces, so the
    // first line without that indent ends the list; compare() also copes with lines shorter than
    // four characters.
    while (++line != lines.end() && line->compare(0, 4, L"    ") == 0)
        listed.push_back(line->substr(4));
    Texts ordered;
    for (const RevisionedID& id : expected)
        ordered.push_back(id.w_str());
    EXPECT_EQ(ordered, listed) << log.Dump();
}

TEST(DUUpdateCalculation, ACycleInEitherStateOfAnUpdateEndsTheRunAfterItsReport)
{
    // The update asks only for x,1, which has no part in the cycle between a and b. The cycle is
    // still reported, so the check covers the whole state and not just what the update reaches.
    const Side cyclic{{Du(L"a,1", {L"b"}), Du(L"b,1", {L"a"}), Du(L"x,1")}};
    const Side acyclic{{Du(L"a,1"), Du(L"b,1"), Du(L"x,1")}};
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
        // Stops the test on a different count, because the lines below index the vector up to 2.
        ASSERT_EQ(3u, errors.size()) << log.Dump();
        EXPECT_EQ(L"Cycles found in dependency graph.", errors[0]);
        // Only the start is fixed, as the same cycle can be told from a or from b.
        EXPECT_EQ(0u, errors[1].find(L"Cycle: ")) << log.Dump();
        EXPECT_EQ(L"Aborting install.", errors[2]);
        // The check of both states comes before the activation passes, so a cycle in the target
        // state also has to stop the run before the first iteration.
        EXPECT_FALSE(log.Contains(L"Performing iterations")) << log.Dump();
    }
}

TEST(DUUpdateCalculationDeathTest, FailsOnAManagementDUWhoseSchemaVersionIsNoNumber)
{
    using AT = ActivationType;
    // m,1 requires the target t,1, which is what brings the management pass to it and makes it
    // read the schema version. "4a" starts with a digit, so a parser that accepted a leading
    // number would let it through.
    Transaction transaction(
        Side{{Du(L"x,1"), Du(L"y,1")}},
        Side{{Du(L"t,1"), Du(L"m,1", {L"t"}).Activation(AT::Management).SchemaVersion(L"4a"), Du(L"x,1")}});
    // The second argument is the text of the asserted condition as the calculation spells it, so
    // renaming a variable there means changing it here too.
    EXPECT_VELMORA_ASSERT_MSG(transaction.Calculate({L"t,1"}, {}),
                              "PocoWrapper::NumberParser::tryParse(refDU->getSchemaVersion(), schemaVersion)",
                              "Could not parse integer from schema version tag.  DU id: " +
                                  ToUtf8String(Expand(L"{m,1}")));
}

TEST(DUUpdateCalculationDeathTest, FailsOnAManagementDUOfAnotherActivationType)
{
    using AT = ActivationType;
    // m is a management DU in the target state only: the install type reaches it as a
    // depender of t and activates it, the uninstall type then finds it of default
    // activation in its own state.
    {
        // Within an iteration the uninstall type comes before the install type, so the activation
        // made in iteration 1 meets the other state in iteration 2.
        Transaction transaction(
            Side{{Du(L"t,1"), Du(L"m,1", {L"t"})}},
            Side{{Du(L"t,1"), Du(L"m,1", {L"t"}).Activation(AT::Management).SchemaVersion(L"3")}});
        EXPECT_VELMORA_ASSERT_MSG(transaction.Calculate({L"t,1"}, {}),
                                  "refDU->getActivationType () == ActivationType::Management",
                                  "managementDependerDUIds contains a du which isn't a management DU.  Id: " +
                                      ToUtf8String(Expand(L"{m,1}")));
    }
    // The product-management maps name m for t's product, but m is of default activation.
    {
        Transaction transaction(Side{{Du(L"t,1"), Du(L"m,1")}}, Side{{Du(L"t,1"), Du(L"m,1")}});
        // The states are built by hand and handed straight to CalculateActivatedDUs, because the
        // maps have to be altered between their creation and the passes.
        DUSequencer::SequencingState uninstall = transaction.Sequencing(transaction.Current(), {});
        DUSequencer::SequencingState install = transaction.Sequencing(transaction.Target(), {L"t,1"});
        const RevisionedID product(L"p-1.0-core-nu,1");
        // Both entries are needed: the pass goes from the changed DU t to its product, and from
        // the product to the management DU m.
        install.productIdsByDU[RevisionedID(Expand(L"{t,1}"))].insert(product);
        install.productManagementDUIdsByProduct[product].insert(RevisionedID(Expand(L"{m,1}")));
        EXPECT_VELMORA_ASSERT_MSG(
            DUSequencer::CalculateActivatedDUs(uninstall, install, {RevisionedID(Expand(L"{t,1}"))}, {},
                                               ObjectModel::_64),
            "productManagementDU->getActivationType () == ActivationType::ProductManagement",
            "productManagementDUIds contains a du which isn't a product management DU.  Id: " +
                ToUtf8String(Expand(L"{m,1}")));
    }
}
} // namespace
