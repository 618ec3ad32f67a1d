#include "setuplib/SubProgressMonitor.h"

#include "setuplib/Assert.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <limits>

/// The state of one sub-monitor.
///
/// Invariants:
///  1. m_accumulatedTicks lies between 0 and m_parentTicks (either sign) after
///     every worked().
///  2. m_usedTicks is m_accumulatedTicks truncated toward zero: exactly the ticks
///     already passed to the parent since the last completeTask.
///  3. After completeTask, m_parentTicks, m_usedTicks, m_scale and m_accumulatedTicks
///     are 0, so nothing more is passed on.
class SubProgressMonitor::Impl final : public IProgressMonitor
{
  public:
    /// `ownedParent` is set for a top-level sub-monitor (which keeps its parent
    /// alive); a child gets only `parent`, a weak link, so that it never reaches a
    /// parent that was destroyed before it.
    Impl(const boost::shared_ptr<IProgressMonitor>& ownedParent,
         const boost::weak_ptr<IProgressMonitor>& parent, int parentTicks)
        : m_ownedParent(ownedParent), m_parent(parent), m_parentTicks(parentTicks)
    {
    }

    void beginTask(const std::wstring& taskName, int totalWork) override
    {
        setTaskName(taskName);
        SetTotalWork(totalWork);
    }

    int getRemainingWork() override
    {
        // A monitor without scale (total 0, or completed) has nothing left to report;
        // dividing would give infinity or NaN, whose conversion to int is undefined.
        if (m_scale == 0.0)
            return 0;
        // The small addend keeps 1.9999999 from falling to 1.
        const double remaining = (m_parentTicks - m_usedTicks + 1e-8) / m_scale;
        if (!(remaining < static_cast<double>(std::numeric_limits<int>::max())))
            return std::numeric_limits<int>::max();
        if (!(remaining > static_cast<double>(std::numeric_limits<int>::min())))
            return std::numeric_limits<int>::min();
        return static_cast<int>(remaining);
    }

    void worked(int work) override
    {
        // The count stays between the start and this monitor's share of the parent:
        // rollback (negative units) takes back at most what was passed on, and never
        // turns into progress, however much of it is reported.
        const double share = static_cast<double>(m_parentTicks);
        m_accumulatedTicks =
            std::clamp(m_accumulatedTicks + work * m_scale, std::min(0.0, share), std::max(0.0, share));
        const int usedTicks = static_cast<int>(m_accumulatedTicks);
        const int delta = usedTicks - m_usedTicks;
        m_usedTicks = usedTicks;
        if (delta != 0)
            PassWorked(delta);
    }

    void completeTask() override
    {
        CompleteCurrentChild();
        const int remaining = m_parentTicks - m_usedTicks;
        if (remaining != 0)
            PassWorked(remaining);
        m_parentTicks = 0;
        m_usedTicks = 0;
        m_scale = 0.0;
        m_accumulatedTicks = 0.0;
    }

    void setTaskName(const std::wstring& name) override
    {
        // The own name is always empty, so every non-empty name reaches the parent.
        if (name == m_taskName)
            return;
        if (const boost::shared_ptr<IProgressMonitor> parent = Parent())
            parent->setTaskName(name);
    }

    void setSubtaskName(const std::wstring& name) override
    {
        if (name == m_subtaskName)
            return;
        if (const boost::shared_ptr<IProgressMonitor> parent = Parent())
            parent->setSubtaskName(name);
    }

    bool isCanceled() override
    {
        const boost::shared_ptr<IProgressMonitor> parent = Parent();
        return parent ? parent->isCanceled() : false;
    }

    void setCanceled(bool canceled) override
    {
        if (const boost::shared_ptr<IProgressMonitor> parent = Parent())
            parent->setCanceled(canceled);
    }

    void enableCancel(bool enable) override
    {
        if (const boost::shared_ptr<IProgressMonitor> parent = Parent())
            parent->enableCancel(enable);
    }

    void SetTotalWork(int totalWork)
    {
        m_scale = totalWork == 0 ? 0.0 : static_cast<double>(m_parentTicks - m_usedTicks) / totalWork;
    }

    /// The scale of a new monitor: its ticks over its total.
    void SetInitialScale(int totalWork)
    {
        m_scale = totalWork == 0 ? 0.0 : static_cast<double>(m_parentTicks) / totalWork;
    }

    void CompleteCurrentChild()
    {
        // Dropped before it is completed, so that a child completing re-entrantly
        // cannot be completed twice.
        const boost::shared_ptr<SubProgressMonitor> child = m_currentChild;
        m_currentChild.reset();
        if (child)
            child->completeTask();
    }

    void SetCurrentChild(const boost::shared_ptr<SubProgressMonitor>& child)
    {
        m_currentChild = child;
    }

    const std::wstring& TaskName() const
    {
        return m_taskName;
    }

  private:
    boost::shared_ptr<IProgressMonitor> Parent() const
    {
        return m_ownedParent ? m_ownedParent : m_parent.lock();
    }

    void PassWorked(int ticks)
    {
        if (const boost::shared_ptr<IProgressMonitor> parent = Parent())
            parent->worked(ticks);
    }

    boost::shared_ptr<IProgressMonitor> m_ownedParent;
    boost::weak_ptr<IProgressMonitor> m_parent;
    boost::shared_ptr<SubProgressMonitor> m_currentChild;
    int m_parentTicks = 0;
    int m_usedTicks = 0;
    double m_scale = 0.0;
    double m_accumulatedTicks = 0.0;
    const std::wstring m_taskName;
    const std::wstring m_subtaskName;
};

namespace
{
boost::shared_ptr<SubProgressMonitor> MakeSubProgressMonitor(
    const boost::shared_ptr<IProgressMonitor>& ownedParent, const boost::weak_ptr<IProgressMonitor>& parent,
    const std::wstring& taskName, int totalWork, int parentTicks)
{
    const auto impl = boost::make_shared<SubProgressMonitor::Impl>(ownedParent, parent, parentTicks);
    const auto monitor = boost::make_shared<SubProgressMonitor>(impl);
    impl->SetInitialScale(totalWork);
    if (!taskName.empty())
        monitor->setTaskName(taskName);
    return monitor;
}
} // namespace

SubProgressMonitor::SubProgressMonitor(const boost::shared_ptr<Impl>& impl) : m_impl(impl)
{
    VELMORA_ASSERT(m_impl);
}

void SubProgressMonitor::beginTask(const std::wstring& taskName, int totalWork)
{
    m_impl->beginTask(taskName, totalWork);
}

int SubProgressMonitor::getRemainingWork()
{
    return m_impl->getRemainingWork();
}

void SubProgressMonitor::worked(int work)
{
    m_impl->worked(work);
}

void SubProgressMonitor::completeTask()
{
    m_impl->completeTask();
}

void SubProgressMonitor::setTaskName(const std::wstring& name)
{
    m_impl->setTaskName(name);
}

void SubProgressMonitor::setSubtaskName(const std::wstring& name)
{
    m_impl->setSubtaskName(name);
}

bool SubProgressMonitor::isCanceled()
{
    return m_impl->isCanceled();
}

void SubProgressMonitor::setCanceled(bool canceled)
{
    m_impl->setCanceled(canceled);
}

void SubProgressMonitor::enableCancel(bool enable)
{
    m_impl->enableCancel(enable);
}

void SubProgressMonitor::setTotalWork(int totalWork)
{
    m_impl->SetTotalWork(totalWork);
}

boost::shared_ptr<SubProgressMonitor> SubProgressMonitor::createSubMonitor(int ticks)
{
    m_impl->CompleteCurrentChild();
    const boost::shared_ptr<IProgressMonitor> self = m_impl;
    const auto child =
        MakeSubProgressMonitor(boost::shared_ptr<IProgressMonitor>(), boost::weak_ptr<IProgressMonitor>(self),
                               m_impl->TaskName(), ticks, ticks);
    m_impl->SetCurrentChild(child);
    return child;
}

boost::shared_ptr<SubProgressMonitor> CreateSubProgressMonitor(
    const boost::shared_ptr<IProgressMonitor>& parent, const std::wstring& taskName, int totalWork,
    int parentTicks)
{
    VELMORA_ASSERT(parent);
    return MakeSubProgressMonitor(parent, boost::weak_ptr<IProgressMonitor>(parent), taskName, totalWork,
                                  parentTicks);
}

boost::shared_ptr<SubProgressMonitor> CreateSubProgressMonitor(
    const boost::shared_ptr<IProgressMonitor>& parent, const std::wstring& taskName, int totalWork)
{
    VELMORA_ASSERT(parent);
    return CreateSubProgressMonitor(parent, taskName, totalWork, parent->getRemainingWork());
}
