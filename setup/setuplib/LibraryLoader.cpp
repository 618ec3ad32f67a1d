#include "setuplib/LibraryLoader.h"

#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "platform/SeamFileCalls.h"
#include "setuplib/Assert.h"
#include "setuplib/CodeFileChecks.h"
#include "setuplib/StringConversion.h"
#include "trust/ElfFile.h"
#include "trust/TrustedFolders.h"

#include <Poco/Exception.h>
#include <Poco/Mutex.h>
#include <Poco/SharedLibrary.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
// The error numbers the engine reports for a module and an entry point that cannot
// be found. The loader here gives a text, not a number, and the text follows in the
// exception lines.
const int ModuleNotFound = 126;
const int ProcedureNotFound = 127;

/// A file by its device and inode: one load per file, whatever path reached it.
typedef std::pair<dev_t, ino_t> FileIdentity;

/// One library loaded here, and the descriptor of the trusted folder it was loaded from,
/// kept open as long as the library is loaded (the process's life): the loader named the
/// library "/proc/self/fd/<folder>/<name>", which is also its origin ($ORIGIN) for the
/// libraries it loads later.
struct LoadedLibrary
{
    Poco::SharedLibrary library;
    int folder = -1;
};

// Every library loaded here, kept until the process ends so that each handle stays
// valid for every LoadedFunction; nothing here ever unloads one that an entry point was
// found in. The list is deliberately never destroyed: a plug-in's code may still run
// during static destruction.
Poco::FastMutex g_librariesMutex;

std::map<FileIdentity, std::unique_ptr<LoadedLibrary>>& LoadedLibraries()
{
    static auto* libraries = new std::map<FileIdentity, std::unique_ptr<LoadedLibrary>>();
    return *libraries;
}

// The address of the entry point, or null after the error line.
void* FindSymbol(Poco::SharedLibrary& library, const std::wstring& name)
{
    const std::string narrowName = ToUtf8String(name);
    if (!narrowName.empty() && library.hasSymbol(narrowName))
        return library.getSymbol(narrowName);
    InstallLog::Error(
        PocoWrapper::format(L"Couldn't get function '%s'.  Error code: %d", name, ProcedureNotFound));
    return nullptr;
}

void LogNotLoaded(const std::wstring& path)
{
    InstallLog::Error(
        PocoWrapper::format(L"Couldn't load library '%s'.  Error code: %d", path, ModuleNotFound));
}

/// A library file found fit to load: its folder and itself open, as checked.
struct CheckedLibrary
{
    Trust::Descriptor folder{Platform::SeamFileCalls()};
    Trust::Descriptor file{Platform::SeamFileCalls()};
    std::string name;
    FileIdentity identity;
};

/// Opens and checks the library at the path; "" when it may be loaded, else why not. Code
/// another user may have chosen never runs: the folder that holds it, and every folder
/// above it from "/" down, must be this user's or root's and writable by their owner
/// alone, and the file one of the engine's own there (never reached through a soft link).
/// A file cut short is never mapped: the process would end with SIGBUS where its missing
/// part is read.
std::string CheckLibrary(const std::wstring& path, CheckedLibrary& checked)
{
    Trust::FileCalls& calls = Platform::SeamFileCalls();
    const uid_t user = ::geteuid();
    const std::string file = TrustCheckPath(path);
    const std::string::size_type slash = file.rfind('/');
    if (slash == std::string::npos)
        return file + " is no absolute path";
    checked.name = file.substr(slash + 1);
    Trust::Refusal refusal;
    checked.folder.reset(Trust::OpenTrustedFolder(calls, file.substr(0, slash + 1), user, refusal));
    if (!checked.folder.IsOpen())
        return refusal.why;
    checked.file.reset(Trust::OpenOwnEntry(calls, checked.folder.get(), checked.name, Trust::EntryKind::File,
                                           user, ToUtf8String(path), refusal));
    if (!checked.file.IsOpen())
        return refusal.why;
    const std::string whole =
        Trust::WhyNotWholeElf(calls, checked.file.get(), Trust::ElfKind::SharedLibrary, ToUtf8String(path));
    if (!whole.empty())
        return whole;
    struct stat status = {};
    if (calls.StatusAt(checked.file.get(), "", status, AT_EMPTY_PATH) != 0)
        return ToUtf8String(path) + ": " + std::strerror(errno);
    checked.identity = FileIdentity(status.st_dev, status.st_ino);
    return std::string();
}

/// The library checked, loaded (or found loaded before) from the folder that was checked,
/// with its entry point; an empty result after the error lines.
LoadedFunction LoadCheckedLibrary(const std::wstring& path, const std::wstring& name, CheckedLibrary& checked)
{
    Poco::FastMutex::ScopedLock lock(g_librariesMutex);
    auto& libraries = LoadedLibraries();
    const auto found = libraries.find(checked.identity);
    if (found != libraries.end())
    {
        void* function = FindSymbol(found->second->library, name);
        if (function == nullptr)
            return LoadedFunction();
        LoadedFunction result;
        result.function = function;
        result.handle =
            boost::shared_ptr<void>(static_cast<void*>(&found->second->library), handle_deleter());
        return result;
    }

    // The loader maps the file the folder's descriptor holds under that name: the folder
    // is one that no one but this user or root may change, so it is the file checked.
    // Symbols stay local to each plug-in, so two plug-ins with the same entry-point name
    // each answer their own.
    auto loaded = std::make_unique<LoadedLibrary>();
    try
    {
        loaded->library.load("/proc/self/fd/" + std::to_string(checked.folder.get()) + "/" + checked.name,
                             Poco::SharedLibrary::SHLIB_LOCAL);
    }
    catch (const Poco::Exception& exception)
    {
        LogNotLoaded(path);
        LogPocoException(exception, InstallLogLogger::GetInstallLogLogger(), InstallLog::ErrorLevel);
        return LoadedFunction();
    }
    void* function = FindSymbol(loaded->library, name);
    if (function == nullptr)
    {
        // Nothing of it is kept: it was loaded for this call alone.
        loaded->library.unload();
        return LoadedFunction();
    }
    loaded->folder = checked.folder.release();
    LoadedFunction result;
    result.function = function;
    // The handle is the loaded library object; its deleter does nothing.
    result.handle = boost::shared_ptr<void>(static_cast<void*>(&loaded->library), handle_deleter());
    libraries.emplace(checked.identity, std::move(loaded));
    return result;
}
} // namespace

std::wstring MakeDllName(const std::wstring& name)
{
    return name + L".so";
}

LoadedFunction LoadLibraryFunction(const std::wstring& path, const std::wstring& name)
{
    CheckedLibrary checked;
    const std::string refusal = CheckLibrary(path, checked);
    if (!refusal.empty())
    {
        LogNotLoaded(path);
        InstallLog::Error(L"  Not loaded: " + ToWideString(refusal) + L".");
        return LoadedFunction();
    }
    return LoadCheckedLibrary(path, name, checked);
}

LoadedFunction FindLibraryFunction(const LoadedFunction& library, const std::wstring& name)
{
    VELMORA_ASSERT(library.handle);
    // The handle is the library object that LoadLibraryFunction keeps until the process ends.
    void* function = FindSymbol(*static_cast<Poco::SharedLibrary*>(library.handle.get()), name);
    if (function == nullptr)
        return LoadedFunction();
    LoadedFunction result;
    result.function = function;
    result.handle = library.handle;
    return result;
}
