/*
 * Writes a text journal of file operations to the file named by an environment variable, each
 * record naming files by device and inode number rather than by descriptor. FileStepsJournaled()
 * settles on first use whether the process journals, and callers ask it before the Journal
 * functions, since Append writes to the descriptor that it opened. Operations on names take
 * JournalEntry snapshots from LookUpEntry, while those on descriptors read the identity from the
 * descriptor itself. Every record goes out through Append under one mutex, which is also held
 * across fork so that a child inherits the book in a consistent state.
 */
#include "platform/detail/FileStepJournal.h"

#include "platform/detail/FileStepHook.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
namespace detail
{
// Its own namespace: the step hook's file (FileStepHook.cpp) has helpers of the same names.
namespace journal
{
namespace
{
const char* const JournalVariable = "VELMORA_TEST_FILE_JOURNAL";

enum : int
{
    Unread = 0,
    Off = 1,
    On = 2
};

/// The process's journal. A forked child opens it again (its records go after the
/// parent's, in the order the calls were made).
struct JournalBook
{
    // Guards fd and the move away from Unread; state is atomic because FileStepsJournaled reads it
    // without this lock.
    std::mutex mutex;
    std::atomic<int> state{Unread};
    // A forked child keeps this number, so its Open reads the variable again but goes on with the
    // inherited descriptor.
    int fd = -1;
};

JournalBook& Book();

// Held from before the fork until both sides unlock: without it, a child forked while another
// thread was inside Append would own a mutex that no thread of its own could release.
void LockBeforeFork()
{
    Book().mutex.lock();
}
void UnlockInParent()
{
    Book().mutex.unlock();
}
void ResetInChild()
{
    JournalBook& book = Book();
    // Opened with O_CLOEXEC, so the descriptor goes at the child's exec; a child that
    // does not exec shares it, which appends as well.
    book.state = Unread;
    book.mutex.unlock();
}

JournalBook& Book()
{
    static JournalBook* const book = [] {
        auto* made = new JournalBook; // never destroyed: files are written during static destruction
        pthread_atfork(&LockBeforeFork, &UnlockInParent, &ResetInChild);
        return made;
    }();
    return *book;
}

// Two threads may both see Unread and come here; the second finds the state settled under the lock
// and leaves. A failed open settles on Off, so it is not tried again for each call.
void Open(JournalBook& book)
{
    std::lock_guard<std::mutex> lock(book.mutex);
    if (book.state != Unread)
        return;
    const char* path = std::getenv(JournalVariable);
    if (path != nullptr && *path != '\0' && book.fd < 0)
        book.fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // Stored after fd, so a thread that reads On without the lock finds the descriptor in place.
    book.state = path != nullptr && *path != '\0' && book.fd >= 0 ? On : Off;
}

// Device and inode joined by a colon: device 2049 and inode 131 give "2049:131".
// JournalFlushFileSystem relies on the colon to cut out the device.
std::string Id(const struct stat& status)
{
    return std::to_string(static_cast<unsigned long long>(status.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(status.st_ino));
}

std::string Octal(mode_t mode)
{
    char text[16];
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 gives
    // "644".
    const int size = std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode & 07777));
    return std::string(text, static_cast<std::size_t>(size));
}

/// Each byte outside "!".."~", and "%" itself, as "%XX": a name may hold blanks and line ends.
std::string Escaped(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : text)
    {
        // Unsigned, because a negative char would pass the first test below and then index hex out
        // of range. A blank, 0x20, becomes "%20".
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte > '~' || byte == '%')
        {
            escaped += '%';
            escaped += hex[byte >> 4];
            escaped += hex[byte & 15];
        }
        else
            escaped += c;
    }
    return escaped;
}

/// The number of the durable call a record stands for, as the record's last word
/// (" #N"), where the process counts its calls (detail/FileStepHook.h); "" elsewhere.
std::string StepTag(long step)
{
    return step > 0 ? " #" + std::to_string(step) : std::string();
}

/// Appends one record with one write, so that records of several processes never mix.
/// errno is left as the journaled call set it.
void Append(const std::string& record)
{
    JournalBook& book = Book();
    const int error = errno;
    std::lock_guard<std::mutex> lock(book.mutex);
    const char* data = record.data();
    std::size_t size = record.size();
    // Goes round again after an interruption or a short write, with the mutex keeping this
    // process's other threads out meanwhile. Other errors drop the rest of the record, and the
    // journaled call's result is unaffected.
    while (size > 0)
    {
        const ssize_t written = ::write(book.fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    errno = error;
}

/// The identity of an open descriptor ("" when it cannot be read).
std::string DescriptorId(int fd)
{
    const int error = errno;
    struct stat status
    {
    };
    const bool known = ::fstat(fd, &status) == 0;
    errno = error;
    return known ? Id(status) : std::string();
}

void OnDescriptor(const char* kind, int fd, const std::string& extra, long step)
{
    // A descriptor that cannot be identified gives no record. Truncating 2049:131 to 0 as step 7
    // gives "truncate 2049:131 0 #7".
    const std::string id = DescriptorId(fd);
    if (!id.empty())
        Append(std::string(kind) + " " + id + (extra.empty() ? "" : " " + extra) + StepTag(step) + "\n");
}

bool AllZero(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}
} // namespace
} // namespace journal

bool FileStepsJournaled()
{
    journal::JournalBook& book = journal::Book();
    if (book.state == journal::Unread)
        journal::Open(book);
    return book.state == journal::On && !InUncountedScope();
}

// Must run before a rename or removal, while the old name still leads to the file, but after a
// creation, when there is something to identify. An entry with found set and an empty id means
// that the folder exists and the name does not.
JournalEntry LookUpEntry(int folder, const char* path)
{
    const int error = errno;
    JournalEntry entry;
    std::string text(path);
    // "a/b/" is taken as "b" in "a"; the size test keeps a lone "/" from becoming empty.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    const std::string::size_type slash = text.rfind('/');
    const std::string parent =
        slash == std::string::npos ? std::string() : (slash == 0 ? std::string("/") : text.substr(0, slash));
    entry.name = slash == std::string::npos ? text : text.substr(slash + 1);
    struct stat status
    {
    };
    // A parent that is a soft link is followed, so the folder recorded is the one that really
    // holds the entry. AT_FDCWD is no real descriptor, so fstat could not take it and "." stands
    // in.
    int found = 0;
    if (!parent.empty())
        found = ::fstatat(folder, parent.c_str(), &status, 0);
    else if (folder == AT_FDCWD)
        found = ::stat(".", &status);
    else
        found = ::fstat(folder, &status);
    if (found == 0)
    {
        entry.found = true;
        entry.folder = journal::Id(status);
        // Not followed here: a soft link is recorded as itself, not as its target.
        if (::fstatat(folder, text.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        {
            entry.id = journal::Id(status);
            entry.mode = status.st_mode;
        }
    }
    errno = error;
    return entry;
}

void JournalEntryMade(const char* kind, const JournalEntry& entry, const std::string& extra)
{
    if (!entry.found || entry.id.empty())
        return;
    std::string record =
        std::string(kind) + " " + entry.folder + " " + journal::Escaped(entry.name) + " " + entry.id;
    // For a soft link, extra is its text, escaped so that it stays one word; without extra the
    // mode takes that place.
    record += " " + (extra.empty() ? journal::Octal(entry.mode) : journal::Escaped(extra)) +
              journal::StepTag(LastFileStep()) + "\n";
    journal::Append(record);
}

// The id is passed separately because `to` was looked up before the link existed and normally has
// none of its own.
void JournalLink(const JournalEntry& to, const std::string& id)
{
    if (to.found && !id.empty())
        journal::Append("link " + to.folder + " " + journal::Escaped(to.name) + " " + id +
                        journal::StepTag(LastFileStep()) + "\n");
}

void JournalWrite(int fd, const void* data, std::size_t size, off_t offset)
{
    const std::string id = journal::DescriptorId(fd);
    if (id.empty() || size == 0)
        return;
    if (offset < 0)
    {
        // write(2): the data ends where the descriptor's position now stands.
        const int error = errno;
        // Must run before the position moves again: 100 bytes that leave it at 150 were written at
        // 50. A descriptor without a position, such as a pipe, fails here and is not recorded.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        errno = error;
        if (end < 0)
            return;
        offset = end - static_cast<off_t>(size);
    }
    const std::string where = id + " " + std::to_string(static_cast<long long>(offset)) + " " +
                              std::to_string(size) + journal::StepTag(LastFileStep());
    // A block of zeros is recorded by its range alone, which keeps the journal small.
    if (journal::AllZero(data, size))
    {
        journal::Append("zeros " + where + "\n");
        return;
    }
    std::string record = "write " + where + "\n";
    // The bytes go in raw, line ends included, so a reader must use the size in the header to find
    // where they stop.
    record.append(static_cast<const char*>(data), size);
    record += "\n";
    journal::Append(record);
}

void JournalTruncate(int fd, off_t size)
{
    journal::OnDescriptor("truncate", fd, std::to_string(static_cast<long long>(size)), LastFileStep());
}

void JournalMode(int fd, mode_t mode)
{
    journal::OnDescriptor("mode", fd, journal::Octal(mode), LastFileStep());
}

void JournalFlush(int fd, bool dataOnly, long step)
{
    // A negative step means the latest counted one. FlushAll passes its own numbers, because it
    // counts all its flushes before recording any.
    journal::OnDescriptor(dataOnly ? "flush-data" : "flush", fd, "", step < 0 ? LastFileStep() : step);
}

void JournalFlushFileSystem(int fd)
{
    const std::string id = journal::DescriptorId(fd);
    if (!id.empty())
        journal::Append("flush-file-system " + id.substr(0, id.find(':')) + journal::StepTag(LastFileStep()) +
                        "\n");
}

void JournalRename(const JournalEntry& from, const JournalEntry& to)
{
    // The target needs no id, since a rename to a new name is the usual case; the moved file's id
    // is the one recorded.
    if (from.found && to.found && !from.id.empty())
        journal::Append("rename " + from.folder + " " + journal::Escaped(from.name) + " " + to.folder + " " +
                        journal::Escaped(to.name) + " " + from.id + journal::StepTag(LastFileStep()) + "\n");
}

void JournalExchange(const JournalEntry& first, const JournalEntry& second)
{
    // Both ids date from before the swap, so each belongs to the name listed in the same order.
    if (first.found && second.found && !first.id.empty() && !second.id.empty())
        journal::Append("exchange " + first.folder + " " + journal::Escaped(first.name) + " " +
                        second.folder + " " + journal::Escaped(second.name) + " " + first.id + " " +
                        second.id + journal::StepTag(LastFileStep()) + "\n");
}

void JournalRemove(const JournalEntry& entry)
{
    if (entry.found && !entry.id.empty())
        journal::Append("remove " + entry.folder + " " + journal::Escaped(entry.name) + " " + entry.id +
                        journal::StepTag(LastFileStep()) + "\n");
}
} // namespace detail
} // namespace Platform
