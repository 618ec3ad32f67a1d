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
    case 0:
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case ELOOP:
    case ENAMETOOLONG:
        return false;
    default:
        return true;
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
