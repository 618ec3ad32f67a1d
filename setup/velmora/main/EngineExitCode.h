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
    /// The run did what was asked.
    Success = 0,
    /// An internal or manifest error, an engine lock that cannot be tried, a failed engine update or DU
    /// caching, a transaction that failed and was rolled back, a failed relaunch (or one that an engine
    /// started by a relaunch would make), a patch overlay that failed, an install root locked before
    /// product sequence #2 that the sequence changed, a response file of option w not written, no disk
    /// space, an unexpected exception. (A dependency cycle
    /// among the DUs of an updated installation also ends the process with 1, directly.)
    Failed = 1,
    /// An unknown option, an option without its value, `-engine` or `-bootstrapper`
    /// missing, more than one operation, a property id beginning with "$".
    InvalidCommandLine = 2,
    /// A response file missing or unreadable; the product id, the product DU folder or a
    /// loadable product seed missing; media without the setup core DU; a product with other
    /// than three product sequences, with dialogs of both kinds, or with patch instances
    /// without being a patch; the minimum engine version not met; no features to install;
    /// no install root, or one that names no folder, after product sequence #2; uninstall or repair of a
    /// product that is not installed; an install root settled before product sequence #2 that names no
    /// folder, another mode than Install without such a root, install of a product that is not a core
    /// product.
    UnusableInput = 3,
    /// A product sequence or the transaction was cancelled, or resuming was declined.
    Cancelled = 4,
    /// Another engine holds a lock, or another user's transaction is in progress.
    Busy = 5,
    /// The run succeeded and the system must be restarted.
    SuccessRestartNeeded = 10,
    /// A failed internal assertion: abort(), an engine fault, never bad input. No code
    /// returns it; it is listed because scripts see it.
    AssertionFailed = 134,
};
