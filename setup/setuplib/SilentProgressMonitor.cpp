/*
 * Keeps a task's counters, names and cancel state in memory and logs the calls that change them.
 * Work is added up by worked and subtracted from the total of beginTask on request; cancelling is
 * only recorded, so the running task has to ask isCanceled.
 */
#include "setuplib/SilentProgressMonitor.h"

#include "platform/InstallLog.h"

#include <string>

namespace
{
const wchar_t* BoolText(bool value)
{
    return value ? L"true" : L"false";
}
} // namespace

void SilentProgressMonitor::beginTask(const std::wstring& taskName, int totalWork)
{
    // A new task starts counting from zero, but the subtask name and cancel state carry over from
    // the one before.
    m_workDone = 0;
    m_taskName = taskName;
    m_totalWork = totalWork;
    InstallLog::Info(L"SilentProgressMonitor->Begin Task: " + taskName + L" Total Work: " +
                     std::to_wstring(totalWork));
}

int SilentProgressMonitor::getRemainingWork()
{
    // Not clamped: 10 units with 12 worked gives -2.
    return m_totalWork - m_workDone;
}

void SilentProgressMonitor::worked(int work)
{
    m_workDone += work;
    InstallLog::Info(L"SilentProgressMonitor->Worked: " + std::to_wstring(work) + L" more units on task: " +
                     m_taskName);
}

void SilentProgressMonitor::completeTask()
{
    InstallLog::Info(L"SilentProgressMonitor->Completed Task: " + m_taskName);
}

void SilentProgressMonitor::setTaskName(const std::wstring& name)
{
    InstallLog::Info(L"SilentProgressMonitor->Task Name changed from: " + m_taskName + L" to: " + name);
    m_taskName = name;
}

void SilentProgressMonitor::setSubtaskName(const std::wstring& name)
{
    InstallLog::Info(L"SilentProgressMonitor->Subtask Name changed from: " + m_subtaskName + L" to: " + name);
    m_subtaskName = name;
}

bool SilentProgressMonitor::isCanceled()
{
    // A cancel set while cancelling is disabled is kept, and shows once it is enabled again.
    return m_canceled && m_cancelEnabled;
}

void SilentProgressMonitor::setCanceled(bool canceled)
{
    m_canceled = canceled;
    InstallLog::Info(std::wstring(L"SilentProgressMonitor->setCanceled with ") + BoolText(canceled));
}

void SilentProgressMonitor::enableCancel(bool enable)
{
    m_cancelEnabled = enable;
    InstallLog::Info(std::wstring(L"SilentProgressMonitor->enableCancel with ") + BoolText(enable));
}
