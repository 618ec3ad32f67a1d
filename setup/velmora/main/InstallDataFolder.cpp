#include "velmora/main/InstallDataFolder.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/Path.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "setuplib/DurableFile.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/FolderPaths.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/InstalledEngine.h"
#include "velmora/main/detail/FolderEntries.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
/// The modes of what the engine makes here: the root and the install-data folder as any
/// folder of the product (others may read them, only the owner may change them); the
/// mark says nothing secret.
const mode_t FolderMode = 0755;
const mode_t MarkMode = 0644;

std::wstring InstallDataOf(const std::wstring& installRoot)
{
    return AddTrailingBackslash(installRoot) + InstallDataFolderName + NativeSeparatorText;
}

void LogNotMade(const std::wstring& path, int error)
{
    InstallLog::Error(L"Could not make " + path + L" for the installation: " +
                      FolderEntries::FileErrorText(path, error));
}
} // namespace

bool HoldsInstallDataMark(const std::wstring& installRoot)
{
    struct stat status = {};
    const std::string mark = ToUtf8String(InstallDataOf(installRoot) + InstallDataMarkName);
    return Platform::GetFileSystem()->Status(AT_FDCWD, mark.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode);
}

// Making the install-data folder (R = the root, D = R/InstallData, M = D's mark):
//
//   step                                    a crash right here leaves
//   1. make R's missing folders, each       empty folders, which the next run given R
//      flushed into its parent              makes again or removes with a failed run's
//   2. make D (mkdir: this run's only       R with an empty D: the remains of a removal,
//      when the call made it)               which the next run given R removes
//   3. flush R                              the same, for good
//   4. create M, flush it and D             D with its mark: the engine's for every run
//
// The root's checks ran before (KeepsStateInTrustedFolders): no other user may change
// the folders on the way, so the names made here stay this run's.
bool MakeInstallDataFolder(const std::wstring& installRoot)
{
    const std::wstring root = AddTrailingBackslash(installRoot);
    const std::wstring data = InstallDataOf(root);
    const std::string rootPath = ToUtf8String(FolderPaths::WithoutTrailingSeparator(root));
    const std::string dataPath = ToUtf8String(FolderPaths::WithoutTrailingSeparator(data));

    // Step 1.
    if (const int error = DurableFile::MakeFolders(rootPath, FolderMode))
    {
        LogNotMade(root, error);
        return false;
    }
    // Steps 2 and 3.
    const int made = DurableFile::MakeFolder(dataPath, FolderMode);
    if (made == 0)
    {
        if (const int error = DurableFile::FlushFolder(rootPath))
        {
            LogNotMade(data, error);
            return false;
        }
    }
    else if (made != EEXIST || FolderEntries::KindOf(data) != FolderEntries::EntryKind::Folder)
    {
        LogNotMade(data, made == EEXIST ? ENOTDIR : made);
        return false;
    }
    // Step 4.
    if (HoldsInstallDataMark(root))
        return true;
    const std::wstring mark = data + InstallDataMarkName;
    const int error = DurableFile::CreateExclusive(ToUtf8String(mark), MarkMode);
    if (error != 0 && error != EEXIST)
    {
        LogNotMade(mark, error);
        return false;
    }
    return true;
}

bool RemoveInstallDataAndLauncher(const std::wstring& installRoot)
{
    const std::wstring root = AddTrailingBackslash(installRoot);
    const std::wstring data = InstallDataOf(root);
    const std::wstring launcher = root + BootstrapperFileName;
    // Through a soft link every removal below would land outside the root: only a folder
    // is emptied.
    if (FolderEntries::KindOf(data) == FolderEntries::EntryKind::Folder)
    {
        std::vector<std::wstring> names;
        PocoWrapper::File(data).list(names);
        for (const std::wstring& name : names)
        {
            if (name == InstallDataMarkName)
                continue;
            const std::wstring entry = data + name;
            const bool removed = FolderEntries::KindOf(entry) == FolderEntries::EntryKind::Folder
                                     ? RemoveFolder(PocoWrapper::Path(AddTrailingBackslash(entry)))
                                     : FolderEntries::RemoveEntry(entry);
            if (!removed)
                InstallLog::Warn(L"Could not remove: " + entry);
        }
    }
    if (FolderEntries::KindOf(launcher) != FolderEntries::EntryKind::Missing &&
        !FolderEntries::RemoveEntry(launcher))
        InstallLog::Warn(L"Could not remove: " + launcher);
    // The mark goes last, and only once the launcher has: while the launcher is there, the
    // mark says that it is the engine's.
    if (FolderEntries::KindOf(launcher) == FolderEntries::EntryKind::Missing &&
        FolderEntries::KindOf(data) == FolderEntries::EntryKind::Folder)
    {
        static_cast<void>(FolderEntries::RemoveEntry(data + InstallDataMarkName));
        RemoveFolderTree(data);
    }
    const bool dataGone = FolderEntries::KindOf(data) == FolderEntries::EntryKind::Missing;
    if (!dataGone)
        InstallLog::Warn(L"Could not remove the folder: " + data);
    return dataGone && FolderEntries::KindOf(launcher) == FolderEntries::EntryKind::Missing;
}
