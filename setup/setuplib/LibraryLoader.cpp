#include "setuplib/LibraryLoader.h"

#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "platform/InstallLogLogger.h"
#include "platform/RealPath.h"
#include "setuplib/Assert.h"
#include "setuplib/CodeFileChecks.h"
#include "setuplib/StringConversion.h"

#include <Poco/Exception.h>
#include <Poco/Mutex.h>
#include <Poco/SharedLibrary.h>
#include <memory>
#include <vector>

namespace
{
// The error numbers the engine reports for a module and an entry point that cannot
// be found. The loader here gives a text, not a number, and the text follows in the
// exception lines.
const int ModuleNotFound = 126;
const int ProcedureNotFound = 127;

// Every library loaded here, kept until the process ends so that each handle stays
// valid for every LoadedFunction. Each entry is one load of a library; nothing here
// ever unloads one. The list is deliberately never destroyed: a plug-in's code may
// still run during static destruction.
Poco::FastMutex g_librariesMutex;

std::vector<std::unique_ptr<Poco::SharedLibrary>>& LoadedLibraries()
{
    static auto* libraries = new std::vector<std::unique_ptr<Poco::SharedLibrary>>();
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

/// Why the library at the path must not be loaded, "" when it may: the real file (soft
/// links resolved) is checked, as the loader maps that one. Code another user may have
/// chosen never runs, and a file cut short is never mapped: the process would end with
/// SIGBUS where its missing part is read.
std::wstring WhyNotLoadable(const std::wstring& path)
{
    const std::string real = Platform::RealPath(ToUtf8String(path));
    const std::wstring file = real.empty() ? path : ToWideString(real);
    const std::wstring unsafe = WhyCodeFileIsUnsafe(file);
    return unsafe.empty() ? WhyNotCompleteLibrary(file) : unsafe;
}
} // namespace

std::wstring MakeDllName(const std::wstring& name)
{
    return name + L".so";
}

LoadedFunction LoadLibraryFunction(const std::wstring& path, const std::wstring& name)
{
    const boost::shared_ptr<ILogger> logger = InstallLogLogger::GetInstallLogLogger();

    const std::wstring refusal = WhyNotLoadable(path);
    if (!refusal.empty())
    {
        InstallLog::Error(
            PocoWrapper::format(L"Couldn't load library '%s'.  Error code: %d", path, ModuleNotFound));
        InstallLog::Error(L"  Not loaded: " + refusal + L".");
        return LoadedFunction();
    }

    // Symbols stay local to each plug-in, so two plug-ins with the same entry-point
    // name each answer their own.
    auto library = std::make_unique<Poco::SharedLibrary>();
    try
    {
        library->load(ToUtf8String(path), Poco::SharedLibrary::SHLIB_LOCAL);
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Error(
            PocoWrapper::format(L"Couldn't load library '%s'.  Error code: %d", path, ModuleNotFound));
        LogPocoException(exception, logger, InstallLog::ErrorLevel);
        return LoadedFunction();
    }

    void* function = FindSymbol(*library, name);
    if (function == nullptr)
    {
        // Balances this call's load only; another LoadedFunction's load stays.
        library->unload();
        return LoadedFunction();
    }

    LoadedFunction result;
    result.function = function;
    // The handle is the loaded library object; its deleter does nothing.
    result.handle = boost::shared_ptr<void>(static_cast<void*>(library.get()), handle_deleter());
    Poco::FastMutex::ScopedLock lock(g_librariesMutex);
    LoadedLibraries().push_back(std::move(library));
    return result;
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
