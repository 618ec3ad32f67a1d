#include "platform/RealPath.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace Platform
{
namespace
{
/// realpath(3) itself: for a system without /proc, or an entry the descriptor names
/// otherwise than by a plain path.
std::string ResolvedByRealpath(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return std::string();
    const std::string real(resolved);
    std::free(resolved);
    return real;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
} // namespace

std::string RealPath(const std::string& path)
{
    if (path.empty())
        return std::string();
    // O_PATH opens the entry without reading it or needing the right to: only the folders
    // on the way must be searchable, as for realpath.
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    char link[PATH_MAX];
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size = ::readlink(name.c_str(), link, sizeof link);
    ::close(fd);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof link || link[0] != '/')
        return ResolvedByRealpath(path);
    std::string real(link, static_cast<std::size_t>(size));
    // The kernel marks an entry removed since the open; realpath says whether the path
    // names anything now.
    if (EndsWith(real, " (deleted)"))
        return ResolvedByRealpath(path);
    return real;
}
} // namespace Platform
