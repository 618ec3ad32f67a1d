#include "velmora/transaction/detail/InstallCacheUtil.h"

#include "InstallModelImpl/IActionRef.h"
#include "PocoWrapper/String.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

CacheEntryKind GetCacheEntryKind(const std::wstring& path)
{
    std::wstring bare = path;
    // "link/" names what the link points to; the entry itself is "link".
    while (bare.size() > 1 && bare.back() == NativeSeparator)
        bare.pop_back();
    struct stat st = {};
    if (Platform::GetFileSystem()->Status(AT_FDCWD, ToUtf8String(bare).c_str(), st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || errno == ENOTDIR ? CacheEntryKind::Missing : CacheEntryKind::Other;
    if (S_ISLNK(st.st_mode))
        return CacheEntryKind::SoftLink;
    if (S_ISDIR(st.st_mode))
        return CacheEntryKind::Folder;
    if (S_ISREG(st.st_mode))
        return CacheEntryKind::File;
    return CacheEntryKind::Other;
}

DUBundlePath GetDUBundlePath(const InstallModel::IActionRef& installAction, const std::wstring& duFolder,
                             const std::wstring& skipMessage)
{
    std::wstring path;
    for (const auto& arg : *installAction.GetArgs())
    {
        if (PocoWrapper::icompare(*arg->GetName(), L"dubundle") == 0)
        {
            path = *arg->GetValue();
            break;
        }
    }
    if (path.empty())
        path = DefaultDUBundle;

    DUBundlePath bundle;
    bundle.isDefault = path == DefaultDUBundle;
    const std::wstring token = DUDirToken;
    for (std::size_t open = path.find(L'['); open != std::wstring::npos; open = path.find(L'[', open + 1))
    {
        // No property resolver is at hand here: any other property leaves the path unknown.
        if (path.compare(open, token.size(), token) != 0)
        {
            InstallLog::Info(skipMessage + path);
            bundle.skipped = true;
            return bundle;
        }
    }
    bundle.path = ReplaceDUDir(path, duFolder);
    return bundle;
}

std::wstring ReplaceDUDir(const std::wstring& pathText, const std::wstring& duFolder)
{
    return PocoWrapper::replace(pathText, DUDirToken, AddTrailingBackslash(duFolder));
}
