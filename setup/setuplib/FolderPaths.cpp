/*
 * Path arithmetic on texts alone, without a look at the disk. The two parent lookups for plain
 * paths share one template, while the folder-name functions go through the Poco wrapper's parsing.
 */
#include "setuplib/FolderPaths.h"

#include "PocoWrapper/Path.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"

#include <Poco/Exception.h>

namespace FolderPaths
{
namespace
{
// Works for both text types. "/a//b/" gives "/a": the last name ends at 4, the separator before it
// is at 3, and the run of separators is skipped back to 1. "/b" gives "/", "b" gives ".".
template <typename Text> Text ParentFolderOf(const Text& path, typename Text::value_type separator)
{
    using Char = typename Text::value_type;
    const typename Text::size_type last = path.find_last_not_of(separator);
    if (last == Text::npos)
        return path.empty() ? Text(1, Char('.')) : Text(1, separator);
    const typename Text::size_type slash = path.rfind(separator, last);
    if (slash == Text::npos)
        return Text(1, Char('.'));
    const typename Text::size_type end = path.find_last_not_of(separator, slash);
    return end == Text::npos ? Text(1, separator) : path.substr(0, end + 1);
}
} // namespace

std::wstring WithoutTrailingSeparator(std::wstring path)
{
    // Stops at one character so that "/" stays the root; "//" becomes "/" too.
    while (path.size() > 1 && path.back() == NativeSeparator)
        path.pop_back();
    return path;
}

std::wstring OwnFolderName(const std::wstring& folder)
{
    const PocoWrapper::Path path = PocoWrapper::Path::forDirectory(folder);
    // The root (or an empty text) has no name of its own to give a copy.
    if (path.depth() < 1)
        throw Poco::PathSyntaxException("a folder without a name of its own", ToUtf8String(folder));
    // Depth is at least 1 here, so the index cannot go below 0.
    return path.directory(path.depth() - 1);
}

std::wstring ParentOfFolder(const std::wstring& folder)
{
    return PocoWrapper::Path::forDirectory(folder).parent().toString();
}

std::string ParentFolder(const std::string& path)
{
    return ParentFolderOf(path, '/');
}

std::wstring ParentFolder(const std::wstring& path)
{
    return ParentFolderOf(path, NativeSeparator);
}
} // namespace FolderPaths
