// Small helpers the foundation's folder operations share: folder paths taken apart and
// a Poco exception written to the install log. Private to the foundation layer.
#pragma once

#include "PocoWrapper/Path.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"

#include <Poco/Exception.h>
#include <string>

namespace FolderPaths
{
/// Writes the exception to the install log, at Error unless told otherwise.
inline void LogException(const Poco::Exception& exception, int level = InstallLog::ErrorLevel)
{
    LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), level);
}

/// The text without trailing separators (the root "/" stays).
inline std::wstring WithoutTrailingSeparator(std::wstring path)
{
    while (path.size() > 1 && path.back() == NativeSeparator)
        path.pop_back();
    return path;
}

/// The last folder name of a folder path.
inline std::wstring OwnFolderName(const std::wstring& folder)
{
    const PocoWrapper::Path path = PocoWrapper::Path::forDirectory(folder);
    // The root (or an empty text) has no name of its own to give a copy.
    if (path.depth() < 1)
        throw Poco::PathSyntaxException("a folder without a name of its own", ToUtf8String(folder));
    return path.directory(path.depth() - 1);
}

/// The parent folder of a folder path.
inline std::wstring ParentOfFolder(const std::wstring& folder)
{
    return PocoWrapper::Path::forDirectory(folder).parent().toString();
}
} // namespace FolderPaths
