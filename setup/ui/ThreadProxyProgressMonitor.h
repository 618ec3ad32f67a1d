// A progress monitor that runs the progress display's task calls on the UI thread.
#pragma once

#include "setuplib/IProgressMonitor.h"

#include <boost/shared_ptr.hpp>
#include <string>

class MFCUIThread;

/// Forwards beginTask and completeTask to the target on the UI thread (the caller waits
/// until the UI thread has run them) and every other call directly, on the caller's
/// thread. Must not outlive the thread, which it does not own.
///
/// A proxy without a target (the display could not be loaded) never calls it: the first
/// call logs one Error line; after that calls are ignored, getRemainingWork answers 0 and
/// isCanceled false.
class ThreadProxyProgressMonitor final : public IProgressMonitor
{
  public:
    ThreadProxyProgressMonitor(MFCUIThread* thread, const boost::shared_ptr<IProgressMonitor>& target);

    void beginTask(const std::wstring& taskName, int totalWork) override;
    int getRemainingWork() override;
    void worked(int work) override;
    void completeTask() override;
    void setTaskName(const std::wstring& name) override;
    void setSubtaskName(const std::wstring& name) override;
    bool isCanceled() override;
    void setCanceled(bool canceled) override;
    void enableCancel(bool enable) override;

  private:
    /// True when there is a target; logs the Error line at the first call without one.
    bool HasTarget();

    MFCUIThread* m_thread;
    boost::shared_ptr<IProgressMonitor> m_target;
    bool m_reportedMissingTarget = false;
};
