/*
 * Wraps one sqlite3 connection whose queries all funnel through Rows: Value takes from Column, and
 * Column from Rows. Failures are kept as text in m_error and not thrown; a later success does not
 * clear it, so it tells of the latest failure, not the latest call.
 */
#include "support/platform/SqliteFile.h"

#include <sqlite3.h>

namespace testsupport
{
SqliteFile::SqliteFile(const std::string& path, Access access)
{
    // Never with create: a test that reads a missing file must see it missing, not make it.
    sqlite3* db = nullptr;
    const int flags = access == ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK)
    {
        // A failed open usually still yields a handle, which holds the message and has to be
        // closed; it is null when sqlite could not allocate it. The text is copied into m_error
        // before the close frees it.
        m_error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return;
    }
    sqlite3_busy_timeout(db, 5000);
    m_db = db;
}

SqliteFile::~SqliteFile()
{
    sqlite3_close(m_db);
}

std::vector<std::vector<std::string>> SqliteFile::Rows(const std::string& sql)
{
    std::vector<std::vector<std::string>> rows;
    if (m_db == nullptr)
        return rows;
    sqlite3_stmt* statement = nullptr;
    // Only the first statement in sql is compiled; text after it is ignored.
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    {
        m_error = sqlite3_errmsg(m_db);
        return rows;
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
    {
        std::vector<std::string> row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column)
        {
            // Numbers arrive converted to text, and a value with an embedded zero byte is cut
            // there.
            const unsigned char* text = sqlite3_column_text(statement, column);
            row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        rows.push_back(row);
    }
    if (rc != SQLITE_DONE)
        m_error = sqlite3_errmsg(m_db);
    sqlite3_finalize(statement);
    return rows;
}

std::vector<std::string> SqliteFile::Column(const std::string& sql)
{
    std::vector<std::string> column;
    for (const std::vector<std::string>& row : Rows(sql))
        column.push_back(row.empty() ? "" : row[0]);
    return column;
}

std::string SqliteFile::Value(const std::string& sql)
{
    const std::vector<std::string> column = Column(sql);
    return column.empty() ? "" : column[0];
}

std::string SqliteFile::Exec(const std::string& sql)
{
    if (m_db == nullptr)
        return m_error;
    char* message = nullptr;
    // Statements run in order up to the first failure; earlier ones keep their effect unless a
    // transaction is rolled back.
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
    std::string error;
    if (rc != SQLITE_OK)
        error = m_error = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return error;
}

std::string SqliteFile::IntegrityCheck()
{
    if (m_db == nullptr)
        return m_error;
    std::string answer;
    for (const std::string& line : Column("PRAGMA integrity_check"))
        answer += (answer.empty() ? "" : "\n") + line;
    return answer.empty() ? m_error : answer;
}
} // namespace testsupport
