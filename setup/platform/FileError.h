// Turning a failed system call on a file into the Poco exception its callers catch.
#pragma once

#include <string>

namespace Platform
{
/// Raises the Poco file exception that matches the error number, naming `path`:
/// FileNotFoundException (ENOENT), PathNotFoundException (ENOTDIR),
/// FileAccessDeniedException (EACCES, EPERM), FileExistsException (EEXIST),
/// FileReadOnlyException (EROFS), DirectoryNotEmptyException (ENOTEMPTY),
/// WriteFileException (ENOSPC, EDQUOT), else FileException. The exception's code is
/// the error number and its message the system's text for it.
[[noreturn]] void ThrowFileError(const std::string& path, int error);
} // namespace Platform
