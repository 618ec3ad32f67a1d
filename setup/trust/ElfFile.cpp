#include "trust/ElfFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>

// The ELF header of the module this code is linked into (the engine, the launcher, or a
// test program): the format every program and library it runs must have. Linkers define
// it; a linker that does not leaves it null, and the machine is then not compared.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((weak, visibility("hidden")));

namespace Trust
{
namespace
{
/// True when [offset, offset + length) lies inside a file of `fileSize` bytes.
bool Inside(std::uint64_t offset, std::uint64_t length, std::uint64_t fileSize)
{
    return offset <= fileSize && length <= fileSize - offset;
}

/// How the texts name a file that cannot serve as the kind.
std::string CannotServe(const std::string& path, ElfKind kind)
{
    return path + (kind == ElfKind::Program ? " is not a program of this system: "
                                            : " cannot be run by this engine: ");
}

/// Why the header does not describe a file of the running program's format and the kind.
std::string WhyNotOwnFormat(const ElfW(Ehdr) & header, ElfKind kind)
{
    const ElfW(Ehdr)* own = &__ehdr_start;
    const unsigned char ownClass =
        own != nullptr ? own->e_ident[EI_CLASS] : (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const unsigned char ownData = own != nullptr ? own->e_ident[EI_DATA] : ELFDATA2LSB;
#else
    const unsigned char ownData = own != nullptr ? own->e_ident[EI_DATA] : ELFDATA2MSB;
#endif
    if (header.e_ident[EI_CLASS] != ownClass || header.e_ident[EI_DATA] != ownData ||
        header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT ||
        (own != nullptr && header.e_machine != own->e_machine))
        return kind == ElfKind::Program ? "it is an ELF file for another kind of machine than this one"
                                        : "it is an ELF file for another kind of machine than this engine's";
    if (kind == ElfKind::SharedLibrary && header.e_type != ET_DYN)
        return "it is no shared library";
    if (kind == ElfKind::Program && header.e_type != ET_EXEC && header.e_type != ET_DYN)
        return "it is no program";
    if (header.e_ehsize != sizeof(ElfW(Ehdr)) || header.e_phentsize != sizeof(ElfW(Phdr)) ||
        header.e_phnum == 0 || header.e_phnum == PN_XNUM)
        return "its ELF header is damaged";
    return std::string();
}
} // namespace

std::size_t ElfHeadNeeded(const std::string& head)
{
    if (head.size() < sizeof(ElfW(Ehdr)))
        return sizeof(ElfW(Ehdr));
    ElfW(Ehdr) header;
    std::memcpy(&header, head.data(), sizeof header);
    const std::uint64_t end = static_cast<std::uint64_t>(header.e_phoff) +
                              static_cast<std::uint64_t>(header.e_phnum) * sizeof(ElfW(Phdr));
    return static_cast<std::size_t>(
        std::max<std::uint64_t>(sizeof header, std::min<std::uint64_t>(end, ElfHeadLimit)));
}

std::string WhyNotWholeElf(const std::string& head, std::uint64_t fileSize, ElfKind kind,
                           const std::string& path)
{
    const auto incomplete = [&](const std::string& what) {
        return path + " is cut short or damaged: " + what + " (the file holds " + std::to_string(fileSize) +
               " bytes)";
    };
    // A file without the ELF mark (a script, an empty file) is no program, rather than
    // one cut short.
    const bool marked = head.size() >= SELFMAG && std::memcmp(head.data(), ELFMAG, SELFMAG) == 0;
    if (!marked && (kind == ElfKind::Program || head.size() >= SELFMAG))
        return CannotServe(path, kind) + "it is no ELF file";
    if (head.size() < sizeof(ElfW(Ehdr)))
        return incomplete("it ends inside its ELF header");
    ElfW(Ehdr) header;
    std::memcpy(&header, head.data(), sizeof header);
    const std::string format = WhyNotOwnFormat(header, kind);
    if (!format.empty())
        return CannotServe(path, kind) + format;

    const std::uint64_t tableSize = static_cast<std::uint64_t>(header.e_phnum) * sizeof(ElfW(Phdr));
    if (header.e_phoff < sizeof header)
        return CannotServe(path, kind) + "its ELF header is damaged";
    if (!Inside(header.e_phoff, tableSize, fileSize))
        return incomplete("its program headers lie beyond its end");
    if (header.e_phoff + tableSize > ElfHeadLimit)
        return CannotServe(path, kind) + "its program headers lie too far inside it";
    if (header.e_shoff != 0 &&
        !Inside(header.e_shoff, static_cast<std::uint64_t>(header.e_shnum) * header.e_shentsize, fileSize))
        return incomplete("its section headers lie beyond its end");
    if (head.size() < header.e_phoff + tableSize)
        return incomplete("it ends inside its program headers");

    const char* table = head.data() + header.e_phoff;
    for (std::size_t i = 0; i < header.e_phnum; ++i)
    {
        ElfW(Phdr) segment;
        std::memcpy(&segment, table + i * sizeof segment, sizeof segment);
        if (!Inside(segment.p_offset, segment.p_filesz, fileSize))
            return incomplete("its segment " + std::to_string(i) + " lies beyond its end");
        if (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz)
            return CannotServe(path, kind) + "its segment " + std::to_string(i) + " is damaged";
    }
    return std::string();
}

std::string WhyNotWholeElf(FileCalls& calls, int fd, ElfKind kind, const std::string& path)
{
    const auto failed = [&](int error) { return path + ": " + std::strerror(error); };
    struct stat status = {};
    if (calls.StatusAt(fd, "", status, AT_EMPTY_PATH) != 0)
        return failed(errno);
    if (!S_ISREG(status.st_mode))
        return path + " is not a regular file";
    const std::uint64_t fileSize = static_cast<std::uint64_t>(status.st_size);
    std::string head;
    // The ELF header, then as much more as it says the check needs; a file that ends
    // first is judged on what it holds.
    for (std::size_t needed = ElfHeadNeeded(head); head.size() < needed; needed = ElfHeadNeeded(head))
    {
        std::size_t filled = head.size();
        head.resize(needed);
        while (filled < needed)
        {
            const ssize_t count = calls.Read(fd, &head[filled], needed - filled);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return failed(errno);
            if (count == 0)
                break;
            filled += static_cast<std::size_t>(count);
        }
        head.resize(filled);
        if (filled < needed)
            break;
    }
    return WhyNotWholeElf(head, fileSize, kind, path);
}
} // namespace Trust
