/*
 * Checks that a NamedLock keeps out other holders of the same name, within one process and between
 * processes, and that it comes free on Unlock, on destruction and when its holder dies.
 * LockHolderProcess helpers play the other processes and report words such as "locked" or "held".
 * Each test makes its TempFolder before its first lock, because the lock files are created below
 * it. Failures come from files and links planted in the way, or from a FaultyFileSystem installed
 * through SetFileSystem.
 */
#include "platform/NamedLock.h"

#include "platform/IFileSystem.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/LockHolderProcess.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <Poco/File.h>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
using Platform::NamedLock;

// Drops the failure text, for checks that need the result only.
NamedLock::Result Try(NamedLock& lock)
{
    std::string failure;
    return lock.TryLock(failure);
}

TEST(NamedLock, ExcludesASecondHolderInOneProcessUntilTheFirstGoes)
{
    testsupport::TempFolder temp;
    auto first = std::make_unique<NamedLock>("installiverse");
    NamedLock second("installiverse");
    NamedLock other("another");

    EXPECT_EQ(NamedLock::Result::Locked, Try(*first));
    // Exclusion must also work between two objects of one process, which record locks of fcntl(2)
    // would not give, since they belong to the process as a whole.
    EXPECT_EQ(NamedLock::Result::HeldByAnother, Try(second));
    EXPECT_FALSE(second.IsLocked());
    EXPECT_EQ(NamedLock::Result::Locked, Try(other));

    // No Unlock was called, so it is the destructor that frees the lock here.
    first.reset();
    NamedLock third("installiverse");
    EXPECT_EQ(NamedLock::Result::Locked, Try(third));
}

TEST(NamedLock, ExcludesAnotherProcessAndIsFreedWhenItsHolderEnds)
{
    testsupport::Watchdog watchdog;
    testsupport::TempFolder temp;
    {
        SCOPED_TRACE("the other process gives the lock up");
        testsupport::LockHolderProcess holder("root");
        // The outcome has to be read before this process tries; until then the helper may not have
        // the lock yet.
        ASSERT_EQ("locked", holder.Outcome());
        NamedLock mine("root");
        EXPECT_EQ(NamedLock::Result::HeldByAnother, Try(mine));
        holder.Release();
        // Waiting for the helper's end makes sure the lock is free before the next try. That try
        // uses the same object, so an earlier refusal must not spoil it.
        EXPECT_EQ(0, holder.Wait());
        EXPECT_EQ(NamedLock::Result::Locked, Try(mine));

        testsupport::LockHolderProcess late("root");
        EXPECT_EQ("held", late.Outcome());
        // The helper ends with 5 when it was told "held".
        EXPECT_EQ(5, late.Wait());
    }
    {
        SCOPED_TRACE("the other process is killed");
        testsupport::LockHolderProcess holder("root");
        ASSERT_EQ("locked", holder.Outcome());
        holder.Kill();
        // A killed process is reported as 128 plus the signal number, 137 for SIGKILL. It runs no
        // destructor, so the lock must come free by the process's end alone.
        EXPECT_EQ(128 + SIGKILL, holder.Wait());
        NamedLock mine("root");
        EXPECT_EQ(NamedLock::Result::Locked, Try(mine));
    }
}

TEST(NamedLock, AnExplicitUnlockFollowedByTheDestructorFreesTheLockOnce)
{
    testsupport::Watchdog watchdog;
    testsupport::TempFolder temp;
    {
        SCOPED_TRACE("in one process");
        auto relaunching = std::make_unique<NamedLock>("installiverse");
        ASSERT_EQ(NamedLock::Result::Locked, Try(*relaunching));
        relaunching->Unlock();
        NamedLock child("installiverse");
        EXPECT_EQ(NamedLock::Result::Locked, Try(child));
        // The destructor runs after Unlock, when child already holds the lock. If it freed the
        // lock a second time, third would get Locked instead of HeldByAnother.
        relaunching.reset();
        NamedLock third("installiverse");
        EXPECT_EQ(NamedLock::Result::HeldByAnother, Try(third));
    }
    {
        SCOPED_TRACE("across processes");
        testsupport::LockHolderProcess relaunching("installiverse");
        ASSERT_EQ("locked", relaunching.Outcome());
        ASSERT_EQ("unlocked", relaunching.Unlock());
        NamedLock child("installiverse");
        EXPECT_EQ(NamedLock::Result::Locked, Try(child));
        // The same check between processes: the helper unlocked earlier, so its end must not take
        // the lock from child.
        relaunching.Release();
        EXPECT_EQ(0, relaunching.Wait());
        testsupport::LockHolderProcess third("installiverse");
        EXPECT_EQ("held", third.Outcome());
    }
}

TEST(NamedLock, EightProcessesStartedTogetherLeaveExactlyOneHolder)
{
    testsupport::Watchdog watchdog;
    testsupport::TempFolder temp;
    std::vector<std::unique_ptr<testsupport::LockHolderProcess>> holders;
    for (int i = 0; i < 8; ++i)
        holders.push_back(std::make_unique<testsupport::LockHolderProcess>("contended", true));
    // All helpers exist before the first is set off, so their attempts fall close together. None
    // is released while outcomes are collected, so the winner still holds the lock when the
    // slowest one tries.
    for (auto& holder : holders)
        holder->Go();
    int locked = 0;
    int held = 0;
    for (auto& holder : holders)
    {
        const std::string outcome = holder->Outcome();
        // The comparison adds 0 or 1. A helper with some other outcome is counted in neither sum
        // and makes the test fail.
        locked += outcome == "locked";
        held += outcome == "held";
    }
    EXPECT_EQ(1, locked);
    EXPECT_EQ(7, held);
}

TEST(NamedLock, NamesBecomeOneSafeFileInsideTheLockFolder)
{
    const std::string longName(300, 'x');
    struct Row
    {
        std::string name;
        std::string fileName;
    };
    // Letters, digits, dot, underscore and hyphen stay; other bytes become % and two hex digits,
    // so the two bytes of a UTF-8 letter give "%C3%BC". The name ".." gets its first dot encoded,
    // as it would otherwise mean the parent folder. The empty name becomes a lone "%", which no
    // other name can yield because a real percent sign turns into "%25". The long name ends up at
    // 160 + 40 = 200 bytes.
    const Row rows[] = {
        {"/a/../b", "%2Fa%2F..%2Fb"},
        {"\xC3\xBC", "%C3%BC"},
        {"..", "%2E."},
        {"", "%"},
        {"setup.core_4-0", "setup.core_4-0"},
        {"a b%", "a%20b%25"},
        // 160 bytes kept, then the SHA-1 of the whole name.
        {longName, std::string(160, 'x') + "02fd68253071f895718c8d41f7ff665abe1a6290"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name.substr(0, 20));
        testsupport::TempFolder temp;
        EXPECT_EQ(row.fileName, Platform::LockFileName(row.name));
        NamedLock lock(row.name);
        ASSERT_EQ(NamedLock::Result::Locked, Try(lock));
        // The lock folder holds this one entry, so a slash in the name made no subfolder.
        EXPECT_EQ(std::vector<std::string>{row.fileName + "="}, testsupport::Snapshot(temp.Sub("locks")));
    }
}

TEST(NamedLock, FailsRatherThanRunUnlockedWhenTheLockCannotBeTried)
{
    testsupport::TempFolder temp;
    {
        SCOPED_TRACE("a soft link planted in the lock file's place");
        Poco::File(temp.Sub("locks")).createDirectories();
        // The link points to a file that does not exist. Opening the lock file through it would
        // create that target, which the last check of this block rules out.
        ASSERT_EQ(0, symlink(temp.Sub("target").c_str(), temp.Sub("locks/root").c_str()));
        NamedLock lock("root");
        std::string failure;
        EXPECT_EQ(NamedLock::Result::Failed, lock.TryLock(failure));
        EXPECT_NE(std::string::npos, failure.find(temp.Sub("locks/root"))) << failure;
        EXPECT_FALSE(Poco::File(temp.Sub("target")).exists());
    }
    {
        SCOPED_TRACE("a file in the lock folder's place");
        const std::string file = temp.WriteFile("not-a-folder", "x");
        ASSERT_EQ(0, setenv("VELMORA_LOCK_DIR", file.c_str(), 1));
        NamedLock lock("root");
        std::string failure;
        EXPECT_EQ(NamedLock::Result::Failed, lock.TryLock(failure));
        EXPECT_NE(std::string::npos, failure.find(file)) << failure;
        // Points the variable back at a usable folder, so that the next block fails because of the
        // injected error and not because of this one.
        ASSERT_EQ(0, setenv("VELMORA_LOCK_DIR", temp.Sub("locks").c_str(), 1));
    }
    {
        SCOPED_TRACE("the lock file cannot be opened");
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        faults->FailCall(Platform::FileOperation::Open, 1, EIO);
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   faults);
        NamedLock lock("other");
        std::string failure;
        EXPECT_EQ(NamedLock::Result::Failed, lock.TryLock(failure));
        // This is the system's text for EIO, so the cause of the failed open has to reach the
        // caller.
        EXPECT_NE(std::string::npos, failure.find("Input/output error")) << failure;
    }
}

TEST(NamedLock, OpensALockFileItMayNotWriteReadOnly)
{
    testsupport::TempFolder temp;
    temp.WriteFile("locks/made-by-another-user", "");
    const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
    // Only the first open is denied, as for a file that may be read but not written. The lock is
    // still obtained, because the second open asks for reading only.
    faults->FailCall(Platform::FileOperation::Open, 1, EACCES);
    testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                               faults);
    NamedLock lock("made-by-another-user");
    EXPECT_EQ(NamedLock::Result::Locked, Try(lock));
    EXPECT_EQ(2, faults->Calls(Platform::FileOperation::Open));
}

TEST(NamedLock, MakesTheLockFolderWhenMissing)
{
    testsupport::TempFolder temp;
    // None of the three folder levels exists yet.
    ASSERT_EQ(0, setenv("VELMORA_LOCK_DIR", temp.Sub("deep/er/locks").c_str(), 1));
    NamedLock lock("root");
    EXPECT_EQ(NamedLock::Result::Locked, Try(lock));
    EXPECT_EQ(std::vector<std::string>{"root="}, testsupport::Snapshot(temp.Sub("deep/er/locks")));
}
} // namespace
