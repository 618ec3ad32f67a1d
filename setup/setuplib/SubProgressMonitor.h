// A progress monitor for a piece of work that counts from 0 to its own total while
// its parent advances by a fixed share of units (ticks).
#pragma once

#include "setuplib/IProgressMonitor.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// Maps its own units onto a number of parent ticks. Task and subtask names and the
/// cancel calls go straight to the parent. Holds its state in a shared Impl so that
/// children made by createSubMonitor can point back to it.
///
/// Ownership: a monitor made by CreateSubProgressMonitor keeps its parent alive; a
/// child made by createSubMonitor only observes its parent (a weak link), and the
/// parent keeps its current child until it completes it, replaces it or is
/// destroyed. A child left behind after its parent is gone still answers its own
/// counters and passes nothing on; it reports "not cancelled".
///
/// Destroying a monitor does not complete it: ticks not yet passed on are lost to
/// the parent. After completeTask the monitor has no ticks left and passes nothing
/// on, whatever total it is given afterwards.
class SubProgressMonitor final : public IProgressMonitor
{
  public:
    class Impl;

    /// Use CreateSubProgressMonitor or createSubMonitor instead.
    explicit SubProgressMonitor(const boost::shared_ptr<Impl>& impl);

    /// Spreads the ticks not yet passed on over a new total; keeps the progress so
    /// far (so does a second beginTask).
    void beginTask(const std::wstring& taskName, int totalWork) override;
    /// The own units still to report; 0 when the monitor has no scale (total 0, or
    /// completed).
    int getRemainingWork() override;
    void worked(int work) override;
    /// Completes the current child, then passes every tick not yet passed on.
    void completeTask() override;
    void setTaskName(const std::wstring& name) override;
    void setSubtaskName(const std::wstring& name) override;
    bool isCanceled() override;
    void setCanceled(bool canceled) override;
    void enableCancel(bool enable) override;

    /// Sets the scale for a new total (0 units: scale 0) without touching the name.
    void setTotalWork(int totalWork);

    /// Completes the current child, then makes a new one over `ticks` units of this
    /// monitor (one child unit is one unit here) and keeps it as the current child.
    boost::shared_ptr<SubProgressMonitor> createSubMonitor(int ticks);

  private:
    boost::shared_ptr<Impl> m_impl;
};

/// A sub-monitor over `parentTicks` units of the parent, counting `totalWork` units of
/// its own. A non-empty task name is passed on to the parent. The parent must not be
/// null (assertion).
boost::shared_ptr<SubProgressMonitor> CreateSubProgressMonitor(
    const boost::shared_ptr<IProgressMonitor>& parent, const std::wstring& taskName, int totalWork,
    int parentTicks);

/// As above, over all of the parent's remaining work at this moment.
boost::shared_ptr<SubProgressMonitor> CreateSubProgressMonitor(
    const boost::shared_ptr<IProgressMonitor>& parent, const std::wstring& taskName, int totalWork);
