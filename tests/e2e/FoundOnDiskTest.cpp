// What the engine finds on disk is not trusted blindly: a user's entries in the folder a
// first installation is given, a registered install folder that is gone, an engine copy
// or a cached plug-in library that is damaged or that another user may have chosen, a DU
// cache that differs from the media, another user's installation. Each case through the
// real engine on the sample media, as a user sees it: the exit code, the folders, the
// registry store, standard error and the log.
#include "support/platform/EndToEndCase.h"
#include "support/platform/OrdinaryUser.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora_test_found_on_disk
{
namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::string> Strings;
using testsupport::EndToEndCase;
using testsupport::EngineRun;

const char* const Product = testsupport::sample::ProductId;
const char* const Program = "bin/sample-hello";
const std::string CoreCache = "InstallData/InstallCache/sample.core-1.0-core-nu/1.0.0.0/";
const std::string EngineCopy = "InstallData/velmora/";
/// The user the tests give files to that belong to someone else ("nobody").
const uid_t OtherUser = 65534;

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

/// Every entry below the folder but the runs' logs.
Strings Listing(const std::string& folder)
{
    return testsupport::FileListing(folder, {"InstallData/logs"});
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

/// Runs the body as the ordinary user, on the media the case shares with that user
/// (EndToEndCase::ShareMediaWithOrdinaryUser): fails, saying why, where that user cannot
/// use them.
std::string AsOrdinaryUser(EndToEndCase& c, const std::function<std::string()>& body)
{
    return testsupport::RunAsOrdinaryUser([&c, &body]() -> std::string {
        const std::string unreachable = testsupport::WhyOutOfReach(c.Media());
        return unreachable.empty() ? body() : "the media shared with the ordinary user: " + unreachable;
    });
}

/// The entries below the folder (itself included) that do not belong to the user.
Strings NotOwnedBy(const std::string& folder, uid_t user)
{
    Strings entries;
    struct stat status = {};
    if (::lstat(folder.c_str(), &status) == 0 && status.st_uid != user)
        entries.push_back(folder);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (::lstat(entry.path().c_str(), &status) == 0 && status.st_uid != user)
            entries.push_back(entry.path().string());
    return entries;
}

void GiveTo(const std::string& folder, uid_t user)
{
    ASSERT_EQ(0, ::lchown(folder.c_str(), user, user));
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        ASSERT_EQ(0, ::lchown(entry.path().c_str(), user, user)) << entry.path();
}

/// Makes the whole case the user's, as if the user had made it: the root, the registry
/// store, the temporary folder. The case's parent folder lets the user through.
void GiveCaseTo(EndToEndCase& c, uid_t user)
{
    GiveTo(c.Folder().Path(), user);
    fs::permissions(fs::path(c.Folder().Path()).parent_path(), fs::perms(0711));
}

/// A run of the sample from its media, or from the root's own launcher ("<root>" stands
/// for the case's root in an argument).
struct SampleRun
{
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

const char* const EntryRefusal =
    ", which is no part of an install root of installiverse sample.installiverse";

TEST(EndToEndFoundOnDisk, AFirstInstallationLeavesTheUsersEntriesInItsFolderAlone)
{
    testsupport::Watchdog watchdog(280);
    struct Case
    {
        const char* name;
        std::function<void(testsupport::TempFolder&)> prepare;
        /// The entry the refusal names, relative to the root (none: the install runs and fails).
        const char* refused;
        int exitCode;
    };
    const Case cases[] = {
        {"a file named InstallData",
         [](testsupport::TempFolder& f) { f.WriteFile("root/InstallData", "data\n"); }, "InstallData", 3},
        {"a folder InstallData with the user's file, and the user's program where the product's goes",
         [](testsupport::TempFolder& f) {
             f.WriteFile("root/InstallData/mydata.txt", "mine\n");
             f.WriteFile("root/" + std::string(Program), "mine\n");
         },
         "InstallData", 3},
        {"a folder InstallData with the user's file",
         [](testsupport::TempFolder& f) { f.WriteFile("root/InstallData/mydata.txt", "mine\n"); },
         "InstallData", 3},
        {"the user's own setup",
         [](testsupport::TempFolder& f) {
             f.WriteFile("root/setup", "#!/bin/sh\necho mine\n");
             fs::create_directories(f.Sub("root/empty"));
         },
         "setup", 3},
        // Nothing of the engine's is in the way: the installation runs, fails where the
        // user's program is, and removes only what it made.
        {"the user's program and notes where the product goes",
         [](testsupport::TempFolder& f) {
             f.WriteFile("root/" + std::string(Program), "mine\n");
             f.WriteFile("root/notes/todo.txt", "mine\n");
         },
         nullptr, 1},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        row.prepare(c.Folder());
        const Strings before = Listing(c.Root());

        const EngineRun run = testsupport::InstallSample(c, {"InstallDocs=true"});
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(row.exitCode, run.exitCode) << c.Explain(run);
        if (row.refused != nullptr)
        {
            EXPECT_TRUE(Has(run.err, "The install folder " + c.Root() + " holds " + c.Root() + row.refused +
                                         EntryRefusal))
                << c.Explain(run);
        }
        EXPECT_EQ("", testsupport::ListingChanges(before, Listing(c.Root()))) << c.Explain(run);
        EXPECT_EQ("", SampleValue(c, "Path"));
        EXPECT_EQ("", SampleValue(c, "LastTransactionPath"));
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

/// A registered install folder that no longer holds the installiverse's manifest (the
/// user deleted the folder, or its install data; one that cannot even be made again)
/// takes no later run: the installation goes where it is told, and its folder is
/// registered in the stale one's place.
TEST(EndToEndFoundOnDisk, AStaleRegisteredInstallFolderTakesNoLaterRun)
{
    testsupport::Watchdog watchdog(280);
    struct Case
    {
        const char* name;
        std::function<void(EndToEndCase&)> makeStale;
    };
    const Case cases[] = {
        {"the folder deleted", [](EndToEndCase& c) { fs::remove_all(c.Root()); }},
        {"its install data deleted", [](EndToEndCase& c) { fs::remove_all(c.Root() + "InstallData"); }},
        {"the folder deleted and a file where it was",
         [](EndToEndCase& c) {
             fs::remove_all(c.Root());
             c.Folder().WriteFile("root", "a file\n");
         }},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
        row.makeStale(c);
        // What the user left where the stale folder was.
        const auto left = [&c]() {
            const std::string stale = c.Folder().Sub("root");
            return fs::is_directory(stale) ? testsupport::FileListing(stale)
                                           : Strings{"a file: " + testsupport::ReadFile(stale)};
        };
        const Strings before = left();

        const std::string other = c.Folder().Sub("other") + "/";
        const EngineRun install = c.Run({"-q", "InstallDir=" + other, "InstallDocs=true"});
        ASSERT_TRUE(install.exited) << c.Explain(install);
        EXPECT_EQ(0, install.exitCode) << c.Explain(install);
        EXPECT_TRUE(Has(install.err, "The registry names " + c.Root() +
                                         " as the install root of installiverse sample.installiverse, but no "
                                         "manifest there records the installiverse: the value is stale"))
            << c.Explain(install);
        EXPECT_TRUE(fs::is_regular_file(other + Program)) << c.Explain(install);
        EXPECT_EQ(other, SampleValue(c, "Path"));
        // The stale folder is as the user left it.
        EXPECT_EQ(before, left());

        const EngineRun uninstall = c.Run({"-q", "-u", Product});
        EXPECT_EQ(0, uninstall.exitCode) << c.Explain(uninstall);
        EXPECT_FALSE(fs::exists(other)) << c.Explain(uninstall);
        EXPECT_EQ("", SampleValue(c, "Path"));
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

/// An uninstallation of a product whose registered folder is gone cannot find the product
/// (3, as before), but deletes the stale value and says so: the next run does not meet it.
TEST(EndToEndFoundOnDisk, AnUninstallationOfAProductWhoseFolderIsGoneDeletesTheStaleValue)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
    fs::remove_all(c.Root());

    const EngineRun uninstall = c.Run({"-q", "-u", Product});
    ASSERT_TRUE(uninstall.exited) << c.Explain(uninstall);
    EXPECT_EQ(3, uninstall.exitCode) << c.Explain(uninstall);
    EXPECT_TRUE(Has(uninstall.err, "the value is stale")) << c.Explain(uninstall);
    EXPECT_TRUE(Has(uninstall.err, "Deleted the stale registry value SOFTWARE\\QYX Tellarion\\Suite JQ "
                                   "4.0\\Installer\\sample.installiverse, Path = " +
                                       c.Root()))
        << c.Explain(uninstall);
    EXPECT_EQ("", SampleValue(c, "Path"));

    const EngineRun again = c.Run({"-q", "-u", Product});
    EXPECT_EQ(3, again.exitCode) << c.Explain(again);
    EXPECT_FALSE(Has(again.err, "stale")) << c.Explain(again);
    EXPECT_FALSE(fs::exists(c.Root()));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// An engine copy that is there but cannot be run (emptied, cut short, a script in its
/// place, a file of it gone or changed) or that others may change: the root's launcher
/// runs nothing (3, never the shell's 126 or the script), says why with its line and names
/// the media command; a run from the media puts the whole copy back and goes on.
TEST(EndToEndFoundOnDisk, AnEngineCopyThatCannotBeRunIsRefusedByTheLauncherAndPutBackByTheMedia)
{
    testsupport::Watchdog watchdog(280);
    struct Case
    {
        const char* name;
        std::function<void(EndToEndCase&, const std::string& copy)> damage;
        /// What the launcher says of the copy.
        const char* said;
        SampleRun fromMedia;
        bool removesRoot;
    };
    const Case cases[] = {
        {"its engine emptied",
         [](EndToEndCase&, const std::string& copy) { fs::resize_file(copy + "Velmora", 0); },
         "Velmora is not a program of this system",
         {false, {"-repair", Product}},
         false},
        {"its engine cut short",
         [](EndToEndCase&, const std::string& copy) { fs::resize_file(copy + "Velmora", 100); },
         "Velmora is cut short or damaged: its program headers lie beyond its end",
         {false, {"-u", Product}},
         true},
        {"a script in its engine's place",
         [](EndToEndCase& c, const std::string& copy) {
             std::ofstream(copy + "Velmora", std::ios::trunc) << "touch " << c.Folder().Sub("ran") << "\n";
         },
         "Velmora is not a program of this system",
         {false, {"-i", Product, "InstallExtras=true"}},
         false},
        {"its start-up check's library deleted",
         [](EndToEndCase&, const std::string& copy) { fs::remove(copy + "actioncheck.so"); },
         "actioncheck.so: No such file or directory",
         {false, {"-repair", Product}},
         false},
        // Only the record's checksum tells this one: the names and sizes are as made.
        {"a byte of its start-up check's library changed, its size kept",
         [](EndToEndCase&, const std::string& copy) {
             std::string library = testsupport::ReadFile(copy + "actioncheck.so");
             library[library.size() / 2] = static_cast<char>(~library[library.size() / 2]);
             std::ofstream(copy + "actioncheck.so", std::ios::binary | std::ios::trunc) << library;
         },
         "actioncheck.so is not the file the copy was made with (cut short or changed)",
         {false, {"-repair", Product}},
         false},
        {"its engine writable by others",
         [](EndToEndCase&, const std::string& copy) { fs::permissions(copy + "Velmora", fs::perms(0757)); },
         "mode 0757) is writable by its group or by others",
         {false, {"-repair", Product}},
         false},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
        const std::string copy = c.Root() + EngineCopy;
        row.damage(c, copy);
        const Strings before = Listing(c.Root());

        const EngineRun launcher =
            c.RunLauncher(c.Root() + "setup", {"-q", "-i", Product, "InstallExtras=true"});
        ASSERT_TRUE(launcher.exited) << c.Explain(launcher);
        EXPECT_EQ(3, launcher.exitCode) << c.Explain(launcher);
        EXPECT_TRUE(Has(launcher.err, "setup: the engine copy of the installation in " + c.Root() + " "))
            << launcher.err;
        EXPECT_TRUE(Has(launcher.err, row.said)) << launcher.err;
        EXPECT_TRUE(Has(launcher.err, "setup -repair <product> InstallDir=" + c.Root())) << launcher.err;
        EXPECT_FALSE(fs::exists(c.Folder().Sub("ran")));
        EXPECT_EQ("", testsupport::ListingChanges(before, Listing(c.Root())));

        const EngineRun run = RunSample(c, row.fromMedia);
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(0, run.exitCode) << c.Explain(run);
        EXPECT_TRUE(Has(run.err, "The engine copy of the install root " + c.Root() + " cannot be run ("))
            << c.Explain(run);
        if (row.removesRoot)
        {
            EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(run);
            continue;
        }
        for (const char* file : {"Velmora", "actioncheck.so"})
            EXPECT_EQ(fs::file_size(c.Media() + "velmora/" + file), fs::file_size(copy + file)) << file;
        // The root's own launcher serves again.
        const EngineRun repair = c.RunLauncher(c.Root() + "setup", {"-q", "-repair", Product});
        EXPECT_EQ(0, repair.exitCode) << c.Explain(repair);
        EXPECT_EQ("", SampleValue(c, "LastTransactionPath"));
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

/// An action library in the DU cache that cannot be loaded (cut short: mapped, it ends the
/// engine with SIGBUS; emptied, garbage, gone) or that another user may have chosen is an
/// action that could not run: the uninstallation turns back and leaves the product as it
/// was, with nothing registered; the media's repair copies the DU again, and the
/// uninstallation then runs.
TEST(EndToEndFoundOnDisk, ACachedActionLibraryThatCannotBeLoadedTurnsTheRunBackUntilTheMediaMendIt)
{
    testsupport::Watchdog watchdog(280);
    const std::string library = CoreCache + "actions/VelmoraTestActions.so";
    struct Case
    {
        const char* name;
        std::function<void(const std::string& file)> damage;
        const char* reason;
        bool needsRoot;
    };
    const Case cases[] = {
        {"cut short", [](const std::string& file) { fs::resize_file(file, 1000); }, "is cut short or damaged",
         false},
        {"emptied", [](const std::string& file) { fs::resize_file(file, 0); }, "is cut short or damaged",
         false},
        {"garbage",
         [](const std::string& file) { std::ofstream(file, std::ios::trunc) << std::string(4096, 'x'); },
         "it is no ELF file", false},
        {"deleted", [](const std::string& file) { fs::remove(file); }, "No such file or directory", false},
        {"another user's",
         [](const std::string& file) { ASSERT_EQ(0, ::chown(file.c_str(), OtherUser, OtherUser)); },
         "belongs to user 65534, neither this user nor root", true},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && ::geteuid() != 0)
            continue;
        EndToEndCase c(testsupport::SampleMediaFolder());
        ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
        row.damage(c.Root() + library);

        const EngineRun uninstall = c.RunLauncher(c.Root() + "setup", {"-q", "-u", Product});
        ASSERT_TRUE(uninstall.exited) << c.Explain(uninstall);
        EXPECT_EQ(1, uninstall.exitCode) << c.Explain(uninstall);
        EXPECT_TRUE(Has(uninstall.log, "  Not loaded: ")) << c.Explain(uninstall);
        EXPECT_TRUE(Has(uninstall.log, row.reason)) << c.Explain(uninstall);
        EXPECT_TRUE(Has(uninstall.log, "*** Action result: rollback.")) << c.Explain(uninstall);
        EXPECT_TRUE(fs::is_regular_file(c.Root() + Program)) << c.Explain(uninstall);
        EXPECT_EQ(c.Root(), SampleValue(c, "Path"));
        EXPECT_EQ("", SampleValue(c, "LastTransactionPath"));

        const EngineRun repair = c.Run({"-q", "-repair", Product});
        ASSERT_TRUE(repair.exited) << c.Explain(repair);
        EXPECT_EQ(0, repair.exitCode) << c.Explain(repair);
        EXPECT_TRUE(Has(repair.err,
                        "holds a folder of DU sample.core-1.0-core-nu,1.0.0.0 that differs from the "
                        "media's at the same revision"))
            << c.Explain(repair);
        EXPECT_TRUE(Has(repair.err, "copying it again from the media")) << c.Explain(repair);

        const EngineRun again = c.RunLauncher(c.Root() + "setup", {"-q", "-u", Product});
        EXPECT_EQ(0, again.exitCode) << c.Explain(again);
        EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(again);
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

/// A repair from the media compares each cached DU folder with the media's of the same
/// revision and copies again one that differs (a file gone, cut short or changed, or media
/// built again at the same revision), with a Warn line naming the difference; the root's
/// own repair cannot, and a maintenance leaves the cache as it is.
TEST(EndToEndFoundOnDisk, ARepairFromTheMediaMendsTheDUCache)
{
    testsupport::Watchdog watchdog(280);
    const std::string payload = CoreCache + "payload/sample-hello";
    const std::string mediaPayload = "dunit/sample.core-1.0-core-nu/payload/sample-hello";
    struct Case
    {
        const char* name;
        /// After the installation: the cache damaged, or the media's copy built again.
        std::function<void(EndToEndCase& c)> change;
        /// The root's own repair fails (the payload it copies from is gone).
        bool rootRepairFails;
        const char* difference;
    };
    const Case cases[] = {
        {"its payload deleted", [](EndToEndCase& c) { fs::remove_all(c.Root() + CoreCache + "payload"); },
         true, "payload is missing"},
        {"a file of it cut short",
         [&payload](EndToEndCase& c) {
             fs::resize_file(c.Root() + payload, fs::file_size(c.Root() + payload) / 2);
         },
         false, "payload/sample-hello is not the size of the media's"},
        {"a file of it changed",
         [&payload](EndToEndCase& c) {
             std::string text = testsupport::ReadFile(c.Root() + payload);
             text[text.size() / 2] = text[text.size() / 2] == 'x' ? 'y' : 'x';
             std::ofstream(c.Root() + payload, std::ios::binary | std::ios::trunc) << text;
         },
         false, "payload/sample-hello differs from the media's"},
        {"the media built again at the same revision",
         [&mediaPayload](EndToEndCase& c) {
             const std::string text = testsupport::ReadFile(c.Media() + mediaPayload) + "# rebuilt\n";
             fs::remove(c.Media() + mediaPayload);
             std::ofstream(c.Media() + mediaPayload, std::ios::binary) << text;
         },
         false, "payload/sample-hello is not the size of the media's"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        c.CopyMedia();
        ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
        row.change(c);
        const Strings damaged = testsupport::FileListing(c.Root() + CoreCache);

        if (row.rootRepairFails)
        {
            const EngineRun own = c.RunLauncher(c.Root() + "setup", {"-q", "-repair", Product});
            EXPECT_EQ(1, own.exitCode) << c.Explain(own);
        }
        // A maintenance neither compares nor replaces the cached folder.
        const EngineRun maintenance = c.Run({"-q", "-i", Product, "InstallDocs=true"});
        EXPECT_EQ(0, maintenance.exitCode) << c.Explain(maintenance);
        EXPECT_FALSE(Has(maintenance.err, "copying it again from the media")) << c.Explain(maintenance);
        EXPECT_EQ(damaged, testsupport::FileListing(c.Root() + CoreCache));

        // A difference from the media, worded as one: it may be no damage at all.
        const EngineRun repair = c.Run({"-q", "-repair", Product});
        ASSERT_TRUE(repair.exited) << c.Explain(repair);
        EXPECT_EQ(0, repair.exitCode) << c.Explain(repair);
        EXPECT_TRUE(
            Has(repair.err, "holds a folder of DU sample.core-1.0-core-nu,1.0.0.0 that differs from the "
                            "media's at the same revision (" +
                                c.Root() + CoreCache + ": " + row.difference))
            << c.Explain(repair);
        EXPECT_FALSE(Has(repair.err, "holds no usable folder")) << c.Explain(repair);
        EXPECT_EQ(testsupport::ReadFile(c.Media() + mediaPayload), testsupport::ReadFile(c.Root() + payload));
        EXPECT_EQ(testsupport::ReadFile(c.Root() + payload), testsupport::ReadFile(c.Root() + Program));

        const EngineRun own = c.RunLauncher(c.Root() + "setup", {"-q", "-repair", Product});
        EXPECT_EQ(0, own.exitCode) << c.Explain(own);
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

/// Under the caching policy "removedubundles=all" the DU cache holds no DU bundle: a
/// repair from the media finds nothing to mend there, says so in no Warn line, and takes
/// the bundle its transaction installs from from the media again, run after run.
TEST(EndToEndFoundOnDisk, ARepairFromTheMediaTakesNoBundleTheCachingPolicyDeletedForDamage)
{
    testsupport::Watchdog watchdog(280);
    EndToEndCase c(testsupport::SampleMediaFolder());
    ASSERT_TRUE(testsupport::GiveSampleDocsABundle(c.CopyMedia()));
    ASSERT_EQ(0, testsupport::InstallSample(
                     c, {"InstallDocs=true", "setup.core.prime-4.0-core$DUCachingPolicy=removedubundles=all"})
                     .exitCode);
    const std::string docsCache = c.Root() + "InstallData/InstallCache/sample.docs-1.0-core-nu/1.0.0.0/";
    const std::string bundle = "payload/manual/manual.txt";
    ASSERT_FALSE(fs::exists(docsCache + bundle));

    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE(run);
        const EngineRun repair = c.Run({"-q", "-repair", Product});
        ASSERT_TRUE(repair.exited) << c.Explain(repair);
        EXPECT_EQ(0, repair.exitCode) << c.Explain(repair);
        EXPECT_EQ("", testsupport::ErrorAndWarnLines(repair.log)) << c.Explain(repair);
        EXPECT_TRUE(
            Has(repair.log, "The caching policy deleted the DU bundle " + bundle +
                                " of DU sample.docs-1.0-core-nu,1.0.0.0 from the DU cache of " + c.Root() +
                                "; the repair installs from it: copying the DU's folder again from the "
                                "media: "))
            << c.Explain(repair);
        EXPECT_TRUE(fs::is_regular_file(c.Root() + "docs/manual/manual.txt")) << c.Explain(repair);
        // The policy deletes it again at the run's end.
        EXPECT_FALSE(fs::exists(docsCache + bundle)) << c.Explain(repair);
    }
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// Root running the media's repair on another user's installation (the files of the case
/// given to that user) changes nothing of it and runs none of its code: it ends 3 naming
/// the folder's owner, and no entry of the folder becomes root's. The user's own repair
/// then runs. Root's own installation whose engine copy another user owns is refused by
/// its launcher, and put back by the media.
TEST(EndToEndFoundOnDisk, ARunLeavesAnotherUsersInstallationAlone)
{
    testsupport::Watchdog watchdog(280);
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's files can be made only by root";
    {
        EndToEndCase c(testsupport::SampleMediaFolder());
        c.ShareMediaWithOrdinaryUser();
        ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
        fs::remove_all(c.Root() + EngineCopy);
        GiveCaseTo(c, OtherUser);
        const Strings before = Listing(c.Root());

        const EngineRun refused = c.Run({"-q", "-repair", Product});
        ASSERT_TRUE(refused.exited) << c.Explain(refused);
        EXPECT_EQ(3, refused.exitCode) << c.Explain(refused);
        EXPECT_TRUE(
            Has(refused.err, "The install root " + c.Root() + " belongs to user 65534, not to this user (0)"))
            << c.Explain(refused);
        EXPECT_FALSE(Has(refused.log, "Loading action library: " + c.Root())) << c.Explain(refused);
        EXPECT_EQ("", testsupport::ListingChanges(before, Listing(c.Root())));
        EXPECT_EQ(Strings(), NotOwnedBy(c.Root(), OtherUser));

        const std::string answer = AsOrdinaryUser(c, [&c]() -> std::string {
            const EngineRun own = c.Run({"-q", "-repair", Product});
            if (own.exitCode != 0 || !fs::is_regular_file(c.Root() + EngineCopy + "Velmora"))
                return "the user's own repair: " + c.Explain(own);
            return std::string();
        });
        EXPECT_EQ("", answer);
    }

    EndToEndCase c(testsupport::SampleMediaFolder());
    ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
    GiveTo(c.Root() + EngineCopy, OtherUser);
    const EngineRun launcher = c.RunLauncher(c.Root() + "setup", {"-q", "-repair", Product});
    EXPECT_EQ(3, launcher.exitCode) << c.Explain(launcher);
    EXPECT_TRUE(Has(launcher.err, "belongs to user 65534, neither this user nor root")) << launcher.err;
    const EngineRun repair = c.Run({"-q", "-repair", Product});
    EXPECT_EQ(0, repair.exitCode) << c.Explain(repair);
    EXPECT_EQ(Strings(), NotOwnedBy(c.Root() + EngineCopy, 0));
    EXPECT_EQ(0, c.RunLauncher(c.Root() + "setup", {"-q", "-repair", Product}).exitCode);
}

/// An ordinary user's engine copy and cached DU folder that its owner made unreadable
/// (mode 000, which root would read all the same): the launcher refuses the copy, and the
/// media's repair puts both back at once. (The installation is made before the process
/// forks for the user: the sanitizers' allocator may not survive a fork while another
/// thread, the watchdog's just started, allocates.)
TEST(EndToEndFoundOnDisk, AnOrdinaryUsersUnreadableEngineCopyAndCachedFolderArePutBack)
{
    testsupport::Watchdog watchdog(280);
    EndToEndCase c(testsupport::SampleMediaFolder());
    c.ShareMediaWithOrdinaryUser();
    ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
    if (::geteuid() == 0)
        GiveCaseTo(c, OtherUser);
    const std::string answer = AsOrdinaryUser(c, [&c]() -> std::string {
        fs::permissions(c.Root() + EngineCopy, fs::perms::none);
        const EngineRun launcher = c.RunLauncher(c.Root() + "setup", {"-q", "-repair", Product});
        if (launcher.exitCode != 3 || !Has(launcher.err, "Velmora: Permission denied"))
            return "the root's launcher: " + c.Explain(launcher);
        fs::permissions(c.Root() + CoreCache, fs::perms::none);
        const EngineRun repair = c.Run({"-q", "-repair", Product});
        if (repair.exitCode != 0 || !Has(repair.err, "The engine copy of the install root") ||
            !Has(repair.err, "holds no usable folder of DU sample.core-1.0-core-nu,1.0.0.0") ||
            Has(repair.log, "Attempt #2"))
            return "the media's repair: " + c.Explain(repair);
        const EngineRun own = c.RunLauncher(c.Root() + "setup", {"-q", "-u", Product});
        if (own.exitCode != 0 || fs::exists(c.Root()))
            return "the root's uninstall: " + c.Explain(own);
        return std::string();
    });
    EXPECT_EQ("", answer);
}

/// A removal of the emptied root that fails once more when the root's launcher finishes
/// it is no success: that run ends 1 too, and the next one finishes it.
TEST(EndToEndFoundOnDisk, ARemovalThatFailsAgainEndsOne)
{
    testsupport::Watchdog watchdog(280);
    // The steps that move the engine copy out of the root: in the uninstallation, and in
    // the run that finishes its removal.
    const auto stepOfTheMove = [](EndToEndCase& c, const SampleRun& run) {
        c.Engine().SetEnvironment("VELMORA_TEST_STOP_AT_FILE_STEP", "0");
        SampleRun logged = run;
        logged.arguments.insert(logged.arguments.begin(), "-debug");
        const EngineRun discovered = RunSample(c, logged);
        c.Engine().UnsetEnvironment("VELMORA_TEST_STOP_AT_FILE_STEP");
        return testsupport::FileStepNumber(discovered.log, "rename without replacing " + c.Root() +
                                                               "InstallData/velmora to ");
    };
    const SampleRun uninstall{true, {"-u", Product}};
    int first = 0;
    int second = 0;
    {
        EndToEndCase discovery(testsupport::SampleMediaFolder());
        ASSERT_EQ(0, testsupport::InstallSample(discovery).exitCode);
        first = stepOfTheMove(discovery, uninstall);
        ASSERT_GT(first, 0);
    }
    {
        EndToEndCase discovery(testsupport::SampleMediaFolder());
        ASSERT_EQ(0, testsupport::InstallSample(discovery).exitCode);
        discovery.Engine().SetEnvironment("VELMORA_TEST_FAIL_AT_FILE_STEP", std::to_string(first));
        ASSERT_EQ(1, RunSample(discovery, uninstall).exitCode);
        discovery.Engine().UnsetEnvironment("VELMORA_TEST_FAIL_AT_FILE_STEP");
        second = stepOfTheMove(discovery, uninstall);
        ASSERT_GT(second, 0);
    }

    EndToEndCase c(testsupport::SampleMediaFolder());
    ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
    const std::string couldNotFinish = "The removal of the engine from " + c.Root() + " could not finish";
    for (const int step : {first, second})
    {
        SCOPED_TRACE(step);
        c.Engine().SetEnvironment("VELMORA_TEST_FAIL_AT_FILE_STEP", std::to_string(step));
        const EngineRun failed = RunSample(c, uninstall);
        c.Engine().UnsetEnvironment("VELMORA_TEST_FAIL_AT_FILE_STEP");
        ASSERT_TRUE(failed.exited) << c.Explain(failed);
        EXPECT_EQ(1, failed.exitCode) << c.Explain(failed);
        EXPECT_TRUE(Has(failed.err, couldNotFinish)) << c.Explain(failed);
        EXPECT_TRUE(fs::is_regular_file(c.Root() + "setup"));
        EXPECT_TRUE(fs::is_regular_file(c.Root() + EngineCopy + "Velmora"));
    }
    const EngineRun finished = RunSample(c, uninstall);
    EXPECT_EQ(0, finished.exitCode) << c.Explain(finished);
    EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(finished);
    EXPECT_EQ("", c.ChangesBesideTheCase());
}
} // namespace
} // namespace velmora_test_found_on_disk
