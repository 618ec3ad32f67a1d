// Ending the process at once with an exit code, the log complete on disk.
#pragma once

namespace Platform
{
/// Closes every log file, so that each line written so far is on disk, flushes the
/// standard streams and ends the process with the code through _Exit: no atexit
/// handler, static destructor or stack unwinding runs. Safe on any thread (the UI
/// thread reaches it while the main thread waits): nothing is destroyed under the
/// other threads, which end with the process. Lines logged by another thread after
/// the log was closed are lost.
[[noreturn]] void CloseLogAndExit(int exitCode);
} // namespace Platform
