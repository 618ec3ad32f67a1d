// What a later run makes of an install folder an earlier run left as no run should: its
// registry values lost, a stale LastTransactionPath, a transaction the registry forgot,
// what an interrupted removal left. Each through the real engine on the sample media, as a
// user sees it: the exit code, the folders, the registry store, the log and standard error.
#include "support/platform/EndToEndCase.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/SqliteFile.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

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
using testsupport::EndToEndCase;
using testsupport::EngineRun;

const char* const Program = "bin/sample-hello";

/// The registry store's value of that name under the sample's key, "" when none.
std::string SampleValue(EndToEndCase& c, const std::string& name)
{
    const std::string prefix =
        std::string("HKEY_CURRENT_USER|") + testsupport::sample::InstallerKey + "|" + name + "=";
    for (const std::string& value : testsupport::RegistryValues(c.Folder()))
        if (value.rfind(prefix, 0) == 0)
            return value.substr(prefix.size());
    return "";
}

/// The log's lines of that level ("W", "E").
Strings LinesOfLevel(const std::string& log, const std::string& level)
{
    Strings lines;
    std::size_t start = 0;
    for (std::size_t end = log.find('\n'); end != std::string::npos;
         start = end + 1, end = log.find('\n', start))
    {
        const std::string line = log.substr(start, end - start);
        if (line.find(" " + level + " [") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

std::string Joined(const Strings& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

/// A run of the sample, from its media or from the root's own launcher.
struct SampleRun
{
    const char* name;
    bool fromRoot;
    Strings arguments;
};

EngineRun RunSample(EndToEndCase& c, const SampleRun& run)
{
    Strings arguments{"-q"};
    for (const std::string& argument : run.arguments)
        arguments.push_back(argument == "InstallDir=<root>" ? "InstallDir=" + c.Root() : argument);
    return run.fromRoot ? c.RunLauncher(c.Root() + "setup", arguments) : c.Run(arguments);
}

TEST(EndToEndLostRegistry, ARootWhoseFolderValueWasLostIsFoundByItsOwnManifest)
{
    testsupport::Watchdog watchdog(280);
    const char* const product = testsupport::sample::ProductId;
    struct Case
    {
        SampleRun run;
        /// The run uninstalls: the root goes, and the value with it.
        bool removesRoot;
    };
    const Case cases[] = {
        {{"the same install from the media", false, {"InstallDir=<root>"}}, false},
        {{"a maintenance from the media", false, {"-i", product, "InstallDir=<root>", "InstallDocs=true"}},
         false},
        {{"a repair from the root", true, {"-repair", product}}, false},
        {{"an uninstall from the media", false, {"-u", product, "InstallDir=<root>"}}, true},
        {{"an uninstall from the root", true, {"-u", product}}, true},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.run.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        const EngineRun install = testsupport::InstallSample(c);
        ASSERT_EQ(0, install.exitCode) << c.Explain(install);
        ASSERT_EQ(1, testsupport::DeleteRegistryValues(c.Folder(), "Path"));

        const EngineRun run = RunSample(c, testCase.run);
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(0, run.exitCode) << c.Explain(run);
        // One Warn line tells which root the run took and why.
        const Strings warnings = LinesOfLevel(run.log, "W");
        ASSERT_EQ(1u, warnings.size()) << Joined(warnings) << c.Explain(run);
        EXPECT_NE(std::string::npos, warnings[0].find("Taking " + c.Root() + " as the install root"))
            << warnings[0];
        EXPECT_NE(std::string::npos, run.err.find("Taking " + c.Root() + " as the install root")) << run.err;
        if (testCase.removesRoot)
        {
            EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(run);
            EXPECT_EQ("", SampleValue(c, "Path"));
        }
        else
        {
            EXPECT_TRUE(fs::is_regular_file(c.Root() + Program)) << c.Explain(run);
            // A maintenance or a repair registers the folder again: later runs find it.
            EXPECT_EQ(c.Root(), SampleValue(c, "Path")) << c.Explain(run);
            const EngineRun uninstall = c.Run({"-q", "-u", product});
            EXPECT_EQ(0, uninstall.exitCode) << c.Explain(uninstall);
            EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(uninstall);
        }
        EXPECT_EQ("", SampleValue(c, "LastTransactionPath"));
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

TEST(EndToEndLostRegistry, TwoRootsOfOneInstalliverseAreRefusedAndBothNamed)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const EngineRun install = testsupport::InstallSample(c);
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);
    // A second folder whose manifest records the same installiverse's products, while the
    // registry names the first.
    const std::string other = c.Folder().Sub("other") + "/";
    fs::copy(c.Root(), other, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const Strings before =
        testsupport::FileListing(c.Folder().Path(), {"root/InstallData/logs", "tmp", "logs", "locks"});

    const SampleRun runs[] = {
        {"an install given the other folder", false, {"InstallDir=" + other}},
        {"a repair from the other folder's launcher", true, {"-repair", testsupport::sample::ProductId}},
    };
    for (const SampleRun& run : runs)
    {
        SCOPED_TRACE(run.name);
        Strings arguments{"-q"};
        arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
        const EngineRun refused = run.fromRoot ? c.RunLauncher(other + "setup", arguments) : c.Run(arguments);
        ASSERT_TRUE(refused.exited) << c.Explain(refused);
        EXPECT_EQ(3, refused.exitCode) << c.Explain(refused);
        EXPECT_NE(std::string::npos,
                  refused.err.find("Two install roots of installiverse sample.installiverse: " + c.Root() +
                                   " and " + other))
            << refused.err;
        EXPECT_EQ("", testsupport::ListingChanges(
                          before, testsupport::FileListing(
                                      c.Folder().Path(), {"root/InstallData/logs", "tmp", "logs", "locks"})));
        EXPECT_EQ(c.Root(), SampleValue(c, "Path"));
    }
}

/// What an uninstallation leaves of the root when the move of the engine copy out of it
/// fails (a disk error on that rename): the launcher and the engine copy. And what one
/// cut off after the engine copy left leaves: the launcher and an empty install-data
/// folder, which no engine can run from.
TEST(EndToEndInterruptedRemoval, TheNextRunThatMeetsTheRootFinishesItsRemoval)
{
    testsupport::Watchdog watchdog(280);
    const char* const product = testsupport::sample::ProductId;
    // Where the engine copy leaves the root, from an uninterrupted uninstallation.
    int step = 0;
    {
        EndToEndCase discovery(testsupport::SampleMediaFolder());
        ASSERT_EQ(0, testsupport::InstallSample(discovery).exitCode);
        discovery.Engine().SetEnvironment("VELMORA_TEST_STOP_AT_FILE_STEP", "0");
        const EngineRun run =
            discovery.RunLauncher(discovery.Root() + "setup", {"-q", "-debug", "-u", product});
        ASSERT_EQ(0, run.exitCode) << discovery.Explain(run);
        step = testsupport::FileStepNumber(run.log, "rename without replacing " + discovery.Root() +
                                                        "InstallData/velmora to ");
        ASSERT_GT(step, 0) << discovery.Explain(run);
    }

    struct Case
    {
        const char* name;
        /// The engine copy's move fails (else it left and the root is emptied by hand, as
        /// a kill just after the move leaves it).
        bool moveFails;
        SampleRun next;
        int exitCode;
    };
    const Case cases[] = {
        {"the move failed; the root's launcher", true, {"", true, {"-u", product}}, 0},
        {"the move failed; the media given the root",
         true,
         {"", false, {"-u", product, "InstallDir=<root>"}},
         3},
        {"the engine left; the media given the root",
         false,
         {"", false, {"-u", product, "InstallDir=<root>"}},
         3},
        {"the engine left; an install given the root", false, {"", false, {"InstallDir=<root>"}}, 0},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
        if (testCase.moveFails)
        {
            c.Engine().SetEnvironment("VELMORA_TEST_FAIL_AT_FILE_STEP", std::to_string(step));
            const EngineRun failed = c.RunLauncher(c.Root() + "setup", {"-q", "-u", product});
            c.Engine().UnsetEnvironment("VELMORA_TEST_FAIL_AT_FILE_STEP");
            ASSERT_TRUE(failed.exited) << c.Explain(failed);
            ASSERT_TRUE(fs::is_regular_file(c.Root() + "InstallData/velmora/Velmora")) << c.Explain(failed);
        }
        else
        {
            const EngineRun uninstall = c.Run({"-q", "-u", product});
            ASSERT_EQ(0, uninstall.exitCode) << c.Explain(uninstall);
            // What the removal leaves when it is cut off just after the engine copy left:
            // the launcher beside the install-data folder's mark.
            c.Folder().WriteFile("root/InstallData/.velmora-install-data", "");
            fs::copy_file(c.Media() + "setup", c.Root() + "setup");
            // No engine to start: the launcher says what to do, and ends as a refusal.
            const EngineRun launcher = c.RunLauncher(c.Root() + "setup", {"-q", "-u", product});
            EXPECT_EQ(3, launcher.exitCode) << c.Explain(launcher);
            EXPECT_NE(std::string::npos,
                      launcher.err.find("the installation in " + c.Root() + " was removed"))
                << launcher.err;
            EXPECT_NE(std::string::npos, launcher.err.find("InstallDir=" + c.Root())) << launcher.err;
        }
        ASSERT_EQ("", SampleValue(c, "Path"));

        const EngineRun next = RunSample(c, testCase.next);
        ASSERT_TRUE(next.exited) << c.Explain(next);
        EXPECT_EQ(testCase.exitCode, next.exitCode) << c.Explain(next);
        if (testCase.next.arguments.size() == 1)
        {
            // The install takes the freed folder.
            EXPECT_TRUE(fs::is_regular_file(c.Root() + Program)) << c.Explain(next);
            EXPECT_TRUE(fs::is_regular_file(c.Root() + "InstallData/velmora/Velmora")) << c.Explain(next);
        }
        else
            EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(next);
        EXPECT_EQ("", SampleValue(c, "LastTransactionPath"));
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

/// Stored data a crash or a user can leave that the engine's design asserts on: the run
/// ends 1 with an Error line naming what is wrong, and changes nothing.
TEST(EndToEndDamagedManifest, AnEnabledEntryWithoutInstancesEndsOneAndChangesNothing)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
    {
        testsupport::SqliteFile manifest(c.Root() + "InstallData/InstallManifest.sqlite");
        ASSERT_TRUE(manifest.IsOpen()) << manifest.Error();
        manifest.Rows("DELETE FROM ie_instance_refs");
        ASSERT_EQ("0", manifest.Value("SELECT count(*) FROM ie_instance_refs"));
    }
    const Strings before = testsupport::FileListing(c.Root(), {"InstallData/logs"});

    for (const SampleRun& run :
         {SampleRun{"a maintenance", false, {"InstallDocs=true"}},
          SampleRun{"a repair from the root", true, {"-repair", testsupport::sample::ProductId}}})
    {
        SCOPED_TRACE(run.name);
        const EngineRun refused = RunSample(c, run);
        ASSERT_TRUE(refused.exited) << c.Explain(refused);
        EXPECT_EQ(1, refused.exitCode) << c.Explain(refused);
        EXPECT_NE(std::string::npos, refused.err.find("records the install entry " +
                                                      std::string(testsupport::sample::ProductId) +
                                                      " as installed but with no instances"))
            << refused.err;
        EXPECT_EQ("", testsupport::ListingChanges(before,
                                                  testsupport::FileListing(c.Root(), {"InstallData/logs"})));
    }
}

/// A manifest the start-up cannot open (the root's own engine reads it to find the
/// product; a run that skips the first sequence's dialogs reads the properties cached
/// there) ends the run with 1, its Error lines and no message, and changes nothing.
TEST(EndToEndDamagedManifest, AManifestTheStartUpCannotOpenEndsOneWithoutAMessage)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
    c.Folder().WriteFile("root/InstallData/InstallManifest.sqlite", std::string(8192, 'x'));
    const Strings before = testsupport::FileListing(c.Root(), {"InstallData/logs"});

    for (const SampleRun& run :
         {SampleRun{"a repair from the root", true, {"-repair", testsupport::sample::ProductId}},
          SampleRun{"a run that skips the first sequence's dialogs",
                    false,
                    {"-skipFirstSequenceDialogs", "InstallDir=<root>"}}})
    {
        SCOPED_TRACE(run.name);
        const EngineRun refused = RunSample(c, run);
        ASSERT_TRUE(refused.exited) << c.Explain(refused);
        EXPECT_EQ(1, refused.exitCode) << c.Explain(refused);
        EXPECT_NE(std::string::npos, refused.err.find(c.Root() + "InstallData/InstallManifest.sqlite"))
            << c.Explain(refused);
        EXPECT_EQ(std::string::npos, refused.log.find("#InternalError")) << c.Explain(refused);
        EXPECT_EQ(std::string::npos, refused.log.find("MessageDialog")) << c.Explain(refused);
        EXPECT_EQ("", testsupport::ListingChanges(before,
                                                  testsupport::FileListing(c.Root(), {"InstallData/logs"})));
    }
}

/// A manifest that is there but is no regular file is stored data no run can read: every
/// run ends 1 naming it, and changes nothing. A soft link in its place is no state of the
/// engine's at all: every run refuses the root (3), naming the link, and changes nothing.
TEST(EndToEndDamagedManifest, AManifestThatIsNoRegularFileEndsOneAndChangesNothing)
{
    testsupport::Watchdog watchdog(240);
    const std::string manifestName = "InstallData/InstallManifest.sqlite";
    for (const bool folder : {true, false})
    {
        SCOPED_TRACE(folder ? "a folder" : "a link to /dev/null");
        EndToEndCase c(testsupport::SampleMediaFolder());
        ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
        const std::string manifest = c.Root() + manifestName;
        fs::rename(manifest, c.Folder().Sub("saved.sqlite"));
        if (folder)
            fs::create_directory(manifest);
        else
            fs::create_symlink("/dev/null", manifest);
        const Strings before = testsupport::FileListing(c.Root(), {"InstallData/logs"});

        for (const SampleRun& run :
             {SampleRun{"a repair from the root", true, {"-repair", testsupport::sample::ProductId}},
              SampleRun{"an uninstall from the media", false, {"-u", testsupport::sample::ProductId}}})
        {
            SCOPED_TRACE(run.name);
            const EngineRun refused = RunSample(c, run);
            ASSERT_TRUE(refused.exited) << c.Explain(refused);
            EXPECT_EQ(folder ? 1 : 3, refused.exitCode) << c.Explain(refused);
            EXPECT_NE(std::string::npos, refused.err.find(folder ? manifest : manifest + " is a soft link"))
                << c.Explain(refused);
            EXPECT_EQ("", testsupport::ListingChanges(
                              before, testsupport::FileListing(c.Root(), {"InstallData/logs"})));
        }
        // The copy a run left in its logs folder, put back, serves again.
        fs::remove(manifest);
        fs::rename(c.Folder().Sub("saved.sqlite"), manifest);
        EXPECT_EQ(
            0,
            RunSample(c, {"the repair again", true, {"-repair", testsupport::sample::ProductId}}).exitCode);
    }
}

/// A root whose engine copy is gone or cannot be run: its launcher names the media
/// commands that serve it, and a run from the media puts the engine copy back, as an
/// update does, then runs as it would have.
TEST(EndToEndLostEngineCopy, ARunFromTheMediaPutsTheEngineCopyBackAndGoesOn)
{
    testsupport::Watchdog watchdog(280);
    const char* const product = testsupport::sample::ProductId;
    struct Case
    {
        const char* name;
        /// Removed from the root ("" the whole engine copy).
        const char* removed;
        SampleRun run;
        bool removesRoot;
    };
    const Case cases[] = {
        {"the copy deleted; a repair from the media", "", {"", false, {"-repair", product}}, false},
        {"its engine deleted; an uninstall from the media", "Velmora", {"", false, {"-u", product}}, true},
        {"its version file deleted; a maintenance from the media",
         "velmora.version",
         {"", false, {"InstallDocs=true"}},
         false},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
        const std::string copy = c.Root() + "InstallData/velmora/";
        fs::remove_all(copy + row.removed);
        if (std::string(row.removed) != "velmora.version")
        {
            // No engine to start: the launcher names the commands that work, and ends 3.
            const EngineRun launcher = c.RunLauncher(c.Root() + "setup", {"-q", "-repair", product});
            EXPECT_EQ(3, launcher.exitCode) << c.Explain(launcher);
            EXPECT_NE(std::string::npos, launcher.err.find("has lost its copy of the engine"))
                << launcher.err;
            EXPECT_NE(std::string::npos, launcher.err.find("setup -repair <product> InstallDir=" + c.Root()))
                << launcher.err;
        }

        const EngineRun run = RunSample(c, row.run);
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(0, run.exitCode) << c.Explain(run);
        EXPECT_NE(std::string::npos,
                  run.err.find("The engine copy of the install root " + c.Root() + " cannot be run"))
            << c.Explain(run);
        if (row.removesRoot)
        {
            EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(run);
            continue;
        }
        EXPECT_TRUE(fs::is_regular_file(copy + "Velmora")) << c.Explain(run);
        EXPECT_TRUE(fs::is_regular_file(copy + "velmora.version")) << c.Explain(run);
        if (row.run.arguments[0] == "-repair")
        {
            // The root's own launcher serves again.
            const EngineRun repair = c.RunLauncher(c.Root() + "setup", {"-q", "-repair", product});
            EXPECT_EQ(0, repair.exitCode) << c.Explain(repair);
        }
        EXPECT_EQ("", SampleValue(c, "LastTransactionPath"));
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

/// An installed DU whose folder in the DU cache is gone or cannot be read: a run that
/// would remove or change it without the folder ends 1 before any change, naming the DU
/// and the media command that puts it back; that command (from media that hold the DU)
/// copies it back, and the refused run then runs.
TEST(EndToEndDamagedCache, ARunWithoutAUsableCachedDUFolderChangesNothingUntilTheMediaPutItBack)
{
    testsupport::Watchdog watchdog(280);
    const char* const product = testsupport::sample::ProductId;
    const std::string cache = "InstallData/InstallCache/";
    struct Case
    {
        const char* name;
        /// The DU's folder in the cache, relative to it.
        const char* folder;
        /// The file of it cut short ("" removes the folder).
        const char* cutFile;
        SampleRun refused;
    };
    const Case cases[] = {
        {"a DU's folder deleted; an uninstall from the root",
         "sample.core-1.0-core-nu/1.0.0.0/",
         "",
         {"", true, {"-u", product}}},
        {"a seed cut short; a repair from the root",
         "sample.common-1.0-core-nu/1.0.0.0/",
         "seed.xml",
         {"", true, {"-repair", product}}},
        {"the product DU's folder deleted; a repair from the root",
         "sample.product-1.0-core-nu/1.0.0.0/",
         "",
         {"", true, {"-repair", product}}},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
        const std::string folder = c.Root() + cache + row.folder;
        if (std::string(row.cutFile).empty())
            fs::remove_all(folder);
        else
        {
            const std::string seed = folder + row.cutFile;
            const std::string text = testsupport::ReadFile(seed);
            std::ofstream(seed, std::ios::binary | std::ios::trunc) << text.substr(0, text.size() / 2);
        }
        const Strings before = testsupport::FileListing(c.Root(), {"InstallData/logs"});

        const EngineRun refused = RunSample(c, row.refused);
        ASSERT_TRUE(refused.exited) << c.Explain(refused);
        EXPECT_EQ(1, refused.exitCode) << c.Explain(refused);
        EXPECT_NE(std::string::npos,
                  refused.err.find("The DU cache of " + c.Root() + " holds no usable folder"))
            << c.Explain(refused);
        EXPECT_NE(std::string::npos,
                  refused.err.find("Run setup -repair " + std::string(product) + " InstallDir=" + c.Root()))
            << c.Explain(refused);
        EXPECT_EQ("", testsupport::ListingChanges(before,
                                                  testsupport::FileListing(c.Root(), {"InstallData/logs"})));
        EXPECT_EQ(c.Root(), SampleValue(c, "Path"));

        const EngineRun repair = RunSample(c, {"the media's repair", false, {"-repair", product}});
        ASSERT_TRUE(repair.exited) << c.Explain(repair);
        EXPECT_EQ(0, repair.exitCode) << c.Explain(repair);
        EXPECT_NE(std::string::npos, repair.err.find("copying it again from the media")) << c.Explain(repair);
        EXPECT_TRUE(fs::is_directory(folder)) << c.Explain(repair);

        // The refused uninstall runs now (a repair would be the one just made again).
        if (row.refused.arguments[0] == "-u")
        {
            const EngineRun again = RunSample(c, row.refused);
            EXPECT_EQ(0, again.exitCode) << c.Explain(again);
            EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(again);
        }
        EXPECT_EQ("", SampleValue(c, "LastTransactionPath"));
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

} // namespace

namespace
{
/// Makes the registry's "Path" value of the sample "LastTransactionPath" instead: what a run
/// whose "Path" write was lost leaves when it is cut off after its commit.
void TurnPathIntoLastTransactionPath(EndToEndCase& c)
{
    testsupport::SqliteFile store(c.Folder().Sub("registry/registry.sqlite"));
    ASSERT_TRUE(store.IsOpen()) << store.Error();
    store.Rows("UPDATE registry_values SET folded_name = 'lasttransactionpath', name = 'LastTransactionPath' "
               "WHERE folded_name = 'path'");
    ASSERT_EQ(c.Root(), SampleValue(c, "LastTransactionPath"));
    ASSERT_EQ("", SampleValue(c, "Path"));
}

/// The record number a -debug run of the sample's installation logs for that record.
int SampleInstallRecord(const std::string& name)
{
    EndToEndCase discovery(testsupport::SampleMediaFolder());
    const EngineRun run = testsupport::InstallSample(discovery, {"-debug"});
    EXPECT_EQ(0, run.exitCode) << discovery.Explain(run);
    return testsupport::ManifestRecordNumber(run.log, name);
}
} // namespace

TEST(EndToEndStaleTransactionPath, AStaleValueNeverTakesTheRunToAnotherRoot)
{
    testsupport::Watchdog watchdog(280);
    const int registration = SampleInstallRecord("RegisterCurrentTransaction");
    ASSERT_GT(registration, 0);
    struct Case
    {
        const char* name;
        /// The stale root holds the installed sample (else a first installation was cut
        /// off there before its transaction was registered).
        bool staleRootInstalled;
        /// Where the sample ends installed, relative to the case folder.
        const char* installedIn;
    };
    const Case cases[] = {
        {"a first installation cut off before its registration", false, "other/"},
        {"an installation whose Path value was lost", true, "root/"},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        if (testCase.staleRootInstalled)
        {
            ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
            TurnPathIntoLastTransactionPath(c);
        }
        else
        {
            c.Engine().SetEnvironment("VELMORA_TEST_STOP_AT_RECORD",
                                      std::to_string(registration) + ":before");
            const EngineRun killed = testsupport::InstallSample(c);
            c.Engine().UnsetEnvironment("VELMORA_TEST_STOP_AT_RECORD");
            ASSERT_FALSE(killed.exited) << c.Explain(killed);
            ASSERT_EQ(c.Root(), SampleValue(c, "LastTransactionPath")) << c.Explain(killed);
        }

        const std::string other = c.Folder().Sub("other") + "/";
        const EngineRun run = c.Run({"-q", "-i", testsupport::sample::ProductId, "InstallDir=" + other});
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(0, run.exitCode) << c.Explain(run);
        const std::string installed = c.Folder().Sub(testCase.installedIn);
        EXPECT_TRUE(fs::is_regular_file(installed + Program)) << c.Explain(run);
        EXPECT_EQ(installed, SampleValue(c, "Path")) << c.Explain(run);
        EXPECT_EQ("", SampleValue(c, "LastTransactionPath"));
        // One root: nothing installed in the other folder, no manifest left in the stale one.
        const std::string notInstalled = testCase.staleRootInstalled ? other : c.Root();
        EXPECT_FALSE(fs::exists(notInstalled + "InstallData/InstallManifest.sqlite")) << c.Explain(run);
        EXPECT_FALSE(fs::exists(notInstalled + Program)) << c.Explain(run);

        const EngineRun uninstall = c.Run({"-q", "-u", testsupport::sample::ProductId});
        EXPECT_EQ(0, uninstall.exitCode) << c.Explain(uninstall);
        EXPECT_FALSE(fs::exists(installed)) << c.Explain(uninstall);
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

TEST(EndToEndLostRegistry, ASuspendedFirstInstallationIsFoundAfterItsValuesWereLost)
{
    testsupport::Watchdog watchdog(280);
    const int registration = SampleInstallRecord("RegisterCurrentTransaction");
    ASSERT_GT(registration, 0);
    EndToEndCase c(testsupport::SampleMediaFolder());
    c.Engine().SetEnvironment("VELMORA_TEST_STOP_AT_RECORD", std::to_string(registration));
    const EngineRun killed = testsupport::InstallSample(c);
    c.Engine().UnsetEnvironment("VELMORA_TEST_STOP_AT_RECORD");
    ASSERT_FALSE(killed.exited) << c.Explain(killed);
    testsupport::DeleteRegistryValues(c.Folder(), "Path");
    ASSERT_EQ(1, testsupport::DeleteRegistryValues(c.Folder(), "LastTransactionPath"));

    // The same installation meets the transaction where it did not expect one, and
    // remembers the root for the next run.
    const EngineRun unexpected = testsupport::InstallSample(c);
    ASSERT_TRUE(unexpected.exited) << c.Explain(unexpected);
    EXPECT_EQ(1, unexpected.exitCode) << c.Explain(unexpected);
    EXPECT_NE(std::string::npos, unexpected.log.find("Found a suspended transaction -- this is unexpected."))
        << c.Explain(unexpected);
    EXPECT_EQ(c.Root(), SampleValue(c, "LastTransactionPath"));

    // The next run finds the transaction through the value: a silent run declines to
    // resume it (4), and the root's own engine resumes it.
    const EngineRun declined = testsupport::InstallSample(c);
    ASSERT_TRUE(declined.exited) << c.Explain(declined);
    EXPECT_EQ(4, declined.exitCode) << c.Explain(declined);
    EXPECT_NE(std::string::npos, declined.log.find("Elected not to resume.")) << c.Explain(declined);
    const EngineRun resumed =
        c.RunLauncher(c.Root() + "setup", {"-q", "-resume", testsupport::sample::ProductId});
    ASSERT_TRUE(resumed.exited) << c.Explain(resumed);
    EXPECT_EQ(0, resumed.exitCode) << c.Explain(resumed);
    EXPECT_TRUE(fs::is_regular_file(c.Root() + Program)) << c.Explain(resumed);
    EXPECT_EQ(c.Root(), SampleValue(c, "Path"));
    EXPECT_EQ("", SampleValue(c, "LastTransactionPath"));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

TEST(EndToEndDamagedCache, ADUBundleMissingFromTheCacheEndsOneAndChangesNothing)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    ASSERT_TRUE(testsupport::GiveSampleDocsABundle(c.CopyMedia()));
    const EngineRun install = testsupport::InstallSample(c, {"InstallDocs=true"});
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);
    const std::string bundle =
        c.Root() + "InstallData/InstallCache/sample.docs-1.0-core-nu/1.0.0.0/payload/manual/manual.txt";
    ASSERT_TRUE(fs::remove(bundle)) << c.Explain(install);
    const Strings before = testsupport::FileListing(c.Root(), {"InstallData/logs"});

    const EngineRun repair =
        RunSample(c, {"a repair from the root", true, {"-repair", testsupport::sample::ProductId}});
    ASSERT_TRUE(repair.exited) << c.Explain(repair);
    EXPECT_EQ(1, repair.exitCode) << c.Explain(repair);
    EXPECT_NE(std::string::npos,
              repair.err.find("Missing DU bundle file: " + bundle + " (DU sample.docs-1.0-core-nu,1.0.0.0)"))
        << c.Explain(repair);
    EXPECT_EQ("",
              testsupport::ListingChanges(before, testsupport::FileListing(c.Root(), {"InstallData/logs"})));
    EXPECT_EQ(c.Root(), SampleValue(c, "Path"));

    // With the bundle back, the repair runs.
    fs::copy_file(c.Media() + "dunit/sample.docs-1.0-core-nu/payload/manual/manual.txt", bundle);
    const EngineRun again =
        RunSample(c, {"the repair again", true, {"-repair", testsupport::sample::ProductId}});
    EXPECT_EQ(0, again.exitCode) << c.Explain(again);
    EXPECT_EQ("", SampleValue(c, "LastTransactionPath"));
}

/// A root the run takes from LastTransactionPath, or finds by its own manifest when the
/// registry lost it, is checked as a root the user names is: where the engine update
/// would copy the engine into its own source (newer media were made around the install
/// folder, whose engine folder holds it), the run ends with 3 before its engine update
/// and changes nothing.
TEST(EndToEndSelfOverwrite, ARootTheRunFindsItselfIsRefusedWhereItsEngineUpdateWouldCopyTheEngineIntoItself)
{
    testsupport::Watchdog watchdog(280);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const std::string media = c.Folder().Sub("newer") + "/";
    const std::string root = media + "velmora/root/";
    ASSERT_EQ(0, c.Run({"-q", "InstallDir=" + root}).exitCode);
    // The newer media: the sample's with a higher product revision, so that the run
    // upgrades the product, and an engine folder of its own with the engine's files.
    for (const char* entry : {"setup", "setup.ini", "dunit", "langs"})
        fs::copy(c.Media() + entry, media + entry, fs::copy_options::recursive);
    testsupport::LayOutEngineFolder(c.Media() + "velmora", media + "velmora");
    const std::string seed = media + "dunit/" + testsupport::sample::ProductId + "/product.seed.xml";
    std::string text = testsupport::ReadFile(seed);
    const std::string revision = "revision=\"1.0.0.0\" defaultObjectModel";
    ASSERT_NE(std::string::npos, text.find(revision));
    text.replace(text.find(revision), revision.size(), "revision=\"1.0.1.0\" defaultObjectModel");
    std::ofstream(seed, std::ios::binary | std::ios::trunc) << text;
    const Strings before = testsupport::FileListing(root, {"InstallData/logs"});

    struct Case
    {
        const char* name;
        const char* lostValue;
        Strings arguments;
    };
    // First "Path" goes, leaving LastTransactionPath naming the root; then that goes too,
    // and the run is given the root, which its manifest shows to be the installiverse's.
    const Case cases[] = {
        {"a root from LastTransactionPath", "Path", {"-q"}},
        {"a root found by its own manifest", "LastTransactionPath", {"-q", "InstallDir=" + root}},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        if (std::string(row.lostValue) == "Path")
        {
            testsupport::SqliteFile store(c.Folder().Sub("registry/registry.sqlite"));
            ASSERT_TRUE(store.IsOpen()) << store.Error();
            store.Rows("UPDATE registry_values SET folded_name = 'lasttransactionpath', "
                       "name = 'LastTransactionPath' WHERE folded_name = 'path'");
        }
        else
            ASSERT_EQ(1, testsupport::DeleteRegistryValues(c.Folder(), row.lostValue));
        const EngineRun refused = c.RunLauncher(media + "setup", row.arguments);
        ASSERT_TRUE(refused.exited) << c.Explain(refused);
        EXPECT_EQ(3, refused.exitCode) << c.Explain(refused);
        const std::string refusal = "Install root would take the engine's copy over its own source";
        EXPECT_NE(std::string::npos, refused.err.find(refusal)) << c.Explain(refused);
        EXPECT_NE(std::string::npos,
                  refused.log.find(refusal + ", the engine folder " + media + "velmora/: " + root))
            << c.Explain(refused);
        EXPECT_EQ(std::string::npos, refused.log.find("Updating velmora - ")) << c.Explain(refused);
        EXPECT_EQ("",
                  testsupport::ListingChanges(before, testsupport::FileListing(root, {"InstallData/logs"})));
    }
}
