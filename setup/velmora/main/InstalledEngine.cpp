#include "velmora/main/InstalledEngine.h"

#include "PocoWrapper/File.h"
#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "platform/RealPath.h"
#include "platform/SeamFileCalls.h"
#include "platform/Sleep.h"
#include "properties/InstallData.h"
#include "setuplib/Assert.h"
#include "setuplib/CodeFileChecks.h"
#include "setuplib/DurableFile.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/EntrySteps.h"
#include "setuplib/FileChecksum.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "trust/EngineCopy.h"

#include <Poco/Exception.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

/// Renames the entry; a failure is logged ("Can't <verb>: <from> to: <to>") and answered
/// false.
bool RenameOrLog(const std::wstring& from, const std::wstring& to, const wchar_t* verb = L"rename")
{
    try
    {
        RenameEntry(from, to);
        return true;
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Error(L"    Can't " + std::wstring(verb) + L": " + from + L" to: " + to);
        LogException(exception);
        return false;
    }
}

/// Where the file system cannot swap two folders: the installed copy set aside as
/// "velmora_old", then the new copy renamed into its place. A crash between the two
/// renames leaves no installed copy, the old one in "velmora_old" and the whole new one
/// in "velmora_temp" (it was made and flushed before): FinishInterruptedEngineUpdate,
/// which every run meeting the root calls first, finishes that.
bool ReplaceInTwoRenames(const std::wstring& installed, const std::wstring& temp, const std::wstring& old)
{
    if (Exists(old) && !RemoveFolder(PocoWrapper::Path::forDirectory(old)))
    {
        InstallLog::Error(L"    Can't remove folder: " + old);
        return false;
    }
    if (!RenameOrLog(installed, old, L"renameTo"))
        return false;
    if (RenameOrLog(temp, installed))
        return true;
    // The old copy back where it was, so that the root keeps an engine; where even that
    // fails, the next run's FinishInterruptedEngineUpdate does it.
    RenameOrLog(old, installed);
    return false;
}

/// The launcher a new engine copy carries until the update has swapped the copy in.
std::wstring CarriedLauncher(const std::wstring& engineCopy)
{
    return JoinPath(engineCopy, BootstrapperFileName);
}

/// True when the copy is known to carry a launcher: a regular file of that name that can
/// be looked at. In a copy that cannot be looked into, none is taken for one (the copy is
/// put back whole, its launcher with it).
bool CarriesLauncher(const std::wstring& engineCopy)
{
    struct stat status = {};
    return Platform::GetFileSystem()->Status(AT_FDCWD, ToUtf8String(CarriedLauncher(engineCopy)).c_str(),
                                             status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode);
}

/// Renames the launcher the installed copy carries over the root's launcher, in one step,
/// and flushes the root's folder; false after an Error line when the rename failed. A
/// failed flush only logs a Warn line: every program sees the new launcher already.
bool PlaceCarriedLauncher(const std::wstring& installRoot)
{
    const std::wstring carried = CarriedLauncher(InstalledEnginePath(installRoot));
    if (!RenameOrLog(carried, JoinPath(installRoot, BootstrapperFileName)))
        return false;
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

/// How the new copy took the installed copy's place.
enum class Swap
{
    /// Swapped with the old copy in one step: "velmora_temp" holds the old copy.
    Exchanged,
    /// The old copy set aside as "velmora_old", then the new one renamed into place.
    TwoRenames,
    /// No copy was installed: the new one renamed into place.
    Renamed,
};

/// Takes the swap back, so that the root holds its old copy (or none, as before) and the
/// new one lies in "velmora_temp" again; false after an Error line when a step failed
/// (FinishInterruptedEngineUpdate then finishes the update with the new copy).
bool UndoSwap(Swap swap, const std::wstring& installed, const std::wstring& temp, const std::wstring& old)
{
    switch (swap)
    {
    case Swap::Exchanged:
        try
        {
            if (ExchangeEntries(temp, installed))
                return true;
        }
        catch (const Poco::Exception& exception)
        {
            LogException(exception);
        }
        InstallLog::Error(L"    Can't rename: " + installed + L" to: " + temp);
        return false;
    case Swap::TwoRenames:
        return RenameOrLog(installed, temp) && RenameOrLog(old, installed);
    case Swap::Renamed:
        return RenameOrLog(installed, temp);
    }
    return false;
}

/// The Error line of a run whose engine is older than the root's engine copy, which it
/// would have to put back.
std::wstring OlderEngineLine(const std::wstring& installRoot, int installed, int running)
{
    const std::wstring version = std::to_wstring(installed);
    return L"The engine copy of the install root " + AddTrailingBackslash(installRoot) + L" is version " +
           version + L", newer than the engine of these media (version " + std::to_wstring(running) +
           L"): an older engine never takes its place. Run setup from installation media whose engine is "
           L"version " +
           version + L" or newer.";
}

/// True when the two folder texts name one folder on disk (soft links and dots resolved).
bool SameFolderOnDisk(const std::wstring& first, const std::wstring& second)
{
    const std::string real = Platform::RealPath(ToUtf8String(first));
    return !real.empty() && real == Platform::RealPath(ToUtf8String(second));
}

/// An entry of an engine copy its record lists: its path relative to the copy's folder.
struct CopyEntry
{
    std::wstring name;
    bool folder = false;
};

/// Adds to `collected` every folder and regular file below `relative` (soft links to files
/// followed, folders not), in the order of their names, each folder before what it holds.
/// The record itself, the launcher a new copy carries only until its update puts it in
/// the root's place, and a name a line of the record cannot hold, are left out. False,
/// with the reason, when the disk failed to say what an entry is: an entry left out of the
/// record would be left out of every later check of the copy.
bool CollectCopyEntries(const std::wstring& folder, const std::wstring& relative,
                        std::vector<CopyEntry>& collected, std::wstring& reason)
{
    std::vector<std::wstring> entries;
    if (!PocoWrapper::File(JoinPath(folder, relative)).list(entries))
        return true;
    for (const std::wstring& entry : entries)
    {
        const std::wstring name = relative.empty() ? entry : JoinPath(relative, entry);
        if (name == EngineCopyRecordFileName || name == BootstrapperFileName ||
            entry.find(L'\n') != std::wstring::npos)
            continue;
        const std::string path = ToUtf8String(JoinPath(folder, name));
        // The entry's status, false where the disk failed to give it (with the reason).
        const auto statusOf = [&](int flags, struct stat& status) {
            if (Platform::GetFileSystem()->Status(AT_FDCWD, path.c_str(), status, flags) == 0)
                return true;
            const int error = errno;
            if (Platform::IsDiskFailure(error))
                reason = ToWideString(path) + L": " + ToWideString(std::strerror(error));
            status.st_mode = 0;
            return !Platform::IsDiskFailure(error);
        };
        struct stat status = {};
        if (!statusOf(AT_SYMLINK_NOFOLLOW, status))
            return false;
        const bool isFolder = S_ISDIR(status.st_mode);
        bool isFile = false;
        if (!isFolder)
        {
            if (!statusOf(0, status))
                return false;
            isFile = S_ISREG(status.st_mode);
        }
        if (isFolder)
        {
            collected.push_back(CopyEntry{name, true});
            if (!CollectCopyEntries(folder, name, collected, reason))
                return false;
        }
        if (isFile)
            collected.push_back(CopyEntry{name, false});
    }
    return true;
}

/// Raises the Poco file exception of the error, naming the path, when the error says the
/// disk failed: an engine copy the disk does not give is neither absent nor broken, and
/// taking it for either would replace it or end the run for the wrong reason.
void RaiseDiskFailure(const std::wstring& path, int error)
{
    if (Platform::IsDiskFailure(error))
        Platform::ThrowFileError(ToUtf8String(path), error);
}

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
        RaiseDiskFailure(path, errno);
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
            RaiseDiskFailure(path, errno);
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

std::wstring GetInstalledEngineFolder(const std::wstring& installRoot)
{
    return AddTrailingBackslash(InstalledEnginePath(installRoot));
}

std::wstring WhyEngineCopyUnusable(const std::wstring& installRoot)
{
    // The one check the root's launcher makes too: the copy, from "/" down, trusted and as
    // its record says it was made, its engine a whole program of this system.
    Trust::CopyRefusal refusal;
    const Trust::Descriptor engine(
        Platform::SeamFileCalls(),
        Trust::OpenEngineCopy(Platform::SeamFileCalls(), TrustCheckPath(installRoot), ::geteuid(), refusal));
    if (!engine.IsOpen())
    {
        RaiseDiskFailure(ToWideString(refusal.path), refusal.error);
        return ToWideString(refusal.why);
    }
    const std::wstring folder = InstalledEnginePath(installRoot);
    int version = 0;
    if (!ReadVersionNumberFromFile(JoinPath(folder, EngineVersionFileName), version))
        return JoinPath(folder, EngineVersionFileName) + L" cannot be read";
    return std::wstring();
}

bool RefusesOlderEngineOverNewerCopy(const std::wstring& installRoot, const InstallData& installData)
{
    const std::wstring installedFolder = GetInstalledEngineFolder(installRoot);
    if (SameFolderOnDisk(installedFolder, installData.GetEngineFolder()))
        return false;
    int installed = 0;
    int running = 0;
    if (!ReadVersionNumberFromFile(JoinPath(installedFolder, EngineVersionFileName), installed) ||
        !ReadVersionNumberFromFile(JoinPath(installData.GetEngineFolder(), EngineVersionFileName), running) ||
        installed <= running)
        return false;
    // A newer copy that can be run takes the run over; only one to be put back is refused.
    if (WhyEngineCopyUnusable(installRoot).empty())
        return false;
    InstallLog::Error(OlderEngineLine(installRoot, installed, running));
    return true;
}

bool WriteEngineCopyRecord(const std::wstring& folder)
{
    std::vector<CopyEntry> entries;
    std::wstring reason;
    if (!CollectCopyEntries(folder, std::wstring(), entries, reason))
    {
        InstallLog::Error(L"    Can't record the files of the engine copy " + folder + L": " + reason);
        return false;
    }
    std::string record;
    for (const CopyEntry& entry : entries)
    {
        if (entry.folder)
        {
            record += Trust::FolderRecordLine(ToUtf8String(entry.name)) + "\n";
            continue;
        }
        Trust::FileChecksum checksum;
        if (!ChecksumFile(JoinPath(folder, entry.name), checksum, reason))
        {
            InstallLog::Error(L"    Can't record the files of the engine copy " + folder + L": " + reason);
            return false;
        }
        record += Trust::ChecksumLine(checksum, ToUtf8String(entry.name)) + "\n";
    }
    // A new file of the copy being made: it reaches the disk with the copy's other files.
    const std::wstring path = JoinPath(folder, EngineCopyRecordFileName);
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    Platform::ScopedDescriptor fd(
        *fileSystem, fileSystem->Open(AT_FDCWD, ToUtf8String(path).c_str(),
                                      O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    int error = fd.get() < 0 ? errno : DurableFile::SetCreatedMode(fd.get(), 0644);
    for (std::size_t written = 0; error == 0 && written < record.size();)
    {
        const ssize_t count = fileSystem->Write(fd.get(), record.data() + written, record.size() - written);
        if (count <= 0)
            error = count < 0 ? errno : EIO;
        else
            written += static_cast<std::size_t>(count);
    }
    if (fd.get() >= 0 && fd.close() != 0 && error == 0)
        error = errno;
    if (error == 0)
        return true;
    InstallLog::Error(L"    Can't write the record of the engine copy: " + path);
    InstallLog::Error("  " + std::string(std::strerror(error)));
    return false;
}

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
    FinishInterruptedEngineUpdate(installRoot);
    int installed = 0;
    int running = 0;
    static_cast<void>(GetEngineVersions(installData, installRoot, installed, running));
    relaunchRequired = running < installed;
    InstallLog::Info(L"  Installed engine version : " + std::to_wstring(installed));
    InstallLog::Info(L"  Installing engine version: " + std::to_wstring(running));
    if (checkOnly)
        return true;

    // The media's engine cannot serve the root's 64-bit DUs: not the engine's fault.
    if (!IsEngine32BitOnly(GetInstalledEngineFolder(installRoot)) &&
        IsEngine32BitOnly(installData->GetEngineFolder()))
    {
        InstallLog::Error(L"Updating to a 32-bit only engine is not allowed from a 32- and 64-bit engine.");
        return false;
    }

    // A copy that is there but cannot be run is put back whatever its version says; not by
    // the copy itself, which runs.
    const std::wstring installedFolder = GetInstalledEngineFolder(installRoot);
    const std::wstring unusable = PocoWrapper::File(installedFolder).isDirectory() &&
                                          !SameFolderOnDisk(installedFolder, installData->GetEngineFolder())
                                      ? WhyEngineCopyUnusable(installRoot)
                                      : std::wstring();
    if (!unusable.empty() && running < installed)
    {
        InstallLog::Error(OlderEngineLine(installRoot, installed, running));
        return false;
    }
    if (!unusable.empty())
        InstallLog::Warn(L"The engine copy of the install root " + AddTrailingBackslash(installRoot) +
                         L" cannot be run (" + unusable + L"); putting the media's engine back.");
    if (installed < running || !unusable.empty())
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
    VELMORA_ASSERT_AS(!sourceBaseFolder.empty(), "!baseSrcDir.empty ()", L"");
    VELMORA_ASSERT_AS(!installRoot.empty(), "!baseDestDir.empty ()", L"");

    const std::wstring installed = InstalledEnginePath(installRoot);
    const std::wstring temp = installed + L"_temp";
    const std::wstring old = installed + L"_old";
    // A failed update leaves the installed copy as it found it (ReplaceInTwoRenames puts
    // back one it set aside) and removes the new one from "velmora_temp" (what a crash
    // leaves there is removed by the next update).
    const auto abandon = [&] {
        static_cast<void>(RemoveFolderWithAttempts(PocoWrapper::Path::forDirectory(temp)));
        return false;
    };

    // Step 1: an empty "velmora_temp". What an interrupted update left is finished or
    // removed first. Nothing outside "velmora_temp" changes until step 4: the root keeps
    // its engine copy and its launcher as they are until the swap.
    if (!FinishInterruptedEngineUpdate(installRoot))
        return false;
    InstallLog::Info("  Set up temp directory...");
    static_cast<void>(RemoveFolder(PocoWrapper::Path::forDirectory(temp)));
    if (!Exists(temp))
        static_cast<void>(PocoWrapper::File(temp).createDirectories());
    if (!Exists(temp))
    {
        InstallLog::Error(L"Could not create temporary directory: " + temp);
        return abandon();
    }
    // The folder becomes the installed engine's folder, which the relaunch runs only
    // when nobody but its owner may change it, whatever the umask.
    if (Platform::GetFileSystem()->ChangeModeAt(AT_FDCWD, ToUtf8String(temp).c_str(), 0755) != 0)
    {
        InstallLog::Error(L"Could not create temporary directory: " + temp);
        InstallLog::Error("  " + std::string(std::strerror(errno)));
        return abandon();
    }

    // Step 2: the launcher and the media's engine into "velmora_temp": the new copy
    // carries the new launcher until it is swapped in, so that the swap decides both.
    InstallLog::Info("  Copying updated bootstrap files...");
    if (!CopyFilesAndMaybeUpdatePermissions({JoinPath(sourceBaseFolder, BootstrapperFileName)}, temp))
        return abandon();

    InstallLog::Info("  Copying updated velmora files...");
    const std::wstring sourceEngine = JoinPath(sourceBaseFolder, InstalledEngineFolderName);
    InstallLog::Info(std::wstring(L"    Copying folder ") + InstalledEngineFolderName + L"...");
    std::vector<std::wstring> names;
    if (!PocoWrapper::File(sourceEngine).list(names))
    {
        InstallLog::Error(L"    Can't copy: " + sourceEngine + L" to: " + temp);
        return abandon();
    }
    std::vector<std::wstring> entries;
    for (const std::wstring& name : names)
        entries.push_back(JoinPath(sourceEngine, name));
    if (!CopyFilesAndMaybeUpdatePermissions(entries, temp))
        return abandon();

    // Step 3: files an older engine shipped that programs it started may still load (only
    // where they can be read: a copy that cannot be looked into is put back without them).
    if (Exists(installed) && PocoWrapper::File(JoinPath(installed, OldEngineLicenseFileName)).isFile())
    {
        const std::wstring oldLibrary = MakeDllName(OldEngineLibraryName);
        InstallLog::Info("  Copying files from old velmora for backwards compatibility...");
        if (!CopyFilesAndMaybeUpdatePermissions(
                {JoinPath(installed, OldEngineLicenseFileName), JoinPath(installed, oldLibrary)}, temp))
            return abandon();
        if (!CopyFilesAndMaybeUpdatePermissions(
                {JoinPath(JoinPath(installed, Engine64BitFolderName), oldLibrary)},
                JoinPath(temp, Engine64BitFolderName)))
            return abandon();
    }

    // The record the root's launcher and later runs check the new copy against.
    if (!WriteEngineCopyRecord(temp))
        return abandon();

    // The copies reach the disk before any rename publishes the engine's: a system crash
    // after the renames must not leave an installed engine, or a launcher, of empty files.
    // Each file and folder is flushed on its own, never the whole file system.
    try
    {
        FlushFolderTree(temp);
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Error(L"    Can't copy: " + sourceEngine + L" to: " + temp);
        LogException(exception);
        return abandon();
    }

    // Step 4: the new copy into the installed copy's place. Where the file system swaps
    // two folders in one step, the root holds a whole engine copy at every moment: the
    // old one until the swap, the new one after it ("velmora_temp" then holds the old,
    // which step 6 removes). A crash before the swap leaves the old copy installed and
    // the new one in "velmora_temp", which the next update makes again (step 1).
    std::wstring previous = old;
    Swap swap = Swap::Renamed;
    if (Exists(installed))
    {
        bool exchanged = false;
        try
        {
            exchanged = ExchangeEntries(temp, installed);
        }
        catch (const Poco::Exception& exception)
        {
            InstallLog::Error(L"    Can't rename: " + temp + L" to: " + installed);
            LogException(exception);
            return abandon();
        }
        if (exchanged)
        {
            swap = Swap::Exchanged;
            previous = temp;
        }
        else if (!ReplaceInTwoRenames(installed, temp, old))
        {
            // Without an installed copy (the old one could not be put back), the whole new
            // one stays in "velmora_temp" for FinishInterruptedEngineUpdate.
            return Exists(installed) ? abandon() : false;
        }
        else
        {
            swap = Swap::TwoRenames;
        }
    }
    else if (!RenameOrLog(temp, installed))
    {
        return abandon();
    }
    // The swap made durable before the launcher moves: a system crash must not keep the
    // new launcher beside the old copy.
    try
    {
        FlushFolderEntries(JoinPath(installRoot, InstallDataFolderName));
    }
    catch (const Poco::Exception& exception)
    {
        // Every program already sees the new copy; a system crash could still bring
        // back the old one with the old launcher, which the next update replaces again.
        InstallLog::Warn(L"    Can't flush folder: " + JoinPath(installRoot, InstallDataFolderName));
        LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), InstallLog::WarnLevel);
    }

    // Step 5: the launcher the new copy carries over the root's, in one step. A crash
    // before it leaves it in the installed copy, which FinishInterruptedEngineUpdate moves
    // into place. A failure takes the swap back: the root keeps its old copy and launcher.
    if (!PlaceCarriedLauncher(installRoot))
    {
        if (!UndoSwap(swap, installed, temp, old))
            return false;
        return abandon();
    }

    // Step 6: the old copy goes (tried again at once after a failure); one left behind is
    // removed by the next update.
    if (Exists(previous) && !RemoveFolderWithAttempts(PocoWrapper::Path::forDirectory(previous)))
        InstallLog::Error(L"    Can't remove folder: " + previous);

    InstallLog::Info("Done updating velmora.");
    return true;
}

bool FinishInterruptedEngineUpdate(const std::wstring& installRoot)
{
    if (installRoot.empty())
        return true;
    const std::wstring installed = InstalledEnginePath(installRoot);
    const std::wstring temp = installed + L"_temp";
    const std::wstring old = installed + L"_old";
    if (!Exists(installed) && Exists(old))
    {
        // The new copy was whole before the old one was set aside.
        const bool newCopyWhole =
            Exists(JoinPath(temp, EngineExecutableName)) && Exists(JoinPath(temp, EngineVersionFileName));
        const std::wstring source = newCopyWhole ? temp : old;
        InstallLog::Warn(L"An update of the installed velmora was cut short: " + installed +
                         L" is missing; " + (newCopyWhole ? L"finishing it with " : L"putting back ") +
                         source);
        try
        {
            RenameEntry(source, installed);
            FlushFolderEntries(JoinPath(installRoot, InstallDataFolderName));
        }
        catch (const Poco::Exception& exception)
        {
            InstallLog::Error(L"    Can't rename: " + source + L" to: " + installed);
            LogException(exception);
            return false;
        }
    }
    // Cut short after its swap, an update left the new launcher in the installed copy
    // that carried it: it goes over the root's launcher, which belongs to the old copy.
    if (Exists(installed) && CarriesLauncher(installed))
    {
        InstallLog::Warn(L"An update of the installed velmora was cut short before its launcher was in "
                         L"place; putting " +
                         CarriedLauncher(installed) + L" in place as " +
                         JoinPath(installRoot, BootstrapperFileName));
        if (!PlaceCarriedLauncher(installRoot))
            return false;
    }
    // Beside an installed copy, both are what an update left: a copy it was making or
    // the one it replaced.
    if (Exists(installed))
    {
        for (const std::wstring& left : {temp, old})
        {
            if (!Exists(left))
                continue;
            InstallLog::Info(L"Removing what an update of the installed velmora left: " + left);
            if (!RemoveFolder(PocoWrapper::Path::forDirectory(left)))
                InstallLog::Warn(L"    Can't remove folder: " + left);
        }
    }
    return true;
}

namespace
{
/// Removes what a failed copy of the entry into the folder left there.
void RemovePartialCopy(const std::wstring& entry, const std::wstring& destinationFolder)
{
    const std::wstring copy = JoinPath(destinationFolder, PocoWrapper::Path(entry).getFileName());
    if (PocoWrapper::File(copy).isDirectory())
        RemoveFolder(PocoWrapper::Path::forDirectory(copy));
    else
        RemoveFile(PocoWrapper::Path(copy));
}
} // namespace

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
                // The next attempt starts afresh: copied into what the failed one left, a
                // folder would keep the modes it had while it was being filled.
                RemovePartialCopy(entry, destinationFolder);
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
