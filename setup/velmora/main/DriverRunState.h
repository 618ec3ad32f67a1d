// What the driver keeps for the length of one run, handed from phase to phase.
#pragma once

#include "model/IProduct.h"
#include "model/InstallEntry.h"
#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"
#include "setuplib/SoftLink.h"
#include "velmora/main/CommandLineOptionUtil.h"
#include "velmora/states/InstallMode.h"

#include <boost/shared_ptr.hpp>
#include <memory>
#include <string>
#include <vector>

class FeatureInfoFromEngineProvider;
class IActionDeclarationProvider;
class IFeatureInfo;
class IInstallModelManager;
class IProcessedInstallState;
class IPropertyBank;
class IPropertyProvider;
class IUILifecycle;
class InstallData;
class InstallManifest;
class InstallTransactionRunner;
class MutexFinalizer;
struct PropertyStackElement;

namespace InstallModel
{
class IDUIndex;
}

namespace Platform
{
class NamedLock;
}

/// What the start-up settles for the whole run: filled by the start-up phase alone, which
/// the frame hands it to, and read by every later phase through DriverRunState::settled,
/// which cannot change it. The pointers stay as the start-up set them; the objects they
/// point to (the run context's banks, the model cache) go on changing as the run goes.
///
/// Members are declared in the order the start-up creates them.
struct SettledAtStartUp
{
    /// The folder-keyed cache of DU and product models, handed to every later phase.
    boost::shared_ptr<IInstallModelManager> modelManager;
    CommandLineOptions options;
    /// The debug flag "skipdusequence", handed to the transaction runner.
    bool skipDUSequence = false;
    /// Option `resume` was given.
    bool resume = false;
    /// A relaunching engine started this one (it handed its properties over): this run
    /// never relaunches the installed engine in its turn.
    bool startedByRelaunch = false;
    /// Option `debug` was given; handed to every call that takes a debug flag.
    bool debug = false;
    /// The run's shared context.
    boost::shared_ptr<InstallData> installData;
    /// The name=value pairs of "setup.ini"; empty when the file was not read.
    boost::shared_ptr<IPropertyBank> setupIniBank;
    /// The soft link through which a media folder with too long a path is reached (it is
    /// then InstallData's bootstrapper folder); removed when the run ends.
    std::unique_ptr<SoftLink> launchPathLink;
    /// The product model as read from its seed, before any wrapper.
    boost::shared_ptr<InstallModel::IProduct> product;
    InstallEntry productInstallEntry;
    /// The DU index holding the setup core prime DU only.
    boost::shared_ptr<InstallModel::IDUIndex> setupCoreDUIndex;
    /// The product wrapped with the setup core prime DU, so that the setup core's
    /// properties resolve and default like the product's.
    boost::shared_ptr<InstallModel::IProduct> productWrapper;
    /// The product declares new-style dialogs.
    bool newDialogs = false;
    /// The root product sequences and declarations of the run's product as the start-up
    /// found it (a patch's through the wrapper).
    boost::shared_ptr<InstallModel::IProduct::ProductSequenceList> rootProductSequences;
    boost::shared_ptr<InstallModel::IProduct::ActionDeclarationList> actionDeclarations;
    boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap> dialogDeclarations;
    std::wstring installiverseId;
};

/// Where the run's transaction comes from. The install root phase decides it once, as it
/// looks for a transaction an earlier run left in progress (RunInstallRootAndMode); every
/// later phase asks it, never whether a runner exists.
enum class TransactionOrigin
{
    /// Not decided yet: the phases before the install root's run no transaction.
    None,
    /// An earlier run left one in progress: its runner is rebuilt from the manifest, and
    /// this run finishes it (forward or back) with that run's choices.
    Resumed,
    /// None was left in progress: the installation makes the run's own.
    New,
};

/// The run state of one call of wmain: made empty by the frame, filled by the phases in
/// the order they run, and destroyed when the frame returns, on every way out of it.
///
/// Members are declared in the order the phases create them, so the record releases
/// them in the reverse order of their creation; a member added later goes where the
/// phase that makes it runs. It holds what more than one phase reads, and whatever must
/// live as long as the run (the locks); what one phase alone uses is kept by that phase.
/// What the start-up settles lives in the frame's SettledAtStartUp, which outlives this
/// record. Shared pointers for everything other subsystems keep. Used by the main thread
/// only.
///
/// Invariants (CheckInvariants, which the frame runs after each phase in debug builds):
///   1. A manifest is open only under the install root's lock.
///   2. A runner implies a manifest, and that the transaction's origin is decided.
///   3. A finalised root is a root: the install root is not empty.
///   4. A patch product belongs to a product whose install entry is a patch.
struct DriverRunState
{
    DriverRunState(int argumentCount, const wchar_t* const arguments[],
                   const SettledAtStartUp& settledAtStartUp)
        : argc(argumentCount), argv(arguments), settled(settledAtStartUp)
    {
    }
    /// Breaks the ownership cycles between InstallData and the special banks that hold it
    /// (ReleaseInstallDataBanks), so that the members below are really released.
    ~DriverRunState();
    DriverRunState(const DriverRunState&) = delete;
    DriverRunState& operator=(const DriverRunState&) = delete;

    void CheckInvariants() const;

    /// The product the run installs, changes or removes: the patch product of a patch,
    /// else the product as read.
    const boost::shared_ptr<InstallModel::IProduct>& Product() const;

    /// The run finishes a transaction an earlier run left in progress.
    bool ResumesTransaction() const
    {
        return transactionOrigin == TransactionOrigin::Resumed;
    }

    // ---- The process's arguments, as wmain received them (argv[0] is the program).
    const int argc;
    const wchar_t* const* const argv;

    /// What the start-up settled, read-only for every phase.
    const SettledAtStartUp& settled;

    // ---- Start-up and product sequence #1.
    /// A patch's product: from the start-up the product wrapped with the setup core DU
    /// (SettledAtStartUp::productWrapper); for a patch without patch instances, replaced in
    /// the preparation by the product over the patch's DUs. Empty for a product that is no
    /// patch.
    boost::shared_ptr<InstallModel::IProduct> patchProduct;
    ObjectModel::ObjectModel defaultObjectModel = ObjectModel::nu;
    /// The properties of the response file of option r (empty without it), read once:
    /// each build of the run's bank takes them from here.
    boost::shared_ptr<IPropertyProvider> responseFileBank;
    /// The language the run speaks where nothing chose one (the default of the setup core
    /// DU's "SetupUILanguage" that each build of the run's bank gets), "" where the first
    /// build found one chosen: UnchosenUILanguage.
    std::wstring defaultUILanguage;
    /// The feature tree and the provider its prerequisite checks read from: those of
    /// product sequence #1, replaced before product sequence #2 by a tree that knows the
    /// product's installed features and carries the run's selection.
    boost::shared_ptr<FeatureInfoFromEngineProvider> featureInfoProvider;
    boost::shared_ptr<IFeatureInfo> rootFeatureNode;
    boost::shared_ptr<IActionDeclarationProvider> actionDeclarationProvider;
    /// What product sequence #1 wrote, or with option skipFirstSequenceDialogs the
    /// properties cached for the install root until the sequence gives its own; empty
    /// when neither did. A relaunch hands it on.
    boost::shared_ptr<IPropertyProvider> sequence1Bank;
    /// The ids the dialogs of product sequence #1 wrote.
    boost::shared_ptr<std::vector<boost::shared_ptr<PropertyStackElement>>> sequence1PropertyStack;
    /// The value of the setup core's "InstallDir" before product sequence #1 could write
    /// it (the command line's, a response file's or the default): a folder the user named,
    /// whose own manifest may make it the root when the registry lost it.
    std::wstring givenInstallDir;
    /// The install folder the registry named for the installiverse before product
    /// sequence #1 ran ("" when none): one it names later was installed meanwhile.
    std::wstring registeredRootAtStart;

    // ---- Install root, locks, recovery and install mode.
    /// The install folder; final after product sequence #2.
    std::wstring installRoot;
    /// The install root was known before product sequence #2.
    bool rootFinalised = false;
    /// The install root was taken because its own manifest records the installiverse's
    /// products, the registry having lost it: a repair or maintenance registers it again.
    bool rootFoundByOwnManifest = false;
    /// The install root was taken from the registry value LastTransactionPath (a
    /// transaction may be in progress there): a repair or maintenance that finds "Path"
    /// lost registers the root again, as one that found it by its own manifest does.
    bool rootFromLastTransaction = false;
    /// The folder another run installed the installiverse into while this run, started to
    /// install it there, waited ("" when none): the run takes no root before product
    /// sequence #2, goes on as the first installation it was started for, and ends where
    /// that finds the manifest with products, or refuses another root.
    std::wstring installedMeanwhile;
    /// The single-instance locks, each unlocked by its guard when the run state goes
    /// (or earlier, before a relaunch). A guard is declared after its lock, so it goes
    /// first.
    boost::shared_ptr<Platform::NamedLock> installiverseMutex;
    boost::shared_ptr<MutexFinalizer> installiverseMutexFinalizer;
    boost::shared_ptr<Platform::NamedLock> rootFolderMutex;
    boost::shared_ptr<MutexFinalizer> rootFolderMutexFinalizer;
    /// The current manifest was present when the root was locked.
    bool manifestExisted = false;
    /// The manifests of the install root, open once the root is locked and its manifest
    /// existed; closed before the locks are unlocked.
    boost::shared_ptr<InstallManifest> manifest;
    /// The empty processed install state from the start-up on; the manifest's once read.
    boost::shared_ptr<IProcessedInstallState> currentState;
    /// Set once by the install root phase (TransactionOrigin).
    TransactionOrigin transactionOrigin = TransactionOrigin::None;
    /// The run's transaction: the one an earlier run left in progress, rebuilt from the
    /// manifest, or the one the installation makes; empty before either, and once a
    /// relaunch or the removal of a failed first installation has let it go.
    boost::shared_ptr<InstallTransactionRunner> runner;
    InstallMode installMode = InstallMode::Unknown;

    // ---- Preparation and product sequence #2.
    /// How the run shows itself, chosen once; it makes the layers of product sequences #2
    /// and #3 and opens and closes both progress displays.
    boost::shared_ptr<IUILifecycle> uiLifecycle;
    /// The DU index of the product's target state with every feature enabled: the DUs
    /// every property resolver, bank and attribute provider of the run reads from.
    boost::shared_ptr<InstallModel::IDUIndex> fullDUIndex;
    /// The folder the run's DUs are read from: the media's DU folder in modes Install and
    /// Upgrade, else the install root's DU cache.
    std::wstring duFolderRoot;
};
