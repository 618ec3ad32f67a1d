// The scripted wx dialog library of samples/wxui/TestWxUI.h.
#include "samples/wxui/TestWxUI.h"

#include "ui/IUIController.h"

#include <boost/make_shared.hpp>
#include <mutex>

namespace
{
// The engine calls on its main thread; the test reads from its own.
std::mutex g_mutex;
// Used up in place: TakeNext removes each step or answer it hands out, whichever controller asks.
testwxui::Script g_script;
std::vector<std::wstring> g_calls;

// Takes g_mutex itself, so it must not be called with the lock held.
void Record(const std::wstring& call)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(call);
}

// Moves the first entry of the list into next. When the list is empty, next keeps the value it
// came with, so each caller sets its own fallback there beforehand. It locks g_mutex itself;
// callers pass a list of g_script without holding the lock.
template <typename T> bool TakeNext(std::vector<T>& list, T& next)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (list.empty())
        return false;
    next = list.front();
    list.erase(list.begin());
    return true;
}

// Only beginTask, worked and completeTask leave a line in the record; the other operations are
// silent and the getters answer fixed values.
class RecordingMonitor final : public IProgressMonitor
{
  public:
    void beginTask(const std::wstring& taskName, int totalWork) override
    {
        Record(L"monitor.beginTask|" + taskName + L"|" + std::to_wstring(totalWork));
    }
    int getRemainingWork() override
    {
        return 0;
    }
    void worked(int work) override
    {
        Record(L"monitor.worked|" + std::to_wstring(work));
    }
    void completeTask() override
    {
        Record(L"monitor.completeTask");
    }
    void setTaskName(const std::wstring&) override
    {
    }
    void setSubtaskName(const std::wstring&) override
    {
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
};

class ScriptedController final : public IUIController
{
  public:
    void Begin() override
    {
        Record(L"Begin");
    }

    void End() override
    {
        Record(L"End");
    }

    void SetPageSequenceKey(std::wstring key) override
    {
        Record(L"SetPageSequenceKey|" + key);
    }

    NavigationResult ShowDialog(std::wstring dialogId,
                                boost::shared_ptr<IProductContext> dialogContext) override
    {
        // Kept for WaitForNavigation, which writes its outputs here and ignores the context it is
        // given. Each ShowDialog replaces it, and the shared pointer keeps the last context alive
        // as long as the controller.
        m_dialogContext = dialogContext;
        std::vector<std::wstring> names;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            names = g_script.readArguments;
        }
        std::wstring line = L"ShowDialog|" + dialogId + L"|";
        // Names A and B with values 1 and 2 give "A=1 B=2"; with no names the line ends in "|".
        for (std::size_t i = 0; i < names.size(); ++i)
            line += (i ? L" " : L"") + names[i] + L"=" + *dialogContext->GetArgument(names[i]);
        Record(line);
        testwxui::Step step;
        // With no step left, the default Step stays: navigation 0 and no outputs.
        TakeNext(g_script.showDialog, step);
        for (const auto& output : step.outputs)
            dialogContext->SetOutput(output.first, output.second);
        return NavigationResult(step.navigation, boost::shared_ptr<IPropertyProvider>());
    }

    boost::shared_ptr<IProgressMonitor> MakeProgressMonitor(
        boost::shared_ptr<IProductContext> context) override
    {
        Record(L"MakeProgressMonitor|" + context->ResolveString(L"#DialogCaption#", L""));
        return boost::make_shared<RecordingMonitor>();
    }

    bool ShowValidationMessage(std::wstring message, std::wstring dialogId, bool blocking) override
    {
        Record(L"ShowValidationMessage|" + message + L"|" + dialogId + (blocking ? L"|block" : L"|warn"));
        bool answer = false;
        TakeNext(g_script.validationAnswers, answer);
        return answer;
    }

    int WaitForNavigation(std::wstring dialogId, boost::shared_ptr<IProductContext>) override
    {
        Record(L"WaitForNavigation|" + dialogId);
        testwxui::Step step;
        // Overrides the Step default of 0 for the case that the list is empty. A scripted step
        // replaces the whole object, so its own navigation counts, even 0.
        step.navigation = 2;
        TakeNext(g_script.waitForNavigation, step);
        // Before the first ShowDialog there is no context: the step is still used up and its
        // navigation answered, but its outputs are dropped.
        if (m_dialogContext)
            for (const auto& output : step.outputs)
                m_dialogContext->SetOutput(output.first, output.second);
        return step.navigation;
    }

  private:
    boost::shared_ptr<IProductContext> m_dialogContext;
};
} // namespace

extern "C" __attribute__((visibility("default"))) void TestWxUISetScript(const testwxui::Script* script)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Drops what was left of the previous script; the calls recorded so far stay.
    g_script = *script;
}

extern "C" __attribute__((visibility("default"))) void TestWxUIReadCalls(std::vector<std::wstring>* calls)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    *calls = g_calls;
}

VELMORA_UI_CONTROLLER_ENTRY_POINT(GetUIController)
{
    try
    {
        Record(L"getUIController");
        // Controllers share the script and the record, so a second one continues where the first
        // stopped; only the kept dialog context is its own.
        return boost::make_shared<ScriptedController>();
    }
    catch (...)
    {
        // An exception ends here as an empty pointer, the same answer GetNoUIController gives.
        return boost::shared_ptr<IUIController>();
    }
}

VELMORA_UI_CONTROLLER_ENTRY_POINT(GetNoUIController)
{
    return boost::shared_ptr<IUIController>();
}
