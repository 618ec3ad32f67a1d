// Every durable step of a manifest, its SQLite files included, failed in turn through
// the file seam: whatever step fails, and wherever the process dies right after, the
// manifest opens again, passes SQLite's integrity check and holds all or none of each
// group of writes.
#include "setuplib/StringConversion.h"
#include "support/platform/ChildProcess.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/SqliteFile.h"
#include "support/platform/TempFolder.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/manifest/SqliteManifest.h"

#include <boost/make_shared.hpp>
#include <cerrno>
#include <gtest/gtest.h>

namespace velmora_test_manifest_crash_safety
{
namespace
{
using Platform::FileOperation;

const wchar_t* const Installiverse = L"iv-crash";

ManifestDURecord DU(const std::wstring& core)
{
    return ManifestDURecord{-1, core, L"4.0", L"core", L"nu", L"1", 1};
}

/// Runs `work` in a child process with the seam failing the chosen step; the child ends
/// right after the work (or the failure), without closing anything, as a crash there
/// would. True when the child reached the step (and ended in time, by its own exit).
template <class Work>
bool FailsInCrashingChild(const std::string& ending, FileOperation kind, int n, int error, Work work)
{
    testsupport::ChildProcess child([&](testsupport::ChildPoint&) {
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        faults->FailCallOn(ending, kind, n, error);
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   faults);
        try
        {
            work();
        }
        catch (const ManifestAccessException&)
        {
        }
        return faults->CallsOn(ending, kind) >= n ? 0 : 3;
    });
    const testsupport::ChildEnd end = child.Wait();
    EXPECT_TRUE(end.ExitedWith(0)) << end.Text() << " (3: the step was never reached)";
    return end.ExitedWith(0);
}

TEST(ManifestCrashSafety, EachFailedStepLeavesAManifestThatOpensWholeWithAllOrNoneOfTheGroup)
{
    enum Phase
    {
        Creation, ///< the manifest is created, then the group written and the file closed
        Group     ///< an existing manifest is opened, the group written and the file closed
    };
    struct Case
    {
        const char* name;
        Phase phase;
        const char* ending; ///< the end of the path of the file the step is on
        FileOperation kind;
        int n;
        int error;
        bool kept; ///< the group was committed before the step
    } cases[] = {
        {"folder flush at creation", Creation, "/InstallData", FileOperation::Flush, 1, EIO, false},
        {"flush of the new file", Creation, ".sqlite-new", FileOperation::Flush, 1, EIO, false},
        {"naming the new file", Creation, ".sqlite-new", FileOperation::Rename, 1, EIO, false},
        // A log's first write is the zeros written ahead of SQLite's own.
        {"write of the schema to the log", Creation, "-wal", FileOperation::Write, 2, ENOSPC, false},
        {"opening the log", Group, "-wal", FileOperation::Open, 1, EMFILE, false},
        {"write of the log's index", Group, "-shm", FileOperation::Write, 1, ENOSPC, false},
        {"write of zeros ahead of the log, disk full", Group, "-wal", FileOperation::Write, 1, ENOSPC, true},
        {"write to the log", Group, "-wal", FileOperation::Write, 2, EIO, false},
        {"write to the log, disk full", Group, "-wal", FileOperation::Write, 3, ENOSPC, false},
        {"sync of the log", Group, "-wal", FileOperation::Flush, 1, EIO, false},
        {"folder flush of the new log", Group, "/InstallData", FileOperation::Flush, 1, EIO, false},
        {"checkpoint write into the file", Group, ".sqlite", FileOperation::Write, 1, EIO, true},
        {"sync of the file at the checkpoint", Group, ".sqlite", FileOperation::Flush, 1, EIO, true},
        {"truncation of the log", Group, "-wal", FileOperation::Truncate, 1, EIO, true},
        {"removal of the log at close", Group, "-wal", FileOperation::Remove, 1, EIO, true},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        const std::string path = temp.Sub("root/InstallData/InstallManifest.sqlite");
        const std::wstring widePath = ToWideString(path);
        if (row.phase == Group)
        {
            const auto before =
                SqliteManifest::GetSqliteManifest(widePath, SqliteManifest::OpenOrCreate, Installiverse);
            ASSERT_TRUE(before);
            before->AddDURecord(DU(L"before"));
            before->Close();
        }

        const bool reached = FailsInCrashingChild(row.ending, row.kind, row.n, row.error, [&] {
            const auto manifest =
                SqliteManifest::GetSqliteManifest(widePath, SqliteManifest::OpenOrCreate, Installiverse);
            if (!manifest)
                return;
            manifest->BeginSavepoint(L"Group");
            manifest->AddDURecord(DU(L"first"));
            manifest->AddProperty(ManifestProperty{L"p", L"v", L"pre-execute", 1});
            manifest->AddDURecord(DU(L"second"));
            manifest->EndSavepoint(L"Group");
            manifest->Close();
        });
        ASSERT_TRUE(reached);

        // The next run opens the manifest as it finds it.
        const auto reopened =
            SqliteManifest::GetSqliteManifest(widePath, SqliteManifest::OpenOrCreate, Installiverse);
        ASSERT_TRUE(reopened);
        std::vector<std::wstring> cores;
        const auto listed = reopened->GetAllDURecords();
        for (const ManifestDURecord& du : *listed)
            cores.push_back(du.coreID);
        const std::size_t properties = reopened->GetAllProperties()->size();
        EXPECT_EQ(Installiverse, reopened->GetInstalliverseId());
        reopened->Close();
        EXPECT_EQ("ok", testsupport::SqliteFile(path).IntegrityCheck());

        std::vector<std::wstring> expectedNone, expectedAll = {L"first", L"second"};
        if (row.phase == Group)
        {
            expectedNone = {L"before"};
            expectedAll.insert(expectedAll.begin(), L"before");
        }
        EXPECT_EQ(row.kept ? expectedAll : expectedNone, cores);
        EXPECT_EQ(row.kept ? 1u : 0u, properties);
    }
}
} // namespace
} // namespace velmora_test_manifest_crash_safety
