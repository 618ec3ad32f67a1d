#include "setuplib/FolderRemoval.h"

#include "PocoWrapper/File.h"
#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "setuplib/FolderPaths.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "setuplib/UniqueNames.h"
#include "setuplib/detail/FolderStepLog.h"
#include "setuplib/detail/TreeCopy.h"

#include <Poco/Exception.h>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
using FolderPaths::OwnFolderName;
using FolderPaths::WithoutTrailingSeparator;
using FolderStepLog::LogException;

/// True for a soft link, and for an entry that cannot be examined: a soft link is
/// never followed, since what it points to lies outside the tree being walked.
bool IsSoftLink(const PocoWrapper::File& entry)
{
    try
    {
        return entry.isLink();
    }
    catch (const Poco::Exception&)
    {
        return true;
    }
}

/// Makes a folder usable by its owner (read, write, search) for as long as the object
/// lives, so that the entries of a read-only folder the engine owns can be removed;
/// gives the folder its own mode back if it is still there afterwards. Does nothing
/// for a folder that already allows it, and nothing it cannot do (a folder of another
/// user): the removals then report why they fail.
class OwnerUsableWhileEmptied
{
  public:
    explicit OwnerUsableWhileEmptied(const std::string& folder)
        : m_fileSystem(Platform::GetFileSystem()), m_folder(folder)
    {
        struct stat st = {};
        if (m_fileSystem->Status(AT_FDCWD, m_folder.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode) || (st.st_mode & S_IRWXU) == S_IRWXU)
            return;
        m_mode = st.st_mode & 07777;
        m_changed = m_fileSystem->ChangeModeAt(AT_FDCWD, m_folder.c_str(), m_mode | S_IRWXU) == 0;
    }
    ~OwnerUsableWhileEmptied()
    {
        struct stat st = {};
        if (m_changed && m_fileSystem->Status(AT_FDCWD, m_folder.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode))
            static_cast<void>(m_fileSystem->ChangeModeAt(AT_FDCWD, m_folder.c_str(), m_mode));
    }
    OwnerUsableWhileEmptied(const OwnerUsableWhileEmptied&) = delete;
    OwnerUsableWhileEmptied& operator=(const OwnerUsableWhileEmptied&) = delete;

  private:
    boost::shared_ptr<Platform::IFileSystem> m_fileSystem;
    std::string m_folder;
    mode_t m_mode = 0;
    bool m_changed = false;
};

bool RemoveFolderWith(const PocoWrapper::Path& folder, ReadOnlyFolders readOnly)
{
    const std::wstring text = folder.toString();
    try
    {
        PocoWrapper::File file(PocoWrapper::Path::forDirectory(text));
        if (!file.exists())
            return true;
        InstallLog::Info(L"Removing folder: " + text);
        // A soft link is removed itself, never descended through.
        RemoveTree(ToUtf8String(WithoutTrailingSeparator(text)), readOnly);
        return true;
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Info(L"Exception encountered removing folder: " + text);
        LogException(exception);
        return false;
    }
}
} // namespace

bool RemoveFolder(const PocoWrapper::Path& folder)
{
    return RemoveFolderWith(folder, ReadOnlyFolders::LeaveAsTheyAre);
}

bool RemoveFolderWithAttempts(const PocoWrapper::Path& folder, int attempts)
{
    for (int attempt = 1; attempt < attempts; ++attempt)
        if (RemoveFolderWith(folder, ReadOnlyFolders::MakeWritable))
            return true;
    return RemoveFolderWith(folder, ReadOnlyFolders::MakeWritable);
}

bool RemoveFile(const PocoWrapper::Path& file)
{
    const std::wstring text = file.toString();
    try
    {
        PocoWrapper::File target(text);
        if (!target.exists())
            return true;
        InstallLog::Info(L"Removing file: " + text);
        // As the file wrapper removes: an empty folder too, a soft link itself.
        const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
        const std::string path = ToUtf8String(text);
        struct stat st = {};
        const int flags =
            fileSystem->Status(AT_FDCWD, path.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
                ? AT_REMOVEDIR
                : 0;
        if (fileSystem->Remove(AT_FDCWD, path.c_str(), flags) != 0)
            Platform::ThrowFileError(path, errno);
        return true;
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Info(L"Exception encountered removing file: " + text);
        LogException(exception);
        return false;
    }
}

// Durable sequence: (1) rename F into the scratch folder as D, (2) remove D. A crash
// after 1 leaves D, or part of it, in the scratch folder and nothing at F: the delete
// has happened for every caller, and the scratch folder is cleared with the install
// data it belongs to.
bool MoveFolderInto(const std::wstring& folder, const std::wstring& scratch)
{
    const std::wstring destination = GetUniqueName(scratch, OwnFolderName(folder), L"");
    if (destination.empty())
        return false;
    if (!PocoWrapper::File(scratch).createDirectories(0700))
    {
        InstallLog::Error(L"Could not create temp dest folder " + destination);
        return false;
    }
    try
    {
        RenamePath(ToUtf8String(WithoutTrailingSeparator(folder)), ToUtf8String(destination));
    }
    catch (const Poco::Exception& exception)
    {
        FolderStepLog::LogFailedStep(exception, L"Could not move src folder to temp dest folder.",
                                     L"  Temp dest folder: ", destination, L"  Src folder:    ", folder);
        return false;
    }
    try
    {
        RemoveTree(ToUtf8String(destination), ReadOnlyFolders::LeaveAsTheyAre);
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Warn(L"Could not delete temp dest folder: " + AddTrailingBackslash(destination));
        LogException(exception, InstallLog::WarnLevel);
    }
    return true;
}

void RemoveFolderTree(const std::wstring& folder)
{
    PocoWrapper::File self(PocoWrapper::Path::forDirectory(folder));
    if (!self.exists() || IsSoftLink(self))
        return;
    const OwnerUsableWhileEmptied usable(ToUtf8String(WithoutTrailingSeparator(folder)));

    std::vector<std::wstring> names;
    self.list(names);
    for (const std::wstring& name : names)
    {
        const std::wstring child = JoinPath(WithoutTrailingSeparator(folder), name);
        PocoWrapper::File entry(child);
        if (!IsSoftLink(entry) && entry.isDirectory())
            RemoveFolderTree(child);
    }

    std::vector<std::wstring> left;
    if (self.list(left) && !left.empty())
        return;
    try
    {
        const std::string path = ToUtf8String(WithoutTrailingSeparator(folder));
        if (Platform::GetFileSystem()->Remove(AT_FDCWD, path.c_str(), AT_REMOVEDIR) != 0)
            Platform::ThrowFileError(path, errno);
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Info(L"Exception encountered removing folder: " + self.path());
        LogException(exception);
    }
}

TempFolderGuard::TempFolderGuard(const std::wstring& folder) : m_folder(folder)
{
}

TempFolderGuard::~TempFolderGuard()
{
    try
    {
        // The scratch copy may hold read-only parts; they go as well.
        if (PocoWrapper::File(m_folder).exists())
            RemoveTree(ToUtf8String(WithoutTrailingSeparator(m_folder)), ReadOnlyFolders::MakeWritable);
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Error(L"Could not delete temp dest folder: " + m_folder);
        LogException(exception);
    }
    catch (...)
    {
    }
}
