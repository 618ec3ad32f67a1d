#include "velmora/main/EngineRelaunch.h"

#include "platform/InstallLog.h"
#include "platform/ProcessRunner.h"
#include "platform/SeamFileCalls.h"
#include "setuplib/Assert.h"
#include "setuplib/CodeFileChecks.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/ProcessLauncher.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "trust/EngineCopy.h"
#include "velmora/main/EngineExitCode.h"
#include "velmora/main/RelaunchProperties.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
/// Whether an option of the table takes a value.
bool TakesValue(OptionIds id)
{
    for (const OptionInfo* info = GetOptionTable(); info->id != NO_OPTION; ++info)
    {
        if (info->id == id)
            return info->argumentCount > 0;
    }
    return false;
}

/// The relaunch's failure after the log was closed for the started engine: the log of
/// option `l` is opened again so that the line reaches the run's log.
void ReopenLog(const OptionValueMap& optionValues)
{
    const OptionValueMap::const_iterator logFolder = optionValues.find(LOG_FILE);
    if (logFolder != optionValues.end() && !logFolder->second.empty())
        InstallLog::AddFileLogTarget(JoinPath(logFolder->second, L"velmora.log"),
                                     optionValues.count(DEBUG) != 0, InstallLog::LevelFromInt(3));
}

/// Sets an environment variable for the life of the object, then gives it back the
/// value it had (or none).
class ScopedEnvironmentVariable
{
  public:
    ScopedEnvironmentVariable(const char* name, const std::string& value) : m_name(name)
    {
        const char* previous = std::getenv(name);
        m_hadValue = previous != nullptr;
        if (m_hadValue)
            m_previous = previous;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironmentVariable()
    {
        if (m_hadValue)
            setenv(m_name, m_previous.c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

  private:
    const char* m_name;
    bool m_hadValue = false;
    std::string m_previous;
};
} // namespace

std::wstring EscapeCommandLineArgument(const std::wstring& text)
{
    std::wstring escaped;
    escaped.reserve(text.size() + 2);
    std::size_t backslashes = 0;
    for (const wchar_t c : text)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        escaped.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        escaped += c;
        backslashes = 0;
    }
    escaped.append(backslashes, L'\\');
    return escaped;
}

std::wstring QuoteCommandLineArgument(const std::wstring& text)
{
    // The closing quote is escaped with the text, which doubles the backslashes before
    // it; the one backslash that escaped it is then dropped.
    std::wstring quoted = L"\"" + EscapeCommandLineArgument(text + L"\"");
    quoted.erase(quoted.size() - 2, 1);
    return quoted;
}

std::wstring AppendCommandLineOption(const std::wstring& commandLine, const OptionValueMap& optionValues,
                                     OptionIds id, const std::wstring& optionName, bool required)
{
    const OptionValueMap::const_iterator option = optionValues.find(id);
    if (option == optionValues.end())
    {
        if (required)
            VELMORA_FAIL(L"Missing required option.");
        return commandLine;
    }
    std::wstring line = commandLine;
    if (!line.empty())
        line += L' ';
    line += L"-" + optionName;
    // An empty value is written all the same: left out, the started engine would take
    // the next argument as the option's value. An option that takes no value gets none,
    // which the started engine would read as an argument of its own.
    if (TakesValue(id))
        line += L" " + QuoteCommandLineArgument(option->second);
    return line;
}

std::wstring BuildRelaunchCommandLine(const OptionValueMap& optionValues)
{
    struct RelaunchOption
    {
        const wchar_t* name;
        OptionIds id;
        bool required;
    };
    static const RelaunchOption Options[] = {
        {L"engine", ENGINE, true},
        {L"bootstrapper", BOOTSTRAPPER, true},
        {L"l", LOG_FILE, false},
        {L"r", READ_RESPONSE_FILE, false},
        {L"w", WRITE_RESPONSE_FILE, false},
        {L"i", DO_INSTALL, false},
        {L"u", DO_UNINSTALL, false},
        {L"repair", DO_REPAIR, false},
        {L"resume", DO_RESUME, false},
        {L"skipFirstSequenceDialogs", SKIP_FIRST_SEQUENCE_DIALOGS, false},
        {L"q", SILENT, false},
        {L"debug", DEBUG, false},
        {L"debugflags", DEBUG_FLAGS, false},
    };
    std::wstring line;
    for (const RelaunchOption& option : Options)
        line = AppendCommandLineOption(line, optionValues, option.id, option.name, option.required);
    return line;
}

int RelaunchInstalledEngine(const OptionValueMap& optionValues,
                            const boost::shared_ptr<IPropertyProvider>& properties)
{
    const OptionValueMap::const_iterator engineFolder = optionValues.find(ENGINE);
    VELMORA_ASSERT_MSG(engineFolder != optionValues.end(), L"Missing required option.");
    const std::wstring engine = JoinPath(engineFolder->second, EngineExecutableName);
    const std::wstring commandLine = BuildRelaunchCommandLine(optionValues);
    const int failed = static_cast<int>(EngineExitCode::Failed);

    // The copy checked as the root's launcher checks it, and the engine file checked is
    // the one started. Its folder is the root's "InstallData/velmora/" (GetInstalledEngineFolder).
    const std::wstring copySuffix = L"/InstallData/velmora/";
    const std::wstring& copy = engineFolder->second;
    VELMORA_ASSERT_MSG(copy.size() >= copySuffix.size() &&
                           copy.compare(copy.size() - copySuffix.size(), copySuffix.size(), copySuffix) == 0,
                       L"The relaunched engine is an install root's engine copy.");
    Trust::CopyRefusal refusal;
    const Trust::Descriptor checked(
        Platform::SeamFileCalls(),
        Trust::OpenEngineCopy(Platform::SeamFileCalls(),
                              TrustCheckPath(copy.substr(0, copy.size() - copySuffix.size() + 1)),
                              ::geteuid(), refusal));
    if (!checked.IsOpen())
    {
        InstallLog::Error(L"Relaunch of the installed engine failed: " + engine);
        InstallLog::Error(L"  Not run: " + ToWideString(refusal.why) + L".");
        return failed;
    }

    const RelaunchPropertyList handedOver = CollectRelaunchProperties(properties);
    std::wstring shownLine = commandLine;
    for (const auto& property : handedOver)
        shownLine += L" " + QuoteCommandLineArgument(property.first + L"=********");
    InstallLog::Info(std::wstring(EngineExecutableName) + L" command line: " + shownLine);

    int code = failed;
    {
        // The started engine finds the properties on the descriptor the variable names,
        // in a file no path names; it removes the variable as soon as it has read them.
        const ScopedEnvironmentVariable variable(RelaunchPropertiesVariable,
                                                 std::to_string(HandedOverDescriptor));
        // The started engine writes to the same log file.
        InstallLog::close();
        code = LaunchProcessHandingOverAndWait(engine, checked.get(), SplitCommandLine(commandLine),
                                               EncodeRelaunchProperties(handedOver), true);
    }
    if (code == LaunchNotStarted)
    {
        ReopenLog(optionValues);
        InstallLog::Error(L"Relaunch of the installed engine failed: " + engine);
        return failed;
    }
    return code;
}
