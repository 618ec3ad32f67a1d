#include "platform/MessageBox.h"

// The backends that show the process's message boxes, and the slot that holds the one
// in use.
#include "platform/InstallLog.h"
#include "platform/ServiceSlot.h"
#include "platform/Utf8Codec.h"

#include <boost/make_shared.hpp>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
using namespace Platform;

std::string Utf8(const std::wstring& text)
{
    return EncodeUtf8(text.data(), text.size());
}

// Writes the whole text, going on after an interrupted or partial write; gives up
// silently on an error, since there is nowhere left to report it.
void WriteAll(int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size())
    {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        written += static_cast<std::size_t>(count);
    }
}

// Reads up to the next line feed, one byte at a time so that nothing after the line is
// taken from the descriptor. False when the input ended (or failed) before a line feed;
// `line` then holds what came before the end.
bool ReadLine(int fd, std::string& line)
{
    line.clear();
    for (;;)
    {
        char c = 0;
        const ssize_t count = ::read(fd, &c, 1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The 1-based number the text names, or 0 when it is not a plain number from 1 to count.
std::size_t ParseChoice(const std::string& text, std::size_t count)
{
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const std::size_t number = std::strtoul(text.c_str(), nullptr, 10);
    return number >= 1 && number <= count ? number : 0;
}

class ConsoleMessageBoxBackend final : public IMessageBoxBackend
{
  public:
    ConsoleMessageBoxBackend(int inputFd, int outputFd) : m_input(inputFd), m_output(outputFd)
    {
    }

    int Show(const MessageBoxRequest& box) override
    {
        const std::size_t count = box.buttons.size();
        if (count == 0)
            return 0;
        std::string shown = "\n" + Utf8(box.caption) + "\n" + Utf8(box.text) + "\n";
        for (std::size_t i = 0; i < count; ++i)
            shown += "  " + std::to_string(i + 1) + ") " + Utf8(box.buttons[i].label) + "\n";
        WriteAll(m_output, shown);

        const std::string range = "1-" + std::to_string(count);
        const std::string prompt =
            "Choose a button (" + range + ", Enter for " + std::to_string(box.defaultButton + 1) + "): ";
        for (;;)
        {
            WriteAll(m_output, prompt);
            std::string line;
            const bool complete = ReadLine(m_input, line);
            const std::string answer = Trim(line);
            if (answer.empty())
                break;
            if (const std::size_t choice = ParseChoice(answer, count))
                return box.buttons[choice - 1].id;
            if (!complete)
                break;
            WriteAll(m_output, "Please answer with a number from " + range + ".\n");
        }
        WriteAll(m_output, "\n");
        return box.buttons[box.defaultButton].id;
    }

    bool ShowsOnTerminal() const override
    {
        return ::isatty(m_output) == 1;
    }

  private:
    int m_input;
    int m_output;
};

class HeadlessMessageBoxBackend final : public IMessageBoxBackend
{
  public:
    int Show(const MessageBoxRequest& box) override
    {
        if (box.buttons.empty())
            return 0;
        std::wstring labels;
        for (const auto& button : box.buttons)
            labels += (labels.empty() ? L"" : L", ") + button.label;
        const MessageBoxButton& chosen = box.buttons[box.defaultButton];
        InstallLog::Info(L"Message box \"" + box.caption + L"\": " + box.text);
        InstallLog::Info(L"Message box answered with its default button \"" + chosen.label +
                         L"\" (buttons: " + labels + L")");
        return chosen.id;
    }
};

// The real backend: chooses at each box, so that a run started without a terminal
// never waits for an answer nobody can give.
class AutomaticMessageBoxBackend final : public IMessageBoxBackend
{
  public:
    int Show(const MessageBoxRequest& box) override
    {
        const std::string choice = Forced();
        if (!choice.empty() && choice != "console" && choice != "headless")
            InstallLog::Warn("VELMORA_MESSAGE_BOX names no message box (\"" + choice +
                             "\"; known: console, headless); choosing by the terminal");
        if (ChoosesConsole(choice))
            return ConsoleMessageBoxBackend(STDIN_FILENO, STDERR_FILENO).Show(box);
        return HeadlessMessageBoxBackend().Show(box);
    }

    bool ShowsOnTerminal() const override
    {
        return ChoosesConsole(Forced()) && ::isatty(STDERR_FILENO) == 1;
    }

  private:
    static std::string Forced()
    {
        const char* forced = std::getenv("VELMORA_MESSAGE_BOX");
        return forced != nullptr ? forced : "";
    }

    static bool ChoosesConsole(const std::string& choice)
    {
        if (choice == "console" || choice == "headless")
            return choice == "console";
        return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1;
    }
};

ServiceSlot<boost::shared_ptr<IMessageBoxBackend>>& BackendSlot()
{
    static ServiceSlot<boost::shared_ptr<IMessageBoxBackend>> slot(
        boost::make_shared<AutomaticMessageBoxBackend>());
    return slot;
}
} // namespace

namespace Platform
{
boost::shared_ptr<IMessageBoxBackend> GetMessageBoxBackend()
{
    return BackendSlot().Get();
}

boost::shared_ptr<IMessageBoxBackend> SetMessageBoxBackend(
    const boost::shared_ptr<IMessageBoxBackend>& backend)
{
    return BackendSlot().Set(backend);
}

boost::shared_ptr<IMessageBoxBackend> CreateConsoleMessageBoxBackend(int inputFd, int outputFd)
{
    return boost::make_shared<ConsoleMessageBoxBackend>(inputFd, outputFd);
}

boost::shared_ptr<IMessageBoxBackend> CreateHeadlessMessageBoxBackend()
{
    return boost::make_shared<HeadlessMessageBoxBackend>();
}
} // namespace Platform
