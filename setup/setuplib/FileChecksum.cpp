/*
 * Opens the file through the seam, makes sure it is a regular one and lets the trust layer compute
 * the checksum from the open descriptor. Each failure fills the reason and ends the call.
 */
#include "setuplib/FileChecksum.h"

#include "platform/IFileSystem.h"
#include "platform/SeamFileCalls.h"
#include "setuplib/StringConversion.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

bool ChecksumFile(const std::wstring& path, Trust::FileChecksum& checksum, std::wstring& reason)
{
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    const auto failed = [&](int error) {
        reason = path + L": " + ToWideString(std::strerror(error));
        return false;
    };
    // Without waiting: a named pipe in its place must not hold the run.
    Platform::ScopedDescriptor fd(*fileSystem, fileSystem->Open(AT_FDCWD, ToUtf8String(path).c_str(),
                                                                O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
    if (fd.get() < 0)
        return failed(errno);
    struct stat status = {};
    // Asks the descriptor, not the path, so the file examined is the one read even if the name is
    // changed meanwhile.
    if (fileSystem->Status(fd.get(), "", status, AT_EMPTY_PATH) != 0)
        return failed(errno);
    if (!S_ISREG(status.st_mode))
    {
        reason = path + L" is not a regular file";
        return false;
    }
    const int error = Trust::ChecksumOpenFile(Platform::SeamFileCalls(), fd.get(), checksum);
    // On 0 the right side is skipped and the reason stays untouched; otherwise the lambda fills it
    // and gives false.
    return error == 0 || failed(error);
}
