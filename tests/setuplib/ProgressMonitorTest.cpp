/*
 * Checks how progress is counted, logged and passed from one monitor to the next. A sub-monitor
 * owns a share of its parent's work, its ticks, and converts its own units into them; worked,
 * completeTask, names and cancel requests travel upwards through it. SilentProgressMonitor is
 * tested as a top-level monitor that logs its calls, while RecordingMonitor stands in as a parent
 * whose received values can be compared. A child must not keep its parent alive, and once
 * completed it passes no more work on.
 */
#include "setuplib/SilentProgressMonitor.h"
#include "setuplib/SubProgressMonitor.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
/// A parent that records what its sub-monitors pass on.
class RecordingMonitor final : public IProgressMonitor
{
  public:
    explicit RecordingMonitor(int remaining = 100) : m_remaining(remaining)
    {
    }

    void beginTask(const std::wstring& taskName, int totalWork) override
    {
        // Names from beginTask and from setTaskName go into the same list, in order of arrival.
        m_taskNames.push_back(taskName);
        m_remaining = totalWork;
    }
    int getRemainingWork() override
    {
        return m_remaining;
    }
    void worked(int work) override
    {
        // Negative amounts are kept as they come and raise the remaining work again, which the
        // rollback rows rely on.
        m_worked.push_back(work);
        m_remaining -= work;
    }
    void completeTask() override
    {
    }
    void setTaskName(const std::wstring& name) override
    {
        m_taskNames.push_back(name);
    }
    void setSubtaskName(const std::wstring& name) override
    {
        m_subtaskNames.push_back(name);
    }
    bool isCanceled() override
    {
        return m_canceled;
    }
    void setCanceled(bool canceled) override
    {
        m_canceled = canceled;
    }
    void enableCancel(bool enable) override
    {
        m_cancelEnabled = enable;
    }

    // Starts at 100 unless a test says otherwise; a sub-monitor created without a tick count takes
    // its share from here.
    int m_remaining;
    std::vector<int> m_worked;
    std::vector<std::wstring> m_taskNames;
    std::vector<std::wstring> m_subtaskNames;
    bool m_canceled = false;
    bool m_cancelEnabled = true;
};

int Sum(const std::vector<int>& values)
{
    int sum = 0;
    for (int value : values)
        sum += value;
    return sum;
}

TEST(SilentProgressMonitor, CountsWorkAndLogsEveryCall)
{
    testsupport::LogCapture capture;
    SilentProgressMonitor monitor;
    monitor.beginTask(L"Caching", 5);
    monitor.worked(2);
    EXPECT_EQ(3, monitor.getRemainingWork());
    monitor.setTaskName(L"Installing");
    monitor.setSubtaskName(L"core");
    monitor.completeTask();

    // The lists must match exactly, so getRemainingWork, called between two of these steps, leaves
    // no info line. The last line already carries the new task name.
    const std::vector<std::wstring> expected = {
        L"SilentProgressMonitor->Begin Task: Caching Total Work: 5",
        L"SilentProgressMonitor->Worked: 2 more units on task: Caching",
        L"SilentProgressMonitor->Task Name changed from: Caching to: Installing",
        L"SilentProgressMonitor->Subtask Name changed from:  to: core",
        L"SilentProgressMonitor->Completed Task: Installing",
    };
    EXPECT_EQ(expected, capture.Lines(InstallLog::InfoLevel));
}

TEST(SilentProgressMonitor, CancelCountsOnlyWhileEnabled)
{
    testsupport::LogCapture capture;
    SilentProgressMonitor monitor;
    EXPECT_FALSE(monitor.isCanceled());
    monitor.enableCancel(false);
    // The request is kept although cancelling is disabled. It stays hidden until
    // enableCancel(true), after which the same request counts.
    monitor.setCanceled(true);
    EXPECT_FALSE(monitor.isCanceled());
    monitor.enableCancel(true);
    EXPECT_TRUE(monitor.isCanceled());
    EXPECT_TRUE(capture.Contains(L"SilentProgressMonitor->enableCancel with false"));
    EXPECT_TRUE(capture.Contains(L"SilentProgressMonitor->setCanceled with true"));
}

// Each row: parent ticks, own total, the calls of worked() (a call of 0 stands for
// completeTask), what the parent receives, and the remaining work at the end.
struct MappingCase
{
    const char* name;
    int ticks;
    int total;
    std::vector<int> calls;
    std::vector<int> passed;
    int remainingAfter;
};

// Since 0 is taken for this purpose, a row cannot express a call of worked(0).
constexpr int Complete = 0;

TEST(SubProgressMonitor, MapsOwnUnitsOntoParentTicks)
{
    // The position is scaled and rounded down, and the parent receives the difference from what it
    // already has: thirds of 100 stand at 33, 66 and 100, hence 33, 33 and 34. The position stays
    // between 0 and the total. In the row with -30 it goes from 2 to 0, which takes back 20 ticks,
    // and the next unit passes 10 again.
    const MappingCase cases[] = {
        {"thirds of 100", 100, 3, {1, 1, 1}, {33, 33, 34}, 0},
        {"remaining after one third", 100, 3, {1}, {33}, 2},
        {"clamped to the parent ticks", 10, 2, {3}, {10}, 0},
        {"complete passes the rest at once", 100, 3, {1, Complete, 1}, {33, 67}, 0},
        {"total 0 passes nothing until complete", 10, 0, {5, Complete}, {10}, 0},
        {"rollback moves the parent back", 100, 10, {3, -1}, {30, -10}, 8},
        {"rollback below the start passes nothing", 100, 10, {-1}, {}, 10},
        {"rollback takes back at most what was passed on", 100, 10, {2, -30, 1}, {20, -20, 10}, 9},
        {"rollback after completion passes nothing", 100, 10, {2, Complete, -1}, {20, 80}, 0},
    };
    for (const MappingCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        const auto parent = boost::make_shared<RecordingMonitor>();
        const auto monitor = CreateSubProgressMonitor(parent, L"", row.total, row.ticks);
        for (int call : row.calls)
        {
            if (call == Complete)
                monitor->completeTask();
            else
                monitor->worked(call);
        }
        // The lists are compared call by call, so a step that changes nothing for the parent must
        // not arrive as a 0 either.
        EXPECT_EQ(row.passed, parent->m_worked);
        EXPECT_EQ(row.remainingAfter, monitor->getRemainingWork());
    }
}

TEST(SubProgressMonitor, ZeroScaleAnswersNoRemainingWork)
{
    const auto parent = boost::make_shared<RecordingMonitor>();
    const auto empty = CreateSubProgressMonitor(parent, L"", 0, 10);
    EXPECT_EQ(0, empty->getRemainingWork());

    const auto completed = CreateSubProgressMonitor(parent, L"", 4, 10);
    completed->completeTask();
    EXPECT_EQ(0, completed->getRemainingWork());
    // Beginning a new task does not reopen a completed monitor; its ticks are already spent.
    completed->beginTask(L"", 7);
    EXPECT_EQ(0, completed->getRemainingWork());
}

TEST(SubProgressMonitor, TakesAllRemainingWorkOfTheParentByDefault)
{
    const auto parent = boost::make_shared<RecordingMonitor>(40);
    // Without a tick count the monitor takes the 40 units the parent has left, so one of its 4
    // units is worth 10.
    const auto monitor = CreateSubProgressMonitor(parent, L"Caching", 4);
    monitor->worked(1);
    EXPECT_EQ(std::vector<int>{10}, parent->m_worked);
    EXPECT_EQ(3, monitor->getRemainingWork());
}

TEST(SubProgressMonitor, SecondBeginTaskAndSetTotalWorkSpreadTheTicksLeft)
{
    const auto parent = boost::make_shared<RecordingMonitor>();
    const auto monitor = CreateSubProgressMonitor(parent, L"", 10, 100);
    monitor->worked(4); // 40 ticks passed, 60 left
    monitor->beginTask(L"", 3);
    // The 60 ticks left are spread over 3 units, so this one passes 20. What was passed before the
    // new beginning is not touched.
    monitor->worked(1);
    monitor->setTotalWork(2); // 40 left over 2 units
    monitor->worked(1);
    EXPECT_EQ((std::vector<int>{40, 20, 20}), parent->m_worked);
    EXPECT_EQ(1, monitor->getRemainingWork());
}

TEST(SubProgressMonitor, PassesNamesAndCancelToTheParent)
{
    const auto parent = boost::make_shared<RecordingMonitor>();
    const auto monitor = CreateSubProgressMonitor(parent, L"Caching", 10);
    // Has no name of its own, so the parent hears nothing at its creation.
    const auto unnamed = CreateSubProgressMonitor(parent, L"", 10);
    monitor->beginTask(L"Copying", 5);
    monitor->beginTask(L"", 5);
    monitor->setSubtaskName(L"core");
    monitor->setSubtaskName(L"");
    // Of the names given, the empty ones are held back, so they cannot blank out what the parent
    // displays.
    EXPECT_EQ((std::vector<std::wstring>{L"Caching", L"Copying"}), parent->m_taskNames);
    EXPECT_EQ(std::vector<std::wstring>{L"core"}, parent->m_subtaskNames);

    monitor->enableCancel(false);
    EXPECT_FALSE(parent->m_cancelEnabled);
    monitor->setCanceled(true);
    EXPECT_TRUE(parent->m_canceled);
    // The request was made through the other monitor. This one sees it because the answer comes
    // from the parent they share.
    EXPECT_TRUE(unnamed->isCanceled());
}

TEST(SubProgressMonitor, NestedMonitorsReachTheTopParent)
{
    testsupport::LogCapture capture;
    const auto top = boost::make_shared<SilentProgressMonitor>();
    top->beginTask(L"Install", 1000);
    const auto phase = CreateSubProgressMonitor(top, L"", 10, 500); // 50 top units per unit
    const auto step = phase->createSubMonitor(4);                   // 4 phase units = 200 top units
    const auto leaf = step->createSubMonitor(2);                    // 2 step units = 100 top units
    leaf->beginTask(L"", 4);
    leaf->worked(1); // half a step unit: truncated, nothing reaches the top yet
    EXPECT_EQ(1000, top->getRemainingWork());
    // Now 2 of the leaf's 4 units are done, which is one whole step unit and therefore 50 units at
    // the top.
    leaf->worked(1);
    EXPECT_EQ(1000 - 50, top->getRemainingWork());
    leaf->worked(2);
    EXPECT_EQ(1000 - 100, top->getRemainingWork());
    phase->completeTask(); // completes step (and leaf) first, then the rest of the phase
    EXPECT_EQ(500, top->getRemainingWork());
    // Leaf and step were completed along with the phase, so late calls on them must not move the
    // top again.
    leaf->worked(1);
    step->worked(1);
    EXPECT_EQ(500, top->getRemainingWork());
}

TEST(SubProgressMonitor, NewChildCompletesThePreviousOne)
{
    const auto parent = boost::make_shared<RecordingMonitor>();
    const auto monitor = CreateSubProgressMonitor(parent, L"", 100, 100);
    const auto first = monitor->createSubMonitor(10);
    // Creating a second child closes the first, whose 10 units reach the parent at once although
    // it did no work.
    const auto second = monitor->createSubMonitor(10);
    EXPECT_EQ(std::vector<int>{10}, parent->m_worked);
    second->worked(5);
    first->worked(5); // completed: passes nothing
    EXPECT_EQ((std::vector<int>{10, 5}), parent->m_worked);
    // 100 less the 10 of the first child and the 5 done by the second.
    EXPECT_EQ(85, monitor->getRemainingWork());
}

TEST(SubProgressMonitor, ChildDoesNotKeepItsParentAlive)
{
    const auto top = boost::make_shared<RecordingMonitor>();
    auto monitor = CreateSubProgressMonitor(top, L"", 10, 100);
    const auto child = monitor->createSubMonitor(5);
    child->worked(1);
    // One of the child's 5 units is one of the monitor's 10, which is worth 10 of the 100 ticks.
    EXPECT_EQ(10, Sum(top->m_worked));

    const boost::weak_ptr<SubProgressMonitor> watch = monitor;
    monitor.reset();
    // The child is still held here, so the monitor can only be gone if the child refers to it
    // without owning it.
    EXPECT_TRUE(watch.expired());

    // The orphan still answers its own counters and passes nothing on.
    child->worked(2);
    child->setTaskName(L"late");
    child->setCanceled(true);
    // Cancelling is kept by the parent, so without one the request is lost and the answer is no.
    EXPECT_FALSE(child->isCanceled());
    // Its own count goes on: 5 units less 1 before and 2 after the parent went.
    EXPECT_EQ(2, child->getRemainingWork());
    child->completeTask();
    EXPECT_EQ(10, Sum(top->m_worked));
    EXPECT_TRUE(top->m_taskNames.empty());
}

TEST(SubProgressMonitorDeathTest, NullParentIsABrokenInvariant)
{
    EXPECT_VELMORA_ASSERT(CreateSubProgressMonitor(boost::shared_ptr<IProgressMonitor>(), L"", 1), "parent");
}
} // namespace
