// The power-cut tests' journal in the real file system (VELMORA_TEST_FILE_JOURNAL) and the
// disk rebuilt from it (testsupport::CutPower): a child makes durable steps through the
// seam, then the folder is rebuilt as a disk would hold it after a power cut there.
#include "platform/IFileSystem.h"
#include "support/platform/PowerCut.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velmora_test_file_step_journal
{
namespace
{
namespace fs = std::filesystem;
using Platform::IFileSystem;

/// Steps of a child, given the seam and the folder "tree" (which holds "old" with
/// "before" and the folder "sub").
typedef std::function<bool(IFileSystem&, const std::string&)> Steps;

int OpenNew(IFileSystem& fileSystem, const std::string& path)
{
    // O_EXCL makes the call fail when the name is already there, so a row that means to create a
    // file cannot silently reuse an old one.
    return fileSystem.Open(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

bool Flush(IFileSystem& fileSystem, const std::string& path)
{
    // A read-only descriptor is enough for a flush, and it lets the same helper flush a folder,
    // which cannot be opened for writing.
    const int fd = fileSystem.Open(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    const bool flushed = fd >= 0 && fileSystem.Flush(fd) == 0;
    fileSystem.Close(fd);
    return flushed;
}

/// A file made with `text`, flushed when `flush`.
bool MakeFile(IFileSystem& fileSystem, const std::string& path, const std::string& text, bool flush)
{
    const int fd = OpenNew(fileSystem, path);
    // The chain stops at the first failure, and a short write counts as one. The descriptor is
    // closed afterwards either way, so a file left unflushed here stays so.
    const bool made = fd >= 0 &&
                      fileSystem.Write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                      (!flush || fileSystem.Flush(fd) == 0);
    fileSystem.Close(fd);
    return made;
}

/// Copies "old" of the tree into `name` inside the kernel; answers the copy's descriptor,
/// still open, or -1.
int CopyOld(IFileSystem& fileSystem, const std::string& tree, const std::string& name)
{
    const int from = fileSystem.Open(AT_FDCWD, (tree + "/old").c_str(), O_RDONLY | O_CLOEXEC, 0);
    const int to = OpenNew(fileSystem, tree + "/" + name);
    // Up to 4096 bytes are asked for, but "old" holds "before", so a complete copy answers 6.
    const bool copied = from >= 0 && to >= 0 && fileSystem.CopyRange(from, to, 4096) == 6;
    fileSystem.Close(from);
    // On success the copy stays open because the caller still has to flush or close it; after a
    // failure nobody else would hold the descriptor.
    if (!copied)
        fileSystem.Close(to);
    return copied ? to : -1;
}

/// The tree as each kind of disk holds it after a power cut, and what the cut found.
struct Cut
{
    std::vector<std::string> entriesWithTheirFolder;
    std::vector<std::string> metadataAhead;
    // Taken from the cut that ties entries to their folder's flush, not from the one with metadata
    // ahead.
    std::vector<testsupport::UnflushedPublication> unflushed;
};

/// Runs the steps in a child that journals (and counts) its steps, then cuts the power:
/// answers the tree as each kind of disk holds it (testsupport::Snapshot).
Cut AfterPowerCut(const Steps& steps)
{
    // The copy, the journal and the second rebuilt tree lie beside "tree", not in it, so they do
    // not appear in its snapshot.
    testsupport::TempFolder folder;
    const std::string tree = folder.Sub("tree");
    folder.WriteFile("tree/old", "before");
    fs::create_directory(folder.Sub("tree/sub"));
    fs::copy(tree, folder.Sub("copy"), fs::copy_options::recursive);
    // The state before the run has to be recorded before the fork, because the child changes the
    // tree itself and the rebuild starts from the old contents.
    const testsupport::TreeBeforeRun before = testsupport::TreeBeforeRun::Scan(tree, folder.Sub("copy"));
    const std::string journal = folder.Sub("journal");

    const pid_t child = fork();
    if (child == 0)
    {
        // Set in the child alone, before it first asks for the file system here, so the test
        // process itself neither journals nor counts. The value "0" counts the steps without
        // stopping at one.
        setenv("VELMORA_TEST_FILE_JOURNAL", journal.c_str(), 1);
        setenv("VELMORA_TEST_STOP_AT_FILE_STEP", "0", 1);
        // _exit skips the destructors and exit handlers copied by the fork; a normal return would
        // remove the temporary folder under the parent and run the remaining tests twice.
        _exit(steps(*Platform::GetFileSystem(), tree) ? 0 : 2);
    }
    int status = 0;
    // EXPECT is used because the ASSERT macros return without a value, which a function answering
    // a Cut cannot do.
    EXPECT_TRUE(child > 0 && testsupport::WaitForChild(child, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the steps failed: " << status;
    Cut cut;
    // This cut goes into a folder of its own and runs first, while the tree is still as the child
    // left it; the cut below rebuilds the tree in place.
    const std::string ahead = folder.Sub("ahead");
    EXPECT_GT(testsupport::CutPower(before, journal, testsupport::DiskOrder::MetadataAhead, ahead).steps, 0u);
    cut.metadataAhead = testsupport::Snapshot(ahead);
    const testsupport::PowerCutResult result = testsupport::CutPower(before, journal);
    // Without journalled steps the rebuilt tree would equal the starting one, and a row expecting
    // `untouched` would pass without testing anything.
    EXPECT_GT(result.steps, 0u);
    cut.unflushed = result.unflushed;
    cut.entriesWithTheirFolder = testsupport::Snapshot(tree);
    return cut;
}

// Each row: what the disk holds when entries reach it with their folder's flush, and,
// where it differs, when every entry, size and mode is ahead of the data.
TEST(FileStepJournal, ADiskRebuiltAfterAPowerCutKeepsWhatEachFlushMadeDurableAndNothingElse)
{
    struct Row
    {
        const char* what;
        Steps steps;
        std::vector<std::string> left;
        std::vector<std::string> leftAhead = {}; ///< empty: as `left`
    };
    // The starting tree in the form Snapshot gives: a file as "path=content", a folder with a
    // trailing slash, and a symbolic link as "path->target".
    const std::vector<std::string> untouched = {"old=before", "sub/"};
    const Row rows[] = {
        {"a file flushed, its folder not: its name is lost",
         [](IFileSystem& fileSystem, const std::string& tree) {
             // Flushing the file saves its bytes but not its entry in the tree, so the name
             // survives only on the disk that puts metadata ahead.
             return MakeFile(fileSystem, tree + "/new", "data", true);
         },
         untouched,
         {"new=data", "old=before", "sub/"}},
        {"a file's name flushed, its data not: it is empty",
         [](IFileSystem& fileSystem, const std::string& tree) {
             return MakeFile(fileSystem, tree + "/new", "data", false) && Flush(fileSystem, tree);
         },
         {"new=", "old=before", "sub/"}},
        {"both flushed",
         [](IFileSystem& fileSystem, const std::string& tree) {
             return MakeFile(fileSystem, tree + "/new", "data", true) && Flush(fileSystem, tree);
         },
         {"new=data", "old=before", "sub/"}},
        {"a replacement renamed over a file, the folder not flushed: the old file",
         [](IFileSystem& fileSystem, const std::string& tree) {
             // Neither the entry "old-new" nor the rename was followed by a flush of the folder,
             // so both vanish together. With metadata ahead the rename lasts, and the data is
             // whole because it was flushed first.
             return MakeFile(fileSystem, tree + "/old-new", "after", true) &&
                    fileSystem.Rename(AT_FDCWD, (tree + "/old-new").c_str(), AT_FDCWD,
                                      (tree + "/old").c_str()) == 0;
         },
         untouched,
         {"old=after", "sub/"}},
        {"a replacement renamed over a file, the folder flushed: the new one",
         [](IFileSystem& fileSystem, const std::string& tree) {
             return MakeFile(fileSystem, tree + "/old-new", "after", true) &&
                    fileSystem.Rename(AT_FDCWD, (tree + "/old-new").c_str(), AT_FDCWD,
                                      (tree + "/old").c_str()) == 0 &&
                    Flush(fileSystem, tree);
         },
         {"old=after", "sub/"}},
        {"a renamed file whose data was never flushed: empty under the new name",
         [](IFileSystem& fileSystem, const std::string& tree) {
             // The folder's flush makes the rename durable without the bytes behind it: "before"
             // is no longer reachable and "after" never arrived.
             return MakeFile(fileSystem, tree + "/old-new", "after", false) &&
                    fileSystem.Rename(AT_FDCWD, (tree + "/old-new").c_str(), AT_FDCWD,
                                      (tree + "/old").c_str()) == 0 &&
                    Flush(fileSystem, tree);
         },
         {"old=", "sub/"}},
        {"a new folder whose own entry was never flushed: lost with what it holds",
         [](IFileSystem& fileSystem, const std::string& tree) {
             // Flushing "made" saves the entry of the file in it, but the entry of "made" itself
             // belongs to the tree, which is not flushed.
             return fileSystem.MakeFolder(AT_FDCWD, (tree + "/made").c_str(), 0755) == 0 &&
                    MakeFile(fileSystem, tree + "/made/file", "data", true) &&
                    Flush(fileSystem, tree + "/made");
         },
         untouched,
         {"made/", "made/file=data", "old=before", "sub/"}},
        {"a file moved between folders: one step, durable with the flush of either",
         [](IFileSystem& fileSystem, const std::string& tree) {
             // Only the target folder is flushed, yet the old name must go too; otherwise the file
             // would show up under both names.
             return fileSystem.Rename(AT_FDCWD, (tree + "/old").c_str(), AT_FDCWD,
                                      (tree + "/sub/old").c_str()) == 0 &&
                    Flush(fileSystem, tree + "/sub");
         },
         {"sub/", "sub/old=before"}},
        {"a file written in place without a flush: as before; a file removed without one: still there",
         [](IFileSystem& fileSystem, const std::string& tree) {
             // Opened without O_TRUNC, so five bytes at offset 0 turn "before" into "AFTERe".
             // Neither that write nor the removal is flushed, so the first disk shows the starting
             // tree, while with metadata ahead the removal lasts.
             const int fd = fileSystem.Open(AT_FDCWD, (tree + "/old").c_str(), O_WRONLY | O_CLOEXEC, 0);
             const bool written = fd >= 0 && fileSystem.WriteAt(fd, "AFTER", 5, 0) == 5;
             fileSystem.Close(fd);
             return written && fileSystem.Remove(AT_FDCWD, (tree + "/old").c_str(), 0) == 0;
         },
         untouched,
         {"sub/"}},
        {"a file written in place and flushed with fdatasync, then its removal flushed",
         [](IFileSystem& fileSystem, const std::string& tree) {
             const int fd = fileSystem.Open(AT_FDCWD, (tree + "/old").c_str(), O_WRONLY | O_CLOEXEC, 0);
             // Five bytes at offset 1 give "bAFTER", then three zero bytes at offset 6 extend the
             // file from 6 to 9 bytes. fdatasync also saves a size that is needed to read the data
             // back. The expected text is 4 + 9 = 13 characters, with the length given because a
             // plain literal would end at the first zero byte.
             const bool written = fd >= 0 && fileSystem.WriteAt(fd, "AFTER", 5, 1) == 5 &&
                                  fileSystem.WriteAt(fd, std::string(3, '\0').data(), 3, 6) == 3 &&
                                  fileSystem.FlushData(fd) == 0;
             fileSystem.Close(fd);
             return written && fileSystem.Remove(AT_FDCWD, (tree + "/sub").c_str(), AT_REMOVEDIR) == 0 &&
                    Flush(fileSystem, tree);
         },
         {std::string("old=bAFTER\0\0\0", 13)}},
        {"the file system flushed: all of it, what the seam never saw in a folder left as it is",
         [](IFileSystem& fileSystem, const std::string& tree) {
             // Nothing here is flushed by itself, neither the file nor the folders; the one flush
             // of the file system below has to cover the folder, the file's bytes and the link.
             const bool made = fileSystem.MakeFolder(AT_FDCWD, (tree + "/made").c_str(), 0755) == 0 &&
                               MakeFile(fileSystem, tree + "/made/file", "data", false) &&
                               fileSystem.Link("file", AT_FDCWD, (tree + "/made/link").c_str()) == 0;
             // Not through the seam, as the log is written.
             std::ofstream(tree + "/sub/outside") << "log";
             const int fd = fileSystem.Open(AT_FDCWD, tree.c_str(), O_RDONLY | O_CLOEXEC, 0);
             const bool flushed = fd >= 0 && fileSystem.FlushFileSystem(fd) == 0;
             fileSystem.Close(fd);
             return made && flushed;
         },
         {"made/", "made/file=data", "made/link->file", "old=before", "sub/", "sub/outside=log"}},
        {"a copy made inside the kernel, its name flushed, its data not: empty",
         [](IFileSystem& fileSystem, const std::string& tree) {
             // Copying inside the kernel moves the six bytes without making them durable, so they
             // need a flush just as written bytes do.
             const int fd = CopyOld(fileSystem, tree, "new");
             fileSystem.Close(fd);
             return fd >= 0 && Flush(fileSystem, tree);
         },
         {"new=", "old=before", "sub/"}},
        {"copies flushed in one batch, their folder with them: each whole",
         [](IFileSystem& fileSystem, const std::string& tree) {
             // Enough for the batch to go to helper threads.
             std::vector<int> fds;
             for (int i = 0; i < 10; ++i)
                 fds.push_back(CopyOld(fileSystem, tree, "sub/copy" + std::to_string(i)));
             // The folder goes into the same batch as its files. Its flush is enough for the ten
             // new names, since the entry of "sub" itself was there before the run.
             fds.push_back(fileSystem.Open(AT_FDCWD, (tree + "/sub").c_str(), O_RDONLY | O_CLOEXEC, 0));
             std::vector<int> errors(fds.size(), -1);
             // A copy or an open that failed left -1 in the list; the batch is then not flushed
             // and the row fails through the child's exit code.
             const bool flushed = std::find(fds.begin(), fds.end(), -1) == fds.end() &&
                                  fileSystem.FlushAll(fds.data(), fds.size(), errors.data()) == 0;
             for (const int fd : fds)
                 fileSystem.Close(fd);
             return flushed;
         },
         {"old=before", "sub/", "sub/copy0=before", "sub/copy1=before", "sub/copy2=before",
          "sub/copy3=before", "sub/copy4=before", "sub/copy5=before", "sub/copy6=before", "sub/copy7=before",
          "sub/copy8=before", "sub/copy9=before"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const Cut cut = AfterPowerCut(row.steps);
        EXPECT_EQ(row.left, cut.entriesWithTheirFolder);
        // An empty `leftAhead` stands for `left`, so a row states the second tree only where the
        // two disks differ.
        EXPECT_EQ(row.leftAhead.empty() ? row.left : row.leftAhead, cut.metadataAhead);
    }
}

// A rename that publishes a file (or a folder holding one) whose last write no flush
// followed is found, with the two steps; one after the flush is not.
TEST(FileStepJournal, ARenamePublishingAFileWhoseLastWriteWasNotFlushedIsNamedWithBothSteps)
{
    struct Row
    {
        const char* what;
        Steps steps;
        std::vector<std::string> found; ///< "<write step> <rename step> <file>"
    };
    const Row rows[] = {
        // make folder 1; create 2, write 3; rename 4
        {"a folder renamed into place before the file it holds was flushed",
         [](IFileSystem& fileSystem, const std::string& tree) {
             // The rename names only the folder, but the unflushed file inside it is what gets
             // reported, under its path after the move.
             return fileSystem.MakeFolder(AT_FDCWD, (tree + "/scratch").c_str(), 0755) == 0 &&
                    MakeFile(fileSystem, tree + "/scratch/file", "data", false) &&
                    fileSystem.Rename(AT_FDCWD, (tree + "/scratch").c_str(), AT_FDCWD,
                                      (tree + "/sub/published").c_str()) == 0;
         },
         {"3 4 sub/published/file"}},
        // create 1, write 2, flush 3; rename 4
        {"a file flushed before its rename",
         [](IFileSystem& fileSystem, const std::string& tree) {
             // The flush at step 3 follows the last write at step 2, so the rename publishes whole
             // data and nothing is reported, although the folder is never flushed.
             return MakeFile(fileSystem, tree + "/old-new", "after", true) &&
                    fileSystem.Rename(AT_FDCWD, (tree + "/old-new").c_str(), AT_FDCWD,
                                      (tree + "/old").c_str()) == 0;
         },
         {}},
        // create 1, write 2, flush 3, write 4 (in place); exchange 5
        {"a file written again after its flush, then swapped into place",
         [](IFileSystem& fileSystem, const std::string& tree) {
             // The flush at step 3 covers "one" but not "two", written at step 4, so the earlier
             // flush does not excuse the later write. The exchange at step 5 puts that file at
             // "old"; the former "old", now at "sub/other", was never written and is not reported.
             const int fd = OpenNew(fileSystem, tree + "/sub/other");
             const bool written = fd >= 0 && fileSystem.Write(fd, "one", 3) == 3 &&
                                  fileSystem.Flush(fd) == 0 && fileSystem.Write(fd, "two", 3) == 3;
             fileSystem.Close(fd);
             return written && fileSystem.Exchange(AT_FDCWD, (tree + "/old").c_str(), AT_FDCWD,
                                                   (tree + "/sub/other").c_str()) == 0;
         },
         {"4 5 old"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::vector<std::string> found;
        // The loop binds to a member of the returned Cut, which keeps the whole temporary alive
        // until the loop ends.
        for (const testsupport::UnflushedPublication& publication : AfterPowerCut(row.steps).unflushed)
            found.push_back(std::to_string(publication.write) + " " +
                            std::to_string(publication.publication) + " " + publication.file);
        EXPECT_EQ(row.found, found);
    }
}
} // namespace
} // namespace velmora_test_file_step_journal
