/*
 * Checks that a manifest database can be copied to a second path while it is in use, and that a
 * failed copy does no harm. The tests write rows through a SqliteManifest handle, call
 * BackupManifest, and then read the copy through a read-only SQLite connection of its own, so the
 * result is judged by what the copied file holds. A FaultyFileSystem, put in place by a
 * ScopedOverride around the call, counts the file operations or makes one of them fail. Both tests
 * create the logs folder themselves before the first copy.
 */
#include "velmora/manifest/ManifestBackup.h"

#include "platform/IFileSystem.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/SqliteFile.h"
#include "support/platform/TempFolder.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/manifest/ManifestTestUtil.h"
#include "velmora/manifest/SqliteManifest.h"

#include <Poco/File.h>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <gtest/gtest.h>

namespace
{
using manifesttest::FileMode;
using testsupport::Exists;

ManifestDURecord DU(const std::wstring& core)
{
    return ManifestDURecord{-1, core, L"4.0", L"core", L"nu", L"1", 1};
}

// Looks for the copy under its temporary name, for that file's SQLite side files, and for side
// files of the finished copy. An empty result means that none of these five names exists.
std::vector<std::string> ScratchFiles(const std::string& copy)
{
    std::vector<std::string> left;
    for (const char* suffix : {"-new", "-new-journal", "-new-wal", "-wal", "-journal"})
        if (Exists(copy + suffix))
            left.push_back(copy + suffix);
    return left;
}

class ManifestBackupTest : public ::testing::Test
{
  protected:
    std::string Manifest() const
    {
        return m_temp.Sub("root/InstallData/InstallManifest.sqlite");
    }
    std::string Copy() const
    {
        return m_temp.Sub("logs/InstallManifest.sqlite");
    }
    // Opens the copy anew on each call, so the answer belongs to the file that has the name now,
    // also after a later copy replaced it. Ordering by id gives the order in which the rows were
    // added.
    std::vector<std::string> CopiedCores() const
    {
        return testsupport::SqliteFile(Copy(), testsupport::SqliteFile::ReadOnly)
            .Column("SELECT coreID FROM du_records ORDER BY id");
    }

    testsupport::TempFolder m_temp;
};

TEST_F(ManifestBackupTest, CopiesEveryCommittedRowAlsoWhileTheyAreOnlyInTheLog)
{
    Poco::File(m_temp.Sub("logs")).createDirectories();
    // The handle stays open through the whole test. A close would move the rows from the log into
    // the file, and the copy would no longer be taken from a manifest in use.
    const auto manifest =
        SqliteManifest::GetSqliteManifest(ToWideString(Manifest()), SqliteManifest::OpenOrCreate, L"iv");
    ASSERT_TRUE(manifest);
    manifest->AddDURecord(DU(L"app"));
    manifest->AddDURecord(DU(L"lib"));
    // Guards the setup: had the rows already reached the main file, a plain copy of that file
    // would pass as well.
    ASSERT_GT(Poco::File(Manifest() + "-wal").getSize(), 0u) << "the rows should still be in the log";

    {
        // No fault is set here, the object only counts. It goes in after the rows were added, so
        // their flushes are not part of the expected 1.
        const auto counter = boost::make_shared<testsupport::FaultyFileSystem>();
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   counter);
        BackupManifest(ToWideString(Manifest()), ToWideString(Copy()));
        EXPECT_EQ(1, counter->Calls(Platform::FileOperation::Flush)) << "the finished copy alone";
    }
    {
        testsupport::SqliteFile copy(Copy(), testsupport::SqliteFile::ReadOnly);
        EXPECT_EQ("ok", copy.IntegrityCheck());
        // The journal mode WAL is recorded in the database file itself. A copy still marked so
        // would want its own log and index files beside it when opened.
        EXPECT_EQ(std::vector<std::string>{"delete"}, copy.Column("PRAGMA journal_mode"));
    }
    EXPECT_EQ((std::vector<std::string>{"app", "lib"}), CopiedCores());
    EXPECT_EQ(0600, FileMode(Copy()));
    EXPECT_TRUE(ScratchFiles(Copy()).empty());

    SCOPED_TRACE("a later copy replaces the earlier one");
    manifest->AddDURecord(DU(L"tool"));
    BackupManifest(ToWideString(Manifest()), ToWideString(Copy()));
    EXPECT_EQ((std::vector<std::string>{"app", "lib", "tool"}), CopiedCores());
    EXPECT_EQ(3u, manifest->GetAllDURecords()->size()) << "the manifest itself goes on working";
}

TEST_F(ManifestBackupTest, AFailedCopyLeavesTheEarlierCopyAndNoScratchFile)
{
    {
        const auto manifest =
            SqliteManifest::GetSqliteManifest(ToWideString(Manifest()), SqliteManifest::OpenOrCreate, L"iv");
        ASSERT_TRUE(manifest);
        manifest->AddDURecord(DU(L"app"));
        Poco::File(m_temp.Sub("logs")).createDirectories();
        BackupManifest(ToWideString(Manifest()), ToWideString(Copy()));
        // Added after the good copy, so manifest and copy now differ. A copy replaced in spite of
        // a failure would show lib too.
        manifest->AddDURecord(DU(L"lib"));
    }
    struct Row
    {
        const char* name;
        std::string manifest;
        /// The step failed (Link is never taken: nothing fails).
        Platform::FileOperation failing;
        std::string reason;
        /// The ending of the path the step fails on; empty for the first call anywhere.
        std::string on;
    };
    // The rows run in turn against the same earlier copy, so each one must leave it intact for the
    // next.
    const Row rows[] = {
        {"no manifest", m_temp.Sub("elsewhere/InstallManifest.sqlite"), Platform::FileOperation::Link,
         "cannot open the manifest", ""},
        {"the scratch copy cannot be made", Manifest(), Platform::FileOperation::Open,
         "No space left on device", ""},
        {"the rename fails", Manifest(), Platform::FileOperation::Rename, "No space left on device", ""},
        {"the copy's flush fails", Manifest(), Platform::FileOperation::Flush, "cannot flush", "-new"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        // Without an ending the first call of that kind fails, whatever its path. The flush row
        // names "-new" to hit the scratch copy and no other file.
        if (row.on.empty())
            faults->FailCall(row.failing, 1, ENOSPC);
        else
            faults->FailCallOn(row.on, row.failing, 1, ENOSPC);
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   faults);
        try
        {
            BackupManifest(ToWideString(row.manifest), ToWideString(Copy()));
            ADD_FAILURE() << "no exception";
        }
        catch (const ManifestAccessException& exception)
        {
            EXPECT_NE(std::wstring::npos, exception.getStatement().find(ToWideString(Copy())));
            // For the open and the rename the reason is the system's own text for ENOSPC; the
            // other rows expect a wording that tells which step failed.
            EXPECT_NE(std::wstring::npos, exception.getErrorMessage().find(ToWideString(row.reason)))
                << ToUtf8String(exception.getErrorMessage());
        }
        EXPECT_EQ(std::vector<std::string>{"app"}, CopiedCores());
        EXPECT_TRUE(ScratchFiles(Copy()).empty());
    }
    EXPECT_FALSE(Exists(m_temp.Sub("elsewhere/InstallManifest.sqlite"))) << "a manifest is never created";
}
} // namespace
