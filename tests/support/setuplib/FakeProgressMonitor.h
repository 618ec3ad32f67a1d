// A progress monitor that records what it is told and can play a user who cancels.
#pragma once

#include "platform/ThreadId.h"
#include "setuplib/IProgressMonitor.h"

#include <string>
#include <utility>
#include <vector>

namespace testsupport
{
/// Keeps every call in public fields. Its remaining work is the total of the last
/// beginTask (or the constructor) less the units worked, so a sub-monitor made over it
/// with as many units as the total passes one unit per unit worked. isCanceled is true
/// once cancelled while cancelling is enabled, as the engine's monitors answer. Every call
/// also notes its name and calling thread in `calls`.
class FakeProgressMonitor final : public IProgressMonitor
{
  public:
    explicit FakeProgressMonitor(int total = 0) : totalWork(total)
    {
    }

    /// Plays the user pressing cancel as soon as `units` units of forward work (the
    /// sum of the positive units) have been reported; 0 never cancels.
    void CancelAfter(int units)
    {
        cancelAfter = units;
    }

    void beginTask(const std::wstring& taskName, int total) override
    {
        Note("beginTask");
        taskNames.push_back(taskName);
        totalWork = total;
        done = 0;
    }
    int getRemainingWork() override
    {
        Note("getRemainingWork");
        return totalWork - done;
    }
    void worked(int units) override
    {
        Note("worked");
        work.push_back(units);
        done += units;
        if (units > 0)
            forwardUnits += units;
        if (cancelAfter > 0 && forwardUnits >= cancelAfter)
            canceled = true;
    }
    void completeTask() override
    {
        Note("completeTask");
        ++completed;
    }
    void setTaskName(const std::wstring& name) override
    {
        Note("setTaskName");
        taskNames.push_back(name);
    }
    void setSubtaskName(const std::wstring& name) override
    {
        Note("setSubtaskName");
        subtaskNames.push_back(name);
    }
    bool isCanceled() override
    {
        Note("isCanceled");
        return canceled && cancelEnabled;
    }
    void setCanceled(bool value) override
    {
        Note("setCanceled");
        canceled = value;
    }
    void enableCancel(bool enable) override
    {
        Note("enableCancel");
        cancelEnabled = enable;
        enableCancelCalls.push_back(enable);
    }

    void Note(const char* operation)
    {
        calls.push_back({operation, Platform::GetCurrentThreadId()});
    }

    /// An operation's name and the kernel id of the thread that called it.
    struct Call
    {
        std::string operation;
        unsigned long thread;
    };

    int totalWork;
    int done = 0;
    int forwardUnits = 0;
    int cancelAfter = 0;
    std::vector<int> work;               ///< every worked() call, in order
    std::vector<std::wstring> taskNames; ///< beginTask and setTaskName names, in order
    std::vector<std::wstring> subtaskNames;
    std::vector<bool> enableCancelCalls;
    std::vector<Call> calls; ///< every call, in order
    int completed = 0;
    bool canceled = false;
    bool cancelEnabled = true;
};
} // namespace testsupport
