/*
 * Checks the helpers that write a row through IManifestDB and answer it as stored, with a real
 * manifest file behind them. The fixture opens one manifest in a fresh folder, and answered rows
 * are compared as text with all their columns, so a mixed-up field shows. One test has SQLite
 * triggers refuse the inserts to see that a failed call leaves no row, and the last one calls a
 * helper without a manifest.
 */
#include "velmora/manifest/ManifestUtil.h"

#include "support/platform/AssertDeath.h"
#include "support/platform/SqliteFile.h"
#include "support/platform/TempFolder.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/manifest/ManifestTestUtil.h"
#include "velmora/manifest/SqliteManifest.h"

#include <gtest/gtest.h>

namespace
{
using manifesttest::Describe;

class ManifestUtilTest : public ::testing::Test
{
  protected:
    std::string Path() const
    {
        return m_temp.Sub("InstallManifest.sqlite");
    }

    // Must stay declared before m_manifest: the initializer below calls Path(), which needs the
    // folder, and members are destroyed in reverse, so the handle is released before the folder.
    testsupport::TempFolder m_temp;
    boost::shared_ptr<IManifestDB> m_manifest =
        SqliteManifest::GetSqliteManifest(ToWideString(Path()), SqliteManifest::OpenOrCreate, L"iv");
};

TEST_F(ManifestUtilTest, AddAndRetrieveAnswersTheStoredRowWithItsNewId)
{
    // A manifest that could not be opened is an empty pointer, and a member initializer cannot
    // assert, so the tests check it first.
    ASSERT_TRUE(m_manifest);
    const ManifestDUTransaction row{-1, 1700000000, L"Install", L"app-4.0-core-nu,3", L"ann", L"de", 0};
    const ManifestDUTransaction first = ManifestUtil::AddAndRetrieve(m_manifest, row);
    // The same values again must give a second row. A helper that looked its row up by these
    // values would find both.
    const ManifestDUTransaction second = ManifestUtil::AddAndRetrieve(m_manifest, row);
    EXPECT_EQ(
        L"id=1|time=1700000000|installMode=Install|productId=app-4.0-core-nu,3|userName=ann|uiLanguage=de|"
        L"commitState=0",
        Describe(first));
    EXPECT_EQ(2, second.id);

    // A row of wildcards is stored as written and still answered by its own id.
    const ManifestDUTransaction blank = ManifestUtil::AddAndRetrieve(m_manifest, ManifestDUTransaction{});
    EXPECT_EQ(L"id=3|time=-1|installMode=|productId=|userName=|uiLanguage=|commitState=-1", Describe(blank));
}

TEST_F(ManifestUtilTest, AddOrReplaceReusesTheRowOfTheSameDUWhateverItsCase)
{
    ASSERT_TRUE(m_manifest);
    const ManifestHistoryDU row{-1, L"App", L"4.0", L"core", L"nu", L"1.0", L"unused"};
    const ManifestHistoryDU first = ManifestUtil::AddOrReplaceAndRetrieve(m_manifest, row);
    const ManifestHistoryDU again = ManifestUtil::AddOrReplaceAndRetrieve(
        m_manifest, ManifestHistoryDU{-1, L"APP", L"4.0", L"CORE", L"NU", L"1.0", L"unused"});
    // The second call differs only in the case of three components. It must answer id 1 with the
    // spelling stored first, App and not APP.
    EXPECT_EQ(1, first.id);
    EXPECT_EQ(Describe(first), Describe(again)); // the stored row, unchanged
    EXPECT_EQ(1u, m_manifest->GetAllHistoryDUs()->size());

    // Another revision is another row; an empty component matches only an empty one.
    EXPECT_EQ(2, ManifestUtil::AddOrReplaceAndRetrieve(
                     m_manifest, ManifestHistoryDU{-1, L"App", L"4.0", L"core", L"nu", L"1.1", L"unused"})
                     .id);
    // Taken as a wildcard, the empty revision would match the rows with 1.0 and 1.1. The new id 3
    // shows that it is compared as a value.
    EXPECT_EQ(3, ManifestUtil::AddOrReplaceAndRetrieve(
                     m_manifest, ManifestHistoryDU{-1, L"App", L"4.0", L"core", L"nu", L"", L"unused"})
                     .id);
    EXPECT_EQ(3u, m_manifest->GetAllHistoryDUs()->size());
}

TEST_F(ManifestUtilTest, FailureLeavesNoRow)
{
    ASSERT_TRUE(m_manifest);
    // The triggers are added through a second connection, and the open manifest picks them up with
    // its next statement. They fire after the insert, so there is already a row to take back when
    // they abort.
    ASSERT_EQ("", testsupport::SqliteFile(Path()).Exec(
                      "CREATE TRIGGER refuse AFTER INSERT ON history_dus"
                      " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"
                      "CREATE TRIGGER refuse_transaction AFTER INSERT ON transactions"
                      " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"));
    EXPECT_THROW(ManifestUtil::AddOrReplaceAndRetrieve(m_manifest, ManifestHistoryDU{}),
                 ManifestAccessException);
    EXPECT_THROW(ManifestUtil::AddAndRetrieve(m_manifest, ManifestDUTransaction{}), ManifestAccessException);
    EXPECT_TRUE(m_manifest->GetAllHistoryDUs()->empty());
    EXPECT_TRUE(m_manifest->GetAllTransactions()->empty());
}

// GoogleTest runs suites whose names end in DeathTest before the others. No fixture is used, as
// the call gets an empty pointer.
TEST(ManifestUtilDeathTest, NeedsAManifest)
{
    EXPECT_VELMORA_ASSERT(
        ManifestUtil::AddAndRetrieve(boost::shared_ptr<IManifestDB>(), ManifestDUTransaction{}), "manifest");
}
} // namespace
