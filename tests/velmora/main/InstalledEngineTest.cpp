#include "velmora/main/InstalledEngine.h"

#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/Sleep.h"
#include "properties/InstallData.h"
#include "setuplib/CurrentFolder.h"
#include "setuplib/FileChecksum.h"
#include "setuplib/StringConversion.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"
#include "support/properties/RecordingMessageDialogProvider.h"
#include "trust/EngineCopy.h"
#include "velmora/main/EngineCopyRecord.h"
#include "velmora/main/EngineUpdate.h"
#include "velmora/main/EngineVersions.h"
#include "velmora/main/InterruptedEngineUpdate.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::wstring> Texts;
typedef std::vector<std::string> Entries;

std::vector<int> g_sleeps;
void RecordSleep(int milliseconds)
{
    g_sleeps.push_back(milliseconds);
}

/// Records the pauses between copy attempts instead of waiting.
class NoPauses
{
  public:
    NoPauses() : m_override(SetSleepFunction, &RecordSleep)
    {
        g_sleeps.clear();
    }

  private:
    testsupport::ScopedOverride<SleepFunction> m_override;
};

/// The permission bits of a path, without following a soft link.
unsigned ModeOf(const std::string& path)
{
    struct stat status = {};
    EXPECT_EQ(0, ::lstat(path.c_str(), &status)) << path;
    return status.st_mode & 07777;
}

/// Sets the process's umask for the life of the object.
class ScopedUmask
{
  public:
    explicit ScopedUmask(mode_t mask) : m_previous(::umask(mask))
    {
    }
    ~ScopedUmask()
    {
        ::umask(m_previous);
    }

  private:
    mode_t m_previous;
};

/// The engine "Velmora" of that version: a program of this system (the stand-in engine),
/// as the check of a copy wants one, told apart by what follows it.
std::string EngineOf(int version)
{
    static const std::string program = testsupport::ReadFile(VELMORA_FIXTURE_STUB_ENGINE);
    return program + "engine " + std::to_string(version);
}

/// The record of an engine copy holding these files and folders (name and content, a
/// folder's name ending in "/", in the record's order), as WriteEngineCopyRecord writes it.
std::string RecordOf(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string record;
    for (const auto& entry : entries)
        record += (entry.first.back() == '/'
                       ? Trust::FolderRecordLine(entry.first.substr(0, entry.first.size() - 1))
                       : Trust::ChecksumLine(Trust::ChecksumBytes(entry.second), entry.first)) +
                  "\n";
    return record;
}

/// A temporary folder with install media ("media/": the launcher "setup" and the engine
/// folder "velmora/") and an install root ("root/") that may hold an installed engine copy.
class EngineFolders
{
  public:
    EngineFolders()
        : media(temp.WSub("media/")), root(temp.WSub("root/")),
          provider(boost::make_shared<testsupport::RecordingMessageDialogProvider>())
    {
        fs::create_directories(temp.Sub("root"));
    }

    /// The media's engine: "Velmora", its version file (none for a negative version),
    /// and "plat64" when it can run 64-bit DUs.
    void MakeMediaEngine(int version, bool can64 = true) const
    {
        temp.WriteFile("media/setup", "launcher " + std::to_string(version));
        MakeEngine("media/velmora", version, can64, true);
    }

    /// The root's installed engine copy, with its record as an update leaves it, and the
    /// launcher installed with it.
    void MakeInstalledEngine(int version, bool can64 = true, bool withExecutable = true) const
    {
        MakeEngine("root/InstallData/velmora", version, can64, withExecutable);
        EXPECT_TRUE(WriteEngineCopyRecord(temp.WSub("root/InstallData/velmora")));
        temp.WriteFile("root/setup", "launcher " + std::to_string(version));
    }

    /// The root's launcher, "" when there is none.
    std::string RootLauncher() const
    {
        return fs::exists(temp.Sub("root/setup")) ? testsupport::ReadFile(temp.Sub("root/setup")) : "";
    }

    boost::shared_ptr<InstallData> Data() const
    {
        return boost::make_shared<InstallData>(media + L"velmora/", media, provider);
    }

    /// The installed copy's entries, relative to "root/InstallData/".
    Entries InstalledFiles() const
    {
        return testsupport::Snapshot(temp.Sub("root/InstallData"));
    }

    testsupport::TempFolder temp;
    std::wstring media;
    std::wstring root;
    boost::shared_ptr<testsupport::RecordingMessageDialogProvider> provider;

  private:
    void MakeEngine(const std::string& folder, int version, bool can64, bool withExecutable) const
    {
        fs::create_directories(temp.Sub(folder));
        if (withExecutable)
            fs::permissions(temp.WriteFile(folder + "/Velmora", EngineOf(version)), fs::perms(0755));
        if (version >= 0)
            temp.WriteFile(folder + "/velmora.version", std::to_string(version) + "\n");
        if (can64)
            temp.WriteFile(folder + "/plat64/helper", "64-bit helper " + std::to_string(version));
    }
};

/// The installed copy after a successful update from media of that version (with the
/// files of an old engine it kept).
Entries UpdatedCopy(int version, bool oldLibraries = false)
{
    const std::string v = std::to_string(version);
    std::vector<std::pair<std::string, std::string>> files{{"plat64/", ""},
                                                           {"plat64/helper", "64-bit helper " + v},
                                                           {"Velmora", EngineOf(version)},
                                                           {"velmora.version", v + "\n"}};
    Entries entries{"velmora/", "velmora/Velmora=" + EngineOf(version), "velmora/plat64/",
                    "velmora/plat64/helper=64-bit helper " + v, "velmora/velmora.version=" + v + "\n"};
    if (oldLibraries)
    {
        files.insert(files.begin() + 2, {"plat64/xerces-c_2_7.so", "64-bit library"});
        files.push_back({"xerces-c_2_7.so", "library"});
        files.push_back({"XERCES27_LICENSE.txt", "licence"});
        entries.push_back("velmora/XERCES27_LICENSE.txt=licence");
        entries.push_back("velmora/plat64/xerces-c_2_7.so=64-bit library");
        entries.push_back("velmora/xerces-c_2_7.so=library");
    }
    entries.push_back("velmora/velmora.cksum=" + RecordOf(files));
    std::sort(entries.begin(), entries.end());
    return entries;
}

// ---- Versions.

TEST(ReadVersionNumberFromFile, ReadsAnIntAsAStreamDoes)
{
    testsupport::TempFolder temp;
    struct Case
    {
        const char* content;
        bool read;
        int version;
    };
    const Case cases[] = {
        {"7", true, 7},    {"  12\n", true, 12}, {"12abc", true, 12},       {"-3", true, -3},
        {"abc", false, 0}, {"", false, 0},       {"99999999999", false, 0}, {"\n\t 40 41", true, 40},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.content);
        int version = -100;
        EXPECT_EQ(row.read,
                  ReadVersionNumberFromFile(ToWideString(temp.WriteFile("v", row.content)), version));
        EXPECT_EQ(row.read ? row.version : -100, version);
    }

    int version = -100;
    EXPECT_FALSE(ReadVersionNumberFromFile(temp.WSub("missing"), version));
    fs::create_directories(temp.Sub("folder"));
    EXPECT_FALSE(ReadVersionNumberFromFile(temp.WSub("folder"), version));
    // A named pipe is not waited on.
    ASSERT_EQ(0, ::mkfifo(temp.Sub("pipe").c_str(), 0600));
    EXPECT_FALSE(ReadVersionNumberFromFile(temp.WSub("pipe"), version));
    EXPECT_EQ(-100, version);
}

TEST(IsEngine32BitOnly, OnlyAPlat64FolderMakesAnEngine64BitCapable)
{
    testsupport::TempFolder temp;
    fs::create_directories(temp.Sub("a/plat64"));
    temp.WriteFile("b/plat64", "a file");
    fs::create_directories(temp.Sub("c"));
    EXPECT_FALSE(IsEngine32BitOnly(temp.WSub("a/")));
    EXPECT_FALSE(IsEngine32BitOnly(temp.WSub("a")));
    EXPECT_TRUE(IsEngine32BitOnly(temp.WSub("b")));
    EXPECT_TRUE(IsEngine32BitOnly(temp.WSub("c")));
}

TEST(CheckMinimumEngineVersion, ComparesTheRunningEnginesOwnVersionWithTheMinimum)
{
    EngineFolders folders;
    folders.MakeMediaEngine(5);
    struct Case
    {
        std::wstring minimum;
        bool met;
        int shown;
    };
    const Case cases[] = {
        {L"5", true, 5}, {L"4", true, 4},   {L" +4x", true, 4},
        {L"", true, 0},  {L"-2", true, -2}, {L"6", false, 6},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(ToUtf8String(row.minimum));
        testsupport::LogCapture log;
        EXPECT_EQ(row.met, CheckMinimumEngineVersion(folders.Data(), row.minimum));
        EXPECT_EQ((Texts{L"Engine version check:", L"  Running engine version: 5",
                         L"  Minimum engine version: " + std::to_wstring(row.shown)}),
                  log.Lines(InstallLog::InfoLevel));
        if (!row.met)
        {
            EXPECT_EQ(
                (Texts{L"Minimum Velmora not met.  Minimum Version Required (inclusive) : 6.  Version of "
                       L"currently running velmora : 5 ."}),
                log.Lines(InstallLog::ErrorLevel));
        }
    }
}

TEST(CheckMinimumEngineVersion, LooksNeitherAtTheCurrentFolderNorPastAnUnreadableVersion)
{
    EngineFolders folders;
    folders.MakeMediaEngine(5);
    // An engine copy without a version below the current folder does not hide the
    // running engine's version.
    folders.temp.WriteFile("work/InstallData/velmora/Velmora", "engine");
    const std::wstring previous = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDir(folders.temp.WSub("work")));
    EXPECT_TRUE(CheckMinimumEngineVersion(folders.Data(), L"5"));
    ASSERT_TRUE(SetCurrentDir(previous));

    fs::remove(folders.temp.Sub("media/velmora/velmora.version"));
    testsupport::LogCapture log;
    EXPECT_FALSE(CheckMinimumEngineVersion(folders.Data(), L"1"));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"Currently installing Velmora version could not be "
                                                     L"determined from: " +
                                                         folders.media + L"velmora/velmora.version"));
    EXPECT_TRUE(log.Contains(L"  Running engine version: 0"));
}

// ---- Update of the installed engine copy.

TEST(UpdateInstalledEngine, DecidesUpdateAndRelaunchFromTheTwoVersions)
{
    enum class Installed
    {
        None,
        Version,
        ExecutableWithoutVersion,
    };
    struct Case
    {
        const char* name;
        Installed installed;
        int installedVersion;
        int running;
        bool checkOnly;
        bool relaunch;
        bool updated;
        const char* line;
    };
    const Case cases[] = {
        {"equal versions", Installed::Version, 5, 5, false, false, false,
         "No need to update installed velmora"},
        {"nothing installed", Installed::None, 0, 5, false, false, true,
         "Successfully updated installed velmora"},
        {"nothing installed, check only", Installed::None, 0, 5, true, false, false, nullptr},
        {"older copy", Installed::Version, 3, 5, false, false, true,
         "Successfully updated installed velmora"},
        {"newer copy", Installed::Version, 7, 5, false, true, false, "No need to update installed velmora"},
        {"newer copy, check only", Installed::Version, 7, 5, true, true, false, nullptr},
        // The copy's record lists a version file: without it the copy cannot be run, and
        // is put back.
        {"copy without version", Installed::ExecutableWithoutVersion, 0, 5, false, false, true,
         "Successfully updated installed velmora"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        EngineFolders folders;
        folders.MakeMediaEngine(row.running);
        if (row.installed == Installed::Version)
            folders.MakeInstalledEngine(row.installedVersion);
        else if (row.installed == Installed::ExecutableWithoutVersion)
            folders.MakeInstalledEngine(-1);
        const Entries before = folders.InstalledFiles();
        const std::string launcherBefore = folders.RootLauncher();

        testsupport::LogCapture log;
        bool relaunch = !row.relaunch;
        EXPECT_TRUE(UpdateInstalledEngine(folders.Data(), folders.root, relaunch, row.checkOnly));
        EXPECT_EQ(row.relaunch, relaunch);
        EXPECT_EQ(row.updated ? UpdatedCopy(row.running) : before, folders.InstalledFiles());
        EXPECT_EQ(row.updated ? "launcher " + std::to_string(row.running) : launcherBefore,
                  folders.RootLauncher());
        EXPECT_TRUE(log.Contains(L"Checking Installed Velmora Binaries..."));
        const int shownInstalled = row.installed == Installed::Version ? row.installedVersion : 0;
        const int shownRunning = row.installed == Installed::ExecutableWithoutVersion ? 0 : row.running;
        EXPECT_TRUE(log.Contains(L"  Installed engine version : " + std::to_wstring(shownInstalled)));
        EXPECT_TRUE(log.Contains(L"  Installing engine version: " + std::to_wstring(shownRunning)));
        if (row.line != nullptr)
        {
            EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, ToWideString(row.line))) << log.Dump();
        }
        else
        {
            EXPECT_FALSE(log.Contains(L"update installed velmora")) << log.Dump();
        }
        if (row.installed != Installed::Version)
        {
            EXPECT_TRUE(log.Contains(L"Installed Velmora version could not be determined from: " +
                                     folders.root + L"InstallData/velmora/velmora.version"));
        }
    }
}

/// A copy that is there but cannot be run, or that another user may have chosen, is put
/// back whatever its version says; a check only leaves it.
TEST(UpdateInstalledEngine, PutsBackACopyThatCannotBeRunWhateverItsVersion)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string& copy)> damage;
        std::wstring reason;
        bool needsRoot;
    };
    const Case cases[] = {
        {"its engine emptied", [](const std::string& copy) { fs::resize_file(copy + "Velmora", 0); },
         L"Velmora is not a program of this system: it is no ELF file", false},
        {"its engine cut short", [](const std::string& copy) { fs::resize_file(copy + "Velmora", 100); },
         L"Velmora is cut short or damaged", false},
        {"a script in its engine's place",
         [](const std::string& copy) {
             std::ofstream(copy + "Velmora", std::ios::trunc) << "#!/bin/sh\necho\n";
         },
         L"Velmora is not a program of this system", false},
        {"its engine changed at the same size",
         [](const std::string& copy) {
             std::fstream engine(copy + "Velmora", std::ios::in | std::ios::out | std::ios::binary);
             engine.seekp(-1, std::ios::end);
             engine.put('X');
         },
         L"Velmora is not the file the copy was made with", false},
        {"a file of it deleted", [](const std::string& copy) { fs::remove(copy + "plat64/helper"); },
         L"plat64/helper: No such file or directory", false},
        // The copy would run, but as an engine that cannot run 64-bit DUs.
        {"its folder plat64 deleted", [](const std::string& copy) { fs::remove_all(copy + "plat64"); },
         L"plat64: No such file or directory", false},
        {"a file of it changed",
         [](const std::string& copy) {
             std::ofstream(copy + "plat64/helper", std::ios::trunc) << "64-bit helpeR 5";
         },
         L"plat64/helper is not the file the copy was made with", false},
        {"its record deleted", [](const std::string& copy) { fs::remove(copy + "velmora.cksum"); },
         L"velmora.cksum is missing", false},
        {"its engine writable by others",
         [](const std::string& copy) { fs::permissions(copy + "Velmora", fs::perms(0757)); },
         L"Velmora (owner " + std::to_wstring(::geteuid()) +
             L", mode 0757) is writable by its group or by others",
         false},
        {"its engine another user's",
         [](const std::string& copy) { ASSERT_EQ(0, ::chown((copy + "Velmora").c_str(), 65534, 65534)); },
         L"Velmora (owner 65534, mode 0755) belongs to user 65534, neither this user nor root", true},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && ::geteuid() != 0)
            continue;
        EngineFolders folders;
        folders.MakeMediaEngine(5);
        folders.MakeInstalledEngine(5);
        row.damage(folders.temp.Sub("root/InstallData/velmora/"));
        const Entries damaged = folders.InstalledFiles();

        testsupport::LogCapture log;
        bool relaunch = true;
        EXPECT_TRUE(UpdateInstalledEngine(folders.Data(), folders.root, relaunch, true));
        EXPECT_EQ(damaged, folders.InstalledFiles());

        EXPECT_TRUE(UpdateInstalledEngine(folders.Data(), folders.root, relaunch, false));
        EXPECT_FALSE(relaunch);
        EXPECT_EQ(UpdatedCopy(5), folders.InstalledFiles());
        const Texts warnings = log.Lines(InstallLog::WarnLevel);
        ASSERT_EQ(1u, warnings.size()) << log.Dump();
        EXPECT_EQ(0u, warnings[0].find(L"The engine copy of the install root " + folders.root +
                                       L" cannot be run ("))
            << warnings[0];
        EXPECT_NE(std::wstring::npos, warnings[0].find(folders.root + L"InstallData/velmora/"))
            << warnings[0];
        EXPECT_NE(std::wstring::npos, warnings[0].find(row.reason)) << warnings[0];
        EXPECT_NE(std::wstring::npos, warnings[0].find(L"); putting the media's engine back."))
            << warnings[0];
        EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Successfully updated installed velmora"));
        EXPECT_EQ(L"", WhyEngineCopyUnusable(folders.root));
    }
}

/// A copy that cannot be run is put back only by an engine at least as new: one whose
/// version file names a newer version stays as it is, and the run is told to use newer
/// media. A newer copy that can be run takes the run over instead.
TEST(RefusesOlderEngineOverNewerCopy, NeverPutsAnOlderEngineInPlaceOfANewerCopy)
{
    const auto cutShort = [](const std::string& copy) { fs::resize_file(copy + "plat64/helper", 3); };
    const struct
    {
        const char* name;
        int installed;
        std::function<void(const std::string& copy)> damage;
        bool refused;
    } rows[] = {
        {"a newer copy cut short", 7, cutShort, true},
        {"a newer copy as it was made", 7, [](const std::string&) {}, false},
        {"a copy of the same version cut short", 5, cutShort, false},
        {"an older copy cut short", 3, cutShort, false},
        {"a newer copy whose version file is gone", 7,
         [](const std::string& copy) { fs::remove(copy + "velmora.version"); }, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EngineFolders folders;
        folders.MakeMediaEngine(5);
        folders.MakeInstalledEngine(row.installed);
        row.damage(folders.temp.Sub("root/InstallData/velmora/"));
        const Entries before = folders.InstalledFiles();

        testsupport::LogCapture log;
        EXPECT_EQ(row.refused, RefusesOlderEngineOverNewerCopy(folders.root, *folders.Data()));
        const std::wstring line = L"The engine copy of the install root " + folders.root +
                                  L" is version 7, newer than the engine of these media (version 5): an "
                                  L"older engine never takes its place. Run setup from installation media "
                                  L"whose engine is version 7 or newer.";
        EXPECT_EQ(row.refused, log.Contains(InstallLog::ErrorLevel, line)) << log.Dump();
        if (!row.refused)
            continue;
        // The update makes the same choice, whoever asks for it.
        bool relaunch = false;
        EXPECT_FALSE(UpdateInstalledEngine(folders.Data(), folders.root, relaunch, false));
        EXPECT_EQ(before, folders.InstalledFiles());
    }
}

TEST(UpdateInstalledEngine, RefusesToReplaceA64BitCapableCopyByA32BitOnlyEngine)
{
    EngineFolders folders;
    folders.MakeMediaEngine(6, false);
    folders.MakeInstalledEngine(5, true);
    testsupport::LogCapture log;
    bool relaunch = false;
    EXPECT_FALSE(UpdateInstalledEngine(folders.Data(), folders.root, relaunch, false));
    EXPECT_TRUE(
        log.Contains(InstallLog::ErrorLevel,
                     L"Updating to a 32-bit only engine is not allowed from a 32- and 64-bit engine."));
    EXPECT_TRUE(folders.InstalledFiles().end() != std::find(folders.InstalledFiles().begin(),
                                                            folders.InstalledFiles().end(),
                                                            "velmora/plat64/"))
        << log.Dump();
}

TEST(CopyEngineFiles, ReplacesTheCopyAndKeepsTheOldEnginesLibraries)
{
    for (const bool oldLibraries : {false, true})
    {
        SCOPED_TRACE(oldLibraries ? "with the old libraries" : "without them");
        EngineFolders folders;
        folders.MakeMediaEngine(6);
        folders.MakeInstalledEngine(5);
        folders.temp.WriteFile("root/InstallData/velmora/stale", "only in the old copy");
        if (oldLibraries)
        {
            folders.temp.WriteFile("root/InstallData/velmora/XERCES27_LICENSE.txt", "licence");
            folders.temp.WriteFile("root/InstallData/velmora/xerces-c_2_7.so", "library");
            folders.temp.WriteFile("root/InstallData/velmora/plat64/xerces-c_2_7.so", "64-bit library");
        }
        // Leftovers of an interrupted update.
        folders.temp.WriteFile("root/InstallData/velmora_temp/half", "half a copy");
        folders.temp.WriteFile("root/InstallData/velmora_old/old", "an older copy");

        testsupport::LogCapture log;
        EXPECT_TRUE(CopyEngineFiles(folders.media, folders.root));

        EXPECT_EQ(UpdatedCopy(6, oldLibraries), folders.InstalledFiles());
        EXPECT_EQ("launcher 6", testsupport::ReadFile(folders.temp.Sub("root/setup")));
        EXPECT_EQ(oldLibraries,
                  log.Contains(L"  Copying files from old velmora for backwards compatibility..."));
        EXPECT_EQ(L"Done updating velmora.", log.Lines(InstallLog::InfoLevel).back());
        EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    }
}

TEST(CopyEngineFilesDeathTest, NeedsBothFolders)
{
    EXPECT_VELMORA_ASSERT(CopyEngineFiles(L"", L"/root/"), testsupport::EscapeRegex("!baseSrcDir.empty ()"));
    EXPECT_VELMORA_ASSERT(CopyEngineFiles(L"/media/", L""),
                          testsupport::EscapeRegex("!baseDestDir.empty ()"));
}

TEST(CopyEngineFiles, LeavesTheCopyWritableByItsOwnerOnly)
{
    EngineFolders folders;
    folders.MakeMediaEngine(6);
    fs::permissions(folders.temp.Sub("media/velmora/Velmora"), fs::perms(0775));
    fs::permissions(folders.temp.Sub("media/velmora/plat64"), fs::perms(0777));
    fs::permissions(folders.temp.Sub("media/setup"), fs::perms(0757));
    const ScopedUmask umask(0);

    EXPECT_TRUE(CopyEngineFiles(folders.media, folders.root));
    EXPECT_EQ(0755u, ModeOf(folders.temp.Sub("root/InstallData/velmora")));
    EXPECT_EQ(0755u, ModeOf(folders.temp.Sub("root/InstallData/velmora/Velmora")));
    EXPECT_EQ(0755u, ModeOf(folders.temp.Sub("root/InstallData/velmora/plat64")));
    EXPECT_EQ(0755u, ModeOf(folders.temp.Sub("root/setup")));
}

/// A failed rename leaves the old copy in place (put back when it was set aside) and
/// nothing in "velmora_temp"; the next update replaces the copy.
TEST(CopyEngineFiles, AFailedRenameLeavesTheOldCopyInPlace)
{
    struct Case
    {
        const char* name;
        /// The swap fails with this error (EINVAL: the file system cannot swap; the two
        /// renames are made instead).
        int exchangeError;
        /// Then this rename call fails with EIO (0: none).
        int failedRename;
        const char* errorLine;
    };
    const Case cases[] = {
        {"the swap fails", EIO, 0, "    Can't rename: "},
        {"no swap; setting the old copy aside fails", EINVAL, 2, "    Can't renameTo: "},
        {"no swap; the new copy's rename fails", EINVAL, 3, "    Can't rename: "},
        // The swap is taken back: the old copy and its launcher stay together.
        {"the launcher's rename after the swap fails", 0, 2, "    Can't rename: "},
        {"no swap; the launcher's rename after the renames fails", EINVAL, 4, "    Can't rename: "},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        EngineFolders folders;
        folders.MakeMediaEngine(6);
        folders.MakeInstalledEngine(5);
        testsupport::LogCapture log;
        {
            const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
            if (row.exchangeError != 0)
                faults->FailCall(Platform::FileOperation::Rename, 1, row.exchangeError);
            if (row.failedRename != 0)
                faults->FailCall(Platform::FileOperation::Rename, row.failedRename, EIO);
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, faults);
            bool relaunch = false;
            EXPECT_FALSE(UpdateInstalledEngine(folders.Data(), folders.root, relaunch, false));
        }
        EXPECT_EQ(UpdatedCopy(5), folders.InstalledFiles());
        EXPECT_EQ("launcher 5", folders.RootLauncher());
        EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, ToWideString(row.errorLine))) << log.Dump();
        EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                                 L"Error updating installed version of the velmora. Aborting.."));

        bool relaunch = true;
        EXPECT_TRUE(UpdateInstalledEngine(folders.Data(), folders.root, relaunch, false));
        EXPECT_FALSE(relaunch);
        EXPECT_EQ(UpdatedCopy(6), folders.InstalledFiles());
        EXPECT_EQ("launcher 6", folders.RootLauncher());
    }
}

/// Where the file system cannot swap two folders, an update cut off between its two
/// renames leaves no installed copy: the next check of the root puts the new copy in
/// place when it is whole in "velmora_temp", else the old one back.
TEST(FinishInterruptedEngineUpdate, PutsTheWholeNewCopyOrTheOldOneInPlace)
{
    for (const bool newCopyWhole : {true, false})
    {
        SCOPED_TRACE(newCopyWhole ? "the new copy whole" : "no new copy");
        EngineFolders folders;
        folders.MakeMediaEngine(6);
        folders.MakeInstalledEngine(5);
        const std::string data = ToUtf8String(folders.root) + "InstallData/";
        if (newCopyWhole)
        {
            fs::create_directories(data + "velmora_temp");
            for (const fs::directory_entry& entry :
                 fs::directory_iterator(ToUtf8String(folders.media) + "velmora"))
                fs::copy(entry.path(), data + "velmora_temp/" + entry.path().filename().string(),
                         fs::copy_options::recursive);
            ASSERT_TRUE(WriteEngineCopyRecord(ToWideString(data + "velmora_temp")));
        }
        fs::rename(data + "velmora", data + "velmora_old");
        testsupport::LogCapture log;

        bool relaunch = true;
        EXPECT_TRUE(UpdateInstalledEngine(folders.Data(), folders.root, relaunch, true));
        EXPECT_FALSE(relaunch) << log.Dump();
        EXPECT_TRUE(log.Contains(InstallLog::WarnLevel, L"An update of the installed velmora was cut short"))
            << log.Dump();
        Entries installed;
        for (const std::string& entry : folders.InstalledFiles())
        {
            if (entry.compare(0, 8, "velmora/") == 0)
                installed.push_back(entry);
        }
        EXPECT_EQ(UpdatedCopy(newCopyWhole ? 6 : 5), installed);
    }
}

/// An update cut off after its swap left the new copy in place carrying the new launcher,
/// and the old copy in "velmora_temp": the next check of the root puts the launcher over
/// the old one and removes the old copy.
TEST(FinishInterruptedEngineUpdate, PutsTheLauncherTheNewCopyCarriesInPlace)
{
    EngineFolders folders;
    folders.MakeMediaEngine(6);
    folders.MakeInstalledEngine(5);
    const std::string data = ToUtf8String(folders.root) + "InstallData/";
    fs::rename(data + "velmora", data + "velmora_temp");
    fs::copy(ToUtf8String(folders.media) + "velmora", data + "velmora", fs::copy_options::recursive);
    EXPECT_TRUE(WriteEngineCopyRecord(ToWideString(data) + L"velmora"));
    fs::copy_file(ToUtf8String(folders.media) + "setup", data + "velmora/setup");
    testsupport::LogCapture log;

    bool relaunch = true;
    EXPECT_TRUE(UpdateInstalledEngine(folders.Data(), folders.root, relaunch, true));
    EXPECT_FALSE(relaunch) << log.Dump();
    EXPECT_TRUE(log.Contains(InstallLog::WarnLevel,
                             L"An update of the installed velmora was cut short before its launcher was in "
                             L"place; putting " +
                                 ToWideString(data) + L"velmora/setup in place as " + folders.root +
                                 L"setup"))
        << log.Dump();
    EXPECT_EQ(UpdatedCopy(6), folders.InstalledFiles());
    EXPECT_EQ("launcher 6", folders.RootLauncher());
}

// Each flush before the swap (each file and folder of the new copy, the launcher it
// carries included, never the whole file system) failed in turn: the update publishes
// nothing and the old copy and launcher stay.
TEST(CopyEngineFiles, AFailedFlushPublishesNothing)
{
    int failedBeforeTheSwap = 0;
    for (int n = 1; n <= 50; ++n)
    {
        SCOPED_TRACE(n);
        EngineFolders folders;
        folders.MakeMediaEngine(6);
        folders.MakeInstalledEngine(5);
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        faults->FailCall(Platform::FileOperation::Flush, n, EIO);
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   faults);
        testsupport::LogCapture log;
        const bool updated = CopyEngineFiles(folders.media, folders.root);
        EXPECT_EQ(0, faults->Calls(Platform::FileOperation::FlushFileSystem));
        if (faults->Calls(Platform::FileOperation::Rename) > 0)
            break; // the n-th flush came after the swap
        ++failedBeforeTheSwap;
        EXPECT_FALSE(updated);
        EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"    Can't copy: " + folders.media +
                                                             L"velmora to: " + folders.root +
                                                             L"InstallData/velmora_temp"));
        EXPECT_EQ(UpdatedCopy(5), folders.InstalledFiles());
        EXPECT_EQ("launcher 5", folders.RootLauncher());
    }
    // At least the copy's folder, its engine, its version file and the launcher it carries.
    EXPECT_GE(failedBeforeTheSwap, 4);
}

/// Every failed copy of an entry is tried again after a pause, whatever the failure, up
/// to twenty attempts; then the later entries are not copied.
TEST(CopyFilesAndMaybeUpdatePermissions, RetriesEveryFailureAndGivesUpAfterTwentyAttempts)
{
    struct Case
    {
        const char* name;
        int error; ///< of the first `failures` writes; 0: the first entry is missing
        int failures;
        bool copied;
        std::size_t attempts; ///< failed ones, each with its lines and a pause
    };
    const Case cases[] = {
        {"a disk error once", EIO, 1, true, 1},
        {"a full disk once", ENOSPC, 1, true, 1},
        {"a busy file, always", EBUSY, 20, false, 20},
        {"a missing source", 0, 0, false, 20},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        const std::wstring destination = temp.WSub("to");
        fs::create_directories(temp.Sub("to"));
        const std::wstring a = ToWideString(temp.WriteFile("from/a", "A"));
        temp.WriteFile("from/b/c", "C");
        const std::wstring first = row.error == 0 ? temp.WSub("from/missing") : a;
        const NoPauses pauses;
        g_sleeps.clear();
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        for (int n = 1; n <= row.failures; ++n)
            faults->FailCall(Platform::FileOperation::Write, n, row.error);
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   faults);
        testsupport::LogCapture log;

        EXPECT_EQ(row.copied, CopyFilesAndMaybeUpdatePermissions({first, temp.WSub("from/b")}, destination));
        EXPECT_EQ(row.attempts, log.Count(L"    Failed to copy: " + first + L" to: " + destination));
        EXPECT_EQ(L"CopyFilesAndMaybeUpdatePermissions(): Attempt #" + std::to_wstring(row.attempts) +
                      L" failed.",
                  log.Lines(InstallLog::WarnLevel).back());
        EXPECT_EQ(std::vector<int>(row.attempts, 1000), g_sleeps);
        if (row.copied)
            EXPECT_EQ((Entries{"a=A", "b/", "b/c=C"}), testsupport::Snapshot(temp.Sub("to")));
        else
        {
            EXPECT_EQ(L"    Couldn't copy: " + first + L" to: " + destination + L".  Giving up.",
                      log.Lines(InstallLog::ErrorLevel).back());
            EXPECT_TRUE(testsupport::Snapshot(temp.Sub("to")).empty()); // the later entry is not copied
        }
    }
    EXPECT_TRUE(CopyFilesAndMaybeUpdatePermissions({}, L"/nowhere/"));
}
} // namespace
