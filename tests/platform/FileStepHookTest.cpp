// The crash tests' hook in the real file system: a child counts its durable calls, lists
// them in its log and is killed just before the one VELMORA_TEST_STOP_AT_FILE_STEP names.
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/NamedLock.h"
#include "platform/Utf8Codec.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
/// The durable calls of the child below, as its log lists them (relative to the folder).
const std::vector<std::string> kSteps = {
    "make folder <f>/data",    "create <f>/data/file-new", "write <f>/data/file-new",
    "flush <f>/data/file-new", "mode <f>/data/file-new",   "rename <f>/data/file-new to <f>/data/file",
    "remove <f>/data/file",
};

/// In a child with the variable set to `stopAt` (unset when null) and a debug log in
/// the folder: takes a named lock, makes a folder and a file, opens an existing file
/// for writing, writes, flushes, changes the mode, renames and removes it. Answers the
/// child's wait status, or -1 when it hung.
int RunStepsInAChild(const testsupport::TempFolder& folder, const char* stopAt)
{
    const std::string data = folder.Sub("data");
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        if (stopAt != nullptr)
            setenv("VELMORA_TEST_STOP_AT_FILE_STEP", stopAt, 1);
        const std::string log = folder.Sub("velmora.log");
        InstallLog::AddFileLogTarget(Platform::DecodeUtf8(log.c_str(), log.size()), true,
                                     InstallLog::ErrorLevel);
        Platform::IFileSystem& fileSystem = *Platform::GetFileSystem();
        Platform::NamedLock lock("file-steps");
        std::string failure;
        if (lock.TryLock(failure) != Platform::NamedLock::Result::Locked)
            _exit(2);
        if (fileSystem.MakeFolder(AT_FDCWD, data.c_str(), 0755) != 0)
            _exit(2);
        const int fd =
            fileSystem.Open(AT_FDCWD, (data + "/file-new").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        // Opening a file that is there, without emptying it, changes nothing on disk.
        const int again =
            fileSystem.Open(AT_FDCWD, (data + "/file-new").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0);
        if (fd < 0 || again < 0)
            _exit(2);
        fileSystem.Close(again);
        if (fileSystem.Write(fd, "whole", 5) != 5 || fileSystem.Flush(fd) != 0 ||
            fileSystem.ChangeMode(fd, 0644) != 0)
            _exit(2);
        fileSystem.Close(fd);
        if (fileSystem.Rename(AT_FDCWD, (data + "/file-new").c_str(), AT_FDCWD, (data + "/file").c_str()) !=
                0 ||
            fileSystem.Remove(AT_FDCWD, (data + "/file").c_str(), 0) != 0)
            _exit(2);
        _exit(0);
    }
    int status = 0;
    return testsupport::WaitForChild(child, status) ? status : -1;
}

/// The "File step" lines of the log, the folder written "<f>".
std::vector<std::string> ListedSteps(const testsupport::TempFolder& folder)
{
    std::vector<std::string> steps;
    int expected = 1;
    for (const std::string& line : testsupport::ReadLines(folder.Sub("velmora.log")))
    {
        const std::string prefix = "File step " + std::to_string(expected) + ": ";
        const std::size_t at = line.find(prefix);
        if (at == std::string::npos)
            continue;
        std::string step = line.substr(at + prefix.size());
        for (std::size_t found = step.find(folder.Path()); found != std::string::npos;
             found = step.find(folder.Path()))
            step.replace(found, folder.Path().size(), "<f>");
        steps.push_back(step);
        ++expected;
    }
    return steps;
}

TEST(FileStepHook, KillsTheProcessJustBeforeTheNamedDurableCall)
{
    struct Row
    {
        const char* stopAt;
        std::size_t listed;
        bool renamed;
    } rows[] = {{"6", 6, false}, {"7", 7, true}, {"1", 1, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.stopAt);
        testsupport::TempFolder folder;
        const int status = RunStepsInAChild(folder, row.stopAt);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(std::vector<std::string>(kSteps.begin(), kSteps.begin() + row.listed), ListedSteps(folder));
        // The named call was not made; the one before it was.
        EXPECT_EQ(row.renamed, testsupport::ReadFile(folder.Sub("data/file")) == "whole");
        EXPECT_EQ(row.listed == 6, testsupport::ReadFile(folder.Sub("data/file-new")) == "whole");
        EXPECT_EQ(row.listed > 1, access(folder.Sub("data").c_str(), F_OK) == 0);
    }
}

TEST(FileStepHook, ZeroListsEveryStepAndStopsNowhereAndOtherTextsCountNothing)
{
    struct Row
    {
        const char* stopAt;
        std::size_t listed;
    } rows[] = {{"0", kSteps.size()}, {"99", kSteps.size()}, {"two", 0}, {"-1", 0}, {nullptr, 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.stopAt != nullptr ? row.stopAt : "unset");
        testsupport::TempFolder folder;
        const int status = RunStepsInAChild(folder, row.stopAt);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::vector<std::string> listed = ListedSteps(folder);
        EXPECT_EQ(std::vector<std::string>(kSteps.begin(), kSteps.begin() + row.listed), listed);
    }
}
} // namespace
