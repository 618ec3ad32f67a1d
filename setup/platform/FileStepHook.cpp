#include "platform/detail/FileStepHook.h"

#include "platform/InstallLog.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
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
const char* const FailVariable = "VELMORA_TEST_FAIL_AT_FILE_STEP";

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
    long failAt = 0; ///< 0: fail nothing
    int failError = EIO;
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
    book.failAt = 0;
    book.failError = EIO;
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

/// The variable's text, or null when it is unset or empty.
const char* Variable(const char* name)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? text : nullptr;
}

void IgnoreVariable(const char* name, const char* text)
{
    InstallLog::Warn(std::string("The test hook ") + name + " holds \"" + text +
                     "\", which names no file step; it is ignored.");
}

/// The stop point: "N", N from 0 (0 lists the steps and stops nowhere). False for any
/// other text.
bool ParseStop(const char* text, StepBook& book)
{
    const long stopAt = ParseTestNumber(text);
    if (stopAt < 0)
        return false;
    book.stopAt = stopAt;
    return true;
}

/// The failing point: "N" or "N:ERRNO", N from 0 (0 fails nothing), ERRNO a positive
/// error number (EIO when left out). False for any other text.
bool ParseFail(const char* text, StepBook& book)
{
    const std::string value(text);
    const std::size_t colon = value.find(':');
    const long failAt = ParseTestNumber(value.substr(0, colon));
    const long error = colon == std::string::npos ? EIO : ParseTestNumber(value.substr(colon + 1));
    if (failAt < 0 || error <= 0 || error > 4095)
        return false;
    book.failAt = failAt;
    book.failError = static_cast<int>(error);
    return true;
}

void ReadVariables(StepBook& book)
{
    std::lock_guard<std::mutex> lock(book.mutex);
    if (book.state != Unread)
        return;
    bool counted = false;
    if (const char* text = Variable(StopVariable))
    {
        counted = ParseStop(text, book);
        if (!counted)
            IgnoreVariable(StopVariable, text);
    }
    if (const char* text = Variable(FailVariable))
    {
        const bool failing = ParseFail(text, book);
        if (!failing)
            IgnoreVariable(FailVariable, text);
        counted = counted || failing;
    }
    book.state = counted ? On : Off;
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

long ParseTestNumber(const std::string& text)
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

bool FileStepsCounted()
{
    StepBook& book = Book();
    if (book.state == Unread)
        ReadVariables(book);
    return book.state == On;
}

int CountFileStep(const char* call, int folder, const char* path, int fd, int toFolder, const char* to)
{
    if (t_uncounted > 0 || !FileStepsCounted())
        return 0;
    StepBook& book = Book();
    long step = 0;
    long stopAt = 0;
    long failAt = 0;
    int failError = 0;
    {
        std::lock_guard<std::mutex> lock(book.mutex);
        step = ++book.steps;
        stopAt = book.stopAt;
        failAt = book.failAt;
        failError = book.failError;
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
    if (step != failAt)
        return 0;
    // Logged above the Debug level, so that a run's log says why the failure it then
    // reports happened.
    InstallLog::Info("File step " + std::to_string(step) + " fails with error " + std::to_string(failError) +
                     " (" + std::strerror(failError) + "), as " + FailVariable + " asks.");
    errno = error;
    return failError;
}

UncountedFileSteps::UncountedFileSteps()
{
    ++t_uncounted;
}

UncountedFileSteps::~UncountedFileSteps()
{
    --t_uncounted;
}

bool InUncountedScope()
{
    return t_uncounted > 0;
}
} // namespace detail
} // namespace Platform
