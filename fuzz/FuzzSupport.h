// What the seed-reader fuzz harnesses share: the fatal assertion turned into an expected
// outcome, a private scratch folder, and writing an input's parts to files.
#pragma once

#include "platform/FatalErrorBox.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <string>

namespace fuzzsupport
{
/// Thrown in place of abort() by the fatal-error handler of the harnesses only: an
/// input that ends in the engine's assertion is an expected outcome, and fuzzing goes on.
struct ExpectedFatalAssertion
{
};

inline void ThrowExpectedFatalAssertion()
{
    throw ExpectedFatalAssertion();
}

/// Installs the handler above and makes a fresh scratch folder under TMPDIR; returns it.
inline std::string PrepareWorkspace()
{
    Platform::SetFatalErrorHandler(&ThrowExpectedFatalAssertion);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
    {
        std::perror(pattern.c_str());
        std::abort();
    }
    return pattern;
}

/// Writes the bytes as the whole file; a harness that cannot write stops at once.
inline void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        std::perror(path.c_str());
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
}
} // namespace fuzzsupport
