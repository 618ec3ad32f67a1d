// The install transaction of a run: made new once the run's install delta is known, or
// rebuilt from the transaction an interrupted run left in the manifest.
#pragma once

#include "velmora/states/InstallMode.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class IInstallDelta;
class IInstallModelManager;
class IProcessedInstallState;
class IProgressMonitor;
class InstallData;
class InstallManifest;
struct EngineSpecialProperties;

namespace DUSequencer
{
struct CalculatedRootSequences;
}

namespace InstallModel
{
class IProduct;
}

/// The handle on one install transaction: the product, the install delta, both
/// processed install states, the manifest, and where the run goes in (phase, direction,
/// element). Everything is set when it is made and only read afterwards; the driver
/// keeps it for the rest of the run and runs it once. Main thread only.
///
/// The fields live in InstallTransactionRunner::Impl
/// (velmora/transaction/detail/InstallTransactionRunnerImpl.h), which the transaction
/// layer's run reads.
class InstallTransactionRunner
{
  public:
    class Impl;

    /// A null Impl fails the assertion "impl".
    explicit InstallTransactionRunner(const boost::shared_ptr<Impl>& impl);

    /// The user who started the transaction: the current user for a new one, the one
    /// stored with it for a resumed one.
    std::wstring GetUserName() const;
    /// For a resumed transaction these three were rebuilt from the manifest; the driver
    /// uses them in place of its own.
    boost::shared_ptr<InstallModel::IProduct> GetProductModel() const;
    boost::shared_ptr<IInstallDelta> GetInstallDelta() const;
    boost::shared_ptr<IProcessedInstallState> GetTargetProcessedInstallState() const;

    /// Runs the transaction from where the runner goes in to its end, on a sub-monitor
    /// of 3680 units over all of `monitor`'s remaining work: true when it was committed,
    /// false when it was abandoned.
    ///
    /// A new transaction (mode not Unknown) is registered first: the invocation data
    /// folder "InstallData/InvocationData/" of the install root the manifest was opened
    /// on is removed, both processed install states are checked for DU cycles (a cycle
    /// ends the process), and the properties it begins with are filed for the first phase
    /// that runs anything, which reads them also when resumed before its first step. A resumed one keeps its
    /// id and reports against 3580 units. Then the phases, each through RunPhase unless the runner skips DU
    /// sequences, from the runner's phase and direction down this table:
    ///
    ///   uninstall           forward, the runner going in there; a failure abandons
    ///   install             forward, after an uninstall phase that did not fail
    ///   install rollback    the runner going in there (an interrupted rollback)
    ///   uninstall rollback  after a failed install phase or a rollback: undoes a
    ///                       completed uninstall phase, then abandons
    ///
    /// A forward phase that fails or is cancelled has been rolled back by the DU sequence
    /// executor. Abandonment: the manifest abandons the transaction, LastTransactionPath
    /// is deleted and the invocation data removed. Commit: the DU properties of the
    /// target's DUs are kept (none their declarations hide), the manifest commits,
    /// LastTransactionPath is deleted, the DU cache is pruned of what the committed state
    /// does not hold beside the product's own DUs (a failure is logged as "PruneDUFiles:
    /// failed to remove some files." and the result stays true) and the invocation data
    /// removed. A failed removal of the invocation data is logged and changes nothing.
    ///
    /// Failures of the manifest library and of the DU models reach the caller, and so does
    /// the DUDependencyCycleException of the root sequences of an update whose DUs require
    /// each other in a cycle (met before anything is registered); broken invariants (an
    /// empty transaction id, a product found in neither state) are fatal.
    bool Run(const boost::shared_ptr<IProgressMonitor>& monitor);

    /// Runs one phase's root sequence, forward or in rollback, fresh (forward without
    /// resumeFromCoordinates) or from the coordinates of the element an earlier run
    /// recorded (done: that element had finished), reporting every element to the
    /// manifest. Before it runs, the run context gets the phase's default properties,
    /// the properties earlier runs kept for the phase's DUs and an attribute provider
    /// over the phase's state (the target for the install phase, the current state for
    /// the uninstall phase), and its property bank becomes the properties the phase
    /// began with when the manifest holds them (else they are filed there). True when a
    /// forward run completed (its properties are then read first by the run context) and
    /// after every rollback; false when a forward run was rolled back. A root sequence
    /// without elements does nothing and answers true. The uninstall phase needs the run
    /// context's product model property resolver (an assertion).
    bool RunPhase(const DUSequencer::CalculatedRootSequences& rootSequences,
                  const std::wstring& installFolder, const std::wstring& transactionId,
                  const boost::shared_ptr<InstallManifest>& installManifest,
                  const EngineSpecialProperties& engineSpecialProperties, bool isInstall, bool isForward,
                  std::vector<int> coordinates, bool resumeFromCoordinates, bool done,
                  const boost::shared_ptr<IProgressMonitor>& monitor);

    /// The fields, for the transaction layer.
    const Impl& GetImpl() const
    {
        return *m_impl;
    }

  private:
    boost::shared_ptr<Impl> m_impl;
};

/// A runner for a new transaction: the user name taken once, here, from
/// GetCurrentUserName; no transaction id; going in forward at the uninstall phase's
/// first element ({0}, not done). Never empty.
boost::shared_ptr<InstallTransactionRunner> CreateInstallTransactionRunner(
    const boost::shared_ptr<InstallData>& installData,
    const boost::shared_ptr<InstallModel::IProduct>& productModel,
    const boost::shared_ptr<InstallManifest>& installManifest,
    const boost::shared_ptr<IInstallDelta>& installDelta,
    const boost::shared_ptr<IInstallModelManager>& installModelManager,
    const boost::shared_ptr<IProcessedInstallState>& currentProcessedInstallState,
    const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState, InstallMode installMode,
    bool skipDUSequences);

/// "$user.name" read through the run context's bank with special properties; when that
/// is empty (or absent), logs the Error "Could not retrieve current user id." and
/// answers "unknown_user". A null run context fails the assertion "installData".
std::wstring GetCurrentUserName(const boost::shared_ptr<InstallData>& installData);

/// Rebuilds the runner of the transaction the manifest holds uncommitted; empty, with
/// nothing logged, when there is none. The runner has mode Unknown (it is not registered
/// again), the stored id and user, the working install state as its target, the delta
/// recomputed from the current to the working state with the transaction's repair DUs,
/// and goes in where the last recorded step says (the install phase at {0} going forward
/// when none was recorded and the delta uninstalls nothing, else the uninstall phase).
/// Logs the resume point at Info after "Recovered transaction data.". installRoot is not
/// read.
///
/// Fatal assertions: a working install state that cannot be read, no DU folder of the
/// transaction's product in the working or the current state ("!productDuFolder.empty
/// ()", "No DUFolder for product du: " and the id), and a product model that cannot be
/// read from it ("productModel", "Could not parse product model from folder: " and the
/// folder). An exception of the product reader and failures of the manifest library
/// reach the caller.
boost::shared_ptr<InstallTransactionRunner> CreateRecoveredInstallTransactionRunner(
    const boost::shared_ptr<InstallManifest>& installManifest,
    const boost::shared_ptr<InstallData>& installData, const std::wstring& installRoot,
    const boost::shared_ptr<IInstallModelManager>& installModelManager);
