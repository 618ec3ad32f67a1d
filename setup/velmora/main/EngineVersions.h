// The versions of engines: the running engine's and an install root's engine copy's, from
// their version files, and whether an engine can run 64-bit DUs.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

class InstallData;

/// The version file of an engine folder: one decimal integer.
inline constexpr const wchar_t* EngineVersionFileName = L"velmora.version";
/// The folder that only an engine able to run 64-bit DUs holds.
inline constexpr const wchar_t* Engine64BitFolderName = L"plat64";

/// Reads the file as a stream reads an int (leading white space skipped, reading stops
/// at the first character that cannot continue the number). True when the file is a
/// regular file and an int was read; the version is left alone otherwise.
bool ReadVersionNumberFromFile(const std::wstring& versionFile, int& version);

/// True when the engine folder has no folder "plat64".
bool IsEngine32BitOnly(const std::wstring& engineFolder);

/// The installed copy's version (0 when it cannot be read and the copy has no engine
/// executable) and the running engine's, from their version files. False, with both
/// versions as read so far (0 for the rest), when the installed copy's engine exists
/// without a readable version, or when the running version cannot be read (Error line).
bool GetEngineVersions(const boost::shared_ptr<InstallData>& installData, const std::wstring& installRoot,
                       int& installedVersion, int& runningVersion);

/// True when the running engine's version (0 when it cannot be read) is at least the
/// minimum, read as a C integer (0 without digits). Logs both versions; a version that
/// is too old also gives an Error line.
bool CheckMinimumEngineVersion(const boost::shared_ptr<InstallData>& installData,
                               const std::wstring& minimumVersion);
