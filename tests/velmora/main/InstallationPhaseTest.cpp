// The driver's last phase through the real engine: a silent installation of generated
// media whose DUs run the test action plug-ins, its failure, cancel and restart, the
// checks after the transaction and the end of the run, and what a hidden property leaves
// behind; the progress units and the removal of the engine in-process.
#include "velmora/main/InstallationPhase.h"

#include "model/IProcessedInstallState.h"
#include "model/InstallModelManager.h"
#include "platform/IFileSystem.h"
#include "platform/IRegistryStore.h"
#include "platform/InstallLog.h"
#include "properties/InstallData.h"
#include "setuplib/DUID.h"
#include "setuplib/Registry.h"
#include "setuplib/StringConversion.h"
#include "support/model/FakeInstallState.h"
#include "support/platform/EngineRunner.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/InstallRootSnapshot.h"
#include "support/platform/LogCapture.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"
#include "support/setuplib/FakeProgressMonitor.h"
#include "ui/IUILifecycle.h"
#include "velmora/main/Driver.h"
#include "velmora/main/DriverPhases.h"
#include "velmora/main/DriverRunState.h"
#include "velmora/main/EngineRemoval.h"
#include "velmora/main/PhaseFixture.h"
#include "velmora/main/SetupPathUtil.h"
#include "velmora/sequencing/IUILayer.h"
#include "velmora/transaction/InstallManifestFixture.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velmora_test_installation_phase
{
namespace
{
namespace fs = std::filesystem;
using testsupport::EngineRun;
typedef std::vector<std::string> Strings;

using driverfixture::Contains;
using driverfixture::EngineBuildFolder;
using driverfixture::Installiverse;
using driverfixture::ProductId;
const char* const InstallerKey = "SOFTWARE\\QYX Tellarion\\Suite JQ 4.0\\Installer\\gen.installiverse";
const char* const ActionsLibrary = VELMORA_TEST_ACTIONS_LIBRARY;
const char* const HiddenValue = "Wh1sper-of-the-dunes";

/// An action declaration of the test plug-ins in a DU seed.
std::string Declaration(const std::string& id, const std::string& execute, const std::string& rollback,
                        const std::string& params)
{
    return "  <actionDeclaration id=\"" + id +
           "\">\n    <source name=\"VelmoraTestActions\" type=\"sharedlib\">\n      <execute entryPoint=\"" +
           execute + "\"/>\n" +
           (rollback.empty() ? "" : "      <rollback entryPoint=\"" + rollback + "\"/>\n") +
           "    </source>\n    <defaultActionSequence install=\"main\" uninstall=\"main\"/>\n" + params +
           "  </actionDeclaration>\n";
}

std::string Param(const std::string& name, const std::string& value)
{
    return "    <param name=\"" + name + "\" default=\"" + value + "\"/>\n";
}

/// The first DU's actions beside the generated ones (which register the install folder):
/// "where" records the folder the DU runs from, "peek" the value of the DU's hidden
/// property (into recordFile + ".peek"); a rollback asked for; a cancel; and
/// "InstallNeedsReboot" set through an output.
std::string FirstDUDeclarations(const std::string& recordFile)
{
    const std::string record = Param("recordFile", recordFile) + Param("output", "") +
                               Param("outputValue", "") + Param("result", "");
    return Declaration("where", "Record", "RecordRollback",
                       record + Param("args", "where") + Param("where", "[$du.dir]")) +
           Declaration("peek", "Record", "",
                       Param("recordFile", recordFile + ".peek") + Param("output", "") +
                           Param("outputValue", "") + Param("result", "") + Param("args", "secret") +
                           Param("secret", "[gen.du0000-1.0-core$gen.du0000.secret]")) +
           Declaration("ask.rollback", "RequestRollback", "", "") +
           Declaration("cancel.run", "Cancel", "RecordRollback", record + Param("args", "")) +
           Declaration(
               "needs.reboot", "Record", "RecordRollback",
               Param("recordFile", recordFile) + Param("args", "") + Param("output", "reboot") +
                   Param("outputValue", "true") + Param("result", "") +
                   "    <output id=\"reboot\" property=\"setup.core.prime-4.0-core$InstallNeedsReboot\"/>\n");
}

/// Generated media whose first DU runs the actions above, an install root "root/" and a
/// runner of the real engine, in one temporary folder.
class InstallationRun : public driverfixture::GeneratedMediaRun
{
  protected:
    InstallationRun() : root(folder.Sub("root") + "/"), recordFile(folder.Sub("record.txt"))
    {
        plan.bitnessEvery = 0;
        plan.actionsPerDu = 1;
        plan.actionLibrary = ActionsLibrary;
        plan.recordFile = recordFile;
        plan.firstDUXml = FirstDUDeclarations(recordFile);
        plan.firstDUInstallXml = "      <action id=\"where\"/>\n";
    }

    /// A silent install of the product from the media into the root, the log in a
    /// folder of the temporary folder as no "-l" names one.
    EngineRun Run(const Strings& extra = {})
    {
        Strings arguments{"-engine", Media().engineFolder, "-bootstrapper", Media().baseFolder, "-q", "-i",
                          ProductId, "InstallDir=" + root};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return engine.Run(arguments);
    }

    /// The logs folders below the root's "InstallData/logs/".
    Strings InstalledLogFolders() const
    {
        Strings folders;
        if (fs::is_directory(root + "InstallData/logs"))
            for (const fs::directory_entry& entry : fs::directory_iterator(root + "InstallData/logs"))
                folders.push_back(entry.path().string() + "/");
        return folders;
    }

    /// The log of the one run whose logs went into the root.
    std::string InstalledLog() const
    {
        const Strings folders = InstalledLogFolders();
        return folders.size() == 1 ? testsupport::ReadFile(folders[0] + "velmora.log") : std::string();
    }

    /// The install entries and installed DU revisions the root's manifest records.
    void ReadManifest(Strings& entries, std::set<RevisionedID>& installed)
    {
        const auto installData = boost::make_shared<InstallData>(
            L"/engine/", L"/media/", boost::make_shared<transactiontest::SilentDialogs>());
        installData->SetStringResolver(boost::make_shared<transactiontest::TableResolver>());
        {
            bool existed = false;
            const auto manifest =
                OpenInstallManifest(ToWideString(root), installData,
                                    boost::make_shared<InstallModelManager>(), Installiverse, existed, false);
            ASSERT_TRUE(manifest);
            const auto enabled = manifest->GetCurrentInstallState(false)->GetEnabledInstallEntries();
            for (const InstallEntry& entry : *enabled)
                entries.push_back(ToUtf8String(entry.GetId()));
            installed = *manifest->GetInstalledRevisionedIDs();
        }
        CloseInstallManifests(ToWideString(root));
    }

    static std::wstring RegistryValue(RegistryRoot registryRoot, const std::wstring& key,
                                      const std::wstring& name)
    {
        std::wstring value;
        std::wstring error;
        ReadValueFromRegistry(registryRoot, key, name, value, error);
        return value;
    }
    static std::wstring InstallFolderValue()
    {
        return RegistryValue(HKEY_CURRENT_USER, ToWideString(InstallerKey), L"Path");
    }

    /// The RunOnce values that remove the engine's folders at the next start.
    static Strings RunOnceRemovals()
    {
        std::vector<std::wstring> names;
        Platform::GetRegistryStore()->ListValueNames(HKEY_LOCAL_MACHINE, RunOnceRegistryKey, names);
        Strings removals;
        for (const std::wstring& name : names)
            if (name.rfind(RunOnceDeleteValueName, 0) == 0)
                removals.push_back(ToUtf8String(name));
        return removals;
    }

    const std::string root;
    const std::string recordFile;
};

TEST_F(InstallationRun, AFirstSilentInstallInstallsFromTheCacheAndRegistersTheRoot)
{
    const EngineRun run = Run();
    const std::string log = InstalledLog();
    ASSERT_TRUE(run.exited) << run.Describe();
    ASSERT_EQ(0, run.exitCode) << run.Describe() << run.err << log;

    // The log and the manifest copy went into the root, in the run's own log folder.
    const Strings logFolders = InstalledLogFolders();
    ASSERT_EQ(1u, logFolders.size());
    EXPECT_TRUE(Contains(log, "Falling back to install mode.")) << log;
    EXPECT_EQ("ok", testsupport::IntegrityCheck(logFolders[0] + "InstallManifest.sqlite"));
    EXPECT_FALSE(fs::exists(logFolders[0] + "InvocationData2"));

    Strings entries;
    std::set<RevisionedID> installed;
    ReadManifest(entries, installed);
    EXPECT_EQ(Strings{ProductId}, entries);
    // Every installed revision is in the cache, the product's and both DUs among them.
    std::set<std::string> cached;
    for (const RevisionedID& du : installed)
    {
        const std::string revisionFolder = root + "InstallData/InstallCache/" +
                                           ToUtf8String(du.GetResolvedID().w_str()) + "/" +
                                           ToUtf8String(du.Revision());
        EXPECT_TRUE(fs::is_directory(revisionFolder)) << revisionFolder;
        cached.insert(ToUtf8String(du.GetResolvedID().w_str()));
    }
    for (const std::string& id :
         {std::string(ProductId), Media().dus[0].resolvedId, Media().dus[1].resolvedId})
        EXPECT_EQ(1u, cached.count(id)) << id;

    // The DUs ran from the cache.
    const std::string cachedFirstDU = root + "InstallData/InstallCache/" + Media().dus[0].resolvedId + "/";
    EXPECT_TRUE(Contains(testsupport::ReadFile(recordFile), "where|Record|where=" + cachedFirstDU))
        << testsupport::ReadFile(recordFile);

    EXPECT_TRUE(fs::exists(root + "InstallData/velmora/velmora.version"));
    EXPECT_EQ(L"", SetupPathUtil::GetLastTransactionPath(Installiverse));
    EXPECT_EQ(ToWideString(root), InstallFolderValue());
    EXPECT_TRUE(RunOnceRemovals().empty());
}

/// Product sequence #1 reads the install folder's "Path" value back as the root, so a
/// repair and an uninstall started from the media find the product and hand the run to
/// the installed engine: the repair keeps the product, the uninstall leaves nothing
/// behind.
TEST_F(InstallationRun, ARepairAndAnUninstallFromTheMediaFindTheRootThroughTheRegisteredFolder)
{
    plan.engineBinary = VELMORA_ENGINE_BINARY;
    plan.productXml = "  <actionDeclaration id=\"find.root\">\n"
                      "    <source name=\"VelmoraTestActions\" type=\"sharedlib\">\n"
                      "      <execute entryPoint=\"ReadRegistryValue\"/>\n    </source>\n" +
                      Param("root", "") + Param("key", InstallerKey) + Param("name", "Path") +
                      "    <output id=\"value\" property=\"setup.core.prime-4.0-core$InstallDir\"/>\n"
                      "    <output id=\"found\" property=\"_$IsRootDirFinalized\"/>\n"
                      "  </actionDeclaration>\n";
    plan.productSequences = {"<action id=\"find.root\"/>", "", ""};
    const EngineRun installed = Run();
    ASSERT_EQ(0, installed.exitCode) << installed.Describe() << InstalledLog();
    ASSERT_EQ(ToWideString(root), InstallFolderValue());
    ASSERT_TRUE(fs::exists(root + "InstallData/velmora/Velmora"));

    const EngineRun repaired = engine.Run(
        {"-engine", Media().engineFolder, "-bootstrapper", Media().baseFolder, "-q", "-repair", ProductId});
    ASSERT_TRUE(repaired.exited) << repaired.Describe();
    EXPECT_EQ(0, repaired.exitCode) << repaired.Describe() << repaired.log;
    EXPECT_TRUE(Contains(repaired.log, "] product repair requested\n")) << repaired.log;
    EXPECT_TRUE(Contains(repaired.log, "Relaunching installed velmora...")) << repaired.log;
    EXPECT_EQ(ToWideString(root), InstallFolderValue());
    Strings entries;
    std::set<RevisionedID> installedDUs;
    ReadManifest(entries, installedDUs);
    EXPECT_EQ(Strings{ProductId}, entries);
    EXPECT_TRUE(RunOnceRemovals().empty());

    const EngineRun removed = engine.Run(
        {"-engine", Media().engineFolder, "-bootstrapper", Media().baseFolder, "-q", "-u", ProductId});
    ASSERT_TRUE(removed.exited) << removed.Describe();
    EXPECT_EQ(0, removed.exitCode) << removed.Describe();
    EXPECT_TRUE(Contains(removed.log, "Finalized Install root before second product sequence: " + root))
        << removed.log;
    EXPECT_TRUE(Contains(removed.log, "Relaunching installed velmora...")) << removed.log;
    EXPECT_EQ(L"", InstallFolderValue());
    EXPECT_FALSE(fs::exists(root)) << testsupport::Snapshot(root).size();
    EXPECT_EQ(1u, RunOnceRemovals().size());
    EXPECT_TRUE(Contains(testsupport::ReadFile(recordFile), "gen.du0000.action0|Record|mode=uninstall"))
        << testsupport::ReadFile(recordFile);
}

/// A root first chosen in product sequence #2 whose manifest holds a transaction in
/// progress (a first install cut off after it registered its transaction, the registry
/// values then lost): the run should have found it before that sequence. It ends with 1
/// and the root as it was, but remembers the root as the transaction's, so that the next
/// run finds the transaction and offers to resume it (a silent run declines: 4).
TEST_F(InstallationRun, ARootChosenLateWhoseManifestHoldsATransactionEndsWithOneAndLeadsTheNextRunThere)
{
    engine.SetEnvironment("VELMORA_TEST_STOP_AT_RECORD", "6");
    const EngineRun first = Run();
    engine.UnsetEnvironment("VELMORA_TEST_STOP_AT_RECORD");
    ASSERT_FALSE(first.exited) << first.Describe();
    // Nothing tells the next run where the product went.
    static_cast<void>(::DeleteRegistryKey(Installiverse));
    const Strings before = testsupport::Snapshot(root + "InstallData/InstallCache");

    const EngineRun again = Run({"-l", folder.Sub("logs/again")});
    ASSERT_TRUE(again.exited) << again.Describe();
    EXPECT_EQ(1, again.exitCode) << again.Describe();
    EXPECT_TRUE(Contains(again.log, " W [0] Unexpectedly found a manifest under: " + root + "\n"))
        << again.log;
    EXPECT_TRUE(Contains(again.log, " E [0] Found a suspended transaction -- this is unexpected.\n"))
        << again.log;
    EXPECT_TRUE(Contains(again.log, "MessageDialog message: #InternalErrorExit.message#")) << again.log;
    EXPECT_EQ(ToWideString(root), SetupPathUtil::GetLastTransactionPath(Installiverse));
    EXPECT_EQ(before, testsupport::Snapshot(root + "InstallData/InstallCache"));

    const EngineRun next = Run({"-l", folder.Sub("logs/next")});
    ASSERT_TRUE(next.exited) << next.Describe();
    EXPECT_EQ(4, next.exitCode) << next.Describe();
    EXPECT_TRUE(Contains(next.log, "In-progress transaction detected.")) << next.log;
    EXPECT_TRUE(Contains(next.log, "Elected not to resume.  Exiting.")) << next.log;
    EXPECT_EQ(before, testsupport::Snapshot(root + "InstallData/InstallCache"));
}

/// "SKIPCACHING" in setup.ini: neither the engine copy nor the DU cache, and the DUs run
/// from the media.
TEST_F(InstallationRun, SkipCachingRunsTheDUsFromTheMedia)
{
    folder.WriteFile("media/setup.ini", "SKIPCACHING=1\n");
    const EngineRun run = Run();
    const std::string log = InstalledLog();
    ASSERT_EQ(0, run.exitCode) << run.Describe() << run.err << log;
    EXPECT_TRUE(Contains(log, "** SKIPCACHING set in setup.ini. Skipping CACHING DUs.")) << log;

    EXPECT_FALSE(fs::exists(root + "InstallData/velmora"));
    const std::string cache = root + "InstallData/InstallCache";
    EXPECT_TRUE(!fs::exists(cache) || fs::is_empty(cache)) << testsupport::Snapshot(cache).size();
    EXPECT_TRUE(Contains(testsupport::ReadFile(recordFile), "where|Record|where=" + Media().dus[0].folder))
        << testsupport::ReadFile(recordFile);
    EXPECT_EQ(ToWideString(root), InstallFolderValue());
}

/// A transaction that fails or is cancelled is rolled back; as nothing was installed
/// before, the end of the run removes the root and the engine, and the log goes back
/// where it was: a folder of the temporary folder, or the one option l named, also when
/// an earlier failed run left its log there.
TEST_F(InstallationRun, AFailedOrCancelledFirstInstallLeavesNoRoot)
{
    struct Row
    {
        const char* name;
        const char* action;
        int exitCode;
        bool namedLogFolder;
    };
    const std::string namedLogs = folder.Sub("logs/failed");
    int namedRuns = 0;
    for (const Row& row :
         {Row{"rollback asked", "ask.rollback", 1, false}, Row{"cancelled", "cancel.run", 4, true},
          Row{"rollback asked again", "ask.rollback", 1, true}})
    {
        SCOPED_TRACE(row.name);
        folder.WriteFile("record.txt", "");
        media = testsupport::GeneratedMedia();
        fs::remove_all(folder.Sub("media"));
        plan.firstDUInstallXml =
            "      <action id=\"where\"/>\n      <action id=\"" + std::string(row.action) + "\"/>\n";

        const EngineRun run = row.namedLogFolder ? Run({"-l", namedLogs}) : Run();
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(row.exitCode, run.exitCode) << run.Describe() << run.log;
        // Rolled back: the value the install wrote is gone again.
        EXPECT_TRUE(Contains(testsupport::ReadFile(recordFile), "where|RecordRollback|"))
            << testsupport::ReadFile(recordFile);
        EXPECT_EQ(L"", InstallFolderValue());
        EXPECT_EQ(L"", SetupPathUtil::GetLastTransactionPath(Installiverse));

        // The log is back, the root gone, the engine's removal scheduled.
        if (row.namedLogFolder)
            EXPECT_EQ(namedLogs + "/velmora.log", run.logPath);
        else
            EXPECT_EQ(0u, run.logPath.rfind(folder.Sub("tmp/"), 0)) << run.logPath;
        const std::string endOfRun = "Changed current directory back to ";
        std::size_t ends = 0;
        for (std::size_t at = run.log.find(endOfRun); at != std::string::npos;
             at = run.log.find(endOfRun, at + 1))
            ++ends;
        EXPECT_EQ(row.namedLogFolder ? ++namedRuns : 1, static_cast<int>(ends)) << run.log;
        EXPECT_FALSE(fs::exists(root)) << testsupport::Snapshot(root).size();
        // This run's start removed the engine folder of the one before, and its value.
        EXPECT_EQ(1u, RunOnceRemovals().size());
    }
}

/// Each of ten DUs ships its own copy of a plug-in that keeps what its execute did in the
/// library's own memory (MemoryActions); the tenth execute asks for a rollback. Every
/// library the run loaded stays loaded until the run ends, so each rollback, those of the
/// DUs whose libraries were loaded first included, finds what its execute remembered.
TEST_F(InstallationRun, EveryRollbackFindsWhatItsOwnLibraryRememberedOfTheExecute)
{
    plan.dus = 10;
    plan.features = 1;
    plan.registerInstallRoot = false;
    plan.firstDUXml.clear();
    plan.firstDUInstallXml.clear();
    plan.actionLibrary = VELMORA_FIXTURE_MEMORY_ACTIONS;
    engine.SetEnvironment("MEMORY_ACTIONS_ROLLBACK_AT", std::to_string(plan.dus));

    const EngineRun run = Run();
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(1, run.exitCode) << run.Describe() << run.log;
    std::set<std::string> executed;
    std::set<std::string> rolledBack;
    const std::string record = testsupport::ReadFile(recordFile);
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);)
    {
        const std::string id = line.substr(0, line.find('|'));
        if (line == id + "|Record")
        {
            executed.insert(id);
            continue;
        }
        EXPECT_EQ(id + "|RecordRollback|remembered=" + id, line);
        rolledBack.insert(id);
    }
    EXPECT_EQ(static_cast<std::size_t>(plan.dus), executed.size()) << record;
    EXPECT_GE(rolledBack.size(), executed.size() - 1) << record;
    // Each copy was loaded once, for its execute.
    std::size_t loads = 0;
    std::istringstream log(run.log);
    for (std::string line; std::getline(log, line);)
        loads += Contains(line, "Loading action library: ") && Contains(line, "/MemoryActions.so") ? 1 : 0;
    EXPECT_EQ(static_cast<std::size_t>(plan.dus), loads) << run.log;
}

TEST_F(InstallationRun, AnInstallationThatNeedsARestartEndsWithTenAndRestartsNothing)
{
    plan.firstDUInstallXml += "      <action id=\"needs.reboot\"/>\n";
    const EngineRun run = Run();
    const std::string log = InstalledLog();
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(10, run.exitCode) << run.Describe() << log;
    EXPECT_TRUE(Contains(log, "InstallNeedsReboot is true - reboot required.")) << log;
    EXPECT_FALSE(fs::exists(folder.RestartRecordPath()));
    EXPECT_EQ(ToWideString(root), InstallFolderValue());
}

/// A product that registers no install folder cannot be found by its uninstall: the run
/// says so and ends with 1, after the whole end of the run.
TEST_F(InstallationRun, AnInstallThatRegistersNoFolderEndsWithOneAfterTheEndOfTheRun)
{
    plan.registerInstallRoot = false;
    const EngineRun run = Run({"setup.core.prime-4.0-core$DUCachingPolicy=removedubundles=all"});
    const std::string log = InstalledLog();
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(1, run.exitCode) << run.Describe() << log;
    EXPECT_TRUE(Contains(log, " E [0] Missing installdir reg key for installiverse, required for uninstall.\n"
                              "  Key: " +
                                  std::string(InstallerKey) + "\n  Value: Path"))
        << log;
    EXPECT_TRUE(Contains(log, "Message box \"\": Missing installdir reg key for installiverse")) << log;
    // Pruned, the caching policy applied and the manifest copied: the end of the run.
    EXPECT_TRUE(Contains(log, "Applying DUCachingPolicy: removedubundles=all")) << log;
    const Strings logFolders = InstalledLogFolders();
    ASSERT_EQ(1u, logFolders.size());
    EXPECT_TRUE(fs::exists(logFolders[0] + "InstallManifest.sqlite"));
    Strings entries;
    std::set<RevisionedID> installed;
    ReadManifest(entries, installed);
    EXPECT_EQ(Strings{ProductId}, entries);
}

/// Product sequence #3 shown on the terminal and cancelled there (its input ends): the
/// run says so and goes on, and the committed installation ends as a success.
TEST_F(InstallationRun, ACancelledThirdSequenceIsShownAndTheRunGoesOn)
{
    plan.productXml =
        R"(  <dialogDeclaration2 id="Done"><source name="ConsoleDialogs.so" type="sharedlib">)"
        R"(<execute entryPoint="ConsolePage"/></source><param name="Values" default=""/></dialogDeclaration2>
)";
    plan.productSequences = {"", "", "<dialogRef2 id=\"Done\"/>"};
    const std::string uiBinaryFolder = Media().productFolder + "/actions/";
    for (const char* plugin : {"Maelith.so", "ConsoleDialogs.so"})
        fs::copy_file(std::string(VELMORA_CONSOLE_UI_DIR) + "/" + plugin, uiBinaryFolder + plugin,
                      fs::copy_options::overwrite_existing);

    testsupport::Watchdog watchdog;
    const EngineRun run = engine.Run({"-engine", Media().engineFolder, "-bootstrapper", Media().baseFolder,
                                      "-i", ProductId, "InstallDir=" + root});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(0, run.exitCode) << run.Describe() << run.log;
    EXPECT_TRUE(Contains(run.log, "Showing dialog: Done")) << run.log;
    EXPECT_TRUE(Contains(run.log,
                         " E [0] Invalid return value from third product sequence (e.g. cancel or unknown "
                         "dialog return value).  Attempting to ignore and continue...\n"))
        << run.log;
    EXPECT_TRUE(Contains(run.log, "Message box \"#InternalError.title#\": #InternalErrorContinue.message#\n"))
        << run.log;
    // The end of the run after it: the manifest copied beside the log.
    const Strings logFolders = InstalledLogFolders();
    ASSERT_EQ(1u, logFolders.size());
    EXPECT_TRUE(fs::exists(logFolders[0] + "InstallManifest.sqlite"));
    EXPECT_EQ(ToWideString(root), InstallFolderValue());
}

/// The DU cache cannot be written (a file where a DU's folder goes, in an install-data
/// folder an earlier run marked as the engine's): the run ends with 1 before the
/// transaction, saying so, and removes what it made of the root, as a failed first
/// installation does; the next run installs.
TEST_F(InstallationRun, ADUCachingThatFailsEndsWithOneBeforeTheTransaction)
{
    const std::string blocked = "InstallData/InstallCache/" + Media().dus[1].resolvedId;
    folder.WriteFile("root/" + blocked, "in the way\n");
    folder.WriteFile("root/InstallData/.velmora-install-data", "");

    const EngineRun run = Run();
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(1, run.exitCode) << run.Describe() << run.log;
    EXPECT_TRUE(Contains(run.log, " E [0] CacheDUs - failed to cache DUs.\n")) << run.log;
    EXPECT_TRUE(Contains(run.log, "MessageDialog title:   #UpdateFailed.title#")) << run.log;
    EXPECT_TRUE(Contains(run.log, "MessageDialog message: #UpdateCacheFailed.message#")) << run.log;
    EXPECT_FALSE(Contains(run.log, "*** SEQUENCE DUMP ***")) << run.log;
    EXPECT_EQ("", testsupport::ReadFile(recordFile));
    EXPECT_EQ(L"", InstallFolderValue());
    EXPECT_EQ(L"", SetupPathUtil::GetLastTransactionPath(Installiverse));
    EXPECT_FALSE(fs::exists(root)) << testsupport::Snapshot(root).size();

    const EngineRun next = Run({"-l", folder.Sub("logs/next")});
    EXPECT_EQ(0, next.exitCode) << next.Describe() << next.log;
    EXPECT_EQ(ToWideString(root), InstallFolderValue());
}

/// A hidden property given on the command line reaches the actions and is written to no
/// file: not the manifests, their copy, the inventory, the log nor the registry store.
TEST_F(InstallationRun, AHiddenPropertyFromTheCommandLineIsInNoFile)
{
    plan.firstDUInstallXml += "      <action id=\"peek\"/>\n";
    const EngineRun run = Run({std::string("gen.du0000.secret=") + HiddenValue, "-debug"});
    ASSERT_EQ(0, run.exitCode) << run.Describe() << InstalledLog();
    // The action had the value: the test's own record of it is the one file allowed to.
    const std::string peeked = recordFile + ".peek";
    EXPECT_EQ(std::string("peek|Record|secret=") + HiddenValue + "\n", testsupport::ReadFile(peeked));
    Strings holding;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.Path()))
    {
        if (!entry.is_regular_file() || entry.path() == peeked ||
            Contains(entry.path().string(), folder.Sub("media")))
            continue;
        if (Contains(testsupport::ReadFile(entry.path().string()), HiddenValue))
            holding.push_back(entry.path().string());
    }
    EXPECT_TRUE(holding.empty()) << holding.front();
    EXPECT_FALSE(Contains(InstalledLog(), HiddenValue));
    EXPECT_FALSE(Contains(run.out + run.err, HiddenValue));
}

// ---- In-process: the progress units and the removal of the engine.

/// Passes everything to the run's own lifecycle but shows the installation on a
/// recording monitor.
class RecordingLifecycle final : public IUILifecycle
{
  public:
    explicit RecordingLifecycle(const boost::shared_ptr<IUILifecycle>& real) : m_real(real)
    {
    }

    boost::shared_ptr<IUILayer> CreateUILayerSeq2(const boost::shared_ptr<DialogDeclarationMap>& a,
                                                  const boost::shared_ptr<DialogDeclaration2Map>& b,
                                                  const boost::shared_ptr<ValidatorDeclarationMap>& c,
                                                  const boost::shared_ptr<IPropertyResolver>& d,
                                                  const boost::shared_ptr<IPropertyAttributeProvider>& e,
                                                  const boost::shared_ptr<IPropertyBank>& f,
                                                  const boost::shared_ptr<IStringResolver>& g) override
    {
        return m_real->CreateUILayerSeq2(a, b, c, d, e, f, g);
    }
    boost::shared_ptr<IUILayer> CreateUILayerSeq3(const boost::shared_ptr<DialogDeclarationMap>& a,
                                                  const boost::shared_ptr<DialogDeclaration2Map>& b,
                                                  const boost::shared_ptr<ValidatorDeclarationMap>& c,
                                                  const boost::shared_ptr<IPropertyResolver>& d,
                                                  const boost::shared_ptr<IPropertyAttributeProvider>& e,
                                                  const boost::shared_ptr<IPropertyBank>& f,
                                                  const boost::shared_ptr<IStringResolver>& g) override
    {
        calls.push_back("CreateUILayerSeq3");
        return m_real->CreateUILayerSeq3(a, b, c, d, e, f, g);
    }
    boost::shared_ptr<IProgressMonitor> CreateProgressMonitor(
        const std::wstring& a, const std::wstring& b, const std::wstring& c, const std::wstring& d,
        const std::wstring& e, const std::wstring& f, const std::wstring& g, const std::wstring& h,
        const std::wstring& i, const std::wstring& j, const boost::shared_ptr<IStringResolver>& k) override
    {
        return m_real->CreateProgressMonitor(a, b, c, d, e, f, g, h, i, j, k);
    }
    void CloseProgressMonitor() override
    {
        m_real->CloseProgressMonitor();
    }
    boost::shared_ptr<IProgressMonitor> startProgressMonitor(
        const std::wstring&, const std::wstring&, const std::wstring& caption, const std::wstring&,
        const std::wstring& billboard, const std::wstring&, const std::wstring&, const std::wstring&,
        const std::wstring&, const std::wstring&, const boost::shared_ptr<IStringResolver>&) override
    {
        calls.push_back("startProgressMonitor " + ToUtf8String(caption) + " " + ToUtf8String(billboard));
        return display;
    }
    void StopProgressMonitor() override
    {
        calls.push_back("StopProgressMonitor");
    }
    void InitializeUI(const boost::shared_ptr<DialogDeclaration2Map>& a,
                      const boost::shared_ptr<IPropertyProvider>& b,
                      const boost::shared_ptr<IPropertyProvider>& c) override
    {
        m_real->InitializeUI(a, b, c);
    }

    const boost::shared_ptr<testsupport::FakeProgressMonitor> display =
        boost::make_shared<testsupport::FakeProgressMonitor>();
    Strings calls;

  private:
    boost::shared_ptr<IUILifecycle> m_real;
};

/// Runs the driver in this process with the arguments, the installation shown on the
/// recording lifecycle, whose display plays a user cancelling after cancelAfter units
/// (0: never).
int RunInProcess(const std::vector<std::wstring>& texts, boost::shared_ptr<RecordingLifecycle>& lifecycle,
                 int cancelAfter = 0)
{
    std::vector<const wchar_t*> argv;
    for (const std::wstring& text : texts)
        argv.push_back(text.c_str());
    argv.push_back(nullptr);
    DriverPhases phases;
    phases.preparation = [&lifecycle, cancelAfter](DriverRunState& state) {
        const PhaseResult result = RunPreparation(state);
        if (result.GoesOn())
        {
            lifecycle = boost::make_shared<RecordingLifecycle>(state.uiLifecycle);
            lifecycle->display->CancelAfter(cancelAfter);
            state.uiLifecycle = lifecycle;
        }
        return result;
    };
    const int exitCode = RunDriver(static_cast<int>(texts.size()), argv.data(), phases);
    InstallLog::close();
    return exitCode;
}

int Sum(const std::vector<int>& units)
{
    return std::accumulate(units.begin(), units.end(), 0);
}

/// The installation reports its 4650 units to the second display: a resumed transaction
/// 600 of them in place of the engine update and the caching.
TEST_F(InstallationRun, TheSecondDisplayCountsAllItsUnitsAlsoWhenResumed)
{
    const auto arguments = [&](const std::string& engineFolder, const std::string& baseFolder,
                               const std::vector<std::wstring>& operation) {
        std::vector<std::wstring> texts{L"Velmora",
                                        L"-engine",
                                        ToWideString(engineFolder),
                                        L"-bootstrapper",
                                        ToWideString(baseFolder),
                                        L"-l",
                                        folder.WSub("logs/in-process"),
                                        L"-q"};
        texts.insert(texts.end(), operation.begin(), operation.end());
        return texts;
    };

    // A first install cut off in its transaction, in a process of its own.
    engine.SetEnvironment("VELMORA_TEST_STOP_AT_RECORD", "6");
    const EngineRun cut = Run();
    ASSERT_TRUE(!cut.exited && cut.signal == 9) << cut.Describe();
    ASSERT_EQ(ToWideString(root), SetupPathUtil::GetLastTransactionPath(Installiverse));

    // Resumed from the installed engine copy, as the relaunch the question offers would.
    boost::shared_ptr<RecordingLifecycle> resumed;
    const int resumedCode = RunInProcess(
        arguments(root + "InstallData/velmora/", root, {L"-resume", ToWideString(ProductId)}), resumed);
    const std::string resumedLog = testsupport::ReadFile(root + "InstallData/logs/in-process/velmora.log");
    ASSERT_EQ(0, resumedCode) << resumedLog;
    ASSERT_TRUE(resumed);
    ASSERT_FALSE(resumed->display->taskNames.empty());
    EXPECT_EQ(L"framework.StartInstallDriver", resumed->display->taskNames.front());
    EXPECT_EQ(4650, resumed->display->totalWork);
    EXPECT_EQ(4650, Sum(resumed->display->work));
    EXPECT_EQ(1, std::count(resumed->display->work.begin(), resumed->display->work.end(), 600));
    EXPECT_EQ(1, resumed->display->completed);
    EXPECT_EQ((Strings{"startProgressMonitor Generated Setup billboard.bmp", "CreateUILayerSeq3",
                       "StopProgressMonitor"}),
              resumed->calls);
    EXPECT_EQ(ToWideString(root), InstallFolderValue()) << resumedLog;

    // A fresh install of the same media into another root reports every unit as well (the
    // first root's registry key gone: another first installation).
    SetupPathUtil::DeleteRegistryKey(Installiverse);
    boost::shared_ptr<RecordingLifecycle> fresh;
    const std::string secondRoot = folder.Sub("second") + "/";
    const int freshCode =
        RunInProcess(arguments(Media().engineFolder, Media().baseFolder,
                               {L"-i", ToWideString(ProductId), ToWideString("InstallDir=" + secondRoot)}),
                     fresh);
    ASSERT_EQ(0, freshCode) << testsupport::ReadFile(secondRoot + "InstallData/logs/in-process/velmora.log");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(4650, fresh->display->totalWork);
    EXPECT_EQ(4650, Sum(fresh->display->work));
    EXPECT_EQ(0, std::count(fresh->display->work.begin(), fresh->display->work.end(), 600));
    // Cancelling is possible while the DUs are cached and the transaction runs.
    EXPECT_EQ((std::vector<bool>{false, true, true}), fresh->display->enableCancelCalls);
}

/// The user cancels while the DUs are cached: the transaction does not run, product
/// sequence #3 still runs (told -1), and the run ends with 4 leaving no root.
TEST_F(InstallationRun, ACancelWhileCachingSkipsTheTransaction)
{
    boost::shared_ptr<RecordingLifecycle> cancelled;
    // The target state's 50 units, the engine update's 200, then the first cached DU.
    const int code =
        RunInProcess({L"Velmora", L"-engine", ToWideString(Media().engineFolder), L"-bootstrapper",
                      ToWideString(Media().baseFolder), L"-l", folder.WSub("logs/cancelled"), L"-q", L"-i",
                      ToWideString(ProductId), ToWideString("InstallDir=" + root)},
                     cancelled, 251);
    const std::string log = testsupport::ReadFile(folder.Sub("logs/cancelled/velmora.log"));
    EXPECT_EQ(4, code) << log;
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->display->canceled);
    EXPECT_FALSE(Contains(log, "Resetting target install state to point at cache...")) << log;
    EXPECT_FALSE(Contains(log, "*** SEQUENCE DUMP ***")) << log;
    EXPECT_TRUE(Contains(log, "$wasCanceled with true")) << log;
    EXPECT_EQ((Strings{"startProgressMonitor Generated Setup billboard.bmp", "CreateUILayerSeq3",
                       "StopProgressMonitor"}),
              cancelled->calls);
    EXPECT_EQ("", testsupport::ReadFile(recordFile));
    EXPECT_FALSE(fs::exists(root)) << testsupport::Snapshot(root).size();
    EXPECT_EQ(L"", SetupPathUtil::GetLastTransactionPath(Installiverse));
}

/// The engine's copy cannot be put in place in the root (the rename of "velmora_temp"
/// fails): the run says so, shows the update failure and ends with 1 before any DU is
/// cached or anything installed. The next run makes the copy anew and installs.
TEST_F(InstallationRun, AnEngineUpdateThatFailsEndsWithOneBeforeCaching)
{
    testsupport::LogCapture log;
    int code = -1;
    {
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        faults->FailCallOn("InstallData/velmora_temp", Platform::FileOperation::Rename, 1, EIO);
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   faults);
        boost::shared_ptr<RecordingLifecycle> lifecycle;
        code = RunInProcess({L"Velmora", L"-engine", ToWideString(Media().engineFolder), L"-bootstrapper",
                             ToWideString(Media().baseFolder), L"-l", folder.WSub("logs/update"), L"-q",
                             L"-i", ToWideString(ProductId), ToWideString("InstallDir=" + root)},
                            lifecycle);
        EXPECT_LE(1, faults->CallsOn("InstallData/velmora_temp", Platform::FileOperation::Rename));
    }
    EXPECT_EQ(1, code) << log.Dump();
    for (const wchar_t* line :
         {L"    Can't rename: ", L"Error updating installed version of the velmora. Aborting..",
          L"Can't update the installed velmora executables.  Aborting."})
        EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, line)) << ToUtf8String(line) << log.Dump();
    EXPECT_TRUE(log.Contains(L"MessageDialog title:   #UpdateFailed.title#")) << log.Dump();
    EXPECT_TRUE(log.Contains(L"MessageDialog message: #UpdateEngineFailed.message#")) << log.Dump();
    EXPECT_FALSE(log.Contains(L"Resetting target install state to point at cache...")) << log.Dump();
    EXPECT_FALSE(fs::exists(root + "InstallData/velmora"));
    EXPECT_FALSE(fs::exists(root + "InstallData/InstallCache/" + Media().dus[0].resolvedId));
    EXPECT_EQ("", testsupport::ReadFile(recordFile));
    EXPECT_EQ(L"", InstallFolderValue());

    const EngineRun next = Run({"-l", folder.Sub("logs/next")});
    EXPECT_EQ(0, next.exitCode) << next.Describe() << next.log;
    EXPECT_TRUE(fs::exists(root + "InstallData/velmora/velmora.version"));
    EXPECT_FALSE(fs::exists(root + "InstallData/velmora_temp"));
    EXPECT_EQ(ToWideString(root), InstallFolderValue());
}

/// The engine and the root go at the end of the run when nothing is installed there any
/// more: after a commit, nothing in the target; after a failure, nothing in the current
/// state (a disabled entry keeps the root and its manifest).
TEST(InstallationEndOfRun, RemovesTheEngineOnlyWhenNoEntryIsLeft)
{
    enum Entries
    {
        None,
        Enabled,
        Disabled
    };
    const auto state = [](Entries entries) {
        const auto made = boost::make_shared<testsupport::FakeInstallState>(L"/cache/");
        if (entries != None)
            made->AddProduct(L"app-1.0-core-nu", {L"app-1.0-core-nu,1"}, {L"Core"}, entries == Enabled);
        return made;
    };
    const struct
    {
        bool succeeded;
        Entries target;
        Entries current;
        bool removes;
    } rows[] = {
        {true, None, Enabled, true},    {true, Enabled, None, false},      {true, Disabled, None, false},
        {true, None, None, true},       {false, Enabled, None, true},      {false, None, Enabled, false},
        {false, None, Disabled, false}, {false, Enabled, Disabled, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "succeeded " << row.succeeded << ", target " << row.target
                                        << ", current " << row.current);
        EXPECT_EQ(row.removes, RemovesEngineAtEndOfRun(row.succeeded,
                                                       SetupPathUtil::IsInstallStateEmpty(state(row.target)),
                                                       state(row.current)));
    }
}
} // namespace
} // namespace velmora_test_installation_phase
