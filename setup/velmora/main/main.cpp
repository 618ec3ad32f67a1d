// The entry point of the Velmora executable: hands the arguments to the driver as wide
// text and ends the process with the run's exit code.
#include "platform/InstallLog.h"
#include "platform/Utf8Codec.h"
#include "setuplib/StringConversion.h"
#include "velmora/main/CommandLineOptionUtil.h"
#include "velmora/main/Driver.h"
#include "velmora/main/EngineExitCode.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
/// The argument as the refusal may show it: a property's name, when it is text, with its
/// value masked as every value shown on a command line is (it may be a password).
std::wstring DescribeInvalidArgument(const char* argument)
{
    const char* equals = std::strchr(argument, '=');
    if (equals == nullptr || equals == argument ||
        !Platform::IsValidUtf8(argument, static_cast<std::size_t>(equals - argument)))
        return std::wstring();
    return L" (" + ToWideString(std::string(argument, equals)) + L"=********)";
}
} // namespace

int main(int argc, char* argv[])
{
    // Until the run's log file is open, what a refused run must tell reaches the console.
    InstallLog::SetConsoleEchoWithoutLogFile(true);

    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i)
    {
        // Decoding would turn the bytes that are no text into U+FFFD, so that the run
        // would go on with a name nobody gave (and any two such names would be one).
        if (i > 0 && !Platform::IsValidUtf8(argv[i], std::strlen(argv[i])))
        {
            InstallLog::Error(L"Argument " + std::to_wstring(i) + L" of the engine's command line" +
                              DescribeInvalidArgument(argv[i]) + L" is not UTF-8 text.  Exiting...");
            LogUsage();
            return static_cast<int>(EngineExitCode::InvalidCommandLine);
        }
        arguments.push_back(ToWideString(argv[i]));
    }
    std::vector<wchar_t*> wideArgv;
    for (std::wstring& argument : arguments)
        wideArgv.push_back(argument.data());
    wideArgv.push_back(nullptr);

    const int exitCode = wmain(argc, wideArgv.data());
    InstallLog::Info(L"Exiting Windows wmain function");
    // Every line written is on disk before the process ends.
    InstallLog::close();
    return exitCode;
}
