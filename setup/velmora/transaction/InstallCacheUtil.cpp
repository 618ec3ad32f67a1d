/*
 * Turns the bundle argument of an install action into a path, and decides whether a path names a
 * regular file inside a revision folder. GetDUBundlePath picks the text and has ReplaceDUDir fill
 * in the folder. LocateBundleFile first compares normalized texts, then asks GetCacheEntryKind
 * about the entries on the way down, because text alone cannot reveal a soft link. No state is
 * kept between calls.
 */
#include "velmora/transaction/detail/InstallCacheUtil.h"

#include "InstallModelImpl/IActionRef.h"
#include "InstallModelImpl/IRootSequence.h"
#include "PocoWrapper/String.h"
#include "model/InstallModelHelper.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

CacheEntryKind GetCacheEntryKind(const std::wstring& path)
{
    // At least one character stays, so the root "/" is still looked up as itself.
    std::wstring bare = path;
    // "link/" names what the link points to; the entry itself is "link".
    while (bare.size() > 1 && bare.back() == NativeSeparator)
        bare.pop_back();
    struct stat st = {};
    // Without AT_SYMLINK_NOFOLLOW a link would report the kind of its target. ENOTDIR means a
    // parent in the path is not a folder, so the entry cannot exist; a failure such as denied
    // access does not prove absence and gives Other.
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
            // The first argument of this name wins; if its value is empty, the default below
            // applies.
            path = *arg->GetValue();
            break;
        }
    }
    if (path.empty())
        path = DefaultDUBundle;

    DUBundlePath bundle;
    // Compared before the folder is filled in, so an argument that spells out the default text
    // counts as default too.
    bundle.isDefault = path == DefaultDUBundle;
    const std::wstring token = DUDirToken;
    for (std::size_t open = path.find(L'['); open != std::wstring::npos; open = path.find(L'[', open + 1))
    {
        // No property resolver is at hand here: any other property leaves the path unknown.
        if (path.compare(open, token.size(), token) != 0)
        {
            if (!skipMessage.empty())
                InstallLog::Info(skipMessage + path);
            // The path member is not set on this way out, so skipped has to be checked before path
            // is used.
            bundle.skipped = true;
            return bundle;
        }
    }
    bundle.path = ReplaceDUDir(path, duFolder);
    return bundle;
}

std::wstring ReplaceDUDir(const std::wstring& pathText, const std::wstring& duFolder)
{
    // The folder ends in a separator, so a name may follow the token directly. A separator after
    // the token gives a doubled one, which NormalizeAbsolutePath drops.
    return PocoWrapper::replace(pathText, DUDirToken, AddTrailingBackslash(duFolder));
}

std::vector<boost::shared_ptr<InstallModel::IActionRef>> FindRootSequenceActions(
    const boost::shared_ptr<InstallModel::IRootSequence>& rootSequence, const std::wstring& actionId)
{
    std::vector<boost::shared_ptr<InstallModel::IActionRef>> actions;
    if (rootSequence)
        FindActionRefs(actionId, rootSequence->GetChildElements(), actions);
    return actions;
}

// Works on the text alone: "/a/./b/../c/" becomes "/a/c", and ".." at the root is dropped, so
// "/../a" becomes "/a". A relative or empty path gives an empty string, which LocateBundleFile
// takes as outside.
std::wstring NormalizeAbsolutePath(const std::wstring& path)
{
    if (path.empty() || path.front() != NativeSeparator)
        return std::wstring();
    std::vector<std::wstring> names;
    std::size_t start = 1;
    while (start <= path.size())
    {
        std::size_t end = path.find(NativeSeparator, start);
        if (end == std::wstring::npos)
            end = path.size();
        const std::wstring name = path.substr(start, end - start);
        if (name == L"..")
        {
            if (!names.empty())
                names.pop_back();
        }
        else if (!name.empty() && name != L".")
        {
            names.push_back(name);
        }
        start = end + 1;
    }
    std::wstring normalized;
    for (const std::wstring& name : names)
        normalized += NativeSeparatorText + name;
    return normalized.empty() ? std::wstring(NativeSeparatorText) : normalized;
}

BundleFileKind LocateBundleFile(const std::wstring& revisionFolder, const std::wstring& path)
{
    const std::wstring folder = NormalizeAbsolutePath(revisionFolder);
    const std::wstring file = NormalizeAbsolutePath(path);
    if (folder.empty() || file.empty())
        return BundleFileKind::Outside;
    if (file == folder)
        return BundleFileKind::NotAFile;
    // The closing separator keeps a sibling out: "/c/r1/" is no prefix of "/c/r10/x", while
    // "/c/r1" would be.
    const std::wstring prefix = AddTrailingBackslash(folder);
    if (file.compare(0, prefix.size(), prefix) != 0)
        return BundleFileKind::Outside;

    // Each entry from the revision folder down: a soft link anywhere on the way could
    // point outside the cache.
    for (std::size_t next = file.find(NativeSeparator, prefix.size());;
         next = file.find(NativeSeparator, next + 1))
    {
        // For "/c/r1/lib/x" below "/c/r1", the first round checks "/c/r1/lib" and the second the
        // whole path. Each case returns when last is set, so the search never steps on from npos.
        const bool last = next == std::wstring::npos;
        switch (GetCacheEntryKind(last ? file : file.substr(0, next)))
        {
        case CacheEntryKind::SoftLink:
            return BundleFileKind::Outside;
        case CacheEntryKind::Missing:
            return BundleFileKind::Missing;
        case CacheEntryKind::File:
            // Nothing can exist below a regular file, so one met halfway means the wanted file is
            // missing.
            return last ? BundleFileKind::RegularFile : BundleFileKind::Missing;
        case CacheEntryKind::Folder:
            if (last)
                return BundleFileKind::NotAFile;
            break;
        case CacheEntryKind::Other:
            return BundleFileKind::NotAFile;
        }
    }
}
