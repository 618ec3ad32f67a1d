#include "velmora/main/EngineUpdate.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/Path.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "platform/Sleep.h"
#include "properties/InstallData.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/EntrySteps.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/LibraryLoader.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/EngineCopyRecord.h"
#include "velmora/main/EngineVersions.h"
#include "velmora/main/InstalledEngine.h"
#include "velmora/main/InterruptedEngineUpdate.h"
#include "velmora/main/detail/EngineCopyFolders.h"

#include <Poco/Exception.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

namespace
{
using EngineCopyFolders::Exists;
using EngineCopyFolders::RenameOrLog;
using EngineCopyFolders::UpdateFolders;

const int CopyAttempts = 20;
const int PauseAfterFailedCopyMs = 1000;

const wchar_t* const OldEngineLicenseFileName = L"XERCES27_LICENSE.txt";
const wchar_t* const OldEngineLibraryName = L"xerces-c_2_7";

void LogException(const Poco::Exception& exception)
{
    LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), InstallLog::ErrorLevel);
}

/// Where the file system cannot swap two folders: the installed copy set aside as
/// "velmora_old", then the new copy renamed into its place. A crash between the two
/// renames leaves no installed copy, the old one in "velmora_old" and the whole new one
/// in "velmora_temp" (it was made and flushed before): FinishInterruptedEngineUpdate,
/// which every run meeting the root calls first, finishes that.
bool ReplaceInTwoRenames(const UpdateFolders& folders)
{
    if (Exists(folders.old) && !RemoveFolder(PocoWrapper::Path::forDirectory(folders.old)))
    {
        InstallLog::Error(L"    Can't remove folder: " + folders.old);
        return false;
    }
    if (!RenameOrLog(folders.installed, folders.old, L"renameTo"))
        return false;
    if (RenameOrLog(folders.temp, folders.installed))
        return true;
    // The old copy back where it was, so that the root keeps an engine; where even that
    // fails, the next run's FinishInterruptedEngineUpdate does it.
    RenameOrLog(folders.old, folders.installed);
    return false;
}

/// How the new copy took the installed copy's place.
enum class Swap
{
    /// Swapped with the old copy in one step: "velmora_temp" holds the old copy.
    Exchanged,
    /// The old copy set aside as "velmora_old", then the new one renamed into place.
    TwoRenames,
    /// No copy was installed: the new one renamed into place.
    Renamed,
    /// The new copy did not take the installed copy's place, which holds the old one.
    Failed,
    /// Neither copy is in place (the old one could not be put back): the whole new one stays
    /// in "velmora_temp" for FinishInterruptedEngineUpdate.
    FailedWithoutCopy,
};

/// Takes the swap back, so that the root holds its old copy (or none, as before) and the
/// new one lies in "velmora_temp" again; false after an Error line when a step failed
/// (FinishInterruptedEngineUpdate then finishes the update with the new copy).
bool UndoSwap(Swap swap, const UpdateFolders& folders)
{
    switch (swap)
    {
    case Swap::Exchanged:
        try
        {
            if (ExchangeEntries(folders.temp, folders.installed))
                return true;
        }
        catch (const Poco::Exception& exception)
        {
            LogException(exception);
        }
        InstallLog::Error(L"    Can't rename: " + folders.installed + L" to: " + folders.temp);
        return false;
    case Swap::TwoRenames:
        return RenameOrLog(folders.installed, folders.temp) && RenameOrLog(folders.old, folders.installed);
    case Swap::Renamed:
        return RenameOrLog(folders.installed, folders.temp);
    case Swap::Failed:
    case Swap::FailedWithoutCopy:
        break;
    }
    return false;
}

/// Step 1 of the update, once what an interrupted update left is finished or removed: an
/// empty "velmora_temp". It becomes the installed engine's folder, which the relaunch runs
/// only when nobody but its owner may change it, whatever the umask. False after an Error
/// line.
bool MakeEmptyTempFolder(const std::wstring& temp)
{
    InstallLog::Info("  Set up temp directory...");
    static_cast<void>(RemoveFolder(PocoWrapper::Path::forDirectory(temp)));
    if (!Exists(temp))
        static_cast<void>(PocoWrapper::File(temp).createDirectories());
    if (!Exists(temp))
    {
        InstallLog::Error(L"Could not create temporary directory: " + temp);
        return false;
    }
    if (Platform::GetFileSystem()->ChangeModeAt(AT_FDCWD, ToUtf8String(temp).c_str(), 0755) != 0)
    {
        InstallLog::Error(L"Could not create temporary directory: " + temp);
        InstallLog::Error("  " + std::string(std::strerror(errno)));
        return false;
    }
    return true;
}

/// Step 2 of the update: the launcher and the media's engine into "velmora_temp". The new
/// copy carries the new launcher until it is swapped in, so that the swap decides both.
bool CopyMediaEngine(const std::wstring& sourceBaseFolder, const std::wstring& temp)
{
    InstallLog::Info("  Copying updated bootstrap files...");
    if (!CopyFilesAndMaybeUpdatePermissions({JoinPath(sourceBaseFolder, BootstrapperFileName)}, temp))
        return false;

    InstallLog::Info("  Copying updated velmora files...");
    const std::wstring sourceEngine = JoinPath(sourceBaseFolder, EngineCopyFolders::EngineFolderName);
    InstallLog::Info(std::wstring(L"    Copying folder ") + EngineCopyFolders::EngineFolderName + L"...");
    std::vector<std::wstring> names;
    if (!PocoWrapper::File(sourceEngine).list(names))
    {
        InstallLog::Error(L"    Can't copy: " + sourceEngine + L" to: " + temp);
        return false;
    }
    std::vector<std::wstring> entries;
    for (const std::wstring& name : names)
        entries.push_back(JoinPath(sourceEngine, name));
    return CopyFilesAndMaybeUpdatePermissions(entries, temp);
}

/// Step 3 of the update: files an older engine shipped that programs it started may still
/// load (only where they can be read: a copy that cannot be looked into is put back without
/// them).
bool CopyOldEngineFiles(const UpdateFolders& folders)
{
    if (!Exists(folders.installed) ||
        !PocoWrapper::File(JoinPath(folders.installed, OldEngineLicenseFileName)).isFile())
        return true;
    const std::wstring oldLibrary = MakeDllName(OldEngineLibraryName);
    InstallLog::Info("  Copying files from old velmora for backwards compatibility...");
    return CopyFilesAndMaybeUpdatePermissions({JoinPath(folders.installed, OldEngineLicenseFileName),
                                               JoinPath(folders.installed, oldLibrary)},
                                              folders.temp) &&
           CopyFilesAndMaybeUpdatePermissions(
               {JoinPath(JoinPath(folders.installed, Engine64BitFolderName), oldLibrary)},
               JoinPath(folders.temp, Engine64BitFolderName));
}

/// Step 4 of the update, before any rename: the record the root's launcher and later runs
/// check the new copy against, and the copy flushed. The copies reach the disk before any
/// rename publishes the engine's: a system crash after the renames must not leave an
/// installed engine, or a launcher, of empty files. Each file and folder is flushed on its
/// own, never the whole file system.
bool SealNewCopy(const std::wstring& sourceBaseFolder, const std::wstring& temp)
{
    if (!WriteEngineCopyRecord(temp))
        return false;
    try
    {
        FlushFolderTree(temp);
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Error(L"    Can't copy: " +
                          JoinPath(sourceBaseFolder, EngineCopyFolders::EngineFolderName) + L" to: " + temp);
        LogException(exception);
        return false;
    }
    return true;
}

/// Step 5 of the update: the new copy into the installed copy's place. Where the file
/// system swaps two folders in one step, the root holds a whole engine copy at every
/// moment: the old one until the swap, the new one after it ("velmora_temp" then holds the
/// old, which step 7 removes). A crash before the swap leaves the old copy installed and
/// the new one in "velmora_temp", which the next update makes again (step 1). The swap is
/// made durable before the launcher moves: a system crash must not keep the new launcher
/// beside the old copy.
Swap SwapInNewCopy(const std::wstring& installRoot, const UpdateFolders& folders)
{
    Swap swap = Swap::Renamed;
    if (Exists(folders.installed))
    {
        bool exchanged = false;
        try
        {
            exchanged = ExchangeEntries(folders.temp, folders.installed);
        }
        catch (const Poco::Exception& exception)
        {
            InstallLog::Error(L"    Can't rename: " + folders.temp + L" to: " + folders.installed);
            LogException(exception);
            return Swap::Failed;
        }
        if (exchanged)
            swap = Swap::Exchanged;
        else if (ReplaceInTwoRenames(folders))
            swap = Swap::TwoRenames;
        else
            return Exists(folders.installed) ? Swap::Failed : Swap::FailedWithoutCopy;
    }
    else if (!RenameOrLog(folders.temp, folders.installed))
    {
        return Swap::Failed;
    }
    try
    {
        FlushFolderEntries(JoinPath(installRoot, InstallDataFolderName));
    }
    catch (const Poco::Exception& exception)
    {
        // Every program already sees the new copy; a system crash could still bring
        // back the old one with the old launcher, which the next update replaces again.
        InstallLog::Warn(L"    Can't flush folder: " + JoinPath(installRoot, InstallDataFolderName));
        LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), InstallLog::WarnLevel);
    }
    return swap;
}

/// Removes what a failed copy of the entry into the folder left there.
void RemovePartialCopy(const std::wstring& entry, const std::wstring& destinationFolder)
{
    const std::wstring copy = JoinPath(destinationFolder, PocoWrapper::Path(entry).getFileName());
    if (PocoWrapper::File(copy).isDirectory())
        RemoveFolder(PocoWrapper::Path::forDirectory(copy));
    else
        RemoveFile(PocoWrapper::Path(copy));
}
} // namespace

bool UpdateInstalledEngine(const boost::shared_ptr<InstallData>& installData, const std::wstring& installRoot,
                           bool& relaunchRequired, bool checkOnly)
{
    VELMORA_ASSERT(installData);
    InstallLog::Info("Checking Installed Velmora Binaries...");
    FinishInterruptedEngineUpdate(installRoot);
    int installed = 0;
    int running = 0;
    static_cast<void>(GetEngineVersions(installData, installRoot, installed, running));
    relaunchRequired = running < installed;
    InstallLog::Info(L"  Installed engine version : " + std::to_wstring(installed));
    InstallLog::Info(L"  Installing engine version: " + std::to_wstring(running));
    if (checkOnly)
        return true;

    // The media's engine cannot serve the root's 64-bit DUs: not the engine's fault.
    if (!IsEngine32BitOnly(GetInstalledEngineFolder(installRoot)) &&
        IsEngine32BitOnly(installData->GetEngineFolder()))
    {
        InstallLog::Error(L"Updating to a 32-bit only engine is not allowed from a 32- and 64-bit engine.");
        return false;
    }

    // A copy that is there but cannot be run is put back whatever its version says; not by
    // the copy itself, which runs.
    const std::wstring installedFolder = GetInstalledEngineFolder(installRoot);
    const std::wstring unusable =
        PocoWrapper::File(installedFolder).isDirectory() &&
                !EngineCopyFolders::SameFolderOnDisk(installedFolder, installData->GetEngineFolder())
            ? WhyEngineCopyUnusable(installRoot)
            : std::wstring();
    if (!unusable.empty() && running < installed)
    {
        InstallLog::Error(EngineCopyFolders::OlderEngineLine(installRoot, installed, running));
        return false;
    }
    if (unusable.empty() && installed >= running)
    {
        InstallLog::Info("No need to update installed velmora");
        return true;
    }
    const bool updated = unusable.empty() ? CopyEngineFiles(installData->GetBootstrapperFolder(), installRoot)
                                          : PutBackEngineCopy(*installData, installRoot, unusable);
    if (!updated)
    {
        InstallLog::Error("Error updating installed version of the velmora. Aborting..");
        return false;
    }
    InstallLog::Info("Successfully updated installed velmora");
    return true;
}

bool PutBackEngineCopy(const InstallData& installData, const std::wstring& installRoot,
                       const std::wstring& why)
{
    InstallLog::Warn(L"The engine copy of the install root " + AddTrailingBackslash(installRoot) +
                     L" cannot be run (" + why + L"); putting the media's engine back.");
    return CopyEngineFiles(installData.GetBootstrapperFolder(), installRoot);
}

bool CopyEngineFiles(const std::wstring& sourceBaseFolder, const std::wstring& installRoot)
{
    InstallLog::Info("Updating velmora - ");
    VELMORA_ASSERT_AS(!sourceBaseFolder.empty(), "!baseSrcDir.empty ()", L"");
    VELMORA_ASSERT_AS(!installRoot.empty(), "!baseDestDir.empty ()", L"");

    const UpdateFolders folders(installRoot);
    // A failed update leaves the installed copy as it found it (ReplaceInTwoRenames puts
    // back one it set aside) and removes the new one from "velmora_temp" (what a crash
    // leaves there is removed by the next update).
    const auto abandon = [&] {
        static_cast<void>(RemoveFolderWithAttempts(PocoWrapper::Path::forDirectory(folders.temp)));
        return false;
    };

    // Step 1: an empty "velmora_temp", once what an interrupted update left is finished or
    // removed. Nothing outside "velmora_temp" changes until step 5: the root keeps its
    // engine copy and its launcher as they are until the swap.
    if (!FinishInterruptedEngineUpdate(installRoot))
        return false;
    if (!MakeEmptyTempFolder(folders.temp))
        return abandon();
    // Step 2: the media's launcher and engine.
    if (!CopyMediaEngine(sourceBaseFolder, folders.temp))
        return abandon();
    // Step 3: what an older engine shipped.
    if (!CopyOldEngineFiles(folders))
        return abandon();
    // Step 4: the new copy's record, and the copy flushed.
    if (!SealNewCopy(sourceBaseFolder, folders.temp))
        return abandon();

    // Step 5: the swap.
    const Swap swap = SwapInNewCopy(installRoot, folders);
    if (swap == Swap::Failed)
        return abandon();
    if (swap == Swap::FailedWithoutCopy)
        return false;

    // Step 6: the launcher the new copy carries over the root's, in one step. A crash
    // before it leaves it in the installed copy, which FinishInterruptedEngineUpdate moves
    // into place. A failure takes the swap back: the root keeps its old copy and launcher.
    if (!EngineCopyFolders::PlaceCarriedLauncher(installRoot))
    {
        if (!UndoSwap(swap, folders))
            return false;
        return abandon();
    }

    // Step 7: the old copy goes (tried again at once after a failure); one left behind is
    // removed by the next update.
    const std::wstring previous = swap == Swap::Exchanged ? folders.temp : folders.old;
    if (Exists(previous) && !RemoveFolderWithAttempts(PocoWrapper::Path::forDirectory(previous)))
        InstallLog::Error(L"    Can't remove folder: " + previous);

    InstallLog::Info("Done updating velmora.");
    return true;
}

bool CopyFilesAndMaybeUpdatePermissions(const std::vector<std::wstring>& entries,
                                        const std::wstring& destinationFolder)
{
    for (const std::wstring& entry : entries)
    {
        bool copied = false;
        for (int attempt = 1; attempt <= CopyAttempts && !copied; ++attempt)
        {
            try
            {
                CopyIntoFolder(entry, destinationFolder, CopiedPermissions::NotWritableByOthers);
                copied = true;
            }
            catch (const Poco::Exception& exception)
            {
                InstallLog::Error(L"    Failed to copy: " + entry + L" to: " + destinationFolder);
                LogException(exception);
                InstallLog::Warn(L"CopyFilesAndMaybeUpdatePermissions(): Attempt #" +
                                 std::to_wstring(attempt) + L" failed.");
                // The next attempt starts afresh: copied into what the failed one left, a
                // folder would keep the modes it had while it was being filled.
                RemovePartialCopy(entry, destinationFolder);
                SleepMilliseconds(PauseAfterFailedCopyMs);
            }
        }
        if (!copied)
        {
            InstallLog::Error(L"    Couldn't copy: " + entry + L" to: " + destinationFolder +
                              L".  Giving up.");
            return false;
        }
    }
    return true;
}
