// The fields of an install transaction runner. Private to the transaction layer; tests
// include it to read where a runner goes in.
#pragma once

#include "velmora/transaction/InstallTransactionRunner.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

/// Everything one install transaction is run with, set once by the constructor and
/// never changed.
///
/// Invariants (checked by CheckInvariants, which the constructor runs in debug builds):
///   1. The run context, product model, manifest, delta, model manager and both
///      processed install states are set.
///   2. The transaction id is empty exactly for a new transaction (mode not Unknown).
///   3. The resume coordinates hold at least the root's index.
class InstallTransactionRunner::Impl
{
  public:
    Impl(const boost::shared_ptr<InstallData>& installData_,
         const boost::shared_ptr<InstallModel::IProduct>& productModel_,
         const boost::shared_ptr<InstallManifest>& installManifest_,
         const boost::shared_ptr<IInstallDelta>& installDelta_,
         const boost::shared_ptr<IInstallModelManager>& installModelManager_,
         const boost::shared_ptr<IProcessedInstallState>& currentProcessedInstallState_,
         const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState_,
         InstallMode installMode_, const std::wstring& userName_, const std::wstring& transactionId_,
         bool isInstall_, bool isForward_, const std::vector<int>& resumeCoordinates_, bool done_,
         bool skipDUSequences_);
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void CheckInvariants() const;

    /// Property banks, string resolver and logs folder of the run.
    const boost::shared_ptr<InstallData> installData;
    /// The product installed, modified or removed.
    const boost::shared_ptr<InstallModel::IProduct> productModel;
    const boost::shared_ptr<InstallManifest> installManifest;
    /// Its DUs to install and to uninstall are the two phases' DUs.
    const boost::shared_ptr<IInstallDelta> installDelta;
    /// DU and product models by folder.
    const boost::shared_ptr<IInstallModelManager> installModelManager;
    /// What is installed now.
    const boost::shared_ptr<IProcessedInstallState> currentProcessedInstallState;
    /// What is to be installed.
    const boost::shared_ptr<IProcessedInstallState> targetProcessedInstallState;
    /// Unknown marks a transaction resumed from the manifest, which is not registered again.
    const InstallMode installMode;
    /// Who started the transaction.
    const std::wstring userName;
    /// The transaction row's id as decimal text; empty for a new transaction.
    const std::wstring transactionId;
    /// The run goes in at the install phase; false: at the uninstall phase.
    const bool isInstall;
    /// The run goes in forward; false: in rollback.
    const bool isForward;
    /// The element to go in at inside the phase's root sequence, one index per level
    /// from the root's 0.
    const std::vector<int> resumeCoordinates;
    /// The element at the resume coordinates had finished.
    const bool done;
    /// No phase runs; everything else of the run happens.
    const bool skipDUSequences;
};
