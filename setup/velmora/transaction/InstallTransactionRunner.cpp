/*
 * Builds the runner of an install transaction, either for a new run or from the uncommitted
 * transaction held in the manifest, and gives read access to its fields. Both factories fill a
 * ResumePoint and hand it, with the models and states, to one Impl constructor, which checks the
 * result once. For a new run the caller supplies the states and the delta. For a recovered one
 * they are read or recomputed from the manifest, so the states must be loaded before the product
 * folder and the delta can be derived.
 */
#include "velmora/transaction/InstallTransactionRunner.h"

#include "model/IInstallDelta.h"
#include "model/IInstallModelManager.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "platform/InstallLog.h"
#include "properties/IPropertyBank.h"
#include "properties/InstallData.h"
#include "setuplib/Assert.h"
#include "velmora/sequencing/SequenceExecutor.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/transaction/InstalliverseHelper.h"
#include "velmora/transaction/detail/InstallTransactionRunnerImpl.h"

#include <boost/make_shared.hpp>
#include <set>
#include <vector>

namespace
{
const wchar_t* const UserNameId = L"$user.name";
const wchar_t* const UnknownUser = L"unknown_user";

const wchar_t* BoolText(bool value)
{
    return value ? L"true" : L"false";
}

/// Where a resumed run goes in.
struct ResumePoint
{
    // The defaults describe a new run: forward, in the uninstall phase, at element 0, with that
    // element not finished. CreateInstallTransactionRunner relies on them unchanged.
    bool isInstall = false;
    bool isForward = true;
    std::vector<int> coordinates{0};
    bool done = false;
    /// The recorded position text; empty when no step was recorded.
    std::wstring position;
};

void LogRecoveredTransaction(const ResumePoint& resume, const std::set<RevisionedID>& repairDUs)
{
    InstallLog::Info(L"Recovered transaction data.");
    // An empty position is shown as 0 because the recovery fallback then goes in at coordinates
    // {0}.
    InstallLog::Info(L"  Resume coordinates: " + (resume.position.empty() ? L"0" : resume.position));
    InstallLog::Info(std::wstring(L"  isInstall: ") + BoolText(resume.isInstall) + L"  done: " +
                     BoolText(resume.done) + L"  isForward: " + BoolText(resume.isForward));
    if (repairDUs.empty())
        return;
    InstallLog::Info(L"  Repair DUs:");
    for (const RevisionedID& du : repairDUs)
        InstallLog::Info(L"    " + du.w_str());
}
} // namespace

InstallTransactionRunner::Impl::Impl(
    const boost::shared_ptr<InstallData>& installData_,
    const boost::shared_ptr<InstallModel::IProduct>& productModel_,
    const boost::shared_ptr<InstallManifest>& installManifest_,
    const boost::shared_ptr<IInstallDelta>& installDelta_,
    const boost::shared_ptr<IInstallModelManager>& installModelManager_,
    const boost::shared_ptr<IProcessedInstallState>& currentProcessedInstallState_,
    const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState_, InstallMode installMode_,
    const std::wstring& userName_, const std::wstring& transactionId_, bool isInstall_, bool isForward_,
    const std::vector<int>& resumeCoordinates_, bool done_, bool skipDUSequences_)
    : installData(installData_), productModel(productModel_), installManifest(installManifest_),
      installDelta(installDelta_), installModelManager(installModelManager_),
      currentProcessedInstallState(currentProcessedInstallState_),
      targetProcessedInstallState(targetProcessedInstallState_), installMode(installMode_),
      userName(userName_), transactionId(transactionId_), isInstall(isInstall_), isForward(isForward_),
      resumeCoordinates(resumeCoordinates_), done(done_), skipDUSequences(skipDUSequences_)
{
    // Checked in the body, once every field has its value; the fields are compared with each
    // other, not only tested one by one.
    VELMORA_CHECK_INVARIANTS(*this);
}

void InstallTransactionRunner::Impl::CheckInvariants() const
{
    VELMORA_ASSERT(installData);
    VELMORA_ASSERT(productModel);
    VELMORA_ASSERT(installManifest);
    VELMORA_ASSERT(installDelta);
    VELMORA_ASSERT(installModelManager);
    VELMORA_ASSERT(currentProcessedInstallState);
    VELMORA_ASSERT(targetProcessedInstallState);
    // Mode Unknown is what marks a resumed transaction, so mode and id must agree. Install with an
    // empty id gives true == true and passes, and so does Unknown with a stored id (false ==
    // false). Unknown with an empty id, or Install with an id, fails.
    VELMORA_ASSERT_MSG(transactionId.empty() == (installMode != InstallMode::Unknown),
                       L"A new transaction has no id yet and a resumed one has one; id: " + transactionId);
    // Even a run from the very beginning needs one coordinate, {0}; an empty vector names no
    // element to go in at.
    VELMORA_ASSERT(!resumeCoordinates.empty());
}

InstallTransactionRunner::InstallTransactionRunner(const boost::shared_ptr<Impl>& impl) : m_impl(impl)
{
    VELMORA_ASSERT(impl);
}

std::wstring InstallTransactionRunner::GetUserName() const
{
    return m_impl->userName;
}

boost::shared_ptr<InstallModel::IProduct> InstallTransactionRunner::GetProductModel() const
{
    return m_impl->productModel;
}

boost::shared_ptr<IInstallDelta> InstallTransactionRunner::GetInstallDelta() const
{
    return m_impl->installDelta;
}

boost::shared_ptr<IProcessedInstallState> InstallTransactionRunner::GetTargetProcessedInstallState() const
{
    return m_impl->targetProcessedInstallState;
}

boost::shared_ptr<InstallTransactionRunner> CreateInstallTransactionRunner(
    const boost::shared_ptr<InstallData>& installData,
    const boost::shared_ptr<InstallModel::IProduct>& productModel,
    const boost::shared_ptr<InstallManifest>& installManifest,
    const boost::shared_ptr<IInstallDelta>& installDelta,
    const boost::shared_ptr<IInstallModelManager>& installModelManager,
    const boost::shared_ptr<IProcessedInstallState>& currentProcessedInstallState,
    const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState, InstallMode installMode,
    bool skipDUSequences)
{
    const ResumePoint start;
    // The empty id is right only for a mode other than Unknown; passing Unknown here fails the id
    // assertion in CheckInvariants.
    return boost::make_shared<InstallTransactionRunner>(boost::make_shared<InstallTransactionRunner::Impl>(
        installData, productModel, installManifest, installDelta, installModelManager,
        currentProcessedInstallState, targetProcessedInstallState, installMode,
        GetCurrentUserName(installData), std::wstring(), start.isInstall, start.isForward, start.coordinates,
        start.done, skipDUSequences));
}

std::wstring GetCurrentUserName(const boost::shared_ptr<InstallData>& installData)
{
    VELMORA_ASSERT(installData);
    // An empty value is the only sign of a missing user name here, so it is tested instead of
    // being returned to the caller.
    const std::wstring userName = installData->GetPropBankWithSpecialProperties()->getValue(UserNameId);
    if (!userName.empty())
        return userName;
    InstallLog::Error(L"Could not retrieve current user id.");
    // The run goes on with a placeholder, since a missing name is logged but is not a reason to
    // stop the transaction.
    return UnknownUser;
}

boost::shared_ptr<InstallTransactionRunner> CreateRecoveredInstallTransactionRunner(
    const boost::shared_ptr<InstallManifest>& installManifest,
    const boost::shared_ptr<InstallData>& installData, const std::wstring& /*installRoot*/,
    const boost::shared_ptr<IInstallModelManager>& installModelManager)
{
    VELMORA_ASSERT(installManifest);
    VELMORA_ASSERT(installModelManager);
    const boost::shared_ptr<InstalliverseHelper::TransactionSimpleInfo> transaction =
        installManifest->GetUncommittedTransaction();
    // Having nothing to recover is an ordinary outcome, so it answers with an empty pointer before
    // any state or model is read.
    if (!transaction)
        return boost::shared_ptr<InstallTransactionRunner>();
    // A reference into the record; it stays valid because the local shared pointer holds the
    // record until the function returns.
    const RevisionedID& productId = transaction->productId;

    // The working state is the target that registration cached.
    const boost::shared_ptr<IProcessedInstallState> currentState =
        installManifest->GetCurrentInstallState(false);
    const boost::shared_ptr<IProcessedInstallState> workingState = installManifest->GetWorkingInstallState();
    VELMORA_ASSERT_MSG(workingState, L"The working install state of the transaction " +
                                         transaction->transactionId + L" cannot be read.");
    // The recomputed delta needs these as a separate input, because a repaired DU can be present
    // in both states and so would not show up as a difference between them.
    const boost::shared_ptr<std::set<RevisionedID>> repairDUs =
        installManifest->GetTransactionDUActions(transaction->transactionId);

    // The target is asked first. A product that the transaction removes has no folder there, so
    // the current state is the fallback; the assertion below fires only when neither knows it.
    std::wstring productDuFolder = workingState->GetDUFolder(productId);
    if (productDuFolder.empty())
        productDuFolder = currentState->GetDUFolder(productId);
    VELMORA_ASSERT_AS(!productDuFolder.empty(), "!productDuFolder.empty ()",
                      L"No DUFolder for product du: " + productId.w_str());
    // A damaged product folder gives no model; the run could not go on with it.
    const boost::shared_ptr<InstallModel::IProduct> productModel =
        installModelManager->GetProductModelForFolder(productDuFolder);
    VELMORA_ASSERT_MSG(productModel, L"Could not parse product model from folder: " + productDuFolder);

    ResumePoint resume;
    // Fills four fields of the resume point at once. Its result decides whether they may be used;
    // on false the else branch sets each of them again.
    const bool hasLastElement = installManifest->GetLastTransactionElement(resume.position, resume.isInstall,
                                                                           resume.isForward, resume.done);
    // Computed before the branch because the fallback below looks at the delta to choose its
    // phase. It runs from the current to the working state, the same direction as for the original
    // run.
    const boost::shared_ptr<IInstallDelta> installDelta =
        CalculateDelta(currentState, workingState, repairDUs, true);
    if (hasLastElement)
    {
        // The recorded position is text, while the runner works with a vector of indexes, which
        // must not come out empty (see CheckInvariants).
        resume.coordinates = ParseCoordinates(resume.position);
    }
    else
    {
        // Registered, but no step had started: the first phase that has DUs.
        resume.isInstall = installDelta->GetDUsToUninstall()->empty();
        resume.isForward = true;
        resume.done = false;
        resume.coordinates = {0};
        resume.position.clear();
    }
    // Logged after the fallback has been applied, so the log shows the point the run really goes
    // in at.
    LogRecoveredTransaction(resume, *repairDUs);

    // Mode Unknown together with the stored id keeps the transaction from being registered a
    // second time. The user is the stored one, not the one resuming, and the DU sequences are not
    // skipped.
    return boost::make_shared<InstallTransactionRunner>(boost::make_shared<InstallTransactionRunner::Impl>(
        installData, productModel, installManifest, installDelta, installModelManager, currentState,
        workingState, InstallMode::Unknown, transaction->userName, transaction->transactionId,
        resume.isInstall, resume.isForward, resume.coordinates, resume.done, false));
}
