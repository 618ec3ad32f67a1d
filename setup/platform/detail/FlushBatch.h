// How the file seam makes a batch of flushes (FlushAll): together on a few threads when they
// wait on a device, alone on the calling thread when they do not.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

namespace Platform
{
namespace detail
{
/// The threads a batch is made on at most, and the flushes that make another worth
/// starting: a disk whose flushes each wait on its cache is kept busiest with many in
/// flight, and a small batch (a DU action's two dozen) gains most from them.
const std::size_t FlushThreads = 16;
const std::size_t FlushesPerThread = 2;

/// A flush that took this long waited on a device. One that returns sooner found nothing
/// to wait for (a file system kept in memory, data a disk already holds), and waking
/// threads for flushes like that costs more processor time than the flushes themselves.
const std::chrono::microseconds FlushThatWaited{30};

/// What the last batch found: whether one of its flushes waited on a device. A disk that
/// made the last batch wait makes the next one wait too, nearly always: its flushes are
/// then all started at once instead of the first one alone. Thread-safe.
class FlushHistory
{
  public:
    bool LastWaited() const
    {
        return m_lastWaited.load(std::memory_order_relaxed);
    }
    void Record(bool waited)
    {
        m_lastWaited.store(waited, std::memory_order_relaxed);
    }

  private:
    std::atomic<bool> m_lastWaited{false};
};

/// The history of the process's own batches (the file seam's).
FlushHistory& ProcessFlushHistory();

/// Calls `flush` once with each index below `count`, and returns once every call has
/// returned. Where `history` says the last batch waited, a batch of more than one is
/// made at once by the calling thread and one helper thread for every FlushesPerThread
/// of its flushes, at most FlushThreads, in any order. Otherwise the calling thread makes
/// them in order until one takes `waited` or longer, and the rest are then shared the same
/// way. The batch then records in `history` whether one of its flushes took `waited` or
/// longer. The helpers are started by the first batch that wants them and kept, waiting,
/// until the process ends (a forked child starts its own); one batch at a time in the
/// process. `flush` must be safe to call on several threads at once and must not throw.
void FlushEach(std::size_t count, const std::function<void(std::size_t)>& flush,
               std::chrono::nanoseconds waited = FlushThatWaited,
               FlushHistory& history = ProcessFlushHistory());
} // namespace detail
} // namespace Platform
