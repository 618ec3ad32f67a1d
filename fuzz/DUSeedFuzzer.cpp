// Feeds arbitrary bytes to the DU seed and assembly list readers.
//
// The input is split at its first NUL byte: the bytes before it are the folder's
// "seed.xml", those after it its "assemblylist.xml"; an input without NUL is written
// to both. The whole folder is read as the model manager reads it (GetDUModel with the
// assembly list always read), then the list alone.
//
// Expected outcomes: a model, no model, the engine's fatal assertion (turned into an
// exception here, so fuzzing goes on), and a Poco exception, which the model manager
// catches around every DU read. Anything else (a crash, a sanitizer report, a leak, a
// hang, any other exception) is a fault of the readers.
#include "FuzzSupport.h"
#include "model/detail/DUSeedReader.h"
#include "setuplib/StringConversion.h"

#include <Poco/Exception.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
using fuzzsupport::ExpectedFatalAssertion;
using fuzzsupport::WriteFile;

struct Workspace
{
    std::string folder;
    std::string seedPath;
    std::string assemblyListPath;
};

Workspace g_workspace;

template <class Read> void ReadExpectingOnlyDesignedOutcomes(Read read)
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
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string pattern = fuzzsupport::PrepareWorkspace();
    g_workspace.folder = pattern;
    g_workspace.seedPath = pattern + "/seed.xml";
    g_workspace.assemblyListPath = pattern + "/assemblylist.xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const void* nul = std::memchr(data, 0, size);
    const std::size_t seedSize =
        nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data) : size;
    WriteFile(g_workspace.seedPath, data, seedSize);
    if (nul)
        WriteFile(g_workspace.assemblyListPath, data + seedSize + 1, size - seedSize - 1);
    else
        WriteFile(g_workspace.assemblyListPath, data, size);

    const std::wstring seedPath = ToWideString(g_workspace.seedPath);
    const std::wstring assemblyListPath = ToWideString(g_workspace.assemblyListPath);
    ReadExpectingOnlyDesignedOutcomes([&] { GetDUModel(seedPath, assemblyListPath, true); });
    ReadExpectingOnlyDesignedOutcomes([&] { GetAssemblyListData(assemblyListPath); });
    return 0;
}
