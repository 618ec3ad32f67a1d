// Where the engine finds things: "setup.ini", the install root of the transaction in
// progress, whether a folder lies in an existing install root, a manifest opened as it is,
// a free folder in the user's temporary folder, and whether an install state is empty.
// The product DU folder (ProductDUFolder.h), the move of the logs (EngineLogs.h) and the
// engine's removal (EngineRemoval.h) share its namespace.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

class IInstallState;
class IManifestDB;

/// Free functions of the driver, used on its main thread. Folder texts end with the
/// native separator; file names are appended to them directly.
namespace SetupPathUtil
{
/// folder + "setup.ini".
std::wstring GetSetupIniPath(const std::wstring& folder);

/// The install root of the transaction in progress that the installiverse's key under
/// HKEY_CURRENT_USER remembers (LastTransactionPath); "" after an Info line with the
/// reader's error text when there is none. An id that names no key of its own (empty,
/// holding "") reads nothing.
std::wstring GetLastTransactionPath(const std::wstring& installiverseId);

/// The install folder the installiverse's key names (the value "Path": the current
/// user's, else the machine's); "" when none does.
std::wstring GetRegisteredInstallFolder(const std::wstring& installiverseId);

/// Remembers the install root of the transaction in progress. False after an Error line
/// with the writer's error text; an id that names no key of its own writes nothing.
/// (The value is deleted by ::DeleteRegistryKey.)
bool SetLastTransactionPath(const std::wstring& installiverseId, const std::wstring& installRoot);

/// True when path begins with root (exactly, letter case included), root +
/// "InstallData/InstallManifest.sqlite" is a file and root + "InstallData/InstallCache"
/// a folder.
bool IsInsideExistingInstallRoot(const std::wstring& root, const std::wstring& path);

/// The manifest at path, opened without creating anything and without an id check;
/// empty after an Error line when the path is no file or cannot be opened.
boost::shared_ptr<IManifestDB> OpenManifest(const std::wstring& path);

/// The name of the soft link through which a run reaches media whose folder path is too
/// long: made in the run's own temporary folder, "QYX_setup.tmp", or when that is taken
/// "QYX_setup.1.tmp", ... (SoftLink::CreateAtFreeName).
inline constexpr const wchar_t* InstallRootTmpBaseName = L"QYX_setup";
inline constexpr const wchar_t* InstallRootTmpExtension = L"tmp";
inline constexpr const wchar_t* InstallRootTmpName = L"QYX_setup.tmp";

/// True when the state has neither enabled nor disabled install entries (the disabled
/// ones are asked for only when there are no enabled ones).
bool IsInstallStateEmpty(const boost::shared_ptr<IInstallState>& state);
} // namespace SetupPathUtil
