// The current time of day, through a process-wide hook so that tests can fix it.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>

namespace Platform
{
/// The wall clock the engine stamps its records with.
class IClock
{
  public:
    virtual ~IClock() = default;

    /// Seconds since 1970-01-01 00:00 UTC, as a 64-bit number (no 2038 limit here;
    /// a record that keeps fewer bits says so itself).
    virtual std::int64_t Now() = 0;
};

/// The clock in use: the real one unless a test set another. Thread-safe.
boost::shared_ptr<IClock> GetClock();

/// Makes `clock` the clock of the whole process and returns the one it replaces; an
/// empty pointer restores the real one. Thread-safe.
boost::shared_ptr<IClock> SetClock(const boost::shared_ptr<IClock>& clock);
} // namespace Platform
