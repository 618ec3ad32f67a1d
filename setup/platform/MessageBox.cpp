/*
 * Runs a modal box from flags to answer. MessageBoxW turns the flags into buttons, lets the
 * calling thread's hooks relabel them through a window that lives on its stack, then passes the
 * result to the current backend, whose answer it returns. Hooks are kept per thread, so they need
 * no lock, while one process-wide mutex is held until the backend has answered.
 */
#include "platform/MessageBox.h"

#include <Poco/Mutex.h>
#include <algorithm>
#include <memory>
#include <utility>

namespace Platform
{
class MessageBoxWindow
{
  public:
    explicit MessageBoxWindow(std::vector<MessageBoxButton> buttons) : m_buttons(std::move(buttons))
    {
    }

    bool SetLabel(int controlId, const std::wstring& label)
    {
        for (auto& button : m_buttons)
            if (button.id == controlId)
            {
                button.label = label;
                return true;
            }
        return false;
    }

    const std::vector<MessageBoxButton>& Buttons() const
    {
        return m_buttons;
    }

  private:
    std::vector<MessageBoxButton> m_buttons;
};

struct MessageBoxHook
{
    HOOKPROC proc = nullptr;
};
} // namespace Platform

namespace
{
using namespace Platform;

// The hooks of this thread, oldest first; freed with the thread.
thread_local std::vector<std::unique_ptr<MessageBoxHook>> t_hooks;

// Held for the whole of each box, hooks included, so boxes come one at a time. Recursive,
// so that a hook that shows a box of its own does not deadlock.
Poco::Mutex g_boxMutex;

std::vector<MessageBoxButton> ButtonsOf(unsigned int buttonSet)
{
    switch (buttonSet)
    {
    case MB_OK:
        return {{IDOK, L"OK"}};
    case MB_YESNO:
        return {{IDYES, L"Yes"}, {IDNO, L"No"}};
    case MB_ABORTRETRYIGNORE:
        return {{IDABORT, L"Abort"}, {IDRETRY, L"Retry"}, {IDIGNORE, L"Ignore"}};
    default:
        return {};
    }
}

// Compares addresses without reading through the handle, so null or another thread's hook simply
// yields end().
std::vector<std::unique_ptr<MessageBoxHook>>::iterator FindHook(HHOOK hook)
{
    return std::find_if(t_hooks.begin(), t_hooks.end(),
                        [hook](const std::unique_ptr<MessageBoxHook>& held) { return held.get() == hook; });
}
} // namespace

namespace Platform
{
HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, void* /*module*/, unsigned long threadId)
{
    if (idHook != WH_CBT || proc == nullptr || threadId != GetCurrentThreadId())
        return nullptr;
    // Each hook has its own allocation, so the handle given out stays valid when the vector grows.
    t_hooks.push_back(std::make_unique<MessageBoxHook>());
    t_hooks.back()->proc = proc;
    return t_hooks.back().get();
}

LRESULT CallNextHookEx(HHOOK hook, int code, HWND window)
{
    // With hooks A, B and C installed in that order, a call from C reaches B; from A, or from a
    // hook no longer installed, it ends with 0.
    const auto found = FindHook(hook);
    if (found == t_hooks.end() || found == t_hooks.begin())
        return 0;
    // Copied out first: the next hook may unhook itself or others while it runs.
    const HOOKPROC next = (*(found - 1))->proc;
    return next(code, window);
}

bool UnhookWindowsHookEx(HHOOK hook)
{
    const auto found = FindHook(hook);
    if (found == t_hooks.end())
        return false;
    t_hooks.erase(found);
    return true;
}

bool SetDlgItemTextW(HWND window, int controlId, const wchar_t* text)
{
    return window != nullptr && text != nullptr && window->SetLabel(controlId, text);
}

int MessageBoxW(HWND /*owner*/, const wchar_t* text, const wchar_t* caption, unsigned int type)
{
    std::vector<MessageBoxButton> buttons = ButtonsOf(type & MB_TYPEMASK);
    // An unsupported button set leaves before the lock, so no hook runs and no backend is asked.
    if (buttons.empty())
        return 0;

    Poco::Mutex::ScopedLock lock(g_boxMutex);
    MessageBoxWindow window(std::move(buttons));
    if (!t_hooks.empty())
    {
        // Only the newest hook is called here; older ones run only if it passes the call on.
        const HOOKPROC newest = t_hooks.back()->proc;
        newest(HCBT_ACTIVATE, &window);
    }

    MessageBoxRequest box;
    box.caption = caption != nullptr ? caption : L"";
    box.text = text != nullptr ? text : L"";
    box.flags = type;
    box.buttons = window.Buttons();
    // MB_DEFBUTTON3 is 0x200, which shifts to index 2: the Ignore button of MB_ABORTRETRYIGNORE,
    // but past the end of MB_YESNO, which falls back to index 0.
    const std::size_t defaultButton = (type & MB_DEFMASK) >> 8;
    box.defaultButton = defaultButton < box.buttons.size() ? defaultButton : 0;
    box.threadId = GetCurrentThreadId();
    return GetMessageBoxBackend()->Show(box);
}
} // namespace Platform
