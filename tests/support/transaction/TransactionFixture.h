// An install root with install media beside it, and one run of an install transaction
// over it as the driver makes one: for the transaction layer's tests and for the
// transaction program they kill and run again (tests/fixtures/transaction).
//
// The suite or program that uses it links the transaction layer itself.
#pragma once

#include "model/IInstallModelManager.h"
#include "properties/IMessageDialogProvider.h"
#include "properties/IStringResolver.h"
#include "support/model/FakeInstallState.h"
#include "support/setuplib/FakeProgressMonitor.h"
#include "velmora/states/InstallMode.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

class IProcessedInstallState;
class InstallData;
class InstallManifest;
class InstallTransactionRunner;
class RevisionedID;

namespace InstallModel
{
class IProduct;
}

namespace testsupport
{
/// Answers every message dialog with its default.
class SilentDialogs final : public IMessageDialogProvider
{
  public:
    int ShowMessageDialog(const IMessageDialogOptions& options) override
    {
        return options.GetDefaultValue();
    }
};

/// Resolves the texts it was given and leaves every other text as written.
class TableResolver final : public IStringResolver
{
  public:
    std::wstring resolve(const std::wstring& text) override
    {
        const auto found = texts.find(text);
        return found == texts.end() ? text : found->second;
    }
    bool hasString(const std::wstring& id) override
    {
        return texts.count(L"#" + id + L"#") != 0;
    }

    std::map<std::wstring, std::wstring> texts;
};

/// One install entry of a state: its product DU, the DU revisions it holds (RevisionedID
/// texts) and the instances that reach them.
struct StateEntry
{
    std::wstring product;
    std::vector<std::wstring> dus;
    std::vector<std::wstring> instances;
    bool patch = false;
};
typedef std::vector<StateEntry> StateEntries;

/// Copies install media (one folder per DU revision, "<ResolvedID>/<revision>/") and puts
/// the action library into the "actions" folder of every DU revision that has a seed.
void CopyTransactionMedia(const std::string& seedMedia, const std::string& media,
                          const std::string& actionLibrary);

/// An install root, the install media its DUs come from, and a logs folder, read by the
/// real model manager. The actions of the fixture seeds append "id|entry point" to
/// record.txt in the logs folder. Nothing is made on disk by constructing one; the
/// manifests appear at the first opening.
class TransactionRoot
{
  public:
    /// root and media end with a separator; productFolder is the product DU's folder
    /// relative to the media ("shop-1.0-core-nu/1.0/").
    TransactionRoot(const std::wstring& root, const std::wstring& media, const std::string& logs,
                    const std::wstring& installiverseId, const std::wstring& productFolder);

    /// A run context as the driver hands it over: the run's user "ann", silent, not in
    /// debug mode, the install root in the setup core's "InstallDir", the logs folder.
    boost::shared_ptr<InstallData> RunContext() const;

    boost::shared_ptr<InstallManifest> Open() const;

    /// The state with those entries, its DU folders on the media.
    boost::shared_ptr<FakeInstallState> MediaState(const StateEntries& entries) const;
    /// The same state with its DU folders in the DU cache, processed.
    boost::shared_ptr<IProcessedInstallState> CachedState(const StateEntries& entries) const;

    boost::shared_ptr<InstallModel::IProduct> ProductModel() const;

    /// Remembers the transaction's install root, as the driver does before it runs one.
    void RememberTransaction() const;
    bool TransactionRemembered() const;

    /// The calls the actions recorded, in order; TakeRecordedCalls also forgets them.
    std::vector<std::wstring> RecordedCalls() const;
    std::vector<std::wstring> TakeRecordedCalls() const;

    /// The revision folders in the DU cache: "<ResolvedID>/<revision>", sorted.
    std::vector<std::wstring> CachedRevisions() const;

    /// Lets go of the manifest files, as a run's end does.
    void Close() const;

    std::wstring CacheFolder() const;
    std::string InvocationDataFolder() const;
    std::string InstallDataFile(const std::string& name) const;
    const std::wstring& Root() const
    {
        return m_root;
    }
    const std::wstring& Media() const
    {
        return m_media;
    }
    const std::string& Logs() const
    {
        return m_logs;
    }
    const boost::shared_ptr<IInstallModelManager>& Models() const
    {
        return m_models;
    }
    const boost::shared_ptr<TableResolver>& Resolver() const
    {
        return m_resolver;
    }

  private:
    std::wstring m_root;
    std::wstring m_media;
    std::string m_logs;
    std::wstring m_installiverseId;
    std::wstring m_productFolder;
    boost::shared_ptr<IInstallModelManager> m_models;
    boost::shared_ptr<TableResolver> m_resolver;
};

/// One run of the engine over the root, from the opening of the manifest to its closing:
/// the run context's product model property resolver over the current state, and the
/// DU cache below the root.
class TransactionRun
{
  public:
    explicit TransactionRun(const TransactionRoot& root);
    ~TransactionRun();
    TransactionRun(const TransactionRun&) = delete;
    TransactionRun& operator=(const TransactionRun&) = delete;

    /// A new transaction towards the target, whose DUs are cached first, as the driver
    /// does in Install and Upgrade mode.
    boost::shared_ptr<InstallTransactionRunner> NewRunner(const StateEntries& target,
                                                          InstallMode mode = InstallMode::Install,
                                                          bool skipDUSequences = false,
                                                          const std::set<RevisionedID>& repairDUs = {});

    /// The runner of the transaction an earlier run left (empty when there is none); a
    /// copy of it that skips the DU sequences when asked (the driver never makes one).
    boost::shared_ptr<InstallTransactionRunner> RecoveredRunner(bool skipDUSequences = false);

    /// Remembers the transaction and runs it: true when it was committed.
    bool Run(const boost::shared_ptr<InstallTransactionRunner>& runner);

  private:
    const TransactionRoot& m_root;

  public:
    boost::shared_ptr<InstallManifest> manifest;
    boost::shared_ptr<InstallData> runContext;
    boost::shared_ptr<IProcessedInstallState> current;
    boost::shared_ptr<FakeProgressMonitor> monitor;
};
} // namespace testsupport
