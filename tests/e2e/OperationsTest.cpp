// The operations of an installer through the real engine on the sample media: install,
// maintenance from the media, repair and uninstall, each checked as a user sees it: the
// exit code, the files under the root, the manifest, the log, the registry store and the
// restart recorder.
#include "support/platform/EndToEndCase.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/SqliteFile.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::string> Strings;
using testsupport::Count;
using testsupport::EndToEndCase;
using testsupport::EngineRun;
using testsupport::Exists;

const char* const CorePayload[] = {"bin/sample-hello", "share/sample/greeting.txt"};
const char* const DocsPayload = "docs/manual/manual.txt";

std::string Manifest(const EndToEndCase& c)
{
    return c.Root() + "InstallData/InstallManifest.sqlite";
}

/// The manifest passes the integrity check and holds this many committed transactions.
void ExpectSoundManifest(const EndToEndCase& c, std::size_t transactions)
{
    testsupport::SqliteFile manifest(Manifest(c));
    ASSERT_TRUE(manifest.IsOpen()) << manifest.Error();
    EXPECT_EQ("ok", manifest.IntegrityCheck());
    EXPECT_EQ(std::to_string(transactions), manifest.Value("SELECT count(*) FROM transactions"));
    EXPECT_EQ("0", manifest.Value("SELECT count(*) FROM transactions WHERE commitState = 0"));
}

TEST(EndToEndInstall, InstallsSilentlyAndTheSameCommandAgainChangesNothing)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());

    const EngineRun install = testsupport::InstallSample(c);
    ASSERT_TRUE(install.exited) << c.Explain(install);
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);
    for (const char* file : CorePayload)
        EXPECT_TRUE(fs::is_regular_file(c.Root() + file)) << file << c.Explain(install);
    EXPECT_FALSE(Exists(c.Root() + "docs")) << c.Explain(install);
    EXPECT_TRUE(fs::is_regular_file(c.Root() + "setup"));
    EXPECT_TRUE(fs::is_regular_file(c.Root() + "InstallData/velmora/Velmora"));
    ExpectSoundManifest(c, 1);
    EXPECT_EQ(c.Root(), testsupport::RegisteredSampleRoot(c.Folder()));
    EXPECT_NE(std::string::npos, install.log.find("Successfully detected product DU dir at: "))
        << c.Explain(install);
    EXPECT_EQ(c.Root() + "InstallData/logs/log-1/velmora.log", install.logPath);

    // What the install left, but its logs: the second run adds its own.
    const Strings installed = testsupport::FileListing(c.Root(), {"InstallData/logs"});
    const std::string inventory = testsupport::ReadFile(c.Root() + "InstallData/inventory.txt");
    const EngineRun again = testsupport::InstallSample(c);
    ASSERT_EQ(0, again.exitCode) << c.Explain(again);
    EXPECT_NE(std::string::npos, again.log.find("maintenance mode detected")) << c.Explain(again);
    Strings after = testsupport::FileListing(c.Root(), {"InstallData/logs"});
    // The manifest and its inventory record the run; nothing else is written again.
    const auto isManifest = [](const std::string& entry) {
        return entry.rfind("InstallData/", 0) == 0 && (entry.find(".sqlite") != std::string::npos ||
                                                       entry.find("inventory.txt") != std::string::npos);
    };
    Strings installedFiles = installed;
    installedFiles.erase(std::remove_if(installedFiles.begin(), installedFiles.end(), isManifest),
                         installedFiles.end());
    after.erase(std::remove_if(after.begin(), after.end(), isManifest), after.end());
    EXPECT_EQ("", testsupport::ListingChanges(installedFiles, after)) << c.Explain(again);
    EXPECT_EQ(inventory, testsupport::ReadFile(c.Root() + "InstallData/inventory.txt"));
    testsupport::SqliteFile manifest(Manifest(c));
    EXPECT_EQ("ok", manifest.IntegrityCheck());

    EXPECT_FALSE(Exists(c.Folder().RestartRecordPath()));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// Whether the manifest records the German language pack's install entry enabled ("1"),
/// disabled ("0"), or not at all ("").
std::string GermanPackEntryState(const EndToEndCase& c)
{
    testsupport::SqliteFile manifest(Manifest(c));
    return manifest.Value(
        "SELECT p.state FROM install_entries e JOIN install_entry_primes p ON p.entryRowId = "
        "e.id WHERE e.entryId = 'sample.product-1.0-de-nu'");
}

/// The German language pack comes with the product when "_$SelectedLanguagePacks" names
/// it, and only then; a later maintenance, which names no pack, keeps it.
TEST(EndToEndInstall, InstallsTheGermanPackOnlyWhenSelectedAndAMaintenanceKeepsIt)
{
    testsupport::Watchdog watchdog(240);
    const char* const GermanManual = "docs/handbuch/handbuch.txt";
    for (const bool selected : {false, true})
    {
        SCOPED_TRACE(selected ? "German selected" : "no pack selected");
        EndToEndCase c(testsupport::SampleMediaFolder());
        Strings arguments{"InstallDocs=true"};
        if (selected)
            arguments.push_back("_$SelectedLanguagePacks=de");
        const EngineRun install = testsupport::InstallSample(c, arguments);
        ASSERT_EQ(0, install.exitCode) << c.Explain(install);
        EXPECT_TRUE(fs::is_regular_file(c.Root() + DocsPayload)) << c.Explain(install);
        EXPECT_EQ(selected, fs::is_regular_file(c.Root() + GermanManual)) << c.Explain(install);
        EXPECT_EQ(selected ? "1" : "0", GermanPackEntryState(c));

        const EngineRun maintenance = c.Run({"-q", "InstallDocs=true", "InstallExtras=true"});
        ASSERT_EQ(0, maintenance.exitCode) << c.Explain(maintenance);
        EXPECT_TRUE(Exists(c.Root() + "share/themes")) << c.Explain(maintenance);
        EXPECT_EQ(selected, fs::is_regular_file(c.Root() + GermanManual)) << c.Explain(maintenance);
        EXPECT_EQ(selected ? "1" : "0", GermanPackEntryState(c));
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

/// "SKIPCACHING" leaves the DUs on the media: the run reads them there, not in the DU
/// cache it never filled, while it records the transaction and after it. So it logs no
/// Error line, and its manifest and inventory name the product as a cached install does.
TEST(EndToEndInstall, AnInstallThatSkipsCachingReadsItsDUsWhereTheyLie)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const std::string media = c.CopyMedia();
    c.Folder().WriteFile(media.substr(c.Folder().Path().size() + 1) + "setup.ini",
                         testsupport::ReadFile(testsupport::SampleMediaFolder() + "/setup.ini") +
                             "SKIPCACHING=1\n");

    const EngineRun install = testsupport::InstallSample(c);
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);
    ASSERT_NE(std::string::npos, install.log.find("** SKIPCACHING set in setup.ini.")) << c.Explain(install);
    EXPECT_FALSE(Exists(c.Root() + "InstallData/InstallCache/" + testsupport::sample::ProductId))
        << c.Explain(install);
    EXPECT_EQ(std::string::npos, install.log.find(" E [")) << c.Explain(install);
    EXPECT_EQ("", install.err) << c.Explain(install);
    const std::size_t afterTransaction =
        install.log.find("Done checking DUs installed in manifest vs. calculated from target state.");
    ASSERT_NE(std::string::npos, afterTransaction) << c.Explain(install);
    EXPECT_NE(std::string::npos, install.log.find("Successfully detected product DU dir at: " + media +
                                                      "dunit/" + testsupport::sample::ProductId + "/",
                                                  afterTransaction))
        << c.Explain(install);

    EXPECT_EQ("Velmora Sample Product 1.0 (1.0.0.0) \r\n",
              testsupport::ReadFile(c.Root() + "InstallData/inventory.txt"));
    testsupport::SqliteFile manifest(Manifest(c));
    EXPECT_EQ("Velmora Sample Product 1.0",
              manifest.Value("SELECT displayName FROM install_entries WHERE entryId = '" +
                             std::string(testsupport::sample::ProductId) + "'"));
}

TEST(EndToEndMaintenance, AddsAndRemovesFeaturesThroughTheInstalledEngine)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const EngineRun install = testsupport::InstallSample(c, {"InstallDocs=true"});
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);
    ASSERT_TRUE(fs::is_regular_file(c.Root() + DocsPayload)) << c.Explain(install);
    const Strings themesBefore = testsupport::FileListing(c.Root() + "share");

    // Add "extras": from the media, so the installed engine takes over once; the parent's
    // lines and its child's ("Relaunch not required.") are in the one log.
    const EngineRun add = c.Run({"-q", "InstallDocs=true", "InstallExtras=true"});
    ASSERT_EQ(0, add.exitCode) << c.Explain(add);
    EXPECT_EQ(1u, Count(add.log, "Relaunching installed velmora...")) << c.Explain(add);
    EXPECT_EQ(1u, Count(add.log, "Relaunch not required.")) << c.Explain(add);
    EXPECT_NE(std::string::npos, add.log.find("Velmora launch from install media")) << c.Explain(add);
    EXPECT_TRUE(fs::is_regular_file(c.Root() + DocsPayload)) << c.Explain(add);
    EXPECT_NE("", testsupport::ListingChanges(themesBefore, testsupport::FileListing(c.Root() + "share")))
        << c.Explain(add);
    const Strings withExtras = testsupport::FileListing(c.Root() + "share");

    // Remove "docs": the one feature the command line names; "extras" stays.
    const EngineRun remove = c.Run({"-q", "InstallDocs=false"});
    ASSERT_EQ(0, remove.exitCode) << c.Explain(remove);
    EXPECT_EQ(1u, Count(remove.log, "Relaunching installed velmora...")) << c.Explain(remove);
    EXPECT_FALSE(Exists(c.Root() + DocsPayload)) << c.Explain(remove);
    EXPECT_EQ("", testsupport::ListingChanges(withExtras, testsupport::FileListing(c.Root() + "share")))
        << c.Explain(remove);
    for (const char* file : CorePayload)
        EXPECT_TRUE(fs::is_regular_file(c.Root() + file)) << file;
    ExpectSoundManifest(c, 3);
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// Marks the manifest as written by a newer engine (a schema version this one does not
/// know), as an outside tool would.
void MarkManifestNewer(const EndToEndCase& c)
{
    EXPECT_EQ("", testsupport::SqliteFile(Manifest(c)).Exec("PRAGMA user_version = 2"));
}

/// A maintenance from the media that the installed engine takes over and ends without
/// changing anything, cancelled in its dialogs or refusing a manifest of a newer schema:
/// the media's run ends with that engine's code, and the product stays as it was.
TEST(EndToEndMaintenance, EndsWithTheCodeOfTheInstalledEngineThatItHandsTheRunTo)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const EngineRun install = testsupport::InstallSample(c);
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);
    const auto installedFiles = [&c] {
        Strings files = testsupport::FileListing(c.Root(), {"InstallData/logs"});
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [](const std::string& entry) {
                                       return entry.rfind("InstallData/InstallManifest.sqlite", 0) == 0 ||
                                              entry.rfind("InstallData/WorkingManifest.sqlite", 0) == 0;
                                   }),
                    files.end());
        return files;
    };
    const Strings installed = installedFiles();

    struct Row
    {
        const char* name;
        Strings arguments;
        /// What the user types: the media's engine shows product sequence #1, the
        /// installed one product sequence #2.
        std::string input;
        bool newerManifest;
        int exitCode;
        std::string childLine;
        /// What the user sees of the installed engine on the terminal.
        std::string shown;
    };
    const Row rows[] = {
        {"cancelled in the installed engine's dialog",
         {"InstallDocs=true"},
         "next\nInstallDocs=true\nnext\ncancel\n",
         false,
         4,
         " I [0] User has cancelled.  Exiting.\n",
         "== Ready =="},
        {"a manifest of a newer schema",
         {"-q", "InstallDocs=true"},
         "",
         true,
         1,
         " E [0] Failure detected during attempted manifest conversion to latest schema.  Exiting...\n",
         "Failure detected during attempted manifest conversion to latest schema.  Exiting...\n"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        if (row.newerManifest)
            MarkManifestNewer(c);
        c.Engine().SetInput(row.input);
        const EngineRun run = c.Run(row.arguments);
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(row.exitCode, run.exitCode) << c.Explain(run);
        // The installed engine's lines follow the media's in the one log.
        const std::size_t relaunch = run.log.find("] Relaunching installed velmora...\n");
        ASSERT_NE(std::string::npos, relaunch) << c.Explain(run);
        const std::size_t child = run.log.find("Relaunch not required.", relaunch);
        ASSERT_NE(std::string::npos, child) << c.Explain(run);
        EXPECT_NE(std::string::npos, run.log.find(row.childLine, child)) << row.childLine << c.Explain(run);
        EXPECT_EQ(1u, Count(run.log, "Relaunching installed velmora...")) << c.Explain(run);
        EXPECT_NE(std::string::npos, (run.out + run.err).find(row.shown)) << row.shown << c.Explain(run);
        EXPECT_EQ("", testsupport::ListingChanges(installed, installedFiles())) << c.Explain(run);
        ExpectSoundManifest(c, 1);
        EXPECT_EQ(c.Root(), testsupport::RegisteredSampleRoot(c.Folder()));
    }
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// An update of an installation whose DUs (those in its DU cache) require each other in
/// a cycle ends with 1 after the cycle report and "Aborting install.", through the
/// engine's frame like every run: the run state is released (the soft link through which
/// the engine reaches its long launch folder goes, the UI thread ends), and nothing of
/// the installation changes.
TEST(EndToEndMaintenance, AnUpdateOverDUsThatRequireEachOtherEndsWithOneAndReleasesTheRun)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    // Too long a path for the installed engine's own runs: they go through a soft link.
    const std::string root = c.Folder().Sub(std::string(150, 'r')) + "/root/";
    const EngineRun install = c.Run({"-q", "InstallDir=" + root});
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);
    ASSERT_TRUE(testsupport::MakeSampleDUsRequireEachOther(
        root + "InstallData/InstallCache/sample.common-1.0-core-nu/1.0.0.0/seed.xml"));
    const Strings installed = testsupport::FileListing(root, {"InstallData/logs"});

    const EngineRun update =
        c.RunLauncher(root + "setup", {"-q", "-i", testsupport::sample::ProductId, "InstallDocs=true"});
    ASSERT_TRUE(update.exited) << c.Explain(update);
    EXPECT_EQ(1, update.exitCode) << c.Explain(update);
    const Strings texts = testsupport::LogTexts(update.log);
    const auto cycles = std::find(texts.begin(), texts.end(), "Cycles found in dependency graph.");
    ASSERT_NE(texts.end(), cycles) << c.Explain(update);
    ASSERT_GE(texts.end() - cycles, 3) << c.Explain(update);
    EXPECT_EQ(0u, cycles[1].find("Cycle: ")) << c.Explain(update);
    EXPECT_EQ("Aborting install.", cycles[2]) << c.Explain(update);
    EXPECT_NE(texts.end(), std::find(cycles, texts.end(), "UI thread has terminated properly"))
        << c.Explain(update);
    EXPECT_NE(texts.end(), std::find(cycles, texts.end(), "Deleting symlink...")) << c.Explain(update);
    EXPECT_EQ("Exiting Windows wmain function", texts.back()) << c.Explain(update);
    EXPECT_NE(std::string::npos, update.err.find("Aborting install.")) << c.Explain(update);

    EXPECT_FALSE(Exists(c.Folder().Sub("tmp/QYX_setup.tmp"))) << c.Explain(update);
    EXPECT_FALSE(Exists(root + DocsPayload)) << c.Explain(update);
    EXPECT_EQ("",
              testsupport::ListingChanges(installed, testsupport::FileListing(root, {"InstallData/logs"})))
        << c.Explain(update);
    testsupport::SqliteFile manifest(root + "InstallData/InstallManifest.sqlite");
    EXPECT_EQ("0", manifest.Value("SELECT count(*) FROM transactions WHERE commitState = 0"));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

TEST(EndToEndRepair, PutsBackADeletedPayloadFile)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const EngineRun install = testsupport::InstallSample(c);
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);
    const std::string lost = c.Root() + CorePayload[0];
    const std::string content = testsupport::ReadFile(lost);
    ASSERT_TRUE(fs::remove(lost));

    const EngineRun repair = c.Run({"-q", "-repair", testsupport::sample::ProductId});
    ASSERT_EQ(0, repair.exitCode) << c.Explain(repair);
    EXPECT_EQ(content, testsupport::ReadFile(lost)) << c.Explain(repair);
    ExpectSoundManifest(c, 2);
    EXPECT_FALSE(Exists(c.Folder().RestartRecordPath()));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

TEST(EndToEndUninstall, RemovesTheRootAndLeavesTheEngineForItsRemoval)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const EngineRun install = testsupport::InstallSample(c, {"InstallDocs=true"});
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);

    const EngineRun uninstall = c.Run({"-q", "-u", testsupport::sample::ProductId});
    ASSERT_EQ(0, uninstall.exitCode) << c.Explain(uninstall);
    // Nothing went wrong, so nothing reaches standard error (the installiverse's key is
    // deleted under the one registry root that holds it).
    EXPECT_EQ("", uninstall.err) << c.Explain(uninstall);
    EXPECT_FALSE(Exists(c.Root())) << testsupport::FileListing(c.Root()).size() << c.Explain(uninstall);
    const std::string engineTemp = c.Folder().Sub("tmp/velmora.temp");
    EXPECT_TRUE(fs::is_regular_file(engineTemp + "/Velmora")) << c.Explain(uninstall);
    EXPECT_EQ("", testsupport::RegisteredSampleRoot(c.Folder()));
    const Strings runOnce = testsupport::RunOnceValues(c.Folder());
    ASSERT_EQ(1u, runOnce.size()) << c.Explain(uninstall);
    EXPECT_NE(std::string::npos, runOnce[0].find("|DeleteQYXVelmora=")) << runOnce[0];
    EXPECT_NE(std::string::npos, runOnce[0].find("velmora.temp")) << runOnce[0];

    // The next engine clears the removal folder the last one left.
    const EngineRun next = testsupport::InstallSample(c);
    ASSERT_EQ(0, next.exitCode) << c.Explain(next);
    EXPECT_FALSE(Exists(engineTemp)) << c.Explain(next);
    EXPECT_EQ("", c.ChangesBesideTheCase());
}
/// The RunOnce values of the registry store, as "root|key|name=data".
Strings RunOnceValues(EndToEndCase& c)
{
    return testsupport::RunOnceValues(c.Folder());
}

/// The start-up removes only the engine temp folders a run of the engine put there, and
/// the RunOnce values that named them: a user's folder of that name stays, and what a
/// failed first installation or an uninstall left goes at the next start.
TEST(EndToEndUninstall, TheNextStartRemovesOnlyTheEnginesTemporaryFoldersAndTheirValues)
{
    testsupport::Watchdog watchdog(280);
    EndToEndCase c(testsupport::SampleMediaFolder());
    // The feature "extras" asks for a rollback once its files are copied.
    const std::string seed = c.CopyMedia() + "dunit/sample.extras-1.0-core-nu/seed.xml";
    std::string text = testsupport::ReadFile(seed);
    const auto insert = [&text](const std::string& before, const std::string& what) {
        const std::size_t at = text.find(before);
        ASSERT_NE(std::string::npos, at) << before;
        text.insert(at, what);
    };
    insert("  <install>\n",
           "  <actionDeclaration id=\"sample.extras.Fail\">\n    <source name=\"VelmoraTestActions\" "
           "type=\"sharedlib\">\n      <execute entryPoint=\"RequestRollback\"/>\n    </source>\n    "
           "<defaultActionSequence install=\"InstallFiles\" uninstall=\"RemoveFiles\"/>\n  "
           "</actionDeclaration>\n");
    insert("    <action id=\"sample.extras.CopyFiles\"/>\n", "    <action id=\"sample.extras.Fail\"/>\n");
    std::ofstream(seed, std::ios::binary | std::ios::trunc) << text;
    const std::string users = c.Folder().WriteFile("tmp/velmora.temp/notes.txt", "mine");
    const std::string removal = c.Folder().Sub("tmp/velmora.temp.1");

    struct Step
    {
        const char* name;
        Strings arguments;
        int exitCode;
        /// The run leaves the engine in velmora.temp.1 for the next start, a RunOnce value
        /// naming it.
        bool leavesEngine;
    };
    const Step steps[] = {
        {"a first installation that fails", {"-q", "InstallDir=" + c.Root(), "InstallExtras=true"}, 1, true},
        {"an installation", {"-q", "InstallDir=" + c.Root()}, 0, false},
        {"an uninstall", {"-q", "-u", testsupport::sample::ProductId}, 0, true},
        {"a run with nothing to uninstall", {"-q", "-u", testsupport::sample::ProductId}, 3, false},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        const EngineRun run = c.Run(step.arguments);
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(step.exitCode, run.exitCode) << c.Explain(run);
        EXPECT_EQ(step.leavesEngine, fs::is_regular_file(removal + "/Velmora")) << c.Explain(run);
        const Strings values = RunOnceValues(c);
        ASSERT_EQ(step.leavesEngine ? 1u : 0u, values.size()) << c.Explain(run);
        if (step.leavesEngine)
        {
            EXPECT_NE(std::string::npos, values[0].find("velmora.temp.1/")) << values[0];
        }
        EXPECT_EQ("mine", testsupport::ReadFile(users));
    }
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// A TMPDIR that names no folder the user can write to, or no one folder at all (empty,
/// relative to wherever the run starts): each run says so in a Warn line and uses the
/// system's temporary folder (here the case's stand-in for /tmp), so an installation and
/// its uninstall from the root's launcher both end 0, and nothing lands in the folder the
/// run started in.
TEST(EndToEndTemporaryFolder, ATemporaryFolderThatCannotServeGivesWayToTheSystemsAndEveryRunWorks)
{
    testsupport::Watchdog watchdog(280);
    struct Row
    {
        const char* name;
        /// TMPDIR, made from the case; and how the Warn line names it.
        std::function<std::string(EndToEndCase&)> value;
        std::string shown;
        const char* reason;
    };
    const Row rows[] = {
        {"a folder that does not exist", [](EndToEndCase& c) { return c.Folder().Sub("no-such-folder"); }, "",
         "No such file or directory"},
        {"a file", [](EndToEndCase& c) { return c.Folder().WriteFile("a-file", ""); }, "", "not a folder"},
        {"empty", [](EndToEndCase&) { return std::string(); }, "\"\"", "an empty path"},
        {"relative", [](EndToEndCase&) { return std::string("tmp-here"); }, "tmp-here", "a relative path"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        const std::string system = c.Folder().Sub("system-tmp");
        fs::create_directories(system);
        // A folder the relative TMPDIR would name from where the runs start.
        const std::string here = c.Engine().WorkingFolder() + "/tmp-here";
        fs::create_directories(here);
        const std::string named = row.value(c);
        c.Engine().SetEnvironment("VELMORA_TEST_SYSTEM_TMPDIR", system);
        c.Engine().SetEnvironment("TMPDIR", named);
        const std::string warning = "TMPDIR names " + (row.shown.empty() ? named : row.shown) +
                                    ", which is not a folder this user can write to (" + row.reason +
                                    "); using the system's temporary folder " + system + " instead.";

        const EngineRun install = testsupport::InstallSample(c);
        ASSERT_EQ(0, install.exitCode) << c.Explain(install);
        EXPECT_NE(std::string::npos, install.err.find(warning)) << c.Explain(install);
        const EngineRun uninstall =
            c.RunLauncher(c.Root() + "setup", {"-q", "-u", testsupport::sample::ProductId});
        EXPECT_EQ(0, uninstall.exitCode) << c.Explain(uninstall);
        EXPECT_NE(std::string::npos, uninstall.err.find(warning)) << c.Explain(uninstall);
        for (const EngineRun* run : {&install, &uninstall})
            EXPECT_EQ(std::string::npos, run->err.find("Exception")) << c.Explain(*run);
        EXPECT_FALSE(Exists(c.Root())) << c.Explain(uninstall);
        EXPECT_TRUE(fs::is_regular_file(system + "/velmora.temp/Velmora")) << c.Explain(uninstall);
        for (const std::string& value : RunOnceValues(c))
            EXPECT_NE(std::string::npos, value.find("\"" + system + "/velmora.temp/")) << value;
        EXPECT_TRUE(fs::is_empty(here)) << c.Explain(uninstall);
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

TEST(EndToEndRestart, ARunThatNeedsARestartEndsWithTenAndRestartsNothing)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    // Product sequence #3, after the installation, says that the system must restart.
    ASSERT_TRUE(testsupport::ExtendSampleProductSeed(
        c.CopyMedia(), 2, "    <property id=\"InstallNeedsReboot\" value=\"true\"/>"));
    const EngineRun install = testsupport::InstallSample(c);
    ASSERT_TRUE(install.exited) << c.Explain(install);
    EXPECT_EQ(10, install.exitCode) << c.Explain(install);
    EXPECT_NE(std::string::npos, install.log.find("InstallNeedsReboot is true - reboot required."))
        << c.Explain(install);
    for (const char* file : CorePayload)
        EXPECT_TRUE(fs::is_regular_file(c.Root() + file)) << file;
    ExpectSoundManifest(c, 1);
    // A silent run answers the question with its default, No.
    EXPECT_FALSE(Exists(c.Folder().RestartRecordPath()))
        << testsupport::ReadFile(c.Folder().RestartRecordPath());
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

TEST(EndToEndResume, AnInstallKilledHalfwayResumesOnlyFromTheInstalledEngine)
{
    testsupport::Watchdog watchdog(240);
    int record = 0;
    {
        // Where the first step of the transaction is committed, in a run of its own.
        EndToEndCase discovery(testsupport::SampleMediaFolder());
        const EngineRun run = testsupport::InstallSample(discovery, {"-debug"});
        ASSERT_EQ(0, run.exitCode) << discovery.Explain(run);
        record = testsupport::ManifestRecordNumber(run.log, "CommitCurrentTransactionElement");
        ASSERT_GT(record, 0) << discovery.Explain(run);
    }
    EndToEndCase c(testsupport::SampleMediaFolder());
    c.Engine().SetEnvironment("VELMORA_TEST_STOP_AT_RECORD", std::to_string(record));
    const EngineRun killed = testsupport::InstallSample(c);
    ASSERT_FALSE(killed.exited) << c.Explain(killed);
    ASSERT_EQ(9, killed.signal) << c.Explain(killed);
    c.Engine().UnsetEnvironment("VELMORA_TEST_STOP_AT_RECORD");
    std::string id;
    {
        testsupport::SqliteFile manifest(Manifest(c));
        EXPECT_EQ("ok", manifest.IntegrityCheck());
        id = manifest.Value("SELECT id FROM transactions WHERE commitState = 0");
    }
    ASSERT_NE("", id);

    // The media's engine cannot resume: the product is found only through the install
    // folder's engine.
    const EngineRun fromMedia = c.Run({"-q", "-resume", testsupport::sample::ProductId});
    ASSERT_TRUE(fromMedia.exited) << c.Explain(fromMedia);
    EXPECT_EQ(3, fromMedia.exitCode) << c.Explain(fromMedia);
    EXPECT_NE(std::string::npos,
              fromMedia.log.find("] Product du dir could not be determined.  Exiting...\n"))
        << c.Explain(fromMedia);
    {
        testsupport::SqliteFile manifest(Manifest(c));
        EXPECT_EQ(id, manifest.Value("SELECT id FROM transactions WHERE commitState = 0"));
    }

    // A run without -resume declines to resume it, silent or answered No (the headless
    // message box answers the question's default), changes nothing and says on standard
    // error where a transaction waits and the command that finishes it: the one below.
    struct Declining
    {
        const char* name;
        bool fromRoot;
        Strings arguments;
    };
    const Declining declining[] = {
        {"a silent run from the media", false, {"-q"}},
        {"a visible run from the media whose question is answered No",
         false,
         {"-skipFirstSequenceDialogs", "InstallDir=" + c.Root()}},
    };
    for (const Declining& row : declining)
    {
        SCOPED_TRACE(row.name);
        const EngineRun declined =
            row.fromRoot ? c.RunLauncher(c.Root() + "setup", row.arguments) : c.Run(row.arguments);
        ASSERT_TRUE(declined.exited) << c.Explain(declined);
        EXPECT_EQ(4, declined.exitCode) << c.Explain(declined);
        EXPECT_NE(std::string::npos, declined.err.find("A transaction is suspended in " + c.Root() +
                                                       "; to finish it, run: " + c.Root() +
                                                       "setup -q -resume " + testsupport::sample::ProductId))
            << c.Explain(declined);
        testsupport::SqliteFile manifest(Manifest(c));
        EXPECT_EQ(id, manifest.Value("SELECT id FROM transactions WHERE commitState = 0"));
    }

    const EngineRun resumed =
        c.RunLauncher(c.Root() + "setup", {"-q", "-resume", testsupport::sample::ProductId});
    ASSERT_TRUE(resumed.exited) << c.Explain(resumed);
    EXPECT_EQ(0, resumed.exitCode) << c.Explain(resumed);
    for (const char* file : CorePayload)
        EXPECT_TRUE(fs::is_regular_file(c.Root() + file)) << file << c.Explain(resumed);
    ExpectSoundManifest(c, 1);
    EXPECT_EQ(c.Root(), testsupport::RegisteredSampleRoot(c.Folder()));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}
} // namespace
