#include "velmora/main/EngineCopyRecord.h"

#include "PocoWrapper/File.h"
#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "setuplib/DurableFile.h"
#include "setuplib/FileChecksum.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "trust/EngineCopy.h"
#include "velmora/main/InstalledEngine.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
/// An entry of an engine copy its record lists: its path relative to the copy's folder.
struct CopyEntry
{
    std::wstring name;
    bool folder = false;
};

/// Adds to `collected` every folder and regular file below `relative` (soft links to files
/// followed, folders not), in the order of their names, each folder before what it holds.
/// The record itself, the launcher a new copy carries only until its update puts it in
/// the root's place, and a name a line of the record cannot hold, are left out. False,
/// with the reason, when the disk failed to say what an entry is: an entry left out of the
/// record would be left out of every later check of the copy.
bool CollectCopyEntries(const std::wstring& folder, const std::wstring& relative,
                        std::vector<CopyEntry>& collected, std::wstring& reason)
{
    std::vector<std::wstring> entries;
    if (!PocoWrapper::File(JoinPath(folder, relative)).list(entries))
        return true;
    for (const std::wstring& entry : entries)
    {
        const std::wstring name = relative.empty() ? entry : JoinPath(relative, entry);
        if (name == EngineCopyRecordFileName || name == BootstrapperFileName ||
            entry.find(L'\n') != std::wstring::npos)
            continue;
        const std::string path = ToUtf8String(JoinPath(folder, name));
        // The entry's status, false where the disk failed to give it (with the reason).
        const auto statusOf = [&](int flags, struct stat& status) {
            if (Platform::GetFileSystem()->Status(AT_FDCWD, path.c_str(), status, flags) == 0)
                return true;
            const int error = errno;
            if (Platform::IsDiskFailure(error))
                reason = ToWideString(path) + L": " + ToWideString(std::strerror(error));
            status.st_mode = 0;
            return !Platform::IsDiskFailure(error);
        };
        struct stat status = {};
        if (!statusOf(AT_SYMLINK_NOFOLLOW, status))
            return false;
        const bool isFolder = S_ISDIR(status.st_mode);
        bool isFile = false;
        if (!isFolder)
        {
            if (!statusOf(0, status))
                return false;
            isFile = S_ISREG(status.st_mode);
        }
        if (isFolder)
        {
            collected.push_back(CopyEntry{name, true});
            if (!CollectCopyEntries(folder, name, collected, reason))
                return false;
        }
        if (isFile)
            collected.push_back(CopyEntry{name, false});
    }
    return true;
}
} // namespace

bool WriteEngineCopyRecord(const std::wstring& folder)
{
    std::vector<CopyEntry> entries;
    std::wstring reason;
    if (!CollectCopyEntries(folder, std::wstring(), entries, reason))
    {
        InstallLog::Error(L"    Can't record the files of the engine copy " + folder + L": " + reason);
        return false;
    }
    std::string record;
    for (const CopyEntry& entry : entries)
    {
        if (entry.folder)
        {
            record += Trust::FolderRecordLine(ToUtf8String(entry.name)) + "\n";
            continue;
        }
        Trust::FileChecksum checksum;
        if (!ChecksumFile(JoinPath(folder, entry.name), checksum, reason))
        {
            InstallLog::Error(L"    Can't record the files of the engine copy " + folder + L": " + reason);
            return false;
        }
        record += Trust::ChecksumLine(checksum, ToUtf8String(entry.name)) + "\n";
    }
    // A new file of the copy being made: it reaches the disk with the copy's other files.
    const std::wstring path = JoinPath(folder, EngineCopyRecordFileName);
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    Platform::ScopedDescriptor fd(
        *fileSystem, fileSystem->Open(AT_FDCWD, ToUtf8String(path).c_str(),
                                      O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    int error = fd.get() < 0 ? errno : DurableFile::SetCreatedMode(fd.get(), 0644);
    for (std::size_t written = 0; error == 0 && written < record.size();)
    {
        const ssize_t count = fileSystem->Write(fd.get(), record.data() + written, record.size() - written);
        if (count <= 0)
            error = count < 0 ? errno : EIO;
        else
            written += static_cast<std::size_t>(count);
    }
    if (fd.get() >= 0 && fd.close() != 0 && error == 0)
        error = errno;
    if (error == 0)
        return true;
    InstallLog::Error(L"    Can't write the record of the engine copy: " + path);
    InstallLog::Error("  " + std::string(std::strerror(error)));
    return false;
}
