#include "velmora/main/InstallRootChecks.h"

#include "platform/InstallLog.h"
#include "properties/InstallData.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/InstalledEngine.h"

#include <climits>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

/// The nearest folder of the path that exists (the path itself when it does), "/" at
/// worst: the file system that will hold the path.
fs::path NearestExisting(fs::path path)
{
    std::error_code error;
    while (path.has_relative_path() && !fs::exists(path, error))
        path = path.parent_path();
    return path.empty() ? fs::path("/") : path;
}

/// The file system's limit for the path, or the system's when it states none.
long Limit(const fs::path& existing, int name, long fallback)
{
    const long limit = pathconf(existing.c_str(), name);
    return limit > 0 ? limit : fallback;
}

bool FitsFileSystem(const std::wstring& installRoot)
{
    const std::string root = ToUtf8String(installRoot);
    const fs::path existing = NearestExisting(fs::path(root).lexically_normal());
    const long nameMax = Limit(existing, _PC_NAME_MAX, NAME_MAX);
    const long pathMax = Limit(existing, _PC_PATH_MAX, PATH_MAX);
    // PATH_MAX counts the terminating NUL.
    if (static_cast<long>(root.size()) >= pathMax)
    {
        InstallLog::Error(L"Install root is longer than its file system allows (" +
                          std::to_wstring(root.size()) + L" bytes, fewer than " + std::to_wstring(pathMax) +
                          L" allowed): " + installRoot);
        return false;
    }
    for (const fs::path& name : fs::path(root))
    {
        if (static_cast<long>(name.native().size()) > nameMax)
        {
            InstallLog::Error(L"Install root holds a folder name longer than its file system allows (" +
                              std::to_wstring(name.native().size()) + L" bytes, at most " +
                              std::to_wstring(nameMax) + L" allowed): " + installRoot);
            return false;
        }
    }
    return true;
}

/// The folder as the file system reaches it: soft links of the part that exists
/// resolved, "." and ".." taken out, no trailing separator.
fs::path Resolved(const std::wstring& folder)
{
    std::error_code error;
    fs::path path = fs::weakly_canonical(fs::path(ToUtf8String(folder)), error);
    if (error)
        path = fs::path(ToUtf8String(folder)).lexically_normal();
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path;
}

/// True when path is folder or lies inside it.
bool IsSameOrInside(const fs::path& path, const fs::path& folder)
{
    auto inPath = path.begin();
    for (auto inFolder = folder.begin(); inFolder != folder.end(); ++inFolder, ++inPath)
    {
        if (inPath == path.end() || *inPath != *inFolder)
            return false;
    }
    return true;
}

} // namespace

bool KeepsEngineSourcesOutOfReach(const std::wstring& installRoot, const InstallData& installData)
{
    const fs::path root = Resolved(installRoot);
    const fs::path installedEngine = Resolved(GetInstalledEngineFolder(installRoot));
    const fs::path runningEngine = Resolved(installData.GetEngineFolder());
    if (runningEngine == installedEngine)
        return true;

    const fs::path media = Resolved(installData.GetBootstrapperFolder());
    if (root == media)
    {
        InstallLog::Error(L"Install root is the folder of the installation media, whose launcher would be "
                          L"copied over itself: " +
                          installRoot);
        return false;
    }
    // The engine copy's source is the media's "velmora" folder; the running engine's
    // folder is checked too, as the user names it.
    const std::wstring mediaEngineFolder =
        AddTrailingBackslash(JoinPath(installData.GetBootstrapperFolder(), L"velmora"));
    const std::vector<fs::path> copies{installedEngine, fs::path(installedEngine.native() + "_temp"),
                                       fs::path(installedEngine.native() + "_old")};
    for (const std::wstring& engineFolder : {installData.GetEngineFolder(), mediaEngineFolder})
    {
        const fs::path engine = Resolved(engineFolder);
        bool overwritten = IsSameOrInside(root, engine);
        for (const fs::path& copy : copies)
            overwritten = overwritten || IsSameOrInside(engine, copy);
        if (overwritten)
        {
            InstallLog::Error(L"Install root would take the engine's copy over its own source, the engine "
                              L"folder " +
                              engineFolder + L": " + installRoot);
            return false;
        }
    }
    return true;
}

bool CheckInstallRoot(const std::wstring& installRoot, const InstallData& installData)
{
    return FitsFileSystem(installRoot) && KeepsEngineSourcesOutOfReach(installRoot, installData);
}

bool RefusesEngineDowngradeTo32BitOnly(const std::wstring& installRoot, const InstallData& installData)
{
    if (IsEngine32BitOnly(GetInstalledEngineFolder(installRoot)) ||
        !IsEngine32BitOnly(installData.GetEngineFolder()))
        return false;
    InstallLog::Error(L"Updating to a 32-bit only engine is not allowed from a 32- and 64-bit engine.");
    return true;
}

bool MayReplaceEngineCopy(const std::wstring& installRoot, const InstallData& installData)
{
    return KeepsEngineSourcesOutOfReach(installRoot, installData) &&
           !RefusesEngineDowngradeTo32BitOnly(installRoot, installData);
}
