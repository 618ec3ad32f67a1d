// The first phase of a run, from the argument vector to the end of product sequence #1:
// one function per step, called in order by RunStartUp and RunPropertyBanksAndFirstSequence
// at the end of the file.
#include "velmora/main/StartUpPhase.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/Path.h"
#include "PocoWrapper/String.h"
#include "model/IDUIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IProcessedInstallState.h"
#include "model/InstallModelManager.h"
#include "platform/InstallLog.h"
#include "platform/MessageBox.h"
#include "properties/BasicPropertyBank.h"
#include "properties/BasicStringResolver.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/DefaultProperties.h"
#include "properties/DumpPropertyBank.h"
#include "properties/IPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/PropertyAttributeProvider.h"
#include "properties/PropertyResolver.h"
#include "properties/SetupCoreDU.h"
#include "properties/SpecialProperties.h"
#include "properties/StringFormatter.h"
#include "properties/StringLibraryFactories.h"
#include "properties/VelmoraStringResolver.h"
#include "setuplib/CurrentFolder.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/InstallerLanguage.h"
#include "setuplib/SoftLink.h"
#include "setuplib/StringUtils.h"
#include "setuplib/VolumeChecks.h"
#include "ui/IUILifecycle.h"
#include "ui/MessageDialogProviders.h"
#include "velmora/main/DriverMessages.h"
#include "velmora/main/DriverRunState.h"
#include "velmora/main/EngineExceptions.h"
#include "velmora/main/EngineRemoval.h"
#include "velmora/main/EngineVersions.h"
#include "velmora/main/InstallRootChecks.h"
#include "velmora/main/InstallRootDecisions.h"
#include "velmora/main/InterruptedRootRemoval.h"
#include "velmora/main/ProductDUFolder.h"
#include "velmora/main/RelaunchProperties.h"
#include "velmora/main/ResponseFilePropertyParser.h"
#include "velmora/main/RootManifest.h"
#include "velmora/main/RootProductSequence.h"
#include "velmora/main/RunPropertyBanks.h"
#include "velmora/main/SetupPathUtil.h"
#include "velmora/main/StartUpActionCheck.h"
#include "velmora/main/TemporaryFolder.h"
#include "velmora/main/UITextFolders.h"
#include "velmora/main/VelmoraValidation.h"
#include "velmora/sequencing/ProductSequenceCheck.h"
#include "velmora/sequencing/ProductSequenceExecutor.h"
#include "velmora/sequencing/SequenceExecutorUtil.h"
#include "velmora/states/EmptyInstallState.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/InstallStateMigrator.h"
#include "velmora/states/LangPackUtil.h"
#include "velmora/states/PatchUtil.h"
#include "velmora/states/ProductFeatureCalculations.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <boost/make_shared.hpp>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
/// The free space the log folder's volume must offer before anything is written.
const std::int64_t RequiredLogSpace = 5000000;
/// The log file's console echo: Warn and above reach stderr too.
const InstallLog::LogLevel LogConsoleLevel = InstallLog::WarnLevel;

/// The folder as an absolute folder text ending in the separator. The driver changes
/// the current folder while it installs, so a folder given relative to the one the
/// engine was started in is fixed here, once.
std::wstring AbsoluteFolder(const std::wstring& folder)
{
    if (!folder.empty() && folder[0] == NativeSeparator)
        return AddTrailingBackslash(folder);
    return AddTrailingBackslash(JoinPath(GetCurrentDir(), folder));
}

/// What the start-up keeps from one of its steps to the next; what later phases read is
/// kept in the run state.
struct StartUp
{
    std::wstring logFilePath;
    /// Both absolute, ending in the separator.
    std::wstring engineFolder;
    std::wstring bootstrapperFolder;
    /// The engine was started from an existing install folder.
    bool launchedFromInstallRoot = false;
    /// The engine folder has no "plat64" folder.
    bool engine32BitOnly = false;
    ResolvedID productId;
    std::wstring productDUFolder;
    /// Why TMPDIR was replaced by the system's temporary folder; "" when it was not.
    std::string temporaryFolderRefused;
};

// ---- Command line, log and options.

PhaseResult OpenLogAndCheckOptions(SettledAtStartUp& settled, StartUp& startUp)
{
    const CommandLineOptions& options = settled.options;
    settled.debug = options.HasOption(DEBUG);
    // A file, a named pipe or a device where the log folder should be: no log could be
    // written into it, and the run must not go on without one.
    const std::wstring logFolder = options.FirstValue(LOG_FILE);
    if (!logFolder.empty() && PocoWrapper::File(logFolder).exists() &&
        !PocoWrapper::File(logFolder).isDirectory())
    {
        InstallLog::Error(L"The log folder of option -l is not a folder: " + logFolder + L"  Exiting...");
        return PhaseResult::EndWith(EngineExitCode::InvalidCommandLine);
    }
    startUp.logFilePath = GetLogFilePath(options);
    if (startUp.logFilePath.empty())
    {
        // Nothing of the run has been written: it ends before it writes into a folder it did
        // not make.
        InstallLog::Error(L"No folder for the log could be made; nothing was changed.  Exiting...");
        return PhaseResult::EndWith(EngineExitCode::Failed);
    }
    InstallLog::Info(L"Writing to log file: " + startUp.logFilePath);
    if (!options.HasOption(LOG_FILE))
    {
        // The run made the log's folder a moment ago: the file is new, or it is no log of
        // this run's.
        if (!InstallLog::AddNewFileLogTarget(startUp.logFilePath, settled.debug, LogConsoleLevel))
            return PhaseResult::EndWith(EngineExitCode::Failed);
    }
    else
        InstallLog::AddFileLogTarget(startUp.logFilePath, settled.debug, LogConsoleLevel);
    if (!startUp.temporaryFolderRefused.empty())
        InstallLog::Warn(startUp.temporaryFolderRefused);

    if (!HasEnoughDiskSpace(startUp.logFilePath, RequiredLogSpace))
    {
        InstallLog::Error(L"Not enough free space in the tmp directory");
        // The folder may be option l's, on any file system: the user is told which is full.
        PocoWrapper::Path logFolderPath(startUp.logFilePath);
        logFolderPath.setFileName(L"");
        InstallLog::Error(L"The file system of the log folder " + logFolderPath.toString() +
                          L" has less than " + std::to_wstring(RequiredLogSpace) + L" bytes free.");
        if (!IsSilentRun(options))
            Platform::MessageBoxW(nullptr, L"Not enough disk space", L"Error", Platform::MB_ICONERROR);
        return PhaseResult::EndWith(EngineExitCode::Failed);
    }

    settled.skipDUSequence = HasDebugFlag(options, L"skipdusequence");
    SetUITextDebug(HasDebugFlag(options, L"loguistrings"));

    const PhaseResult valid = ValidateCommandLineOptions(options);
    if (!valid.GoesOn())
        return valid;

    // Both folders are operator input: a missing one ends the run as a bad command line.
    startUp.engineFolder = options.FirstValue(ENGINE);
    startUp.bootstrapperFolder = options.FirstValue(BOOTSTRAPPER);
    if (startUp.engineFolder.empty() || startUp.bootstrapperFolder.empty())
    {
        InstallLog::Error(L"Missing required parameter -engine or -bootstrapper.  Exiting...");
        LogUsage();
        return PhaseResult::EndWith(EngineExitCode::InvalidCommandLine);
    }
    startUp.engineFolder = AbsoluteFolder(startUp.engineFolder);
    startUp.bootstrapperFolder = AbsoluteFolder(startUp.bootstrapperFolder);

    startUp.launchedFromInstallRoot =
        SetupPathUtil::IsInsideExistingInstallRoot(startUp.bootstrapperFolder, startUp.engineFolder);
    InstallLog::Info(startUp.launchedFromInstallRoot ? L"Velmora launch has happened from existing INSTALLDIR"
                                                     : L"Velmora launch from install media");
    startUp.engine32BitOnly = IsEngine32BitOnly(startUp.engineFolder);
    InstallLog::Info(L"Engine 64-bit capable: " + BoolToString(!startUp.engine32BitOnly));
    settled.resume = options.HasOption(DO_RESUME);
    return PhaseResult::GoOn();
}

// ---- Shared context, first string resolver and setup.ini.

void CreateRunContext(SettledAtStartUp& settled, const StartUp& startUp)
{
    settled.installData =
        boost::make_shared<InstallData>(startUp.engineFolder, startUp.bootstrapperFolder,
                                        CreateMessageDialogProvider(IsSilentRun(settled.options)));
    PocoWrapper::Path logFile(startUp.logFilePath);
    logFile.setFileName(L"");
    settled.installData->SetLogsFolder(AddTrailingBackslash(logFile.toString()));

    const std::wstring engine = settled.installData->GetEngineFolder();
    const std::wstring availableLanguages = GetAvailableUILanguages(engine + L"uitext");
    const std::wstring initialLanguage = GetDefaultInstallerLanguage(engine);
    InstallLog::Info(L"Initializing string resolver for the first time.");
    InstallLog::Info(L"  Available setup langs: " + availableLanguages);
    InstallLog::Info(L"  Initial setup lang:    " + initialLanguage);
    settled.installData->SetStringResolver(
        boost::make_shared<BasicStringResolver>(CreateBasicStringLibrary(initialLanguage, engine)));
}

PhaseResult ReadSetupIni(SettledAtStartUp& settled, DriverRunState&, StartUp& startUp)
{
    // An installed engine takes its settings from the install root, not from media.
    if (startUp.launchedFromInstallRoot)
    {
        settled.setupIniBank = boost::make_shared<BasicPropertyBank>();
        return PhaseResult::GoOn();
    }
    const std::wstring path = SetupPathUtil::GetSetupIniPath(settled.installData->GetBootstrapperFolder());
    if (!PocoWrapper::File(path).exists())
    {
        InstallLog::Info("File \"setup.ini\" doesn't exist");
        return PhaseResult::GoOn();
    }
    try
    {
        ResponseFilePropertyParser parser(path);
        parser.parse();
        // The parser has named each line and id it refused.
        if (parser.HasUnusableLines())
            return PhaseResult::EndWith(EngineExitCode::UnusableInput);
        if (parser.HasRefusedEngineProperties())
            return PhaseResult::EndWith(EngineExitCode::InvalidCommandLine);
        settled.setupIniBank = parser.getPropertyBank();
    }
    catch (const FileNotFoundException&)
    {
        // Gone since the look, or unreadable: the parser has logged why.
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    }
    return PhaseResult::GoOn();
}

// ---- Short launch path.

/// A media folder whose path is too long for the engine's tools is reached through a
/// soft link in the temporary folder, which lives as long as the run.
PhaseResult ShortenLaunchPath(SettledAtStartUp& settled, DriverRunState&, StartUp&)
{
    const boost::shared_ptr<InstallData> original = settled.installData;
    const std::wstring bootstrapperFolder = original->GetBootstrapperFolder();
    if (IsPathTooLong(bootstrapperFolder))
    {
        // In the run's own folder: no one else can put a link of theirs in its place, or
        // take its name, while the run reads the media through it.
        const std::wstring linkFolder = GetRunTemporaryFolder();
        std::unique_ptr<SoftLink> softLink = std::make_unique<SoftLink>();
        if (linkFolder.empty() || IsPathTooLong(linkFolder + SetupPathUtil::InstallRootTmpName) ||
            !softLink->CreateAtFreeName(linkFolder, SetupPathUtil::InstallRootTmpBaseName,
                                        SetupPathUtil::InstallRootTmpExtension, bootstrapperFolder))
        {
            ShowFatalMessage(original, L"#LaunchPathTooLong#");
            return PhaseResult::EndWith(EngineExitCode::Failed);
        }
        const std::wstring linkPath = AddTrailingBackslash(softLink->LinkPath());
        settled.installData = boost::make_shared<InstallData>(original->GetEngineFolder(), linkPath,
                                                              original->GetMessageDialogProvider());
        settled.installData->SetLogsFolder(original->GetLogsFolder());
        settled.installData->SetStringResolver(original->GetStringResolver());
        settled.launchPathLink = std::move(softLink);
    }
    SetupPathUtil::DeleteStaleEngineTempFolders(settled.installData->GetEngineFolder());
    return PhaseResult::GoOn();
}

// ---- Product id and product DU folder.

/// A 32-bit-only engine cannot run a 64-bit product or DU. The media's DUs are checked
/// by their folder names; DUs in an install cache were checked when they were cached.
PhaseResult CheckMediaFor32BitEngine(const DriverRunState& state, const StartUp& startUp)
{
    if (!startUp.engine32BitOnly)
        return PhaseResult::GoOn();
    if (startUp.productId.ObjectModel() == L"64")
    {
        InstallLog::Error(L"Can't load 64-bit product du with a 32-bit only engine.");
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    }
    const std::wstring dunitFolder =
        LangPackUtil::GetDUsRootFolder(std::wstring(), state.settled.installData->GetBootstrapperFolder());
    if (dunitFolder.find(InstallCacheFolderText) != std::wstring::npos)
        return PhaseResult::GoOn();
    const PocoWrapper::File dunit(dunitFolder);
    if (!dunit.exists())
    {
        InstallLog::Error(L"Dunit folder: " + dunitFolder + L" not found!");
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    }
    std::vector<std::wstring> names;
    dunit.list(names);
    for (const std::wstring& name : names)
    {
        const ResolvedID id(name);
        if (id.ObjectModel() == L"64")
        {
            InstallLog::Error(L"64-bit deployment unit cannot be handled by 32-bit only velmora.  DU: " +
                              id.w_str());
            return PhaseResult::EndWith(EngineExitCode::UnusableInput);
        }
    }
    return PhaseResult::GoOn();
}

/// A run of a root's own engine copy reads the root's state from its start: a root whose
/// state another user may change (KeepsStateInTrustedFolders) ends the run as unusable
/// input before its manifests or its DU cache are read.
PhaseResult RefuseUntrustedOwnRoot(const DriverRunState& state)
{
    const std::wstring root = InstallRootOfEngineCopy(state.settled.installData->GetEngineFolder());
    if (root.empty() || !SameFolder(root, state.settled.installData->GetBootstrapperFolder()))
        return PhaseResult::GoOn();
    return KeepsStateInTrustedFolders(root) ? PhaseResult::GoOn()
                                            : PhaseResult::EndWith(EngineExitCode::UnusableInput);
}

/// A run of a root's own engine copy whose manifest is there but is no regular file (a
/// folder, a device; a soft link was refused with the root's state): stored data no run
/// can read, not a root without a manifest. The run ends 1 naming it, before anything
/// reads the root as media.
PhaseResult RefuseUnreadableRootManifest(const DriverRunState& state)
{
    const std::wstring root = InstallRootOfEngineCopy(state.settled.installData->GetEngineFolder());
    if (root.empty() || !SameFolder(root, state.settled.installData->GetBootstrapperFolder()))
        return PhaseResult::GoOn();
    const std::wstring manifest = GetManifestPath(root);
    const PocoWrapper::File file(manifest);
    if (!file.exists() || file.isFile())
        return PhaseResult::GoOn();
    InstallLog::Error(L"The manifest " + manifest +
                      L" is not a regular file: no run can read it. Nothing was changed.");
    return PhaseResult::EndWith(EngineExitCode::Failed);
}

PhaseResult FindProduct(SettledAtStartUp& settled, DriverRunState& state, StartUp& startUp)
{
    startUp.productId = TrimProductIdRevision(settled.options, settled.setupIniBank);
    if (startUp.productId.IsEmpty())
    {
        InstallLog::Error(startUp.launchedFromInstallRoot
                              ? "Future work: check if we need to finish a resume.  Exiting..."
                              : "Product id could not be determined.  Exiting...");
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    }

    const PhaseResult trusted = RefuseUntrustedOwnRoot(state);
    if (!trusted.GoesOn())
        return trusted;
    const PhaseResult manifest = RefuseUnreadableRootManifest(state);
    if (!manifest.GoesOn())
        return manifest;

    // A run of a root's own engine copy where nothing is installed any more: a run that
    // uninstalled everything was cut off, or a step of its removal of the root failed,
    // before the root went. This run finishes that, before it looks at the root as media.
    const PhaseResult removal = FinishInterruptedRootRemoval(state);
    if (!removal.GoesOn())
        return removal;

    const PhaseResult media = CheckMediaFor32BitEngine(state, startUp);
    if (!media.GoesOn())
        return media;

    startUp.productDUFolder = SetupPathUtil::DetectProductDUDir(
        settled.installData->GetBootstrapperFolder(), settled.installData->GetEngineFolder(), std::wstring(),
        startUp.productId, settled.modelManager, std::wstring(), settled.resume);
    if (startUp.productDUFolder.empty())
    {
        InstallLog::Error("Product du dir could not be determined.  Exiting...");
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    }
    InstallLog::Info(L"Product du dir = " + startUp.productDUFolder);
    return PhaseResult::GoOn();
}

// ---- Product model.

/// The product special bank of the run as it stands, as the run context's special banks.
void SetProductSpecialBank(const DriverRunState& state)
{
    const EngineSpecialProperties engineProperties =
        GetEngineSpecialProperties(state.settled.installData, state.settled.options, state.settled.debug);
    const boost::shared_ptr<IPropertyBank> productSpecial = CollectUITextFoldersAndLangPacks(
        state.Product(), state.defaultObjectModel, InstallMode::Unknown, false, state.settled.installData,
        engineProperties, state.settled.modelManager, false, false, state.settled.resume);
    state.settled.installData->SetSpecialPropBank(
        CreateChainedPropertyBank(std::vector<boost::shared_ptr<IPropertyBank>>{productSpecial}));
}

PhaseResult ReadProductModel(SettledAtStartUp& settled, DriverRunState& state, StartUp& startUp)
{
    InstallLog::Info(L"Building Product Definition...");
    settled.product = settled.modelManager->GetProductModelForFolder(startUp.productDUFolder);
    // The product DU's folder in a root's DU cache that cannot be read (deleted, cut
    // short): stored data the run cannot use, which media that hold the product put back.
    const std::wstring root = InstallRootOfEngineCopy(settled.installData->GetEngineFolder());
    if (!settled.product && !root.empty() &&
        startUp.productDUFolder.find(L"/InstallCache/") != std::wstring::npos)
    {
        InstallLog::Error(L"The DU cache of " + root + L" holds no usable folder of the product DU (" +
                          startUp.productDUFolder + L"). Nothing was changed.");
        InstallLog::Error(L"Run setup -repair " + startUp.productId.w_str() + L" InstallDir=" + root +
                          L" from the product's installation media to put it back into the DU cache.");
        return PhaseResult::EndWith(EngineExitCode::Failed);
    }
    const PhaseResult valid = ValidateProductModel(settled.product);
    if (!valid.GoesOn())
        return valid;

    settled.productInstallEntry = MakeInstallEntryForProduct(settled.product);
    state.defaultObjectModel = ObjectModel::FromString(settled.product->getDefaultObjectModel());
    SetProductSpecialBank(state);
    settled.installData->SetStringResolver(boost::make_shared<VelmoraStringResolver>(settled.installData));

    if (!CheckMinimumEngineVersion(settled.installData, settled.product->getMinimumVelmoraVersion()))
    {
        ShowTitledErrorMessage(settled.installData, L"#MinimumVelmoraVersionNotMet.title#",
                               L"#MinimumVelmoraVersionNotMet.message#");
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    }
    return PhaseResult::GoOn();
}

/// Ends the run as unusable input after the check's text as an Error line: the media,
/// not the engine, are at fault.
PhaseResult RefuseMedia(const std::wstring& check)
{
    InstallLog::Error(check);
    return PhaseResult::EndWith(EngineExitCode::UnusableInput);
}

PhaseResult PrepareProductForTheRun(SettledAtStartUp& settled, DriverRunState& state)
{
    // Media without the setup core DU are not the engine's fault: they end the run.
    const std::wstring noSetupCore = L"No setup core prime DU found.";
    const std::wstring bootstrapperFolder = settled.installData->GetBootstrapperFolder();
    if (InstallStateMigrator::FindSetupCorePrimeDUFolder(
            LangPackUtil::GetDUsRootFolder(std::wstring(), bootstrapperFolder))
            .empty())
        return RefuseMedia(noSetupCore);
    const SetupCoreDUIndex setupCore = BuildDUMapIndexForSetupCore(bootstrapperFolder, settled.modelManager);
    settled.setupCoreDUIndex = setupCore.duIndex;
    const boost::shared_ptr<InstallModel::IDeploymentUnit> setupCorePrimeDU =
        setupCore.duIndex->getDUForObjectModel(GetSetupCoreDUId(), ObjectModel::_32);
    if (!setupCorePrimeDU)
        return RefuseMedia(noSetupCore);

    // The setup core's properties are the product's through the wrapper, in every run.
    settled.productWrapper = PatchUtil::CreatePatchProduct(
        settled.product, boost::make_shared<std::vector<RevisionedID>>(1, setupCorePrimeDU->getId()));
    // A patch is run through the wrapper until the preparation knows its DUs.
    if (settled.productInstallEntry.GetType() == InstallEntryType::Patch)
        state.patchProduct = settled.productWrapper;

    const boost::shared_ptr<InstallModel::IProduct>& product = state.Product();
    if (product->getDialogDeclarations()->size() != 0 && product->getDialogDeclarations2()->size() != 0)
        return RefuseMedia(L"Product can not use UI dialogs from the old and new UI layer");
    settled.newDialogs = !product->getDialogDeclarations2()->empty();

    state.currentState = EmptyInstallState::GetEmptyProcessedInstallState();
    settled.installData->SetProductModelPropertyResolver(
        boost::make_shared<PropertyResolver>(product, state.currentState->GetDUIndex()));
    settled.installData->SetPropertyResolver(
        boost::make_shared<PropertyResolver>(settled.productWrapper, settled.setupCoreDUIndex));
    settled.installData->SetPropertyAttributeProvider(CreatePropertyAttributeProvider(
        settled.productWrapper, settled.setupCoreDUIndex, settled.installData->GetPropertyResolver()));

    settled.rootProductSequences = product->getRootProductSequences();
    settled.actionDeclarations = product->getActionDeclarations();
    settled.dialogDeclarations = product->getDialogDeclarations();
    // More than three were refused with the product model; fewer cannot be run either.
    const std::size_t nProductSequences = settled.rootProductSequences->size();
    if (nProductSequences != 3)
        return RefuseMedia(
            PocoWrapper::format(L"Expecting three product sequences, got %z.", nProductSequences));

    settled.installiverseId = product->getInstalliverseId();
    return PhaseResult::GoOn();
}

// ---- Property banks.

PhaseResult BuildPropertyBanks(DriverRunState& state)
{
    const PhaseResult read =
        LoadResponseFileProperties(state.settled.options, state.settled.installData, state.responseFileBank);
    if (!read.GoesOn())
        return read;
    const boost::shared_ptr<IPropertyProvider> defaults =
        GetDefaultProperties(boost::shared_ptr<std::set<RevisionedID>>(), state.settled.productWrapper,
                             state.settled.setupCoreDUIndex, state.settled.installData->GetPropertyResolver(),
                             state.settled.modelManager);
    BuildFrameworkPropertyBank(state.settled.options.GetPropertyBank(), state.responseFileBank, defaults,
                               state.settled.installData, true, state.Product()->getIsTrue64BitProduct());
    // Before any text is shown: product sequence #1 speaks the user's language where the
    // product has texts in it, unless a language was chosen.
    state.defaultUILanguage = UnchosenUILanguage(state.settled.installData);
    state.settled.installData->SetDefaultPropertyProvider(
        WithDefaultUILanguage(defaults, state.defaultUILanguage));
    return PhaseResult::GoOn();
}

/// The cached properties of the install root that "InstallDir" names, for a run that
/// skips the dialogs of product sequence #1 (a relaunched engine's run).
PhaseResult LoadCachedPropertiesOfInstallDir(DriverRunState& state)
{
    const std::wstring installDir =
        state.settled.installData->GetPropBank()->getValue(GetSetupCorePropertyId(L"InstallDir"));
    // Only an absolute folder names an install root: "" or a relative text would be read
    // against whatever the current folder is.
    const bool named = !installDir.empty() && installDir[0] == NativeSeparator;
    if (!named || !PocoWrapper::File(GetManifestPath(AddTrailingBackslash(installDir))).exists())
    {
        InstallLog::Error(
            L"Flag -skipFirstProductSequence is specified but no manifest is found under provided "
            L"InstallDir.");
        InstallLog::Error(L"InstallDir value: " + installDir);
        ShowInternalErrorMessage(state.settled.installData, L"#InternalErrorExit.message#");
        return PhaseResult::EndWith(EngineExitCode::Failed);
    }

    boost::shared_ptr<InstallManifest> manifest;
    bool manifestExisted = false;
    const PhaseResult opened =
        OpenRootManifest(state, installDir, RememberRoot::Yes, manifest, manifestExisted);
    if (!opened.GoesOn())
        return opened;

    const boost::shared_ptr<IPropertyProvider> cached =
        LoadCachedProperties(manifest, state.settled.productWrapper, state.settled.setupCoreDUIndex);
    state.sequence1Bank = cached;
    state.settled.installData->SetCachedPropBank(cached);
    InstallLog::Debug("Cached properties:");
    DumpPropertyBank(cached, state.settled.installData->GetPropertyAttributeProvider());
    SetAvailableUILanguages(state.settled.installData, false);
    return PhaseResult::GoOn();
}

void PrepareFirstSequence(DriverRunState& state)
{
    const std::wstring rootDirFinalized = L"_$IsRootDirFinalized";
    const boost::shared_ptr<IPropertyBank> bank = state.settled.installData->GetPropBank();
    if (!bank->getProperty(rootDirFinalized))
        bank->setValue(rootDirFinalized, L"false");
    state.givenInstallDir = bank->getValue(GetSetupCorePropertyId(L"InstallDir"));
    state.registeredRootAtStart = SetupPathUtil::GetRegisteredInstallFolder(state.settled.installiverseId);

    state.defaultObjectModel = ObjectModel::FromString(state.Product()->getDefaultObjectModel());
    state.featureInfoProvider = boost::make_shared<FeatureInfoFromEngineProvider>();
    state.rootFeatureNode =
        CreateRootFeatureInfo(state.Product()->getRootFeature(), boost::make_shared<std::set<std::wstring>>(),
                              state.featureInfoProvider, true, true);
    state.actionDeclarationProvider = CreateActionDeclarationProvider(state.settled.actionDeclarations);
    SetProductSpecialBank(state);
}

// ---- Product sequence #1.

PhaseResult RunFirstSequence(DriverRunState& state)
{
    RootProductSequenceRun run;
    run.index = 0;
    run.makeLayer = [&state]() {
        const boost::shared_ptr<InstallData>& installData = state.settled.installData;
        return CreateUILayer(state.settled.newDialogs, state.settled.dialogDeclarations,
                             state.Product()->getDialogDeclarations2(),
                             state.Product()->getValidatorDeclarations(), installData->GetPropertyResolver(),
                             installData->GetPropertyAttributeProvider(),
                             installData->GetPropBankWithSpecialProperties(),
                             installData->GetStringResolver(), IsSilentRun(state.settled.options));
    };
    run.showDialogs = !state.settled.options.HasOption(SKIP_FIRST_SEQUENCE_DIALOGS);
    run.trackFeatures = false;
    const ProductSequenceResult result = RunRootProductSequence(state, run);
    // Stopped at a dialog: the executor answers no bank; a failure would have thrown.
    if (!result.propertyBank)
        return EndOfStoppedRootProductSequence(state, run);
    state.sequence1Bank = result.propertyBank;
    state.sequence1PropertyStack = result.propertyStack;
    return PhaseResult::GoOn();
}
} // namespace

PhaseResult RunStartUp(SettledAtStartUp& settled, DriverRunState& state)
{
    // The silent provider itself, not CreateMessageDialogProvider(true): that one also
    // makes every message box of the process headless, which only a silent run may do,
    // and whether this run is silent is not known before its command line is parsed.
    const boost::shared_ptr<IMessageDialogProvider> startUpProvider =
        boost::make_shared<SilentMessageDialogProvider>();
    settled.modelManager = boost::make_shared<InstallModelManager>();
    // Before anything reads the temporary folder: the log of a run without option l goes
    // there.
    StartUp startUp;
    const TemporaryFolderChoice temporaryFolder = UseUsableTemporaryFolder();
    if (!temporaryFolder.refused.empty())
    {
        // No log is open yet: the line reaches standard error.
        InstallLog::Error(temporaryFolder.refused + "  Exiting...");
        return PhaseResult::EndWith(EngineExitCode::UnusableInput);
    }
    startUp.temporaryFolderRefused = temporaryFolder.replaced;

    // The parser has logged the failure and the usage listing.
    bool ok = false;
    settled.options = ParseCommandLineOptions(state.argc, state.argv, ok, startUpProvider);
    if (!ok)
        return PhaseResult::EndWith(EngineExitCode::InvalidCommandLine);
    // An engine started by a relaunch takes the properties the relaunching engine handed
    // over, as if they were on its command line.
    settled.startedByRelaunch = std::getenv(RelaunchPropertiesVariable) != nullptr;
    PhaseResult result = LoadRelaunchProperties(settled.options);
    if (!result.GoesOn())
        return result;

    result = OpenLogAndCheckOptions(settled, startUp);
    if (!result.GoesOn())
        return result;
    CreateRunContext(settled, startUp);
    for (PhaseResult (*step)(SettledAtStartUp&, DriverRunState&, StartUp&) :
         {ReadSetupIni, ShortenLaunchPath, FindProduct, ReadProductModel})
    {
        result = step(settled, state, startUp);
        if (!result.GoesOn())
            return result;
    }
    return PrepareProductForTheRun(settled, state);
}

PhaseResult RunPropertyBanksAndFirstSequence(DriverRunState& state)
{
    PhaseResult result = BuildPropertyBanks(state);
    if (!result.GoesOn())
        return result;
    if (state.settled.options.HasOption(SKIP_FIRST_SEQUENCE_DIALOGS))
    {
        result = LoadCachedPropertiesOfInstallDir(state);
        if (!result.GoesOn())
            return result;
    }
    PrepareFirstSequence(state);
    if (!RunActionAgentPortCheck(state.settled.installData,
                                 GetEngineSpecialProperties(state.settled.installData, state.settled.options,
                                                            state.settled.debug)))
        return PhaseResult::EndWith(EngineExitCode::Failed);

    if (state.settled.resume)
    {
        InstallLog::Info(L"Resume mode -- skipping execution of first product sequence.");
        return PhaseResult::GoOn();
    }
    return RunFirstSequence(state);
}
