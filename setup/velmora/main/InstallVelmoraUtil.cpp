#include "velmora/main/InstallVelmoraUtil.h"

#include "PocoWrapper/File.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "platform/Sleep.h"
#include "properties/InstallData.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/FileSystemUtils.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/ProcessLauncher.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "ui/MessageDialogHelper.h"
#include "velmora/main/EngineExitCode.h"
#include "velmora/main/RelaunchProperties.h"

#include <Poco/Exception.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const int CopyAttempts = 20;
const int PauseAfterFailedCopyMs = 1000;
/// A version file holds one number; more than this is not read.
const std::size_t MaximumVersionFileSize = 4096;

const wchar_t* const InstalledEngineFolderName = L"velmora";
const wchar_t* const OldEngineLicenseFileName = L"XERCES27_LICENSE.txt";
const wchar_t* const OldEngineLibraryName = L"xerces-c_2_7";

void LogException(const Poco::Exception& exception)
{
    LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), InstallLog::ErrorLevel);
}

/// The installed engine copy of the root as a path without a trailing separator, as
/// the update's log lines name it and its sibling folders are built from it.
std::wstring InstalledEnginePath(const std::wstring& installRoot)
{
    return JoinPath(JoinPath(installRoot, InstallDataFolderName), InstalledEngineFolderName);
}

bool Exists(const std::wstring& path)
{
    return PocoWrapper::File(path).exists();
}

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

/// Why the engine at `path` in `folder` must not be run, or "" when it may: it must be a
/// regular file, owned like its folder by this user or root, and neither the file nor its
/// folder writable by the group or others. Otherwise whoever may change the install
/// root would choose the program this engine runs.
std::wstring WhyNotRunnable(const std::wstring& folder, const std::wstring& path)
{
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    const uid_t user = geteuid();
    std::wstring folderPath = folder;
    while (folderPath.size() > 1 && folderPath.back() == NativeSeparator)
        folderPath.pop_back();
    struct Checked
    {
        std::wstring path;
        bool isFolder;
    };
    for (const Checked& checked : {Checked{path, false}, Checked{folderPath, true}})
    {
        struct stat status = {};
        if (fileSystem->Status(AT_FDCWD, ToUtf8String(checked.path).c_str(), status, 0) != 0)
            return checked.path + L": " + ToWideString(std::strerror(errno));
        if (checked.isFolder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
            return checked.path + (checked.isFolder ? L" is not a folder" : L" is not a regular file");
        if (status.st_uid != user && status.st_uid != 0)
            return checked.path + L" belongs to user " + std::to_wstring(status.st_uid) +
                   L", neither this user nor root";
        if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return checked.path + L" is writable by its group or by others";
    }
    return std::wstring();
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

void ShowInternalErrorMessage(const boost::shared_ptr<InstallData>& installData, std::wstring messageId)
{
    VELMORA_ASSERT(installData);
    ShowErrorMessage(installData->GetMessageDialogProvider(), installData->GetStringResolver(),
                     L"#InternalError.title#", messageId);
}

void ShowFatalMessage(const boost::shared_ptr<InstallData>& installData, std::wstring messageId)
{
    VELMORA_ASSERT(installData);
    ShowFatalErrorMessage(installData->GetMessageDialogProvider(), installData->GetStringResolver(),
                          messageId);
}

void ShowTitledErrorMessage(const boost::shared_ptr<InstallData>& installData, std::wstring titleId,
                            std::wstring messageId)
{
    VELMORA_ASSERT(installData);
    ShowErrorMessage(installData->GetMessageDialogProvider(), installData->GetStringResolver(), titleId,
                     messageId);
}

std::wstring GetInstalledEngineFolder(const std::wstring& installRoot)
{
    return AddTrailingBackslash(InstalledEnginePath(installRoot));
}

bool ReadVersionNumberFromFile(const std::wstring& versionFile, int& version)
{
    // Read without waiting and only from a regular file: the installed copy lies in an
    // install root, and a named pipe there must not hold the engine.
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    Platform::ScopedDescriptor fd(*fileSystem, fileSystem->Open(AT_FDCWD, ToUtf8String(versionFile).c_str(),
                                                                O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
    struct stat status = {};
    if (fd.get() < 0 || fileSystem->Status(fd.get(), "", status, AT_EMPTY_PATH) != 0 ||
        !S_ISREG(status.st_mode))
        return false;
    std::string content;
    char buffer[512];
    while (content.size() < MaximumVersionFileSize)
    {
        const ssize_t count = fileSystem->Read(fd.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    std::istringstream stream(content);
    int read = 0;
    if (!(stream >> read))
        return false;
    version = read;
    return true;
}

bool IsEngine32BitOnly(const std::wstring& engineFolder)
{
    return !PocoWrapper::File(JoinPath(engineFolder, Engine64BitFolderName)).isDirectory();
}

bool GetEngineVersions(const boost::shared_ptr<InstallData>& installData, const std::wstring& installRoot,
                       int& installedVersion, int& runningVersion)
{
    VELMORA_ASSERT(installData);
    installedVersion = 0;
    runningVersion = 0;
    const std::wstring installedFolder = InstalledEnginePath(installRoot);
    const std::wstring installedFile = JoinPath(installedFolder, EngineVersionFileName);
    const std::wstring runningFile = JoinPath(installData->GetEngineFolder(), EngineVersionFileName);

    if (!ReadVersionNumberFromFile(installedFile, installedVersion))
    {
        InstallLog::Info(L"Installed Velmora version could not be determined from: " + installedFile);
        // An installed engine of unknown version may be newer: neither replace it nor
        // hand the run to it.
        if (Exists(JoinPath(installedFolder, EngineExecutableName)))
            return false;
        installedVersion = 0;
    }
    if (!ReadVersionNumberFromFile(runningFile, runningVersion))
    {
        InstallLog::Error(L"Currently installing Velmora version could not be determined from: " +
                          runningFile);
        runningVersion = 0;
        return false;
    }
    return true;
}

bool CheckMinimumEngineVersion(const boost::shared_ptr<InstallData>& installData,
                               const std::wstring& minimumVersion)
{
    VELMORA_ASSERT(installData);
    // The running engine's own version file: the installed copy of no root matters here.
    const std::wstring runningFile = JoinPath(installData->GetEngineFolder(), EngineVersionFileName);
    int running = 0;
    if (!ReadVersionNumberFromFile(runningFile, running))
    {
        InstallLog::Error(L"Currently installing Velmora version could not be determined from: " +
                          runningFile);
        running = 0;
    }
    // As a C integer: leading white space, a sign, digits, 0 without digits; clamped
    // to the range of an int.
    const long parsed = std::strtol(ToUtf8String(minimumVersion).c_str(), nullptr, 10);
    const int minimum = parsed > INT_MAX ? INT_MAX : parsed < INT_MIN ? INT_MIN : static_cast<int>(parsed);

    InstallLog::Info(L"Engine version check:");
    InstallLog::Info(L"  Running engine version: " + std::to_wstring(running));
    InstallLog::Info(L"  Minimum engine version: " + std::to_wstring(minimum));
    if (running >= minimum)
        return true;
    InstallLog::Error(
        "Minimum Velmora not met.  Minimum Version Required (inclusive) : " + std::to_string(minimum) +
        ".  Version of currently running velmora : " + std::to_string(running) + " .");
    return false;
}

bool UpdateInstalledEngine(const boost::shared_ptr<InstallData>& installData, const std::wstring& installRoot,
                           bool& relaunchRequired, bool checkOnly)
{
    VELMORA_ASSERT(installData);
    InstallLog::Info("Checking Installed Velmora Binaries...");
    int installed = 0;
    int running = 0;
    static_cast<void>(GetEngineVersions(installData, installRoot, installed, running));
    relaunchRequired = running < installed;
    InstallLog::Info(L"  Installed engine version : " + std::to_wstring(installed));
    InstallLog::Info(L"  Installing engine version: " + std::to_wstring(running));
    if (checkOnly)
        return true;

    if (!IsEngine32BitOnly(GetInstalledEngineFolder(installRoot)) &&
        IsEngine32BitOnly(installData->GetEngineFolder()))
        VELMORA_FAIL(L"Updating to a 32-bit only engine is not allowed from a 32- and 64-bit engine.");

    if (installed < running)
    {
        if (!CopyEngineFiles(installData->GetBootstrapperFolder(), installRoot))
        {
            InstallLog::Error("Error updating installed version of the velmora. Aborting..");
            return false;
        }
        InstallLog::Info("Successfully updated installed velmora");
    }
    else
    {
        InstallLog::Info("No need to update installed velmora");
    }
    return true;
}

bool CopyEngineFiles(const std::wstring& sourceBaseFolder, const std::wstring& installRoot)
{
    InstallLog::Info("Updating velmora - ");
    VELMORA_ASSERT(!sourceBaseFolder.empty());
    VELMORA_ASSERT(!installRoot.empty());

    const std::wstring installed = InstalledEnginePath(installRoot);
    const std::wstring temp = installed + L"_temp";
    const std::wstring old = installed + L"_old";

    // Step 1: an empty "velmora_temp". What an interrupted update left there is removed.
    // Nothing outside it changes until step 4.
    InstallLog::Info("  Set up temp directory...");
    static_cast<void>(RemoveFolder(PocoWrapper::Path::forDirectory(temp)));
    if (!Exists(temp))
        static_cast<void>(PocoWrapper::File(temp).createDirectories());
    if (!Exists(temp))
    {
        InstallLog::Error(L"Could not create temporary directory: " + temp);
        return false;
    }
    // The folder becomes the installed engine's folder, which the relaunch runs only
    // when nobody but its owner may change it, whatever the umask.
    if (Platform::GetFileSystem()->ChangeModeAt(AT_FDCWD, ToUtf8String(temp).c_str(), 0755) != 0)
    {
        InstallLog::Error(L"Could not create temporary directory: " + temp);
        InstallLog::Error("  " + std::string(std::strerror(errno)));
        return false;
    }

    // Step 2: the launcher into the root, the media's engine into "velmora_temp".
    InstallLog::Info("  Copying updated bootstrap files...");
    if (!CopyFilesAndMaybeUpdatePermissions({JoinPath(sourceBaseFolder, BootstrapperFileName)}, installRoot))
        return false;

    InstallLog::Info("  Copying updated velmora files...");
    const std::wstring sourceEngine = JoinPath(sourceBaseFolder, InstalledEngineFolderName);
    InstallLog::Info(std::wstring(L"    Copying folder ") + InstalledEngineFolderName + L"...");
    std::vector<std::wstring> names;
    if (!PocoWrapper::File(sourceEngine).list(names))
    {
        InstallLog::Error(L"    Can't copy: " + sourceEngine + L" to: " + temp);
        return false;
    }
    std::vector<std::wstring> entries;
    for (const std::wstring& name : names)
        entries.push_back(JoinPath(sourceEngine, name));
    if (!CopyFilesAndMaybeUpdatePermissions(entries, temp))
        return false;

    // Step 3: files an older engine shipped that programs it started may still load.
    if (Exists(installed) && Exists(JoinPath(installed, OldEngineLicenseFileName)))
    {
        const std::wstring oldLibrary = MakeDllName(OldEngineLibraryName);
        InstallLog::Info("  Copying files from old velmora for backwards compatibility...");
        if (!CopyFilesAndMaybeUpdatePermissions(
                {JoinPath(installed, OldEngineLicenseFileName), JoinPath(installed, oldLibrary)}, temp))
            return false;
        if (!CopyFilesAndMaybeUpdatePermissions(
                {JoinPath(JoinPath(installed, Engine64BitFolderName), oldLibrary)},
                JoinPath(temp, Engine64BitFolderName)))
            return false;
    }

    // The copy's data reach the disk before any rename publishes it: a system crash
    // after the renames must not leave an installed engine of empty files.
    try
    {
        FlushFileSystemOf(temp);
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Error(L"    Can't copy: " + sourceEngine + L" to: " + temp);
        LogException(exception);
        return false;
    }

    // Step 4: the old copy aside. A crash after this rename leaves no installed copy
    // but "velmora_old" and the whole new copy in "velmora_temp": the next update
    // finds no installed version, makes the copy anew and removes both.
    if (Exists(installed))
    {
        if (Exists(old) && !RemoveFolder(PocoWrapper::Path::forDirectory(old)))
        {
            InstallLog::Error(L"    Can't remove folder: " + old);
            return false;
        }
        try
        {
            RenameEntry(installed, old);
        }
        catch (const Poco::Exception& exception)
        {
            InstallLog::Error(L"    Can't renameTo: " + installed + L" to: " + old);
            LogException(exception);
            return false;
        }
    }

    // Step 5: the new copy into place, then the renames made durable together.
    try
    {
        RenameEntry(temp, installed);
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Error(L"    Can't rename: " + temp + L" to: " + installed);
        LogException(exception);
        return false;
    }
    try
    {
        FlushFolderEntries(JoinPath(installRoot, InstallDataFolderName));
    }
    catch (const Poco::Exception& exception)
    {
        // Every program already sees the new copy; a system crash could still bring
        // back the old one, which the next update replaces again.
        InstallLog::Warn(L"    Can't flush folder: " + JoinPath(installRoot, InstallDataFolderName));
        LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), InstallLog::WarnLevel);
    }

    // Step 6: the old copy goes; one left behind is removed by the next update.
    if (Exists(old) && !RemoveFolder(PocoWrapper::Path::forDirectory(old)))
        InstallLog::Error(L"    Can't remove folder: " + old);

    InstallLog::Info("Done updating velmora.");
    return true;
}

bool CopyFilesAndMaybeUpdatePermissions(const std::vector<std::wstring>& entries,
                                        const std::wstring& destinationFolder)
{
    for (const std::wstring& entry : entries)
    {
        bool copied = false;
        for (int attempt = 1; attempt <= CopyAttempts && !copied; ++attempt)
        {
            try
            {
                CopyIntoFolder(entry, destinationFolder, CopiedPermissions::NotWritableByOthers);
                copied = true;
            }
            catch (const Poco::Exception& exception)
            {
                InstallLog::Error(L"    Failed to copy: " + entry + L" to: " + destinationFolder);
                LogException(exception);
                InstallLog::Warn(L"CopyFilesAndMaybeUpdatePermissions(): Attempt #" +
                                 std::to_wstring(attempt) + L" failed.");
                SleepMilliseconds(PauseAfterFailedCopyMs);
            }
        }
        if (!copied)
        {
            InstallLog::Error(L"    Couldn't copy: " + entry + L" to: " + destinationFolder +
                              L".  Giving up.");
            return false;
        }
    }
    return true;
}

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

    const std::wstring refusal = WhyNotRunnable(engineFolder->second, engine);
    if (!refusal.empty())
    {
        InstallLog::Error(L"Relaunch of the installed engine failed: " + engine);
        InstallLog::Error(L"  Not run: " + refusal + L".");
        return failed;
    }

    const RelaunchPropertyList handedOver = CollectRelaunchProperties(properties);
    std::wstring shownLine = commandLine;
    for (const auto& property : handedOver)
        shownLine += L" " + QuoteCommandLineArgument(property.first + L"=********");
    InstallLog::Info(std::wstring(EngineExecutableName) + L" command line: " + shownLine);

    const std::wstring propertyFile = WriteRelaunchPropertyFile(handedOver);
    if (propertyFile.empty())
    {
        InstallLog::Error(L"Relaunch of the installed engine failed: " + engine);
        return failed;
    }

    int code = failed;
    {
        // The started engine inherits the environment; it removes the variable (and the
        // file) as soon as it has read them.
        const ScopedEnvironmentVariable variable(RelaunchPropertiesVariable, ToUtf8String(propertyFile));
        // The started engine writes to the same log file.
        InstallLog::close();
        code = LaunchProcessAndWait(engine, SplitCommandLine(commandLine), true);
    }
    RemoveRelaunchPropertyFile(propertyFile);
    if (code == LaunchNotStarted)
    {
        ReopenLog(optionValues);
        InstallLog::Error(L"Relaunch of the installed engine failed: " + engine);
        return failed;
    }
    return code;
}
