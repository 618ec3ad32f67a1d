// Where the engine keeps things: the folders and manifest files under an install root,
// the manifest beside an engine folder, the engine's UI text folder.
#pragma once

#include "setuplib/StringUtils.h"

#include <string>

// The engine writes its fixed folder texts with the native separator (docs/porting.md);
// the texts below spell it out, which this check keeps honest.
static_assert(NativeSeparator == L'/', "the folder texts below are written with the native separator");

/// The folder under an install root that holds the manifests, the DU cache and scratch space.
inline constexpr const wchar_t* InstallDataFolderName = L"InstallData";
/// The DU cache folder, relative to an install root.
inline constexpr const wchar_t* InstallCacheFolderText = L"InstallData/InstallCache/";
/// The scratch folder, relative to an install root.
inline constexpr const wchar_t* InstallDataTempFolderText = L"InstallData/tmp/";
/// The committed manifest and the manifest of the transaction in progress.
inline constexpr const wchar_t* InstallManifestFileName = L"InstallManifest.sqlite";
inline constexpr const wchar_t* WorkingManifestFileName = L"WorkingManifest.sqlite";
/// The file the engine writes first into an install-data folder it makes, and removes
/// last: an install-data folder is the engine's when it holds this file (or, made by an
/// earlier engine, the manifest), never because of the names it holds.
inline constexpr const wchar_t* InstallDataMarkName = L".velmora-install-data";
/// The UI text folder, relative to the folder that holds it (such as the engine folder).
inline constexpr const wchar_t* UITextFolderText = L"uitext/";

// None of these functions looks at the file system; they only join texts. Roots and
// folders are passed with a trailing separator where the comment says so.

/// The root with a separator ensured, InstallCacheFolderText appended and a trailing
/// separator ensured: "/apps" gives "/apps/InstallData/InstallCache/".
std::wstring GetInstallCacheFolder(const std::wstring& installRoot);

/// installRoot (ending in a separator) followed directly by InstallDataTempFolderText.
std::wstring GetInstallDataTempFolder(const std::wstring& installRoot);

/// installRoot (ending in a separator) + "InstallData/InstallManifest.sqlite".
std::wstring GetManifestPath(const std::wstring& installRoot);

/// installRoot (ending in a separator) + "InstallData/WorkingManifest.sqlite".
std::wstring GetWorkingManifestPath(const std::wstring& installRoot);

/// The manifest beside an engine folder (ending in a separator): engineDir + "../" and
/// the working or the committed manifest's file name.
std::wstring GetManifestPathFromEngineDir(const std::wstring& engineDir, bool working);

/// True when the path, as PocoWrapper::Path rebuilds it, is longer than 140 characters.
bool IsPathTooLong(const std::wstring& path);
