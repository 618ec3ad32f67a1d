// The entry point of the Velmora executable: hands the arguments to the driver as wide
// text and ends the process with the run's exit code.
#include "platform/InstallLog.h"
#include "setuplib/StringConversion.h"
#include "velmora/main/Driver.h"

#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(ToWideString(argv[i]));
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
