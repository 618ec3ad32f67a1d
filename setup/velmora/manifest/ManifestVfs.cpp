#include "velmora/manifest/detail/ManifestVfs.h"

#include "platform/IFileSystem.h"
#include "setuplib/DurableFile.h"
#include "setuplib/FolderPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ManifestVfs
{
namespace
{
static_assert(sizeof(off_t) == 8, "SQLite's pwrite64 and ftruncate take 64-bit offsets");

const char* const VfsName = "velmora-manifest";

/// One open manifest file: ours first, SQLite's unix file right after it.
struct ManifestFile
{
    sqlite3_file base;
    sqlite3_file* real;
    /// As SQLite gave it to xOpen; valid until xClose. Null for a temporary file.
    const char* path;
    /// The descriptor SQLite opened for it, -1 when none was seen (see the header).
    int fd;
    /// A log or journal just created: its first flush flushes its folder too, as
    /// SQLite's unix VFS does, so that the new name survives a crash.
    bool flushFolderAtFirstSync;
    /// Flushed at least once since it opened, with nothing written through it since.
    bool clean;
    /// A flush while it is clean is skipped (SkipCleanFlush).
    bool skipCleanFlush;
    /// A write-ahead log, written ahead of SQLite with zeros (PrepareLog).
    bool log;
    /// The log's size as this connection last read or made it, everything below written;
    /// -1 until learnt. Another connection may have made the log longer since.
    sqlite3_int64 preparedEnd;
};

constexpr int ManifestFileObjectSize = static_cast<int>((sizeof(ManifestFile) + 7) / 8 * 8);

sqlite3_vfs* g_unix = nullptr;
sqlite3_vfs g_vfs;

typedef int (*OpenCall)(const char*, int, int);
typedef ssize_t (*ReadCall)(int, void*, size_t);
typedef ssize_t (*ReadAtCall)(int, void*, size_t, off_t);
typedef ssize_t (*WriteCall)(int, const void*, size_t);
typedef ssize_t (*WriteAtCall)(int, const void*, size_t, off_t);
typedef int (*TruncateCall)(int, off_t);
typedef int (*UnlinkCall)(const char*);

OpenCall g_systemOpen = nullptr;
ReadCall g_systemRead = nullptr;
ReadAtCall g_systemReadAt = nullptr;
ReadAtCall g_systemReadAt32 = nullptr;
WriteCall g_systemWrite = nullptr;
WriteAtCall g_systemWriteAt = nullptr;
WriteAtCall g_systemWriteAt32 = nullptr;
TruncateCall g_systemTruncate = nullptr;
UnlinkCall g_systemUnlink = nullptr;

/// Above 0 while a manifest file's step runs on this thread.
thread_local int t_routed = 0;
/// The file whose xOpen runs on this thread, to learn its descriptor.
thread_local ManifestFile* t_opening = nullptr;

/// Sends the replaced system calls of this thread through the seam while it lives.
class Routed
{
  public:
    Routed()
    {
        ++t_routed;
    }
    ~Routed()
    {
        --t_routed;
    }
    Routed(const Routed&) = delete;
    Routed& operator=(const Routed&) = delete;
};

// ---- The replaced system calls

int RoutedOpen(const char* path, int flags, int mode)
{
    if (t_routed == 0)
        return g_systemOpen(path, flags, mode);
    const int fd = Platform::GetFileSystem()->Open(AT_FDCWD, path, flags, static_cast<mode_t>(mode));
    ManifestFile* opening = t_opening;
    if (fd >= 0 && opening != nullptr && opening->fd < 0 && opening->path != nullptr &&
        std::strcmp(opening->path, path) == 0)
        opening->fd = fd;
    return fd;
}

// Reads go through the seam too, so that a test can fail a read of a manifest as a
// failing disk would.
ssize_t RoutedRead(int fd, void* buffer, size_t size)
{
    return t_routed == 0 ? g_systemRead(fd, buffer, size) : Platform::GetFileSystem()->Read(fd, buffer, size);
}

ssize_t RoutedReadAt(int fd, void* buffer, size_t size, off_t offset)
{
    return t_routed == 0 ? g_systemReadAt(fd, buffer, size, offset)
                         : Platform::GetFileSystem()->ReadAt(fd, buffer, size, offset);
}

/// pread, for a SQLite built to use it instead of pread64 (the same call here).
ssize_t RoutedReadAt32(int fd, void* buffer, size_t size, off_t offset)
{
    return t_routed == 0 ? g_systemReadAt32(fd, buffer, size, offset)
                         : Platform::GetFileSystem()->ReadAt(fd, buffer, size, offset);
}

ssize_t RoutedWrite(int fd, const void* data, size_t size)
{
    return t_routed == 0 ? g_systemWrite(fd, data, size) : Platform::GetFileSystem()->Write(fd, data, size);
}

ssize_t RoutedWriteAt(int fd, const void* data, size_t size, off_t offset)
{
    return t_routed == 0 ? g_systemWriteAt(fd, data, size, offset)
                         : Platform::GetFileSystem()->WriteAt(fd, data, size, offset);
}

/// pwrite, for a SQLite built to use it instead of pwrite64 (the same call here).
ssize_t RoutedWriteAt32(int fd, const void* data, size_t size, off_t offset)
{
    return t_routed == 0 ? g_systemWriteAt32(fd, data, size, offset)
                         : Platform::GetFileSystem()->WriteAt(fd, data, size, offset);
}

int RoutedTruncate(int fd, off_t size)
{
    return t_routed == 0 ? g_systemTruncate(fd, size) : Platform::GetFileSystem()->Truncate(fd, size);
}

int RoutedUnlink(const char* path)
{
    return t_routed == 0 ? g_systemUnlink(path) : Platform::GetFileSystem()->Remove(AT_FDCWD, path, 0);
}

// ---- The file methods: SQLite's, with the durable steps routed

sqlite3_file* Real(sqlite3_file* file)
{
    return reinterpret_cast<ManifestFile*>(file)->real;
}

int Close(sqlite3_file* file)
{
    const Routed routed; // a file deleted on close is removed here
    return Real(file)->pMethods->xClose(Real(file));
}

int Read(sqlite3_file* file, void* buffer, int size, sqlite3_int64 offset)
{
    const Routed routed;
    return Real(file)->pMethods->xRead(Real(file), buffer, size, offset);
}

// A commit's frames appended to a log change the log's size and take new blocks, so
// their flush commits the file system's journal too, and with it whatever any process
// changed on that file system since the journal's last commit: during an install, the
// files the last action made. Frames written over blocks the log holds already flush
// alone. So the log is written ahead of SQLite with zeros, a chunk at a time (the chunk
// doubling from 64 KiB up to 1 MiB with the log): one flush a chunk pays for the
// journal, the others only for their frames. SQLite reads a log's frames up to the
// first whose salt or checksum does not match the log's header, as it does with the
// frames an earlier generation left after a reset, so zeros are never taken for a
// frame, and a log of zeros without a header is an empty log. This is only ahead-work:
// when writing the zeros fails (a full disk), SQLite's own write goes ahead and meets
// the failure itself.
//
// Zeros go only past the log's end as the file's size tells it right before the fill:
// another connection to the manifest (another engine, or a tool) appends its commits'
// frames past the end this connection last saw, and zeros written from that end would
// wipe them. SQLite writes frames only while it holds the log's write lock, so nothing
// appends between the size read and the fill.
const sqlite3_int64 FirstLogChunk = 64 * 1024;
const sqlite3_int64 LastLogChunk = 1024 * 1024;

void PrepareLog(ManifestFile& file, sqlite3_int64 end)
{
    if (end <= file.preparedEnd || file.fd < 0)
        return;
    sqlite3_int64 size = 0;
    if (file.real->pMethods->xFileSize(file.real, &size) != SQLITE_OK)
    {
        file.preparedEnd = -1;
        return;
    }
    file.preparedEnd = size;
    if (end <= size)
        return;
    const sqlite3_int64 chunk = std::min(std::max(size, FirstLogChunk), LastLogChunk);
    const sqlite3_int64 target = (end + chunk - 1) / chunk * chunk;
    static const std::vector<char> zeros(static_cast<std::size_t>(FirstLogChunk), 0);
    while (size < target)
    {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<sqlite3_int64>(target - size, FirstLogChunk));
        if (Platform::GetFileSystem()->WriteAt(file.fd, zeros.data(), piece, static_cast<off_t>(size)) !=
            static_cast<ssize_t>(piece))
        {
            file.preparedEnd = -1; // learnt again at the next write
            return;
        }
        size += static_cast<sqlite3_int64>(piece);
        file.preparedEnd = size;
    }
}

int Write(sqlite3_file* file, const void* data, int size, sqlite3_int64 offset)
{
    ManifestFile* manifestFile = reinterpret_cast<ManifestFile*>(file);
    manifestFile->clean = false;
    if (manifestFile->log)
        PrepareLog(*manifestFile, offset + size);
    const Routed routed;
    return Real(file)->pMethods->xWrite(Real(file), data, size, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size)
{
    ManifestFile* manifestFile = reinterpret_cast<ManifestFile*>(file);
    manifestFile->clean = false;
    manifestFile->preparedEnd = -1; // SQLite may round the size up
    const Routed routed;
    return Real(file)->pMethods->xTruncate(Real(file), size);
}

// Where SQLite's unix VFS would fdatasync the file (its data and size; SQLite never needs
// its times), and its folder after the file was created, this flushes both through the
// seam. A failed folder flush fails the sync: a log whose name may not survive a crash
// is not durable.
int Sync(sqlite3_file* file, int flags)
{
    ManifestFile* manifestFile = reinterpret_cast<ManifestFile*>(file);
    if (manifestFile->fd < 0)
    {
        const Routed routed;
        return Real(file)->pMethods->xSync(Real(file), flags);
    }
    if (manifestFile->clean && manifestFile->skipCleanFlush)
        return SQLITE_OK;
    if (Platform::GetFileSystem()->FlushData(manifestFile->fd) != 0)
        return SQLITE_IOERR_FSYNC;
    if (manifestFile->flushFolderAtFirstSync && manifestFile->path != nullptr)
    {
        if (DurableFile::FlushFolder(FolderPaths::ParentFolder(manifestFile->path)) != 0)
            return SQLITE_IOERR_DIR_FSYNC;
        manifestFile->flushFolderAtFirstSync = false;
    }
    manifestFile->clean = true;
    return SQLITE_OK;
}

int FileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return Real(file)->pMethods->xFileSize(Real(file), size);
}

int Lock(sqlite3_file* file, int level)
{
    return Real(file)->pMethods->xLock(Real(file), level);
}

int Unlock(sqlite3_file* file, int level)
{
    return Real(file)->pMethods->xUnlock(Real(file), level);
}

int CheckReservedLock(sqlite3_file* file, int* reserved)
{
    return Real(file)->pMethods->xCheckReservedLock(Real(file), reserved);
}

int FileControl(sqlite3_file* file, int operation, void* argument)
{
    const Routed routed; // a size hint may extend the file
    return Real(file)->pMethods->xFileControl(Real(file), operation, argument);
}

int SectorSize(sqlite3_file* file)
{
    return Real(file)->pMethods->xSectorSize(Real(file));
}

int DeviceCharacteristics(sqlite3_file* file)
{
    return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}

int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory)
{
    const Routed routed; // opens, truncates and extends the log's index
    return Real(file)->pMethods->xShmMap(Real(file), region, size, extend, memory);
}

int ShmLock(sqlite3_file* file, int offset, int count, int flags)
{
    return Real(file)->pMethods->xShmLock(Real(file), offset, count, flags);
}

void ShmBarrier(sqlite3_file* file)
{
    Real(file)->pMethods->xShmBarrier(Real(file));
}

int ShmUnmap(sqlite3_file* file, int deleteFlag)
{
    const Routed routed; // removes the log's index
    return Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag);
}

int Fetch(sqlite3_file* file, sqlite3_int64 offset, int size, void** page)
{
    return Real(file)->pMethods->xFetch(Real(file), offset, size, page);
}

int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    return Real(file)->pMethods->xUnfetch(Real(file), offset, page);
}

const sqlite3_io_methods Methods = {
    3,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    ShmMap,
    ShmLock,
    ShmBarrier,
    ShmUnmap,
    Fetch,
    Unfetch,
};

// ---- The VFS methods

int Open(sqlite3_vfs*, const char* path, sqlite3_file* file, int flags, int* outFlags)
{
    ManifestFile* manifestFile = reinterpret_cast<ManifestFile*>(file);
    manifestFile->base.pMethods = nullptr;
    manifestFile->real =
        reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + ManifestFileObjectSize);
    manifestFile->path = path;
    manifestFile->fd = -1;
    const int type = flags & 0x0FFF00;
    manifestFile->flushFolderAtFirstSync =
        (flags & SQLITE_OPEN_CREATE) != 0 &&
        (type == SQLITE_OPEN_WAL || type == SQLITE_OPEN_MAIN_JOURNAL || type == SQLITE_OPEN_SUPER_JOURNAL);
    manifestFile->clean = false;
    manifestFile->skipCleanFlush = false;
    manifestFile->log = type == SQLITE_OPEN_WAL;
    manifestFile->preparedEnd = -1;
    int result = SQLITE_OK;
    {
        const Routed routed;
        t_opening = manifestFile;
        result = g_unix->xOpen(g_unix, path, manifestFile->real, flags, outFlags);
        t_opening = nullptr;
    }
    if (result != SQLITE_OK)
        return result;
    // The unix VFS's files all have version 3 methods; forward only what they have.
    if (manifestFile->real->pMethods->iVersion < 3)
    {
        manifestFile->real->pMethods->xClose(manifestFile->real);
        return SQLITE_CANTOPEN;
    }
    manifestFile->base.pMethods = &Methods;
    return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char* path, int syncFolder)
{
    if (Platform::GetFileSystem()->Remove(AT_FDCWD, path, 0) != 0)
        return errno == ENOENT ? SQLITE_IOERR_DELETE_NOENT : SQLITE_IOERR_DELETE;
    if (syncFolder != 0 && DurableFile::FlushFolder(FolderPaths::ParentFolder(path)) != 0)
        return SQLITE_IOERR_DIR_FSYNC;
    return SQLITE_OK;
}

int Access(sqlite3_vfs*, const char* path, int flags, int* result)
{
    return g_unix->xAccess(g_unix, path, flags, result);
}

int FullPathname(sqlite3_vfs*, const char* path, int size, char* out)
{
    return g_unix->xFullPathname(g_unix, path, size, out);
}

void* DlOpen(sqlite3_vfs*, const char* path)
{
    return g_unix->xDlOpen(g_unix, path);
}

void DlError(sqlite3_vfs*, int size, char* message)
{
    g_unix->xDlError(g_unix, size, message);
}

void (*DlSym(sqlite3_vfs*, void* library, const char* symbol))(void)
{
    return g_unix->xDlSym(g_unix, library, symbol);
}

void DlClose(sqlite3_vfs*, void* library)
{
    g_unix->xDlClose(g_unix, library);
}

int Randomness(sqlite3_vfs*, int size, char* out)
{
    return g_unix->xRandomness(g_unix, size, out);
}

int Sleep(sqlite3_vfs*, int microseconds)
{
    return g_unix->xSleep(g_unix, microseconds);
}

int CurrentTime(sqlite3_vfs*, double* now)
{
    return g_unix->xCurrentTime(g_unix, now);
}

int GetLastError(sqlite3_vfs*, int size, char* message)
{
    return g_unix->xGetLastError(g_unix, size, message);
}

int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now)
{
    return g_unix->xCurrentTimeInt64(g_unix, now);
}

template <class Call> Call Replace(const char* name, Call routed)
{
    const Call system = reinterpret_cast<Call>(g_unix->xGetSystemCall(g_unix, name));
    if (system == nullptr ||
        g_unix->xSetSystemCall(g_unix, name, reinterpret_cast<sqlite3_syscall_ptr>(routed)) != SQLITE_OK)
        return nullptr;
    return system;
}

// Done once, before the first manifest opens. SQLite reads its system call table
// without a lock; the engine opens its first manifest on the main thread before any
// other thread uses SQLite.
bool Register()
{
    g_unix = sqlite3_vfs_find("unix");
    if (g_unix == nullptr || g_unix->iVersion < 3)
        return false;
    g_systemOpen = Replace<OpenCall>("open", RoutedOpen);
    g_systemRead = Replace<ReadCall>("read", RoutedRead);
    g_systemReadAt = Replace<ReadAtCall>("pread64", RoutedReadAt);
    g_systemReadAt32 = Replace<ReadAtCall>("pread", RoutedReadAt32);
    g_systemWrite = Replace<WriteCall>("write", RoutedWrite);
    g_systemWriteAt = Replace<WriteAtCall>("pwrite64", RoutedWriteAt);
    g_systemWriteAt32 = Replace<WriteAtCall>("pwrite", RoutedWriteAt32);
    g_systemTruncate = Replace<TruncateCall>("ftruncate", RoutedTruncate);
    g_systemUnlink = Replace<UnlinkCall>("unlink", RoutedUnlink);

    g_vfs = sqlite3_vfs{};
    g_vfs.iVersion = 2;
    g_vfs.szOsFile = ManifestFileObjectSize + g_unix->szOsFile;
    g_vfs.mxPathname = g_unix->mxPathname;
    g_vfs.zName = VfsName;
    g_vfs.xOpen = Open;
    g_vfs.xDelete = Delete;
    g_vfs.xAccess = Access;
    g_vfs.xFullPathname = FullPathname;
    g_vfs.xDlOpen = DlOpen;
    g_vfs.xDlError = DlError;
    g_vfs.xDlSym = DlSym;
    g_vfs.xDlClose = DlClose;
    g_vfs.xRandomness = Randomness;
    g_vfs.xSleep = Sleep;
    g_vfs.xCurrentTime = CurrentTime;
    g_vfs.xGetLastError = GetLastError;
    g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    return sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK;
}
} // namespace

void ForgetFolderFlush(sqlite3_file* file)
{
    if (file != nullptr && file->pMethods == &Methods)
        reinterpret_cast<ManifestFile*>(file)->flushFolderAtFirstSync = false;
}

void SkipCleanFlush(sqlite3_file* file, bool skip)
{
    if (file != nullptr && file->pMethods == &Methods)
        reinterpret_cast<ManifestFile*>(file)->skipCleanFlush = skip;
}

const char* Name()
{
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] { registered = Register(); });
    // Without it (a SQLite built without the unix VFS's replaceable calls) manifests
    // open through the default VFS, outside the seam.
    return registered ? VfsName : nullptr;
}
} // namespace ManifestVfs
