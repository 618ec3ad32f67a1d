// Turning a failed system call on a file into the Poco exception its callers catch.
#pragma once

#include <string>

namespace Poco
{
class Exception;
}

namespace Platform
{
/// True when a failed call on a file that may be there says the disk or the system failed
/// (EIO and the like): neither that the entry is not there (ENOENT, ENOTDIR) nor that it
/// is one the run may not or cannot read as named (EACCES, EPERM, ELOOP, ENAMETOOLONG). A
/// reader must not take such a failure for a file that is not there.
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
