// The engine's removal from the last install root, the start-up removal of what earlier
// runs left in the temporary folder, and the registry entries both depend on.
#include "velmora/main/EngineRemoval.h"

#include "platform/IFileSystem.h"
#include "platform/IRegistryStore.h"
#include "platform/InstallLog.h"
#include "setuplib/Registry.h"
#include "setuplib/StringConversion.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/ForwardingFileSystem.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/ScopedVariable.h"
#include "support/platform/TempFolder.h"
#include "velmora/main/TemporaryFolder.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/SqliteManifest.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Platform::RegistryResult;
using testsupport::Exists;

std::wstring ReadRunOnce(const std::wstring& name)
{
    std::wstring value;
    std::wstring error;
    ReadValueFromRegistry(HKEY_LOCAL_MACHINE, RunOnceRegistryKey, name, value, error);
    return value;
}

std::vector<std::wstring> RunOnceNames()
{
    std::vector<std::wstring> names;
    Platform::GetRegistryStore()->ListValueNames(HKEY_LOCAL_MACHINE, RunOnceRegistryKey, names);
    return names;
}

/// Passes every call on to the real file system, except that it plays two file systems
/// (renames from below one folder to below the other fail with EXDEV, as from a root
/// on disk to a temporary folder on tmpfs) and fails the removals of chosen paths
/// (given from the current folder, as whole-path removals are) a number of times.
class TwoVolumes final : public testsupport::ForwardingFileSystem
{
  public:
    TwoVolumes() : ForwardingFileSystem(Platform::GetRealFileSystem())
    {
    }

    std::string diskPrefix;
    std::string tmpfsPrefix;
    /// Path -> how many more removals of it fail, and with which error.
    std::map<std::string, std::pair<int, int>> failingRemovals;
    /// A folder made, as another user's run would, just before the first rename onto it.
    std::string takeBeforeRename;

    int Rename(int fromFolder, const char* from, int toFolder, const char* to) override
    {
        if (RefusesRename(fromFolder, from, toFolder, to))
            return -1;
        return m_next->Rename(fromFolder, from, toFolder, to);
    }
    int RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to) override
    {
        if (RefusesRename(fromFolder, from, toFolder, to))
            return -1;
        return m_next->RenameNoReplace(fromFolder, from, toFolder, to);
    }
    int Remove(int folder, const char* path, int flags) override
    {
        const auto failing = failingRemovals.find(path);
        if (folder == AT_FDCWD && failing != failingRemovals.end() && failing->second.first > 0)
        {
            --failing->second.first;
            errno = failing->second.second;
            return -1;
        }
        return m_next->Remove(folder, path, flags);
    }

    int crossDeviceRenames = 0;

  private:
    /// Takes the name first when asked to; true, with errno EXDEV, for a rename across the
    /// two file systems.
    bool RefusesRename(int fromFolder, const char* from, int toFolder, const char* to)
    {
        if (!takeBeforeRename.empty() && takeBeforeRename == to)
        {
            fs::create_directories(takeBeforeRename + "/other");
            takeBeforeRename.clear();
        }
        if (!diskPrefix.empty() && fromFolder == AT_FDCWD && toFolder == AT_FDCWD &&
            OnDifferentVolumes(from, to))
        {
            ++crossDeviceRenames;
            errno = EXDEV;
            return true;
        }
        return false;
    }
    bool Below(const std::string& path, const std::string& prefix) const
    {
        return path.compare(0, prefix.size(), prefix) == 0;
    }
    bool OnDifferentVolumes(const std::string& from, const std::string& to) const
    {
        return (Below(from, diskPrefix) && Below(to, tmpfsPrefix)) ||
               (Below(from, tmpfsPrefix) && Below(to, diskPrefix));
    }
};

/// A store that forwards to the test's store but fails every write.
class UnwritableStore final : public Platform::IRegistryStore
{
  public:
    explicit UnwritableStore(const boost::shared_ptr<Platform::IRegistryStore>& next) : m_next(next)
    {
    }
    RegistryResult OpenKey(RegistryRoot root, const std::wstring& keyPath) override
    {
        return m_next->OpenKey(root, keyPath);
    }
    RegistryResult ReadValue(RegistryRoot root, const std::wstring& keyPath, const std::wstring& name,
                             std::wstring& data) override
    {
        return m_next->ReadValue(root, keyPath, name, data);
    }
    RegistryResult CreateKey(RegistryRoot, const std::wstring&) override
    {
        return RegistryResult::StoreError;
    }
    RegistryResult WriteValue(RegistryRoot, const std::wstring&, const std::wstring&,
                              const std::wstring&) override
    {
        return RegistryResult::StoreError;
    }
    RegistryResult DeleteValue(RegistryRoot root, const std::wstring& keyPath,
                               const std::wstring& name) override
    {
        return m_next->DeleteValue(root, keyPath, name);
    }
    RegistryResult DeleteEmptyKey(RegistryRoot root, const std::wstring& keyPath) override
    {
        return m_next->DeleteEmptyKey(root, keyPath);
    }
    RegistryResult DeleteKey(RegistryRoot root, const std::wstring& keyPath) override
    {
        return m_next->DeleteKey(root, keyPath);
    }
    RegistryResult ListValueNames(RegistryRoot root, const std::wstring& keyPath,
                                  std::vector<std::wstring>& names) override
    {
        return m_next->ListValueNames(root, keyPath, names);
    }
    RegistryResult ListSubKeyNames(RegistryRoot root, const std::wstring& keyPath,
                                   std::vector<std::wstring>& names) override
    {
        return m_next->ListSubKeyNames(root, keyPath, names);
    }

  private:
    boost::shared_ptr<Platform::IRegistryStore> m_next;
};

/// A test folder "test/" with the temporary folder "test/tmp/" and the install root
/// "test/root/", inside a folder of its own that also holds "outside/", whose files
/// soft links in the root and the temporary folder point to. What lies beside "test/"
/// (the registry store apart) must never change.
class EngineRemoval : public ::testing::Test
{
  protected:
    EngineRemoval()
        : m_tmp(m_temp.Sub("test/tmp")), m_tmpdir("TMPDIR", m_tmp), m_root(m_temp.Sub("test/root/")),
          m_data(m_root + "InstallData/")
    {
        fs::create_directories(m_tmp);
        fs::create_directories(m_root);
        m_temp.WriteFile("outside/bystander.txt", "not the engine's");
        m_temp.WriteFile("outside/folder/inner.txt", "not the engine's either");
    }

    /// The install root of the last uninstall: both manifests open with their "-wal"
    /// files, the inventory, the DU cache (with a soft link out of the root), the logs,
    /// scratch files, the installed engine copy and the bootstrapper copy.
    void MakeRoot(bool withEngine = true)
    {
        for (const char* name : {"InstallManifest.sqlite", "WorkingManifest.sqlite"})
        {
            const boost::shared_ptr<IManifestDB> manifest = SqliteManifest::GetSqliteManifest(
                ToWideString(m_data + name), SqliteManifest::OpenOrCreate, L"suite-iv");
            ASSERT_TRUE(manifest);
            ManifestDURecord row;
            row.coreID = L"app";
            row.version = L"1.0";
            row.locale = L"core";
            row.objectModel = L"nu";
            row.revision = L"1";
            row.installed = 1;
            manifest->AddDURecord(row);
            m_manifests.push_back(manifest);
            ASSERT_TRUE(Exists(m_data + name + "-wal"));
        }
        Write("InstallData/inventory.txt", "app 1.0\r\n");
        Write("InstallData/InstallCache/x/1/seed.xml", "<seed/>");
        fs::create_directory_symlink(m_temp.Sub("outside/folder"), m_data + "InstallCache/x/1/outside");
        Write("InstallData/logs/ts/velmora.log", "a line\n");
        Write("InstallData/tmp/junk", "junk");
        fs::create_symlink(m_temp.Sub("outside/bystander.txt"), m_data + "tmp/link");
        if (withEngine)
        {
            Write("InstallData/velmora/Velmora", "engine");
            Write("InstallData/velmora/velmora.version", "42");
        }
        Write("setup", "launcher");
    }

    /// The root of MakeRoot again, with an empty temporary folder and no RunOnce value:
    /// the start of a case of a table.
    void MakeRootAgain()
    {
        fs::remove_all(m_root);
        fs::remove_all(m_tmp);
        fs::create_directories(m_tmp);
        Platform::GetRegistryStore()->DeleteKey(HKEY_LOCAL_MACHINE, RunOnceRegistryKey);
        MakeRoot();
    }

    void Write(const std::string& relative, const std::string& content)
    {
        m_temp.WriteFile("test/root/" + relative, content);
    }

    std::wstring Tmp(const std::string& relative = "") const
    {
        return ToWideString(m_tmp + "/" + relative);
    }

    /// Everything beside the test folder and the registry store.
    std::vector<std::string> Beside() const
    {
        std::vector<std::string> kept;
        for (const std::string& entry : testsupport::Snapshot(m_temp.Path()))
        {
            if (entry.rfind("test/", 0) != 0 && entry.rfind("registry/", 0) != 0)
                kept.push_back(entry);
        }
        return kept;
    }

    testsupport::TempFolder m_temp;
    std::string m_tmp;
    testsupport::ScopedVariable m_tmpdir;
    std::string m_root;
    std::string m_data;
    std::vector<boost::shared_ptr<IManifestDB>> m_manifests;
};

TEST_F(EngineRemoval, GetEngineTempFolderIsInTheTemporaryFolderWithoutATrailingSeparator)
{
    EXPECT_EQ(Tmp("velmora.temp"), SetupPathUtil::GetEngineTempFolder());
}

TEST_F(EngineRemoval, FullRemovalLeavesOnlyTheEngineInTheTemporaryFolderAndSchedulesItsDeletion)
{
    MakeRoot();
    const std::vector<std::string> beside = Beside();
    testsupport::LogCapture log;
    // The caller hears once the engine copy has left and before the bootstrapper copy goes.
    int engineCopyLeft = 0;
    bool setupStillThere = false;

    EXPECT_TRUE(SetupPathUtil::DeleteEngineTempFolders(ToWideString(m_root), [&] {
        ++engineCopyLeft;
        setupStillThere = Exists(m_root + "setup") && !Exists(m_data + "velmora");
    }));

    EXPECT_EQ(1, engineCopyLeft);
    EXPECT_TRUE(setupStillThere);
    EXPECT_FALSE(Exists(m_data));
    EXPECT_FALSE(Exists(m_root + "setup"));
    EXPECT_TRUE(Exists(m_root)) << "the root itself is the caller's";
    EXPECT_EQ((std::vector<std::string>{"velmora.temp/", "velmora.temp/.velmora-removal=",
                                        "velmora.temp/Velmora=engine", "velmora.temp/velmora.version=42"}),
              testsupport::Snapshot(m_tmp));
    EXPECT_EQ(std::vector<std::wstring>{L"DeleteQYXVelmora"}, RunOnceNames());
    EXPECT_EQ(L"cmd /c rmdir /s /q \"" + Tmp("velmora.temp/") + L"/\"", ReadRunOnce(L"DeleteQYXVelmora"));
    EXPECT_EQ(beside, Beside());
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    EXPECT_TRUE(log.Lines(InstallLog::WarnLevel).empty()) << log.Dump();
}

/// The temporary folder is shared: a name that holds anything (an earlier removal's
/// folder, a file, a soft link, dangling or not) is skipped for the next, also when it
/// was taken after the removal found it free; when all six are taken the engine copy is
/// deleted where it stands, nothing is scheduled, and no seventh name is made to serve.
TEST_F(EngineRemoval, TakesTheFirstFreeEngineTempFolderOrDeletesTheCopyWhenNoneIsFree)
{
    struct Case
    {
        const char* name;
        /// Entries put in the temporary folder first: a name ending in "/" is a folder,
        /// "->" a soft link to "outside/" (or nowhere), anything else a file.
        std::vector<std::string> taken;
        /// The name another user's run takes just before the move, "" for none.
        std::string takenMeanwhile;
        /// Where the engine copy goes ("" deleted in place).
        std::string removalFolder;
    };
    const Case cases[] = {
        {"an earlier removal's folder", {"velmora.temp/"}, "", "velmora.temp.1"},
        {"a dangling link and a file", {"velmora.temp->nowhere", "velmora.temp.1"}, "", "velmora.temp.2"},
        {"a name taken meanwhile", {}, "velmora.temp", "velmora.temp.1"},
        {"all six taken",
         {"velmora.temp/", "velmora.temp.1->nowhere", "velmora.temp.2->folder", "velmora.temp.3",
          "velmora.temp.4/", "velmora.temp.5/"},
         "",
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeRootAgain();
        for (const std::string& entry : c.taken)
        {
            const std::size_t arrow = entry.find("->");
            if (arrow != std::string::npos)
                fs::create_directory_symlink(m_temp.Sub("outside/" + entry.substr(arrow + 2)),
                                             m_tmp + "/" + entry.substr(0, arrow));
            else if (entry.back() == '/')
                m_temp.WriteFile("test/tmp/" + entry + "old", "an earlier run's");
            else
                m_temp.WriteFile("test/tmp/" + entry, "a file");
        }
        const std::vector<std::string> before = testsupport::Snapshot(m_tmp);
        const std::vector<std::string> beside = Beside();
        const auto volumes = boost::make_shared<TwoVolumes>();
        if (!c.takenMeanwhile.empty())
            volumes->takeBeforeRename = m_tmp + "/" + c.takenMeanwhile;
        testsupport::LogCapture log;
        bool engineCopyLeft = false;
        {
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, volumes);
            EXPECT_TRUE(
                SetupPathUtil::DeleteEngineTempFolders(ToWideString(m_root), [&] { engineCopyLeft = true; }));
        }

        EXPECT_TRUE(engineCopyLeft);
        EXPECT_FALSE(Exists(m_data)) << log.Dump();
        EXPECT_FALSE(Exists(m_root + "setup"));
        EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
        EXPECT_TRUE(log.Lines(InstallLog::WarnLevel).empty()) << log.Dump();
        EXPECT_EQ(beside, Beside());
        std::vector<std::string> after = testsupport::Snapshot(m_tmp);
        if (c.removalFolder.empty())
        {
            EXPECT_EQ(before, after);
            EXPECT_TRUE(RunOnceNames().empty());
            EXPECT_TRUE(log.Contains(InstallLog::InfoLevel,
                                     L"Every engine temp folder (" + Tmp("velmora.temp") +
                                         L" and its 5 numbered siblings) is taken; deleting the engine copy "
                                         L"where it stands: " +
                                         ToWideString(m_data) + L"velmora/"))
                << log.Dump();
            continue;
        }
        const std::string moved = c.removalFolder + "/Velmora=engine";
        EXPECT_NE(after.end(), std::find(after.begin(), after.end(), moved)) << moved;
        for (const std::string& entry : before)
            EXPECT_NE(after.end(), std::find(after.begin(), after.end(), entry)) << entry << " changed";
        EXPECT_EQ(L"cmd /c rmdir /s /q \"" + Tmp(c.removalFolder + "/") + L"/\"",
                  ReadRunOnce(L"DeleteQYXVelmora"));
    }
}

// The temporary folder on tmpfs and the root on disk: the engine copy (and a scratch
// folder that could not be removed) cannot be renamed there and is copied instead.
TEST_F(EngineRemoval, MovesAcrossFileSystemsToTheSameEndState)
{
    struct Case
    {
        const char* name;
        bool twoVolumes;
        bool scratchBusyOnce;
        /// Dangling soft links put into the temporary folder first, which stay.
        std::vector<std::string> links;
        std::vector<std::string> temporaryFolder;
    };
    const std::vector<std::string> engineOnly{"velmora.temp/",
                                              "velmora.temp/.velmora-removal=", "velmora.temp/Velmora=engine",
                                              "velmora.temp/velmora.version=42"};
    const std::vector<std::string> withScratch{
        "velmora.temp/", "velmora.temp/.velmora-removal=", "velmora.temp/Velmora=engine", "velmora.temp/tmp/",
        "velmora.temp/velmora.version=42"};
    std::vector<std::string> withLinks = engineOnly;
    for (const char* link : {"velmora->nowhere", "velmora.1->nowhere", "tmp->nowhere"})
        withLinks.push_back(link);
    const Case cases[] = {
        {"engine copy across", true, false, {}, engineOnly},
        {"engine copy and busy scratch folder across", true, true, {}, withScratch},
        {"busy scratch folder on one file system", false, true, {}, withScratch},
        // The names the copies took in the shared temporary folder, taken by another user.
        {"engine copy across past dangling links at its copies' names",
         true,
         false,
         {"velmora", "velmora.1", "tmp"},
         withLinks},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeRootAgain();
        for (const std::string& link : c.links)
            fs::create_symlink("nowhere", m_tmp + "/" + link);
        const std::vector<std::string> beside = Beside();
        const auto volumes = boost::make_shared<TwoVolumes>();
        if (c.twoVolumes)
        {
            volumes->diskPrefix = m_root;
            volumes->tmpfsPrefix = m_tmp + "/";
        }
        if (c.scratchBusyOnce)
            volumes->failingRemovals[m_data + "tmp"] = {1, EBUSY};
        testsupport::LogCapture log;
        {
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, volumes);
            SetupPathUtil::DeleteEngineTempFolders(ToWideString(m_root));
        }
        // As the run's end does.
        RemoveRunTemporaryFolder();

        EXPECT_EQ(c.twoVolumes ? 1 + (c.scratchBusyOnce ? 1 : 0) : 0, volumes->crossDeviceRenames);
        EXPECT_FALSE(Exists(m_data)) << log.Dump();
        EXPECT_FALSE(Exists(m_root + "setup"));
        std::vector<std::string> expected = c.temporaryFolder;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, testsupport::Snapshot(m_tmp));
        EXPECT_FALSE(log.Contains(L"Attempt #")) << log.Dump();
        EXPECT_EQ(L"cmd /c rmdir /s /q \"" + Tmp("velmora.temp/") + L"/\"", ReadRunOnce(L"DeleteQYXVelmora"));
        EXPECT_EQ(beside, Beside());
        // A busy scratch folder logs why it could not be removed; nothing else fails.
        EXPECT_FALSE(log.Contains(InstallLog::ErrorLevel, L"Could not")) << log.Dump();
        EXPECT_EQ(c.scratchBusyOnce, log.Contains(L"Moving install temp folder for delete: "));
    }
}

TEST_F(EngineRemoval, AFileThatCannotBeDeletedEndsUpInTheRemovalFolder)
{
    MakeRoot();
    const auto volumes = boost::make_shared<TwoVolumes>();
    volumes->failingRemovals[m_data + "inventory.txt"] = {1, EACCES};
    testsupport::LogCapture log;
    {
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   volumes);
        SetupPathUtil::DeleteEngineTempFolders(ToWideString(m_root));
    }

    EXPECT_TRUE(log.Contains(InstallLog::WarnLevel,
                             L"Could not delete file: " + ToWideString(m_data) + L"inventory.txt"));
    EXPECT_FALSE(Exists(m_data));
    EXPECT_EQ((std::vector<std::string>{
                  "velmora.temp/", "velmora.temp/.velmora-removal=", "velmora.temp/Velmora=engine",
                  "velmora.temp/inventory.txt=app 1.0\r\n", "velmora.temp/velmora.version=42"}),
              testsupport::Snapshot(m_tmp));
}

TEST_F(EngineRemoval, WithoutAnEngineCopyNothingIsScheduledAndTheBootstrapperStays)
{
    MakeRoot(false);
    testsupport::LogCapture log;
    bool engineCopyLeft = false;

    EXPECT_FALSE(
        SetupPathUtil::DeleteEngineTempFolders(ToWideString(m_root), [&] { engineCopyLeft = true; }));

    EXPECT_FALSE(engineCopyLeft);

    const std::wstring data = ToWideString(m_data);
    EXPECT_EQ((std::vector<std::wstring>{L"Could not move velmora to temp folder.",
                                         L"  Src folder:    " + data + L"velmora/",
                                         L"  Dest folder: " + Tmp("velmora.temp/")}),
              log.Lines(InstallLog::ErrorLevel));
    EXPECT_TRUE(RunOnceNames().empty());
    EXPECT_TRUE(Exists(m_root + "setup"));
    EXPECT_FALSE(Exists(m_data)) << "its folders were emptied, so it goes as far as it is empty";
    EXPECT_TRUE(testsupport::Snapshot(m_tmp).empty());
}

/// A removal whose move of the engine copy the disk refuses leaves the copy whole for the
/// next run, its empty folders included ("plat64" says that it runs 64-bit DUs), while the
/// emptied folders beside it go.
TEST_F(EngineRemoval, AnEngineCopyThatCannotLeaveStaysWholeWithItsEmptyFolders)
{
    MakeRoot();
    fs::create_directory(m_data + "velmora/plat64");
    fs::create_directories(m_data + "emptied/deeper");
    const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
    faults->FailCallOn("InstallData/velmora", Platform::FileOperation::Rename, 1, EIO);
    testsupport::LogCapture log;
    {
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   faults);
        EXPECT_FALSE(SetupPathUtil::DeleteEngineTempFolders(ToWideString(m_root)));
    }

    ASSERT_EQ(1, faults->CallsOn("InstallData/velmora", Platform::FileOperation::Rename));
    EXPECT_TRUE(fs::is_directory(m_data + "velmora/plat64"));
    EXPECT_EQ("engine", testsupport::ReadFile(m_data + "velmora/Velmora"));
    EXPECT_FALSE(Exists(m_data + "emptied"));
    EXPECT_TRUE(Exists(m_root + "setup"));
}

TEST_F(EngineRemoval, RefusesAnInstallDataFolderThatIsASoftLinkOrAnEmptyRoot)
{
    fs::create_directory_symlink(m_temp.Sub("outside/folder"), m_root + "InstallData");
    const std::vector<std::string> beside = Beside();
    testsupport::LogCapture log;

    EXPECT_FALSE(SetupPathUtil::DeleteEngineTempFolders(ToWideString(m_root)));
    EXPECT_FALSE(SetupPathUtil::DeleteEngineTempFolders(L""));

    EXPECT_EQ(beside, Beside());
    EXPECT_TRUE(Exists(m_root + "InstallData"));
    EXPECT_EQ(2u, log.Lines(InstallLog::ErrorLevel).size()) << log.Dump();
    EXPECT_TRUE(RunOnceNames().empty());
}

TEST_F(EngineRemoval, ScheduleEngineDeletionNamesTheValueAfterThoseTaken)
{
    struct Case
    {
        const char* name;
        std::map<std::wstring, std::wstring> existing;
        std::wstring expected;
    };
    const Case cases[] = {
        {"no value", {}, L"DeleteQYXVelmora"},
        {"two taken", {{L"DeleteQYXVelmora", L"a"}, {L"DeleteQYXVelmora1", L"b"}}, L"DeleteQYXVelmora2"},
        {"an empty one reused", {{L"DeleteQYXVelmora", L""}}, L"DeleteQYXVelmora"},
        {"a gap ends the search",
         {{L"DeleteQYXVelmora", L"a"}, {L"DeleteQYXVelmora2", L"c"}},
         L"DeleteQYXVelmora1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Platform::GetRegistryStore()->DeleteKey(HKEY_LOCAL_MACHINE, RunOnceRegistryKey);
        for (const auto& [name, value] : c.existing)
            Platform::GetRegistryStore()->WriteValue(HKEY_LOCAL_MACHINE, RunOnceRegistryKey, name, value);

        EXPECT_TRUE(SetupPathUtil::ScheduleEngineDeletion(L"the command"));

        EXPECT_EQ(L"the command", ReadRunOnce(c.expected));
        for (const auto& [name, value] : c.existing)
        {
            if (name != c.expected)
            {
                EXPECT_EQ(value, ReadRunOnce(name));
            }
        }
    }
}

TEST_F(EngineRemoval, ScheduleEngineDeletionReportsAValueItCannotWrite)
{
    testsupport::ScopedOverride<boost::shared_ptr<Platform::IRegistryStore>> store(
        Platform::SetRegistryStore, boost::make_shared<UnwritableStore>(Platform::GetRegistryStore()));
    testsupport::LogCapture log;

    EXPECT_FALSE(SetupPathUtil::ScheduleEngineDeletion(L"the command"));

    EXPECT_EQ((std::vector<std::wstring>{L"Failed to write RunOnce registry value to delete velmora.",
                                         L"WriteValueToRegistry:: failed to create registry key."}),
              log.Lines(InstallLog::ErrorLevel));
}

TEST_F(EngineRemoval, DeleteRegistryKeyDeletesTheInstalliverseKeyUnderBothRootsAndNothingElse)
{
    const std::wstring installer = InstallerRegistryKey;
    const boost::shared_ptr<Platform::IRegistryStore> registry = Platform::GetRegistryStore();
    for (const RegistryRoot root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    {
        registry->WriteValue(root, installer + L"\\suite-iv", L"LastTransactionPath", L"/opt/app/");
        registry->WriteValue(root, installer + L"\\suite-iv\\child", L"v", L"1");
        registry->WriteValue(root, installer + L"\\suite-iv2", L"Path", L"/opt/other/");
        registry->WriteValue(root, installer, L"kept", L"1");
    }
    testsupport::LogCapture log;

    SetupPathUtil::DeleteRegistryKey(L"suite-iv");

    for (const RegistryRoot root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    {
        SCOPED_TRACE(Platform::RegistryRootName(root));
        EXPECT_EQ(RegistryResult::KeyNotFound, registry->OpenKey(root, installer + L"\\suite-iv"));
        std::wstring value;
        EXPECT_EQ(RegistryResult::Ok, registry->ReadValue(root, installer + L"\\suite-iv2", L"Path", value));
        EXPECT_EQ(RegistryResult::Ok, registry->ReadValue(root, installer, L"kept", value));
    }
    EXPECT_TRUE(log.Lines(InstallLog::WarnLevel).empty()) << log.Dump();

    // Nothing left to delete under either root (a path-like name is only a key name):
    // nothing to say. An id that names no key of its own: a Warn line. Either way the
    // installer key with its sibling stays.
    const std::pair<std::wstring, bool> rows[] = {
        {L"suite-iv", false}, {L"../x", false}, {L"", true}, {L"a\\b", true}, {L"..\\suite-iv2", true}};
    for (const auto& [id, warns] : rows)
    {
        SCOPED_TRACE(ToUtf8String(id));
        log.Clear();
        SetupPathUtil::DeleteRegistryKey(id);
        EXPECT_EQ(warns, !log.Lines(InstallLog::WarnLevel).empty()) << log.Dump();
        std::wstring value;
        EXPECT_EQ(RegistryResult::Ok,
                  registry->ReadValue(HKEY_CURRENT_USER, installer + L"\\suite-iv2", L"Path", value));
        EXPECT_EQ(RegistryResult::Ok, registry->ReadValue(HKEY_LOCAL_MACHINE, installer, L"kept", value));
    }
}

/// Only what a run of the engine put among the six engine temp folders goes: a folder a
/// RunOnce value of the engine's names, or one holding the removal's marker; a user's
/// folder of that name stays. The values of folders that are gone go with them.
TEST_F(EngineRemoval, StaleEngineTempFoldersGoOnlyWhenTheEnginePutThemThere)
{
    const auto command = [this](const std::string& folder) {
        return L"cmd /c rmdir /s /q \"" + Tmp(folder + "/") + L"/\"";
    };
    const auto makeFolders = [&] {
        // The removal's own folder (marked), holding a link out of it that goes as a link.
        m_temp.WriteFile("test/tmp/velmora.temp/Velmora", "engine");
        m_temp.WriteFile("test/tmp/velmora.temp/.velmora-removal", "");
        fs::create_directory_symlink(m_temp.Sub("outside/folder"), m_tmp + "/velmora.temp/link");
        // Named by RunOnce values: a folder, and a link (no folder the engine put there:
        // it stays, and the value naming it goes).
        m_temp.WriteFile("test/tmp/velmora.temp.1/Velmora", "engine");
        fs::create_directory_symlink(m_temp.Sub("outside/folder"), m_tmp + "/velmora.temp.2");
        m_temp.WriteFile("test/tmp/velmora.temp.3/Velmora", "engine");
        m_temp.WriteFile("test/tmp/velmora.temp.3/.velmora-removal", "");
        // A user's folder of the name, and one that is no engine temp folder at all.
        m_temp.WriteFile("test/tmp/velmora.temp.4/notes.txt", "mine");
        m_temp.WriteFile("test/tmp/velmora.temp.6/.velmora-removal", "");
        Platform::IRegistryStore& store = *Platform::GetRegistryStore();
        store.WriteValue(HKEY_LOCAL_MACHINE, RunOnceRegistryKey, L"DeleteQYXVelmora",
                         command("velmora.temp.1"));
        store.WriteValue(HKEY_LOCAL_MACHINE, RunOnceRegistryKey, L"DeleteQYXVelmora1",
                         command("velmora.temp.2"));
        // The folder of this value is gone already.
        store.WriteValue(HKEY_LOCAL_MACHINE, RunOnceRegistryKey, L"DeleteQYXVelmora2",
                         command("velmora.temp.5"));
        store.WriteValue(HKEY_LOCAL_MACHINE, RunOnceRegistryKey, L"Other", command("velmora.temp.4"));
    };
    makeFolders();
    const std::vector<std::string> before = testsupport::Snapshot(m_tmp);
    const std::vector<std::string> beside = Beside();

    // Running from the third sibling (named in another letter case), or from a folder
    // inside the first: no folder is deleted, only the value whose folder is gone.
    for (const std::string engine : {"/VELMORA.TEMP.3/", "/velmora.temp.3", "/velmora.temp/sub/"})
    {
        SCOPED_TRACE(engine);
        testsupport::LogCapture log;
        SetupPathUtil::DeleteStaleEngineTempFolders(ToWideString(m_tmp + engine));
        EXPECT_TRUE(
            log.Contains(InstallLog::InfoLevel, L"Trying to delete currently running velmora. Skipping..."));
        EXPECT_EQ(before, testsupport::Snapshot(m_tmp));
        EXPECT_EQ((std::vector<std::wstring>{L"DeleteQYXVelmora", L"DeleteQYXVelmora1", L"Other"}),
                  RunOnceNames());
    }

    testsupport::LogCapture log;
    SetupPathUtil::DeleteStaleEngineTempFolders(ToWideString(m_root + "InstallData/velmora/"));
    EXPECT_EQ((std::vector<std::string>{"velmora.temp.2->" + m_temp.Sub("outside/folder"), "velmora.temp.4/",
                                        "velmora.temp.4/notes.txt=mine", "velmora.temp.6/",
                                        "velmora.temp.6/.velmora-removal="}),
              testsupport::Snapshot(m_tmp));
    EXPECT_EQ(std::vector<std::wstring>{L"Other"}, RunOnceNames());
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel,
                             L"Leaving " + Tmp("velmora.temp.4") + L": no run of the engine put it there."))
        << log.Dump();
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel,
                             L"Leaving " + Tmp("velmora.temp.2") +
                                 L": it is another user's or a soft link, no folder the engine put there."))
        << log.Dump();
    EXPECT_EQ(beside, Beside());
}

/// Another user's engine temp folder, even one holding the removal's marker or named by
/// a RunOnce value, is left as it is without an Error line: the temporary folder is
/// shared, and its removal could only fail (or, for root, take another user's files).
TEST_F(EngineRemoval, AnotherUsersEngineTempFolderIsLeftAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a folder of another owner needs root; this test runs as an ordinary user";
    m_temp.WriteFile("test/tmp/velmora.temp/Velmora", "engine");
    m_temp.WriteFile("test/tmp/velmora.temp/.velmora-removal", "");
    m_temp.WriteFile("test/tmp/velmora.temp.1/notes.txt", "theirs");
    for (const char* path : {"velmora.temp", "velmora.temp/Velmora", "velmora.temp/.velmora-removal",
                             "velmora.temp.1", "velmora.temp.1/notes.txt"})
        ASSERT_EQ(0, ::lchown((m_tmp + "/" + path).c_str(), 65534, 65534)) << path;
    Platform::GetRegistryStore()->WriteValue(HKEY_LOCAL_MACHINE, RunOnceRegistryKey, L"DeleteQYXVelmora",
                                             L"cmd /c rmdir /s /q \"" + Tmp("velmora.temp.1/") + L"/\"");
    const std::vector<std::string> before = testsupport::Snapshot(m_tmp);
    testsupport::LogCapture log;

    SetupPathUtil::DeleteStaleEngineTempFolders(ToWideString(m_root + "InstallData/velmora/"));

    EXPECT_EQ(before, testsupport::Snapshot(m_tmp));
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    EXPECT_TRUE(log.Lines(InstallLog::WarnLevel).empty()) << log.Dump();
    EXPECT_TRUE(RunOnceNames().empty()) << "the value named no folder of the engine's";
}
} // namespace
