/*
 * Checks the SQLite manifest through its public interface, against real files in temporary
 * folders. Most tests open a handle, write rows and compare the listed rows as text; where the
 * file itself matters, they look at it from outside, through a second SQLite connection, its raw
 * bytes, its mode or its side files. Faults come from triggers that refuse a write, from a file
 * system that fails a chosen flush, and from child processes killed at a chosen point. Several
 * tests rely on a closed handle opening its file again at the next call, and on handles of one
 * file sharing a connection and its savepoints.
 */
#include "velmora/manifest/SqliteManifest.h"

#include "platform/IFileSystem.h"
#include "support/platform/ChildProcess.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/SqliteFile.h"
#include "support/platform/TempFolder.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/manifest/ManifestTestUtil.h"

#include <Poco/File.h>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora_test_sqlite_manifest
{
namespace
{
using manifesttest::Describe;
using manifesttest::FileMode;
using manifesttest::RowIds;
using testsupport::Exists;

// The id that the fixture's manifests are created with. Reading it back from a manifest opened
// with another id shows that the stored one wins.
const wchar_t* const Installiverse = L"iv-7";

// Builds rows as well as patterns. The id -1 leaves numbering to the manifest when a row is added;
// in a pattern, an empty revision and installed -1 match any value, while version, locale and
// object model stay fixed.
ManifestDURecord DU(const std::wstring& core, const std::wstring& revision, std::int32_t installed = 1)
{
    return ManifestDURecord{-1, core, L"4.0", L"core", L"nu", revision, installed};
}

class SqliteManifestTest : public ::testing::Test
{
  protected:
    std::string Path() const
    {
        return m_temp.Sub("root/InstallData/InstallManifest.sqlite");
    }
    // Answers an empty pointer when the manifest is refused. With the default arguments, the first
    // call in a test creates the file and a later one opens it.
    boost::shared_ptr<IManifestDB> Open(SqliteManifest::ManifestOpenType type = SqliteManifest::OpenOrCreate,
                                        const std::wstring& id = Installiverse) const
    {
        return SqliteManifest::GetSqliteManifest(ToWideString(Path()), type, id);
    }

    testsupport::TempFolder m_temp;
};

TEST_F(SqliteManifestTest, OpenTypesCreateOnlyWhenAskedAndRefuseWhatIsNoManifest)
{
    // What lies at the manifest's path before the open under test.
    enum Before
    {
        Missing,
        Manifest,
        EmptyFile,
        TextFile,
        OtherDatabase,
        ForeignDatabaseOfOurVersion,
        ManifestWithoutItsId
    };
    // For a row that must be refused, id is null and is never read, as the checks of the opened
    // manifest are skipped.
    struct Row
    {
        const char* name;
        Before before;
        SqliteManifest::ManifestOpenType type;
        bool opens;
        const wchar_t* id; // the id the opened manifest answers
    } rows[] = {
        {"missing, type 0", Missing, SqliteManifest::OpenExisting, false, nullptr},
        {"missing, type 1", Missing, SqliteManifest::OpenOrCreate, true, L"iv-new"},
        {"manifest, type 0", Manifest, SqliteManifest::OpenExisting, true, Installiverse},
        {"manifest, type 1 with another id", Manifest, SqliteManifest::OpenOrCreate, true, Installiverse},
        {"empty file, type 0", EmptyFile, SqliteManifest::OpenExisting, false, nullptr},
        {"empty file, type 1", EmptyFile, SqliteManifest::OpenOrCreate, true, L"iv-new"},
        {"text file, type 0", TextFile, SqliteManifest::OpenExisting, false, nullptr},
        {"text file, type 1", TextFile, SqliteManifest::OpenOrCreate, false, nullptr},
        {"other database, type 1", OtherDatabase, SqliteManifest::OpenOrCreate, false, nullptr},
        {"foreign database of our version, type 0", ForeignDatabaseOfOurVersion, SqliteManifest::OpenExisting,
         false, nullptr},
        {"foreign database of our version, type 1", ForeignDatabaseOfOurVersion, SqliteManifest::OpenOrCreate,
         false, nullptr},
        {"manifest without its id, type 0", ManifestWithoutItsId, SqliteManifest::OpenExisting, false,
         nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A folder of its own for each row, so that no file of an earlier row is found.
        testsupport::TempFolder temp;
        const std::string path = temp.Sub("root/InstallData/InstallManifest.sqlite");
        switch (row.before)
        {
        case Missing:
            break;
        case Manifest:
            // Closed at once, so the open under test starts from the file and not from a
            // connection that still exists.
            SqliteManifest::GetSqliteManifest(ToWideString(path), SqliteManifest::OpenOrCreate, Installiverse)
                ->Close();
            break;
        case EmptyFile:
            // To SQLite a file of length zero is a valid empty database. That is why type 1 can
            // complete it into a manifest, while type 0 must refuse it.
            temp.WriteFile("root/InstallData/InstallManifest.sqlite", "");
            break;
        case TextFile:
            temp.WriteFile("root/InstallData/InstallManifest.sqlite", "not a database, just text\n");
            break;
        case OtherDatabase:
            temp.WriteFile("root/InstallData/InstallManifest.sqlite", "");
            // The table turns the empty file into a real database, so the refusal cannot come from
            // an unreadable header as it can for the text file.
            ASSERT_EQ("", testsupport::SqliteFile(path).Exec("CREATE TABLE unrelated (x)"));
            break;
        case ForeignDatabaseOfOurVersion:
            temp.WriteFile("root/InstallData/InstallManifest.sqlite", "");
            // With the version number of a real manifest, the number alone does not tell this file
            // apart. It has to be refused for its contents.
            ASSERT_EQ("", testsupport::SqliteFile(path).Exec(
                              "CREATE TABLE unrelated (x); PRAGMA user_version = 1"));
            break;
        case ManifestWithoutItsId:
            SqliteManifest::GetSqliteManifest(ToWideString(path), SqliteManifest::OpenOrCreate, Installiverse)
                ->Close();
            // Removes only the stored id; the tables and the version stay, so this file looks like
            // a manifest until its id is asked for.
            ASSERT_EQ("", testsupport::SqliteFile(path).Exec("DELETE FROM manifest_info"));
            break;
        }
        const std::string before = testsupport::ReadFile(path);

        // Capturing starts after the setup, so the lines counted below come from the open under
        // test and the calls after it.
        testsupport::LogCapture log;
        // The id passed differs from the one that existing manifests were created with. The answer
        // therefore tells a new manifest, iv-new, from one that kept its own, iv-7.
        const auto manifest = SqliteManifest::GetSqliteManifest(ToWideString(path), row.type, L"iv-new");
        ASSERT_EQ(row.opens, static_cast<bool>(manifest));
        if (row.opens)
        {
            EXPECT_EQ(row.id, manifest->GetInstalliverseId());
            // A manifest that already has the latest schema counts as converted: the call answers
            // true and logs no error.
            EXPECT_TRUE(manifest->ConvertToLatestSchema());
            EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
            // An empty file completed here is private like a file the library creates.
            if (row.before == Missing || row.before == EmptyFile)
            {
                EXPECT_EQ(0600, FileMode(path));
                // The log is looked at while the manifest is open, because closing the last
                // connection removes it.
                EXPECT_EQ(0600, FileMode(path + "-wal"));
            }
            continue;
        }
        // A refusal is reported by the empty pointer and exactly one error line that names the
        // path, not by an exception.
        ASSERT_EQ(1u, log.Lines(InstallLog::ErrorLevel).size()) << log.Dump();
        EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, ToWideString(path)));
        // A refused open neither creates a missing file nor removes one that is there.
        EXPECT_EQ(row.before != Missing, Exists(path));
        if (row.before == TextFile)
        {
            EXPECT_EQ(before, testsupport::ReadFile(path));
        }
    }

    testsupport::LogCapture log;
    EXPECT_FALSE(SqliteManifest::GetSqliteManifest(L"", SqliteManifest::OpenOrCreate, Installiverse));
    EXPECT_EQ(1u, log.Lines(InstallLog::ErrorLevel).size());
}

// A manifest path is data from outside; a soft link there must not lead SQLite to a
// device, a pipe or a folder, beside which it would write its log files.
TEST_F(SqliteManifestTest, RefusesAnythingButARegularFileBehindTheManifestPath)
{
    testsupport::TempFolder temp;
    Poco::File(temp.Sub("root/InstallData")).createDirectories();
    // A plain open of a pipe for reading blocks until a writer comes, so an implementation that
    // opened the path first and checked it afterwards could hang here.
    ASSERT_EQ(0, mkfifo(temp.Sub("pipe").c_str(), 0600));
    Poco::File(temp.Sub("folder")).createDirectories();
    // SQLite names its side files after the database, so these would land outside the temporary
    // folder. Their presence is noted before the first open and must be the same at the end.
    const std::string beside[] = {"/dev/null-journal", "/dev/null-wal", "/dev/null-shm"};
    std::vector<bool> besideBefore;
    for (const std::string& path : beside)
        besideBefore.push_back(Exists(path));

    const std::string path = temp.Sub("root/InstallData/InstallManifest.sqlite");
    for (const std::string& target : {std::string("/dev/null"), temp.Sub("pipe"), temp.Sub("folder")})
    {
        for (const auto type : {SqliteManifest::OpenExisting, SqliteManifest::OpenOrCreate})
        {
            SCOPED_TRACE(target + (type == SqliteManifest::OpenExisting ? ", type 0" : ", type 1"));
            // Removes the link of the previous turn and not its target. In the first turn there is
            // nothing to remove, and the failure is ignored.
            unlink(path.c_str());
            ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
            testsupport::LogCapture log;
            EXPECT_FALSE(SqliteManifest::GetSqliteManifest(ToWideString(path), type, Installiverse));
            EXPECT_EQ(1u, log.Lines(InstallLog::ErrorLevel).size()) << log.Dump();
            // The reason is checked too, as an open that SQLite itself turned down would also give
            // an empty pointer.
            EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"not a regular file")) << log.Dump();
            for (const char* suffix : {"-journal", "-wal", "-shm"})
            {
                // Side files may be named after the link or after the path it leads to, so both
                // places are checked.
                EXPECT_FALSE(Exists(path + suffix));
                EXPECT_FALSE(Exists(target + suffix));
            }
        }
    }
    for (std::size_t i = 0; i < sizeof(beside) / sizeof(beside[0]); ++i)
        EXPECT_EQ(besideBefore[i], Exists(beside[i])) << beside[i];
}

TEST_F(SqliteManifestTest, CreatedFileAndItsLogAreOwnerOnly)
{
    const auto manifest = Open();
    ASSERT_TRUE(manifest);
    // Writes a row first, so that the log and its index are in use when their modes are read.
    manifest->AddProperty(ManifestProperty{L"secret", L"value", L"pre-execute", 1});
    EXPECT_EQ(0600, FileMode(Path()));
    EXPECT_EQ(0600, FileMode(Path() + "-wal"));
    EXPECT_EQ(0600, FileMode(Path() + "-shm"));
}

// Every operation reaches its own table: each row type is added, found, updated and
// deleted through the operations the interface has for it.
TEST_F(SqliteManifestTest, EveryRowTypeRoundTripsThroughItsOperations)
{
    const auto m = Open();
    ASSERT_TRUE(m);

    m->AddDURecord(DU(L"app", L"1"));
    // The first argument is a pattern, the second the new content. With installed -1 the pattern
    // matches the row whatever its flag, and the flag goes from 1 to 0.
    m->UpdateDURecord(DU(L"app", L"1", -1), DU(L"app", L"1", 0));
    EXPECT_EQ(
        std::vector<std::wstring>{
            L"id=1|coreID=app|version=4.0|locale=core|objectModel=nu|revision=1|installed=0"},
        Describe(m->GetAllDURecords()));
    // The empty revision matches the stored 1, and the 0 finds the flag just written.
    EXPECT_EQ(1u, m->FindDURecords(DU(L"app", L"", 0))->size());

    m->AddInstallEntry(
        ManifestEntryRecord{-1, L"app-4.0-core-nu", L"Product", L"app-4.0-core-nu", L"", L"App"});
    // A default-constructed record consists of wildcards and so matches the one entry. The -1 in
    // the new content does not reach the row, which keeps id 1.
    m->UpdateInstallEntry(ManifestEntryRecord{}, ManifestEntryRecord{-1, L"app-4.0-core-nu", L"Product",
                                                                     L"app-4.0-core-nu", L"", L"App Suite"});
    EXPECT_EQ(
        std::vector<std::wstring>{L"id=1|entryId=app-4.0-core-nu|entryType=Product|productDUId=app-4.0-core-"
                                  L"nu|oem=|displayName=App Suite"},
        Describe(m->GetAllInstallEntries()));
    // Here the id alone selects the row; the empty texts match anything.
    EXPECT_EQ(1u, m->FindInstallEntries(ManifestEntryRecord{1, L"", L"", L"", L"", L""})->size());

    m->AddInstallEntryPrime(ManifestEntryPrimeRecord{1, 2});
    // The wildcard -1 for the state finds the row written with 2, which then holds 1.
    m->UpdateInstallEntryPrime(ManifestEntryPrimeRecord{1, -1}, ManifestEntryPrimeRecord{1, 1});
    EXPECT_EQ(std::vector<std::wstring>{L"entryRowId=1|state=1"},
              Describe(m->FindInstallEntryPrimes(ManifestEntryPrimeRecord{})));

    m->AddInstance(ManifestInstanceRecord{-1, L"main", L"app-4.0-core-nu"});
    EXPECT_EQ(std::vector<std::wstring>{L"id=1|instanceId=main|entryId=app-4.0-core-nu"},
              Describe(m->FindInstances(ManifestInstanceRecord{})));

    // The instance reference is only written here and deleted further down; its content is not
    // read back in this test.
    m->AddIeInstanceRef(ManifestIeInstanceRefRecord{1, 1});
    m->AddIeDuRef(ManifestIeDuRefRecord{1, 1});
    EXPECT_EQ(std::vector<std::wstring>{L"entryRowId=1|duRowId=1"},
              Describe(m->FindIeDuRefs(ManifestIeDuRefRecord{})));

    // The transaction row with id 1 is put in later and a history row never is, so the test also
    // depends on these ids not being enforced as references.
    m->AddDUAction(ManifestDUAction{1, 1, L"Install"});
    EXPECT_EQ(std::vector<std::wstring>{L"transactionId=1|historyDuId=1|action=Install"},
              Describe(m->GetAllDUActions()));

    m->AddTransactionElement(ManifestTransactionElement{L"0-1", 1, 1, 0, 1});
    // The pattern leaves only the last field open. Of the written values just done changes, from 0
    // to 1.
    m->UpdateTransactionElement(ManifestTransactionElement{L"0-1", 1, 1, 0, -1},
                                ManifestTransactionElement{L"0-1", 1, 1, 1, 1});
    EXPECT_EQ(std::vector<std::wstring>{L"position=0-1|isInstall=1|isForward=1|done=1|reserved=1"},
              Describe(m->GetAllTransactionElements()));

    m->AddProperty(ManifestProperty{L"core-4.0-core$Dir", L"/opt", L"pre-execute", 1});
    EXPECT_EQ(
        std::vector<std::wstring>{L"name=core-4.0-core$Dir|value=/opt|category=pre-execute|isInstall=1"},
        Describe(m->GetAllProperties()));

    m->AddDUProperty(ManifestDUProperty{L"core-4.0-core", L"Dir", L"/opt"});
    // The empty value in the pattern matches /opt. The new row has to repeat the DU id and the
    // name, because an update writes the whole row.
    m->UpdateDUProperty(ManifestDUProperty{L"core-4.0-core", L"Dir", L""},
                        ManifestDUProperty{L"core-4.0-core", L"Dir", L"/srv"});
    EXPECT_EQ(std::vector<std::wstring>{L"duId=core-4.0-core|name=Dir|value=/srv"},
              Describe(m->FindDUProperties(ManifestDUProperty{L"core-4.0-core", L"", L""})));
    EXPECT_EQ(1u, m->GetAllDUProperties()->size());

    // The transaction table is written through ManifestUtil; here only read, updated
    // and deleted, after a row is put in behind the library's back.
    ASSERT_EQ("",
              testsupport::SqliteFile(Path()).Exec(
                  "INSERT INTO transactions (time, installMode, productId, userName, uiLanguage, commitState)"
                  " VALUES (5, 'Install', 'app-4.0-core-nu,1', 'ann', 'en', 0)"));
    // The pattern picks the row by id alone. The new content repeats the inserted values, as each
    // column but the id is written, and sets commitState from 0 to 1.
    m->UpdateTransaction(ManifestDUTransaction{1, -1, L"", L"", L"", L"", -1},
                         ManifestDUTransaction{-1, 5, L"Install", L"app-4.0-core-nu,1", L"ann", L"en", 1});
    EXPECT_EQ(
        std::vector<std::wstring>{L"id=1|time=5|installMode=Install|productId=app-4.0-core-nu,1|userName=ann|"
                                  L"uiLanguage=en|commitState=1"},
        Describe(m->FindTransactions(ManifestDUTransaction{})));
    EXPECT_EQ(1u, m->GetAllTransactions()->size());
    // Nothing above writes a history row, so one found here would mean that another operation had
    // reached the wrong table.
    EXPECT_TRUE(m->GetAllHistoryDUs()->empty());

    // Patterns made only of wildcards, so each call empties its table. The checks wait until all
    // deletes are done.
    m->DeleteDURecords(ManifestDURecord{});
    m->DeleteInstallEntry(ManifestEntryRecord{});
    m->DeleteInstallEntryPrime(ManifestEntryPrimeRecord{});
    m->DeleteInstances(ManifestInstanceRecord{});
    m->DeleteIeInstanceRef(ManifestIeInstanceRefRecord{});
    m->DeleteIeDuRef(ManifestIeDuRefRecord{});
    m->DeleteDUActions(ManifestDUAction{});
    m->DeleteTransaction(ManifestDUTransaction{});
    m->DeleteDUProperties(ManifestDUProperty{});
    EXPECT_TRUE(m->GetAllDURecords()->empty());
    EXPECT_TRUE(m->GetAllInstallEntries()->empty());
    EXPECT_TRUE(m->FindInstallEntryPrimes(ManifestEntryPrimeRecord{})->empty());
    EXPECT_TRUE(m->FindInstances(ManifestInstanceRecord{})->empty());
    EXPECT_TRUE(m->FindIeDuRefs(ManifestIeDuRefRecord{})->empty());
    EXPECT_TRUE(m->GetAllDUActions()->empty());
    EXPECT_TRUE(m->GetAllTransactions()->empty());
    EXPECT_TRUE(m->GetAllDUProperties()->empty());
    // Properties and transaction elements have no delete: Clear empties them.
    m->Clear();
    EXPECT_TRUE(m->GetAllProperties()->empty());
    EXPECT_TRUE(m->GetAllTransactionElements()->empty());
}

TEST_F(SqliteManifestTest, PatternsTreatMinusOneAndEmptyAsAnyAndDUComponentsIgnoringCase)
{
    const auto m = Open();
    // The rows below differ in case on purpose: App and app, NU and nu, and two property names,
    // Dir and dir.
    ASSERT_TRUE(m);
    m->AddDURecord(ManifestDURecord{-1, L"App", L"4.0", L"core", L"nu", L"1.0", 1}); // id 1
    m->AddDURecord(ManifestDURecord{-1, L"app", L"4.0", L"de", L"nu", L"2.0", 0});   // id 2
    m->AddDURecord(ManifestDURecord{-1, L"lib", L"4.0", L"core", L"NU", L"1.0", 1}); // id 3
    // The two entry ids differ only in their first letter's case, so a search that ignored case
    // would find both.
    m->AddInstallEntry(
        ManifestEntryRecord{-1, L"App-4.0-core-nu", L"Product", L"app-4.0-core-nu", L"", L"A"});
    m->AddInstallEntry(
        ManifestEntryRecord{-1, L"app-4.0-core-nu", L"Patch", L"app-4.0-core-nu", L"oem", L"B"});
    m->AddDUProperty(ManifestDUProperty{L"app-4.0-core", L"Dir", L"/A"});
    m->AddDUProperty(ManifestDUProperty{L"app-4.0-core", L"dir", L"/a"});

    // The fields that are set must all match: id 3 is the lib row, so id 3 together with app finds
    // nothing. Revisions compare as text, so 1 does not find 1.0.
    struct DURow
    {
        const char* name;
        ManifestDURecord pattern;
        std::vector<int> ids;
    } duRows[] = {
        {"all wildcards", ManifestDURecord{}, {1, 2, 3}},
        {"core id in other case", ManifestDURecord{-1, L"APP", L"", L"", L"", L"", -1}, {1, 2}},
        {"object model in other case", ManifestDURecord{-1, L"", L"", L"", L"nu", L"", -1}, {1, 2, 3}},
        {"installed flag", ManifestDURecord{-1, L"", L"", L"", L"", L"", 0}, {2}},
        {"id", ManifestDURecord{3, L"", L"", L"", L"", L"", -1}, {3}},
        {"id and a field that differs", ManifestDURecord{3, L"app", L"", L"", L"", L"", -1}, {}},
        {"revision", ManifestDURecord{-1, L"", L"", L"", L"", L"1.0", -1}, {1, 3}},
        {"revision written otherwise", ManifestDURecord{-1, L"", L"", L"", L"", L"1", -1}, {}},
        {"every field", ManifestDURecord{-1, L"app", L"4.0", L"DE", L"nu", L"2.0", 0}, {2}},
    };
    for (const DURow& row : duRows)
    {
        SCOPED_TRACE(row.name);
        // The ids are compared in order, so this also checks that found rows are listed in the
        // order they were added.
        EXPECT_EQ(row.ids, RowIds(m->FindDURecords(row.pattern)));
    }

    // Every text but a DU component compares exactly.
    struct EntryRow
    {
        const char* name;
        ManifestEntryRecord pattern;
        std::vector<int> ids;
    } entryRows[] = {
        {"entry id, exact case", ManifestEntryRecord{-1, L"app-4.0-core-nu", L"", L"", L"", L""}, {2}},
        {"entry id, other case", ManifestEntryRecord{-1, L"APP-4.0-CORE-NU", L"", L"", L"", L""}, {}},
        {"type", ManifestEntryRecord{-1, L"", L"Product", L"", L"", L""}, {1}},
        {"type in other case", ManifestEntryRecord{-1, L"", L"product", L"", L"", L""}, {}},
        {"product DU", ManifestEntryRecord{-1, L"", L"", L"app-4.0-core-nu", L"", L""}, {1, 2}},
    };
    for (const EntryRow& row : entryRows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.ids, RowIds(m->FindInstallEntries(row.pattern)));
    }
    EXPECT_EQ(std::vector<std::wstring>{L"duId=app-4.0-core|name=dir|value=/a"},
              Describe(m->FindDUProperties(ManifestDUProperty{L"", L"dir", L""})));

    // Deletes and updates take the same patterns.
    m->DeleteDUProperties(ManifestDUProperty{L"", L"Dir", L""});
    // Only Dir is gone. The name compares exactly in a delete as well, so dir stays.
    EXPECT_EQ(1u, m->GetAllDUProperties()->size());
    // APP matches App and app, so the rows with ids 1 and 2 go and lib is left.
    m->DeleteDURecords(ManifestDURecord{-1, L"APP", L"", L"", L"", L"", -1});
    EXPECT_EQ(
        std::vector<std::wstring>{
            L"id=3|coreID=lib|version=4.0|locale=core|objectModel=NU|revision=1.0|installed=1"},
        Describe(m->GetAllDURecords()));
}

TEST_F(SqliteManifestTest, UpdateChangesEveryMatchingRowKeepingIdsAndOrder)
{
    const auto m = Open();
    ASSERT_TRUE(m);
    // Rows 1 and 3 have installed 0 and will match the pattern; row 2 between them has 1 and must
    // stay as it is.
    m->AddDURecord(DU(L"a", L"1", 0));
    m->AddDURecord(DU(L"b", L"1", 1));
    m->AddDURecord(DU(L"c", L"1", 0));

    // The new row is written whole except its id, which the rows keep.
    m->UpdateDURecord(ManifestDURecord{-1, L"", L"", L"", L"", L"", 0},
                      ManifestDURecord{99, L"z", L"5.0", L"fr", L"om", L"9", 1});
    // Rows 1 and 3 now hold the same new content, and the 99 given with it appears nowhere. Row 2
    // is still between them, so the update did not move rows.
    EXPECT_EQ((std::vector<std::wstring>{
                  L"id=1|coreID=z|version=5.0|locale=fr|objectModel=om|revision=9|installed=1",
                  L"id=2|coreID=b|version=4.0|locale=core|objectModel=nu|revision=1|installed=1",
                  L"id=3|coreID=z|version=5.0|locale=fr|objectModel=om|revision=9|installed=1"}),
              Describe(m->GetAllDURecords()));

    // An update that matches nothing changes nothing and is no error.
    m->UpdateDURecord(DU(L"missing", L"1", -1), DU(L"x", L"1"));
    // The count would be 4 if an update without a match added its row.
    EXPECT_EQ(3u, m->GetAllDURecords()->size());
}

TEST_F(SqliteManifestTest, IdsAreNeverReusedAndListsKeepTheOrderAdded)
{
    const auto m = Open();
    ASSERT_TRUE(m);
    // The rows get the ids 1, 2 and 3.
    for (const wchar_t* core : {L"a", L"b", L"c"})
        m->AddDURecord(DU(core, L"1"));
    m->DeleteDURecords(DU(L"b", L"", -1));
    m->DeleteDURecords(DU(L"c", L"", -1)); // the highest id
    // A plain SQLite row id would be the highest one left plus one, here 2 again. The expected 4
    // needs a counter that survives the deletes.
    m->AddDURecord(DU(L"d", L"1"));
    // Neither sorting as text, 1, 10, 2, nor sorting by number, 1, 2, 10, gives this order, so
    // only the order of adding can pass.
    for (const wchar_t* position : {L"2", L"10", L"1"})
        m->AddTransactionElement(ManifestTransactionElement{position, 1, 1, 0, 1});

    std::vector<std::wstring> dus;
    const auto listed = m->GetAllDURecords();
    for (const ManifestDURecord& row : *listed)
        dus.push_back(row.coreID + L"=" + std::to_wstring(row.id));
    EXPECT_EQ((std::vector<std::wstring>{L"a=1", L"d=4"}), dus);
    std::vector<std::wstring> positions;
    const auto elements = m->GetAllTransactionElements();
    for (const ManifestTransactionElement& row : *elements)
        positions.push_back(row.position);
    EXPECT_EQ((std::vector<std::wstring>{L"2", L"10", L"1"}), positions);

    // Clear empties every table but keeps the installiverse id, the schema version and
    // the id counters.
    m->Clear();
    EXPECT_TRUE(m->GetAllDURecords()->empty());
    EXPECT_TRUE(m->GetAllTransactionElements()->empty());
    // Needed after Clear, because a manifest without its stored id is refused at the next open.
    EXPECT_EQ(Installiverse, m->GetInstalliverseId());
    EXPECT_TRUE(m->ConvertToLatestSchema());
    m->AddDURecord(DU(L"e", L"1"));
    // The ids 1 to 4 have been given out, so the next is 5 although the table was empty.
    EXPECT_EQ(5, m->GetAllDURecords()->front().id);
}

TEST_F(SqliteManifestTest, StoresQuotesSqlAndAnyCharacterVerbatim)
{
    const auto m = Open();
    ASSERT_TRUE(m);
    // Each text would go wrong in another way if it were pasted into a statement: quotes and
    // brackets end a literal, percent signs mean something to a formatter, and ?1 and :name look
    // like parameters. The fifth tests the conversion to UTF-8 and back, with a character that
    // takes four bytes.
    const std::wstring texts[] = {L"it's",
                                  L"\"quoted\"",
                                  L"x'); DROP TABLE properties; --",
                                  L"%s %d ?1 :name",
                                  L"\u00e4\u4e2d\U0001F600",
                                  L"line\nbreak\ttab"};
    for (const std::wstring& text : texts)
    {
        m->AddProperty(ManifestProperty{text, text, L"c", 0});
        m->AddDUProperty(ManifestDUProperty{L"app-4.0-core", text, text});
    }
    const auto rows = m->GetAllProperties();
    // Stops the test on a wrong count, since the loop below indexes texts by the position of the
    // row.
    ASSERT_EQ(std::size(texts), rows->size());
    for (std::size_t i = 0; i < rows->size(); ++i)
    {
        EXPECT_EQ(texts[i], (*rows)[i].name);
        EXPECT_EQ(texts[i], (*rows)[i].value);
        // The text serves as a pattern too and must find just its own row, so nothing in it acts
        // as a wildcard.
        EXPECT_EQ(1u, m->FindDUProperties(ManifestDUProperty{L"", texts[i], L""})->size());
    }

    // Savepoint names are quoted identifiers too.
    for (const std::wstring& name : texts)
    {
        // SQLite takes a savepoint's name as an identifier, which cannot be bound as a parameter.
        // The name has to be quoted into the statement, with any quotes in it doubled.
        m->BeginSavepoint(name);
        m->AddDURecord(DU(L"in-savepoint", L"1"));
        m->EndSavepoint(name);
    }
    EXPECT_EQ(std::size(texts), m->GetAllDURecords()->size());
    // The third text would have dropped this table had it been run as SQL, as a value or as a
    // savepoint name.
    EXPECT_EQ(std::size(texts), m->GetAllProperties()->size());
}

TEST_F(SqliteManifestTest, SavepointsNestAndHandlesOfOneFileShareThem)
{
    const auto m = Open();
    // An existing manifest keeps its own id, so an empty one will do here.
    const auto other = Open(SqliteManifest::OpenExisting, L"");
    ASSERT_TRUE(m && other);

    m->BeginSavepoint(L"UpdateManifest");
    m->AddDURecord(DU(L"kept", L"1"));
    m->BeginSavepoint(L"Inner");
    other->AddDURecord(DU(L"undone", L"1")); // the same connection: inside "Inner"
    // Takes back the row added through the other handle, while the one added before Inner was
    // opened stays.
    m->RollbackSavepoint(L"Inner");
    // Two open savepoints whose names differ only in case, to see which one an end with a third
    // spelling picks.
    m->BeginSavepoint(L"Repeated");
    m->BeginSavepoint(L"repeated");
    m->AddDURecord(DU(L"also-kept", L"1"));
    m->EndSavepoint(L"REPEATED"); // names ignore A-Z case; the most recent one ends
    m->EndSavepoint(L"Repeated");
    // Both handles see the still uncommitted rows kept and also-kept, as they use one connection.
    EXPECT_EQ(2u, other->GetAllDURecords()->size());
    m->EndSavepoint(L"UpdateManifest");

    // Committed: a fresh connection reads it.
    m->Close();
    EXPECT_EQ(2u, Open(SqliteManifest::OpenExisting, L"")->GetAllDURecords()->size());

    // Rolling back the outermost savepoint undoes the whole group; ending a savepoint
    // ends those opened after it.
    m->BeginSavepoint(L"Group");
    // The handle was closed above and has opened the file again for this savepoint.
    m->AddDURecord(DU(L"gone", L"1"));
    m->RollbackSavepoint(L"Group");
    m->BeginSavepoint(L"Outer");
    m->BeginSavepoint(L"Left open");
    m->AddDURecord(DU(L"taken-along", L"1"));
    m->EndSavepoint(L"Outer");
    // The rows are kept, also-kept and taken-along. The one named gone went with the rollback, and
    // ending Outer also ended the savepoint left open inside it.
    EXPECT_EQ(3u, m->GetAllDURecords()->size());

    // Both calls have the same signature, so one loop can try them through member pointers. An
    // unknown name must be an error for either.
    for (auto call : {&IManifestDB::EndSavepoint, &IManifestDB::RollbackSavepoint})
    {
        try
        {
            ((*m).*call)(L"Never opened");
            ADD_FAILURE() << "no exception";
        }
        catch (const ManifestAccessException& exception)
        {
            // The statement shows the name in double quotes, as it is written in SQL.
            EXPECT_NE(std::wstring::npos, exception.getStatement().find(L"\"Never opened\""));
            EXPECT_EQ(L"no such savepoint", exception.getErrorMessage());
        }
    }
}

TEST_F(SqliteManifestTest, WriteFailingHalfWayLeavesNoRowAndNamesNoValue)
{
    const auto m = Open();
    ASSERT_TRUE(m);
    m->AddDURecord(DU(L"a", L"1", 0));
    m->AddDURecord(DU(L"b", L"1", 0));
    // Needed for the clear below: a row trigger fires only if there is a row to delete, so with an
    // empty table nothing would refuse.
    m->AddDUProperty(ManifestDUProperty{L"app-4.0-core", L"Password", L"hunter2-secret"});
    // The triggers come from a second connection and refuse at chosen places. The first lets row 1
    // be updated and stops at row 2, so the failure comes when part of the work is done.
    ASSERT_EQ("", testsupport::SqliteFile(Path()).Exec(
                      "CREATE TRIGGER refuse_second BEFORE UPDATE ON du_records WHEN old.id = 2"
                      " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"
                      "CREATE TRIGGER refuse_last BEFORE DELETE ON du_properties"
                      " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"
                      "CREATE TRIGGER refuse_insert BEFORE INSERT ON properties"
                      " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"));

    testsupport::LogCapture log;
    // The write that must fail, and the start of the SQL that its exception must name.
    struct Row
    {
        const char* name;
        std::function<void()> write;
        const wchar_t* statement;
    } rows[] = {
        // The first row is updated before the second refuses.
        {"update of two rows", [&] { m->UpdateDURecord(DU(L"", L"", 0), DU(L"x", L"hunter2-secret", 1)); },
         L"UPDATE du_records SET coreID = ?1"},
        // Clear has emptied the earlier tables when the last one refuses.
        {"clear", [&] { m->Clear(); }, L"DELETE FROM du_properties"},
        {"add inside a caller's savepoint",
         [&] {
             m->BeginSavepoint(L"CacheProperties");
             try
             {
                 // This add succeeds. The refusal of the property undoes only its own statement,
                 // so the row would stay without the caller's rollback.
                 m->AddDURecord(DU(L"c", L"1"));
                 m->AddProperty(ManifestProperty{L"Password", L"hunter2-secret", L"pre-execute", 1});
             }
             catch (...)
             {
                 m->RollbackSavepoint(L"CacheProperties");
                 // Thrown again after the rollback, so the loop below can look at the exception
                 // that the manifest raised.
                 throw;
             }
         },
         L"INSERT INTO properties (name, value, category, isInstall) VALUES (?1, ?2, ?3, ?4)"},
    };
    // The rows run one after another on the same manifest. Each must leave the two records as they
    // were, or the next one fails too.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        try
        {
            row.write();
            ADD_FAILURE() << "no exception";
        }
        catch (const ManifestAccessException& exception)
        {
            // Position 0 means that the statement begins with the expected text. Values appear as
            // ?1, ?2 and so on, which keeps a password out of the message.
            EXPECT_EQ(0u, exception.getStatement().find(row.statement))
                << ToUtf8String(exception.getStatement());
            EXPECT_EQ(L"refused by the test", exception.getErrorMessage());
            // The narrow text of the exception is checked separately, since callers may log either
            // one.
            EXPECT_EQ(std::string::npos, std::string(exception.what()).find("hunter2"));
            EXPECT_EQ(std::wstring::npos, exception.getStatement().find(L"hunter2"));
        }
        // For the update, installed is still 0 in row 1 as well, so the part that had succeeded
        // was undone.
        EXPECT_EQ((std::vector<std::wstring>{
                      L"id=1|coreID=a|version=4.0|locale=core|objectModel=nu|revision=1|installed=0",
                      L"id=2|coreID=b|version=4.0|locale=core|objectModel=nu|revision=1|installed=0"}),
                  Describe(m->GetAllDURecords()));
        // The property is still there, so the failed clear has lost nothing, from this table or
        // from the ones it had emptied before.
        EXPECT_EQ(1u, m->GetAllDUProperties()->size());
        EXPECT_TRUE(m->GetAllProperties()->empty());
    }
    // Covers what was logged during all three failures.
    EXPECT_EQ(std::string::npos, log.Dump().find("hunter2"));

    // Nothing stays open: the next write commits on its own.
    m->AddDURecord(DU(L"d", L"1"));
    // If a savepoint were still open, this close would drop the row, and the count below would be
    // 2 instead of 3.
    m->Close();
    EXPECT_EQ(3u, Open(SqliteManifest::OpenExisting, L"")->GetAllDURecords()->size());
}

TEST_F(SqliteManifestTest, ChildKilledInsideASavepointLeavesNothing)
{
    const auto m = Open();
    ASSERT_TRUE(m);
    m->AddDURecord(DU(L"before", L"1"));
    // Closed before a child starts, because a SQLite connection must not be carried into a forked
    // process. Each child opens its own.
    m->Close();

    // One child is killed inside its savepoint, the others right after committing, with
    // the commit flushed or not: the system keeps what a killed process wrote.
    struct Case
    {
        // The first child commits nothing, so its row must be missing at the end.
        const wchar_t* core;
        bool unflushed;
        bool commit;
    };
    for (const Case& c :
         {Case{L"doomed", false, false}, Case{L"committed", false, true}, Case{L"unflushed", true, true}})
    {
        SCOPED_TRACE(ToUtf8String(c.core));
        testsupport::ChildProcess child([&](testsupport::ChildPoint& point) {
            const auto own =
                SqliteManifest::GetSqliteManifest(ToWideString(Path()), SqliteManifest::OpenExisting, L"");
            // The codes 2 and 3 appear only if the child ends by itself, because the open failed
            // or because it ran on past the point. Either one fails the check for SIGKILL below.
            if (!own)
                return 2;
            if (c.unflushed)
                own->BeginUnflushedSavepoint(L"RegisterCurrentTransaction");
            else
                own->BeginSavepoint(L"RegisterCurrentTransaction");
            own->AddDURecord(DU(c.core, L"1"));
            own->AddProperty(ManifestProperty{L"p", L"v", L"pre-execute", 1});
            // The child that does not commit reaches the point with its savepoint still open.
            if (c.commit)
                own->EndSavepoint(L"RegisterCurrentTransaction");
            // The kill comes here, while the child's manifest is open. SIGKILL cannot be caught,
            // so no destructor runs and nothing is closed in good order.
            point.Reached();
            return 3;
        });
        const testsupport::ChildEnd end = child.KillAtPoint();
        ASSERT_TRUE(end.KilledBy(SIGKILL)) << end.Text();
    }

    std::vector<std::wstring> cores;
    // The handle opens the file again, and SQLite finds the children's commits in the file or in
    // the log they left behind.
    const auto listed = m->GetAllDURecords();
    for (const ManifestDURecord& row : *listed)
        cores.push_back(row.coreID);
    EXPECT_EQ((std::vector<std::wstring>{L"before", L"committed", L"unflushed"}), cores);
    // One property for each child that committed. The first child's property is missing together
    // with its record, so the group was dropped whole.
    EXPECT_EQ(2u, m->GetAllProperties()->size());
}

TEST_F(SqliteManifestTest, AnUnflushedCommitWaitsForTheNextFlushedCommitOrFlushCommits)
{
    const auto m = Open();
    ASSERT_TRUE(m);
    m->AddDURecord(DU(L"first", L"1")); // the log exists and was flushed once
    // Put in place after the first write, so the flush of that commit is not counted.
    const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
    testsupport::ScopedOverride seam(Platform::SetFileSystem, faults);
    faults->Watch("InstallManifest.sqlite-wal");
    // The count is a running total from here on, so the expected numbers add up through the test:
    // 0, 1, 2 and, at the end, 4.
    const auto logFlushes = [&] {
        return faults->CallsOn("InstallManifest.sqlite-wal", Platform::FileOperation::Flush);
    };
    const auto commitUnflushed = [&](const wchar_t* core) {
        m->BeginUnflushedSavepoint(L"CommitCurrentTransactionElement");
        m->AddDURecord(DU(core, L"1"));
        m->EndSavepoint(L"CommitCurrentTransactionElement");
    };

    // Written, not flushed; nested savepoints follow the outermost.
    m->BeginUnflushedSavepoint(L"CommitCurrentTransactionElement");
    // An ordinary savepoint inside an unflushed one must not cause a flush of its own. How the
    // outermost was opened decides.
    m->BeginSavepoint(L"CacheProperties");
    m->AddDURecord(DU(L"unflushed", L"1"));
    m->EndSavepoint(L"CacheProperties");
    m->EndSavepoint(L"CommitCurrentTransactionElement");
    EXPECT_EQ(0, logFlushes());

    // FlushCommits flushes the log once, and only while something waits.
    m->FlushCommits();
    // The waiting commit is flushed now. The second call finds nothing waiting, and the total
    // stays at 1.
    EXPECT_EQ(1, logFlushes());
    m->FlushCommits();
    EXPECT_EQ(1, logFlushes());

    // A flushed commit flushes what waited with its own; the level is back to FULL for it.
    commitUnflushed(L"second unflushed");
    // A write outside any savepoint commits at once and with a flush. Syncing the log covers
    // everything written to it before, so one flush serves both commits.
    m->AddDURecord(DU(L"flushed", L"1"));
    EXPECT_EQ(2, logFlushes());
    // Nothing waits any more, because the flush of the commit above took the earlier one along.
    m->FlushCommits();
    EXPECT_EQ(2, logFlushes());

    // A flush that fails leaves the commit waiting for the next attempt.
    commitUnflushed(L"third unflushed");
    // Two log flushes have been counted and the unflushed commit adds none, so the third is the
    // one that the next FlushCommits makes.
    faults->FailCallOn("InstallManifest.sqlite-wal", Platform::FileOperation::Flush, 3, EIO);
    EXPECT_THROW(m->FlushCommits(), ManifestAccessException);
    // Must try again rather than take the commit as flushed. This fourth flush succeeds.
    m->FlushCommits();
    EXPECT_EQ(4, logFlushes());
    // The failed flush lost no row: the five are the first one, the three unflushed ones and the
    // flushed one.
    EXPECT_EQ(5u, m->GetAllDURecords()->size());
}

TEST_F(SqliteManifestTest, AfterCloseTheFileAloneHoldsEveryCommittedRow)
{
    const auto m = Open();
    ASSERT_TRUE(m);
    for (int i = 0; i < 50; ++i)
        m->AddDURecord(DU(L"du" + std::to_wstring(i), L"1"));
    // Left open on purpose, to see that the close reports it and does not keep its row.
    m->BeginSavepoint(L"Open at close");
    m->AddDURecord(DU(L"uncommitted", L"1"));

    testsupport::LogCapture log;
    m->Close();
    // The error names the savepoint, so a caller that forgot to end it can be found from the log.
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"\"Open at close\"")) << log.Dump();
    m->Close(); // closing twice does nothing
    // SQLite removes the log and its index when the last connection closes cleanly, so their
    // absence shows that the log was moved into the file.
    EXPECT_FALSE(Exists(Path() + "-wal"));
    EXPECT_FALSE(Exists(Path() + "-shm"));

    // A lone copy of the file, as the driver makes in the log folder.
    const std::string copy = m_temp.Sub("logs/InstallManifest.sqlite");
    Poco::File(m_temp.Sub("logs")).createDirectories();
    // Copies the main file alone. A row that existed only in the log would be missing from the
    // copy.
    Poco::File(Path()).copyTo(copy);
    const auto copied =
        SqliteManifest::GetSqliteManifest(ToWideString(copy), SqliteManifest::OpenExisting, L"");
    ASSERT_TRUE(copied);
    // 50 and not 51: the row of the savepoint open at the close is gone.
    EXPECT_EQ(50u, copied->GetAllDURecords()->size());
    EXPECT_EQ(Installiverse, copied->GetInstalliverseId());

    // A later call on the closed handle opens the file again, but never creates it.
    EXPECT_EQ(50u, m->GetAllDURecords()->size());
    // Closed again before the file is removed, so the next call has to open it by its path.
    m->Close();
    Poco::File(Path()).remove();
    // Creating the file anew would hide the loss behind an empty manifest, so the missing file has
    // to be an error.
    EXPECT_THROW(m->GetAllDURecords(), ManifestAccessException);
    EXPECT_FALSE(Exists(Path()));
}

// Another connection in the middle of a write keeps the log from being emptied; the
// close leaves it to that connection's close instead of waiting for it.
TEST_F(SqliteManifestTest, CloseLeavesTheLogToAWriterItWouldOtherwiseWaitFor)
{
    const auto m = Open();
    ASSERT_TRUE(m);
    m->AddDURecord(DU(L"mine", L"1"));

    {
        testsupport::SqliteFile writer(Path());
        // BEGIN IMMEDIATE takes the write lock at once. The insert stays uncommitted while the
        // manifest closes.
        ASSERT_EQ("", writer.Exec("BEGIN IMMEDIATE; INSERT INTO du_records (coreID, version, locale,"
                                  " objectModel, revision, installed) VALUES ('theirs', '4.0', 'core',"
                                  " 'nu', '1', 1)"));
        {
            // Covers only the close. Leaving the log is an ordinary outcome here, so it appears as
            // a debug line and not as a warning.
            testsupport::LogCapture log;
            m->Close();
            EXPECT_TRUE(log.Contains(InstallLog::DebugLevel, L"left for the next close")) << log.Dump();
            EXPECT_TRUE(log.Lines(InstallLog::WarnLevel).empty()) << log.Dump();
        }
        // The writer can still commit, so the manifest's close has not disturbed its transaction.
        EXPECT_EQ("", writer.Exec("COMMIT"));
    }

    // The writer, closing last, emptied the log into the file.
    EXPECT_FALSE(Exists(Path() + "-wal"));
    // Both rows are there: the one the manifest left in the log and the one the writer committed
    // after that close.
    EXPECT_EQ(2u, Open(SqliteManifest::OpenExisting, L"")->GetAllDURecords()->size());
}

// The log is written ahead of SQLite with zeros from its end. Another connection's commits
// (another engine's, a tool's) lie past the end this connection saw last: its next commit
// writes its zeros past them, and every commit of both stays.
TEST_F(SqliteManifestTest, ZerosWrittenAheadOfTheLogLeaveAnotherConnectionsCommits)
{
    const auto m = Open();
    ASSERT_TRUE(m);
    m->AddDURecord(DU(L"mine", L"1")); // the log exists, written ahead to its first chunk

    const int theirs = 40;
    {
        testsupport::SqliteFile other(Path());
        // Without its automatic checkpoints this connection leaves its commits in the log, where
        // the manifest's next write could damage them.
        ASSERT_EQ("", other.Exec("PRAGMA wal_autocheckpoint = 0"));
        // Each row holds 2500 random bytes as 5000 hex digits, so 40 rows bring 200000 characters.
        // The log takes whole pages, which makes it larger still.
        for (int i = 0; i < theirs; ++i)
        {
            // A page of text each: together several chunks past the first.
            const std::string insert =
                "INSERT INTO du_records (coreID, version, locale, objectModel, revision,"
                " installed) VALUES ('theirs" +
                std::to_string(i) + "' || hex(randomblob(2500)), '4.0', 'core', 'nu', '1', 1)";
            ASSERT_EQ("", other.Exec(insert));
        }
        // Guards the setup: the log must be longer than 262144 bytes, so that the other
        // connection's commits lie well past the first chunk.
        ASSERT_GT(Poco::File(Path() + "-wal").getSize(), 4u * 64 * 1024);

        // The write under test, made while the other connection is still open. Zeros written from
        // the old end would wipe out commits, and rows would be missing from the 42 expected.
        m->AddDURecord(DU(L"mine again", L"1"));
        EXPECT_EQ(static_cast<std::size_t>(theirs + 2), m->GetAllDURecords()->size());
    }
    // The other connection ended with its block, so this is the last close and the log is emptied
    // into the file.
    m->Close();

    // Read again from the file alone, the log emptied into it.
    EXPECT_FALSE(Exists(Path() + "-wal"));
    EXPECT_EQ(static_cast<std::size_t>(theirs + 2),
              Open(SqliteManifest::OpenExisting, L"")->GetAllDURecords()->size());
}

TEST_F(SqliteManifestTest, ClearLeavesNoDeletedValueOnDisk)
{
    const auto m = Open();
    ASSERT_TRUE(m);
    for (int i = 0; i < 20; ++i)
        m->AddProperty(
            ManifestProperty{L"Password", L"hunter2-secret-" + std::to_wstring(i), L"pre-execute", 1});
    // Reads the raw bytes of the file and the log together, since a deleted value can remain in
    // either: in freed space of a page or in an older copy of it.
    const auto onDisk = [this] {
        return testsupport::ReadFile(Path()) + testsupport::ReadFile(Path() + "-wal");
    };
    ASSERT_NE(std::string::npos, onDisk().find("hunter2-secret")); // the check can see it

    // Inside the caller's savepoint, as a transaction's commit clears the working manifest.
    m->BeginSavepoint(L"CommitCurrentTransaction");
    // Deleting rows in SQLite does not by itself overwrite their content, so an empty table would
    // not prove that the values are gone.
    m->Clear();
    m->EndSavepoint(L"CommitCurrentTransaction");
    // Searched while the manifest is still open, so Clear and the end of the savepoint must have
    // done it, not a close.
    EXPECT_EQ(std::string::npos, onDisk().find("hunter2-secret"));
}

TEST_F(SqliteManifestTest, NewerSchemaIsNotConverted)
{
    Open()->Close();
    // Raises the version from outside to one above the 1 that the library writes.
    ASSERT_EQ("", testsupport::SqliteFile(Path()).Exec("PRAGMA user_version = 2"));
    const auto m = Open(SqliteManifest::OpenExisting, L"");
    // A newer manifest still opens. Only the conversion is refused, with false and one error line.
    ASSERT_TRUE(m);
    testsupport::LogCapture log;
    EXPECT_FALSE(m->ConvertToLatestSchema());
    EXPECT_EQ(1u, log.Lines(InstallLog::ErrorLevel).size()) << log.Dump();
}

TEST_F(SqliteManifestTest, NestedSavepointsKeepTheirJournalsInMemory)
{
    const auto m = Open();
    ASSERT_TRUE(m);
    // SQLite names its temporary files "etilqs_..." and removes them at once, so only an
    // open descriptor shows one.
    const auto openTemporaryFiles = [] {
        // Lists the process's open descriptors through /proc and reads where each one leads. A
        // removed file that is still open keeps its old name there.
        std::vector<std::string> found;
        std::vector<std::string> fds;
        Poco::File("/proc/self/fd").list(fds);
        for (const std::string& fd : fds)
        {
            char target[4096] = {};
            // readlink adds no terminating zero. The zeroed buffer and the one byte held back keep
            // the text terminated.
            const ssize_t length = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
            // A length of 0 or less is skipped, which covers the descriptor that was used to list
            // the folder and is closed by now.
            if (length > 0 &&
                std::string(target, static_cast<std::size_t>(length)).find("etilqs") != std::string::npos)
                found.push_back(target);
        }
        return found;
    };
    // These rows are committed before the savepoint below opens, so their pages are already in the
    // database when the updates change them.
    for (int i = 0; i < 400; ++i)
        m->AddDURecord(DU(L"du" + std::to_wstring(i), L"1", 0));
    // Each change in its own nested savepoint, of pages that held rows before the
    // transaction: the case that makes SQLite journal a page for every savepoint.
    m->BeginSavepoint(L"CacheTargetInstallState");
    // Only the installed flag changes, from 0 to 1, and the pattern leaves the old flag open with
    // -1.
    for (int i = 0; i < 400; ++i)
        m->UpdateDURecord(DU(L"du" + std::to_wstring(i), L"1", -1), DU(L"du" + std::to_wstring(i), L"1", 1));
    // Checked before the savepoint ends, as SQLite drops such files with the transaction. The text
    // after the check is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(openTemporaryFiles().empty()) << openTemporaryFiles().front();
    m->EndSavepoint(L"CacheTargetInstallState");
}

TEST_F(SqliteManifestTest, PropertiesAreFoundByCategoryAndPhaseThroughAnIndex)
{
    const auto m = Open();
    ASSERT_TRUE(m);
    m->AddProperty(ManifestProperty{L"a", L"1", L"0-1", 1});
    m->AddProperty(ManifestProperty{L"a", L"2", L"0-1", 0});
    m->AddProperty(ManifestProperty{L"b", L"3", L"0-2", 1});
    m->AddProperty(ManifestProperty{L"a", L"4", L"0-1", 1});
    // This category begins with 0-1, so a search by prefix would wrongly find it below.
    m->AddProperty(ManifestProperty{L"c", L"5", L"0-10", 1});
    // The values 1 and 4 come in the order added and both stay, though their names are equal.
    // Value 2 belongs to the same category but has isInstall 0.
    EXPECT_EQ((std::vector<std::wstring>{L"name=a|value=1|category=0-1|isInstall=1",
                                         L"name=a|value=4|category=0-1|isInstall=1"}),
              Describe(m->FindProperties(ManifestProperty{L"", L"", L"0-1", 1})));
    EXPECT_EQ(std::vector<std::wstring>{L"name=a|value=2|category=0-1|isInstall=0"},
              Describe(m->FindProperties(ManifestProperty{L"", L"", L"0-1", 0})));
    EXPECT_TRUE(m->FindProperties(ManifestProperty{L"", L"", L"0-3", 1})->empty());
    // With wildcards alone the search answers all five rows.
    EXPECT_EQ(5u, m->FindProperties(ManifestProperty{})->size());

    // The statement the library runs for such a pattern searches the index instead of
    // reading every snapshot of the transaction.
    const ManifestTables::Table<ManifestProperty>& table = ManifestTables::TableOf<ManifestProperty>();
    // Builds the SELECT from the same table description and the mask of the fields set in the
    // pattern. EXPLAIN QUERY PLAN only describes the statement, so its parameters need no values.
    const std::string sql =
        "EXPLAIN QUERY PLAN " +
        ManifestTables::SelectSql(table, table.PatternMask(ManifestProperty{L"", L"", L"0-1", 1}));
    std::string plan;
    for (const std::vector<std::string>& row :
         testsupport::SqliteFile(Path(), testsupport::SqliteFile::ReadOnly).Rows(sql))
        plan += row.back() + "\n";
    // SQLite writes SEARCH when it goes through an index to the matching rows, and SCAN when it
    // reads them all.
    EXPECT_NE(std::string::npos, plan.find("SEARCH properties USING INDEX properties_by_category")) << plan;
}

TEST_F(SqliteManifestTest, LastTransactionElementIsTheOneAddedLast)
{
    const auto m = Open();
    ASSERT_TRUE(m);
    // Filled with values that no stored row has, so a change made by the failing call would show.
    ManifestTransactionElement row{L"untouched", 7, 7, 7, 7};
    // An empty table gives false and leaves the caller's row alone.
    EXPECT_FALSE(m->GetLastTransactionElementRow(row));
    EXPECT_EQ(L"position=untouched|isInstall=7|isForward=7|done=7|reserved=7", Describe(row));

    m->AddTransactionElement(ManifestTransactionElement{L"0-2", 1, 1, 0, 1});
    m->AddTransactionElement(ManifestTransactionElement{L"0-10", 0, 1, 0, 1});
    // Added last, though neither the greatest position as text, 0-2, nor the greatest by number,
    // 0-10. Sorting by position would answer another row.
    m->AddTransactionElement(ManifestTransactionElement{L"0-1", 1, 0, 0, 1});
    // An update keeps a row's place.
    m->UpdateTransactionElement(ManifestTransactionElement{L"0-2", 1, 1, 0, 1},
                                ManifestTransactionElement{L"0-2", 1, 1, 1, 1});
    // The update of 0-2 came after the last add, so a row that was deleted and inserted again
    // would be answered here instead.
    ASSERT_TRUE(m->GetLastTransactionElementRow(row));
    EXPECT_EQ(L"position=0-1|isInstall=1|isForward=0|done=0|reserved=1", Describe(row));

    m->Clear();
    // Once cleared, there is no last row to answer, even though the id counters go on from where
    // they were.
    EXPECT_FALSE(m->GetLastTransactionElementRow(row));
}
} // namespace
} // namespace velmora_test_sqlite_manifest
