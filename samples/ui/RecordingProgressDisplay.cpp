// A progress display that only records: every call of its entry point and of the
// monitor it makes, with the arguments, the calling thread and which copy of the
// library answered. A test reads the record through ReadProgressRecord.
#include "ui/ProgressMonitorEntryPoint.h"

#include <boost/make_shared.hpp>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace
{
std::mutex g_mutex;
std::vector<std::string> g_record;

// The tests pass ASCII texts; anything else is recorded as "?".
std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (const wchar_t c : text)
        narrow += static_cast<unsigned long>(c) < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

// One line: call, copy, thread id, then the arguments, all separated by "|".
void Record(const std::string& call, const std::vector<std::string>& arguments)
{
    std::string line = call + "|" VELMORA_PROGRESS_COPY "|" + std::to_string(::syscall(SYS_gettid));
    for (const auto& argument : arguments)
        line += "|" + argument;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_record.push_back(line);
}

class RecordingMonitor final : public IProgressMonitor
{
  public:
    void beginTask(const std::wstring& taskName, int totalWork) override
    {
        Record("beginTask", {Narrow(taskName), std::to_string(totalWork)});
        m_remaining = totalWork;
    }
    int getRemainingWork() override
    {
        Record("getRemainingWork", {});
        return m_remaining;
    }
    void worked(int work) override
    {
        Record("worked", {std::to_string(work)});
        m_remaining -= work;
    }
    void completeTask() override
    {
        Record("completeTask", {});
    }
    void setTaskName(const std::wstring& name) override
    {
        Record("setTaskName", {Narrow(name)});
    }
    void setSubtaskName(const std::wstring& name) override
    {
        Record("setSubtaskName", {Narrow(name)});
    }
    bool isCanceled() override
    {
        Record("isCanceled", {});
        return m_canceled;
    }
    void setCanceled(bool canceled) override
    {
        Record("setCanceled", {canceled ? "true" : "false"});
        m_canceled = canceled;
    }
    void enableCancel(bool enable) override
    {
        Record("enableCancel", {enable ? "true" : "false"});
    }

  private:
    int m_remaining = 0;
    bool m_canceled = false;
};
} // namespace

VELMORA_PROGRESS_MONITOR_ENTRY_POINT
{
    Record("GetProgressMonitor",
           {Narrow(prepareLaunchText), Narrow(uiResourcesFolder), Narrow(billboardImageName),
            Narrow(cancelButtonText), Narrow(cancelCaption), Narrow(cancelMessage), Narrow(cancelResumeText),
            Narrow(cancelExitSetupText),
            Narrow(stringResolver ? stringResolver->resolve(L"#Resolver#") : L"-"), std::to_string(mode)});
    return boost::make_shared<RecordingMonitor>();
}

/// Copies the record so far into `lines`.
extern "C" __attribute__((visibility("default"))) void ReadProgressRecord(std::vector<std::string>* lines)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    *lines = g_record;
}
