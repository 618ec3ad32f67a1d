// The scripted page library of samples/pages/TestPages.h.
#include "samples/pages/TestPages.h"

#include "ui/IDialogPage.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// The test's thread scripts, acts and reads while the engine and UI threads call.
std::mutex g_mutex;
// Signalled for two reasons: a page has begun to wait, or an action has been queued. Page threads
// and the test thread block on this one variable with different conditions, so each change uses
// notify_all; notify_one could wake only a thread whose condition is still false.
std::condition_variable g_changed;
std::map<std::wstring, testpages::Script> g_scripts;
std::map<std::wstring, std::deque<testpages::Action>> g_actions;
std::vector<testpages::Call> g_calls;
// Counts over all dialog ids together: a page for A and then one for B are named "A#1" and "B#2".
int g_pagesMade = 0;
/// Dialog ids of the pages waiting in WaitForUserAction, one entry per page.
std::vector<std::wstring> g_waiting;

long ThreadId()
{
    return static_cast<long>(::syscall(SYS_gettid));
}

// Locks g_mutex itself, and std::mutex is not recursive, so a caller must have released the lock
// first. That is why the methods below close their locked block before they record.
void Record(const std::wstring& page, const std::wstring& operation, const std::wstring& detail = L"")
{
    testpages::Call call;
    call.page = page;
    call.operation = operation;
    call.thread = ThreadId();
    call.detail = detail;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(call);
}

// Pages with the same dialog id share one script and one action queue, both looked up by
// m_dialogId; m_name only tells them apart in the record.
class TestPage final : public IDialogPage
{
  public:
    TestPage(const std::wstring& dialogId, const std::wstring& name,
             const boost::shared_ptr<IProductContext>& context)
        : m_dialogId(dialogId), m_name(name), m_context(context)
    {
    }

    void Show() override
    {
        Record(m_name, L"Show");
    }

    void Close(Poco::Event* closed) override
    {
        // Recorded before the event is set, so a thread woken by the event already finds the call
        // in the record.
        Record(m_name, L"Close");
        closed->set();
    }

    void OnValidationFailed() override
    {
        Record(m_name, L"OnValidationFailed");
    }

    void AfterUserAction(int handled) override
    {
        Record(m_name, L"AfterUserAction", std::to_wstring(handled));
    }

    void Prepare(Poco::Event* ready) override
    {
        std::vector<std::wstring> names;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // Copied so that GetArgument runs without the lock. An id without a script gets an
            // empty one here and reads nothing.
            names = g_scripts[m_dialogId].readArguments;
        }
        std::wstring read;
        for (const std::wstring& name : names)
            read += (read.empty() ? L"" : L" ") + name + L"=" + *m_context->GetArgument(name);
        Record(m_name, L"Prepare", read);
        ready->set();
    }

    int WaitForUserAction() override
    {
        testpages::Action action;
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            g_waiting.push_back(m_dialogId);
            g_changed.notify_all();
            // This reference is held across the wait while other threads may add ids. Inserting
            // into a std::map leaves references to its elements valid, and no code here erases a
            // queue.
            std::deque<testpages::Action>& queue = g_actions[m_dialogId];
            // Waiting releases the mutex, which lets TestPagesAct in. The condition is tested
            // before blocking, so an action queued in advance is taken at once.
            g_changed.wait(lock, [&] { return !queue.empty(); });
            action = queue.front();
            queue.pop_front();
            // Removes one entry only, as another page of the same id may still wait. It shares the
            // lock with pop_front; otherwise the test could see an emptied queue and take this
            // page for one that still needs an action.
            g_waiting.erase(std::find(g_waiting.begin(), g_waiting.end(), m_dialogId));
        }
        for (const auto& output : action.outputs)
            m_context->SetOutput(output.first, output.second);
        // Recorded only once an action was taken and its outputs written, so a page that is still
        // waiting has no such call in the record.
        Record(m_name, L"WaitForUserAction", std::to_wstring(action.answer));
        return action.answer;
    }

    bool ShowValidationNotice(std::wstring caption, std::wstring message, bool isWarning) override
    {
        bool answer = true;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // A reference, so that the answer is used up in the stored script: answers false, true
            // give false, true, and then the default true.
            std::vector<bool>& answers = g_scripts[m_dialogId].noticeAnswers;
            if (!answers.empty())
            {
                answer = answers.front();
                answers.erase(answers.begin());
            }
        }
        Record(m_name, L"ShowValidationNotice",
               caption + L"|" + message + L"|" + (isWarning ? L"warning" : L"notice"));
        return answer;
    }

    bool PreTranslateMessage(const Platform::ThreadMessage&) override
    {
        Record(m_name, L"PreTranslateMessage");
        return false;
    }

  private:
    std::wstring m_dialogId;
    std::wstring m_name;
    boost::shared_ptr<IProductContext> m_context;
};
} // namespace

extern "C" __attribute__((visibility("default"))) void TestPagesSetScript(const std::wstring* dialogId,
                                                                          const testpages::Script* script)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Replaces unused notice answers as well, but leaves actions already queued for the id in
    // place.
    g_scripts[*dialogId] = *script;
}

extern "C" __attribute__((visibility("default"))) void TestPagesAct(const std::wstring* dialogId,
                                                                    const testpages::Action* action)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_actions[*dialogId].push_back(*action);
    g_changed.notify_all();
}

extern "C" __attribute__((visibility("default"))) bool TestPagesWaitForUser(std::wstring* dialogId,
                                                                            int milliseconds)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    // A page stays in g_waiting until it wakes and takes its action, so a non-empty queue means it
    // has already been served and is skipped. Of several idle pages, the one that began waiting
    // first is reported.
    const auto idle = [&] {
        for (const std::wstring& waiting : g_waiting)
            if (g_actions[waiting].empty())
            {
                *dialogId = waiting;
                return true;
            }
        return false;
    };
    // Returns the condition's last result, so on a timeout the answer is false and dialogId is
    // left as it was.
    return g_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), idle);
}

extern "C" __attribute__((visibility("default"))) void TestPagesReadCalls(std::vector<testpages::Call>* calls)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    *calls = g_calls;
}

VELMORA_DIALOG_PAGE_FUNCTION(CreateTestPage)
{
    try
    {
        std::wstring name;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            // Counted under the lock so that pages made on different threads get different
            // numbers.
            name = *dialogId + L"#" + std::to_wstring(++g_pagesMade);
        }
        Record(name, L"create", std::to_wstring(shownByGoingBack));
        return boost::make_shared<TestPage>(*dialogId, name, context);
    }
    catch (...)
    {
        return boost::shared_ptr<IDialogPage>();
    }
}

VELMORA_DIALOG_PAGE_FUNCTION(CreateNoPage)
{
    return boost::shared_ptr<IDialogPage>();
}
