// Pruning the DU cache and applying its caching policy.
#include "InstallCacheFixtures.h"
#include "model/InstallModelManager.h"
#include "platform/IFileSystem.h"
#include "properties/IPropertyBank.h"
#include "properties/InstallData.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/SeedFiles.h"
#include "support/setuplib/FakeProgressMonitor.h"
#include "velmora/transaction/DUBundleFiles.h"
#include "velmora/transaction/InstallCache.h"

#include <boost/make_shared.hpp>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using cachetest::CacheTest;
using cachetest::EntryNames;
using testsupport::FakeInstallState;
using testsupport::FakeProgressMonitor;
using testsupport::Snapshot;

namespace
{
// The policy tests store the policy text under this property. It must match the ID that
// ApplyDUCachingPolicy reads, or those tests would run without a policy.
const std::wstring PolicyId = L"setup.core.prime-4.0-core$DUCachingPolicy";

/// Every occurrence of `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
    // again. Replacing "{rev}" by "/t" in "{rev}/content.msi" gives "/t/content.msi" and searches
    // on from index 2. `from` must not be empty, as an empty text is found at every position and
    // the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Prunes a cache whose revisions are written straight to disk. What survives is decided by the
// products in `state` and the set handed to Prune().
class PruneTest : public CacheTest
{
  protected:
    /// A cached revision: a DU seed, an empty assembly list and one payload file.
    std::string AddCached(const std::string& resolvedId, const std::string& revision)
    {
        const std::string folder = "root/InstallData/InstallCache/" + resolvedId + "/" + revision;
        testsupport::WriteDUFolder(temp, folder, resolvedId, revision);
        // The payload names its own revision, so no two cached revisions hold the same payload
        // text.
        temp.WriteFile(folder + "/payload.bin", resolvedId + "," + revision);
        return temp.Sub(folder);
    }

    // Reads the `state` member at the time of the call, so a test fills or replaces it first. With
    // the default empty set, only the state can keep a revision.
    bool Prune(const std::set<RevisionedID>& keep = {})
    {
        return cache->PruneDUs(state, keep, monitor, nullptr);
    }

    boost::shared_ptr<FakeInstallState> state = boost::make_shared<FakeInstallState>();
    boost::shared_ptr<FakeProgressMonitor> monitor = boost::make_shared<FakeProgressMonitor>(100);
};

TEST_F(PruneTest, RemovesTheRevisionsNeitherNeededNorKept)
{
    Initialize();
    AddCached("a-1.0-core-nu", "1");
    const std::string a2 = AddCached("a-1.0-core-nu", "2");
    // An empty folder is part of a kept revision as it was cached.
    fs::create_directories(a2 + "/logs");
    const std::string b1 = AddCached("b-1.0-core-nu", "1");
    AddCached("c-1.0-core-nu", "1");
    const std::string d1 = AddCached("d-1.0-core-nu", "1");
    // The target holds A at revision 2 (its id in capitals) and B in a disabled entry.
    state->AddProduct(L"app-1.0-core-nu", {L"A-1.0-core-nu,2"})
        .AddProduct(L"old-1.0-core-nu", {L"b-1.0-core-nu,1"}, {}, false);
    // Taken before the prune and compared by index afterwards: 0 is A revision 2, 1 is B and 2 is
    // D. This shows that kept revisions are unchanged, not merely present.
    const std::vector<std::string> keptBefore[] = {Snapshot(a2), Snapshot(b1), Snapshot(d1)};

    ASSERT_TRUE(Prune({RevisionedID(L"d-1.0-core-nu,1")})) << log.Dump();

    // C lost its only revision, so its DU folder must be gone too, while A's folder stays for
    // revision 2.
    EXPECT_EQ((std::vector<std::string>{"a-1.0-core-nu", "b-1.0-core-nu", "d-1.0-core-nu"}),
              EntryNames(CacheRoot()));
    EXPECT_EQ(std::vector<std::string>{"2"}, EntryNames(CacheRoot() + "/a-1.0-core-nu"));
    EXPECT_EQ(keptBefore[0], Snapshot(a2));
    EXPECT_EQ(keptBefore[1], Snapshot(b1));
    EXPECT_EQ(keptBefore[2], Snapshot(d1));
    // Pruned revisions pass through the scratch folder, so an empty one shows that their deletion
    // was completed.
    EXPECT_EQ(std::vector<std::string>{}, EntryNames(Scratch()));

    EXPECT_TRUE(log.Contains(InstallLog::DebugLevel, L"** UNCACHING DUs..."));
    // Each revision folder is named as a folder text, with its trailing separator.
    for (const std::string& kept : {a2, b1, d1})
        EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"InstallCache: Skipped pruning du from the cache: " +
                                                            ToWideString(kept) + L"/"));
    for (const char* pruned : {"a-1.0-core-nu/1/", "c-1.0-core-nu/1/"})
        EXPECT_TRUE(log.Contains(InstallLog::DebugLevel, L"InstallCache: removing files from: " +
                                                             ToWideString(CacheRoot()) + L"/" +
                                                             ToWideString(pruned)));
    // One line for each pruned revision: A revision 1 and C revision 1.
    EXPECT_EQ(2u, log.Count(L"InstallCache: done removing files."));
    EXPECT_EQ(std::vector<std::wstring>{L"framework.UncachingDUs"}, monitor->taskNames);
    // Only pruned revisions become subtasks, and the vector comparison also fixes their order, A
    // before C.
    EXPECT_EQ((std::vector<std::wstring>{L"a-1.0-core-nu,1", L"c-1.0-core-nu,1"}), monitor->subtaskNames);
}

TEST_F(PruneTest, AnswersFalseOnlyForACacheRootNotSet)
{
    // Initialize() is left out on purpose: without a cache root there is nothing to walk, which is
    // the one case here that makes the result false.
    EXPECT_FALSE(Prune());
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                             L"InstallCache: VisitDUFolders - cache location not initialized"));
}

// A revision leaves the cache by one rename into the scratch folder: a failed rename keeps
// it whole in the cache, a failed deletion there is tried once more when the walk is over.
// Neither stops the walk or changes the result.
TEST_F(PruneTest, AFailedStepLeavesARevisionWholeInTheCacheOrTriesItsDeletionAgain)
{
    using Platform::FileOperation;
    // One failing file operation and what it leaves behind. `leftInCache` decides both whether A
    // revision 1 must be intact and whether the error line must appear.
    struct Case
    {
        const char* name;
        FileOperation kind;
        bool leftInCache;
        std::vector<std::string> leftInScratch;
    };
    // Scratch ends up empty in both rows. After a failed rename nothing has arrived there, and
    // after a failed deletion the second try clears it.
    const Case cases[] = {
        {"the rename into the scratch folder", FileOperation::Rename, true, {}},
        {"the deletion in the scratch folder", FileOperation::Remove, false, {}},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty install root, so leftovers of the previous row cannot
        // satisfy or break its checks.
        fs::remove_all(temp.Sub("root"));
        Initialize();
        const std::string a1 = AddCached("a-1.0-core-nu", "1");
        AddCached("a-1.0-core-nu", "2");
        AddCached("c-1.0-core-nu", "1");
        // A new state holds just this row's product; the old one would gather another entry with
        // each row.
        state = boost::make_shared<FakeInstallState>();
        state->AddProduct(L"app-1.0-core-nu", {L"a-1.0-core-nu,2"});
        const std::vector<std::string> a1Before = Snapshot(a1);
        log.Clear();
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        // Only the first call of this kind fails. A is walked before C, so the fault hits A
        // revision 1, while C and the later second deletion meet a working file system.
        faults->FailCall(row.kind, 1, EBUSY);
        bool result = false;
        {
            // The override ends with this block, so the faulty file system is in place for the
            // prune alone and not for the checks below.
            testsupport::ScopedOverride seam(Platform::SetFileSystem, faults);
            result = Prune();
        }

        EXPECT_TRUE(result);
        // An empty snapshot stands for a folder that is gone. After a failed rename the revision
        // must equal its earlier snapshot, so a half-removed folder fails the test.
        EXPECT_EQ(row.leftInCache ? a1Before : std::vector<std::string>{}, Snapshot(a1));
        // Compared in both directions: the error must be logged when the rename fails and must be
        // absent when only the deletion did.
        EXPECT_EQ(row.leftInCache,
                  log.Contains(InstallLog::ErrorLevel,
                               L"InstallCache: error removing files from cache: " + ToWideString(a1) + L"/"));
        // The walk went on to C.
        EXPECT_EQ((std::vector<std::string>{"a-1.0-core-nu"}), EntryNames(CacheRoot()));
        EXPECT_EQ(row.leftInScratch, EntryNames(Scratch()));
    }
}

/// A cache holding one revision "p-1.0-core-nu/1" whose DU installs the default bundle,
/// with "content.msi", "content.cab" and "other.txt" beside its seed.
class PolicyTest : public CacheTest
{
  protected:
    // Also called by hand between the rows of a table, so it has to restore the complete folder
    // over whatever the previous run left.
    void SetUp() override
    {
        Initialize();
        revision = temp.Sub("root/InstallData/InstallCache/p-1.0-core-nu/1");
        cachetest::WriteBundleDU(temp, "root/InstallData/InstallCache/p-1.0-core-nu/1", "p-1.0-core-nu", "1",
                                 {nullptr}, {});
        for (const char* name : {"content.msi", "content.cab", "other.txt"})
            temp.WriteFile("root/InstallData/InstallCache/p-1.0-core-nu/1/" + std::string(name), name);
    }

    // Builds new install data on each call, so no policy carries over from an earlier one.
    bool Apply(const std::wstring& policy)
    {
        const auto installData = boost::make_shared<InstallData>(L"/engine/", L"/media/", nullptr);
        installData->GetPropBank()->setValue(PolicyId, policy);
        return cache->ApplyDUCachingPolicy(nullptr, boost::make_shared<FakeProgressMonitor>(100), installData,
                                           boost::make_shared<InstallModelManager>());
    }

    // Compares the whole folder, so it is true only if both bundle files are gone and the other
    // three are still there. False therefore does not prove that nothing was deleted.
    bool BundlesDeleted() const
    {
        return EntryNames(revision) == std::vector<std::string>{"assemblylist.xml", "other.txt", "seed.xml"};
    }

    std::string revision;
};

TEST_F(PolicyTest, ReadsTheFirstElementOfEachKeyAndLogsTheRest)
{
    // `errors` is the complete list of expected error lines in order; an empty list means that
    // none may be logged.
    struct Case
    {
        std::wstring policy;
        bool deleted;
        std::vector<std::wstring> errors;
    };
    const std::wstring prefix = L"ApplyDUCachingPolicy(): ";
    // Elements are split at ";" and their keys are not trimmed. In "removedubundles=all;
    // removedubundles=none" the second key starts with a space, so it is reported as unrecognized,
    // with two spaces in the message, and not as a duplicate. Without that space the next row gets
    // the duplicate message. An empty value is a syntax error, whereas an empty key counts as an
    // unrecognized one. Values are compared in lower case, which is why "Some" is logged as
    // 'some'.
    const Case cases[] = {
        {L"REMOVEDUBUNDLES=ALL", true, {}},
        {L"removedubundles=all; removedubundles=none",
         true,
         {prefix + L"Unrecognized policy element key:  removedubundles - ignoring."}},
        {L"removedubundles=none;removedubundles=all",
         false,
         {prefix +
          L"Duplicate policy element key: removedubundles - ignoring all elements except for the first."}},
        {L"removedubundles",
         false,
         {prefix + L"Invalid syntax for policy element: removedubundles - expecting <key>=<value>"}},
        {L"removedubundles=",
         false,
         {prefix + L"Invalid syntax for policy element: removedubundles= - expecting <key>=<value>"}},
        {L"=all", false, {prefix + L"Unrecognized policy element key:  - ignoring."}},
        {L"removedubundles=Some",
         false,
         {prefix + L"Unrecognized value for policy element key 'removedubundles' : 'some'"}},
        {L";;", false, {}},
        {L"", false, {}},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(ToUtf8String(row.policy));
        // Rows share one fixture object, and a deleting row removes the bundles. Running SetUp()
        // again writes them back before the next policy is applied.
        TearDown();
        SetUp();
        // Must follow SetUp(), because the error lines are compared as a whole list and the
        // elements are counted.
        log.Clear();

        // True for malformed policies as well: a bad element is logged and ignored, and does not
        // fail the call.
        EXPECT_TRUE(Apply(row.policy));

        EXPECT_EQ(row.deleted, BundlesDeleted()) << log.Dump();
        // A run that compares the cache with the media reads the policy as the walk does.
        EXPECT_EQ(row.deleted, CachingPolicyRemovesDUBundles(row.policy));
        EXPECT_EQ(row.errors, log.Lines(InstallLog::ErrorLevel));
        EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Applying DUCachingPolicy: " + row.policy));
        EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"InstallCache::ApplyDUCachingPolicy() - took "));
        std::vector<std::wstring> elements;
        // Counting with SplitString itself keeps the test from fixing how many elements ";;" or an
        // empty policy yields.
        SplitString(row.policy, elements, L";");
        EXPECT_EQ(elements.size(), log.Count(prefix + L"processing policy element: "));
    }
}

TEST_F(PolicyTest, AnswersFalseWhenTheCacheCannotBeWalked)
{
    // Replaces the cache that SetUp() initialized with one that has no root. Removing bundles
    // needs the walk and fails, while "none" succeeds on the same cache.
    cache = InstallCache::Create();
    EXPECT_FALSE(Apply(L"removedubundles=all"));
    EXPECT_TRUE(Apply(L"removedubundles=none"));
}

TEST_F(PolicyTest, LogsABundleThatCannotBeRemovedAndGoesOn)
{
    const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
    // The first removal is the one of content.msi, since that file is taken before content.cab.
    // EACCES is what surfaces as the Poco exception expected below.
    faults->FailCall(Platform::FileOperation::Remove, 1, EACCES);
    {
        testsupport::ScopedOverride seam(Platform::SetFileSystem, faults);
        EXPECT_TRUE(Apply(L"removedubundles=all"));
    }
    const std::wstring msi = ToWideString(revision + "/content.msi");
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Pruning DU Bundle: " + msi));
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Exception encountered removing file: " + msi));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"Class name:   Poco::FileAccessDeniedException"));
    // content.msi survived its failed removal, but content.cab is gone, so the failure did not end
    // the work on this revision.
    EXPECT_EQ((std::vector<std::string>{"assemblylist.xml", "content.msi", "other.txt", "seed.xml"}),
              EntryNames(revision));
}

// The bundle path comes from the seed: only a regular file inside the revision folder,
// reached through real folders, is ever removed.
TEST(RemoveDUBundles, RemovesOnlyTheBundleFilesInsideTheRevisionFolder)
{
    // One revision folder with the bundle paths in its seed. `setUp` runs after the seed and
    // assembly list are written, so it can add files or take the seed away again.
    struct Case
    {
        const char* name;
        std::vector<const char*> bundles; // nullptr: no "dubundle"; "{temp}" and "{rev}" replaced
        std::vector<const char*> guids;
        std::function<void(const testsupport::TempFolder&, const std::string& revision)> setUp;
        std::vector<std::string> left; // the revision folder's names afterwards
        const char* line;              // "{rev}" and "{temp}" replaced
    };
    // The default bundle's two files plus other.msi, which shows whether more or less than the
    // named bundle was removed.
    const auto bundles = [](const testsupport::TempFolder& temp, const std::string& rev) {
        for (const char* name : {"content.msi", "content.cab", "other.msi"})
            temp.WriteFile(rev + "/" + name, name);
    };
    // The full folder, for the rows in which a check must stop the removal.
    const std::vector<std::string> untouched = {"assemblylist.xml", "content.cab", "content.msi", "other.msi",
                                                "seed.xml"};
    // "[$du.dir]" stands for the revision folder, so "[$du.dir]gone.msi" is logged as
    // "{rev}/gone.msi". Without a "dubundle" the bundle is content.msi and content.cab; with one,
    // content.msi and content.cab stay. More install than uninstall actions only gives a note and
    // the removal goes on, but a blank guid stops it for the whole folder.
    const Case cases[] = {
        {"no dubundle",
         {nullptr},
         {"{1234}"},
         bundles,
         {"assemblylist.xml", "other.msi", "seed.xml"},
         "Pruning DU Bundle: {rev}/content.msi"},
        {"another file below the DU folder",
         {"[$du.dir]other.msi"},
         {},
         bundles,
         {"assemblylist.xml", "content.cab", "content.msi", "seed.xml"},
         "Note: more install actions than uninstall actions in revision folder: {rev}"},
        {"a blank guid",
         {nullptr},
         {" "},
         bundles,
         untouched,
         "Some uninstall actions do not specify a guid - skipping DU bundle pruning for: {rev}"},
        {"a missing bundle",
         {"[$du.dir]gone.msi"},
         {},
         bundles,
         untouched,
         "Pruning DU Bundle failed - file doesn't exist: {rev}/gone.msi"},
        {"another property",
         {"[$du.dir][OTHER]x.msi"},
         {},
         bundles,
         untouched,
         "Multiple properties found, but can't use property resolver while pruning DU bundles.  Skipping "
         "pruning "
         "for: [$du.dir][OTHER]x.msi"},
        {"a path leaving the revision folder",
         {"[$du.dir]../content.msi"},
         {},
         [&](const testsupport::TempFolder& temp, const std::string& rev) {
             bundles(temp, rev);
             // Puts a real file at the escaping path, so the row reaches the check of the location
             // and not the one for a missing file.
             temp.WriteFile(rev + "/../content.msi", "the DU folder's");
         },
         untouched,
         "Pruning DU Bundle skipped - path outside the DU folder: {rev}/../content.msi"},
        {"an absolute path",
         {"{temp}/outside/victim.msi"},
         {},
         bundles,
         untouched,
         "Pruning DU Bundle skipped - path outside the DU folder: {temp}/outside/victim.msi"},
        {"a folder named like the bundle",
         {nullptr},
         {},
         [](const testsupport::TempFolder& temp, const std::string& rev) {
             // Writing a file below it turns content.msi into a folder. The two default files are
             // judged separately, so content.cab is still removed.
             temp.WriteFile(rev + "/content.msi/inside.txt", "kept");
             temp.WriteFile(rev + "/content.cab", "cab");
         },
         {"assemblylist.xml", "content.msi", "seed.xml"},
         "Pruning DU Bundle skipped - not a regular file: {rev}/content.msi"},
        {"a soft link to a file outside",
         {nullptr},
         {},
         [](const testsupport::TempFolder& temp, const std::string& rev) {
             // The link itself lies in the revision folder but its target does not. Both must
             // stay: the link is listed in `left`, and the target is checked after each row.
             fs::create_symlink(temp.Sub("outside/victim.msi"), temp.Sub(rev + "/content.msi"));
         },
         {"assemblylist.xml", "content.msi", "seed.xml"},
         "Pruning DU Bundle skipped - path outside the DU folder: {rev}/content.msi"},
        {"a soft-linked folder on the way",
         {"[$du.dir]linked/victim.msi"},
         {},
         [](const testsupport::TempFolder& temp, const std::string& rev) {
             // Here the last path element is a regular file, and only the folder before it is a
             // link, so checking the file alone would not be enough.
             fs::create_directory_symlink(temp.Sub("outside"), temp.Sub(rev + "/linked"));
         },
         {"assemblylist.xml", "linked", "seed.xml"},
         "Pruning DU Bundle skipped - path outside the DU folder: {rev}/linked/victim.msi"},
        {"a folder without a seed",
         {},
         {},
         [](const testsupport::TempFolder& temp, const std::string& rev) {
             // Without a seed no bundle path is known, so even a file with the default name stays.
             fs::remove(temp.Sub(rev + "/seed.xml"));
             temp.WriteFile(rev + "/content.msi", "msi");
         },
         {"assemblylist.xml", "content.msi"},
         "No deployment unit could be parsed from cache folder: {rev}"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        // A temp folder and log of its own for each row, so nothing needs to be cleaned up in
        // between.
        testsupport::TempFolder temp;
        testsupport::LogCapture log;
        const std::string rev = "root/InstallData/InstallCache/r-1.0-core-nu/1";
        const std::string revPath = temp.Sub(rev);
        std::vector<const char*> installBundles;
        std::vector<std::string> texts;
        // All texts are stored before any c_str() is taken, because a growing vector moves its
        // strings and could leave earlier pointers dangling. A null bundle gets an empty text to
        // keep the indices of both lists equal, and is passed on as nullptr below.
        for (const char* bundle : row.bundles)
            texts.push_back(bundle ? Replaced(bundle, "{temp}", temp.Path()) : std::string());
        for (std::size_t i = 0; i < row.bundles.size(); ++i)
            installBundles.push_back(row.bundles[i] ? texts[i].c_str() : nullptr);
        cachetest::WriteBundleDU(temp, rev, "r-1.0-core-nu", "1", installBundles, row.guids);
        // Written before `setUp`, so the links made there point at an existing file.
        temp.WriteFile("outside/victim.msi", "not the cache's");
        row.setUp(temp, rev);
        const auto cache = InstallCache::Create();
        ASSERT_TRUE(cache->InitializeCachePath(temp.WSub("root/")));
        const auto installData = boost::make_shared<InstallData>(L"/engine/", L"/media/", nullptr);
        installData->GetPropBank()->setValue(PolicyId, L"removedubundles=all");

        // True in every row: a bundle that is skipped, or a folder without a seed, does not fail
        // the walk.
        EXPECT_TRUE(cache->ApplyDUCachingPolicy(nullptr, boost::make_shared<FakeProgressMonitor>(100),
                                                installData, boost::make_shared<InstallModelManager>()));

        EXPECT_EQ(row.left, EntryNames(revPath));
        // Checked for each row, whether or not its bundle path leads outside.
        EXPECT_EQ(std::vector<std::string>{"victim.msi"}, EntryNames(temp.Sub("outside")));
        // Fills in this row's real paths, because the temp folder is known only at run time.
        const std::string line = Replaced(Replaced(row.line, "{rev}", revPath), "{temp}", temp.Path());
        EXPECT_TRUE(log.Contains(ToWideString(line))) << line << "\n" << log.Dump();
    }
}
} // namespace
