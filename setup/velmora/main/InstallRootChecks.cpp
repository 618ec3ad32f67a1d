#include "velmora/main/InstallRootChecks.h"

#include "PocoWrapper/File.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "properties/InstallData.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/FolderPaths.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/InstallRootRecord.h"
#include "velmora/main/InstalledEngine.h"
#include "velmora/main/detail/FolderEntries.h"

#include <climits>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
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

bool BelongsToThisUser(const std::wstring& installRoot)
{
    struct stat status = {};
    const std::string root = ToUtf8String(FolderPaths::WithoutTrailingSeparator(installRoot));
    if (Platform::GetFileSystem()->Status(AT_FDCWD, root.c_str(), status, 0) != 0 ||
        status.st_uid == geteuid())
        return true;
    InstallLog::Error(L"The install root " + AddTrailingBackslash(installRoot) + L" belongs to user " +
                      std::to_wstring(status.st_uid) + L", not to this user (" + std::to_wstring(geteuid()) +
                      L"): what this run made there would not be its owner's, and the plug-ins of its DU "
                      L"cache would run as this user. Run setup as its owner. Nothing was changed.");
    return false;
}

bool LeavesUsersEntriesAlone(const std::wstring& installRoot, const std::wstring& installiverseId)
{
    const std::wstring root = AddTrailingBackslash(installRoot);
    const std::wstring installData = root + InstallDataFolderName;
    const std::wstring launcher = root + BootstrapperFileName;
    const FolderEntries::EntryKind dataKind = FolderEntries::KindOf(installData);
    const FolderEntries::EntryKind launcherKind = FolderEntries::KindOf(launcher);
    if (dataKind == FolderEntries::EntryKind::Missing && launcherKind == FolderEntries::EntryKind::Missing)
        return true;

    // What the engine makes in the install-data folder: a first installation cut off, or
    // a removal cut short, leaves some of it there without a manifest. The manifests' and
    // the inventory's names begin their scratch files' and journals' names.
    static const std::set<std::wstring> EngineFolders{
        L"InstallCache", L"tmp", L"logs", L"InvocationData", L"velmora", L"velmora_temp", L"velmora_old"};
    const auto isEngineName = [](const std::wstring& name) {
        if (EngineFolders.count(name) != 0)
            return true;
        for (const wchar_t* file : {InstallManifestFileName, WorkingManifestFileName, L"inventory.txt"})
            if (name.compare(0, std::wcslen(file), file) == 0)
                return true;
        return false;
    };
    bool ownData = false;
    if (dataKind == FolderEntries::EntryKind::Folder)
    {
        // A manifest there is the manifests' own business: opening it checks whose it is.
        std::vector<std::wstring> names;
        bool onlyEngineNames = PocoWrapper::File(installData).list(names);
        for (const std::wstring& name : names)
            onlyEngineNames = onlyEngineNames && isEngineName(name);
        ownData = ReadInstallRootRecord(root).manifestExists || onlyEngineNames;
    }
    // The launcher goes into the root with the engine copy, after the install data.
    std::wstring entry;
    if (dataKind != FolderEntries::EntryKind::Missing && !ownData)
        entry = installData;
    else if (launcherKind != FolderEntries::EntryKind::Missing && !ownData)
        entry = launcher;
    if (entry.empty())
        return true;
    InstallLog::Error(L"The install folder " + root + L" holds " + entry +
                      L", which is no part of an install root of installiverse " + installiverseId +
                      L": the installation would replace or remove it. Move it away, or choose another "
                      L"folder. Nothing was changed.");
    return false;
}
