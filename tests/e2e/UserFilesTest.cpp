// An installation that cannot put the product's files in place fails and changes nothing:
// a file of the user's where the product's would go is never taken, nor deleted by a later
// uninstall, and a copy that a disk error stops (the file seam's failing step) turns a
// maintenance or a repair back, leaving the product as it was.
#include "support/platform/EndToEndCase.h"
#include "support/platform/InstallRootSnapshot.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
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

/// What a failed run leaves as it found it: the files below the root (sizes, modes and
/// hashes of their contents) and the rows of its manifests. Not the runs' logs, nor the
/// manifest's history of DU revisions (every one a transaction touched, an abandoned one's
/// included), nor the inventory: an abandoned transaction leaves its "In progress..." line
/// there until the next run rewrites it.
testsupport::InstallRootSnapshot RootState(EndToEndCase& c)
{
    testsupport::InstallRootSnapshot snapshot =
        testsupport::InstallRootSnapshot::Take(c.Root(), c.Folder().Path());
    snapshot.inventory.clear();
    snapshot.rows.erase(
        std::remove_if(snapshot.rows.begin(), snapshot.rows.end(),
                       [](const std::string& row) { return row.find("|history_dus|") != std::string::npos; }),
        snapshot.rows.end());
    return snapshot;
}

/// Also with "SKIPCACHING" in setup.ini: the run rolled back finds its product DU on the
/// media it started from, not in the DU cache it never filled, and ends as any failed first
/// installation does.
TEST(EndToEndUserFiles, AFileWhereTheProgramGoesFailsTheInstallAndNoRunTakesIt)
{
    testsupport::Watchdog watchdog(300);
    for (const bool skipCaching : {false, true})
    {
        SCOPED_TRACE(skipCaching ? "SKIPCACHING=1" : "caching");
        EndToEndCase c(testsupport::SampleMediaFolder());
        if (skipCaching)
        {
            const std::string media = c.CopyMedia();
            c.Folder().WriteFile(media.substr(c.Folder().Path().size() + 1) + "setup.ini",
                                 testsupport::ReadFile(testsupport::SampleMediaFolder() + "/setup.ini") +
                                     "SKIPCACHING=1\n");
        }
        const std::string mine = c.Folder().WriteFile("root/bin/sample-hello", "mine\n");
        const testsupport::InstallRootSnapshot before = RootState(c);

        const EngineRun install = testsupport::InstallSample(c);
        ASSERT_TRUE(install.exited) << c.Explain(install);
        EXPECT_EQ(1, install.exitCode) << c.Explain(install);
        const std::string refusal = "'" + mine + "' is there and was not installed by this product";
        EXPECT_NE(std::string::npos, install.log.find(refusal)) << c.Explain(install);
        EXPECT_NE(std::string::npos, install.err.find(refusal)) << c.Explain(install);
        // The log tells what the failed action was and what it was given.
        const std::size_t failed = install.log.find(refusal);
        for (const char* line :
             {" I [0]   Source entry pt:   ", " I [0]   Action args:", " I [0]     destination: "})
            EXPECT_NE(std::string::npos, install.log.rfind(line, failed)) << line << c.Explain(install);
        EXPECT_EQ(skipCaching, install.log.find("** SKIPCACHING set in setup.ini.") != std::string::npos)
            << c.Explain(install);
        EXPECT_EQ(before, RootState(c)) << before.Difference(RootState(c)) << c.Explain(install);
        EXPECT_EQ("", testsupport::RegisteredSampleRoot(c.Folder()));

        // Nothing is installed: the uninstall finds no product and leaves the file alone.
        const EngineRun uninstall = c.Run({"-q", "-u", testsupport::sample::ProductId});
        ASSERT_TRUE(uninstall.exited) << c.Explain(uninstall);
        EXPECT_EQ(3, uninstall.exitCode) << c.Explain(uninstall);
        EXPECT_EQ(before, RootState(c)) << before.Difference(RootState(c)) << c.Explain(uninstall);
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

TEST(EndToEndUserFiles, AnUninstallRemovesTheProductsFilesAndKeepsWhatTheUserAdded)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const EngineRun install = testsupport::InstallSample(c, {"InstallExtras=true"});
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);
    ASSERT_TRUE(fs::is_regular_file(c.Root() + "share/themes/dark.theme")) << c.Explain(install);
    c.Folder().WriteFile("root/share/themes/mine.theme", "the user's theme\n");
    c.Folder().WriteFile("root/bin/helper", "the user's tool\n");
    c.Folder().WriteFile("root/share/sample/greeting.txt", "changed by the user\n");

    const EngineRun uninstall = c.Run({"-q", "-u", testsupport::sample::ProductId});
    ASSERT_TRUE(uninstall.exited) << c.Explain(uninstall);
    EXPECT_EQ(0, uninstall.exitCode) << c.Explain(uninstall);
    // The product's files are gone, the greeting it installed too: the record names it.
    EXPECT_EQ((Strings{"bin/", "bin/helper=the user's tool\n", "share/", "share/themes/",
                       "share/themes/mine.theme=the user's theme\n"}),
              testsupport::Snapshot(c.Root()))
        << c.Explain(uninstall);
    EXPECT_EQ("", testsupport::RegisteredSampleRoot(c.Folder()));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// The number of the file step a run with the file steps listed ("-debug") logged as
/// "File step N: <operation>"; 0 when it logged none.
int FileStep(const std::string& log, const std::string& operation)
{
    const std::string marker = "File step ";
    for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
    {
        const std::size_t colon = log.find(": ", at);
        const std::size_t end = log.find('\n', at);
        if (colon != std::string::npos && colon < end &&
            log.compare(colon + 2, end - colon - 2, operation) == 0)
            return std::stoi(log.substr(at + marker.size(), colon - at - marker.size()));
    }
    return 0;
}

/// A run of the installed product that a disk error stops: the case is prepared, then
/// the run is made with its `step`-th durable file call failing with EIO.
struct FailedStepScenario
{
    const char* name;
    std::function<EngineRun(EndToEndCase&)> prepare;
    std::function<EngineRun(EndToEndCase&)> run;
    /// The step that fails, the root written "<root>".
    std::string operation;
    /// What the run puts in place when nothing fails, relative to the root.
    const char* installed;
};

EngineRun FromTheRoot(EndToEndCase& c, const Strings& arguments)
{
    Strings all = {"-q", "-debug"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return c.RunLauncher(c.Root() + "setup", all);
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(EndToEndFailedCopy, ACopyADiskErrorStopsTurnsTheRunBackAndTheNextRunFinishesIt)
{
    testsupport::Watchdog watchdog(280);
    const FailedStepScenario scenarios[] = {
        {"a maintenance adding the extras, making their folder",
         [](EndToEndCase& c) { return testsupport::InstallSample(c, {"InstallDocs=true"}); },
         [](EndToEndCase& c) {
             return FromTheRoot(
                 c, {"-i", testsupport::sample::ProductId, "InstallDocs=true", "InstallExtras=true"});
         },
         "make folder <root>share/themes", "share/themes/dark.theme"},
        {"a repair, writing the program again", [](EndToEndCase& c) { return testsupport::InstallSample(c); },
         [](EndToEndCase& c) {
             return FromTheRoot(c, {"-repair", testsupport::sample::ProductId});
         },
         "create <root>bin/sample-hello", "bin/sample-hello"},
    };
    for (const FailedStepScenario& scenario : scenarios)
    {
        SCOPED_TRACE(scenario.name);
        // Where the step is, from an uninterrupted run in a case of its own.
        int step = 0;
        {
            EndToEndCase discovery(testsupport::SampleMediaFolder());
            const EngineRun prepared = scenario.prepare(discovery);
            ASSERT_EQ(0, prepared.exitCode) << discovery.Explain(prepared);
            discovery.Engine().SetEnvironment("VELMORA_TEST_STOP_AT_FILE_STEP", "0");
            const EngineRun run = scenario.run(discovery);
            ASSERT_EQ(0, run.exitCode) << discovery.Explain(run);
            step = FileStep(run.log, Replace(scenario.operation, "<root>", discovery.Root()));
            ASSERT_GT(step, 0) << scenario.operation << discovery.Explain(run);
        }

        EndToEndCase c(testsupport::SampleMediaFolder());
        const EngineRun prepared = scenario.prepare(c);
        ASSERT_EQ(0, prepared.exitCode) << c.Explain(prepared);
        const testsupport::InstallRootSnapshot before = RootState(c);
        c.Engine().SetEnvironment("VELMORA_TEST_FAIL_AT_FILE_STEP", std::to_string(step));
        const EngineRun failed = scenario.run(c);
        ASSERT_TRUE(failed.exited) << c.Explain(failed);
        EXPECT_EQ(1, failed.exitCode) << c.Explain(failed);
        // The step the hook failed is the one the discovery found.
        const std::string operation = Replace(scenario.operation, "<root>", c.Root());
        EXPECT_EQ(step, FileStep(failed.log, operation)) << operation << c.Explain(failed);
        EXPECT_NE(std::string::npos,
                  failed.log.find("File step " + std::to_string(step) + " fails with error 5 ("))
            << c.Explain(failed);
        EXPECT_EQ(before, RootState(c)) << before.Difference(RootState(c)) << c.Explain(failed);
        EXPECT_EQ(c.Root(), testsupport::RegisteredSampleRoot(c.Folder()));

        c.Engine().UnsetEnvironment("VELMORA_TEST_FAIL_AT_FILE_STEP");
        const EngineRun next = scenario.run(c);
        EXPECT_EQ(0, next.exitCode) << c.Explain(next);
        EXPECT_TRUE(fs::is_regular_file(c.Root() + scenario.installed)) << c.Explain(next);
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

/// A first installation whose engine copy meets a full disk once copies the entry again a
/// second later and installs. One whose root refuses a step that is not tried again (the
/// engine copy's rename into place, the manifest's creation) ends 1 at once: it retries
/// no copy, removes what it made, leaves no registry value and says nothing of a removal
/// left to finish, since none is; the next run installs.
TEST(EndToEndFailedCopy, AFirstInstallationRetriesAFailedCopyAndEndsAtOnceWhereItsRootRefusesAStep)
{
    testsupport::Watchdog watchdog(280);
    struct Case
    {
        const char* name;
        /// The start of the failed step's operation, "<root>" for the install root.
        const char* operation;
        int error;
        int exitCode;
    };
    const Case cases[] = {
        {"a full disk at the engine copy, once", "write <root>InstallData/velmora_temp/", ENOSPC, 0},
        {"the engine copy's rename into place", "rename <root>InstallData/velmora_temp", EIO, 1},
        {"a refused manifest", "create <root>InstallData/InstallManifest.sqlite", EACCES, 1},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        int step = 0;
        {
            EndToEndCase discovery(testsupport::SampleMediaFolder());
            discovery.Engine().SetEnvironment("VELMORA_TEST_STOP_AT_FILE_STEP", "0");
            const EngineRun run = testsupport::InstallSample(discovery, {"-debug"});
            ASSERT_EQ(0, run.exitCode) << discovery.Explain(run);
            step = testsupport::FileStepNumber(run.log, Replace(row.operation, "<root>", discovery.Root()));
            ASSERT_GT(step, 0) << row.operation << discovery.Explain(run);
        }

        EndToEndCase c(testsupport::SampleMediaFolder());
        c.Engine().SetEnvironment("VELMORA_TEST_FAIL_AT_FILE_STEP",
                                  std::to_string(step) + ":" + std::to_string(row.error));
        const EngineRun failed = testsupport::InstallSample(c);
        ASSERT_TRUE(failed.exited) << c.Explain(failed);
        EXPECT_EQ(row.exitCode, failed.exitCode) << c.Explain(failed);
        EXPECT_EQ(std::string::npos, failed.log.find("Attempt #2")) << c.Explain(failed);
        if (row.exitCode == 0)
        {
            EXPECT_NE(std::string::npos,
                      failed.err.find("CopyFilesAndMaybeUpdatePermissions(): Attempt #1 failed."))
                << c.Explain(failed);
            EXPECT_TRUE(fs::is_regular_file(c.Root() + "InstallData/velmora/Velmora")) << c.Explain(failed);
            EXPECT_TRUE(fs::is_regular_file(c.Root() + "bin/sample-hello")) << c.Explain(failed);
            EXPECT_EQ("", c.ChangesBesideTheCase());
            continue;
        }
        EXPECT_EQ(std::string::npos, failed.log.find("Attempt #")) << c.Explain(failed);
        EXPECT_EQ(std::string::npos, failed.err.find("could not finish")) << c.Explain(failed);
        EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(failed);
        for (const std::string& value : testsupport::RegistryValues(c.Folder()))
            ADD_FAILURE() << "a registry value is left: " << value;

        c.Engine().UnsetEnvironment("VELMORA_TEST_FAIL_AT_FILE_STEP");
        const EngineRun next = testsupport::InstallSample(c);
        EXPECT_EQ(0, next.exitCode) << c.Explain(next);
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}
} // namespace
