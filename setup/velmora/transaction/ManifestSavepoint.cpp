#include "velmora/transaction/ManifestSavepoint.h"

#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/ManifestAccessException.h"

#include <algorithm>
#include <boost/weak_ptr.hpp>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const char* const StopVariable = "VELMORA_TEST_STOP_AT_RECORD";

/// Where a crash test asked the process to stop: at record `at` (0: nowhere), before
/// or after it is released.
struct StopPoint
{
    int at = 0;
    bool before = false;
};

/// The process's records and the nesting of its guards. One per process: a forked child
/// starts its count again and reads the stop point again (see the fork handlers).
struct RecordBook
{
    std::mutex mutex;
    /// Open guards per manifest object.
    std::map<const IManifestDB*, int> depths;
    /// Manifests that made an unflushed record: each is flushed (a no-op when nothing of
    /// it waits) before a flushed record of another manifest is released.
    std::vector<boost::weak_ptr<IManifestDB>> unflushed;
    /// Records made so far.
    int records = 0;
    bool stopRead = false;
    StopPoint stop;
};

RecordBook& Book();

// The forking thread holds the lock across fork, so the child's copy of the book is never
// caught halfway through a change by another thread.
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
    RecordBook& book = Book();
    book.records = 0;
    book.stopRead = false;
    book.stop = StopPoint();
    book.mutex.unlock();
}

RecordBook& Book()
{
    static RecordBook* const book = [] {
        auto* made = new RecordBook; // never destroyed: guards may end during static destruction
        pthread_atfork(&LockBeforeFork, &UnlockInParent, &ResetInChild);
        return made;
    }();
    return *book;
}

/// "N" or "N:before", N a record number from 1; anything else is ignored with a warning.
StopPoint ParseStopPoint(const char* text)
{
    StopPoint stop;
    if (text == nullptr || *text == '\0')
        return stop;
    std::string number(text);
    const std::string beforeSuffix = ":before";
    if (number.size() > beforeSuffix.size() &&
        number.compare(number.size() - beforeSuffix.size(), beforeSuffix.size(), beforeSuffix) == 0)
    {
        stop.before = true;
        number.resize(number.size() - beforeSuffix.size());
    }
    long value = 0;
    bool valid = !number.empty() && number.size() <= 9;
    for (const char c : number)
    {
        valid = valid && c >= '0' && c <= '9';
        value = value * 10 + (c - '0');
    }
    if (!valid || value == 0)
    {
        InstallLog::Warn(std::string("The test hook ") + StopVariable + " holds \"" + text +
                         "\", which names no manifest record; it is ignored.");
        return StopPoint();
    }
    stop.at = static_cast<int>(value);
    return stop;
}

/// The stop point of this process, read from the environment on first use.
StopPoint CurrentStopPoint(RecordBook& book)
{
    if (!book.stopRead)
    {
        book.stop = ParseStopPoint(std::getenv(StopVariable));
        book.stopRead = true;
    }
    return book.stop;
}

[[noreturn]] void StopAtRecord()
{
    kill(getpid(), SIGKILL);
    _Exit(128 + SIGKILL); // not reached: SIGKILL sent to oneself is delivered before kill returns
}
} // namespace

ManifestSavepoint::ManifestSavepoint(const std::wstring& name, const boost::shared_ptr<IManifestDB>& manifest,
                                     const std::wstring& fileName, RecordFlush flush)
    : m_name(name), m_manifest(manifest), m_fileName(fileName), m_flush(flush),
      m_uncaughtAtBegin(std::uncaught_exceptions())
{
    VELMORA_ASSERT(manifest);
    if (m_flush == RecordFlush::WithNextRecord)
        m_manifest->BeginUnflushedSavepoint(m_name);
    else
        m_manifest->BeginSavepoint(m_name);
    RecordBook& book = Book();
    std::lock_guard<std::mutex> lock(book.mutex);
    ++book.depths[m_manifest.get()];
}

ManifestSavepoint::~ManifestSavepoint()
{
    if (m_ended)
        return;
    m_ended = true;
    const bool outermost = Leave();
    const bool unwinding = std::uncaught_exceptions() > m_uncaughtAtBegin;
    try
    {
        if (unwinding)
        {
            m_manifest->RollbackSavepoint(m_name);
        }
        else
        {
            if (outermost)
                FlushUnflushedRecordsFirst();
            ReleaseOutermostOrNested(outermost);
        }
    }
    catch (const ManifestAccessException& exception)
    {
        InstallLog::Error(std::wstring(unwinding ? L"Could not roll back" : L"Could not release") +
                          L" the manifest savepoint " + m_name + L": " + exception.getErrorMessage());
    }
    catch (const std::exception& exception)
    {
        InstallLog::Error(std::wstring(unwinding ? L"Could not roll back" : L"Could not release") +
                          L" the manifest savepoint " + m_name + L": " + ToWideString(exception.what()));
    }
    catch (...)
    {
        InstallLog::Error(std::wstring(unwinding ? L"Could not roll back" : L"Could not release") +
                          L" the manifest savepoint " + m_name + L".");
    }
}

void ManifestSavepoint::Release()
{
    VELMORA_ASSERT_MSG(!m_ended, L"The manifest savepoint " + m_name + L" was ended twice.");
    if (IsOutermost())
        FlushUnflushedRecordsFirst(); // a failure leaves the savepoint to the destructor
    m_ended = true;
    ReleaseOutermostOrNested(Leave());
}

bool ManifestSavepoint::IsOutermost() const
{
    RecordBook& book = Book();
    std::lock_guard<std::mutex> lock(book.mutex);
    const auto found = book.depths.find(m_manifest.get());
    return found != book.depths.end() && found->second == 1;
}

// Before a flushed record commits, the unflushed records of the other manifests are made
// durable: were they lost and it kept, a later state would stand on disk without the
// earlier one it follows. A record on the same manifest flushes its own log.
void ManifestSavepoint::FlushUnflushedRecordsFirst()
{
    if (m_flush != RecordFlush::Flushed)
        return;
    std::vector<boost::shared_ptr<IManifestDB>> others;
    {
        RecordBook& book = Book();
        std::lock_guard<std::mutex> lock(book.mutex);
        for (const boost::weak_ptr<IManifestDB>& weak : book.unflushed)
        {
            const boost::shared_ptr<IManifestDB> other = weak.lock();
            if (other && other != m_manifest)
                others.push_back(other);
        }
    }
    for (const boost::shared_ptr<IManifestDB>& other : others)
        other->FlushCommits();
}

bool ManifestSavepoint::Leave()
{
    RecordBook& book = Book();
    std::lock_guard<std::mutex> lock(book.mutex);
    const auto found = book.depths.find(m_manifest.get());
    VELMORA_ASSERT_MSG(found != book.depths.end(),
                       L"A manifest savepoint ended that was never counted open.");
    if (--found->second > 0)
        return false;
    book.depths.erase(found);
    return true;
}

// A record is durable once EndSavepoint of the outermost savepoint returns: the library
// commits there (write-ahead log, synchronous FULL; an unflushed record reaches the log,
// which a killed process leaves to the system to write). A stop before it leaves the
// record wholly absent, a stop after it wholly present; SQLite's log replay at the next
// opening is the only repair either needs.
void ManifestSavepoint::ReleaseOutermostOrNested(bool outermost)
{
    if (!outermost)
    {
        m_manifest->EndSavepoint(m_name);
        return;
    }
    RecordBook& book = Book();
    StopPoint stop;
    int record = 0;
    {
        std::lock_guard<std::mutex> lock(book.mutex);
        stop = CurrentStopPoint(book);
        record = book.records + 1;
    }
    if (stop.at == record && stop.before)
        StopAtRecord();
    m_manifest->EndSavepoint(m_name);
    {
        std::lock_guard<std::mutex> lock(book.mutex);
        book.records = record;
        book.unflushed.erase(
            std::remove_if(book.unflushed.begin(), book.unflushed.end(),
                           [](const boost::weak_ptr<IManifestDB>& weak) { return weak.expired(); }),
            book.unflushed.end());
        if (m_flush == RecordFlush::WithNextRecord &&
            std::none_of(
                book.unflushed.begin(), book.unflushed.end(),
                [this](const boost::weak_ptr<IManifestDB>& weak) { return weak.lock() == m_manifest; }))
            book.unflushed.push_back(m_manifest);
    }
    InstallLog::Debug(L"Manifest record " + std::to_wstring(record) + L": " + m_name + L" on " +
                      (m_fileName.empty() ? std::wstring(L"the manifest") : m_fileName));
    if (stop.at == record && !stop.before)
        StopAtRecord();
}
