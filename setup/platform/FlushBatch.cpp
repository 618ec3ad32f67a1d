#include "platform/detail/FlushBatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <semaphore.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Platform
{
namespace detail
{
namespace
{
/// A count a thread waits on until another raises it (a POSIX semaphore): a wake costs a
/// system call only when the other thread is asleep.
class Signal
{
  public:
    Signal()
    {
        ::sem_init(&m_semaphore, 0, 0);
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    void Raise()
    {
        ::sem_post(&m_semaphore);
    }
    void Wait()
    {
        while (::sem_wait(&m_semaphore) != 0 && errno == EINTR)
        {
        }
    }

  private:
    sem_t m_semaphore;
};

/// The threads that make FlushAll's flushes beside the calling one: started on the first
/// batch that wants them and kept, waiting, for the rest of the process (a thread started
/// per batch cost more than its flushes). They only ever call fsync on descriptors the
/// batch holds open, and the caller waits until each has left the batch. One batch at a
/// time; each helper is woken on its own, and only those a batch wants wake. A forked
/// child, which has none of its parent's threads, starts its own.
class FlushHelpers
{
  public:
    /// Runs `work` on the calling thread and on up to `helpers` helper threads at once,
    /// and returns once every one of them has returned from it.
    static void Run(const std::function<void()>& work, std::size_t helpers)
    {
        if (helpers == 0)
        {
            work();
            return;
        }
        Instance().RunOnHelpers(work, std::min(helpers, FlushThreads));
    }

  private:
    static FlushHelpers& Instance()
    {
        static std::mutex made;
        static FlushHelpers* helpers = nullptr;
        static pid_t owner = 0;
        std::lock_guard<std::mutex> lock(made);
        if (helpers == nullptr || owner != ::getpid())
        {
            // Never destroyed (nor, in a child, the parent's copy): helpers may still wait on
            // it while the process ends.
            helpers = new FlushHelpers;
            owner = ::getpid();
        }
        return *helpers;
    }

    void RunOnHelpers(const std::function<void()>& work, std::size_t wanted)
    {
        std::lock_guard<std::mutex> batch(m_batchMutex);
        try
        {
            for (; m_started < wanted; ++m_started)
            {
                Signal* wake = &m_wake[m_started];
                std::thread([this, wake] { Serve(*wake); }).detach();
            }
        }
        catch (const std::system_error&)
        {
            // Fewer helpers: those there and the calling thread make every flush.
        }
        const std::size_t helpers = std::min(wanted, m_started);
        m_work = &work;
        m_left.store(helpers);
        for (std::size_t i = 0; i < helpers; ++i)
            m_wake[i].Raise();
        work();
        if (helpers > 0)
            m_done.Wait();
        m_work = nullptr;
    }

    void Serve(Signal& wake)
    {
        for (;;)
        {
            wake.Wait();
            (*m_work)();
            if (m_left.fetch_sub(1) == 1)
                m_done.Raise();
        }
    }

    std::mutex m_batchMutex;
    Signal m_wake[FlushThreads];
    Signal m_done;
    /// Set before a batch's helpers are woken and read by them after: the semaphore's
    /// raise and wait order the two.
    const std::function<void()>* m_work = nullptr;
    std::atomic<std::size_t> m_left{0};
    std::size_t m_started = 0;
};
} // namespace

FlushHistory& ProcessFlushHistory()
{
    static FlushHistory history;
    return history;
}

void FlushEach(std::size_t count, const std::function<void(std::size_t)>& flush,
               std::chrono::nanoseconds waited, FlushHistory& history)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> anyWaited{false};
    // Makes the flushes left, on whichever thread runs it, noting one that waited.
    const auto flushRest = [&] {
        for (std::size_t rest = next++; rest < count; rest = next++)
        {
            const auto started = std::chrono::steady_clock::now();
            flush(rest);
            if (std::chrono::steady_clock::now() - started >= waited)
                anyWaited.store(true, std::memory_order_relaxed);
        }
    };
    const auto helpersFor = [](std::size_t flushes) {
        return (flushes + FlushesPerThread - 1) / FlushesPerThread;
    };
    if (count > 1 && history.LastWaited())
    {
        // The device waited last time: the first flush would wait alone before the others
        // were started, so every one is started at once.
        FlushHelpers::Run(flushRest, helpersFor(count));
        history.Record(anyWaited.load());
        return;
    }
    for (std::size_t at = next++; at < count; at = next++)
    {
        const auto started = std::chrono::steady_clock::now();
        flush(at);
        if (std::chrono::steady_clock::now() - started < waited)
            continue;
        history.Record(true);
        FlushHelpers::Run(flushRest, (count - std::min(count, at + 1)) / FlushesPerThread);
        return;
    }
    history.Record(false);
}
} // namespace detail
} // namespace Platform
