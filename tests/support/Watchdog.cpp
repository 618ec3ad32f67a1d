/*
 * Ends the whole test process from a second thread if the object outlives its seconds; the
 * destructor sets m_done, wakes that thread and joins it.
 */
#include "support/Watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace testsupport
{
Watchdog::Watchdog(int seconds)
{
    // Null outside a running test. The name is copied into the thread, which then needs no access
    // to the test's info.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name()
                                             : std::string("(no test)");
    m_thread = std::thread([this, seconds, name] {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate ignores spurious wakeups and also catches an m_done that was set before
        // the wait began.
        if (m_ended.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; }))
            return;
        std::fprintf(stderr, "Watchdog: %s still runs after %d seconds; ending the test process\n",
                     name.c_str(), seconds);
        std::fflush(stderr);
        // _Exit runs no destructors or exit handlers, which could hang on the stuck test; hence
        // the explicit flush before it.
        std::_Exit(1);
    });
}

Watchdog::~Watchdog()
{
    {
        // The inner scope releases the mutex before the join, because the thread must take it
        // again to leave its wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_ended.notify_all();
    m_thread.join();
}
} // namespace testsupport
