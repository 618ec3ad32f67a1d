/*
 * Derives where an install root keeps its engine copy and the two sibling folders an update uses,
 * and supplies the file system steps on them. InstalledPath is the base the other paths grow from,
 * including that of the launcher a copy carries. RenameOrLog reports a failed rename through the
 * log and its result, whereas RaiseDiskFailure throws.
 */
#include "velmora/main/detail/EngineCopyFolders.h"

#include "PocoWrapper/File.h"
#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "platform/RealPath.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/EntrySteps.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/InstalledEngine.h"

#include <Poco/Exception.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace EngineCopyFolders
{
std::wstring InstalledPath(const std::wstring& installRoot)
{
    return JoinPath(JoinPath(installRoot, InstallDataFolderName), EngineFolderName);
}

// Both siblings are built from the member `installed`, which must therefore be declared before
// them. The suffixes keep all three in one parent folder, so a rename swaps them without moving
// data to another folder.
UpdateFolders::UpdateFolders(const std::wstring& installRoot)
    : installed(InstalledPath(installRoot)), temp(installed + L"_temp"), old(installed + L"_old")
{
}

bool Exists(const std::wstring& path)
{
    return PocoWrapper::File(path).exists();
}

// The verb completes the logged "Can't ..." line. A Poco exception ends here as false; other
// exceptions pass through.
bool RenameOrLog(const std::wstring& from, const std::wstring& to, const wchar_t* verb)
{
    try
    {
        RenameEntry(from, to);
        return true;
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Error(L"    Can't " + std::wstring(verb) + L": " + from + L" to: " + to);
        LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), InstallLog::ErrorLevel);
        return false;
    }
}

std::wstring CarriedLauncher(const std::wstring& engineCopy)
{
    return JoinPath(engineCopy, BootstrapperFileName);
}

// A soft link under the launcher's name does not count, since it is not followed. A status that
// cannot be read also answers false, whatever the error.
bool CarriesLauncher(const std::wstring& engineCopy)
{
    struct stat status = {};
    return Platform::GetFileSystem()->Status(AT_FDCWD, ToUtf8String(CarriedLauncher(engineCopy)).c_str(),
                                             status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode);
}

bool PlaceCarriedLauncher(const std::wstring& installRoot)
{
    const std::wstring carried = CarriedLauncher(InstalledPath(installRoot));
    if (!RenameOrLog(carried, JoinPath(installRoot, BootstrapperFileName)))
        return false;
    // The launcher already stands in the root here, so a failed flush is a warning and the answer
    // stays true.
    try
    {
        FlushFolderEntries(installRoot);
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Warn(L"    Can't flush folder: " + installRoot);
        LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), InstallLog::WarnLevel);
    }
    return true;
}

bool SameFolderOnDisk(const std::wstring& first, const std::wstring& second)
{
    const std::string real = Platform::RealPath(ToUtf8String(first));
    // An empty result means the path did not resolve; without this test, two unresolvable paths
    // would compare equal.
    return !real.empty() && real == Platform::RealPath(ToUtf8String(second));
}

std::wstring OlderEngineLine(const std::wstring& installRoot, int installed, int running)
{
    const std::wstring version = std::to_wstring(installed);
    return L"The engine copy of the install root " + AddTrailingBackslash(installRoot) + L" is version " +
           version + L", newer than the engine of these media (version " + std::to_wstring(running) +
           L"): an older engine never takes its place. Run setup from installation media whose engine is "
           L"version " +
           version + L" or newer.";
}

// Returns normally for other errors, which the caller must still handle.
void RaiseDiskFailure(const std::wstring& path, int error)
{
    if (Platform::IsDiskFailure(error))
        Platform::ThrowFileError(ToUtf8String(path), error);
}
} // namespace EngineCopyFolders
