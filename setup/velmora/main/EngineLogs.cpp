#include "velmora/main/EngineLogs.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/Path.h"
#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "properties/InstallData.h"
#include "setuplib/Assert.h"
#include "setuplib/AtomicFolderReplace.h"
#include "setuplib/DurableFile.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/FolderPaths.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "setuplib/UniqueNames.h"
#include "velmora/main/detail/FolderEntries.h"

#include <Poco/Exception.h>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
/// The name of the engine's log file in its logs folder.
const wchar_t* const LogFileName = L"velmora.log";
/// The invocation data folders of the product sequences ("InvocationData" + 0, 1, 2)
/// and of the prerequisite checks ("InvocationDataprereq" + a number).
const std::wstring InvocationDataPrefix = L"InvocationData";
const std::wstring PrerequisiteInfix = L"prereq";

/// True for the entries of a logs folder that the engine writes there: its log, the
/// invocation data folders, and the copy of the install manifest made at the end of a
/// run. A logs folder named on the command line may hold anything else of the user's.
bool IsEngineLogsEntry(const std::wstring& name)
{
    if (name == LogFileName || name == InstallManifestFileName)
        return true;
    if (name.compare(0, InvocationDataPrefix.size(), InvocationDataPrefix) != 0)
        return false;
    std::wstring rest = name.substr(InvocationDataPrefix.size());
    if (rest.compare(0, PrerequisiteInfix.size(), PrerequisiteInfix) == 0)
        rest = rest.substr(PrerequisiteInfix.size());
    return std::all_of(rest.begin(), rest.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

/// True for an entry the run may have made: the running user's own, and no soft link. A
/// logs folder named on the command line may hold another user's entries under the
/// engine's names, and a soft link there leads anywhere: neither is moved.
bool IsOwnEntry(const std::wstring& path)
{
    struct stat status = {};
    const std::string utf8 = ToUtf8String(path);
    return Platform::GetFileSystem()->Status(AT_FDCWD, utf8.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISLNK(status.st_mode) && status.st_uid == ::geteuid();
}

/// Copies one file that is no folder to target, which must not exist: the same
/// permission bits, the data flushed before the copy is closed. 0, or the error number
/// of the failed step (a partial copy is removed).
int CopyFile(const std::wstring& source, const std::wstring& target)
{
    Platform::IFileSystem& fileSystem = *Platform::GetFileSystem();
    const std::string from = ToUtf8String(source);
    const std::string to = ToUtf8String(target);
    Platform::ScopedDescriptor in(
        fileSystem, fileSystem.Open(AT_FDCWD, from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0));
    struct stat status = {};
    if (in.get() < 0 || fileSystem.Status(in.get(), "", status, AT_EMPTY_PATH) != 0)
        return errno;
    Platform::ScopedDescriptor out(fileSystem,
                                   fileSystem.Open(AT_FDCWD, to.c_str(),
                                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                                   status.st_mode & 07777));
    if (out.get() < 0)
        return errno;
    int error = 0;
    std::vector<char> buffer(64 * 1024);
    for (;;)
    {
        const ssize_t read = fileSystem.Read(in.get(), buffer.data(), buffer.size());
        if (read <= 0)
        {
            error = read < 0 ? errno : 0;
            break;
        }
        for (ssize_t written = 0; written < read && error == 0;)
        {
            const ssize_t n = fileSystem.Write(out.get(), buffer.data() + written, read - written);
            if (n < 0)
                error = errno;
            else
                written += n;
        }
        if (error != 0)
            break;
    }
    if (error == 0 && fileSystem.Flush(out.get()) != 0)
        error = errno;
    if (out.close() != 0 && error == 0)
        error = errno;
    if (error != 0)
        fileSystem.Remove(AT_FDCWD, to.c_str(), 0);
    return error;
}

/// One entry of the old logs folder put in the new one.
struct PlacedEntry
{
    std::wstring name;
    /// Copied across file systems: the source is still there.
    bool copied = false;
    bool folder = false;
};

/// Puts the entry at target, which must not exist: renamed, or across file systems
/// copied (CopyOrReplaceAtomic for a folder, its scratch copy in scratch). 0, or the
/// error number of the failure (EIO for a failed folder copy, logged by the copy).
int PlaceEntry(const std::wstring& source, const std::wstring& target, const std::wstring& scratch,
               PlacedEntry& placed)
{
    const std::string from = ToUtf8String(source);
    const std::string to = ToUtf8String(target);
    if (FolderEntries::KindOf(target) != FolderEntries::EntryKind::Missing)
        return EEXIST;
    placed.folder = FolderEntries::KindOf(source) == FolderEntries::EntryKind::Folder;
    if (Platform::GetFileSystem()->Rename(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) == 0)
        return 0;
    if (errno != EXDEV)
        return errno;
    placed.copied = true;
    if (!placed.folder)
        return CopyFile(source, target);
    return CopyOrReplaceAtomic(source, target, scratch) ? 0 : EIO;
}

/// Takes back what PlaceEntry did: a copy is removed, a renamed entry renamed back.
/// Failures are logged and the next entry is tried.
void UnplaceEntry(const std::wstring& source, const std::wstring& target, const PlacedEntry& placed)
{
    if (placed.copied)
    {
        if (placed.folder)
            RemoveFolder(PocoWrapper::Path(AddTrailingBackslash(target)));
        else if (!FolderEntries::RemoveEntry(target))
        {
            const int error = errno;
            InstallLog::Error(L"Could not remove the copy " + target + L": " +
                              FolderEntries::FileErrorText(target, error));
        }
        return;
    }
    const std::string from = ToUtf8String(target);
    const std::string to = ToUtf8String(source);
    if (Platform::GetFileSystem()->Rename(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) != 0)
    {
        const int error = errno;
        InstallLog::Error(L"Could not move " + target + L" back to " + source + L": " +
                          FolderEntries::FileErrorText(target, error));
    }
}

/// Makes the logs folder of this run in base: the name of the old logs folder, or that
/// name with ".1", ".2", ... appended when it is taken (another run's logs folder of the
/// same name, or anything else). Each name is tried with one mkdir, which fails on a name
/// already taken, so the run's logs never go into a folder that holds another run's.
/// The new folder gets the old one's permission bits, but never a write bit of its group
/// or of others, whatever the umask. False, with the reason, when no folder could be made.
bool MakeFreshLogsFolder(const std::wstring& oldFolder, const std::wstring& base, const std::wstring& name,
                         std::wstring& newFolder, std::wstring& failure)
{
    try
    {
        // Not flushed: the logs are never flushed either, and nothing reads them back
        // after a crash.
        const std::string basePath = ToUtf8String(base);
        if (const int error = DurableFile::MakeFolders(basePath, 0755, DurableFile::NewFolders::Unflushed))
            Platform::ThrowFileError(basePath, error);
    }
    catch (const Poco::Exception& exception)
    {
        failure = ToWideString(exception.displayText());
        return false;
    }
    Platform::IFileSystem& fileSystem = *Platform::GetFileSystem();
    struct stat status = {};
    const std::string oldPath = ToUtf8String(FolderPaths::WithoutTrailingSeparator(oldFolder));
    // Never writable by its group or by others, whatever the old one was.
    const mode_t mode = fileSystem.Status(AT_FDCWD, oldPath.c_str(), status, 0) == 0
                            ? status.st_mode & 07777 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH)
                            : 0700;
    for (int n = 0; n < MaxUniqueNameTries; ++n)
    {
        const std::wstring folder = base + (n == 0 ? name : name + L"." + std::to_wstring(n));
        const int error = DurableFile::MakeFolder(ToUtf8String(folder), mode);
        if (error == 0)
        {
            newFolder = AddTrailingBackslash(folder);
            return true;
        }
        if (error != EEXIST)
        {
            failure = FolderEntries::FileErrorText(folder, error);
            return false;
        }
    }
    failure = L"No free name for the logs folder " + name + L" in " + base;
    return false;
}

/// The entries of the logs folder that the move takes: the engine's, which the run can
/// have made. Logs an Info line for each entry of the engine's names left.
std::vector<std::wstring> EngineLogsEntries(const std::wstring& oldFolder)
{
    std::vector<std::wstring> names;
    PocoWrapper::File(oldFolder).list(names);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&oldFolder](const std::wstring& name) {
                                   if (!IsEngineLogsEntry(name))
                                       return true;
                                   if (IsOwnEntry(oldFolder + name))
                                       return false;
                                   InstallLog::Info(L"Leaving " + oldFolder + name +
                                                    L" where it is: it is another user's or a soft link.");
                                   return true;
                               }),
                names.end());
    return names;
}

// The move of the engine's logs (O = the old logs folder, N = the new one, both given
// with a trailing separator; the log file is closed throughout):
//
//   step                                    a crash right here leaves
//   1. create N's parents and N, a name     N empty (or missing); O whole
//      no other folder holds
//      (MakeFreshLogsFolder)
//   2. put each engine entry of O into N    some entries in N, the others in O (a copy
//      (rename, or copy across file         may stand in both); the next run logs to a
//      systems)                             folder of its own, both stay readable
//   3. remove the copied entries' sources   as 2, with fewer doubles
//   4. remove O when it is empty            N whole
//
// A failure in 2 takes back what was done (copies removed, renamed entries renamed
// back, N removed), so the files are where they were.
bool MoveEngineLogs(const std::wstring& oldFolder, const std::vector<std::wstring>& names,
                    const std::wstring& newFolder, std::wstring& failure)
{
    const std::wstring base = FolderPaths::ParentOfFolder(newFolder);
    Platform::IFileSystem& fileSystem = *Platform::GetFileSystem();
    const std::string newPath = ToUtf8String(FolderPaths::WithoutTrailingSeparator(newFolder));

    // Step 2.
    std::vector<PlacedEntry> placed;
    for (const std::wstring& name : names)
    {
        PlacedEntry entry;
        entry.name = name;
        const int error = PlaceEntry(oldFolder + name, newFolder + name, base, entry);
        if (error != 0)
        {
            failure =
                FolderEntries::FileErrorText(error == EEXIST ? newFolder + name : oldFolder + name, error);
            for (auto undo = placed.rbegin(); undo != placed.rend(); ++undo)
                UnplaceEntry(oldFolder + undo->name, newFolder + undo->name, *undo);
            fileSystem.Remove(AT_FDCWD, newPath.c_str(), AT_REMOVEDIR);
            return false;
        }
        placed.push_back(entry);
    }

    // Step 3.
    for (const PlacedEntry& entry : placed)
    {
        if (!entry.copied)
            continue;
        const std::wstring source = oldFolder + entry.name;
        if (entry.folder ? !RemoveFolder(PocoWrapper::Path(AddTrailingBackslash(source)))
                         : !FolderEntries::RemoveEntry(source))
            InstallLog::Warn(L"Could not remove " + source + L" after copying it to " + newFolder);
    }

    // Step 4. Only an empty folder goes: what else it holds is not the engine's.
    const std::string oldPath = ToUtf8String(FolderPaths::WithoutTrailingSeparator(oldFolder));
    fileSystem.Remove(AT_FDCWD, oldPath.c_str(), AT_REMOVEDIR);
    return true;
}
} // namespace

namespace SetupPathUtil
{
bool MoveLogToInstallDir(const boost::shared_ptr<InstallData>& installData, const std::wstring& destination,
                         bool debug)
{
    VELMORA_ASSERT(installData);
    const std::wstring current = installData->GetLogsFolder();
    if (current.empty() || !PocoWrapper::File(current).isDirectory())
    {
        InstallLog::Error(L"Source logs folder doesn't exists " + current);
        return false;
    }
    const std::wstring oldFolder = AddTrailingBackslash(current);
    const std::wstring base = AddTrailingBackslash(destination);
    const std::wstring name = FolderEntries::LastComponent(current);
    if (oldFolder == AddTrailingBackslash(base + name))
    {
        InstallLog::Info(L"Current logs folder is already in destination folder location : " +
                         AddTrailingBackslash(base + name));
        return true;
    }

    std::wstring newFolder;
    std::wstring failure;
    bool moved = MakeFreshLogsFolder(oldFolder, base, name, newFolder, failure);
    const std::wstring oldLog = oldFolder + LogFileName;
    if (moved)
    {
        InstallLog::Info(L"New logs folder is: " + newFolder);
        const std::vector<std::wstring> names = EngineLogsEntries(oldFolder);
        InstallLog::close();
        moved = MoveEngineLogs(oldFolder, names, newFolder, failure);
        if (!moved)
            InstallLog::AddFileLogTarget(oldLog, debug, InstallLog::WarnLevel);
    }
    if (!moved)
    {
        InstallLog::Error(failure);
        InstallLog::Error(L"Poco Exception while moving a file/folder.");
        InstallLog::Info(L"Restore log file to location: " + oldLog);
        return false;
    }
    const std::wstring newLog = newFolder + LogFileName;
    InstallLog::Info(L"New log file is: " + newLog);
    installData->SetLogsFolder(newFolder);
    InstallLog::AddFileLogTarget(newLog, debug, InstallLog::WarnLevel);
    InstallLog::Info(L"Resetting log file to permanent location: " + newLog);
    return true;
}
} // namespace SetupPathUtil
