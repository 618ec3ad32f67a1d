// What the seed-reader fuzz harnesses share: the fatal assertion turned into an expected
// outcome, a private scratch folder, and cutting an input into parts written to files.
#pragma once

#include "platform/FatalErrorBox.h"

#include <Poco/Exception.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdlib.h>
#include <string>
#include <vector>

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

/// Which exceptions a read may end in besides the engine's fatal assertion.
enum class PocoExceptions
{
    /// A Poco exception is a designed outcome (the model manager catches it around every
    /// DU read).
    Expected,
    /// A Poco exception is a fault of the readers, reported by libFuzzer.
    Faults,
};

/// Runs one read; its designed outcomes end quietly, anything else reaches libFuzzer.
template <class Read> void ReadExpectingDesignedOutcomes(Read read, PocoExceptions poco)
{
    try
    {
        read();
    }
    catch (const ExpectedFatalAssertion&)
    {
    }
    catch (const Poco::Exception&)
    {
        if (poco == PocoExceptions::Faults)
            throw;
    }
}

/// One part of an input.
struct Part
{
    const std::uint8_t* data;
    std::size_t size;
};

/// Cuts the input at its NUL bytes into at most `most` parts; the last part takes the
/// rest of the input, NUL bytes included. An input without NUL is one part.
inline std::vector<Part> SplitAtNul(const std::uint8_t* data, std::size_t size, std::size_t most)
{
    std::vector<Part> parts;
    while (parts.size() + 1 < most)
    {
        const void* nul = std::memchr(data, 0, size);
        if (nul == nullptr)
            break;
        const std::size_t length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data);
        parts.push_back(Part{data, length});
        data += length + 1;
        size -= length + 1;
    }
    parts.push_back(Part{data, size});
    return parts;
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
