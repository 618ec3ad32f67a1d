/*
 * Checks how a run ends: the restart command is started, the manifest is copied to the logs folder
 * or the engine removed, and the user is asked about a restart. The restart tests point
 * VELMORA_RESTART_COMMAND at a recorder or a failing program, then read the record to see what
 * really ran. The FinishRun tests build an EndingRoot, take a manifest and a run context from it,
 * call FinishRun, and compare its answer with the files, log lines and dialogs left behind. The
 * environment variable belongs to the whole process, so it has to be set before the call under
 * test and must not leak into later rows.
 */
#include "velmora/main/EndOfRun.h"

#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/InstallData.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/SqliteFile.h"
#include "support/platform/TempFolder.h"
#include "support/properties/RecordingMessageDialogProvider.h"
#include "support/properties/StringResolvers.h"
#include "ui/MessageDialogProviders.h"
#include "velmora/main/SetupPathUtil.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/SqliteManifest.h"

#include <Poco/File.h>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cstdlib>
#include <gtest/gtest.h>

namespace
{
TEST(RebootSystem, RunsTheRestartCommandAsAnArgumentVectorAndAnswersWhetherItSucceeded)
{
    testsupport::TempFolder temp;
    // Copied into a string before the rows replace the variable, because setenv may invalidate the
    // text getenv points to.
    const std::string recorder = std::getenv("VELMORA_RESTART_COMMAND");
    struct Row
    {
        const char* name;
        std::string command;
        bool restarted;
        std::string recorded;
    };
    // The quoted row shows the splitting: quotes group "now please" into one argument and are
    // dropped, while ;reboot arrives as plain text because no shell interprets the semicolon. The
    // record is therefore "restart now please ;reboot" and a newline. With no arguments only
    // "restart " remains, trailing space included.
    const Row rows[] = {
        {"the recorder", recorder, true, "restart \n"},
        {"quoted arguments, no shell", "\"" + recorder + "\" \"now please\" ;reboot", true,
         "restart now please ;reboot\n"},
        {"a command that fails", "/bin/false", false, ""},
        {"a command that cannot start", temp.Sub("missing"), false, ""},
        {"no command", "  ", false, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Without this, a failing row would read the record of the row before it and not the empty
        // text it expects.
        std::remove(temp.RestartRecordPath().c_str());
        ASSERT_EQ(0, setenv("VELMORA_RESTART_COMMAND", row.command.c_str(), 1));
        testsupport::LogCapture capture;
        EXPECT_EQ(row.restarted, RebootSystem());
        EXPECT_EQ(row.recorded, testsupport::ReadFile(temp.RestartRecordPath()));
        // Ties the log to the answer: a successful restart logs no error, and a failed one logs at
        // least one.
        EXPECT_EQ(row.restarted, capture.Lines(InstallLog::ErrorLevel).empty()) << capture.Dump();
    }
}
} // namespace

namespace
{
typedef std::vector<std::wstring> Texts;

// Only the core ID differs between records, so the tests can tell rows apart by reading the coreID
// column.
ManifestDURecord DU(const std::wstring& core)
{
    return ManifestDURecord{-1, core, L"4.0", L"core", L"nu", L"1", 1};
}

// The same key registers the root, opens the manifest and is passed to FinishRun; the check that
// removal clears the registered path depends on all of them agreeing.
const wchar_t* const SuiteInstalliverse = L"suite-iv";

/// An install root with an engine copy and the installiverse's registry key, in a
/// temporary folder of its own, and the run context of the run that ends there.
class EndingRoot
{
  public:
    EndingRoot() : m_root(m_temp.WSub("apps/suite/"))
    {
        m_temp.WriteFile("apps/suite/InstallData/velmora/Velmora", "engine");
        m_temp.WriteFile("apps/suite/InstallData/InstallCache/app/1/seed.xml", "<du/>");
        m_temp.WriteFile("logs/velmora.log", "");
        // Registered up front so that the empty path expected after an engine removal shows that
        // FinishRun cleared it.
        EXPECT_TRUE(SetupPathUtil::SetLastTransactionPath(SuiteInstalliverse, m_root));
    }

    // Creates the manifest on first use with the single record "app". A test that skips this call
    // has no manifest on disk, which is how the copy failure is provoked.
    boost::shared_ptr<IManifestDB> MakeManifest()
    {
        const auto manifest = SqliteManifest::GetSqliteManifest(
            GetManifestPath(m_root), SqliteManifest::OpenOrCreate, SuiteInstalliverse);
        manifest->AddDURecord(DU(L"app"));
        return manifest;
    }

    boost::shared_ptr<InstallData> MakeRun(const boost::shared_ptr<IMessageDialogProvider>& provider,
                                           const std::wstring& needsReboot)
    {
        const auto installData = boost::make_shared<InstallData>(L"/engine/", L"/media/", provider);
        // Text keys come back unresolved, which is why the dialog is expected to show texts such
        // as #Yes#.
        installData->SetStringResolver(boost::make_shared<testsupport::VerbatimResolver>());
        installData->SetLogsFolder(m_temp.WSub("logs/"));
        const auto bank = boost::make_shared<BasicPropertyBank>();
        // An empty argument leaves the property unset, so the rows cover a missing value as well
        // as one that is not true.
        if (!needsReboot.empty())
            bank->setValue(L"setup.core.prime-4.0-core$InstallNeedsReboot", needsReboot);
        installData->SetPropBank(bank);
        return installData;
    }

    const std::wstring& Root() const
    {
        return m_root;
    }
    std::string Sub(const std::string& relative) const
    {
        return m_temp.Sub(relative);
    }
    std::string CopyPath() const
    {
        return m_temp.Sub("logs/InstallManifest.sqlite");
    }
    // One run of the recorder writes one line, so the line count is the number of restarts; no
    // record counts as 0.
    std::size_t Restarts() const
    {
        return testsupport::ReadLines(m_temp.RestartRecordPath()).size();
    }

  private:
    // Must stay declared before m_root, whose initialiser calls it: members are built in
    // declaration order.
    testsupport::TempFolder m_temp;
    std::wstring m_root;
};

TEST(FinishRun, CopiesTheManifestOrRemovesTheEngineAndAsksToRestartWhenNeeded)
{
    struct Row
    {
        const char* name;
        bool removeEngine;
        std::wstring needsReboot;
        bool silent;
        // Indexes into the dialog's values, Yes then No: 0 agrees to the restart and 1 declines.
        std::vector<int> answers;
        std::string restartCommand; ///< "" for the test's recorder
        // Expected result of FinishRun: true when a restart is needed but was not started, whether
        // declined, silent or failed. An agreed restart that succeeds gives false.
        bool restartPending;
        std::size_t restarts;
        Texts errors;
    };
    // Values are trimmed and compared without regard to case, so " ON " counts as true. The "not
    // true" row still carries the agreeing answer 0, so a dialog shown by mistake would also show
    // up as a restart.
    const Row rows[] = {
        {"no restart needed", false, L"", false, {}, "", false, 0, {}},
        {"restart needed, declined", false, L"Yes", false, {1}, "", true, 0, {}},
        {"restart needed, agreed", false, L" ON ", false, {0}, "", false, 1, {}},
        {"restart needed, silent", false, L"true", true, {}, "", true, 0, {}},
        {"restart needed, agreed, restart fails",
         false,
         L"1",
         false,
         {0},
         "/bin/false",
         true,
         0,
         {L"The restart command /bin/false ended with 1.", L"Failed to reboot.  Manual reboot required."}},
        {"not true", false, L"no", false, {0}, "", false, 0, {}},
        {"engine removed", true, L"", false, {}, "", false, 0, {}},
        {"engine removed, restart agreed", true, L"yes", false, {0}, "", false, 1, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EndingRoot ending;
        const auto manifest = ending.MakeManifest();
        if (!row.restartCommand.empty())
        {
            // Set after EndingRoot is built and meant for this row only: the last row has no
            // command of its own and still expects the recorder to run once.
            ASSERT_EQ(0, setenv("VELMORA_RESTART_COMMAND", row.restartCommand.c_str(), 1));
        }
        const auto recording = boost::make_shared<testsupport::RecordingMessageDialogProvider>();
        recording->answers = row.answers;
        // The two providers have different types, so one branch is converted to the interface
        // pointer explicitly to give the conditional a common type.
        const boost::shared_ptr<IMessageDialogProvider> provider =
            row.silent
                ? boost::shared_ptr<IMessageDialogProvider>(boost::make_shared<SilentMessageDialogProvider>())
                : recording;

        testsupport::LogCapture capture;
        EXPECT_EQ(row.restartPending, FinishRun(ending.MakeRun(provider, row.needsReboot), SuiteInstalliverse,
                                                row.removeEngine, ending.Root()));
        EXPECT_EQ(row.restarts, ending.Restarts());
        EXPECT_EQ(row.errors, capture.Lines(InstallLog::ErrorLevel));

        // The log line depends on the property alone, so it is expected in the silent run too,
        // where no dialog can be inspected.
        const bool asked = IsTrueString(row.needsReboot);
        EXPECT_EQ(asked,
                  capture.Contains(InstallLog::InfoLevel, L"InstallNeedsReboot is true - reboot required."));
        if (!row.silent)
        {
            // Fatal on mismatch, since dialogs[0] is read next.
            ASSERT_EQ(asked ? 1u : 0u, recording->dialogs.size());
            if (asked)
            {
                const testsupport::RecordedMessageDialog& dialog = recording->dialogs[0];
                EXPECT_EQ(L"#RebootRequired.title#", dialog.title);
                EXPECT_EQ(L"#RebootRequired.message#", dialog.message);
                EXPECT_EQ((Texts{L"#Yes#", L"#No#"}), dialog.values);
                EXPECT_EQ(3, dialog.type);
                // Index 1 is No, so the default choice does not restart the machine.
                EXPECT_EQ(1, dialog.defaultValue);
            }
        }

        // Removal takes the root but stops at its parent, leaves no manifest copy in the logs, and
        // forgets the registered path.
        if (row.removeEngine)
        {
            EXPECT_FALSE(Poco::File(ending.Sub("apps/suite")).exists()) << "the emptied root goes too";
            EXPECT_TRUE(Poco::File(ending.Sub("apps")).exists());
            EXPECT_FALSE(Poco::File(ending.CopyPath()).exists());
            EXPECT_EQ(L"", SetupPathUtil::GetLastTransactionPath(SuiteInstalliverse));
        }
        else
        {
            // Opened as a database in its own right, so a truncated or partial copy would fail
            // here.
            testsupport::SqliteFile copy(ending.CopyPath(), testsupport::SqliteFile::ReadOnly);
            EXPECT_EQ("ok", copy.IntegrityCheck());
            EXPECT_EQ(std::vector<std::string>{"app"}, copy.Column("SELECT coreID FROM du_records"));
            EXPECT_TRUE(Poco::File(ending.Sub("apps/suite/InstallData/velmora/Velmora")).exists());
        }
    }
}

TEST(FinishRun, CopiesRowsThatAreStillOnlyInTheManifestsLog)
{
    EndingRoot ending;
    const auto manifest = ending.MakeManifest();
    // A reader holding its snapshot keeps the later rows out of the database file, as
    // another engine reading the manifest would.
    testsupport::SqliteFile reader(ToUtf8String(GetManifestPath(ending.Root())),
                                   testsupport::SqliteFile::ReadOnly);
    // BEGIN alone takes no snapshot in SQLite; the SELECT does. The snapshot holds "app" only, so
    // the two records added next stay in the write-ahead log while this transaction is open.
    ASSERT_EQ("", reader.Exec("BEGIN; SELECT count(*) FROM du_records;"));
    manifest->AddDURecord(DU(L"lib"));
    manifest->AddDURecord(DU(L"tool"));

    const auto provider = boost::make_shared<testsupport::RecordingMessageDialogProvider>();
    EXPECT_FALSE(FinishRun(ending.MakeRun(provider, L""), SuiteInstalliverse, false, ending.Root()));

    // A copy of the database file alone lacks the last rows (its pages may not even read
    // as a whole database); the copy FinishRun made holds them.
    const std::string fileAlone = ending.Sub("file-alone.sqlite");
    Poco::File(ToUtf8String(GetManifestPath(ending.Root()))).copyTo(fileAlone);
    // A database in write-ahead-log mode without its log is read through a read-write
    // connection, which may make the log's index.
    const std::vector<std::string> rowsOfFileAlone =
        testsupport::SqliteFile(fileAlone).Column("SELECT coreID FROM du_records ORDER BY id");
    // Proves the setup: if "tool" were already in the database file, a plain file copy would pass
    // the check below as well.
    EXPECT_EQ(rowsOfFileAlone.end(), std::find(rowsOfFileAlone.begin(), rowsOfFileAlone.end(), "tool"));
    testsupport::SqliteFile copy(ending.CopyPath(), testsupport::SqliteFile::ReadOnly);
    EXPECT_EQ((std::vector<std::string>{"app", "lib", "tool"}),
              copy.Column("SELECT coreID FROM du_records ORDER BY id"));
    EXPECT_EQ("ok", copy.IntegrityCheck());
    // Held open until here, because ending the snapshot earlier would let a checkpoint move the
    // rows into the database file.
    reader.Exec("COMMIT");
}

TEST(FinishRun, AManifestThatCannotBeCopiedIsLoggedAndTheRunEnds)
{
    EndingRoot ending;
    const auto provider = boost::make_shared<testsupport::RecordingMessageDialogProvider>();
    testsupport::LogCapture capture;
    // True because the restart is needed and the provider was given no agreeing answer; the failed
    // copy does not change the result.
    EXPECT_TRUE(FinishRun(ending.MakeRun(provider, L"true"), SuiteInstalliverse, false, ending.Root()));
    const Texts errors = capture.Lines(InstallLog::ErrorLevel);
    ASSERT_EQ(2u, errors.size()) << capture.Dump();
    EXPECT_EQ(L"Could not copy mainfest to log folder.", errors[0]);
    EXPECT_NE(std::wstring::npos, errors[1].find(GetManifestPath(ending.Root()))) << capture.Dump();
    EXPECT_FALSE(Poco::File(ending.CopyPath()).exists());
    EXPECT_FALSE(Poco::File(ToUtf8String(GetManifestPath(ending.Root()))).exists()) << "no manifest is made";
    EXPECT_EQ(1u, provider->dialogs.size()) << "the run goes on to the restart question";
}

// Each call breaks one precondition and keeps the other valid, so the expected text identifies the
// assertion that fired.
TEST(FinishRunDeathTest, NeedsARunContextAndARoot)
{
    const auto installData = boost::make_shared<InstallData>(
        L"/engine/", L"/media/", boost::make_shared<SilentMessageDialogProvider>());
    EXPECT_VELMORA_ASSERT(FinishRun(boost::shared_ptr<InstallData>(), L"iv", false, L"/apps/"),
                          "installData");
    EXPECT_VELMORA_ASSERT(FinishRun(installData, L"iv", true, L""), "!installRoot.empty");
}
} // namespace
