/*
 * Manages the two manifest databases of an install root: the current one, which tells what is
 * installed, and the working one, which holds the target of a transaction in progress.
 * OpenInstallManifest opens both, compares their installiverse ids, empties leftover working rows
 * and only then makes the InstallManifest. CacheTargetInstallState writes the target into the
 * working manifest, and the two state getters turn the databases back into processed states, which
 * they keep for later calls. The free functions at the end convert ids, entries and enum values
 * into the form the manifest stores.
 */
#include "velmora/transaction/InstalliverseHelper.h"

#include "PocoWrapper/File.h"
#include "model/DUMapIndex.h"
#include "model/IInstallDelta.h"
#include "model/IInstallModelManager.h"
#include "model/IProcessedInstallState.h"
#include "model/InstallEntry.h"
#include "platform/InstallLog.h"
#include "properties/InstallData.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/StringUtils.h"
#include "ui/MessageDialogHelper.h"
#include "velmora/manifest/CurrentInstallState.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/states/EmptyInstallState.h"
#include "velmora/states/FeatureUtil.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/InstallStateMigrator.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/transaction/ManifestSavepoint.h"
#include "velmora/transaction/ManifestUpdate.h"
#include "velmora/transaction/detail/WorkingManifest.h"

#include <boost/make_shared.hpp>
#include <mutex>
#include <vector>

namespace
{
const wchar_t* const ConflictingIdTitle = L"#InternalError.title#";
const wchar_t* const ConflictingIdMessage =
    L"You may not install to this location, as it contains a manifest with a conflicting installiverse id.\n"
    L"This should have been caught in the InstallDir validator.";

/// The current manifest's install state as a processed one: its DUs are exactly the
/// revisions marked installed, and their models are read from their folders in the
/// install cache the first time the index is asked for.
class CurrentProcessedInstallState final : public IProcessedInstallState
{
  public:
    // Copies the id set, so a later change to the caller's set cannot make this state disagree
    // with the index built from it.
    CurrentProcessedInstallState(const boost::shared_ptr<IInstallState>& installState,
                                 const boost::shared_ptr<std::set<RevisionedID>>& revisionedDUIds,
                                 const boost::shared_ptr<IInstallModelManager>& installModelManager)
        : m_installState(installState),
          m_revisionedDUIds(boost::make_shared<std::set<RevisionedID>>(*revisionedDUIds)),
          m_installModelManager(installModelManager)
    {
    }

    boost::shared_ptr<std::vector<InstallEntry>> GetEnabledInstallEntries() const override
    {
        return m_installState->GetEnabledInstallEntries();
    }
    boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const override
    {
        return m_installState->GetDisabledInstallEntries();
    }
    boost::shared_ptr<std::vector<std::wstring>> GetInstances(
        const std::wstring& installEntryId) const override
    {
        return m_installState->GetInstances(installEntryId);
    }
    boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> GetInstallEntryDUHaveInfos(
        const ResolvedID& duId) const override
    {
        return m_installState->GetInstallEntryDUHaveInfos(duId);
    }
    boost::shared_ptr<std::vector<RevisionedID>> GetDUsForInstallEntry(
        const std::wstring& installEntryId) const override
    {
        return m_installState->GetDUsForInstallEntry(installEntryId);
    }
    std::wstring GetDUFolder(const RevisionedID& duId) const override
    {
        return m_installState->GetDUFolder(duId);
    }

    boost::shared_ptr<std::set<RevisionedID>> GetRevisionedDUIds() const override
    {
        // Hands out a fresh copy; a caller may alter it without touching the set that GetDUIndex
        // walks.
        return boost::make_shared<std::set<RevisionedID>>(*m_revisionedDUIds);
    }

    /// Built once, under one lock shared by every such state of the process: reading the
    /// models goes through the model manager, which serves one thread at a time.
    boost::shared_ptr<InstallModel::IDUIndex> GetDUIndex() const override
    {
        // Held for the whole build, model reading included. std::mutex is not recursive, so
        // nothing called from here may ask a state of this class for its index on the same thread.
        std::lock_guard<std::mutex> lock(IndexMutex());
        if (!m_duIndex)
        {
            // Filled as a local and stored in m_duIndex only when complete. If reading a model
            // throws, the member stays null and the next call starts again instead of returning
            // half an index.
            const auto index = boost::make_shared<InstallModel::DUMapIndex>();
            for (const RevisionedID& id : *m_revisionedDUIds)
            {
                // The manifest's state answers "" for a revision it has no row of and for
                // an id that would name a folder outside the install cache.
                const std::wstring folder = m_installState->GetDUFolder(id);
                if (folder.empty())
                    continue;
                // The folder is registered before the model is read, so a DU whose model comes
                // back null still has its root folder in the index, though no DU entry.
                index->setDURootFolder(id, folder);
                const boost::shared_ptr<InstallModel::IDeploymentUnit> du =
                    m_installModelManager->GetDUModelForFolder(folder, true);
                if (du)
                    index->AddDU(du);
            }
            m_duIndex = index;
        }
        return m_duIndex;
    }

  private:
    static std::mutex& IndexMutex()
    {
        // A function-local static is initialised once, even when several threads arrive together,
        // and is shared by all objects of the class.
        static std::mutex mutex;
        return mutex;
    }

    const boost::shared_ptr<IInstallState> m_installState;
    const boost::shared_ptr<std::set<RevisionedID>> m_revisionedDUIds;
    // Mutable because the const GetDUIndex fills it on first use; read and written only under
    // IndexMutex.
    mutable boost::shared_ptr<InstallModel::IDUIndex> m_duIndex;
    const boost::shared_ptr<IInstallModelManager> m_installModelManager;
};

/// Shows the message that the install root belongs to another installiverse.
void ReportConflictingInstalliverseId(const boost::shared_ptr<InstallData>& installData)
{
    VELMORA_ASSERT(installData);
    ShowErrorMessage(installData->GetMessageDialogProvider(), installData->GetStringResolver(),
                     ConflictingIdTitle, ConflictingIdMessage);
}

/// True when the manifest answers the id, compared exactly.
bool HasInstalliverseId(IManifestDB& manifest, const std::wstring& installiverseId)
{
    return manifest.GetInstalliverseId() == installiverseId;
}
} // namespace

InstallManifest::InstallManifest(const boost::shared_ptr<IManifestDB>& currentManifest,
                                 const boost::shared_ptr<IManifestDB>& workingManifest,
                                 const boost::shared_ptr<IInstallModelManager>& installModelManager,
                                 const std::wstring& installDir, bool debugMode)
    : m_currentManifest(currentManifest), m_workingManifest(workingManifest),
      m_installModelManager(installModelManager), m_installDir(installDir), m_debugMode(debugMode)
{
    VELMORA_CHECK_INVARIANTS(*this);
}

InstallManifest::~InstallManifest() = default;

void InstallManifest::CheckInvariants() const
{
    VELMORA_ASSERT_MSG(m_currentManifest && m_workingManifest,
                       L"An install manifest lacks one of its databases.");
    // The root is handed as it is to helpers such as GetInstallCacheFolder, so the separator has
    // to be there already; OpenInstallManifest adds it.
    VELMORA_ASSERT_MSG(HasTrailingBackslash(m_installDir),
                       L"The install root does not end with a separator.");
}

bool InstallManifest::ConvertToLatestSchema()
{
    VELMORA_ASSERT_AS(m_currentManifest, "currentManifest", L"");
    // Release is reached only when the conversion returns. An exception leaves the function with
    // the savepoint destroyed unreleased.
    ManifestSavepoint savepoint(L"ConvertToLatestSchema", m_currentManifest, InstallManifestFileName);
    const bool converted = m_currentManifest->ConvertToLatestSchema();
    savepoint.Release();
    return converted;
}

boost::shared_ptr<IProcessedInstallState> InstallManifest::GetCurrentInstallState(bool refresh)
{
    // A refresh replaces the kept state rather than altering it, so a caller still holding the
    // earlier pointer keeps the earlier snapshot.
    if (!m_currentInstallState || refresh)
    {
        const boost::shared_ptr<IInstallState> installState = CurrentInstallState::GetCurrentInstallState(
            m_currentManifest, GetInstallCacheFolder(m_installDir));
        // The folders and entries come from installState, while the set of DUs comes from the
        // installed marks of the same manifest; a row that exists but is marked 0 is not part of
        // the state.
        m_currentInstallState = boost::make_shared<CurrentProcessedInstallState>(
            installState, GetInstalledRevisionedIDs(), m_installModelManager);
    }
    return m_currentInstallState;
}

boost::shared_ptr<IProcessedInstallState> InstallManifest::GetWorkingInstallState()
{
    // Built on the first call from what the working manifest and m_targetDUFolders hold at that
    // moment. There is no refresh argument, so the target has to be cached before the first call.
    if (!m_workingInstallState)
    {
        boost::shared_ptr<IInstallState> installState = CurrentInstallState::GetCurrentInstallState(
            m_workingManifest, GetInstallCacheFolder(m_installDir));
        // The run's DUs lie where its target state says: in the DU cache once they are
        // cached, still on the media when the run did not cache them.
        if (m_targetDUFolders)
            installState = InstallStateMigrator::TakeDUFoldersFrom(installState, m_targetDUFolders);
        m_workingInstallState = GetProcessedInstallState(installState, m_installModelManager, m_debugMode);
    }
    return m_workingInstallState;
}

boost::shared_ptr<std::set<RevisionedID>> InstallManifest::GetInstalledRevisionedIDs()
{
    const boost::shared_ptr<std::vector<ManifestDURecord>> rows = m_currentManifest->GetAllDURecords();
    const auto installed = boost::make_shared<std::vector<RevisionedID>>();
    installed->reserve(rows->size());
    // Any nonzero mark counts as installed. Rows marked 1, 0 and 1 yield two ids.
    for (const ManifestDURecord& row : *rows)
        if (row.installed != 0)
            installed->emplace_back(row.coreID, row.version, row.locale, row.objectModel, row.revision);
    return CollectRevisionedIDs(installed);
}

void InstallManifest::CacheTargetInstallState(
    const boost::shared_ptr<IProcessedInstallState>& targetInstallState)
{
    VELMORA_ASSERT(targetInstallState);
    // One savepoint spans both updates and is released after the second, so the working manifest
    // is not left accepted with only the current state's rows in it.
    ManifestSavepoint savepoint(L"CacheTargetInstallState", m_workingManifest, WorkingManifestFileName);
    const boost::shared_ptr<IProcessedInstallState> currentInstallState = GetCurrentInstallState(false);
    VELMORA_ASSERT(currentInstallState);

    const boost::shared_ptr<IProcessedInstallState> emptyState =
        EmptyInstallState::GetEmptyProcessedInstallState();
    // Empty for both deltas: the rows to write follow from the difference between two states, and
    // a repair changes neither of them.
    const auto noRepairDUs = boost::make_shared<std::set<RevisionedID>>();
    // Going from the empty state to the current one makes every current DU an addition, which
    // copies the current state into the working manifest.
    const boost::shared_ptr<IInstallDelta> fillDelta =
        CalculateDelta(emptyState, currentInstallState, noRepairDUs, m_debugMode);
    const boost::shared_ptr<IInstallDelta> changeDelta =
        CalculateDelta(currentInstallState, targetInstallState, noRepairDUs, m_debugMode);

    // The order matters, since the second update changes rows the first has written. With A and B
    // installed and B and C as target, the first adds A and B, the second removes A and adds C,
    // leaving B and C.
    UpdateManifest(fillDelta, m_workingManifest, emptyState, currentInstallState);
    UpdateManifest(changeDelta, m_workingManifest, currentInstallState, targetInstallState);
    savepoint.Release();
    // Set only after the release, so a write that throws does not leave folders of a target that
    // was never stored.
    m_targetDUFolders = targetInstallState;
}

boost::shared_ptr<InstallManifest> OpenInstallManifest(
    const std::wstring& installDir, const boost::shared_ptr<InstallData>& installData,
    const boost::shared_ptr<IInstallModelManager>& installModelManager, const std::wstring& installiverseId,
    bool& manifestExisted, bool debugMode)
{
    // Normalised once, because both manifest paths are made from it and the InstallManifest
    // constructor insists on the trailing separator.
    const std::wstring root = AddTrailingBackslash(installDir);
    const std::wstring currentPath = GetManifestPath(root);
    // Must be asked before the open below, which creates a missing file and would make the answer
    // true every time. The caller gets the value even when the function later returns empty.
    manifestExisted = PocoWrapper::File(currentPath).exists();

    const boost::shared_ptr<IManifestDB> currentManifest =
        SqliteManifest::GetSqliteManifest(currentPath, SqliteManifest::OpenOrCreate, installiverseId);
    if (!currentManifest)
    {
        InstallLog::Error(L"Could not open manifest at: " + currentPath);
        return boost::shared_ptr<InstallManifest>();
    }
    const std::wstring workingPath = GetWorkingManifestPath(root);
    const boost::shared_ptr<IManifestDB> workingManifest =
        SqliteManifest::GetSqliteManifest(workingPath, SqliteManifest::OpenOrCreate, installiverseId);
    if (!workingManifest)
    {
        InstallLog::Error(L"Could not open working manifest at: " + workingPath);
        return boost::shared_ptr<InstallManifest>();
    }

    // The id passed to the open calls does not settle the matter for a file that already existed,
    // so both databases are asked what they hold. A mismatch in either one refuses the location.
    if (!HasInstalliverseId(*currentManifest, installiverseId) ||
        !HasInstalliverseId(*workingManifest, installiverseId))
    {
        ReportConflictingInstalliverseId(installData);
        return boost::shared_ptr<InstallManifest>();
    }
    // Comes after the id check, so the working rows of a different installiverse are never
    // emptied.
    detail::EmptyEndedTransactionsWorkingManifest(*currentManifest, *workingManifest);
    return boost::shared_ptr<InstallManifest>(
        new InstallManifest(currentManifest, workingManifest, installModelManager, root, debugMode));
}

namespace detail
{
void ClearWorkingManifest(IManifestDB& workingManifest)
{
    const int attempts = 3;
    // The loop has no end condition of its own; it ends by the return or by the rethrow. Failures
    // on attempts 1 and 2 are logged and retried at once, and a failure on attempt 3 reaches the
    // caller as the original exception. Other exception types are not retried.
    for (int attempt = 1;; ++attempt)
    {
        try
        {
            workingManifest.Clear();
            return;
        }
        catch (const ManifestAccessException& exception)
        {
            if (attempt == attempts)
                throw;
            InstallLog::Warn(L"Could not empty the working manifest (" + exception.getErrorMessage() +
                             L"); trying again.");
        }
    }
}

bool EmptyEndedTransactionsWorkingManifest(IManifestDB& currentManifest, IManifestDB& workingManifest)
{
    // Used as a search pattern, with only the commit mark set here. A match means a transaction is
    // still in progress, so its working rows are the target a recovery needs and must stay.
    ManifestDUTransaction uncommitted;
    uncommitted.commit = 0;
    if (!currentManifest.FindTransactions(uncommitted)->empty())
        return false;
    // All four kinds of rows must be absent to count as empty; then nothing is logged or cleared,
    // and false tells the caller that nothing was done.
    if (workingManifest.GetAllProperties()->empty() && workingManifest.GetAllInstallEntries()->empty() &&
        workingManifest.GetAllDURecords()->empty() && workingManifest.GetAllTransactionElements()->empty())
        return false;
    InstallLog::Info(L"The working manifest still holds the rows of a transaction that is no longer in "
                     L"progress; emptying it.");
    ClearWorkingManifest(workingManifest);
    return true;
}
} // namespace detail

void CloseInstallManifests(const std::wstring& installDir)
{
    const std::wstring root = AddTrailingBackslash(installDir);
    // The two files are handled independently: a missing one is passed over and the other is still
    // closed.
    for (const std::wstring& path : {GetManifestPath(root), GetWorkingManifestPath(root)})
    {
        // A file that is not there has no connection to close; opening it would only log
        // an Error line.
        if (!PocoWrapper::File(path).exists())
            continue;
        // OpenExisting rather than OpenOrCreate, so that closing cannot bring a manifest into
        // being if the file vanished after the check above.
        const boost::shared_ptr<IManifestDB> manifest =
            SqliteManifest::GetSqliteManifest(path, SqliteManifest::OpenExisting, std::wstring());
        if (manifest)
            manifest->Close();
    }
}

ManifestDURecord ToManifestDURecord(const RevisionedID& revisionedId)
{
    ManifestDURecord row;
    // A RevisionedID carries neither a row id nor an installed mark, so both get -1. Set the mark
    // before storing such a row: GetInstalledRevisionedIDs takes any nonzero value, -1 included,
    // as installed.
    row.id = -1;
    row.coreID = revisionedId.CoreID();
    row.version = revisionedId.Version();
    row.locale = revisionedId.Locale();
    row.objectModel = revisionedId.ObjectModel();
    row.revision = revisionedId.Revision();
    row.installed = -1;
    return row;
}

ManifestEntryRecord ToManifestEntryRecord(const InstallEntry& installEntry)
{
    ManifestEntryRecord row;
    // The numeric row id is unknown here and is not the entry's own id, which goes into entryId as
    // text.
    row.id = -1;
    row.entryId = installEntry.GetId();
    row.entryType = InstallEntryTypeToString(installEntry.GetType());
    row.productDUId = installEntry.GetProductId().Text();
    row.oem = installEntry.GetOEM();
    row.displayName = installEntry.GetShortName();
    return row;
}

ResolvedIDRevisionMap MapResolvedIDsToRevisions(
    const boost::shared_ptr<IProcessedInstallState>& processedInstallState)
{
    VELMORA_ASSERT(processedInstallState);
    ResolvedIDRevisionMap revisions;
    // Kept in a local because the getter may return a fresh copy, as CurrentProcessedInstallState
    // does; looping over the dereferenced temporary would walk a set already destroyed.
    const boost::shared_ptr<std::set<RevisionedID>> ids = processedInstallState->GetRevisionedDUIds();
    for (const RevisionedID& id : *ids)
        revisions[id.GetResolvedID().Text()] = id;
    return revisions;
}

std::string InstallModeToString(InstallMode mode)
{
    // There is no default label, which lets a compiler warn when an enumerator is added without a
    // name here; values outside the enumeration fall through to the return at the end.
    switch (mode)
    {
    case InstallMode::Install:
        return "Install";
    case InstallMode::Uninstall:
        return "Uninstall";
    case InstallMode::Maintenance:
        return "Maintenance";
    case InstallMode::Repair:
        return "Repair";
    case InstallMode::Modify:
        return "Modify";
    case InstallMode::Upgrade:
        return "Upgrade";
    case InstallMode::Unknown:
        return "Unknown";
    }
    // A stored mode may hold any 32-bit value.
    return "Unknown";
}

std::string DUActionTypeToString(int actionType)
{
    switch (actionType)
    {
    case 0:
        return "Install";
    case 1:
        return "Uninstall";
    // The fallback is lower case, unlike the "Unknown" of InstallModeToString, which matters to
    // code that compares the text.
    default:
        return "unknown";
    }
}
