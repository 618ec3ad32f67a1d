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

/// One series of counted calls and the failure VELMORA_TEST_FAIL_AT_FILE_STEP puts in it.
struct Series
{
    long steps = 0;
    long failAt = 0; ///< 0: fail nothing
    int failError = EIO;
    /// The failure persists: every later call of the failing call's kind fails too.
    bool persists = false;
    std::string failingKind; ///< that kind, once the failing call was made
};

/// The process's count. A forked child starts it again and reads the variable again,
/// as the manifest records do.
struct StepBook
{
    std::mutex mutex;
    std::atomic<int> state{Unread};
    std::atomic<bool> readsCounted{false};
    long stopAt = 0; ///< 0: count and log, never stop
    Series durable;
    Series reads;
};

thread_local int t_uncounted = 0;
thread_local long t_lastStep = 0;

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
    book.readsCounted = false;
    book.stopAt = 0;
    book.durable = Series();
    book.reads = Series();
    t_lastStep = 0;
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

/// The failing point: "[r]N[+][:ERRNO]". N from 0 (0 fails nothing); "r" names the N-th
/// read instead of the N-th durable call; "+" makes the failure persist (every later call
/// of the same kind fails too); ERRNO a positive error number (EIO when left out). False
/// for any other text.
bool ParseFail(const char* text, StepBook& book)
{
    std::string value(text);
    const bool reads = !value.empty() && value[0] == 'r';
    if (reads)
        value.erase(0, 1);
    const std::size_t colon = value.find(':');
    std::string number = value.substr(0, colon);
    const bool persists = !number.empty() && number.back() == '+';
    if (persists)
        number.pop_back();
    const long failAt = ParseTestNumber(number);
    const long error = colon == std::string::npos ? EIO : ParseTestNumber(value.substr(colon + 1));
    if (failAt < 0 || error <= 0 || error > 4095)
        return false;
    Series& series = reads ? book.reads : book.durable;
    series.failAt = failAt;
    series.failError = static_cast<int>(error);
    series.persists = persists;
    book.readsCounted = reads;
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

/// Counts one call of the series: logs it at Debug, kills the process when it is the
/// stop point (durable calls only), and answers the error it is to fail with, or 0.
int Count(Series& series, const char* prefix, const char* call, int folder, const char* path, int fd,
          int toFolder, const char* to)
{
    StepBook& book = Book();
    const bool durable = &series == &book.durable;
    const std::string kind = FileStepKind(call);
    long step = 0;
    long stopAt = 0;
    int failError = 0;
    {
        std::lock_guard<std::mutex> lock(book.mutex);
        step = ++series.steps;
        stopAt = durable ? book.stopAt : 0;
        if (series.failAt != 0 && step == series.failAt)
        {
            failError = series.failError;
            series.failingKind = kind;
        }
        else if (series.persists && series.failAt != 0 && step > series.failAt && kind == series.failingKind)
            failError = series.failError;
    }
    if (durable)
        t_lastStep = step;
    const int error = errno; // the call's caller reads errno after it: keep it as it was
    std::string line = prefix + std::to_string(step) + ": " + call + " " +
                       (path != nullptr ? EntryPath(folder, path) : DescriptorPath(fd));
    if (to != nullptr)
        line += " to " + EntryPath(toFolder, to);
    InstallLog::Debug(line);
    if (step == stopAt)
        StopAtFileStep();
    errno = error;
    if (failError == 0)
        return 0;
    // Logged above the Debug level, so that a run's log says why the failure it then
    // reports happened.
    InstallLog::Info(prefix + std::to_string(step) + " fails with error " + std::to_string(failError) + " (" +
                     std::strerror(failError) + "), as " + FailVariable + " asks.");
    errno = error;
    return failError;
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

bool FileReadsCounted()
{
    return FileStepsCounted() && Book().readsCounted;
}

int CountFileStep(const char* call, int folder, const char* path, int fd, int toFolder, const char* to)
{
    if (t_uncounted > 0 || !FileStepsCounted())
        return 0;
    return Count(Book().durable, "File step ", call, folder, path, fd, toFolder, to);
}

int CountFileRead(const char* call, int folder, const char* path, int fd)
{
    if (t_uncounted > 0 || !FileReadsCounted())
        return 0;
    return Count(Book().reads, "File read ", call, folder, path, fd, -1, nullptr);
}

std::string FileStepKind(const std::string& call)
{
    if (call == "create or empty")
        return "create";
    if (call == "rename without replacing" || call == "exchange")
        return "rename";
    return call;
}

long LastFileStep()
{
    return t_lastStep;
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
