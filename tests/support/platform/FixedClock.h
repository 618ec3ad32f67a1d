// A clock that tells the time a test gave it.
#pragma once

#include "platform/Clock.h"

#include <atomic>
#include <cstdint>

namespace testsupport
{
/// Answers the time it was set to until set again. Put in place with
///
///     const auto clock = boost::make_shared<testsupport::FixedClock>(1700000000);
///     testsupport::ScopedOverride fixed(Platform::SetClock,
///                                       boost::shared_ptr<Platform::IClock>(clock));
class FixedClock final : public Platform::IClock
{
  public:
    explicit FixedClock(std::int64_t seconds) : m_seconds(seconds)
    {
    }

    std::int64_t Now() override
    {
        return m_seconds;
    }
    void Set(std::int64_t seconds)
    {
        m_seconds = seconds;
    }

  private:
    std::atomic<std::int64_t> m_seconds;
};
} // namespace testsupport
