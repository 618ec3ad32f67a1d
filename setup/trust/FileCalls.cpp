/*
 * Passes each file call straight to the operating system, and closes what a Descriptor holds
 * through whichever FileCalls opened it.
 */
#include "trust/FileCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Trust
{
namespace
{
class SystemCalls final : public FileCalls
{
  public:
    int OpenAt(int folder, const char* name, int flags) override
    {
        return ::openat(folder, name, flags);
    }
    int StatusAt(int folder, const char* name, struct stat& status, int flags) override
    {
        return ::fstatat(folder, name, &status, flags);
    }
    ssize_t Read(int fd, void* buffer, std::size_t size) override
    {
        // Interrupted and short reads come back as they are; a caller such as ReadSmallFile
        // retries on EINTR and reads on until 0.
        return ::read(fd, buffer, size);
    }
    ssize_t ReadLinkAt(int folder, const char* name, char* buffer, std::size_t size) override
    {
        return ::readlinkat(folder, name, buffer, size);
    }
    int Close(int fd) override
    {
        return ::close(fd);
    }
};
} // namespace

FileCalls& SystemFileCalls()
{
    // Never destroyed: a check may run while the process ends.
    static SystemCalls* calls = new SystemCalls();
    return *calls;
}

void Descriptor::reset(int fd)
{
    if (m_fd >= 0)
    {
        // Close may overwrite errno, which a caller may still need from an earlier failed call.
        const int saved = errno;
        m_calls->Close(m_fd);
        errno = saved;
    }
    m_fd = fd;
}
} // namespace Trust
