#include "velmora/main/InterruptedRootRemoval.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/Path.h"
#include "platform/InstallLog.h"
#include "properties/InstallData.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/DriverRunState.h"
#include "velmora/main/EndOfRun.h"
#include "velmora/main/EngineMutex.h"
#include "velmora/main/EngineRemoval.h"
#include "velmora/main/InstallDataFolder.h"
#include "velmora/main/InstallRootRecord.h"
#include "velmora/main/InstalledEngine.h"
#include "velmora/main/SetupPathUtil.h"

#include <string>

namespace
{
/// Whether the root holds nothing installed, as FinishInterruptedRootRemoval reads it.
bool HoldsNothingInstalled(const InstallRootRecord& record)
{
    if (!record.manifestExists)
        return true;
    return record.manifestRead && !record.holdsInstalledProducts && !record.transactionInProgress;
}
} // namespace

PhaseResult FinishInterruptedRootRemoval(DriverRunState& state)
{
    const std::wstring root = AddTrailingBackslash(state.settled.installData->GetBootstrapperFolder());
    const std::wstring engineCopy = GetInstalledEngineFolder(root);
    if (AddTrailingBackslash(state.settled.installData->GetEngineFolder()) != engineCopy ||
        !PocoWrapper::File(engineCopy).isDirectory())
        return PhaseResult::GoOn();

    // A root where products are installed, the common case, is left at once; one that
    // seems empty is read again under its lock.
    if (!HoldsNothingInstalled(ReadInstallRootRecord(root)))
        return PhaseResult::GoOn();
    // Whoever changes the root's manifests holds the root's lock: what the manifest
    // says stays true while this run holds it.
    boost::shared_ptr<Platform::NamedLock> rootLock;
    boost::shared_ptr<MutexFinalizer> rootGuard;
    PhaseResult result =
        LockInstallRoot(state.settled.installData, root, BusyLockNotice::Shown, rootLock, rootGuard);
    if (!result.GoesOn())
        return result;
    const InstallRootRecord record = ReadInstallRootRecord(root);
    if (!HoldsNothingInstalled(record))
        return PhaseResult::GoOn();

    // The installiverse's registry key goes too, as the interrupted run would have deleted
    // it: under the installiverse's lock, as every change of that key.
    boost::shared_ptr<Platform::NamedLock> installiverseLock;
    boost::shared_ptr<MutexFinalizer> installiverseGuard;
    if (!record.installiverseId.empty())
    {
        result = LockInstalliverse(state.settled.installData, record.installiverseId, installiverseLock,
                                   installiverseGuard);
        if (!result.GoesOn())
            return result;
    }

    InstallLog::Info(L"Install root " + root +
                     L" holds no installed product and no transaction in progress: an earlier run "
                     L"removed its products but not the root.");
    InstallLog::Info(L"Finishing the removal of the install root " + root + L"...");
    // A removal that could not finish again is no success: its Error line says so, and
    // the next run that meets the root tries again.
    if (!RemoveEngineFromInstallRoot(record.installiverseId, root))
        return PhaseResult::EndWith(EngineExitCode::Failed);
    InstallLog::Info(L"Done removing the install root " + root + L".");
    return PhaseResult::EndWith(EngineExitCode::Success);
}

bool RemoveRemainsOfRemovedRoot(const std::wstring& installRoot, const std::wstring& installiverseId)
{
    const std::wstring root = AddTrailingBackslash(installRoot);
    const InstallRootRecord record = ReadInstallRootRecord(root);
    if (!record.onlyRemovalRemains)
        return false;
    InstallLog::Info(L"Install root " + root +
                     L" holds nothing but what an interrupted removal leaves: finishing its removal.");
    if (record.hasEngineCopy)
    {
        // The removal's own steps, from the move of the engine copy on.
        RemoveEngineFromInstallRoot(installiverseId, root);
        return true;
    }
    RemoveInstallDataAndLauncher(root);
    RemoveFolderTree(root);
    if (!installiverseId.empty())
        SetupPathUtil::DeleteRegistryKey(installiverseId);
    return true;
}
