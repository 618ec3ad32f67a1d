#include "platform/Sleep.h"

#include "platform/ServiceSlot.h"
#include "platform/detail/FileStepHook.h"

#include <Poco/Thread.h>
#include <cstdlib>

namespace
{
/// VELMORA_TEST_MAX_PAUSE_MS, read once per process: the longest pause the real sleep
/// makes, for the suites that fail a step once in the real engine and would otherwise
/// wait out the whole pause before each retry. -1 (no cap) when unset or not a number.
int MaxPause()
{
    static const int cap = [] {
        const char* text = std::getenv("VELMORA_TEST_MAX_PAUSE_MS");
        const long value = text == nullptr ? -1 : Platform::detail::ParseTestNumber(text);
        return value <= 60000 ? static_cast<int>(value) : -1;
    }();
    return cap;
}

void RealSleep(int milliseconds)
{
    const int cap = MaxPause();
    if (cap >= 0 && milliseconds > cap)
        milliseconds = cap;
    if (milliseconds > 0)
        Poco::Thread::sleep(milliseconds);
}

Platform::ServiceSlot<SleepFunction>& SleepSlot()
{
    static Platform::ServiceSlot<SleepFunction> slot(&RealSleep);
    return slot;
}
} // namespace

void SleepMilliseconds(int milliseconds)
{
    SleepSlot().Get()(milliseconds);
}

SleepFunction SetSleepFunction(SleepFunction function)
{
    return SleepSlot().Set(function);
}
