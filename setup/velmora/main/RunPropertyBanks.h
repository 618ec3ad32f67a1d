// The property banks of a run, as the driver fills them into InstallData: the main bank
// from the command line and the response file, the install root made a clean absolute
// folder, the engine-wide special values, and the chain of special banks rebuilt
// whenever the install state behind it changes.
#pragma once

#include "velmora/states/InstallMode.h"

#include <boost/shared_ptr.hpp>
#include <string>

class CommandLineOptions;
class FeatureInfoFromEngineProvider;
class IActionDeclarationProvider;
class IFeatureInfo;
class IInstallModelManager;
class IProcessedInstallState;
class IPropertyBank;
class IPropertyProvider;
class InstallData;
class InstallManifest;
struct EngineSpecialProperties;

namespace InstallModel
{
class IDUIndex;
class IProduct;
} // namespace InstallModel

/// Fills InstallData's main bank from the response file and then the command line (a
/// later source wins for one id): each id is placed at the DU or product declaring it
/// (ResolveId from "$$product" of InstallData's property resolver, which must be set).
/// An id beginning with "$" is the engine's own and is dropped with an Error line,
/// whichever source brings it.
///
/// The first build (firstBuild) drops ids that no declaration places and makes the new
/// bank the main bank, then fixes up the install root (FixUpRootFolder, its answer
/// unused). A later build keeps the main bank as it is, read first and written, and puts
/// the merged values under it. Either build stores the default provider. Both banks and
/// the defaults are dumped at Debug level, hidden values masked. Null sources count as
/// empty; a null InstallData fails an assertion.
void BuildFrameworkPropertyBank(const boost::shared_ptr<IPropertyProvider>& commandLineBank,
                                const boost::shared_ptr<IPropertyProvider>& responseFileProvider,
                                const boost::shared_ptr<IPropertyProvider>& defaultPropertyProvider,
                                const boost::shared_ptr<InstallData>& installData, bool firstBuild,
                                bool isTrue64BitProduct);

/// Rewrites the setup core DU's "InstallDir" in the bank as a clean absolute folder:
/// separators single, blanks around each piece trimmed, one trailing separator (only "/"
/// separates: a "\" is part of a name, NormalizeNativePath); for a product that is not true 64-bit a folder
/// below the 64-bit program files folder moves below the 32-bit one. Absent: true after an Info line. A value
/// that names no absolute folder (empty, only separators and blanks, or relative: the
/// driver changes the current folder while it installs) is left as it is: false after
/// an Error line. The bank must not be null (assertion).
bool FixUpRootFolder(const boost::shared_ptr<IPropertyBank>& bank, bool isTrue64BitProduct);

/// The DU properties that earlier runs cached in the current manifest for the DUs of the
/// product's instances (patch instances left out), as a bank of DU-qualified ids. A
/// product whose feature tree names no DU of the index gets an empty bank after a Warn
/// line. No pointer may be null (assertions). May throw ManifestAccessException.
boost::shared_ptr<IPropertyProvider> LoadCachedProperties(
    const boost::shared_ptr<InstallManifest>& manifest,
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex);

/// The engine-wide special values of this moment: "$isSilent" (option q or r), the
/// engine folder, the logs folder (it moves during the run, so the driver asks again
/// before each build of the banks) and "$debug".
EngineSpecialProperties GetEngineSpecialProperties(const boost::shared_ptr<InstallData>& installData,
                                                   const CommandLineOptions& options, bool debug);

/// Rebuilds InstallData's chain of special banks, read from the last to the first:
///
///   product special (CollectUITextFoldersAndLangPacks), product info, environment
///   ("$env$"), prerequisites
///
/// The product-info bank answers from the current state and the target state (the one
/// given, or one computed from the feature selection when targetState is null); the
/// prerequisite bank runs its checks over the first three banks and a live view of
/// InstallData's run bank (InstallDataPropertyBankView), and becomes the property
/// provider of the feature-info provider. The installed view (the product DU in the
/// install root's DU cache) is taken after the transaction (beforeTransaction false)
/// unless it failed (outcome 1) or the DU folder root is not a DU cache (the run's DUs
/// were not cached); an outcome other than 0 marks the run canceled.
///
/// The new banks and InstallData hold each other (as do the prerequisite bank, the
/// feature tree and the feature-info provider): ReleaseInstallDataBanks breaks those
/// cycles when the run lets them go. No pointer may be null but currentState (only
/// with a target state) and targetState (assertions).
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
                           bool maintenance, bool beforeTransaction, bool resume);

/// Lets go of the special banks: InstallData's chain and the feature-info provider's
/// property provider, which BuildInstallDataBanks made hold InstallData and the feature
/// tree. Either pointer may be null.
void ReleaseInstallDataBanks(const boost::shared_ptr<InstallData>& installData,
                             const boost::shared_ptr<FeatureInfoFromEngineProvider>& featureInfoProvider);
