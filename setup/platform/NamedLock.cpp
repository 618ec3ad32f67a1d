#include "platform/NamedLock.h"

#include "platform/IFileSystem.h"
#include "platform/ISystemFacts.h"
#include "platform/detail/FileStepHook.h"

#include <Poco/DigestEngine.h>
#include <Poco/SHA1Engine.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace Platform
{
namespace
{
const std::size_t MaxFileNameBytes = 200;
const std::size_t KeptBytesOfLongName = 160;

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string SystemText(int error)
{
    return std::strerror(error);
}

bool IsFolder(IFileSystem& fileSystem, const std::string& path)
{
    struct stat status
    {
    };
    return fileSystem.Status(AT_FDCWD, path.c_str(), status, 0) == 0 && S_ISDIR(status.st_mode);
}

/// Makes the folder with `mode` when missing; with makeParents, missing folders above
/// it are made first, readable by their owner only (the state folder is private).
/// Answers whether the folder is there now; failure holds the reason when it is not.
bool EnsureFolder(const std::string& folder, mode_t mode, bool makeParents, std::string& failure)
{
    IFileSystem& fileSystem = *GetFileSystem();
    if (IsFolder(fileSystem, folder))
        return true;
    if (makeParents)
    {
        for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
             slash = folder.find('/', slash + 1))
        {
            const std::string parent = folder.substr(0, slash);
            if (!IsFolder(fileSystem, parent) && fileSystem.MakeFolder(AT_FDCWD, parent.c_str(), 0700) != 0 &&
                errno != EEXIST)
            {
                failure = "cannot make the folder " + parent + ": " + SystemText(errno);
                return false;
            }
        }
    }
    if (fileSystem.MakeFolder(AT_FDCWD, folder.c_str(), mode) != 0 && errno != EEXIST)
    {
        failure = "cannot make the lock folder " + folder + ": " + SystemText(errno);
        return false;
    }
    if (!IsFolder(fileSystem, folder))
    {
        failure = "the lock folder " + folder + " is no folder";
        return false;
    }
    return true;
}

std::string StateFolder()
{
    // As the registry store: XDG state folders must be absolute, a relative value is ignored.
    const std::string state = Variable("XDG_STATE_HOME");
    if (!state.empty() && state[0] == '/')
        return state + "/velmora";
    const std::string home = GetHomeFolder();
    return home.empty() ? std::string() : home + "/.local/state/velmora";
}
} // namespace

std::string GetLockFolder(std::string& failure)
{
    const std::string explicitFolder = Variable("VELMORA_LOCK_DIR");
    if (!explicitFolder.empty())
        return EnsureFolder(explicitFolder, 0755, true, failure) ? explicitFolder : std::string();

    // The shared folder first, so that engines of different users exclude each other.
    std::string ignored;
    const std::string shared = "/run/lock/velmora";
    if (EnsureFolder(shared, 0755, false, ignored))
        return shared;
    const std::string runtime = Variable("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime[0] == '/' && EnsureFolder(runtime + "/velmora", 0755, false, ignored))
        return runtime + "/velmora";
    const std::string state = StateFolder();
    if (state.empty())
    {
        failure =
            "no lock folder: neither /run/lock nor XDG_RUNTIME_DIR can be used and there is no home folder";
        return std::string();
    }
    return EnsureFolder(state + "/locks", 0755, true, failure) ? state + "/locks" : std::string();
}

std::string LockFileName(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    if (name.empty())
        return "%";
    std::string escaped;
    escaped.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        const unsigned char byte = static_cast<unsigned char>(name[i]);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '_' || byte == '-' ||
                           (byte == '.' && i > 0);
        if (plain)
        {
            escaped += static_cast<char>(byte);
        }
        else
        {
            escaped += '%';
            escaped += hex[byte >> 4];
            escaped += hex[byte & 0xF];
        }
    }
    if (escaped.size() <= MaxFileNameBytes)
        return escaped;
    Poco::SHA1Engine sha1;
    sha1.update(name);
    return escaped.substr(0, KeptBytesOfLongName) + Poco::DigestEngine::digestToHex(sha1.digest());
}

NamedLock::NamedLock(const std::string& name) : m_name(name)
{
}

NamedLock::~NamedLock()
{
    Unlock();
}

NamedLock::Result NamedLock::TryLock(std::string& failure)
{
    if (IsLocked())
        return Result::Locked;
    // The lock folder and files hold no state of an installation: the crash tests do not
    // stop the engine there.
    const detail::UncountedFileSteps uncounted;
    const std::string folder = GetLockFolder(failure);
    if (folder.empty())
        return Result::Failed;
    const std::string path = folder + "/" + LockFileName(m_name);

    // The file stays for good: deleting it could let a second holder lock a new file of
    // the same name while the first still holds the old one.
    const boost::shared_ptr<IFileSystem> fileSystem = GetFileSystem();
    int fd = fileSystem->Open(AT_FDCWD, path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EACCES || errno == EPERM))
        fd = fileSystem->Open(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
    {
        failure = "cannot open the lock file " + path + ": " + SystemText(errno);
        return Result::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        fileSystem->Close(fd);
        if (error == EWOULDBLOCK)
            return Result::HeldByAnother;
        failure = "cannot lock the lock file " + path + ": " + SystemText(error);
        return Result::Failed;
    }
    m_fileSystem = fileSystem;
    m_fd = fd;
    return Result::Locked;
}

void NamedLock::Unlock()
{
    if (!IsLocked())
        return;
    // Closing the only descriptor of the open file frees its lock; the explicit unlock
    // also frees it should a forked child still share the descriptor.
    flock(m_fd, LOCK_UN);
    m_fileSystem->Close(m_fd);
    m_fd = -1;
    m_fileSystem.reset();
}
} // namespace Platform
