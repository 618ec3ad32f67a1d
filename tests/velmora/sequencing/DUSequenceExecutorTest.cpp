/*
 * Runs small in-memory root sequences through ResumeSequence and checks the executor calls,
 * tracker rows, returned property bank, progress steps and log lines. Resume data comes from
 * CreateResumeData for a fresh start or from RecoverResumeData, which rebuilds the execution stack
 * from a recorded position. It carries the state between runs: a forward run leaves its elements
 * on the stack, and a backward run given the same object pops them. Elements are named by their
 * coordinates as text, such as 0-1-2-0, where the first 0 is the root and each further number is a
 * child index one level down.
 */
#include "velmora/sequencing/DUSequenceExecutor.h"

#include "DUSequenceFixtures.h"
#include "InstallModelImpl/IActionRef.h"
#include "InstallModelImpl/RootSequence.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IActionExecuteData.h"
#include "setuplib/StringConversion.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "velmora/sequencing/ActionExecutorRegistry.h"
#include "velmora/sequencing/DUSequenceWalk.h"
#include "velmora/sequencing/ICachedPropertyBankProvider.h"
#include "velmora/sequencing/SequenceExecutor.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/make_shared.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora_test_du_sequence_executor
{
namespace
{
using dusequencefixtures::MakeRootSequence;
using dusequencefixtures::Node;
using dusequencefixtures::SequenceRun;
using testsupport::LogCapture;
using testsupport::Seed;

typedef std::vector<std::wstring> Texts;

/// The positions of a stack, bottom first, joined with blanks.
std::wstring StackText(const ExecutionStack& stack)
{
    Texts positions;
    for (const auto& element : stack.Elements())
        positions.push_back(FormatCoordinates(element->coordinates));
    // An empty stack gives an empty string, which is how the recovery table writes "nothing has
    // run yet".
    return boost::algorithm::join(positions, L" ");
}

/// The leaf at a resume-position text, found by walking the root.
boost::shared_ptr<SeedElementCoordinates> Leaf(const boost::shared_ptr<InstallModel::IRootSequence>& root,
                                               const std::wstring& position)
{
    // The walk signals its end with coordinates of size zero, so the loop tests Size() and not the
    // pointer.
    for (auto leaf = DUSequenceWalk::GetFirstLeaf(root); leaf->Size() > 0;
         leaf = DUSequenceWalk::GetNextLeaf(leaf))
    {
        if (FormatCoordinates(leaf) == position)
            return leaf;
    }
    // Marks the test as failed without stopping it, so the caller still needs a non-null object to
    // go on with.
    ADD_FAILURE() << "no leaf at " << ToUtf8String(position);
    return boost::make_shared<SeedElementCoordinates>();
}

/// Answers every action through a function, for tests that look at the run from inside.
class ProbeExecutor final : public IActionExecutor
{
  public:
    // The int becomes the action's answer, so a body returns an ActionResult value. A body may
    // also throw; ExecuteAction lets the exception through to the run.
    typedef std::function<int(const std::wstring& actionId, const boost::shared_ptr<IActionContext>&)> Body;
    explicit ProbeExecutor(const Body& body) : m_body(body)
    {
    }
    int ExecuteAction(boost::shared_ptr<IActionContext> context,
                      boost::shared_ptr<IActionExecuteData> data) override
    {
        return m_body(*data->GetActionId(), context);
    }

  private:
    Body m_body;
};

/// The bank of each position holds "Recovered" = the position, for one phase only.
class PositionBanks final : public ICachedPropertyBankProvider
{
  public:
    explicit PositionBanks(bool isInstall) : m_isInstall(isInstall)
    {
    }
    boost::shared_ptr<IPropertyBank> GetCachedPropertyBank(const std::wstring& category,
                                                           bool isInstall) override
    {
        const auto bank = boost::make_shared<BasicPropertyBank>();
        // A request for the other phase still gets a bank, only without the value. A test thus
        // tells the phases apart by a missing "Recovered" and needs no null check.
        if (isInstall == m_isInstall)
            bank->setValue(L"Recovered", category);
        return bank;
    }

  private:
    bool m_isInstall;
};

TEST(DUSequenceExecutor, RunsLeavesDepthFirstThroughBeforeOwnAndAfterLists)
{
    SequenceRun run;
    LogCapture log;
    // S's child list is before (B), own (s1, Inner, P2), after (a1); Empty has no leaf.
    const auto root = MakeRootSequence(
        {Node::Property(L"P1", L"a"),
         Node::Sequence(L"S",
                        {Node::Action(L"s1"), Node::Sequence(L"Inner", {Node::Action(L"i1")}),
                         Node::Property(L"P2", L"[P1]x")},
                        {Node::Sequence(L"B", {Node::Action(L"b1")})}, {Node::Action(L"a1")}),
         Node::Sequence(L"Empty", {}), Node::Action(L"last")});
    // Counts b1, s1, i1, a1 and last. P1 and P2 are leaves too and get tracker rows below, but
    // they are not actions.
    EXPECT_EQ(5, DUSequenceWalk::CountResultActions(root));

    const boost::shared_ptr<IPropertyBank> result = run.Run(CreateResumeData(root), true);

    EXPECT_EQ((Texts{L"b1:Execute", L"s1:Execute", L"i1:Execute", L"a1:Execute", L"last:Execute"}),
              run.executor->CallSequence());
    // Children of S are numbered across its three lists in the order before, own, after: B is
    // 0-1-0, s1 0-1-1, Inner 0-1-2, P2 0-1-3 and a1 0-1-4. Empty runs nothing but still takes
    // index 2 under the root, so last is 0-3.
    EXPECT_EQ(
        (Texts{L"0-0 install forward done", L"0-1-0-0 install forward done", L"0-1-1 install forward done",
               L"0-1-2-0 install forward done", L"0-1-3 install forward done", L"0-1-4 install forward done",
               L"0-3 install forward done"}),
        run.tracker->RowTexts());
    ASSERT_TRUE(result);
    EXPECT_EQ(L"a", result->getValue(L"P1"));
    // P2 was given as "[P1]x". It becomes "ax" because P1 ran earlier and its value "a" is visible
    // when P2 is resolved.
    EXPECT_EQ(L"ax", result->getValue(L"P2"));
    // One step for each of the five actions; the two property elements add none.
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1}), run.monitor->work);
    // Without any action text or UI string, each action shows its id.
    EXPECT_EQ((Texts{L"b1", L"s1", L"i1", L"a1", L"last"}), run.monitor->taskNames);
    // The overlay belongs to the time in which elements run, so a run that ends normally has to
    // take it off the run context again.
    EXPECT_FALSE(run.installData->GetOverlayPropBank());
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Processing coordinate: <0, 1, 2, 0>"));
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Finished running script."));
}

// Each case runs the same three actions and varies only the answers of A and B or the moment of
// the cancel. C runs in the cases that stay forward and is never reached in the two that turn
// back.
TEST(DUSequenceExecutor, TurnsBackwardOnlyOnARollbackAnswerOrACancel)
{
    const struct
    {
        const char* name;
        // Used for the plain Failure in the last case, which gives the same calls and rows as a
        // success. A failing action alone does not start a rollback.
        int answerOfA;
        int answerOfB;
        // With 2 the cancel is seen once A and B have run and before C starts. The cases without a
        // cancel pass 0.
        int cancelAfter;
        Texts calls;
        Texts rows;
        // The rows show only the outcome. The calls also show that turning back is recorded as a
        // rollback decision, with B marked "undone" when it asked for the rollback itself and
        // "kept" when it still has to be undone.
        Texts trackerCalls;
        // A run that turned backward hands back a null bank. The same flag therefore also picks
        // the expected cancel button calls further down.
        bool returnsBank;
        // Forward actions count +1 and undone ones -1. When B asks for the rollback its own step
        // is not taken back, so 1 + 1 - 1 leaves 1; after the cancel both are undone and the sum
        // is 0.
        std::vector<int> work;
        const wchar_t* line;
    } cases[] = {
        {"all succeed",
         0,
         0,
         0,
         {L"A:Execute", L"B:Execute", L"C:Execute"},
         {L"0-0 install forward done", L"0-1 install forward done", L"0-2 install forward done"},
         {L"started 0-0 forward", L"finished", L"started 0-1 forward", L"finished", L"started 0-2 forward",
          L"finished"},
         true,
         {1, 1, 1},
         L"Finished running script."},
        // The action that asks for the rollback is popped without its own undo; its finish
        // records it as undone.
        {"B asks for rollback",
         0,
         ActionResult::Rollback,
         0,
         {L"A:Execute", L"B:Execute", L"A:Rollback"},
         {L"0-0 install forward done", L"0-1 install forward done", L"0-1 install backward done",
          L"0-0 install backward done"},
         {L"started 0-0 forward", L"finished", L"started 0-1 forward", L"rollback 0-1 undone", L"finished",
          L"started 0-0 backward", L"finished"},
         false,
         {1, 1, -1},
         L"Action returned rollback.  Entering rollback mode."},
        // A cancel leaves the element just run on top: it is undone first, the decision
        // standing for the start of its undo.
        {"cancel during B",
         0,
         0,
         2,
         {L"A:Execute", L"B:Execute", L"B:Rollback", L"A:Rollback"},
         {L"0-0 install forward done", L"0-1 install forward done", L"0-1 install backward done",
          L"0-0 install backward done"},
         {L"started 0-0 forward", L"finished", L"started 0-1 forward", L"finished", L"rollback 0-1 kept",
          L"finished", L"started 0-0 backward", L"finished"},
         false,
         {1, 1, -1, -1},
         L"ResumeSequenceInternal: Cancel button pressed. Entering rollback mode."},
        {"failure and unsupported type go on",
         ActionResult::Failure,
         ActionResult::UnsupportedType,
         0,
         {L"A:Execute", L"B:Execute", L"C:Execute"},
         {L"0-0 install forward done", L"0-1 install forward done", L"0-2 install forward done"},
         {L"started 0-0 forward", L"finished", L"started 0-1 forward", L"finished", L"started 0-2 forward",
          L"finished"},
         true,
         {1, 1, 1},
         L"Action crashed or returned ActionResult::UnsupportedType."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SequenceRun run;
        LogCapture log;
        // Only Execute is scripted here. C and the Rollback calls use the executor's default
        // answer.
        run.executor->Answer(L"A", L"Execute", c.answerOfA).Answer(L"B", L"Execute", c.answerOfB);
        run.monitor->CancelAfter(c.cancelAfter);
        const auto root = MakeRootSequence({Node::Action(L"A"), Node::Action(L"B"), Node::Action(L"C")});

        const boost::shared_ptr<IPropertyBank> result = run.Run(CreateResumeData(root), true);

        EXPECT_EQ(c.calls, run.executor->CallSequence());
        EXPECT_EQ(c.rows, run.tracker->RowTexts());
        EXPECT_EQ(c.trackerCalls, run.tracker->Calls());
        EXPECT_EQ(c.returnsBank, static_cast<bool>(result));
        EXPECT_EQ(c.work, run.monitor->work);
        // Turning backward disables the cancel button exactly once, however many elements are then
        // undone. A run that stays forward does not touch it.
        EXPECT_EQ(c.returnsBank ? std::vector<bool>{} : std::vector<bool>{false},
                  run.monitor->enableCancelCalls);
        EXPECT_TRUE(log.Contains(c.line)) << log.Dump();
    }
}

TEST(DUSequenceExecutor, RunsNothingWhereNoLeafOrNothingToUndoIs)
{
    const struct
    {
        const char* name;
        std::vector<Node> children;
        // The backward case has an action in its tree, so it is the empty stack and not the tree
        // that leaves nothing to do.
        bool forward;
    } cases[] = {
        {"empty root", {}, true},
        {"only empty sequences",
         {Node::Sequence(L"a", {}), Node::Sequence(L"b", {}, {Node::Sequence(L"c", {})})},
         true},
        {"backward with an empty stack", {Node::Action(L"A")}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SequenceRun run;
        const boost::shared_ptr<IPropertyBank> result =
            run.Run(CreateResumeData(MakeRootSequence(c.children)), c.forward);
        // Has to stop the test on a null bank, since the next line dereferences it. A backward run
        // with nothing to undo gives an empty bank, unlike one that does undo elements, which
        // gives null.
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->getPropertyIds()->empty());
        EXPECT_TRUE(run.executor->Calls().empty());
        EXPECT_TRUE(run.tracker->Rows().empty());
    }
}

TEST(DUSequenceExecutor, ABackwardRunUndoesAFinishedForwardRunTopFirst)
{
    SequenceRun run;
    // Asks the executor to note the argument p at each call; the checks on Calls() below look it
    // up with at(), which throws if it was not noted.
    run.executor->ReadArguments({L"p"});
    // B is built from an explicit reference and declaration because the short form
    // Node::Action(id) sets up neither an argument nor a parameter.
    const auto root = MakeRootSequence(
        {Node::Action(L"A"), Node::Property(L"P", L"1"),
         Node::Sequence(
             L"S", {Node::Action(
                       Seed::Action(L"B").Arg(L"p", L"[P]"),
                       testsupport::ActionDecl(L"B").EntryPoints(L"Execute", L"Rollback").Param(L"p"))})});
    // Kept in a variable because both runs need the same object. Fresh resume data would have an
    // empty stack, and the backward run would find nothing to undo.
    const auto resumeData = CreateResumeData(root);

    const boost::shared_ptr<IPropertyBank> forward = run.Run(resumeData, true);
    ASSERT_TRUE(forward);
    EXPECT_EQ(L"1", forward->getValue(L"P"));
    // Only leaves are on the stack: S itself is missing and B stands there as 0-2-0. The property
    // element P, 0-1, is pushed like an action.
    EXPECT_EQ(L"0-0 0-1 0-2-0", StackText(*resumeData->executionStack));

    EXPECT_FALSE(run.Run(resumeData, false));

    EXPECT_EQ((Texts{L"A:Execute", L"B:Execute", L"B:Rollback", L"A:Rollback"}),
              run.executor->CallSequence());
    // B reads P set by the element below it, going forward and backward.
    EXPECT_EQ(L"1", run.executor->Calls()[1].arguments.at(L"p"));
    // Calls()[2] is B's Rollback. P at 0-1 lies below B at 0-2-0 and is popped after it, so its
    // value is still there while B is undone.
    EXPECT_EQ(L"1", run.executor->Calls()[2].arguments.at(L"p"));
    // The property element is reported and popped backward, but nothing runs for it.
    EXPECT_EQ(
        (Texts{L"0-0 install forward done", L"0-1 install forward done", L"0-2-0 install forward done",
               L"0-2-0 install backward done", L"0-1 install backward done", L"0-0 install backward done"}),
        run.tracker->RowTexts());
    // Every element must be popped, also the property element, for which no undo was called.
    EXPECT_TRUE(resumeData->executionStack->IsEmpty());
}

// Puts one element of an unexpected type at 0-0, in front of action A at 0-1. The run must log it
// and still treat it as a finished leaf, so that A runs and both directions reach their end.
TEST(DUSequenceExecutor, ReportsElementsNoRootSequenceShouldHoldAndGoesOn)
{
    // Gives the raw elements their DU; its text turns up in the line expected for the action
    // reference.
    const auto du = boost::make_shared<RevisionedID>(dusequencefixtures::AppDU);
    const struct
    {
        const char* name;
        boost::shared_ptr<InstallModel::IDUSeedElement> element;
        const wchar_t* line;
    } cases[] = {
        {"action reference", Seed::Action(L"raw").Make(du),
         L"Unhandled ActionRef raw in DU id app-1.0-core-nu,1"},
        {"sequence declaration", Seed::Sequence(L"decl").Make(du),
         L"Unhandled SequenceDeclaration with id: decl"},
        {"sequence reference", Seed::SequenceRef(L"ref").Make(du), L"Unhandled SequenceRef with ref id: ref"},
        {"nested root sequence",
         boost::make_shared<InstallModel::RootSequence>(InstallModel::RootSequenceType::Install, du),
         L"Unhandled RootSequence."},
        {"action declaration", testsupport::ActionDecl(L"decl").Make(du),
         L"ResumeSequenceInternal: Unexpected seed element type. Type is not recognized."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SequenceRun run;
        LogCapture log;
        // Prebuilt passes the element on unchanged, which is the way to get types into the tree
        // that the other Node builders do not make.
        const auto resumeData =
            CreateResumeData(MakeRootSequence({Node::Prebuilt(c.element), Node::Action(L"A")}));

        EXPECT_TRUE(run.Run(resumeData, true));
        EXPECT_FALSE(run.Run(resumeData, false));

        EXPECT_EQ((Texts{L"A:Execute", L"A:Rollback"}), run.executor->CallSequence());
        EXPECT_EQ((Texts{L"0-0 install forward done", L"0-1 install forward done",
                         L"0-1 install backward done", L"0-0 install backward done"}),
                  run.tracker->RowTexts());
        // Twice, since the element stays on the stack after the forward run and is met again on
        // the way back.
        EXPECT_EQ(2u, log.Count(c.line)) << log.Dump();
    }
}

TEST(DUSequenceExecutor, HoldsTheStackAsOverlayWhileAnElementRunsAndClearsItWhenAnActionThrows)
{
    SequenceRun run;
    std::wstring earlyThroughRunContext;
    bool overlaySet = false;
    const auto probe = boost::make_shared<ProbeExecutor>(
        [&](const std::wstring& actionId, const boost::shared_ptr<IActionContext>&) -> int {
            // Throws before the two observations below, so these keep what "look" saw.
            if (actionId == L"boom")
                throw std::runtime_error("the action's library crashed");
            overlaySet = static_cast<bool>(run.installData->GetOverlayPropBank());
            // Reads through the run context and not through the action's own context, to show that
            // the overlay makes the stack's values visible to code that knows only installData.
            earlyThroughRunContext = run.installData->GetPropBank()->getValue(L"Early");
            return ActionResult::Success;
        });
    // Replaces the scripted executor that run has installed. Being declared after run, it is
    // destroyed first, so the replacements are undone in reverse order.
    testsupport::ScopedSharedLibExecutor useProbe(probe);
    const auto root =
        MakeRootSequence({Node::Property(L"Early", L"1"), Node::Action(L"look"), Node::Action(L"boom")});

    EXPECT_THROW(run.Run(CreateResumeData(root), true), std::runtime_error);

    EXPECT_TRUE(overlaySet);
    EXPECT_EQ(L"1", earlyThroughRunContext);
    // The overlay has to go even when the run is left by an exception. Early came only from the
    // stack, so the run context stops showing it at the same moment.
    EXPECT_FALSE(run.installData->GetOverlayPropBank());
    EXPECT_EQ(L"", run.installData->GetPropBank()->getValue(L"Early"));
    // The interrupted element stays started and not finished.
    EXPECT_EQ(L"0-2 install forward open", run.tracker->RowTexts().back());
}

TEST(DUSequenceExecutor, RecoversTheStackUpToTheRecordedElement)
{
    // Leaves: A 0-0, B 0-1, C 0-2-0, P 0-2-1.
    const auto root =
        MakeRootSequence({Node::Action(L"A"), Node::Action(L"B"),
                          Node::Sequence(L"S", {Node::Action(L"C"), Node::Property(L"P", L"x")})});
    const struct
    {
        bool forward;
        // Tells whether the recorded element had finished its step in the given direction.
        bool done;
        // "0" is the root alone, and an empty text means that no element is recorded for this
        // direction.
        const wchar_t* recorded;
        // Leaves up to the recorded one, which itself stays on the stack if it finished forward or
        // is not yet undone. With 0-1 recorded, forward done and backward open give "0-0 0-1",
        // while forward open and backward done give "0-0". With nothing recorded, backward done
        // drops the last leaf, 0-2-1.
        const wchar_t* stack;
        // True only when a leaf is recorded and still open. The resumed run then must not report
        // its start again.
        bool started;
        // Counts the actions up to and including the recorded element, whether or not it is on the
        // stack, and leaves out properties. With 0-1 recorded it is 2 even if the stack holds only
        // A; with 0-2-1 it is 3.
        int count;
        Texts resumedCalls;
        Texts resumedRows; ///< a started element's open row first, now done
    } cases[] = {
        // Only the root recorded: no element had started.
        {true,
         false,
         L"0",
         L"",
         false,
         0,
         {L"A:Execute", L"B:Execute", L"C:Execute"},
         {L"0-0 install forward done", L"0-1 install forward done", L"0-2-0 install forward done",
          L"0-2-1 install forward done"}},
        // B was interrupted: it runs again without a second start.
        {true,
         false,
         L"0-1",
         L"0-0",
         true,
         2,
         {L"B:Execute", L"C:Execute"},
         {L"0-1 install forward done", L"0-2-0 install forward done", L"0-2-1 install forward done"}},
        {true,
         true,
         L"0-1",
         L"0-0 0-1",
         false,
         2,
         {L"C:Execute"},
         {L"0-2-0 install forward done", L"0-2-1 install forward done"}},
        {true, false, L"0-2-1", L"0-0 0-1 0-2-0", true, 3, {}, {L"0-2-1 install forward done"}},
        // Backward from the end of a finished forward phase.
        {false,
         false,
         L"",
         L"0-0 0-1 0-2-0 0-2-1",
         false,
         3,
         {L"C:Rollback", L"B:Rollback", L"A:Rollback"},
         {L"0-2-1 install backward done", L"0-2-0 install backward done", L"0-1 install backward done",
          L"0-0 install backward done"}},
        {false,
         true,
         L"",
         L"0-0 0-1 0-2-0",
         false,
         3,
         {L"C:Rollback", L"B:Rollback", L"A:Rollback"},
         {L"0-2-0 install backward done", L"0-1 install backward done", L"0-0 install backward done"}},
        // B's undo was interrupted: it is undone again; once finished, it is not.
        {false,
         false,
         L"0-1",
         L"0-0 0-1",
         true,
         2,
         {L"B:Rollback", L"A:Rollback"},
         {L"0-1 install backward done", L"0-0 install backward done"}},
        {false, true, L"0-1", L"0-0", false, 2, {L"A:Rollback"}, {L"0-0 install backward done"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.forward ? "forward" : "backward")
                                        << (c.done ? " done " : " open ") << ToUtf8String(c.recorded));
        const auto resumeData = RecoverResumeData(root, true, c.forward, c.done, ParseCoordinates(c.recorded),
                                                  boost::make_shared<PositionBanks>(true));
        EXPECT_EQ(c.stack, StackText(*resumeData->executionStack));
        EXPECT_EQ(c.started, resumeData->started);
        EXPECT_EQ(c.count, resumeData->restoredActionCount);
        // Each bank must have been asked for under its own element's position; a bank attached to
        // the wrong element would show another position here.
        for (const auto& element : resumeData->executionStack->Elements())
            EXPECT_EQ(FormatCoordinates(element->coordinates), element->propertyBank->getValue(L"Recovered"));

        SequenceRun run;
        // The tracker of this new run is empty, so the start made before the interruption is
        // entered by hand. Without it the resumed run, which skips the start, would have no open
        // row to finish.
        if (c.started)
            run.tracker->ElementStarted(Leaf(root, c.recorded), c.forward);
        run.Run(resumeData, c.forward);
        EXPECT_EQ(c.resumedCalls, run.executor->CallSequence());
        EXPECT_EQ(c.resumedRows, run.tracker->RowTexts());
    }
}

TEST(DUSequenceExecutor, RecoveryReadsTheBanksOfItsOwnPhaseAndReportsAnImpossibleOmission)
{
    const auto root = MakeRootSequence({Node::Action(L"A"), Node::Property(L"P", L"x")});
    // Recovers the uninstall phase from a provider that fills banks for install only. A lookup in
    // the wrong phase would show up as a filled "Recovered".
    const auto uninstall =
        RecoverResumeData(root, false, false, false, {}, boost::make_shared<PositionBanks>(true));
    ASSERT_EQ(L"0-0 0-1", StackText(*uninstall->executionStack));
    EXPECT_EQ(L"", uninstall->executionStack->Top().propertyBank->getValue(L"Recovered"));

    // The recorded element lies before every leaf: there is nothing to omit.
    LogCapture log;
    // The recorded {0, 0} is the empty sequence E, and the first leaf is A at 0-1. Forward and not
    // done asks for one element to be left off, but the stack has none.
    const auto early = RecoverResumeData(MakeRootSequence({Node::Sequence(L"E", {}), Node::Action(L"A")}),
                                         true, true, false, {0, 0}, boost::make_shared<PositionBanks>(true));
    EXPECT_TRUE(early->executionStack->IsEmpty());
    EXPECT_EQ((Texts{L"RecoverResumeData() was called with nElementsToOmit > (executionStack size).",
                     L"  This should never happen?!"}),
              log.Lines(InstallLog::ErrorLevel));
}

TEST(DUSequenceExecutor, CollectsTheDeclaredIdsThatActionArgumentsReferTo)
{
    // Referenced names reach the resolver lower-cased.
    const auto resolver = boost::make_shared<propertyfixtures::FakePropertyResolver>();
    resolver->Declare(dusequencefixtures::AppDU, L"installdir", L"app-1.0-core$InstallDir")
        .Declare(dusequencefixtures::AppDU, L"logdir", L"_$LogDir");
    // The declaration gets no parameter x, so the ids have to be found in the arguments of the
    // reference.
    const auto withArgs = [](const std::wstring& id, const std::wstring& value) {
        return Node::Action(Seed::Action(id).Arg(L"x", value), testsupport::ActionDecl(id));
    };
    const auto root = MakeRootSequence(
        {withArgs(L"a", L"[InstallDir]/bin [Unknown]"), Node::Property(L"Ignored", L"[NotAnAction]"),
         Node::Sequence(L"S", {withArgs(L"b", L"[ LogDir ]")}, {withArgs(L"c", L"[[] [$du.dir]")})});

    // The collected ids are added to what the set already holds; "earlier" must survive.
    std::set<std::wstring> ids{L"earlier"};
    CollectReferencedPropertyIds(ids, root, resolver);

    // [InstallDir] and [ LogDir ] are found despite their case and blanks and come out as
    // lower-cased full ids. [Unknown] is declared nowhere and is dropped, [[] yields no id, and
    // $du.dir is taken without a declaration. NotAnAction stands in a property element, which is
    // not searched.
    EXPECT_EQ((std::set<std::wstring>{L"earlier", L"app-1.0-core$installdir", L"_$logdir", L"$du.dir"}), ids);
}

TEST(DUSequenceExecutorDeathTest, RefusesMissingRootsAndResumeData)
{
    SequenceRun run;
    const boost::shared_ptr<InstallModel::IRootSequence> noRoot;
    // The expected text is a regular expression, hence the escaped dots and parentheses.
    EXPECT_VELMORA_ASSERT(CreateResumeData(noRoot), "rootSequence\\.get\\(\\) != NULL");
    EXPECT_VELMORA_ASSERT(RecoverResumeData(noRoot, true, true, false, {0}, run.tracker),
                          "rootSeedElement\\.get\\(\\) != NULL");
    // The sequence info and the logger are null as well, yet the message must name resumeData, so
    // that check has to come before the others could fail.
    EXPECT_VELMORA_ASSERT(ResumeSequenceInternal(boost::shared_ptr<DUSequenceExecutor::ResumeData>(), true,
                                                 boost::shared_ptr<DUSequenceExecutor::DUSequenceInfo>(),
                                                 run.installData, boost::shared_ptr<ILogger>(), run.engine,
                                                 run.tracker, run.monitor),
                          "resumeData\\.get\\(\\) != NULL");
}
} // namespace
} // namespace velmora_test_du_sequence_executor
