#include "velmora/main/EngineRemoval.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/Path.h"
#include "PocoWrapper/String.h"
#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "platform/IRegistryStore.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "setuplib/Assert.h"
#include "setuplib/AtomicFolderReplace.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/FolderPaths.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/Registry.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/TemporaryFolder.h"
#include "velmora/main/detail/FolderEntries.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <Poco/Exception.h>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
/// The engine temp folder's name in the user's temporary folder, and how many numbered
/// siblings of it the start-up removes.
const wchar_t* const EngineTempFolderName = L"velmora.temp";
const int EngineTempSiblings = 5;

/// The installed engine copy in the install-data folder.
const wchar_t* const EngineCopyFolderName = L"velmora";

/// The file the removal puts into the engine copy before it moves the copy out: in an
/// engine temp folder it tells the start-up that the folder is one the engine put there
/// (a folder of that name may be a user's own).
const wchar_t* const RemovalMarkerName = L".velmora-removal";

/// Files of the install root deleted last, once the engine copy has left: the
/// bootstrapper copy (the media's launcher).
const wchar_t* const KeepList[] = {L"setup"};

/// Removes whatever is at the path: a folder with its content, anything else by itself.
/// Soft links are never followed, at the path or inside a folder.
void RemoveWithoutFollowing(const std::wstring& path)
{
    switch (FolderEntries::KindOf(path))
    {
    case FolderEntries::EntryKind::Missing:
        return;
    case FolderEntries::EntryKind::Folder:
        RemoveFolder(PocoWrapper::Path(AddTrailingBackslash(path)));
        return;
    case FolderEntries::EntryKind::NotAFolder:
        if (!FolderEntries::RemoveEntry(path))
            InstallLog::Info(L"Could not remove: " + path);
        return;
    }
}

/// Logs the system's reason for a failed call on a path (an error number), as the Poco
/// exception it stands for.
void LogFileError(const std::wstring& path, int error, int level)
{
    try
    {
        Platform::ThrowFileError(ToUtf8String(path), error);
    }
    catch (const Poco::Exception& exception)
    {
        LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), level);
    }
}

/// Moves a folder to a target that does not exist yet (a folder of the removal folder). A
/// rename does it when both lie on one file system; across two (the install root on disk,
/// the temporary folder on tmpfs) the folder is copied to the target whole
/// (CopyOrReplaceAtomic, its scratch copy in the run's own temporary folder) and then
/// removed from its place. True when the target holds the folder; a source that could not
/// be removed whole after its copy is logged and left to the install-data folder's own
/// removal. A failed rename's reason is logged at Info level, after the caller's own lines.
bool MoveFolderTo(const std::wstring& source, const std::wstring& target, int& renameError)
{
    renameError = 0;
    const std::string from = ToUtf8String(FolderPaths::WithoutTrailingSeparator(source));
    const std::string to = ToUtf8String(FolderPaths::WithoutTrailingSeparator(target));
    if (Platform::GetFileSystem()->Rename(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) == 0)
        return true;
    renameError = errno;
    if (renameError != EXDEV)
        return false;
    InstallLog::Info(L"Cannot rename " + source + L" to " + target +
                     L" across file systems; copying it there instead.");
    const std::wstring scratch = GetRunTemporaryFolder();
    if (scratch.empty() || !CopyOrReplaceAtomic(source, target, scratch))
        return false;
    if (!RemoveFolder(PocoWrapper::Path(AddTrailingBackslash(source))))
        InstallLog::Warn(L"Could not remove the folder after copying it: " + source);
    return true;
}

/// Gives the folder `from` the name `to` unless anything holds that name (a folder, a file,
/// a soft link, dangling or not, anyone's): 0, or the error number, EEXIST for a name
/// taken. One rename that never replaces an entry where the file system can; where it
/// cannot (a folder takes no second name), `to` is made an empty folder first by a mkdir,
/// which fails on a taken name, and `from` renamed over it.
int RenameFolderToFreeName(const std::wstring& from, const std::wstring& to)
{
    Platform::IFileSystem& fileSystem = *Platform::GetFileSystem();
    const std::string source = ToUtf8String(FolderPaths::WithoutTrailingSeparator(from));
    const std::string target = ToUtf8String(FolderPaths::WithoutTrailingSeparator(to));
    if (fileSystem.RenameNoReplace(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str()) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EPERM)
        return error;
    if (fileSystem.MakeFolder(AT_FDCWD, target.c_str(), 0700) != 0)
        return errno;
    if (fileSystem.Rename(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str()) == 0)
        return 0;
    const int renameError = errno;
    fileSystem.Remove(AT_FDCWD, target.c_str(), AT_REMOVEDIR);
    return renameError;
}

/// The RunOnce command that deletes the removal folder (which ends with a separator):
/// the folder is followed by one more separator, as the command has always been written.
std::wstring MakeRemovalCommand(const std::wstring& removalFolder)
{
    return L"cmd /c rmdir /s /q \"" + removalFolder + NativeSeparatorText + L"\"";
}

/// The names of the RunOnce values ScheduleEngineDeletion stored, by the engine temp
/// folder (one of `folders`) whose deletion each holds.
std::vector<std::vector<std::wstring>> RunOnceValuesNaming(const std::vector<std::wstring>& folders)
{
    std::vector<std::vector<std::wstring>> named(folders.size());
    const boost::shared_ptr<Platform::IRegistryStore> store = Platform::GetRegistryStore();
    std::vector<std::wstring> names;
    if (store->ListValueNames(HKEY_LOCAL_MACHINE, RunOnceRegistryKey, names) != Platform::RegistryResult::Ok)
        return named;
    const std::wstring prefix = RunOnceDeleteValueName;
    for (const std::wstring& name : names)
    {
        std::wstring command;
        if (PocoWrapper::icompare(name.substr(0, prefix.size()), prefix) != 0 ||
            store->ReadValue(HKEY_LOCAL_MACHINE, RunOnceRegistryKey, name, command) !=
                Platform::RegistryResult::Ok)
            continue;
        for (std::size_t i = 0; i < folders.size(); ++i)
            if (command == MakeRemovalCommand(AddTrailingBackslash(folders[i])))
                named[i].push_back(name);
    }
    return named;
}

/// The engine temp folder and its numbered siblings: the only names of the temporary
/// folder the engine puts its copy under, and the only ones the start-up removes.
std::vector<std::wstring> EngineTempFolders()
{
    const std::wstring base = SetupPathUtil::GetEngineTempFolder();
    std::vector<std::wstring> folders{base};
    for (int n = 1; n <= EngineTempSiblings; ++n)
        folders.push_back(base + L"." + std::to_wstring(n));
    return folders;
}

/// Whether the folder holds the removal's marker: the engine put it there.
bool HoldsRemovalMarker(const std::wstring& folder)
{
    return FolderEntries::KindOf(folder) == FolderEntries::EntryKind::Folder &&
           FolderEntries::KindOf(AddTrailingBackslash(folder) + RemovalMarkerName) ==
               FolderEntries::EntryKind::NotAFolder;
}

/// Puts the removal's marker into the engine copy (not flushed: a marker a power loss
/// takes leaves the folder to its RunOnce value). A failure is logged at Info level and
/// the removal goes on: the RunOnce value written after the move names the folder too.
void MarkForRemoval(const std::wstring& engineCopy)
{
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    const std::string marker = ToUtf8String(engineCopy + RemovalMarkerName);
    const int fd = fileSystem->Open(AT_FDCWD, marker.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                                    S_IRUSR | S_IWUSR);
    if (fd < 0 || fileSystem->Close(fd) != 0)
        LogFileError(engineCopy + RemovalMarkerName, errno, InstallLog::InfoLevel);
}

/// Whether the install-data folder holds more than its mark and folders that hold nothing
/// but folders: what could not be removed, or what the removal leaves for the next run.
bool HoldsMoreThanEmptyFolders(const std::wstring& installData)
{
    std::vector<std::wstring> names;
    if (!PocoWrapper::File(installData).list(names))
        return true;
    for (const std::wstring& name : names)
    {
        const std::wstring entry = installData + name;
        if (name == InstallDataMarkName)
            continue;
        if (FolderEntries::KindOf(entry) != FolderEntries::EntryKind::Folder ||
            !FolderEntries::HoldsOnlyEmptyFolders(entry + NativeSeparatorText))
            return true;
    }
    return false;
}

/// What became of the installed engine copy at the removal.
enum class EngineCopyExit
{
    /// Moved into an engine temp folder, for a later deletion.
    MovedOut,
    /// Every engine temp folder's name was taken: deleted where it stood.
    RemovedInPlace,
    /// Still (wholly or in part) in the install-data folder.
    Stayed,
};

/// Takes the engine copy out of the install-data folder: marked and given the first of the
/// engine temp folders' names that the move itself finds free (RenameFolderToFreeName: a
/// name anything holds, another user's entry or a soft link, is skipped for the next, never
/// followed nor tried again). Across file systems the copy is first copied whole into the
/// run's own temporary folder, on the temporary folder's file system, and that copy moved.
/// When every name is taken, the copy is deleted where it stands: on this system a running
/// program's files may go, so nothing needs to wait for a later deletion, and a name the
/// engine does not own is never made to serve. removalFolder receives the folder the copy
/// was moved to, or tried last (the first name when none was tried); renameError the
/// failed move's error number.
EngineCopyExit TakeEngineCopyOut(const std::wstring& engineCopy, std::wstring& removalFolder,
                                 int& renameError)
{
    renameError = 0;
    const std::vector<std::wstring> names = EngineTempFolders();
    removalFolder = AddTrailingBackslash(names.front());
    // Without a copy there is nothing to move: no attempt is made (across file systems
    // it would be a copy of nothing, tried again and again).
    if (FolderEntries::KindOf(engineCopy) != FolderEntries::EntryKind::Folder)
        return EngineCopyExit::Stayed;
    MarkForRemoval(engineCopy);
    // The engine copy, or its whole copy staged in the run's own folder.
    std::wstring moving = engineCopy;
    const auto dropStaged = [&] {
        if (moving != engineCopy)
            RemoveFolder(PocoWrapper::Path(AddTrailingBackslash(moving)));
    };
    bool everyNameTaken = true;
    for (const std::wstring& name : names)
    {
        removalFolder = AddTrailingBackslash(name);
        int error = RenameFolderToFreeName(moving, name);
        if (error == EXDEV && moving == engineCopy)
        {
            InstallLog::Info(L"Cannot rename " + engineCopy + L" to " + removalFolder +
                             L" across file systems; copying it there instead.");
            const std::wstring scratch = GetRunTemporaryFolder();
            // Under the name it goes to: the copy's own scratch name is the copy's.
            const std::wstring staged = scratch + EngineTempFolderName;
            if (scratch.empty() || !CopyOrReplaceAtomic(engineCopy, staged, scratch))
            {
                everyNameTaken = false;
                break;
            }
            moving = staged;
            error = RenameFolderToFreeName(moving, name);
        }
        if (error == 0)
        {
            if (moving != engineCopy && !RemoveFolder(PocoWrapper::Path(engineCopy)))
                InstallLog::Warn(L"Could not remove the folder after copying it: " + engineCopy);
            return EngineCopyExit::MovedOut;
        }
        if (error == EEXIST)
            continue;
        renameError = error;
        everyNameTaken = false;
        break;
    }
    dropStaged();
    if (!everyNameTaken)
    {
        static_cast<void>(FolderEntries::RemoveEntry(engineCopy + RemovalMarkerName));
        return EngineCopyExit::Stayed;
    }
    InstallLog::Info(L"Every engine temp folder (" + SetupPathUtil::GetEngineTempFolder() + L" and its " +
                     std::to_wstring(EngineTempSiblings) +
                     L" numbered siblings) is taken; deleting the engine copy where it stands: " +
                     engineCopy);
    RemoveFolder(PocoWrapper::Path(engineCopy));
    if (FolderEntries::KindOf(engineCopy) == FolderEntries::EntryKind::Missing)
        return EngineCopyExit::RemovedInPlace;
    InstallLog::Error(L"Could not delete the engine copy " + engineCopy +
                      L": every engine temp folder is taken, and it stays in the install root.");
    return EngineCopyExit::Stayed;
}

/// The folders of one install root's removal, each with its trailing separator.
struct RootRemoval
{
    explicit RootRemoval(const std::wstring& installRoot)
        : root(AddTrailingBackslash(installRoot)),
          installData(root + InstallDataFolderName + NativeSeparatorText),
          scratch(GetInstallDataTempFolder(root)),
          engineCopy(installData + EngineCopyFolderName + NativeSeparatorText)
    {
    }

    const std::wstring root;
    /// "InstallData", the install-data folder.
    const std::wstring installData;
    /// Its scratch folder "tmp".
    const std::wstring scratch;
    /// The installed engine copy.
    const std::wstring engineCopy;
};

/// Steps 1 and 2 of the removal: the manifests' connections let go of their files, so that
/// the databases and their "-wal" and "-shm" files can be deleted by name; then every file
/// of the install-data folder but its mark (which tells the next run that what is left is
/// the engine's) is deleted, and every folder but the engine copy and the scratch folder
/// moved into the scratch folder. Answers the names of the files that could not be deleted.
std::vector<std::wstring> EmptyInstallData(const RootRemoval& removal)
{
    CloseInstallManifests(removal.root);
    std::vector<std::wstring> names;
    if (FolderEntries::KindOf(removal.installData) == FolderEntries::EntryKind::Folder)
        PocoWrapper::File(removal.installData).list(names);

    std::vector<std::wstring> undeletable;
    for (const std::wstring& name : names)
    {
        const std::wstring entry = removal.installData + name;
        if (name == InstallDataMarkName)
        {
            // Stays until step 9.
        }
        else if (FolderEntries::KindOf(entry) != FolderEntries::EntryKind::Folder)
        {
            if (!FolderEntries::RemoveEntry(entry))
            {
                undeletable.push_back(name);
                InstallLog::Warn(L"Could not delete file: " + entry);
            }
        }
        else if (name == EngineCopyFolderName)
        {
            // Left in place: it may be the running engine; step 4 moves it.
        }
        else if (AddTrailingBackslash(entry) == removal.scratch)
        {
            // Removed whole in step 3.
        }
        else if (!MoveFolderInto(entry, removal.scratch))
        {
            InstallLog::Error(L"Could not delete folder: " + entry);
        }
    }
    return undeletable;
}

/// Step 4 when the engine copy stays as it was (TakeEngineCopyOut could not take it out, or
/// there is none): says why, and then takes step 9 beside it. An engine copy that stays
/// keeps its own empty folders ("plat64"), and the next run runs it.
void KeepEngineCopy(const RootRemoval& removal, const std::wstring& removalFolder, int renameError)
{
    const bool copyThere = FolderEntries::KindOf(removal.engineCopy) == FolderEntries::EntryKind::Folder;
    if (!removalFolder.empty() || !copyThere)
    {
        InstallLog::Error(L"Could not move velmora to temp folder.");
        InstallLog::Error(L"  Src folder:    " + removal.engineCopy);
        InstallLog::Error(L"  Dest folder: " + removalFolder);
        if (renameError != 0 && renameError != EXDEV)
            LogFileError(removal.engineCopy, renameError, InstallLog::InfoLevel);
    }
    std::vector<std::wstring> entries;
    if (!copyThere)
    {
        // The mark stays while the launcher does, and while anything but empty folders
        // is left: what the next run finishes.
        if (FolderEntries::KindOf(removal.root + KeepList[0]) == FolderEntries::EntryKind::Missing &&
            !HoldsMoreThanEmptyFolders(removal.installData))
            static_cast<void>(FolderEntries::RemoveEntry(removal.installData + InstallDataMarkName));
        RemoveFolderTree(removal.installData);
    }
    else if (PocoWrapper::File(removal.installData).list(entries))
        for (const std::wstring& entry : entries)
            if (entry != EngineCopyFolderName && PocoWrapper::File(removal.installData + entry).isDirectory())
                RemoveFolderTree(removal.installData + entry);
}

/// Steps 5 and 6 of the removal, once the engine copy has moved to the removal folder: the
/// files step 2 could not delete, and the scratch folder step 3 could not remove, follow it
/// there. A file is renamed, never copied: a rename across file systems cannot move it, and
/// a copy could not remove what could not be deleted.
void MoveLeftoversOut(const RootRemoval& removal, const std::wstring& removalFolder,
                      const std::vector<std::wstring>& undeletable, bool scratchRemoved)
{
    // Step 5.
    for (const std::wstring& name : undeletable)
    {
        const std::string from = ToUtf8String(removal.installData + name);
        const std::string to = ToUtf8String(removalFolder + name);
        if (Platform::GetFileSystem()->Rename(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) != 0)
        {
            const int error = errno;
            InstallLog::Error(L"Could not move file to temp file for delete: " + removal.installData + name);
            LogFileError(removal.installData + name, error, InstallLog::InfoLevel);
        }
    }

    // Step 6.
    if (scratchRemoved)
        return;
    const std::wstring destination = removalFolder + FolderEntries::LastComponent(removal.scratch);
    InstallLog::Info(L"Moving install temp folder for delete: " + removal.scratch);
    InstallLog::Info(L"Dest. folder: " + destination);
    int renameError = 0;
    if (!MoveFolderTo(removal.scratch, destination, renameError))
    {
        InstallLog::Error(L"Could not move install temp folder for delete: " + removal.scratch);
        if (renameError != 0 && renameError != EXDEV)
            LogFileError(removal.scratch, renameError, InstallLog::InfoLevel);
    }
}

/// Steps 8 and 9 of the removal. The launcher and the install-data folder tell the next
/// run, and the user who runs the launcher, that this root's removal is unfinished: the
/// launcher stays while the install-data folder holds more than empty folders, and that
/// folder, with its mark, while the launcher is there.
void RemoveLauncherAndInstallData(const RootRemoval& removal)
{
    // Step 8.
    if (HoldsMoreThanEmptyFolders(removal.installData))
    {
        InstallLog::Warn(L"Keeping " + removal.root + L"setup: " + removal.installData +
                         L" still holds what could not be removed.");
        return;
    }
    bool launcherGone = true;
    for (const wchar_t* name : KeepList)
    {
        if (!FolderEntries::RemoveEntry(removal.root + name) &&
            FolderEntries::KindOf(removal.root + name) != FolderEntries::EntryKind::Missing)
        {
            InstallLog::Warn(L"Could not delete file: " + removal.root + name);
            launcherGone = false;
        }
    }

    // Step 9.
    if (launcherGone)
    {
        static_cast<void>(FolderEntries::RemoveEntry(removal.installData + InstallDataMarkName));
        RemoveFolderTree(removal.installData);
    }
}
} // namespace

namespace SetupPathUtil
{
std::wstring GetEngineTempFolder()
{
    return AddTrailingBackslash(PocoWrapper::Path::temp()) + EngineTempFolderName;
}

void DeleteStaleEngineTempFolders(const std::wstring& engineFolder)
{
    const std::vector<std::wstring> folders = EngineTempFolders();
    // Only what a run of the engine put there goes: a folder a RunOnce value of the
    // engine's names, or one holding the marker its removal puts into the engine copy
    // (the value is written after the move, or may have failed). A folder of the same
    // name that is neither is the user's.
    const std::vector<std::vector<std::wstring>> named = RunOnceValuesNaming(folders);

    // An engine relaunched from any of them (the removal folder of an earlier run is
    // one of the six) would delete itself, so none is touched: the next run does it.
    const std::wstring engine = AddTrailingBackslash(engineFolder);
    bool running = false;
    for (const std::wstring& folder : folders)
    {
        const std::wstring prefix = AddTrailingBackslash(folder);
        running = running || (engine.size() >= prefix.size() &&
                              PocoWrapper::icompare(engine.substr(0, prefix.size()), prefix) == 0);
    }
    if (running)
        InstallLog::Info("Trying to delete currently running velmora. Skipping...");
    const boost::shared_ptr<Platform::IRegistryStore> store = Platform::GetRegistryStore();
    for (std::size_t i = 0; i < folders.size(); ++i)
    {
        const std::wstring& folder = folders[i];
        if (FolderEntries::KindOf(folder) == FolderEntries::EntryKind::Missing)
        {
            // Gone (removed here or earlier): as the system deletes a RunOnce value it ran,
            // the values that named it go. Failures are ignored: the next run tries again.
        }
        else if (running)
            continue;
        else if (!FolderEntries::IsOwnFolder(folder))
        {
            // The temporary folder is shared: another user's entry, or a soft link (which
            // anyone may have put there), is never the engine's to remove. No folder of
            // the engine's holds the name any more, so the values naming it go.
            InstallLog::Info(L"Leaving " + folder +
                             L": it is another user's or a soft link, no folder the engine put there.");
        }
        else if (named[i].empty() && !HoldsRemovalMarker(folder))
        {
            InstallLog::Info(L"Leaving " + folder + L": no run of the engine put it there.");
            continue;
        }
        else
        {
            RemoveWithoutFollowing(folder);
            if (FolderEntries::KindOf(folder) != FolderEntries::EntryKind::Missing)
                continue;
        }
        for (const std::wstring& name : named[i])
            if (store->DeleteValue(HKEY_LOCAL_MACHINE, RunOnceRegistryKey, name) ==
                Platform::RegistryResult::Ok)
                InstallLog::Info(L"Deleted the RunOnce value " + name + L": the folder it deletes is gone: " +
                                 folder);
    }
}

bool DeleteRegistryKey(const std::wstring& installiverseId)
{
    // The installer key + "\" + the id, never the id twice: the key below the installer
    // key is the installiverse's own, and a sibling installiverse keeps its key.
    const std::wstring key = GetInstallerRegistryKeyPath(installiverseId);
    if (key.empty())
    {
        InstallLog::Warn(L"DeleteRegistryKey:: the installiverse id \"" + installiverseId +
                         L"\" names no registry key of its own; nothing deleted.");
        return false;
    }
    const boost::shared_ptr<Platform::IRegistryStore> store = Platform::GetRegistryStore();
    bool deleted = true;
    for (const RegistryRoot root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    {
        // The key is written under one root only: not finding it under the other is the
        // ordinary case, not a failure. A store that failed to write (a disk that failed
        // for a moment) is tried again.
        Platform::RegistryResult result = Platform::RegistryResult::StoreError;
        for (int attempt = 1; attempt <= StoreWriteAttempts && result == Platform::RegistryResult::StoreError;
             ++attempt)
            result = store->DeleteKey(root, key);
        if (result != Platform::RegistryResult::Ok && result != Platform::RegistryResult::KeyNotFound)
            InstallLog::Warn(L"DeleteRegistryKey:: failed to delete registry key.");
        deleted = deleted &&
                  (result == Platform::RegistryResult::Ok || result == Platform::RegistryResult::KeyNotFound);
    }
    return deleted;
}

bool ScheduleEngineDeletion(const std::wstring& command)
{
    std::wstring name = RunOnceDeleteValueName;
    std::wstring value;
    std::wstring errorText;
    // A read succeeds only for a value holding text: an empty one is taken over.
    for (int n = 1; ReadValueFromRegistry(HKEY_LOCAL_MACHINE, RunOnceRegistryKey, name, value, errorText);
         ++n)
        name = RunOnceDeleteValueName + std::to_wstring(n);

    if (!WriteValueToRegistry(HKEY_LOCAL_MACHINE, RunOnceRegistryKey, name, command, errorText))
    {
        InstallLog::Error(L"Failed to write RunOnce registry value to delete velmora.");
        InstallLog::Error(errorText);
        return false;
    }
    return true;
}

// The removal (a = the install-data folder, c = its scratch folder "tmp", l = the
// removal folder in the temporary folder):
//
//   step                                    a crash right here leaves
//   1. close the manifests, list a          a whole; nothing is lost
//   2. delete files (not a's mark), move    a without some manifests or cache folders:
//      folders into c
//                                           the root reads as having nothing installed,
//                                           which is what this removal makes it
//   3. remove c                             part of c; step 2 of a later removal moves
//                                           nothing into it, step 3 removes the rest
//   4. mark a/velmora, move it to l         the engine in l or still in a (perhaps
//      (the first of the six engine temp    marked); an engine copied across file
//      folders' names the move finds free;  systems may be whole in both, or partly in
//      across file systems a whole copy     the run's own folder (left with it); l holds
//      staged in the run's own folder is    the marker; deleted in place: part of
//      moved); with none free, delete       a/velmora, which the next run from the
//      a/velmora where it stands            media removes
//   5. move undeletable files to l          as 4
//   6. move c to l when 3 failed            as 4
//   7. schedule l's deletion (RunOnce)      l unscheduled; the next run's start-up
//                                           removes l (an engine temp folder holding
//                                           the marker)
//   8. delete root/setup, once a holds      the bootstrapper copy left in the root,
//      nothing but its mark and empty       beside a marked a
//      folders
//   9. delete a's mark, then remove a as    empty folders of a left (with its mark, when
//      far as it is empty, once root/setup  cut off before its deletion)
//      is gone
//
// A crash leaves no file that a user of the root still needs, since the last product
// has gone; every step is repeated by nothing but the next start-up's removal of l, which
// deletes the RunOnce value with the folder.
bool DeleteEngineTempFolders(const std::wstring& installRoot, const std::function<void()>& engineCopyLeft)
{
    if (installRoot.empty())
    {
        InstallLog::Error(L"DeleteEngineTempFolders: no install root given; nothing removed.");
        return false;
    }
    const RootRemoval removal(installRoot);
    // Through a soft link every removal below would land outside the install root.
    if (FolderEntries::KindOf(removal.installData) == FolderEntries::EntryKind::NotAFolder)
    {
        InstallLog::Error(L"DeleteEngineTempFolders: " + removal.installData +
                          L" is not a folder of the install root; nothing removed.");
        return false;
    }

    // Steps 1 and 2.
    const std::vector<std::wstring> undeletable = EmptyInstallData(removal);
    // Step 3.
    const bool scratchRemoved = RemoveFolder(PocoWrapper::Path(removal.scratch));
    // Step 4.
    std::wstring removalFolder;
    int renameError = 0;
    const EngineCopyExit exit = TakeEngineCopyOut(removal.engineCopy, removalFolder, renameError);
    if (exit == EngineCopyExit::Stayed)
    {
        KeepEngineCopy(removal, removalFolder, renameError);
        return false;
    }
    if (engineCopyLeft)
        engineCopyLeft();
    // Steps 5 and 6.
    if (exit == EngineCopyExit::MovedOut)
        MoveLeftoversOut(removal, removalFolder, undeletable, scratchRemoved);
    // Step 7. An engine copy removed where it stood needs no later deletion; what could
    // not be deleted then stays in the install-data folder, with the launcher (step 8).
    const bool scheduled =
        exit == EngineCopyExit::RemovedInPlace || ScheduleEngineDeletion(MakeRemovalCommand(removalFolder));
    // Steps 8 and 9.
    RemoveLauncherAndInstallData(removal);
    return scheduled;
}
} // namespace SetupPathUtil
