// The temporary folder on a machine that other users share: a TMPDIR another user
// controls is not used, the run's temporary work lives in a folder of its own, and names
// another user took in the temporary folder (soft links, dangling or not) make the run
// take other names, never follow them, never remove or move them.
#include "support/platform/EndToEndCase.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora_test_trusted_temp
{
namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::string> Strings;
using testsupport::EndToEndCase;
using testsupport::EngineRun;
using testsupport::EngineRunner;

/// The user the tests give entries to that belong to someone else ("nobody").
const uid_t OtherUser = 65534;

bool IsRoot()
{
    return ::geteuid() == 0;
}

/// Gives the entry (not what a link points to) and everything below a folder to the
/// other user.
void GiveToOtherUser(const std::string& path)
{
    ASSERT_EQ(0, ::lchown(path.c_str(), OtherUser, OtherUser)) << path;
    if (!fs::is_directory(fs::symlink_status(path)))
        return;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path))
        ASSERT_EQ(0, ::lchown(entry.path().c_str(), OtherUser, OtherUser)) << entry.path();
}

/// The runs' own folders ("velmora-" and six letters or digits) in a temporary folder.
Strings RunFolders(const std::string& folder)
{
    Strings found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("velmora-", 0) == 0 && name.size() == 14)
            found.push_back(name);
    }
    return found;
}

/// The log's lines that name the text, but those beginning with `except`.
Strings LinesNaming(const std::string& log, const std::string& text, const std::string& except)
{
    Strings lines;
    for (const std::string& line : testsupport::LogTexts(log))
        if (line.find(text) != std::string::npos && line.rfind(except, 0) != 0)
            lines.push_back(line);
    return lines;
}

/// A copy of the sample media the other user made, which would end a run of it with 10
/// (its product sequence #1 asks for a restart): a run that ends 0 took nothing from it.
std::string MakeOtherUsersMedia(EndToEndCase& c)
{
    const std::string theirs = c.CopyMedia("their-media");
    EXPECT_TRUE(testsupport::ExtendSampleProductSeed(
        theirs, 0, "    <property id=\"InstallNeedsReboot\" value=\"true\"/>"));
    return theirs;
}

/// A TMPDIR another user controls (theirs, writable by others without the sticky bit, or
/// below a folder of theirs) holding a link "QYX_setup.tmp" to media of theirs: a run from
/// media at a path over 140 characters, which reaches its media through a soft link, says
/// why it does not use that TMPDIR, uses the system's temporary folder (the case's stand-in
/// for /tmp) and links the media in a folder of its own there, which goes with the run;
/// nothing of the other user's is read or changed.
TEST(EndToEndTrustedTemp, ATemporaryFolderAnotherUserControlsIsNotUsed)
{
    testsupport::Watchdog watchdog(280);
    struct Row
    {
        const char* name;
        /// TMPDIR, relative to the case folder.
        const char* temporaryFolder;
        /// Makes it (the other user's media given) and answers why the rule refuses it.
        std::function<std::string(EndToEndCase&, const std::string&)> make;
        /// Giving entries to another user needs root.
        bool needsRoot;
    };
    const auto linkTheirMedia = [](const std::string& folder, const std::string& media) {
        fs::create_directory_symlink(media, folder + "/QYX_setup.tmp");
        if (IsRoot())
            GiveToOtherUser(folder + "/QYX_setup.tmp");
    };
    const Row rows[] = {
        {"another user's folder", "their-tmp",
         [&](EndToEndCase& c, const std::string& media) {
             const std::string folder = c.Folder().Sub("their-tmp");
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms(0755));
             linkTheirMedia(folder, media);
             GiveToOtherUser(folder);
             return folder + " (owner 65534, mode 0755) belongs to user 65534, neither this user nor root";
         },
         true},
        {"a shared folder without the sticky bit", "shared-tmp",
         [&](EndToEndCase& c, const std::string& media) {
             const std::string folder = c.Folder().Sub("shared-tmp");
             fs::create_directory(folder);
             linkTheirMedia(folder, media);
             fs::permissions(folder, fs::perms(0777));
             return folder + " (owner " + std::to_string(::geteuid()) +
                    ", mode 0777) is writable by its group or " + "by others";
         },
         false},
        {"a folder of this user's below another user's", "theirs/tmp",
         [&](EndToEndCase& c, const std::string& media) {
             const std::string above = c.Folder().Sub("theirs");
             fs::create_directories(above + "/tmp");
             fs::permissions(above, fs::perms(0755));
             linkTheirMedia(above + "/tmp", media);
             EXPECT_EQ(0, ::lchown(above.c_str(), OtherUser, OtherUser));
             return above + " (owner 65534, mode 0755) belongs to user 65534, neither this user nor root";
         },
         true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && !IsRoot())
            continue;
        EndToEndCase c(testsupport::SampleMediaFolder());
        const std::string theirMedia = MakeOtherUsersMedia(c);
        if (IsRoot())
            GiveToOtherUser(theirMedia);
        const std::string why = row.make(c, theirMedia);
        ASSERT_FALSE(HasFatalFailure());
        const std::string temporary = c.Folder().Sub(row.temporaryFolder);
        const std::string system = c.Folder().Sub("system-tmp");
        fs::create_directory(system);
        // The other user's media, and the folder of theirs (or the shared one) TMPDIR is in.
        const std::string top = c.Folder().Sub(fs::path(row.temporaryFolder).begin()->string());
        const Strings theirs = testsupport::FileListing(theirMedia);
        const Strings theirFolder = testsupport::FileListing(top);
        // Media at a path over 140 characters.
        c.CopyMedia(std::string(150, 'm'));
        c.Engine().SetEnvironment("TMPDIR", temporary);
        c.Engine().SetEnvironment("VELMORA_TEST_SYSTEM_TMPDIR", system);

        const EngineRun run = testsupport::InstallSample(c);
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(0, run.exitCode) << c.Explain(run);
        const std::string warning = "TMPDIR names " + temporary +
                                    ", which is not a folder this user may trust (" + why +
                                    "); using the system's temporary folder " + system + " instead.";
        EXPECT_NE(std::string::npos, run.err.find(warning)) << c.Explain(run);
        EXPECT_NE(std::string::npos, run.log.find("Product du dir = " + system + "/velmora-"))
            << c.Explain(run);
        EXPECT_EQ(Strings{}, LinesNaming(run.log, temporary + "/", "TMPDIR names ")) << c.Explain(run);
        EXPECT_TRUE(fs::is_regular_file(c.Root() + "setup")) << c.Explain(run);
        // Nothing of theirs changed, and the run's own folder went with the run.
        EXPECT_EQ("", testsupport::ListingChanges(theirs, testsupport::FileListing(theirMedia)));
        EXPECT_EQ("", testsupport::ListingChanges(theirFolder, testsupport::FileListing(top)));
        EXPECT_EQ(Strings{}, testsupport::FileListing(system)) << c.Explain(run);
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

/// Where the system's temporary folder, which a TMPDIR that cannot serve gives way to, fails
/// the rule too (here a stand-in for /tmp that others may write to without the sticky bit),
/// no temporary folder serves: the run ends 3 before it writes anything, and says why on
/// standard error, naming the folder, its owner and its mode.
TEST(EndToEndTrustedTemp, NoTemporaryFolderToTrustEndsTheRunBeforeAnyChange)
{
    testsupport::Watchdog watchdog(120);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const std::string shared = c.Folder().Sub("shared-tmp");
    const std::string system = c.Folder().Sub("system-tmp");
    for (const std::string& folder : {shared, system})
    {
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms(0777));
    }
    c.Engine().SetEnvironment("TMPDIR", shared);
    c.Engine().SetEnvironment("VELMORA_TEST_SYSTEM_TMPDIR", system);

    const EngineRun run = c.Engine().Run({"-q", "InstallDir=" + c.Root()});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(3, run.exitCode) << run.Describe() << "\n" << run.err;
    EXPECT_EQ("The temporary folder " + system + " is not a folder this user may trust: " + system +
                  " (owner " + std::to_string(::geteuid()) +
                  ", mode 0777) is writable by its group or by others.  Exiting...\n",
              run.err);
    EXPECT_TRUE(fs::is_empty(shared));
    EXPECT_TRUE(fs::is_empty(system));
    EXPECT_FALSE(fs::exists(c.Root()));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// Another user's dangling soft link at the name the run gave the link to its media
/// ("QYX_setup.tmp" in the temporary folder) takes nothing from a run from media at a path
/// over 140 characters: the run's link is in a folder of its own, and theirs stays as it
/// was.
TEST(EndToEndTrustedTemp, ADanglingLinkAtTheMediasLinkNameTakesNothingFromARun)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const std::string tmp = c.Folder().Sub("tmp");
    fs::create_symlink(c.Folder().Sub("nowhere"), tmp + "/QYX_setup.tmp");
    if (IsRoot())
        GiveToOtherUser(tmp + "/QYX_setup.tmp");
    const Strings before = testsupport::FileListing(tmp);
    c.CopyMedia(std::string(150, 'm'));

    const EngineRun run = testsupport::InstallSample(c);
    ASSERT_TRUE(run.exited) << c.Explain(run);
    EXPECT_EQ(0, run.exitCode) << c.Explain(run);
    EXPECT_EQ("", run.err) << c.Explain(run);
    EXPECT_NE(std::string::npos, run.log.find("Product du dir = " + tmp + "/velmora-")) << c.Explain(run);
    EXPECT_EQ(before, testsupport::FileListing(tmp)) << c.Explain(run);
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.Folder().Sub("nowhere"))));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// The names the log's folder takes from a clock that reads `when` in Greenwich time
/// ("%Y.%m.%d.%H.%M.%S", then with ".1" to ".9999").
Strings LogFolderNames(std::time_t when)
{
    std::tm clock = {};
    gmtime_r(&when, &clock);
    char text[32];
    std::strftime(text, sizeof text, "%Y.%m.%d.%H.%M.%S", &clock);
    Strings names{text};
    for (int n = 1; n < 10000; ++n)
        names.push_back(std::string(text) + "." + std::to_string(n));
    return names;
}

/// A POSIX time zone ("TZ") whose clock reads `ahead` seconds (0 to a day) past
/// Greenwich time.
std::string ZoneAhead(std::time_t ahead)
{
    char zone[32];
    std::snprintf(zone, sizeof zone, "VLM-%02ld:%02ld:%02ld", static_cast<long>(ahead / 3600),
                  static_cast<long>(ahead / 60 % 60), static_cast<long>(ahead % 60));
    return zone;
}

/// Every name the log's folder of a run without option -l may take in the shared
/// temporary folder is another user's soft link to a folder of theirs: the run says so,
/// logs in a folder of its own, installs, and writes through none of the links: their
/// folder keeps its files (no line written into it, its "InvocationData0/" not removed),
/// and no link of theirs is removed or moved into the install folder. The links take the
/// names of a few seconds of a clock half a day ahead, and the run reads that clock through
/// its time zone, set as it starts: however long a busy machine takes to make the links,
/// the run starts in the seconds they cover. A run whose start took longer than those
/// seconds is tried again with links for twice as many.
TEST(EndToEndTrustedTemp, LogFolderNamesAnotherUserTookAreNeitherFollowedNorMoved)
{
    testsupport::Watchdog watchdog(280);
    for (int seconds = 4; seconds <= 16; seconds *= 2)
    {
        SCOPED_TRACE(std::to_string(seconds) + " seconds of names taken");
        EndToEndCase c(testsupport::SampleMediaFolder());
        const std::string tmp = c.Folder().Sub("tmp");
        const std::string theirs = c.Folder().Sub("theirs");
        c.Folder().WriteFile("theirs/InvocationData0/notes.txt", "theirs");
        c.Folder().WriteFile("theirs/velmora.log", "their own log\n");
        if (IsRoot())
            GiveToOtherUser(theirs);
        const std::time_t first = std::time(nullptr) + 12 * 3600;
        for (std::time_t second = first; second < first + seconds; ++second)
        {
            for (const std::string& name : LogFolderNames(second))
            {
                const std::string link = tmp + "/" + name;
                ASSERT_EQ(0, ::symlink(theirs.c_str(), link.c_str())) << link;
                if (IsRoot())
                {
                    ASSERT_EQ(0, ::lchown(link.c_str(), OtherUser, OtherUser)) << link;
                }
            }
        }
        const Strings theirsBefore = testsupport::FileListing(theirs);
        const Strings tmpBefore = testsupport::FileListing(tmp);

        const std::time_t ahead = first - std::time(nullptr);
        ASSERT_GT(ahead, 0) << "making the links took half a day";
        c.Engine().SetEnvironment("TZ", ZoneAhead(ahead));
        const EngineRun run = c.Engine().Run({"-q", "InstallDir=" + c.Root()});
        ASSERT_TRUE(run.exited) << run.Describe() << "\n" << run.err;
        const std::string taken = "GetLogFilePath: Failed to create directory : " + tmp + "/";
        const std::size_t at = run.err.find(taken);
        if (at == std::string::npos && run.exitCode == 0 && seconds < 16)
            continue;
        EXPECT_EQ(0, run.exitCode) << run.Describe() << "\n" << run.err;
        ASSERT_NE(std::string::npos, at) << run.err;
        const std::string stamp = run.err.substr(at + taken.size(), 19);
        EXPECT_NE(
            std::string::npos,
            run.err.find("Writing the log into the run's own temporary folder instead: " + tmp + "/velmora-"))
            << run.err;
        // The log went into the install folder with the installation, under the clock's
        // name; nothing there is a link.
        const std::string logs = c.Root() + "InstallData/logs/";
        const std::string log = testsupport::ReadFile(logs + stamp + "/velmora.log");
        EXPECT_NE(std::string::npos, log.find("Resetting log file to permanent location: ")) << log;
        for (const std::string& entry : testsupport::FileListing(logs))
            EXPECT_EQ(std::string::npos, entry.find("->")) << entry;
        EXPECT_EQ("", testsupport::ListingChanges(theirsBefore, testsupport::FileListing(theirs)));
        EXPECT_EQ("", testsupport::ListingChanges(tmpBefore, testsupport::FileListing(tmp)));
        EXPECT_EQ(Strings{}, RunFolders(tmp));
        EXPECT_EQ("", c.ChangesBesideTheCase());
        return;
    }
}

/// An uninstallation whose temporary folder is on another file system than the install
/// folder (as a tmpfs /tmp is), with another user's dangling soft link at "velmora" there
/// (the engine copy's own name): the engine copy is copied into the run's own folder and
/// moved out from there, at once (no attempt repeated), and the uninstallation ends 0; the
/// link stays. The temporary folder is a tmpfs mounted in a mount namespace of the run's
/// own, which needs root.
TEST(EndToEndTrustedTemp, ARemovalAcrossFileSystemsPassesADanglingLinkAtItsCopysName)
{
    if (!IsRoot())
        GTEST_SKIP() << "mounting a file system in a namespace of the run's own needs root";
    const std::string unshare = "/usr/bin/unshare";
    if (!fs::exists(unshare))
        GTEST_SKIP() << "no " << unshare << " to run the engine in a mount namespace of its own";
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const EngineRun install = testsupport::InstallSample(c);
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);

    const std::string tmp = c.Folder().Sub("tmp");
    const std::string listing = c.Folder().Sub("tmpfs-listing");
    const std::string onTmpfs = c.Folder().WriteFile(
        "on-tmpfs", "#!/bin/sh\n"
                    "tmp=\"$1\"; listing=\"$2\"; shift 2\n"
                    "mount -t tmpfs -o mode=0700 velmora-tmp \"$tmp\" || exit 99\n"
                    "ln -s nowhere \"$tmp/velmora\" && chown -h 65534:65534 \"$tmp/velmora\" || exit 98\n"
                    "\"$@\"; code=$?\n"
                    "(cd \"$tmp\" && find . -mindepth 1 -printf '%P %l %u\\n' | sort) > \"$listing\"\n"
                    "exit $code\n");
    fs::permissions(onTmpfs, fs::perms::owner_all);
    const EngineRunner probe = c.Engine().ForBinary(unshare);
    const EngineRun probed =
        probe.Run({"--mount", "--propagation", "private", onTmpfs, tmp, listing, "/bin/true"});
    if (!probed.exited || probed.exitCode != 0)
        GTEST_SKIP() << "this system lets no process mount a file system of its own: " << probed.err;

    const EngineRun uninstall =
        probe.Run({"--mount", "--propagation", "private", onTmpfs, tmp, listing, c.Root() + "setup", "-l",
                   c.NewLogFolder(), "-q", "-u", testsupport::sample::ProductId});
    ASSERT_TRUE(uninstall.exited) << c.Explain(uninstall);
    EXPECT_EQ(0, uninstall.exitCode) << c.Explain(uninstall);
    EXPECT_EQ("", uninstall.err) << c.Explain(uninstall);
    const std::string log = testsupport::ReadFile(c.LastLogFolder() + "/velmora.log");
    EXPECT_NE(std::string::npos, log.find("across file systems; copying it there instead.")) << log;
    EXPECT_EQ(std::string::npos, log.find("Attempt #")) << log;
    EXPECT_FALSE(fs::exists(c.Root()));
    const Strings onTheTmpfs = testsupport::ReadLines(listing);
    for (const std::string& entry :
         {std::string("velmora nowhere nobody"), std::string("velmora.temp/Velmora  root")})
        EXPECT_NE(onTheTmpfs.end(), std::find(onTheTmpfs.begin(), onTheTmpfs.end(), entry))
            << entry << " not among:\n"
            << testsupport::ReadFile(listing);
    for (const std::string& entry : onTheTmpfs)
        EXPECT_NE(0u, entry.rfind("velmora-", 0)) << "the run's own folder went with the run: " << entry;
    const Strings values = testsupport::RunOnceValues(c.Folder());
    ASSERT_EQ(1u, values.size());
    EXPECT_NE(std::string::npos, values[0].find(tmp + "/velmora.temp/")) << values[0];
    EXPECT_EQ("", c.ChangesBesideTheCase());
}
} // namespace
} // namespace velmora_test_trusted_temp
