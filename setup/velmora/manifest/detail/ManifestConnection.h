// Private to the manifest library: the process's one SQLite connection to one manifest
// file, its prepared statements and its stack of named savepoints.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class ManifestAccessException;
struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_file;

/// One per manifest file per process: every handle that GetSqliteManifest makes for a
/// file shares it (a process-wide table keyed by the file's real path holds it weakly),
/// so savepoints of all handles nest on one transaction and no handle ever waits for
/// another's lock. It lives as long as a handle holds it.
///
/// States and the methods that move between them:
///
///     closed --Reopen (any operation, never creating)--> idle
///     idle --BeginSavepoint--> in transaction (depth 1: BEGIN IMMEDIATE, SAVEPOINT)
///     in transaction --BeginSavepoint--> deeper; --End/RollbackSavepoint--> shallower
///     depth 1 --EndSavepoint--> idle (COMMIT: durable here, or written unflushed when
///             the outermost savepoint asked for it; then the log is emptied into the file
///             when CheckpointAfterCommit asked for it); --RollbackSavepoint--> idle
///     idle --FlushLog--> idle (an unflushed commit made durable)
///     idle or in transaction --Close--> closed (an open transaction is rolled back)
///
/// Invariants (CheckInvariants, after every transition in debug builds):
///   1. Closed: no database handle, no prepared statement, no savepoint.
///   2. Open: the database is in autocommit mode exactly when no savepoint is open.
///   3. Every cached statement is reset between uses (ManifestStatement resets it), so
///      none holds a read snapshot that would keep a checkpoint from finishing.
///
/// Idle, the connection is left at synchronous FULL whatever the last transaction asked
/// for; should putting it back fail, the next BeginSavepoint sets the level it needs.
///
/// Not thread-safe by itself: callers hold Mutex() for the length of each operation.
class ManifestConnection
{
  public:
    /// The connection of the file at path (UTF-8), opened and checked to be a manifest:
    /// when mayCreate, a missing file is created (mode 0600) and an empty one given the
    /// schema and the installiverse id. Null, with the reason in failure, when the file
    /// is missing (and may not be created), no database, or no manifest.
    static boost::shared_ptr<ManifestConnection> Get(const std::string& path, bool mayCreate,
                                                     const std::wstring& installiverseId,
                                                     std::string& failure);

    ~ManifestConnection();
    ManifestConnection(const ManifestConnection&) = delete;
    ManifestConnection& operator=(const ManifestConnection&) = delete;

    std::recursive_mutex& Mutex()
    {
        return m_mutex;
    }
    /// The file's real path.
    const std::string& Path() const
    {
        return m_path;
    }

    /// The prepared statement cached under key, prepared from build() on first use.
    /// Opens the file again when it was closed. Throws ManifestAccessException.
    template <class Build> sqlite3_stmt* Prepare(std::uint32_t key, Build build)
    {
        EnsureOpen();
        auto found = m_keyed.find(key);
        if (found != m_keyed.end())
            return found->second;
        sqlite3_stmt* statement = PrepareNew(build());
        m_keyed.emplace(key, statement);
        return statement;
    }
    /// The prepared statement of a fixed SQL text, cached under that text.
    sqlite3_stmt* Prepare(const std::string& sql);

    /// flushed: when this is the outermost savepoint, whether its commit is flushed
    /// before EndSavepoint returns. Unflushed, the commit is written to the log without a
    /// flush of its own (synchronous NORMAL for this transaction): a killed process keeps
    /// it, a power loss may lose it until the next flushed commit or FlushLog flushes the
    /// log with it. Ignored for a nested savepoint.
    void BeginSavepoint(const std::string& name, bool flushed = true);
    void EndSavepoint(const std::string& name);
    void RollbackSavepoint(const std::string& name);
    std::size_t SavepointDepth() const
    {
        return m_savepoints.size();
    }

    /// Runs work inside a savepoint of that name: ended when work returns, rolled back
    /// (and the exception passed on) when it throws.
    template <class Work> void InSavepoint(const std::string& name, Work work)
    {
        const std::size_t depth = m_savepoints.size();
        BeginSavepoint(name);
        try
        {
            work();
        }
        catch (...)
        {
            RollbackQuietly(depth);
            throw;
        }
        EndSavepoint(name);
    }

    /// Asks for the write-ahead log to be emptied into the file once the open transaction
    /// commits, so that rows deleted in it (secure_delete overwrites them in the file)
    /// are not left in old log frames either. Dropped when the transaction rolls back.
    void CheckpointAfterCommit()
    {
        m_checkpointAfterCommit = true;
    }

    /// Flushes the write-ahead log when a commit went to it unflushed since its last
    /// flush, so that every commit so far is durable; nothing otherwise. Throws
    /// ManifestAccessException when the flush fails (the commit then stays unflushed).
    void FlushLog();
    /// Whether a commit reached the log unflushed and nothing has flushed it since.
    bool HasUnflushedCommit() const
    {
        return m_unflushedCommit;
    }

    /// Checkpoints, finalizes every statement and closes the database.
    void Close();
    bool IsOpen() const
    {
        return m_db != nullptr;
    }

    /// Throws ManifestAccessException for the statement (its SQL with placeholders) and
    /// the database's current error text.
    [[noreturn]] void Fail(const std::string& statement);
    [[noreturn]] void Fail(const std::string& statement, const std::string& error);

    /// The rowid of the last row inserted through this connection.
    std::int64_t LastInsertRowId() const;

    /// The schema version in the file.
    int ReadSchemaVersion();

    void CheckInvariants() const;

  private:
    explicit ManifestConnection(const std::string& path);

    /// Makes the missing manifest file at path, whole before it takes its name; a file
    /// already there is left as it is. False with the reason in failure.
    static bool CreateMissingFile(const std::string& path, const std::wstring& installiverseId, bool& made,
                                  std::string& failure);
    /// Gives the new scratch file this connection names the schema and the installiverse
    /// id, unflushed, and closes it with its log emptied into it. False with the reason.
    bool BuildScratch(const std::wstring& installiverseId, std::string& failure);
    /// sqlite3_open_v2 of the file through the manifest VFS, never creating it. False with
    /// the reason in failure.
    bool OpenHandle(std::string& failure);
    /// PRAGMA journal_mode = WAL; throws ManifestAccessException when refused.
    void UseWriteAheadLog();
    /// After a failure while opening: the reason into failure, the handle closed. False.
    bool CloseAfterFailure(const ManifestAccessException& exception, std::string& failure);
    /// Opens the file (never creating it) and sets the connection's pragmas; with
    /// mayCreate an empty file gets the schema. False with the reason in failure.
    bool Open(bool mayCreate, const std::wstring& installiverseId, std::string& failure);
    void CreateSchema(const std::wstring& installiverseId);
    /// True when every row table with all its columns and the installiverse id are there.
    bool HoldsManifestTables();
    void EnsureOpen();
    sqlite3_stmt* PrepareNew(const std::string& sql);
    void Exec(const std::string& sql);
    /// Sets PRAGMA synchronous (FULL or NORMAL) when it differs; outside a transaction
    /// only, as SQLite allows.
    void SetSynchronous(bool full);
    /// After the outermost savepoint ended (committed or rolled back): keeps what the
    /// commit left unflushed and puts synchronous back to FULL.
    void EndTransaction(bool committed);
    /// The write-ahead log SQLite holds open for the database; null when none is open.
    sqlite3_file* LogFile();
    /// Rolls back to the given depth, logging instead of throwing.
    void RollbackQuietly(std::size_t depth);
    void RollbackTo(std::size_t index);
    /// The index of the most recent open savepoint of that name; throws when none.
    std::size_t FindSavepoint(const std::string& name, const char* verb);
    void FinalizeStatements();
    /// Copies the log into the file and empties it; logs when that cannot finish.
    void Checkpoint();
    /// The same, but when another connection holds the log it copies what it can at
    /// once, logs at Debug and leaves the rest for the next close.
    void CheckpointWithoutWaiting();

    std::string m_path;
    sqlite3* m_db = nullptr;
    std::recursive_mutex m_mutex;
    std::unordered_map<std::uint32_t, sqlite3_stmt*> m_keyed;
    std::unordered_map<std::string, sqlite3_stmt*> m_bySql;
    std::vector<std::string> m_savepoints;
    bool m_checkpointAfterCommit = false;
    /// The synchronous level set on the open database.
    bool m_synchronousFull = true;
    /// The open transaction's outermost savepoint asked for a flushed commit.
    bool m_transactionFlushed = true;
    /// Rows changed on the database before the open transaction began.
    std::int64_t m_changesAtBegin = 0;
    bool m_unflushedCommit = false;
};

/// One use of a prepared statement: bind, step, read; reset and unbound when it ends.
class ManifestStatement
{
  public:
    ManifestStatement(ManifestConnection& connection, sqlite3_stmt* statement);
    ~ManifestStatement();
    ManifestStatement(const ManifestStatement&) = delete;
    ManifestStatement& operator=(const ManifestStatement&) = delete;

    void Bind(int index, std::int32_t value);
    /// Binds the text as UTF-8 (up to its first NUL).
    void Bind(int index, const std::wstring& text);
    /// True for a row, false when done; throws ManifestAccessException on an error.
    bool Step();
    std::int32_t Int(int column) const;
    std::wstring Text(int column) const;

  private:
    ManifestConnection& m_connection;
    sqlite3_stmt* m_statement;
};
