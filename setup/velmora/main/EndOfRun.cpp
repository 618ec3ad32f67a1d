#include "velmora/main/EndOfRun.h"

#include "platform/InstallLog.h"
#include "platform/ProcessRunner.h"
#include "setuplib/ProcessLauncher.h"
#include "setuplib/StringConversion.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
const char* const DefaultRestartCommand = "systemctl reboot";
} // namespace

bool RebootSystem()
{
    const char* configured = std::getenv("VELMORA_RESTART_COMMAND");
    const std::string command = configured != nullptr ? configured : DefaultRestartCommand;
    const std::vector<std::wstring> words = SplitCommandLine(ToWideString(command));
    if (words.empty())
    {
        InstallLog::Error("Cannot restart the system: VELMORA_RESTART_COMMAND holds no command.");
        return false;
    }
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < words.size(); ++i)
        arguments.push_back(ToUtf8String(words[i]));
    const int exitCode = GetProcessRunner()->RunAndWait(ToUtf8String(words[0]), arguments);
    if (exitCode != 0)
        InstallLog::Error("The restart command " + command + " ended with " + std::to_string(exitCode) + ".");
    return exitCode == 0;
}
