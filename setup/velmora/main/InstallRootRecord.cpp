#include "velmora/main/InstallRootRecord.h"

#include "PocoWrapper/File.h"
#include "platform/InstallLog.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/FolderPaths.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/InstallDataFolder.h"
#include "velmora/main/InstalledEngine.h"
#include "velmora/main/SetupPathUtil.h"
#include "velmora/main/detail/FolderEntries.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/manifest/ManifestRows.h"

#include <string>
#include <vector>

namespace
{
const wchar_t* const LogsFolderName = L"logs";

/// What the removal of a root leaves when it is cut off, or one of its steps fails, after
/// the manifests went: the bootstrapper copy, the install-data folder with its mark and at
/// most the engine copy and the logs, and empty folders. Without the bootstrapper copy only
/// empty folders and the mark are left (the launcher goes only once the install-data
/// folder holds nothing but its mark and empty folders, and the mark only after it). A
/// launcher beside an install-data folder without the mark is no removal's: the engine
/// marks each install-data folder it makes, first, and removes the mark last.
bool HoldsOnlyRemovalRemains(const std::wstring& root)
{
    const std::wstring installData = root + InstallDataFolderName + NativeSeparatorText;
    std::vector<std::wstring> names;
    if (!PocoWrapper::File(root).list(names) || !PocoWrapper::File(installData).list(names))
        return false;
    names.clear();
    PocoWrapper::File(root).list(names);
    bool launcher = false;
    for (const std::wstring& name : names)
    {
        const std::wstring entry = root + name;
        const FolderEntries::EntryKind kind = FolderEntries::KindOf(entry);
        if (name == BootstrapperFileName && kind == FolderEntries::EntryKind::NotAFolder &&
            !PocoWrapper::File(entry).isLink())
            launcher = true;
        else if (name != InstallDataFolderName &&
                 !(kind == FolderEntries::EntryKind::Folder &&
                   FolderEntries::HoldsOnlyEmptyFolders(entry + NativeSeparatorText)))
            return false;
    }
    names.clear();
    PocoWrapper::File(installData).list(names);
    bool marked = false;
    for (const std::wstring& name : names)
    {
        const std::wstring entry = installData + name;
        const FolderEntries::EntryKind kind = FolderEntries::KindOf(entry);
        if (name == InstallDataMarkName && kind == FolderEntries::EntryKind::NotAFolder)
        {
            marked = HoldsInstallDataMark(root);
            if (!marked)
                return false;
            continue;
        }
        if (kind != FolderEntries::EntryKind::Folder)
            return false;
        const bool engineFolder =
            AddTrailingBackslash(entry) == GetInstalledEngineFolder(root) || name == LogsFolderName;
        if (!(launcher && engineFolder) && !FolderEntries::HoldsOnlyEmptyFolders(entry + NativeSeparatorText))
            return false;
    }
    return !launcher || marked;
}

/// The manifest records install entries or installed DUs.
bool HoldsInstalledProducts(const boost::shared_ptr<IManifestDB>& manifest)
{
    ManifestDURecord installed;
    installed.installed = 1;
    return !manifest->GetAllInstallEntries()->empty() || !manifest->FindDURecords(installed)->empty();
}

/// The manifest's last transaction is neither committed nor abandoned.
bool HasTransactionInProgress(const boost::shared_ptr<IManifestDB>& manifest)
{
    ManifestDUTransaction inProgress;
    inProgress.commit = 0;
    return !manifest->FindTransactions(inProgress)->empty();
}

void ReadManifest(const std::wstring& path, InstallRootRecord& record)
{
    const boost::shared_ptr<IManifestDB> manifest = SetupPathUtil::OpenManifest(path);
    // Unreadable: taken as holding products, so that nothing is removed on its word.
    record.holdsInstalledProducts = true;
    if (!manifest)
        return;
    try
    {
        record.installiverseId = manifest->GetInstalliverseId();
        record.holdsInstalledProducts = HoldsInstalledProducts(manifest);
        record.transactionInProgress = HasTransactionInProgress(manifest);
        record.manifestRead = true;
    }
    catch (const ManifestAccessException& exception)
    {
        InstallLog::Error(L"Cannot read the manifest " + path + L": " + exception.getErrorMessage());
        record.installiverseId.clear();
        record.holdsInstalledProducts = true;
    }
    // Its connection lets go of the files, which a removal may delete next.
    manifest->Close();
}
} // namespace

InstallRootRecord ReadInstallRootRecord(const std::wstring& installRoot)
{
    InstallRootRecord record;
    if (installRoot.empty())
        return record;
    const std::wstring root = AddTrailingBackslash(installRoot);
    // Only a folder that is there holds a root: a path the file system cannot take (too
    // long, say) is refused later, by the checks of the install root, with its reason.
    if (FolderEntries::KindOf(FolderPaths::WithoutTrailingSeparator(root)) !=
        FolderEntries::EntryKind::Folder)
        return record;
    const std::wstring manifestPath = GetManifestPath(root);
    record.manifestExists = PocoWrapper::File(manifestPath).exists();
    record.hasEngineCopy =
        FolderEntries::KindOf(GetInstalledEngineFolder(root)) == FolderEntries::EntryKind::Folder;
    if (record.manifestExists)
    {
        ReadManifest(manifestPath, record);
        return record;
    }
    const std::wstring installData = root + InstallDataFolderName;
    record.onlyRemovalRemains = FolderEntries::KindOf(FolderPaths::WithoutTrailingSeparator(root)) ==
                                    FolderEntries::EntryKind::Folder &&
                                FolderEntries::KindOf(installData) == FolderEntries::EntryKind::Folder &&
                                !PocoWrapper::File(GetWorkingManifestPath(root)).exists() &&
                                HoldsOnlyRemovalRemains(root);
    return record;
}

bool HoldsProductsOf(const InstallRootRecord& record, const std::wstring& installiverseId)
{
    return record.manifestRead && record.holdsInstalledProducts && !installiverseId.empty() &&
           record.installiverseId == installiverseId;
}

bool RecordsNothingInstalled(const boost::shared_ptr<IManifestDB>& manifest)
{
    return !HoldsInstalledProducts(manifest) && !HasTransactionInProgress(manifest);
}

bool RecordsCommittedRemoval(const boost::shared_ptr<IManifestDB>& manifest)
{
    ManifestDUTransaction committed;
    committed.commit = 1;
    return RecordsNothingInstalled(manifest) && !manifest->FindTransactions(committed)->empty();
}
