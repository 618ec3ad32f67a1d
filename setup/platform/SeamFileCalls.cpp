/*
 * Passes the trust checks' file calls on to the file system in use, through one shared object
 * without state.
 */
#include "platform/SeamFileCalls.h"

#include "platform/IFileSystem.h"

namespace Platform
{
namespace
{
class CallsThroughTheSeam final : public Trust::FileCalls
{
  public:
    int OpenAt(int folder, const char* name, int flags) override
    {
        // The 0 fills the place of openat's creation mode, which counts only when the flags can
        // make a file.
        return GetFileSystem()->Open(folder, name, flags, 0);
    }
    int StatusAt(int folder, const char* name, struct stat& status, int flags) override
    {
        return GetFileSystem()->Status(folder, name, status, flags);
    }
    ssize_t Read(int fd, void* buffer, std::size_t size) override
    {
        return GetFileSystem()->Read(fd, buffer, size);
    }
    ssize_t ReadLinkAt(int folder, const char* name, char* buffer, std::size_t size) override
    {
        return GetFileSystem()->ReadLink(folder, name, buffer, size);
    }
    int Close(int fd) override
    {
        // Goes to the file system in use now, even if another one opened the descriptor.
        return GetFileSystem()->Close(fd);
    }
};
} // namespace

Trust::FileCalls& SeamFileCalls()
{
    // Never deleted, so the reference stays valid even while static destructors run at exit.
    static CallsThroughTheSeam* calls = new CallsThroughTheSeam();
    return *calls;
}
} // namespace Platform
