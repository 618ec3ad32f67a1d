/*
 * Runs the folder replacement code on real temporary trees and checks what is left on disk, in the
 * log and in the list of pauses. Most tests build a source and an old target, make the n-th write,
 * flush, rename or removal fail through Platform::SetFileSystem, and then compare snapshots taken
 * before and after. The same checks cover a single replacement, a batch that is staged and then
 * published, and an overlay that merges a source into a target. The override is confined to an
 * inner block, so the checks after it no longer go through the failing file system. The last test
 * repeats the work on read-only trees as an ordinary user.
 */
#include "setuplib/AtomicFolderReplace.h"

#include "FileSystemFixtures.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/StringConversion.h"
#include "setuplib/detail/CopyOrReplaceAtomicHelper.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/LogCapture.h"
#include "support/platform/OrdinaryUser.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"

#include <Poco/Exception.h>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace velmora_test_atomic_folder_replace
{
namespace
{
namespace fs = std::filesystem;
using fstest::Exists;
using fstest::Snapshot;

// Gives the tests one fixed layout inside a temporary folder. The three methods only build paths;
// a test creates what it needs there, so a target or scratch folder that a test does not create is
// missing when the call starts.
class CopyOrReplaceAtomicTest : public testing::Test
{
  protected:
    std::wstring Source() const
    {
        return m_temp.WSub("media/core");
    }
    std::wstring Target() const
    {
        return m_temp.WSub("root/cache/core");
    }
    std::wstring Scratch() const
    {
        return m_temp.WSub("root/tmp");
    }

    // Declared first and so destroyed last: the folder outlives the log capture and the recorded
    // sleeps.
    testsupport::TempFolder m_temp;
    testsupport::LogCapture m_capture;
    fstest::RecordedSleeps m_sleeps;
};

TEST_F(CopyOrReplaceAtomicTest, CopiesToANewTargetInOneAttempt)
{
    fstest::MakeSampleTree(m_temp.Sub("media/core"), "new");
    // The link text is relative to the link's own folder, so it leads to media/core/a/b, and to
    // the copied a/b in the copy.
    fs::create_directory_symlink("a/b", m_temp.Sub("media/core/link"));
    // An unusual mode, so that a copy made with default modes would be noticed. Snapshot entries
    // hold names and contents but no modes, which is why the mode is read with stat below.
    chmod(m_temp.Sub("media/core/a/one.txt").c_str(), 0751);

    ASSERT_TRUE(CopyOrReplaceAtomic(Source(), Target(), Scratch())) << m_capture.Dump();
    EXPECT_EQ(Snapshot(m_temp.Sub("media/core")), Snapshot(m_temp.Sub("root/cache/core")));
    EXPECT_EQ(std::vector<std::string>{}, Snapshot(m_temp.Sub("root/tmp")));
    struct stat st = {};
    ASSERT_EQ(0, stat(m_temp.Sub("root/cache/core/a/one.txt").c_str(), &st));
    EXPECT_EQ(0751u, st.st_mode & 07777);
    EXPECT_TRUE(m_capture.Lines(InstallLog::WarnLevel).empty()) << m_capture.Dump();
    // A first attempt that succeeds must not pause.
    EXPECT_TRUE(m_sleeps.Pauses().empty());
}

TEST_F(CopyOrReplaceAtomicTest, ReplacesAnExistingTargetWhole)
{
    fstest::MakeSampleTree(m_temp.Sub("media/core"), "new");
    fstest::MakeSampleTree(m_temp.Sub("root/cache/core"), "old");
    // This file exists only in the old target. Merging the source into the target would keep it;
    // replacing the target whole drops it, and the snapshots can only match in the second case.
    m_temp.WriteFile("root/cache/core/a/stale.txt", "stale");
    fs::create_directories(m_temp.Sub("root/tmp"));

    // Source and target are passed with a trailing slash, which must not change the outcome.
    ASSERT_TRUE(CopyOrReplaceAtomic(Source() + L"/", Target() + L"/", Scratch())) << m_capture.Dump();
    EXPECT_EQ(Snapshot(m_temp.Sub("media/core")), Snapshot(m_temp.Sub("root/cache/core")));
    EXPECT_EQ(std::vector<std::string>{}, Snapshot(m_temp.Sub("root/tmp")));
}

TEST_F(CopyOrReplaceAtomicTest, FailedAttemptsLeaveTheTargetUntouched)
{
    // Each row spoils the prepared trees in its own way through arrange. The obstacle stays in
    // place, so every one of the 20 attempts meets it again, unlike the single failing calls used
    // further down.
    struct Case
    {
        const char* name;
        void (*arrange)(const testsupport::TempFolder&);
        const wchar_t* errorLine;
    };
    const Case cases[] = {
        {"a file where the source folder must be",
         [](const testsupport::TempFolder& temp) {
             // The sample tree already stands at this path, so it has to go before a plain file
             // can take its place.
             fs::remove_all(temp.Sub("media/core"));
             temp.WriteFile("media/core", "not a folder");
         },
         L"Could not copy source folder to temp folder."},
        {"a file where the scratch folder must be",
         [](const testsupport::TempFolder& temp) { temp.WriteFile("root/tmp", "not a folder"); },
         L"Could not copy source folder to temp folder."},
        {"an entry that cannot be copied halfway through the source",
         [](const testsupport::TempFolder& temp) {
             // A pipe is neither a file, a folder nor a link, so the copy fails although other
             // entries of the tree can be copied. The lambda returns void, as ASSERT_EQ requires,
             // and a failure here leaves only the lambda, not the test.
             ASSERT_EQ(0, mkfifo(temp.Sub("media/core/a/zz-pipe").c_str(), 0600));
         },
         L"Could not copy source folder to temp folder."},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        // A fresh folder, capture and sleep record for each row keep the counts below from adding
        // up across rows.
        testsupport::TempFolder temp;
        testsupport::LogCapture capture;
        fstest::RecordedSleeps sleeps;
        fstest::MakeSampleTree(temp.Sub("media/core"), "new");
        fstest::MakeSampleTree(temp.Sub("root/cache/core"), "old");
        row.arrange(temp);
        const std::vector<std::string> before = Snapshot(temp.Sub("root/cache/core"));

        EXPECT_FALSE(CopyOrReplaceAtomic(temp.WSub("media/core"), temp.WSub("root/cache/core"),
                                         temp.WSub("root/tmp")));
        EXPECT_EQ(before, Snapshot(temp.Sub("root/cache/core")));
        // In the row that puts a file at root/tmp there is no folder to list.
        if (!fs::is_regular_file(temp.Sub("root/tmp")))
        {
            EXPECT_EQ(std::vector<std::string>{}, Snapshot(temp.Sub("root/tmp")));
        }
        // The cause is logged once per attempt, beside the numbered warning that is checked next.
        EXPECT_EQ(20u, capture.Count(row.errorLine)) << capture.Dump();
        std::vector<std::wstring> attempts;
        for (int n = 1; n <= 20; ++n)
            attempts.push_back(L"CopyOrReplaceAtomic: Attempt #" + std::to_wstring(n) + L" failed.");
        EXPECT_EQ(attempts, capture.Lines(InstallLog::WarnLevel));
        // Twenty pauses for twenty attempts: the last failure is followed by a pause too.
        EXPECT_EQ(std::vector<int>(20, 1000), sleeps.Pauses());
    }
}

// The flushes that make a copy of fstest::MakeSampleTree durable: its three files and
// three folders, the copy's own folder last.
const int SampleTreeFlushes = 6;

// One call of the file seam to fail: the n-th call of its kind, with the error.
struct Fault
{
    Platform::FileOperation kind;
    // Counted from 1 and separately for each kind, so {Rename, 2} is the second rename however
    // many writes came before it.
    int n;
    // An errno value such as ENOSPC or EIO.
    int error;
};

// Builds a file system in which just the listed calls fail. The caller keeps a share in it, so its
// call counts can still be read once the override has ended.
boost::shared_ptr<testsupport::FaultyFileSystem> FailingAt(const std::vector<Fault>& faults)
{
    const auto fileSystem = boost::make_shared<testsupport::FaultyFileSystem>();
    for (const Fault& fault : faults)
        fileSystem->FailCall(fault.kind, fault.n, fault.error);
    return fileSystem;
}

/// The names of a folder's entries.
std::vector<std::string> EntryNames(const std::string& folder)
{
    // The iterator gives no fixed order, which does not matter to the callers here, as they expect
    // one name at most. It throws when the folder does not exist.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Each durable step of one replacement (setuplib's table beside CopyOrReplaceAtomicHelper)
// failed in turn through the file seam, and what that leaves: the target whole, old or
// new, and nothing in the scratch folder but what a failed undo could not clear.
TEST_F(CopyOrReplaceAtomicTest, EachFailedStepLeavesTheTargetWhole)
{
    using Platform::FileOperation;
    struct Case
    {
        const char* name;
        std::vector<Fault> faults;
        // The result expected from the helper. It stays true when only a step after the final
        // rename fails, because the new folder is already in place by then.
        bool replaced;
        const char* target; // "new", "old", or "" for nothing there
        // "core.1" is the old target under the name it has while set aside.
        std::vector<std::string> leftInScratch;
        const wchar_t* line;
    };
    // The rows count on this order of calls: flushes 1 to 6 belong to the copy, rename 1 sets the
    // old target aside, rename 2 moves the copy into place, flush 7 (SampleTreeFlushes + 1) is for
    // the changed folder entries, and the first removal is for the old target. Rename 3 happens
    // only after rename 2 failed, to bring the old target back. Adding or moving a durable step in
    // the helper shifts these numbers.
    const Case cases[] = {
        {"a write of the copy",
         {{FileOperation::Write, 1, ENOSPC}},
         false,
         "old",
         {},
         L"Could not copy source folder to temp folder."},
        {"the flush of a file of the copy",
         {{FileOperation::Flush, 1, EIO}},
         false,
         "old",
         {},
         L"Could not copy source folder to temp folder."},
        {"the flush of the copy's own folder, its last",
         {{FileOperation::Flush, SampleTreeFlushes, EIO}},
         false,
         "old",
         {},
         L"Could not copy source folder to temp folder."},
        {"setting the old target aside",
         {{FileOperation::Rename, 1, EBUSY}},
         false,
         "old",
         {},
         L"Could not move existing target folder to temp folder."},
        {"the final rename",
         {{FileOperation::Rename, 2, EXDEV}},
         false,
         "old",
         {},
         L"Could not move temp dest folder to dest folder."},
        {"the final rename, then moving the old target back",
         {{FileOperation::Rename, 2, EXDEV}, {FileOperation::Rename, 3, EIO}},
         false,
         "",
         {"core.1"},
         L"Could not move target folder back from temp folder."},
        {"flushing the renamed folders' entries",
         {{FileOperation::Flush, SampleTreeFlushes + 1, EIO}},
         true,
         "new",
         {},
         L"Could not flush folder entries after replacing: "},
        {"removing the old target",
         {{FileOperation::Remove, 1, EBUSY}},
         true,
         "new",
         {"core.1"},
         L"Could not delete folder: "},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        testsupport::LogCapture capture;
        fstest::MakeSampleTree(temp.Sub("media/core"), "new");
        fstest::MakeSampleTree(temp.Sub("root/cache/core"), "old");
        // Created up front because EntryNames needs an existing folder, even when the helper fails
        // early.
        fs::create_directories(temp.Sub("root/tmp"));
        const std::vector<std::string> oldTarget = Snapshot(temp.Sub("root/cache/core"));
        const auto faults = FailingAt(row.faults);
        bool replaced = false;
        {
            // The block ends the override before the snapshots are taken.
            testsupport::ScopedOverride seam(Platform::SetFileSystem, faults);
            // Calls the single-attempt helper and not CopyOrReplaceAtomic. A fault hits one
            // numbered call only, so a second attempt would get past it and hide the state that
            // the failed step leaves.
            replaced = CopyOrReplaceAtomicHelper(temp.WSub("media/core"), temp.WSub("root/cache/core"),
                                                 temp.WSub("root/tmp"));
        }

        EXPECT_EQ(row.replaced, replaced);
        const std::string target = row.target;
        // Only the row in which both the final rename and the move back fail expects no target;
        // the old content is then still in the scratch folder as core.1.
        if (target.empty())
            EXPECT_FALSE(Exists(temp.Sub("root/cache/core")));
        else
            EXPECT_EQ(target == "new" ? Snapshot(temp.Sub("media/core")) : oldTarget,
                      Snapshot(temp.Sub("root/cache/core")));
        EXPECT_EQ(row.leftInScratch, EntryNames(temp.Sub("root/tmp")));
        if (*row.line != L'\0')
        {
            EXPECT_TRUE(capture.Contains(row.line)) << capture.Dump();
        }
        else
        {
            EXPECT_TRUE(capture.Lines(InstallLog::WarnLevel).empty() &&
                        capture.Lines(InstallLog::ErrorLevel).empty())
                << capture.Dump();
        }
        // Durability has to come from flushing single files and folders, not the whole file
        // system.
        EXPECT_EQ(0, faults->Calls(FileOperation::FlushFileSystem));
    }
}

// A batch of three replacements (two new targets, one existing) with each durable step of
// the batch's table (beside FolderCopyBatch::Publish) failed through the file seam: every
// target is old or whole new, and nothing is left in the scratch folder.
TEST(AtomicFolderReplace, EachFailedStepOfABatchLeavesEveryTargetWhole)
{
    using Platform::FileOperation;
    struct Case
    {
        const char* name;
        std::vector<Fault> faults;
        // False leaves the batch to its destructor without a call to Publish.
        bool publish;
        // What Publish returns: one flag for each target, in the order of the Stage calls. It
        // stays empty when nothing is published.
        std::vector<bool> placed;
        // The number of pauses over the whole batch, one for each failed attempt that is tried
        // again or given up. A failed flush of the staged copies or of the renames adds none by
        // itself.
        std::size_t pauses;
        const wchar_t* line;
    };
    // Filled with 3 * 6 * 21 = 378 faults: 18 for the first flush of the three copies and 6 for
    // each of 20 further attempts on each copy. This is an upper bound, so no flush of a copy can
    // get through.
    std::vector<Fault> everyFlush;
    std::vector<Fault> everyLastRename;
    // The three staged copies' flushes, then every attempt to copy each of them again.
    for (int n = 1; n <= 3 * SampleTreeFlushes * 21; ++n)
        everyFlush.push_back({FileOperation::Flush, n, EIO});
    // Makes renames 4 to 23 fail, which are the 20 attempts to place "three". That target has no
    // old folder to set aside, so each attempt uses up one rename.
    for (int n = 1; n <= 20; ++n)
    {
        // Renames 1 to 3 place "one" and "two" (its old target set aside first).
        everyLastRename.push_back({FileOperation::Rename, n + 3, EXDEV});
    }
    // Unlike the single helper, the batch tries again, so a fault that hits one call still ends
    // with all three targets placed. Only the rows that fail every attempt leave targets unplaced:
    // 3 copies * 20 attempts give the 60 pauses of "every flush of every copy", and 20 attempts at
    // one rename give the 20 of the last copy. In that last case "one" and "two" stay placed, so
    // the batch is whole for each target but not all or nothing.
    const Case cases[] = {
        {"a write of a copy",
         {{FileOperation::Write, 1, ENOSPC}},
         true,
         {true, true, true},
         1,
         L"FolderCopyBatch: copy attempt #1 failed."},
        // A copy whose flush failed is made again, and flushed at once.
        {"the flush of a copy's file",
         {{FileOperation::Flush, 1, EIO}},
         true,
         {true, true, true},
         0,
         L"Could not flush the copies in temp folder: "},
        {"every flush of every copy",
         everyFlush,
         true,
         {false, false, false},
         60,
         L"Could not flush the copies in temp folder: "},
        {"setting an old target aside",
         {{FileOperation::Rename, 2, EBUSY}},
         true,
         {true, true, true},
         1,
         L"FolderCopyBatch: replace attempt #1 failed."},
        {"the last copy's rename, at every attempt",
         everyLastRename,
         true,
         {true, true, false},
         20,
         L"Could not move temp dest folder to dest folder."},
        // Every replacement is complete for running programs: the old target goes anyway.
        {"the flush of the renames",
         {{FileOperation::Flush, 3 * SampleTreeFlushes + 1, EIO}},
         true,
         {true, true, true},
         0,
         L"Could not flush folder entries after replacing from temp folder: "},
        {"no publish", {}, false, {}, 0, L""},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        testsupport::LogCapture capture;
        fstest::RecordedSleeps sleeps;
        for (const char* name : {"one", "two", "three"})
            fstest::MakeSampleTree(temp.Sub(std::string("media/") + name), "new");
        // Only "two" has an old target, so it alone needs a rename to set a folder aside.
        fstest::MakeSampleTree(temp.Sub("root/cache/two"), "old");
        const std::vector<std::string> oldTwo = Snapshot(temp.Sub("root/cache/two"));
        const auto faults = FailingAt(row.faults);
        std::vector<bool> placed;
        {
            // Declared before the batch, so the batch is destroyed first and its clean-up still
            // runs through the override.
            testsupport::ScopedOverride seam(Platform::SetFileSystem, faults);
            FolderCopyBatch batch(temp.WSub("root/tmp"));
            // Stage must succeed in each row, also in those where a write or a flush is made to
            // fail.
            for (const char* name : {"one", "two", "three"})
                ASSERT_TRUE(batch.Stage(temp.WSub(std::string("media/") + name),
                                        temp.WSub(std::string("root/cache/") + name)));
            if (row.publish)
                placed = batch.Publish();
        }

        EXPECT_EQ(row.placed, placed);
        const char* names[] = {"one", "two", "three"};
        for (std::size_t i = 0; i < 3; ++i)
        {
            const std::string target = temp.Sub(std::string("root/cache/") + names[i]);
            // The publish test comes first because placed is empty in the row without a publish
            // and must not be indexed there.
            if (row.publish && row.placed[i])
            {
                EXPECT_EQ(Snapshot(temp.Sub(std::string("media/") + names[i])), Snapshot(target)) << names[i];
            }
            else if (i == 1)
            {
                EXPECT_EQ(oldTwo, Snapshot(target));
            }
            else
            {
                // "one" and "three" had no old target, so when they are not placed nothing may
                // appear at their paths.
                EXPECT_FALSE(Exists(target)) << names[i];
            }
        }
        // Checked after the batch is gone. Without a publish, the destructor has to clear the
        // staged copies itself.
        EXPECT_EQ(std::vector<std::string>{}, EntryNames(temp.Sub("root/tmp")));
        EXPECT_EQ(row.pauses, sleeps.Pauses().size());
        // An empty line means that the row makes no claim about the log.
        if (*row.line != L'\0')
        {
            EXPECT_TRUE(capture.Contains(row.line)) << capture.Dump();
        }
    }
}

// Every file and folder of every copy is flushed once before any rename, and each folder
// the renames changed once before an old target goes: never the whole file system, whose
// other data are not the batch's to wait for. A new folder on the way to a target is
// flushed into the folder that holds it.
TEST(AtomicFolderReplace, ABatchFlushesEachOfItsOwnFilesAndFoldersOnce)
{
    testsupport::TempFolder temp;
    const int targets = 5;
    // Five sources for three kinds of target: du0 replaces an old folder, du1 to du3 are new in an
    // existing folder, and du4 goes below root/fresh/made, which does not exist yet.
    for (int i = 0; i < targets; ++i)
        fstest::MakeSampleTree(temp.Sub("media/du" + std::to_string(i)), "new");
    fstest::MakeSampleTree(temp.Sub("root/cache/du0"), "old");
    fs::create_directories(temp.Sub("root/fresh"));
    const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
    // The folders are named without the path of the temporary folder, and before the batch starts,
    // so that CallsOn can give a count for each of them.
    for (const char* folder : {"/root", "/root/cache", "/root/tmp", "/root/fresh", "/root/fresh/made"})
        faults->Watch(folder);
    std::vector<bool> placed;
    {
        testsupport::ScopedOverride seam(Platform::SetFileSystem, faults);
        FolderCopyBatch batch(temp.WSub("root/tmp"));
        for (int i = 0; i < targets; ++i)
            ASSERT_TRUE(batch.Stage(temp.WSub("media/du" + std::to_string(i)),
                                    temp.WSub(i == targets - 1 ? std::string("root/fresh/made/du4")
                                                               : "root/cache/du" + std::to_string(i))));
        placed = batch.Publish();
    }
    EXPECT_EQ(std::vector<bool>(targets, true), placed);
    EXPECT_EQ(0, faults->Calls(Platform::FileOperation::FlushFileSystem));
    // Besides the copies: the targets' folders ("made" new), the folder that holds the
    // new one, the scratch folder (du0's old target set aside there) and the root, which
    // holds the scratch folder the batch made, each once.
    EXPECT_EQ(targets * SampleTreeFlushes + 5, faults->Calls(Platform::FileOperation::Flush));
    // One flush serves du0 to du3, which all land in this folder. Together with the four folders
    // below it accounts for the 5 in the total of 5 * 6 + 5 = 35.
    EXPECT_EQ(1, faults->CallsOn("/root/cache", Platform::FileOperation::Flush));
    EXPECT_EQ(1, faults->CallsOn("/root/fresh/made", Platform::FileOperation::Flush));
    EXPECT_EQ(1, faults->CallsOn("/root/fresh", Platform::FileOperation::Flush));
    EXPECT_EQ(1, faults->CallsOn("/root/tmp", Platform::FileOperation::Flush));
    EXPECT_EQ(1, faults->CallsOn("/root", Platform::FileOperation::Flush));
    EXPECT_EQ(Snapshot(temp.Sub("media/du0")), Snapshot(temp.Sub("root/cache/du0")));
    EXPECT_EQ(Snapshot(temp.Sub("media/du4")), Snapshot(temp.Sub("root/fresh/made/du4")));
    EXPECT_EQ(std::vector<std::string>{}, EntryNames(temp.Sub("root/tmp")));
}

// An overlay copies the target to the scratch folder, copies the source over that copy and then
// swaps it in with the same renames as a replacement. The target itself is not touched until the
// first rename, so failures before that leave it as it was. The first failing flush is already
// reported as SourceNotCopied, which shows that the copy of the target is not flushed on its own
// before the merge.
TEST(AtomicFolderReplace, EachFailedStepOfAnOverlayLeavesTheTargetWhole)
{
    using Platform::FileOperation;
    struct Case
    {
        const char* name;
        std::vector<Fault> faults;
        // Names the step that failed. Overlaid is also expected when only the removal of the old
        // target fails, since the merged folder is in place by then.
        OverlayResult result;
        const char* target; // "merged", "old", or "" for nothing there
        std::vector<std::string> leftInScratch;
        const wchar_t* line; // nullptr: no warning or error
    };
    // The source replaces one file of the target (the first removal) and adds one.
    const Case cases[] = {
        {"no failure", {}, OverlayResult::Overlaid, "merged", {}, nullptr},
        {"a write of the copy of the target",
         {{FileOperation::Write, 1, ENOSPC}},
         OverlayResult::CopyNotMade,
         "old",
         {},
         L"Could not copy target folder to temp folder."},
        {"removing the copy's file that the source replaces",
         {{FileOperation::Remove, 1, EIO}},
         OverlayResult::SourceNotCopied,
         "old",
         {},
         L"Could not copy source folder over the copy of the target folder."},
        {"the flush of the merged copy",
         {{FileOperation::Flush, 1, EIO}},
         OverlayResult::SourceNotCopied,
         "old",
         {},
         L"Could not copy source folder over the copy of the target folder."},
        {"setting the old target aside",
         {{FileOperation::Rename, 1, EBUSY}},
         OverlayResult::TargetNotMoved,
         "old",
         {},
         L"Could not move existing target folder to temp folder."},
        {"the final rename",
         {{FileOperation::Rename, 2, EXDEV}},
         OverlayResult::CopyNotMovedIntoPlace,
         "old",
         {},
         L"Could not move temp dest folder to dest folder."},
        {"the final rename, then moving the old target back",
         {{FileOperation::Rename, 2, EXDEV}, {FileOperation::Rename, 3, EIO}},
         OverlayResult::CopyNotMovedIntoPlace,
         "",
         {"core.1"},
         L"Could not move target folder back from temp folder."},
        {"removing the old target",
         {{FileOperation::Remove, 2, EBUSY}},
         OverlayResult::Overlaid,
         "merged",
         {"core.1"},
         L"Could not delete folder: "},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        testsupport::LogCapture capture;
        fstest::MakeSampleTree(temp.Sub("root/cache/core"), "old");
        // The source is not a full sample tree: top.txt replaces a file of the target and
        // a/added.txt is new. The target's a/one.txt and a/b/two.txt have no counterpart and must
        // survive the merge.
        temp.WriteFile("media/core/top.txt", "new top");
        temp.WriteFile("media/core/a/added.txt", "added");
        const std::vector<std::string> oldTarget = Snapshot(temp.Sub("root/cache/core"));
        const auto faults = FailingAt(row.faults);
        OverlayResult result = OverlayResult::Overlaid;
        {
            // A single failing call is enough to get a failure result from OverlayFolderAtomic, so
            // it makes one attempt and leaves any retry to its caller.
            testsupport::ScopedOverride seam(Platform::SetFileSystem, faults);
            result = OverlayFolderAtomic(temp.WSub("media/core"), temp.WSub("root/cache/core"),
                                         temp.WSub("root/tmp"));
        }

        EXPECT_EQ(row.result, result);
        const std::string target = row.target;
        // The merged tree equals neither input, so it is written out in full. The extra
        // parentheses keep the preprocessor from splitting the braced list at its commas.
        if (target.empty())
            EXPECT_FALSE(Exists(temp.Sub("root/cache/core")));
        else if (target == "old")
            EXPECT_EQ(oldTarget, Snapshot(temp.Sub("root/cache/core")));
        else
            EXPECT_EQ((std::vector<std::string>{"a/", "a/added.txt=added", "a/b/", "a/b/two.txt=old two",
                                                "a/one.txt=old one", "top.txt=new top"}),
                      Snapshot(temp.Sub("root/cache/core")));
        EXPECT_EQ(row.leftInScratch, EntryNames(temp.Sub("root/tmp")));
        // With no expected line the whole run must stay free of warnings and errors, which is
        // stricter than looking for one line.
        if (row.line)
            EXPECT_TRUE(capture.Contains(row.line)) << capture.Dump();
        else
            EXPECT_TRUE(capture.Lines(InstallLog::WarnLevel).empty() &&
                        capture.Lines(InstallLog::ErrorLevel).empty())
                << capture.Dump();
    }
}

TEST_F(CopyOrReplaceAtomicTest, UnparsableSourceCountsAsAFailedAttempt)
{
    // The root folder has no name to give the copy.
    EXPECT_FALSE(CopyOrReplaceAtomic(L"/", Target(), Scratch()));
    // The exception is caught and logged within each attempt, so the caller sees 20 ordinary
    // failures and the result false.
    EXPECT_EQ(20u, m_capture.Count(L"CopyOrReplaceAtomicHelper exited with exception."));
    EXPECT_FALSE(Exists(m_temp.Sub("root/cache/core")));
}

// Gives every folder below and at root one mode and every file another, deepest first
// (as read-only media shows them: 0555 and 0444).
void SetTreeModes(const std::string& root, fs::perms folders, fs::perms files)
{
    // The paths are collected before any mode changes, so the walk itself does not run into the
    // new modes.
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        entries.push_back(entry.path());
    entries.emplace_back(root);
    // The walk lists a folder before its contents, so going backwards changes contents before
    // their folder. The root was appended last and is therefore changed first; the folder mode
    // must keep search permission, as 0555 and 0755 do, or an ordinary user could not reach the
    // entries below it.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
    {
        // fs::permissions follows links, so without this a link would change the mode of whatever
        // it leads to.
        if (fs::is_symlink(*entry))
            continue;
        fs::permissions(*entry, fs::is_directory(*entry) ? folders : files);
    }
}

// Gives the permission bits as octal text without a leading zero: the mode 0100444 of a read-only
// file, masked with 07777, becomes "444". It looks at a link itself, not at its target, and
// answers "missing" when lstat fails.
std::string ModeOf(const std::string& path)
{
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    std::ostringstream text;
    text << std::oct << (st.st_mode & 07777);
    return text.str();
}

// Runs as an ordinary user because root is not held back by permission bits and would pass without
// the code doing anything about them. The steps report through the returned text: the first one
// that goes wrong describes itself and ends the run, and an empty text means that all of them
// passed.
TEST(AtomicFolderReplace, ReadOnlyTreesAreCopiedAndRemovedByAnOrdinaryUser)
{
    testsupport::TempFolder temp;
    fstest::RecordedSleeps sleeps;
    const std::string own = testsupport::MakeFolderForOrdinaryUser(temp, "user");
    // The return type is spelled out because the returns mix string literals and std::string.
    const std::string answer = testsupport::RunAsOrdinaryUser([&own]() -> std::string {
        const auto wide = [&own](const std::string& relative) { return ToWideString(own + "/" + relative); };
        testsupport::LogCapture capture;
        fstest::MakeSampleTree(own + "/media/core", "new");
        SetTreeModes(own + "/media/core", fs::perms(0555), fs::perms(0444));

        // A copy of read-only media can be moved into place and removed again.
        if (!CopyOrReplaceAtomic(wide("media/core"), wide("root/cache/core"), wide("root/tmp")))
            return "copying the read-only tree failed: " + capture.Dump();
        if (Snapshot(own + "/media/core") != Snapshot(own + "/root/cache/core"))
            return "the copy differs from the source";
        // The file keeps 0444, but the folder goes from 0555 to 0755. Its owner needs write
        // permission on a folder to remove the entries in it, so an exact copy of the mode would
        // leave a tree that could not be cleared later.
        if (ModeOf(own + "/root/cache/core/a/one.txt") != "444" ||
            ModeOf(own + "/root/cache/core/a") != "755")
            return "copied modes: file " + ModeOf(own + "/root/cache/core/a/one.txt") + ", folder " +
                   ModeOf(own + "/root/cache/core/a");

        // A failed attempt leaves nothing in the scratch folder.
        fs::create_directories(own + "/root/locked");
        // Nothing can be created in this folder, so the copy is made in the scratch folder but
        // cannot be moved to its target. That makes every attempt leave a read-only copy to clean
        // up.
        fs::permissions(own + "/root/locked", fs::perms(0555));
        if (CopyOrReplaceAtomic(wide("media/core"), wide("root/locked/core"), wide("root/tmp")))
            return std::string("copying into a folder that cannot be written succeeded");
        if (!Snapshot(own + "/root/tmp").empty())
            return "failed attempts left copies behind: " +
                   std::to_string(Snapshot(own + "/root/tmp").size());

        // The scratch guard and the pruning of empty folders get through read-only folders.
        fstest::MakeSampleTree(own + "/scratch", "x");
        SetTreeModes(own + "/scratch", fs::perms(0555), fs::perms(0444));
        {
            // The guard does its work when it is destroyed at the end of this block. The path has
            // a trailing slash, which it must accept.
            TempFolderGuard guard(wide("scratch/"));
        }
        if (Exists(own + "/scratch"))
            return "the guard left its read-only folder behind: " + capture.Dump();
        fs::create_directories(own + "/prune/empty/inner");
        fs::create_directories(own + "/prune/kept");
        // The temporary stream is closed at the end of this statement, so the text is written
        // before the modes change.
        std::ofstream(own + "/prune/kept/file.txt") << "keep";
        SetTreeModes(own + "/prune", fs::perms(0555), fs::perms(0444));
        // Only folders without files in them go. Removing inner needs write permission on empty,
        // and removing empty needs it on prune, so both read-only folders have to be opened up on
        // the way.
        RemoveFolderTree(wide("prune"));
        const std::vector<std::string> pruned = {"kept/", "kept/file.txt=keep"};
        if (Snapshot(own + "/prune") != pruned)
            return "pruning a read-only tree left " + std::to_string(Snapshot(own + "/prune").size()) +
                   " entries: " + capture.Dump();
        // prune had to be writable for a while to lose its entry, so this checks that its mode is
        // put back to 0555 afterwards.
        if (ModeOf(own + "/prune") != "555" || ModeOf(own + "/prune/kept") != "555")
            return "a folder that stays lost its mode";
        return std::string();
    });
    // An EXPECT and not an ASSERT, so the modes below are reset after a failure as well.
    EXPECT_EQ("", answer);
    // Lets the temporary folder be removed also when the suite does not run as root.
    for (const char* root : {"media", "root", "prune"})
        if (Exists(own + "/" + root))
            SetTreeModes(own + "/" + root, fs::perms(0755), fs::perms(0644));
}

} // namespace
} // namespace velmora_test_atomic_folder_replace
