/*
 * Sets up an install root for transaction tests and carries one transaction over it from opening
 * to closing. TransactionRoot holds the paths and one model manager, which opening the manifest,
 * processing states and loading the product model all share. TransactionRun opens the manifest,
 * reads the current state and prepares the DU cache; NewRunner or RecoveredRunner then supplies a
 * runner for Run. Failed preparations surface as exceptions through Require, while the outcome of
 * the transaction itself is Run's return value.
 */
#include "support/transaction/TransactionFixture.h"

#include "model/IInstallDelta.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "properties/BasicPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/PropertyResolver.h"
#include "setuplib/Registry.h"
#include "setuplib/StringConversion.h"
#include "support/platform/TempFolder.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/InstallStateMigrator.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/transaction/InstallCache.h"
#include "velmora/transaction/InstallTransactionRunner.h"
#include "velmora/transaction/InstalliverseHelper.h"
#include "velmora/transaction/detail/InstallTransactionRunUtil.h"
#include "velmora/transaction/detail/InstallTransactionRunnerImpl.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <filesystem>
#include <stdexcept>

namespace testsupport
{
namespace
{
namespace fs = std::filesystem;

/// Fails the run (a test's exception, or the program's error exit) with the reason.
void Require(bool condition, const std::string& what)
{
    if (!condition)
        throw std::runtime_error(what);
}
} // namespace

void CopyTransactionMedia(const std::string& seedMedia, const std::string& media,
                          const std::string& actionLibrary)
{
    // Makes missing parent folders as well, which fs::copy would not. The copy below has no
    // overwrite option, so it throws if one of the files is already in the target.
    fs::create_directories(media);
    fs::copy(seedMedia, media, fs::copy_options::recursive);
    // Walks exactly two levels, DU folder and then revision folder. A plain file at the top level
    // of the media would make the inner iterator throw.
    for (const auto& du : fs::directory_iterator(media))
        for (const auto& revision : fs::directory_iterator(du.path()))
            if (fs::exists(revision.path() / "seed.xml"))
            {
                fs::create_directories(revision.path() / "actions");
                // The library gets this fixed name whatever the source file is called.
                fs::copy_file(actionLibrary, revision.path() / "actions/VelmoraTestActions.so");
            }
}

TransactionRoot::TransactionRoot(const std::wstring& root, const std::wstring& media, const std::string& logs,
                                 const std::wstring& installiverseId, const std::wstring& productFolder)
    : m_root(root), m_media(media), m_logs(logs), m_installiverseId(installiverseId),
      m_productFolder(productFolder), m_models(boost::make_shared<InstallModelManager>()),
      m_resolver(boost::make_shared<TableResolver>())
{
}

// Builds a new context at each call, so Open and TransactionRun work with separate ones; only the
// string resolver is common to them.
boost::shared_ptr<InstallData> TransactionRoot::RunContext() const
{
    const auto installData =
        boost::make_shared<InstallData>(L"/engine/", L"/media/", boost::make_shared<SilentDialogs>());
    const auto special = boost::make_shared<BasicPropertyBank>();
    special->setValue(L"$user.name", L"ann");
    special->setValue(L"$isSilent", L"true");
    special->setValue(L"$velmora$folder", L"/engine/");
    special->setValue(L"$debug", L"false");
    installData->SetSpecialPropBank(special);
    installData->SetStringResolver(m_resolver);
    installData->SetLogsFolder(ToWideString(m_logs));
    installData->GetPropBank()->setValue(L"setup.core.prime-4.0-core$InstallDir", m_root);
    return installData;
}

boost::shared_ptr<InstallManifest> TransactionRoot::Open() const
{
    bool existed = false;
    // Whether the manifest existed before is dropped here; the TransactionRun constructor checks
    // the result for null instead.
    return OpenInstallManifest(m_root, RunContext(), m_models, m_installiverseId, existed, false);
}

boost::shared_ptr<FakeInstallState> TransactionRoot::MediaState(const StateEntries& entries) const
{
    const auto state = boost::make_shared<FakeInstallState>(m_media);
    for (const StateEntry& entry : entries)
    {
        if (entry.patch)
            state->AddPatch(entry.product, entry.dus, entry.instances);
        else
            state->AddProduct(entry.product, entry.dus, entry.instances);
    }
    return state;
}

boost::shared_ptr<IProcessedInstallState> TransactionRoot::CachedState(const StateEntries& entries) const
{
    // Starts from the media state and moves its DU folders to the cache path. NewRunner caches the
    // target's DUs before it asks for this state.
    return GetProcessedInstallState(
        InstallStateMigrator::MigrateDUFolders(MediaState(entries), CacheFolder()), m_models, false);
}

boost::shared_ptr<InstallModel::IProduct> TransactionRoot::ProductModel() const
{
    // Joined as plain text, so the separators must already be there: "/m/" and
    // "shop-1.0-core-nu/1.0/" give "/m/shop-1.0-core-nu/1.0/".
    return m_models->GetProductModelForFolder(m_media + m_productFolder);
}

void TransactionRoot::RememberTransaction() const
{
    std::wstring error;
    Require(WriteValueToRegistry(HKEY_CURRENT_USER, GetInstallerRegistryKeyPath(m_installiverseId),
                                 LastTransactionPathValueName, m_root, error),
            "Cannot remember the transaction: " + ToUtf8String(error));
}

bool TransactionRoot::TransactionRemembered() const
{
    std::wstring value;
    std::wstring error;
    // Being readable is what counts: the value is not compared with this root, and a failed read
    // means not remembered.
    return ReadValueFromRegistry(HKEY_CURRENT_USER, GetInstallerRegistryKeyPath(m_installiverseId),
                                 LastTransactionPathValueName, value, error);
}

std::vector<std::wstring> TransactionRoot::RecordedCalls() const
{
    std::vector<std::wstring> calls;
    // The logs folder, too, must end with a separator, as the file name is appended directly.
    for (const std::string& line : ReadLines(m_logs + "record.txt"))
        calls.push_back(ToWideString(line));
    return calls;
}

std::vector<std::wstring> TransactionRoot::TakeRecordedCalls() const
{
    const std::vector<std::wstring> calls = RecordedCalls();
    // The actions append to this file, so deleting it makes the next take start empty. fs::remove
    // does not throw when the file is missing.
    fs::remove(m_logs + "record.txt");
    return calls;
}

std::vector<std::wstring> TransactionRoot::CachedRevisions() const
{
    std::vector<std::wstring> revisions;
    const fs::path cache = ToUtf8String(CacheFolder());
    if (!fs::exists(cache))
        return revisions;
    for (const auto& du : fs::directory_iterator(cache))
        for (const auto& revision : fs::directory_iterator(du.path()))
            revisions.push_back(ToWideString((du.path().filename() / revision.path().filename()).string()));
    // Directory iteration has no specified order; sorting lets tests compare the list with a fixed
    // one.
    std::sort(revisions.begin(), revisions.end());
    return revisions;
}

void TransactionRoot::Close() const
{
    CloseInstallManifests(m_root);
}

std::wstring TransactionRoot::CacheFolder() const
{
    return m_root + L"InstallData/InstallCache/";
}

std::string TransactionRoot::InvocationDataFolder() const
{
    return ToUtf8String(m_root) + "InstallData/InvocationData";
}

std::string TransactionRoot::InstallDataFile(const std::string& name) const
{
    return ToUtf8String(m_root) + "InstallData/" + name;
}

// Keeps a reference to the root, which must outlive the run. The steps depend on each other: the
// manifest is checked before it is used, the resolver needs the DU index of the current state, and
// the cache path must be set before NewRunner caches DUs.
TransactionRun::TransactionRun(const TransactionRoot& root)
    : m_root(root), manifest(root.Open()), runContext(root.RunContext()),
      monitor(boost::make_shared<FakeProgressMonitor>(InstallTransactionRun::RunUnits))
{
    Require(manifest != nullptr, "The manifests of " + ToUtf8String(root.Root()) + " cannot be opened.");
    current = manifest->GetCurrentInstallState(false);
    runContext->SetProductModelPropertyResolver(
        boost::make_shared<PropertyResolver>(root.ProductModel(), current->GetDUIndex()));
    Require(InstallCache::GetInstance()->InitializeCachePath(root.Root()),
            "The DU cache below " + ToUtf8String(root.Root()) + " cannot be used.");
}

TransactionRun::~TransactionRun()
{
    // Members are destroyed only after this body, so without the reset the run would still hold
    // the manifest while its files are closed.
    manifest.reset();
    m_root.Close();
}

boost::shared_ptr<InstallTransactionRunner> TransactionRun::NewRunner(const StateEntries& target,
                                                                      InstallMode mode, bool skipDUSequences,
                                                                      const std::set<RevisionedID>& repairDUs)
{
    // Caches from the media first, because the target state below refers to the cache folder. The
    // separate monitor keeps the caching progress out of the records of `monitor`, which then show
    // the transaction alone.
    Require(InstallCache::GetInstance()->CacheDUs(m_root.MediaState(target),
                                                  boost::make_shared<FakeProgressMonitor>(100), runContext),
            "The target's DUs cannot be cached.");
    const auto targetState = m_root.CachedState(target);
    // The delta runs from the state read in the constructor to the target; repairDUs is passed on
    // as a copy.
    const auto delta =
        CalculateDelta(current, targetState, boost::make_shared<std::set<RevisionedID>>(repairDUs), false);
    return CreateInstallTransactionRunner(runContext, m_root.ProductModel(), manifest, delta, m_root.Models(),
                                          current, targetState, mode, skipDUSequences);
}

boost::shared_ptr<InstallTransactionRunner> TransactionRun::RecoveredRunner(bool skipDUSequences)
{
    const auto runner =
        CreateRecoveredInstallTransactionRunner(manifest, runContext, m_root.Root(), m_root.Models());
    if (!runner || !skipDUSequences)
        return runner;
    // Refers into the recovered runner, which stays alive until the copy is built. Everything is
    // carried over, including the resume coordinates and what is done, so the copy continues at
    // the same point; only the last argument, which skips the DU sequences, is set anew. A
    // constructor parameter added to Impl has to be passed here as well.
    const InstallTransactionRunner::Impl& impl = runner->GetImpl();
    return boost::make_shared<InstallTransactionRunner>(boost::make_shared<InstallTransactionRunner::Impl>(
        impl.installData, impl.productModel, impl.installManifest, impl.installDelta,
        impl.installModelManager, impl.currentProcessedInstallState, impl.targetProcessedInstallState,
        impl.installMode, impl.userName, impl.transactionId, impl.isInstall, impl.isForward,
        impl.resumeCoordinates, impl.done, true));
}

bool TransactionRun::Run(const boost::shared_ptr<InstallTransactionRunner>& runner)
{
    // Written before the run starts, so the root is still remembered if the process is killed
    // halfway.
    m_root.RememberTransaction();
    // Each run through this object reports to the same monitor: records add up, and a cancellation
    // stays set until setCanceled(false).
    return runner->Run(monitor);
}
} // namespace testsupport
