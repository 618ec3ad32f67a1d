#include "platform/FileError.h"

#include <Poco/Exception.h>
#include <cerrno>
#include <cstring>

namespace Platform
{
bool IsDiskFailure(int error)
{
    switch (error)
    {
    // The device or the file system failed, or holds no more.
    case EIO:
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EROFS:
    case EUCLEAN:
    // A file system over the network that lost its server or its handle.
    case ESTALE:
    case EREMOTEIO:
    case ENOLINK:
    case ENOTCONN:
    case ETIMEDOUT:
    // The system ran out of what every call needs, whatever file it is given.
    case ENOMEM:
    case ENOBUFS:
    case EMFILE:
    case ENFILE:
        return true;
    default:
        return false;
    }
}

bool IsDiskFailure(const Poco::Exception& exception)
{
    return dynamic_cast<const Poco::FileException*>(&exception) != nullptr && IsDiskFailure(exception.code());
}

void ThrowFileError(const std::string& path, int error)
{
    const std::string reason = std::strerror(error);
    switch (error)
    {
    case ENOENT:
        throw Poco::FileNotFoundException(path, reason, error);
    case ENOTDIR:
        throw Poco::PathNotFoundException(path, reason, error);
    case EACCES:
    case EPERM:
        throw Poco::FileAccessDeniedException(path, reason, error);
    case EEXIST:
        throw Poco::FileExistsException(path, reason, error);
    case EROFS:
        throw Poco::FileReadOnlyException(path, reason, error);
    case ENOTEMPTY:
        throw Poco::DirectoryNotEmptyException(path, reason, error);
    case ENOSPC:
    case EDQUOT:
        throw Poco::WriteFileException(path, reason, error);
    default:
        throw Poco::FileException(path, reason, error);
    }
}
} // namespace Platform
