// What the driver keeps for the length of one run, handed from phase to phase.
#pragma once

#include "model/IProduct.h"
#include "model/InstallEntry.h"
#include "setuplib/DUID.h"
#include "velmora/main/CommandLineOptionUtil.h"
#include "velmora/states/InstallMode.h"

#include <boost/shared_ptr.hpp>
#include <set>
#include <string>

class IInstallModelManager;
class IMessageDialogProvider;
class IProcessedInstallState;
class IProgressMonitor;
class IPropertyBank;
class InstallData;
class MutexFinalizer;

namespace Platform
{
class NamedLock;
}

/// The run state of one call of wmain: made empty by the frame, filled by the phases in
/// the order they run, and destroyed when the frame returns, on every way out of it.
///
/// Members are declared in the order the phases create them, so the record releases
/// them in the reverse order of their creation; a member added later goes where the
/// phase that makes it runs. Shared pointers for everything other subsystems keep.
/// Used by the main thread only.
struct DriverRunState
{
    DriverRunState(int argumentCount, const wchar_t* const arguments[]) : argc(argumentCount), argv(arguments)
    {
    }
    /// Breaks the ownership cycles between InstallData and the special banks that hold it
    /// (ReleaseInstallDataBanks), so that the members below are really released.
    ~DriverRunState();
    DriverRunState(const DriverRunState&) = delete;
    DriverRunState& operator=(const DriverRunState&) = delete;

    // ---- The process's arguments, as wmain received them (argv[0] is the program).
    int argc;
    const wchar_t* const* argv;

    // ---- Start-up and product sequence #1.
    /// The silent provider used only while the command line is parsed.
    boost::shared_ptr<IMessageDialogProvider> startUpProvider;
    /// The folder-keyed cache of DU and product models, handed to every later phase.
    boost::shared_ptr<IInstallModelManager> modelManager;
    CommandLineOptions options;
    std::wstring logFilePath;
    /// The debug flag "skipdusequence", handed to the transaction runner.
    bool skipDUSequence = false;
    /// The engine was started from an existing install folder.
    bool launchedFromInstallRoot = false;
    /// The engine folder has no "plat64" folder.
    bool engine32BitOnly = false;
    /// Option `resume` was given.
    bool resume = false;
    /// Option `debug` was given; handed to every call that takes a debug flag.
    bool debug = false;
    /// The run's shared context.
    boost::shared_ptr<InstallData> installData;
    /// The name=value pairs of "setup.ini"; empty when the file was not read.
    boost::shared_ptr<IPropertyBank> setupIniBank;
    ResolvedID productId;
    std::wstring productDUFolder;
    boost::shared_ptr<InstallModel::IProduct> productModel;
    InstallEntry productInstallEntry;
    std::wstring installiverseId;
    /// The references the product sequences returned.
    boost::shared_ptr<std::set<RefID>> selectedReferences;
    boost::shared_ptr<InstallModel::IProduct::ProductSequenceList> rootProductSequences;
    boost::shared_ptr<InstallModel::IProduct::DialogDeclarationMap> dialogDeclarations;
    boost::shared_ptr<InstallModel::IProduct::ActionDeclarationList> actionDeclarations;

    // ---- Install root, locks, recovery and install mode.
    /// The install folder; final after product sequence #2.
    std::wstring installRoot;
    /// The install root was known before product sequence #2.
    bool rootFinalised = false;
    /// The single-instance locks, each unlocked by its guard when the run state goes
    /// (or earlier, before a relaunch). A guard is declared after its lock, so it goes
    /// first.
    boost::shared_ptr<Platform::NamedLock> installiverseMutex;
    boost::shared_ptr<MutexFinalizer> installiverseMutexFinalizer;
    boost::shared_ptr<Platform::NamedLock> rootFolderMutex;
    boost::shared_ptr<MutexFinalizer> rootFolderMutexFinalizer;
    /// The current manifest was present when the root was locked.
    bool manifestExisted = false;
    boost::shared_ptr<IProcessedInstallState> currentState;
    InstallMode installMode = InstallMode::Unknown;

    // ---- Preparation, installation and the end of the run.
    boost::shared_ptr<IProgressMonitor> progressMonitor;
};
