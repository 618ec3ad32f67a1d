/*
 * Exercises the guard that makes a group of manifest changes one unit: the outermost release
 * commits and logs a numbered record, inner guards join it, and an exception takes the changes
 * back. Commits are checked through a second SQLite connection, records through the debug log, and
 * flushes through a file system that counts and fails them. For crashes, a forked child kills
 * itself at a chosen record and the parent then reads what survived. Such a child opens its own
 * connection, after the parent has closed the one that created the database.
 */
#include "velmora/transaction/ManifestSavepoint.h"

#include "platform/IFileSystem.h"
#include "setuplib/StringConversion.h"
#include "support/manifest/ManifestRowsBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/SqliteFile.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/manifest/SqliteManifest.h"

#include <boost/make_shared.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
/// The core ids of the DU rows, in the order added.
std::vector<std::wstring> CoreIds(IManifestDB& manifest)
{
    std::vector<std::wstring> cores;
    const auto rows = manifest.GetAllDURecords();
    for (const ManifestDURecord& row : *rows)
        cores.push_back(row.coreID);
    return cores;
}

// The core alone tells the rows apart: "a" becomes the id a-1.0-core-nu,1, and CoreIds reads "a"
// back.
void AddDU(IManifestDB& manifest, const std::wstring& core)
{
    manifest.AddDURecord(testsupport::MakeDURecord(core + L"-1.0-core-nu,1"));
}

/// The record numbers of the "Manifest record N: " lines, in order.
std::vector<int> RecordNumbers(const testsupport::LogCapture& log)
{
    std::vector<int> numbers;
    const std::wstring prefix = L"Manifest record ";
    for (const std::wstring& line : log.Lines(InstallLog::DebugLevel))
        if (line.compare(0, prefix.size(), prefix) == 0)
            numbers.push_back(std::stoi(line.substr(prefix.size())));
    return numbers;
}

class ManifestSavepointTest : public ::testing::Test
{
  protected:
    std::string Path() const
    {
        return m_temp.Sub("root/InstallData/InstallManifest.sqlite");
    }
    boost::shared_ptr<IManifestDB> Open() const
    {
        return SqliteManifest::GetSqliteManifest(ToWideString(Path()), SqliteManifest::OpenOrCreate, L"iv-7");
    }
    /// Read through a connection of its own, which sees only what the manifest committed.
    std::string CommittedDUs() const
    {
        // The count comes back as text, which is why the tests compare it with "0" or "2". The
        // connection is opened anew for each call and gone when the call returns.
        return testsupport::SqliteFile(Path(), testsupport::SqliteFile::ReadOnly)
            .Value("SELECT count(*) FROM du_records");
    }

    // A new fixture is built for each test, so each one starts without a database at Path().
    testsupport::TempFolder m_temp;
};

TEST_F(ManifestSavepointTest, NestedSavepointsOnOneManifestCommitWhenTheOutermostIsReleased)
{
    const auto manifest = Open();
    ASSERT_TRUE(manifest);
    testsupport::LogCapture log;
    {
        // The last argument is the name shown in the record's log line. It is not derived from the
        // manifest: the later guard in this test passes WorkingManifest.sqlite for the same one.
        ManifestSavepoint outer(L"CommitCurrentTransaction", manifest, L"InstallManifest.sqlite");
        AddDU(*manifest, L"a");
        {
            ManifestSavepoint inner(L"UpdateManifest", manifest);
            AddDU(*manifest, L"b");
            inner.Release();
        }
        // Releasing the inner guard only hands its row to the outer one, so the second connection
        // still sees neither row.
        EXPECT_EQ("0", CommittedDUs());
        outer.Release();
        EXPECT_EQ("2", CommittedDUs());
    }
    // Only the outermost release makes a record.
    const std::vector<int> records = RecordNumbers(log);
    // The number is taken from the log and not assumed. The test relies only on the next record
    // being one higher: after 5 comes 6.
    ASSERT_EQ(1u, records.size());
    EXPECT_TRUE(
        log.Contains(InstallLog::DebugLevel, L"Manifest record " + std::to_wstring(records[0]) +
                                                 L": CommitCurrentTransaction on InstallManifest.sqlite"))
        << log.Dump();

    // A guard left without Release ends its savepoint all the same, and counts on.
    {
        ManifestSavepoint plain(L"CacheTargetInstallState", manifest, L"WorkingManifest.sqlite");
        AddDU(*manifest, L"c");
    }
    EXPECT_EQ("3", CommittedDUs());
    EXPECT_EQ((std::vector<int>{records[0], records[0] + 1}), RecordNumbers(log));
}

TEST_F(ManifestSavepointTest, AnExceptionTakesBackItsOperationsRowsOnly)
{
    const auto manifest = Open();
    ASSERT_TRUE(manifest);
    testsupport::LogCapture log;
    {
        ManifestSavepoint outer(L"CommitCurrentTransaction", manifest, L"InstallManifest.sqlite");
        AddDU(*manifest, L"before");
        try
        {
            // This guard is destroyed while the exception leaves the try block, so "half" is taken
            // back before the handler runs and the outer savepoint stays open.
            ManifestSavepoint inner(L"UpdateManifest", manifest);
            AddDU(*manifest, L"half");
            throw ManifestAccessException(L"INSERT ...", L"disk I/O error");
        }
        catch (const ManifestAccessException&)
        {
        }
        AddDU(*manifest, L"after");
        outer.Release();
    }
    EXPECT_EQ((std::vector<std::wstring>{L"before", L"after"}), CoreIds(*manifest));

    // Through the outermost scope, nothing of it stays and no record is made.
    const std::size_t recordsBefore = RecordNumbers(log).size();
    try
    {
        ManifestSavepoint outer(L"RegisterCurrentTransaction", manifest, L"InstallManifest.sqlite");
        AddDU(*manifest, L"doomed");
        // Declared second and so destroyed first: the inner savepoint is rolled back before the
        // outer one that contains it.
        ManifestSavepoint inner(L"CacheProperties", manifest);
        AddDU(*manifest, L"doomed too");
        throw std::runtime_error("the operation failed");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_EQ((std::vector<std::wstring>{L"before", L"after"}), CoreIds(*manifest));
    EXPECT_EQ("2", CommittedDUs());
    EXPECT_EQ(recordsBefore, RecordNumbers(log).size());
    // Rolling back for an exception is normal work and leaves no error line, even though two
    // guards were involved.
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
}

TEST_F(ManifestSavepointTest, AFailureAtTheEndIsReportedByReleaseAndLoggedByTheDestructor)
{
    const auto manifest = Open();
    ASSERT_TRUE(manifest);
    {
        ManifestSavepoint savepoint(L"UpdateManifest", manifest);
        manifest->EndSavepoint(L"UpdateManifest"); // ended behind the guard's back
        // The savepoint is already gone, so ending it a second time fails, and Release passes that
        // on to its caller.
        EXPECT_THROW(savepoint.Release(), ManifestAccessException);
    }
    testsupport::LogCapture log;
    {
        // Without a call to Release the destructor has to end the savepoint. It logs the failure,
        // because an exception leaving a destructor would by default terminate the program.
        ManifestSavepoint savepoint(L"UpdateManifest", manifest);
        manifest->EndSavepoint(L"UpdateManifest");
    }
    EXPECT_TRUE(
        log.Contains(InstallLog::ErrorLevel, L"Could not release the manifest savepoint UpdateManifest"))
        << log.Dump();
    log.Clear();
    try
    {
        ManifestSavepoint savepoint(L"UpdateManifest", manifest);
        manifest->EndSavepoint(L"UpdateManifest");
        // With an exception under way the destructor rolls back and does not release, as the other
        // log text shows. The runtime_error must still reach the handler, which a second exception
        // would prevent.
        throw std::runtime_error("the operation failed");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_TRUE(
        log.Contains(InstallLog::ErrorLevel, L"Could not roll back the manifest savepoint UpdateManifest"))
        << log.Dump();

    // The guards' bookkeeping is whole again: a new outermost savepoint commits.
    {
        // If a failed guard above still counted as open, this one would be taken for an inner
        // savepoint and its row would stay uncommitted.
        ManifestSavepoint savepoint(L"CacheTargetInstallState", manifest);
        AddDU(*manifest, L"a");
        savepoint.Release();
    }
    EXPECT_EQ("1", CommittedDUs());
}

TEST_F(ManifestSavepointTest, AFlushedRecordFlushesTheOtherManifestsUnflushedRecordFirst)
{
    const auto working =
        SqliteManifest::GetSqliteManifest(ToWideString(m_temp.Sub("root/InstallData/WorkingManifest.sqlite")),
                                          SqliteManifest::OpenOrCreate, L"iv-7");
    const auto current = Open();
    ASSERT_TRUE(working && current);
    // A new log's first frames flush its header, whatever the record asks: the log
    // watched here has one.
    {
        ManifestSavepoint savepoint(L"CacheTargetInstallState", working, L"WorkingManifest.sqlite");
        AddDU(*working, L"first");
        savepoint.Release();
    }
    const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
    testsupport::ScopedOverride seam(Platform::SetFileSystem, faults);
    // The flushes of the record "first" came before this and are not in the counts below.
    faults->Watch("WorkingManifest.sqlite-wal");
    const auto workingFlushes = [&] {
        return faults->CallsOn("WorkingManifest.sqlite-wal", Platform::FileOperation::Flush);
    };
    // Commits a record whose flush is put off: it is in the working manifest's log but waits for
    // the next flushed record to bring it to disk.
    const auto finishStep = [&](const std::wstring& core) {
        ManifestSavepoint savepoint(L"CommitCurrentTransactionElement", working, L"WorkingManifest.sqlite",
                                    RecordFlush::WithNextRecord);
        AddDU(*working, core);
        savepoint.Release();
    };

    finishStep(L"step");
    EXPECT_EQ(0, workingFlushes());

    // The current manifest's record cannot reach the disk before the step it follows: when
    // the working manifest cannot be flushed, it is not made.
    faults->FailCallOn("WorkingManifest.sqlite-wal", Platform::FileOperation::Flush, 1, EIO);
    EXPECT_THROW(
        {
            ManifestSavepoint savepoint(L"UpdateDUProperties", current, L"InstallManifest.sqlite");
            AddDU(*current, L"kept");
            savepoint.Release();
        },
        ManifestAccessException);
    EXPECT_EQ("0", CommittedDUs());
    {
        // The same record again: the step still waits after the failed flush, so the working log
        // is flushed once more before this record is made.
        ManifestSavepoint savepoint(L"UpdateDUProperties", current, L"InstallManifest.sqlite");
        AddDU(*current, L"kept");
        savepoint.Release();
    }
    EXPECT_EQ("1", CommittedDUs());
    // The failed flush counts as a call, so the two are the failure and the repeat that worked.
    EXPECT_EQ(2, workingFlushes());

    // Nothing waits now: the next record flushes nothing of the working manifest, and a
    // flushed record of the working manifest flushes its own log once.
    {
        ManifestSavepoint savepoint(L"CommitCurrentTransaction", current, L"InstallManifest.sqlite");
        AddDU(*current, L"committed");
        savepoint.Release();
    }
    EXPECT_EQ(2, workingFlushes());
    // Makes a record wait again, this time to be picked up by a flushed record of the same
    // manifest.
    finishStep(L"next");
    {
        ManifestSavepoint savepoint(L"RegisterCurrentTransactionElement", working, L"WorkingManifest.sqlite");
        AddDU(*working, L"started");
        savepoint.Release();
    }
    // One more flush and not two: "next" and "started" are in the same log, so a single flush
    // covers both.
    EXPECT_EQ(3, workingFlushes());
    {
        ManifestSavepoint savepoint(L"AbandonCurrentTransaction", current, L"InstallManifest.sqlite");
        AddDU(*current, L"abandoned");
        savepoint.Release();
    }
    // The working manifest's own flush has settled the waiting record, so the current manifest
    // finds nothing left to flush there.
    EXPECT_EQ(3, workingFlushes());
}

TEST_F(ManifestSavepointTest, ReleasingTwiceIsABug)
{
    const auto manifest = Open();
    ASSERT_TRUE(manifest);
    // The failed assertion ends a forked child, so the test process lives on to check the second
    // case.
    testsupport::ForkedDeathTests fork;
    EXPECT_VELMORA_ASSERT(
        {
            ManifestSavepoint savepoint(L"UpdateManifest", manifest);
            savepoint.Release();
            savepoint.Release();
        },
        "!m_ended");
    // The manifest is checked in the constructor already, so no release is needed to hit the
    // assertion.
    EXPECT_VELMORA_ASSERT(ManifestSavepoint(L"UpdateManifest", boost::shared_ptr<IManifestDB>()), "manifest");
}

/// Runs three records in a child that stops itself where VELMORA_TEST_STOP_AT_RECORD
/// says, and answers how the child ended (its wait status), or -1 when it hung.
int RunThreeRecordsInAChild(const std::string& path, const char* stopAt)
{
    // The child opens its own connection below, because an SQLite connection must not be carried
    // across a fork. Callers therefore close theirs first.
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
    {
        // Set after the fork, so the parent's environment stays as it was and one stop point
        // cannot reach the next child.
        setenv("VELMORA_TEST_STOP_AT_RECORD", stopAt, 1);
        const auto own = SqliteManifest::GetSqliteManifest(ToWideString(path), SqliteManifest::OpenExisting,
                                                           std::wstring());
        // The exit codes tell the endings apart: 2 when the manifest did not open, 3 when all
        // three records were made. _exit skips the exit handlers and static destructors copied
        // from the parent.
        if (!own)
            _exit(2);
        // Each record holds two rows, so a record that was only half kept would show up as a
        // single row.
        for (const wchar_t* core : {L"one", L"two", L"three"})
        {
            ManifestSavepoint savepoint(std::wstring(L"Record ") + core, own, L"InstallManifest.sqlite");
            AddDU(*own, core);
            AddDU(*own, std::wstring(core) + L" again");
            savepoint.Release();
        }
        _exit(3);
    }
    // A watchdog: a child that neither dies nor ends within a minute fails the test.
    int status = 0;
    return testsupport::WaitForChild(child, status) ? status : -1;
}

TEST_F(ManifestSavepointTest, AChildStopsAtTheRecordTheTestNames)
{
    struct Row
    {
        // A bare number stops the child once that record is committed; ":before" stops it when the
        // rows are added but not yet committed. So "2" keeps both rows of "two", while "2:before"
        // keeps only those of "one".
        const char* stopAt;
        std::vector<std::wstring> survivors;
    } rows[] = {
        {"2", {L"one", L"one again", L"two", L"two again"}},
        {"2:before", {L"one", L"one again"}},
        {"1:before", {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.stopAt);
        // A database of its own for each row, so survivors of an earlier child cannot be mistaken
        // for this one's.
        testsupport::TempFolder temp;
        const std::string path = temp.Sub("root/InstallData/InstallManifest.sqlite");
        {
            const auto created =
                SqliteManifest::GetSqliteManifest(ToWideString(path), SqliteManifest::OpenOrCreate, L"iv-7");
            ASSERT_TRUE(created);
            created->Close();
        }

        const int status = RunThreeRecordsInAChild(path, row.stopAt);
        // SIGKILL cannot be caught, so no guard's destructor and no close runs in the child, and
        // the files stay as the kill left them. An ordinary exit would mean that the stop point
        // was missed.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        // Looked at before the manifest is opened again, so that opening it cannot change what is
        // checked.
        EXPECT_EQ("ok", testsupport::SqliteFile(path, testsupport::SqliteFile::ReadOnly).IntegrityCheck());
        const auto reopened = SqliteManifest::GetSqliteManifest(ToWideString(path),
                                                                SqliteManifest::OpenExisting, std::wstring());
        ASSERT_TRUE(reopened);
        EXPECT_EQ(row.survivors, CoreIds(*reopened));
        reopened->Close();
    }
}

TEST_F(ManifestSavepointTest, AStopPointThatNamesNoRecordIsIgnored)
{
    testsupport::TempFolder temp;
    const std::string path = temp.Sub("root/InstallData/InstallManifest.sqlite");
    {
        const auto created =
            SqliteManifest::GetSqliteManifest(ToWideString(path), SqliteManifest::OpenOrCreate, L"iv-7");
        ASSERT_TRUE(created);
        created->Close();
    }
    // In turn: nothing at all, a number below the first record, a word, an unknown suffix, a
    // negative number, and one too large for 32 bits. The children share one database and its rows
    // pile up, which does no harm as only the exit code is checked.
    for (const char* stopAt : {"", "0", "two", "2:after", "-1", "99999999999"})
    {
        SCOPED_TRACE(stopAt);
        const int status = RunThreeRecordsInAChild(path, stopAt);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        // 3 is reached only after the third release, so the child ran past every record without
        // stopping.
        EXPECT_EQ(3, WEXITSTATUS(status));
    }
}
} // namespace
