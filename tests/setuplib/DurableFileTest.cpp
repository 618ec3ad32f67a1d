/*
 * Checks how folders and files are created and replaced so that they survive an interruption. The
 * tests work on real files in a temporary folder, but install a FaultyFileSystem through
 * Platform::SetFileSystem, which counts the calls of each kind and can make a chosen one fail.
 * Each test then compares the returned errno value with what is really on disk: content, mode and
 * leftover files.
 */
#include "setuplib/DurableFile.h"

#include "support/platform/FaultyFileSystem.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"

#include <boost/make_shared.hpp>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Platform::FileOperation;
using testsupport::Exists;

// Gives the permission bits of the entry itself, without following a soft link. The result is -1
// if there is no such entry, which no real mode can equal.
int ModeOf(const std::string& path)
{
    // The struct keyword is needed because stat is also the name of a function. The empty braces
    // set all the fields to zero.
    struct stat status
    {
    };
    return lstat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

TEST(DurableFile, MakesFoldersCreatesAndReplacesFiles)
{
    testsupport::TempFolder temp;
    const std::string folder = temp.Sub("a/b/c");
    const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
    testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                               faults);

    EXPECT_EQ(0, DurableFile::MakeFolders(folder, 0755));
    // Finds all three folders in place and succeeds without flushing, so the count below is that
    // of the first call alone.
    EXPECT_EQ(0, DurableFile::MakeFolders(folder, 0755)); // there already
    // Each new folder is flushed in its parent: "a" in the temporary folder, and so on.
    EXPECT_EQ(3, faults->Calls(FileOperation::Flush));
    // The parent in this path is a regular file, so no folder can be made below it.
    EXPECT_EQ(ENOTDIR, DurableFile::MakeFolders(temp.WriteFile("file", "x") + "/below", 0755));

    const std::string path = folder + "/state";
    EXPECT_EQ(0, DurableFile::CreateExclusive(path, 0600));
    EXPECT_EQ(0600, ModeOf(path));
    EXPECT_EQ(EEXIST, DurableFile::CreateExclusive(path, 0600));
    // The link has a valid target, yet creation must fail on the link's own name instead of
    // opening what it points to.
    ASSERT_EQ(0, symlink(path.c_str(), (folder + "/link").c_str()));
    EXPECT_EQ(EEXIST, DurableFile::CreateExclusive(folder + "/link", 0600));

    EXPECT_EQ(0, DurableFile::WriteWhole(path, "first", 0600));
    EXPECT_EQ("first", testsupport::ReadFile(path));
    EXPECT_EQ(0, DurableFile::WriteWhole(path, "second, longer", 0644));
    EXPECT_EQ("second, longer", testsupport::ReadFile(path));
    EXPECT_FALSE(Exists(path + "-new"));

    // A leftover "-new" of an interrupted write is replaced; one that is a soft link is
    // never followed.
    temp.WriteFile("a/b/c/state-new", "partial");
    EXPECT_EQ(0, DurableFile::WriteWhole(path, "third", 0600));
    EXPECT_EQ("third", testsupport::ReadFile(path));
    const std::string outside = temp.WriteFile("outside", "untouched");
    ASSERT_EQ(0, symlink(outside.c_str(), (path + "-new").c_str()));
    // The error comes from opening the "-new" name, before anything is written, so both the link's
    // target and the current file keep their content.
    EXPECT_EQ(ELOOP, DurableFile::WriteWhole(path, "fourth", 0600));
    EXPECT_EQ("untouched", testsupport::ReadFile(outside));
    EXPECT_EQ("third", testsupport::ReadFile(path));
}

// Each step of a replacement failed in turn: the file holds the old content or the
// whole new one, and no "-new" stays behind.
// What the engine makes has the mode it asks for, whatever the umask: set again on the new
// entry only where the umask took bits of it away, so the usual umask costs no step.
TEST(DurableFile, WhatItMakesHasTheModeAskedWhateverTheUmask)
{
    struct Row
    {
        mode_t umask;
        int modeSteps;
    };
    // Under 077 a wanted 0755 would become 0700 and 0644 would become 0600, so "a", "a/b" and
    // "a/mark" need one step each. The private folder asks for 0700 and loses nothing, which
    // leaves three. Under 022 and 002 none of the modes loses a bit.
    const Row rows[] = {{022, 0}, {002, 0}, {077, 3}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.umask);
        testsupport::TempFolder temp;
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   faults);
        // The umask applies to the whole process. The checks until it is restored are non-fatal,
        // so a failure among them cannot skip the restoring call.
        const mode_t old = umask(row.umask);
        EXPECT_EQ(0, DurableFile::MakeFolders(temp.Sub("a/b"), 0755));
        EXPECT_EQ(0, DurableFile::MakeFolder(temp.Sub("a/private"), 0700));
        // A folder that is already there is reported and left alone; the check below still finds
        // 0700.
        EXPECT_EQ(EEXIST, DurableFile::MakeFolder(temp.Sub("a/private"), 0755));
        EXPECT_EQ(0, DurableFile::CreateExclusive(temp.Sub("a/mark"), 0644));
        umask(old);
        EXPECT_EQ(0755, ModeOf(temp.Sub("a")));
        EXPECT_EQ(0755, ModeOf(temp.Sub("a/b")));
        EXPECT_EQ(0700, ModeOf(temp.Sub("a/private")));
        EXPECT_EQ(0644, ModeOf(temp.Sub("a/mark")));
        EXPECT_EQ(row.modeSteps, faults->Calls(FileOperation::Mode));
    }
}

TEST(DurableFile, EachFailedStepOfAReplacementLeavesTheOldOrTheNewFile)
{
    struct Case
    {
        const char* name;
        FileOperation kind;
        // Counts the calls of this kind only, starting at 1. Flush 1 is therefore the "-new" file
        // and flush 2 the folder.
        int n;
        int error;
        // What the file must hold afterwards. The rename is the turning point: a failed folder
        // flush comes after it, so the error is returned although the new content is in place.
        const char* content;
    } cases[] = {
        {"creating -new", FileOperation::Open, 1, EACCES, "old"},
        {"writing -new", FileOperation::Write, 1, ENOSPC, "old"},
        {"flushing -new", FileOperation::Flush, 1, EIO, "old"},
        {"closing -new", FileOperation::Close, 1, EIO, "old"},
        {"the rename", FileOperation::Rename, 1, EXDEV, "old"},
        {"flushing the folder", FileOperation::Flush, 2, EIO, "new"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        const std::string path = temp.WriteFile("inventory.txt", "old");
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        faults->FailCall(row.kind, row.n, row.error);
        {
            // The inner block ends the override before the result is inspected.
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, faults);
            EXPECT_EQ(row.error, DurableFile::WriteWhole(path, "new", 0644));
        }
        EXPECT_EQ(row.content, testsupport::ReadFile(path));
        EXPECT_FALSE(Exists(path + "-new"));
    }
}

TEST(DurableFile, EachFailedStepOfACreationIsReported)
{
    struct Case
    {
        const char* name;
        FileOperation kind;
        int n;
        int error;
        // Once the file has been created, a later failure does not remove it. A caller that simply
        // tries again would then get EEXIST.
        bool fileLeft;
    } cases[] = {
        {"creating the file", FileOperation::Open, 1, EACCES, false},
        {"flushing the file", FileOperation::Flush, 1, EIO, true},
        {"opening the folder", FileOperation::Open, 2, EMFILE, true},
        {"flushing the folder", FileOperation::Flush, 2, EIO, true},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        const std::string path = temp.Sub("lock");
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        faults->FailCall(row.kind, row.n, row.error);
        {
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, faults);
            EXPECT_EQ(row.error, DurableFile::CreateExclusive(path, 0600));
        }
        EXPECT_EQ(row.fileLeft, Exists(path));
    }
}
} // namespace
