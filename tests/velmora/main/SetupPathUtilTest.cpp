// The driver's paths: the last-transaction value, the state of an install root, the move
// of the logs, and the product DU folder from the media, the manifests or a revision.
#include "velmora/main/SetupPathUtil.h"

#include "platform/IFileSystem.h"
#include "platform/IRegistryStore.h"
#include "platform/InstallLog.h"
#include "properties/InstallData.h"
#include "setuplib/Registry.h"
#include "setuplib/StringConversion.h"
#include "support/manifest/ManifestRowsBuilder.h"
#include "support/model/FakeInstallState.h"
#include "support/model/FakeModelManager.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/ManifestUtil.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::Snapshot;

const ResolvedID kProduct(L"app-1.0-core-nu");

bool Exists(const std::string& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

/// Drops the log files a test added, so no later test writes into a removed folder.
struct LogFilesClosed
{
    ~LogFilesClosed()
    {
        InstallLog::close();
    }
};

// ---- Manifests and the DU cache of an install root.

/// What the manifests of a fixture root record about the product DU.
struct RootPlan
{
    RootPlan(std::optional<std::wstring> currentRevision = std::wstring(),
             std::optional<std::wstring> workingRevision = std::nullopt,
             std::vector<std::wstring> uncommittedProducts = {})
        : current(std::move(currentRevision)), working(std::move(workingRevision)),
          uncommitted(std::move(uncommittedProducts))
    {
    }

    /// The installed revision in the current manifest; nullopt: no current manifest.
    std::optional<std::wstring> current;
    /// The installed revision in the working manifest; nullopt: no working manifest.
    std::optional<std::wstring> working;
    /// The product texts of the current manifest's uncommitted transactions.
    std::vector<std::wstring> uncommitted;
};

void WriteManifest(const std::string& path, const std::wstring& revision,
                   const std::vector<std::wstring>& uncommitted)
{
    const boost::shared_ptr<IManifestDB> manifest =
        SqliteManifest::GetSqliteManifest(ToWideString(path), SqliteManifest::OpenOrCreate, L"suite-iv");
    ASSERT_TRUE(manifest);
    // A committed transaction is never the one in progress.
    ManifestUtil::AddAndRetrieve(
        manifest, ManifestDUTransaction{-1, 1, L"Install", L"app-1.0-core-nu,1", L"ann", L"en", 1});
    for (const std::wstring& product : uncommitted)
        ManifestUtil::AddAndRetrieve(manifest,
                                     ManifestDUTransaction{-1, 2, L"Upgrade", product, L"ann", L"en", 0});
    // An uninstalled revision is no installed one.
    manifest->AddDURecord(testsupport::MakeDURecord(L"app-1.0-core-nu,9", 0));
    if (!revision.empty())
    {
        testsupport::ManifestEntryPlan entry;
        entry.entryId = kProduct.Text();
        entry.dus = {kProduct.Text() + L"," + revision};
        testsupport::AddInstallEntryRows(*manifest, entry);
    }
}

/// An install root at <folder>/: its manifests as planned, and a DU cache folder for
/// every revision either names. Answers the engine folder "InstallData/velmora/".
std::wstring MakeRoot(const std::string& folder, const RootPlan& plan)
{
    const std::string data = folder + "/InstallData/";
    fs::create_directories(data + "velmora");
    fs::create_directories(data + "InstallCache");
    if (plan.current)
        WriteManifest(data + "InstallManifest.sqlite", *plan.current, plan.uncommitted);
    if (plan.working)
        WriteManifest(data + "WorkingManifest.sqlite", *plan.working, {});
    for (const std::optional<std::wstring>& revision : {plan.current, plan.working})
    {
        if (revision && !revision->empty())
            fs::create_directories(data + "InstallCache/app-1.0-core-nu/" + ToUtf8String(*revision));
    }
    CloseInstallManifests(ToWideString(folder + "/"));
    return ToWideString(data + "velmora/");
}

/// The folder the manifests of that engine folder name for a revision.
std::wstring CachedFolder(const std::wstring& engineFolder, const std::wstring& revision)
{
    return engineFolder + L"../InstallCache/app-1.0-core-nu/" + revision + L"/";
}

TEST(SetupPathUtil, GetProductDUDirFromManifestChoosesTheManifestAndRevision)
{
    struct Case
    {
        const char* name;
        RootPlan plan;
        bool resume;
        std::wstring expected; ///< the revision whose folder is answered; "" for none
        std::vector<std::wstring> errors;
    };
    const std::wstring noTransaction = L"GetProductDUDirFromManifest(): Calling in resume mode, but no "
                                       L"uncommitted transaction found in main manifest.";
    const Case cases[] = {
        {"current only", {L"2"}, false, L"2", {}},
        {"nothing installed", {L""}, false, L"", {}},
        {"no current manifest", {std::nullopt}, false, L"", {L"There is no manifest in the path "}},
        {"without resume the working manifest is not read",
         {L"2", L"3", {L"app-1.0-core-nu,3"}},
         false,
         L"2",
         {}},
        {"resume: working revision newer", {L"2", L"3", {L"app-1.0-core-nu,3"}}, true, L"3", {}},
        {"resume: working revision equal", {L"2", L"2", {L"app-1.0-core-nu,2"}}, true, L"2", {}},
        {"resume: working revision older", {L"2", L"1", {L"app-1.0-core-nu,2"}}, true, L"2", {}},
        {"resume: nothing in the working manifest", {L"2", L"", {L"app-1.0-core-nu,2"}}, true, L"2", {}},
        {"resume: nothing in the current manifest", {L"", L"3", {L"app-1.0-core-nu,3"}}, true, L"3", {}},
        {"resume: another product's transaction", {L"2", L"3", {L"other-1.0-core-nu,7"}}, true, L"3", {}},
        {"resume: no working manifest",
         {L"2", std::nullopt, {L"app-1.0-core-nu,3"}},
         true,
         L"",
         {L"There is no manifest in the path ", L"Error while getting product du dir from manifest - resume "
                                                L"flag set but no working manifest found at: "}},
        {"resume: no uncommitted transaction", {L"2", L"3", {}}, true, L"2", {noTransaction}},
    };
    testsupport::TempFolder temp;
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::wstring engine = MakeRoot(temp.Sub("root" + std::to_string(++n)), c.plan);
        testsupport::LogCapture log;

        const std::wstring folder = SetupPathUtil::GetProductDUDirFromManifest(engine, kProduct, c.resume);

        EXPECT_EQ(c.expected.empty() ? std::wstring() : CachedFolder(engine, c.expected), folder);
        const std::vector<std::wstring> errors = log.Lines(InstallLog::ErrorLevel);
        ASSERT_EQ(c.errors.size(), errors.size()) << log.Dump();
        for (std::size_t i = 0; i < errors.size(); ++i)
            EXPECT_EQ(0u, errors[i].find(c.errors[i])) << log.Dump();
    }
}

TEST(SetupPathUtil, GetProductDUDirFromManifestLogsWhatEachManifestHolds)
{
    testsupport::TempFolder temp;
    const std::wstring engine = MakeRoot(temp.Sub("root"), {L"2", L"", {L"app-1.0-core-nu,2"}});
    testsupport::LogCapture log;

    SetupPathUtil::GetProductDUDirFromManifest(engine, kProduct, true);

    EXPECT_EQ((std::vector<std::wstring>{
                  L"Found uncommitted transaction while determining product DU from manifest.",
                  L"Product DU is currently installed in main manifest as app-1.0-core-nu,2",
                  L"No product DU is currently installed in working manifest as app-1.0-core-nu"}),
              log.Lines(InstallLog::InfoLevel));
}

TEST(SetupPathUtilDeathTest, BrokenManifestInvariantsFailAssertions)
{
    testsupport::TempFolder temp;
    const testsupport::ForkedDeathTests forked;
    const std::wstring twoUncommitted =
        MakeRoot(temp.Sub("two"), {L"2", L"2", {L"app-1.0-core-nu,2", L"app-1.0-core-nu,3"}});
    EXPECT_VELMORA_ASSERT_MSG(SetupPathUtil::GetProductDUDirFromManifest(twoUncommitted, kProduct, true),
                              "nUncommittedTransactions < 2",
                              "Expecting 0 or 1 uncommitted transactions, got: 2");

    const std::wstring otherRevision = MakeRoot(temp.Sub("other"), {L"2", L"3", {L"app-1.0-core-nu,4"}});
    EXPECT_VELMORA_ASSERT_MSG(
        SetupPathUtil::GetProductDUDirFromManifest(otherRevision, kProduct, true),
        "productRevisionFromResume == revisionToUse",
        "productRevisionFromResume != revisionToUse.  productRevisionFromResume: 4; revisionToUse3");

    EXPECT_VELMORA_ASSERT(SetupPathUtil::GetProductDUDirFromManifest(L"", kProduct, false),
                          testsupport::EscapeRegex("!engineBaseDir.empty()"));

    const boost::shared_ptr<IManifestDB> manifest = SqliteManifest::GetSqliteManifest(
        temp.WSub("twice/InstallManifest.sqlite"), SqliteManifest::OpenOrCreate, L"suite-iv");
    manifest->AddDURecord(testsupport::MakeDURecord(L"app-1.0-core-nu,1"));
    manifest->AddDURecord(testsupport::MakeDURecord(L"app-1.0-core-nu,2"));
    EXPECT_VELMORA_ASSERT_MSG(SetupPathUtil::GetInstalledProductDURevision(kProduct, manifest),
                              "foundInstalledProductDu->size() < 2",
                              "More than one product DU is installed under app-1.0-core-nu");
}

// ---- DetectProductDUDir.

/// Install media at <folder>/media/ whose product DU folder holds a product model of
/// that revision ("" for a folder without one), registered with the model manager.
std::wstring MakeMedia(const testsupport::TempFolder& temp, const std::string& folder,
                       testsupport::FakeModelManager& models, const std::wstring& revision)
{
    const std::string media = temp.Sub(folder + "/media/");
    fs::create_directories(media + "dunit/app-1.0-core-nu");
    if (!revision.empty())
        models.AddProduct(ToWideString(media) + L"dunit/app-1.0-core-nu/",
                          testsupport::ProductBuilder(L"app-1.0-core-nu," + revision).Build());
    return ToWideString(media);
}

TEST(SetupPathUtil, DetectProductDUDirPrefersTheNewerOfMediaAndCache)
{
    struct Case
    {
        const char* name;
        std::optional<std::wstring> media; ///< nullopt: no media folder; "": no product model there
        std::wstring cache;                ///< installed revision; "" for nothing installed
        bool resume;
        bool expectCache;
        std::vector<std::wstring> errors;
    };
    const Case cases[] = {
        {"media equal to cache", L"2", L"2", false, false, {}},
        {"media older than cache", L"2", L"10", false, true, {}},
        {"media newer than cache", L"3", L"2", false, false, {}},
        {"nothing installed", L"2", L"", false, false, {}},
        {"no media folder", std::nullopt, L"2", false, true, {}},
        {"media without a product model",
         L"",
         L"2",
         false,
         true,
         {L" on install media unexpectedly does not contain a product model."}},
        {"resume reads no media",
         L"3",
         L"2",
         true,
         true,
         {L"GetProductDUDirFromManifest(): Calling in resume mode, but no uncommitted transaction found"}},
    };
    testsupport::TempFolder temp;
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string folder = "case" + std::to_string(++n);
        const auto models = boost::make_shared<testsupport::FakeModelManager>();
        const std::wstring media =
            c.media ? MakeMedia(temp, folder, *models, *c.media) : temp.WSub(folder + "/");
        const std::wstring engine = MakeRoot(temp.Sub(folder + "/root"), {c.cache});
        if (!c.cache.empty())
            models->AddProduct(CachedFolder(engine, c.cache),
                               testsupport::ProductBuilder(L"app-1.0-core-nu," + c.cache).Build());
        testsupport::LogCapture log;

        const std::wstring found =
            SetupPathUtil::DetectProductDUDir(media, engine, L"", kProduct, models, L"", c.resume);

        const std::wstring mediaFolder = media + L"dunit/app-1.0-core-nu/";
        EXPECT_EQ(c.expectCache ? CachedFolder(engine, c.cache) : mediaFolder, found) << log.Dump();
        EXPECT_EQ(c.resume ? 0 : (c.media ? 1 : 0), models->ProductRequests(mediaFolder));
        EXPECT_TRUE(
            log.Contains(InstallLog::InfoLevel, L"Successfully detected product DU dir at: " + found));
        const std::vector<std::wstring> errors = log.Lines(InstallLog::ErrorLevel);
        ASSERT_EQ(c.errors.size(), errors.size()) << log.Dump();
        for (std::size_t i = 0; i < errors.size(); ++i)
            EXPECT_NE(std::wstring::npos, errors[i].find(c.errors[i])) << log.Dump();
    }
}

TEST(SetupPathUtil, DetectProductDUDirWithARevisionReadsNeitherMediaNorManifests)
{
    testsupport::TempFolder temp;
    const auto models = boost::make_shared<testsupport::FakeModelManager>();
    fs::create_directories(temp.Sub("root/InstallData/InstallCache/app-1.0-core-nu/4"));
    const std::wstring root = temp.WSub("root/");
    // No media, and an engine folder without manifests: neither may be looked at.
    const std::wstring absent = temp.WSub("absent/");
    testsupport::LogCapture log;

    EXPECT_EQ(root + L"InstallData/InstallCache/app-1.0-core-nu/4/",
              SetupPathUtil::DetectProductDUDir(absent, absent, root, kProduct, models, L"4", false));
    EXPECT_EQ(L"", SetupPathUtil::DetectProductDUDir(absent, absent, root, kProduct, models, L"5", false));

    EXPECT_FALSE(log.Contains(L"install media")) << log.Dump();
    EXPECT_FALSE(log.Contains(L"manifest")) << log.Dump();
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, root + L"InstallData/InstallCache/app-1.0-core-nu/5/ is "
                                                            L"not a dir; no product du folder."));
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Could not detect product DU dir."));
}

TEST(SetupPathUtil, DetectProductDUDirWithoutManifestAnswersTheMedia)
{
    testsupport::TempFolder temp;
    const auto models = boost::make_shared<testsupport::FakeModelManager>();
    const std::wstring media = MakeMedia(temp, "case", *models, L"2");
    const std::wstring engine = temp.WSub("case/velmora/");
    testsupport::LogCapture log;

    EXPECT_EQ(media + L"dunit/app-1.0-core-nu/",
              SetupPathUtil::DetectProductDUDir(media, engine, L"", kProduct, models, L"", false));
    EXPECT_TRUE(
        log.Contains(InstallLog::InfoLevel, L"No manifest under: " + engine +
                                                L"../InstallManifest.sqlite -- not loading product DU "
                                                L"from install dir."));
}

TEST(SetupPathUtil, GetCachedProductDUDirStaysInsideTheCache)
{
    testsupport::TempFolder temp;
    fs::create_directories(temp.Sub("root/InstallData/InstallCache/app-1.0-core-nu/4"));
    fs::create_directories(temp.Sub("root/InstallData/elsewhere"));
    const std::wstring root = temp.WSub("root/");
    testsupport::LogCapture log;

    EXPECT_EQ(root + L"InstallData/InstallCache/app-1.0-core-nu/4/",
              SetupPathUtil::GetCachedProductDUDir(root, kProduct, L"4"));
    for (const std::wstring revision : {L"", L"5", L"..", L"../../../elsewhere"})
    {
        SCOPED_TRACE(ToUtf8String(revision));
        log.Clear();
        EXPECT_EQ(L"", SetupPathUtil::GetCachedProductDUDir(root, kProduct, revision));
        EXPECT_EQ(1u, log.Lines(InstallLog::ErrorLevel).size());
    }

    const testsupport::ForkedDeathTests forked;
    EXPECT_VELMORA_ASSERT(SetupPathUtil::GetCachedProductDUDir(L"", kProduct, L"4"),
                          testsupport::EscapeRegex("!installRootDir.empty()"));
}

// ---- The state of an install root.

TEST(SetupPathUtil, IsInsideExistingInstallRootNeedsTheExactPrefixAManifestAndACache)
{
    testsupport::TempFolder temp;
    MakeRoot(temp.Sub("root"), {L"2"});
    fs::create_directories(temp.Sub("nocache/InstallData"));
    temp.WriteFile("nocache/InstallData/InstallManifest.sqlite", "");
    fs::create_directories(temp.Sub("nomanifest/InstallData/InstallCache"));
    fs::create_directories(temp.Sub("folder/InstallData/InstallCache"));
    fs::create_directories(temp.Sub("folder/InstallData/InstallManifest.sqlite"));
    const std::wstring root = temp.WSub("root/");
    struct Case
    {
        const char* name;
        std::wstring root;
        std::wstring path;
        bool expected;
    };
    const Case cases[] = {
        {"inside", root, root + L"InstallData/velmora/", true},
        {"equal paths", root, root, true},
        {"root in another letter case", temp.WSub("ROOT/"), root + L"InstallData/velmora/", false},
        {"a shorter path", root, temp.WSub("root"), false},
        {"another folder", root, temp.WSub("rooted/InstallData/velmora/"), false},
        {"no DU cache", temp.WSub("nocache/"), temp.WSub("nocache/InstallData/velmora/"), false},
        {"no manifest", temp.WSub("nomanifest/"), temp.WSub("nomanifest/InstallData/velmora/"), false},
        {"a folder as manifest", temp.WSub("folder/"), temp.WSub("folder/InstallData/velmora/"), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, SetupPathUtil::IsInsideExistingInstallRoot(c.root, c.path));
    }
}

TEST(SetupPathUtil, OpenManifestAnswersEmptyForNoFileOrNoManifest)
{
    testsupport::TempFolder temp;
    MakeRoot(temp.Sub("root"), {L"2"});
    temp.WriteFile("junk.sqlite", "this is no database at all, only some text that is long enough");
    testsupport::LogCapture log;

    EXPECT_TRUE(SetupPathUtil::OpenManifest(temp.WSub("root/InstallData/InstallManifest.sqlite")));
    EXPECT_FALSE(SetupPathUtil::OpenManifest(temp.WSub("missing.sqlite")));
    EXPECT_FALSE(SetupPathUtil::OpenManifest(temp.WSub("junk.sqlite")));

    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                             L"There is no manifest in the path " + temp.WSub("missing.sqlite") + L" ."));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"The manifest in the path " + temp.WSub("junk.sqlite") +
                                                         L" cannot be opened."));
    EXPECT_FALSE(Exists(temp.Sub("missing.sqlite")));
}

TEST(SetupPathUtil, IsInstallStateEmptyAsksForDisabledEntriesOnlyWithoutEnabledOnes)
{
    EXPECT_TRUE(SetupPathUtil::IsInstallStateEmpty(boost::make_shared<testsupport::FakeInstallState>()));
    const auto enabled = boost::make_shared<testsupport::FakeInstallState>();
    enabled->AddProduct(L"app-1.0-core-nu");
    EXPECT_FALSE(SetupPathUtil::IsInstallStateEmpty(enabled));
    const auto disabled = boost::make_shared<testsupport::FakeInstallState>();
    disabled->AddProduct(L"app-1.0-core-nu", {}, {}, false);
    EXPECT_FALSE(SetupPathUtil::IsInstallStateEmpty(disabled));
}

TEST(SetupPathUtil, PathsOfSetupIniAndTheRootTemporaryFolder)
{
    testsupport::TempFolder temp;
    EXPECT_EQ(L"/media/setup.ini", SetupPathUtil::GetSetupIniPath(L"/media/"));

    const std::wstring first = SetupPathUtil::GetInstallRootTmpDir();
    EXPECT_EQ(temp.WSub("tmp/QYX_setup.tmp/"), first);
    EXPECT_EQ(first, SetupPathUtil::GetInstallRootTmpDir()) << "nothing is created";
    EXPECT_FALSE(Exists(temp.Sub("tmp/QYX_setup.tmp")));
    temp.WriteFile("tmp/QYX_setup.tmp", "");
    EXPECT_EQ(temp.WSub("tmp/QYX_setup.1.tmp/"), SetupPathUtil::GetInstallRootTmpDir());
}

// ---- The last-transaction value.

std::vector<std::wstring> InstallerSubKeys()
{
    std::vector<std::wstring> names;
    Platform::GetRegistryStore()->ListSubKeyNames(HKEY_CURRENT_USER, InstallerRegistryKey, names);
    return names;
}

TEST(SetupPathUtil, LastTransactionPathIsSetReadAndDeleted)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture log;

    EXPECT_TRUE(SetupPathUtil::SetLastTransactionPath(L"suite-iv", L"/opt/app/"));
    EXPECT_TRUE(SetupPathUtil::SetLastTransactionPath(L"suite-iv2", L"/opt/other/"));
    EXPECT_EQ(L"/opt/app/", SetupPathUtil::GetLastTransactionPath(L"suite-iv"));
    ASSERT_TRUE(DeleteRegistryKey(L"suite-iv"));
    EXPECT_EQ(L"", SetupPathUtil::GetLastTransactionPath(L"suite-iv"));
    EXPECT_EQ((std::vector<std::wstring>{L"ReadValueFromRegistry:: failed to open registry key."}),
              log.Lines(InstallLog::InfoLevel));
    EXPECT_EQ(L"/opt/other/", SetupPathUtil::GetLastTransactionPath(L"suite-iv2"));

    // An id that names no key of its own reaches none; "../x" is one key's name.
    log.Clear();
    EXPECT_FALSE(SetupPathUtil::SetLastTransactionPath(L"", L"/opt/evil/"));
    EXPECT_FALSE(SetupPathUtil::SetLastTransactionPath(L"..\\suite-iv2", L"/opt/evil/"));
    EXPECT_TRUE(SetupPathUtil::SetLastTransactionPath(L"../x", L"/opt/x/"));
    EXPECT_EQ(L"", SetupPathUtil::GetLastTransactionPath(L""));
    EXPECT_EQ((std::vector<std::wstring>{L"WriteValueToRegistry:: failed to create registry key.",
                                         L"WriteValueToRegistry:: failed to create registry key."}),
              log.Lines(InstallLog::ErrorLevel));
    EXPECT_EQ((std::vector<std::wstring>{L"../x", L"suite-iv2"}), InstallerSubKeys());
    EXPECT_EQ(L"/opt/other/", SetupPathUtil::GetLastTransactionPath(L"suite-iv2"));
    EXPECT_EQ(L"/opt/x/", SetupPathUtil::GetLastTransactionPath(L"../x"));
    std::wstring value;
    EXPECT_NE(Platform::RegistryResult::Ok,
              Platform::GetRegistryStore()->ReadValue(HKEY_CURRENT_USER, InstallerRegistryKey,
                                                      LastTransactionPathValueName, value));
}

// ---- MoveLogToInstallDir.

/// A run's logs folder with the engine's files, logged to, under the test folder.
class MoveLogs : public ::testing::Test
{
  protected:
    MoveLogs() : m_installData(boost::make_shared<InstallData>(L"/engine/", L"/media/", nullptr))
    {
    }

    /// The logs folder <relative>/ with velmora.log (logged to), an invocation data
    /// folder, a prerequisite's and the manifest copy.
    void MakeLogs(const std::string& relative)
    {
        m_temp.WriteFile(relative + "/InvocationData0/args.txt", "a");
        m_temp.WriteFile(relative + "/InvocationDataprereq3/args.txt", "p");
        m_temp.WriteFile(relative + "/InstallManifest.sqlite", "copy");
        m_installData->SetLogsFolder(m_temp.WSub(relative + "/"));
        InstallLog::AddFileLogTarget(m_temp.WSub(relative + "/velmora.log"), false, InstallLog::ErrorLevel);
        InstallLog::Info(L"before the move");
    }

    /// The engine's files as found below a folder.
    std::vector<std::string> EngineFiles(const std::string& folder) const
    {
        std::vector<std::string> files;
        for (const std::string& entry : Snapshot(m_temp.Sub(folder)))
        {
            if (entry.rfind("velmora.log=", 0) != 0)
                files.push_back(entry);
        }
        return files;
    }

    const std::vector<std::string> m_engineFiles{"InstallManifest.sqlite=copy", "InvocationData0/",
                                                 "InvocationData0/args.txt=a", "InvocationDataprereq3/",
                                                 "InvocationDataprereq3/args.txt=p"};

    testsupport::TempFolder m_temp;
    LogFilesClosed m_closed;
    boost::shared_ptr<InstallData> m_installData;
};

TEST_F(MoveLogs, MovesTheEngineFilesAndLogsOnInTheMovedFile)
{
    MakeLogs("tmp/20240101");
    testsupport::LogCapture log;

    EXPECT_TRUE(SetupPathUtil::MoveLogToInstallDir(m_installData, m_temp.WSub("root/logs"), false));
    InstallLog::Info(L"after the move");

    EXPECT_FALSE(Exists(m_temp.Sub("tmp/20240101")));
    EXPECT_EQ(m_temp.WSub("root/logs/20240101/"), m_installData->GetLogsFolder());
    EXPECT_EQ(m_engineFiles, EngineFiles("root/logs/20240101"));
    const std::string moved = ReadFile(m_temp.Sub("root/logs/20240101/velmora.log"));
    EXPECT_LT(moved.find("before the move"), moved.find("Resetting log file to permanent location: "));
    EXPECT_LT(moved.find("Resetting log file to permanent location: "), moved.find("after the move"));
    EXPECT_TRUE(
        log.Contains(InstallLog::InfoLevel, L"New logs folder is: " + m_temp.WSub("root/logs/20240101/")));
}

TEST_F(MoveLogs, AlreadyInPlaceClosesNothing)
{
    MakeLogs("root/logs/20240101");
    testsupport::LogCapture log;

    EXPECT_TRUE(SetupPathUtil::MoveLogToInstallDir(m_installData, m_temp.WSub("root/logs/"), false));
    InstallLog::Info(L"still logging");

    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Current logs folder is already in destination folder "
                                                    L"location : " +
                                                        m_temp.WSub("root/logs/20240101/")));
    EXPECT_NE(std::string::npos,
              ReadFile(m_temp.Sub("root/logs/20240101/velmora.log")).find("still logging"));
}

TEST_F(MoveLogs, LeavesAUsersFilesInTheFolderTheyNamed)
{
    m_temp.WriteFile("home/user/notes.txt", "mine");
    m_temp.WriteFile("home/user/Desktop/photo.jpg", "mine too");
    m_temp.WriteFile("home/user/InvocationDataOfMine/x", "mine as well");
    MakeLogs("home/user");

    EXPECT_TRUE(SetupPathUtil::MoveLogToInstallDir(m_installData, m_temp.WSub("root/logs/"), false));

    EXPECT_EQ((std::vector<std::string>{"Desktop/", "Desktop/photo.jpg=mine too", "InvocationDataOfMine/",
                                        "InvocationDataOfMine/x=mine as well", "notes.txt=mine"}),
              Snapshot(m_temp.Sub("home/user")));
    EXPECT_EQ(m_engineFiles, EngineFiles("root/logs/user"));
    EXPECT_TRUE(Exists(m_temp.Sub("root/logs/user/velmora.log")));
}

// A failed step takes every move back: the files stay where they were, and the log goes
// on in the old file.
TEST_F(MoveLogs, AFailedMoveLeavesTheFilesAndTheLogWhereTheyWere)
{
    struct Case
    {
        const char* name;
        std::string destination;
        int failingRename; ///< 0 for none
    };
    const Case cases[] = {
        {"unwritable destination", "blocker/logs", 0},
        {"second rename fails", "root/logs", 2},
        {"last rename fails", "root/logs", 4},
    };
    m_temp.WriteFile("blocker", "a file where a folder should be");
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string folder = "tmp/run" + std::to_string(++n);
        MakeLogs(folder);
        const std::vector<std::string> before = EngineFiles(folder);
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        if (c.failingRename != 0)
            faults->FailCall(Platform::FileOperation::Rename, c.failingRename, EACCES);
        testsupport::LogCapture log;
        {
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, faults);
            EXPECT_FALSE(
                SetupPathUtil::MoveLogToInstallDir(m_installData, m_temp.WSub(c.destination), false));
        }
        InstallLog::Info(L"logging goes on");

        EXPECT_EQ(before, EngineFiles(folder));
        EXPECT_EQ(m_temp.WSub(folder + "/"), m_installData->GetLogsFolder());
        EXPECT_FALSE(Exists(m_temp.Sub("root/logs/run" + std::to_string(n))));
        const std::string kept = ReadFile(m_temp.Sub(folder + "/velmora.log"));
        EXPECT_NE(std::string::npos, kept.find("Poco Exception while moving a file/folder."));
        EXPECT_NE(std::string::npos, kept.find("logging goes on"));
        EXPECT_TRUE(log.Contains(InstallLog::InfoLevel,
                                 L"Restore log file to location: " + m_temp.WSub(folder + "/velmora.log")));
        InstallLog::close();
    }
}

// The run's logs start in the temporary folder, often on tmpfs, and move to a root on
// disk: a rename there fails with EXDEV and each entry is copied instead.
TEST_F(MoveLogs, MovesAcrossFileSystemsByCopying)
{
    MakeLogs("tmp/20240101");
    // The renames of the four entries fail; those that put a folder's copy in place,
    // inside the destination, do not.
    const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
    for (const int call : {1, 2, 4, 6})
        faults->FailCall(Platform::FileOperation::Rename, call, EXDEV);
    {
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                                   faults);
        EXPECT_TRUE(SetupPathUtil::MoveLogToInstallDir(m_installData, m_temp.WSub("root/logs"), false));
    }
    EXPECT_EQ(6, faults->Calls(Platform::FileOperation::Rename));
    InstallLog::Info(L"after the move");

    EXPECT_FALSE(Exists(m_temp.Sub("tmp/20240101")));
    EXPECT_EQ(m_engineFiles, EngineFiles("root/logs/20240101"));
    for (const std::string& entry : Snapshot(m_temp.Sub("root/logs")))
        EXPECT_EQ(0u, entry.rfind("20240101/", 0)) << entry << " is left beside the logs folder";
    const std::string moved = ReadFile(m_temp.Sub("root/logs/20240101/velmora.log"));
    EXPECT_LT(moved.find("before the move"), moved.find("after the move"));
}

TEST_F(MoveLogs, AMissingLogsFolderIsRefused)
{
    m_installData->SetLogsFolder(m_temp.WSub("tmp/gone/"));
    testsupport::LogCapture log;

    EXPECT_FALSE(SetupPathUtil::MoveLogToInstallDir(m_installData, m_temp.WSub("root/logs"), false));

    EXPECT_EQ((std::vector<std::wstring>{L"Source logs folder doesn't exists " + m_temp.WSub("tmp/gone/")}),
              log.Lines(InstallLog::ErrorLevel));
}
} // namespace
