#include "velmora/main/TemporaryFolder.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/Path.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/SeamFileCalls.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "trust/TrustedFolders.h"
#include "velmora/main/detail/FolderEntries.h"

#include <Poco/Exception.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
/// The names the run's folder tries before it gives up: each is new and random, so only
/// a folder someone fills on purpose takes more than one.
const int RunFolderNameTries = 100;
const mode_t RunFolderMode = 0700;

/// The trust rule's answer for the folder: why this user must not trust it (or a folder
/// above it), an empty `why` when the user may.
Trust::Refusal CheckTrust(const std::string& folder)
{
    Trust::FileCalls& calls = Platform::SeamFileCalls();
    Trust::Refusal refusal;
    const Trust::Descriptor opened(calls, Trust::OpenTrustedFolder(calls, folder, ::geteuid(), refusal));
    return refusal;
}

/// Why no run may use the system's temporary folder: the trust rule refuses it. A folder
/// that is not there or cannot be reached is left to the run's own failures, as before
/// the rule.
std::string WhyTheSystemsFolderIsRefused(const std::string& folder)
{
    const Trust::Refusal refusal = CheckTrust(folder);
    if (refusal.why.empty() || refusal.error != 0)
        return std::string();
    return "The temporary folder " + folder + " is not a folder this user may trust: " + refusal.why + ".";
}

std::string RandomName()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string name = "velmora-";
    for (int i = 0; i < 6; ++i)
        name += letters[pick(device)];
    return name;
}

/// Makes the run's folder in the trusted temporary folder `temporary` (ending in "/"):
/// answers its path with a trailing "/", or "" and why.
std::string MakeRunFolder(const std::string& temporary, std::string& why)
{
    Trust::FileCalls& calls = Platform::SeamFileCalls();
    Trust::Refusal refusal;
    const Trust::Descriptor parent(calls, Trust::OpenTrustedFolder(calls, temporary, ::geteuid(), refusal));
    if (!parent.IsOpen())
    {
        why = refusal.why;
        return std::string();
    }
    Platform::IFileSystem& fileSystem = *Platform::GetFileSystem();
    for (int attempt = 0; attempt < RunFolderNameTries; ++attempt)
    {
        const std::string name = RandomName();
        if (fileSystem.MakeFolder(parent.get(), name.c_str(), RunFolderMode) != 0)
        {
            if (errno == EEXIST)
                continue;
            why = std::strerror(errno);
            return std::string();
        }
        // The umask may have narrowed the mode: it is the engine's, never the umask's. No
        // one else can have put anything at the name since: the folder is trusted.
        struct stat status = {};
        if (fileSystem.Status(parent.get(), name.c_str(), status, AT_SYMLINK_NOFOLLOW) != 0 ||
            ((status.st_mode & 07777) != RunFolderMode &&
             fileSystem.ChangeModeAt(parent.get(), name.c_str(), RunFolderMode) != 0))
        {
            why = std::strerror(errno);
            fileSystem.Remove(parent.get(), name.c_str(), AT_REMOVEDIR);
            return std::string();
        }
        return temporary + name + "/";
    }
    why = "no free name after " + std::to_string(RunFolderNameTries) + " tries";
    return std::string();
}

/// The run's folder: where it was made (the temporary folder it is in, the folder itself,
/// both ending in a separator).
struct RunFolder
{
    std::wstring temporaryFolder;
    std::wstring folder;
};

/// The file the run's log is written to, in whatever folder holds it.
const wchar_t* const LogFileName = L"velmora.log";

RunFolder& TheRunFolder()
{
    // Never destroyed: the folder is removed by the run's end, not by the process's.
    static RunFolder* folder = new RunFolder;
    return *folder;
}
} // namespace

std::string SystemTemporaryFolder()
{
    const char* hook = std::getenv("VELMORA_TEST_SYSTEM_TMPDIR");
    return hook != nullptr && *hook != '\0' ? hook : "/tmp";
}

TemporaryFolderChoice UseUsableTemporaryFolder()
{
    TemporaryFolderChoice choice;
    const char* variable = std::getenv("TMPDIR");
    if (variable == nullptr)
    {
        choice.refused = WhyTheSystemsFolderIsRefused("/tmp");
        return choice;
    }
    const std::string folder = variable;
    std::string reason;
    std::string untrusted;
    struct stat status = {};
    // An empty or relative TMPDIR names no one folder: the log, the engine copy an
    // uninstall moves out and the RunOnce value naming it would land wherever the run
    // happened to start, and a later run started elsewhere would never find them.
    if (folder.empty())
        reason = "an empty path";
    else if (folder[0] != '/')
        reason = "a relative path";
    else if (::stat(folder.c_str(), &status) != 0)
        reason = std::strerror(errno);
    else if (!S_ISDIR(status.st_mode))
        reason = "not a folder";
    else if (::access(folder.c_str(), W_OK | X_OK) != 0)
        reason = std::strerror(errno);
    else
        // Root may write anywhere: whose the folder is, and who else may change what it
        // holds (the run's log, the soft link it reaches long media through), decides.
        untrusted = CheckTrust(folder).why;
    if (reason.empty() && untrusted.empty())
        return choice;
    // Every part of the run, and every program it starts (the installed engine, the
    // actions' own), then agrees on one folder that works.
    const std::string system = SystemTemporaryFolder();
    ::setenv("TMPDIR", system.c_str(), 1);
    const std::string named = folder.empty() ? std::string("\"\"") : folder;
    choice.replaced = reason.empty()
                          ? "TMPDIR names " + named + ", which is not a folder this user may trust (" +
                                untrusted + "); using the system's temporary folder " + system + " instead."
                          : "TMPDIR names " + named + ", which is not a folder this user can write to (" +
                                reason + "); using the system's temporary folder " + system + " instead.";
    choice.refused = WhyTheSystemsFolderIsRefused(system);
    return choice;
}

std::wstring GetRunTemporaryFolder()
{
    RunFolder& run = TheRunFolder();
    const std::wstring temporary = AddTrailingBackslash(PocoWrapper::Path::temp());
    if (!run.folder.empty() && run.temporaryFolder == temporary)
        return run.folder;
    run = RunFolder();
    run.temporaryFolder = temporary;
    std::string why;
    run.folder = ToWideString(MakeRunFolder(ToUtf8String(temporary), why));
    if (run.folder.empty())
        InstallLog::Error(L"Could not make the run's own temporary folder in " + temporary + L": " +
                          ToWideString(why));
    return run.folder;
}

void RemoveRunTemporaryFolder()
{
    RunFolder& run = TheRunFolder();
    const std::wstring folder = run.folder;
    run = RunFolder();
    if (folder.empty())
        return;
    try
    {
        std::vector<std::wstring> names;
        PocoWrapper::File(folder).list(names);
        bool keeps = false;
        for (const std::wstring& name : names)
        {
            const std::wstring entry = folder + name;
            const FolderEntries::EntryKind kind = FolderEntries::KindOf(entry);
            if (kind == FolderEntries::EntryKind::Folder &&
                FolderEntries::KindOf(AddTrailingBackslash(entry) + LogFileName) !=
                    FolderEntries::EntryKind::Missing)
            {
                InstallLog::Info(L"Keeping " + folder + L": it holds the log folder " +
                                 AddTrailingBackslash(entry) + L".");
                keeps = true;
            }
            else if (kind == FolderEntries::EntryKind::Folder)
                RemoveFolder(PocoWrapper::Path(AddTrailingBackslash(entry)));
            else if (!FolderEntries::RemoveEntry(entry))
                InstallLog::Info(L"Could not remove: " + entry);
        }
        if (keeps)
            return;
        const std::string path = ToUtf8String(folder);
        if (Platform::GetFileSystem()->Remove(AT_FDCWD, path.c_str(), AT_REMOVEDIR) != 0)
            InstallLog::Info(L"Could not remove the run's own temporary folder " + folder + L": " +
                             FolderEntries::FileErrorText(folder, errno));
    }
    catch (const Poco::Exception& exception)
    {
        // A disk that failed to say what is there: the folder stays, as a killed run's does.
        InstallLog::Info(L"Could not remove the run's own temporary folder " + folder + L": " +
                         ToWideString(exception.displayText()));
    }
}
