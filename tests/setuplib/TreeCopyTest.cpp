#include "setuplib/detail/TreeCopy.h"

#include "FileSystemFixtures.h"
#include "platform/IFileSystem.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/ForwardingFileSystem.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"

#include <Poco/Exception.h>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmora_test_tree_copy
{
namespace
{
namespace fs = std::filesystem;
using fstest::Snapshot;

mode_t ModeOf(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

TEST(TreeCopy, OverlayReplacesSameNamedEntriesAndKeepsTheOthers)
{
    testsupport::TempFolder temp;
    fstest::MakeSampleTree(temp.Sub("target"), "old");
    temp.WriteFile("target/a/kept.txt", "kept");
    fs::create_directory_symlink("a", temp.Sub("target/link"));
    temp.WriteFile("source/a/one.txt", "new one");
    temp.WriteFile("source/a/c/three.txt", "new three");
    temp.WriteFile("source/added.txt", "added");
    fs::create_directory_symlink("a/b", temp.Sub("source/link"));
    chmod(temp.Sub("source/a/one.txt").c_str(), 0751);
    chmod(temp.Sub("source/a").c_str(), 0700);
    chmod(temp.Sub("target/a").c_str(), 0750);

    OverlayFolderTree(temp.Sub("source"), temp.Sub("target"));

    EXPECT_EQ((std::vector<std::string>{"a/", "a/b/", "a/b/two.txt=old two", "a/c/",
                                        "a/c/three.txt=new three", "a/kept.txt=kept", "a/one.txt=new one",
                                        "added.txt=added", "link->a/b", "top.txt=old top"}),
              Snapshot(temp.Sub("target")));
    EXPECT_EQ(0751u, ModeOf(temp.Sub("target/a/one.txt")));
    // A merged folder keeps the target's mode.
    EXPECT_EQ(0750u, ModeOf(temp.Sub("target/a")));
}

// A copy the engine makes is never writable by its group or others, whatever the source
// allowed (media assembled under umask 002): the other bits stay the source's.
TEST(TreeCopy, ACopyIsNeverWritableByItsGroupOrOthers)
{
    testsupport::TempFolder temp;
    temp.WriteFile("source/data.txt", "data");
    temp.WriteFile("source/bin/tool", "tool");
    chmod(temp.Sub("source/data.txt").c_str(), 0664);
    chmod(temp.Sub("source/bin/tool").c_str(), 0777);
    chmod(temp.Sub("source/bin").c_str(), 0775);
    chmod(temp.Sub("source").c_str(), 0757);

    CopyFolderTree(temp.Sub("source"), temp.Sub("copy"));
    fs::create_directory(temp.Sub("target"));
    OverlayFolderTree(temp.Sub("source"), temp.Sub("target"));

    for (const char* made : {"copy", "target"})
    {
        SCOPED_TRACE(made);
        const std::string folder = temp.Sub(made);
        EXPECT_EQ(0644u, ModeOf(folder + "/data.txt"));
        EXPECT_EQ(0755u, ModeOf(folder + "/bin/tool"));
        EXPECT_EQ(0755u, ModeOf(folder + "/bin"));
    }
    EXPECT_EQ(0755u, ModeOf(temp.Sub("copy")));
}

// Files and folders are made with their modes, which are set again only where making them
// did not give them exactly: each copy has its source's modes whatever the umask, and no
// copied folder takes the set-group-id bit of the folder it is made in.
TEST(TreeCopy, ACopyHasItsSourcesModesWhateverTheUmaskOrTheFolderItIsMadeIn)
{
    struct Row
    {
        const char* name;
        mode_t umask;
        mode_t parentMode;
    } rows[] = {
        {"a umask that takes none of the bits", 022, 0755},
        {"a umask that takes bits away", 077, 0755},
        {"a folder handing on its set-group-id bit", 022, 02755},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        temp.WriteFile("source/data.txt", "data");
        temp.WriteFile("source/bin/tool", "tool");
        temp.WriteFile("source/shared/note.txt", "note");
        chmod(temp.Sub("source/bin/tool").c_str(), 0755);
        chmod(temp.Sub("source/shared").c_str(), 02750);
        fs::create_directory(temp.Sub("parent"));
        chmod(temp.Sub("parent").c_str(), row.parentMode);
        fs::create_directory(temp.Sub("parent/target"));

        const mode_t old = ::umask(row.umask);
        CopyFolderTree(temp.Sub("source"), temp.Sub("parent/copy"));
        OverlayFolderTree(temp.Sub("source"), temp.Sub("parent/target"));
        ::umask(old);

        EXPECT_EQ(0755u, ModeOf(temp.Sub("parent/copy")));
        for (const char* made : {"parent/copy", "parent/target"})
        {
            SCOPED_TRACE(made);
            const std::string folder = temp.Sub(made);
            EXPECT_EQ(0644u, ModeOf(folder + "/data.txt"));
            EXPECT_EQ(0755u, ModeOf(folder + "/bin"));
            EXPECT_EQ(0755u, ModeOf(folder + "/bin/tool"));
            EXPECT_EQ(02750u, ModeOf(folder + "/shared"));
            EXPECT_EQ(0644u, ModeOf(folder + "/shared/note.txt"));
        }
    }
}

TEST(TreeCopy, OverlayRefusesToReplaceAFolderByAFileOrAFileByAFolder)
{
    struct Case
    {
        const char* name;
        const char* sourceFile; // written in the source; the target holds the other kind
        const char* targetFile;
    } cases[] = {
        {"a file where the target has a folder", "a", "a/inside.txt"},
        {"a folder where the target has a file", "a/inside.txt", "a"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        temp.WriteFile(std::string("source/") + row.sourceFile, "new");
        temp.WriteFile(std::string("target/") + row.targetFile, "old");
        const std::vector<std::string> before = Snapshot(temp.Sub("target"));

        EXPECT_THROW(OverlayFolderTree(temp.Sub("source"), temp.Sub("target")), Poco::FileException);
        EXPECT_EQ(before, Snapshot(temp.Sub("target")));
    }
}
// Where the kernel cannot copy between the two files (EXDEV, as across some file systems),
// the rest of the copy goes through a buffer, whole.
TEST(TreeCopy, CopiesThroughABufferWhereTheKernelCannot)
{
    testsupport::TempFolder temp;
    fstest::MakeSampleTree(temp.Sub("source"), "new");
    temp.WriteFile("source/large.bin", std::string(200 * 1024, 'x'));
    const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
    faults->FailCall(Platform::FileOperation::Write, 1, EXDEV);
    {
        testsupport::ScopedOverride seam(Platform::SetFileSystem, faults);
        CopyFolderTree(temp.Sub("source"), temp.Sub("copy"));
    }
    EXPECT_EQ(Snapshot(temp.Sub("source")), Snapshot(temp.Sub("copy")));
}

/// A file system whose in-kernel copy answers 0 before the source's end, as some do where
/// they cannot copy in the kernel: after `first` bytes copied (0: at once).
class KernelCopyEndingEarly : public testsupport::ForwardingFileSystem
{
  public:
    explicit KernelCopyEndingEarly(std::size_t first) : m_first(first)
    {
    }
    ssize_t CopyRange(int from, int to, std::size_t size) override
    {
        if (m_copied >= m_first)
            return 0;
        const ssize_t copied = ForwardingFileSystem::CopyRange(from, to, std::min(size, m_first - m_copied));
        if (copied > 0)
            m_copied += static_cast<std::size_t>(copied);
        return copied;
    }

  private:
    const std::size_t m_first;
    std::size_t m_copied = 0;
};

// An in-kernel copy that answers 0 before the size the source had is no end of the
// source: the rest goes through a buffer, and every file is copied whole.
TEST(TreeCopy, AKernelCopyAnsweringZeroEarlyIsFinishedThroughABuffer)
{
    for (const std::size_t first : {std::size_t{0}, std::size_t{1000}})
    {
        SCOPED_TRACE(first);
        testsupport::TempFolder temp;
        fstest::MakeSampleTree(temp.Sub("source"), "new");
        std::string large(200 * 1024, 'x');
        large.replace(150 * 1024, 4, "tail");
        temp.WriteFile("source/large.bin", large);
        {
            testsupport::ScopedOverride seam(
                Platform::SetFileSystem,
                boost::shared_ptr<Platform::IFileSystem>(boost::make_shared<KernelCopyEndingEarly>(first)));
            CopyFolderTree(temp.Sub("source"), temp.Sub("copy"));
        }
        EXPECT_EQ(Snapshot(temp.Sub("source")), Snapshot(temp.Sub("copy")));
    }
}

/// The descriptors of the process open now.
std::size_t OpenDescriptors()
{
    std::size_t open = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++open;
    return open;
}

// A TreeFlush holds at most its window of descriptors, flushes each it was given once and
// closes it, and names each failed flush by its path and its copy's tag; nothing is tried
// again.
TEST(TreeCopy, ATreeFlushFlushesEachDescriptorOnceAndNamesEachFailureByItsCopy)
{
    testsupport::TempFolder temp;
    const std::size_t window = TreeFlush::Window();
    const std::size_t files = window + 10;
    const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
    faults->FailCall(Platform::FileOperation::Flush, 3, EIO);
    faults->FailCall(Platform::FileOperation::Flush, static_cast<int>(window) + 5, ENOSPC);
    const std::size_t openBefore = OpenDescriptors();
    std::vector<TreeFlush::Failure> failures;
    {
        testsupport::ScopedOverride seam(Platform::SetFileSystem, faults);
        TreeFlush flush;
        for (std::size_t i = 0; i < files; ++i)
        {
            flush.SetTag(i / 100);
            const std::string path = temp.Sub("f" + std::to_string(i));
            flush.Add(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), path);
            // Nothing flushed until the window is full.
            if (i + 1 == window)
            {
                EXPECT_EQ(0, faults->Calls(Platform::FileOperation::Flush));
            }
        }
        EXPECT_EQ(static_cast<int>(window), faults->Calls(Platform::FileOperation::Flush));
        failures = flush.Finish();
    }
    EXPECT_EQ(static_cast<int>(files), faults->Calls(Platform::FileOperation::Flush));
    EXPECT_EQ(openBefore, OpenDescriptors());
    ASSERT_EQ(2u, failures.size());
    EXPECT_EQ(0u, failures[0].tag);
    EXPECT_EQ(temp.Sub("f2"), failures[0].path);
    EXPECT_EQ(EIO, failures[0].error);
    EXPECT_EQ((window + 4) / 100, failures[1].tag);
    EXPECT_EQ(temp.Sub("f" + std::to_string(window + 4)), failures[1].path);
    EXPECT_EQ(ENOSPC, failures[1].error);
}
} // namespace
} // namespace velmora_test_tree_copy
