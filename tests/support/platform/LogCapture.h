// Captures every log line written while it lives.
#pragma once

#include "platform/InstallLog.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace testsupport
{
class LogCapture
{
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> Records() const;
    /// The texts of the lines, optionally only those at one level.
    std::vector<std::wstring> Lines() const;
    std::vector<std::wstring> Lines(int level) const;
    /// True when some line contains the fragment.
    bool Contains(const std::wstring& fragment) const;
    bool Contains(int level, const std::wstring& fragment) const;
    /// The number of lines containing the fragment.
    std::size_t Count(const std::wstring& fragment) const;
    void Clear();
    /// All lines joined with newlines, for failure messages.
    std::string Dump() const;

  private:
    boost::shared_ptr<MemoryLogTarget> m_target;
};

/// Copies every line logged at the level or above to stderr while it lives, so that a
/// death test can match the lines written before the assertion ends the process.
class LogEcho
{
  public:
    explicit LogEcho(int level = InstallLog::ErrorLevel);
    ~LogEcho();
    LogEcho(const LogEcho&) = delete;
    LogEcho& operator=(const LogEcho&) = delete;

  private:
    boost::shared_ptr<ILogTarget> m_target;
};
} // namespace testsupport
