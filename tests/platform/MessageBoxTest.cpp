/*
 * Drives MessageBoxW and its thread hooks with a scripted backend, then the headless and console
 * backends. In the first tests SetMessageBoxBackend installs a ScriptedMessageBox, an answer is
 * queued, MessageBoxW is called, and the request that reached the backend is read back from
 * Shown(). The later tests either call Show on a backend directly with a hand-made request, or
 * install a null backend, after which VELMORA_MESSAGE_BOX decides how the box is answered.
 * Backend, environment and standard input belong to the whole process, so each is replaced through
 * a scope object that must outlive the MessageBoxW calls relying on it.
 */
#include "platform/MessageBox.h"

#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/ScopedVariable.h"
#include "support/platform/ScriptedMessageBox.h"
#include "support/platform/Watchdog.h"

#include <boost/make_shared.hpp>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace Platform;
using BackendOverride = testsupport::ScopedOverride<boost::shared_ptr<IMessageBoxBackend>>;

// The calls the test hooks saw, in order.
std::vector<std::string> g_hookCalls;
// Each hook must hand its own handle to CallNextHookEx, and a plain function can carry no state,
// so the handles are kept here.
HHOOK g_olderHook = nullptr;
HHOOK g_newerHook = nullptr;

// Runs second, once NewerHook passes the call on, and renames only the No button.
LRESULT OlderHook(int code, HWND window)
{
    g_hookCalls.push_back("older " + std::to_string(code));
    SetDlgItemTextW(window, IDNO, L"Keep");
    return CallNextHookEx(g_olderHook, code, window);
}

LRESULT NewerHook(int code, HWND window)
{
    g_hookCalls.push_back("newer " + std::to_string(code));
    EXPECT_TRUE(SetDlgItemTextW(window, IDYES, L"Replace"));
    // A box with MB_YESNO has no OK button, so relabelling that id has to report failure.
    EXPECT_FALSE(SetDlgItemTextW(window, IDOK, L"no such button"));
    // Passing the call on is what lets OlderHook run; otherwise the No button would keep the
    // platform's label.
    return CallNextHookEx(g_newerHook, code, window);
}

TEST(MessageBox, HooksOfTheThreadRelabelTheButtonsNewestFirst)
{
    auto boxes = boost::make_shared<testsupport::ScriptedMessageBox>();
    BackendOverride backend(SetMessageBoxBackend, boxes);
    boxes->Answer(IDNO);
    // The vector is global, so entries of an earlier run in the same process would spoil the
    // comparison below.
    g_hookCalls.clear();
    // The order of the two installs matters: the hook installed last is called first.
    g_olderHook = SetWindowsHookExW(WH_CBT, &OlderHook, nullptr, GetCurrentThreadId());
    g_newerHook = SetWindowsHookExW(WH_CBT, &NewerHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(nullptr, g_olderHook);
    ASSERT_NE(nullptr, g_newerHook);

    EXPECT_EQ(IDNO,
              MessageBoxW(nullptr, L"Overwrite it?", L"Setup", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2));

    EXPECT_TRUE(UnhookWindowsHookEx(g_newerHook));
    EXPECT_TRUE(UnhookWindowsHookEx(g_olderHook));
    // A handle counts once: after the first removal the same handle is refused.
    EXPECT_FALSE(UnhookWindowsHookEx(g_olderHook));
    // Each hook ran once for the one box, the newer before the older.
    EXPECT_EQ((std::vector<std::string>{"newer 5", "older 5"}), g_hookCalls);
    const auto shown = boxes->Shown();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(L"Setup", shown[0].caption);
    EXPECT_EQ(L"Overwrite it?", shown[0].text);
    EXPECT_EQ(MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, shown[0].flags);
    EXPECT_EQ((std::vector<std::wstring>{L"Replace", L"Keep"}),
              testsupport::ScriptedMessageBox::Labels(shown[0]));
    // The index counts from zero, so MB_DEFBUTTON2 arrives as 1.
    EXPECT_EQ(1u, shown[0].defaultButton);
    EXPECT_EQ(GetCurrentThreadId(), shown[0].threadId);

    // Unhooked: the next box keeps the platform's labels.
    boxes->Answer(IDOK);
    EXPECT_EQ(IDOK, MessageBoxW(nullptr, L"Done.", L"Setup", MB_OK));
    EXPECT_EQ((std::vector<std::wstring>{L"OK"}),
              testsupport::ScriptedMessageBox::Labels(boxes->Shown().at(1)));
}

TEST(MessageBox, RefusesHooksOfOtherKindsOrThreadsAndUnknownButtonSets)
{
    auto boxes = boost::make_shared<testsupport::ScriptedMessageBox>();
    BackendOverride backend(SetMessageBoxBackend, boxes);
    EXPECT_EQ(nullptr, SetWindowsHookExW(WH_CBT + 1, &OlderHook, nullptr, GetCurrentThreadId()));
    // The current thread's id plus one names some other thread, and hooks are accepted for the
    // calling thread only.
    EXPECT_EQ(nullptr, SetWindowsHookExW(WH_CBT, &OlderHook, nullptr, GetCurrentThreadId() + 1));
    // MB_OKCANCEL and MB_YESNOCANCEL are no button sets here: nothing is shown.
    EXPECT_EQ(0, MessageBoxW(nullptr, L"text", L"caption", 0x1));
    EXPECT_EQ(0, MessageBoxW(nullptr, L"text", L"caption", 0x3));
    EXPECT_TRUE(boxes->Shown().empty());
}

// The number of buttons sets the limit. With three buttons MB_DEFBUTTON3 gives index 2, while
// MB_DEFBUTTON4 asks for a fourth and falls back to 0; with the two of MB_YESNO, MB_DEFBUTTON3 is
// already too far.
TEST(MessageBox, DefaultButtonBeyondTheLastIsTheFirst)
{
    struct Case
    {
        unsigned int flags;
        std::size_t defaultButton;
    };
    const Case cases[] = {
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON1, 0},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, 2},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON4, 0},
        {MB_YESNO | MB_DEFBUTTON3, 0},
        {MB_OK | MB_DEFBUTTON2, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        // A new backend for each case keeps the list of shown boxes at one entry, so index 0 is
        // this case's box.
        auto boxes = boost::make_shared<testsupport::ScriptedMessageBox>();
        BackendOverride backend(SetMessageBoxBackend, boxes);
        // The result of MessageBoxW is not checked here, so IDOK serves even for button sets
        // without an OK button.
        boxes->Answer(IDOK);
        MessageBoxW(nullptr, L"text", L"caption", c.flags);
        ASSERT_EQ(1u, boxes->Shown().size());
        EXPECT_EQ(c.defaultButton, boxes->Shown()[0].defaultButton);
    }
}

// A request filled in by hand for tests that call Show directly and so bypass MessageBoxW. Nothing
// derives defaultButton here: index 1, "Later", must be kept in step with MB_DEFBUTTON2.
MessageBoxRequest YesNoBox()
{
    MessageBoxRequest box;
    box.caption = L"Restart required";
    box.text = L"Restart now?";
    box.flags = MB_YESNO | MB_DEFBUTTON2;
    box.buttons = {{IDYES, L"Restart"}, {IDNO, L"Later"}};
    box.defaultButton = 1;
    return box;
}

TEST(MessageBox, HeadlessLogsTheBoxAndAnswersItsDefaultButton)
{
    testsupport::LogCapture log;
    EXPECT_EQ(IDNO, CreateHeadlessMessageBoxBackend()->Show(YesNoBox()));
    EXPECT_EQ((std::vector<std::wstring>{
                  L"Message box \"Restart required\": Restart now?",
                  L"Message box answered with its default button \"Later\" (buttons: Restart, Later)"}),
              log.Lines(InstallLog::InfoLevel));
}

// Standard input replaced by a pipe for a scope.
class ScopedStandardInput
{
  public:
    // The duplicate is taken first because dup2 closes what STDIN_FILENO referred to. The given
    // descriptor is not taken over; its owner still closes it.
    explicit ScopedStandardInput(int fd) : m_saved(::dup(STDIN_FILENO))
    {
        ::dup2(fd, STDIN_FILENO);
    }
    ~ScopedStandardInput()
    {
        ::dup2(m_saved, STDIN_FILENO);
        ::close(m_saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    ScopedStandardInput(const ScopedStandardInput&) = delete;
    ScopedStandardInput& operator=(const ScopedStandardInput&) = delete;

  private:
    int m_saved;
};

// Owns both ends of a pipe. An end that is closed holds -1, so the close methods can be repeated
// and the destructor closes just what is still open.
struct Pipe
{
    Pipe()
    {
        EXPECT_EQ(0, ::pipe(fds));
    }
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }
    // The text is written before anyone reads, so it must fit into the pipe's buffer, or the write
    // would block. ASSERT_EQ leaves only this method on failure; the calling test goes on.
    void Write(const std::string& text)
    {
        ASSERT_EQ(static_cast<ssize_t>(text.size()), ::write(fds[1], text.data(), text.size()));
    }
    // Closes the write end first, because read reports the end of the data only when no write end
    // is open. Nothing can be written to the pipe afterwards.
    std::string ReadAll()
    {
        CloseWrite();
        std::string text;
        char buffer[512];
        ssize_t count = 0;
        while ((count = ::read(fds[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(count));
        return text;
    }
    void CloseRead()
    {
        if (fds[0] >= 0)
            ::close(fds[0]);
        fds[0] = -1;
    }
    void CloseWrite()
    {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

TEST(MessageBox, WithoutATerminalTheRealBackendNeverWaitsForInput)
{
    testsupport::Watchdog watchdog;
    // Input that never ends: a read would block for ever.
    Pipe input;
    ScopedStandardInput stdinFromPipe(input.fds[0]);
    const BackendOverride real(SetMessageBoxBackend, boost::shared_ptr<IMessageBoxBackend>());
    // The null pointer is the case of an unset variable. The cast is needed because all elements
    // of the braced list must have one type.
    for (const char* forced : {static_cast<const char*>(nullptr), "headless", "nonsense"})
    {
        SCOPED_TRACE(forced != nullptr ? forced : "(unset)");
        testsupport::ScopedVariable variable("VELMORA_MESSAGE_BOX", forced);
        testsupport::LogCapture log;
        EXPECT_EQ(IDOK, MessageBoxW(nullptr, L"Done.", L"Setup", MB_OK));
        EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Message box \"Setup\": Done."));
        // Compares two truths, so it also demands that no warning appears for the unset variable
        // and for "headless". The null check comes first because a std::string must not be built
        // from a null pointer.
        EXPECT_EQ(forced != nullptr && std::string(forced) == "nonsense",
                  log.Contains(InstallLog::WarnLevel, L"VELMORA_MESSAGE_BOX names no message box"));
    }
}

TEST(MessageBox, ForcedConsoleReadsStandardInput)
{
    testsupport::Watchdog watchdog;
    Pipe input;
    input.Write("1\n");
    input.CloseWrite();
    ScopedStandardInput stdinFromPipe(input.fds[0]);
    const BackendOverride real(SetMessageBoxBackend, boost::shared_ptr<IMessageBoxBackend>());
    testsupport::ScopedVariable variable("VELMORA_MESSAGE_BOX", "console");
    // The default is No, so the answer Yes can only come from the "1" in the pipe.
    EXPECT_EQ(IDYES, MessageBoxW(nullptr, L"Go on?", L"Setup", MB_YESNO | MB_DEFBUTTON2));
}

TEST(MessageBox, ConsoleReadsTheNumberOfAButton)
{
    testsupport::Watchdog watchdog;
    struct Case
    {
        std::string input;
        int answer;
        int refusals;
    };
    // Blanks and a carriage return around the number are ignored. An empty line or the end of the
    // input takes the default, button 2. In "x\n0\n3\n1\n" three lines are refused before 1 is
    // taken; "yes\n" is refused once, then the input ends. A last line without a newline still
    // counts if it names a button ("1"), while "12" yields the default without a refusal.
    const Case cases[] = {
        {"1\n", IDYES, 0},          {" 2 \r\n", IDNO, 0}, {"\n", IDNO, 0}, {"", IDNO, 0},
        {"x\n0\n3\n1\n", IDYES, 3}, {"yes\n", IDNO, 1},   {"1", IDYES, 0}, {"12", IDNO, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("input: " + c.input);
        Pipe input;
        Pipe output;
        input.Write(c.input);
        input.CloseWrite();
        MessageBoxRequest box = YesNoBox();
        EXPECT_EQ(c.answer, CreateConsoleMessageBoxBackend(input.fds[0], output.fds[1])->Show(box));
        const std::string shown = output.ReadAll();
        // Position 0 ties the prompt to the very start of the output; refusals may follow it.
        EXPECT_EQ(0u, shown.find("\nRestart required\nRestart now?\n  1) Restart\n  2) Later\n"
                                 "Choose a button (1-2, Enter for 2): "))
            << shown;
        std::size_t refusals = 0;
        for (std::size_t at = shown.find("Please answer"); at != std::string::npos;
             at = shown.find("Please answer", at + 1))
            ++refusals;
        EXPECT_EQ(static_cast<std::size_t>(c.refusals), refusals) << shown;
    }
}
} // namespace
