#include "velmora/main/SetupPathUtil.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/Path.h"
#include "PocoWrapper/String.h"
#include "model/IInstallModelManager.h"
#include "model/IInstallState.h"
#include "model/IProduct.h"
#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "platform/IRegistryStore.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "properties/InstallData.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/FileSystemUtils.h"
#include "setuplib/Registry.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "velmora/manifest/CurrentInstallState.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
/// The engine temp folder's name in the user's temporary folder, and how many numbered
/// siblings of it the start-up removes.
const wchar_t* const EngineTempFolderName = L"velmora.temp";
const int kEngineTempSiblings = 5;

/// The installed engine copy in the install-data folder.
const wchar_t* const EngineCopyFolderName = L"velmora";

/// Files of the install root deleted last, once the engine copy has left: the
/// bootstrapper copy (the media's launcher).
const wchar_t* const KeepList[] = {L"setup"};

std::wstring WithoutTrailingSeparator(std::wstring path)
{
    while (path.size() > 1 && path.back() == NativeSeparator)
        path.pop_back();
    return path;
}

/// The last name of a folder path ("tmp" of "/r/InstallData/tmp/").
std::wstring LastComponent(const std::wstring& folder)
{
    const std::wstring path = WithoutTrailingSeparator(folder);
    const std::wstring::size_type separator = path.rfind(NativeSeparator);
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

/// What is at a path, the path's last name not followed.
enum class EntryKind
{
    Missing,
    Folder,
    /// A file, a soft link (whatever it points to), or anything else that is no folder.
    NotAFolder,
};

EntryKind KindOf(const std::wstring& path)
{
    struct stat status = {};
    const std::string utf8 = ToUtf8String(WithoutTrailingSeparator(path));
    if (Platform::GetFileSystem()->Status(AT_FDCWD, utf8.c_str(), status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? EntryKind::Missing : EntryKind::NotAFolder;
    return S_ISDIR(status.st_mode) ? EntryKind::Folder : EntryKind::NotAFolder;
}

/// Removes one entry that is no folder (a soft link itself); as unlink(2), errno set.
bool RemoveEntry(const std::wstring& path)
{
    const std::string utf8 = ToUtf8String(WithoutTrailingSeparator(path));
    return Platform::GetFileSystem()->Remove(AT_FDCWD, utf8.c_str(), 0) == 0;
}

/// Removes whatever is at the path: a folder with its content, anything else by itself.
/// Soft links are never followed, at the path or inside a folder.
void RemoveWithoutFollowing(const std::wstring& path)
{
    switch (KindOf(path))
    {
    case EntryKind::Missing:
        return;
    case EntryKind::Folder:
        RemoveFolder(PocoWrapper::Path(AddTrailingBackslash(path)));
        return;
    case EntryKind::NotAFolder:
        if (!RemoveEntry(path))
            InstallLog::Info(L"Could not remove: " + path);
        return;
    }
}

/// Logs the system's reason for a failed call on a path (an error number), as the Poco
/// exception it stands for.
void LogFileError(const std::wstring& path, int error, int level)
{
    try
    {
        Platform::ThrowFileError(ToUtf8String(path), error);
    }
    catch (const Poco::Exception& exception)
    {
        LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), level);
    }
}

/// Moves a folder to a target that does not exist yet. A rename does it when both lie
/// on one file system; across two (the install root on disk, the temporary folder on
/// tmpfs) the folder is copied to the target whole (CopyOrReplaceAtomic, its scratch
/// copy in the temporary folder) and then removed from its place. True when the target
/// holds the folder; a source that could not be removed whole after its copy is logged
/// and left to the install-data folder's own removal. A failed rename's reason is logged
/// at Info level, after the caller's own lines.
bool MoveFolderTo(const std::wstring& source, const std::wstring& target, int& renameError)
{
    renameError = 0;
    const std::string from = ToUtf8String(WithoutTrailingSeparator(source));
    const std::string to = ToUtf8String(WithoutTrailingSeparator(target));
    if (Platform::GetFileSystem()->Rename(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) == 0)
        return true;
    renameError = errno;
    if (renameError != EXDEV)
        return false;
    InstallLog::Info(L"Cannot rename " + source + L" to " + target +
                     L" across file systems; copying it there instead.");
    if (!CopyOrReplaceAtomic(source, target, PocoWrapper::Path::temp()))
        return false;
    if (!RemoveFolder(PocoWrapper::Path(AddTrailingBackslash(source))))
        InstallLog::Warn(L"Could not remove the folder after copying it: " + source);
    return true;
}

/// The name of the engine's log file in its logs folder.
const wchar_t* const LogFileName = L"velmora.log";
/// The invocation data folders of the product sequences ("InvocationData" + 0, 1, 2)
/// and of the prerequisite checks ("InvocationDataprereq" + a number).
const std::wstring InvocationDataPrefix = L"InvocationData";
const std::wstring PrerequisiteInfix = L"prereq";

/// True for the entries of a logs folder that the engine writes there: its log, the
/// invocation data folders, and the copy of the install manifest made at the end of a
/// run. A logs folder named on the command line may hold anything else of the user's.
bool IsEngineLogsEntry(const std::wstring& name)
{
    if (name == LogFileName || name == InstallManifestFileName)
        return true;
    if (name.compare(0, InvocationDataPrefix.size(), InvocationDataPrefix) != 0)
        return false;
    std::wstring rest = name.substr(InvocationDataPrefix.size());
    if (rest.compare(0, PrerequisiteInfix.size(), PrerequisiteInfix) == 0)
        rest = rest.substr(PrerequisiteInfix.size());
    return std::all_of(rest.begin(), rest.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

/// The display text of the Poco file exception that stands for a failed call on a path.
std::wstring FileErrorText(const std::wstring& path, int error)
{
    try
    {
        Platform::ThrowFileError(ToUtf8String(path), error);
    }
    catch (const Poco::Exception& exception)
    {
        return ToWideString(exception.displayText());
    }
}

/// Copies one file that is no folder to target, which must not exist: the same
/// permission bits, the data flushed before the copy is closed. 0, or the error number
/// of the failed step (a partial copy is removed).
int CopyFile(const std::wstring& source, const std::wstring& target)
{
    Platform::IFileSystem& fileSystem = *Platform::GetFileSystem();
    const std::string from = ToUtf8String(source);
    const std::string to = ToUtf8String(target);
    Platform::ScopedDescriptor in(
        fileSystem, fileSystem.Open(AT_FDCWD, from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0));
    struct stat status = {};
    if (in.get() < 0 || fileSystem.Status(in.get(), "", status, AT_EMPTY_PATH) != 0)
        return errno;
    Platform::ScopedDescriptor out(fileSystem,
                                   fileSystem.Open(AT_FDCWD, to.c_str(),
                                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                                   status.st_mode & 07777));
    if (out.get() < 0)
        return errno;
    int error = 0;
    std::vector<char> buffer(64 * 1024);
    for (;;)
    {
        const ssize_t read = fileSystem.Read(in.get(), buffer.data(), buffer.size());
        if (read <= 0)
        {
            error = read < 0 ? errno : 0;
            break;
        }
        for (ssize_t written = 0; written < read && error == 0;)
        {
            const ssize_t n = fileSystem.Write(out.get(), buffer.data() + written, read - written);
            if (n < 0)
                error = errno;
            else
                written += n;
        }
        if (error != 0)
            break;
    }
    if (error == 0 && fileSystem.Flush(out.get()) != 0)
        error = errno;
    if (out.close() != 0 && error == 0)
        error = errno;
    if (error != 0)
        fileSystem.Remove(AT_FDCWD, to.c_str(), 0);
    return error;
}

/// One entry of the old logs folder put in the new one.
struct PlacedEntry
{
    std::wstring name;
    /// Copied across file systems: the source is still there.
    bool copied = false;
    bool folder = false;
};

/// Puts the entry at target, which must not exist: renamed, or across file systems
/// copied (CopyOrReplaceAtomic for a folder, its scratch copy in scratch). 0, or the
/// error number of the failure (EIO for a failed folder copy, logged by the copy).
int PlaceEntry(const std::wstring& source, const std::wstring& target, const std::wstring& scratch,
               PlacedEntry& placed)
{
    const std::string from = ToUtf8String(source);
    const std::string to = ToUtf8String(target);
    if (KindOf(target) != EntryKind::Missing)
        return EEXIST;
    placed.folder = KindOf(source) == EntryKind::Folder;
    if (Platform::GetFileSystem()->Rename(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) == 0)
        return 0;
    if (errno != EXDEV)
        return errno;
    placed.copied = true;
    if (!placed.folder)
        return CopyFile(source, target);
    return CopyOrReplaceAtomic(source, target, scratch) ? 0 : EIO;
}

/// Takes back what PlaceEntry did: a copy is removed, a renamed entry renamed back.
/// Failures are logged and the next entry is tried.
void UnplaceEntry(const std::wstring& source, const std::wstring& target, const PlacedEntry& placed)
{
    if (placed.copied)
    {
        if (placed.folder)
            RemoveFolder(PocoWrapper::Path(AddTrailingBackslash(target)));
        else if (!RemoveEntry(target))
        {
            const int error = errno;
            InstallLog::Error(L"Could not remove the copy " + target + L": " + FileErrorText(target, error));
        }
        return;
    }
    const std::string from = ToUtf8String(target);
    const std::string to = ToUtf8String(source);
    if (Platform::GetFileSystem()->Rename(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) != 0)
    {
        const int error = errno;
        InstallLog::Error(L"Could not move " + target + L" back to " + source + L": " +
                          FileErrorText(target, error));
    }
}

// The move of the engine's logs (O = the old logs folder, N = the new one, both given
// with a trailing separator; the log file is closed throughout):
//
//   step                                    a crash right here leaves
//   1. create N's parents and N             N empty (or missing); O whole
//   2. put each engine entry of O into N    some entries in N, the others in O (a copy
//      (rename, or copy across file         may stand in both); the next run logs to a
//      systems)                             folder of its own, both stay readable
//   3. remove the copied entries' sources   as 2, with fewer doubles
//   4. remove O when it is empty            N whole
//
// A failure in 1 or 2 takes back what was done (copies removed, renamed entries renamed
// back, N removed when this made it and it is empty), so the files are where they were.
bool MoveEngineLogs(const std::wstring& oldFolder, const std::wstring& newFolder, std::wstring& failure)
{
    std::vector<std::wstring> names;
    PocoWrapper::File(oldFolder).list(names);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::wstring& name) { return !IsEngineLogsEntry(name); }),
                names.end());

    // Step 1.
    const std::wstring base = PocoWrapper::Path::forDirectory(newFolder).parent().toString();
    try
    {
        Poco::File(ToUtf8String(base)).createDirectories();
    }
    catch (const Poco::Exception& exception)
    {
        failure = ToWideString(exception.displayText());
        return false;
    }
    Platform::IFileSystem& fileSystem = *Platform::GetFileSystem();
    const std::string newPath = ToUtf8String(WithoutTrailingSeparator(newFolder));
    bool madeNewFolder = false;
    switch (KindOf(newFolder))
    {
    case EntryKind::Missing: {
        struct stat status = {};
        const std::string oldPath = ToUtf8String(WithoutTrailingSeparator(oldFolder));
        const mode_t mode =
            fileSystem.Status(AT_FDCWD, oldPath.c_str(), status, 0) == 0 ? status.st_mode & 07777 : 0700;
        if (fileSystem.MakeFolder(AT_FDCWD, newPath.c_str(), mode) != 0)
        {
            failure = FileErrorText(newFolder, errno);
            return false;
        }
        madeNewFolder = true;
        break;
    }
    case EntryKind::Folder:
        break;
    case EntryKind::NotAFolder:
        failure = FileErrorText(newFolder, ENOTDIR);
        return false;
    }

    // Step 2.
    std::vector<PlacedEntry> placed;
    for (const std::wstring& name : names)
    {
        PlacedEntry entry;
        entry.name = name;
        const int error = PlaceEntry(oldFolder + name, newFolder + name, base, entry);
        if (error != 0)
        {
            failure = FileErrorText(error == EEXIST ? newFolder + name : oldFolder + name, error);
            for (auto undo = placed.rbegin(); undo != placed.rend(); ++undo)
                UnplaceEntry(oldFolder + undo->name, newFolder + undo->name, *undo);
            if (madeNewFolder)
                fileSystem.Remove(AT_FDCWD, newPath.c_str(), AT_REMOVEDIR);
            return false;
        }
        placed.push_back(entry);
    }

    // Step 3.
    for (const PlacedEntry& entry : placed)
    {
        if (!entry.copied)
            continue;
        const std::wstring source = oldFolder + entry.name;
        if (entry.folder ? !RemoveFolder(PocoWrapper::Path(AddTrailingBackslash(source)))
                         : !RemoveEntry(source))
            InstallLog::Warn(L"Could not remove " + source + L" after copying it to " + newFolder);
    }

    // Step 4. Only an empty folder goes: what else it holds is not the engine's.
    const std::string oldPath = ToUtf8String(WithoutTrailingSeparator(oldFolder));
    fileSystem.Remove(AT_FDCWD, oldPath.c_str(), AT_REMOVEDIR);
    return true;
}

/// The RunOnce command that deletes the removal folder (which ends with a separator):
/// the folder is followed by one more separator, as the command has always been written.
std::wstring MakeRemovalCommand(const std::wstring& removalFolder)
{
    return L"cmd /c rmdir /s /q \"" + removalFolder + NativeSeparatorText + L"\"";
}
} // namespace

namespace SetupPathUtil
{
std::wstring GetSetupIniPath(const std::wstring& folder)
{
    return folder + L"setup.ini";
}

std::wstring GetLastTransactionPath(const std::wstring& installiverseId)
{
    std::wstring value;
    std::wstring errorText;
    // An id that is no key name of its own gives "", which no read can open.
    if (!ReadValueFromRegistry(HKEY_CURRENT_USER, GetInstallerRegistryKeyPath(installiverseId),
                               LastTransactionPathValueName, value, errorText))
    {
        InstallLog::Info(errorText);
        return std::wstring();
    }
    return value;
}

bool SetLastTransactionPath(const std::wstring& installiverseId, const std::wstring& installRoot)
{
    std::wstring errorText;
    if (!WriteValueToRegistry(HKEY_CURRENT_USER, GetInstallerRegistryKeyPath(installiverseId),
                              LastTransactionPathValueName, installRoot, errorText))
    {
        InstallLog::Error(errorText);
        return false;
    }
    return true;
}

bool IsInsideExistingInstallRoot(const std::wstring& root, const std::wstring& path)
{
    if (path.compare(0, root.size(), root) != 0)
        return false;
    return PocoWrapper::File(GetManifestPath(root)).isFile() &&
           PocoWrapper::File(root + InstallDataFolderName + NativeSeparatorText + L"InstallCache")
               .isDirectory();
}

boost::shared_ptr<IManifestDB> OpenManifest(const std::wstring& path)
{
    if (!PocoWrapper::File(path).isFile())
    {
        InstallLog::Error(L"There is no manifest in the path " + path + L" .");
        return boost::shared_ptr<IManifestDB>();
    }
    const boost::shared_ptr<IManifestDB> manifest =
        SqliteManifest::GetSqliteManifest(path, SqliteManifest::OpenExisting, std::wstring());
    if (!manifest)
        InstallLog::Error(L"The manifest in the path " + path + L" cannot be opened.");
    return manifest;
}

bool MoveLogToInstallDir(const boost::shared_ptr<InstallData>& installData, const std::wstring& destination,
                         bool debug)
{
    VELMORA_ASSERT(installData);
    const std::wstring current = installData->GetLogsFolder();
    if (current.empty() || !PocoWrapper::File(current).isDirectory())
    {
        InstallLog::Error(L"Source logs folder doesn't exists " + current);
        return false;
    }
    const std::wstring oldFolder = AddTrailingBackslash(current);
    const std::wstring newFolder =
        AddTrailingBackslash(AddTrailingBackslash(destination) + LastComponent(current));
    if (oldFolder == newFolder)
    {
        InstallLog::Info(L"Current logs folder is already in destination folder location : " + newFolder);
        return true;
    }

    InstallLog::Info(L"New logs folder is: " + newFolder);
    InstallLog::close();
    std::wstring failure;
    if (!MoveEngineLogs(oldFolder, newFolder, failure))
    {
        const std::wstring oldLog = oldFolder + LogFileName;
        InstallLog::AddFileLogTarget(oldLog, debug, InstallLog::WarnLevel);
        InstallLog::Error(failure);
        InstallLog::Error(L"Poco Exception while moving a file/folder.");
        InstallLog::Info(L"Restore log file to location: " + oldLog);
        return false;
    }
    const std::wstring newLog = newFolder + LogFileName;
    InstallLog::Info(L"New log file is: " + newLog);
    installData->SetLogsFolder(newFolder);
    InstallLog::AddFileLogTarget(newLog, debug, InstallLog::WarnLevel);
    InstallLog::Info(L"Resetting log file to permanent location: " + newLog);
    return true;
}

std::wstring GetInstalledProductDURevision(const ResolvedID& productDUId,
                                           const boost::shared_ptr<IManifestDB>& manifest)
{
    VELMORA_ASSERT(manifest);
    ManifestDURecord pattern;
    pattern.coreID = productDUId.CoreID();
    pattern.version = productDUId.Version();
    pattern.locale = productDUId.Locale();
    pattern.objectModel = productDUId.ObjectModel();
    pattern.installed = 1;
    const boost::shared_ptr<std::vector<ManifestDURecord>> foundInstalledProductDu =
        manifest->FindDURecords(pattern);
    if (foundInstalledProductDu->size() >= 2)
        ReportAssertionFailure("foundInstalledProductDu->size() < 2", __FILE__, __LINE__,
                               L"More than one product DU is installed under " + productDUId.Text());
    return foundInstalledProductDu->empty() ? std::wstring() : foundInstalledProductDu->front().revision;
}

std::wstring GetProductDUDirFromManifest(const std::wstring& engineFolder, const ResolvedID& productDUId,
                                         bool resume)
{
    if (engineFolder.empty())
        ReportAssertionFailure("!engineBaseDir.empty()", __FILE__, __LINE__, L"");

    const boost::shared_ptr<IManifestDB> currentManifest =
        OpenManifest(GetManifestPathFromEngineDir(engineFolder, false));
    if (!currentManifest)
        return std::wstring();

    boost::shared_ptr<IManifestDB> workingManifest;
    std::wstring productRevisionFromResume;
    if (resume)
    {
        ManifestDUTransaction uncommitted;
        uncommitted.commit = 0;
        const boost::shared_ptr<std::vector<ManifestDUTransaction>> transactions =
            currentManifest->FindTransactions(uncommitted);
        const std::size_t nUncommittedTransactions = transactions->size();
        if (nUncommittedTransactions >= 2)
            ReportAssertionFailure("nUncommittedTransactions < 2", __FILE__, __LINE__,
                                   L"Expecting 0 or 1 uncommitted transactions, got: " +
                                       std::to_wstring(nUncommittedTransactions));
        if (nUncommittedTransactions == 1)
        {
            InstallLog::Info(L"Found uncommitted transaction while determining product DU from manifest.");
            const std::wstring workingPath = GetManifestPathFromEngineDir(engineFolder, true);
            workingManifest = OpenManifest(workingPath);
            if (!workingManifest)
            {
                InstallLog::Error(
                    L"Error while getting product du dir from manifest - resume flag set but no "
                    L"working manifest found at: " +
                    workingPath);
                return std::wstring();
            }
            const RevisionedID transactionProduct(transactions->front().productId);
            if (transactionProduct.GetResolvedID().Text() == productDUId.Text())
                productRevisionFromResume = transactionProduct.Revision();
        }
        else
        {
            InstallLog::Error(L"GetProductDUDirFromManifest(): Calling in resume mode, but no uncommitted "
                              L"transaction found in main manifest.");
        }
    }

    const std::wstring currentRevision = GetInstalledProductDURevision(productDUId, currentManifest);
    if (currentRevision.empty())
        InstallLog::Info(L"No product DU is currently installed in main manifest as " + productDUId.Text());
    else
        InstallLog::Info(L"Product DU is currently installed in main manifest as " + productDUId.Text() +
                         L"," + currentRevision);

    boost::shared_ptr<IManifestDB> manifestToUse = currentManifest;
    std::wstring revisionToUse = currentRevision;
    if (workingManifest)
    {
        const std::wstring workingRevision = GetInstalledProductDURevision(productDUId, workingManifest);
        if (workingRevision.empty())
            InstallLog::Info(L"No product DU is currently installed in working manifest as " +
                             productDUId.Text());
        else
            InstallLog::Info(L"Product DU is currently installed in working manifest as " +
                             productDUId.Text() + L"," + workingRevision);
        // The working manifest wins unless it names no revision or an older one.
        if (currentRevision.empty() ||
            (!workingRevision.empty() && CompareVersions(currentRevision, workingRevision) <= 0))
        {
            manifestToUse = workingManifest;
            revisionToUse = workingRevision;
        }
    }

    const boost::shared_ptr<IInstallState> currentInstallState = CurrentInstallState::GetCurrentInstallState(
        manifestToUse, engineFolder + L".." + NativeSeparatorText + L"InstallCache" + NativeSeparatorText);
    if (!currentInstallState)
        ReportAssertionFailure("currentInstallState", __FILE__, __LINE__, L"");
    if (!productRevisionFromResume.empty() && productRevisionFromResume != revisionToUse)
        ReportAssertionFailure("productRevisionFromResume == revisionToUse", __FILE__, __LINE__,
                               L"productRevisionFromResume != revisionToUse.  productRevisionFromResume: " +
                                   productRevisionFromResume + L"; revisionToUse" + revisionToUse);
    // No installed revision names no folder: a revisioned id would read "0" for it.
    if (revisionToUse.empty())
        return std::wstring();
    return currentInstallState->GetDUFolder(RevisionedID(productDUId, revisionToUse));
}

std::wstring GetInstallRootTmpDir()
{
    // The temporary folder's path is its long form already: no short names here.
    const std::wstring path = GetUniqueTempName(L"QYX_setup", L"tmp");
    return AddTrailingBackslash(path);
}

std::wstring GetCachedProductDUDir(const std::wstring& installRoot, const ResolvedID& productDUId,
                                   const std::wstring& revision)
{
    if (installRoot.empty())
        ReportAssertionFailure("!installRootDir.empty()", __FILE__, __LINE__, L"");
    const std::wstring folder = installRoot + InstallCacheFolderText + productDUId.Text() +
                                NativeSeparatorText + revision + NativeSeparatorText;
    // The revision may come from a product seed; it names one folder inside the cache.
    if (!revision.empty() && !DUFolderStaysInsideRoot(RevisionedID(productDUId, revision)))
    {
        InstallLog::Error(folder + L" is not a folder of the DU cache; no product du folder.");
        return std::wstring();
    }
    if (revision.empty() || !PocoWrapper::File(folder).isDirectory())
    {
        InstallLog::Error(folder + L" is not a dir; no product du folder.");
        return std::wstring();
    }
    return folder;
}

std::wstring DetectProductDUDir(const std::wstring& installMediaBaseFolder, const std::wstring& engineFolder,
                                const std::wstring& installRoot, const ResolvedID& productDUId,
                                const boost::shared_ptr<IInstallModelManager>& modelManager,
                                const std::wstring& revision, bool resume)
{
    if (installMediaBaseFolder.empty())
        ReportAssertionFailure("!installMediaBaseDir.empty()", __FILE__, __LINE__, L"");
    if (engineFolder.empty())
        ReportAssertionFailure("!engineBaseDir.empty()", __FILE__, __LINE__, L"");
    VELMORA_ASSERT(modelManager);
    InstallLog::Info("Detecting product du dir...");

    std::wstring result;
    if (!revision.empty())
    {
        result = GetCachedProductDUDir(installRoot, productDUId, revision);
    }
    else
    {
        std::wstring mediaRevision;
        if (!resume)
        {
            const std::wstring mediaFolder = installMediaBaseFolder + L"dunit" + NativeSeparatorText +
                                             productDUId.Text() + NativeSeparatorText;
            if (PocoWrapper::File(mediaFolder).isDirectory())
            {
                const boost::shared_ptr<InstallModel::IProduct> product =
                    modelManager->GetProductModelForFolder(mediaFolder);
                if (product)
                {
                    mediaRevision = product->getId().Revision();
                    result = mediaFolder;
                }
                else
                {
                    InstallLog::Error(mediaFolder +
                                      L" on install media unexpectedly does not contain a product model.");
                }
            }
            else
            {
                InstallLog::Info(mediaFolder +
                                 L" is not a dir -- not loading product DU from install media.");
            }
        }

        const std::wstring manifestPath = GetManifestPathFromEngineDir(engineFolder, false);
        if (!PocoWrapper::File(manifestPath).isFile())
        {
            InstallLog::Info(L"No manifest under: " + manifestPath +
                             L" -- not loading product DU from install dir.");
        }
        else
        {
            const std::wstring cacheFolder = GetProductDUDirFromManifest(engineFolder, productDUId, resume);
            if (result.empty())
            {
                result = cacheFolder;
            }
            else if (cacheFolder.empty())
            {
                InstallLog::Info(
                    L"Manifest indicates product is not currently installed -- not loading product DU "
                    L"from install dir.");
            }
            else
            {
                const boost::shared_ptr<InstallModel::IProduct> product =
                    modelManager->GetProductModelForFolder(cacheFolder);
                if (!product)
                {
                    InstallLog::Error(cacheFolder +
                                      L" in install cache unexpectedly does not contain a product model.");
                }
                else
                {
                    const std::wstring cacheRevision = product->getId().Revision();
                    InstallLog::Info(L"Detected revision " + mediaRevision +
                                     L" in install media and revision " + cacheRevision +
                                     L" in install cache.");
                    if (CompareVersions(mediaRevision, cacheRevision) < 0)
                    {
                        InstallLog::Info(L"Using installed product revision.");
                        result = cacheFolder;
                    }
                    else
                    {
                        InstallLog::Info(L"Using install media revision.");
                    }
                }
            }
        }
    }

    if (result.empty())
        InstallLog::Info(L"Could not detect product DU dir.");
    else
        InstallLog::Info(L"Successfully detected product DU dir at: " + result);
    return result;
}

bool IsInstallStateEmpty(const boost::shared_ptr<IInstallState>& state)
{
    VELMORA_ASSERT(state);
    const boost::shared_ptr<std::vector<InstallEntry>> enabled = state->GetEnabledInstallEntries();
    if (enabled && !enabled->empty())
        return false;
    const boost::shared_ptr<std::vector<InstallEntry>> disabled = state->GetDisabledInstallEntries();
    return !disabled || disabled->empty();
}

std::wstring GetEngineTempFolder()
{
    return AddTrailingBackslash(PocoWrapper::Path::temp()) + EngineTempFolderName;
}

void DeleteStaleEngineTempFolders(const std::wstring& engineFolder)
{
    const std::wstring base = GetEngineTempFolder();
    std::vector<std::wstring> folders{base};
    for (int n = 1; n <= kEngineTempSiblings; ++n)
        folders.push_back(base + L"." + std::to_wstring(n));

    // An engine relaunched from any of them (the removal folder of an earlier run is
    // one of the six) would delete itself, so none is touched: the next run does it.
    const std::wstring engine = AddTrailingBackslash(engineFolder);
    for (const std::wstring& folder : folders)
    {
        const std::wstring prefix = AddTrailingBackslash(folder);
        if (engine.size() >= prefix.size() &&
            PocoWrapper::icompare(engine.substr(0, prefix.size()), prefix) == 0)
        {
            InstallLog::Info("Trying to delete currently running velmora. Skipping...");
            return;
        }
    }
    for (const std::wstring& folder : folders)
        RemoveWithoutFollowing(folder);
}

void DeleteRegistryKey(const std::wstring& installiverseId)
{
    // The installer key + "\" + the id, never the id twice: the key below the installer
    // key is the installiverse's own, and a sibling installiverse keeps its key.
    const std::wstring key = GetInstallerRegistryKeyPath(installiverseId);
    if (key.empty())
    {
        InstallLog::Warn(L"DeleteRegistryKey:: the installiverse id \"" + installiverseId +
                         L"\" names no registry key of its own; nothing deleted.");
        return;
    }
    const boost::shared_ptr<Platform::IRegistryStore> store = Platform::GetRegistryStore();
    for (const RegistryRoot root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    {
        if (store->DeleteKey(root, key) != Platform::RegistryResult::Ok)
            InstallLog::Warn(L"DeleteRegistryKey:: failed to delete registry key.");
    }
}

bool ScheduleEngineDeletion(const std::wstring& command)
{
    std::wstring name = RunOnceDeleteValueName;
    std::wstring value;
    std::wstring errorText;
    // A read succeeds only for a value holding text: an empty one is taken over.
    for (int n = 1; ReadValueFromRegistry(HKEY_LOCAL_MACHINE, RunOnceRegistryKey, name, value, errorText);
         ++n)
        name = RunOnceDeleteValueName + std::to_wstring(n);

    if (!WriteValueToRegistry(HKEY_LOCAL_MACHINE, RunOnceRegistryKey, name, command, errorText))
    {
        InstallLog::Error(L"Failed to write RunOnce registry value to delete velmora.");
        InstallLog::Error(errorText);
        return false;
    }
    return true;
}

// The removal (a = the install-data folder, c = its scratch folder "tmp", l = the
// removal folder in the temporary folder):
//
//   step                                    a crash right here leaves
//   1. close the manifests, list a          a whole; nothing is lost
//   2. delete files, move folders into c    a without some manifests or cache folders:
//                                           the root reads as having nothing installed,
//                                           which is what this removal makes it
//   3. remove c                             part of c; step 2 of a later removal moves
//                                           nothing into it, step 3 removes the rest
//   4. move a/velmora to l                  the engine in l or still in a; an engine
//                                           copied across file systems may be whole in
//                                           both, or partly in a (removed with a later)
//   5. move undeletable files to l          as 4
//   6. move c to l when 3 failed            as 4
//   7. schedule l's deletion (RunOnce)      l unscheduled; the next run's start-up
//                                           removes l (it is an engine temp folder)
//   8. delete root/setup                    the bootstrapper copy left in the root
//   9. remove a as far as it is empty       empty folders of a left
//
// A crash leaves no file that a user of the root still needs, since the last product
// has gone; every step is repeated by nothing but the next start-up's removal of l.
void DeleteEngineTempFolders(const std::wstring& installRoot, const std::function<void()>& engineCopyLeft)
{
    if (installRoot.empty())
    {
        InstallLog::Error(L"DeleteEngineTempFolders: no install root given; nothing removed.");
        return;
    }
    const std::wstring root = AddTrailingBackslash(installRoot);
    const std::wstring installData = root + InstallDataFolderName + NativeSeparatorText;
    const std::wstring scratch = GetInstallDataTempFolder(root);
    // Through a soft link every removal below would land outside the install root.
    if (KindOf(installData) == EntryKind::NotAFolder)
    {
        InstallLog::Error(L"DeleteEngineTempFolders: " + installData +
                          L" is not a folder of the install root; nothing removed.");
        return;
    }

    // Step 1. The manifests' connections let go of their files, so that the databases
    // and their "-wal" and "-shm" files can be deleted by name.
    CloseInstallManifests(root);
    std::vector<std::wstring> names;
    if (KindOf(installData) == EntryKind::Folder)
        PocoWrapper::File(installData).list(names);

    // Step 2.
    std::vector<std::wstring> undeletable;
    for (const std::wstring& name : names)
    {
        const std::wstring entry = installData + name;
        if (KindOf(entry) != EntryKind::Folder)
        {
            if (!RemoveEntry(entry))
            {
                undeletable.push_back(name);
                InstallLog::Warn(L"Could not delete file: " + entry);
            }
        }
        else if (name == EngineCopyFolderName)
        {
            // Left in place: it may be the running engine; step 4 moves it.
        }
        else if (AddTrailingBackslash(entry) == scratch)
        {
            // Removed whole in step 3.
        }
        else if (!MoveFolderInto(entry, scratch))
        {
            InstallLog::Error(L"Could not delete folder: " + entry);
        }
    }

    // Step 3.
    const bool scratchRemoved = RemoveFolder(PocoWrapper::Path(scratch));

    // Step 4.
    const std::wstring engineCopy = installData + EngineCopyFolderName + NativeSeparatorText;
    const std::wstring removalFolder = GetUniqueSiblingName(AddTrailingBackslash(GetEngineTempFolder()));
    int renameError = 0;
    if (removalFolder.empty() || !MoveFolderTo(engineCopy, removalFolder, renameError))
    {
        InstallLog::Error(L"Could not move velmora to temp folder.");
        InstallLog::Error(L"  Src folder:    " + engineCopy);
        InstallLog::Error(L"  Dest folder: " + removalFolder);
        if (renameError != 0 && renameError != EXDEV)
            LogFileError(engineCopy, renameError, InstallLog::InfoLevel);
        // Step 9.
        RemoveFolderTree(installData);
        return;
    }

    if (engineCopyLeft)
        engineCopyLeft();

    // Step 5. The file stays what it is; a rename across file systems cannot move it,
    // and a copy could not remove what could not be deleted.
    for (const std::wstring& name : undeletable)
    {
        const std::string from = ToUtf8String(installData + name);
        const std::string to = ToUtf8String(removalFolder + name);
        if (Platform::GetFileSystem()->Rename(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) != 0)
        {
            const int error = errno;
            InstallLog::Error(L"Could not move file to temp file for delete: " + installData + name);
            LogFileError(installData + name, error, InstallLog::InfoLevel);
        }
    }

    // Step 6.
    if (!scratchRemoved)
    {
        const std::wstring destination = removalFolder + LastComponent(scratch);
        InstallLog::Info(L"Moving install temp folder for delete: " + scratch);
        InstallLog::Info(L"Dest. folder: " + destination);
        if (!MoveFolderTo(scratch, destination, renameError))
        {
            InstallLog::Error(L"Could not move install temp folder for delete: " + scratch);
            if (renameError != 0 && renameError != EXDEV)
                LogFileError(scratch, renameError, InstallLog::InfoLevel);
        }
    }

    // Step 7.
    ScheduleEngineDeletion(MakeRemovalCommand(removalFolder));

    // Step 8.
    for (const wchar_t* name : KeepList)
    {
        if (!RemoveEntry(root + name))
            InstallLog::Warn(L"Could not delete file: " + root + name);
    }

    // Step 9.
    RemoveFolderTree(installData);
}
} // namespace SetupPathUtil
