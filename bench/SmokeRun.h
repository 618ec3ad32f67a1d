// A smoke run only checks that a benchmark still runs to its end: the test command sets
// VELMORA_BENCH_SMOKE=1 and runs every benchmark from its sanitized build. The larger
// benchmarks then build a small fixture and run each side once, so their figures mean
// nothing; without the variable they measure at full size.
#pragma once

#include <cstdlib>
#include <cstring>

namespace benchsupport
{
inline bool IsSmokeRun()
{
    const char* value = std::getenv("VELMORA_BENCH_SMOKE");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

/// full, or smoke in a smoke run.
inline int Sized(int full, int smoke)
{
    return IsSmokeRun() ? smoke : full;
}
} // namespace benchsupport
