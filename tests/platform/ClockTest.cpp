/*
 * Checks the process-wide clock: the real one follows the system time, and a fixed one replaces it
 * until the override ends or an empty pointer is set.
 */
#include "platform/Clock.h"

#include "support/platform/FixedClock.h"
#include "support/platform/ScopedOverride.h"

#include <boost/make_shared.hpp>
#include <ctime>
#include <gtest/gtest.h>

namespace
{
TEST(Clock, RealClockTellsTheSystemTimeAndAFixedOneStandsInUntilRestored)
{
    // The system time is read before and after, so the check holds even if a second passes between
    // the calls.
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t real = Platform::GetClock()->Now();
    EXPECT_LE(before, real);
    EXPECT_LE(real, static_cast<std::int64_t>(std::time(nullptr)));
    {
        // Past 2038: the clock itself keeps every bit.
        const boost::shared_ptr<Platform::IClock> fixed =
            boost::make_shared<testsupport::FixedClock>(4102444800);
        testsupport::ScopedOverride clock(Platform::SetClock, fixed);
        EXPECT_EQ(4102444800, Platform::GetClock()->Now());
        EXPECT_NE(fixed, clock.Previous());
    }
    EXPECT_LE(real, Platform::GetClock()->Now());
    // An empty clock puts the real one back.
    const boost::shared_ptr<Platform::IClock> realClock = Platform::GetClock();
    // Set directly, without ScopedOverride, so the empty pointer below must undo it.
    Platform::SetClock(boost::make_shared<testsupport::FixedClock>(1));
    EXPECT_EQ(1, Platform::GetClock()->Now());
    Platform::SetClock(boost::shared_ptr<Platform::IClock>());
    // The same object comes back, not merely another real clock.
    EXPECT_EQ(realClock, Platform::GetClock());
}
} // namespace
