// The progress monitor of a run that shows no progress: it keeps the counters and
// logs every call.
#pragma once

#include "setuplib/IProgressMonitor.h"

#include <string>

/// Counts units and logs each call at info level. Cancelling is enabled from the
/// start; isCanceled is true only while both the flag and the enabling are set.
class SilentProgressMonitor final : public IProgressMonitor
{
  public:
    SilentProgressMonitor() = default;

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
    int m_totalWork = 0;
    int m_workDone = 0;
    std::wstring m_taskName;
    std::wstring m_subtaskName;
    bool m_canceled = false;
    bool m_cancelEnabled = true;
};
