/*
 * Serves the time of day from one process-wide slot that starts with the system clock; getting and
 * replacing the clock both go through it.
 */
#include "platform/Clock.h"

#include "platform/ServiceSlot.h"

#include <boost/make_shared.hpp>
#include <chrono>

namespace
{
class RealClock final : public Platform::IClock
{
  public:
    std::int64_t Now() override
    {
        // The cast drops the fraction: 12.9 seconds after the epoch gives 12.
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

Platform::ServiceSlot<boost::shared_ptr<Platform::IClock>>& ClockSlot()
{
    // Built on the first call, so static initialisers elsewhere can already use it.
    static Platform::ServiceSlot<boost::shared_ptr<Platform::IClock>> slot(boost::make_shared<RealClock>());
    return slot;
}
} // namespace

namespace Platform
{
boost::shared_ptr<IClock> GetClock()
{
    return ClockSlot().Get();
}

boost::shared_ptr<IClock> SetClock(const boost::shared_ptr<IClock>& clock)
{
    return ClockSlot().Set(clock);
}
} // namespace Platform
