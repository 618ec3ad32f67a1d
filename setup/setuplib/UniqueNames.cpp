#include "setuplib/UniqueNames.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/Path.h"
#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "setuplib/FolderPaths.h"
#include "setuplib/StringUtils.h"

std::wstring GetUniqueName(const std::wstring& folder, const std::wstring& baseName,
                           const std::wstring& extension)
{
    const PocoWrapper::Path parent = PocoWrapper::Path::forDirectory(folder);
    // Bounded: a path whose existence cannot be tested counts as taken, so a folder
    // that cannot be examined would otherwise keep the search going for ever.
    for (int n = 0; n < MaxUniqueNameTries; ++n)
    {
        std::wstring name = n == 0 ? baseName : PocoWrapper::format(L"%s.%d", baseName, n);
        if (!extension.empty())
            name += L"." + extension;
        const PocoWrapper::Path candidate(parent, name);
        if (!PocoWrapper::File(candidate).exists())
            return candidate.toString();
    }
    InstallLog::Error(L"GetUniqueName: no free name for " + baseName + L" in folder " + folder + L" after " +
                      std::to_wstring(MaxUniqueNameTries) + L" tries.");
    return std::wstring();
}

std::wstring GetUniqueTempName(const std::wstring& baseName, const std::wstring& extension)
{
    return GetUniqueName(PocoWrapper::Path::temp(), baseName, extension);
}

std::wstring GetUniqueSiblingName(const std::wstring& path)
{
    if (!PocoWrapper::File(path).exists())
        return path;
    if (HasTrailingBackslash(path))
    {
        const std::wstring unique =
            GetUniqueName(FolderPaths::ParentOfFolder(path), FolderPaths::OwnFolderName(path), L"");
        return unique.empty() ? unique : AddTrailingBackslash(unique);
    }
    const PocoWrapper::Path file(path);
    return GetUniqueName(file.parent().toString(), file.getBaseName(), file.getExtension());
}
