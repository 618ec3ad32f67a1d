// A child process a test runs and, where it asks, kills at a chosen point: a function run
// after fork, or a program run from an argument vector.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport
{
/// How a child process ended.
struct ChildEnd
{
    enum class How
    {
        Exited,   ///< code is the exit code
        Signaled, ///< code is the signal number
        TimedOut  ///< it did not end in time and was killed (SIGKILL)
    };
    How how = How::TimedOut;
    int code = 0;

    bool ExitedWith(int exitCode) const
    {
        return how == How::Exited && code == exitCode;
    }
    bool KilledBy(int signal) const
    {
        return how == How::Signaled && code == signal;
    }
    /// "exit 0", "signal 9" or "timed out", for failure messages.
    std::string Text() const;
};

/// In a forked child: the point where the parent's KillAtPoint kills it.
class ChildPoint
{
  public:
    explicit ChildPoint(int fd) : m_fd(fd)
    {
    }
    /// Tells the parent (one byte on a pipe) that the child is at the chosen point and
    /// waits there to be killed. A child whose parent does not kill it goes on after a
    /// minute, so that nothing waits for ever.
    void Reached();

  private:
    int m_fd;
};

/// One child process. A child still running when this goes is killed (SIGKILL) and
/// reaped; every wait ends after its time-out, which Wait reports as TimedOut instead of
/// hanging the test.
///
///     testsupport::ChildProcess child([&](testsupport::ChildPoint& point) {
///         manifest->BeginSavepoint(L"Group");
///         manifest->AddDURecord(row);
///         point.Reached(); // killed here
///         return 0;
///     });
///     EXPECT_TRUE(child.KillAtPoint().KilledBy(SIGKILL));
///
/// A program that kills itself at a point an environment variable names (the engine's
/// VELMORA_TEST_STOP_AT_RECORD) is run with that variable in `environment`.
class ChildProcess
{
  public:
    /// Forks; the child runs `body` and exits with what it answers (70 when it throws),
    /// never returning into the test. Without fork, the test fails and Wait answers
    /// TimedOut.
    explicit ChildProcess(const std::function<int(ChildPoint& point)>& body);
    /// Runs the program with the arguments (argument vector, no shell; the program is
    /// also argv[0]) and the environment of the test with `environment` set over it.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Waits for the child to end, at most `timeout`, after which it is killed.
    ChildEnd Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    /// Waits for the child to reach its point (ChildPoint::Reached), kills it there with
    /// SIGKILL and waits for its end. A child that ends before its point reports that end.
    ChildEnd KillAtPoint(std::chrono::milliseconds timeout = std::chrono::seconds(60));

    pid_t Pid() const
    {
        return m_pid;
    }

  private:
    pid_t m_pid = -1;
    int m_point = -1; ///< the read end of the point pipe; -1 for a program
    bool m_reaped = false;
    ChildEnd m_end;
};
} // namespace testsupport
