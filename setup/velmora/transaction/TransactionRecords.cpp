#include "velmora/transaction/InstalliverseHelper.h"

// The transaction members of InstallManifest: registering a transaction and its steps,
// committing and abandoning it, and reading back what an interrupted run left.
#include "PocoWrapper/String.h"
#include "model/IInstallDelta.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "model/InstallEntry.h"
#include "platform/Clock.h"
#include "platform/InstallLog.h"
#include "properties/IPropertyBank.h"
#include "properties/IStringResolver.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/manifest/ManifestUtil.h"
#include "velmora/states/InstallStateUtil.h"
#include "velmora/transaction/ManifestSavepoint.h"
#include "velmora/transaction/ManifestUpdate.h"
#include "velmora/transaction/detail/WorkingManifest.h"

#include <boost/make_shared.hpp>
#include <cstdint>

namespace
{
const wchar_t* const ProductNameId = L"#product.fullproductname#";
const int InstallAction = 0;
const int UninstallAction = 1;

/// The row's time: seconds since 1970 UTC, the low 32 bits as the row keeps them.
std::int32_t RowTime()
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Platform::GetClock()->Now()));
}

std::wstring IdText(std::int32_t id)
{
    return std::to_wstring(id);
}

/// Adds the DU action of the transaction on the DU's history row (made when the DU has
/// none yet, so a DU both uninstalled and installed shares one).
void RecordDUAction(const boost::shared_ptr<IManifestDB>& manifest, std::int32_t transactionId,
                    const RevisionedID& du, int actionType)
{
    const ManifestHistoryDU history = ManifestUtil::AddOrReplaceAndRetrieve(
        manifest, ManifestHistoryDU{-1, du.CoreID(), du.Version(), du.Locale(), du.ObjectModel(),
                                    du.Revision(), L"unused"});
    manifest->AddDUAction(
        ManifestDUAction{transactionId, history.id, ToWideString(DUActionTypeToString(actionType))});
}

/// The install entry of the working state that the product brings and the current state
/// lacks: the first entry, enabled ones first, of the product's DU; none when the
/// product's revision is installed already or is not in the working state.
std::vector<InstallEntry> FindNewProductEntries(const InstallModel::IProduct& product,
                                                const IProcessedInstallState& currentState,
                                                const IProcessedInstallState& workingState)
{
    const RevisionedID productId = product.getId();
    const std::wstring productDUId = productId.GetResolvedID().Text();
    std::vector<InstallEntry> found;
    for (const auto& entries :
         {workingState.GetEnabledInstallEntries(), workingState.GetDisabledInstallEntries()})
    {
        for (const InstallEntry& entry : *entries)
        {
            if (entry.GetProductId().Text() == productDUId)
            {
                found.push_back(entry);
                break;
            }
        }
        if (!found.empty())
            break;
    }
    if (found.empty() || currentState.GetRevisionedDUIds()->count(productId) != 0 ||
        workingState.GetRevisionedDUIds()->count(productId) == 0)
        return std::vector<InstallEntry>();
    return found;
}
} // namespace

std::wstring InstallManifest::RegisterCurrentTransaction(
    InstallMode mode, const RevisionedID& productId,
    const boost::shared_ptr<IProcessedInstallState>& targetInstallState,
    const boost::shared_ptr<IInstallDelta>& installDelta, const std::wstring& userName,
    const std::wstring& uiLanguage, const boost::shared_ptr<IPropertyBank>& propertyBank,
    const boost::shared_ptr<IStringResolver>& stringResolver, bool isInstall)
{
    VELMORA_ASSERT(installDelta);
    // Each of these is its own record on the working manifest. A crash before the
    // transaction row below is committed leaves no transaction in progress; the next
    // registration empties the working manifest again.
    m_workingManifest->Clear();
    try
    {
        CacheTargetInstallState(targetInstallState);
        CachePreExecuteProperties(propertyBank, isInstall);

        ManifestSavepoint savepoint(L"RegisterCurrentTransaction", m_currentManifest,
                                    InstallManifestFileName);
        const boost::shared_ptr<std::vector<RevisionedID>> dusToInstall = installDelta->GetDUsToInstall();
        const boost::shared_ptr<std::vector<RevisionedID>> dusToUninstall = installDelta->GetDUsToUninstall();
        VELMORA_ASSERT(dusToInstall);
        VELMORA_ASSERT(dusToUninstall);

        const ManifestDUTransaction transaction = ManifestUtil::AddAndRetrieve(
            m_currentManifest, ManifestDUTransaction{-1, RowTime(), ToWideString(InstallModeToString(mode)),
                                                     productId.Text(), userName, uiLanguage, 0});
        for (const RevisionedID& du : *dusToUninstall)
            RecordDUAction(m_currentManifest, transaction.id, du, UninstallAction);
        for (const RevisionedID& du : *dusToInstall)
            RecordDUAction(m_currentManifest, transaction.id, du, InstallAction);

        UpdateInventoryFile(stringResolver, m_installModelManager);
        savepoint.Release();
        return transaction.id == -1 ? std::wstring() : IdText(transaction.id);
    }
    catch (const ManifestAccessException&)
    {
        // Nothing is registered (the savepoint has rolled back): the snapshots, hidden
        // values among them, belong to no transaction and go now rather than at the next
        // opening of the manifests.
        try
        {
            detail::ClearWorkingManifest(*m_workingManifest);
        }
        catch (const ManifestAccessException& clearing)
        {
            InstallLog::Error(
                L"Could not empty the working manifest of a transaction that was not registered: " +
                clearing.getErrorMessage());
        }
        throw;
    }
}

void InstallManifest::RegisterCurrentTransactionElement(const std::wstring& position, bool isInstall,
                                                        bool isForward)
{
    ManifestSavepoint savepoint(L"RegisterCurrentTransactionElement", m_workingManifest,
                                WorkingManifestFileName);
    m_workingManifest->AddTransactionElement(
        ManifestTransactionElement{position, isInstall ? 1 : 0, isForward ? 1 : 0, 0, 1});
    savepoint.Release();
}

void InstallManifest::CommitCurrentTransactionElement(const boost::shared_ptr<IPropertyBank>& propertyBank)
{
    VELMORA_ASSERT(propertyBank);
    // The finish of a step is not flushed on its own: the next record flushes it first
    // (ManifestSavepoint). A power loss that takes it leaves the step running, which the
    // resumed run repeats as after a kill just before this record.
    ManifestSavepoint savepoint(L"CommitCurrentTransactionElement", m_workingManifest,
                                WorkingManifestFileName, RecordFlush::WithNextRecord);
    // Only the last step is read: a long sequence records thousands.
    ManifestTransactionElement currentTransElemOld;
    VELMORA_ASSERT_AS(m_workingManifest->GetLastTransactionElementRow(currentTransElemOld),
                      "allTransElems->size() >= 1", L"A step was finished that was never started.");
    VELMORA_ASSERT_MSG(0 == currentTransElemOld.done,
                       L"The step at " + currentTransElemOld.position + L" was finished already.");

    // A step that ran backwards undid what its forward run cached; nothing to keep.
    if (currentTransElemOld.isForward > 0)
        CacheProperties(propertyBank, currentTransElemOld.position, currentTransElemOld.isInstall > 0,
                        m_workingManifest);
    ManifestTransactionElement currentTransElemNew = currentTransElemOld;
    currentTransElemNew.done = 1;
    m_workingManifest->UpdateTransactionElement(currentTransElemOld, currentTransElemNew);
    savepoint.Release();
}

bool InstallManifest::GetLastTransactionElement(std::wstring& position, bool& isInstall, bool& isForward,
                                                bool& done)
{
    ManifestTransactionElement last;
    if (!m_workingManifest->GetLastTransactionElementRow(last))
        return false;
    position = last.position;
    isInstall = last.isInstall == 1;
    isForward = last.isForward == 1;
    done = last.done == 1;
    return true;
}

boost::shared_ptr<InstalliverseHelper::TransactionSimpleInfo> InstallManifest::GetUncommittedTransaction()
{
    const boost::shared_ptr<std::vector<ManifestDUTransaction>> transactions =
        m_currentManifest->GetAllTransactions();
    if (transactions->empty() || transactions->back().commit == 1)
        return boost::shared_ptr<InstalliverseHelper::TransactionSimpleInfo>();
    const ManifestDUTransaction& last = transactions->back();
    return boost::make_shared<InstalliverseHelper::TransactionSimpleInfo>(
        InstalliverseHelper::TransactionSimpleInfo{IdText(last.id), RevisionedID(last.productId),
                                                   last.userName});
}

boost::shared_ptr<std::set<RevisionedID>> InstallManifest::GetTransactionDUActions(
    const std::wstring& transactionId)
{
    const std::wstring installText = PocoWrapper::toLower(ToWideString(DUActionTypeToString(InstallAction)));
    const std::wstring uninstallText =
        PocoWrapper::toLower(ToWideString(DUActionTypeToString(UninstallAction)));

    std::set<std::int32_t> installed;
    std::set<std::int32_t> uninstalled;
    const boost::shared_ptr<std::vector<ManifestDUAction>> actions = m_currentManifest->GetAllDUActions();
    for (const ManifestDUAction& action : *actions)
    {
        if (IdText(action.transactionId) != transactionId)
            continue;
        const std::wstring text = PocoWrapper::toLower(action.action);
        if (text == installText)
            installed.insert(action.historyDuId);
        else if (text == uninstallText)
            uninstalled.insert(action.historyDuId);
        else
            InstallLog::Error(
                L"Unrecognized action type in DUAction table.  Expecting Install or Uninstall, got: " +
                action.action);
    }

    const auto repairDUs = boost::make_shared<std::set<RevisionedID>>();
    std::set<std::int32_t> repairIds;
    for (const std::int32_t id : installed)
    {
        if (uninstalled.count(id) != 0)
            repairIds.insert(id);
    }
    if (repairIds.empty())
        return repairDUs;
    const boost::shared_ptr<std::vector<ManifestHistoryDU>> history = m_currentManifest->GetAllHistoryDUs();
    for (const ManifestHistoryDU& row : *history)
    {
        if (repairIds.count(row.id) != 0)
            repairDUs->insert(
                RevisionedID(row.coreID, row.version, row.locale, row.objectModel, row.revision));
    }
    return repairDUs;
}

void InstallManifest::CommitCurrentTransaction(const boost::shared_ptr<IInstallDelta>& installDelta,
                                               const boost::shared_ptr<IStringResolver>& stringResolver,
                                               const boost::shared_ptr<InstallModel::IProduct>& productModel)
{
    VELMORA_ASSERT(productModel);
    const boost::shared_ptr<IProcessedInstallState> currentState = GetCurrentInstallState(false);
    const boost::shared_ptr<IProcessedInstallState> workingState = GetWorkingInstallState();

    ManifestSavepoint savepoint(L"CommitCurrentTransaction", m_currentManifest, InstallManifestFileName);
    // The transaction in progress is the row added last, as registration, resumption
    // and abandonment take it: times repeat within a second, go back with the clock and
    // wrap in 2038, so ordering by time could commit another row than the one that ran.
    const boost::shared_ptr<std::vector<ManifestDUTransaction>> allTransactions =
        m_currentManifest->GetAllTransactions();
    VELMORA_ASSERT_MSG(!allTransactions->empty(), L"There is no transaction to commit.");
    const ManifestDUTransaction lastTransaction = allTransactions->back();
    ManifestDUTransaction committed = lastTransaction;
    committed.commit = 1;
    m_currentManifest->UpdateTransaction(lastTransaction, committed);

    const std::vector<InstallEntry> newProductEntries =
        FindNewProductEntries(*productModel, *currentState, *workingState);
    UpdateManifest(installDelta, m_currentManifest, currentState, workingState);

    for (const InstallEntry& entry : newProductEntries)
    {
        const RevisionedID revision =
            GetInstallEntryProductRevisionedId(workingState, entry.GetProductId(), m_installModelManager);
        if (CompareIdStrings(revision.Locale(), L"core") != 0)
            continue;
        ManifestEntryRecord pattern;
        pattern.entryId = entry.GetId();
        pattern.productDUId = entry.GetProductId().Text();
        const boost::shared_ptr<std::vector<ManifestEntryRecord>> possibleCurrentIe =
            m_currentManifest->FindInstallEntries(pattern);
        VELMORA_ASSERT_MSG(possibleCurrentIe->size() == 1,
                           L"The new install entry " + entry.GetId() + L" is on " +
                               std::to_wstring(possibleCurrentIe->size()) + L" rows.");
        ManifestEntryRecord renamed = possibleCurrentIe->front();
        renamed.displayName = stringResolver->resolve(ProductNameId);
        m_currentManifest->UpdateInstallEntry(possibleCurrentIe->front(), renamed);
    }
    savepoint.Release();

    // The transaction is committed; what follows only tidies up. A crash here leaves
    // the working manifest's rows until the next opening of the manifests empties them.
    UpdateInventoryFile(stringResolver, m_installModelManager);
    detail::ClearWorkingManifest(*m_workingManifest);
}

void InstallManifest::AbandonCurrentTransaction(const boost::shared_ptr<IStringResolver>&)
{
    ManifestSavepoint savepoint(L"AbandonCurrentTransaction", m_currentManifest, InstallManifestFileName);
    const boost::shared_ptr<std::vector<ManifestDUTransaction>> allTransactions =
        m_currentManifest->GetAllTransactions();
    VELMORA_ASSERT(!allTransactions->empty());
    const ManifestDUTransaction lastTransaction = allTransactions->back();
    VELMORA_ASSERT(lastTransaction.commit == 0);
    m_currentManifest->DeleteTransaction(lastTransaction);
    m_currentManifest->DeleteDUActions(ManifestDUAction{lastTransaction.id, -1, std::wstring()});
    savepoint.Release();
    detail::ClearWorkingManifest(*m_workingManifest);
}
