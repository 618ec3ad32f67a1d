// Feeds arbitrary argument vectors to the command-line parser and to what the driver
// asks of the parsed options, the merge into a new property bank included.
//
// The input is cut at NUL bytes into up to 64 arguments after the program name, each read
// as UTF-8. The value after every "-l" is replaced by a log folder inside the harness's
// scratch folder, so that no input makes the failure report write a log file anywhere
// else; the other arguments go in as they are (a folder given with "-engine" is only
// read).
//
// Expected outcomes: options with ok true or false, the failure report, and the engine's
// fatal assertion (turned into an exception here, so fuzzing goes on; none is known to be
// reachable). A property id beginning with "$" in the command-line bank or in the merged
// bank is a fault, and so is a crash, a sanitizer report, a leak, a hang or any exception.
#include "FuzzSupport.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/Property.h"
#include "setuplib/StringConversion.h"
#include "ui/MessageDialogProviders.h"
#include "velmora/main/CommandLineOptionUtil.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
std::wstring g_logFolder;
std::string g_logFile;

/// Fails the run when the bank holds an id that only the engine may set.
void CheckNoEngineReservedId(const boost::shared_ptr<BasicPropertyBank>& bank)
{
    if (!bank)
        return;
    const boost::shared_ptr<std::vector<std::wstring>> ids = bank->getPropertyIds();
    for (const std::wstring& id : *ids)
    {
        if (IsEngineReservedPropertyId(bank->getProperty(id)->GetId()))
        {
            std::fprintf(stderr, "an engine id reached a bank: %s\n", ToUtf8String(id).c_str());
            std::abort();
        }
    }
}

void ParseAndAsk(const std::vector<std::wstring>& arguments)
{
    std::vector<const wchar_t*> argv;
    for (const std::wstring& argument : arguments)
        argv.push_back(argument.c_str());
    bool ok = false;
    const CommandLineOptions options = ParseCommandLineOptions(static_cast<int>(argv.size()), argv.data(), ok,
                                                               CreateMessageDialogProvider(true));
    CheckNoEngineReservedId(options.GetPropertyBank());
    CheckNoEngineReservedId(MergeCommandLineProperties(options, options.GetPropertyBank()));
    IsSilentRun(options);
    HasDebugFlag(options, L"skipdusequence");
    GetDoTypeOption(*GetOptionValueMap(options));
    TrimProductIdRevision(options, options.GetPropertyBank());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string workspace = fuzzsupport::PrepareWorkspace();
    g_logFolder = ToWideString(workspace);
    g_logFile = workspace + "/velmora.log";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<fuzzsupport::Part> parts = fuzzsupport::SplitAtNul(data, size, 64);
    std::vector<std::wstring> arguments{L"Velmora"};
    for (const fuzzsupport::Part& part : parts)
    {
        const bool followsLogOption = arguments.back() == L"-l";
        arguments.push_back(followsLogOption ? g_logFolder
                                             : ToWideString(std::string(
                                                   reinterpret_cast<const char*>(part.data), part.size)));
    }
    fuzzsupport::ReadExpectingDesignedOutcomes([&] { ParseAndAsk(arguments); },
                                               fuzzsupport::PocoExceptions::Faults);
    // Each failure report adds the log file again; start every input without it.
    InstallLog::close();
    std::remove(g_logFile.c_str());
    return 0;
}
