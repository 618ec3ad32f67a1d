// What the engine asks of a file before it runs the code in it: that no other user may
// have chosen that code (an engine copy, a plug-in library), and, of a plug-in library,
// that it is a whole library of the engine's own format. A library cut short would be
// mapped all the same and end the process with SIGBUS when its missing part is reached.
#pragma once

#include <string>

/// Why the code in the file at `path` must not be run, "" when it may: the file (soft
/// links followed) and the folder that holds it must each belong to the user the engine
/// runs as or to root, and neither may be writable by its group or by others; else
/// another user could choose what the engine runs. Names the entry and its owner
/// ("<path> belongs to user 1000, neither this user nor root"), or the system's reason
/// when it cannot be looked at.
std::wstring WhyCodeFileIsUnsafe(const std::wstring& path);

/// Why the file at `path` is not a complete shared library of the engine's own format, ""
/// when it is: a regular file whose ELF header has the class, byte order, version and
/// machine of the running engine and the type of a shared library, whose program header
/// table and every segment it describes lie inside the file's size (a segment outside it
/// is what a file cut short shows), and whose section header table, when it has one,
/// does too. Reads the headers only, through the file seam.
std::wstring WhyNotCompleteLibrary(const std::wstring& path);
