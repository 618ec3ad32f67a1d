// Reads a database file of the engine (an install manifest, the registry store) the way
// an outside tool would: through the sqlite3 C API, not the engine's own libraries, so a
// test sees the file as it is on disk.
#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace testsupport
{
/// One database file opened through a connection of the test's own (never created: a
/// missing file reads as not open). Queries answer their rows as texts, NULL as "NULL"; a
/// failed query answers no rows and sets Error(). The connection waits up to five seconds
/// for another one's lock, and stays open, holding what it began, until destruction.
///
///     testsupport::SqliteFile manifest(root + "InstallData/InstallManifest.sqlite");
///     EXPECT_EQ("ok", manifest.IntegrityCheck());
///     EXPECT_EQ(1u, manifest.Rows("SELECT id FROM transactions").size());
class SqliteFile
{
  public:
    /// ReadWrite is what a manifest in write-ahead-log mode needs to be read when its
    /// shared-memory file is missing, and what rolls a hot journal back; ReadOnly leaves
    /// the file and its journal or log as they are.
    enum Access
    {
        ReadWrite,
        ReadOnly
    };

    explicit SqliteFile(const std::string& path, Access access = ReadWrite);
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    bool IsOpen() const
    {
        return m_db != nullptr;
    }
    /// What "PRAGMA integrity_check" answers, its rows joined by line feeds ("ok" for a
    /// sound file); the error text when the file does not open.
    std::string IntegrityCheck();
    std::vector<std::vector<std::string>> Rows(const std::string& sql);
    /// The first column of every row.
    std::vector<std::string> Column(const std::string& sql);
    /// The first column of the first row, "" when there is none.
    std::string Value(const std::string& sql);
    /// Runs statements whose rows no one reads (a write, a pragma, "BEGIN"): "" when
    /// every one ran, else the error (also kept in Error()), so a test can write
    /// ASSERT_EQ("", file.Exec(sql)).
    std::string Exec(const std::string& sql);
    const std::string& Error() const
    {
        return m_error;
    }

  private:
    sqlite3* m_db = nullptr;
    std::string m_error;
};
} // namespace testsupport
