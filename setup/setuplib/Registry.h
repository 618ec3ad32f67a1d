// The engine's registry values: the installer key with the value LastTransactionPath,
// the Program Files folders, and the read, write and delete helpers over the registry
// store (platform/IRegistryStore.h).
#pragma once

#include "platform/IRegistryStore.h"

#include <string>

/// The installer's key under HKEY_CURRENT_USER; each installiverse has a sub-key named
/// by its id.
inline constexpr const wchar_t* InstallerRegistryKey = L"SOFTWARE\\QYX Tellarion\\Suite JQ 4.0\\Installer";
/// The install root of the transaction in progress, in the installiverse's sub-key.
inline constexpr const wchar_t* LastTransactionPathValueName = L"LastTransactionPath";
/// The installiverse's install folder, in its sub-key (HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE).
inline constexpr const wchar_t* InstallDirValueName = L"Path";
/// The Windows version key under HKEY_LOCAL_MACHINE and its Program Files values.
inline constexpr const wchar_t* WindowsVersionRegistryKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
inline constexpr const wchar_t* ProgramFilesDirValueName = L"ProgramFilesDir";
inline constexpr const wchar_t* ProgramFilesDirX86ValueName = L"ProgramFilesDir (x86)";
/// Under HKEY_LOCAL_MACHINE: commands to run once at the next start. The store only
/// keeps them; nothing here runs them.
inline constexpr const wchar_t* RunOnceRegistryKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
/// The value that removes the engine's folders ("1", "2", ... appended while taken).
inline constexpr const wchar_t* RunOnceDeleteValueName = L"DeleteQYXVelmora";

/// InstallerRegistryKey + "\" + the installiverse id, or "" when the id cannot be one
/// key name (empty, holding "\" or NUL, longer than 255 characters). "" is no key
/// path, so a read, write or delete with it fails: an id can only ever name its own
/// key below the installer key.
std::wstring GetInstallerRegistryKeyPath(const std::wstring& installiverseId);

/// Reads a string value. True with value set when a non-empty value was read; otherwise
/// false with errorText set to one of
///   "ReadValueFromRegistry:: failed to open registry key."
///   "ReadValueFromRegistry:: failed to query registry value to get value length."
///   "ReadValueFromRegistry:: succeeded in retrieving value, but its value is empty."
///   "ReadValueFromRegistry:: failed to query registry value to get value."
///   "ReadValueFromRegistry:: retrieved null buffer when retrieving value."
/// and value untouched. Logs nothing.
bool ReadValueFromRegistry(RegistryRoot root, const std::wstring& subKey, const std::wstring& valueName,
                           std::wstring& value, std::wstring& errorText);

/// Creates the key (with its parents) if needed and writes the value. False with
/// errorText "WriteValueToRegistry:: failed to create registry key." or
/// "WriteValueToRegistry:: failed to set registry value."; errorText is untouched on
/// success. Logs nothing.
bool WriteValueToRegistry(RegistryRoot root, const std::wstring& subKey, const std::wstring& valueName,
                          const std::wstring& text, std::wstring& errorText);

/// How often a registry deletion that the store could not write is tried at once.
inline constexpr int StoreWriteAttempts = 3;

/// Deletes LastTransactionPath of the installiverse's key under HKEY_CURRENT_USER,
/// then that key if it is left empty and each parent key in turn while it is empty.
/// A key directly below the root is never deleted. Logs the error
/// "DeleteRegistryKey:: failed to delete registry key value." and answers false when
/// the value cannot be deleted (missing, or an id that names no key of its own); a
/// deletion the store could not write is tried StoreWriteAttempts times.
bool DeleteRegistryKey(const std::wstring& subKeyName);

/// The path moved from the Program Files folder to the 32-bit one ("ProgramFilesDir"
/// and "ProgramFilesDir (x86)" of the Windows version key) when it is that folder or
/// lies below it (compared ignoring case); unchanged when it does not, or when either
/// value cannot be read.
std::wstring MapProgramFilesPathTo32Bit(const std::wstring& path);
