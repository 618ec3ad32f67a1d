// SQLite used by hand, the baseline of the benchmarks that measure the manifest library.
#pragma once

#include <sqlite3.h>
#include <string>
#include <vector>

namespace benchsupport
{
/// A connection of SQLite's own to path, opened with flags (SQLite's open flags). Opened
/// for writing it takes the manifest library's journal settings, write-ahead log and
/// synchronous FULL, so that each of its commits pays one flush of the log as the
/// library's do. The statements it prepares are finalized when it closes. Every failure
/// throws std::runtime_error with SQLite's message.
class RawDatabase
{
  public:
    explicit RawDatabase(const std::string& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ~RawDatabase();
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    void Exec(const char* sql);

    /// A statement that lives as long as the connection.
    sqlite3_stmt* Prepare(const char* sql);

    /// Steps a statement that answers no rows, then resets it.
    void StepDone(sqlite3_stmt* statement);

    sqlite3* Handle() const
    {
        return m_db;
    }

    /// Throws with the connection's last error.
    [[noreturn]] void Fail() const;

  private:
    sqlite3* m_db = nullptr;
    std::vector<sqlite3_stmt*> m_statements;
};

/// One row committed durably per call, as the transaction records an element or a step:
/// a table shaped like the manifest's transaction elements, filled by one prepared INSERT
/// in a transaction of its own.
class RawCommit
{
  public:
    /// Creates the table in a new database at path.
    explicit RawCommit(const std::string& path);

    void CommitOneRow(const std::string& position);

  private:
    RawDatabase m_database;
    sqlite3_stmt* m_insert = nullptr;
};
} // namespace benchsupport
