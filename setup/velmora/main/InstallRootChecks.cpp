#include "velmora/main/InstallRootChecks.h"

#include "PocoWrapper/File.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/SeamFileCalls.h"
#include "properties/InstallData.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/FolderPaths.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "trust/TrustedFolders.h"
#include "velmora/main/EngineVersions.h"
#include "velmora/main/InstallDataFolder.h"
#include "velmora/main/InstallRootRecord.h"
#include "velmora/main/InstalledEngine.h"
#include "velmora/main/detail/FolderEntries.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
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

/// The folder, or the nearest folder above it that is there, opened trusted for the
/// user (Trust::OpenTrustedFolder): -1 and why when it is refused or cannot be opened;
/// `there` tells whether the folder itself was opened.
int OpenFolderOrNearestAbove(Trust::FileCalls& calls, std::string path, uid_t user, bool& there,
                             Trust::Refusal& refusal)
{
    there = true;
    for (;;)
    {
        const int fd = Trust::OpenTrustedFolder(calls, path, user, refusal);
        if (fd >= 0 || refusal.error != ENOENT || path == "/")
            return fd;
        there = false;
        path = FolderPaths::ParentFolder(path);
    }
}

/// Whether a check's answer refuses the root: the rule refused an entry (its owner, its
/// mode), or a soft link stands where the engine keeps its own. A missing entry, one of
/// another kind or one that cannot be read is left to the readers that need it.
bool IsTrustRefusal(const Trust::Refusal& refusal)
{
    return refusal.error == 0 || refusal.error == ELOOP;
}

/// The state the engine keeps in an install-data folder, each checked where it is there.
struct RootStateEntry
{
    const char* name;
    Trust::EntryKind kind;
};
const RootStateEntry RootStateEntries[] = {
    {"tmp", Trust::EntryKind::Folder},
    {"logs", Trust::EntryKind::Folder},
    {"InstallCache", Trust::EntryKind::Folder},
    {"InstallManifest.sqlite", Trust::EntryKind::File},
    {"WorkingManifest.sqlite", Trust::EntryKind::File},
};

/// The names of the open folder's entries; none when it cannot be listed (its readers
/// say why).
std::vector<std::string> NamesIn(Trust::FileCalls& calls, int folder)
{
    std::vector<std::string> names;
    Trust::Descriptor listed(calls, calls.OpenAt(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listed.IsOpen() || Platform::GetFileSystem()->List(listed.get(), names) != 0)
        names.clear();
    std::sort(names.begin(), names.end());
    return names;
}

/// Checks each folder of the DU cache, a DU's folder and each of its revision folders:
/// false with why at the first that is refused.
bool CacheFoldersTrusted(Trust::FileCalls& calls, int cache, const std::string& cachePath, uid_t user,
                         Trust::Refusal& refusal)
{
    for (const std::string& du : NamesIn(calls, cache))
    {
        Trust::Descriptor duFolder(calls, Trust::OpenOwnEntry(calls, cache, du, Trust::EntryKind::Folder,
                                                              user, cachePath + du, refusal));
        if (!duFolder.IsOpen())
        {
            if (IsTrustRefusal(refusal))
                return false;
            continue;
        }
        for (const std::string& revision : NamesIn(calls, duFolder.get()))
        {
            Trust::Descriptor revisionFolder(
                calls, Trust::OpenOwnEntry(calls, duFolder.get(), revision, Trust::EntryKind::Folder, user,
                                           cachePath + du + "/" + revision, refusal));
            if (!revisionFolder.IsOpen() && IsTrustRefusal(refusal))
                return false;
        }
    }
    return true;
}

/// Why the engine must not keep its state in the root, "" when it may (see
/// KeepsStateInTrustedFolders).
Trust::Refusal WhyStateUntrusted(const std::string& root, uid_t user)
{
    Trust::FileCalls& calls = Platform::SeamFileCalls();
    Trust::Refusal refusal;
    bool there = false;
    Trust::Descriptor rootFolder(calls, OpenFolderOrNearestAbove(calls, root, user, there, refusal));
    if (!rootFolder.IsOpen())
        return IsTrustRefusal(refusal) ? refusal : Trust::Refusal();
    if (!there)
        return Trust::Refusal();
    const std::string dataPath = (root == "/" ? root : root + "/") + ToUtf8String(InstallDataFolderName);
    Trust::Descriptor data(calls,
                           Trust::OpenOwnEntry(calls, rootFolder.get(), ToUtf8String(InstallDataFolderName),
                                               Trust::EntryKind::Folder, user, dataPath, refusal));
    if (!data.IsOpen())
        return IsTrustRefusal(refusal) ? refusal : Trust::Refusal();
    for (const RootStateEntry& state : RootStateEntries)
    {
        const std::string path = dataPath + "/" + state.name;
        Trust::Descriptor entry(
            calls, Trust::OpenOwnEntry(calls, data.get(), state.name, state.kind, user, path, refusal));
        if (!entry.IsOpen())
        {
            if (IsTrustRefusal(refusal))
                return refusal;
            continue;
        }
        if (std::string(state.name) == "InstallCache" &&
            !CacheFoldersTrusted(calls, entry.get(), path + "/", user, refusal))
            return refusal;
    }
    return Trust::Refusal();
}
} // namespace

std::wstring FolderAsReached(const std::wstring& folder)
{
    const std::wstring given = AddTrailingBackslash(folder);
    if (folder.empty() || folder[0] != NativeSeparator)
        return given;
    Trust::FileCalls& calls = Platform::SeamFileCalls();
    std::string path = ToUtf8String(FolderPaths::WithoutTrailingSeparator(given));
    // The names below the nearest folder that is there, each with a separator before it.
    std::string rest;
    for (;;)
    {
        Trust::Refusal refusal;
        std::string reached;
        const Trust::Descriptor opened(calls,
                                       Trust::OpenTrustedFolder(calls, path, ::geteuid(), refusal, &reached));
        if (opened.IsOpen())
        {
            const std::string whole = (reached == "/" ? std::string() : reached) + rest + "/";
            const std::wstring text = ToWideString(whole);
            // A name no wide text holds as it is stays as the user gave it.
            return ToUtf8String(text) == whole ? text : given;
        }
        if (refusal.error != ENOENT || path == "/")
            return given;
        rest = path.substr(path.rfind('/')) + rest;
        path = FolderPaths::ParentFolder(path);
    }
}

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
           !RefusesEngineDowngradeTo32BitOnly(installRoot, installData) &&
           !RefusesOlderEngineOverNewerCopy(installRoot, installData);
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

    // The engine's install-data folder is known by what the engine wrote into it first (its
    // mark, or, made by an earlier engine, the manifest), never by the names it holds: a
    // user's folder may hold "logs" or "tmp" too. One that holds only empty folders holds
    // nothing of anyone's (a first installation cut off before its mark leaves one). A
    // manifest there is the manifest's own business: opening it checks whose it is.
    bool engineData = false;
    bool ownData = false;
    if (dataKind == FolderEntries::EntryKind::Folder)
    {
        engineData = HoldsInstallDataMark(root) || ReadInstallRootRecord(root).manifestExists;
        ownData = engineData || FolderEntries::HoldsOnlyEmptyFolders(AddTrailingBackslash(installData));
    }
    // The launcher goes into the root with the engine copy, after the mark.
    std::wstring entry;
    if (dataKind != FolderEntries::EntryKind::Missing && !ownData)
        entry = installData;
    else if (launcherKind != FolderEntries::EntryKind::Missing && !engineData)
        entry = launcher;
    if (entry.empty())
        return true;
    InstallLog::Error(L"The install folder " + root + L" holds " + entry +
                      L", which is no part of an install root of installiverse " + installiverseId +
                      L": the installation would replace or remove it. Move it away, or choose another "
                      L"folder. Nothing was changed.");
    return false;
}

bool KeepsStateInTrustedFolders(const std::wstring& installRoot)
{
    const std::wstring root = AddTrailingBackslash(installRoot);
    const Trust::Refusal refusal =
        WhyStateUntrusted(ToUtf8String(FolderPaths::WithoutTrailingSeparator(root)), geteuid());
    if (refusal.why.empty())
        return true;
    const std::wstring mend =
        refusal.error == ELOOP
            ? L"Put the engine's own folder or file in the link's place, or choose another folder."
            : L"Make it writable by its owner alone (chmod go-w), give it to this user or to root "
              L"(chown), or run setup as the user it belongs to.";
    InstallLog::Error(L"The install root " + root + L" cannot hold the engine's state: " +
                      ToWideString(refusal.why) + L". Nothing was changed. " + mend);
    return false;
}
