// The silent run of a prerequisite: its condition over what its elements wrote, its
// invocation folder, the log context of its lines, and an evaluation that reads its own
// result.
#include "velmora/sequencing/PrerequisiteRun.h"

#include "ProductSequenceFixtures.h"
#include "properties/BasicPropertyBank.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/IActionContext.h"
#include "properties/IPropertyBank.h"
#include "setuplib/StringConversion.h"
#include "support/platform/LogCapture.h"
#include "velmora/sequencing/ActionExecutorRegistry.h"
#include "velmora/sequencing/PrerequisiteSpecialPropertyBank.h"

#include <boost/make_shared.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using namespace productsequencefixtures;
using testsupport::LogCapture;

typedef std::vector<std::wstring> Texts;

/// Passes when the product property Color reads green.
boost::shared_ptr<InstallModel::ICondition> ColorIsGreen()
{
    // The condition names the property without a prefix, while the banks hold it as "_$Color"; a
    // test that seeds a bank directly has to use the prefixed id.
    return Cond().Property(L"Color").Value(L"green").Build();
}

// Each case runs one prerequisite over a bank the test keeps hold of, then checks both the answer
// and that bank. In "a later element wins" the given bank says green, Probe writes green and the
// property element writes blue, so the condition reads blue and fails, while the given bank still
// reads green.
TEST(PrerequisiteRun, EvaluatesTheConditionOverWhatTheChildrenWroteAndKeepsNoneOfIt)
{
    const struct
    {
        const char* name;
        std::vector<Element> children;
        // Null differs from an empty text here: the property is then never created, so the bank
        // must still have no ids after the run.
        const wchar_t* givenColor; ///< in the given bank; null: not set
        bool passes;
    } cases[] = {
        {"no children: the given bank alone", {}, L"green", true},
        {"no children, nothing set", {}, nullptr, false},
        {"a property element", {SetProperty(L"Color", L"green")}, L"red", true},
        {"an action's output", {Action(L"Probe")}, L"red", true},
        {"a later element wins", {Action(L"Probe"), SetProperty(L"Color", L"blue")}, L"green", false},
        {"a failing action does not stop the run",
         {Action(L"Broken"), SetProperty(L"Color", L"green")},
         nullptr,
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProductSequenceRun run;
        run.DeclareAction(L"Probe");
        run.DeclareAction(L"Broken");
        run.executor->Output(L"Probe", L"Run", L"Color", L"green");
        // Broken reports failure, yet the property element after it still sets green and the
        // condition passes; the answer rests on the condition, not on the action results.
        run.executor->Answer(L"Broken", L"Run", ActionResult::Failure);
        const boost::shared_ptr<IPropertyBank> top = boost::make_shared<BasicPropertyBank>();
        if (c.givenColor)
            top->setValue(L"_$Color", c.givenColor);
        LogCapture log;

        EXPECT_EQ(c.passes,
                  run.RunPrerequisite(Prereq(L"Probe", c.children, ColorIsGreen()), run.OverSpecial(top)));

        // The bank lists its ids in lower case but finds them in any case, hence "_$color" here
        // and "_$Color" in the lookup below. An id written by the run, or a changed value, would
        // show up in these two checks.
        EXPECT_EQ(c.givenColor ? Texts{L"_$color"} : Texts{}, *top->getPropertyIds());
        EXPECT_EQ(c.givenColor ? c.givenColor : L"", top->getValue(L"_$Color"));
        EXPECT_FALSE(run.installData->GetOverlayPropBank());
        // The run is silent, so even the case with a failing action must not log a dialog.
        EXPECT_EQ(0u, log.Count(L"Showing dialog")) << log.Dump();
    }
}

/// Makes the folder its action sees as "$action.invocationdata.dir", with a file in it,
/// and notes each folder.
class FolderMakingExecutor final : public IActionExecutor
{
  public:
    int ExecuteAction(boost::shared_ptr<IActionContext> context,
                      boost::shared_ptr<IActionExecuteData>) override
    {
        // The folder text ends with a slash, which is why the file name below is appended without
        // a separator.
        const std::wstring folder = *context->GetArgument(L"$action.invocationdata.dir");
        folders.push_back(folder);
        std::filesystem::create_directories(ToUtf8String(folder));
        // The stream is a temporary, so the file is closed at the end of this statement, before
        // the run goes on to delete the folder around it.
        std::ofstream(ToUtf8String(folder) + "note.txt") << "made by the action";
        return ActionResult::Success;
    }

    Texts folders;
};

TEST(PrerequisiteRun, RunsInTheFirstFreeInvocationFolderAndRemovesIt)
{
    namespace fs = std::filesystem;
    ProductSequenceRun run;
    run.DeclareAction(L"Probe");
    const auto maker = boost::make_shared<FolderMakingExecutor>();
    // Stands in for the sharedlib executor while in scope, so it has to outlive the three runs
    // below.
    const testsupport::ScopedSharedLibExecutor useMaker(maker);
    // Nothing sets Color, so the condition fails each time; the test ignores the answers and looks
    // only at the folders.
    const boost::shared_ptr<InstallModel::IPrerequisite> prerequisite =
        Prereq(L"Probe", {Action(L"Probe")}, ColorIsGreen());
    const boost::shared_ptr<IPropertyBank> given = run.OverSpecial(boost::make_shared<BasicPropertyBank>());
    const std::wstring logs = run.temp.WSub("logs/");
    // Asking for the name does not reserve it: the first run below still gets number 0.
    EXPECT_EQ(logs + L"InvocationDataprereq0/",
              PrerequisiteRun::GetPrerequisiteInvocationDataFolder(run.installData).toString());

    // One after the other: the first run's folder is gone before the second looks.
    run.RunPrerequisite(prerequisite, given);
    run.RunPrerequisite(prerequisite, given);
    EXPECT_EQ((Texts{logs + L"InvocationDataprereq0/0-0/", logs + L"InvocationDataprereq0/0-0/"}),
              maker->folders);
    EXPECT_FALSE(fs::exists(run.temp.Sub("logs/InvocationDataprereq0")));

    // A folder an earlier process left is passed over, and kept.
    run.temp.WriteFile("logs/InvocationDataprereq0/earlier.txt", "kept");
    run.RunPrerequisite(prerequisite, given);
    // Number 0 is taken by the folder holding earlier.txt, so the run moves on to 1. Afterwards it
    // removes only its own folder, and the earlier one keeps its file.
    EXPECT_EQ(logs + L"InvocationDataprereq1/0-0/", maker->folders.back());
    EXPECT_FALSE(fs::exists(run.temp.Sub("logs/InvocationDataprereq1")));
    EXPECT_TRUE(fs::exists(run.temp.Sub("logs/InvocationDataprereq0/earlier.txt")));
}

// The context has to be taken off on both ways out, by return and by exception; otherwise the line
// logged after the runs would still carry it.
TEST(PrerequisiteRun, MarksEveryLineOfTheRunWithThePrereqContextAndNoLineAfter)
{
    for (const bool throws : {false, true})
    {
        SCOPED_TRACE(throws ? "an action throws" : "the run ends");
        ProductSequenceRun run;
        run.DeclareAction(testsupport::ActionDecl(L"Probe").EntryPoints(L"Run").Param(L"mode", L"[Mode]"));
        if (throws)
            run.executor->Throw(L"Probe", L"Run", std::make_exception_ptr(std::runtime_error("lost")));
        // Mode is set first because the action's parameter default "[Mode]" refers to it. Color
        // stays unset, so the run that does not throw answers false.
        const boost::shared_ptr<InstallModel::IPrerequisite> prerequisite =
            Prereq(L"Probe", {SetProperty(L"Mode", L"check"), Action(L"Probe")}, ColorIsGreen());
        const boost::shared_ptr<IPropertyBank> given =
            run.OverSpecial(boost::make_shared<BasicPropertyBank>());
        LogCapture log;

        // Twice: an evaluation that threw is over, so the next one runs again.
        for (int i = 0; i < 2; ++i)
        {
            if (throws)
                EXPECT_THROW(run.RunPrerequisite(prerequisite, given), std::runtime_error);
            else
                EXPECT_FALSE(run.RunPrerequisite(prerequisite, given));
        }
        InstallLog::Info("after the runs");

        // The action-run dump is written through the action logger.
        EXPECT_EQ(2u, log.Count(L"Running action: Probe")) << log.Dump();
        // Positions count from 0: the property element is <0, 0> and the action <0, 1>, seen once
        // in each of the two runs.
        EXPECT_EQ(2u, log.Count(L"Processing coordinate: <0, 1>"));
        const std::vector<LogRecord> records = log.Records();
        // Stops before the last record, which is the line logged after the runs and is checked on
        // its own below.
        for (std::size_t i = 0; i + 1 < records.size(); ++i)
            EXPECT_EQ(L"Prereq", records[i].context) << ToUtf8String(records[i].text);
        EXPECT_EQ(L"", records.back().context);
        EXPECT_EQ(2u, run.executor->Calls().size());
        EXPECT_FALSE(run.installData->GetOverlayPropBank());
    }
}

// The run of Selfish executes Probe, then its condition asks the bank for Selfish's own result.
// The bank would evaluate Selfish again, but finds it under way and answers with an error line and
// no pass, so the condition does not read "true" and the outer run returns false. Without that
// stop the two would call each other endlessly.
TEST(PrerequisiteRun, AnEvaluationThatReadsItsOwnResultAnswersFalseWithoutRunningAgain)
{
    ProductSequenceRun run;
    run.DeclareAction(L"Probe");
    // Passes when it passes: its condition reads its own result through the bank.
    const boost::shared_ptr<InstallModel::IPrerequisite> selfish =
        Prereq(L"Selfish", {Action(L"Probe")},
               Cond().Property(L"$product$prereq$selfish$passed").Value(L"true").Build());
    const boost::shared_ptr<IPropertyBank> prerequisites = CreatePrerequisiteSpecialPropertyBank(
        boost::make_shared<InstallModel::IProduct::PrerequisiteList>(1, selfish), FeaturePrereqMap(),
        run.ActionDeclarations(), run.featureTree, run.OverSpecial(boost::make_shared<BasicPropertyBank>()),
        run.installData, ObjectModel::nu);
    // The prerequisite bank must be part of the bank handed to the run, or the condition would
    // find no such property and fail without ever re-entering.
    const boost::shared_ptr<IPropertyBank> given =
        run.OverSpecial(CreateChainedPropertyBank(prerequisites, boost::make_shared<BasicPropertyBank>()));
    LogCapture log;

    // Twice: the mark of the first evaluation is gone once it is over.
    EXPECT_FALSE(run.RunPrerequisite(selfish, given));
    EXPECT_FALSE(run.RunPrerequisite(selfish, given));

    const std::wstring reentry =
        L"Prerequisite Selfish reads its own result while it is being evaluated; it does not pass.";
    EXPECT_EQ((Texts{reentry, reentry}), RunErrors(log));
    // One Probe call for each outer run shows that the inner question ran no elements.
    EXPECT_EQ((Texts{L"Probe:Run", L"Probe:Run"}), run.executor->CallSequence());
}
} // namespace
