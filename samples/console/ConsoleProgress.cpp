// "Maelith.so": the progress display of a run on a terminal. One line on standard
// error, redrawn in place: the display's caption, the task, the subtask of that task (a
// new task drops the subtask of the one before) and the share of the work done. Nothing
// is written when standard error is not a terminal (a log or a pipe would fill with
// redrawn lines), and the display cannot be cancelled.
//
// beginTask and completeTask come on the session's UI thread, the other operations on
// the engine's main thread: the display keeps its state behind one lock.
#include "ConsoleTerminal.h"
#include "ui/ProgressMonitorEntryPoint.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <mutex>
#include <unistd.h>

namespace
{
class ConsoleProgress final : public IProgressMonitor
{
  public:
    ConsoleProgress(const std::wstring& caption, const boost::shared_ptr<IStringResolver>& resolver)
        : m_caption(caption), m_resolver(resolver), m_visible(::isatty(STDERR_FILENO) == 1)
    {
    }

    void beginTask(const std::wstring& taskName, int totalWork) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_task = Translate(taskName);
        m_subtask.clear();
        m_total = std::max(totalWork, 0);
        m_done = 0;
        m_open = true;
        Draw();
    }

    int getRemainingWork() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::max(m_total - m_done, 0);
    }

    void worked(int work) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done += work;
        Draw();
    }

    /// The line shows the whole work done and is ended; a second call finds nothing open.
    void completeTask() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open)
            return;
        m_done = m_total;
        Draw();
        if (m_drawn)
            console::Write(STDERR_FILENO, L"\n");
        m_open = false;
        m_drawn = false;
        m_shown.clear();
    }

    /// A subtask belongs to its task: a new task shows without the old one's subtask
    /// (the engine never names an empty subtask through its sub-monitors).
    void setTaskName(const std::wstring& name) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_task = Translate(name);
        m_subtask.clear();
        Draw();
    }

    void setSubtaskName(const std::wstring& name) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_subtask = Translate(name);
        Draw();
    }

    bool isCanceled() override
    {
        return false;
    }

    void setCanceled(bool) override
    {
    }

    void enableCancel(bool) override
    {
    }

  private:
    /// A UI string id shows as its text; any other name as written, its "#" ids expanded.
    std::wstring Translate(const std::wstring& name) const
    {
        if (!m_resolver || name.empty())
            return name;
        if (m_resolver->hasString(name))
            return m_resolver->resolve(L"#" + name + L"#");
        return m_resolver->resolve(name);
    }

    /// Redraws the line when what it shows changed: back to its start, the text, the
    /// rest of the old line cleared.
    void Draw()
    {
        if (!m_visible || !m_open)
            return;
        const int percent = m_total > 0 ? std::min(std::max(m_done, 0), m_total) * 100 / m_total : 0;
        std::wstring line = m_caption.empty() ? m_task : m_caption + L": " + m_task;
        if (!m_subtask.empty())
            line += L" - " + m_subtask;
        line += L" " + std::to_wstring(percent) + L"%";
        if (line == m_shown)
            return;
        m_shown = line;
        m_drawn = true;
        console::Write(STDERR_FILENO, L"\r" + line + L"\x1b[K");
    }

    std::mutex m_mutex;
    std::wstring m_caption;
    boost::shared_ptr<IStringResolver> m_resolver;
    bool m_visible;
    std::wstring m_task;
    std::wstring m_subtask;
    int m_total = 0;
    int m_done = 0;
    /// Between beginTask and completeTask.
    bool m_open = false;
    /// Something of the open task is on the line.
    bool m_drawn = false;
    std::wstring m_shown;
};
} // namespace

VELMORA_PROGRESS_MONITOR_ENTRY_POINT
{
    static_cast<void>(uiResourcesFolder);
    static_cast<void>(billboardImageName);
    static_cast<void>(cancelButtonText);
    static_cast<void>(cancelCaption);
    static_cast<void>(cancelMessage);
    static_cast<void>(cancelResumeText);
    static_cast<void>(cancelExitSetupText);
    static_cast<void>(mode);
    try
    {
        return boost::make_shared<ConsoleProgress>(prepareLaunchText, stringResolver);
    }
    catch (...)
    {
        return boost::shared_ptr<IProgressMonitor>();
    }
}
