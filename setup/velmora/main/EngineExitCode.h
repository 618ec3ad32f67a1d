// What the engine's exit code tells a script about the run.
#pragma once

/// The exit codes of `Velmora`. The run's outcome is also in the log and the dialogs
/// shown; the code lets a script act on it without reading them.
///
/// A run that relaunches the installed engine exits with its child's code as it stands
/// (128 + the signal when the child was killed, Failed when it could not be started), so
/// codes outside this list can reach the process that way.
enum class EngineExitCode : int
{
    /// The run did what was asked. (The README lists every case the driver ends with
    /// under its code; these notes name the kinds.)
    Success = 0,
    /// The environment, stored data or the engine failed: an internal or manifest error, an engine
    /// lock that cannot be tried, a failed engine update or DU caching, a transaction that failed and
    /// was rolled back, a failed relaunch (or one that an engine started by a relaunch would make), a
    /// patch overlay that failed, an install root locked before product sequence #2 that the sequence
    /// changed, a response file of option w not written, no disk space, an unexpected exception, a
    /// dependency cycle among the DUs of an updated installation.
    Failed = 1,
    /// The command line cannot be run: an unknown option, an option without its value, an argument
    /// that is not UTF-8 text, option l naming no folder, `-engine` or `-bootstrapper` missing, more
    /// than one operation, a property id beginning with "$".
    InvalidCommandLine = 2,
    /// The input cannot be used: a response file or "setup.ini" missing, unreadable or not UTF-8 text;
    /// the product, its seed or the media unusable (missing parts, a product model the engine cannot
    /// run, DUs that require each other in a cycle in a first installation, an engine update that
    /// would drop 64-bit DUs); the minimum engine version not met; no features to install; an install
    /// root missing, naming no folder, too long for its file system or over the media's own files; a
    /// mode the installed products do not allow; a silent run whose product sequence stopped at a
    /// dialog.
    UnusableInput = 3,
    /// The user cancelled a product sequence or the transaction, or declined to resume.
    Cancelled = 4,
    /// Another engine holds a lock, or another user's transaction is in progress.
    Busy = 5,
    /// The run succeeded and the system must be restarted.
    SuccessRestartNeeded = 10,
    /// A failed internal assertion: abort(), an engine fault, never bad input. No code
    /// returns it; it is listed because scripts see it.
    AssertionFailed = 134,
};
