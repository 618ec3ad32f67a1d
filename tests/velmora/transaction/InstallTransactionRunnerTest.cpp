/*
 * Checks how an install transaction's runner starts when it is new, and how it is rebuilt from the
 * manifest after a run has ended or been killed. InstallRoot supplies a folder on disk with a
 * manifest and an install cache, and its helpers register or commit transactions there. A recovery
 * test registers a transaction, closes the manifest, opens it again as a later run would, and
 * compares the rebuilt runner with what was recorded. The kill test also executes plug-in actions
 * through PluginPhase, first in a forked child that dies at a chosen record and then in the test
 * process. The manifest and the record file on disk are what link the two runs, so the order of
 * register, close, reopen and recover matters.
 */
#include "velmora/transaction/InstallTransactionRunner.h"

#include "InstallModelImpl/ResultAction.h"
#include "InstallModelImpl/RootSequence.h"
#include "model/IInstallDelta.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "properties/BasicPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/SpecialProperties.h"
#include "setuplib/StringConversion.h"
#include "support/model/FakeInstallState.h"
#include "support/model/FakeModelManager.h"
#include "support/model/ModelBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/FixedClock.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"
#include "support/platform/TestData.h"
#include "support/platform/Watchdog.h"
#include "support/properties/PropertyFixtures.h"
#include "support/setuplib/FakeProgressMonitor.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/sequencing/DUSequenceExecutor.h"
#include "velmora/sequencing/DUSequenceWalk.h"
#include "velmora/sequencing/SequenceExecutor.h"
#include "velmora/states/EmptyInstallState.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/transaction/InstallManifestFixture.h"
#include "velmora/transaction/InstalliverseHelper.h"
#include "velmora/transaction/SequenceExecutionTracker.h"
#include "velmora/transaction/detail/InstallTransactionRunnerImpl.h"

#include <Poco/File.h>
#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
typedef std::vector<std::wstring> Texts;

// The two halves of a revisioned id are also the two folder levels in the install cache:
// "app-1.0-core-nu,1.0" lies in "app-1.0-core-nu/1.0/". ProductModel() and the expected assert
// text below spell that path out, so they have to change together with this id.
const RevisionedID ProductId(L"app-1.0-core-nu,1.0");
const wchar_t* const FilesDU = L"app.files-1.0-core-nu,1.0";

/// One install root below the test's temporary folder, its install cache holding the
/// suite of tests/data/InventoryFile/seeds (a core product, its language packs, a DU of
/// files), read by the real model manager.
class InstallRoot
{
  public:
    // The root keeps its trailing slash because CacheFolder() and the paths built on it simply
    // append to it.
    InstallRoot(const testsupport::TempFolder& temp, const std::string& name)
        : m_root(temp.WSub(name + "/")), m_models(boost::make_shared<InstallModelManager>())
    {
        // InstallData has to exist before the copy: the seed folder is copied into it under its
        // own name, which gives the InstallData/InstallCache/ that CacheFolder() answers.
        Poco::File(temp.Sub(name + "/InstallData")).createDirectories();
        Poco::File(testsupport::TestDataFolder("InventoryFile", "seeds") + "/InstallCache")
            .copyTo(temp.Sub(name + "/InstallData/"));
    }

    /// A run context whose special bank holds "$user.name" when a user is given.
    boost::shared_ptr<InstallData> RunContext(const wchar_t* user = L"ann") const
    {
        // Each call builds a new InstallData with a new special bank, so one context's user never
        // shows up in another. The string resolver is the one member that the contexts of a root
        // share.
        const auto installData = boost::make_shared<InstallData>(
            L"/engine/", L"/media/", boost::make_shared<testsupport::SilentDialogs>());
        const auto special = boost::make_shared<BasicPropertyBank>();
        // A null user leaves the property unset, while an empty text sets it to an empty value.
        // The user name test relies on these being two different inputs.
        if (user != nullptr)
            special->setValue(L"$user.name", user);
        installData->SetSpecialPropBank(special);
        installData->SetStringResolver(m_resolver);
        return installData;
    }

    boost::shared_ptr<InstallManifest> Open() const
    {
        // The manifest is opened with the default user "ann", whichever user a test puts in its
        // own run context. Whether the manifest existed before is not passed on to the caller.
        bool existed = false;
        return OpenInstallManifest(m_root, RunContext(), m_models, L"iv-7", existed, false);
    }

    /// The core product, with its de_de language pack when asked.
    boost::shared_ptr<IProcessedInstallState> Target(bool withLanguagePack) const
    {
        // The core product brings two DUs, itself and the files DU, and the language pack brings
        // one more. Going from Target(true) to Target(false) therefore leaves exactly the de_de DU
        // to uninstall.
        const auto state = boost::make_shared<testsupport::FakeInstallState>(CacheFolder());
        state->AddProduct(L"app-1.0-core-nu", {ProductId.w_str(), FilesDU}, {L"main"});
        if (withLanguagePack)
            state->AddProduct(L"app-1.0-de_de-nu", {L"app-1.0-de_de-nu,1.0"});
        return GetProcessedInstallState(state, m_models, false);
    }

    boost::shared_ptr<InstallModel::IProduct> ProductModel() const
    {
        return m_models->GetProductModelForFolder(CacheFolder() + L"app-1.0-core-nu/1.0/");
    }

    /// Registers a transaction of the product towards the target (as the install phase
    /// would: the flag only files the pre-execute snapshot) and answers its id.
    std::wstring Register(const boost::shared_ptr<InstallManifest>& manifest,
                          const boost::shared_ptr<IProcessedInstallState>& target,
                          const std::set<RevisionedID>& repairDUs = {}, const wchar_t* user = L"ann") const
    {
        // The delta is taken against what the manifest holds now, so one target can give different
        // work. Target(false) on an empty root installs two DUs, after Install(true) it uninstalls
        // the language pack, and after Install(false) with the files DU as a repair it lists that
        // DU both to uninstall and to install.
        const auto delta = CalculateDelta(manifest->GetCurrentInstallState(false), target,
                                          boost::make_shared<std::set<RevisionedID>>(repairDUs), false);
        return manifest->RegisterCurrentTransaction(InstallMode::Install, ProductId, target, delta, user,
                                                    L"en", boost::make_shared<BasicPropertyBank>(),
                                                    m_resolver, true);
    }

    /// Registers a transaction towards the target in a run of its own and answers that
    /// run's manifest, to record steps with.
    boost::shared_ptr<InstallManifest> Begin(const boost::shared_ptr<IProcessedInstallState>& target,
                                             const std::set<RevisionedID>& repairDUs = {}) const
    {
        const auto manifest = Open();
        // This is an EXPECT because the fatal ASSERT macros of GoogleTest can only be used in
        // functions that return void.
        EXPECT_TRUE(manifest);
        Register(manifest, target, repairDUs);
        return manifest;
    }

    /// Installs and commits the product in a run of its own.
    void Install(bool withLanguagePack) const
    {
        const auto manifest = Open();
        const auto target = Target(withLanguagePack);
        // The commit needs a delta, and Register() keeps the one it calculates to itself. This one
        // is calculated before registering, from the same state and target and without repairs, so
        // it describes the same change.
        const auto delta = CalculateDelta(manifest->GetCurrentInstallState(false), target,
                                          boost::make_shared<std::set<RevisionedID>>(), false);
        Register(manifest, target);
        manifest->CommitCurrentTransaction(delta, m_resolver, ProductModel());
    }

    /// Lets go of the manifest files, as a run's end does.
    void Close() const
    {
        // The manifests are closed by their root folder, so a manifest that an earlier step opened
        // and let go of needs no handle here.
        CloseInstallManifests(m_root);
    }

    std::wstring CacheFolder() const
    {
        return m_root + L"InstallData/InstallCache/";
    }

    const std::wstring& Root() const
    {
        return m_root;
    }
    const boost::shared_ptr<IInstallModelManager>& Models() const
    {
        return m_models;
    }

  private:
    std::wstring m_root;
    boost::shared_ptr<IInstallModelManager> m_models;
    boost::shared_ptr<testsupport::TableResolver> m_resolver =
        boost::make_shared<testsupport::TableResolver>();
};

// Turns the ids into texts in their given order, so a comparison with an expected list checks the
// order too and a failure prints readable ids.
Texts IdTexts(const boost::shared_ptr<std::vector<RevisionedID>>& ids)
{
    Texts texts;
    for (const RevisionedID& id : *ids)
        texts.push_back(id.w_str());
    return texts;
}

/// Every step row of the working manifest: "position install|uninstall forward|backward
/// done|open".
Texts StepRows(IManifestDB& working)
{
    Texts rows;
    const auto elements = working.GetAllTransactionElements();
    // The parentheses are needed because the conditional operator binds more loosely than +. A row
    // at "0-1" with isInstall 1, isForward 0 and done 1 becomes "0-1 install backward done".
    for (const ManifestTransactionElement& row : *elements)
        rows.push_back(row.position + (row.isInstall != 0 ? L" install" : L" uninstall") +
                       (row.isForward != 0 ? L" forward" : L" backward") +
                       (row.done != 0 ? L" done" : L" open"));
    return rows;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary folder
// and with the clock set to the same fixed time.
class InstallTransactionRunnerTest : public ::testing::Test
{
  protected:
    testsupport::TempFolder m_temp;
    testsupport::ScopedOverride<boost::shared_ptr<Platform::IClock>> m_fixedClock{
        Platform::SetClock,
        boost::shared_ptr<Platform::IClock>(boost::make_shared<testsupport::FixedClock>(1700000000))};
};

TEST_F(InstallTransactionRunnerTest, TakesTheCurrentUserFromTheSpecialPropertiesOrNamesAnUnknownOne)
{
    const InstallRoot root(m_temp, "root");
    const struct
    {
        const char* name;
        const wchar_t* user;
        const wchar_t* expected;
        // Serves for two counts: the error lines in total and the lines with the expected message.
        // As both must equal it, a row with 1 allows that message and no other error.
        std::size_t errors;
    } rows[] = {
        {"set", L"ann", L"ann", 0},
        {"empty", L"", L"unknown_user", 1},
        {"absent", nullptr, L"unknown_user", 1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Created inside the loop, so a row counts only its own lines and not those of the row
        // before.
        testsupport::LogCapture log;
        EXPECT_EQ(row.expected, GetCurrentUserName(root.RunContext(row.user)));
        EXPECT_EQ(row.errors, log.Lines(InstallLog::ErrorLevel).size()) << log.Dump();
        EXPECT_EQ(row.errors, log.Count(L"Could not retrieve current user id."));
    }
}

TEST_F(InstallTransactionRunnerTest, ANewRunnerGoesInForwardAtTheFirstElementOfTheUninstallPhase)
{
    const InstallRoot root(m_temp, "root");
    const auto manifest = root.Open();
    ASSERT_TRUE(manifest);
    const auto current = EmptyInstallState::GetEmptyProcessedInstallState();
    const auto target = root.Target(false);
    const auto delta = CalculateDelta(current, target, boost::make_shared<std::set<RevisionedID>>(), false);
    // The user differs from the "ann" the manifest was opened with, which shows that a new runner
    // takes its user from the run context.
    const auto runContext = root.RunContext(L"bob");

    const auto runner =
        CreateInstallTransactionRunner(runContext, root.ProductModel(), manifest, delta, root.Models(),
                                       current, target, InstallMode::Upgrade, true);

    ASSERT_TRUE(runner);
    EXPECT_EQ(L"bob", runner->GetUserName());
    // Shared pointers compare by address, so this also needs the model manager to hand out the
    // same object each time it is asked for this folder. The delta and state checks below likewise
    // ask for the very objects passed in.
    EXPECT_EQ(root.ProductModel(), runner->GetProductModel());
    EXPECT_EQ(delta, runner->GetInstallDelta());
    EXPECT_EQ(target, runner->GetTargetProcessedInstallState());
    const InstallTransactionRunner::Impl& impl = runner->GetImpl();
    EXPECT_EQ(runContext, impl.installData);
    EXPECT_EQ(manifest, impl.installManifest);
    EXPECT_EQ(current, impl.currentProcessedInstallState);
    EXPECT_EQ(InstallMode::Upgrade, impl.installMode);
    // Nothing has been registered in the manifest yet, so a new runner has no transaction id. A
    // recovered runner takes its id from the uncommitted transaction instead.
    EXPECT_EQ(L"", impl.transactionId);
    // A new runner begins in the uninstall phase even though this delta starts from an empty
    // state. Recovery chooses differently: with no step recorded and nothing to uninstall, it goes
    // straight to the install phase.
    EXPECT_FALSE(impl.isInstall);
    EXPECT_TRUE(impl.isForward);
    EXPECT_EQ(std::vector<int>{0}, impl.resumeCoordinates);
    EXPECT_FALSE(impl.done);
    EXPECT_TRUE(impl.skipDUSequences);
}

TEST_F(InstallTransactionRunnerTest, RebuildsTheRunnerOfTheUncommittedTransactionWhereItStopped)
{
    struct Row
    {
        const char* name;
        /// Leaves the manifest as the case needs it.
        std::function<void(const InstallRoot&)> arrange;
        // When false, the recovery must answer a null runner, and the expectations other than the
        // log lines are not looked at.
        bool recovered;
        Texts lines; ///< the Info lines from "Recovered transaction data." on
        std::vector<int> coordinates;
        // The DUs the recovered delta must list, in this order. They describe the whole
        // transaction, so steps already recorded do not shorten them.
        Texts toInstall;
        Texts toUninstall;
    } rows[] = {
        {"nothing ever registered", [](const InstallRoot& root) { root.Open(); }, false, {}, {}, {}, {}},
        {"the last transaction committed",
         [](const InstallRoot& root) { root.Install(false); },
         false,
         {},
         {},
         {},
         {}},
        {"registered, no step, nothing to uninstall",
         [](const InstallRoot& root) { root.Begin(root.Target(false)); },
         true,
         {L"Recovered transaction data.", L"  Resume coordinates: 0",
          L"  isInstall: true  done: false  isForward: true"},
         {0},
         {L"app-1.0-core-nu,1.0", FilesDU},
         {}},
        {"registered, no step, a language pack to uninstall",
         [](const InstallRoot& root) {
             // The first run commits the core product with its language pack, and the second aims
             // at the core product alone. As there is a DU to uninstall and no step recorded,
             // recovery starts in the uninstall phase, unlike the case above.
             root.Install(true);
             root.Begin(root.Target(false));
         },
         true,
         {L"Recovered transaction data.", L"  Resume coordinates: 0",
          L"  isInstall: false  done: false  isForward: true"},
         {0},
         {},
         {L"app-1.0-de_de-nu,1.0"}},
        {"a repair, its DU listed",
         [](const InstallRoot& root) {
             // The target equals what is installed, so the repair set alone gives this transaction
             // work. A repaired DU is removed and installed again, which puts it in both lists and
             // makes the uninstall phase the starting point.
             root.Install(false);
             root.Begin(root.Target(false), {RevisionedID(FilesDU)});
         },
         true,
         {L"Recovered transaction data.", L"  Resume coordinates: 0",
          L"  isInstall: false  done: false  isForward: true", L"  Repair DUs:",
          std::wstring(L"    ") + FilesDU},
         {0},
         {FilesDU},
         {FilesDU}},
        {"stopped in the rollback of the install phase",
         [](const InstallRoot& root) {
             const auto manifest = root.Begin(root.Target(false));
             // This step is finished by the commit on the next line, so two rows exist when the
             // run stops. It shows that recovery follows the last recorded step and not the first
             // or the furthest one.
             manifest->RegisterCurrentTransactionElement(L"0-3", true, true);
             manifest->CommitCurrentTransactionElement(boost::make_shared<BasicPropertyBank>());
             // Left without a commit, which is what a run stopped inside this step leaves behind.
             // Its position "0-2-1" comes back as the coordinates 0, 2, 1, with done false and the
             // direction backward.
             manifest->RegisterCurrentTransactionElement(L"0-2-1", true, false);
         },
         true,
         {L"Recovered transaction data.", L"  Resume coordinates: 0-2-1",
          L"  isInstall: true  done: false  isForward: false"},
         {0, 2, 1},
         {L"app-1.0-core-nu,1.0", FilesDU},
         {}},
        {"a finished uninstall step",
         [](const InstallRoot& root) {
             const auto manifest = root.Begin(root.Target(false));
             // The delta has nothing to uninstall, yet the result must say isInstall false: once a
             // step is recorded, its phase counts and not the contents of the delta. The commit
             // that follows turns done to true.
             manifest->RegisterCurrentTransactionElement(L"0-4", false, true);
             manifest->CommitCurrentTransactionElement(boost::make_shared<BasicPropertyBank>());
         },
         true,
         {L"Recovered transaction data.", L"  Resume coordinates: 0-4",
          L"  isInstall: false  done: true  isForward: true"},
         {0, 4},
         {L"app-1.0-core-nu,1.0", FilesDU},
         {}},
    };
    int number = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row gets a root of its own, root1, root2 and so on, so transactions committed by
        // one row cannot change the starting state of the next.
        const InstallRoot root(m_temp, "root" + std::to_string(++number));
        row.arrange(root);
        root.Close();

        // A later run: the current user is another one.
        const auto manifest = root.Open();
        ASSERT_TRUE(manifest);
        const auto runContext = root.RunContext(L"bob");
        // Starts after the arranging and the reopening, so that their log lines stay out of the
        // comparison.
        testsupport::LogCapture log;
        const auto runner = CreateRecoveredInstallTransactionRunner(manifest, runContext, L"", root.Models());

        ASSERT_EQ(row.recovered, static_cast<bool>(runner));
        Texts lines = log.Lines(InstallLog::InfoLevel);
        // Lines logged ahead of this heading are ignored. When the heading is absent, find answers
        // the end and the compared list is empty, which is what the rows without a recovery
        // expect.
        const auto first = std::find(lines.begin(), lines.end(), L"Recovered transaction data.");
        EXPECT_EQ(row.lines, Texts(first, lines.end()));
        if (!runner)
            continue;
        // The transaction was registered for "ann" while this run belongs to "bob", so the name
        // has to come from the manifest and not from the run context.
        EXPECT_EQ(L"ann", runner->GetUserName());
        ASSERT_TRUE(runner->GetProductModel());
        EXPECT_EQ(ProductId, runner->GetProductModel()->getId());
        EXPECT_EQ(manifest->GetWorkingInstallState(), runner->GetTargetProcessedInstallState());
        EXPECT_EQ(row.toInstall, IdTexts(runner->GetInstallDelta()->GetDUsToInstall()));
        EXPECT_EQ(row.toUninstall, IdTexts(runner->GetInstallDelta()->GetDUsToUninstall()));
        const InstallTransactionRunner::Impl& impl = runner->GetImpl();
        // The transaction was registered with the mode Install, but a recovered runner does not
        // carry it over and reports Unknown.
        EXPECT_EQ(InstallMode::Unknown, impl.installMode);
        EXPECT_EQ(manifest->GetUncommittedTransaction()->transactionId, impl.transactionId);
        EXPECT_EQ(manifest->GetCurrentInstallState(false), impl.currentProcessedInstallState);
        EXPECT_EQ(runContext, impl.installData);
        EXPECT_EQ(row.coordinates, impl.resumeCoordinates);
        EXPECT_FALSE(impl.skipDUSequences);
    }
}

TEST_F(InstallTransactionRunnerTest, ATransactionWhoseProductCannotBeFoundOrReadEndsTheProcess)
{
    testsupport::ForkedDeathTests fork;
    const InstallRoot root(m_temp, "root");
    const auto manifest = root.Open();
    ASSERT_TRUE(manifest);

    // The product's revision is in neither state.
    const auto registered = manifest->RegisterCurrentTransaction(
        InstallMode::Install, ProductId, EmptyInstallState::GetEmptyProcessedInstallState(),
        CalculateDelta(manifest->GetCurrentInstallState(false),
                       EmptyInstallState::GetEmptyProcessedInstallState(),
                       boost::make_shared<std::set<RevisionedID>>(), false),
        L"ann", L"en", boost::make_shared<BasicPropertyBank>(),
        boost::make_shared<testsupport::TableResolver>(), true);
    // Without a registered transaction the recovery would answer null instead of reaching the
    // assert, so this makes sure the case is really set up.
    ASSERT_FALSE(registered.empty());
    EXPECT_VELMORA_ASSERT_MSG(
        CreateRecoveredInstallTransactionRunner(manifest, root.RunContext(), L"", root.Models()),
        "!productDuFolder.empty ()", "No DUFolder for product du: app-1.0-core-nu,1.0");
    // The failed recovery leaves the transaction uncommitted. It is abandoned so that the second
    // half can register its own in the same manifest.
    manifest->AbandonCurrentTransaction(boost::make_shared<testsupport::TableResolver>());

    // The folder is there, but no product model can be read from it.
    root.Register(manifest, root.Target(false));
    // Shows that the target state can be read, so that the death expected next comes from the
    // product model.
    ASSERT_TRUE(manifest->GetWorkingInstallState());
    // The manifest was opened with the real model manager, and only the recovery is given the fake
    // one. That lets the product folder be found while no model comes out of it.
    EXPECT_VELMORA_ASSERT_MSG(
        CreateRecoveredInstallTransactionRunner(manifest, root.RunContext(), L"",
                                                boost::make_shared<testsupport::FakeModelManager>()),
        "productModel",
        "Could not parse product model from folder: " + ToUtf8String(root.CacheFolder()) +
            "app-1.0-core-nu/1.0/");
}

// ---- The switch to rollback across a kill

const wchar_t* const ActionsDU = L"actions-1.0-core-nu,1";

/// Runs the body in a forked child and answers how the child ended (its wait status), or
/// -1 when it did not end within a minute.
int RunInChild(const std::function<void()>& body)
{
    // A failed fork also answers -1. On Linux that value does not pass WIFSIGNALED, so a caller
    // checking for a kill treats it as a failure like any other.
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        body();
        // Reached only when the body returns, so exit code 3 means that the child was not killed.
        // Using _exit keeps the child from running the exit handlers and flushing the stream
        // buffers it copied from the test process.
        _exit(3);
    }
    int status = 0;
    return testsupport::WaitForChild(child, status) ? status : -1;
}

/// Install phase root sequences of test plug-in actions from one DU whose folder holds
/// the plug-in, and what a DU sequence run needs beside them.
class PluginPhase
{
  public:
    /// folder: where the DU folder, the record file and the invocation data go.
    explicit PluginPhase(const std::string& folder)
        : m_duFolder(ToWideString(folder + "/dunit/actions/")), m_recordFile(folder + "/record.txt"),
          m_installData(boost::make_shared<InstallData>(L"/engine/", L"/media/",
                                                        boost::shared_ptr<IMessageDialogProvider>())),
          m_resolver(boost::make_shared<propertyfixtures::FakePropertyResolver>()),
          m_duIndex(testsupport::MakeDUIndex({testsupport::DUBuilder(ActionsDU).Build()})),
          m_engine(L"true", L"/engine/", ToWideString(folder + "/logs/"), L"false"),
          m_invocationFolder(ToWideString(folder + "/invocation/"))
    {
        // The plug-in goes into an "actions" folder inside the DU folder, which is itself named
        // "actions". The folders come first because copy_file does not create them.
        std::filesystem::create_directories(folder + "/dunit/actions/actions");
        std::filesystem::copy_file(VELMORA_TEST_ACTIONS_LIBRARY,
                                   folder + "/dunit/actions/actions/VelmoraTestActions.so");
        m_installData->SetSpecialPropBank(boost::make_shared<SpecialPropertyBank>());
        m_installData->SetPropertyResolver(m_resolver);
        m_installData->SetPropertyAttributeProvider(
            boost::make_shared<propertyfixtures::FakeAttributeProvider>());
        // The index has to name the same folder that Action() sets as its source folder, as both
        // stand for the one DU on disk.
        m_duIndex->setDURootFolder(RevisionedID(ActionsDU), m_duFolder);
    }

    /// An action of the plug-in with these execute and rollback entry points; Record and
    /// RecordRollback write "<id>|<entry point>" to the record file and answer `result`.
    boost::shared_ptr<InstallModel::IDUSeedElement> Action(const std::wstring& id,
                                                           const std::wstring& execute,
                                                           const std::wstring& result = L"0") const
    {
        // The declaration and the reference to it are made with the same DU id and action id, so
        // that they form one action. The rollback entry point is fixed: an action "first" executed
        // with Record writes "first|Record", and undoing it writes "first|RecordRollback".
        const auto du = boost::make_shared<RevisionedID>(ActionsDU);
        return boost::make_shared<InstallModel::ResultAction>(
            testsupport::ActionDecl(id)
                .Source(L"VelmoraTestActions", L"sharedlib")
                .SourceFolder(m_duFolder)
                .EntryPoints(execute, L"RecordRollback")
                .Param(L"recordFile", ToWideString(m_recordFile))
                .Param(L"result", result)
                .Make(du),
            boost::dynamic_pointer_cast<InstallModel::IActionRef>(testsupport::Seed::Action(id).Make(du)));
    }

    boost::shared_ptr<InstallModel::IRootSequence> Root(
        const std::vector<boost::shared_ptr<InstallModel::IDUSeedElement>>& actions) const
    {
        const auto root = boost::make_shared<InstallModel::RootSequence>(
            InstallModel::RootSequenceType::Install, boost::make_shared<RevisionedID>());
        // The order of the list decides the recorded positions: the children of this root are
        // recorded as "0-0", "0-1" and "0-2".
        for (const auto& action : actions)
            root->GetChildElements()->push_back(action);
        return root;
    }

    /// Runs the root sequence from the resume data as the install phase's run does,
    /// recording its steps in the manifest.
    void Run(const boost::shared_ptr<DUSequenceExecutor::ResumeData>& resumeData, bool forward,
             const boost::shared_ptr<InstallManifest>& manifest) const
    {
        const auto monitor = boost::make_shared<testsupport::FakeProgressMonitor>(
            DUSequenceWalk::CountResultActions(resumeData->rootSequence));
        // The tracker is what writes the steps to the manifest. It is made anew for each run on
        // the manifest passed in, so the killed child and the resumed run each record through the
        // one they opened themselves.
        ResumeSequence(resumeData, forward, m_invocationFolder, m_installData, m_resolver, m_duIndex,
                       m_engine, boost::make_shared<SequenceExecutionTracker>(false, manifest), monitor);
    }

    Texts RecordedCalls() const
    {
        // The record file outlives the killed child and the resumed run adds to it, so the list
        // holds the calls of both runs in the order they happened.
        Texts calls;
        for (const std::string& line : testsupport::ReadLines(m_recordFile))
            calls.push_back(ToWideString(line));
        return calls;
    }

  private:
    std::wstring m_duFolder;
    std::string m_recordFile;
    boost::shared_ptr<InstallData> m_installData;
    boost::shared_ptr<propertyfixtures::FakePropertyResolver> m_resolver;
    boost::shared_ptr<InstallModel::DUMapIndex> m_duIndex;
    EngineSpecialProperties m_engine;
    PocoWrapper::Path m_invocationFolder;
};

// What counts is the last record that reached the manifest. Killed before record 4, it is still
// the open forward step 0-1, so "asks" runs twice. Killed after it, 0-1 is already undone and only
// "first" is left to roll back.
TEST_F(InstallTransactionRunnerTest, ARunKilledAtItsSwitchToRollbackGoesOnBackwardOnceTheSwitchIsRecorded)
{
    testsupport::Watchdog watchdog(120);
    // In the killed run, records 1 and 2 start and finish the first action, 3 starts the
    // second; a rollback answer makes record 4 (the second action finished and undone),
    // a cancel after the second action record 5 (its undo started).
    const struct
    {
        const char* name;
        // Chooses the second action: one that cancels the run through its Cancel entry point, or
        // one that executes Record and answers 2 to ask for a rollback. Cancel itself leaves no
        // line in the record file, so the expected calls show that action only by its undo.
        bool cancels;
        // The number of the record at which the child is killed, with ":before" when the kill
        // comes ahead of writing it. For a cancel, record 4 finishes the second action, so
        // "5:before" leaves 0-1 done and forward, and the resumed run goes on to "last".
        const char* stopAt;
        Texts recorded; ///< the killed run's calls, then the resumed run's
        Texts steps;    ///< the working manifest's step rows at the end
    } rows[] = {
        {"rollback answer, killed after its record",
         false,
         "4",
         {L"first|Record", L"asks|Record", L"first|RecordRollback"},
         {L"0-0 install forward done", L"0-1 install forward done", L"0-1 install backward done",
          L"0-0 install backward done"}},
        // The action runs again and asks again; the run ends the same.
        {"rollback answer, killed just before its record",
         false,
         "4:before",
         {L"first|Record", L"asks|Record", L"asks|Record", L"first|RecordRollback"},
         {L"0-0 install forward done", L"0-1 install forward done", L"0-1 install backward done",
          L"0-0 install backward done"}},
        {"cancel, killed after its record",
         true,
         "5",
         {L"first|Record", L"cancels|RecordRollback", L"first|RecordRollback"},
         {L"0-0 install forward done", L"0-1 install forward done", L"0-1 install backward done",
          L"0-0 install backward done"}},
        // Nothing recorded the cancel: the resumed run goes on forward after the element.
        {"cancel, killed just before its record",
         true,
         "5:before",
         {L"first|Record", L"last|Record"},
         {L"0-0 install forward done", L"0-1 install forward done", L"0-2 install forward done"}},
    };
    int number = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string name = "case" + std::to_string(++number);
        const InstallRoot root(m_temp, name + "/root");
        const PluginPhase phase(m_temp.Sub(name));
        const auto sequence = phase.Root(
            {phase.Action(L"first", L"Record"),
             row.cancels ? phase.Action(L"cancels", L"Cancel") : phase.Action(L"asks", L"Record", L"2"),
             phase.Action(L"last", L"Record")});
        {
            // The transaction is registered in a run of its own. The block lets go of this
            // manifest before the files are closed, and closing them before the fork keeps the
            // child from inheriting them open.
            const auto manifest = root.Open();
            ASSERT_TRUE(manifest);
            root.Register(manifest, root.Target(false));
        }
        root.Close();

        const int status = RunInChild([&] {
            // Set inside the child, because a process's environment is its own: the resumed run in
            // the test process must not be stopped at a record as well.
            setenv("VELMORA_TEST_STOP_AT_RECORD", row.stopAt, 1);
            const auto own = root.Open();
            // A code of its own tells a manifest that could not be opened from a run that was not
            // killed, which ends with 3.
            if (!own)
                _exit(2);
            phase.Run(CreateResumeData(sequence), true, own);
        });
        // SIGKILL cannot be caught, so the child had no chance to tidy up its manifest. If it
        // exited instead, the raw status is printed: on Linux 512 for exit code 2 and 768 for 3.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        // The next run rebuilds the runner and goes in where it says.
        const auto manifest = root.Open();
        ASSERT_TRUE(manifest);
        const auto runner =
            CreateRecoveredInstallTransactionRunner(manifest, root.RunContext(), L"", root.Models());
        ASSERT_TRUE(runner);
        const InstallTransactionRunner::Impl& impl = runner->GetImpl();
        // The sequence is an install phase root, so the recovered coordinates can only be applied
        // to it when the runner stopped in that phase.
        ASSERT_TRUE(impl.isInstall);
        // The recovered direction is used twice, to find the place to go in and to run from there.
        // After the recorded cancel this is backward at the open step 0-1, so "cancels" is undone
        // first and then "first".
        phase.Run(RecoverResumeData(sequence, impl.isInstall, impl.isForward, impl.done,
                                    impl.resumeCoordinates, manifest),
                  impl.isForward, manifest);

        EXPECT_TRUE(testsupport::SameList(row.recorded, phase.RecordedCalls()));
        // Checks the rows of both runs together, so it also shows that the resumed run finished
        // the steps the killed one left open and added no second row for them.
        EXPECT_TRUE(testsupport::SameList(row.steps, StepRows(*manifest->GetWorkingManifest())));
    }
}
} // namespace
