// Runs on an ordinary machine that several users and scripts share: runs started in the
// same second each log into a folder of their own, and a temporary folder that other users
// (or links) hold names in is used without touching what they hold.
#include "support/platform/EndToEndCase.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace velmora_test_shared_machine
{
namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::string> Strings;
using testsupport::EndToEndCase;
using testsupport::EngineRun;
using testsupport::Exists;

/// The names a run's log folder gets from the local time ("%Y.%m.%d.%H.%M.%S") for each
/// second from `from` to `to` seconds from now.
Strings TimeStampNames(int from, int to)
{
    Strings names;
    const std::time_t now = std::time(nullptr);
    for (int offset = from; offset <= to; ++offset)
    {
        const std::time_t when = now + offset;
        std::tm local = {};
        localtime_r(&when, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y.%m.%d.%H.%M.%S", &local);
        names.push_back(text);
    }
    return names;
}

/// The folders in `folder` that are not among `names`.
Strings FoldersBut(const std::string& folder, const Strings& names)
{
    Strings others;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && std::find(names.begin(), names.end(), name) == names.end())
            others.push_back(name);
    }
    std::sort(others.begin(), others.end());
    return others;
}

/// Two runs started in the same second (as a script runs the engine twice in a row) each
/// get a log folder of their own, in the temporary folder and in the install folder, where
/// another run's folder of the same name already is: no run writes into another's log, each
/// finds its own manifest copy in its own folder, and nothing reaches standard error.
TEST(EndToEndSharedMachine, RunsInTheSameSecondEachKeepALogFolderOfTheirOwn)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
    const std::string tmp = c.Folder().Sub("tmp") + "/";
    const std::string logs = c.Root() + "InstallData/logs/";
    // Every name the runs below may take from the clock is another run's already: in the
    // temporary folder the time stamp, in the install folder also the name with ".1".
    for (const std::string& name : TimeStampNames(-2, 60))
    {
        c.Folder().WriteFile("tmp/" + name + "/velmora.log", "another run's log\n");
        for (const std::string& logName : {name, name + ".1"})
        {
            c.Folder().WriteFile("root/InstallData/logs/" + logName + "/velmora.log", "another run's log\n");
            c.Folder().WriteFile("root/InstallData/logs/" + logName + "/InstallManifest.sqlite",
                                 "another copy");
        }
    }
    const Strings tmpBefore = testsupport::FileListing(tmp);
    const Strings logsBefore = testsupport::FileListing(logs);
    const Strings foldersBefore = FoldersBut(logs, {});
    const testsupport::EngineRunner launcher = c.Engine().ForBinary(c.Root() + "setup");

    Strings runFolders;
    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE(run);
        const EngineRun repair = launcher.Run({"-q", "-repair", testsupport::sample::ProductId});
        ASSERT_EQ(0, repair.exitCode) << c.Explain(repair);
        EXPECT_EQ("", repair.err) << c.Explain(repair);
        Strings made = FoldersBut(logs, foldersBefore);
        ASSERT_EQ(static_cast<std::size_t>(run), made.size()) << c.Explain(repair);
        for (const std::string& earlier : runFolders)
            made.erase(std::remove(made.begin(), made.end(), earlier), made.end());
        ASSERT_EQ(1u, made.size());
        const std::string own = made[0];
        runFolders.push_back(own);
        // ".1" in the temporary folder, and ".1" more in the install folder (".2" for the
        // second run when both started in the same second).
        EXPECT_TRUE(own.size() == 23 && own.compare(19, 3, ".1.") == 0 && (own[22] == '1' || own[22] == '2'))
            << own;
        const std::string log = testsupport::ReadFile(logs + own + "/velmora.log");
        EXPECT_NE(std::string::npos, log.find("Resetting log file to permanent location: ")) << log;
        EXPECT_EQ(std::string::npos, log.find("another run's log")) << log;
        EXPECT_GT(fs::file_size(logs + own + "/InstallManifest.sqlite"), 100u) << own;
        // The run's folder of the temporary folder went with its logs; the others stay.
        EXPECT_EQ(tmpBefore, testsupport::FileListing(tmp)) << c.Explain(repair);
    }
    Strings logsAfter;
    for (const std::string& entry : testsupport::FileListing(logs))
        if (entry.rfind(runFolders[0] + "/", 0) != 0 && entry.rfind(runFolders[1] + "/", 0) != 0)
            logsAfter.push_back(entry);
    EXPECT_EQ("", testsupport::ListingChanges(logsBefore, logsAfter));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// What the temporary folder holds at the engine's six names before the runs.
struct TakenNames
{
    const char* name;
    /// Makes the entries in the case's temporary folder ("<case>/tmp/").
    std::function<void(EndToEndCase&)> make;
    /// Where an uninstall moves the engine copy ("velmora.temp.1"); "" when it must
    /// delete it where it stands, every name being taken.
    const char* removalFolder;
};

/// The engine temp folders' names.
Strings EngineTempNames()
{
    Strings names{"velmora.temp"};
    for (int n = 1; n <= 5; ++n)
        names.push_back("velmora.temp." + std::to_string(n));
    return names;
}

/// An installation, an uninstall from the install folder's launcher and another
/// installation, with the temporary folder's names taken as the row says: each run ends 0
/// with nothing on standard error, what the row put there stays as it was, the uninstall
/// leaves the engine copy where the row says (with a RunOnce value naming it) or deletes it,
/// never under a seventh name, and the next start removes what the uninstall left.
void RunWithTakenNames(const TakenNames& row)
{
    SCOPED_TRACE(row.name);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const std::string tmp = c.Folder().Sub("tmp") + "/";
    row.make(c);
    const Strings taken = testsupport::FileListing(tmp);
    const Strings outside = testsupport::FileListing(c.Folder().Sub("outside"));

    const EngineRun install = testsupport::InstallSample(c);
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);
    EXPECT_EQ("", install.err) << c.Explain(install);
    EXPECT_EQ(taken, testsupport::FileListing(tmp));

    const EngineRun uninstall =
        c.RunLauncher(c.Root() + "setup", {"-q", "-u", testsupport::sample::ProductId});
    ASSERT_EQ(0, uninstall.exitCode) << c.Explain(uninstall);
    EXPECT_EQ("", uninstall.err) << c.Explain(uninstall);
    EXPECT_FALSE(Exists(c.Root())) << c.Explain(uninstall);
    EXPECT_FALSE(Exists(tmp + "velmora.temp.6")) << c.Explain(uninstall);
    const Strings values = testsupport::RunOnceValues(c.Folder());
    const std::string removal = row.removalFolder;
    if (removal.empty())
    {
        EXPECT_EQ(taken, testsupport::FileListing(tmp)) << c.Explain(uninstall);
        EXPECT_EQ(Strings{}, values);
        EXPECT_NE(std::string::npos, uninstall.log.find("deleting the engine copy where it stands: " +
                                                        c.Root() + "InstallData/velmora/"))
            << c.Explain(uninstall);
    }
    else
    {
        EXPECT_TRUE(fs::is_regular_file(tmp + removal + "/Velmora")) << c.Explain(uninstall);
        ASSERT_EQ(1u, values.size()) << c.Explain(uninstall);
        EXPECT_NE(std::string::npos, values[0].find(tmp + removal + "/")) << values[0];
    }

    const EngineRun next = testsupport::InstallSample(c);
    ASSERT_EQ(0, next.exitCode) << c.Explain(next);
    EXPECT_EQ("", next.err) << c.Explain(next);
    EXPECT_EQ(taken, testsupport::FileListing(tmp)) << c.Explain(next);
    EXPECT_EQ(Strings{}, testsupport::RunOnceValues(c.Folder()));
    EXPECT_EQ(outside, testsupport::FileListing(c.Folder().Sub("outside")));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// Soft links in the temporary folder, dangling or not, are nobody's to follow or remove:
/// a name a link holds is taken.
TEST(EndToEndSharedMachine, SoftLinksAtTheEnginesTemporaryNamesAreLeftAlone)
{
    testsupport::Watchdog watchdog(280);
    const auto link = [](EndToEndCase& c, const std::string& name, const std::string& target) {
        c.Folder().WriteFile("outside/folder/file.txt", "not the engine's");
        fs::create_directory_symlink(c.Folder().Sub(target), c.Folder().Sub("tmp/" + name));
    };
    const TakenNames rows[] = {
        {"a dangling link", [&](EndToEndCase& c) { link(c, "velmora.temp", "nowhere"); }, "velmora.temp.1"},
        {"links at all six names",
         [&](EndToEndCase& c) {
             for (const std::string& name : EngineTempNames())
                 link(c, name, name == "velmora.temp.3" ? "nowhere" : "outside/folder");
         },
         ""},
    };
    for (const TakenNames& row : rows)
        RunWithTakenNames(row);
}

/// A log folder of option -l on a full file system is named: the user learns which file
/// system is full, which need not be the temporary folder's. The full file system is a
/// 64 KiB tmpfs mounted over the folder in a user and mount namespace of the run's own
/// (nothing outside the run sees it), where the system lets a process make one.
TEST(EndToEndSharedMachine, ALogFolderOnAFullFileSystemIsNamed)
{
    testsupport::Watchdog watchdog(120);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const std::string full = c.Folder().Sub("full");
    fs::create_directories(full);
    const std::string onFull = c.Folder().WriteFile(
        "on-full",
        "#!/bin/sh\nmount -t tmpfs -o size=64k velmora-full \"$1\" || exit 99\nshift\nexec \"$@\"\n");
    fs::permissions(onFull, fs::perms::owner_all);
    const std::string unshare = "/usr/bin/unshare";
    const std::vector<std::string> namespaces{"--user", "--map-root-user", "--mount", onFull, full};
    if (!Exists(unshare))
        GTEST_SKIP() << "no " << unshare << " to run the engine in a mount namespace of its own";
    Strings probe = namespaces;
    probe.push_back("/bin/true");
    const EngineRun probed = c.Engine().ForBinary(unshare).Run(probe);
    if (!probed.exited || probed.exitCode != 0)
        GTEST_SKIP() << "this system lets no process mount a file system of its own: " << probed.err;

    Strings arguments = namespaces;
    for (const std::string& argument :
         {c.Media() + "setup", std::string("-q"), std::string("-l"), full, "InstallDir=" + c.Root()})
        arguments.push_back(argument);
    const EngineRun run = c.Engine().ForBinary(unshare).Run(arguments);
    ASSERT_TRUE(run.exited) << c.Explain(run);
    EXPECT_EQ(1, run.exitCode) << c.Explain(run);
    EXPECT_EQ("", testsupport::TextsOutOfOrder(run.err, {"Not enough free space in the tmp directory",
                                                         "The file system of the log folder " + full,
                                                         "has less than 5000000 bytes free."}))
        << run.err;
    EXPECT_FALSE(Exists(c.Root()));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// The uid and gid of the user "nobody": another user than the tests' root.
std::pair<uid_t, gid_t> Nobody()
{
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr ? std::make_pair(nobody->pw_uid, nobody->pw_gid)
                             : std::make_pair(65534u, 65534u);
}

/// Gives a folder and everything in it to another user.
void GiveToAnotherUser(const std::string& folder)
{
    const auto [user, group] = Nobody();
    ASSERT_EQ(0, ::lchown(folder.c_str(), user, group)) << folder;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        ASSERT_EQ(0, ::lchown(entry.path().c_str(), user, group)) << entry.path();
}

/// Another user's folders at the engine's names, one holding the marker of an engine
/// removal (the other user's own uninstall left it), are that user's: never removed,
/// never an Error line.
TEST(EndToEndSharedMachine, AnotherUsersEntriesAtTheEnginesTemporaryNamesAreLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making files of another owner needs root, and this suite runs as an ordinary user";
    testsupport::Watchdog watchdog(280);
    const auto othersRemoval = [](EndToEndCase& c, const std::string& name) {
        c.Folder().WriteFile("tmp/" + name + "/Velmora", "their engine");
        c.Folder().WriteFile("tmp/" + name + "/.velmora-removal", "");
        GiveToAnotherUser(c.Folder().Sub("tmp/" + name));
    };
    const TakenNames rows[] = {
        {"another user's removal folder", [&](EndToEndCase& c) { othersRemoval(c, "velmora.temp"); },
         "velmora.temp.1"},
        {"another user's folders at all six names",
         [&](EndToEndCase& c) {
             for (const std::string& name : EngineTempNames())
                 othersRemoval(c, name);
         },
         ""},
    };
    for (const TakenNames& row : rows)
        RunWithTakenNames(row);
}
} // namespace
} // namespace velmora_test_shared_machine
