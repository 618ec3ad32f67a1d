/*
 * Drives SQLite through its C interface and turns error codes into exceptions. A RawDatabase owns
 * its connection and the statements prepared on it; RawCommit binds, steps and resets one prepared
 * INSERT per row, each an autocommit transaction.
 */
#include "bench/support/RawDatabase.h"

#include <stdexcept>

namespace benchsupport
{
RawDatabase::RawDatabase(const std::string& path, int flags)
{
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK)
    {
        // SQLite usually hands back a handle even when opening fails, and no destructor runs after
        // a constructor throws.
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open " + path);
    }
    if (flags & SQLITE_OPEN_READWRITE)
    {
        Exec("PRAGMA journal_mode = WAL");
        Exec("PRAGMA synchronous = FULL");
    }
}

RawDatabase::~RawDatabase()
{
    // Statements go first, as sqlite3_close refuses with SQLITE_BUSY while one is unfinalized.
    for (sqlite3_stmt* statement : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

void RawDatabase::Exec(const char* sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail();
}

sqlite3_stmt* RawDatabase::Prepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
        Fail();
    m_statements.push_back(statement);
    return statement;
}

void RawDatabase::StepDone(sqlite3_stmt* statement)
{
    if (sqlite3_step(statement) != SQLITE_DONE)
        Fail();
    // Without the reset, the next bind on this statement would fail with SQLITE_MISUSE.
    sqlite3_reset(statement);
}

void RawDatabase::Fail() const
{
    throw std::runtime_error(sqlite3_errmsg(m_db));
}

RawCommit::RawCommit(const std::string& path) : m_database(path)
{
    m_database.Exec("CREATE TABLE elements (position TEXT NOT NULL, isInstall INTEGER NOT NULL,"
                    " isForward INTEGER NOT NULL, done INTEGER NOT NULL, reserved INTEGER NOT NULL)");
    // Preparing checks the table against the schema, so it has to follow the CREATE.
    m_insert = m_database.Prepare("INSERT INTO elements VALUES (?1, 1, 1, 0, 1)");
}

void RawCommit::CommitOneRow(const std::string& position)
{
    sqlite3_bind_text(m_insert, 1, position.data(), static_cast<int>(position.size()), SQLITE_TRANSIENT);
    m_database.StepDone(m_insert);
}
} // namespace benchsupport
