#include "platform/InstallLog.h"

#include "platform/Utf8Codec.h"
#include "platform/detail/LogLineFormat.h"

#include <Poco/Mutex.h>
#include <Poco/Thread.h>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>
#include <utility>

namespace
{
/// Two decimal digits of a value below 100.
void AppendTwoDigits(std::string& line, int value)
{
    line += static_cast<char>('0' + value / 10);
    line += static_cast<char>('0' + value % 10);
}

/// Poco's abbreviated priority names ("%q"), by InstallLog level.
char LevelLetter(int level)
{
    switch (level)
    {
    case InstallLog::TraceLevel:
        return 'T';
    case InstallLog::DebugLevel:
        return 'D';
    case InstallLog::InfoLevel:
        return 'I';
    case InstallLog::WarnLevel:
        return 'W';
    default:
        return 'E';
    }
}
} // namespace

namespace Platform
{
namespace detail
{
void AppendLogLine(std::string& line, const std::timespec& now, int level, long threadId,
                   const std::string& text)
{
    // localtime_r takes the zone the C library read once, with the daylight saving rule
    // of the moment; Poco's own "local" times read the zone again for each line (tzset,
    // a stat of /etc/localtime).
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char date[16];
    std::snprintf(date, sizeof date, "%04d-", local.tm_year + 1900);
    line += date;
    AppendTwoDigits(line, local.tm_mon + 1);
    line += '-';
    AppendTwoDigits(line, local.tm_mday);
    line += ' ';
    AppendTwoDigits(line, local.tm_hour);
    line += ':';
    AppendTwoDigits(line, local.tm_min);
    line += ':';
    AppendTwoDigits(line, local.tm_sec);
    const long millis = now.tv_nsec / 1000000;
    line += '.';
    line += static_cast<char>('0' + millis / 100);
    AppendTwoDigits(line, static_cast<int>(millis % 100));
    line += ' ';
    line += LevelLetter(level);
    line += " [";
    line += std::to_string(threadId);
    line += "] ";
    line += text;
    line += '\n';
}
} // namespace detail
} // namespace Platform

namespace
{
std::wstring Widen(const std::string& text)
{
    return Platform::DecodeUtf8(text.data(), text.size());
}

std::string Narrow(const std::wstring& text)
{
    return Platform::EncodeUtf8(text.data(), text.size());
}

/// The line as the log holds it: the text, after the name of its context when it has one.
std::string LineText(const LogRecord& record)
{
    return record.context.empty() ? Narrow(record.text)
                                  : "[" + Narrow(record.context) + "] " + Narrow(record.text);
}

/// Writes the line to stderr, in the form a person reads where that is a terminal.
void EchoToConsole(const LogRecord& record)
{
    if (record.hasTerminalForm && ::isatty(STDERR_FILENO) == 1)
    {
        if (!record.terminalForm.empty())
            std::cerr << Narrow(record.terminalForm) << '\n';
        return;
    }
    std::cerr << LineText(record) << '\n';
}

/// A log file, appended a line at a time in the format of Poco's pattern formatter
/// (detail::AppendLogLine); owns an optional stderr echo. A line that cannot be written
/// (a full or failing disk) is lost, not the log: the file is closed, the next line opens
/// it again and, once one can be written, a Warn line first says how many were lost
/// (ending a line cut short).
class FileLogTarget final : public ILogTarget
{
  public:
    /// With `createNew` the file is made here and must not exist (IsOpen tells whether it
    /// was); else it is appended to, and made when missing.
    FileLogTarget(const std::wstring& path, bool debug, int consoleLevel, bool createNew = false)
        : m_path(path), m_minimum(debug ? InstallLog::TraceLevel : InstallLog::InfoLevel),
          m_consoleLevel(consoleLevel)
    {
        Open(createNew ? O_EXCL : 0);
    }

    bool IsOpen() const
    {
        return m_fd >= 0;
    }
    int Error() const
    {
        return m_error;
    }

    ~FileLogTarget() override
    {
        Close();
    }

    const std::wstring& Path() const
    {
        return m_path;
    }

    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_closed = true;
    }

    void Write(const LogRecord& record) override
    {
        // Most Debug and Trace lines go nowhere: only a line written is turned into UTF-8.
        const bool toFile = record.level >= m_minimum && !m_closed;
        const bool toConsole = record.level >= m_consoleLevel;
        if (!toFile && !toConsole)
            return;
        if (toFile)
            Append(Format(record.level, LineText(record)));
        if (toConsole)
            EchoToConsole(record);
    }

  private:
    /// Never through a soft link at the log's name: the line would land in whatever file
    /// someone pointed it at. The log is the user's alone: it names the run's folders and
    /// choices.
    void Open(int extraFlags = 0)
    {
        m_fd = ::open(Narrow(m_path).c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | extraFlags, 0600);
        if (m_fd < 0)
            m_error = errno;
    }

    static std::string Format(int level, const std::string& text)
    {
        std::timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const Poco::Thread* thread = Poco::Thread::current();
        std::string line;
        line.reserve(text.size() + 40);
        Platform::detail::AppendLogLine(line, now, level, thread != nullptr ? thread->id() : 0, text);
        return line;
    }

    /// Writes the whole text; false when the file refused some of it (m_partialLine
    /// tells whether part of it was written).
    bool WriteAll(const std::string& text)
    {
        std::size_t written = 0;
        while (written < text.size())
        {
            const ssize_t n = ::write(m_fd, text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                m_error = n < 0 ? errno : ENOSPC;
                m_partialLine = m_partialLine || written > 0;
                return false;
            }
            written += static_cast<std::size_t>(n);
        }
        return true;
    }

    /// A full disk must not end the run, nor silence the log for the rest of it.
    void Append(const std::string& line)
    {
        if (m_fd < 0)
            Open();
        if (m_fd >= 0 && m_lost > 0)
        {
            const std::string notice =
                (m_partialLine ? "\n" : "") +
                Format(InstallLog::WarnLevel, std::to_string(m_lost) +
                                                  " log line(s) before this one could not be "
                                                  "written: " +
                                                  std::strerror(m_error) + ".");
            if (WriteAll(notice))
            {
                m_lost = 0;
                m_partialLine = false;
            }
        }
        if (m_fd >= 0 && m_lost == 0 && WriteAll(line))
            return;
        ++m_lost;
        // Opened again for the next line: the file may have gone, or the disk come back.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    std::wstring m_path;
    int m_minimum;
    int m_consoleLevel;
    int m_fd = -1;
    bool m_closed = false;
    /// Lines not written since the last that was, the error of the last failure, and
    /// whether the file ends in the middle of a line.
    long m_lost = 0;
    int m_error = 0;
    bool m_partialLine = false;
};

struct LogState
{
    Poco::FastMutex mutex;
    std::vector<boost::shared_ptr<ILogTarget>> targets;
    std::vector<boost::shared_ptr<FileLogTarget>> files;
    /// The echo while no log file is open: off, or on from this level up.
    bool echoWithoutFile = false;
    int echoLevelWithoutFile = InstallLog::WarnLevel;
};

LogState& State()
{
    // Never destroyed: lines may still be written by static destructors at exit.
    static LogState* state = new LogState;
    return *state;
}

thread_local std::vector<std::wstring> t_contexts;
} // namespace

void InstallLog::Trace(const std::wstring& text)
{
    Write(TraceLevel, text);
}
void InstallLog::Trace(const std::string& text)
{
    Write(TraceLevel, Widen(text));
}
void InstallLog::Debug(const std::wstring& text)
{
    Write(DebugLevel, text);
}
void InstallLog::Debug(const std::string& text)
{
    Write(DebugLevel, Widen(text));
}
void InstallLog::Info(const std::wstring& text)
{
    Write(InfoLevel, text);
}
void InstallLog::Info(const std::string& text)
{
    Write(InfoLevel, Widen(text));
}
void InstallLog::Warn(const std::wstring& text)
{
    Write(WarnLevel, text);
}
void InstallLog::Warn(const std::string& text)
{
    Write(WarnLevel, Widen(text));
}
void InstallLog::Error(const std::wstring& text)
{
    Write(ErrorLevel, text);
}
void InstallLog::Error(const std::string& text)
{
    Write(ErrorLevel, Widen(text));
}

void InstallLog::Write(LogLevel level, const std::wstring& text)
{
    LogRecord record;
    record.level = level;
    record.text = text;
    WriteRecord(std::move(record), false);
}

void InstallLog::Write(LogLevel level, const std::wstring& text, const std::wstring& terminalForm)
{
    LogRecord record;
    record.level = level;
    record.text = text;
    record.hasTerminalForm = true;
    record.terminalForm = terminalForm;
    WriteRecord(std::move(record), false);
}

void InstallLog::Notice(const std::wstring& text)
{
    LogRecord record;
    record.level = InfoLevel;
    record.text = text;
    WriteRecord(std::move(record), true);
}

void InstallLog::WriteRecord(LogRecord record, bool notice)
{
    if (!t_contexts.empty())
        record.context = t_contexts.back();

    LogState& state = State();
    Poco::FastMutex::ScopedLock lock(state.mutex);
    // Until a log file opens, what a user must see reaches the console, as the log
    // file's echo would put it there: nothing of a refused run is lost for want of a log.
    if (state.files.empty() && state.echoWithoutFile &&
        (notice || record.level >= state.echoLevelWithoutFile))
        EchoToConsole(record);
    for (const auto& target : state.targets)
    {
        try
        {
            target->Write(record);
        }
        catch (...)
        {
        }
    }
}

namespace
{
/// Adds the log file, in place of one already open at its path.
void AddFile(const boost::shared_ptr<FileLogTarget>& file)
{
    const std::wstring& path = file->Path();
    LogState& state = State();
    Poco::FastMutex::ScopedLock lock(state.mutex);
    for (auto it = state.files.begin(); it != state.files.end(); ++it)
    {
        if ((*it)->Path() == path)
        {
            auto old = *it;
            old->Close();
            state.targets.erase(std::remove(state.targets.begin(), state.targets.end(), old),
                                state.targets.end());
            state.files.erase(it);
            break;
        }
    }
    state.files.push_back(file);
    state.targets.push_back(file);
}
} // namespace

void InstallLog::AddFileLogTarget(const std::wstring& path, bool debug, LogLevel consoleLevel)
{
    boost::shared_ptr<FileLogTarget> file;
    try
    {
        file = boost::make_shared<FileLogTarget>(path, debug, consoleLevel);
    }
    catch (...)
    {
        Error(L"Cannot open the log file " + path);
        return;
    }
    AddFile(file);
}

bool InstallLog::AddNewFileLogTarget(const std::wstring& path, bool debug, LogLevel consoleLevel)
{
    boost::shared_ptr<FileLogTarget> file;
    try
    {
        file = boost::make_shared<FileLogTarget>(path, debug, consoleLevel, true);
    }
    catch (...)
    {
    }
    if (!file || !file->IsOpen())
    {
        Error(L"Cannot open the log file " + path +
              (file ? L": " + Widen(std::strerror(file->Error())) : L""));
        return false;
    }
    AddFile(file);
    return true;
}

void InstallLog::close()
{
    LogState& state = State();
    Poco::FastMutex::ScopedLock lock(state.mutex);
    for (const auto& file : state.files)
    {
        file->Close();
        state.targets.erase(std::remove(state.targets.begin(), state.targets.end(), file),
                            state.targets.end());
    }
    state.files.clear();
}

bool InstallLog::HasLogFile()
{
    LogState& state = State();
    Poco::FastMutex::ScopedLock lock(state.mutex);
    return !state.files.empty();
}

void InstallLog::SetConsoleEchoWithoutLogFile(bool on, LogLevel level)
{
    LogState& state = State();
    Poco::FastMutex::ScopedLock lock(state.mutex);
    state.echoWithoutFile = on;
    state.echoLevelWithoutFile = level;
}

void InstallLog::AddTarget(const boost::shared_ptr<ILogTarget>& target)
{
    LogState& state = State();
    Poco::FastMutex::ScopedLock lock(state.mutex);
    state.targets.push_back(target);
}

void InstallLog::RemoveTarget(const boost::shared_ptr<ILogTarget>& target)
{
    LogState& state = State();
    Poco::FastMutex::ScopedLock lock(state.mutex);
    state.targets.erase(std::remove(state.targets.begin(), state.targets.end(), target), state.targets.end());
}

InstallLog::LogLevel InstallLog::LevelFromInt(int level)
{
    if (level <= TraceLevel)
        return TraceLevel;
    if (level >= ErrorLevel)
        return ErrorLevel;
    return static_cast<LogLevel>(level);
}

InstallLog::AutoContext::AutoContext(const std::wstring& name, int /*id*/, const std::wstring& /*text*/)
{
    t_contexts.push_back(name);
}

InstallLog::AutoContext::AutoContext(const std::string& name, int id, const std::string& text)
    : AutoContext(Widen(name), id, Widen(text))
{
}

InstallLog::AutoContext::~AutoContext()
{
    t_contexts.pop_back();
}

void MemoryLogTarget::Write(const LogRecord& record)
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    m_records.push_back(record);
}

std::vector<LogRecord> MemoryLogTarget::Records() const
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    return m_records;
}

void MemoryLogTarget::Clear()
{
    Poco::FastMutex::ScopedLock lock(m_mutex);
    m_records.clear();
}
