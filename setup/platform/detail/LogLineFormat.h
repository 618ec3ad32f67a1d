// The text of one line of the engine's log file, made without a message object per line.
#pragma once

#include <ctime>
#include <string>

namespace Platform
{
namespace detail
{
/// Appends to `line` the log file's line for `text`, as Poco's pattern
/// "%Y-%m-%d %H:%M:%S.%i %q [%I] %t" writes it for a message of `level` (one of
/// InstallLog's levels) from the Poco thread `threadId` (0 for a thread Poco did not
/// start), stamped with `now` in local time, and a line feed. The same text, byte for
/// byte, without a process id asked of the system for every line.
void AppendLogLine(std::string& line, const std::timespec& now, int level, long threadId,
                   const std::string& text);
} // namespace detail
} // namespace Platform
