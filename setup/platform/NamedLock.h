// Locks named by a text and shared by every process of the machine: the engine's
// single-instance locks. See docs/porting.md, "Named locks".
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

namespace Platform
{
class IFileSystem;

/// One named lock: an advisory flock(2) lock on a lock file of that name in the lock
/// folder (GetLockFolder). The file is made when missing and never deleted, so no holder
/// can lose its lock to a removal and a new file of the same name. The system frees the
/// lock when its holder ends, however it ends (SIGKILL included), and no program the
/// holder starts inherits it (the descriptor is close-on-exec).
///
/// States: unlocked --TryLock (Locked)--> locked --Unlock or destruction--> unlocked.
/// Invariant: IsLocked() exactly when the object holds an open, locked descriptor.
///
/// Two objects of one name exclude each other also inside one process. An object is
/// used by one thread at a time.
class NamedLock
{
  public:
    enum class Result
    {
        /// The lock is now held by this object.
        Locked,
        /// Another holder has it; nothing waited.
        HeldByAnother,
        /// The lock could not be tried: the folder or the file cannot be made or
        /// opened, or flock failed. The reason is in the failure text.
        Failed,
    };

    explicit NamedLock(const std::string& name);
    /// Unlocks when locked.
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    /// Tries the lock once, never waiting. The lock file is opened for reading and
    /// writing, made (mode 0644) when missing, and opened read-only when it exists but
    /// is not writable (another user made it), which flock accepts. A soft link in its
    /// place is refused. On Failed, failure names the file or folder and the system's
    /// reason. Trying a lock this object holds answers Locked.
    Result TryLock(std::string& failure);

    /// Gives the lock up. Harmless when it is not held, so an explicit unlock followed
    /// by a guard's frees the lock once.
    void Unlock();

    bool IsLocked() const
    {
        return m_fd >= 0;
    }
    const std::string& Name() const
    {
        return m_name;
    }

  private:
    std::string m_name;
    /// The file system that opened m_fd, which closes it.
    boost::shared_ptr<IFileSystem> m_fileSystem;
    int m_fd = -1;
};

/// The folder of the lock files: $VELMORA_LOCK_DIR when set and not empty; else
/// "/run/lock/velmora" when it exists or can be made; else "$XDG_RUNTIME_DIR/velmora";
/// else "locks" in the state folder ($XDG_STATE_HOME/velmora, else
/// ~/.local/state/velmora). Looked up at every TryLock, so every process started with
/// the same environment shares the same folder. Makes the folder (mode 0755; missing
/// parents 0700) when it chooses one that is missing. Empty, with the reason in failure,
/// when the folder cannot be made.
std::string GetLockFolder(std::string& failure);

/// The file name that stands for a lock name: every byte outside A-Z, a-z, 0-9, ".",
/// "_" and "-" written as "%XX" (upper-case hex), and a leading "." too, so no name can
/// be "." or "..", hold "/" or climb out of the lock folder. An empty name gives "%". A
/// result longer than 200 bytes keeps its first 160 and appends the SHA-1 (40 hex
/// digits) of the whole name.
std::string LockFileName(const std::string& name);
} // namespace Platform
