#include "model/detail/SeedNestingGuard.h"

#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"

#include <string>

namespace
{
thread_local int t_depth = 0;
} // namespace

SeedNestingGuard::SeedNestingGuard(const char* elementName)
{
    // Checked before counting: when the assertion is turned into an exception (the fuzz
    // harness), no destructor runs for this guard, so nothing may have been counted.
    const int depth = t_depth + 1;
    VELMORA_ASSERT_MSG(depth <= MaxSeedNestingDepth,
                       L"Seed elements nested too deeply (more than " + std::to_wstring(MaxSeedNestingDepth) +
                           L" levels) at element '" + ToWideString(elementName ? elementName : "") + L"'.");
    t_depth = depth;
}

SeedNestingGuard::~SeedNestingGuard()
{
    --t_depth;
}

int SeedNestingGuard::Depth()
{
    return t_depth;
}
