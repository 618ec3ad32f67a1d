#include "velmora/main/EngineVersions.h"

#include "PocoWrapper/File.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "properties/InstallData.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/detail/EngineCopyFolders.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace
{
/// A version file holds one number; more than this is not read.
const std::size_t MaximumVersionFileSize = 4096;

/// Reads at most `limit` bytes of a regular file of the engine copy, without waiting: the
/// copy lies in an install root, and a named pipe there must not hold the engine. False
/// when it is no regular file or cannot be read (RaiseDiskFailure where the disk failed);
/// `whole` tells whether it ended within the limit.
bool ReadSmallFile(const std::wstring& path, std::size_t limit, std::string& content, bool& whole)
{
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    Platform::ScopedDescriptor fd(*fileSystem, fileSystem->Open(AT_FDCWD, ToUtf8String(path).c_str(),
                                                                O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
    struct stat status = {};
    if (fd.get() < 0 || fileSystem->Status(fd.get(), "", status, AT_EMPTY_PATH) != 0)
    {
        EngineCopyFolders::RaiseDiskFailure(path, errno);
        return false;
    }
    if (!S_ISREG(status.st_mode))
        return false;
    char buffer[4096];
    content.clear();
    whole = false;
    while (content.size() < limit)
    {
        const ssize_t count =
            fileSystem->Read(fd.get(), buffer, std::min(sizeof buffer, limit - content.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
        {
            EngineCopyFolders::RaiseDiskFailure(path, errno);
            return false;
        }
        if (count == 0)
        {
            whole = true;
            break;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}
} // namespace

bool ReadVersionNumberFromFile(const std::wstring& versionFile, int& version)
{
    std::string content;
    bool whole = false;
    if (!ReadSmallFile(versionFile, MaximumVersionFileSize, content, whole))
        return false;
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
    const std::wstring installedFolder = EngineCopyFolders::InstalledPath(installRoot);
    const std::wstring installedFile = JoinPath(installedFolder, EngineVersionFileName);
    const std::wstring runningFile = JoinPath(installData->GetEngineFolder(), EngineVersionFileName);

    if (!ReadVersionNumberFromFile(installedFile, installedVersion))
    {
        InstallLog::Info(L"Installed Velmora version could not be determined from: " + installedFile);
        // An installed engine of unknown version may be newer: neither replace it nor
        // hand the run to it.
        if (EngineCopyFolders::Exists(JoinPath(installedFolder, EngineExecutableName)))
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
