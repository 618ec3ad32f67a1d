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

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using fuzzsupport::PocoExceptions;
using fuzzsupport::ReadExpectingDesignedOutcomes;
using fuzzsupport::WriteFile;

struct Workspace
{
    std::string folder;
    std::string seedPath;
    std::string assemblyListPath;
};

Workspace g_workspace;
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
    const std::vector<fuzzsupport::Part> parts = fuzzsupport::SplitAtNul(data, size, 2);
    WriteFile(g_workspace.seedPath, parts.front().data, parts.front().size);
    WriteFile(g_workspace.assemblyListPath, parts.back().data, parts.back().size);

    const std::wstring seedPath = ToWideString(g_workspace.seedPath);
    const std::wstring assemblyListPath = ToWideString(g_workspace.assemblyListPath);
    ReadExpectingDesignedOutcomes([&] { GetDUModel(seedPath, assemblyListPath, true); },
                                  PocoExceptions::Expected);
    ReadExpectingDesignedOutcomes([&] { GetAssemblyListData(assemblyListPath); }, PocoExceptions::Expected);
    return 0;
}
