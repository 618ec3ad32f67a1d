// Root sequences merged from DUs, run with the engine's "sharedlib" executor and the
// test action plug-ins, rolled back, and resumed after an interruption; and the whole
// way from generated install media to a root sequence run and resumed.
#include "DUSequenceFixtures.h"
#include "InstallModelImpl/RootSequence.h"
#include "model/DeploymentUnit.h"
#include "model/IDUIndex.h"
#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "setuplib/StringConversion.h"
#include "support/platform/LogCapture.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/TempFolder.h"
#include "velmora/sequencing/DUSequenceExecutor.h"
#include "velmora/sequencing/DUSequenceWalk.h"
#include "velmora/sequencing/DUSequencer.h"
#include "velmora/sequencing/SequenceExecutor.h"
#include "velmora/states/EmptyInstallState.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/InstallStateMigrator.h"
#include "velmora/states/ProcessedInstallState.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora_test_du_sequence_flow
{
namespace
{
namespace fs = std::filesystem;
using testsupport::ActionDecl;
using testsupport::DUBuilder;
using testsupport::Seed;

typedef std::vector<std::wstring> Texts;

const wchar_t* const CoreDU = L"core-1.0-core-nu,1";
const wchar_t* const AppDU = L"app-1.0-core-nu,1";

/// Two DUs whose actions are the test plug-in's Record, each in a DU folder with the
/// plug-in in its "actions" folder, merged into one install root sequence. Every action
/// records the property Marker, which the core DU sets between its two actions, and
/// publishes its DU's id as the output "Out", bound to the property LastDU.
class DUSequenceFlow : public testing::Test
{
  protected:
    DUSequenceFlow()
    {
        const auto core =
            DUBuilder(CoreDU)
                .Declares(Record(L"core.a", "core"))
                .Declares(Record(L"core.b", "core"))
                .Install({Seed::Sequence(L"main", {Seed::Action(L"core.a"),
                                                   Seed::Property(L"Marker", L"set by [$du.id]"),
                                                   Seed::Action(L"core.b")})})
                .Build();
        const auto app = DUBuilder(AppDU)
                             .Requires(L"core-1.0-core")
                             .Declares(Record(L"app.a", "app"))
                             .Declares(Record(L"app.b", "app"))
                             .Install({Seed::SequenceRef(L"main", {Seed::Action(L"app.a")}),
                                       Seed::Sequence(L"late", {Seed::Action(L"app.b")}).After(L"main")})
                             .Build();
        run.duIndex = testsupport::MakeDUIndex({core, app});
        run.duIndex->setDURootFolder(RevisionedID(CoreDU), temp.WSub("dunit/core/"));
        run.duIndex->setDURootFolder(RevisionedID(AppDU), temp.WSub("dunit/app/"));

        // In dependency order: the core DU lays out "main", the app DU hooks into it.
        root = boost::make_shared<InstallModel::RootSequence>(InstallModel::RootSequenceType::Install,
                                                              boost::make_shared<RevisionedID>());
        DUSequencer::SequenceMap sequences;
        bool include = true;
        DUSequencer::PopulateRootSequenceFromFirstDU(core->getAFData(), *root, true, include, run.duIndex,
                                                     sequences);
        include = true;
        DUSequencer::PopulateRootSequenceFromFirstDU(app->getAFData(), *root, false, include, run.duIndex,
                                                     sequences);
    }

    ActionDecl Record(const std::wstring& id, const std::string& folder)
    {
        fs::create_directories(temp.Sub("dunit/" + folder + "/actions"));
        const std::string library = temp.Sub("dunit/" + folder + "/actions/VelmoraTestActions.so");
        if (!fs::exists(library))
            fs::copy_file(VELMORA_TEST_ACTIONS_LIBRARY, library);
        return ActionDecl(id)
            .Source(L"VelmoraTestActions", L"sharedlib")
            .SourceFolder(temp.WSub("dunit/" + folder + "/"))
            .EntryPoints(L"Record", L"RecordRollback")
            .DefaultSequences(L"main", L"main")
            .Param(L"recordFile", ToWideString(recordFile))
            .Param(L"args", L"seen")
            .Param(L"seen", L"[Marker]")
            .Param(L"result", L"0")
            .Param(L"output", L"Out")
            .Param(L"outputValue", L"[$du.id]")
            .Output(L"Out", L"LastDU");
    }

    testsupport::TempFolder temp;
    const std::string recordFile = temp.Sub("record.txt");
    dusequencefixtures::SequenceRun run;
    boost::shared_ptr<InstallModel::RootSequence> root;
};

TEST_F(DUSequenceFlow, RunsTheMergedSequenceWithThePluginsInDumpOrderAndRollsItBack)
{
    const std::vector<std::string> order = dusequencefixtures::DumpedActionOrder(root);
    ASSERT_EQ((std::vector<std::string>{"core.a", "core.b", "app.a", "app.b"}), order);
    testsupport::ScopedSharedLibExecutor engineExecutor(nullptr);
    const auto resumeData = CreateResumeData(root);

    const boost::shared_ptr<IPropertyBank> result = run.Run(resumeData, true);

    ASSERT_TRUE(result);
    EXPECT_EQ(L"set by core-1.0-core-nu,1", result->getValue(L"Marker"));
    EXPECT_EQ(AppDU, result->getValue(L"LastDU"));
    EXPECT_EQ((std::vector<std::string>{"core.a|Record|seen=", "core.b|Record|seen=set by core-1.0-core-nu,1",
                                        "app.a|Record|seen=set by core-1.0-core-nu,1",
                                        "app.b|Record|seen=set by core-1.0-core-nu,1"}),
              testsupport::ReadLines(recordFile));

    EXPECT_FALSE(run.Run(resumeData, false));

    // Undone top first, each seeing what it saw when it ran.
    const std::vector<std::string> lines = testsupport::ReadLines(recordFile);
    ASSERT_EQ(8u, lines.size());
    EXPECT_EQ((std::vector<std::string>{"app.b|RecordRollback|seen=set by core-1.0-core-nu,1",
                                        "app.a|RecordRollback|seen=set by core-1.0-core-nu,1",
                                        "core.b|RecordRollback|seen=set by core-1.0-core-nu,1",
                                        "core.a|RecordRollback|seen="}),
              std::vector<std::string>(lines.begin() + 4, lines.end()));
    EXPECT_TRUE(resumeData->executionStack->IsEmpty());
    EXPECT_FALSE(run.installData->GetOverlayPropBank());
}

TEST_F(DUSequenceFlow, TheCancelPluginTurnsTheRunBackwardThroughTheOutputContext)
{
    using dusequencefixtures::Node;
    testsupport::ScopedSharedLibExecutor engineExecutor(nullptr);
    // Every action declares an output, so each runs in the output-mapping context.
    const auto cancelling = dusequencefixtures::MakeRootSequence({
        Node::Action(Seed::Action(L"first"), Record(L"first", "core")).From(CoreDU),
        Node::Action(Seed::Action(L"stop"), Record(L"stop", "core").EntryPoints(L"Cancel", L"RecordRollback"))
            .From(CoreDU),
        Node::Action(Seed::Action(L"never"), Record(L"never", "core")).From(CoreDU),
    });

    EXPECT_FALSE(run.Run(CreateResumeData(cancelling), true));

    EXPECT_EQ((std::vector<std::string>{
                  "first|Record|seen=", "stop|RecordRollback|seen=", "first|RecordRollback|seen="}),
              testsupport::ReadLines(recordFile));
}

TEST_F(DUSequenceFlow, ResumesAfterAnActionThrewRunningEachActionOnceButTheInterruptedOne)
{
    run.executor->ReadArguments({L"seen"});
    run.executor->Throw(L"app.a", L"Record", std::make_exception_ptr(std::runtime_error("power cut")));

    EXPECT_THROW(run.Run(CreateResumeData(root), true), std::runtime_error);

    // What the working manifest would hold: the interrupted element started, not done.
    const testsupport::TrackedElement last = run.tracker->Rows().back();
    ASSERT_FALSE(last.done);
    run.executor->On(L"app.a", L"Record").exception = nullptr;
    const auto recovered = RecoverResumeData(root, last.isInstall, last.forward, last.done,
                                             ParseCoordinates(last.position), run.tracker);
    const boost::shared_ptr<IPropertyBank> result = run.Run(recovered, true);

    const Texts calls = run.executor->CallSequence();
    EXPECT_EQ((Texts{L"core.a:Record", L"core.b:Record", L"app.a:Record", L"app.a:Record", L"app.b:Record"}),
              calls);
    // The resumed actions see what the elements before the interruption set.
    EXPECT_EQ(L"set by core-1.0-core-nu,1", run.executor->Calls()[3].arguments.at(L"seen"));
    EXPECT_EQ(L"set by core-1.0-core-nu,1", run.executor->Calls()[4].arguments.at(L"seen"));
    ASSERT_TRUE(result);
    EXPECT_EQ(L"set by core-1.0-core-nu,1", result->getValue(L"Marker"));
    // One row per element, each started once and finished once.
    Texts rows = run.tracker->RowTexts();
    EXPECT_EQ(5u, rows.size());
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const std::wstring& row) {
        return row.find(L" install forward done") != std::wstring::npos;
    })) << ToUtf8String(rows.front());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows.end(), std::adjacent_find(rows.begin(), rows.end()));
}

Texts TextsOf(const std::set<RevisionedID>& ids)
{
    Texts texts;
    for (const RevisionedID& id : ids)
        texts.push_back(id.w_str());
    return texts;
}

/// The first field of each line ("id|entry point|...").
std::vector<std::string> RecordedIds(const std::string& recordFile)
{
    std::vector<std::string> ids;
    for (const std::string& line : testsupport::ReadLines(recordFile))
        ids.push_back(line.substr(0, line.find('|')));
    return ids;
}

TEST(DUSequenceWholeFlow, RunsTheRootSequenceOfGeneratedMediaAndResumesItAfterAnInterruption)
{
    // Install media whose DU actions record each run, a first install of the product's
    // default selection: empty current state, target state, delta, root sequences.
    testsupport::TempFolder temp;
    testsupport::MediaPlan plan;
    plan.dus = 6;
    plan.features = 3;
    plan.requiredPerDu = 2;
    plan.actionsPerDu = 2;
    plan.actionLibrary = VELMORA_TEST_ACTIONS_LIBRARY;
    plan.recordFile = temp.Sub("record.txt");
    const testsupport::GeneratedMedia media = testsupport::WriteSampleMedia(temp.Sub("media"), plan);
    const auto models = boost::make_shared<InstallModelManager>();
    const boost::shared_ptr<InstallModel::IProduct> product =
        models->GetProductModelForFolder(ToWideString(media.productFolder));
    ASSERT_TRUE(product);
    const auto selection =
        CreateRootFeatureInfo(product->getRootFeature(), boost::make_shared<std::set<std::wstring>>(),
                              boost::make_shared<EnableAllFeatureInfoProvider>(), true, false);
    const auto current = EmptyInstallState::GetEmptyProcessedInstallState();
    const auto target = GetProcessedInstallState(
        InstallStateMigrator::AddProduct(boost::make_shared<EmptyInstallState::EmptyInstallStateImpl>(),
                                         product, selection, ToWideString(media.dunitFolder) + L"/", models),
        models, false);
    ASSERT_TRUE(target);
    const auto delta = CalculateInstallDelta(current, target, selection, false, product);

    const DUSequencer::CalculatedRootSequences roots =
        DUSequencer::CalculateRootSequences(delta, current, target, ObjectModel::_64, models);

    // A first install: every DU of the target but the product DU, each a target.
    std::set<RevisionedID> expected = *target->GetRevisionedDUIds();
    expected.erase(product->getId());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(TextsOf(expected), TextsOf(*roots.installDUIds));
    EXPECT_EQ(*roots.installDUIds, *roots.installTargetDUIds);
    EXPECT_TRUE(roots.uninstallRootSequence->GetChildElements()->empty());
    const std::vector<std::string> order = dusequencefixtures::DumpedActionOrder(roots.installRootSequence);
    ASSERT_EQ(expected.size() * plan.actionsPerDu, order.size());

    // With the plug-ins: the record file follows the dump.
    {
        dusequencefixtures::SequenceRun run;
        testsupport::ScopedSharedLibExecutor engineExecutor(nullptr);
        run.monitor->totalWork = DUSequenceWalk::CountResultActions(roots.installRootSequence);
        const boost::shared_ptr<IPropertyBank> result = ResumeSequence(
            CreateResumeData(roots.installRootSequence), true, run.invocationFolder, run.installData,
            run.resolver, target->GetDUIndex(), run.engine, run.tracker, run.monitor);
        ASSERT_TRUE(result);
        EXPECT_EQ(order, RecordedIds(plan.recordFile));
    }

    // With a scripted executor that fails hard in the middle: resumed from the tracker's
    // record, every action runs once but the interrupted one, which runs again.
    dusequencefixtures::SequenceRun run;
    const std::size_t k = order.size() / 2 + 1;
    const std::wstring interrupted = ToWideString(order[k]);
    run.executor->Throw(interrupted, L"Record", std::make_exception_ptr(std::runtime_error("power cut")));
    const auto resume = [&](const boost::shared_ptr<DUSequenceExecutor::ResumeData>& data) {
        return ResumeSequence(data, true, run.invocationFolder, run.installData, run.resolver,
                              target->GetDUIndex(), run.engine, run.tracker, run.monitor);
    };
    EXPECT_THROW(resume(CreateResumeData(roots.installRootSequence)), std::runtime_error);
    const testsupport::TrackedElement last = run.tracker->Rows().back();
    ASSERT_FALSE(last.done);
    run.executor->On(interrupted, L"Record").exception = nullptr;
    const boost::shared_ptr<IPropertyBank> result =
        resume(RecoverResumeData(roots.installRootSequence, last.isInstall, last.forward, last.done,
                                 ParseCoordinates(last.position), run.tracker));

    std::vector<std::string> expectedCalls(order.begin(), order.begin() + k + 1);
    expectedCalls.insert(expectedCalls.end(), order.begin() + k, order.end());
    std::vector<std::string> calls;
    for (const testsupport::ActionCall& call : run.executor->Calls())
        calls.push_back(ToUtf8String(call.actionId));
    EXPECT_EQ(expectedCalls, calls);
    // What the DUs merged before the interruption set is still seen at the end.
    ASSERT_TRUE(result);
    const std::wstring firstDU = ToWideString(order.front().substr(0, order.front().find(".action")));
    EXPECT_EQ(L"true", result->getValue(firstDU + L".done"));
}
} // namespace
} // namespace velmora_test_du_sequence_flow
