#include "setuplib/CodeFileChecks.h"

#include "platform/IFileSystem.h"
#include "setuplib/FolderPaths.h"
#include "setuplib/StringConversion.h"

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The ELF header of the module this code is linked into (the engine, or a test program):
// the format every program and library the engine runs must have. Linkers define it; a
// linker that does not leaves it null, and the machine is then not compared.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((weak, visibility("hidden")));

namespace
{
/// The program headers of a real file sit right after its ELF header; more than this
/// before their end is no file this engine made or loads.
const std::size_t MaximumHeaderBytes = 1 << 20;

std::wstring SystemReason(const std::wstring& path, int error)
{
    return path + L": " + ToWideString(std::strerror(error));
}

/// Reads the first `size` bytes of the file into `bytes`; false with errno set, or 0
/// errno when the file ends first.
bool ReadPrefix(Platform::IFileSystem& fileSystem, int fd, std::size_t size,
                std::vector<unsigned char>& bytes)
{
    bytes.resize(size);
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t count = fileSystem.Read(fd, bytes.data() + done, size - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
        {
            errno = 0;
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

/// True when [offset, offset + length) lies inside a file of `fileSize` bytes.
bool Inside(std::uint64_t offset, std::uint64_t length, std::uint64_t fileSize)
{
    return offset <= fileSize && length <= fileSize - offset;
}

/// Why the header does not describe a file of the engine's format and the kind.
std::wstring WhyNotEngineFormat(const ElfW(Ehdr) & header)
{
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return L"it is no ELF file";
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
        return L"it is an ELF file for another kind of machine than this engine's";
    if (header.e_type != ET_DYN)
        return L"it is no shared library";
    if (header.e_ehsize != sizeof(ElfW(Ehdr)) || header.e_phentsize != sizeof(ElfW(Phdr)) ||
        header.e_phnum == 0 || header.e_phnum == PN_XNUM)
        return L"its ELF header is damaged";
    return std::wstring();
}
} // namespace

std::wstring WhyCodeFileIsUnsafe(const std::wstring& path)
{
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    const uid_t user = geteuid();
    struct Checked
    {
        std::wstring path;
        bool isFolder;
    };
    for (const Checked& checked : {Checked{path, false}, Checked{FolderPaths::ParentFolder(path), true}})
    {
        struct stat status = {};
        if (fileSystem->Status(AT_FDCWD, ToUtf8String(checked.path).c_str(), status, 0) != 0)
            return SystemReason(checked.path, errno);
        if (checked.isFolder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
            return checked.path + (checked.isFolder ? L" is not a folder" : L" is not a regular file");
        if (status.st_uid != user && status.st_uid != 0)
            return checked.path + L" belongs to user " + std::to_wstring(status.st_uid) +
                   L", neither this user nor root";
        if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return checked.path + L" is writable by its group or by others";
    }
    return std::wstring();
}

std::wstring WhyNotCompleteLibrary(const std::wstring& path)
{
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    // Without waiting: a named pipe in its place must not hold the run.
    Platform::ScopedDescriptor fd(*fileSystem, fileSystem->Open(AT_FDCWD, ToUtf8String(path).c_str(),
                                                                O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
    if (fd.get() < 0)
        return SystemReason(path, errno);
    struct stat status = {};
    if (fileSystem->Status(fd.get(), "", status, AT_EMPTY_PATH) != 0)
        return SystemReason(path, errno);
    if (!S_ISREG(status.st_mode))
        return path + L" is not a regular file";
    const std::uint64_t fileSize = static_cast<std::uint64_t>(status.st_size);
    const auto incomplete = [&](const std::wstring& what) {
        return path + L" is cut short or damaged: " + what + L" (the file holds " +
               std::to_wstring(fileSize) + L" bytes)";
    };

    std::vector<unsigned char> bytes;
    if (!ReadPrefix(*fileSystem, fd.get(), sizeof(ElfW(Ehdr)), bytes))
    {
        if (errno != 0)
            return SystemReason(path, errno);
        if (fileSize >= SELFMAG && std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
            return path + L" cannot be run by this engine: it is no ELF file";
        return incomplete(L"it ends inside its ELF header");
    }
    ElfW(Ehdr) header;
    std::memcpy(&header, bytes.data(), sizeof header);
    const std::wstring format = WhyNotEngineFormat(header);
    if (!format.empty())
        return path + L" cannot be run by this engine: " + format;

    const std::uint64_t tableSize = static_cast<std::uint64_t>(header.e_phnum) * sizeof(ElfW(Phdr));
    if (header.e_phoff < sizeof header)
        return path + L" cannot be run by this engine: its ELF header is damaged";
    if (!Inside(header.e_phoff, tableSize, fileSize))
        return incomplete(L"its program headers lie beyond its end");
    if (header.e_phoff + tableSize > MaximumHeaderBytes)
        return path + L" cannot be run by this engine: its program headers lie too far inside it";
    if (header.e_shoff != 0 &&
        !Inside(header.e_shoff, static_cast<std::uint64_t>(header.e_shnum) * header.e_shentsize, fileSize))
        return incomplete(L"its section headers lie beyond its end");

    if (!ReadPrefix(*fileSystem, fd.get(),
                    static_cast<std::size_t>(header.e_phoff + tableSize - sizeof header), bytes))
        return errno != 0 ? SystemReason(path, errno) : incomplete(L"it ends inside its program headers");
    const unsigned char* table = bytes.data() + (header.e_phoff - sizeof header);
    for (std::size_t i = 0; i < header.e_phnum; ++i)
    {
        ElfW(Phdr) segment;
        std::memcpy(&segment, table + i * sizeof segment, sizeof segment);
        if (!Inside(segment.p_offset, segment.p_filesz, fileSize))
            return incomplete(L"its segment " + std::to_wstring(i) + L" lies beyond its end");
        if (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz)
            return path + L" cannot be run by this engine: its segment " + std::to_wstring(i) +
                   L" is damaged";
    }
    return std::wstring();
}
