#include "platform/detail/FlushBatch.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Platform::detail::FlushEach;
using Platform::detail::FlushHistory;

/// What one batch did: how often each index was flushed, the order the calling thread
/// flushed them in, and the threads that took part.
struct Batch
{
    explicit Batch(std::size_t count) : made(count)
    {
    }
    std::vector<std::atomic<int>> made;
    std::vector<std::size_t> onCaller;
    std::set<std::thread::id> threads;
    std::atomic<int> helped{0};
    /// Until when the calling thread waits for a helper (ten seconds in all, not each).
    std::chrono::steady_clock::time_point waitUntil;
    std::mutex mutex;

    /// With callerWaitsForAHelper, each flush the calling thread makes after the first
    /// waits until a helper has made one (ten seconds at most in all), so that a batch shows its
    /// helpers however late a busy machine lets them run. The batch's history is its own
    /// unless one is given.
    void Run(std::chrono::nanoseconds waited, std::chrono::microseconds pause = {},
             bool callerWaitsForAHelper = false, FlushHistory* shared = nullptr)
    {
        FlushHistory own;
        const std::thread::id caller = std::this_thread::get_id();
        FlushEach(
            made.size(),
            [&](std::size_t at) {
                if (pause.count() > 0)
                    std::this_thread::sleep_for(pause);
                if (callerWaitsForAHelper && at != 0 && std::this_thread::get_id() == caller)
                {
                    if (waitUntil == std::chrono::steady_clock::time_point())
                        waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (helped.load() == 0 && std::chrono::steady_clock::now() < waitUntil)
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
                if (std::this_thread::get_id() != caller)
                    ++helped;
                ++made[at];
                std::lock_guard<std::mutex> lock(mutex);
                threads.insert(std::this_thread::get_id());
                if (std::this_thread::get_id() == caller)
                    onCaller.push_back(at);
            },
            waited, shared != nullptr ? *shared : own);
    }
    bool EachOnce() const
    {
        for (const std::atomic<int>& count : made)
            if (count.load() != 1)
                return false;
        return true;
    }
};

// Flushes that return at once are all made by the calling thread, in order: no helper
// wakes for them.
TEST(FlushEach, FlushesThatDoNotWaitStayOnTheCallingThreadInOrder)
{
    Batch batch(40);
    batch.Run(std::chrono::hours(1));
    EXPECT_TRUE(batch.EachOnce());
    EXPECT_EQ(1u, batch.threads.size());
    std::vector<std::size_t> inOrder(40);
    for (std::size_t i = 0; i < inOrder.size(); ++i)
        inOrder[i] = i;
    EXPECT_EQ(inOrder, batch.onCaller);
}

// From the first flush that waited, the rest go to helpers as well: every flush is made
// exactly once and all have returned when the batch does, for batches of every size and
// one after another on the same helpers.
TEST(FlushEach, FlushesThatWaitAreSharedWithHelpersEachMadeOnce)
{
    for (const std::size_t count : {0u, 1u, 2u, 3u, 17u, 40u, 100u})
    {
        SCOPED_TRACE(count);
        Batch batch(count);
        batch.Run(std::chrono::nanoseconds(0), std::chrono::microseconds(200), count >= 40);
        EXPECT_TRUE(batch.EachOnce());
        EXPECT_LE(batch.threads.size(), 1 + Platform::detail::FlushThreads);
        if (count > 0)
        {
            EXPECT_EQ(0u, batch.onCaller.front()); // the first one, which waited
        }
        if (count >= 40)
        {
            EXPECT_GT(batch.threads.size(), 1u);
        }
    }
}

// A batch after one whose flushes waited starts every flush at once, without waiting for
// the first; once a batch's flushes wait no more, the next one starts on the calling
// thread again.
TEST(FlushEach, ABatchAfterOneThatWaitedStartsEveryFlushAtOnce)
{
    FlushHistory history;
    Batch waitedFirst(3);
    waitedFirst.Run(std::chrono::nanoseconds(0), {}, false, &history);
    EXPECT_TRUE(history.LastWaited());

    // Nothing waits the threshold here: the batch is shared because the last one waited.
    Batch atOnce(40);
    atOnce.Run(std::chrono::hours(1), std::chrono::microseconds(100), true, &history);
    EXPECT_TRUE(atOnce.EachOnce());
    EXPECT_GT(atOnce.threads.size(), 1u);
    EXPECT_FALSE(history.LastWaited());

    Batch onCaller(40);
    onCaller.Run(std::chrono::hours(1), {}, false, &history);
    EXPECT_TRUE(onCaller.EachOnce());
    EXPECT_EQ(1u, onCaller.threads.size());
}

// A forked child has none of its parent's helper threads: it starts its own instead of
// waiting for threads that are not there.
TEST(FlushEach, AForkedChildStartsItsOwnHelpers)
{
    Batch parent(40);
    parent.Run(std::chrono::nanoseconds(0), std::chrono::microseconds(100));
    ASSERT_TRUE(parent.EachOnce());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        Batch batch(40);
        batch.Run(std::chrono::nanoseconds(0), std::chrono::microseconds(100), true);
        _exit(batch.EachOnce() && batch.threads.size() > 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
} // namespace
