#include "trust/EngineCopy.h"

#include "trust/ElfFile.h"
#include "trust/PosixChecksum.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace Trust
{
namespace
{
/// A record holds a line for each of the copy's few files; more than this is no record.
const std::size_t MaximumRecordSize = 1 << 20;

int RefuseCopy(CopyRefusal& refusal, CopyFault fault, const std::string& path, const std::string& why,
               int error)
{
    refusal.fault = fault;
    refusal.path = path;
    refusal.why = why;
    refusal.error = error;
    return -1;
}

/// A refusal of OpenOwnEntry or OpenOwnPath inside the copy: the rule's (another user's
/// entry, or one others may change) is Unsafe; any other (missing, a soft link, no regular
/// file, a failing read) means the copy is not as it was made.
int RefuseInsideCopy(CopyRefusal& refusal, const std::string& path, const Refusal& found)
{
    return RefuseCopy(refusal, found.error == 0 ? CopyFault::Unsafe : CopyFault::Damaged, path, found.why,
                      found.error);
}

/// Whether the name is a path of plain names below a folder: not absolute, and no name of
/// it empty, "." or "..".
bool IsPlainRelativePath(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos)
        return false;
    std::string::size_type start = 0;
    while (start <= name.size())
    {
        std::string::size_type end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

/// Reads the decimal number that fills the text, as cksum prints one; false for anything else.
bool ReadNumber(const std::string& text, std::uint64_t maximum, std::uint64_t& number)
{
    if (text.empty() || text.size() > 20)
        return false;
    number = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (number > (maximum - digit) / 10)
            return false;
        number = number * 10 + digit;
    }
    return true;
}

/// One line of the record: the checksum cksum printed and the name it printed it for.
struct RecordLine
{
    FileChecksum checksum;
    std::string name;
};

bool ParseRecordLine(const std::string& line, RecordLine& parsed)
{
    const std::string::size_type first = line.find(' ');
    const std::string::size_type second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos || second + 1 >= line.size())
        return false;
    std::uint64_t crc = 0;
    std::uint64_t size = 0;
    if (!ReadNumber(line.substr(0, first), UINT32_MAX, crc) ||
        !ReadNumber(line.substr(first + 1, second - first - 1), UINT64_MAX, size))
        return false;
    parsed.checksum.crc = static_cast<std::uint32_t>(crc);
    parsed.checksum.size = size;
    parsed.name = line.substr(second + 1);
    return true;
}

/// Reads the whole open file, at most `limit` bytes: 0, E2BIG when it holds more, or the
/// system's error number of the read that failed.
int ReadSmallFile(FileCalls& calls, int fd, std::size_t limit, std::string& content)
{
    char buffer[4096];
    content.clear();
    for (;;)
    {
        const ssize_t count = calls.Read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        if (count == 0)
            return 0;
        content.append(buffer, static_cast<std::size_t>(count));
        if (content.size() > limit)
            return E2BIG;
    }
}

std::string NotRunnable(const std::string& path)
{
    return path + " is not a program that can be run";
}

/// Whether `user` may run the file whose status this is (root: any execute bit).
bool MayRun(const struct stat& status, uid_t user)
{
    if (user == 0)
        return (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    if (status.st_uid == user)
        return (status.st_mode & S_IXUSR) != 0;
    return (status.st_mode & (S_IXGRP | S_IXOTH)) != 0;
}
} // namespace

int OpenEngineCopy(FileCalls& calls, const std::string& root, uid_t user, CopyRefusal& refusal)
{
    refusal = CopyRefusal();
    std::string base = root;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base != "/")
        base += "/";

    // The folders that hold the copy: every one from "/" down trusted.
    Refusal found;
    Descriptor rootFolder(calls, OpenTrustedFolder(calls, base, user, found));
    if (!rootFolder.IsOpen())
        return RefuseCopy(refusal, found.error == ENOENT ? CopyFault::Missing : CopyFault::Folders, base,
                          found.why, found.error);
    const std::string dataPath = base + "InstallData";
    Descriptor data(calls, OpenOwnEntry(calls, rootFolder.get(), "InstallData", EntryKind::Folder, user,
                                        dataPath, found));
    if (!data.IsOpen())
        return RefuseCopy(refusal, found.error == ENOENT ? CopyFault::Missing : CopyFault::Folders, dataPath,
                          found.why, found.error);
    const std::string copyPath = base + EngineCopyFolder;
    Descriptor copy(calls,
                    OpenOwnEntry(calls, data.get(), "velmora", EntryKind::Folder, user, copyPath, found));
    if (!copy.IsOpen())
    {
        if (found.error == ENOENT)
            return RefuseCopy(refusal, CopyFault::Missing, copyPath, found.why, found.error);
        return RefuseInsideCopy(refusal, copyPath, found);
    }
    const std::string folder = copyPath + "/";

    // A copy without its engine is what an update or a removal cut short left.
    const std::string enginePath = folder + EngineFileName;
    struct stat status = {};
    if (calls.StatusAt(copy.get(), EngineFileName, status, AT_SYMLINK_NOFOLLOW) != 0)
    {
        const int error = errno;
        return RefuseCopy(refusal, error == ENOENT ? CopyFault::Missing : CopyFault::Damaged, enginePath,
                          enginePath + ": " + std::strerror(error), error);
    }

    // The record, from its own descriptor.
    const std::string recordPath = folder + EngineCopyRecordName;
    const std::string recordText = "its record " + recordPath;
    Descriptor record(calls, OpenOwnEntry(calls, copy.get(), EngineCopyRecordName, EntryKind::File, user,
                                          recordPath, found));
    if (!record.IsOpen())
    {
        if (found.error == ENOENT)
            return RefuseCopy(refusal, CopyFault::Damaged, recordPath, recordText + " is missing",
                              found.error);
        return RefuseInsideCopy(refusal, recordPath, found);
    }
    std::string content;
    const int readError = ReadSmallFile(calls, record.get(), MaximumRecordSize, content);
    if (readError == E2BIG)
        return RefuseCopy(refusal, CopyFault::Damaged, recordPath, recordText + " is damaged: it is too long",
                          0);
    if (readError != 0)
        return RefuseCopy(refusal, CopyFault::Damaged, recordPath,
                          recordPath + ": " + std::strerror(readError), readError);
    if (content.empty())
        return RefuseCopy(refusal, CopyFault::Damaged, recordPath, recordText + " is empty", 0);
    if (content.back() != '\n')
        return RefuseCopy(refusal, CopyFault::Damaged, recordPath,
                          recordText + " is damaged: its last line is cut short", 0);

    // Each file it lists, read whole from the descriptor that the check opened, and the
    // engine's kept to be run.
    Descriptor engine(calls);
    std::size_t number = 0;
    for (std::string::size_type start = 0; start < content.size();)
    {
        const std::string::size_type end = content.find('\n', start);
        const std::string line = content.substr(start, end - start);
        start = end + 1;
        ++number;
        const std::string::size_type prefix = std::strlen(FolderRecordPrefix);
        if (line.compare(0, prefix, FolderRecordPrefix) == 0)
        {
            // A folder the copy needs, whether or not it holds files.
            const std::string name = line.substr(prefix);
            if (!IsPlainRelativePath(name))
                return RefuseCopy(refusal, CopyFault::Damaged, recordPath,
                                  recordText + " names a folder outside the copy: " + name, 0);
            Descriptor listedFolder(
                calls, OpenOwnPath(calls, copy.get(), name, EntryKind::Folder, user, folder, found));
            if (!listedFolder.IsOpen())
                return RefuseInsideCopy(refusal, folder + name, found);
            continue;
        }
        RecordLine listed;
        if (!ParseRecordLine(line, listed))
            return RefuseCopy(refusal, CopyFault::Damaged, recordPath,
                              recordText + " is damaged: its line " + std::to_string(number) +
                                  " is no line of cksum (\"<crc> <size> <name>\")",
                              0);
        if (!IsPlainRelativePath(listed.name))
            return RefuseCopy(refusal, CopyFault::Damaged, recordPath,
                              recordText + " names a file outside the copy: " + listed.name, 0);
        const std::string path = folder + listed.name;
        Descriptor file(calls,
                        OpenOwnPath(calls, copy.get(), listed.name, EntryKind::File, user, folder, found));
        if (!file.IsOpen())
            return RefuseInsideCopy(refusal, path, found);
        const bool isEngine = listed.name == EngineFileName;
        FileChecksum checksum;
        std::string head;
        const int error =
            ChecksumOpenFile(calls, file.get(), checksum, isEngine ? &head : nullptr, ElfHeadLimit);
        if (error != 0)
            return RefuseCopy(refusal, CopyFault::Damaged, path, path + ": " + std::strerror(error), error);
        if (isEngine)
        {
            // An engine that is no program (an empty file, a script in its place) is called
            // that, before its checksum is compared.
            const std::string why = WhyNotWholeElf(head, checksum.size, ElfKind::Program, path);
            if (!why.empty())
                return RefuseCopy(refusal, CopyFault::Damaged, path, why, 0);
            if (calls.StatusAt(file.get(), "", status, AT_EMPTY_PATH) != 0)
            {
                const int statusError = errno;
                return RefuseCopy(refusal, CopyFault::Damaged, path, path + ": " + std::strerror(statusError),
                                  statusError);
            }
            if (!MayRun(status, user))
                return RefuseCopy(refusal, CopyFault::Damaged, path, NotRunnable(path), 0);
        }
        if (checksum != listed.checksum)
            return RefuseCopy(refusal, CopyFault::Damaged, path,
                              path + " is not the file the copy was made with (cut short or changed)", 0);
        if (isEngine && !engine.IsOpen())
            engine = std::move(file);
    }
    if (!engine.IsOpen())
        return RefuseCopy(refusal, CopyFault::Damaged, recordPath,
                          recordText + " lists no " + std::string(EngineFileName), 0);
    return engine.release();
}

std::string FolderRecordLine(const std::string& name)
{
    return FolderRecordPrefix + name;
}

std::string WhyNotProgramToRun(FileCalls& calls, int fd, uid_t user, const std::string& path)
{
    const std::string why = WhyNotWholeElf(calls, fd, ElfKind::Program, path);
    if (!why.empty())
        return why;
    struct stat status = {};
    if (calls.StatusAt(fd, "", status, AT_EMPTY_PATH) != 0)
        return path + ": " + std::strerror(errno);
    return MayRun(status, user) ? std::string() : NotRunnable(path);
}
} // namespace Trust
