/*
 * Checks how an engine claims its lock, how the lock's name is built, and how MutexFinalizer gives
 * the lock up. AcquireEngineMutex answers twice, through the returned pointer and the failure
 * argument, so where a test checks that argument it starts it at a value other than the one
 * expected. Contention is played with a LockHolderProcess, whose outcome reads "locked" when it
 * got the lock and "held" when it did not.
 */
#include "velmora/main/EngineMutex.h"

#include "platform/InstallLog.h"
#include "platform/NamedLock.h"
#include "support/platform/LockHolderProcess.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace
{
typedef std::vector<std::wstring> Texts;

TEST(AcquireEngineMutex, LogsTheNameAndItsSignedBytesAndTakesAFreeLock)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture capture;
    EngineMutexFailure failure = EngineMutexFailure::Error;
    const auto mutex = AcquireEngineMutex("\xC3\xBC-iv", "installiverse id", failure);
    ASSERT_TRUE(mutex);
    EXPECT_TRUE(mutex->IsLocked());
    EXPECT_EQ(EngineMutexFailure::None, failure);
    // The name is UTF-8 and its bytes are logged as signed numbers: 0xC3 is 195, less 256 gives
    // -61, and 0xBC is 188, giving -68.
    EXPECT_EQ(
        (Texts{L"Attempting to get mutex with name: \u00FC-iv", L"  Mutex name bytes: -61 -68 45 105 118"}),
        capture.Lines(InstallLog::InfoLevel));
    EXPECT_EQ(Texts{L"No other velmora running under the same installiverse id.  Continuing..."},
              capture.Lines(InstallLog::DebugLevel));
    EXPECT_TRUE(capture.Lines(InstallLog::ErrorLevel).empty());
}

TEST(AcquireEngineMutex, AnswersNullWhileAnotherEngineHoldsTheLockAndTheLockAfterItsGuardWent)
{
    testsupport::Watchdog watchdog;
    testsupport::TempFolder temp;
    const std::string name = MakeInstalliverseLockName(L"Suite-JQ");
    {
        // The holder goes out of scope with this block, and the next block counts on the lock
        // being free again.
        SCOPED_TRACE("held in another process");
        testsupport::LockHolderProcess other(name);
        ASSERT_EQ("locked", other.Outcome());
        testsupport::LogCapture capture;
        EngineMutexFailure failure = EngineMutexFailure::None;
        EXPECT_FALSE(AcquireEngineMutex(name, "installiverse id", failure));
        EXPECT_EQ(EngineMutexFailure::HeldByAnother, failure);
        EXPECT_EQ(EngineExitCode::Busy, ExitCodeForMutexFailure(failure));
        EXPECT_EQ(Texts{L"Detected another engine running using the same installiverse id.  Aborting..."},
                  capture.Lines(InstallLog::ErrorLevel));
    }
    {
        SCOPED_TRACE("held by a guard in this process");
        EngineMutexFailure failure = EngineMutexFailure::Error;
        // On the heap, the guard can be ended by reset() between the two probes, which shows that
        // its destructor frees the lock.
        auto guard = std::make_unique<MutexFinalizer>(AcquireEngineMutex(name, "installiverse id", failure));
        ASSERT_EQ(EngineMutexFailure::None, failure);
        testsupport::LockHolderProcess second(name);
        EXPECT_EQ("held", second.Outcome());
        guard.reset();
        testsupport::LockHolderProcess third(name);
        EXPECT_EQ("locked", third.Outcome());
    }
}

TEST(AcquireEngineMutex, EndsAsFailedWhenTheLockCannotBeTried)
{
    testsupport::TempFolder temp;
    const std::string file = temp.WriteFile("in-the-way", "");
    // A plain file stands where the lock folder should be, so no lock can be tried below it. That
    // must come out as Error, not as HeldByAnother, because the two lead to different exit codes.
    ASSERT_EQ(0, setenv("VELMORA_LOCK_DIR", file.c_str(), 1));
    testsupport::LogCapture capture;
    EngineMutexFailure failure = EngineMutexFailure::None;
    EXPECT_FALSE(AcquireEngineMutex("_apps_suite_", "root folder", failure));
    EXPECT_EQ(EngineMutexFailure::Error, failure);
    EXPECT_EQ(EngineExitCode::Failed, ExitCodeForMutexFailure(failure));
    const Texts errors = capture.Lines(InstallLog::ErrorLevel);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(0u, errors[0].find(L"Could not take the engine lock for the root folder: ")) << capture.Dump();
    EXPECT_NE(std::wstring::npos, errors[0].find(temp.WSub("in-the-way"))) << capture.Dump();
}

TEST(MutexFinalizer, UnlocksALockTheRelaunchUnlockedAlreadyOnlyOnce)
{
    testsupport::Watchdog watchdog;
    testsupport::TempFolder temp;
    EngineMutexFailure failure = EngineMutexFailure::Error;
    const auto mutex = AcquireEngineMutex("installiverse", "installiverse id", failure);
    ASSERT_TRUE(mutex);
    auto guard = std::make_unique<MutexFinalizer>(mutex);
    mutex->Unlock(); // as before a relaunch
    testsupport::LockHolderProcess relaunched("installiverse");
    ASSERT_EQ("locked", relaunched.Outcome());

    // The guard still refers to the lock, but another process owns it now. If this took the lock
    // from that process, the attempt below would succeed.
    guard.reset(); // while the relaunched engine runs
    EngineMutexFailure again = EngineMutexFailure::None;
    EXPECT_FALSE(AcquireEngineMutex("installiverse", "installiverse id", again));
    EXPECT_EQ(EngineMutexFailure::HeldByAnother, again);

    MutexFinalizer nothingHeld{boost::shared_ptr<Platform::NamedLock>()};
}

TEST(MakeRootLockName, FoldsCaseAndTurnsEverySeparatorIntoAnUnderscore)
{
    struct Row
    {
        std::wstring root;
        std::string name;
    };
    // Only the forward slash counts as a separator: the backslash in the last row stays, as does
    // the space in the first. The UTF-8 literals are split because a hex escape takes in the hex
    // digits after it, here the b and e of "ber".
    const Row rows[] = {
        {L"/Apps/Suite JQ/", "_apps_suite jq_"},
        {L"/opt/\u00DCber/", "_opt_\xC3\xBC"
                             "ber_"},
        {L"/a\\B/c", "_a\\b_c"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.name, MakeRootLockName(row.root));
    }
    EXPECT_EQ("\xC3\xBC"
              "ber-iv",
              MakeInstalliverseLockName(L"\u00DCBER-IV"));
}
} // namespace
