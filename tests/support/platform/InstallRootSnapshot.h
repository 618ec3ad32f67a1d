// What a user would call the state of an installation: the files below an install root,
// the rows of its manifests and its inventory, comparable between two roots of the same
// product at different places.
#pragma once

#include <string>
#include <vector>

namespace testsupport
{
/// The state of an install root, taken after a run, to tell whether two runs left the
/// same installation.
///
/// - files: every file and folder below the root, relative to it, with its size,
///   permission bits and a hash of its content ("bin/tool 1234 755 9f3a..."); soft
///   links with their text. Left out: "InstallData/logs/" (each run's log and manifest
///   copy) and the manifests' files, which rows stand for.
/// - rows: each row of each table of "InstallManifest.sqlite" and
///   "WorkingManifest.sqlite" in "InstallData" as "<file>|<table>|<column>=<value>|...",
///   sorted; the columns that hold a time or a row id, and SQLite's table of the next
///   row ids, are left out, as they differ between equal runs.
/// - inventory: the text of "InstallData/inventory.txt".
///
/// Texts and file contents are made independent of where the root is: every occurrence
/// of `place` (the test's own folder) is written "<place>". A missing root gives an empty snapshot.
struct InstallRootSnapshot
{
    std::vector<std::string> files;
    std::vector<std::string> rows;
    std::string inventory;

    static InstallRootSnapshot Take(const std::string& root, const std::string& place);

    bool Empty() const
    {
        return files.empty() && rows.empty() && inventory.empty();
    }
    bool operator==(const InstallRootSnapshot& other) const
    {
        return files == other.files && rows == other.rows && inventory == other.inventory;
    }
    bool operator!=(const InstallRootSnapshot& other) const
    {
        return !(*this == other);
    }

    /// The lines that one snapshot has and the other has not ("- " only here, "+ " only
    /// there), at most `limit` of them, for test messages.
    std::string Difference(const InstallRootSnapshot& other, std::size_t limit = 40) const;
};

/// Copies an SQLite file with its journal, log and shared-memory file, where present, into
/// `folder` (created when missing); answers the copy's path. Reading the copy leaves the
/// original as a killed process left it.
std::string CopyDatabase(const std::string& path, const std::string& folder);

/// What "PRAGMA integrity_check" answers on the SQLite file ("ok" when whole), checked on a
/// copy of it with its journal or log, so that a hot journal is rolled back as the next
/// opening would and the file itself stays as it is; "missing" when there is no file.
std::string IntegrityCheck(const std::string& path);
} // namespace testsupport
