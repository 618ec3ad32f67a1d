#include "platform/Sleep.h"

#include "platform/ServiceSlot.h"

#include <Poco/Thread.h>

namespace
{
void RealSleep(int milliseconds)
{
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
