// The platform's modal message box, carried to Linux: a box call shaped like the
// platform's (owner, text, caption, flags), per-thread hooks that see the box's window
// before it is shown, and one process-wide backend that shows it: the terminal, the log,
// or a test's script. See docs/porting.md, "Message boxes".
#pragma once

#include "platform/ThreadId.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace Platform
{
// The flags of a box: one button set, one icon and one default button, or-ed together.
constexpr unsigned int MB_OK = 0x0;
constexpr unsigned int MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned int MB_YESNO = 0x4;
constexpr unsigned int MB_ICONERROR = 0x10;
constexpr unsigned int MB_ICONWARNING = 0x30;
constexpr unsigned int MB_ICONINFORMATION = 0x40;
constexpr unsigned int MB_DEFBUTTON1 = 0x0;
constexpr unsigned int MB_DEFBUTTON2 = 0x100;
constexpr unsigned int MB_DEFBUTTON3 = 0x200;
constexpr unsigned int MB_DEFBUTTON4 = 0x300;
constexpr unsigned int MB_TYPEMASK = 0xF;
constexpr unsigned int MB_ICONMASK = 0xF0;
constexpr unsigned int MB_DEFMASK = 0xF00;

// The control ids of the buttons, which are also the answers of a box.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

/// The one kind of hook there is: it sees each box's window before the box is shown.
constexpr int WH_CBT = 5;
/// The hook code with which a box's window is handed to the hooks.
constexpr int HCBT_ACTIVATE = 5;

/// The window of a box while its hooks run: its buttons can be relabelled through
/// SetDlgItemTextW. Made and destroyed by MessageBoxW.
class MessageBoxWindow;
typedef MessageBoxWindow* HWND;

struct MessageBoxHook;
typedef MessageBoxHook* HHOOK;

typedef long LRESULT;
/// A hook procedure: the code and, for HCBT_ACTIVATE, the box's window. It should end
/// by handing the call on with CallNextHookEx.
typedef LRESULT (*HOOKPROC)(int code, HWND window);

/// Installs a hook for one thread, which must be the calling thread; the newest hook of a
/// thread is called first. Answers null for another kind of hook or another thread.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC proc, void* module, unsigned long threadId);

/// Calls the hook installed on this thread before `hook`; answers 0 when there is none.
LRESULT CallNextHookEx(HHOOK hook, int code, HWND window);

/// Removes a hook of the calling thread; false when it holds no such hook.
bool UnhookWindowsHookEx(HHOOK hook);

/// Sets the label of the window's button with that control id; false when the window has
/// no such button.
bool SetDlgItemTextW(HWND window, int controlId, const wchar_t* text);

/// Shows a modal box on the calling thread and answers the control id of the button
/// pressed (IDCANCEL when the box was closed without one), or 0 when the flags name a
/// button set other than MB_OK, MB_YESNO and MB_ABORTRETRYIGNORE. The owner is ignored:
/// there are no windows here. Before the box is shown, the calling thread's hooks are
/// called with HCBT_ACTIVATE and the box's window. One box at a time in the process: a
/// second caller waits until the first box is answered.
int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, unsigned int type);

/// One button of a box: its control id and its label.
struct MessageBoxButton
{
    int id = 0;
    std::wstring label;
};

/// A box as its backend shows it.
struct MessageBoxRequest
{
    std::wstring caption;
    std::wstring text;
    unsigned int flags = 0;
    /// The buttons in display order, labelled as the hooks left them.
    std::vector<MessageBoxButton> buttons;
    /// The index in `buttons` of the default button (the first when the flags name a
    /// default button beyond the last).
    std::size_t defaultButton = 0;
    /// The thread that called MessageBoxW.
    unsigned long threadId = 0;
};

/// What shows the boxes of the process. Called by MessageBoxW, one box at a time, on
/// the thread that asked for the box.
class IMessageBoxBackend
{
  public:
    virtual ~IMessageBoxBackend() = default;

    /// Shows the box and answers the control id of the button chosen.
    virtual int Show(const MessageBoxRequest& box) = 0;

    /// Whether the next box would be shown on a terminal, where a person reads what
    /// stands before it too (false unless the backend shows boxes on one).
    virtual bool ShowsOnTerminal() const
    {
        return false;
    }
};

/// The backend in use. The real one chooses at each box: the one that
/// VELMORA_MESSAGE_BOX names ("console" or "headless"), else the console when standard
/// input and standard error are both terminals, else headless. Thread-safe.
boost::shared_ptr<IMessageBoxBackend> GetMessageBoxBackend();

/// Makes `backend` the backend of the whole process and answers the one it replaces; an
/// empty pointer puts the real one back. Thread-safe.
boost::shared_ptr<IMessageBoxBackend> SetMessageBoxBackend(
    const boost::shared_ptr<IMessageBoxBackend>& backend);

/// Prints the caption, the text and the numbered labels to `outputFd` and reads the
/// number of a button from `inputFd`, one line at a time. An empty line, the end of
/// input or a read error answers the default button; anything else that is no button's
/// number is refused and asked again. The descriptors stay open.
boost::shared_ptr<IMessageBoxBackend> CreateConsoleMessageBoxBackend(int inputFd, int outputFd);

/// Logs the box at Info and answers its default button at once. Never reads input.
boost::shared_ptr<IMessageBoxBackend> CreateHeadlessMessageBoxBackend();
} // namespace Platform
