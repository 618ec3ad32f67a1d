// The second phase of a run, the install root, its locks, recovery, the install mode and
// the relaunch: one function per step, called in order by RunInstallRootAndMode at the end
// of the file.
#include "velmora/main/InstallRootPhase.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/String.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "platform/IRegistryStore.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IMessageDialogProvider.h"
#include "properties/IPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/SetupCoreDU.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/Registry.h"
#include "setuplib/StringUtils.h"
#include "ui/MessageDialogHelper.h"
#include "ui/MessageDialogOptions.h"
#include "velmora/main/CachedDUFolders.h"
#include "velmora/main/DriverMessages.h"
#include "velmora/main/DriverRunState.h"
#include "velmora/main/EndOfRun.h"
#include "velmora/main/EngineMutex.h"
#include "velmora/main/EngineRelaunch.h"
#include "velmora/main/EngineUpdate.h"
#include "velmora/main/InstallRootChecks.h"
#include "velmora/main/InstallRootDecisions.h"
#include "velmora/main/InstallRootRecord.h"
#include "velmora/main/InstalledEngine.h"
#include "velmora/main/InterruptedRootRemoval.h"
#include "velmora/main/RootManifest.h"
#include "velmora/main/RunPropertyBanks.h"
#include "velmora/main/SetupPathUtil.h"
#include "velmora/states/EmptyInstallState.h"
#include "velmora/states/InstallStateUtil.h"
#include "velmora/states/LangPackUtil.h"
#include "velmora/transaction/InstallTransactionRunner.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <boost/make_shared.hpp>
#include <string>
#include <vector>

namespace
{
/// The product-scope property that tells whether product sequence #1 settled the root.
const wchar_t* const RootDirFinalizedId = L"_$IsRootDirFinalized";
/// The answer of the resume question that resumes (Yes of the Yes/No set).
const int ResumeAnswer = 0;
/// No, the answer of a silent run.
const int DeclineResumeAnswer = 1;

/// Lets go of a lock through its guard: the guard unlocks (unlocking again later is
/// harmless), and neither is held any longer.
void ReleaseLock(boost::shared_ptr<MutexFinalizer>& finalizer, boost::shared_ptr<Platform::NamedLock>& lock)
{
    finalizer.reset();
    lock.reset();
}

// ---- Install root before product sequence #2.

/// What the choice of the root before product sequence #2 keeps for the recovery of a
/// transaction left in progress.
struct EarlyRoot
{
    EarlyRootFacts facts;
    /// The root came from LastTransactionPath.
    bool resetFromRegistry = false;
    /// "InstallDir" before that value replaced it.
    std::wstring installDirBefore;
};

/// A folder text the user, the registry or the engine's own folder gave as an absolute
/// path, as the root it names however it is reached (FolderAsReached), with its trailing
/// separator; "" for anything else (a relative text would be read against whatever the
/// current folder is).
std::wstring AbsoluteFolderOrNothing(const std::wstring& value)
{
    if (value.empty() || value[0] != NativeSeparator)
        return std::wstring();
    return FolderAsReached(value);
}

RootCandidate Candidate(const std::wstring& root)
{
    RootCandidate candidate;
    candidate.root = root;
    if (!root.empty())
        candidate.record = ReadInstallRootRecord(root);
    return candidate;
}

/// True when no value of the installiverse's key names another root than this one: the
/// key may go with the root.
bool KeyNamesNoOtherRoot(const std::wstring& installiverseId, const std::wstring& root)
{
    const std::wstring key = GetInstallerRegistryKeyPath(installiverseId);
    for (const RegistryRoot hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    {
        for (const wchar_t* name : {InstallDirValueName, LastTransactionPathValueName})
        {
            std::wstring value;
            std::wstring errorText;
            if (ReadValueFromRegistry(hive, key, name, value, errorText) &&
                !SameFolder(AbsoluteFolderOrNothing(value), root))
                return false;
        }
    }
    return true;
}

/// The registry's "Path" names a root that holds no manifest recording the installiverse
/// (the user removed the folder, or its install data): the value is stale. A manifest
/// that cannot be read is no proof: the root stays the installiverse's.
bool IsStaleRegisteredRoot(const std::wstring& root, const std::wstring& installiverseId)
{
    const InstallRootRecord record = ReadInstallRootRecord(root);
    return !record.manifestExists || (record.manifestRead && record.installiverseId != installiverseId);
}

/// Deletes every "Path" of the installiverse's key that names the root, however it
/// reaches it, and that is stale itself; says so. A value whose folder holds the
/// installiverse's manifest stays, whatever led here.
void DeleteStaleRegisteredRoot(const std::wstring& installiverseId, const std::wstring& root)
{
    const std::wstring key = GetInstallerRegistryKeyPath(installiverseId);
    const boost::shared_ptr<Platform::IRegistryStore> store = Platform::GetRegistryStore();
    for (const RegistryRoot hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    {
        std::wstring value;
        std::wstring errorText;
        if (!ReadValueFromRegistry(hive, key, InstallDirValueName, value, errorText))
            continue;
        const std::wstring named = AbsoluteFolderOrNothing(value);
        if (!SameFolder(named, root) || !IsStaleRegisteredRoot(named, installiverseId))
            continue;
        if (store->DeleteValue(hive, key, InstallDirValueName) == Platform::RegistryResult::Ok)
            InstallLog::Warn(L"Deleted the stale registry value " + key + L", " + InstallDirValueName +
                             L" = " + value + L".");
        else
            InstallLog::Error(L"Could not delete the stale registry value " + key + L", " +
                              InstallDirValueName + L" = " + value + L".");
    }
}

/// A root that holds only what an interrupted removal leaves is removed by whichever run
/// of its owner meets it, under its lock; removed tells whether it was. Another user's ends
/// the run as unusable input.
PhaseResult FinishRemovalOfRemains(DriverRunState& state, const std::wstring& root, bool& removed)
{
    removed = false;
    if (root.empty() || !ReadInstallRootRecord(root).onlyRemovalRemains)
        return PhaseResult::GoOn();
    // Another user's remains are theirs to remove, and those that another user may have
    // changed are no run's to trust.
    if (!BelongsToThisUser(root) || !KeepsStateInTrustedFolders(root))
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    boost::shared_ptr<Platform::NamedLock> lock;
    boost::shared_ptr<MutexFinalizer> guard;
    const PhaseResult locked =
        LockInstallRoot(state.settled.installData, root, BusyLockNotice::Shown, lock, guard);
    if (!locked.GoesOn())
        return locked;
    const bool keyGoes = KeyNamesNoOtherRoot(state.settled.installiverseId, root);
    removed = RemoveRemainsOfRemovedRoot(root, keyGoes ? state.settled.installiverseId : std::wstring());
    return PhaseResult::GoOn();
}

/// Makes the decision the run's root before product sequence #2.
void TakeEarlyRoot(DriverRunState& state, EarlyRoot& early, const EarlyRootDecision& decision)
{
    const boost::shared_ptr<IPropertyBank> bank = state.settled.installData->GetPropBank();
    const std::wstring installDirId = GetSetupCorePropertyId(L"InstallDir");
    state.installRoot = decision.root;
    state.rootFinalised = decision.source != EarlyRootSource::None;
    switch (decision.source)
    {
    case EarlyRootSource::None:
        return;
    case EarlyRootSource::Sequence1:
        InstallLog::Info(L"Finalized Install root before second product sequence: " + state.installRoot);
        return;
    case EarlyRootSource::LastTransaction:
        InstallLog::Info(L"Resetting install root based on last transaction registry key to: " +
                         state.installRoot);
        state.rootFromLastTransaction = true;
        early.resetFromRegistry = true;
        early.installDirBefore = bank->getValue(installDirId);
        bank->setValue(installDirId, state.installRoot);
        return;
    case EarlyRootSource::OwnManifest:
    case EarlyRootSource::Registered:
        // Settled as product sequence #1 settles a registered root: no later dialog asks
        // for another folder.
        state.rootFoundByOwnManifest = decision.source == EarlyRootSource::OwnManifest;
        bank->setValue(installDirId, state.installRoot);
        bank->setValue(RootDirFinalizedId, L"true");
        return;
    }
}

/// Product sequence #1's root no longer stands: the run goes on as one whose root is not
/// known yet.
void ForgetSequence1Root(DriverRunState& state, std::wstring& sequence1Root)
{
    const boost::shared_ptr<IPropertyBank> bank = state.settled.installData->GetPropBank();
    sequence1Root.clear();
    bank->setValue(GetSetupCorePropertyId(L"InstallDir"), state.givenInstallDir);
    bank->setValue(RootDirFinalizedId, L"false");
}

/// Step 1 of the early root: the root product sequence #1 settled, which is the user's
/// input. One that names no folder ends the run here, before any lock or file is touched.
/// sequence1Root receives it, "" when the sequence settled none.
PhaseResult TakeSequence1Root(DriverRunState& state, std::wstring& sequence1Root)
{
    sequence1Root.clear();
    const boost::shared_ptr<IPropertyBank> bank = state.settled.installData->GetPropBank();
    if (!IsTrueString(bank->getValue(RootDirFinalizedId)))
        return PhaseResult::GoOn();
    const std::wstring installDirId = GetSetupCorePropertyId(L"InstallDir");
    if (FixUpRootFolder(bank, state.Product()->getIsTrue64BitProduct()))
        sequence1Root = bank->getValue(installDirId);
    if (sequence1Root.empty())
    {
        InstallLog::Error(L"No valid path in property " + installDirId);
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    }
    if (!CheckInstallRoot(sequence1Root, *state.settled.installData))
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    return PhaseResult::GoOn();
}

/// Step 3 of the early root: what an interrupted removal left of a root the run is given or
/// finds goes first. When the registry named such remains, product sequence #1's root is
/// forgotten.
PhaseResult RemoveRemainsOfCandidates(DriverRunState& state, const std::wstring& givenRoot,
                                      const std::wstring& ownRoot, std::wstring& sequence1Root)
{
    for (const std::wstring& root : {AbsoluteFolderOrNothing(sequence1Root), givenRoot, ownRoot})
    {
        bool removed = false;
        const PhaseResult result = FinishRemovalOfRemains(state, root, removed);
        if (!result.GoesOn())
            return result;
        if (removed && SameFolder(root, sequence1Root))
            ForgetSequence1Root(state, sequence1Root);
    }
    return PhaseResult::GoOn();
}

/// Step 4 of the early root: never a folder the registry remembers but no installation is
/// in. Product sequence #1's root that is such a folder is forgotten, and the root the run
/// installs into is registered in the stale value's place.
void ForgetStaleRegisteredRoot(DriverRunState& state, std::wstring& sequence1Root)
{
    const std::wstring registeredRoot =
        AbsoluteFolderOrNothing(SetupPathUtil::GetRegisteredInstallFolder(state.settled.installiverseId));
    if (sequence1Root.empty() || !SameFolder(sequence1Root, registeredRoot) ||
        !IsStaleRegisteredRoot(sequence1Root, state.settled.installiverseId))
        return;
    InstallLog::Warn(L"The registry names " + registeredRoot + L" as the install root of installiverse " +
                     state.settled.installiverseId +
                     L", but no manifest there records the installiverse: the value is stale, and this "
                     L"run does not use it.");
    if (state.settled.options.HasOption(DO_UNINSTALL))
        DeleteStaleRegisteredRoot(state.settled.installiverseId, registeredRoot);
    ForgetSequence1Root(state, sequence1Root);
}

/// Step 5 of the early root: every folder that may be the root, as the run finds it now that
/// no other run of the installiverse can change it. The root of the last transaction counts
/// only when product sequence #1 settled none, and once what an interrupted removal left of
/// it is gone.
PhaseResult ReadEarlyRootFacts(DriverRunState& state, const std::wstring& sequence1Root,
                               const std::wstring& givenRoot, const std::wstring& ownRoot,
                               EarlyRootFacts& facts)
{
    facts.sequence1 = Candidate(sequence1Root);
    if (sequence1Root.empty())
    {
        // A folder text ends in one separator, so that the root lock of this run and of a
        // run that took the root from its "InstallDir" have the same name.
        const std::wstring lastTransactionRoot =
            AbsoluteFolderOrNothing(SetupPathUtil::GetLastTransactionPath(state.settled.installiverseId));
        bool removed = false;
        const PhaseResult result = FinishRemovalOfRemains(state, lastTransactionRoot, removed);
        if (!result.GoesOn())
            return result;
        if (!removed)
            facts.lastTransactionRoot = lastTransactionRoot;
    }
    facts.ownEngine = Candidate(ownRoot);
    facts.given = Candidate(givenRoot);
    // Read again: product sequence #1 may have read it before another run installed the
    // installiverse.
    facts.registered = Candidate(
        AbsoluteFolderOrNothing(SetupPathUtil::GetRegisteredInstallFolder(state.settled.installiverseId)));
    facts.registeredAtStart = AbsoluteFolderOrNothing(state.registeredRootAtStart);
    facts.installDir = AbsoluteFolderOrNothing(
        state.settled.installData->GetPropBank()->getValue(GetSetupCorePropertyId(L"InstallDir")));
    return PhaseResult::GoOn();
}

/// Part of step 6 of the early root: a folder the run finds or is given whose manifest is
/// there but cannot be read (a failing disk) may be the installiverse's root. When no root
/// was decided, the run cannot tell, so it ends changing nothing; a later run reads it once
/// the disk answers.
PhaseResult RefuseUnreadableCandidate(const DriverRunState& state, const EarlyRootFacts& facts,
                                      const EarlyRootDecision& decision)
{
    if (decision.source != EarlyRootSource::None)
        return PhaseResult::GoOn();
    for (const RootCandidate* candidate : {&facts.ownEngine, &facts.given})
        if (!candidate->root.empty() && candidate->record.manifestExists && !candidate->record.manifestRead)
        {
            InstallLog::Error(L"The manifest of " + candidate->root +
                              L" cannot be read, so the run cannot tell whether that folder is the "
                              L"install root of installiverse " +
                              state.settled.installiverseId + L". Nothing was changed.");
            return PhaseResult::EndWith(EngineExitCode::Failed);
        }
    return PhaseResult::GoOn();
}

/// The root before product sequence #2, in its steps: 1. product sequence #1's root,
/// checked; 2. the installiverse's lock; 3. what interrupted removals left, removed;
/// 4. a stale registered root, forgotten; 5. every folder that may be the root, read;
/// 6. the decision, which may end the run; 7. the decision taken.
PhaseResult FindEarlyInstallRoot(DriverRunState& state, EarlyRoot& early)
{
    state.installRoot.clear();
    // Step 1.
    std::wstring sequence1Root;
    PhaseResult result = TakeSequence1Root(state, sequence1Root);
    if (!result.GoesOn())
        return result;

    // Step 2. Every root of the installiverse, and its registry key, changes under its lock.
    result = LockInstalliverse(state.settled.installData, state.settled.installiverseId,
                               state.installiverseMutex, state.installiverseMutexFinalizer);
    if (!result.GoesOn())
        return result;

    EarlyRootFacts& facts = early.facts;
    facts.installiverseId = state.settled.installiverseId;
    const std::wstring ownRoot = InstallRootOfEngineCopy(state.settled.installData->GetEngineFolder());
    const std::wstring givenRoot = AbsoluteFolderOrNothing(state.givenInstallDir);
    // Step 3.
    result = RemoveRemainsOfCandidates(state, givenRoot, ownRoot, sequence1Root);
    if (!result.GoesOn())
        return result;
    // Step 4.
    ForgetStaleRegisteredRoot(state, sequence1Root);
    // Step 5.
    result = ReadEarlyRootFacts(state, sequence1Root, givenRoot, ownRoot, facts);
    if (!result.GoesOn())
        return result;

    // Step 6.
    const EarlyRootDecision decision = DecideEarlyInstallRoot(facts);
    LogDecisionLines(decision.lines);
    if (decision.twoRoots)
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    state.installedMeanwhile = decision.installedMeanwhile;
    result = RefuseUnreadableCandidate(state, facts, decision);
    if (!result.GoesOn())
        return result;

    // Step 7.
    TakeEarlyRoot(state, early, decision);
    return PhaseResult::GoOn();
}

// ---- The root's lock and its manifest.

void LogInstallEntries(const boost::shared_ptr<IProcessedInstallState>& currentState)
{
    InstallLog::Info(L"Install entries in manifest:");
    const boost::shared_ptr<std::vector<InstallEntry>> enabled = currentState->GetEnabledInstallEntries();
    const boost::shared_ptr<std::vector<InstallEntry>> disabled = currentState->GetDisabledInstallEntries();
    bool any = false;
    for (const InstallEntry& entry : *enabled)
    {
        InstallLog::Info(L"  " + entry.GetId());
        any = true;
    }
    for (const InstallEntry& entry : *disabled)
    {
        InstallLog::Info(L"  " + entry.GetId() + L"  <disabled>");
        any = true;
    }
    if (!any)
        InstallLog::Info(L"  <none>");
}

/// Every enabled install entry of a product (locale "core") holds instances: one that
/// the manifest records without any (stored data a crash or a user can leave) could only
/// be added again, which the target state refuses. The run ends before it changes
/// anything, naming the entry.
PhaseResult RefuseEntriesWithoutInstances(const DriverRunState& state)
{
    const boost::shared_ptr<std::vector<InstallEntry>> enabled =
        state.currentState->GetEnabledInstallEntries();
    for (const InstallEntry& entry : *enabled)
    {
        if (entry.GetProductId().Locale() != L"core")
            continue;
        const boost::shared_ptr<std::vector<std::wstring>> instances =
            state.currentState->GetInstances(entry.GetId());
        if (instances && !instances->empty())
            continue;
        InstallLog::Error(L"The manifest " + GetManifestPath(state.installRoot) +
                          L" records the install entry " + entry.GetId() +
                          L" as installed but with no instances: it cannot be changed. Nothing "
                          L"was changed.");
        return PhaseResult::EndWith(EngineExitCode::Failed);
    }
    return PhaseResult::GoOn();
}

PhaseResult LockRootAndOpenManifest(DriverRunState& state)
{
    // Without a root there is no manifest to look for: the check would read a manifest
    // relative to the current folder.
    state.manifestExisted =
        !state.installRoot.empty() && PocoWrapper::File(GetManifestPath(state.installRoot)).exists();

    if (state.rootFinalised)
    {
        VELMORA_ASSERT_AS(!state.installRoot.empty(), "!earlyInstallDir.empty ()", L"");
        PhaseResult result =
            LockInstallRoot(state.settled.installData, state.installRoot, BusyLockNotice::Shown,
                            state.rootFolderMutex, state.rootFolderMutexFinalizer);
        if (!result.GoesOn())
            return result;
        // Before its manifest is opened: another user's root, and one whose state another
        // user may have changed, are left as they are.
        if (!BelongsToThisUser(state.installRoot) || !KeepsStateInTrustedFolders(state.installRoot))
            return PhaseResult::EndWith(EngineExitCode::UnusableInput);

        if (state.manifestExisted)
        {
            bool existed = false;
            result = OpenRootManifest(state, state.installRoot, RememberRoot::Yes, state.manifest, existed);
            if (!result.GoesOn())
                return result;
            state.currentState = state.manifest->GetCurrentInstallState(false);
        }
    }
    LogInstallEntries(state.currentState);
    return RefuseEntriesWithoutInstances(state);
}

// ---- A transaction left in progress.

/// Lets go of the root the registry value named, whose manifest may be open: the run
/// goes on as one whose root is chosen in product sequence #2. The root's lock is still
/// held.
void CloseRegistryRoot(DriverRunState& state)
{
    state.rootFinalised = false;
    state.currentState = EmptyInstallState::GetEmptyProcessedInstallState();
    state.manifest.reset();
    if (state.manifestExisted)
        CloseInstallManifests(state.installRoot);
    state.manifestExisted = false;
}

void DeleteLastTransactionValue(const std::wstring& installiverseId)
{
    static_cast<void>(::DeleteRegistryKey(installiverseId));
}

/// Deletes both manifests of the root with their "-wal" and "-shm" files; true when none
/// of them is left.
bool DeleteEmptyManifests(const std::wstring& installRoot)
{
    bool allGone = true;
    for (const std::wstring& path : {GetManifestPath(installRoot), GetWorkingManifestPath(installRoot)})
    {
        for (const wchar_t* suffix : {L"", L"-wal", L"-shm"})
        {
            RemoveFile(path + suffix);
            allGone = allGone && !PocoWrapper::File(path + suffix).exists();
        }
    }
    return allGone;
}

/// The registry value named a root for a transaction in progress, but no transaction is
/// registered there and nothing is installed: a run cut off before its registration, or
/// after its end but before the value went. The value is deleted so that it cannot hold
/// later runs to that root, and the run goes on with the "InstallDir" it had before.
///
/// Crash safety: the files of an empty manifest pair are deleted before the value, with
/// the root still locked. A run cut off in between leaves the value naming a root without
/// a manifest, which the next run forgets as here; one cut off before the files went
/// finds them again.
void DiscardStaleTransactionValue(DriverRunState& state, const EarlyRoot& early)
{
    // An empty manifest, or none: what is left of the pair (a working manifest without
    // its current one included) goes with the value.
    InstallLog::Warn(L"Key written for transaction in progress, but no registered transaction and no "
                     L"previously installed product.");
    InstallLog::Warn(L"Assuming install operation was aborted before start of transaction.  Deleting "
                     L"manifest files...");
    const std::wstring installRoot = state.installRoot;
    const bool hadManifest = state.manifestExisted;
    // A committed transaction that left nothing installed: a run that uninstalled
    // everything was cut off before it removed the root. Its removal is finished here,
    // the key with the value included, as that run would have at its end.
    const bool emptiedByCommit =
        state.manifest && RecordsCommittedRemoval(state.manifest->GetCurrentManifest());
    CloseRegistryRoot(state);
    state.settled.installData->GetPropBank()->setValue(GetSetupCorePropertyId(L"InstallDir"),
                                                       early.installDirBefore);
    state.installRoot.clear();
    if (emptiedByCommit)
    {
        InstallLog::Warn(L"The manifest records a committed transaction that left nothing installed: "
                         L"finishing the removal of the install root " +
                         installRoot);
        RemoveEngineFromInstallRoot(state.settled.installiverseId, installRoot);
    }
    else if (DeleteEmptyManifests(installRoot))
    {
        if (!hadManifest)
            RemoveRemainsOfRemovedRoot(installRoot, std::wstring());
        DeleteLastTransactionValue(state.settled.installiverseId);
    }
    else
        InstallLog::Warn(
            L"Failed to delete empty manifest files.  Not deleting in-progress transaction key.");
    // The root is no longer this run's; its lock goes once its manifests are dealt with.
    ReleaseLock(state.rootFolderMutexFinalizer, state.rootFolderMutex);
}

PhaseResult RecoverTransaction(DriverRunState& state, EarlyRoot& early)
{
    if (state.manifestExisted)
        state.runner = CreateRecoveredInstallTransactionRunner(state.manifest, state.settled.installData,
                                                               state.installRoot, state.settled.modelManager);
    if (early.resetFromRegistry && !state.runner)
    {
        early.resetFromRegistry = false;
        const bool holdsProducts =
            state.manifestExisted && !SetupPathUtil::IsInstallStateEmpty(state.currentState);
        const EarlyRootDecision decision =
            DecideStaleTransactionRoot(early.facts, state.installRoot, holdsProducts);
        LogDecisionLines(decision.lines);
        if (decision.twoRoots)
            return PhaseResult::EndWith(EngineExitCode::UnusableInput);
        if (holdsProducts)
        {
            // No transaction is in progress, but the root is the installiverse's: it and its
            // open manifest stay the run's, and the value names it as every run's open
            // manifest does until the run's transaction ends.
            TakeEarlyRoot(state, early, decision);
            return PhaseResult::GoOn();
        }
        DiscardStaleTransactionValue(state, early);
        if (decision.source == EarlyRootSource::None)
            return PhaseResult::GoOn();
        // The root found by its own manifest takes the stale one's place.
        TakeEarlyRoot(state, early, decision);
        const PhaseResult opened = LockRootAndOpenManifest(state);
        if (!opened.GoesOn())
            return opened;
        return RecoverTransaction(state, early);
    }
    if (!state.runner)
        return PhaseResult::GoOn();

    InstallLog::Info(L"In-progress transaction detected. ");
    return RefuseOtherUsersTransaction(state, *state.runner);
}

// ---- Product detection and install mode.

UpgradeInfo DetectInstalledProduct(const DriverRunState& state)
{
    const UpgradeInfo info =
        CompareInstalledProductVersion(state.Product(), state.currentState, state.settled.modelManager);
    InstallLog::Info(L"Product detection: ");
    InstallLog::Info(L"  Product installed:                               " + BoolToString(info.installed));
    InstallLog::Info(L"  Product installed at higher revision:            " +
                     BoolToString(info.installedAtHigherRevision));
    InstallLog::Info(L"  Product installed at current revision or higher: " +
                     BoolToString(info.installedAtCurrentRevisionOrHigher));
    InstallLog::Info(L"  Product installed at lower revision:             " +
                     BoolToString(info.installedAtLowerRevision));
    return info;
}

PhaseResult ChooseInstallMode(DriverRunState& state, const UpgradeInfo& upgradeInfo)
{
    InstallModeFacts facts;
    facts.uninstallRequested = state.settled.options.HasOption(DO_UNINSTALL);
    facts.repairRequested = state.settled.options.HasOption(DO_REPAIR);
    facts.installRequested = state.settled.options.HasOption(DO_INSTALL);
    facts.resumeRequested = state.settled.options.HasOption(DO_RESUME);
    facts.upgradeInfo = upgradeInfo;
    facts.rootFinalised = state.rootFinalised;
    facts.hasInstallRoot = !state.installRoot.empty();
    facts.coreProduct = LangPackUtil::IsCoreProduct(state.Product());

    const InstallModeDecision decision = DecideInstallMode(facts);
    LogDecisionLines(decision.lines);
    state.installMode = decision.mode;
    if (decision.refusal != InstallModeRefusal::None)
    {
        ShowInternalErrorMessage(state.settled.installData, L"#InternalErrorExit.message#");
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    }
    return PhaseResult::GoOn();
}

// ---- Self-update and relaunch.

/// The relaunched engine's command line and properties.
struct Relaunch
{
    boost::shared_ptr<OptionValueMap> options;
    boost::shared_ptr<IPropertyProvider> properties;
};

/// Hands the run to the installed engine to resume its transaction: option `resume` with
/// the transaction's product in place of the operation given, no response file, the
/// install root as the media folder, and only what product sequence #1 wrote.
void PrepareResumeRelaunch(const DriverRunState& state, Relaunch& relaunch)
{
    SetDoTypeOption(*relaunch.options, DO_RESUME, state.runner->GetProductModel()->getId().GetResolvedID());
    relaunch.options->erase(READ_RESPONSE_FILE);
    relaunch.properties = MergeCommandLineProperties(CommandLineOptions(), state.sequence1Bank);
    SetOptionValue(*relaunch.options, BOOTSTRAPPER, AddTrailingBackslash(state.installRoot));
}

/// Runs the installed engine of the root with the run's options, waits for it and ends
/// the run with its exit code.
PhaseResult HandRunToInstalledEngine(DriverRunState& state, const UpgradeInfo& upgradeInfo,
                                     Relaunch& relaunch)
{
    // The installed engine decides as this one did, from its own folder: asking for one
    // more relaunch there would start engine after engine.
    if (state.settled.startedByRelaunch)
    {
        InstallLog::Error(L"This engine was started by a relaunch and would relaunch the installed engine "
                          L"again.  Exiting...");
        return PhaseResult::EndWith(EngineExitCode::Failed);
    }

    // A root whose engine copy is gone or broken (deleted, a cleaner, a failed disk) is
    // served by no relaunch: the media's engine puts it back, as an update does (whole,
    // swapped in one step), under the root's lock, and the run goes on.
    if (!state.installRoot.empty())
    {
        const std::wstring unusable = WhyEngineCopyUnusable(state.installRoot);
        if (!unusable.empty())
        {
            if (!MayReplaceEngineCopy(state.installRoot, *state.settled.installData))
            {
                InstallLog::Error(L"The engine copy of the install root " +
                                  AddTrailingBackslash(state.installRoot) + L" cannot be run (" + unusable +
                                  L"), and the engine of these media cannot take its place.");
                return PhaseResult::EndWith(EngineExitCode::UnusableInput);
            }
            if (!PutBackEngineCopy(*state.settled.installData, state.installRoot, unusable))
            {
                InstallLog::Error("Can't update the installed velmora executables.  Aborting.");
                ShowTitledErrorMessage(state.settled.installData, L"#UpdateFailed.title#",
                                       L"#UpdateEngineFailed.message#");
                return PhaseResult::EndWith(EngineExitCode::Failed);
            }
        }
    }

    InstallLog::Info("Relaunching installed velmora...");
    // The started engine takes both locks itself: none is held, and none is inherited.
    ReleaseLock(state.installiverseMutexFinalizer, state.installiverseMutex);
    ReleaseLock(state.rootFolderMutexFinalizer, state.rootFolderMutex);

    OptionValueMap& options = *relaunch.options;
    if (upgradeInfo.installedAtCurrentRevisionOrHigher)
    {
        const DoTypeOption doType = GetDoTypeOption(options);
        if (doType.option != DO_RESUME)
            SetDoTypeOption(options, doType.option == NO_OPTION ? DO_INSTALL : doType.option,
                            TrimProductIdRevision(state.settled.options, state.settled.setupIniBank));
    }
    const std::wstring engineFolder = GetInstalledEngineFolder(state.installRoot);
    SetOptionValue(options, ENGINE, engineFolder);
    SetOptionValue(options, LOG_FILE, state.settled.installData->GetLogsFolder());
    SetOptionValue(options, SKIP_FIRST_SEQUENCE_DIALOGS, L"");
    InstallLog::Info(L"Relaunching " + std::wstring(EngineExecutableName) + L": " + engineFolder +
                     EngineExecutableName);

    // The started engine opens the manifests itself.
    state.runner.reset();
    state.manifest.reset();
    state.currentState.reset();
    return PhaseResult::EndWithChildCode(RelaunchInstalledEngine(options, relaunch.properties));
}

PhaseResult DecideAndRelaunch(DriverRunState& state, const UpgradeInfo& upgradeInfo)
{
    Relaunch relaunch;
    relaunch.options = GetOptionValueMap(state.settled.options);
    relaunch.properties = MergeCommandLineProperties(state.settled.options, state.sequence1Bank);

    RelaunchFacts facts;
    facts.mode = state.installMode;
    facts.installedAtHigherRevision = upgradeInfo.installedAtHigherRevision;
    facts.installRoot = state.installRoot;
    facts.engineFolder = state.settled.installData->GetEngineFolder();
    facts.rootFinalised = state.rootFinalised;
    facts.skipCaching = state.settled.setupIniBank && state.settled.setupIniBank->getProperty(L"SKIPCACHING");
    facts.transactionInProgress = state.ResumesTransaction();
    facts.resumeRequested = state.settled.resume;
    if (ChecksInstalledEngine(facts))
    {
        // Only a check: nothing is copied before the root is final.
        if (!UpdateInstalledEngine(state.settled.installData, state.installRoot, facts.installedEngineNewer,
                                   true))
        {
            InstallLog::Error("Can't update the installed velmora executables.  Aborting.");
            ShowTitledErrorMessage(state.settled.installData, L"#UpdateFailed.title#",
                                   L"#UpdateEngineFailed.message#");
            return PhaseResult::EndWith(EngineExitCode::Failed);
        }
    }

    const RelaunchDecision decision = DecideRelaunch(facts);
    LogDecisionLines(decision.lines);
    bool relaunchRequired = decision.relaunch;
    if (decision.askToResume)
    {
        const boost::shared_ptr<MessageDialogOptions> question = MakeMessageDialogOptions(
            state.settled.installData->GetStringResolver(), L"#PreviousTerm.message#",
            L"#PreviousTerm.title#", StandardValuesYesNo, MessageDialogTypes::Default, DeclineResumeAnswer);
        if (state.settled.installData->GetMessageDialogProvider()->ShowMessageDialog(*question) !=
            ResumeAnswer)
        {
            InstallLog::Info("Elected not to resume.  Exiting.");
            // A silent run never sees the question: standard error says what waits, and
            // the command that finishes it.
            const std::wstring root = AddTrailingBackslash(state.installRoot);
            InstallLog::Warn(L"A transaction is suspended in " + root + L"; to finish it, run: " + root +
                             BootstrapperFileName + L" -q -resume " +
                             state.runner->GetProductModel()->getId().GetResolvedID().w_str());
            return PhaseResult::EndWith(EngineExitCode::Cancelled);
        }
        PrepareResumeRelaunch(state, relaunch);
        relaunchRequired = true;
    }

    if (relaunchRequired)
        return HandRunToInstalledEngine(state, upgradeInfo, relaunch);
    return PhaseResult::GoOn();
}
} // namespace

PhaseResult RunInstallRootAndMode(DriverRunState& state)
{
    EarlyRoot early;
    PhaseResult result = FindEarlyInstallRoot(state, early);
    if (!result.GoesOn())
        return result;
    result = LockRootAndOpenManifest(state);
    if (!result.GoesOn())
        return result;
    result = RecoverTransaction(state, early);
    // Decided here, once, also for a run that ends here: what the recovery found is the
    // transaction this run resumes, and without one the installation makes its own.
    state.transactionOrigin = state.runner ? TransactionOrigin::Resumed : TransactionOrigin::New;
    if (!result.GoesOn())
        return result;

    const UpgradeInfo upgradeInfo = DetectInstalledProduct(state);
    result = ChooseInstallMode(state, upgradeInfo);
    if (!result.GoesOn())
        return result;
    result = DecideAndRelaunch(state, upgradeInfo);
    if (!result.GoesOn())
        return result;
    // The run changes the root itself: its DU cache must serve it. (A relaunched engine
    // checks it for its run.)
    return CheckCachedDUFolders(state);
}
