// The DU sequence executor's reports of one phase, recorded as the steps of the
// transaction in progress in the working manifest.
#pragma once

#include "velmora/sequencing/ISequenceExecutionTracker.h"

#include <boost/shared_ptr.hpp>
#include <string>

class InstallManifest;

/// Records every element of one phase that the DU sequence executor runs: a step row
/// when it starts, marked done (with the element's properties for a forward element)
/// when it finishes, and the switch to rollback before the next element runs. One
/// tracker is made for each phase that runs; it holds the manifest by shared pointer,
/// so the manifest outlives the phase.
///
/// Each report is one manifest record of its own:
///   ElementStarted                   "RegisterCurrentTransactionElement"  c, not done
///   ElementFinished                  "CommitCurrentTransactionElement"    c done
///   RollbackDecided(c, true), then
///   ElementFinished                  "RollbackDecided"   c done, and c backward done
///   RollbackDecided(c, false)        "RollbackDecided"   c backward, not done
/// A run cut off before a decision's record resumes forward at c (c runs again when
/// it had not finished); one cut off after it resumes backward: below c when c asked
/// for the rollback, at c after a cancel.
///
/// Failures of the manifest library pass to the caller; nothing is caught or retried.
/// Main thread only.
class SequenceExecutionTracker final : public ISequenceExecutionTracker
{
  public:
    /// uninstallPhase: the tracker records steps of the uninstall phase. A null manifest
    /// fails the assertion "installManifest".
    SequenceExecutionTracker(bool uninstallPhase, const boost::shared_ptr<InstallManifest>& installManifest);

    /// Adds a not-done step row at FormatCoordinates of the coordinates.
    void ElementStarted(const boost::shared_ptr<SeedElementCoordinates>& coordinates, bool forward) override;
    /// Marks the last step done; after RollbackDecided(c, true) also adds c's rollback row,
    /// done, in the same record.
    void ElementFinished(const boost::shared_ptr<IPropertyBank>& propertyBank) override;
    /// undone true: remembered for the element's finish; false: the rollback row of the
    /// element, not done, recorded at once. A decision while another one waits for its
    /// element's finish fails an assertion.
    void RollbackDecided(const boost::shared_ptr<SeedElementCoordinates>& coordinates, bool undone) override;

  private:
    bool m_uninstallPhase;
    boost::shared_ptr<InstallManifest> m_installManifest;
    /// The position whose rollback row the next finish adds; empty when none waits.
    std::wstring m_undonePosition;
};
