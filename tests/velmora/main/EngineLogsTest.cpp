// The move of the engine's logs into the install root.
#include "velmora/main/EngineLogs.h"

#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "properties/InstallData.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace velmora_test_engine_logs
{
namespace
{
namespace fs = std::filesystem;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::Snapshot;

/// Drops the log files a test added, so no later test writes into a removed folder.
struct LogFilesClosed
{
    ~LogFilesClosed()
    {
        InstallLog::close();
    }
};

// ---- MoveLogToInstallDir.

/// A run's logs folder with the engine's files, logged to, under the test folder.
class MoveLogs : public ::testing::Test
{
  protected:
    MoveLogs() : m_installData(boost::make_shared<InstallData>(L"/engine/", L"/media/", nullptr))
    {
    }

    /// The logs folder <relative>/ with velmora.log (logged to), an invocation data
    /// folder, a prerequisite's and the manifest copy.
    void MakeLogs(const std::string& relative)
    {
        m_temp.WriteFile(relative + "/InvocationData0/args.txt", "a");
        m_temp.WriteFile(relative + "/InvocationDataprereq3/args.txt", "p");
        m_temp.WriteFile(relative + "/InstallManifest.sqlite", "copy");
        m_installData->SetLogsFolder(m_temp.WSub(relative + "/"));
        InstallLog::AddFileLogTarget(m_temp.WSub(relative + "/velmora.log"), false, InstallLog::ErrorLevel);
        InstallLog::Info(L"before the move");
    }

    /// The engine's files as found below a folder.
    std::vector<std::string> EngineFiles(const std::string& folder) const
    {
        std::vector<std::string> files;
        for (const std::string& entry : Snapshot(m_temp.Sub(folder)))
        {
            if (entry.rfind("velmora.log=", 0) != 0)
                files.push_back(entry);
        }
        return files;
    }

    const std::vector<std::string> m_engineFiles{"InstallManifest.sqlite=copy", "InvocationData0/",
                                                 "InvocationData0/args.txt=a", "InvocationDataprereq3/",
                                                 "InvocationDataprereq3/args.txt=p"};

    testsupport::TempFolder m_temp;
    LogFilesClosed m_closed;
    boost::shared_ptr<InstallData> m_installData;
};

TEST_F(MoveLogs, MovesTheEngineFilesAndLogsOnInTheMovedFile)
{
    MakeLogs("tmp/20240101");
    testsupport::LogCapture log;

    EXPECT_TRUE(SetupPathUtil::MoveLogToInstallDir(m_installData, m_temp.WSub("root/logs"), false));
    InstallLog::Info(L"after the move");

    EXPECT_FALSE(Exists(m_temp.Sub("tmp/20240101")));
    EXPECT_EQ(m_temp.WSub("root/logs/20240101/"), m_installData->GetLogsFolder());
    EXPECT_EQ(m_engineFiles, EngineFiles("root/logs/20240101"));
    const std::string moved = ReadFile(m_temp.Sub("root/logs/20240101/velmora.log"));
    EXPECT_LT(moved.find("before the move"), moved.find("Resetting log file to permanent location: "));
    EXPECT_LT(moved.find("Resetting log file to permanent location: "), moved.find("after the move"));
    EXPECT_TRUE(
        log.Contains(InstallLog::InfoLevel, L"New logs folder is: " + m_temp.WSub("root/logs/20240101/")));
}

/// Another run's logs folder of the same name (two runs started in the same second) is
/// never merged with this run's: the logs go to the next free name, the other folder
/// stays as it was.
TEST_F(MoveLogs, ANameAnotherRunsLogsHoldIsSkippedForTheNext)
{
    m_temp.WriteFile("root/logs/20240101/velmora.log", "another run's log\n");
    m_temp.WriteFile("root/logs/20240101/InstallManifest.sqlite", "another run's copy");
    m_temp.WriteFile("root/logs/20240101.1", "a file of that name");
    const std::vector<std::string> other = Snapshot(m_temp.Sub("root/logs"));
    MakeLogs("tmp/20240101");

    EXPECT_TRUE(SetupPathUtil::MoveLogToInstallDir(m_installData, m_temp.WSub("root/logs"), false));
    InstallLog::Info(L"after the move");

    EXPECT_EQ(m_temp.WSub("root/logs/20240101.2/"), m_installData->GetLogsFolder());
    EXPECT_EQ(m_engineFiles, EngineFiles("root/logs/20240101.2"));
    std::vector<std::string> kept;
    for (const std::string& entry : Snapshot(m_temp.Sub("root/logs")))
        if (entry.rfind("20240101.2/", 0) != 0)
            kept.push_back(entry);
    EXPECT_EQ(other, kept);
    EXPECT_NE(std::string::npos,
              ReadFile(m_temp.Sub("root/logs/20240101.2/velmora.log")).find("after the move"));
}

TEST_F(MoveLogs, AlreadyInPlaceClosesNothing)
{
    MakeLogs("root/logs/20240101");
    testsupport::LogCapture log;

    EXPECT_TRUE(SetupPathUtil::MoveLogToInstallDir(m_installData, m_temp.WSub("root/logs/"), false));
    InstallLog::Info(L"still logging");

    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Current logs folder is already in destination folder "
                                                    L"location : " +
                                                        m_temp.WSub("root/logs/20240101/")));
    EXPECT_NE(std::string::npos,
              ReadFile(m_temp.Sub("root/logs/20240101/velmora.log")).find("still logging"));
}

TEST_F(MoveLogs, LeavesAUsersFilesInTheFolderTheyNamed)
{
    m_temp.WriteFile("home/user/notes.txt", "mine");
    m_temp.WriteFile("home/user/Desktop/photo.jpg", "mine too");
    m_temp.WriteFile("home/user/InvocationDataOfMine/x", "mine as well");
    MakeLogs("home/user");

    EXPECT_TRUE(SetupPathUtil::MoveLogToInstallDir(m_installData, m_temp.WSub("root/logs/"), false));

    EXPECT_EQ((std::vector<std::string>{"Desktop/", "Desktop/photo.jpg=mine too", "InvocationDataOfMine/",
                                        "InvocationDataOfMine/x=mine as well", "notes.txt=mine"}),
              Snapshot(m_temp.Sub("home/user")));
    EXPECT_EQ(m_engineFiles, EngineFiles("root/logs/user"));
    EXPECT_TRUE(Exists(m_temp.Sub("root/logs/user/velmora.log")));
}

/// Entries of the engine's names the run cannot have made (a soft link, dangling or to a
/// folder elsewhere, and, where the test may make one, another user's folder) stay where
/// they are, and nothing is written or removed through a link.
TEST_F(MoveLogs, LeavesLinksAndAnotherUsersEntriesOfTheEnginesNames)
{
    m_temp.WriteFile("elsewhere/InvocationData0/theirs.txt", "theirs");
    MakeLogs("home/user");
    fs::remove_all(m_temp.Sub("home/user/InvocationData0"));
    fs::create_directory_symlink(m_temp.Sub("elsewhere/InvocationData0"),
                                 m_temp.Sub("home/user/InvocationData0"));
    fs::create_symlink(m_temp.Sub("nowhere"), m_temp.Sub("home/user/InvocationData7"));
    std::vector<std::string> left{"InvocationData0->" + m_temp.Sub("elsewhere/InvocationData0"),
                                  "InvocationData7->" + m_temp.Sub("nowhere")};
    if (::geteuid() == 0)
    {
        m_temp.WriteFile("home/user/InvocationData9/x", "another user's");
        ASSERT_EQ(0, ::chown(m_temp.Sub("home/user/InvocationData9").c_str(), 65534, 65534));
        left.insert(left.end(), {"InvocationData9/", "InvocationData9/x=another user's"});
    }
    const std::vector<std::string> elsewhere = Snapshot(m_temp.Sub("elsewhere"));
    testsupport::LogCapture log;

    EXPECT_TRUE(SetupPathUtil::MoveLogToInstallDir(m_installData, m_temp.WSub("root/logs/"), false));

    EXPECT_EQ(left, Snapshot(m_temp.Sub("home/user")));
    EXPECT_EQ(elsewhere, Snapshot(m_temp.Sub("elsewhere")));
    EXPECT_EQ((std::vector<std::string>{"InstallManifest.sqlite=copy", "InvocationDataprereq3/",
                                        "InvocationDataprereq3/args.txt=p"}),
              EngineFiles("root/logs/user"));
    EXPECT_TRUE(
        log.Contains(InstallLog::InfoLevel, L"Leaving " + m_temp.WSub("home/user/InvocationData7") +
                                                L" where it is: it is another user's or a soft link."))
        << log.Dump();
}

// A failed step takes every move back: the files stay where they were, and the log goes
// on in the old file.
TEST_F(MoveLogs, AFailedMoveLeavesTheFilesAndTheLogWhereTheyWere)
{
    struct Case
    {
        const char* name;
        std::string destination;
        int failingRename; ///< 0 for none
    };
    const Case cases[] = {
        {"unwritable destination", "blocker/logs", 0},
        {"second rename fails", "root/logs", 2},
        {"last rename fails", "root/logs", 4},
    };
    m_temp.WriteFile("blocker", "a file where a folder should be");
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string folder = "tmp/run" + std::to_string(++n);
        MakeLogs(folder);
        const std::vector<std::string> before = EngineFiles(folder);
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        if (c.failingRename != 0)
            faults->FailCall(Platform::FileOperation::Rename, c.failingRename, EACCES);
        testsupport::LogCapture log;
        {
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, faults);
            EXPECT_FALSE(
                SetupPathUtil::MoveLogToInstallDir(m_installData, m_temp.WSub(c.destination), false));
        }
        InstallLog::Info(L"logging goes on");

        EXPECT_EQ(before, EngineFiles(folder));
        EXPECT_EQ(m_temp.WSub(folder + "/"), m_installData->GetLogsFolder());
        EXPECT_FALSE(Exists(m_temp.Sub("root/logs/run" + std::to_string(n))));
        const std::string kept = ReadFile(m_temp.Sub(folder + "/velmora.log"));
        EXPECT_NE(std::string::npos, kept.find("Poco Exception while moving a file/folder."));
        EXPECT_NE(std::string::npos, kept.find("logging goes on"));
        EXPECT_TRUE(log.Contains(InstallLog::InfoLevel,
                                 L"Restore log file to location: " + m_temp.WSub(folder + "/velmora.log")));
        InstallLog::close();
    }
}

// The run's logs start in the temporary folder, often on tmpfs, and move to a root on
// disk: a rename there fails with EXDEV and each entry is copied instead.
TEST_F(MoveLogs, MovesAcrossFileSystemsByCopying)
{
    MakeLogs("tmp/20240101");
    // The renames of the four entries fail; those that put a folder's copy in place,
    // inside the destination, do not.
    const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
    for (const int call : {1, 2, 4, 6})
        faults->FailCall(Platform::FileOperation::Rename, call, EXDEV);
    {
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   faults);
        EXPECT_TRUE(SetupPathUtil::MoveLogToInstallDir(m_installData, m_temp.WSub("root/logs"), false));
    }
    EXPECT_EQ(6, faults->Calls(Platform::FileOperation::Rename));
    InstallLog::Info(L"after the move");

    EXPECT_FALSE(Exists(m_temp.Sub("tmp/20240101")));
    EXPECT_EQ(m_engineFiles, EngineFiles("root/logs/20240101"));
    for (const std::string& entry : Snapshot(m_temp.Sub("root/logs")))
        EXPECT_EQ(0u, entry.rfind("20240101/", 0)) << entry << " is left beside the logs folder";
    const std::string moved = ReadFile(m_temp.Sub("root/logs/20240101/velmora.log"));
    EXPECT_LT(moved.find("before the move"), moved.find("after the move"));
}

TEST_F(MoveLogs, AMissingLogsFolderIsRefused)
{
    m_installData->SetLogsFolder(m_temp.WSub("tmp/gone/"));
    testsupport::LogCapture log;

    EXPECT_FALSE(SetupPathUtil::MoveLogToInstallDir(m_installData, m_temp.WSub("root/logs"), false));

    EXPECT_EQ((std::vector<std::wstring>{L"Source logs folder doesn't exists " + m_temp.WSub("tmp/gone/")}),
              log.Lines(InstallLog::ErrorLevel));
}
} // namespace
} // namespace velmora_test_engine_logs
