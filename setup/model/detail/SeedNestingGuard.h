// Bounds the recursion of the seed readers (conditions inside operators, sequences
// inside sequences), which follow the XML tree one call level per element level.
// Private to the model layer (detail/): the layers above get models through
// IInstallModelManager.
#pragma once

/// One level of a recursive seed reader, counted per thread while it lives. A seed that
/// nests deeper than any real seed does (MaxSeedNestingDepth) ends the run with the
/// project assertion, naming the element, instead of exhausting the stack.
class SeedNestingGuard
{
  public:
    explicit SeedNestingGuard(const char* elementName);
    ~SeedNestingGuard();
    SeedNestingGuard(const SeedNestingGuard&) = delete;
    SeedNestingGuard& operator=(const SeedNestingGuard&) = delete;

    /// The levels now entered on this thread.
    static int Depth();
};

/// Real seeds nest a few levels; this leaves a wide margin while keeping the readers'
/// stack use small (well under 1 MiB, also under the address sanitizer).
constexpr int MaxSeedNestingDepth = 256;
