/*
 * Relays progress calls to a target monitor. The calls that begin and complete a task travel as
 * request objects to the UI thread, while the others run on the caller's thread. Each public
 * method passes through HasTarget first, so a missing target costs one log line and then a neutral
 * answer.
 */
#include "ui/ThreadProxyProgressMonitor.h"

#include "platform/InstallLog.h"
#include "ui/detail/MFCUIThread.h"

#include <memory>

ThreadProxyProgressMonitor::ThreadProxyProgressMonitor(MFCUIThread* thread,
                                                       const boost::shared_ptr<IProgressMonitor>& target)
    : m_thread(thread), m_target(target)
{
}

bool ThreadProxyProgressMonitor::HasTarget()
{
    if (m_target)
        return true;
    if (!m_reportedMissingTarget)
    {
        InstallLog::Error(L"No progress display could be loaded; progress is not shown");
        m_reportedMissingTarget = true;
    }
    return false;
}

void ThreadProxyProgressMonitor::beginTask(const std::wstring& taskName, int totalWork)
{
    if (!HasTarget())
        return;
    // The UI thread reads this request through a raw pointer while this frame still owns it. That
    // holds only because the call below waits; a plain post would free the request too early.
    auto request = std::make_unique<BeginTaskRequest>(BeginTaskRequest{m_target, taskName, totalWork});
    PostRequestAndWait(m_thread, UIThreadMessages::BeginTask, request.get());
}

int ThreadProxyProgressMonitor::getRemainingWork()
{
    return HasTarget() ? m_target->getRemainingWork() : 0;
}

void ThreadProxyProgressMonitor::worked(int work)
{
    if (HasTarget())
        m_target->worked(work);
}

void ThreadProxyProgressMonitor::completeTask()
{
    if (!HasTarget())
        return;
    auto request = std::make_unique<CompleteTaskRequest>(CompleteTaskRequest{m_target});
    PostRequestAndWait(m_thread, UIThreadMessages::CompleteTask, request.get());
}

void ThreadProxyProgressMonitor::setTaskName(const std::wstring& name)
{
    if (HasTarget())
        m_target->setTaskName(name);
}

void ThreadProxyProgressMonitor::setSubtaskName(const std::wstring& name)
{
    if (HasTarget())
        m_target->setSubtaskName(name);
}

bool ThreadProxyProgressMonitor::isCanceled()
{
    // The order matters: HasTarget guards the dereference, and without a target the run counts as
    // not canceled.
    return HasTarget() && m_target->isCanceled();
}

void ThreadProxyProgressMonitor::setCanceled(bool canceled)
{
    if (HasTarget())
        m_target->setCanceled(canceled);
}

void ThreadProxyProgressMonitor::enableCancel(bool enable)
{
    if (HasTarget())
        m_target->enableCancel(enable);
}
