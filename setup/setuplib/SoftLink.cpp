/*
 * Makes a symbolic link and owns it: the destructor deletes the link when the object goes. Create
 * uses the path given, while CreateAtFreeName leaves the choice of a free name to MakeUniqueLink.
 * Both report failure by returning false, and record the path in m_linkPath only on success, which
 * is what tells the destructor whether there is anything to delete.
 */
#include "setuplib/SoftLink.h"

#include "PocoWrapper/Path.h"
#include "PocoWrapper/String.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "setuplib/UniqueNames.h"
#include "setuplib/VolumeChecks.h"

#include <Poco/Exception.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
std::string LinkText(const std::wstring& path)
{
    // "/a/link//" gives "/a/link"; a lone separator stays, since cutting it would leave an empty
    // path.
    std::wstring text = path;
    // "link/" would name the folder the link points to, not the link.
    while (text.size() > 1 && text.back() == NativeSeparator)
        text.pop_back();
    return ToUtf8String(text);
}
} // namespace

bool SoftLink::Create(const std::wstring& linkPath, const std::wstring& targetPath)
{
    if (linkPath.empty() || targetPath.empty())
        return false;

    InstallLog::Info(L"Creating soft link.");
    InstallLog::Info(L"  Source path: " + targetPath);
    InstallLog::Info(L"  Link path:   " + linkPath);
    InstallLog::Info(L"Attempting to create symlink...");

    // Symbolic links are always available here; nothing has to be looked up first.
    if (Platform::GetFileSystem()->Link(ToUtf8String(targetPath).c_str(), AT_FDCWD,
                                        LinkText(linkPath).c_str()) == 0)
    {
        InstallLog::Info(L"CreateSymbolicLink() call was successful.");
        // The destructor checks this path without following links, so a trailing separator has to
        // go here too, or the check would see the target folder.
        m_linkPath = ToWideString(LinkText(PocoWrapper::Path(linkPath).toString()));
        m_isSymlink = true;
        return true;
    }
    // Read before any logging, which could overwrite errno.
    const unsigned long error = static_cast<unsigned long>(errno);
    InstallLog::Info(PocoWrapper::format(L"CreateSymbolicLink() call failed with Windows error: %lu", error));

    // Only the log differs here: both ways end in false.
    if (!IsOnFixedDrive(targetPath))
    {
        InstallLog::Info(L"Skipping junction creation, since target path is not on a local fixed drive.");
        return false;
    }
    InstallLog::Info(L"Attempting to create junction...");
    // No file system of this platform offers junctions (mount-point reparse data), so
    // the volume check that gates them always fails, without a further line.
    return false;
}

bool SoftLink::CreateAtFreeName(const std::wstring& folder, const std::wstring& baseName,
                                const std::wstring& extension, const std::wstring& targetPath)
{
    if (folder.empty() || targetPath.empty())
        return false;
    const std::wstring first = AddTrailingBackslash(folder) + baseName + L"." + extension;
    InstallLog::Info(L"Creating soft link.");
    InstallLog::Info(L"  Source path: " + targetPath);
    const std::wstring made = MakeUniqueLink(folder, baseName, extension, targetPath);
    // Saved at once, because the calls below may change errno before the failure is logged.
    const int error = errno;
    InstallLog::Info(L"  Link path:   " + AddTrailingBackslash(made.empty() ? first : made));
    InstallLog::Info(L"Attempting to create symlink...");
    if (!made.empty())
    {
        InstallLog::Info(L"CreateSymbolicLink() call was successful.");
        m_linkPath = made;
        m_isSymlink = true;
        return true;
    }
    InstallLog::Info(PocoWrapper::format(L"CreateSymbolicLink() call failed with Windows error: %lu",
                                         static_cast<unsigned long>(error)));
    return false;
}

SoftLink::~SoftLink()
{
    // Empty when no link was made, so the object then deletes and logs nothing.
    if (m_linkPath.empty())
        return;
    try
    {
        InstallLog::Info(L"Deleting symlink...");
        const std::string path = ToUtf8String(m_linkPath);
        const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
        // The checks run in order: Status fills st, S_ISLNK then reads it, and Remove runs only if
        // both hold. AT_SYMLINK_NOFOLLOW matters, because without it st would describe the target
        // and the link would not be recognised.
        struct stat st = {};
        // Only a soft link is removed: if something else has taken its place, it stays.
        const bool deleted = fileSystem->Status(AT_FDCWD, path.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 &&
                             S_ISLNK(st.st_mode) && fileSystem->Remove(AT_FDCWD, path.c_str(), 0) == 0;
        InstallLog::Info(L"  Deleted: " + BoolToString(deleted));
    }
    catch (...)
    {
        // A destructor never raises.
    }
}
