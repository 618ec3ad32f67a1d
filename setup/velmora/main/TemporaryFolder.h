// The temporary folder a run uses: the user's (TMPDIR) when it is a folder the run can
// write to and trust, else the system's; and the folder the run makes inside it for its
// own temporary work.
#pragma once

#include <string>

/// The system's temporary folder, used in place of a TMPDIR that cannot serve: "/tmp", or
/// the folder the test hook VELMORA_TEST_SYSTEM_TMPDIR names (a test's runs write nowhere
/// outside the test's own folder).
std::string SystemTemporaryFolder();

/// What UseUsableTemporaryFolder decided.
struct TemporaryFolderChoice
{
    /// Why TMPDIR was replaced by the system's temporary folder, naming it, for the
    /// caller's Warn line once the log is open; "" when it stands.
    std::string replaced;
    /// Why no temporary folder serves: the one the run would use fails the trust rule
    /// (Trust::OpenTrustedFolder; the text names the folder, its owner and its mode). The
    /// run must end before it writes anything; "" when a folder serves.
    std::string refused;
};

/// Makes TMPDIR a folder this user can write to and trust before anything of the run
/// reads it (the log's folder of a run without option `l`, the engine temp folders, the
/// run's own folder, what the run starts): when it names anything else (a folder that does
/// not exist, a file, an empty or a relative path, a folder the user cannot write to, or
/// one that, or a folder above which, belongs to another user than this one or root or
/// that others may write to without the sticky bit), it is set to SystemTemporaryFolder
/// for the rest of the process and the programs it starts. Unset, it stands (the system's
/// "/tmp" serves then). The folder that then serves is checked by the same rule.
TemporaryFolderChoice UseUsableTemporaryFolder();

/// The run's own folder for its temporary work, made on first use inside the temporary
/// folder (TMPDIR as it is then): a fresh name "velmora-" and six random letters or digits
/// made by one mkdir per name tried (a name anything holds gives another), in the
/// temporary folder opened as Trust::OpenTrustedFolder opens it, and the user's alone
/// (mode 0700 whatever the umask). No other user can add, swap or read anything in it, so
/// what the run keeps there (the soft link to media with too long a path, a log that no
/// folder of the temporary folder could take, copies staged on the way to the temporary
/// folder) is used by path. The same folder answers for the rest of the run; a process
/// whose TMPDIR changed (a test's next folder) gets a new one. Answers the folder with a
/// trailing separator, or "" after an Error line when none could be made. Main thread.
std::wstring GetRunTemporaryFolder();

/// Removes the run's folder, when one was made, with everything in it, soft links removed,
/// never followed; but a folder in it that holds the run's log ("velmora.log", which only
/// the run can have put there) stays, and the run's folder with it (an Info line).
/// Failures are logged and ignored. Called once at the end of the run. Main thread.
void RemoveRunTemporaryFolder();
