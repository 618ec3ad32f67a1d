// The last phase of a run, the installation and the end of the run: one function per
// step, called in order by RunInstallation at the end of the file.
#include "velmora/main/InstallationPhase.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/Path.h"
#include "PocoWrapper/String.h"
#include "model/IDUIndex.h"
#include "model/IInstallDelta.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "platform/MessageBox.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/IPropertyBank.h"
#include "properties/IStringResolver.h"
#include "properties/InstallData.h"
#include "properties/PropertyAttributeProvider.h"
#include "properties/SpecialProperties.h"
#include "properties/StringFormatter.h"
#include "setuplib/Assert.h"
#include "setuplib/CurrentFolder.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/FolderPaths.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/IProgressMonitor.h"
#include "setuplib/Registry.h"
#include "setuplib/SilentProgressMonitor.h"
#include "setuplib/StringUtils.h"
#include "setuplib/SubProgressMonitor.h"
#include "ui/IUILifecycle.h"
#include "velmora/main/DriverMessages.h"
#include "velmora/main/DriverRunState.h"
#include "velmora/main/EndOfRun.h"
#include "velmora/main/EngineLogs.h"
#include "velmora/main/EngineRemoval.h"
#include "velmora/main/EngineUpdate.h"
#include "velmora/main/InstallDataFolder.h"
#include "velmora/main/InstallRootChecks.h"
#include "velmora/main/InstallRootDecisions.h"
#include "velmora/main/InstallRootRecord.h"
#include "velmora/main/InstalledEngine.h"
#include "velmora/main/ManifestDUCheck.h"
#include "velmora/main/ProgressDisplays.h"
#include "velmora/main/RootManifest.h"
#include "velmora/main/RootProductSequence.h"
#include "velmora/main/RunPropertyBanks.h"
#include "velmora/main/SetupPathUtil.h"
#include "velmora/main/VelmoraValidation.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/sequencing/DUSequencer.h"
#include "velmora/sequencing/ProductSequenceCheck.h"
#include "velmora/sequencing/ProductSequenceExecutor.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/InstallStateMigrator.h"
#include "velmora/states/LangPackUtil.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/states/TargetInstallStateCalculator.h"
#include "velmora/transaction/InstallCache.h"
#include "velmora/transaction/InstallTransactionRunner.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <Poco/Exception.h>
#include <boost/algorithm/string/join.hpp>
#include <boost/make_shared.hpp>
#include <set>
#include <string>
#include <vector>

namespace
{
/// The units of the install monitor.
const int InstallUnits = 4650;
const int TargetStateUnits = 50;
const int EngineUpdateUnits = 200;
const int CachingUnits = 400;
const int TransactionUnits = 4000;
/// What a resumed transaction reports in place of the engine update and the caching.
const int ResumedUnits = 600;

/// The outcome codes product sequence #3 is told.
const int OutcomeDone = 0;
const int OutcomeCanceled = -1;

std::wstring Translate(const DriverRunState& state, const std::wstring& id)
{
    return TranslateId(state.settled.installData->GetStringResolver(), L"", id);
}

/// The second display's monitor as the installation sees it: everything is passed on,
/// and a cancel it ever reported is remembered. The DU sequence executor turns cancelling
/// off as it rolls a cancelled phase back, after which the display no longer reports
/// the cancel; the driver must still tell a cancelled transaction from a failed one.
class CancelWatchingProgressMonitor final : public IProgressMonitor
{
  public:
    explicit CancelWatchingProgressMonitor(const boost::shared_ptr<IProgressMonitor>& display)
        : m_display(display)
    {
        VELMORA_ASSERT(m_display);
    }

    void beginTask(const std::wstring& taskName, int totalWork) override
    {
        m_display->beginTask(taskName, totalWork);
    }
    int getRemainingWork() override
    {
        return m_display->getRemainingWork();
    }
    void worked(int work) override
    {
        m_display->worked(work);
    }
    void completeTask() override
    {
        m_display->completeTask();
    }
    void setTaskName(const std::wstring& name) override
    {
        m_display->setTaskName(name);
    }
    void setSubtaskName(const std::wstring& name) override
    {
        m_display->setSubtaskName(name);
    }
    bool isCanceled() override
    {
        const bool canceled = m_display->isCanceled();
        m_cancelSeen = m_cancelSeen || canceled;
        return canceled;
    }
    void setCanceled(bool canceled) override
    {
        m_display->setCanceled(canceled);
    }
    void enableCancel(bool enable) override
    {
        m_display->enableCancel(enable);
    }

    /// Some isCanceled call answered true.
    bool CancelSeen() const
    {
        return m_cancelSeen;
    }

  private:
    boost::shared_ptr<IProgressMonitor> m_display;
    bool m_cancelSeen = false;
};

/// What the installation keeps from one step to the next.
struct Installation
{
    /// The second progress display, watched for a cancel, and the install monitor over it.
    boost::shared_ptr<CancelWatchingProgressMonitor> display;
    boost::shared_ptr<SubProgressMonitor> monitor;
    /// The target processed install state (re-pointed at the DU cache once the DUs are
    /// there) and its DU revisions as the transaction is to record them.
    boost::shared_ptr<IProcessedInstallState> target;
    boost::shared_ptr<std::set<RevisionedID>> targetDUs;
    boost::shared_ptr<IInstallDelta> delta;
    bool targetEmpty = false;
    /// Where the logs folder was before the logs moved into the install root.
    std::wstring originalLogsFolder;
    bool skipCaching = false;
    /// The user cancelled while the DUs were cached: the transaction does not run.
    bool cancelledWhileCaching = false;
    bool succeeded = false;
    /// The transaction was cancelled (while caching or while it ran).
    bool cancelled = false;
    /// A committed transaction failed one of the checks after it.
    bool checkFailed = false;
    std::wstring savedCurrentDir;
    /// The end of the run ran: its removal of the root, when due, is done.
    bool ended = false;
    /// This run made the root's manifest.
    bool manifestMade = false;
    /// The run went past the checks of the media and may have written below the root.
    bool wroteBelowRoot = false;
    /// The root held an engine copy when the run began to write there: the root is not
    /// one this run made.
    bool engineCopyFound = false;
};

// ---- Second progress display.

void OpenSecondDisplay(const DriverRunState& state, Installation& run)
{
    const boost::shared_ptr<IProgressMonitor> display =
        OpenProgressDisplay(state, RunProgressDisplay::Installation);
    VELMORA_ASSERT_MSG(display, L"The UI lifecycle gave no progress display for the installation.");
    run.display = boost::make_shared<CancelWatchingProgressMonitor>(display);

    const std::wstring task = Translate(state, L"framework.StartInstallDriver");
    run.display->enableCancel(false);
    run.display->beginTask(task, InstallUnits);
    run.monitor = CreateSubProgressMonitor(run.display, task, InstallUnits);
}

// ---- DU cache and manifest.

/// A manifest found under a root chosen in product sequence #2 must hold neither a
/// transaction nor an installed product: the run would have had to find those before
/// product sequence #2.
PhaseResult CheckUnexpectedManifest(const DriverRunState& state)
{
    InstallLog::Warn(L"Unexpectedly found a manifest under: " + state.installRoot);
    const boost::shared_ptr<InstallTransactionRunner> suspended = CreateRecoveredInstallTransactionRunner(
        state.manifest, state.settled.installData, state.installRoot, state.settled.modelManager);
    if (suspended)
    {
        InstallLog::Error(L"Found a suspended transaction -- this is unexpected.");
        const PhaseResult ownTransaction = RefuseOtherUsersTransaction(state, *suspended);
        if (!ownTransaction.GoesOn())
            return ownTransaction;
        ShowInternalErrorMessage(state.settled.installData, L"#InternalErrorExit.message#");
        return PhaseResult::EndWith(EngineExitCode::Failed);
    }
    const boost::shared_ptr<std::vector<InstallEntry>> enabled =
        state.manifest->GetCurrentInstallState(false)->GetEnabledInstallEntries();
    if (enabled && !enabled->empty())
    {
        InstallLog::Error(L"Programming error - non-empty manifest under installdir but root folder only "
                          L"finalized after second sequence..");
        InstallLog::Error(L"Check InstallDir registry key: " +
                          GetInstallerRegistryKeyPath(state.settled.installiverseId) + L", path: " +
                          InstallDirValueName);
        if (SameFolder(state.installRoot, state.installedMeanwhile))
        {
            InstallLog::Error(L"Another run installed " + state.Product()->getId().GetResolvedID().w_str() +
                              L" into " + AddTrailingBackslash(state.installRoot) +
                              L" meanwhile, while this run waited to install it there: this run ends. "
                              L"Nothing was changed; to change that installation, run again.");
            // The registry names the root for its products already: LastTransactionPath,
            // written as the manifest opened, goes again (the value alone).
            static_cast<void>(::DeleteRegistryKey(state.settled.installiverseId));
        }
        ShowInternalErrorMessage(state.settled.installData, L"#InternalErrorExit.message#");
        return PhaseResult::EndWith(EngineExitCode::Failed);
    }
    return PhaseResult::GoOn();
}

/// The root was chosen in product sequence #2, so no manifest was open for it: opened
/// (or made) here.
PhaseResult OpenNewManifest(DriverRunState& state, Installation& run)
{
    InstallLog::Info(L"Opening manifest...");
    bool existed = true;
    // Only a root that this run installs into is remembered as the transaction's root.
    const PhaseResult opened =
        OpenRootManifest(state, state.installRoot, RememberRoot::Yes, state.manifest, existed,
                         [&state](const boost::shared_ptr<InstallManifest>&, bool manifestExisted) {
                             return manifestExisted ? CheckUnexpectedManifest(state) : PhaseResult::GoOn();
                         });
    run.manifestMade = !existed;
    return opened;
}

// ---- Target state and checks.

/// The target processed install state, worked out before anything is written below the
/// root: it needs neither the manifest nor the DU cache. A DU it needs that neither the
/// media nor the DU cache holds ends the run as unusable input, with one Error line naming
/// the DUs.
PhaseResult CalculateTarget(const DriverRunState& state, Installation& run)
{
    run.monitor->setSubtaskName(Translate(state, L"framework.GetInstallStates"));
    if (state.ResumesTransaction())
    {
        run.target = state.runner->GetTargetProcessedInstallState();
    }
    else
    {
        const boost::shared_ptr<IInstallState> targetInstallState = CalculateTargetInstallState(
            state.currentState, state.Product(), state.duFolderRoot, state.rootFeatureNode,
            state.settled.installData->GetBootstrapperFolder(),
            LangPackUtil::GetSelectedLangPacks(state.settled.installData), state.settled.modelManager);
        VELMORA_ASSERT_MSG(targetInstallState, L"targetInstallState");
        std::vector<std::wstring> missing;
        run.target = GetProcessedInstallState(targetInstallState, state.settled.modelManager, true, &missing);
        if (!missing.empty())
        {
            InstallLog::Error(L"The installation needs DUs that neither the media nor the DU cache hold: " +
                              boost::algorithm::join(missing, L", ") + L". Nothing was changed.");
            return PhaseResult::EndWith(EngineExitCode::UnusableInput);
        }
    }
    VELMORA_ASSERT_MSG(run.target, L"The target install state cannot be resolved.");
    run.monitor->worked(TargetStateUnits);
    return PhaseResult::GoOn();
}

/// Media the installation cannot use end the run here, before the DU cache, the manifest
/// or the logs are made below the root: an engine update that the root's copy refuses
/// (MayReplaceEngineCopy: a root where the update would copy the launcher or the engine
/// over its own source, checked here also for a root taken from LastTransactionPath or
/// found by its own manifest; an engine able to run 64-bit DUs taken back to one that
/// cannot), a root that belongs to another user or whose state others may change
/// (KeepsStateInTrustedFolders), and, for a first installation, a "setup" or
/// "InstallData" of the user's in the root (LeavesUsersEntriesAlone), and DUs that
/// require each other in a cycle (a first installation; an update meets them while its DUs
/// are sequenced, and ends there with 1).
PhaseResult RefuseUnusableMedia(const DriverRunState& state, const Installation& run)
{
    if (state.ResumesTransaction())
        return PhaseResult::GoOn();
    // Another run installed the installiverse while this one waited: a root product
    // sequence #2 chose elsewhere would be its second root.
    if (!state.installedMeanwhile.empty() && !SameFolder(state.installRoot, state.installedMeanwhile))
    {
        InstallLog::Error(InstalledElsewhereLine(state.settled.installiverseId, state.installedMeanwhile,
                                                 AddTrailingBackslash(state.installRoot)));
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    }
    // "SKIPCACHING" skips the engine update, not the check of the root.
    if (run.skipCaching ? !KeepsEngineSourcesOutOfReach(state.installRoot, *state.settled.installData)
                        : !MayReplaceEngineCopy(state.installRoot, *state.settled.installData))
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    // A root chosen in product sequence #2 is checked as one known before it was: another
    // user's folder, one whose state (or, for a root not made yet, a folder above it)
    // another user may change, and what a user put where a first installation makes its
    // own entries, are left alone.
    if (!BelongsToThisUser(state.installRoot) || !KeepsStateInTrustedFolders(state.installRoot) ||
        (!state.manifestExisted &&
         !LeavesUsersEntriesAlone(state.installRoot, state.settled.installiverseId)))
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    if (SetupPathUtil::IsInstallStateEmpty(state.currentState))
    {
        const std::vector<std::vector<std::wstring>> cycles =
            DUSequencer::ReportDUDependencyCycles(run.target);
        for (const std::vector<std::wstring>& cycle : cycles)
            InstallLog::Error(L"The media's DUs require each other in a cycle: " +
                              boost::algorithm::join(cycle, L", "));
        if (!cycles.empty())
        {
            InstallLog::Error(L"Aborting install.");
            return PhaseResult::EndWith(EngineExitCode::UnusableInput);
        }
    }
    return PhaseResult::GoOn();
}

/// The rest of the target's preparation, once the manifest is open: its checks, and the
/// logs moved to where the product is installed.
void PrepareTarget(const DriverRunState& state, Installation& run)
{
    const boost::shared_ptr<std::vector<InstallEntry>> enabled = run.target->GetEnabledInstallEntries();
    for (const InstallEntry& entry : *enabled)
    {
        if (entry.GetProductId().Locale() != L"core")
            continue;
        const boost::shared_ptr<std::vector<std::wstring>> instances =
            run.target->GetInstances(entry.GetId());
        VELMORA_ASSERT_MSG(
            instances && !instances->empty(),
            L"The following install entry is marked as installed in the target install state but "
            L"with no instances installed: " +
                entry.GetId());
    }

    // The logs go where the product is installed; a run that leaves nothing installed
    // keeps them where they are.
    run.targetEmpty = SetupPathUtil::IsInstallStateEmpty(run.target);
    run.originalLogsFolder = state.settled.installData->GetLogsFolder();
    if (!run.targetEmpty)
        SetupPathUtil::MoveLogToInstallDir(state.settled.installData,
                                           AddTrailingBackslash(state.installRoot) + L"InstallData/logs/",
                                           state.settled.debug);

    InstallLog::Info("Checking 32-bit vs 64-bit DUs...");
    if (!Check32And64BitDUVariants(run.target))
        InstallLog::Info("32-bit vs 64-bit DU mismatches found.");
    run.monitor->setTaskName(Translate(state, L"framework.InstallSetup"));
}

// ---- Engine update, schema, delta and caching.

PhaseResult UpdateEngine(const DriverRunState& state, Installation& run)
{
    if (run.skipCaching)
    {
        run.monitor->setTotalWork(run.monitor->getRemainingWork());
        return PhaseResult::GoOn();
    }
    const boost::shared_ptr<SubProgressMonitor> child = run.monitor->createSubMonitor(EngineUpdateUnits);
    child->setSubtaskName(Translate(state, L"framework.UpdateVelmora"));
    bool installedEngineNewer = false;
    if (!UpdateInstalledEngine(state.settled.installData, state.installRoot, installedEngineNewer, false))
    {
        InstallLog::Error("Can't update the installed velmora executables.  Aborting.");
        ShowTitledErrorMessage(state.settled.installData, L"#UpdateFailed.title#",
                               L"#UpdateEngineFailed.message#");
        return PhaseResult::EndWith(EngineExitCode::Failed);
    }
    child->setSubtaskName(Translate(state, L"framework.DoneUpdatingEngine"));
    child->completeTask();
    return PhaseResult::GoOn();
}

PhaseResult CacheDUs(const DriverRunState& state, Installation& run)
{
    if (state.installMode != InstallMode::Install && state.installMode != InstallMode::Upgrade)
    {
        run.monitor->setTotalWork(run.monitor->getRemainingWork());
        return PhaseResult::GoOn();
    }
    if (run.skipCaching)
    {
        InstallLog::Info("** SKIPCACHING set in setup.ini. Skipping CACHING DUs. Should only be used for "
                         "debugging purposes...");
        return PhaseResult::GoOn();
    }

    const boost::shared_ptr<SubProgressMonitor> child = run.monitor->createSubMonitor(CachingUnits);
    // The user may cancel the installation from here on: the copies and the transaction
    // both stop at a cancel and undo what they did.
    run.display->enableCancel(true);
    if (!InstallCache::GetInstance()->CacheDUs(run.target, child, state.settled.installData))
    {
        InstallLog::Error(L"CacheDUs - failed to cache DUs.");
        ShowTitledErrorMessage(state.settled.installData, L"#UpdateFailed.title#",
                               L"#UpdateCacheFailed.message#");
        return PhaseResult::EndWith(EngineExitCode::Failed);
    }
    run.cancelledWhileCaching = run.monitor->isCanceled();
    if (!run.cancelledWhileCaching)
    {
        InstallLog::Info("Resetting target install state to point at cache...");
        run.target = GetProcessedInstallState(
            InstallStateMigrator::MigrateDUFolders(run.target, GetInstallCacheFolder(state.installRoot)),
            state.settled.modelManager, state.settled.debug);
        VELMORA_ASSERT_MSG(run.target, L"The target install state in the DU cache cannot be resolved.");
    }
    return PhaseResult::GoOn();
}

PhaseResult PrepareTransaction(DriverRunState& state, Installation& run)
{
    if (state.ResumesTransaction())
    {
        // A resumed transaction: its delta and target come from the manifest, and the
        // engine and the DUs are in the root already.
        run.delta = state.runner->GetInstallDelta();
        run.monitor->worked(ResumedUnits);
        return PhaseResult::GoOn();
    }

    PhaseResult result = UpdateEngine(state, run);
    if (!result.GoesOn())
        return result;
    if (!state.manifest->ConvertToLatestSchema())
    {
        InstallLog::Error(
            "Failure detected during attempted manifest conversion to latest schema.  Exiting...");
        ShowInternalErrorMessage(state.settled.installData, L"#InternalErrorExit.message#");
        return PhaseResult::EndWith(EngineExitCode::Failed);
    }
    run.delta =
        CalculateInstallDelta(state.currentState, run.target, state.rootFeatureNode, true, state.Product());
    result = CacheDUs(state, run);
    if (!result.GoesOn())
        return result;
    state.runner = CreateInstallTransactionRunner(
        state.settled.installData, state.Product(), state.manifest, run.delta, state.settled.modelManager,
        state.currentState, run.target, state.installMode, state.settled.skipDUSequence);
    return PhaseResult::GoOn();
}

/// The special banks of the run over a state and a DU folder root: for the transaction,
/// then for product sequence #3.
void BuildBanks(const DriverRunState& state, int outcome,
                const boost::shared_ptr<IProcessedInstallState>& target, const std::wstring& duFolderRoot,
                bool beforeTransaction)
{
    BuildInstallDataBanks(
        state.settled.installData, state.Product(), state.installMode, outcome,
        GetEngineSpecialProperties(state.settled.installData, state.settled.options, state.settled.debug),
        state.currentState, target, state.fullDUIndex, state.rootFeatureNode, state.featureInfoProvider,
        duFolderRoot, state.settled.modelManager, state.actionDeclarationProvider,
        state.installMode == InstallMode::Maintenance, beforeTransaction, state.settled.resume);
}

// ---- The transaction.

void RunTransaction(DriverRunState& state, Installation& run)
{
    run.targetDUs = run.target->GetRevisionedDUIds();
    // From here on the current state is the manifest's, read live: after a commit it
    // holds what was installed.
    state.currentState = state.manifest->GetCurrentInstallState(true);
    BuildBanks(state, OutcomeDone, run.target, GetInstallCacheFolder(state.installRoot), true);

    run.savedCurrentDir = GetCurrentDir();
    if (run.savedCurrentDir.empty())
        InstallLog::Error(L"Failed to get current directory.  Will still change current directory during "
                          L"installation, but changing back won't happen.");
    else
        InstallLog::Info(L"Current directory: " + run.savedCurrentDir);
    const std::wstring logsFolder = state.settled.installData->GetLogsFolder();
    if (SetCurrentDir(logsFolder))
        InstallLog::Info(L"Changed current directory to " + logsFolder +
                         L" for duration of the installation");
    else
        InstallLog::Error(L"Failed to change current directory to " + logsFolder +
                          L" for duration of the installation");

    if (!run.monitor->isCanceled())
    {
        const boost::shared_ptr<SubProgressMonitor> child = run.monitor->createSubMonitor(TransactionUnits);
        run.display->enableCancel(true);
        run.succeeded = state.runner->Run(child);
        if (run.succeeded)
            child->completeTask();
    }
    run.cancelled = !run.succeeded && (run.cancelledWhileCaching || run.display->CancelSeen());

    if (!run.succeeded)
    {
        // The root goes at the end of the run: the logs go back where they were (a
        // folder of the temporary folder unless option l named one).
        if (SetupPathUtil::IsInstallStateEmpty(state.currentState))
            SetupPathUtil::MoveLogToInstallDir(state.settled.installData,
                                               FolderPaths::ParentOfFolder(run.originalLogsFolder),
                                               state.settled.debug);
        return;
    }

    InstallLog::Info("Checking DUs installed in manifest vs. calculated from target state.");
    if (!CheckManifestDUsAgainstState(state.manifest->GetInstalledRevisionedIDs(), run.targetDUs))
    {
        const std::wstring text =
            L"The set of DUs marked as installed does not match the set of DUs in the target "
            L"install state.";
        InstallLog::Error(text);
        Platform::MessageBoxW(nullptr, text.c_str(), L"Internal Error", Platform::MB_OK);
        run.checkFailed = true;
    }
    InstallLog::Info("Done checking DUs installed in manifest vs. calculated from target state.");
}

// ---- Product sequence #3.

void RunThirdSequence(DriverRunState& state, Installation& run)
{
    const int outcome = !run.succeeded && run.cancelledWhileCaching ? OutcomeCanceled : OutcomeDone;
    std::wstring duFolderRoot = state.duFolderRoot;
    if (!run.cancelledWhileCaching && !run.skipCaching)
    {
        InstallLog::Info("Updating product property bank to point at cache...");
        duFolderRoot = GetInstallCacheFolder(state.installRoot);
    }
    BuildBanks(state, outcome, boost::shared_ptr<IProcessedInstallState>(), duFolderRoot, false);

    const boost::shared_ptr<InstallData>& installData = state.settled.installData;
    installData->SetPropertyAttributeProvider(CreatePropertyAttributeProvider(
        state.Product(), state.fullDUIndex, installData->GetPropertyResolver()));
    RootProductSequenceRun sequence;
    sequence.index = 2;
    sequence.makeLayer = [&state, &run, &installData]() {
        if (run.succeeded)
            run.display->completeTask();
        const boost::shared_ptr<IUILayer> layer = state.uiLifecycle->CreateUILayerSeq3(
            state.settled.dialogDeclarations, state.Product()->getDialogDeclarations2(),
            state.Product()->getValidatorDeclarations(), installData->GetPropertyResolver(),
            installData->GetPropertyAttributeProvider(), installData->GetPropBankWithSpecialProperties(),
            installData->GetStringResolver());
        state.uiLifecycle->StopProgressMonitor();
        return layer;
    };
    if (!RunRootProductSequence(state, sequence).propertyBank)
    {
        InstallLog::Error(
            L"Invalid return value from third product sequence (e.g. cancel or unknown dialog return "
            L"value).  Attempting to ignore and continue...");
        ShowInternalErrorMessage(installData, L"#InternalErrorContinue.message#");
    }
}

// ---- End of run.

void RestoreCurrentDir(const Installation& run)
{
    if (run.savedCurrentDir.empty())
        return;
    if (SetCurrentDir(run.savedCurrentDir))
        InstallLog::Info(L"Changed current directory back to " + run.savedCurrentDir +
                         L" after the installation");
    else
        InstallLog::Error(L"Failed to change current directory back to " + run.savedCurrentDir +
                          L" after the installation");
}

/// Uninstalling, repairing and maintaining the product from its media must find the
/// root: a product that installed something registers its install folder. A repair or a
/// maintenance of a root found by its own manifest, the registry having lost it,
/// registers the folder again; so does one that LastTransactionPath led to (a resumed
/// one) where "Path" is lost.
void CheckInstallFolderRegistered(const DriverRunState& state, Installation& run)
{
    const std::wstring key = GetInstallerRegistryKeyPath(state.settled.installiverseId);
    std::wstring registered;
    for (const RegistryRoot root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    {
        std::wstring errorText;
        if (ReadValueFromRegistry(root, key, InstallDirValueName, registered, errorText))
            break;
        InstallLog::Info(errorText);
    }
    const bool maintains =
        state.installMode == InstallMode::Repair || state.installMode == InstallMode::Maintenance;
    const bool reregisters =
        maintains && (state.rootFoundByOwnManifest || (state.rootFromLastTransaction && registered.empty()));
    // A value that reaches the root through a soft link names it already.
    if (reregisters &&
        !SameFolder(registered.empty() ? registered : FolderAsReached(registered), state.installRoot))
    {
        const std::wstring folder = AddTrailingBackslash(state.installRoot);
        std::wstring errorText;
        if (WriteValueToRegistry(HKEY_CURRENT_USER, key, InstallDirValueName, folder, errorText))
        {
            InstallLog::Info(L"Registered the install folder again: " + key + L", " + InstallDirValueName +
                             L" = " + folder);
            return;
        }
        InstallLog::Error(errorText);
        registered.clear();
    }
    if (!registered.empty())
        return;
    const std::wstring text =
        std::wstring(L"Missing installdir reg key for installiverse, required for uninstall.") +
        L"\n  Key: " + key + L"\n  Value: " + InstallDirValueName;
    InstallLog::Error(text);
    Platform::MessageBoxW(nullptr, text.c_str(), L"", Platform::MB_OK);
    run.checkFailed = true;
}

void CleanUpDUCache(const DriverRunState& state)
{
    const boost::shared_ptr<InstallCache> cache = InstallCache::GetInstance();
    if (!cache->PruneDUs(state.currentState, std::set<RevisionedID>(),
                         boost::make_shared<SilentProgressMonitor>(),
                         state.settled.installData->GetStringResolver()))
        InstallLog::Error(L"PruneDUs: failed to remove some files.");
    if (!cache->ApplyDUCachingPolicy(state.currentState, boost::make_shared<SilentProgressMonitor>(),
                                     state.settled.installData, state.settled.modelManager))
        InstallLog::Error(L"ApplyDUCachingPolicy: failed to apply caching policy.");
}

PhaseResult EndRun(DriverRunState& state, Installation& run)
{
    run.ended = true;
    RestoreCurrentDir(run);
    if (run.succeeded && !run.targetEmpty)
        CheckInstallFolderRegistered(state, run);
    CleanUpDUCache(state);

    const bool removeEngine = RemovesEngineAtEndOfRun(run.succeeded, run.targetEmpty, state.currentState);
    bool removalFinished = true;
    const bool restartNeeded = FinishRun(state.settled.installData, state.settled.installiverseId,
                                         removeEngine, state.installRoot, &removalFinished);

    // A removal that could not finish is not a success: the run says so.
    if (run.checkFailed || !removalFinished)
        return PhaseResult::EndWith(EngineExitCode::Failed);
    if (run.cancelled)
        return PhaseResult::EndWith(EngineExitCode::Cancelled);
    if (!run.succeeded)
        return PhaseResult::EndWith(EngineExitCode::Failed);
    if (restartNeeded)
        return PhaseResult::EndWith(EngineExitCode::SuccessRestartNeeded);
    return PhaseResult::GoOn();
}
} // namespace

bool RemovesEngineAtEndOfRun(bool transactionSucceeded, bool targetEmpty,
                             const boost::shared_ptr<IInstallState>& currentState)
{
    VELMORA_ASSERT(currentState);
    return transactionSucceeded ? targetEmpty : SetupPathUtil::IsInstallStateEmpty(currentState);
}

namespace
{
/// Whether the root a first installation made must stay after it ended early: its
/// manifest records a transaction (one in progress, which the next run resumes, or a
/// committed one), an install entry or a DU, or it cannot be read and is not one this run
/// made before it had a transaction to run.
bool KeepsRootOfFailedFirstInstallation(const DriverRunState& state, const Installation& run,
                                        const std::wstring& root)
{
    const std::wstring path = GetManifestPath(root);
    if (!PocoWrapper::File(path).exists())
        return false;
    try
    {
        const boost::shared_ptr<IManifestDB> manifest = SetupPathUtil::OpenManifest(path);
        if (manifest)
            return !manifest->GetAllTransactions()->empty() || !manifest->GetAllInstallEntries()->empty() ||
                   !manifest->GetAllDURecords()->empty();
    }
    catch (const ManifestAccessException& exception)
    {
        InstallLog::Error(L"Cannot read the transactions of " + path + L": " + exception.getErrorMessage());
    }
    return !run.manifestMade || state.runner;
}

/// The root a first installation made before it had an engine copy there (its update
/// failed, or the run ended before it): nothing of it is running, so the install-data
/// folder, the launcher the update may have put there and the folders left empty go at
/// once, with no engine to move or schedule for removal, and the installiverse's registry
/// key with them, as after a removal. What could not be removed is named, and so is who
/// removes it: a run given the folder, while the install-data folder is among it, else the
/// user.
void RemoveWhatARunWithoutEngineCopyMade(const std::wstring& installiverseId, const std::wstring& root)
{
    const std::wstring installData = root + InstallDataFolderName + NativeSeparatorText;
    RemoveInstallDataAndLauncher(root);
    RemoveFolderTree(root);
    if (!installiverseId.empty())
        SetupPathUtil::DeleteRegistryKey(installiverseId);
    std::wstring left;
    for (const std::wstring& entry : {installData, root + BootstrapperFileName})
        if (PocoWrapper::File(entry).exists())
            left += (left.empty() ? L"" : L", ") + entry;
    if (left.empty())
        return;
    InstallLog::Error(L"Could not remove what the failed first installation made in " + root + L": " + left +
                      (ReadInstallRootRecord(root).onlyRemovalRemains
                           ? L". The next run given the folder removes it."
                           : L". Delete it by hand."));
}

/// A first installation that ends before its end of run (its manifest, the engine's copy,
/// the DU caching or a manifest write failed) leaves no root behind, as one whose
/// transaction failed does: the logs go back where they were and the root is removed as
/// after the last product left it. Not when the root's manifest records a transaction
/// (the next run resumes one in progress), nor when the run ended before it wrote below
/// the root (a refusal of the media) or found an engine copy there: it made no such root.
void RemoveRootOfFailedFirstInstallation(DriverRunState& state, const Installation& run)
{
    if (state.manifestExisted || state.installRoot.empty() || run.ended || !run.wroteBelowRoot ||
        run.engineCopyFound)
        return;
    const std::wstring root = AddTrailingBackslash(state.installRoot);
    if (KeepsRootOfFailedFirstInstallation(state, run, root))
        return;
    InstallLog::Info(L"The first installation into " + root + L" ended early; removing what it made there.");
    try
    {
        if (!run.originalLogsFolder.empty() && !run.targetEmpty)
            SetupPathUtil::MoveLogToInstallDir(state.settled.installData,
                                               FolderPaths::ParentOfFolder(run.originalLogsFolder),
                                               state.settled.debug);
        state.runner.reset();
        state.manifest.reset();
        CloseInstallManifests(root);
        if (PocoWrapper::File(GetInstalledEngineFolder(root)).exists())
            RemoveEngineFromInstallRoot(state.settled.installiverseId, root);
        else
            RemoveWhatARunWithoutEngineCopyMade(state.settled.installiverseId, root);
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Error(L"Could not remove what the failed first installation made in " + root);
        LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), 4);
    }
}

PhaseResult InstallAndEndRun(DriverRunState& state, Installation& run)
{
    run.skipCaching = state.settled.setupIniBank && state.settled.setupIniBank->getProperty(L"SKIPCACHING");
    OpenSecondDisplay(state, run);

    // Before the DU cache, a new manifest or the logs are made below the root.
    const PhaseResult target = CalculateTarget(state, run);
    if (!target.GoesOn())
        return target;
    const PhaseResult usable = RefuseUnusableMedia(state, run);
    if (!usable.GoesOn())
        return usable;

    run.wroteBelowRoot = true;
    run.engineCopyFound =
        !state.installRoot.empty() &&
        PocoWrapper::File(GetInstalledEngineFolder(AddTrailingBackslash(state.installRoot))).exists();
    // The root and its install-data folder, the engine's own, before anything below them.
    if (!MakeInstallDataFolder(state.installRoot))
        return PhaseResult::EndWith(EngineExitCode::Failed);
    InstallCache::GetInstance()->InitializeCachePath(state.installRoot);
    if (!state.manifestExisted)
    {
        const PhaseResult opened = OpenNewManifest(state, run);
        if (!opened.GoesOn())
            return opened;
    }
    VELMORA_ASSERT_MSG(state.manifest, L"The installation runs without the root's manifest.");

    PrepareTarget(state, run);
    const PhaseResult prepared = PrepareTransaction(state, run);
    if (!prepared.GoesOn())
        return prepared;

    RunTransaction(state, run);
    RunThirdSequence(state, run);
    return EndRun(state, run);
}
} // namespace

PhaseResult RunInstallation(DriverRunState& state)
{
    VELMORA_ASSERT_MSG(state.uiLifecycle, L"The installation runs without a UI lifecycle.");
    Installation run;
    try
    {
        const PhaseResult result = InstallAndEndRun(state, run);
        if (!result.GoesOn())
            RemoveRootOfFailedFirstInstallation(state, run);
        return result;
    }
    catch (...)
    {
        // The driver's handlers report what went wrong; the root goes first.
        RemoveRootOfFailedFirstInstallation(state, run);
        throw;
    }
}
