// Whom the engine trusts with the code it runs: the root's launcher runs the root's engine
// copy only when it and every folder above it are this user's or root's and no one else
// may change them, and only when the copy is as its record says it was made, through the
// descriptor it checked; a folder holding "InstallData" never runs an engine of media; the
// media's launcher runs only a whole program of this machine; a plug-in loads only from
// folders no other user may change. Each case through the real binaries on the sample
// media, as a user sees it: the exit code, standard error, the log, and whether another
// user's program ran (a stand-in engine that records its start wherever it is put).
#include "support/platform/EndToEndCase.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"
#include "trust/PosixChecksum.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velmora_test_trusted_code
{
namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::string> Strings;
using testsupport::EndToEndCase;
using testsupport::EngineRun;

const char* const Product = testsupport::sample::ProductId;
const char* const Program = "bin/sample-hello";
/// The user the tests give files to that belong to someone else ("nobody").
const uid_t OtherUser = 65534;

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

/// Every entry below the folder but the runs' logs.
Strings Listing(const std::string& folder)
{
    return testsupport::FileListing(folder, {"InstallData/logs"});
}

/// The path without its trailing separator, as the checks name a folder.
std::string Bare(const std::string& folder)
{
    return folder.substr(0, folder.size() - 1);
}

void GiveTo(const std::string& entry, uid_t user)
{
    ASSERT_EQ(0, ::lchown(entry.c_str(), user, user)) << entry;
    if (!fs::is_directory(fs::symlink_status(entry)))
        return;
    for (const fs::directory_entry& below : fs::recursive_directory_iterator(entry))
    {
        ASSERT_EQ(0, ::lchown(below.path().c_str(), user, user)) << below.path();
    }
}

/// Where the stand-in engine records its start: another user's program ran when it did.
std::string RanRecord(EndToEndCase& c)
{
    return c.Folder().Sub("ran");
}

bool AnotherUsersProgramRan(EndToEndCase& c)
{
    return fs::exists(RanRecord(c) + "/argv.bin");
}

/// Lets the stand-in engine record its start, should anything run it.
void WatchForTheStandIn(EndToEndCase& c)
{
    fs::create_directories(RanRecord(c));
    c.Engine().SetEnvironment("VELMORA_STUB_RECORD", RanRecord(c));
}

/// An engine folder of another user's in `folder`: the stand-in engine as "Velmora", a
/// version file and a record that matches them, as an engine copy would be.
void PlantEngineFolder(const std::string& folder, uid_t owner)
{
    fs::create_directories(folder);
    fs::copy_file(VELMORA_STUB_ENGINE, folder + "/Velmora", fs::copy_options::overwrite_existing);
    std::ofstream(folder + "/velmora.version") << "999\n";
    std::string record;
    for (const char* name : {"Velmora", "velmora.version"})
        record +=
            Trust::ChecksumLine(Trust::ChecksumBytes(testsupport::ReadFile(folder + "/" + name)), name) +
            "\n";
    std::ofstream(folder + "/velmora.cksum") << record;
    ASSERT_EQ(0, ::chmod(folder.c_str(), 0755));
    ASSERT_EQ(0, ::chmod((folder + "/Velmora").c_str(), 0755));
    GiveTo(folder, owner);
}

/// A folder holding "InstallData" is an install root whatever that entry is, and its
/// launcher runs no engine of media: not one another user planted in a root others may
/// add to, nor the engine of media that hold such an entry.
TEST(EndToEndTrustedCode, AFolderHoldingInstallDataRunsNoEngineOfMedia)
{
    testsupport::Watchdog watchdog(280);
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's files can be made only by root";
    struct Case
    {
        const char* name;
        /// Installs the sample first (else the launcher is that of a copy of the media).
        bool installed;
        std::function<void(EndToEndCase&, const std::string& folder)> change;
        int exitCode;
        /// What the launcher says ("<folder>": the folder, without its separator).
        std::string said;
    };
    const std::string mendFolders =
        " Make each folder that holds it yours or root's and writable by its owner "
        "alone (chown, chmod go-w), or run setup as the user it belongs to.";
    const std::string mendLink =
        " Put the folder the link leads to in its place (mv); to keep the installation "
        "on another disk, move the whole installation folder there and leave a soft link "
        "to it in its place.";
    const Case cases[] = {
        {"a root of mode 1777 with another user's velmora/", true,
         [](EndToEndCase&, const std::string& root) { ASSERT_EQ(0, ::chmod(root.c_str(), 01777)); }, 0, ""},
        {"a root its group may write with another user's velmora/", true,
         [](EndToEndCase&, const std::string& root) {
             ASSERT_EQ(0, ::chown(root.c_str(), 0, OtherUser));
             ASSERT_EQ(0, ::chmod(root.c_str(), 02775));
         },
         3,
         "the installation in <folder>/ is not run: <folder> (owner 0, mode 2775) is writable by its group "
         "or by others." +
             mendFolders},
        {"media holding a dangling InstallData", false,
         [](EndToEndCase&, const std::string& media) { fs::create_symlink("gone", media + "InstallData"); },
         3, "the installation in <folder>/ is not run: <folder>/InstallData is a soft link." + mendLink},
        {"media holding a file InstallData", false,
         [](EndToEndCase&, const std::string& media) { std::ofstream(media + "InstallData") << "x"; }, 3,
         "the installation in <folder>/ is not run: <folder>/InstallData is not a folder." + mendFolders},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        WatchForTheStandIn(c);
        std::string folder = c.Root();
        if (row.installed)
        {
            ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
            PlantEngineFolder(folder + "velmora", OtherUser);
        }
        else
        {
            // The media's own engine folder is there (a link to the shared one): the
            // engine would run, were the folder taken for media.
            folder = c.CopyMedia();
        }
        row.change(c, folder);

        const EngineRun run = c.RunLauncher(folder + "setup", {"-q", "-u", Product});
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(row.exitCode, run.exitCode) << c.Explain(run);
        EXPECT_FALSE(AnotherUsersProgramRan(c));
        std::string said = row.said;
        for (std::string::size_type at; (at = said.find("<folder>")) != std::string::npos;)
            said.replace(at, 8, Bare(folder));
        if (!said.empty())
        {
            EXPECT_EQ("setup: " + said + "\n", run.err);
        }
        if (row.installed && row.exitCode == 0)
        {
            EXPECT_FALSE(fs::exists(folder + Program)) << c.Explain(run);
        }
    }
}

/// A root installed earlier whose folders another user came to control: the root's
/// launcher runs nothing, says which folder and why, and nothing of the root changes. (A
/// replaced launcher, "setup" itself, is beyond any check it could make.)
TEST(EndToEndTrustedCode, TheRootsLauncherRefusesFoldersAnotherUserMayChange)
{
    testsupport::Watchdog watchdog(280);
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's files can be made only by root";
    struct Case
    {
        const char* name;
        const char* changed;
        std::function<void(const std::string& changed)> change;
        const char* why;
    };
    const Case cases[] = {
        {"the team folder made writable by its group", "",
         [](const std::string& root) {
             ASSERT_EQ(0, ::chown(root.c_str(), 0, OtherUser));
             ASSERT_EQ(0, ::chmod(root.c_str(), 02775));
         },
         " (owner 0, mode 2775) is writable by its group or by others"},
        {"InstallData another user's", "InstallData",
         [](const std::string& data) { ASSERT_EQ(0, ::chown(data.c_str(), OtherUser, OtherUser)); },
         " (owner 65534, mode 0755) belongs to user 65534, neither this user nor root"},
        {"a folder above the root writable by others", "..",
         [](const std::string& above) { ASSERT_EQ(0, ::chmod(above.c_str(), 0777)); },
         " (owner 0, mode 0777) is writable by its group or by others"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
        const std::string changed = fs::path(c.Root() + row.changed).lexically_normal().string();
        row.change(changed);
        const Strings before = Listing(c.Root());

        const EngineRun run = c.RunLauncher(c.Root() + "setup", {"-q", "-u", Product});
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(3, run.exitCode) << c.Explain(run);
        const std::string folder = changed.back() == '/' ? Bare(changed) : changed;
        EXPECT_EQ(
            "setup: the installation in " + c.Root() + " is not run: " + folder + row.why +
                ". Make each folder that holds it yours or root's and writable by its owner alone (chown, "
                "chmod go-w), or run setup as the user it belongs to.\n",
            run.err);
        EXPECT_EQ("", testsupport::ListingChanges(before, Listing(c.Root())));
        EXPECT_TRUE(fs::is_regular_file(c.Root() + Program));
        // Mended as the line says, the root serves again.
        ASSERT_EQ(0, ::chmod(changed.c_str(), std::string(row.changed) == ".." ? 0700 : 0755));
        ASSERT_EQ(0, ::chown(changed.c_str(), 0, 0));
        EXPECT_EQ(0, c.RunLauncher(c.Root() + "setup", {"-q", "-u", Product}).exitCode);
    }
}

/// Another user swaps the engine copy for a folder of their own, holding a program of
/// this machine and a record that matches it, again and again while root runs the root's
/// launcher: only a folder that other user may change lets them, and the launcher refuses
/// it at every run, whichever copy stands there at the moment, and never runs theirs.
TEST(EndToEndTrustedCode, AnEngineCopySwappedDuringTheRootsRunsNeverRunsAnotherUsersCode)
{
    testsupport::Watchdog watchdog(280);
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's files can be made only by root";
    EndToEndCase c(testsupport::SampleMediaFolder());
    ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
    WatchForTheStandIn(c);
    const std::string data = c.Root() + "InstallData/";
    ASSERT_EQ(0, ::chmod(data.c_str(), 0777));
    PlantEngineFolder(data + "theirs", OtherUser);
    // The other user reaches the root through the case's folders.
    for (const fs::path& folder : {fs::path(c.Folder().Path()), fs::path(c.Folder().Path()).parent_path()})
        ASSERT_EQ(0, ::chmod(folder.c_str(), 0711));

    // The other user's swaps, a rename of the two folders in one step each time (system
    // calls only in the child).
    const std::string copy = data + "velmora";
    const std::string theirs = data + "theirs";
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0)
    {
        if (::setgroups(0, nullptr) != 0 || ::setgid(OtherUser) != 0 || ::setuid(OtherUser) != 0)
            ::_exit(2);
        for (;;)
        {
            // Ends the swapper (so the test fails) should a swap not be made.
            if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE) != 0)
                ::_exit(3);
            ::usleep(100);
        }
    }
    int refused = 0;
    for (int run = 0; run < 50; ++run)
    {
        const EngineRun launcher =
            c.RunLauncher(c.Root() + "setup", {"-q", "-u", "sample.missing-1.0-core-nu"});
        if (launcher.exitCode == 3 && Has(launcher.err, Bare(data) + " (owner 0, mode 0777) is writable"))
            ++refused;
        else
            ADD_FAILURE() << c.Explain(launcher);
    }
    ::kill(swapper, SIGKILL);
    int status = 0;
    ::waitpid(swapper, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the swapper ended first, its swap refused: " << status;
    EXPECT_EQ(50, refused);
    EXPECT_FALSE(AnotherUsersProgramRan(c));
}

/// The record of an engine copy that cannot say what the copy was made with: the root's
/// launcher runs nothing (reading nothing from standard input), says why and names the
/// media command; the media's repair puts the copy back and the root serves again.
TEST(EndToEndTrustedCode, AnEngineCopyWhoseRecordIsDamagedIsRefusedAndPutBack)
{
    testsupport::Watchdog watchdog(280);
    struct Case
    {
        const char* name;
        std::function<std::string(const std::string& record)> change;
        const char* said;
    };
    const Case cases[] = {
        {"an empty record", [](const std::string&) { return std::string(); }, "is empty"},
        {"a record without a Velmora line",
         [](const std::string& record) {
             std::string kept;
             std::string::size_type start = 0;
             for (std::string::size_type end; (end = record.find('\n', start)) != std::string::npos;
                  start = end + 1)
                 if (record.compare(start, end - start, "Velmora") != 0 &&
                     record.substr(start, end - start).find(" Velmora") == std::string::npos)
                     kept += record.substr(start, end - start + 1);
             return kept;
         },
         "lists no Velmora"},
        {"a record naming a file outside the copy",
         [](const std::string& record) { return record + "2 3 ../../setup\n"; },
         "names a file outside the copy: ../../setup"},
        {"a damaged line", [](const std::string& record) { return "not a line of cksum\n" + record; },
         "is damaged: its line 1 is no line of cksum (\"<crc> <size> <name>\")"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
        const std::string record = c.Root() + "InstallData/velmora/velmora.cksum";
        const std::string changed = row.change(testsupport::ReadFile(record));
        std::ofstream(record, std::ios::trunc) << changed;
        c.Engine().SetInput("a line a record check must not read\n");

        const EngineRun launcher = c.RunLauncher(c.Root() + "setup", {"-q", "-repair", Product});
        ASSERT_TRUE(launcher.exited) << c.Explain(launcher);
        EXPECT_EQ(3, launcher.exitCode) << c.Explain(launcher);
        EXPECT_TRUE(
            Has(launcher.err, "setup: the engine copy of the installation in " + c.Root() +
                                  " cannot be run: its record " + record + " " + row.said +
                                  ". Run setup "
                                  "from the product's installation media to put it back and go on: setup "
                                  "-repair <product> InstallDir=" +
                                  c.Root()))
            << launcher.err;

        const EngineRun repair = c.Run({"-q", "-repair", Product});
        ASSERT_TRUE(repair.exited) << c.Explain(repair);
        EXPECT_EQ(0, repair.exitCode) << c.Explain(repair);
        EXPECT_TRUE(Has(repair.err, "The engine copy of the install root " + c.Root() +
                                        " cannot be run (its record " + record + " " + row.said))
            << c.Explain(repair);
        EXPECT_EQ(0, c.RunLauncher(c.Root() + "setup", {"-q", "-repair", Product}).exitCode);
    }
}

/// The media's launcher runs their engine only where it is a whole program of this
/// machine, a regular file in folders that only this user or root may change; else it
/// ends 3 with one line naming the file and why (the folder's name printed as it is),
/// never with a shell's 126.
TEST(EndToEndTrustedCode, TheMediasLauncherRunsOnlyAProgramOfThisMachine)
{
    testsupport::Watchdog watchdog(280);
    struct Case
    {
        const char* name;
        const char* media;
        bool needsRoot;
        std::function<void(const std::string& engineFolder)> change;
        /// The line, "<engine>" standing for the engine folder (with its separator).
        const char* said;
    };
    const auto otherMachine = [](const std::string& folder) {
        std::string program = testsupport::ReadFile(VELMORA_STUB_ENGINE);
        program[18] = static_cast<char>(program[18] ^ 0x7F); // e_machine
        std::ofstream(folder + "Velmora", std::ios::binary) << program;
        ASSERT_EQ(0, ::chmod((folder + "Velmora").c_str(), 0755));
    };
    const Case cases[] = {
        {"an engine of another machine", "media", false, otherMachine,
         "these installation media hold no engine that can be run: <engine>Velmora is not a program of this "
         "system: it is an ELF file for another kind of machine than this one"},
        {"in a folder whose name holds a backslash sequence", "m\\cedia", false, otherMachine,
         "these installation media hold no engine that can be run: <engine>Velmora is not a program of this "
         "system: it is an ELF file for another kind of machine than this one"},
        {"a soft link for an engine", "media", false,
         [](const std::string& folder) { fs::create_symlink(VELMORA_STUB_ENGINE, folder + "Velmora"); },
         "these installation media hold no engine that can be run: <engine>Velmora is a soft link"},
        {"an engine folder of another user's", "media", true,
         [](const std::string& folder) {
             fs::copy_file(VELMORA_STUB_ENGINE, folder + "Velmora");
             GiveTo(folder, OtherUser);
         },
         "the engine of these installation media is not run: <engine-bare> (owner 65534, mode 0755) belongs "
         "to "
         "user 65534, neither this user nor root. Make each folder that holds it yours or root's and "
         "writable by "
         "its owner alone (chown, chmod go-w), or run setup as the user it belongs to."},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && ::geteuid() != 0)
            continue;
        EndToEndCase c(testsupport::SampleMediaFolder());
        WatchForTheStandIn(c);
        const std::string media = c.CopyMedia(row.media);
        const std::string engineFolder = media + "velmora/";
        fs::remove(Bare(engineFolder));
        fs::create_directory(engineFolder);
        ASSERT_EQ(0, ::chmod(engineFolder.c_str(), 0755));
        row.change(engineFolder);

        const EngineRun run = c.Run({"-q", "InstallDir=" + c.Root()});
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(3, run.exitCode) << c.Explain(run);
        std::string said = row.said;
        for (std::string::size_type at; (at = said.find("<engine>")) != std::string::npos;)
            said.replace(at, 8, engineFolder);
        for (std::string::size_type at; (at = said.find("<engine-bare>")) != std::string::npos;)
            said.replace(at, 13, Bare(engineFolder));
        EXPECT_EQ("setup: " + said + "\n", run.err);
        EXPECT_FALSE(AnotherUsersProgramRan(c));
        EXPECT_FALSE(fs::exists(c.Root()));
    }
}

/// A plug-in library in a folder that another user may change (here the cached DU's
/// "actions/", below the folders the root's state check covers, made writable by its
/// group) is not loaded: the action could not run, and the uninstallation turns back,
/// leaving the product installed.
TEST(EndToEndTrustedCode, APluginBelowAFolderOthersMayChangeIsNotLoaded)
{
    testsupport::Watchdog watchdog(280);
    EndToEndCase c(testsupport::SampleMediaFolder());
    ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
    const std::string du = c.Root() + "InstallData/InstallCache/sample.core-1.0-core-nu/1.0.0.0";
    const std::string actions = du + "/actions";
    ASSERT_EQ(0, ::chmod(actions.c_str(), 0775));

    const EngineRun uninstall = c.RunLauncher(c.Root() + "setup", {"-q", "-u", Product});
    ASSERT_TRUE(uninstall.exited) << c.Explain(uninstall);
    EXPECT_EQ(1, uninstall.exitCode) << c.Explain(uninstall);
    EXPECT_TRUE(Has(uninstall.log,
                    "Couldn't load library '" + du + "/actions/VelmoraTestActions.so'.  Error code: 126"))
        << c.Explain(uninstall);
    EXPECT_TRUE(Has(uninstall.log, "  Not loaded: " + actions + " (owner " + std::to_string(::geteuid()) +
                                       ", mode 0775) is writable by its group or by others."))
        << c.Explain(uninstall);
    EXPECT_TRUE(fs::is_regular_file(c.Root() + Program)) << c.Explain(uninstall);

    ASSERT_EQ(0, ::chmod(actions.c_str(), 0755));
    const EngineRun again = c.RunLauncher(c.Root() + "setup", {"-q", "-u", Product});
    EXPECT_EQ(0, again.exitCode) << c.Explain(again);
    EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(again);
}
} // namespace
} // namespace velmora_test_trusted_code
