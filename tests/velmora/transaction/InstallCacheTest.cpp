#include "velmora/transaction/InstallCache.h"

#include "InstallCacheFixtures.h"
#include "InstallModelImpl/IActionRef.h"
#include "model/IProcessedInstallState.h"
#include "model/InstallModelManager.h"
#include "platform/IFileSystem.h"
#include "platform/Sleep.h"
#include "setuplib/StringConversion.h"
#include "support/model/ModelBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/ScopedOverride.h"
#include "support/setuplib/FakeProgressMonitor.h"
#include "velmora/transaction/detail/InstallCacheImpl.h"
#include "velmora/transaction/detail/InstallCacheUtil.h"

#include <boost/make_shared.hpp>
#include <cerrno>
#include <filesystem>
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
boost::shared_ptr<FakeProgressMonitor> Monitor(int total = 100)
{
    return boost::make_shared<FakeProgressMonitor>(total);
}

int g_sleeps = 0;
void CountSleep(int)
{
    ++g_sleeps;
}

/// A processed state that answers the folders of the install state it wraps.
class FolderProcessedState final : public IProcessedInstallState
{
  public:
    explicit FolderProcessedState(boost::shared_ptr<FakeInstallState> state) : m_state(std::move(state))
    {
    }
    boost::shared_ptr<std::vector<InstallEntry>> GetEnabledInstallEntries() const override
    {
        return m_state->GetEnabledInstallEntries();
    }
    boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const override
    {
        return m_state->GetDisabledInstallEntries();
    }
    boost::shared_ptr<std::vector<std::wstring>> GetInstances(const std::wstring& id) const override
    {
        return m_state->GetInstances(id);
    }
    boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> GetInstallEntryDUHaveInfos(
        const ResolvedID& duId) const override
    {
        return m_state->GetInstallEntryDUHaveInfos(duId);
    }
    boost::shared_ptr<std::vector<RevisionedID>> GetDUsForInstallEntry(const std::wstring& id) const override
    {
        return m_state->GetDUsForInstallEntry(id);
    }
    std::wstring GetDUFolder(const RevisionedID& duId) const override
    {
        return m_state->GetDUFolder(duId);
    }
    boost::shared_ptr<std::set<RevisionedID>> GetRevisionedDUIds() const override
    {
        return boost::make_shared<std::set<RevisionedID>>();
    }
    boost::shared_ptr<InstallModel::IDUIndex> GetDUIndex() const override
    {
        return boost::shared_ptr<InstallModel::IDUIndex>();
    }

  private:
    boost::shared_ptr<FakeInstallState> m_state;
};

boost::shared_ptr<std::set<RevisionedID>> DUSet(const std::vector<std::wstring>& ids)
{
    auto set = boost::make_shared<std::set<RevisionedID>>();
    for (const std::wstring& id : ids)
        set->insert(RevisionedID(id));
    return set;
}
} // namespace

TEST(InstallCacheInstance, IsOneObjectThatATestMayReplaceForAScope)
{
    const boost::shared_ptr<InstallCache> processCache = InstallCache::GetInstance();
    ASSERT_TRUE(processCache);
    EXPECT_EQ(processCache, InstallCache::GetInstance());

    const boost::shared_ptr<InstallCache> testCache = InstallCache::Create();
    {
        testsupport::ScopedOverride scoped(InstallCache::SetInstance, testCache);
        EXPECT_EQ(testCache, InstallCache::GetInstance());
        EXPECT_EQ(processCache, scoped.Previous());
    }
    EXPECT_EQ(processCache, InstallCache::GetInstance());
}

TEST_F(CacheTest, ReportsACacheRootNotInitialisedOrNotAFolder)
{
    const auto state = boost::make_shared<FakeInstallState>();
    const auto visitor = boost::make_shared<cachetest::RecordingVisitor>();
    EXPECT_FALSE(cache->CacheDUs(state, Monitor(), nullptr));
    EXPECT_FALSE(cache->VisitDUFolders(visitor, Monitor()));
    EXPECT_TRUE(
        log.Contains(InstallLog::ErrorLevel, L"InstallCache: CacheDUs - cache location not initialized"));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                             L"InstallCache: VisitDUFolders - cache location not initialized"));

    // A file where the cache root belongs: the folder cannot be made, but both paths
    // stay set, so the operations name the folder they did not find.
    temp.WriteFile("root/InstallData/InstallCache", "not a folder");
    const std::wstring cacheRoot = temp.WSub("root/InstallData/InstallCache/");
    EXPECT_FALSE(cache->InitializeCachePath(InstallRoot()));
    EXPECT_TRUE(
        log.Contains(InstallLog::ErrorLevel, L"Cache: could not create cache root dir: " + cacheRoot));
    EXPECT_FALSE(cache->CacheDUs(state, Monitor(), nullptr));
    EXPECT_FALSE(cache->VisitDUFolders(visitor, Monitor()));
    EXPECT_TRUE(
        log.Contains(InstallLog::ErrorLevel, L"InstallCache: CacheDUs - directory not found: " + cacheRoot));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                             L"InstallCache: VisitDUFolders - directory not found: " + cacheRoot));
    EXPECT_TRUE(visitor->calls.empty());
}

TEST_F(CacheTest, MakesTheCacheRootInsideARootWrittenWithoutASeparator)
{
    EXPECT_TRUE(cache->InitializeCachePath(temp.WSub("root")));
    EXPECT_TRUE(fs::is_directory(CacheRoot()));
    EXPECT_TRUE(log.Contains(InstallLog::DebugLevel,
                             L"Cache: cache root dir is: " + temp.WSub("root/InstallData/InstallCache/")));

    // The scratch folder of a copy lies in the root too, not beside it.
    const cachetest::MediaWithBundles media = cachetest::WriteMediaWithBundles(temp, 1);
    EXPECT_TRUE(cache->CacheDUs(media.state, Monitor(), nullptr)) << log.Dump();
    EXPECT_TRUE(fs::is_directory(Scratch()));
    EXPECT_FALSE(fs::exists(temp.Sub("rootInstallData")));
}

TEST_F(CacheTest, RefusesAnEmptyInstallRoot)
{
    EXPECT_VELMORA_ASSERT(cache->InitializeCachePath(L""), "!installRootDir\\.empty \\(\\)\\)");
}

TEST_F(CacheTest, CopiesEveryDUOfTheTargetStateWholeIntoItsRevisionFolder)
{
    Initialize();
    cachetest::MediaWithBundles media = cachetest::WriteMediaWithBundles(temp, 3);
    // A DU of a disabled entry is cached too.
    temp.WriteFile("media/dunit/extra-1.0-core-nu/seed.xml", "extra");
    media.state->AddProduct(L"extra-1.0-core-nu", {L"extra-1.0-core-nu,7"}, {}, false)
        .SetDUFolder(L"extra-1.0-core-nu,7", temp.WSub("media/dunit/extra-1.0-core-nu/"));
    const auto monitor = Monitor(4);

    ASSERT_TRUE(cache->CacheDUs(media.state, monitor, nullptr)) << log.Dump();

    for (const testsupport::GeneratedDU& du : media.media.dus)
    {
        SCOPED_TRACE(du.resolvedId);
        const std::string cached = CachedFolder(ToWideString(du.resolvedId + "," + du.revision));
        EXPECT_EQ(Snapshot(du.folder), Snapshot(cached));
        EXPECT_TRUE(log.Contains(InstallLog::DebugLevel,
                                 L"Cache: DU files cached in: " + ToWideString(cached) + L"/"));
    }
    EXPECT_EQ(Snapshot(temp.Sub("media/dunit/extra-1.0-core-nu")),
              Snapshot(CacheRoot() + "/extra-1.0-core-nu/7"));
    EXPECT_EQ(std::vector<std::string>{}, EntryNames(Scratch()));
    // One tick per DU, each named while it is copied.
    EXPECT_EQ(4, monitor->done);
    EXPECT_EQ(std::vector<std::wstring>{L"framework.CachingDUs"}, monitor->taskNames);
    std::vector<std::wstring> subtasks;
    const auto all = CollectInstallStateDUs(media.state);
    for (const RevisionedID& du : *all)
        subtasks.push_back(du.w_str());
    EXPECT_EQ(subtasks, monitor->subtaskNames);
    EXPECT_TRUE(log.Contains(InstallLog::DebugLevel, L"** CACHING DUs..."));
}

TEST_F(CacheTest, KeepsARevisionAlreadyCachedAsItIsEvenWhenTheSourceDiffers)
{
    Initialize();
    const cachetest::MediaWithBundles media = cachetest::WriteMediaWithBundles(temp, 1);
    ASSERT_TRUE(cache->CacheDUs(media.state, Monitor(), nullptr));
    const std::string cached = CachedFolder(media.ids[0]);
    const std::vector<std::string> first = Snapshot(cached);

    temp.WriteFile("media/dunit/" + media.media.dus[0].resolvedId + "/content.msi", "a newer bundle");
    log.Clear();
    ASSERT_TRUE(cache->CacheDUs(media.state, Monitor(), nullptr));

    EXPECT_EQ(first, Snapshot(cached));
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel,
                             L"Cache: CacheDUs - du already cached in " + ToWideString(cached) + L"/"));
    EXPECT_FALSE(log.Contains(L"Cache: copying files from: "));
}

TEST_F(CacheTest, KeepsTheDUsCopiedBeforeACancelOrAMissingSource)
{
    Initialize();
    {
        SCOPED_TRACE("a cancel after the first DU");
        const cachetest::MediaWithBundles media = cachetest::WriteMediaWithBundles(temp, 3);
        const auto monitor = Monitor(3);
        monitor->CancelAfter(1);
        EXPECT_TRUE(cache->CacheDUs(media.state, monitor, nullptr));
        EXPECT_TRUE(
            log.Contains(InstallLog::InfoLevel, L"Cache: CacheDUs - cancel detected.  Caching aborted."));
        EXPECT_TRUE(fs::is_directory(CachedFolder(media.ids[0])));
        EXPECT_FALSE(fs::exists(CachedFolder(media.ids[1])));
        EXPECT_FALSE(fs::exists(CachedFolder(media.ids[2])));
    }
    {
        SCOPED_TRACE("the second DU's folder missing");
        fs::remove_all(CacheRoot());
        fs::create_directories(CacheRoot());
        const cachetest::MediaWithBundles media = cachetest::WriteMediaWithBundles(temp, 3);
        const std::wstring missing = temp.WSub("media/dunit/gone/");
        media.state->SetDUFolder(media.ids[1], missing);
        EXPECT_FALSE(cache->CacheDUs(media.state, Monitor(), nullptr));
        EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                                 L"Cache: CacheDUs - source directory not found: " + missing));
        EXPECT_TRUE(fs::is_directory(CachedFolder(media.ids[0])));
        EXPECT_FALSE(fs::exists(CachedFolder(media.ids[2])));
    }
}

// A DU id comes from seeds and manifests: one that would name a folder outside its own
// place in the cache is never cached.
TEST_F(CacheTest, RefusesADUIdThatCannotNameACacheFolder)
{
    Initialize();
    temp.WriteFile("media/evil/seed.xml", "evil");
    const std::wstring ids[] = {L"evil-1.0-core-nu,../../x", L"evil-1.0-core-nu,..", L"evil-1.0-core-nu,.",
                                L""};
    for (const std::wstring& id : ids)
    {
        SCOPED_TRACE(ToUtf8String(id));
        const auto state = boost::make_shared<FakeInstallState>();
        state->AddProduct(L"evil-1.0-core-nu", {id}).SetDUFolder(id, temp.WSub("media/evil/"));
        log.Clear();

        EXPECT_FALSE(cache->CacheDUs(state, Monitor(), nullptr));
        EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"Cache: DU id cannot name a cache folder: " + id));
        EXPECT_EQ(std::vector<std::string>{"InstallCache/"}, Snapshot(temp.Sub("root/InstallData")));
        EXPECT_EQ((std::vector<std::string>{"evil/", "evil/seed.xml=evil"}), Snapshot(temp.Sub("media")));
    }
}

TEST_F(CacheTest, NeverCopiesThroughASoftLinkInTheCache)
{
    Initialize();
    const cachetest::MediaWithBundles media = cachetest::WriteMediaWithBundles(temp, 1);
    fs::create_directories(temp.Sub("outside"));
    fs::create_directory_symlink(temp.Sub("outside"), CacheRoot() + "/" + media.media.dus[0].resolvedId);

    EXPECT_FALSE(cache->CacheDUs(media.state, Monitor(), nullptr));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                             L"Cache: CacheDUs - not a folder in the cache: " +
                                 ToWideString(CacheRoot() + "/" + media.media.dus[0].resolvedId)));
    EXPECT_EQ(std::vector<std::string>{}, EntryNames(temp.Sub("outside")));
}

// Each durable step of a DU's copy failed once through the file seam: the cache never
// shows a partial revision, the scratch folder is emptied, and the retry caches the DU.
// A step that keeps failing leaves no revision folder at all.
TEST_F(CacheTest, EachFailedStepOfACopyLeavesNoRevisionOrAWholeOne)
{
    using Platform::FileOperation;
    struct Case
    {
        const char* name;
        FileOperation kind;
        int error;
        int first;    // the first call of that kind that fails; 0: the first after the copy's flushes
        int failures; // consecutive calls of that kind that fail
        bool cached;
    };
    const Case cases[] = {
        {"a write of the copy", FileOperation::Write, ENOSPC, 1, 1, true},
        // The copy is made again and flushed at once: no attempt failed.
        {"the flush of a file of the copy", FileOperation::Flush, EIO, 1, 1, true},
        {"the rename into the cache", FileOperation::Rename, EXDEV, 1, 1, true},
        {"the flush of the folders' entries", FileOperation::Flush, EIO, 0, 1, true},
        {"the rename into the cache, at every attempt", FileOperation::Rename, EXDEV, 1, 20, false},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder rowTemp;
        testsupport::LogCapture rowLog;
        const auto rowCache = InstallCache::Create();
        ASSERT_TRUE(rowCache->InitializeCachePath(rowTemp.WSub("root/")));
        const cachetest::MediaWithBundles media = cachetest::WriteMediaWithBundles(rowTemp, 1);
        const std::string cached =
            rowTemp.Sub("root/InstallData/InstallCache/" + media.media.dus[0].resolvedId + "/" +
                        media.media.dus[0].revision);
        // Each file and folder of the DU is flushed in its copy.
        int copyFlushes = 1;
        for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(media.media.dus[0].folder))
            ++copyFlushes;
        const int first = row.first != 0 ? row.first : copyFlushes + 1;
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        for (int n = first; n < first + row.failures; ++n)
            faults->FailCall(row.kind, n, row.error);
        g_sleeps = 0;
        bool result = false;
        {
            testsupport::ScopedOverride<SleepFunction> sleeps(SetSleepFunction, &CountSleep);
            testsupport::ScopedOverride seam(Platform::SetFileSystem, faults);
            result = rowCache->CacheDUs(media.state, Monitor(), nullptr);
        }

        EXPECT_EQ(row.cached, result) << rowLog.Dump();
        if (row.cached)
            EXPECT_EQ(Snapshot(media.media.dus[0].folder), Snapshot(cached));
        else
            EXPECT_FALSE(fs::exists(cached));
        EXPECT_EQ(std::vector<std::string>{}, EntryNames(rowTemp.Sub("root/InstallData/tmp")));
        // Only a failed attempt pauses; a failed flush fails none: its copy is made again at
        // once, or the entries' flush is only warned of.
        const int failedAttempts = row.kind == FileOperation::Flush ? 0 : row.failures;
        EXPECT_EQ(failedAttempts, g_sleeps);
        if (!row.cached)
        {
            EXPECT_TRUE(
                rowLog.Contains(InstallLog::ErrorLevel, L"Cache: error copying files to cache from: " +
                                                            ToWideString(media.media.dus[0].folder) +
                                                            L"/ to: " + ToWideString(cached) + L"/"));
        }
    }
}

TEST_F(CacheTest, VisitsOnlyTheRealFoldersOfTheCache)
{
    Initialize();
    const std::string root = CacheRoot();
    fs::create_directories(root + "/app-1.0-core-nu/2");
    fs::create_directories(root + "/app-1.0-core-nu/3");
    temp.WriteFile("root/InstallData/InstallCache/app-1.0-core-nu/notes.txt", "stray");
    fs::create_directories(root + "/oddname/1");
    temp.WriteFile("root/InstallData/InstallCache/stray.txt", "stray");
    fs::create_directories(temp.Sub("outside/1"));
    fs::create_directory_symlink(temp.Sub("outside"), root + "/linked-1.0-core-nu");
    fs::create_directory_symlink(temp.Sub("outside/1"), root + "/app-1.0-core-nu/9");
    const auto visitor = boost::make_shared<cachetest::RecordingVisitor>();
    // Four names in the root: each real DU folder gets one tick of 25 units.
    const auto monitor = Monitor(100);

    ASSERT_TRUE(cache->VisitDUFolders(visitor, monitor));

    const std::wstring wroot = ToWideString(root);
    // A name that is no full identifier takes the identifier's defaults.
    const std::vector<std::wstring> expected = {
        L"visit app-1.0-core-nu,2 " + wroot + L"/app-1.0-core-nu/2",
        L"visit app-1.0-core-nu,3 " + wroot + L"/app-1.0-core-nu/3",
        L"finish app-1.0-core-nu " + wroot + L"/app-1.0-core-nu",
        L"visit " + RevisionedID(ResolvedID(L"oddname"), L"1").w_str() + L" " + wroot + L"/oddname/1",
        L"finish " + ResolvedID(L"oddname").w_str() + L" " + wroot + L"/oddname",
    };
    EXPECT_EQ(expected, visitor->calls);
    const std::wstring stray = L"InstallCache: Expecting this to be a directory in the cache: ";
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, stray + wroot + L"/stray.txt/"));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, stray + wroot + L"/app-1.0-core-nu/notes.txt/"));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, stray + wroot + L"/linked-1.0-core-nu/"));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, stray + wroot + L"/app-1.0-core-nu/9/"));
    EXPECT_EQ(50, monitor->done);
    EXPECT_EQ((std::vector<std::string>{"1/"}), Snapshot(temp.Sub("outside")));
}

TEST(CollectInstallStateDUs, TakesTheDUsOfEnabledAndDisabledEntriesOnceEach)
{
    const auto state = boost::make_shared<FakeInstallState>();
    state->AddProduct(L"app-1.0-core-nu", {L"app-1.0-core-nu,2", L"base-1.0-core-nu,1"})
        .AddPatch(L"fix-1.0-core-nu", {L"fix-1.0-core-nu,1", L"APP-1.0-core-nu,2"}, {}, false);
    const auto dus = CollectInstallStateDUs(state);
    std::vector<std::wstring> texts;
    for (const RevisionedID& du : *dus)
        texts.push_back(du.w_str());
    EXPECT_EQ((std::vector<std::wstring>{L"app-1.0-core-nu,2", L"fix-1.0-core-nu,1", L"base-1.0-core-nu,1"}),
              texts);
}

TEST(DUBundlePathRule, FindsTheBundleOfAnInstallAction)
{
    using testsupport::Seed;
    struct Case
    {
        const char* name;
        Seed action;
        bool skipped;
        std::wstring path;
        bool isDefault;
    };
    const Seed install = Seed::Action(L"InstallDUBundle");
    const Case cases[] = {
        {"no dubundle", install, false, L"/du/content.msi", true},
        {"an empty dubundle", install.Arg(L"DUBundle", L""), false, L"/du/content.msi", true},
        {"the default written out", install.Arg(L"dubundle", L"[$du.dir]content.msi"), false,
         L"/du/content.msi", true},
        {"a file below the DU folder", install.Arg(L"dubundle", L"[$du.dir]sub/x.msi"), false,
         L"/du/sub/x.msi", false},
        {"the first of two", install.Arg(L"dubundle", L"[$du.dir]a.msi").Arg(L"dubundle", L"b.msi"), false,
         L"/du/a.msi", false},
        {"another property", install.Arg(L"dubundle", L"[$du.dir][Other]x"), true, L"", false},
        {"an unclosed bracket", install.Arg(L"dubundle", L"[$du.dir"), true, L"", false},
    };
    const auto source = boost::make_shared<RevisionedID>(L"app-1.0-core-nu,1");
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture log;
        const auto action = boost::dynamic_pointer_cast<InstallModel::IActionRef>(row.action.Make(source));
        const DUBundlePath bundle = GetDUBundlePath(*action, L"/du", L"Skipping: ");
        EXPECT_EQ(row.skipped, bundle.skipped);
        EXPECT_EQ(row.path, bundle.path);
        EXPECT_EQ(row.isDefault, bundle.isDefault);
        EXPECT_EQ(row.skipped, log.Contains(InstallLog::InfoLevel, L"Skipping: [$du.dir"));
    }
}

class BundleCheckTest : public CacheTest
{
  protected:
    /// A DU "<core>-1.0-core-nu,1" in "media/<core>" with the given actions, in the state.
    std::wstring AddDU(const std::string& core, const std::vector<const char*>& bundles,
                       const std::vector<const char*>& guids)
    {
        const std::string id = core + "-1.0-core-nu";
        cachetest::WriteBundleDU(temp, "media/" + core, id, "1", bundles, guids);
        state->AddDUs(L"app", {ToWideString(id + ",1")})
            .SetDUFolder(ToWideString(id + ",1"), temp.WSub("media/" + core + "/"));
        return ToWideString(id + ",1");
    }

    bool Check(const std::vector<std::wstring>& dus)
    {
        return cache->CheckForMissingDUBundles(DUSet(dus), boost::make_shared<FolderProcessedState>(state),
                                               models);
    }

    boost::shared_ptr<FakeInstallState> state = [] {
        auto made = boost::make_shared<FakeInstallState>();
        made->AddEntry(
            InstallEntry(L"app", L"App", L"", ResolvedID(L"app-1.0-core-nu"), InstallEntryType::Product));
        return made;
    }();
    boost::shared_ptr<InstallModelManager> models = boost::make_shared<InstallModelManager>();
};

TEST_F(BundleCheckTest, LogsAMissingBundleOfADUWithoutAGuidAndGoesOn)
{
    const std::wstring present = AddDU("present", {nullptr, "[$du.dir]sub/x.msi"}, {"{1234}"});
    temp.WriteFile("media/present/content.msi", "msi");
    temp.WriteFile("media/present/sub/x.msi", "msi");
    const std::wstring unknown = AddDU("unknown", {"[$du.dir][Other]x.msi"}, {"{1234}"});
    const std::wstring first = AddDU("first", {nullptr}, {"", nullptr});
    const std::wstring second = AddDU("second", {"[$du.dir]b.msi"}, {});

    EXPECT_TRUE(Check({present, unknown, first, second}));

    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Checking install DUs for DU bundles."));
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel,
                             L"Multiple properties found, but can't use property resolver "
                             L"while checking DU bundles.  Skipping checking for: "
                             L"[$du.dir][Other]x.msi"));
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"DU bundle checking - took "));
    const std::vector<std::wstring> expected = {
        L"Missing DU bundle file: " + temp.WSub("media/first/content.msi"),
        L"InstallDUBundle action detected with empty/missing target argument 'guid'.",
        L"Skipping assert/check for improperly constructed DU.",
        L"Missing DU bundle file: " + temp.WSub("media/second/b.msi"),
        L"InstallDUBundle action detected with empty/missing target argument 'guid'.",
        L"Skipping assert/check for improperly constructed DU.",
    };
    EXPECT_EQ(expected, log.Lines(InstallLog::ErrorLevel));
}

TEST_F(BundleCheckTest, SaysNothingForNoDUs)
{
    EXPECT_TRUE(Check({}));
    EXPECT_TRUE(log.Lines().empty());
}

/// A bundle the DU's uninstall needs (it names its package) is stored data a user can
/// delete: the check says no, naming the bundle and the DU, and the transaction does not
/// run.
TEST_F(BundleCheckTest, RefusesAMissingBundleOfADUThatNamesAGuid)
{
    const std::wstring du = AddDU("named", {"[$du.dir]named.msi"}, {"", "{5678}"});
    EXPECT_FALSE(Check({du}));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"Missing DU bundle file: " +
                                                         temp.WSub("media/named/named.msi") + L" (DU " + du +
                                                         L"); the transaction does not run."))
        << log.Dump();
}

TEST_F(BundleCheckTest, RequiresAFolderAndAModelForEachDU)
{
    EXPECT_VELMORA_ASSERT_MSG(Check({L"nowhere-1.0-core-nu,1"}), "!targetInstallDUFolder.empty()",
                              "Couldn't get DU folder for target DU: nowhere-1.0-core-nu,1");
    state->SetDUFolder(L"noseed-1.0-core-nu,1", temp.WSub("media/noseed/"));
    EXPECT_VELMORA_ASSERT_MSG(Check({L"noseed-1.0-core-nu,1"}), "targetInstallDU",
                              "No deployment unit could be parsed from cache folder: " +
                                  temp.Sub("media/noseed/"));
}
