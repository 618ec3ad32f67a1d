// The uninstall and install root sequences of a delta: the mode chosen by the delta's
// size against the states, the merge order, and the cycle checks that end the process.
#include "DUSequencerFixtures.h"
#include "InstallModelImpl/IPropertyElement.h"
#include "InstallModelImpl/RootSequence.h"
#include "setuplib/StringConversion.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "velmora/sequencing/DUSequencer.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/pointer_cast.hpp>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace dusequencerfixtures;

/// The values of the root's property elements (each DU of Du sets "Ran" to its id), in
/// order; anything else as "?".
std::wstring Ran(const boost::shared_ptr<InstallModel::RootSequence>& root)
{
    // An element that is not a property element adds "?" rather than being skipped, so the texts
    // keep the positions of the elements and an unexpected one shows up in the comparison.
    Texts values;
    for (const boost::shared_ptr<InstallModel::IDUSeedElement>& element : *root->GetChildElements())
    {
        const auto property = boost::dynamic_pointer_cast<InstallModel::IPropertyElement>(element);
        values.push_back(property ? *property->GetValue() : L"?");
    }
    return boost::algorithm::join(values, L" ");
}

/// The DUs in the order of their "Sequencing DU: " lines.
std::wstring SequencedOrder(const testsupport::LogCapture& log)
{
    // The prefix is compared at the start of the line only, and what follows it is the revisioned
    // id. Short takes a list of ids, so each id goes in as a list of one and comes back out with
    // front().
    const std::wstring prefix = L"Sequencing DU: ";
    Texts ids;
    for (const std::wstring& line : log.Lines(InstallLog::InfoLevel))
        if (line.compare(0, prefix.size(), prefix) == 0)
            ids.push_back(Short({RevisionedID(line.substr(prefix.size()))}).front());
    return boost::algorithm::join(ids, L" ");
}

// The size of the delta picks the mode. Installing 3 DUs into a target state of 3, or removing 3
// from a current state of 3, takes the list as it is. Installing 1 of 3, replacing 1 of 2, or an
// empty delta against two states of 2 DUs goes through the update calculation.
TEST(DURootSequences, TakesTheDeltaAsItIsOnlyWhenAListCoversItsWholeState)
{
    const Side three{{Du(L"a,1", {L"b"}), Du(L"b,1"), Du(L"c,1")}};
    const Side two{{Du(L"a,1", {L"b"}), Du(L"b,1")}};
    const struct
    {
        const char* name;
        Side current;
        Side target;
        Texts install;
        Texts uninstall;
        // Whether the log must hold the line of the update calculation; false demands that the
        // line is absent.
        bool update;
        // All DUs of the calculated uninstall side, which can be more than the delta named: in the
        // update of b,1 it is a,1 and b,1, because a requires b.
        Texts uninstallDUs;
        // The DUs that are themselves removed. In the update of b,1 this is b,1 alone, and the
        // root holds only its element.
        Texts uninstallTargets;
        // The root's elements in running order, unlike the id lists, which are compared in id
        // order. Complete removal passes c, a, b, expects the ids as a, b, c and the root as c, a,
        // b: a goes before the b it requires.
        std::wstring uninstallRoot;
        Texts installDUs;
        Texts installTargets;
        std::wstring installRoot;
    } cases[] = {
        {"first install",
         {},
         three,
         {L"a,1", L"b,1", L"c,1"},
         {},
         false,
         {},
         {},
         L"",
         {L"a,1", L"b,1", L"c,1"},
         {L"a,1", L"b,1", L"c,1"},
         L"b,1 a,1 c,1"},
        // Later DUs go before earlier ones when uninstalling.
        {"complete removal",
         three,
         {},
         {},
         {L"c,1", L"a,1", L"b,1"},
         false,
         {L"a,1", L"b,1", L"c,1"},
         {L"a,1", L"b,1", L"c,1"},
         L"c,1 a,1 b,1",
         {},
         {},
         L""},
        {"partial update", two, three, {L"c,1"}, {}, true, {}, {}, L"", {L"c,1"}, {L"c,1"}, L"c,1"},
        // A depender of b comes along with its sequences only.
        {"update of one DU",
         two,
         two,
         {L"b,1"},
         {L"b,1"},
         true,
         {L"a,1", L"b,1"},
         {L"b,1"},
         L"b,1",
         {L"a,1", L"b,1"},
         {L"b,1"},
         L"b,1"},
        {"empty delta on non-empty states", two, two, {}, {}, true, {}, {}, L"", {}, {}, L""},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        Transaction transaction(test.current, test.target);
        // Declared inside the loop, before Calculate, so each case looks at its own lines and the
        // update line of one case cannot answer for the next.
        testsupport::LogCapture log;

        const DUSequencer::CalculatedRootSequences result =
            transaction.Calculate(test.install, test.uninstall);

        EXPECT_EQ(test.update,
                  log.Contains(L"Calculating root sequence for updating the current installation"));
        // Both root sequences are expected in every case, with their types set, even where the
        // expected root is empty.
        EXPECT_EQ(InstallModel::RootSequenceType::Uninstall,
                  result.uninstallRootSequence->GetRootSequenceType());
        EXPECT_EQ(InstallModel::RootSequenceType::Install, result.installRootSequence->GetRootSequenceType());
        EXPECT_EQ(test.uninstallDUs, Short(*result.uninstallDUIds));
        EXPECT_EQ(test.uninstallTargets, Short(*result.uninstallTargetDUIds));
        EXPECT_EQ(test.uninstallRoot, Ran(result.uninstallRootSequence));
        EXPECT_EQ(test.installDUs, Short(*result.installDUIds));
        EXPECT_EQ(test.installTargets, Short(*result.installTargetDUIds));
        EXPECT_EQ(test.installRoot, Ran(result.installRootSequence));
    }
}

// The product DU app requires a and c and is part of the delta, yet it must appear neither in the
// merge log nor in the root nor in the id lists. The delta has 4 ids, the results 3.
TEST(DURootSequences, MergesEachDUAfterTheDUsItRequiresAndLeavesProductDUsOut)
{
    Transaction transaction({},
                            Side{{Du(L"a,1", {L"b"}), Du(L"b,1"), Du(L"c,1")}, {{L"app,1", {L"a", L"c"}}}});
    testsupport::LogCapture log;

    const DUSequencer::CalculatedRootSequences result =
        transaction.Calculate({L"a,1", L"b,1", L"c,1", L"app,1"}, {});

    // The merge log and the root are compared separately: the first shows the order in which the
    // DUs were taken, the second the order in which their elements ended up. Both put b before a,
    // although a comes first by id.
    EXPECT_EQ(L"b,1 a,1 c,1", SequencedOrder(log));
    EXPECT_EQ(L"b,1 a,1 c,1", Ran(result.installRootSequence));
    EXPECT_EQ((Texts{L"a,1", L"b,1", L"c,1"}), Short(*result.installDUIds));
    EXPECT_EQ((Texts{L"a,1", L"b,1", L"c,1"}), Short(*result.installTargetDUIds));
    EXPECT_TRUE(result.uninstallRootSequence->GetChildElements()->empty());
    EXPECT_TRUE(result.uninstallDUIds->empty());
    EXPECT_TRUE(result.uninstallTargetDUIds->empty());
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
}

TEST(DURootSequences, ReturnsFromTheCycleCheckOfAStateWithoutCycles)
{
    // c is required by both a and b, so it is reached on two paths. That is a shared requirement
    // and must not be taken for a cycle.
    Transaction transaction({}, Side{{Du(L"a,1", {L"b", L"c"}), Du(L"b,1", {L"c"}), Du(L"c,1")}});
    testsupport::LogCapture log;

    // Coming back from this call is part of the test, since the check ends the process when it
    // finds a cycle.
    DUSequencer::CheckDUDependencyCycles(transaction.Target());

    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
    // The reporting variant gives an empty list for the same state and must stay silent as well,
    // so the log is checked again after it.
    EXPECT_TRUE(DUSequencer::ReportDUDependencyCycles(transaction.Target()).empty());
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
}

// What a caller refuses as input before the sequencer would end the process: each cycle
// with its DUs, a DU that requires itself included, after the cycle report.
TEST(DURootSequences, ReportsEachCycleWithItsDUs)
{
    // a and b require each other and d requires itself. c only leads into the first cycle without
    // being on it, so it must not be listed with a and b.
    const Transaction twoCycles(
        {}, Side{{Du(L"a,1", {L"b"}), Du(L"b,1", {L"a"}), Du(L"c,1", {L"a"}), Du(L"d,1", {L"d"})}});
    testsupport::LogCapture log;

    const std::vector<std::vector<std::wstring>> cycles =
        DUSequencer::ReportDUDependencyCycles(twoCycles.Target());

    // Counted before the cycles go into a set, which would hide a cycle reported twice.
    ASSERT_EQ(2u, cycles.size());
    // Sets of sets leave open which cycle comes first and at which DU a cycle starts, so the test
    // does not depend on the order of the graph walk.
    std::set<std::set<std::wstring>> found;
    for (const std::vector<std::wstring>& cycle : cycles)
        found.insert(std::set<std::wstring>(cycle.begin(), cycle.end()));
    EXPECT_EQ((std::set<std::set<std::wstring>>{{L"a-1.0-core-nu", L"b-1.0-core-nu"}, {L"d-1.0-core-nu"}}),
              found);
    // No "Cycle: " line names a DU that requires itself.
    const std::vector<std::wstring> errors = log.Lines(InstallLog::ErrorLevel);
    // An assertion that stops the test, because the lines below index errors[0] and errors[1].
    ASSERT_EQ(2u, errors.size()) << log.Dump();
    EXPECT_EQ(L"Cycles found in dependency graph.", errors[0]);
    EXPECT_EQ(0u, errors[1].find(L"Cycle: ")) << log.Dump();
    EXPECT_NE(std::wstring::npos, errors[1].find(L"a-1.0-core-nu")) << log.Dump();
    EXPECT_NE(std::wstring::npos, errors[1].find(L"b-1.0-core-nu")) << log.Dump();
    // Equal counts mean that the report writes nothing at any level other than error.
    EXPECT_EQ(errors.size(), log.Lines().size()) << log.Dump();
}

// Two ways lead to the same end: calculating the sequences of a delta that contains the cycle, and
// checking a state directly. Both must log the report before they abort.
TEST(DURootSequencesDeathTest, FailsOnACycleAmongTheDUsToSequenceOrInACheckedState)
{
    Transaction transaction({}, Side{{Du(L"a,1", {L"b"}), Du(L"b,1", {L"a"}), Du(L"c,1")}});
    // The report comes first, then the assertion: the log is echoed to stderr to show it.
    const std::string failure =
        "Cycles found in dependency graph\\..*Cycle: .*Assert\\(false\\) failed in file .*"
        "Unrecoverable error\\.  Aborting install\\.";

    // The statement runs in a child process, so the abort leaves this process and its transaction
    // usable for the next check. The echo is created inside the statement because the pattern is
    // matched against the child's stderr.
    EXPECT_DEATH(
        {
            testsupport::LogEcho echo;
            transaction.Calculate({L"a,1", L"b,1", L"c,1"}, {});
        },
        failure);
    EXPECT_DEATH(
        {
            testsupport::LogEcho echo;
            DUSequencer::CheckDUDependencyCycles(transaction.Target());
        },
        failure);
    // A DU requiring itself is a cycle too, though no "Cycle: " line names it.
    Transaction selfRequiring({}, Side{{Du(L"a,1", {L"a"})}});
    // Here the pattern allows only white space between the report line and the assertion, so a
    // "Cycle: " line in between would fail the match.
    EXPECT_DEATH(
        {
            testsupport::LogEcho echo;
            DUSequencer::CheckDUDependencyCycles(selfRequiring.Target());
        },
        "Cycles found in dependency graph\\.[[:space:]]*Assert\\(false\\).*Unrecoverable error\\.  Aborting "
        "install\\.");
}
} // namespace
