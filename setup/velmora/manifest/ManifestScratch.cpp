/*
 * Deletes a database path with its SQLite side files, and creates new files that only their owner
 * can read or write.
 */
#include "velmora/manifest/detail/ManifestScratch.h"

#include "platform/IFileSystem.h"

#include <boost/shared_ptr.hpp>
#include <cerrno>
#include <fcntl.h>

namespace ManifestScratch
{
void RemoveFiles(const std::string& path)
{
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    // Results are ignored, so a missing side file stops nothing.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        fileSystem->Remove(AT_FDCWD, (path + suffix).c_str(), 0);
}

int CreatePrivate(const std::string& path)
{
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    // O_EXCL makes an existing name fail with EEXIST.
    const int fd =
        fileSystem->Open(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    if (fileSystem->Close(fd) != 0)
    {
        // Remove can overwrite errno, so the close error is saved first.
        const int error = errno;
        fileSystem->Remove(AT_FDCWD, path.c_str(), 0);
        return error;
    }
    return 0;
}

} // namespace ManifestScratch
