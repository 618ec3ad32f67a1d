/*
 * Turns the inputs of a run into the property banks that InstallData hands out.
 * BuildFrameworkPropertyBank merges the response file and the command line into one bank, and
 * FixUpRootFolder then rewrites the install root in it during the first build.
 * BuildInstallDataBanks stacks the special banks on InstallData, each made from the ones before
 * it, and can be called again when the install state changes. InstallData is the state these
 * functions share: its property resolver must be set before the merge, and ReleaseInstallDataBanks
 * must run at the end because the special banks and InstallData keep each other alive.
 */
#include "velmora/main/RunPropertyBanks.h"

#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/DumpPropertyBank.h"
#include "properties/IPropertyResolver.h"
#include "properties/InstallData.h"
#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "properties/SetupCoreDU.h"
#include "properties/SpecialProperties.h"
#include "setuplib/Assert.h"
#include "setuplib/DUID.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/ObjectModel.h"
#include "setuplib/Registry.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/CommandLineOptionUtil.h"
#include "velmora/main/InstallDataPropertyBankView.h"
#include "velmora/main/InstallRootChecks.h"
#include "velmora/main/UITextFolders.h"
#include "velmora/sequencing/DynamicSpecialPropertyBank.h"
#include "velmora/sequencing/PrerequisiteSpecialPropertyBank.h"
#include "velmora/sequencing/ProductInfoSpecialPropertyBank.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/ProductFeatureCalculations.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <boost/make_shared.hpp>
#include <set>
#include <string>
#include <vector>

namespace
{
/// Puts every property of the source into the bank under the id its declaration gives.
void MergeSource(const boost::shared_ptr<IPropertyProvider>& source, const wchar_t* sourceName,
                 IPropertyResolver& resolver, bool firstBuild, IPropertyBank& bank)
{
    // A run without this source merges nothing from it, so callers pass their pointers on
    // unchecked.
    if (!source)
        return;
    const boost::shared_ptr<std::vector<std::wstring>> ids = source->getPropertyIds();
    if (!ids)
        return;
    for (const std::wstring& id : *ids)
    {
        // The parsers refuse these already; a source that let one through must still not
        // hide one of the engine's own values.
        if (IsEngineReservedPropertyId(id))
        {
            InstallLog::Error(L"Ignored the property \"" + id + L"\" of the " + sourceName +
                              L": ids beginning with \"$\" belong to the engine.");
            continue;
        }
        // The lookup starts at the product, so a plain id ends up under the DU or product that
        // declares it. Two spellings that resolve to one id therefore share one entry in the bank.
        const std::wstring resolvedId = resolver.ResolveId(id, PropertyUtil::ProductScope);
        // An id that stays without a scope has no declaration among those the resolver knows. The
        // first build drops it without a log line; a later build stores it under the text the
        // resolver answered.
        if (firstBuild && !PropertyUtil::IsScopedId(resolvedId))
            continue;
        // The value is read under the source's own spelling but stored under the resolved id. A
        // value already there is replaced, which is what lets a later source win.
        bank.setValue(resolvedId, source->getValue(id));
    }
}

/// True when the normalised text is an absolute path with at least one folder name.
bool NamesAbsoluteFolder(const std::wstring& path)
{
    // Both tests are needed: "opt/app" fails the first, "///" passes it but fails the second
    // because it names no folder, and "/opt" passes both. The empty text is caught before its
    // first character is read.
    return !path.empty() && path[0] == NativeSeparator &&
           path.find_first_not_of(NativeSeparator) != std::wstring::npos;
}
} // namespace

void BuildFrameworkPropertyBank(const boost::shared_ptr<IPropertyProvider>& commandLineBank,
                                const boost::shared_ptr<IPropertyProvider>& responseFileProvider,
                                const boost::shared_ptr<IPropertyProvider>& defaultPropertyProvider,
                                const boost::shared_ptr<InstallData>& installData, bool firstBuild,
                                bool isTrue64BitProduct)
{
    VELMORA_ASSERT(installData);
    const boost::shared_ptr<IPropertyResolver> resolver = installData->GetPropertyResolver();
    VELMORA_ASSERT(resolver);

    const boost::shared_ptr<IPropertyBank> merged = boost::make_shared<BasicPropertyBank>();
    // The order decides who wins. If the response file says InstallDir=/opt/a and the command line
    // says InstallDir=/opt/b, both resolve to one id, the second merge overwrites the first, and
    // the bank holds /opt/b.
    MergeSource(responseFileProvider, L"response file", *resolver, firstBuild, *merged);
    MergeSource(commandLineBank, L"command line", *resolver, firstBuild, *merged);

    // The chain reads its last bank first, so in a later build the existing main bank hides merged
    // values with the same id. Values set since the first build, the corrected install root among
    // them, survive the second merge.
    if (firstBuild)
        installData->SetPropBank(merged);
    else
        installData->SetPropBank(CreateChainedPropertyBank(merged, installData->GetChainedPropBank()));

    // Only the newly merged bank is dumped, and before the root is fixed up, so the log shows
    // InstallDir as the user gave it.
    InstallLog::Debug(
        "Contents of the framework property bank after merging command line and response file properties:");
    DumpPropertyBank(merged, installData->GetPropertyAttributeProvider());

    // Stored even when null, which replaces the provider of an earlier build; only the dump below
    // needs a provider.
    installData->SetDefaultPropertyProvider(defaultPropertyProvider);
    InstallLog::Debug(L"Default properties:");
    if (defaultPropertyProvider)
        DumpPropertyBank(defaultPropertyProvider, installData->GetPropertyAttributeProvider());

    // Once is enough: a later build leaves the corrected value in the bank that is read first. The
    // answer is not used, so after a refused value the run goes on with the text as given, and
    // whoever reads InstallDir later must still check it.
    if (firstBuild)
        FixUpRootFolder(installData->GetPropBank(), isTrue64BitProduct);
}

bool FixUpRootFolder(const boost::shared_ptr<IPropertyBank>& bank, bool isTrue64BitProduct)
{
    VELMORA_ASSERT(bank);
    const std::wstring id = GetSetupCorePropertyId(L"InstallDir");
    const boost::shared_ptr<Property> property = bank->getProperty(id);
    if (!property)
    {
        InstallLog::Info(L"Install Dir not defined -- not fixing it up.");
        return true;
    }

    // The root is a folder the user names: only "/" separates its names. A "\" is an
    // ordinary character of a Linux file name, so "x\..\y" names one folder inside the
    // parent given, never one outside it.
    std::wstring path = NormalizeNativePath(property->GetValue());
    // Tested before the trailing separator is added and before links are followed, so a relative
    // text is never resolved against the current folder. On refusal the bank keeps the original
    // text, while the log shows the normalised one.
    if (!NamesAbsoluteFolder(path))
    {
        InstallLog::Error(L"Install Dir cannot be properly expanded: " + path);
        return false;
    }
    InstallLog::Info(L"Expanded Install Dir is: " + path);
    // For example "//opt//app" was normalised to "/opt/app" and becomes "/opt/app/" here. Other
    // code appends file names directly to folder texts, so the separator must be there.
    path = AddTrailingBackslash(path);
    if (!isTrue64BitProduct)
        path = MapProgramFilesPathTo32Bit(path);
    // One folder is one root however the user reaches it: through a soft link it is the
    // folder the link leads to, which the registry, the root's lock and its own engine
    // copy then name alike.
    const std::wstring reached = FolderAsReached(path);
    if (reached != path)
        InstallLog::Info(L"Install Dir " + path + L" is the folder " + reached +
                         L" (soft links followed, \".\" and \"..\" taken).");
    // The only write to the bank, reached once every step has succeeded. A failed or absent root
    // leaves the bank unchanged.
    bank->setValue(id, reached);
    return true;
}

boost::shared_ptr<IPropertyProvider> LoadCachedProperties(
    const boost::shared_ptr<InstallManifest>& manifest,
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex)
{
    VELMORA_ASSERT(manifest);
    VELMORA_ASSERT(product);
    VELMORA_ASSERT(duIndex);
    const auto productDUs = boost::make_shared<RevisionedIDSet>();
    CollectProductInstanceDUs(duIndex, product->getRootFeature(), productDUs);
    // Without DUs the manifest is not asked at all. The answer is an empty bank, not null, so the
    // caller can install it as the cached bank without a check.
    if (productDUs->empty())
    {
        InstallLog::Warn("No properties loaded from cache...");
        return boost::make_shared<BasicPropertyBank>();
    }
    // The manifest is asked by RefID, so DUs that share one collapse into a single entry of the
    // set.
    const auto refIds = boost::make_shared<std::set<RefID>>();
    for (const RevisionedID& du : *productDUs)
        refIds->insert(du.GetRefID());
    return manifest->GetDUPropertyBank(refIds);
}

EngineSpecialProperties GetEngineSpecialProperties(const boost::shared_ptr<InstallData>& installData,
                                                   const CommandLineOptions& options, bool debug)
{
    VELMORA_ASSERT(installData);
    // The values are taken as text at this moment; a result kept across a move of the logs would
    // still name the old folder.
    return EngineSpecialProperties(BoolToString(IsSilentRun(options)), installData->GetEngineFolder(),
                                   installData->GetLogsFolder(), BoolToString(debug));
}

void BuildInstallDataBanks(const boost::shared_ptr<InstallData>& installData,
                           const boost::shared_ptr<InstallModel::IProduct>& product, InstallMode installMode,
                           int outcome, const EngineSpecialProperties& engineSpecialProperties,
                           const boost::shared_ptr<IProcessedInstallState>& currentState,
                           const boost::shared_ptr<IProcessedInstallState>& targetState,
                           const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                           const boost::shared_ptr<IFeatureInfo>& rootFeatureNode,
                           const boost::shared_ptr<FeatureInfoFromEngineProvider>& featureInfoProvider,
                           const std::wstring& duFolderRoot,
                           const boost::shared_ptr<IInstallModelManager>& modelManager,
                           const boost::shared_ptr<IActionDeclarationProvider>& actionDeclarationProvider,
                           bool maintenance, bool beforeTransaction, bool resume)
{
    VELMORA_ASSERT(installData);
    VELMORA_ASSERT(product);
    VELMORA_ASSERT(duIndex);
    VELMORA_ASSERT(rootFeatureNode);
    VELMORA_ASSERT(featureInfoProvider);

    const ObjectModel::ObjectModel defaultObjectModel =
        ObjectModel::FromString(product->getDefaultObjectModel());
    // The installed view reads the product DU from the root's DU cache; a run whose DUs
    // were not cached there (SKIPCACHING, a cancel while caching) reads them where its DU
    // folder root says, as before the transaction.
    const bool installedView =
        !beforeTransaction && outcome != 1 && duFolderRoot.find(InstallCacheFolderText) != std::wstring::npos;

    // A given target state is used as it stands. Without one, the provider is built over the
    // feature tree and the current state, which is why the current state may be null only when a
    // target state is given.
    const boost::shared_ptr<ITargetProcessedInstallStateProvider> targetProvider =
        targetState ? CreateSimpleTargetProcessedInstallStateProvider(targetState)
                    : CreateTargetProcessedInstallStateFromFeatureInfoProvider(
                          product, rootFeatureNode, currentState, duFolderRoot, installData, modelManager);

    // The outcome feeds two separate flags. After the transaction, with the DU folder root in a DU
    // cache, outcome 0 gives not canceled and the installed view, outcome 1 gives canceled without
    // the installed view, and any other value gives canceled with it.
    const boost::shared_ptr<IPropertyBank> productSpecial = CollectUITextFoldersAndLangPacks(
        product, defaultObjectModel, installMode, outcome != 0, installData, engineSpecialProperties,
        modelManager, maintenance, installedView, resume);

    const RequiredDUs requiredDUs = CalculateRequiredDUs(product, duIndex);
    const boost::shared_ptr<IPropertyBank> productInfo =
        CreateProductInfoSpecialPropertyBank(product, rootFeatureNode, requiredDUs.folders, currentState,
                                             targetProvider, installData, modelManager);
    const boost::shared_ptr<IPropertyBank> dynamic = CreateDynamicSpecialPropertyBank();
    FeaturePrereqMap featurePrerequisites;
    // Fills the map from the whole feature tree; it must be complete before the prerequisite bank
    // is made from it below.
    BuildFeaturePrerequisites(product->getRootFeature(), featurePrerequisites, duIndex);

    // The prerequisites' checks read the run's properties as they stand when they run,
    // with the engine's own values before them.
    const boost::shared_ptr<IPropertyBank> prerequisiteProperties =
        CreateChainedPropertyBank(std::vector<boost::shared_ptr<IPropertyBank>>{
            productSpecial, productInfo, dynamic,
            boost::make_shared<InstallDataPropertyBankView>(installData, false)});
    // The chain handed to the checks was built before this bank existed and does not list it,
    // while the chain stored on InstallData below does.
    const boost::shared_ptr<IPropertyBank> prerequisites = CreatePrerequisiteSpecialPropertyBank(
        product->getPrerequisites(), featurePrerequisites, actionDeclarationProvider, rootFeatureNode,
        prerequisiteProperties, installData, defaultObjectModel);
    // From here the feature tree can ask the prerequisite bank, which itself holds the tree's
    // root: one of the cycles that the release function has to cut.
    featureInfoProvider->SetPropertyProvider(prerequisites);

    // Comes last, so the steps above still see the chain of the previous build on InstallData. The
    // order of the list matters, since the last bank is read first.
    installData->SetSpecialPropBank(CreateChainedPropertyBank(
        std::vector<boost::shared_ptr<IPropertyBank>>{productSpecial, productInfo, dynamic, prerequisites}));
}

void ReleaseInstallDataBanks(const boost::shared_ptr<InstallData>& installData,
                             const boost::shared_ptr<FeatureInfoFromEngineProvider>& featureInfoProvider)
{
    // Empty pointers replace the banks on both sides, which lets the cycles fall apart. A further
    // call only stores empty pointers again, so cleanup may run more than once.
    if (featureInfoProvider)
        featureInfoProvider->SetPropertyProvider(boost::shared_ptr<IPropertyProvider>());
    if (installData)
        installData->SetSpecialPropBank(boost::shared_ptr<IPropertyProvider>());
}
