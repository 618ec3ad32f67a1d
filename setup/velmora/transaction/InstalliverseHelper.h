// The run's access to the two install manifests of an install root: opening them with
// the check of the installiverse id, schema conversion, the install states they record,
// and the rows and texts the engine exchanges with the manifest library.
#pragma once

#include "setuplib/DUID.h"
#include "velmora/manifest/ManifestRows.h"
#include "velmora/sequencing/ICachedPropertyBankProvider.h"
#include "velmora/states/InstallMode.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

class IInstallDelta;
class IInstallModelManager;
class IManifestDB;
class IProcessedInstallState;
class IPropertyAttributeProvider;
class IPropertyBank;
class IPropertyProvider;
class IStringResolver;
class InstallData;
class InstallEntry;

namespace InstallModel
{
class IProduct;
}

namespace InstalliverseHelper
{
/// The transaction left in progress in a current manifest.
struct TransactionSimpleInfo
{
    /// The decimal text of the transaction row's id.
    std::wstring transactionId;
    /// The product the transaction installs.
    RevisionedID productId;
    /// Who started it.
    std::wstring userName;
};
} // namespace InstalliverseHelper

/// The two manifests of one install root, held open for the run: the current manifest
/// "InstallManifest.sqlite", which records what is installed, and the working manifest
/// "WorkingManifest.sqlite", which holds the target state and the steps of the
/// transaction in progress. The driver opens it once (OpenInstallManifest) and shares it
/// with the transaction runner; it keeps both databases open until its last pointer goes.
///
/// Invariants:
///   1. Both manifests are set and came from SqliteManifest::GetSqliteManifest.
///   2. installDir ends with the native separator.
///   3. Once set, the cached working state never changes; the cached current state
///      changes only through GetCurrentInstallState(true).
///
/// Every operation that changes a manifest runs in one ManifestSavepoint named after
/// itself on that manifest. Failures of the manifest library pass to the caller as
/// ManifestAccessException; nothing here catches them. Used on the main thread.
///
/// It is the DU sequence executor's ICachedPropertyBankProvider: a resumed sequence
/// reads the property snapshots of the interrupted run through it. That one narrow
/// interface is its only base; nothing else of it is virtual.
class InstallManifest final : public ICachedPropertyBankProvider
{
  public:
    ~InstallManifest() override;
    InstallManifest(const InstallManifest&) = delete;
    InstallManifest& operator=(const InstallManifest&) = delete;

    /// Brings the current manifest's schema up to date, in the savepoint
    /// "ConvertToLatestSchema": false, with the library's Error line, for a manifest of a
    /// newer schema. The working manifest is not converted.
    bool ConvertToLatestSchema();

    /// The install state the current manifest records, with the DU revisions marked
    /// installed as its DUs (no dependency resolution) and a DU index built on first use.
    /// Kept and answered again until refresh asks for a new one. The state reads the
    /// manifest live; only its DU set and index are fixed when it is made.
    boost::shared_ptr<IProcessedInstallState> GetCurrentInstallState(bool refresh);

    /// The working manifest's install state resolved by GetProcessedInstallState, made on
    /// the first call and kept: ask for it only once the working manifest holds the
    /// target state. Its DUs are read where the target state CacheTargetInstallState
    /// wrote names their folders (the media, for a run that did not cache them), else in
    /// the install cache (a resumed transaction). Empty when the resolution refuses the
    /// state (and then made again at the next call).
    boost::shared_ptr<IProcessedInstallState> GetWorkingInstallState();

    /// A new set of the DU revisions whose rows in the current manifest are not marked
    /// uninstalled (installed not 0), each once in the identifier order.
    boost::shared_ptr<std::set<RevisionedID>> GetInstalledRevisionedIDs();

    /// Writes the target state's rows into the working manifest, which the caller has
    /// emptied, in the savepoint "CacheTargetInstallState": first the current state (the
    /// delta from the empty state), then the change from it to the target. Afterwards the
    /// working manifest records the target state as the current manifest would once the
    /// transaction commits; the target state is kept for the folders of its DUs
    /// (GetWorkingInstallState). A null target state fails the assertion
    /// "targetInstallState".
    void CacheTargetInstallState(const boost::shared_ptr<IProcessedInstallState>& targetInstallState);

    // ---- Transaction records ----
    //
    // What the two manifests record of a transaction, and the member that moves it on:
    //
    //   state          current manifest                   working manifest
    //   none           no last row with commit 0          empty
    //   registered     last row commit 0, its DU actions   target state, "pre-execute"
    //   step running   as registered                      last element done 0
    //   step finished  as registered                      last element done 1 (+ snapshot)
    //   committed      last row commit 1, target rows     empty
    //   abandoned      row and its DU actions removed     empty
    //
    //   none --RegisterCurrentTransaction--> registered
    //   registered, step finished --RegisterCurrentTransactionElement--> step running
    //   step running --CommitCurrentTransactionElement--> step finished
    //   registered, step finished --CommitCurrentTransaction--> committed
    //   registered, step running, step finished --AbandonCurrentTransaction--> abandoned
    //
    // Invariants the members assert:
    //   1. The transaction in progress is the last transaction row in the order added.
    //   2. The step in progress is the last transaction element in the order added.
    //   3. A DU both uninstalled and installed by one transaction has both its DU actions
    //      on one history row.
    //
    // Crash windows, each repaired by the next run: registration writes the working
    // manifest (target state, then the pre-execute snapshot, each one record) before the
    // transaction row, and commit and abandonment end the transaction row's record before
    // they empty the working manifest; a run cut off in between leaves working rows (the
    // snapshot's hidden values among them, in the owner-only file) without a transaction
    // in progress, until the next registration empties the working manifest again.
    //
    // Every record is flushed when it is made but one: a step's finish goes to the
    // working manifest's log unflushed, and the next record (a step's start, a switch to
    // rollback, a phase's snapshot, or any record of the current manifest) flushes it
    // first. A kill loses nothing; a power loss can lose that finish alone, and the next
    // run then finds the step running, as after a kill just before its finish: it runs
    // the step again (forward or in rollback).

    /// Registers a new transaction: empties the working manifest, writes the target state
    /// and the bank as the "pre-execute" snapshot of the phase into it, then, in the
    /// savepoint "RegisterCurrentTransaction" on the current manifest, adds the
    /// transaction row (stamped with the platform clock, commit 0) and one DU action per
    /// DU to uninstall ("Uninstall") and to install ("Install"), each on the DU's history
    /// row, and rewrites the inventory. Answers the new row's id as decimal text. A null
    /// delta fails "installDelta", null DU lists "dusToInstall" and "dusToUninstall".
    std::wstring RegisterCurrentTransaction(
        InstallMode mode, const RevisionedID& productId,
        const boost::shared_ptr<IProcessedInstallState>& targetInstallState,
        const boost::shared_ptr<IInstallDelta>& installDelta, const std::wstring& userName,
        const std::wstring& uiLanguage, const boost::shared_ptr<IPropertyBank>& propertyBank,
        const boost::shared_ptr<IStringResolver>& stringResolver, bool isInstall);

    /// Records that the step at the position starts, not done, in the savepoint
    /// "RegisterCurrentTransactionElement" on the working manifest.
    void RegisterCurrentTransactionElement(const std::wstring& position, bool isInstall, bool isForward);

    /// Marks the step in progress done, in the savepoint
    /// "CommitCurrentTransactionElement" on the working manifest, unflushed (see the
    /// crash windows above); a step that ran
    /// forward first files the bank as its snapshot under its position and phase. No
    /// step started fails "allTransElems->size() >= 1", a step already done
    /// "0 == currentTransElemOld.done", a null bank "propertyBank".
    void CommitCurrentTransactionElement(const boost::shared_ptr<IPropertyBank>& propertyBank);

    /// The step recorded last: true, with its position, phase, direction and whether it
    /// finished; false, the outputs untouched, when no step was recorded.
    bool GetLastTransactionElement(std::wstring& position, bool& isInstall, bool& isForward, bool& done);

    /// The transaction in progress: the last transaction row when it is not committed;
    /// empty when there is none.
    boost::shared_ptr<InstalliverseHelper::TransactionSimpleInfo> GetUncommittedTransaction();

    /// The repair DUs of the transaction (id as decimal text): those with both an
    /// install and an uninstall action, the action texts compared ignoring case. An
    /// action of any other text is logged as an Error and passed over.
    boost::shared_ptr<std::set<RevisionedID>> GetTransactionDUActions(const std::wstring& transactionId);

    /// Commits the transaction in progress, in the savepoint "CommitCurrentTransaction" on
    /// the current manifest: marks the last transaction row committed, applies the delta
    /// from the current to the working (target) state, and gives a core product's new
    /// install entry the product's full name. Then rewrites the inventory and empties the
    /// working manifest. No transaction row fails "!allTransactions->empty()", a null
    /// product model "productModel".
    void CommitCurrentTransaction(const boost::shared_ptr<IInstallDelta>& installDelta,
                                  const boost::shared_ptr<IStringResolver>& stringResolver,
                                  const boost::shared_ptr<InstallModel::IProduct>& productModel);

    /// Abandons the transaction in progress, in the savepoint "AbandonCurrentTransaction"
    /// on the current manifest: removes its row and its DU actions (history rows stay),
    /// then empties the working manifest. The inventory is not rewritten (it keeps the
    /// "In progress..." line until the next rewrite). No transaction row fails
    /// "!allTransactions->empty()", a committed one "lastTransaction.commit == 0".
    void AbandonCurrentTransaction(const boost::shared_ptr<IStringResolver>& stringResolver);

    // ---- Property snapshots of the transaction in progress (working manifest) ----

    /// A new bank of the snapshot filed under exactly this category for this phase: the
    /// working manifest's property rows of that category and phase in the order added,
    /// a later value of a name replacing an earlier one. Empty, never null, when there
    /// is none. Reads only the rows of that snapshot.
    boost::shared_ptr<IPropertyBank> GetCachedPropertyBank(const std::wstring& category,
                                                           bool isInstall) override;

    /// GetCachedPropertyBank("pre-execute", isInstall): the properties as they stood
    /// before the phase began.
    boost::shared_ptr<IPropertyBank> GetPreExecutePropertyBank(bool isInstall);

    /// Adds one property row per id of the bank (in the bank's order) under the
    /// category and phase to the manifest, in the savepoint "CacheProperties"; rows are
    /// only ever added. A null bank fails the assertion "propertyBank", a null manifest
    /// "manifest". Hidden values are stored too: a resumed run needs them, and the
    /// working manifest is owner-only and emptied when its transaction ends.
    void CacheProperties(const boost::shared_ptr<IPropertyBank>& propertyBank, const std::wstring& category,
                         bool isInstall, const boost::shared_ptr<IManifestDB>& manifest);

    /// Files the bank as the "pre-execute" snapshot of the phase in the working
    /// manifest, in the savepoint "CachePreExecuteProperties".
    void CachePreExecuteProperties(const boost::shared_ptr<IPropertyBank>& propertyBank, bool isInstall);

    // ---- DU properties of installed DUs (current manifest) ----

    /// The DU properties the current manifest keeps, as a bank of qualified ids (DU id,
    /// "$", name). duIds chooses the DUs: a null pointer means every DU, an empty set
    /// none. A kept "setup.core.prime-4.0-core$InstallNeedsReboot" reads "false"
    /// (ForceInstallNeedsRebootToFalse): a restart a past run needed is behind us.
    boost::shared_ptr<IPropertyProvider> GetDUPropertyBank(const boost::shared_ptr<std::set<RefID>>& duIds);

    /// Removes every DU property row of the DU, in the savepoint "RemoveDUProperties".
    /// An empty DU id fails an assertion (its pattern would match every DU).
    void RemoveDUProperties(const RefID& duId);

    /// Keeps the DU properties of the bank for the next runs, in the savepoint
    /// "UpdateDUProperties" on the current manifest (Info "** CACHING PROPERTIES..."):
    /// first the rows of each DU to uninstall that leaves the target state altogether
    /// are removed (a DU that stays at another revision or object model keeps them),
    /// then each property CollectDUPropertiesToCache keeps is updated in place or
    /// added. No hidden value is stored: a property hidden by its DU's declaration or,
    /// through attributeProvider, by the product's reference to it is left out. Null
    /// arguments fail the assertions "propBank", "dusToUninstall",
    /// "targetProcessedInstallState" and "attributeProvider".
    void UpdateDUProperties(const boost::shared_ptr<IPropertyBank>& propBank,
                            const boost::shared_ptr<std::vector<RevisionedID>>& dusToUninstall,
                            const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState,
                            const boost::shared_ptr<IPropertyAttributeProvider>& attributeProvider);

    // ---- The inventory file ----

    /// Rewrites "InstallData/inventory.txt" from the working install state: one line
    /// per enabled install entry whose id holds "-core-" (name, revision, language
    /// packs, patch instances) and an "In progress..." line for the product of the
    /// last transaction of the current manifest while it is not committed. The file is
    /// informational: what cannot be read or written is logged and the caller goes on.
    /// Null arguments fail the assertions "stringResolver" and "modelManager".
    void UpdateInventoryFile(const boost::shared_ptr<IStringResolver>& stringResolver,
                             const boost::shared_ptr<IInstallModelManager>& modelManager);

    /// The current manifest (InstallManifest.sqlite).
    const boost::shared_ptr<IManifestDB>& GetCurrentManifest() const
    {
        return m_currentManifest;
    }
    /// The working manifest (WorkingManifest.sqlite).
    const boost::shared_ptr<IManifestDB>& GetWorkingManifest() const
    {
        return m_workingManifest;
    }
    /// The install root, ending with the native separator.
    const std::wstring& GetInstallDir() const
    {
        return m_installDir;
    }
    bool IsDebugMode() const
    {
        return m_debugMode;
    }

    void CheckInvariants() const;

  private:
    /// The file name a savepoint on one of the two manifests names in its record line.
    std::wstring FileNameOf(const boost::shared_ptr<IManifestDB>& manifest) const;

    friend boost::shared_ptr<InstallManifest> OpenInstallManifest(
        const std::wstring&, const boost::shared_ptr<InstallData>&,
        const boost::shared_ptr<IInstallModelManager>&, const std::wstring&, bool&, bool);

    InstallManifest(const boost::shared_ptr<IManifestDB>& currentManifest,
                    const boost::shared_ptr<IManifestDB>& workingManifest,
                    const boost::shared_ptr<IInstallModelManager>& installModelManager,
                    const std::wstring& installDir, bool debugMode);

    boost::shared_ptr<IManifestDB> m_currentManifest;
    boost::shared_ptr<IManifestDB> m_workingManifest;
    boost::shared_ptr<IProcessedInstallState> m_currentInstallState;
    boost::shared_ptr<IProcessedInstallState> m_workingInstallState;
    /// The target state last written into the working manifest: where its DUs lie.
    boost::shared_ptr<IProcessedInstallState> m_targetDUFolders;
    boost::shared_ptr<IInstallModelManager> m_installModelManager;
    std::wstring m_installDir;
    bool m_debugMode;
};

/// Opens both manifests of the install root (created when missing, with the given
/// installiverse id) and checks that both answer that id. manifestExisted tells whether
/// the current manifest's file was there before anything was opened. Empty on failure:
/// a manifest that cannot be opened (Error "Could not open manifest at: " or "Could not
/// open working manifest at: " and the path), or a manifest of another installiverse id
/// (an error message through the run's message dialog provider and string resolver).
/// installDir is the install root; a missing trailing separator is added.
boost::shared_ptr<InstallManifest> OpenInstallManifest(
    const std::wstring& installDir, const boost::shared_ptr<InstallData>& installData,
    const boost::shared_ptr<IInstallModelManager>& installModelManager, const std::wstring& installiverseId,
    bool& manifestExisted, bool debugMode);

/// Closes the connections to both manifest files of the install root (every handle on a
/// file shares one), so the files may be deleted or copied by name. A missing file is
/// skipped; nothing else is reported.
void CloseInstallManifests(const std::wstring& installDir);

/// A pattern and a new row of the revision: id -1, the five components, installed -1.
ManifestDURecord ToManifestDURecord(const RevisionedID& revisionedId);

/// The row of the install entry: id -1, its id, type text, product DU id text, OEM text
/// and short name (the display name).
ManifestEntryRecord ToManifestEntryRecord(const InstallEntry& installEntry);

/// Less-than of ResolvedID texts in the identifier order (A-Z folded).
struct ResolvedIDTextLess
{
    bool operator()(const std::wstring& left, const std::wstring& right) const noexcept
    {
        return CompareIdStrings(left, right) < 0;
    }
};

/// The DU revisions of a state by the text of their ResolvedID.
typedef std::map<std::wstring, RevisionedID, ResolvedIDTextLess> ResolvedIDRevisionMap;

/// Each revisioned DU id of the state under the text of its ResolvedID (one revision
/// per DU in a processed state; should two share one, the later in identifier order
/// stays). A null state fails the assertion "processedInstallState".
ResolvedIDRevisionMap MapResolvedIDsToRevisions(
    const boost::shared_ptr<IProcessedInstallState>& processedInstallState);

/// "Install", "Uninstall", "Maintenance", "Repair", "Modify", "Upgrade"; "Unknown" for
/// Unknown and every value out of range.
std::string InstallModeToString(InstallMode mode);

/// "Install" for 0, "Uninstall" for 1, "unknown" for any other value.
std::string DUActionTypeToString(int actionType);
