#include "velmora/main/InterruptedRootRemoval.h"

#include "PocoWrapper/File.h"
#include "platform/InstallLog.h"
#include "properties/InstallData.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/FileSystemUtils.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/DriverRunState.h"
#include "velmora/main/EndOfRun.h"
#include "velmora/main/EngineMutex.h"
#include "velmora/main/InstalledEngine.h"
#include "velmora/main/SetupPathUtil.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/manifest/ManifestRows.h"

#include <Poco/Exception.h>
#include <string>
#include <vector>

namespace
{
/// What the root's current manifest says: whether the root holds nothing installed, and
/// the installiverse the manifest belongs to ("" without a manifest).
struct RootRecord
{
    bool empty = false;
    std::wstring installiverseId;
};

RootRecord ReadRootRecord(const std::wstring& root)
{
    RootRecord record;
    const std::wstring path = GetManifestPath(root);
    if (!PocoWrapper::File(path).exists())
    {
        record.empty = true;
        return record;
    }
    const boost::shared_ptr<IManifestDB> manifest = SetupPathUtil::OpenManifest(path);
    if (!manifest)
        return record;
    try
    {
        record.installiverseId = manifest->GetInstalliverseId();
        record.empty = RecordsNothingInstalled(manifest);
    }
    catch (const ManifestAccessException& exception)
    {
        InstallLog::Error(L"Cannot read the manifest " + path + L": " + exception.getErrorMessage());
        record.empty = false;
    }
    // Its connection lets go of the files before they are deleted.
    manifest->Close();
    return record;
}

bool IsLinkOrUnknown(const PocoWrapper::File& entry)
{
    try
    {
        return entry.isLink();
    }
    catch (const Poco::Exception&)
    {
        return true;
    }
}

/// True when the folder holds only folders that do, and at the top of the root the
/// bootstrapper copy.
bool HoldsOnlyRemovalRemains(const std::wstring& folder, bool top)
{
    std::vector<std::wstring> names;
    if (!PocoWrapper::File(folder).list(names))
        return false;
    for (const std::wstring& name : names)
    {
        const PocoWrapper::File entry(folder + name);
        if (IsLinkOrUnknown(entry))
            return false;
        if (entry.isDirectory())
        {
            if (!HoldsOnlyRemovalRemains(folder + name + NativeSeparatorText, false))
                return false;
        }
        else if (!top || name != BootstrapperFileName)
            return false;
    }
    return true;
}
} // namespace

bool RecordsNothingInstalled(const boost::shared_ptr<IManifestDB>& manifest)
{
    ManifestDURecord installed;
    installed.installed = 1;
    ManifestDUTransaction inProgress;
    inProgress.commit = 0;
    return manifest->GetAllInstallEntries()->empty() && manifest->FindDURecords(installed)->empty() &&
           manifest->FindTransactions(inProgress)->empty();
}

bool RecordsCommittedRemoval(const boost::shared_ptr<IManifestDB>& manifest)
{
    ManifestDUTransaction committed;
    committed.commit = 1;
    return RecordsNothingInstalled(manifest) && !manifest->FindTransactions(committed)->empty();
}

PhaseResult FinishInterruptedRootRemoval(DriverRunState& state)
{
    const std::wstring root = AddTrailingBackslash(state.installData->GetBootstrapperFolder());
    const std::wstring engineCopy = GetInstalledEngineFolder(root);
    if (AddTrailingBackslash(state.installData->GetEngineFolder()) != engineCopy ||
        !PocoWrapper::File(engineCopy).isDirectory())
        return PhaseResult::GoOn();

    // Whoever changes the root's manifests holds the root's lock: what the manifest
    // says stays true while this run holds it.
    boost::shared_ptr<Platform::NamedLock> rootLock;
    boost::shared_ptr<MutexFinalizer> rootGuard;
    PhaseResult result = LockInstallRoot(state.installData, root, BusyLockNotice::Shown, rootLock, rootGuard);
    if (!result.GoesOn())
        return result;
    const RootRecord record = ReadRootRecord(root);
    if (!record.empty)
        return PhaseResult::GoOn();

    // The installiverse's registry key goes too, as the interrupted run would have deleted
    // it: under the installiverse's lock, as every change of that key.
    boost::shared_ptr<Platform::NamedLock> installiverseLock;
    boost::shared_ptr<MutexFinalizer> installiverseGuard;
    if (!record.installiverseId.empty())
    {
        result = LockInstalliverse(state.installData, record.installiverseId, installiverseLock,
                                   installiverseGuard);
        if (!result.GoesOn())
            return result;
    }

    InstallLog::Info(L"Install root " + root +
                     L" holds no installed product and no transaction in progress: an earlier run "
                     L"removed its products but not the root.");
    InstallLog::Info(L"Finishing the removal of the install root " + root + L"...");
    RemoveEngineFromInstallRoot(record.installiverseId, root);
    InstallLog::Info(L"Done removing the install root " + root + L".");
    return PhaseResult::EndWith(EngineExitCode::Success);
}

void RemoveRemainsOfRemovedRoot(const std::wstring& installRoot)
{
    const std::wstring root = AddTrailingBackslash(installRoot);
    const PocoWrapper::File folder(root);
    if (!folder.exists() || IsLinkOrUnknown(PocoWrapper::File(root.substr(0, root.size() - 1))) ||
        !folder.isDirectory() || !HoldsOnlyRemovalRemains(root, true))
        return;
    InstallLog::Info(L"Install root " + root +
                     L" holds nothing but what the removal of its engine leaves: removing it.");
    if (PocoWrapper::File(root + BootstrapperFileName).exists())
        RemoveFile(PocoWrapper::Path(root + BootstrapperFileName));
    RemoveFolderTree(root);
}
