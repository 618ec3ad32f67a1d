/*
 * Limits waits in two ways: a Watchdog ends the whole process from its own thread, while
 * WaitForChild polls and kills just the child. The destructor sets m_done under the mutex, wakes
 * the thread and joins it, so the thread never outlives the members it uses.
 */
#include "support/platform/Watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>

namespace testsupport
{
Watchdog::Watchdog(int seconds)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name()
                                             : std::string("(no test)");
    m_thread = std::thread([this, seconds, name] {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers spurious wakeups and an m_done set before the wait began.
        if (m_ended.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; }))
            return;
        std::fprintf(stderr, "Watchdog: %s still runs after %d seconds; ending the test process\n",
                     name.c_str(), seconds);
        std::fflush(stderr);
        // Skips exit handlers and static destructors, which could block on the stuck thread; hence
        // the explicit flush.
        std::_Exit(1);
    });
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_ended.notify_all();
    m_thread.join();
}

bool WaitForChild(pid_t child, int& status, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
} // namespace testsupport
