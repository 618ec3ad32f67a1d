#include "model/IInstallDelta.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "properties/BasicPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/PropertyResolver.h"
#include "setuplib/Registry.h"
#include "setuplib/StringConversion.h"
#include "support/model/FakeInstallState.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/FixedClock.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"
#include "support/platform/TestData.h"
#include "support/setuplib/FakeProgressMonitor.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/InstallStateMigrator.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/transaction/InstallCache.h"
#include "velmora/transaction/InstallManifestFixture.h"
#include "velmora/transaction/InstallTransactionRunner.h"
#include "velmora/transaction/InstalliverseHelper.h"
#include "velmora/transaction/detail/InstallCacheImpl.h"
#include "velmora/transaction/detail/InstallTransactionRunUtil.h"
#include "velmora/transaction/detail/InstallTransactionRunnerImpl.h"

#include <boost/make_shared.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>

namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::wstring> Texts;

typedef testsupport::StateEntry Entry;
typedef testsupport::StateEntries Entries;
using testsupport::TransactionRun;

const wchar_t* const ShopId = L"shop-1.0-core-nu";
const wchar_t* const ShopDU = L"shop-1.0-core-nu,1.0";
const wchar_t* const SetupCore = L"setup.core-4.0-core-nu,1";
const wchar_t* const Files1 = L"shop.files-1.0-core-nu,1";
const wchar_t* const Files2 = L"shop.files-1.0-core-nu,2";
const wchar_t* const Checks = L"shop.checks-1.0-core-nu,1";
const wchar_t* const Stop = L"shop.stop-1.0-core-nu,1";
const wchar_t* const MallFiles = L"mall.files-1.0-core-nu,1";

/// The product "shop" holding these DUs besides its own and the setup core, reached
/// through these instances ("main" reaches the files, "checks" and "stop" the others).
Entry Shop(const Texts& dus, const Texts& instances = {L"main"})
{
    Texts held{ShopDU, SetupCore};
    held.insert(held.end(), dus.begin(), dus.end());
    return Entry{ShopId, held, instances};
}

/// A second, unrelated product of the same installiverse, which also uses the shop's
/// files, at their second revision.
const Entry Mall{L"mall-1.0-core-nu", {L"mall-1.0-core-nu,1.0", SetupCore, MallFiles, Files2}, {L"main"}};
/// The mall's German language pack.
const Entry MallDe{L"mall-1.0-de_de-nu", {L"mall-1.0-de_de-nu,1.0"}, {}};
/// A patch of the shop that brings the second revision of its files.
const Entry ShopFix{L"shopfix-1.0-core-nu", {L"shopfix-1.0-core-nu,1.0", ShopDU, Files2}, {L"fix"}, true};

/// What the DU cache is asked to keep when it is pruned; it prunes as the real one, or
/// answers that it failed.
class RecordingCache final : public InstallCache::Impl
{
  public:
    bool PruneDUs(const boost::shared_ptr<IInstallState>& targetInstallState,
                  const std::set<RevisionedID>& keep, const boost::shared_ptr<IProgressMonitor>& monitor,
                  const boost::shared_ptr<IStringResolver>& stringResolver) override
    {
        kept.push_back(keep);
        const bool pruned = InstallCache::Impl::PruneDUs(targetInstallState, keep, monitor, stringResolver);
        return pruned && !failPrune;
    }

    std::vector<std::set<RevisionedID>> kept;
    bool failPrune = false;
};

/// An install root, and install media holding the products of
/// tests/data/InstallTransactionRun/seeds/media (one folder per DU revision, the test
/// actions beside every DU), read by the real model manager. The actions append
/// "id|entry point" to record.txt in the run's logs folder.
class ShopRoot : public testsupport::TransactionRoot
{
  public:
    ShopRoot(const testsupport::TempFolder& temp, const std::string& name)
        : TransactionRoot(temp.WSub(name + "/"), temp.WSub(name + "-media/"), temp.Sub(name + "-logs/"),
                          L"shop", L"shop-1.0-core-nu/1.0/")
    {
        fs::create_directories(Logs());
        testsupport::CopyTransactionMedia(testsupport::TestDataFolder("InstallTransactionRun", "seeds") +
                                              "/media",
                                          ToUtf8String(Media()), VELMORA_TEST_ACTIONS_LIBRARY);
        Resolver()->texts[L"#product.fullproductname#"] = L"Shop Suite";
    }
};

/// Runs a new transaction towards the target in a run of its own, expecting it to
/// commit, and forgets what its actions recorded.
void Install(const ShopRoot& root, const Entries& target, InstallMode mode = InstallMode::Install,
             bool skipDUSequences = false)
{
    {
        TransactionRun run(root);
        EXPECT_TRUE(run.Run(run.NewRunner(target, mode, skipDUSequences)));
    }
    root.TakeRecordedCalls();
}

/// One step row as an interrupted run leaves it: position, install phase, forward,
/// finished.
struct Step
{
    const wchar_t* position;
    bool isInstall;
    bool isForward;
    bool done;
};

/// Leaves the transaction towards the target registered with these step rows, as a run
/// cut off after them does.
void Interrupt(const ShopRoot& root, const Entries& target, const std::vector<Step>& steps)
{
    TransactionRun run(root);
    const auto runner = run.NewRunner(target, InstallMode::Upgrade);
    const InstallTransactionRunner::Impl& impl = runner->GetImpl();
    run.manifest->RegisterCurrentTransaction(
        impl.installMode, impl.productModel->getId(), impl.targetProcessedInstallState, impl.installDelta,
        impl.userName, L"", run.runContext->GetChainedPropBank(), root.Resolver(), false);
    for (const Step& step : steps)
    {
        ManifestTransactionElement last;
        if (run.manifest->GetWorkingManifest()->GetLastTransactionElementRow(last) && last.done == 0)
            run.manifest->CommitCurrentTransactionElement(boost::make_shared<BasicPropertyBank>());
        run.manifest->RegisterCurrentTransactionElement(step.position, step.isInstall, step.isForward);
        if (step.done)
            run.manifest->CommitCurrentTransactionElement(boost::make_shared<BasicPropertyBank>());
    }
}

/// The commit flags of the current manifest's transaction rows, oldest first.
std::vector<int> TransactionCommits(IManifestDB& current)
{
    std::vector<int> commits;
    const auto transactions = current.GetAllTransactions();
    for (const ManifestDUTransaction& row : *transactions)
        commits.push_back(row.commit);
    return commits;
}

/// The Debug lines that open each phase run ("** EXECUTE ..." and "** ROLLBACK ...").
Texts PhaseLines(const testsupport::LogCapture& log)
{
    Texts phases;
    for (const std::wstring& line : log.Lines(InstallLog::DebugLevel))
        if (line.rfind(L"** EXECUTE ", 0) == 0 || line.rfind(L"** ROLLBACK ", 0) == 0)
            phases.push_back(line);
    return phases;
}

Texts IdTexts(const std::set<RevisionedID>& ids)
{
    Texts texts;
    for (const RevisionedID& id : ids)
        texts.push_back(id.w_str());
    return texts;
}

class InstallTransactionRunTest : public ::testing::Test
{
  protected:
    testsupport::TempFolder m_temp;
    testsupport::ScopedOverride<boost::shared_ptr<Platform::IClock>> m_fixedClock{
        Platform::SetClock,
        boost::shared_ptr<Platform::IClock>(boost::make_shared<testsupport::FixedClock>(1700000000))};
    boost::shared_ptr<RecordingCache> m_cache = boost::make_shared<RecordingCache>();
    testsupport::ScopedOverride<boost::shared_ptr<InstallCache>> m_cacheInstance{
        InstallCache::SetInstance, InstallCache::Create(m_cache)};
};

TEST_F(InstallTransactionRunTest, SplitsThePhasesUnitsByTheirNumbersOfDUs)
{
    const struct
    {
        std::size_t toInstall;
        std::size_t toUninstall;
        int uninstallUnits;
        int installUnits;
    } rows[] = {
        {30, 0, 411, 3089}, {5, 20, 2800, 700}, {0, 7, 3062, 438}, {1, 1, 1750, 1750}, {0, 0, 0, 3500},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.toInstall) + " to install, " + std::to_string(row.toUninstall) +
                     " to uninstall");
        const InstallTransactionRun::PhaseUnits units =
            InstallTransactionRun::CalculatePhaseUnits(row.toInstall, row.toUninstall);
        EXPECT_EQ(row.uninstallUnits, units.uninstallUnits);
        EXPECT_EQ(row.installUnits, units.installUnits);
    }
}

TEST_F(InstallTransactionRunTest, ReportsItsStepsOnAMonitorOf3680UnitsOr3580WhenResumed)
{
    // The first install: 3 DUs to install, none to uninstall, so 875 and 2625 units. The
    // parent passes one unit per unit of the run's own total, so each step's units show.
    // Only what the run does is named: it removes nothing, neither in its uninstall phase
    // nor from the DU cache.
    const ShopRoot root(m_temp, "new");
    {
        TransactionRun run(root);
        ASSERT_TRUE(run.Run(run.NewRunner({Shop({Files1})}, InstallMode::Install, true)));
        const std::vector<int> work = run.monitor->work;
        ASSERT_LE(4U, work.size());
        EXPECT_EQ((std::vector<int>{100, 875, 30, 2625}), std::vector<int>(work.begin(), work.begin() + 4));
        EXPECT_EQ(3680, std::accumulate(work.begin(), work.end(), 0));
        EXPECT_EQ(
            (Texts{L"framework.StartInstallDriver", L"framework.InstallDUs", L"framework.InstallFinalize"}),
            run.monitor->taskNames);
        EXPECT_EQ(Texts{L"framework.UpdateManifest"}, run.monitor->subtaskNames);
    }

    // An upgrade removes the first files in its uninstall phase, and its pruning takes a
    // revision no state holds out of the DU cache: both are named.
    const ShopRoot upgraded(m_temp, "upgraded");
    Install(upgraded, {Shop({Files1})});
    fs::copy(ToUtf8String(upgraded.Media()) + "shop.checks-1.0-core-nu",
             ToUtf8String(upgraded.CacheFolder()) + "shop.checks-1.0-core-nu", fs::copy_options::recursive);
    {
        TransactionRun run(upgraded);
        ASSERT_TRUE(run.Run(run.NewRunner({Shop({Files2})}, InstallMode::Upgrade, true)));
        EXPECT_EQ((Texts{L"framework.StartInstallDriver", L"framework.UninstallDUs", L"framework.InstallDUs",
                         L"framework.InstallFinalize", L"framework.UncachingDUs"}),
                  run.monitor->taskNames);
    }

    // Resumed in the install phase: no registration, and the run's own total is 3580.
    const ShopRoot resumed(m_temp, "resumed");
    Interrupt(resumed, {Shop({Files1})}, {});
    TransactionRun run(resumed);
    run.monitor = boost::make_shared<testsupport::FakeProgressMonitor>(3580);
    const auto skipping = run.RecoveredRunner(true);
    ASSERT_TRUE(skipping);
    ASSERT_TRUE(run.Run(skipping));
    const std::vector<int> work = run.monitor->work;
    ASSERT_LE(2U, work.size());
    EXPECT_EQ((std::vector<int>{30, 2625}), std::vector<int>(work.begin(), work.begin() + 2));
    EXPECT_EQ(3580, std::accumulate(work.begin(), work.end(), 0));
    EXPECT_EQ((Texts{L"framework.StartInstallDriver", L"framework.InstallDUs", L"framework.InstallFinalize"}),
              run.monitor->taskNames);
    EXPECT_TRUE(run.monitor->subtaskNames.empty());
}

TEST_F(InstallTransactionRunTest, RunsThePhasesDownItsTableAndCommitsOrAbandons)
{
    struct Row
    {
        const char* name;
        /// Leaves the root as the earlier runs did (the shop with its first files is
        /// installed in every case).
        std::function<void(const ShopRoot&)> arrange;
        /// The run's transaction: a new one towards this target, or, when empty, the one
        /// the arrangement left.
        Entries target;
        InstallMode mode;
        bool skipDUSequences;
        bool committed;
        Texts phases;   ///< the phase runs, in order
        Texts recorded; ///< every action call, in order
    };
    const auto installed = [](const ShopRoot& root) { Install(root, {Shop({Files1})}); };
    const Row rows[] = {
        {"an upgrade commits",
         installed,
         {Shop({Files2})},
         InstallMode::Upgrade,
         false,
         true,
         {L"** EXECUTE UNINSTALLING DUs...", L"** EXECUTE INSTALLING DUs..."},
         {L"files.unregister|Record", L"files.remove|Record", L"files.copy|Record",
          L"files.register|Record"}},
        // The executor undoes the install phase it ran; the run then undoes the whole
        // uninstall phase, from an empty coordinate list.
        {"the install phase asks for a rollback after the uninstall phase completed",
         installed,
         {Shop({Files2, Checks}, {L"main", L"checks"})},
         InstallMode::Upgrade,
         false,
         false,
         {L"** EXECUTE UNINSTALLING DUs...", L"** EXECUTE INSTALLING DUs...",
          L"** ROLLBACK UNINSTALLING DUs..."},
         {L"files.unregister|Record", L"files.remove|Record", L"files.copy|Record", L"files.register|Record",
          L"checks.run|Record", L"checks.verify|Record", L"checks.run|RecordRollback",
          L"files.register|RecordRollback", L"files.copy|RecordRollback", L"files.remove|RecordRollback",
          L"files.unregister|RecordRollback"}},
        // Abandoned at once: no install phase, nothing more undone. (The checks were
        // installed without running their sequences, which ask for a rollback.)
        {"the uninstall phase asks for a rollback",
         [](const ShopRoot& root) {
             Install(root, {Shop({Files1, Checks}, {L"main", L"checks"})}, InstallMode::Install, true);
         },
         {Shop({Files2})},
         InstallMode::Upgrade,
         false,
         false,
         {L"** EXECUTE UNINSTALLING DUs..."},
         {L"checks.run|Record", L"checks.verify|Record", L"checks.run|RecordRollback"}},
        // The cancelling action records nothing itself; the run turns back after it.
        {"the user cancels in the install phase",
         installed,
         {Shop({Files2, Stop}, {L"main", L"stop"})},
         InstallMode::Upgrade,
         false,
         false,
         {L"** EXECUTE UNINSTALLING DUs...", L"** EXECUTE INSTALLING DUs...",
          L"** ROLLBACK UNINSTALLING DUs..."},
         {L"files.unregister|Record", L"files.remove|Record", L"files.copy|Record", L"files.register|Record",
          L"stop.ask|RecordRollback", L"files.register|RecordRollback", L"files.copy|RecordRollback",
          L"files.remove|RecordRollback", L"files.unregister|RecordRollback"}},
        // Cut off while undoing checks.run, whose undo had started: it is undone (again),
        // then what ran before it, then the uninstall phase.
        {"a resumed rollback of the install phase",
         [&](const ShopRoot& root) {
             installed(root);
             Interrupt(root, {Shop({Files2, Checks}, {L"main", L"checks"})},
                       {{L"0-0-0", false, true, true},
                        {L"0-0-1", false, true, true},
                        {L"0-0-0", true, true, true},
                        {L"0-0-1", true, true, true},
                        {L"0-0-2", true, true, true},
                        {L"0-0-3", true, true, true},
                        {L"0-0-3", true, false, true},
                        {L"0-0-2", true, false, false}});
         },
         {},
         InstallMode::Unknown,
         false,
         false,
         {L"** ROLLBACK INSTALLING DUs...", L"** ROLLBACK UNINSTALLING DUs..."},
         {L"checks.run|RecordRollback", L"files.register|RecordRollback", L"files.copy|RecordRollback",
          L"files.remove|RecordRollback", L"files.unregister|RecordRollback"}},
        // Cut off just after a cancel in the uninstall phase was recorded.
        {"a resumed rollback of the uninstall phase",
         [&](const ShopRoot& root) {
             installed(root);
             Interrupt(root, {Shop({Files2})},
                       {{L"0-0-0", false, true, true},
                        {L"0-0-1", false, true, true},
                        {L"0-0-1", false, false, false}});
         },
         {},
         InstallMode::Unknown,
         false,
         false,
         {L"** ROLLBACK UNINSTALLING DUs..."},
         {L"files.remove|RecordRollback", L"files.unregister|RecordRollback"}},
        // Cut off after the uninstall phase and the first install step: it goes on with
        // the next step and commits, without registering again.
        {"a resumed install phase",
         [&](const ShopRoot& root) {
             installed(root);
             Interrupt(root, {Shop({Files2})},
                       {{L"0-0-0", false, true, true},
                        {L"0-0-1", false, true, true},
                        {L"0-0-0", true, true, true}});
         },
         {},
         InstallMode::Unknown,
         false,
         true,
         {L"** EXECUTE INSTALLING DUs..."},
         {L"files.register|Record"}},
        // Everything but the phases happens: the checks, which would ask for a rollback,
        // do not run.
        {"skipping the DU sequences",
         installed,
         {Shop({Files2, Checks}, {L"main", L"checks"})},
         InstallMode::Upgrade,
         true,
         true,
         {},
         {}},
        // No phase runs, so nothing fails, and the rollback ends in a commit.
        {"skipping the DU sequences of a transaction resumed in rollback",
         [&](const ShopRoot& root) {
             installed(root);
             Interrupt(root, {Shop({Files2})},
                       {{L"0-0-0", false, true, true},
                        {L"0-0-1", false, true, true},
                        {L"0-0-0", true, false, false}});
         },
         {},
         InstallMode::Unknown,
         true,
         true,
         {},
         {}},
        {"nothing to do in either phase",
         installed,
         {Shop({Files1})},
         InstallMode::Maintenance,
         false,
         true,
         {L"** EXECUTE UNINSTALLING DUs...", L"** EXECUTE INSTALLING DUs..."},
         {}},
    };
    int number = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const ShopRoot root(m_temp, "root" + std::to_string(++number));
        row.arrange(root);
        const bool resumed = row.target.empty();

        testsupport::LogCapture log;
        TransactionRun run(root);
        const auto runner = resumed ? run.RecoveredRunner(row.skipDUSequences)
                                    : run.NewRunner(row.target, row.mode, row.skipDUSequences);
        ASSERT_TRUE(runner);
        const std::wstring transactionId =
            resumed ? run.manifest->GetUncommittedTransaction()->transactionId : std::wstring();
        EXPECT_EQ(row.committed, run.Run(runner));

        EXPECT_TRUE(testsupport::SameList(row.phases, PhaseLines(log)));
        EXPECT_TRUE(testsupport::SameList(row.recorded, root.TakeRecordedCalls()));
        // The first install stays committed; this run's transaction is committed or gone.
        EXPECT_EQ(row.committed ? (std::vector<int>{1, 1}) : std::vector<int>{1},
                  TransactionCommits(*run.manifest->GetCurrentManifest()));
        EXPECT_FALSE(run.manifest->GetUncommittedTransaction());
        EXPECT_TRUE(run.manifest->GetWorkingManifest()->GetAllTransactionElements()->empty());
        // A resumed transaction is not registered again: its row keeps its id.
        EXPECT_EQ(resumed ? 0U : 1U, log.Count(L"Checking current processed install state for DU cycles..."));
        if (resumed && row.committed)
        {
            EXPECT_EQ(transactionId,
                      std::to_wstring(run.manifest->GetCurrentManifest()->GetAllTransactions()->back().id));
        }
        EXPECT_FALSE(root.TransactionRemembered());
        EXPECT_FALSE(fs::exists(root.InvocationDataFolder()));
    }
}

TEST_F(InstallTransactionRunTest, KeepsTheDUsTheProductAndItsPatchesRequireAndNoOtherProducts)
{
    const ShopRoot root(m_temp, "root");
    const auto product = root.ProductModel();
    const auto state = [&](const Entries& entries) {
        return GetProcessedInstallState(root.MediaState(entries), root.Models(), false);
    };
    const struct
    {
        const char* name;
        Entries current;
        Entries target;
        Texts kept;
    } rows[] = {
        // Not installed before: what the shop alone requires of the target, not the
        // files' revision the mall brings into it.
        {"a first install", {}, {Shop({Files1}), Mall}, {ShopDU, SetupCore, Files1}},
        // Installed: the current state without the mall.
        {"an installed product beside another product",
         {Shop({Files1}), Mall},
         {Shop({Files2}), Mall},
         {ShopDU, SetupCore, Files1}},
        // Removing the mall takes its language pack along, which is then not removed again.
        {"an installed product beside another product and its language pack",
         {Shop({Files1}), Mall, MallDe},
         {Shop({Files1}), Mall, MallDe},
         {ShopDU, SetupCore, Files1}},
        // The patch stays, and the files it brings are the ones the shop requires.
        {"an installed product with a patch",
         {Shop({Files1}), ShopFix},
         {Shop({Files1})},
         {ShopDU, SetupCore, Files2}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(testsupport::SameList(
            row.kept, IdTexts(InstallTransactionRun::CalculateDUsToKeep(product, state(row.current),
                                                                        state(row.target), root.Models()))));
    }
}

TEST_F(InstallTransactionRunTest, PrunesTheCacheToTheCommittedStateAndTheDUsToKeep)
{
    const ShopRoot root(m_temp, "root");
    Install(root, {Shop({Files1})});
    // A revision no state holds, left by an earlier run.
    fs::copy(ToUtf8String(root.Media()) + "shop.checks-1.0-core-nu",
             ToUtf8String(root.CacheFolder()) + "shop.checks-1.0-core-nu", fs::copy_options::recursive);
    m_cache->kept.clear();

    // The shop is upgraded, and the mall installed by the same transaction. The DUs to keep
    // are the shop's as installed before; the mall's stay because the committed state,
    // read after the commit, holds them.
    {
        TransactionRun run(root);
        ASSERT_TRUE(run.Run(run.NewRunner({Shop({Files2}), Mall}, InstallMode::Upgrade)));
    }
    ASSERT_EQ(1U, m_cache->kept.size());
    EXPECT_TRUE(testsupport::SameList({ShopDU, SetupCore, Files1}, IdTexts(m_cache->kept[0])));
    EXPECT_TRUE(testsupport::SameList({L"mall-1.0-core-nu/1.0", L"mall.files-1.0-core-nu/1",
                                       L"setup.core-4.0-core-nu/1", L"shop-1.0-core-nu/1.0",
                                       L"shop.files-1.0-core-nu/1", L"shop.files-1.0-core-nu/2"},
                                      root.CachedRevisions()));

    // A pruning that fails is logged; the transaction stays committed.
    m_cache->failPrune = true;
    testsupport::LogCapture log;
    TransactionRun run(root);
    EXPECT_TRUE(run.Run(run.NewRunner({Shop({Files2})}, InstallMode::Maintenance)));
    EXPECT_EQ(1U, log.Count(L"PruneDUFiles: failed to remove some files."));
    EXPECT_FALSE(run.manifest->GetUncommittedTransaction());
}

TEST_F(InstallTransactionRunTest, RemovesTheInvocationDataBelowTheManifestsRootWhateverInstallDirSays)
{
    const struct
    {
        const char* name;
        std::string installDir; ///< below the temporary folder; "-" for an empty value
    } rows[] = {{"another folder", "elsewhere/"}, {"empty", "-"}};
    int number = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const ShopRoot root(m_temp, "root" + std::to_string(++number));
        const std::wstring installDir = row.installDir == "-" ? L"" : m_temp.WSub(row.installDir);
        m_temp.WriteFile(ToUtf8String(root.Root()).substr(m_temp.Path().size() + 1) +
                             "InstallData/InvocationData/7/install/0-0-0/left",
                         "");
        m_temp.WriteFile("elsewhere/InstallData/InvocationData/7/kept", "");

        testsupport::LogCapture log;
        TransactionRun run(root);
        run.runContext->GetPropBank()->setValue(L"setup.core.prime-4.0-core$InstallDir", installDir);
        EXPECT_TRUE(run.Run(run.NewRunner({Shop({Files1})}, InstallMode::Install, true)));

        EXPECT_FALSE(fs::exists(root.InvocationDataFolder()));
        EXPECT_TRUE(fs::exists(m_temp.Sub("elsewhere/InstallData/InvocationData/7/kept")));
        EXPECT_EQ(1U, log.Count(L"The property setup.core.prime-4.0-core$InstallDir (\"" + installDir +
                                L"\") differs from the install root of the manifest (\"" + root.Root() +
                                L"\"); the transaction's invocation data goes below the install root."))
            << log.Dump();
    }
}

/// A removal of the invocation data that fails is logged and tried again at once; the
/// transaction's outcome stands either way.
TEST_F(InstallTransactionRunTest, AFailedRemovalOfTheInvocationDataIsLoggedAndTriedAgain)
{
    // Resumed transactions, whose interrupted runs left invocation data behind.
    const struct
    {
        const char* name;
        Entries target;
        bool committed;
    } rows[] = {
        {"committed", {Shop({Files1})}, true},
        {"abandoned", {Shop({Files1, Checks}, {L"main", L"checks"})}, false},
    };
    int number = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The same run twice: first counting its removals, then failing the last one,
        // which is the removal of the invocation data folder itself.
        int removals = 0;
        for (const bool fails : {false, true})
        {
            const ShopRoot root(m_temp, "root" + std::to_string(++number));
            Interrupt(root, row.target, {});
            fs::create_directories(root.InvocationDataFolder() + "/1/install/0-0-0");
            std::ofstream(root.InvocationDataFolder() + "/1/install/0-0-0/output") << "left by an action";

            testsupport::LogCapture log;
            TransactionRun run(root);
            const auto runner = run.RecoveredRunner();
            const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
            if (fails)
                faults->FailCall(Platform::FileOperation::Remove, removals, EACCES);
            bool result = false;
            {
                testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                    Platform::SetFileSystem, faults);
                result = run.Run(runner);
            }
            removals = faults->Calls(Platform::FileOperation::Remove);
            EXPECT_EQ(row.committed, result);
            EXPECT_FALSE(run.manifest->GetUncommittedTransaction());
            EXPECT_FALSE(root.TransactionRemembered());
            EXPECT_FALSE(fs::exists(root.InvocationDataFolder()));
            EXPECT_EQ(fails ? 1U : 0U, log.Count(L"Exception encountered removing folder: " +
                                                 ToWideString(root.InvocationDataFolder())));
        }
    }
}

/// "coreID-version-locale-objectModel,revision installed" for each DU row of a manifest.
Texts DURows(IManifestDB& manifest)
{
    Texts rows;
    const auto records = manifest.GetAllDURecords();
    for (const ManifestDURecord& row : *records)
        rows.push_back(row.coreID + L"-" + row.version + L"-" + row.locale + L"-" + row.objectModel + L"," +
                       row.revision + L" " + std::to_wstring(row.installed));
    std::sort(rows.begin(), rows.end());
    return rows;
}

/// "duId$name=value" for each DU property row of a manifest.
Texts DUPropertyRows(IManifestDB& manifest)
{
    Texts rows;
    const auto properties = manifest.GetAllDUProperties();
    for (const ManifestDUProperty& row : *properties)
        rows.push_back(row.duId + L"$" + row.name + L"=" + row.value);
    std::sort(rows.begin(), rows.end());
    return rows;
}

/// "revisioned id action" for each DU action of the last transaction, through its history row.
Texts LastTransactionActions(IManifestDB& manifest)
{
    const auto transactions = manifest.GetAllTransactions();
    const auto history = manifest.GetAllHistoryDUs();
    const auto actions = manifest.GetAllDUActions();
    Texts rows;
    for (const ManifestDUAction& action : *actions)
    {
        if (action.transactionId != transactions->back().id)
            continue;
        for (const ManifestHistoryDU& du : *history)
            if (du.id == action.historyDuId)
                rows.push_back(du.coreID + L"-" + du.version + L"-" + du.locale + L"-" + du.objectModel +
                               L"," + du.revision + L" #" + std::to_wstring(du.id) + L" " + action.action);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST_F(InstallTransactionRunTest, InstallsUpgradesRepairsAndRemovesTheProduct)
{
    const ShopRoot root(m_temp, "root");
    const std::wstring secret = L"hunter2-in-the-clear";
    testsupport::LogCapture log;
    // Each run as the driver makes it: the command line sets a property of the files that
    // their DU declares hidden, and one it does not.
    const auto run = [&](const Entries& target, InstallMode mode,
                         const std::set<RevisionedID>& repairDUs = {}) {
        TransactionRun transaction(root);
        transaction.runContext->GetPropBank()->setValue(L"shop.files-1.0-core$Secret", secret);
        transaction.runContext->GetPropBank()->setValue(L"shop.files-1.0-core$Color", L"red");
        EXPECT_TRUE(transaction.Run(transaction.NewRunner(target, mode, false, repairDUs)));
    };
    const auto open = [&] { return root.Open(); };

    {
        SCOPED_TRACE("first install");
        run({Shop({Files1})}, InstallMode::Install);
        EXPECT_TRUE(testsupport::SameList({L"files.copy|Record", L"files.register|Record"},
                                          root.TakeRecordedCalls()));
        const auto manifest = open();
        EXPECT_TRUE(testsupport::SameList(
            {L"setup.core-4.0-core-nu,1 1", L"shop-1.0-core-nu,1.0 1", L"shop.files-1.0-core-nu,1 1"},
            DURows(*manifest->GetCurrentManifest())));
        EXPECT_TRUE(testsupport::SameList({L"shop.files-1.0-core$color=red"},
                                          DUPropertyRows(*manifest->GetCurrentManifest())));
        EXPECT_EQ("Shop Suite (1.0) \r\n", testsupport::ReadFile(root.InstallDataFile("inventory.txt")));
        EXPECT_TRUE(testsupport::SameList(
            {L"setup.core-4.0-core-nu/1", L"shop-1.0-core-nu/1.0", L"shop.files-1.0-core-nu/1"},
            root.CachedRevisions()));
    }
    root.Close();
    {
        SCOPED_TRACE("upgrade of the files");
        run({Shop({Files2})}, InstallMode::Upgrade);
        EXPECT_TRUE(testsupport::SameList({L"files.unregister|Record", L"files.remove|Record",
                                           L"files.copy|Record", L"files.register|Record"},
                                          root.TakeRecordedCalls()));
        const auto manifest = open();
        EXPECT_TRUE(testsupport::SameList(
            {L"setup.core-4.0-core-nu,1 1", L"shop-1.0-core-nu,1.0 1", L"shop.files-1.0-core-nu,2 1"},
            DURows(*manifest->GetCurrentManifest())));
        // The revision the shop had before stays cached with the new one.
        EXPECT_TRUE(testsupport::SameList({L"setup.core-4.0-core-nu/1", L"shop-1.0-core-nu/1.0",
                                           L"shop.files-1.0-core-nu/1", L"shop.files-1.0-core-nu/2"},
                                          root.CachedRevisions()));
    }
    root.Close();
    {
        SCOPED_TRACE("repair of the files");
        run({Shop({Files2})}, InstallMode::Repair, {RevisionedID(Files2)});
        EXPECT_TRUE(testsupport::SameList({L"files.unregister|Record", L"files.remove|Record",
                                           L"files.copy|Record", L"files.register|Record"},
                                          root.TakeRecordedCalls()));
        const auto manifest = open();
        const Texts actions = LastTransactionActions(*manifest->GetCurrentManifest());
        ASSERT_EQ(2U, actions.size());
        EXPECT_EQ(actions[0].substr(0, actions[0].rfind(L' ')), actions[1].substr(0, actions[1].rfind(L' ')));
        EXPECT_NE(std::wstring::npos, actions[0].find(L"shop.files-1.0-core-nu,2 #"));
        EXPECT_TRUE(testsupport::SameList(
            {L"setup.core-4.0-core-nu,1 1", L"shop-1.0-core-nu,1.0 1", L"shop.files-1.0-core-nu,2 1"},
            DURows(*manifest->GetCurrentManifest())));
    }
    root.Close();
    {
        SCOPED_TRACE("removal");
        run({}, InstallMode::Uninstall);
        EXPECT_TRUE(testsupport::SameList({L"files.unregister|Record", L"files.remove|Record"},
                                          root.TakeRecordedCalls()));
        const auto manifest = open();
        EXPECT_TRUE(manifest->GetCurrentManifest()->GetAllInstallEntries()->empty());
        EXPECT_TRUE(DUPropertyRows(*manifest->GetCurrentManifest()).empty());
        EXPECT_EQ("", testsupport::ReadFile(root.InstallDataFile("inventory.txt")));
        // The shop's DUs as installed before stay for the driver's end of the run.
        EXPECT_TRUE(testsupport::SameList(
            {L"setup.core-4.0-core-nu/1", L"shop-1.0-core-nu/1.0", L"shop.files-1.0-core-nu/2"},
            root.CachedRevisions()));
    }
    root.Close();

    // The hidden values, the command line's and the declared default, reached neither the
    // manifests nor the inventory nor the log, whose dumps of each phase's default and
    // cached properties mask them.
    EXPECT_EQ(6U, log.Count(L"Default properties:"));
    EXPECT_EQ(6U, log.Count(L"Cached properties:"));
    for (const std::wstring& hidden : {secret, std::wstring(L"factory-secret")})
    {
        SCOPED_TRACE(ToUtf8String(hidden));
        for (const auto& file : fs::directory_iterator(ToUtf8String(root.Root()) + "InstallData"))
        {
            SCOPED_TRACE(file.path().string());
            if (file.is_regular_file())
            {
                EXPECT_EQ(std::string::npos,
                          testsupport::ReadFile(file.path().string()).find(ToUtf8String(hidden)));
            }
        }
        for (const std::wstring& line : log.Lines())
            EXPECT_EQ(std::wstring::npos, line.find(hidden)) << ToUtf8String(line);
    }
}
} // namespace
