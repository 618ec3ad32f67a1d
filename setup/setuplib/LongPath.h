// The Windows extended-length path form ("\\?\C:\dir", "\\?\UNC\server\share") as pure
// text functions on UTF-8 text. The file wrappers on this platform never prefix their
// paths (docs/porting.md); these stay for texts that name Windows paths.
#pragma once

#include <string>

/// The extended-length form of a Windows path: "C:\dir" -> "\\?\C:\dir",
/// "\\server\share\dir" -> "\\?\UNC\server\share\dir"; a path already in that form
/// is only rebuilt. Relative paths, and absolute paths with neither drive nor server
/// ("\dir"), which have no valid extended-length form, come back only rebuilt with
/// "\" separators. Raises Poco::PathSyntaxException for text Poco cannot parse.
std::string AddLongPathPrefix(const std::string& path);

/// The ordinary form of an extended-length path ("\\?\C:\dir" -> "C:\dir",
/// "\\?\UNC\server\share\dir" -> "\\server\share\dir"); any other path comes back
/// only rebuilt. Raises Poco::PathSyntaxException for text Poco cannot parse.
std::string RemoveLongPathPrefix(const std::string& path);
