// Ends a test that hangs, so a stuck thread or child fails the test instead of blocking
// the whole run.
#pragma once

#include <condition_variable>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace testsupport
{
/// While it lives, a thread of its own waits; when the scope has not ended within the
/// time, it prints which test hung to stderr and ends the process with exit code 1
/// (a stuck thread cannot be stopped any other way). Put one at the top of every test
/// that waits on a thread or a child process.
class Watchdog
{
  public:
    explicit Watchdog(int seconds = 60);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread;
};

/// Waits at most seconds for the child process to end. Answers true, with its wait
/// status in status, when it ended; otherwise kills it (SIGKILL), reaps it and answers
/// false, so a hung child fails its test instead of blocking the run.
bool WaitForChild(pid_t child, int& status, int seconds = 60);
} // namespace testsupport
