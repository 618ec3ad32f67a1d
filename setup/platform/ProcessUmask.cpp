#include "platform/ProcessUmask.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
namespace
{
/// The mask as the kernel reports it ("Umask:\t0022"), or -1 when it cannot be read.
long UmaskFromStatus()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[4096];
    std::size_t size = 0;
    for (;;)
    {
        const ssize_t count = ::read(fd, buffer + size, sizeof buffer - 1 - size);
        if (count <= 0)
            break;
        size += static_cast<std::size_t>(count);
        if (size == sizeof buffer - 1)
            break;
    }
    ::close(fd);
    buffer[size] = '\0';
    const char* line = std::strstr(buffer, "\nUmask:");
    if (line == nullptr)
        return -1;
    char* end = nullptr;
    const long mask = std::strtol(line + std::strlen("\nUmask:"), &end, 8);
    return end == line + std::strlen("\nUmask:") ? -1 : mask;
}
} // namespace

mode_t ProcessUmask()
{
    const long mask = UmaskFromStatus();
    if (mask >= 0)
        return static_cast<mode_t>(mask) & 0777;
    // Asked of the kernel by setting it: one lock, so that two threads asking at once never
    // leave the other's answer in place.
    static std::mutex asking;
    const std::lock_guard<std::mutex> lock(asking);
    const mode_t old = ::umask(022);
    ::umask(old);
    return old & 0777;
}
} // namespace Platform
