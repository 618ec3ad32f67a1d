// Another process that takes a named lock and holds it until told: the other side of
// the lock tests (the fixture program LockHolder).
#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport
{
/// Starts the LockHolder program for one lock name, with pipes on its standard input and
/// output; it inherits the environment (VELMORA_LOCK_DIR of the test's TempFolder). A
/// holder still running when this goes is killed (SIGKILL) and reaped. Every wait on the
/// child ends after a time-out, which fails the caller's expectation instead of hanging.
///
///     testsupport::LockHolderProcess other("installiverse");
///     EXPECT_EQ("locked", other.Outcome());
///     other.Release();
///     EXPECT_EQ(0, other.Wait());
class LockHolderProcess
{
  public:
    /// With waitForGo, the holder tries the lock only after Go().
    LockHolderProcess(const std::string& binary, const std::string& lockName, bool waitForGo = false);
#ifdef VELMORA_LOCK_HOLDER
    explicit LockHolderProcess(const std::string& lockName, bool waitForGo = false)
        : LockHolderProcess(VELMORA_LOCK_HOLDER, lockName, waitForGo)
    {
    }
#endif
    ~LockHolderProcess();
    LockHolderProcess(const LockHolderProcess&) = delete;
    LockHolderProcess& operator=(const LockHolderProcess&) = delete;

    /// Lets a holder started with waitForGo try the lock.
    void Go();
    /// The holder's next line: "locked", "held", "failed <reason>", "unlocked"; "" when
    /// it ended without one or nothing came within 30 seconds.
    std::string NextLine();
    /// The first line: what the try gave.
    std::string Outcome()
    {
        return NextLine();
    }
    /// Asks a holder to unlock explicitly while it goes on running; answers its line.
    std::string Unlock();
    /// Ends the holder's input: it gives the lock up and exits.
    void Release();
    /// Kills the holder with SIGKILL.
    void Kill();
    /// Waits (30 seconds at most, then kills) and answers the exit code, or 128 + the
    /// signal that ended it.
    int Wait();

  private:
    void CloseInput();

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffer;
    int m_status = -1;
};
} // namespace testsupport
