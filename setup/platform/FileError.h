// Turning a failed system call on a file into the Poco exception its callers catch.
#pragma once

#include <string>

namespace Poco
{
class Exception;
}

namespace Platform
{
/// True when a failed call on a file says the disk or the system failed, whatever file it
/// was given: the device or file system (EIO, ENOSPC, EDQUOT, EFBIG, EROFS, EUCLEAN), a
/// file system over the network (ESTALE, EREMOTEIO, ENOLINK, ENOTCONN, ETIMEDOUT), or the
/// system's own resources (ENOMEM, ENOBUFS, EMFILE, ENFILE). A reader must not take such a
/// failure for a file that is not there or cannot be used. Every other error (ENOENT,
/// EACCES, ENXIO of a socket or a device without a driver, ...) says something of the
/// entry named, which a reader may report as that entry's fault.
bool IsDiskFailure(int error);

/// True when the exception is a Poco file exception (as ThrowFileError raises) whose code
/// IsDiskFailure.
bool IsDiskFailure(const Poco::Exception& exception);

/// Raises the Poco file exception that matches the error number, naming `path`:
/// FileNotFoundException (ENOENT), PathNotFoundException (ENOTDIR),
/// FileAccessDeniedException (EACCES, EPERM), FileExistsException (EEXIST),
/// FileReadOnlyException (EROFS), DirectoryNotEmptyException (ENOTEMPTY),
/// WriteFileException (ENOSPC, EDQUOT), else FileException. The exception's code is
/// the error number and its message the system's text for it.
[[noreturn]] void ThrowFileError(const std::string& path, int error);
} // namespace Platform
