// The product DU folder of a run: from the media, from the manifests of an install root,
// or at a revision of its DU cache.
#include "velmora/main/ProductDUFolder.h"

#include "platform/InstallLog.h"
#include "properties/InstallData.h"
#include "setuplib/StringConversion.h"
#include "support/manifest/ManifestRowsBuilder.h"
#include "support/model/FakeModelManager.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/ManifestUtil.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Carries no revision. Appending a comma and a number gives the text of one DU, such as
// "app-1.0-core-nu,2", while the bare text also names the product's folder below InstallCache and
// below dunit.
const ResolvedID AppProductId(L"app-1.0-core-nu");

// ---- Manifests and the DU cache of an install root.

/// What the manifests of a fixture root record about the product DU.
struct RootPlan
{
    // Not explicit, so the case tables can write a plan as a braced list: {L"2"} is a root with
    // revision 2 installed, no working manifest and no uncommitted transaction. The default for
    // the current revision is an empty text, not nullopt, which means a current manifest exists
    // but has nothing installed.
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

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves this function alone, and
// MakeRoot carries on after it. The folder of the path must already exist, which MakeRoot sees to.
void WriteManifest(const std::string& path, const std::wstring& revision,
                   const std::vector<std::wstring>& uncommitted)
{
    const boost::shared_ptr<IManifestDB> manifest =
        SqliteManifest::GetSqliteManifest(ToWideString(path), SqliteManifest::OpenOrCreate, L"suite-iv");
    ASSERT_TRUE(manifest);
    // A committed transaction is never the one in progress.
    ManifestUtil::AddAndRetrieve(
        manifest, ManifestDUTransaction{-1, 1, L"Install", L"app-1.0-core-nu,1", L"ann", L"en", 1});
    // One transaction is added for each text, so two texts give the two uncommitted transactions
    // that trip an assertion in the death test. The last field is 0 here, against 1 for the
    // committed Install row above.
    for (const std::wstring& product : uncommitted)
        ManifestUtil::AddAndRetrieve(manifest,
                                     ManifestDUTransaction{-1, 2, L"Upgrade", product, L"ann", L"en", 0});
    // An uninstalled revision is no installed one.
    manifest->AddDURecord(testsupport::MakeDURecord(L"app-1.0-core-nu,9", 0));
    // With an empty revision the manifest still holds the committed transaction and the
    // uninstalled revision 9. The cases with nothing installed therefore run against a filled
    // manifest, and a lookup that overlooked the installed state would come up with 9.
    if (!revision.empty())
    {
        testsupport::ManifestEntryPlan entry;
        entry.entryId = AppProductId.Text();
        entry.dus = {AppProductId.Text() + L"," + revision};
        testsupport::AddInstallEntryRows(*manifest, entry);
    }
}

/// An install root at <folder>/: its manifests as planned, and a DU cache folder for
/// every revision either names. Answers the engine folder "InstallData/velmora/".
std::wstring MakeRoot(const std::string& folder, const RootPlan& plan)
{
    // Paths are joined as plain text throughout, so each folder keeps its trailing slash. The
    // folders are made before the manifests that are written into them.
    const std::string data = folder + "/InstallData/";
    fs::create_directories(data + "velmora");
    fs::create_directories(data + "InstallCache");
    if (plan.current)
        WriteManifest(data + "InstallManifest.sqlite", *plan.current, plan.uncommitted);
    // Uncommitted transactions go into the current manifest alone; the working manifest gets an
    // empty list. This matches the lookup under test, which reports a missing transaction for the
    // main manifest.
    if (plan.working)
        WriteManifest(data + "WorkingManifest.sqlite", *plan.working, {});
    // When both manifests name the same revision the folder is requested twice, which
    // create_directories accepts. An empty or absent revision gets no folder.
    for (const std::optional<std::wstring>& revision : {plan.current, plan.working})
    {
        if (revision && !revision->empty())
            fs::create_directories(data + "InstallCache/app-1.0-core-nu/" + ToUtf8String(*revision));
    }
    // Has to come after both writes, or a manifest opened later by WriteManifest would not be
    // covered. It takes the install root with its trailing slash, not the engine folder that is
    // answered below.
    CloseInstallManifests(ToWideString(folder + "/"));
    return ToWideString(data + "velmora/");
}

/// The folder the manifests of that engine folder name for a revision.
std::wstring CachedFolder(const std::wstring& engineFolder, const std::wstring& revision)
{
    // Keeps the ".." step unresolved because the tests compare folders as text. A normalised path
    // would name the same folder and still fail the comparison.
    return engineFolder + L"../InstallCache/app-1.0-core-nu/" + revision + L"/";
}

TEST(ProductDUFolder, GetProductDUDirFromManifestChoosesTheManifestAndRevision)
{
    // One row is one root and one call. The errors are the beginnings of the expected error lines,
    // in order, and their number must match exactly, so an empty list also asserts that no error
    // is logged.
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
    // On resume the newer revision of the two manifests wins: 2 and 3 give 3, 2 and 1 give 2. The
    // uncommitted transaction has to name that same revision, but a transaction of another product
    // is not held against it. Without a working manifest the answer is empty even though 2 is
    // installed. Without an uncommitted transaction the current manifest decides, so 2 is answered
    // although the working manifest holds 3.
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
        // Each case gets a root of its own, so no manifest or cache folder carries over. The root
        // is built before the log capture starts, which keeps messages from the setup out of the
        // counted errors.
        const std::wstring engine = MakeRoot(temp.Sub("root" + std::to_string(++n)), c.plan);
        testsupport::LogCapture log;

        const std::wstring folder =
            SetupPathUtil::GetProductDUDirFromManifest(engine, AppProductId, c.resume);

        // The empty expectation is handled apart because CachedFolder would turn it into a path to
        // the product's folder rather than an empty text.
        EXPECT_EQ(c.expected.empty() ? std::wstring() : CachedFolder(engine, c.expected), folder);
        const std::vector<std::wstring> errors = log.Lines(InstallLog::ErrorLevel);
        // Must be an ASSERT: the loop below indexes the expected errors by the number of logged
        // ones. A mismatch ends the whole test, so later cases do not run.
        ASSERT_EQ(c.errors.size(), errors.size()) << log.Dump();
        // A find result of 0 means the line starts with the expected text. What follows, such as a
        // path in the temporary folder, is left unchecked.
        for (std::size_t i = 0; i < errors.size(); ++i)
            EXPECT_EQ(0u, errors[i].find(c.errors[i])) << log.Dump();
    }
}

TEST(ProductDUFolder, GetProductDUDirFromManifestLogsWhatEachManifestHolds)
{
    testsupport::TempFolder temp;
    // The current manifest has 2 and the working one has nothing, so both wordings, installed and
    // not installed, appear in one call. The transaction names 2 as well, which keeps the revision
    // assertion quiet.
    const std::wstring engine = MakeRoot(temp.Sub("root"), {L"2", L"", {L"app-1.0-core-nu,2"}});
    testsupport::LogCapture log;

    SetupPathUtil::GetProductDUDirFromManifest(engine, AppProductId, true);

    // Compares the complete list of info lines, so an additional line or a changed order fails
    // too.
    EXPECT_EQ((std::vector<std::wstring>{
                  L"Found uncommitted transaction while determining product DU from manifest.",
                  L"Product DU is currently installed in main manifest as app-1.0-core-nu,2",
                  L"No product DU is currently installed in working manifest as app-1.0-core-nu"}),
              log.Lines(InstallLog::InfoLevel));
}

TEST(ProductDUFolderDeathTest, BrokenManifestInvariantsFailAssertions)
{
    testsupport::TempFolder temp;
    // A named local lasts until the end of the test and so spans all the death checks below. An
    // unnamed temporary would be gone after this statement.
    const testsupport::ForkedDeathTests forked;
    // Both manifests agree on revision 2, which leaves the number of uncommitted transactions as
    // the one broken rule.
    const std::wstring twoUncommitted =
        MakeRoot(temp.Sub("two"), {L"2", L"2", {L"app-1.0-core-nu,2", L"app-1.0-core-nu,3"}});
    EXPECT_VELMORA_ASSERT_MSG(SetupPathUtil::GetProductDUDirFromManifest(twoUncommitted, AppProductId, true),
                              "nUncommittedTransactions < 2",
                              "Expecting 0 or 1 uncommitted transactions, got: 2");

    // The newer of 2 and 3 is 3, but the transaction names 4. The message shows both numbers, 4
    // from the transaction and 3 from the manifests.
    const std::wstring otherRevision = MakeRoot(temp.Sub("other"), {L"2", L"3", {L"app-1.0-core-nu,4"}});
    EXPECT_VELMORA_ASSERT_MSG(
        SetupPathUtil::GetProductDUDirFromManifest(otherRevision, AppProductId, true),
        "productRevisionFromResume == revisionToUse",
        "productRevisionFromResume != revisionToUse.  productRevisionFromResume: 4; revisionToUse3");

    // The asserted expression contains parentheses, which a regular expression would read as a
    // group, hence the escaping.
    EXPECT_VELMORA_ASSERT(SetupPathUtil::GetProductDUDirFromManifest(L"", AppProductId, false),
                          testsupport::EscapeRegex("!engineBaseDir.empty()"));
    const auto models = boost::make_shared<testsupport::FakeModelManager>();
    // The engine folder is a non-empty text here, and the media folder is one in the next check,
    // so each check reaches its own assertion. An empty install root is accepted as long as no
    // revision is given.
    EXPECT_VELMORA_ASSERT(
        SetupPathUtil::DetectProductDUDir(L"", L"/engine/", L"", AppProductId, models, L"", false),
        testsupport::EscapeRegex("!installMediaBaseDir.empty()"));
    EXPECT_VELMORA_ASSERT(
        SetupPathUtil::DetectProductDUDir(L"/media/", L"", L"", AppProductId, models, L"", false),
        testsupport::EscapeRegex("!engineBaseDir.empty()"));

    // Filled by hand because WriteManifest installs one revision at most, and this check needs two
    // installed under the same product.
    const boost::shared_ptr<IManifestDB> manifest = SqliteManifest::GetSqliteManifest(
        temp.WSub("twice/InstallManifest.sqlite"), SqliteManifest::OpenOrCreate, L"suite-iv");
    manifest->AddDURecord(testsupport::MakeDURecord(L"app-1.0-core-nu,1"));
    manifest->AddDURecord(testsupport::MakeDURecord(L"app-1.0-core-nu,2"));
    EXPECT_VELMORA_ASSERT_MSG(SetupPathUtil::GetInstalledProductDURevision(AppProductId, manifest),
                              "foundInstalledProductDu->size() < 2",
                              "More than one product DU is installed under app-1.0-core-nu");
}

// ---- DetectProductDUDir.

/// Install media at <folder>/media/ whose product DU folder holds a product model of
/// that revision ("" for a folder without one), registered with the model manager.
std::wstring MakeMedia(const testsupport::TempFolder& temp, const std::string& folder,
                       testsupport::FakeModelManager& models, const std::wstring& revision)
{
    // The folder is created even when no model is registered, which lets a case tell a media
    // folder without a model from a missing media folder. The model is registered under the path
    // with its trailing slash, the same spelling the tests later use to count requests.
    const std::string media = temp.Sub(folder + "/media/");
    fs::create_directories(media + "dunit/app-1.0-core-nu");
    if (!revision.empty())
        models.AddProduct(ToWideString(media) + L"dunit/app-1.0-core-nu/",
                          testsupport::ProductBuilder(L"app-1.0-core-nu," + revision).Build());
    return ToWideString(media);
}

TEST(ProductDUFolder, DetectProductDUDirPrefersTheNewerOfMediaAndCache)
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
    // Media wins a tie, and the cache wins when it is strictly newer. The pair 2 and 10 shows that
    // revisions compare as numbers, since as text "10" would sort before "2". In the resume case
    // the media holds the newer 3, yet the cached 2 is answered; its plan has no uncommitted
    // transaction, which explains the expected error.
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
        // A new model manager for each case starts the request counts at zero.
        const auto models = boost::make_shared<testsupport::FakeModelManager>();
        // Without media the base folder is passed all the same, but no dunit folder is created
        // below it.
        const std::wstring media =
            c.media ? MakeMedia(temp, folder, *models, *c.media) : temp.WSub(folder + "/");
        const std::wstring engine = MakeRoot(temp.Sub(folder + "/root"), {c.cache});
        // The cached product is registered under the spelling with "..", the same text that is
        // expected as the answer.
        if (!c.cache.empty())
            models->AddProduct(CachedFolder(engine, c.cache),
                               testsupport::ProductBuilder(L"app-1.0-core-nu," + c.cache).Build());
        testsupport::LogCapture log;

        const std::wstring found =
            SetupPathUtil::DetectProductDUDir(media, engine, L"", AppProductId, models, L"", c.resume);

        const std::wstring mediaFolder = media + L"dunit/app-1.0-core-nu/";
        EXPECT_EQ(c.expectCache ? CachedFolder(engine, c.cache) : mediaFolder, found) << log.Dump();
        // The media model is requested exactly once when its folder exists, even if no model is
        // found there, and not at all on resume or without the folder.
        EXPECT_EQ(c.resume ? 0 : (c.media ? 1 : 0), models->ProductRequests(mediaFolder));
        EXPECT_TRUE(
            log.Contains(InstallLog::InfoLevel, L"Successfully detected product DU dir at: " + found));
        const std::vector<std::wstring> errors = log.Lines(InstallLog::ErrorLevel);
        ASSERT_EQ(c.errors.size(), errors.size()) << log.Dump();
        // Searches anywhere in the line, unlike the manifest test, because the message about a
        // missing product model has its expected part after other text.
        for (std::size_t i = 0; i < errors.size(); ++i)
            EXPECT_NE(std::wstring::npos, errors[i].find(c.errors[i])) << log.Dump();
    }
}

TEST(ProductDUFolder, DetectProductDUDirWithARevisionReadsNeitherMediaNorManifests)
{
    testsupport::TempFolder temp;
    const auto models = boost::make_shared<testsupport::FakeModelManager>();
    // Revision 4 gets a cache folder and 5 does not, so the two calls below cover a hit and a
    // miss.
    fs::create_directories(temp.Sub("root/InstallData/InstallCache/app-1.0-core-nu/4"));
    const std::wstring root = temp.WSub("root/");
    // No media, and an engine folder without manifests: neither may be looked at.
    const std::wstring absent = temp.WSub("absent/");
    testsupport::LogCapture log;

    // With a revision given, the folder is built from the install root, so the expected path has
    // no ".." step as the ones derived from an engine folder do.
    EXPECT_EQ(root + L"InstallData/InstallCache/app-1.0-core-nu/4/",
              SetupPathUtil::DetectProductDUDir(absent, absent, root, AppProductId, models, L"4", false));
    EXPECT_EQ(L"",
              SetupPathUtil::DetectProductDUDir(absent, absent, root, AppProductId, models, L"5", false));

    // The log is not cleared between the two calls, so these checks cover the hit and the miss
    // together.
    EXPECT_FALSE(log.Contains(L"install media")) << log.Dump();
    EXPECT_FALSE(log.Contains(L"manifest")) << log.Dump();
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, root + L"InstallData/InstallCache/app-1.0-core-nu/5/ is "
                                                            L"not a dir; no product du folder."));
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Could not detect product DU dir."));
}

TEST(ProductDUFolder, DetectProductDUDirWithoutManifestAnswersTheMedia)
{
    testsupport::TempFolder temp;
    const auto models = boost::make_shared<testsupport::FakeModelManager>();
    const std::wstring media = MakeMedia(temp, "case", *models, L"2");
    // This engine folder is not created, so there is no manifest beside it.
    const std::wstring engine = temp.WSub("case/velmora/");
    testsupport::LogCapture log;

    EXPECT_EQ(media + L"dunit/app-1.0-core-nu/",
              SetupPathUtil::DetectProductDUDir(media, engine, L"", AppProductId, models, L"", false));
    // A missing manifest is reported at info level here, because the media alone can answer.
    // GetProductDUDirFromManifest, called directly on a root without a current manifest, logs an
    // error instead.
    EXPECT_TRUE(
        log.Contains(InstallLog::InfoLevel, L"No manifest under: " + engine +
                                                L"../InstallManifest.sqlite -- not loading product DU "
                                                L"from install dir."));
}

TEST(ProductDUFolder, GetCachedProductDUDirStaysInsideTheCache)
{
    testsupport::TempFolder temp;
    fs::create_directories(temp.Sub("root/InstallData/InstallCache/app-1.0-core-nu/4"));
    fs::create_directories(temp.Sub("root/InstallData/elsewhere"));
    const std::wstring root = temp.WSub("root/");
    testsupport::LogCapture log;

    EXPECT_EQ(root + L"InstallData/InstallCache/app-1.0-core-nu/4/",
              SetupPathUtil::GetCachedProductDUDir(root, AppProductId, L"4"));
    // Checking that a directory exists would not be enough to refuse these. The empty revision
    // leads to the product's own folder and ".." leads to InstallCache, and both are present.
    for (const std::wstring revision : {L"", L"5", L"..", L"../../../elsewhere"})
    {
        SCOPED_TRACE(ToUtf8String(revision));
        // Clearing the log for each revision makes the count below mean one error per refused
        // revision.
        log.Clear();
        EXPECT_EQ(L"", SetupPathUtil::GetCachedProductDUDir(root, AppProductId, revision));
        EXPECT_EQ(1u, log.Lines(InstallLog::ErrorLevel).size());
    }

    const testsupport::ForkedDeathTests forked;
    // An empty install root counts as a caller's mistake and fails an assertion, whereas an
    // unusable revision is answered with an empty text and a logged error.
    EXPECT_VELMORA_ASSERT(SetupPathUtil::GetCachedProductDUDir(L"", AppProductId, L"4"),
                          testsupport::EscapeRegex("!installRootDir.empty()"));
}

} // namespace
