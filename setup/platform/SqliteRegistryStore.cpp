// The registry store kept in one SQLite database, "registry.sqlite".
//
// Every operation opens the database, runs one transaction and closes it again, so
// two engines (or an engine and a test) can share the store: writers take the write
// lock up front (BEGIN IMMEDIATE) and wait for each other through the busy timeout,
// and a reader sees either all of a write or none of it. A crash inside a write
// leaves SQLite's rollback journal, which the next opening of the database plays back.
//
// Schema (version 1, in PRAGMA user_version):
//   registry_keys(root, folded, path, name, parent)
//     one row per key; folded is the lower-cased path and, with the root, the key's
//     identity; path and name keep the case of the first write; parent is the folded
//     path of the parent key, NULL for a key directly below a root.
//   registry_values(root, key, folded_name, name, data)
//     one row per value; key is the folded path of its key.
// A key's ancestors always exist: CreateKey and WriteValue insert them, and deletion
// only ever removes a key together with everything below it.
#include "platform/IRegistryStore.h"
#include "platform/InstallLog.h"
#include "platform/Utf8Codec.h"
#include "platform/detail/FileStepHook.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Unicode.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform
{
namespace
{
const char* const DatabaseName = "registry.sqlite";
// Long enough for another engine to finish any single registry write.
const int BusyTimeoutMs = 30000;

std::string ToUtf8(const std::wstring& text)
{
    return EncodeUtf8(text.c_str(), text.size());
}

std::wstring ToWide(const char* text, std::size_t length)
{
    return DecodeUtf8(text, length);
}

/// Lower-cases code point by code point, independently of the process locale.
std::wstring Fold(const std::wstring& text)
{
    std::wstring folded(text);
    for (wchar_t& c : folded)
        c = static_cast<wchar_t>(Poco::Unicode::toLower(static_cast<int>(c)));
    return folded;
}

std::vector<std::wstring> SplitKeyPath(const std::wstring& keyPath)
{
    std::vector<std::wstring> names;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t end = keyPath.find(L'\\', start);
        names.push_back(keyPath.substr(start, end == std::wstring::npos ? end : end - start));
        if (end == std::wstring::npos)
            return names;
        start = end + 1;
    }
}

bool IsKnownRoot(RegistryRoot root)
{
    return root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE;
}

void LogStoreError(const std::string& what, const std::string& detail)
{
    InstallLog::Error("Registry store: " + what + (detail.empty() ? std::string() : ": " + detail));
}

/// One prepared statement; parameters are always bound, never spliced into the SQL.
class Statement
{
  public:
    Statement(sqlite3* db, const char* sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
        {
            LogStoreError(std::string("cannot prepare \"") + sql + "\"", sqlite3_errmsg(db));
            m_statement = nullptr;
        }
    }
    ~Statement()
    {
        sqlite3_finalize(m_statement);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, const std::string& text)
    {
        if (m_statement != nullptr)
            sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int index, const std::wstring& text)
    {
        return Bind(index, ToUtf8(text));
    }
    Statement& BindNull(int index)
    {
        if (m_statement != nullptr)
            sqlite3_bind_null(m_statement, index);
        return *this;
    }

    /// SQLITE_ROW, SQLITE_DONE, or an error code (logged).
    int Step()
    {
        if (m_statement == nullptr)
            return SQLITE_ERROR;
        const int rc = sqlite3_step(m_statement);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            LogStoreError("statement failed", sqlite3_errmsg(m_db));
        return rc;
    }
    bool Run()
    {
        return Step() == SQLITE_DONE;
    }

    bool IsNull(int column) const
    {
        return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
    }
    /// The column as wide text; false when SQLite cannot give the text.
    bool Text(int column, std::wstring& text) const
    {
        const unsigned char* data = sqlite3_column_text(m_statement, column);
        if (data == nullptr)
            return false;
        text = ToWide(reinterpret_cast<const char*>(data),
                      static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
        return true;
    }
    int Int(int column) const
    {
        return sqlite3_column_int(m_statement, column);
    }

  private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

/// One connection, for the length of one store operation.
class Database
{
  public:
    Database() = default;
    ~Database()
    {
        if (m_db != nullptr)
            sqlite3_close_v2(m_db);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    /// Ok; KeyNotFound when the store does not exist and may not be created (nothing
    /// to read); StoreError otherwise.
    RegistryResult Open(const std::string& folder, bool mayCreate)
    {
        if (folder.empty())
        {
            LogStoreError("no folder for the registry store", "set VELMORA_REGISTRY_DIR or HOME");
            return RegistryResult::StoreError;
        }
        const std::string path = folder + "/" + DatabaseName;
        struct stat info
        {
        };
        if (!mayCreate && stat(path.c_str(), &info) != 0 && errno == ENOENT)
            return RegistryResult::KeyNotFound;
        if (mayCreate && !PrepareFile(folder, path))
            return RegistryResult::StoreError;

        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK)
        {
            LogStoreError("cannot open " + path, m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory");
            return RegistryResult::StoreError;
        }
        sqlite3_busy_timeout(m_db, BusyTimeoutMs);
        sqlite3_extended_result_codes(m_db, 1);

        const int version = SchemaVersion();
        if (version < 0)
            return RegistryResult::StoreError;
        if (version == 0)
        {
            if (!mayCreate)
                return RegistryResult::KeyNotFound;
            if (!CreateSchema())
                return RegistryResult::StoreError;
        }
        return RegistryResult::Ok;
    }

    sqlite3* Handle() const
    {
        return m_db;
    }

    bool Exec(const char* sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
            return true;
        LogStoreError(std::string("\"") + sql + "\" failed", message != nullptr ? message : "");
        sqlite3_free(message);
        return false;
    }

  private:
    /// Creates the folder (private to its owner when we make it) and the database file
    /// with mode 0600 before SQLite opens it; SQLite gives its journal the same mode.
    static bool PrepareFile(const std::string& folder, const std::string& path)
    {
        try
        {
            Poco::File folderFile(folder);
            if (!folderFile.exists())
            {
                folderFile.createDirectories();
                chmod(folder.c_str(), 0700);
            }
        }
        catch (const Poco::Exception& e)
        {
            LogStoreError("cannot create the folder " + folder, e.displayText());
            return false;
        }
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
        {
            LogStoreError("cannot create " + path, std::strerror(errno));
            return false;
        }
        struct stat info
        {
        };
        if (fstat(fd, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 077) != 0)
            fchmod(fd, 0600);
        close(fd);
        return true;
    }

    int SchemaVersion()
    {
        Statement query(m_db, "PRAGMA user_version");
        if (query.Step() != SQLITE_ROW)
            return -1;
        return query.Int(0);
    }

    bool CreateSchema()
    {
        if (!Exec("BEGIN IMMEDIATE"))
            return false;
        // Another process may have created it while we waited for the lock.
        const int version = SchemaVersion();
        if (version == 0)
        {
            const bool created =
                Exec("CREATE TABLE registry_keys("
                     " root TEXT NOT NULL, folded TEXT NOT NULL, path TEXT NOT NULL, name TEXT NOT NULL,"
                     " parent TEXT, PRIMARY KEY(root, folded))") &&
                Exec("CREATE INDEX registry_keys_parent ON registry_keys(root, parent)") &&
                Exec("CREATE TABLE registry_values("
                     " root TEXT NOT NULL, key TEXT NOT NULL, folded_name TEXT NOT NULL, name TEXT NOT NULL,"
                     " data TEXT NOT NULL, PRIMARY KEY(root, key, folded_name))") &&
                Exec("PRAGMA user_version = 1");
            if (!created)
            {
                Exec("ROLLBACK");
                return false;
            }
        }
        else if (version < 0)
        {
            Exec("ROLLBACK");
            return false;
        }
        return Exec("COMMIT");
    }

    sqlite3* m_db = nullptr;
};

/// A transaction that rolls back unless committed.
class Transaction
{
  public:
    Transaction(Database& db, bool write) : m_db(db)
    {
        m_active = db.Exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Transaction()
    {
        if (m_active)
            m_db.Exec("ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool IsActive() const
    {
        return m_active;
    }
    bool Commit()
    {
        m_active = false;
        if (m_db.Exec("COMMIT"))
            return true;
        m_db.Exec("ROLLBACK");
        return false;
    }

  private:
    Database& m_db;
    bool m_active;
};

/// A key path taken apart: its names, the case-kept and folded path of each prefix.
struct KeyPath
{
    std::string root;
    std::vector<std::wstring> names;
    std::vector<std::wstring> paths;  ///< paths[i]: names[0..i] joined with "\"
    std::vector<std::wstring> folded; ///< the same, lower-cased

    const std::wstring& Folded() const
    {
        return folded.back();
    }
};

bool ParseKeyPath(RegistryRoot root, const std::wstring& keyPath, KeyPath& parsed)
{
    if (!IsKnownRoot(root) || !IsValidRegistryKeyPath(keyPath))
        return false;
    parsed.root = RegistryRootName(root);
    parsed.names = SplitKeyPath(keyPath);
    std::wstring path;
    for (const std::wstring& name : parsed.names)
    {
        path += (path.empty() ? L"" : L"\\") + name;
        parsed.paths.push_back(path);
        parsed.folded.push_back(Fold(path));
    }
    return true;
}

bool IsValidValueName(const std::wstring& name)
{
    return name.find(L'\0') == std::wstring::npos;
}

/// Ok, KeyNotFound or StoreError.
RegistryResult FindKey(Database& db, const KeyPath& key)
{
    Statement query(db.Handle(), "SELECT 1 FROM registry_keys WHERE root = ?1 AND folded = ?2");
    const int rc = query.Bind(1, key.root).Bind(2, key.Folded()).Step();
    if (rc == SQLITE_ROW)
        return RegistryResult::Ok;
    return rc == SQLITE_DONE ? RegistryResult::KeyNotFound : RegistryResult::StoreError;
}

bool InsertKeyWithParents(Database& db, const KeyPath& key)
{
    for (std::size_t i = 0; i < key.names.size(); ++i)
    {
        Statement insert(db.Handle(), "INSERT OR IGNORE INTO registry_keys(root, folded, path, name, parent)"
                                      " VALUES(?1, ?2, ?3, ?4, ?5)");
        insert.Bind(1, key.root).Bind(2, key.folded[i]).Bind(3, key.paths[i]).Bind(4, key.names[i]);
        if (i == 0)
            insert.BindNull(5);
        else
            insert.Bind(5, key.folded[i - 1]);
        if (!insert.Run())
            return false;
    }
    return true;
}

class SqliteRegistryStore : public IRegistryStore
{
  public:
    explicit SqliteRegistryStore(const std::string& folder) : m_folder(folder)
    {
    }

    RegistryResult OpenKey(RegistryRoot root, const std::wstring& keyPath) override
    {
        KeyPath key;
        if (!ParseKeyPath(root, keyPath, key))
            return RegistryResult::InvalidArgument;
        Database db;
        const RegistryResult opened = db.Open(Folder(), false);
        if (opened != RegistryResult::Ok)
            return opened;
        return FindKey(db, key);
    }

    RegistryResult ReadValue(RegistryRoot root, const std::wstring& keyPath, const std::wstring& name,
                             std::wstring& data) override
    {
        KeyPath key;
        if (!ParseKeyPath(root, keyPath, key) || !IsValidValueName(name))
            return RegistryResult::InvalidArgument;
        return Read(key, [&](Database& db) {
            Statement query(db.Handle(), "SELECT data FROM registry_values"
                                         " WHERE root = ?1 AND key = ?2 AND folded_name = ?3");
            const int rc = query.Bind(1, key.root).Bind(2, key.Folded()).Bind(3, Fold(name)).Step();
            if (rc == SQLITE_DONE)
                return RegistryResult::ValueNotFound;
            if (rc != SQLITE_ROW)
                return RegistryResult::StoreError;
            if (query.IsNull(0) || !query.Text(0, data))
                return RegistryResult::NoData;
            return RegistryResult::Ok;
        });
    }

    RegistryResult CreateKey(RegistryRoot root, const std::wstring& keyPath) override
    {
        KeyPath key;
        if (!ParseKeyPath(root, keyPath, key))
            return RegistryResult::InvalidArgument;
        return Write([&](Database& db) {
            return InsertKeyWithParents(db, key) ? RegistryResult::Ok : RegistryResult::StoreError;
        });
    }

    RegistryResult WriteValue(RegistryRoot root, const std::wstring& keyPath, const std::wstring& name,
                              const std::wstring& data) override
    {
        KeyPath key;
        if (!ParseKeyPath(root, keyPath, key) || !IsValidValueName(name))
            return RegistryResult::InvalidArgument;
        return Write([&](Database& db) {
            if (!InsertKeyWithParents(db, key))
                return RegistryResult::StoreError;
            // A value written again keeps the case of its name's first writing.
            Statement upsert(db.Handle(),
                             "INSERT INTO registry_values(root, key, folded_name, name, data)"
                             " VALUES(?1, ?2, ?3, ?4, ?5)"
                             " ON CONFLICT(root, key, folded_name) DO UPDATE SET data = excluded.data");
            upsert.Bind(1, key.root).Bind(2, key.Folded()).Bind(3, Fold(name)).Bind(4, name);
            upsert.Bind(5, ToUtf8(data));
            return upsert.Run() ? RegistryResult::Ok : RegistryResult::StoreError;
        });
    }

    RegistryResult DeleteValue(RegistryRoot root, const std::wstring& keyPath,
                               const std::wstring& name) override
    {
        KeyPath key;
        if (!ParseKeyPath(root, keyPath, key) || !IsValidValueName(name))
            return RegistryResult::InvalidArgument;
        return WriteExisting(key, [&](Database& db) {
            Statement remove(db.Handle(), "DELETE FROM registry_values"
                                          " WHERE root = ?1 AND key = ?2 AND folded_name = ?3");
            if (!remove.Bind(1, key.root).Bind(2, key.Folded()).Bind(3, Fold(name)).Run())
                return RegistryResult::StoreError;
            return sqlite3_changes(db.Handle()) > 0 ? RegistryResult::Ok : RegistryResult::ValueNotFound;
        });
    }

    RegistryResult DeleteEmptyKey(RegistryRoot root, const std::wstring& keyPath) override
    {
        KeyPath key;
        if (!ParseKeyPath(root, keyPath, key))
            return RegistryResult::InvalidArgument;
        return WriteExisting(key, [&](Database& db) {
            Statement content(db.Handle(),
                              "SELECT EXISTS(SELECT 1 FROM registry_values WHERE root = ?1 AND key = ?2)"
                              " OR EXISTS(SELECT 1 FROM registry_keys WHERE root = ?1 AND parent = ?2)");
            if (content.Bind(1, key.root).Bind(2, key.Folded()).Step() != SQLITE_ROW)
                return RegistryResult::StoreError;
            if (content.Int(0) != 0)
                return RegistryResult::KeyNotEmpty;
            Statement remove(db.Handle(), "DELETE FROM registry_keys WHERE root = ?1 AND folded = ?2");
            return remove.Bind(1, key.root).Bind(2, key.Folded()).Run() ? RegistryResult::Ok
                                                                        : RegistryResult::StoreError;
        });
    }

    RegistryResult DeleteKey(RegistryRoot root, const std::wstring& keyPath) override
    {
        KeyPath key;
        if (!ParseKeyPath(root, keyPath, key))
            return RegistryResult::InvalidArgument;
        return WriteExisting(key, [&](Database& db) {
            // Everything at or below the key: its own path, or a path that continues
            // it with "\". Under binary order those are exactly the texts from
            // path + "\" up to, not including, path + "]" ("]" follows "\").
            const std::wstring below = key.Folded() + L"\\";
            const std::wstring beyond = key.Folded() + L"]";
            Statement values(db.Handle(), "DELETE FROM registry_values WHERE root = ?1"
                                          " AND (key = ?2 OR (key >= ?3 AND key < ?4))");
            values.Bind(1, key.root).Bind(2, key.Folded()).Bind(3, below).Bind(4, beyond);
            Statement keys(db.Handle(), "DELETE FROM registry_keys WHERE root = ?1"
                                        " AND (folded = ?2 OR (folded >= ?3 AND folded < ?4))");
            keys.Bind(1, key.root).Bind(2, key.Folded()).Bind(3, below).Bind(4, beyond);
            return values.Run() && keys.Run() ? RegistryResult::Ok : RegistryResult::StoreError;
        });
    }

    RegistryResult ListValueNames(RegistryRoot root, const std::wstring& keyPath,
                                  std::vector<std::wstring>& names) override
    {
        return List(
            root, keyPath, names,
            "SELECT name FROM registry_values WHERE root = ?1 AND key = ?2 ORDER BY folded_name, name");
    }

    RegistryResult ListSubKeyNames(RegistryRoot root, const std::wstring& keyPath,
                                   std::vector<std::wstring>& names) override
    {
        return List(root, keyPath, names,
                    "SELECT name FROM registry_keys WHERE root = ?1 AND parent = ?2 ORDER BY folded, name");
    }

  private:
    std::string Folder() const
    {
        return m_folder.empty() ? GetRegistryStoreFolder() : m_folder;
    }

    /// Runs one change in a write transaction and commits it when it succeeded.
    /// Before the commit the database holds the old state, after it the new one; a
    /// crash in between leaves a hot journal that the next opening rolls back.
    template <typename Change> RegistryResult Write(Change change)
    {
        Database db;
        const RegistryResult opened = db.Open(Folder(), true);
        if (opened != RegistryResult::Ok)
            return opened;
        Transaction transaction(db, true);
        if (!transaction.IsActive())
            return RegistryResult::StoreError;
        const RegistryResult result = change(db);
        if (result != RegistryResult::Ok)
            return result;
        // The commit is the write's one durable step, counted as the file seam counts its
        // own: the crash tests stop or fail a run here as at any step of the manifests. A
        // failed commit leaves the store as it was, as a full or failing disk would.
        const std::string path = Folder() + "/" + DatabaseName;
        if (const int error = detail::CountFileStep("registry commit", AT_FDCWD, path.c_str(), -1))
        {
            LogStoreError("cannot commit a change of " + path, std::strerror(error));
            return RegistryResult::StoreError;
        }
        return transaction.Commit() ? RegistryResult::Ok : RegistryResult::StoreError;
    }

    /// Runs one change of an existing key as Write does; a missing key answers KeyNotFound
    /// without running the change, and nothing is committed.
    template <typename Change> RegistryResult WriteExisting(const KeyPath& key, Change change)
    {
        return Write([&](Database& db) {
            const RegistryResult found = FindKey(db, key);
            return found != RegistryResult::Ok ? found : change(db);
        });
    }

    /// Runs one read of an existing key in a read transaction, so it sees one state of
    /// the store; a missing key answers KeyNotFound without running the read.
    template <typename Query> RegistryResult Read(const KeyPath& key, Query query)
    {
        Database db;
        const RegistryResult opened = db.Open(Folder(), false);
        if (opened != RegistryResult::Ok)
            return opened;
        Transaction transaction(db, false);
        if (!transaction.IsActive())
            return RegistryResult::StoreError;
        const RegistryResult found = FindKey(db, key);
        if (found != RegistryResult::Ok)
            return found;
        return query(db);
    }

    RegistryResult List(RegistryRoot root, const std::wstring& keyPath, std::vector<std::wstring>& names,
                        const char* sql)
    {
        names.clear();
        KeyPath key;
        if (!ParseKeyPath(root, keyPath, key))
            return RegistryResult::InvalidArgument;
        return Read(key, [&](Database& db) {
            Statement query(db.Handle(), sql);
            query.Bind(1, key.root).Bind(2, key.Folded());
            int rc;
            while ((rc = query.Step()) == SQLITE_ROW)
            {
                std::wstring name;
                query.Text(0, name);
                names.push_back(name);
            }
            return rc == SQLITE_DONE ? RegistryResult::Ok : RegistryResult::StoreError;
        });
    }

    std::string m_folder;
};
} // namespace

boost::shared_ptr<IRegistryStore> CreateSqliteRegistryStore(const std::string& folder)
{
    return boost::shared_ptr<IRegistryStore>(new SqliteRegistryStore(folder));
}
} // namespace Platform
