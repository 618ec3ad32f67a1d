#include "velmora/main/InterruptedEngineUpdate.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/Path.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/EntrySteps.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/EngineVersions.h"
#include "velmora/main/InstalledEngine.h"
#include "velmora/main/detail/EngineCopyFolders.h"

#include <Poco/Exception.h>
#include <string>

namespace
{
using EngineCopyFolders::Exists;
using EngineCopyFolders::UpdateFolders;

/// Step 1 of the repair. Cut between its two renames (where the file system cannot swap
/// two folders), an update left no engine copy but "velmora_old": the new copy goes into
/// place when it was whole, which it was before the old one was set aside, else the old
/// one goes back.
bool FinishTwoRenames(const std::wstring& installRoot, const UpdateFolders& folders)
{
    if (Exists(folders.installed) || !Exists(folders.old))
        return true;
    const bool newCopyWhole = Exists(JoinPath(folders.temp, EngineExecutableName)) &&
                              Exists(JoinPath(folders.temp, EngineVersionFileName));
    const std::wstring source = newCopyWhole ? folders.temp : folders.old;
    InstallLog::Warn(L"An update of the installed velmora was cut short: " + folders.installed +
                     L" is missing; " + (newCopyWhole ? L"finishing it with " : L"putting back ") + source);
    try
    {
        RenameEntry(source, folders.installed);
        FlushFolderEntries(JoinPath(installRoot, InstallDataFolderName));
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Error(L"    Can't rename: " + source + L" to: " + folders.installed);
        LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), InstallLog::ErrorLevel);
        return false;
    }
    return true;
}

/// Step 2 of the repair. Cut short after its swap, an update left the new launcher in the
/// installed copy that carried it: it goes over the root's launcher, which belongs to the
/// old copy.
bool PlaceLauncherLeftInCopy(const std::wstring& installRoot, const UpdateFolders& folders)
{
    if (!Exists(folders.installed) || !EngineCopyFolders::CarriesLauncher(folders.installed))
        return true;
    InstallLog::Warn(L"An update of the installed velmora was cut short before its launcher was in "
                     L"place; putting " +
                     EngineCopyFolders::CarriedLauncher(folders.installed) + L" in place as " +
                     JoinPath(installRoot, BootstrapperFileName));
    return EngineCopyFolders::PlaceCarriedLauncher(installRoot);
}

/// Step 3 of the repair. Beside an installed copy, "velmora_temp" and "velmora_old" are what
/// an update left: a copy it was making or the one it replaced.
void RemoveWhatUpdateLeft(const UpdateFolders& folders)
{
    if (!Exists(folders.installed))
        return;
    for (const std::wstring& left : {folders.temp, folders.old})
    {
        if (!Exists(left))
            continue;
        InstallLog::Info(L"Removing what an update of the installed velmora left: " + left);
        if (!RemoveFolder(PocoWrapper::Path::forDirectory(left)))
            InstallLog::Warn(L"    Can't remove folder: " + left);
    }
}
} // namespace

bool FinishInterruptedEngineUpdate(const std::wstring& installRoot)
{
    if (installRoot.empty())
        return true;
    const UpdateFolders folders(installRoot);
    if (!FinishTwoRenames(installRoot, folders) || !PlaceLauncherLeftInCopy(installRoot, folders))
        return false;
    RemoveWhatUpdateLeft(folders);
    return true;
}
