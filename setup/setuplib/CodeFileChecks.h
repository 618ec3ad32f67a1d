// What the engine asks of a file before it runs the code in it (an engine copy, a plug-in
// library): that no other user may have chosen that code, and that the file is a whole
// program of the engine's own format. A file cut short would be mapped all the same and
// end the process with SIGBUS when its missing part is reached.
#pragma once

#include <string>

/// Why the code in the file at `path` must not be run, "" when it may: the file (soft
/// links followed) and the folder that holds it must each belong to the user the engine
/// runs as or to root, and neither may be writable by its group or by others; else
/// another user could choose what the engine runs. Names the entry and its owner
/// ("<path> belongs to user 1000, neither this user nor root"), or the system's reason
/// when it cannot be looked at.
std::wstring WhyCodeFileIsUnsafe(const std::wstring& path);

/// The kind of ELF file a check expects.
enum class ElfFileKind
{
    /// A program (an executable, or a position-independent one).
    Program,
    /// A shared library, as dlopen loads it.
    SharedLibrary,
};

/// Why the file at `path` is not a complete ELF file of the kind for the engine's own
/// format, "" when it is: a regular file whose ELF header has the class, byte order,
/// version and machine of the running engine and the kind's type, whose program header
/// table and every segment it describes lie inside the file's size (a segment outside it
/// is what a file cut short shows), and whose section header table, when it has one,
/// does too. Reads the headers only, through the file seam.
std::wstring WhyNotCompleteElfFile(const std::wstring& path, ElfFileKind kind);
