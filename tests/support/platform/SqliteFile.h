// Reads a database file of the engine (an install manifest, the registry store) the way
// an outside tool would: through the sqlite3 C API, not the engine's own libraries, so a
// test sees the file as it is on disk.
#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace testsupport
{
/// One database file opened for reading (never created: a missing file reads as not
/// open). Queries answer their rows as texts, NULL as "NULL"; a failed query answers no
/// rows and sets Error().
///
///     testsupport::SqliteFile manifest(root + "InstallData/InstallManifest.sqlite");
///     EXPECT_EQ("ok", manifest.IntegrityCheck());
///     EXPECT_EQ(1u, manifest.Rows("SELECT id FROM transactions").size());
class SqliteFile
{
  public:
    explicit SqliteFile(const std::string& path);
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
    const std::string& Error() const
    {
        return m_error;
    }

  private:
    sqlite3* m_db = nullptr;
    std::string m_error;
};
} // namespace testsupport
