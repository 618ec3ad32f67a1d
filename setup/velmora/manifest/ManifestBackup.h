// A whole, consistent copy of a manifest, taken through the database itself.
#pragma once

#include <string>

/// Copies the committed contents of the manifest at manifestPath, its write-ahead log
/// included, to copyPath: a self-contained database (rollback journal mode, mode 0600)
/// that opens without the original and passes an integrity check. The copy is written
/// as copyPath + "-new" and renamed over copyPath only when complete, so copyPath holds
/// either its earlier contents or the whole copy. The manifest is read as one snapshot
/// (it may be in use by another process meanwhile); it is never created, and its rows
/// are not changed.
/// Throws ManifestAccessException, naming both paths and the reason, when the manifest
/// cannot be read or the copy cannot be written; a failed copy leaves no "-new" file.
void BackupManifest(const std::wstring& manifestPath, const std::wstring& copyPath);
