#include "velmora/transaction/InstallTransactionRunner.h"

// The run of an install transaction: registration, the uninstall and install phases
// with their rollbacks, and abandonment or commit with the DU properties and the DU
// cache brought up to date.
#include "InstallModelImpl/RootSequence.h"
#include "PocoWrapper/Path.h"
#include "model/IInstallDelta.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/DefaultProperties.h"
#include "properties/DumpPropertyBank.h"
#include "properties/IPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/PropertyAttributeProvider.h"
#include "properties/PropertyResolver.h"
#include "properties/PropertyUtil.h"
#include "properties/SetupCoreDU.h"
#include "properties/SpecialProperties.h"
#include "properties/StringFormatter.h"
#include "setuplib/Assert.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/ObjectModel.h"
#include "setuplib/Registry.h"
#include "setuplib/StringUtils.h"
#include "setuplib/SubProgressMonitor.h"
#include "velmora/sequencing/DUSequenceExecutor.h"
#include "velmora/sequencing/DUSequencer.h"
#include "velmora/transaction/InstallCache.h"
#include "velmora/transaction/InstalliverseHelper.h"
#include "velmora/transaction/SequenceExecutionTracker.h"
#include "velmora/transaction/detail/InstallTransactionRunUtil.h"
#include "velmora/transaction/detail/InstallTransactionRunnerImpl.h"

#include <boost/make_shared.hpp>
#include <functional>
#include <optional>
#include <set>
#include <vector>

using namespace InstallTransactionRun;

namespace
{
/// The install root the transaction's invocation data goes below: the one the manifest
/// was opened on. The setup core's "InstallDir" should name the same folder; it comes
/// from the command line or a response file and is only compared, since an empty or
/// relative value would put the folder, which is removed whole, somewhere else.
std::wstring GetTransactionInstallFolder(const InstallManifest& manifest, const InstallData& installData)
{
    const std::wstring& installRoot = manifest.GetInstallDir();
    const std::wstring installDirId = GetSetupCorePropertyId(L"InstallDir");
    const std::wstring installDir = installData.GetPropBank()->getValue(installDirId);
    if (AddTrailingBackslash(installDir) != installRoot)
        InstallLog::Warn(L"The property " + installDirId + L" (\"" + installDir +
                         L"\") differs from the install root of the manifest (\"" + installRoot +
                         L"\"); the transaction's invocation data goes below the install root.");
    return installRoot;
}

/// Removes the invocation data of every transaction, trying again at once after a failure
/// (a disk that failed for a moment); a failure is logged by RemoveFolder and leaves the
/// transaction as it stands, and the next registration removes what is left.
void RemoveInvocationData(const std::wstring& installFolder)
{
    RemoveFolderWithAttempts(PocoWrapper::Path(GetInvocationDataFolder(installFolder)));
}

std::wstring TaskName(const InstallData& installData, const wchar_t* id)
{
    return TranslateId(installData.GetStringResolver(), L"", id);
}

/// One block of the run's phase table.
struct PhaseBlock
{
    const wchar_t* taskNameId;
    int units;
    bool isInstall;
    bool isForward;
    std::vector<int> coordinates;
    bool resumeFromCoordinates;
};

/// Runs one block: its phase's result, or none when the phase was skipped.
typedef std::function<std::optional<bool>(const PhaseBlock&)> PhaseBlockRunner;

/// Where the phase table leaves a transaction.
enum class PhaseTableOutcome
{
    /// Every phase it ran went forward to its end: the transaction is committed.
    Commit,
    /// A forward phase failed or was cancelled, or a rollback ran to its end: what the
    /// transaction did is undone, and it is abandoned.
    Abandon,
};

/// The root sequences of both phases, and the check that the target's DUs are cached:
/// bundlesPresent is false when a DU the transaction needs lacks its bundle.
DUSequencer::CalculatedRootSequences PlanRootSequences(const InstallTransactionRunner::Impl& impl,
                                                       bool& bundlesPresent)
{
    const DUSequencer::CalculatedRootSequences rootSequences = DUSequencer::CalculateRootSequences(
        impl.installDelta, impl.currentProcessedInstallState, impl.targetProcessedInstallState,
        ObjectModel::FromString(impl.productModel->getDefaultObjectModel()), impl.installModelManager);
    bundlesPresent = InstallCache::GetInstance()->CheckForMissingDUBundles(
        rootSequences.installTargetDUIds, impl.targetProcessedInstallState, impl.installModelManager);
    return rootSequences;
}

/// Registers the new transaction and answers its id: what an earlier transaction left
/// in the invocation data goes, both states are checked for DU cycles, and the
/// properties the transaction begins with are filed for the first phase that runs
/// anything.
std::wstring RegisterTransaction(const InstallTransactionRunner::Impl& impl,
                                 const DUSequencer::CalculatedRootSequences& rootSequences,
                                 const std::wstring& installFolder, SubProgressMonitor& runMonitor)
{
    const boost::shared_ptr<InstallData>& installData = impl.installData;
    runMonitor.setSubtaskName(TaskName(*installData, L"framework.UpdateManifest"));
    // Whatever an earlier transaction left there belongs to no transaction now.
    RemoveInvocationData(installFolder);
    InstallLog::Info(L"Checking current processed install state for DU cycles...");
    DUSequencer::CheckDUDependencyCycles(impl.currentProcessedInstallState);
    InstallLog::Info(L"Checking target processed install state for DU cycles...");
    DUSequencer::CheckDUDependencyCycles(impl.targetProcessedInstallState);
    InstallLog::Info(L"Done checking processed install states for DU cycles.");
    // When the uninstall phase has nothing to do, the install phase is the one that reads
    // the properties, also in a run resumed before its first step. (Filed for the
    // uninstall phase, they would be lost to such a run, which would install with the
    // properties of its own command line.)
    VELMORA_ASSERT(rootSequences.uninstallRootSequence);
    const bool beginsWithInstallPhase =
        impl.isInstall || rootSequences.uninstallRootSequence->GetChildElements()->empty();
    const std::wstring transactionId = impl.installManifest->RegisterCurrentTransaction(
        impl.installMode, impl.productModel->getId(), impl.targetProcessedInstallState, impl.installDelta,
        GetCurrentUserName(installData), installData->GetPropBank()->getValue(GetSetupUILanguageId()),
        installData->GetChainedPropBank(), installData->GetStringResolver(), beginsWithInstallPhase);
    runMonitor.worked(RegistrationUnits);
    runMonitor.setSubtaskName(L"");
    return transactionId;
}

/// Runs the phase table from where the runner goes in, and only down it: a forward phase
/// that fails has been rolled back by the executor, so what is left to undo is a
/// completed uninstall phase, or the rest of a rollback that an interrupted run had
/// begun. Undoing an install uninstalls and undoing an uninstall installs, which the
/// rollback blocks' task names say. A block whose phase is skipped leaves the outcome as
/// it is.
PhaseTableOutcome RunPhaseTable(const InstallTransactionRunner::Impl& impl, const PhaseUnits& units,
                                const PhaseBlockRunner& runBlock)
{
    // A forward block that stops short, or a rollback block that runs to its end, abandons
    // the transaction.
    bool abandon = false;
    if (!impl.isInstall && impl.isForward)
    {
        if (const std::optional<bool> result = runBlock(PhaseBlock{
                L"framework.UninstallDUs", units.uninstallUnits, false, true, impl.resumeCoordinates, true}))
            abandon = !*result;
        // The install phase never ran: nothing is left to undo.
        if (abandon)
            return PhaseTableOutcome::Abandon;
    }
    if (impl.isForward)
    {
        const bool resumesHere = impl.isInstall;
        if (const std::optional<bool> result =
                runBlock(PhaseBlock{L"framework.InstallDUs", units.installUnits, true, true,
                                    resumesHere ? impl.resumeCoordinates : std::vector<int>{0}, resumesHere}))
            abandon = !*result;
    }
    if (impl.isInstall && !impl.isForward)
    {
        if (const std::optional<bool> result = runBlock(PhaseBlock{
                L"framework.UninstallDUs", units.installUnits, true, false, impl.resumeCoordinates, true}))
            abandon = abandon || *result;
    }
    if (abandon || !impl.isForward)
    {
        const bool resumesHere = !impl.isInstall && !impl.isForward;
        if (const std::optional<bool> result =
                runBlock(PhaseBlock{L"framework.InstallDUs", units.uninstallUnits, false, false,
                                    resumesHere ? impl.resumeCoordinates : std::vector<int>(), resumesHere}))
            abandon = abandon || *result;
    }
    return abandon ? PhaseTableOutcome::Abandon : PhaseTableOutcome::Commit;
}

/// Abandons the failed transaction: its records, the installiverse's value and the
/// invocation data go.
void AbandonTransaction(const InstallTransactionRunner::Impl& impl, const std::wstring& installFolder)
{
    impl.installManifest->AbandonCurrentTransaction(impl.installData->GetStringResolver());
    DeleteRegistryKey(impl.productModel->getInstalliverseId());
    RemoveInvocationData(installFolder);
}

/// Commits the transaction: the DU properties that the target's DUs declare are kept,
/// the manifest commits, the installiverse's value goes, and the DU cache is pruned of
/// what the committed state does not hold.
void CommitTransaction(const InstallTransactionRunner::Impl& impl,
                       const boost::shared_ptr<std::vector<RevisionedID>>& dusToUninstall,
                       const std::wstring& installFolder, SubProgressMonitor& runMonitor)
{
    const boost::shared_ptr<InstallData>& installData = impl.installData;
    const boost::shared_ptr<InstallManifest>& manifest = impl.installManifest;
    runMonitor.setTaskName(TaskName(*installData, L"framework.InstallFinalize"));
    runMonitor.setSubtaskName(L"");
    const std::set<RevisionedID> dusToKeep =
        CalculateDUsToKeep(impl.productModel, impl.currentProcessedInstallState,
                           impl.targetProcessedInstallState, impl.installModelManager);
    // Only what the target's DUs declare is kept, and nothing they or the product hide.
    const boost::shared_ptr<InstallModel::IDUIndex> targetIndex =
        impl.targetProcessedInstallState->GetDUIndex();
    manifest->UpdateDUProperties(installData->GetPropBank(), dusToUninstall, impl.targetProcessedInstallState,
                                 CreatePropertyAttributeProvider(
                                     impl.productModel, targetIndex,
                                     boost::make_shared<PropertyResolver>(impl.productModel, targetIndex)));
    runMonitor.worked(PropertyCacheUnits);
    manifest->CommitCurrentTransaction(impl.installDelta, installData->GetStringResolver(),
                                       impl.productModel);
    DeleteRegistryKey(impl.productModel->getInstalliverseId());

    // The current state reads the manifest's rows as they are now, the committed ones.
    const boost::shared_ptr<SubProgressMonitor> pruneMonitor = runMonitor.createSubMonitor(PruneUnits);
    if (!InstallCache::GetInstance()->PruneDUs(manifest->GetCurrentInstallState(false), dusToKeep,
                                               pruneMonitor, installData->GetStringResolver()))
        InstallLog::Error(L"PruneDUFiles: failed to remove some files.");
    pruneMonitor->completeTask();
    runMonitor.setSubtaskName(L"");
    RemoveInvocationData(installFolder);
    runMonitor.completeTask();
}
} // namespace

bool InstallTransactionRunner::Run(const boost::shared_ptr<IProgressMonitor>& monitor)
{
    const Impl& impl = *m_impl;
    const boost::shared_ptr<InstallData>& installData = impl.installData;

    const std::wstring installFolder = GetTransactionInstallFolder(*impl.installManifest, *installData);
    const boost::shared_ptr<std::vector<RevisionedID>> dusToInstall = impl.installDelta->GetDUsToInstall();
    const boost::shared_ptr<std::vector<RevisionedID>> dusToUninstall =
        impl.installDelta->GetDUsToUninstall();
    const boost::shared_ptr<IPropertyBank> specialBank = installData->GetPropBankWithSpecialProperties();
    const EngineSpecialProperties engineSpecialProperties(
        specialBank->getValue(L"$isSilent"), specialBank->getValue(L"$velmora$folder"),
        installData->GetLogsFolder(), specialBank->getValue(L"$debug"));
    const PhaseUnits phaseUnits = CalculatePhaseUnits(dusToInstall->size(), dusToUninstall->size());
    const boost::shared_ptr<SubProgressMonitor> runMonitor =
        CreateSubProgressMonitor(monitor, TaskName(*installData, L"framework.StartInstallDriver"), RunUnits);
    bool bundlesPresent = true;
    const DUSequencer::CalculatedRootSequences rootSequences = PlanRootSequences(impl, bundlesPresent);
    // Stored data the transaction needs is gone: it does not run, and nothing changed.
    if (!bundlesPresent)
        return false;

    std::wstring transactionId;
    if (impl.installMode != InstallMode::Unknown)
    {
        transactionId = RegisterTransaction(impl, rootSequences, installFolder, *runMonitor);
    }
    else
    {
        transactionId = impl.transactionId;
        runMonitor->setTotalWork(runMonitor->getRemainingWork() - RegistrationUnits);
    }
    VELMORA_ASSERT_AS(!transactionId.empty(), "!transactionId.empty ()", L"Empty transaction id.");

    bool firstPhaseDone = impl.done;
    const PhaseBlockRunner runBlock = [&](const PhaseBlock& block) {
        // A phase with nothing to do does not name itself: the progress display says what
        // the run does (a first installation removes nothing).
        const boost::shared_ptr<InstallModel::RootSequence>& phaseRoot =
            block.isInstall ? rootSequences.installRootSequence : rootSequences.uninstallRootSequence;
        if (phaseRoot && !phaseRoot->GetChildElements()->empty())
            runMonitor->setTaskName(TaskName(*installData, block.taskNameId));
        const boost::shared_ptr<SubProgressMonitor> phaseMonitor = runMonitor->createSubMonitor(block.units);
        std::optional<bool> result;
        if (!impl.skipDUSequences)
            result = RunPhase(rootSequences, installFolder, transactionId, impl.installManifest,
                              engineSpecialProperties, block.isInstall, block.isForward, block.coordinates,
                              block.resumeFromCoordinates, firstPhaseDone, phaseMonitor);
        firstPhaseDone = false;
        return result;
    };
    if (RunPhaseTable(impl, phaseUnits, runBlock) == PhaseTableOutcome::Abandon)
    {
        AbandonTransaction(impl, installFolder);
        return false;
    }
    CommitTransaction(impl, dusToUninstall, installFolder, *runMonitor);
    return true;
}

bool InstallTransactionRunner::RunPhase(const DUSequencer::CalculatedRootSequences& rootSequences,
                                        const std::wstring& installFolder, const std::wstring& transactionId,
                                        const boost::shared_ptr<InstallManifest>& installManifest,
                                        const EngineSpecialProperties& engineSpecialProperties,
                                        bool isInstall, bool isForward, std::vector<int> coordinates,
                                        bool resumeFromCoordinates, bool done,
                                        const boost::shared_ptr<IProgressMonitor>& monitor)
{
    const Impl& impl = *m_impl;
    const boost::shared_ptr<InstallData>& installData = impl.installData;
    InstallLog::Debug(std::wstring(L"** ") + (isForward ? L"EXECUTE" : L"ROLLBACK") + L" " +
                      (isInstall ? L"INSTALLING" : L"UNINSTALLING") + L" DUs...");

    const boost::shared_ptr<InstallModel::RootSequence> rootSequence =
        isInstall ? rootSequences.installRootSequence : rootSequences.uninstallRootSequence;
    const boost::shared_ptr<std::set<RevisionedID>> phaseDUs =
        isInstall ? rootSequences.installDUIds : rootSequences.uninstallDUIds;
    VELMORA_ASSERT(rootSequence);
    VELMORA_ASSERT(phaseDUs);
    if (rootSequence->GetChildElements()->empty())
    {
        InstallLog::Debug(L"  ...nothing to do...");
        return true;
    }
    DumpSequence(rootSequence);

    const boost::shared_ptr<DUSequenceExecutor::ResumeData> resumeData =
        isForward && !resumeFromCoordinates
            ? CreateResumeData(rootSequence)
            : RecoverResumeData(rootSequence, isInstall, isForward, done, coordinates, installManifest);

    const boost::shared_ptr<std::set<RefID>> phaseRefIds = boost::make_shared<std::set<RefID>>();
    for (const RevisionedID& du : *phaseDUs)
        phaseRefIds->insert(du.GetRefID());

    const boost::shared_ptr<IProcessedInstallState>& phaseState =
        isInstall ? impl.targetProcessedInstallState : impl.currentProcessedInstallState;
    const boost::shared_ptr<InstallModel::IDUIndex> duIndex = phaseState->GetDUIndex();
    const boost::shared_ptr<IPropertyResolver> resolver =
        isInstall ? boost::make_shared<PropertyResolver>(impl.productModel, duIndex)
                  : installData->GetProductModelPropertyResolver();
    VELMORA_ASSERT_MSG(resolver, L"The run context has no property resolver of the current install state.");

    const boost::shared_ptr<IPropertyProvider> defaultProperties =
        GetDefaultProperties(phaseDUs, impl.productModel, duIndex, resolver, impl.installModelManager);
    installData->SetDefaultPropertyProvider(defaultProperties);
    const boost::shared_ptr<IPropertyProvider> cachedBank = installManifest->GetDUPropertyBank(phaseRefIds);
    installData->SetCachedPropBank(cachedBank);
    const boost::shared_ptr<IPropertyAttributeProvider> attributes =
        CreatePropertyAttributeProvider(impl.productModel, duIndex, resolver);
    installData->SetPropertyAttributeProvider(attributes);
    InstallLog::Debug(L"Default properties:");
    DumpPropertyBank(defaultProperties, attributes);
    InstallLog::Debug(L"Cached properties:");
    DumpPropertyBank(cachedBank, attributes);

    // A phase entered again (resumed, or rolled back) sees the properties it began with.
    const boost::shared_ptr<IPropertyBank> preExecuteBank =
        installManifest->GetPreExecutePropertyBank(isInstall);
    if (!preExecuteBank->getPropertyIds()->empty())
        installData->SetPropBank(preExecuteBank);
    else
        installManifest->CachePreExecuteProperties(installData->GetChainedPropBank(), isInstall);

    const boost::shared_ptr<SequenceExecutionTracker> tracker =
        boost::make_shared<SequenceExecutionTracker>(!isInstall, installManifest);
    const boost::shared_ptr<IPropertyBank> result = ResumeSequence(
        resumeData, isForward,
        PocoWrapper::Path(GetPhaseInvocationDataFolder(installFolder, transactionId, isInstall)), installData,
        resolver, duIndex, engineSpecialProperties, tracker, monitor);
    if (!isForward)
        return true;
    if (!result)
        return false;
    installData->SetPropBank(CreateChainedPropertyBank(installData->GetChainedPropBank(), result));
    return true;
}
