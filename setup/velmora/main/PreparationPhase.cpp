// The third phase of a run, the preparation and product sequence #2: one function per
// step, called in order by RunPreparation at the end of the file.
#include "velmora/main/PreparationPhase.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/Path.h"
#include "PocoWrapper/String.h"
#include "model/IDUIndex.h"
#include "model/IProcessedInstallState.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/DefaultProperties.h"
#include "properties/DumpPropertyBank.h"
#include "properties/EmptyPropertyProvider.h"
#include "properties/IPropertyBank.h"
#include "properties/IStringResolver.h"
#include "properties/InstallData.h"
#include "properties/PropertyAttributeProvider.h"
#include "properties/PropertyResolver.h"
#include "properties/SetupCoreDU.h"
#include "properties/SpecialProperties.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/IProgressMonitor.h"
#include "setuplib/StringUtils.h"
#include "ui/IUILifecycle.h"
#include "velmora/main/DriverRunState.h"
#include "velmora/main/EngineMutex.h"
#include "velmora/main/InstallRootChecks.h"
#include "velmora/main/ManifestDUCheck.h"
#include "velmora/main/ProgressDisplays.h"
#include "velmora/main/ResponseFileWriter.h"
#include "velmora/main/RootManifest.h"
#include "velmora/main/RootProductSequence.h"
#include "velmora/main/RunPropertyBanks.h"
#include "velmora/main/UITextFolders.h"
#include "velmora/sequencing/ProductSequenceCheck.h"
#include "velmora/sequencing/ProductSequenceExecutor.h"
#include "velmora/sequencing/SequenceExecutorUtil.h"
#include "velmora/states/DiskCoster.h"
#include "velmora/states/EmptyInstallState.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/FeatureUtil.h"
#include "velmora/states/InstallStateUtil.h"
#include "velmora/states/LangPackUtil.h"
#include "velmora/states/PatchUtil.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/states/ProductFeatureCalculations.h"
#include "velmora/transaction/InstallTransactionRunner.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/make_shared.hpp>
#include <set>
#include <string>
#include <vector>

namespace
{
/// The product-scope property that holds the feature list of the command line or the
/// response file ("features=a,b").
const wchar_t* const FeaturesId = L"_$features";
const wchar_t* const SelectedLanguagePacksId = L"_$SelectedLanguagePacks";
/// The work of the first progress display: it only tells the user that the run prepares.
const int FirstDisplayWork = 100;

/// What the preparation keeps from one of its steps to the next; what later phases read
/// is kept in the run state.
struct Preparation
{
    /// The first progress display's monitor, from the lifecycle until product sequence #2
    /// (empty once the display is closed).
    boost::shared_ptr<IProgressMonitor> firstDisplay;
    /// Prices the feature selection of product sequence #2 for its dialogs.
    boost::shared_ptr<DiskCoster::DiskCoster> diskCoster;
    /// The ids the dialogs of product sequence #2 wrote (empty when it did not run).
    boost::shared_ptr<PropertyStack> sequence2PropertyStack;
};

// ---- UI lifecycle and the first progress display.

void OpenFirstProgressDisplay(DriverRunState& state, Preparation& preparation)
{
    state.uiLifecycle = CreateUILifecycle(IsSilentRun(state.settled.options), state.settled.newDialogs,
                                          state.Product()->getDialogDeclarations2());
    preparation.firstDisplay = OpenProgressDisplay(state, RunProgressDisplay::Preparation);
    preparation.firstDisplay->beginTask(
        state.settled.installData->GetStringResolver()->resolve(L"#PleaseWaitLoad#"), FirstDisplayWork);
}

void CloseFirstProgressDisplay(DriverRunState& state, Preparation& preparation)
{
    state.uiLifecycle->CloseProgressMonitor();
    // The monitor forwards to the display's thread, which has stopped.
    preparation.firstDisplay.reset();
}

// ---- Manifest check of the current state.

/// Compares the DUs the manifest marks installed with those the install state they
/// belong to resolves to. Only the log tells the outcome: the run goes on either way.
void CheckManifestDUs(const DriverRunState& state)
{
    if (!state.manifest || state.currentState->GetEnabledInstallEntries()->empty())
    {
        InstallLog::Info("Skip checking DUs installed in manifest vs. calculated from current state.");
        return;
    }
    InstallLog::Info("Checking DUs installed in manifest vs. calculated from current state.");
    const boost::shared_ptr<IProcessedInstallState> processed =
        GetProcessedInstallState(state.currentState, state.settled.modelManager, state.settled.debug);
    // A state the resolution refuses has been logged by it: there is nothing to compare.
    if (processed && !CheckManifestDUsAgainstState(state.currentState->GetRevisionedDUIds(),
                                                   processed->GetRevisionedDUIds()))
        InstallLog::Info("Preferring DUs which are marked in the manifest as installed...");
    InstallLog::Info("Done checking DUs installed in manifest vs. calculated from current state.");
}

// ---- Patch overlay.

/// Puts the newer variants of the patch's DUs (its "vunit" folder) over the same DUs in
/// the install root's DU cache.
///
/// Crash safety: each DU folder is replaced whole (PatchUtil::OverlayDUFolder argues its
/// steps); a run cut off between two DUs leaves the earlier ones overlaid, and the
/// patch's next run inlines the others, which still outrank the cache.
PhaseResult OverlayPatchVariantDUs(DriverRunState& state)
{
    const bool installingPatch = state.settled.productInstallEntry.GetType() == InstallEntryType::Patch &&
                                 state.installMode == InstallMode::Install && !state.ResumesTransaction();
    if (!installingPatch)
    {
        InstallLog::Info("Skip DU overlay since it isn't installing patch.");
        return PhaseResult::GoOn();
    }
    InstallLog::Info("Installing patch: checking vdunit for du cache overlay...");
    const std::wstring variantFolder = state.settled.installData->GetBootstrapperFolder() + L"vunit";
    if (!PocoWrapper::File(variantFolder).isDirectory())
        return PhaseResult::GoOn();
    InstallLog::Info(L"Found vunit folder under " + variantFolder);
    // Without an install root there is no DU cache to overlay, and the cache's path would
    // be taken relative to the current folder.
    if (state.installRoot.empty())
    {
        InstallLog::Info("No install root is known yet, so no DU cache to overlay.");
        return PhaseResult::GoOn();
    }

    PatchUtil::OverlayPairList pairs;
    if (!PatchUtil::InlinePatchVariantDUs(variantFolder, state.installRoot, pairs,
                                          state.settled.modelManager))
    {
        InstallLog::Error("Found vunit in CD but could not overlay any DU.");
        return PhaseResult::EndWith(EngineExitCode::Failed);
    }
    if (pairs.empty())
    {
        InstallLog::Info("All target DUs in cache are up to date - skipping inlining...");
        return PhaseResult::GoOn();
    }
    for (const PatchUtil::OverlayPair& pair : pairs)
    {
        if (!PatchUtil::OverlayDUFolder(pair.first, pair.second, state.installRoot,
                                        state.settled.modelManager))
        {
            InstallLog::Error(L"Failed to overlay du from " + pair.first + L" to " + pair.second);
            return PhaseResult::EndWith(EngineExitCode::Failed);
        }
        InstallLog::Info(L"Successfully overlaid du from " + pair.first + L" to " + pair.second);
    }

    // The overlaid DUs are read anew, through a manifest and a current state opened after
    // the overlay.
    bool existed = false;
    const PhaseResult opened =
        OpenRootManifest(state, state.installRoot, RememberRoot::No, state.manifest, existed);
    if (!opened.GoesOn())
        return opened;
    state.currentState = state.manifest->GetCurrentInstallState(true);
    return PhaseResult::GoOn();
}

// ---- Full processed state and patch product.

PhaseResult CalculateFullStateAndPatchProduct(DriverRunState& state)
{
    const std::wstring bootstrapperFolder = state.settled.installData->GetBootstrapperFolder();
    const boost::shared_ptr<IProcessedInstallState> fullState =
        CalculateFullProcessedInstallState(state.Product(), state.currentState, bootstrapperFolder,
                                           state.settled.modelManager, false, state.settled.debug);
    // The resolution has logged why it refused the state (an entry it cannot take).
    if (!fullState)
        return PhaseResult::EndWith(EngineExitCode::Failed);
    state.fullDUIndex = fullState->GetDUIndex();

    const bool hasPatchInstances = !GetPatchInstances(state.Product())->empty();
    if (state.settled.productInstallEntry.GetType() != InstallEntryType::Patch)
    {
        // Media input, not an engine fault: the run ends before anything is changed.
        if (hasPatchInstances)
        {
            InstallLog::Error(L"Instances with installType 'patch' are only allowed on products whose "
                              L"productType is 'patch'.");
            return PhaseResult::EndWith(EngineExitCode::UnusableInput);
        }
        return PhaseResult::GoOn();
    }

    const boost::shared_ptr<std::vector<RevisionedID>> patchDUs =
        fullState->GetDUsForInstallEntry(state.settled.productInstallEntry.GetId());
    if (!hasPatchInstances)
    {
        InstallLog::Info("Detected non-componentized patch (all DUs will be considered for patching).");
        state.patchProduct = PatchUtil::CreatePatchProduct(state.settled.product, patchDUs);
        return PhaseResult::GoOn();
    }
    InstallLog::Info("Detected componentized patch (only DUs in patch instances will be considered for "
                     "patching).");
    const boost::shared_ptr<IProcessedInstallState> patchOnly = CalculateFullProcessedInstallState(
        state.Product(), EmptyInstallState::GetEmptyProcessedInstallState(), bootstrapperFolder,
        state.settled.modelManager, false, state.settled.debug);
    if (patchOnly)
        PatchUtil::CheckProductDUsReferencedFromFeatureTree(state.Product(), patchDUs,
                                                            patchOnly->GetDUIndex());
    return PhaseResult::GoOn();
}

// ---- Resolvers and property banks, second time.

void RebuildResolversAndBanks(DriverRunState& state)
{
    const boost::shared_ptr<InstallData>& installData = state.settled.installData;
    const boost::shared_ptr<InstallModel::IProduct>& product = state.Product();
    installData->SetProductModelPropertyResolver(
        boost::make_shared<PropertyResolver>(product, state.currentState->GetDUIndex()));
    installData->SetPropertyResolver(boost::make_shared<PropertyResolver>(product, state.fullDUIndex));
    installData->SetPropertyAttributeProvider(
        CreatePropertyAttributeProvider(product, state.fullDUIndex, installData->GetPropertyResolver()));

    const boost::shared_ptr<IPropertyProvider> defaults = GetDefaultProperties(
        boost::shared_ptr<std::set<RevisionedID>>(), state.settled.productWrapper, state.fullDUIndex,
        installData->GetPropertyResolver(), state.settled.modelManager);
    BuildFrameworkPropertyBank(state.settled.options.GetPropertyBank(), state.responseFileBank, defaults,
                               installData, false, product->getIsTrue64BitProduct());
    installData->SetDefaultPropertyProvider(WithDefaultUILanguage(defaults, state.defaultUILanguage));

    if (state.installMode != InstallMode::Install)
    {
        const boost::shared_ptr<std::vector<std::wstring>> langPacks = LangPackUtil::GetInstalledLangPacks(
            state.currentState, MakeInstallEntryForProduct(product).GetId());
        installData->GetPropBank()->setValue(SelectedLanguagePacksId,
                                             boost::algorithm::join(*langPacks, L";"));
    }
}

// ---- Feature tree and feature list.

void BuildFeatureTree(DriverRunState& state)
{
    const boost::shared_ptr<InstallModel::IProduct>& product = state.Product();
    boost::shared_ptr<std::set<std::wstring>> installed = GetInstanceIdsOfInstallEntry(
        product->getId().GetResolvedID(), product->getRootFeature(), state.currentState);
    if (!installed)
    {
        if (state.installMode != InstallMode::Install && !state.ResumesTransaction())
            InstallLog::Error(L"Could not find product install entry in current install state.");
        installed = boost::make_shared<std::set<std::wstring>>();
    }
    state.featureInfoProvider = boost::make_shared<FeatureInfoFromEngineProvider>();
    state.rootFeatureNode =
        CreateRootFeatureInfo(product->getRootFeature(), installed, state.featureInfoProvider,
                              state.installMode == InstallMode::Install, true);
    state.featureInfoProvider->Refresh(state.rootFeatureNode);
}

/// The lower-cased ids of the product's features that have prerequisites.
std::set<std::wstring> FeaturesWithPrerequisites(const DriverRunState& state)
{
    FeaturePrereqMap prerequisites;
    BuildFeaturePrerequisites(state.Product()->getRootFeature(), prerequisites, state.fullDUIndex);
    std::set<std::wstring> ids;
    for (const auto& feature : prerequisites)
        if (feature.second && !feature.second->empty())
            ids.insert(PocoWrapper::toLower(feature.first));
    return ids;
}

/// Nothing selected: the features no user can deselect (hidden, installed by default,
/// without prerequisites, directly below the root) are installed all the same.
void SelectHiddenDefaultFeatures(const DriverRunState& state)
{
    InstallLog::Error(
        L"No features set to install from feature list.  Attempting to set hidden default-install "
        L"features which are children of the root feature to install...");
    const std::set<std::wstring> withPrerequisites = FeaturesWithPrerequisites(state);
    const boost::shared_ptr<IFeatureInfo::FeatureInfoList> children = state.rootFeatureNode->GetChildren();
    for (const boost::shared_ptr<IFeatureInfo>& child : *children)
    {
        const bool hidden = child->GetDisplay() == FeatureDisplayHidden;
        const bool installsByDefault = child->GetDefaultState() == FeatureDefaultStateInstall;
        if (hidden && installsByDefault &&
            withPrerequisites.count(PocoWrapper::toLower(*child->GetId())) == 0)
            child->SetInstallingState(InstallingState::Install);
    }
}

PhaseResult ApplyFeatureList(DriverRunState& state)
{
    const boost::shared_ptr<IPropertyBank> bank = state.settled.installData->GetPropBank();
    const bool listGiven = static_cast<bool>(bank->getProperty(FeaturesId));
    std::wstring featureList = bank->getValue(FeaturesId);
    if (state.installMode == InstallMode::Uninstall && !featureList.empty())
    {
        InstallLog::Error(L"Feature list provided in uninstall mode.  Ignoring feature list.");
        featureList.clear();
    }
    if (state.installMode == InstallMode::Repair && !featureList.empty())
    {
        InstallLog::Error(L"Feature list provided in repair mode.  Ignoring feature list.");
        featureList.clear();
    }

    const boost::shared_ptr<IFeatureInfo>& root = state.rootFeatureNode;
    if (state.ResumesTransaction())
    {
        InstallLog::Info(L"In-progress transaction detected.  Ignoring feature list.");
        AdjustFeatureStatesByDelta(root, MakeInstallEntryForProduct(state.Product()).GetId(),
                                   state.runner->GetInstallDelta(), state.currentState->GetDUIndex());
        return PhaseResult::GoOn();
    }
    if (state.installMode == InstallMode::Uninstall)
    {
        root->SetInstallingState(InstallingState::Uninstall);
        return PhaseResult::GoOn();
    }
    // A repair asked for on the command line names no feature: every installed feature is
    // reinstalled (the state spreads down to the installed ones only). Without this the
    // tree stays unchanged and the run repairs nothing while it reports success.
    if (state.installMode == InstallMode::Repair)
    {
        root->SetInstallingState(InstallingState::Repair);
        return PhaseResult::GoOn();
    }

    if (!featureList.empty())
        SetFeatureNodesToUninstall(root, state.installMode, featureList);
    else if (listGiven)
        root->SetInstallingState(InstallingState::NoChange);
    if (GetFeatureListString(root, false, true).empty())
    {
        SelectHiddenDefaultFeatures(state);
        if (GetFeatureListString(root, false, true).empty())
        {
            InstallLog::Error(L"No features to install.  Exiting...");
            return PhaseResult::EndWith(EngineExitCode::UnusableInput);
        }
    }
    return PhaseResult::GoOn();
}

// ---- The banks of product sequence #2.

void BuildSequence2Banks(DriverRunState& state)
{
    const boost::shared_ptr<InstallData>& installData = state.settled.installData;
    state.defaultObjectModel = ObjectModel::FromString(state.Product()->getDefaultObjectModel());
    InstallLog::Info(L"Default object model from product model: " +
                     ObjectModel::ToSuffix(state.defaultObjectModel));
    state.actionDeclarationProvider = CreateActionDeclarationProvider(state.settled.actionDeclarations);

    const bool fromMedia =
        state.installMode == InstallMode::Install || state.installMode == InstallMode::Upgrade;
    state.duFolderRoot =
        fromMedia ? LangPackUtil::GetDUsRootFolder(std::wstring(), installData->GetBootstrapperFolder())
                  : GetInstallCacheFolder(state.installRoot);

    BuildInstallDataBanks(installData, state.Product(), state.installMode, 0,
                          GetEngineSpecialProperties(installData, state.settled.options, state.settled.debug),
                          state.currentState, boost::shared_ptr<IProcessedInstallState>(), state.fullDUIndex,
                          state.rootFeatureNode, state.featureInfoProvider, state.duFolderRoot,
                          state.settled.modelManager, state.actionDeclarationProvider,
                          state.installMode == InstallMode::Maintenance, true, state.settled.resume);

    const boost::shared_ptr<IPropertyProvider> cached =
        state.manifestExisted && state.manifest
            ? LoadCachedProperties(state.manifest, state.Product(), state.fullDUIndex)
            : boost::shared_ptr<IPropertyProvider>(EmptyPropertyProvider::GetInstance());
    installData->SetCachedPropBank(cached);
    InstallLog::Debug("Cached properties:");
    DumpPropertyBank(cached, installData->GetPropertyAttributeProvider());
    SetAvailableUILanguages(installData, true);
}

// ---- Product sequence #2.

PhaseResult RunSecondSequence(DriverRunState& state, Preparation& preparation)
{
    const boost::shared_ptr<InstallData>& installData = state.settled.installData;
    if (state.ResumesTransaction())
    {
        // The interrupted run's choices stand: its dialogs are not shown again.
        InstallLog::Info(L"Skipping product sequence #2");
        CloseFirstProgressDisplay(state, preparation);
        state.uiLifecycle->InitializeUI(state.Product()->getDialogDeclarations2(),
                                        installData->GetPropBankWithSpecialProperties(),
                                        state.manifest->GetPreExecutePropertyBank(false));
        return PhaseResult::GoOn();
    }

    preparation.diskCoster = boost::make_shared<DiskCoster::DiskCoster>(
        state.currentState, state.Product(), state.duFolderRoot, installData, state.settled.modelManager);
    RootProductSequenceRun run;
    run.index = 1;
    run.makeLayer = [&state, &preparation, &installData]() {
        const boost::shared_ptr<IUILayer> layer = state.uiLifecycle->CreateUILayerSeq2(
            state.settled.dialogDeclarations, state.Product()->getDialogDeclarations2(),
            state.Product()->getValidatorDeclarations(), installData->GetPropertyResolver(),
            installData->GetPropertyAttributeProvider(), installData->GetPropBankWithSpecialProperties(),
            installData->GetStringResolver());
        CloseFirstProgressDisplay(state, preparation);
        return layer;
    };
    run.diskCoster = preparation.diskCoster;
    const ProductSequenceResult result = RunRootProductSequence(state, run);
    // Stopped at a dialog: the executor answers no bank; a failure would have thrown.
    if (!result.propertyBank)
        return EndOfStoppedRootProductSequence(state, run);
    preparation.sequence2PropertyStack = result.propertyStack;

    // The root is the user's input: one that names no folder ends the run.
    if (!FixUpRootFolder(installData->GetPropBank(), state.Product()->getIsTrue64BitProduct()))
    {
        InstallLog::Error(L"No valid path in property " + GetSetupCorePropertyId(L"InstallDir"));
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    }
    return PhaseResult::GoOn();
}

// ---- Final install root, lock and maintenance choice.

PhaseResult FinaliseInstallRoot(DriverRunState& state)
{
    const std::wstring installDirId = GetSetupCorePropertyId(L"InstallDir");
    const std::wstring installRoot = state.settled.installData->GetPropBank()->getValue(installDirId);
    // No root chosen (a silent run without "InstallDir"): the user's input is missing.
    if (installRoot.empty())
    {
        InstallLog::Error(L"No valid path in property " + installDirId);
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    }

    if (state.rootFinalised)
    {
        // The root was locked and its manifest opened before product sequence #2: the run
        // must not go on in another, unlocked root with this root's manifest.
        if (installRoot != state.installRoot)
        {
            InstallLog::Error(L"Install root changed in product sequence #2 after it was finalised: " +
                              state.installRoot + L" -> " + installRoot);
            return PhaseResult::EndWith(EngineExitCode::Failed);
        }
        return PhaseResult::GoOn();
    }

    // Refused before the root is locked or anything is written into it.
    if (!CheckInstallRoot(installRoot, *state.settled.installData))
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    InstallLog::Info(L"Finalized Install root after second product sequence: " + installRoot);
    // No dialog here: the lock's Error line says which lock is held.
    const PhaseResult locked =
        LockInstallRoot(state.settled.installData, installRoot, BusyLockNotice::LogOnly,
                        state.rootFolderMutex, state.rootFolderMutexFinalizer);
    if (!locked.GoesOn())
        return locked;
    state.installRoot = installRoot;
    return PhaseResult::GoOn();
}

void ApplyMaintenanceChoice(DriverRunState& state)
{
    const InstallingState chosen = state.rootFeatureNode->GetInstallingState(false);
    if (chosen == InstallingState::Repair)
    {
        state.installMode = InstallMode::Repair;
        InstallLog::Info("User selected repair for maintenance.");
    }
    else if (chosen == InstallingState::Uninstall && state.installMode != InstallMode::Uninstall)
    {
        state.installMode = InstallMode::Uninstall;
        InstallLog::Info("User selected uninstall for maintenance.");
    }
}

// ---- The response file.

PhaseResult WriteTheResponseFile(const DriverRunState& state, const Preparation& preparation)
{
    std::vector<boost::shared_ptr<PropertyStack>> stacks;
    for (const boost::shared_ptr<PropertyStack>& stack :
         {state.sequence1PropertyStack, preparation.sequence2PropertyStack})
        if (stack)
            stacks.push_back(stack);
    const boost::shared_ptr<InstallData>& installData = state.settled.installData;
    const bool written =
        WriteResponseFile(state.settled.options.FirstValue(WRITE_RESPONSE_FILE), stacks,
                          CreatePropertyAttributeProvider(state.Product(), state.fullDUIndex,
                                                          installData->GetPropertyResolver()),
                          installData->GetStringResolver(), state.rootFeatureNode, installData);
    // The writer has logged why a file could not be written.
    if (!written)
        return PhaseResult::EndWith(EngineExitCode::Failed);
    InstallLog::Info("Response file written.  Exiting now.");
    return PhaseResult::EndWith(EngineExitCode::Success);
}
} // namespace

PhaseResult RunPreparation(DriverRunState& state)
{
    Preparation preparation;
    OpenFirstProgressDisplay(state, preparation);
    CheckManifestDUs(state);
    PhaseResult result = OverlayPatchVariantDUs(state);
    if (!result.GoesOn())
        return result;
    result = CalculateFullStateAndPatchProduct(state);
    if (!result.GoesOn())
        return result;
    RebuildResolversAndBanks(state);

    BuildFeatureTree(state);
    result = ApplyFeatureList(state);
    if (!result.GoesOn())
        return result;
    BuildSequence2Banks(state);
    result = RunSecondSequence(state, preparation);
    if (!result.GoesOn())
        return result;

    result = FinaliseInstallRoot(state);
    if (!result.GoesOn())
        return result;
    DumpFeatureTree(state.rootFeatureNode);
    ApplyMaintenanceChoice(state);
    if (state.settled.options.HasOption(WRITE_RESPONSE_FILE))
        return WriteTheResponseFile(state, preparation);
    return PhaseResult::GoOn();
}
