// The crash tests' hook in the real file system: a child counts its durable calls, lists
// them in its log and is killed just before the one VELMORA_TEST_STOP_AT_FILE_STEP names,
// or sees the one VELMORA_TEST_FAIL_AT_FILE_STEP names fail.
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/NamedLock.h"
#include "platform/Utf8Codec.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
/// The durable calls of the child below, as its log lists them (relative to the folder).
const std::vector<std::string> Steps = {
    "make folder <f>/data",    "create <f>/data/file-new", "write <f>/data/file-new",
    "flush <f>/data/file-new", "mode <f>/data/file-new",   "rename <f>/data/file-new to <f>/data/file",
    "remove <f>/data/file",
};

/// Runs `steps` in a child with the hook variables set to `stopAt` and `failAt` (each
/// unset when null) and a debug log in the folder; the child exits with what `steps`
/// answers. Answers the child's wait status, or -1 when it hung.
int InAChild(const testsupport::TempFolder& folder, const char* stopAt, const char* failAt,
             const std::function<int(Platform::IFileSystem&)>& steps)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        if (stopAt != nullptr)
            setenv("VELMORA_TEST_STOP_AT_FILE_STEP", stopAt, 1);
        if (failAt != nullptr)
            setenv("VELMORA_TEST_FAIL_AT_FILE_STEP", failAt, 1);
        const std::string log = folder.Sub("velmora.log");
        InstallLog::AddFileLogTarget(Platform::DecodeUtf8(log.c_str(), log.size()), true,
                                     InstallLog::ErrorLevel);
        _exit(steps(*Platform::GetFileSystem()));
    }
    int status = 0;
    return testsupport::WaitForChild(child, status) ? status : -1;
}

/// In a child with the stop variable set to `stopAt` (unset when null): takes a named lock,
/// makes a folder and a file, opens an existing file for writing, writes, flushes, changes
/// the mode, renames and removes it.
int RunStepsInAChild(const testsupport::TempFolder& folder, const char* stopAt)
{
    const std::string data = folder.Sub("data");
    return InAChild(folder, stopAt, nullptr, [&](Platform::IFileSystem& fileSystem) {
        Platform::NamedLock lock("file-steps");
        std::string failure;
        if (lock.TryLock(failure) != Platform::NamedLock::Result::Locked)
            return 2;
        if (fileSystem.MakeFolder(AT_FDCWD, data.c_str(), 0755) != 0)
            return 2;
        const int fd =
            fileSystem.Open(AT_FDCWD, (data + "/file-new").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        // Opening a file that is there, without emptying it, changes nothing on disk.
        const int again =
            fileSystem.Open(AT_FDCWD, (data + "/file-new").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0);
        if (fd < 0 || again < 0)
            return 2;
        fileSystem.Close(again);
        if (fileSystem.Write(fd, "whole", 5) != 5 || fileSystem.Flush(fd) != 0 ||
            fileSystem.ChangeMode(fd, 0644) != 0)
            return 2;
        fileSystem.Close(fd);
        if (fileSystem.Rename(AT_FDCWD, (data + "/file-new").c_str(), AT_FDCWD, (data + "/file").c_str()) !=
                0 ||
            fileSystem.Remove(AT_FDCWD, (data + "/file").c_str(), 0) != 0)
            return 2;
        return 0;
    });
}

/// The "File step" lines of the log (or the "File read" lines), the folder written "<f>".
std::vector<std::string> ListedSteps(const testsupport::TempFolder& folder,
                                     const std::string& series = "File step ")
{
    std::vector<std::string> steps;
    int expected = 1;
    for (const std::string& line : testsupport::ReadLines(folder.Sub("velmora.log")))
    {
        const std::string prefix = series + std::to_string(expected) + ": ";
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
        EXPECT_EQ(std::vector<std::string>(Steps.begin(), Steps.begin() + row.listed), ListedSteps(folder));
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
    } rows[] = {{"0", Steps.size()}, {"99", Steps.size()}, {"two", 0}, {"-1", 0}, {nullptr, 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.stopAt != nullptr ? row.stopAt : "unset");
        testsupport::TempFolder folder;
        const int status = RunStepsInAChild(folder, row.stopAt);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::vector<std::string> listed = ListedSteps(folder);
        EXPECT_EQ(std::vector<std::string>(Steps.begin(), Steps.begin() + row.listed), listed);
    }
}
/// In a child with the two variables set (unset when null): makes a folder and a file and
/// writes "a", "b" and "c" to it, going on past any failure. Writes the answer of each of
/// the five calls to "results" ("0", or the error number), one a line.
int WriteThreeTimesInAChild(const testsupport::TempFolder& folder, const char* failAt, const char* stopAt)
{
    return InAChild(folder, stopAt, failAt, [&](Platform::IFileSystem& fileSystem) {
        // Not through the seam: the report is no step of the child's.
        std::ofstream results(folder.Sub("results"));
        const auto report = [&](bool made) { results << (made ? 0 : errno) << std::endl; };
        const std::string data = folder.Sub("data");
        report(fileSystem.MakeFolder(AT_FDCWD, data.c_str(), 0755) == 0);
        const int fd =
            fileSystem.Open(AT_FDCWD, (data + "/file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        report(fd >= 0);
        for (const char* text : {"a", "b", "c"})
            report(fileSystem.Write(fd, text, 1) == 1);
        return 0;
    });
}

TEST(FileStepHook, FailsTheNamedDurableCallOnceWithItsErrorAndTheProcessGoesOn)
{
    const std::vector<std::string> steps = {"make folder <f>/data", "create <f>/data/file",
                                            "write <f>/data/file", "write <f>/data/file",
                                            "write <f>/data/file"};
    struct Row
    {
        const char* failAt;
        const char* stopAt;
        std::vector<std::string> results;
        const char* written;
        bool killed;
        const char* logged; ///< a line of the log: the failure, or the variable ignored
    } rows[] = {
        {"4", nullptr, {"0", "0", "0", "5", "0"}, "ac", false, "File step 4 fails with error 5 ("},
        {"4:28", nullptr, {"0", "0", "0", "28", "0"}, "ac", false, "File step 4 fails with error 28 ("},
        // A failure that persists fails every later call of its kind, and only those.
        {"4+:28", nullptr, {"0", "0", "0", "28", "28"}, "a", false, "File step 5 fails with error 28 ("},
        {"3+", nullptr, {"0", "0", "5", "5", "5"}, "", false, "File step 3 fails with error 5 ("},
        // Counted as the stop hook counts: the failure is step 4, the kill just before 5.
        {"4:28", "5", {"0", "0", "0", "28"}, "a", true, "File step 4 fails with error 28 ("},
        {"0", nullptr, {"0", "0", "0", "0", "0"}, "abc", false, ""},
        {"4:0", nullptr, {"0", "0", "0", "0", "0"}, "abc", false, "which names no file step; it is ignored."},
        {"4++", nullptr, {"0", "0", "0", "0", "0"}, "abc", false, "which names no file step; it is ignored."},
        {"four",
         nullptr,
         {"0", "0", "0", "0", "0"},
         "abc",
         false,
         "which names no file step; it is ignored."},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.failAt) +
                     (row.stopAt != nullptr ? std::string(" stop ") + row.stopAt : ""));
        testsupport::TempFolder folder;
        const int status = WriteThreeTimesInAChild(folder, row.failAt, row.stopAt);
        ASSERT_TRUE(row.killed ? WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL
                               : WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << status;
        EXPECT_EQ(row.results, testsupport::ReadLines(folder.Sub("results")));
        EXPECT_EQ(row.written, testsupport::ReadFile(folder.Sub("data/file")));
        // An ignored variable counts nothing; the failing step is listed like any other, and
        // so is the one the process is killed before.
        const bool ignored = std::string(row.logged).find("ignored") != std::string::npos;
        const std::size_t listed = row.results.size() + (row.killed ? 1 : 0);
        EXPECT_EQ(ignored ? std::vector<std::string>()
                          : std::vector<std::string>(steps.begin(), steps.begin() + listed),
                  ListedSteps(folder));
        const std::string log = testsupport::ReadFile(folder.Sub("velmora.log"));
        EXPECT_EQ(*row.logged != '\0',
                  log.find(*row.logged != '\0' ? row.logged : " fails with error ") != std::string::npos)
            << log;
    }
}
// A read is counted in a series of its own, so that naming one leaves the durable steps
// numbered as they were; it fails once, or, with "+", with every later read of its kind.
TEST(FileStepHook, FailsTheNamedReadInASeriesOfItsOwnOnceOrFromThereOn)
{
    const std::vector<std::string> reads = {"status <f>/file", "open <f>/file",   "read <f>/file",
                                            "read <f>/file",   "status <f>/file", "list <f>"};
    struct Row
    {
        const char* failAt;
        std::vector<std::string> results;
    } rows[] = {
        {"r0", {"0", "0", "0", "0", "0", "0"}},
        {"r3:5", {"0", "0", "5", "0", "0", "0"}},
        {"r1+:2", {"2", "0", "0", "0", "2", "0"}},
        {"r3+", {"0", "0", "5", "5", "0", "0"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.failAt);
        testsupport::TempFolder folder;
        const int status = InAChild(folder, nullptr, row.failAt, [&](Platform::IFileSystem& fileSystem) {
            std::ofstream results(folder.Sub("results")); // not through the seam
            const auto report = [&](bool made) { results << (made ? 0 : errno) << std::endl; };
            const std::string file = folder.Sub("file");
            const int made = fileSystem.Open(AT_FDCWD, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (made < 0 || fileSystem.Write(made, "data", 4) != 4)
                return 2;
            fileSystem.Close(made);
            struct stat info
            {
            };
            char buffer[8];
            report(fileSystem.Status(AT_FDCWD, file.c_str(), info, 0) == 0);
            const int fd = fileSystem.Open(AT_FDCWD, file.c_str(), O_RDONLY | O_CLOEXEC, 0);
            report(fd >= 0);
            report(fileSystem.ReadAt(fd, buffer, sizeof buffer, 0) == 4);
            report(fileSystem.Read(fd, buffer, sizeof buffer) == 4);
            report(fileSystem.Status(AT_FDCWD, file.c_str(), info, 0) == 0);
            const int list =
                fileSystem.Open(AT_FDCWD, folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
            std::vector<std::string> names;
            report(fileSystem.List(list, names) == 0);
            return 0;
        });
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(row.results, testsupport::ReadLines(folder.Sub("results")));
        EXPECT_EQ(std::vector<std::string>({"create <f>/file", "write <f>/file"}), ListedSteps(folder));
        // The open of the folder for its listing is a read too, the seventh.
        std::vector<std::string> listed = reads;
        listed.insert(listed.end() - 1, "open <f>");
        EXPECT_EQ(listed, ListedSteps(folder, "File read "));
    }
}

// A batch of flushes made together is counted as the one-by-one flushes would be: each a
// step, in the order given, before any is made; the one named fails alone, with its error,
// and the batch answers it, the others made.
TEST(FileStepHook, CountsEachFlushOfABatchInOrderAndFailsTheNamedOneAlone)
{
    const int files = 40; // enough for several threads, where the flushes wait on a disk
    testsupport::TempFolder folder;
    const int status = InAChild(folder, nullptr, "3:28", [&](Platform::IFileSystem& fileSystem) {
        std::vector<int> fds;
        for (int i = 0; i < files; ++i)
            fds.push_back(::open(folder.Sub("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC,
                                 0600)); // not through the seam: no step
        std::vector<int> errors(fds.size(), -1);
        const int answer = fileSystem.FlushAll(fds.data(), fds.size(), errors.data());
        std::ofstream results(folder.Sub("results"));
        results << answer << " " << errno << std::endl;
        for (const int error : errors)
            results << error << std::endl;
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> expected = {"-1 28"};
    std::vector<std::string> steps;
    for (int i = 0; i < files; ++i)
    {
        expected.push_back(i == 2 ? "28" : "0");
        steps.push_back("flush <f>/f" + std::to_string(i));
    }
    EXPECT_EQ(expected, testsupport::ReadLines(folder.Sub("results")));
    EXPECT_EQ(steps, ListedSteps(folder));
}
} // namespace
