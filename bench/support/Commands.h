// Outside commands the benchmarks run as baselines (cp -a, rm -rf) or between timed steps.
#pragma once

#include <string>
#include <vector>

namespace benchsupport
{
/// Runs command (looked up in PATH) with args and waits for it. Throws
/// std::runtime_error naming the command and its first argument ("cp -a failed") when it
/// ends with other than 0, a Poco exception when it cannot be started.
void RunCommand(const std::string& command, const std::vector<std::string>& args);

/// RunCommand with the command's standard output and error read and kept from the
/// benchmark's own (both in one pipe); the exception it throws when the command fails
/// ends with what the command wrote.
void RunQuietCommand(const std::string& command, const std::vector<std::string>& args);

/// RunCommand timed: its seconds, the process start included.
double TimeCommand(const std::string& command, const std::vector<std::string>& args);

/// Writes out what the file system holding path keeps in memory (sync -f), untimed
/// between two sides, so that neither pays for the other's data: each pays only for
/// making its own files durable.
void FlushFileSystem(const std::string& path);
} // namespace benchsupport
