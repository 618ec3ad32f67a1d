#include "velmora/manifest/ManifestBackup.h"

#include "platform/IFileSystem.h"
#include "platform/Utf8Codec.h"
#include "setuplib/DurableFile.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/manifest/detail/ManifestScratch.h"
#include "velmora/manifest/detail/ManifestVfs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>

namespace
{
std::wstring Wide(const std::string& text)
{
    return Platform::DecodeUtf8(text.data(), text.size());
}

std::string Utf8(const std::wstring& text)
{
    return Platform::EncodeUtf8(text.data(), text.size());
}

/// One sqlite3 connection, closed when it goes.
struct Connection
{
    ~Connection()
    {
        sqlite3_close_v2(db);
    }
    std::string Error() const
    {
        return db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    }
    sqlite3* db = nullptr;
};

class Backup
{
  public:
    Backup(const std::string& source, const std::string& target)
        : m_source(source), m_target(target), m_scratch(target + "-new")
    {
    }

    [[noreturn]] void Fail(const std::string& reason) const
    {
        throw ManifestAccessException(Wide("backup " + m_source + " to " + m_target), Wide(reason));
    }

    // Copying a manifest, durably:
    //
    //   step                                   a crash right here leaves
    //   1. remove a scratch copy an earlier    the scratch files or some of them: no
    //      attempt left ("-new" and the        reader opens them; the next copy
    //      files of its journal)               removes them first
    //   2. create the scratch copy empty,      an empty "-new": the same
    //      mode 0600
    //   3. copy every page through SQLite's    a partial "-new" with its journal: the
    //      backup, then make it a rollback-    same
    //      journal database, unflushed
    //   4. flush "-new" once                   the same
    //   5. rename "-new" over the copy         the old copy or the whole new one
    //
    // No reader opens "-new" before step 5, so its own commits need no flush of their
    // own (synchronous OFF): one flush of the finished file in step 4 makes it whole
    // before the rename names it. The folder is not flushed after the rename: the copy
    // is one of the run's logs, which nothing reads back and which are never flushed;
    // a power loss may only leave the earlier copy (or the flushed "-new", which the
    // next copy removes) instead of this one, each whole.
    // The manifest itself is only read, as one snapshot that includes its log.
    void Run()
    {
        RemoveScratch();
        CreateScratch();
        try
        {
            CopyPages();
            if (const int error = DurableFile::FlushFile(m_scratch))
                Fail("cannot flush " + m_scratch + ": " + std::strerror(error));
        }
        catch (...)
        {
            RemoveScratch();
            throw;
        }
        const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
        if (fileSystem->Rename(AT_FDCWD, m_scratch.c_str(), AT_FDCWD, m_target.c_str()) != 0)
        {
            const int error = errno;
            RemoveScratch();
            Fail("cannot rename " + m_scratch + ": " + std::strerror(error));
        }
    }

  private:
    void RemoveScratch() const
    {
        ManifestScratch::RemoveFiles(m_scratch);
    }

    void CreateScratch() const
    {
        // Made here, not by SQLite, so that the copy is private from its first byte.
        if (const int error = ManifestScratch::CreatePrivate(m_scratch))
            Fail("cannot create " + m_scratch + ": " + std::strerror(error));
    }

    void CopyPages() const
    {
        // Read-write but never creating: a reader of a database in write-ahead-log mode
        // needs its shared-memory index, which a read-only connection may not build.
        Connection source;
        // Both files through the manifest's VFS: every write and flush of the copy goes
        // through the file seam.
        if (sqlite3_open_v2(m_source.c_str(), &source.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            ManifestVfs::Name()) != SQLITE_OK)
            Fail("cannot open the manifest: " + source.Error());
        sqlite3_busy_timeout(source.db, 30000);
        Connection target;
        if (sqlite3_open_v2(m_scratch.c_str(), &target.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            ManifestVfs::Name()) != SQLITE_OK)
            Fail("cannot open " + m_scratch + ": " + target.Error());
        sqlite3_exec(target.db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);

        sqlite3_backup* backup = sqlite3_backup_init(target.db, "main", source.db, "main");
        if (backup == nullptr)
            Fail(target.Error());
        // One step copies every page under one read transaction: the copy is one snapshot.
        const int stepped = sqlite3_backup_step(backup, -1);
        const int finished = sqlite3_backup_finish(backup);
        if (stepped != SQLITE_DONE || finished != SQLITE_OK)
            Fail(stepped != SQLITE_DONE && stepped != SQLITE_OK ? sqlite3_errstr(stepped) : target.Error());

        // The pages carry the manifest's write-ahead-log mode; the copy stands alone.
        char* error = nullptr;
        if (sqlite3_exec(target.db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, &error) != SQLITE_OK)
        {
            const std::string reason = error != nullptr ? error : target.Error();
            sqlite3_free(error);
            Fail(reason);
        }
        if (sqlite3_close(target.db) != SQLITE_OK)
            Fail("cannot close " + m_scratch + ": " + target.Error());
        target.db = nullptr;
    }

    std::string m_source;
    std::string m_target;
    std::string m_scratch;
};
} // namespace

void BackupManifest(const std::wstring& manifestPath, const std::wstring& copyPath)
{
    Backup(Utf8(manifestPath), Utf8(copyPath)).Run();
}
