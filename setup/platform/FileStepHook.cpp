#include "platform/detail/FileStepHook.h"

#include "platform/InstallLog.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace Platform
{
namespace detail
{
namespace
{
const char* const StopVariable = "VELMORA_TEST_STOP_AT_FILE_STEP";

enum : int
{
    Unread = 0,
    Off = 1,
    On = 2
};

/// The process's count. A forked child starts it again and reads the variable again,
/// as the manifest records do.
struct StepBook
{
    std::mutex mutex;
    std::atomic<int> state{Unread};
    long stopAt = 0; ///< 0: count and log, never stop
    long steps = 0;
};

thread_local int t_uncounted = 0;

StepBook& Book();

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
    StepBook& book = Book();
    book.state = Unread;
    book.stopAt = 0;
    book.steps = 0;
    book.mutex.unlock();
}

StepBook& Book()
{
    static StepBook* const book = [] {
        auto* made = new StepBook; // never destroyed: files are written during static destruction
        pthread_atfork(&LockBeforeFork, &UnlockInParent, &ResetInChild);
        return made;
    }();
    return *book;
}

/// "N", N a decimal number from 0 (0 lists the steps and stops nowhere); -1 for any
/// other text.
long ParseStopAt(const std::string& text)
{
    if (text.empty() || text.size() > 9)
        return -1;
    long value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

void ReadVariable(StepBook& book)
{
    std::lock_guard<std::mutex> lock(book.mutex);
    if (book.state != Unread)
        return;
    const char* text = std::getenv(StopVariable);
    if (text == nullptr || *text == '\0')
    {
        book.state = Off;
        return;
    }
    const long stopAt = ParseStopAt(text);
    if (stopAt < 0)
    {
        InstallLog::Warn(std::string("The test hook ") + StopVariable + " holds \"" + text +
                         "\", which names no file step; it is ignored.");
        book.state = Off;
        return;
    }
    book.stopAt = stopAt;
    book.state = On;
}

/// What a descriptor names now ("?" when the system does not say).
std::string DescriptorPath(int fd)
{
    if (fd == AT_FDCWD)
    {
        char buffer[PATH_MAX];
        return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string("?");
    }
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size = ::readlink(link.c_str(), buffer, sizeof buffer);
    return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : std::string("?");
}

std::string EntryPath(int folder, const char* path)
{
    if (path[0] == '/')
        return path;
    if (path[0] == '\0')
        return DescriptorPath(folder);
    return DescriptorPath(folder) + "/" + path;
}

[[noreturn]] void StopAtFileStep()
{
    kill(getpid(), SIGKILL);
    _Exit(128 + SIGKILL); // not reached: SIGKILL sent to oneself is delivered before kill returns
}
} // namespace

bool FileStepsCounted()
{
    StepBook& book = Book();
    if (book.state == Unread)
        ReadVariable(book);
    return book.state == On;
}

void CountFileStep(const char* call, int folder, const char* path, int fd, int toFolder, const char* to)
{
    if (t_uncounted > 0 || !FileStepsCounted())
        return;
    StepBook& book = Book();
    long step = 0;
    long stopAt = 0;
    {
        std::lock_guard<std::mutex> lock(book.mutex);
        step = ++book.steps;
        stopAt = book.stopAt;
    }
    const int error = errno; // the call's caller reads errno after it: keep it as it was
    std::string line = "File step " + std::to_string(step) + ": " + call + " " +
                       (path != nullptr ? EntryPath(folder, path) : DescriptorPath(fd));
    if (to != nullptr)
        line += " to " + EntryPath(toFolder, to);
    InstallLog::Debug(line);
    if (step == stopAt)
        StopAtFileStep();
    errno = error;
}

UncountedFileSteps::UncountedFileSteps()
{
    ++t_uncounted;
}

UncountedFileSteps::~UncountedFileSteps()
{
    --t_uncounted;
}
} // namespace detail
} // namespace Platform
