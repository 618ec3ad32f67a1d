// Whether a file holds code this machine can run whole: an ELF file of the class, byte
// order and machine of the program doing the check, of the kind asked, whose headers and
// segments all lie inside the file. A library cut short would be mapped all the same and
// end the process with SIGBUS where its missing part is read; a program of another
// machine would end its launcher with the shell's 126.
#pragma once

#include "trust/FileCalls.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Trust
{
/// What the file must be.
enum class ElfKind
{
    /// A program to run (an executable, position-independent or not).
    Program,
    /// A shared library to load.
    SharedLibrary,
};

/// How many bytes from its start the check reads at most: the program headers of a real
/// file sit right after its ELF header, and a file whose headers end further in is no file
/// the engine made or runs.
inline constexpr std::size_t ElfHeadLimit = 1 << 20;

/// Why the file whose first bytes are `head` and which holds `fileSize` bytes is no whole
/// ELF file of the kind, "" when it is: its ELF header has the class, byte order, version
/// and machine of the running program (the engine, or the launcher) and the type of the
/// kind, and its program header table, every segment it describes and its section header
/// table (when it has one) lie inside the file. `head` holds at least the file's first
/// min(fileSize, ElfHeadLimit) bytes, or as many as ElfHeadNeeded asks for. `path` names the
/// file in the text: "<path> cannot be run by this engine: it is no ELF file" (a library),
/// "<path> is not a program of this system: it is no ELF file" (a program), "<path> is cut
/// short or damaged: its segment 3 lies beyond its end (the file holds 100 bytes)".
std::string WhyNotWholeElf(const std::string& head, std::uint64_t fileSize, ElfKind kind,
                           const std::string& path);

/// The number of bytes from the file's start that WhyNotWholeElf needs to judge it, given
/// the `head` read so far: its ELF header first, then up to the end of its program headers
/// (at most ElfHeadLimit).
std::size_t ElfHeadNeeded(const std::string& head);

/// WhyNotWholeElf of the open regular file `fd`, read through `calls` from where the
/// descriptor stands (its start, for a descriptor just opened). A read that fails is
/// answered with "<path>: <system's text>".
std::string WhyNotWholeElf(FileCalls& calls, int fd, ElfKind kind, const std::string& path);
} // namespace Trust
