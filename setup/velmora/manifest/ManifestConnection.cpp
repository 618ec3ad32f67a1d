#include "velmora/manifest/detail/ManifestConnection.h"

#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/Utf8Codec.h"
#include "setuplib/Assert.h"
#include "setuplib/DurableFile.h"
#include "setuplib/FolderPaths.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/manifest/detail/ManifestScratch.h"
#include "velmora/manifest/detail/ManifestTables.h"
#include "velmora/manifest/detail/ManifestVfs.h"

#include <boost/weak_ptr.hpp>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sqlite3.h>
#include <sys/stat.h>

namespace
{
// Long enough for another process to finish any one manifest write.
const int BusyTimeoutMs = 30000;

std::wstring Wide(const std::string& text)
{
    return Platform::DecodeUtf8(text.data(), text.size());
}

/// A savepoint name as a quoted SQL identifier: the name is never read as SQL.
std::string QuoteIdentifier(const std::string& name)
{
    std::string quoted = "\"";
    for (char c : name)
    {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

/// Savepoint names compare as SQLite compares them: ignoring the case of A-Z only.
bool SameSavepointName(const std::string& left, const std::string& right)
{
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        unsigned char a = static_cast<unsigned char>(left[i]);
        unsigned char b = static_cast<unsigned char>(right[i]);
        if (a - 'A' <= 'Z' - 'A')
            a = static_cast<unsigned char>(a + ('a' - 'A'));
        if (b - 'A' <= 'Z' - 'A')
            b = static_cast<unsigned char>(b + ('a' - 'A'));
        if (a != b)
            return false;
    }
    return true;
}

/// While it lives, a checkpoint does not flush the log again when the log was flushed
/// and nothing was written through it since: the commit that just flushed it (or the
/// flush before a close) made every frame durable, and no one else writes a manifest's
/// log meanwhile (whoever changes a root's manifests holds the root's lock, and the
/// process keeps one connection per file). The checkpoint's flush of the database
/// file, before the log is emptied, still happens.
class CleanLogFlushSkipped
{
  public:
    explicit CleanLogFlushSkipped(sqlite3_file* log) : m_log(log)
    {
        ManifestVfs::SkipCleanFlush(m_log, true);
    }
    ~CleanLogFlushSkipped()
    {
        ManifestVfs::SkipCleanFlush(m_log, false);
    }
    CleanLogFlushSkipped(const CleanLogFlushSkipped&) = delete;
    CleanLogFlushSkipped& operator=(const CleanLogFlushSkipped&) = delete;

  private:
    sqlite3_file* m_log;
};

struct ConnectionTable
{
    std::mutex mutex;
    std::map<std::string, boost::weak_ptr<ManifestConnection>> connections;
};

ConnectionTable& Connections()
{
    // Never destroyed: handles may outlive static destruction order at exit.
    static ConnectionTable* table = new ConnectionTable;
    return *table;
}
} // namespace

boost::shared_ptr<ManifestConnection> ManifestConnection::Get(const std::string& path, bool mayCreate,
                                                              const std::wstring& installiverseId,
                                                              std::string& failure)
{
    if (path.empty())
    {
        failure = "the path is empty";
        return boost::shared_ptr<ManifestConnection>();
    }
    bool made = false;
    if (mayCreate && !CreateMissingFile(path, installiverseId, made, failure))
        return boost::shared_ptr<ManifestConnection>();
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
    {
        failure = std::strerror(errno);
        return boost::shared_ptr<ManifestConnection>();
    }
    const std::string realPath(resolved);
    std::free(resolved);
    // Only a regular file may become a manifest: SQLite would write its log beside a
    // device or a pipe that a soft link names (a "-journal" in /dev for /dev/null).
    struct stat status
    {
    };
    if (Platform::GetFileSystem()->Status(AT_FDCWD, realPath.c_str(), status, 0) != 0)
    {
        failure = std::strerror(errno);
        return boost::shared_ptr<ManifestConnection>();
    }
    if (!S_ISREG(status.st_mode))
    {
        failure = "it is not a regular file (" + realPath + ")";
        return boost::shared_ptr<ManifestConnection>();
    }

    ConnectionTable& table = Connections();
    std::lock_guard<std::mutex> tableLock(table.mutex);
    for (auto it = table.connections.begin(); it != table.connections.end();)
        it = it->second.expired() ? table.connections.erase(it) : std::next(it);

    boost::shared_ptr<ManifestConnection> connection = table.connections[realPath].lock();
    if (!connection)
    {
        connection.reset(new ManifestConnection(realPath));
        table.connections[realPath] = connection;
    }
    std::lock_guard<std::recursive_mutex> lock(connection->m_mutex);
    if (!connection->IsOpen() && !connection->Open(mayCreate, installiverseId, failure))
        return boost::shared_ptr<ManifestConnection>();
    if (made)
    {
        // One flush of the folder names both the new manifest and the log SQLite made
        // beside it as it opened, before anything is committed to either.
        const std::string folder = FolderPaths::ParentFolder(realPath);
        if (const int error = DurableFile::FlushFolder(folder))
        {
            failure = "cannot flush the folder " + folder + ": " + std::strerror(error);
            connection->Close();
            return boost::shared_ptr<ManifestConnection>();
        }
        ManifestVfs::ForgetFolderFlush(connection->LogFile());
    }
    return connection;
}

ManifestConnection::ManifestConnection(const std::string& path) : m_path(path)
{
}

ManifestConnection::~ManifestConnection()
{
    try
    {
        Close();
    }
    catch (...)
    {
        InstallLog::Error("Could not close the manifest " + m_path);
    }
}

// Creating a manifest file, durably (each step through the file seam), under a scratch
// name first ("<name>-new"):
//
//   step                                  a crash right here leaves
//   1. create the missing folders, each   folders, no manifest: the next creation
//      flushed in its parent              makes it
//   2. remove what an earlier creation    scratch files, or some of them: nobody
//      left under the scratch name (the   opens them; the next creation removes them
//      file and SQLite's files beside it) first (its caller holds the root's lock)
//   3. create the scratch file empty,     the same
//      mode 0600, and give it the schema
//      and the installiverse id,
//      unflushed; its log emptied into it
//   4. flush it once                      the same
//   5. give it the manifest's name,       a whole manifest under its name, or the
//      never over an entry                scratch file (where the file system renames
//                                         by a link, possibly both names on it)
//   6. open it (Get): SQLite makes its    the same, with an empty log beside it
//      log beside it
//   7. flush the folder (Get)             the manifest and its log, named for good:
//                                         the log's first flush need not flush the
//                                         folder again
//
// Nothing is committed to the manifest before step 7, so a crash that loses its name
// loses nothing but the schema, which the next creation makes again.
// No reader opens the scratch file before step 5, so its commits need no flush of their
// own (synchronous OFF): the flush of the finished file in step 4 makes it whole before
// a name anyone reads gives it. A manifest another process made meanwhile under the name
// keeps it (step 5 answers EEXIST): the scratch file is removed and that one opened.
bool ManifestConnection::CreateMissingFile(const std::string& path, const std::wstring& installiverseId,
                                           bool& made, std::string& failure)
{
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    struct stat info
    {
    };
    if (fileSystem->Status(AT_FDCWD, path.c_str(), info, AT_SYMLINK_NOFOLLOW) == 0)
        return true;
    if (errno != ENOENT)
    {
        failure = std::strerror(errno);
        return false;
    }
    const std::string folder = FolderPaths::ParentFolder(path);
    if (const int error = DurableFile::MakeFolders(folder, 0755))
    {
        failure = std::string("cannot create its folder: ") + std::strerror(error);
        return false;
    }
    const std::string scratchPath = path + "-new";
    ManifestScratch::RemoveFiles(scratchPath);
    if (const int error = ManifestScratch::CreatePrivate(scratchPath))
    {
        failure = "cannot create " + scratchPath + ": " + std::strerror(error);
        return false;
    }
    {
        ManifestConnection scratch(scratchPath);
        if (!scratch.BuildScratch(installiverseId, failure))
        {
            ManifestScratch::RemoveFiles(scratchPath);
            return false;
        }
    }
    if (const int error = DurableFile::FlushFile(scratchPath))
    {
        ManifestScratch::RemoveFiles(scratchPath);
        failure = "cannot flush " + scratchPath + ": " + std::strerror(error);
        return false;
    }
    if (fileSystem->RenameNoReplace(AT_FDCWD, scratchPath.c_str(), AT_FDCWD, path.c_str()) != 0)
    {
        const int error = errno;
        ManifestScratch::RemoveFiles(scratchPath);
        if (error == EEXIST)
            return true; // made meanwhile by another process; opened as it is
        failure = "cannot rename " + scratchPath + ": " + std::strerror(error);
        return false;
    }
    made = true;
    return true;
}

bool ManifestConnection::OpenHandle(std::string& failure)
{
    if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        ManifestVfs::Name()) != SQLITE_OK)
    {
        failure = m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    return true;
}

void ManifestConnection::UseWriteAheadLog()
{
    ManifestStatement journal(*this, Prepare("PRAGMA journal_mode = WAL"));
    if (!journal.Step() || journal.Text(0) != L"wal")
        Fail("PRAGMA journal_mode = WAL", "the database refuses write-ahead logging");
}

bool ManifestConnection::CloseAfterFailure(const ManifestAccessException& exception, std::string& failure)
{
    failure = Platform::EncodeUtf8(exception.getErrorMessage().data(), exception.getErrorMessage().size());
    FinalizeStatements();
    sqlite3_close(m_db);
    m_db = nullptr;
    return false;
}

bool ManifestConnection::BuildScratch(const std::wstring& installiverseId, std::string& failure)
{
    if (!OpenHandle(failure))
        return false;
    try
    {
        Exec("PRAGMA synchronous = OFF");
        m_synchronousFull = false;
        UseWriteAheadLog();
        Exec("PRAGMA temp_store = MEMORY");
        CreateSchema(installiverseId);
        FinalizeStatements();
        if (sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) !=
            SQLITE_OK)
            Fail("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    catch (const ManifestAccessException& exception)
    {
        return CloseAfterFailure(exception, failure);
    }
    const int closed = sqlite3_close(m_db);
    if (closed != SQLITE_OK)
    {
        failure = sqlite3_errmsg(m_db);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return false;
    }
    m_db = nullptr;
    return true;
}

bool ManifestConnection::Open(bool mayCreate, const std::wstring& installiverseId, std::string& failure)
{
    VELMORA_ASSERT(m_db == nullptr);
    if (!OpenHandle(failure))
        return false;
    sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    const auto refuse = [this, &failure](const std::string& reason) {
        failure = reason;
        FinalizeStatements();
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    };
    try
    {
        const int version = ReadSchemaVersion(); // the first read: a file that is no database fails here
        if (version == 0)
        {
            std::int32_t objects = 0;
            {
                ManifestStatement count(*this, Prepare("SELECT count(*) FROM sqlite_master"));
                if (count.Step())
                    objects = count.Int(0);
            }
            if (!mayCreate || objects != 0)
                return refuse("the file is no manifest");
            // An empty file given the schema here is a new manifest, private from its
            // first row like one this library creates: SQLite gives its log files the
            // file's mode.
            if (Platform::GetFileSystem()->ChangeModeAt(AT_FDCWD, m_path.c_str(), 0600) != 0)
                return refuse(std::string("cannot make the file private: ") + std::strerror(errno));
        }
        // Another program's database may carry the same schema version; a newer version's
        // tables are for ConvertToLatestSchema to judge.
        else if (version <= ManifestTables::SchemaVersion && !HoldsManifestTables())
            return refuse("the file is no manifest");
        UseWriteAheadLog();
        Exec("PRAGMA synchronous = FULL");
        m_synchronousFull = true;
        m_unflushedCommit = false;
        // Deleted rows (hidden values of an ended transaction among them) are overwritten,
        // not left in free pages.
        Exec("PRAGMA secure_delete = ON");
        // The journals of savepoints nested in a transaction stay in memory. In a temporary
        // file they would cost a write for every page each nested savepoint touches (the
        // library opens one per operation, the engine one per manifest change around them),
        // several times the work of the rows themselves, and they would put page images,
        // hidden values among them, on disk outside the manifest's own files.
        Exec("PRAGMA temp_store = MEMORY");
        if (version == 0)
            CreateSchema(installiverseId);
    }
    catch (const ManifestAccessException& exception)
    {
        return CloseAfterFailure(exception, failure);
    }
    return true;
}

// One transaction makes the schema and records the id: a crash before its commit
// leaves the file empty (the log's frames without a commit are ignored), which the
// next opening of type 1 treats as new. Another process may have made the schema
// between our first look and the write lock; the version is read again under it.
void ManifestConnection::CreateSchema(const std::wstring& installiverseId)
{
    Exec("BEGIN IMMEDIATE");
    try
    {
        if (ReadSchemaVersion() == 0)
        {
            for (const std::string& sql : ManifestTables::SchemaStatements())
            {
                sqlite3_stmt* statement = PrepareNew(sql);
                {
                    ManifestStatement use(*this, statement);
                    if (sqlite3_bind_parameter_count(statement) > 0)
                        use.Bind(1, installiverseId);
                    use.Step();
                }
                sqlite3_finalize(statement);
            }
            Exec("PRAGMA user_version = " + std::to_string(ManifestTables::SchemaVersion));
        }
        Exec("COMMIT");
    }
    catch (...)
    {
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

bool ManifestConnection::HoldsManifestTables()
{
    const std::vector<std::string> probes = ManifestTables::ProbeStatements();
    for (std::size_t i = 0; i < probes.size(); ++i)
    {
        sqlite3_stmt* statement = nullptr;
        bool holds = sqlite3_prepare_v2(m_db, probes[i].c_str(), static_cast<int>(probes[i].size()),
                                        &statement, nullptr) == SQLITE_OK;
        // The last probe reads the installiverse id, which a manifest always holds.
        if (holds && i + 1 == probes.size())
            holds = sqlite3_step(statement) == SQLITE_ROW;
        sqlite3_finalize(statement);
        if (!holds)
            return false;
    }
    return true;
}

void ManifestConnection::EnsureOpen()
{
    if (m_db != nullptr)
        return;
    std::string failure;
    if (!Open(false, std::wstring(), failure))
        Fail("open " + m_path, failure);
    VELMORA_CHECK_INVARIANTS(*this);
}

std::int64_t ManifestConnection::LastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int ManifestConnection::ReadSchemaVersion()
{
    ManifestStatement version(*this, Prepare("PRAGMA user_version"));
    return version.Step() ? version.Int(0) : 0;
}

sqlite3_stmt* ManifestConnection::Prepare(const std::string& sql)
{
    EnsureOpen();
    auto found = m_bySql.find(sql);
    if (found != m_bySql.end())
        return found->second;
    sqlite3_stmt* statement = PrepareNew(sql);
    m_bySql.emplace(sql, statement);
    return statement;
}

sqlite3_stmt* ManifestConnection::PrepareNew(const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &statement, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize(statement);
        Fail(sql);
    }
    return statement;
}

void ManifestConnection::Exec(const std::string& sql)
{
    ManifestStatement statement(*this, Prepare(sql));
    while (statement.Step())
    {
    }
}

void ManifestConnection::FinalizeStatements()
{
    for (auto& entry : m_keyed)
        sqlite3_finalize(entry.second);
    for (auto& entry : m_bySql)
        sqlite3_finalize(entry.second);
    m_keyed.clear();
    m_bySql.clear();
}

// Durability of a group of writes. The outermost savepoint begins a write transaction
// (BEGIN IMMEDIATE takes the write lock at once, so no statement inside can fail for
// want of it) and its end commits:
//
//   step                               on disk afterwards        a crash right here leaves
//   1. BEGIN IMMEDIATE, SAVEPOINT      nothing new               nothing new
//   2. the writes, nested savepoints   pages in the cache, some  nothing new: log frames
//                                      spilled to the log        without a commit mark are
//                                                                ignored when it is read
//   3. COMMIT (synchronous FULL)       the log holds the frames  everything or nothing of
//                                      and a commit mark, synced the group: SQLite replays
//                                                                the log at the next opening
//
// So a group either reached the log whole or is not there; no code of ours repairs
// anything. Close moves the log into the database file (see there).
//
// A group begun unflushed commits at synchronous NORMAL: step 3 writes the frames and
// the commit mark without syncing the log. The system keeps the write when the process
// is killed, so a kill still finds it whole; a power loss may lose it (and only it and
// the unflushed groups before it: the log is replayed up to the last commit mark that
// reached the disk whole). The next group committed flushed, FlushLog, or a checkpoint
// syncs the log and with it every frame written before.
void ManifestConnection::BeginSavepoint(const std::string& name, bool flushed)
{
    const bool outermost = m_savepoints.empty();
    if (outermost)
    {
        EnsureOpen();
        SetSynchronous(flushed); // SQLite refuses to change it inside a transaction
        m_transactionFlushed = flushed;
        m_changesAtBegin = sqlite3_total_changes64(m_db);
        try
        {
            Exec("BEGIN IMMEDIATE");
        }
        catch (...)
        {
            EndTransaction(false);
            throw;
        }
    }
    try
    {
        Exec("SAVEPOINT " + QuoteIdentifier(name));
    }
    catch (...)
    {
        if (outermost && m_db != nullptr && !sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (outermost)
            EndTransaction(false);
        throw;
    }
    m_savepoints.push_back(name);
    VELMORA_CHECK_INVARIANTS(*this);
}

void ManifestConnection::EndSavepoint(const std::string& name)
{
    const std::size_t index = FindSavepoint(name, "RELEASE SAVEPOINT ");
    Exec("RELEASE SAVEPOINT " + QuoteIdentifier(name));
    m_savepoints.resize(index);
    if (m_savepoints.empty())
    {
        try
        {
            Exec("COMMIT");
        }
        catch (...)
        {
            // A commit that failed may leave the transaction open; nothing of it may stay.
            if (m_db != nullptr && !sqlite3_get_autocommit(m_db))
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            m_checkpointAfterCommit = false;
            EndTransaction(false);
            throw;
        }
        EndTransaction(true);
        if (m_checkpointAfterCommit)
        {
            m_checkpointAfterCommit = false;
            const CleanLogFlushSkipped skipped(m_unflushedCommit ? nullptr : LogFile());
            Checkpoint();
        }
    }
    VELMORA_CHECK_INVARIANTS(*this);
}

void ManifestConnection::RollbackSavepoint(const std::string& name)
{
    RollbackTo(FindSavepoint(name, "ROLLBACK TO SAVEPOINT "));
    VELMORA_CHECK_INVARIANTS(*this);
}

void ManifestConnection::RollbackTo(std::size_t index)
{
    if (index == 0)
    {
        // The outermost savepoint is the whole transaction.
        Exec("ROLLBACK");
        m_savepoints.clear();
        m_checkpointAfterCommit = false;
        EndTransaction(false);
        return;
    }
    const std::string quoted = QuoteIdentifier(m_savepoints[index]);
    Exec("ROLLBACK TO SAVEPOINT " + quoted);
    Exec("RELEASE SAVEPOINT " + quoted);
    m_savepoints.resize(index);
}

void ManifestConnection::RollbackQuietly(std::size_t depth)
{
    if (m_savepoints.size() <= depth)
        return; // the database already rolled the transaction back (see Fail)
    const std::string name = m_savepoints[depth];
    try
    {
        RollbackTo(depth);
    }
    catch (const ManifestAccessException& exception)
    {
        InstallLog::Error(L"Could not roll back the manifest savepoint " + Wide(name) + L": " +
                          exception.getErrorMessage());
    }
}

void ManifestConnection::SetSynchronous(bool full)
{
    if (m_synchronousFull == full)
        return;
    Exec(full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
    m_synchronousFull = full;
}

void ManifestConnection::EndTransaction(bool committed)
{
    // A flushed commit that wrote anything synced the log, and with it every frame an
    // unflushed commit wrote before; one that wrote nothing synced nothing.
    if (committed && m_db != nullptr && sqlite3_total_changes64(m_db) != m_changesAtBegin)
        m_unflushedCommit = !m_transactionFlushed;
    m_transactionFlushed = true;
    // Never throws: should the level stay NORMAL, the next BeginSavepoint sets the one it
    // needs before it begins.
    if (!m_synchronousFull && m_db != nullptr &&
        sqlite3_exec(m_db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr) == SQLITE_OK)
        m_synchronousFull = true;
}

void ManifestConnection::FlushLog()
{
    if (!m_unflushedCommit || m_db == nullptr)
        return;
    // The log SQLite holds open (through our VFS, so the flush is a step of the file seam).
    sqlite3_file* log = LogFile();
    if (log == nullptr)
        Fail("flush the write-ahead log", "the log is not open");
    const int result = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
    if (result != SQLITE_OK)
        Fail("flush the write-ahead log", sqlite3_errstr(result));
    m_unflushedCommit = false;
}

sqlite3_file* ManifestConnection::LogFile()
{
    sqlite3_file* log = nullptr;
    if (m_db == nullptr ||
        sqlite3_file_control(m_db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK ||
        log == nullptr || log->pMethods == nullptr)
        return nullptr;
    return log;
}

std::size_t ManifestConnection::FindSavepoint(const std::string& name, const char* verb)
{
    for (std::size_t i = m_savepoints.size(); i > 0; --i)
        if (SameSavepointName(m_savepoints[i - 1], name))
            return i - 1;
    Fail(verb + QuoteIdentifier(name), "no such savepoint");
}

// Close makes the database file whole on its own:
//
//   step                               a crash right here leaves
//   1. roll back open savepoints       their changes gone, as a crash would have
//   2. checkpoint (TRUNCATE): copy     the log intact with its commit marks; the next
//      the log into the file, sync it, opening replays it over the partly copied file
//      empty the log
//   3. close (SQLite deletes the log   the file whole and the empty log, which the next
//      and its index)                  opening ignores
//
// Only after step 2 may the file be copied or deleted without its log. Step 2 does not
// wait: while another connection writes or reads an older snapshot, SQLite copies what
// it can (as a passive checkpoint does) and the log stays for whichever close comes
// last, which empties it.
void ManifestConnection::Close()
{
    if (m_db == nullptr)
        return;
    if (!m_savepoints.empty())
    {
        InstallLog::Error("Closing the manifest " + m_path + " with the savepoint " +
                          QuoteIdentifier(m_savepoints.back()) + " open: its changes are rolled back.");
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_savepoints.clear();
        m_checkpointAfterCommit = false;
    }
    FinalizeStatements();
    // The checkpoint syncs the log only when it can copy some of it into the file.
    try
    {
        FlushLog();
    }
    catch (const ManifestAccessException& exception)
    {
        InstallLog::Error(L"Could not flush the write-ahead log of the manifest " + Wide(m_path) + L": " +
                          exception.getErrorMessage());
    }
    {
        const CleanLogFlushSkipped skipped(m_unflushedCommit ? nullptr : LogFile());
        m_unflushedCommit = false;
        CheckpointWithoutWaiting();
    }
    if (sqlite3_close(m_db) != SQLITE_OK)
    {
        InstallLog::Error("Could not close the manifest " + m_path + ": " + sqlite3_errmsg(m_db));
        sqlite3_close_v2(m_db);
    }
    m_db = nullptr;
    VELMORA_CHECK_INVARIANTS(*this);
}

void ManifestConnection::Checkpoint()
{
    // Another process reading an older snapshot keeps the log from being emptied; the
    // checkpoint then stops short and the next one, or that process's close, finishes it.
    if (sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
        InstallLog::Warn("Could not move the write-ahead log of the manifest " + m_path +
                         " into the file: " + sqlite3_errmsg(m_db));
}

void ManifestConnection::CheckpointWithoutWaiting()
{
    sqlite3_busy_timeout(m_db, 0);
    const int result = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    if (result == SQLITE_BUSY)
        InstallLog::Debug("The write-ahead log of the manifest " + m_path +
                          " is in use by another connection; it is left for the next close.");
    else if (result != SQLITE_OK)
        InstallLog::Warn("Could not move the write-ahead log of the manifest " + m_path +
                         " into the file: " + sqlite3_errmsg(m_db));
}

void ManifestConnection::Fail(const std::string& statement)
{
    Fail(statement, m_db != nullptr ? sqlite3_errmsg(m_db) : "the manifest is closed");
}

void ManifestConnection::Fail(const std::string& statement, const std::string& error)
{
    // Some errors (a full disk, an I/O error) make SQLite roll the whole transaction
    // back on its own; the savepoints we count are gone with it.
    if (m_db != nullptr && !m_savepoints.empty() && sqlite3_get_autocommit(m_db))
    {
        InstallLog::Error("The manifest " + m_path + " rolled back its open savepoints after an error.");
        m_savepoints.clear();
        EndTransaction(false);
    }
    throw ManifestAccessException(Wide(statement), Wide(error));
}

void ManifestConnection::CheckInvariants() const
{
    if (m_db == nullptr)
    {
        VELMORA_ASSERT_MSG(m_keyed.empty() && m_bySql.empty() && m_savepoints.empty(),
                           L"A closed manifest connection keeps statements or savepoints.");
        return;
    }
    VELMORA_ASSERT_MSG((sqlite3_get_autocommit(m_db) != 0) == m_savepoints.empty(),
                       L"The manifest's transaction and its savepoints disagree.");
    for (const auto& entry : m_keyed)
        VELMORA_ASSERT_MSG(!sqlite3_stmt_busy(entry.second), L"A manifest statement was left unreset.");
    for (const auto& entry : m_bySql)
        VELMORA_ASSERT_MSG(!sqlite3_stmt_busy(entry.second), L"A manifest statement was left unreset.");
}

ManifestStatement::ManifestStatement(ManifestConnection& connection, sqlite3_stmt* statement)
    : m_connection(connection), m_statement(statement)
{
}

ManifestStatement::~ManifestStatement()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

void ManifestStatement::Bind(int index, std::int32_t value)
{
    if (sqlite3_bind_int(m_statement, index, value) != SQLITE_OK)
        m_connection.Fail(sqlite3_sql(m_statement));
}

void ManifestStatement::Bind(int index, const std::wstring& text)
{
    const std::string utf8 = Platform::EncodeUtf8(text.data(), text.size());
    if (sqlite3_bind_text(m_statement, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        m_connection.Fail(sqlite3_sql(m_statement));
}

bool ManifestStatement::Step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_connection.Fail(sqlite3_sql(m_statement));
}

std::int32_t ManifestStatement::Int(int column) const
{
    return sqlite3_column_int(m_statement, column);
}

std::wstring ManifestStatement::Text(int column) const
{
    const unsigned char* text = sqlite3_column_text(m_statement, column);
    if (text == nullptr)
        return std::wstring();
    return Platform::DecodeUtf8(reinterpret_cast<const char*>(text),
                                static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
}
