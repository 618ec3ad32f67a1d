// Loading a plug-in library and finding one entry point in it. A library loaded
// here stays loaded until the process ends.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

/// The deleter of a LoadedFunction's handle: does nothing, so that a library is never
/// unloaded while code from it may still run.
struct handle_deleter
{
    void operator()(const void*) const
    {
    }
};

/// An entry point and the handle of the library that holds it. Both are empty
/// (null) when loading failed. Keep it as long as the entry point is called.
struct LoadedFunction
{
    /// The entry point's address; cast it to the function type the caller expects.
    void* function = nullptr;
    /// The library's module, with handle_deleter as deleter.
    boost::shared_ptr<void> handle;

    explicit operator bool() const
    {
        return function != nullptr;
    }
};

/// The platform's file name of a shared library called `name`: the name followed by
/// ".so", the ending of every shared library the engine loads.
std::wstring MakeDllName(const std::wstring& name);

/// The file name of the engine's own executable, without an extension, as binaries on
/// this platform have none.
inline constexpr const wchar_t* EngineExecutableName = L"Velmora";

/// Loads the library at `path` and looks up the entry point `name`. A missing or
/// unloadable library, and a missing entry point, are logged at error level ("Couldn't
/// load library ...", "Couldn't get function ...") and answered with an empty result;
/// nothing is thrown. Before it is loaded the library is opened and checked, and the
/// loader maps what was checked: the folder that holds it, and every folder above it
/// from "/" down, must belong to this user or root and be writable by its owner alone
/// (Trust::OpenTrustedFolder), the file must be one of them there, never reached through
/// a soft link (Trust::OpenOwnEntry), and a whole shared library of the engine's format
/// (Trust::WhyNotWholeElf); else it is not loaded ("  Not loaded: <why>." after the
/// first line). A file is loaded once (by its device and inode, whatever path reaches
/// it) and never unloaded; a later call finds the entry point in that load. Libraries it
/// depends on are found through its own run path ($ORIGIN, the folder it was checked in),
/// which is how a plug-in is linked on this platform.
LoadedFunction LoadLibraryFunction(const std::wstring& path, const std::wstring& name);

/// Another entry point `name` of the library that `library` was loaded from (by
/// LoadLibraryFunction), without loading it again. A missing entry point is logged at
/// error level ("Couldn't get function ...") and answered with an empty result; an
/// empty `library` fails an assertion.
LoadedFunction FindLibraryFunction(const LoadedFunction& library, const std::wstring& name);
