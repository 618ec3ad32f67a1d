// The one progress interface of the engine: long work reports units done and asks
// whether the user cancelled, without knowing whether anything is shown.
#pragma once

#include <string>

/// Progress of one piece of work, counted in units. Implementations: the silent
/// monitor (logs only), the sub-monitor (a share of a parent) and the visible
/// monitors of the user interface. No virtual destructor: a monitor is always
/// destroyed through the concrete type its shared pointer was made with. Monitors
/// take no lock; each is used by one thread at a time.
class IProgressMonitor
{
  public:
    /// Starts a task of the given number of units (a new total; what was done so
    /// far may or may not be kept, as each implementation says).
    virtual void beginTask(const std::wstring& taskName, int totalWork) = 0;
    /// The units still to report.
    virtual int getRemainingWork() = 0;
    /// Reports units done since the last call; negative units move progress back
    /// (rollback reports -1 per undone step).
    virtual void worked(int work) = 0;
    virtual void completeTask() = 0;
    virtual void setTaskName(const std::wstring& name) = 0;
    virtual void setSubtaskName(const std::wstring& name) = 0;
    /// True once cancelling was asked while cancelling is enabled.
    virtual bool isCanceled() = 0;
    virtual void setCanceled(bool canceled) = 0;
    virtual void enableCancel(bool enable) = 0;

  protected:
    ~IProgressMonitor() = default;
};
