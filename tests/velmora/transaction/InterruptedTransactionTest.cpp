// A transaction killed at a manifest record and finished by the next run: the transaction
// program (tests/fixtures/transaction) runs the shop's transaction on an install root and
// is killed through VELMORA_TEST_STOP_AT_RECORD; a second run resumes or rolls back what
// the first left. The record points are found by name in the log of an uninterrupted run
// of the same transaction on a twin root.
#include "setuplib/StringConversion.h"
#include "support/platform/EngineRunner.h"
#include "support/platform/SqliteFile.h"
#include "support/platform/TempFolder.h"
#include "support/platform/TestData.h"
#include "support/transaction/TransactionFixture.h"

#include <boost/algorithm/string/join.hpp>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace velmora_test_interrupted_transaction
{
namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::wstring> Texts;

const char* const Suite = "InterruptedTransaction";
const char* const Clock = "1700000000";
const char* const ShopDU = "shop-1.0-core-nu,1.0";
const char* const SetupCore = "setup.core-4.0-core-nu,1";
const char* const Files1 = "shop.files-1.0-core-nu,1";
const char* const Files2 = "shop.files-1.0-core-nu,2";
const char* const Checks = "shop.checks-1.0-core-nu,1";
const char* const Stop = "shop.stop-1.0-core-nu,1";
const char* const Extras = "shop.extras-1.0-core-nu,1";

/// A transaction of the shop: its mode, the DUs of the target beside the product and
/// the setup core, the instances that reach them ("main": the files; "checks", which
/// ask for a rollback; "stop", which cancels; "extras"), and "id=value" properties of
/// the run's bank.
struct Transaction
{
    std::string mode;
    std::vector<std::string> dus;
    std::vector<std::string> instances;
    std::vector<std::string> properties = {};
};

const Transaction FirstInstall{"Install", {Files1}, {"main"}};

/// One record a run made, or a phase it began ("** EXECUTE INSTALLING DUs..."), in order.
struct LogStep
{
    int record; ///< 0 for a phase line
    std::string text;
};

/// The shop's install root on the fixture media, and the transaction program run over
/// it; each run logs to a file of its own in the logs folder.
class ShopProgram
{
  public:
    ShopProgram(const testsupport::TempFolder& temp, const std::string& name)
        : m_root(temp.WSub(name + "/"), temp.WSub(name + "-media/"), temp.Sub(name + "-logs/"), L"shop",
                 L"shop-1.0-core-nu/1.0/"),
          m_runner(temp, VELMORA_FIXTURE_TRANSACTION_PROGRAM)
    {
        fs::create_directories(m_root.Logs());
        testsupport::CopyTransactionMedia(testsupport::TestDataFolder("InstallTransactionRun", "seeds") +
                                              "/media",
                                          ToUtf8String(m_root.Media()), VELMORA_TEST_ACTIONS_LIBRARY);
        m_runner.SetTimeout(std::chrono::seconds(30));
    }

    /// Runs the program once: it resumes the transaction left in progress, or runs this
    /// one. With a stop point ("N" or "N:before") it is killed at that record.
    testsupport::EngineRun Run(const Transaction& transaction, const std::string& stopAt = "")
    {
        std::vector<std::string> arguments;
        const auto add = [&arguments](const std::string& option, const std::string& value) {
            arguments.insert(arguments.end(), {option, value});
        };
        add("--root", ToUtf8String(m_root.Root()));
        add("--media", ToUtf8String(m_root.Media()));
        add("--logs", m_root.Logs());
        ++m_runs;
        add("--log", LastLogPath());
        add("--installiverse", "shop");
        add("--product-folder", "shop-1.0-core-nu/1.0/");
        add("--product-name", "Shop Suite");
        add("--clock", Clock);
        add("--mode", transaction.mode);
        add("--entry", "shop-1.0-core-nu");
        add("--du", ShopDU);
        add("--du", SetupCore);
        for (const std::string& du : transaction.dus)
            add("--du", du);
        for (const std::string& instance : transaction.instances)
            add("--instance", instance);
        for (const std::string& property : transaction.properties)
            add("--set", property);
        if (stopAt.empty())
            m_runner.UnsetEnvironment("VELMORA_TEST_STOP_AT_RECORD");
        else
            m_runner.SetEnvironment("VELMORA_TEST_STOP_AT_RECORD", stopAt);
        return m_runner.Run(arguments);
    }

    /// Runs the transaction to its end and forgets what its actions recorded.
    void Complete(const Transaction& transaction)
    {
        const testsupport::EngineRun run = Run(transaction);
        EXPECT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << LastLog();
        m_root.TakeRecordedCalls();
    }

    /// Kills a run of the transaction at the record, and checks that both manifests
    /// are whole.
    void Kill(const Transaction& transaction, const std::string& stopAt)
    {
        SCOPED_TRACE("killed at record " + stopAt);
        const testsupport::EngineRun run = Run(transaction, stopAt);
        EXPECT_TRUE(!run.exited && run.signal == SIGKILL) << run.Describe() << LastLog();
        EXPECT_EQ("ok", testsupport::SqliteFile(CurrentManifest()).IntegrityCheck());
        EXPECT_EQ("ok", testsupport::SqliteFile(WorkingManifest()).IntegrityCheck());
    }

    /// The log of the last run.
    std::string LastLog() const
    {
        return testsupport::ReadFile(LastLogPath());
    }

    /// The records and phase lines of the last run's log, in order.
    std::vector<LogStep> LastSteps() const
    {
        std::vector<LogStep> steps;
        const std::string recordMark = "Manifest record ";
        for (const std::string& line : testsupport::ReadLines(LastLogPath()))
        {
            const std::string::size_type phase = line.find("** ");
            const std::string::size_type record = line.find(recordMark);
            if (record != std::string::npos)
            {
                const std::string rest = line.substr(record + recordMark.size());
                const std::string::size_type colon = rest.find(": ");
                const std::string::size_type on = rest.find(" on ");
                steps.push_back(
                    LogStep{std::stoi(rest.substr(0, colon)), rest.substr(colon + 2, on - colon - 2)});
            }
            else if (phase != std::string::npos && line.find(" DUs...") != std::string::npos)
            {
                steps.push_back(LogStep{0, line.substr(phase)});
            }
        }
        return steps;
    }

    /// Whether the last run logged the line (without its time and level).
    bool LastLogHas(const std::string& line) const
    {
        for (const std::string& logged : testsupport::ReadLines(LastLogPath()))
            if (logged.size() >= line.size() &&
                logged.compare(logged.size() - line.size(), line.size(), line) == 0)
                return true;
        return false;
    }

    std::string CurrentManifest() const
    {
        return m_root.InstallDataFile("InstallManifest.sqlite");
    }
    std::string WorkingManifest() const
    {
        return m_root.InstallDataFile("WorkingManifest.sqlite");
    }
    const testsupport::TransactionRoot& Root() const
    {
        return m_root;
    }

    /// Every row of every table of a manifest, "table: column|column|...", tables by
    /// name, rows in the order stored.
    static Texts Rows(const std::string& path)
    {
        Texts rows;
        for (const std::string& table :
             Query(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
            for (const std::string& row : Query(path, "SELECT * FROM \"" + table + "\" ORDER BY rowid"))
                rows.push_back(ToWideString(table + ": " + row));
        return rows;
    }

    /// The rows a statement answers, their columns joined by "|".
    static std::vector<std::string> Query(const std::string& path, const std::string& sql)
    {
        testsupport::SqliteFile manifest(path);
        std::vector<std::string> rows;
        for (const std::vector<std::string>& columns : manifest.Rows(sql))
            rows.push_back(boost::algorithm::join(columns, "|"));
        if (!manifest.Error().empty())
            ADD_FAILURE() << sql << " on " << path << ": " << manifest.Error();
        return rows;
    }

  private:
    std::string LastLogPath() const
    {
        return m_root.Logs() + "run" + std::to_string(m_runs) + ".log";
    }

    testsupport::TransactionRoot m_root;
    testsupport::EngineRunner m_runner;
    int m_runs = 0;
};

/// The record reached by walking the steps in order: each wanted text is the next step
/// with that text (a record's name or a phase line). "N" is that record; with before,
/// "N:before". Fails the test, and answers "", when the walk does not end on a record.
std::string StopPoint(const std::vector<LogStep>& steps, const std::vector<std::string>& walk,
                      bool before = false)
{
    std::size_t next = 0;
    int record = 0;
    for (const std::string& wanted : walk)
    {
        while (next < steps.size() && steps[next].text != wanted)
            ++next;
        if (next == steps.size())
        {
            ADD_FAILURE() << "The run made no step " << wanted;
            return "";
        }
        record = steps[next++].record;
    }
    EXPECT_NE(0, record);
    return std::to_string(record) + (before ? ":before" : "");
}

class InterruptedTransactionTest : public ::testing::Test
{
  protected:
    testsupport::TempFolder m_temp;
};

TEST_F(InterruptedTransactionTest,
       AFirstInstallKilledRightAfterItsRegistrationResumesAtTheStartWithItsOwnProperties)
{
    // The first run's command line sets a property of the files; the second run's sets
    // nothing, yet installs with the value the transaction was registered with.
    const Transaction install{
        "Install", {Files1, Extras}, {"main", "extras"}, {"shop.files-1.0-core$Color=red"}};
    const Transaction resume{"Install", {Files1, Extras}, {"main", "extras"}};
    ShopProgram reference(m_temp, "reference");
    reference.Complete(install);
    const std::string stopAt = StopPoint(reference.LastSteps(), {"RegisterCurrentTransaction"});

    ShopProgram shop(m_temp, "shop");
    shop.Kill(install, stopAt);
    const testsupport::EngineRun run = shop.Run(resume);
    ASSERT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << shop.LastLog();
    EXPECT_TRUE(shop.LastLogHas("  Resume coordinates: 0"));
    EXPECT_TRUE(shop.LastLogHas("  isInstall: true  done: false  isForward: true"));
    EXPECT_TRUE(
        testsupport::MatchesListFile(Suite, "after-registration", "record.txt", shop.Root().RecordedCalls()));
    EXPECT_TRUE(testsupport::SameList(ShopProgram::Rows(reference.CurrentManifest()),
                                      ShopProgram::Rows(shop.CurrentManifest())));
    EXPECT_FALSE(shop.Root().TransactionRemembered());
    EXPECT_FALSE(fs::exists(shop.Root().InvocationDataFolder()));
}

TEST_F(InterruptedTransactionTest,
       AnUpgradeKilledAtAnInstallStepGoesOnFromThatStepAndCommitsAsAnUninterruptedRun)
{
    // The shop's files are upgraded and its extras added: the uninstall phase removes the
    // first files, the install phase copies and registers the second and adds the extras.
    const Transaction upgrade{
        "Upgrade", {Files2, Extras}, {"main", "extras"}, {"shop.files-1.0-core$Color=red"}};
    ShopProgram reference(m_temp, "reference");
    reference.Complete(FirstInstall);
    reference.Complete(upgrade);
    const std::vector<LogStep> steps = reference.LastSteps();

    const struct
    {
        const char* name;
        bool before; ///< killed before the second install step's finish is recorded
        const char* resumeLine;
    } rows[] = {
        // The step ran but its end was not recorded: it runs again, nothing before it does.
        {"install-step-running", true, "  isInstall: true  done: false  isForward: true"},
        {"install-step-done", false, "  isInstall: true  done: true  isForward: true"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ShopProgram shop(m_temp, row.name);
        shop.Complete(FirstInstall);
        shop.Kill(upgrade, StopPoint(steps,
                                     {"** EXECUTE INSTALLING DUs...", "CommitCurrentTransactionElement",
                                      "CommitCurrentTransactionElement"},
                                     row.before));
        const testsupport::EngineRun run = shop.Run(upgrade);
        ASSERT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << shop.LastLog();
        EXPECT_TRUE(shop.LastLogHas("  Resume coordinates: 0-0-1"));
        EXPECT_TRUE(shop.LastLogHas(row.resumeLine));
        EXPECT_TRUE(testsupport::MatchesListFile(Suite, row.name, "record.txt", shop.Root().RecordedCalls()));
        EXPECT_TRUE(testsupport::SameList(ShopProgram::Rows(reference.CurrentManifest()),
                                          ShopProgram::Rows(shop.CurrentManifest())));
        EXPECT_TRUE(ShopProgram::Query(shop.WorkingManifest(), "SELECT * FROM transaction_elements").empty());
        EXPECT_TRUE(testsupport::SameList(reference.Root().CachedRevisions(), shop.Root().CachedRevisions()));
    }
}

TEST_F(InterruptedTransactionTest, KilledRightAfterTheSwitchToRollbackTheNextRunGoesOnBackwardAndAbandons)
{
    const struct
    {
        const char* name;
        Transaction upgrade;
    } rows[] = {
        // The checks' second action asks for a rollback.
        {"rollback-requested", {"Upgrade", {Files2, Checks}, {"main", "checks"}}},
        // The stop's action cancels the run.
        {"cancelled", {"Upgrade", {Files2, Stop}, {"main", "stop"}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ShopProgram reference(m_temp, std::string(row.name) + "-reference");
        reference.Complete(FirstInstall);
        const testsupport::EngineRun whole = reference.Run(row.upgrade);
        ASSERT_TRUE(whole.exited && whole.exitCode == 1) << whole.Describe() << reference.LastLog();

        ShopProgram shop(m_temp, row.name);
        shop.Complete(FirstInstall);
        shop.Kill(row.upgrade, StopPoint(reference.LastSteps(), {"RollbackDecided"}));
        const testsupport::EngineRun run = shop.Run(row.upgrade);
        EXPECT_TRUE(run.exited && run.exitCode == 1) << run.Describe() << shop.LastLog();
        // Nothing runs forward again: the undo of the install phase goes on, then the
        // whole uninstall phase is undone.
        const std::vector<LogStep> steps = shop.LastSteps();
        std::vector<std::string> phases;
        for (const LogStep& step : steps)
            if (step.record == 0)
                phases.push_back(step.text);
        EXPECT_EQ(
            (std::vector<std::string>{"** ROLLBACK INSTALLING DUs...", "** ROLLBACK UNINSTALLING DUs..."}),
            phases);
        EXPECT_TRUE(testsupport::MatchesListFile(Suite, row.name, "record.txt", shop.Root().RecordedCalls()));
        EXPECT_EQ((std::vector<std::string>{"1"}),
                  ShopProgram::Query(shop.CurrentManifest(), "SELECT commitState FROM transactions"));
        EXPECT_TRUE(testsupport::SameList(ShopProgram::Rows(reference.CurrentManifest()),
                                          ShopProgram::Rows(shop.CurrentManifest())));
    }
}

TEST_F(InterruptedTransactionTest, AnInstallRollbackKilledHalfwayIsFinishedWithTheWholeUninstallRollback)
{
    const Transaction upgrade{"Upgrade", {Files2, Checks}, {"main", "checks"}};
    ShopProgram reference(m_temp, "reference");
    reference.Complete(FirstInstall);
    reference.Run(upgrade);

    // Killed once the undo of the files' registration is recorded as finished.
    ShopProgram shop(m_temp, "shop");
    shop.Complete(FirstInstall);
    shop.Kill(upgrade, StopPoint(reference.LastSteps(), {"RollbackDecided", "CommitCurrentTransactionElement",
                                                         "CommitCurrentTransactionElement"}));
    const testsupport::EngineRun run = shop.Run(upgrade);
    EXPECT_TRUE(run.exited && run.exitCode == 1) << run.Describe() << shop.LastLog();
    EXPECT_TRUE(shop.LastLogHas("  Resume coordinates: 0-0-1"));
    EXPECT_TRUE(shop.LastLogHas("  isInstall: true  done: true  isForward: false"));
    EXPECT_TRUE(
        testsupport::MatchesListFile(Suite, "install-rollback", "record.txt", shop.Root().RecordedCalls()));

    // The upgrade's history stays; its transaction row and DU actions are gone, the first
    // install's stay; nothing is left in progress.
    const std::string current = shop.CurrentManifest();
    EXPECT_EQ((std::vector<std::string>{"1|Install|1"}),
              ShopProgram::Query(current, "SELECT id, installMode, commitState FROM transactions"));
    EXPECT_EQ((std::vector<std::string>{"1"}),
              ShopProgram::Query(current, "SELECT DISTINCT transactionId FROM du_actions"));
    EXPECT_EQ((std::vector<std::string>{"shop|1.0", "setup.core|1", "shop.files|1", "shop.files|2",
                                        "shop.checks|1"}),
              ShopProgram::Query(current, "SELECT coreID, revision FROM history_dus ORDER BY id"));
    EXPECT_TRUE(ShopProgram::Query(shop.WorkingManifest(), "SELECT * FROM transaction_elements").empty());
    EXPECT_TRUE(
        testsupport::SameList(ShopProgram::Rows(reference.CurrentManifest()), ShopProgram::Rows(current)));
    EXPECT_FALSE(shop.Root().TransactionRemembered());
    EXPECT_FALSE(fs::exists(shop.Root().InvocationDataFolder()));
}

TEST_F(InterruptedTransactionTest,
       KilledJustBeforeTheCommitIsRecordedTheTransactionIsStillInProgressAndResumingCommitsIt)
{
    const Transaction upgrade{
        "Upgrade", {Files2, Extras}, {"main", "extras"}, {"shop.files-1.0-core$Color=red"}};
    ShopProgram reference(m_temp, "reference");
    reference.Complete(FirstInstall);
    reference.Complete(upgrade);
    const std::string commit = StopPoint(reference.LastSteps(), {"CommitCurrentTransaction"});
    ASSERT_FALSE(commit.empty());

    // The manifest as the record before the commit left it.
    ShopProgram beforeCommit(m_temp, "before-commit");
    beforeCommit.Complete(FirstInstall);
    beforeCommit.Kill(upgrade, std::to_string(std::stoi(commit) - 1));

    ShopProgram shop(m_temp, "shop");
    shop.Complete(FirstInstall);
    shop.Kill(upgrade, commit + ":before");
    EXPECT_TRUE(testsupport::SameList(ShopProgram::Rows(beforeCommit.CurrentManifest()),
                                      ShopProgram::Rows(shop.CurrentManifest())));
    EXPECT_EQ((std::vector<std::string>{"1", "0"}),
              ShopProgram::Query(shop.CurrentManifest(), "SELECT commitState FROM transactions ORDER BY id"));

    const testsupport::EngineRun run = shop.Run(upgrade);
    ASSERT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << shop.LastLog();
    EXPECT_TRUE(shop.LastLogHas("TransactionProgram: resuming the transaction left in progress."));
    EXPECT_TRUE(
        testsupport::MatchesListFile(Suite, "before-commit", "record.txt", shop.Root().RecordedCalls()));
    EXPECT_TRUE(testsupport::SameList(ShopProgram::Rows(reference.CurrentManifest()),
                                      ShopProgram::Rows(shop.CurrentManifest())));
}

TEST_F(InterruptedTransactionTest, OfTwoTransactionsInOneSecondTheResumedSecondIsTheOneCommitted)
{
    // Both runs tell the same time: the first install, then a modification adding the
    // extras, killed while it adds them.
    const Transaction modify{"Modify", {Files1, Extras}, {"main", "extras"}};
    ShopProgram reference(m_temp, "reference");
    reference.Complete(FirstInstall);
    reference.Complete(modify);

    ShopProgram shop(m_temp, "shop");
    shop.Complete(FirstInstall);
    shop.Kill(modify, StopPoint(reference.LastSteps(), {"RegisterCurrentTransactionElement"}));
    const testsupport::EngineRun run = shop.Run(modify);
    ASSERT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << shop.LastLog();
    EXPECT_TRUE(testsupport::MatchesListFile(Suite, "second-in-one-second", "record.txt",
                                             shop.Root().RecordedCalls()));
    EXPECT_EQ((std::vector<std::string>{std::string("1|") + Clock + "|Install|1",
                                        std::string("2|") + Clock + "|Modify|1"}),
              ShopProgram::Query(shop.CurrentManifest(),
                                 "SELECT id, time, installMode, commitState FROM transactions"));
    EXPECT_EQ((std::vector<std::string>{"shop.extras|1"}),
              ShopProgram::Query(shop.CurrentManifest(),
                                 "SELECT coreID, revision FROM du_records WHERE coreID = 'shop.extras'"));
    EXPECT_TRUE(testsupport::SameList(ShopProgram::Rows(reference.CurrentManifest()),
                                      ShopProgram::Rows(shop.CurrentManifest())));
}

TEST_F(InterruptedTransactionTest,
       AHiddenValueLeftByAKillIsOnlyInTheOwnerOnlyWorkingManifestAndGoneAfterTheResumedCommit)
{
    const std::string secret = "hunter2-in-the-clear";
    const Transaction install{"Install", {Files1}, {"main"}, {"shop.files-1.0-core$Secret=" + secret}};
    ShopProgram reference(m_temp, "reference");
    reference.Complete(install);

    ShopProgram shop(m_temp, "shop");
    shop.Kill(install, StopPoint(reference.LastSteps(), {"RegisterCurrentTransactionElement"}));
    // The value the transaction began with is kept for the next run, in files of the
    // owner alone.
    bool kept = false;
    for (const char* suffix : {"", "-wal", "-shm"})
    {
        const std::string file = shop.WorkingManifest() + suffix;
        struct stat status = {};
        if (stat(file.c_str(), &status) != 0)
            continue;
        EXPECT_EQ(0600U, status.st_mode & 0777U) << file;
        kept = kept || testsupport::ReadFile(file).find(secret) != std::string::npos;
    }
    EXPECT_TRUE(kept);

    // Resumed without the value on its command line.
    const testsupport::EngineRun run = shop.Run(Transaction{"Install", {Files1}, {"main"}});
    ASSERT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << shop.LastLog();
    for (const std::string& folder : {ToUtf8String(shop.Root().Root()), shop.Root().Logs()})
        for (const auto& file : fs::recursive_directory_iterator(folder))
            if (file.is_regular_file())
            {
                EXPECT_EQ(std::string::npos, testsupport::ReadFile(file.path().string()).find(secret))
                    << file.path();
            }
}
} // namespace
} // namespace velmora_test_interrupted_transaction
