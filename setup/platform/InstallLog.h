// The engine's one log: static entry points every layer writes through, and the
// targets the lines reach (log files, the console, in-memory captures for tests).
#pragma once

#include <Poco/Mutex.h>
#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

/// One written line as handed to every target.
struct LogRecord
{
    int level = 0;        ///< Trace 0, Debug 1, Info 2, Warn 3, Error 4
    std::wstring context; ///< innermost AutoContext name, empty outside any
    std::wstring text;    ///< the line as the caller gave it, without a line end
    /// Set for a line a person reads otherwise than a script: where the console echo
    /// reaches a terminal it shows terminalForm in the text's place (nothing when that is
    /// empty); the log, and an echo into a file or pipe, get the text.
    bool hasTerminalForm = false;
    std::wstring terminalForm;
};

/// A destination of log lines. Write is called under the log's lock, one line at a
/// time, and must not throw or log.
class ILogTarget
{
  public:
    virtual ~ILogTarget() = default;
    virtual void Write(const LogRecord& record) = 0;
};

/// Static logging interface. Thread-safe: lines from the main and UI threads are
/// serialised by one lock. Never throws; a target that fails is skipped.
class InstallLog
{
  public:
    enum LogLevel
    {
        TraceLevel = 0,
        DebugLevel = 1,
        InfoLevel = 2,
        WarnLevel = 3,
        ErrorLevel = 4
    };

    static void Trace(const std::wstring& text);
    static void Trace(const std::string& text);
    static void Debug(const std::wstring& text);
    static void Debug(const std::string& text);
    static void Info(const std::wstring& text);
    static void Info(const std::string& text);
    static void Warn(const std::wstring& text);
    static void Warn(const std::string& text);
    static void Error(const std::wstring& text);
    static void Error(const std::string& text);

    /// Writes one line at the given level to every target that admits it.
    static void Write(LogLevel level, const std::wstring& text);
    /// As Write, for a line whose console echo on a terminal shows terminalForm in its
    /// place, or nothing when terminalForm is empty (LogRecord::terminalForm).
    static void Write(LogLevel level, const std::wstring& text, const std::wstring& terminalForm);

    /// Adds a log file (UTF-8, appended). The file takes Info and above, or every
    /// line when debug is set; lines at consoleLevel and above are also echoed to
    /// stderr. Adding a path already open replaces that target instead of doubling
    /// its lines.
    /// The file is never opened through a soft link at its name, and is made with mode
    /// 0600.
    static void AddFileLogTarget(const std::wstring& path, bool debug, LogLevel consoleLevel);
    /// As AddFileLogTarget for a log file that must be new: the file is made here
    /// (O_CREAT|O_EXCL, never through a soft link), in a folder the caller made. False,
    /// after the Error line "Cannot open the log file <path>: <reason>", when it cannot be
    /// (anything already at the name), and nothing is added.
    static bool AddNewFileLogTarget(const std::wstring& path, bool debug, LogLevel consoleLevel);

    /// Closes and drops every file target (and its console echo); other targets stay.
    static void close();

    /// True while a log file added by AddFileLogTarget is open.
    static bool HasLogFile();
    /// Turns on (or off) the console echo of a process that has no log file yet: while
    /// no log file is open (before the first one, after close()), lines at level and
    /// above, and Notice lines, are also written to stderr. A log file's own echo takes
    /// over while one is open. Off unless the executable turns it on.
    static void SetConsoleEchoWithoutLogFile(bool on, LogLevel level = WarnLevel);
    /// An Info line that a user must see even when no log file is open (a usage
    /// listing): echoed to stderr then, when the echo above is on.
    static void Notice(const std::wstring& text);

    static void AddTarget(const boost::shared_ptr<ILogTarget>& target);
    static void RemoveTarget(const boost::shared_ptr<ILogTarget>& target);

    /// Maps a numbered level onto LogLevel, clamping values outside 0..4.
    static LogLevel LevelFromInt(int level);

    /// Names the work in progress on this thread for as long as it lives; every
    /// line written meanwhile carries the innermost name.
    class AutoContext
    {
      public:
        AutoContext(const std::wstring& name, int id, const std::wstring& text);
        AutoContext(const std::string& name, int id, const std::string& text);
        ~AutoContext();
        AutoContext(const AutoContext&) = delete;
        AutoContext& operator=(const AutoContext&) = delete;
    };

  private:
    /// One line to every target; a notice is echoed without a log file whatever its level.
    static void WriteRecord(LogRecord record, bool notice);
};

/// Thread-safe in-memory target, mainly for tests.
class MemoryLogTarget : public ILogTarget
{
  public:
    void Write(const LogRecord& record) override;
    std::vector<LogRecord> Records() const;
    void Clear();

  private:
    mutable Poco::FastMutex m_mutex;
    std::vector<LogRecord> m_records;
};
