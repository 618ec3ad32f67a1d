#include "platform/Sleep.h"

#include <Poco/Thread.h>
#include <atomic>

namespace
{
void RealSleep(int milliseconds)
{
    if (milliseconds > 0)
        Poco::Thread::sleep(milliseconds);
}

std::atomic<SleepFunction> g_sleepFunction{&RealSleep};
} // namespace

void SleepMilliseconds(int milliseconds)
{
    g_sleepFunction.load()(milliseconds);
}

SleepFunction SetSleepFunction(SleepFunction function)
{
    return g_sleepFunction.exchange(function != nullptr ? function : &RealSleep);
}
