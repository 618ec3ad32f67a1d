/*
 * Tests how an install root's current and working manifests are opened, checked, read and closed,
 * against real SQLite files in a temporary folder and fake models. A test typically opens the root
 * through the fixture, writes rows straight into a manifest, then asks the install manifest for
 * its processed state and compares pointers to tell a kept object from a new one. Tests that loop
 * over several cases close the manifests and delete the root between cases, so that no case sees
 * the files of the one before. The last test needs no root and checks plain conversions to records
 * and strings.
 */
#include "velmora/transaction/InstalliverseHelper.h"

#include "model/IDUIndex.h"
#include "model/IInstallModelManager.h"
#include "model/IProcessedInstallState.h"
#include "model/InstallEntry.h"
#include "properties/InstallData.h"
#include "setuplib/StringConversion.h"
#include "support/manifest/ManifestRowsBuilder.h"
#include "support/model/FakeModelManager.h"
#include "support/model/ModelBuilder.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "support/properties/RecordingMessageDialogProvider.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/transaction/InstallManifestFixture.h"

#include <Poco/File.h>
#include <algorithm>
#include <atomic>
#include <boost/make_shared.hpp>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using testsupport::Exists;

class InstallManifestTest : public transactiontest::InstallManifestFixture
{
  protected:
    // The fake goes in through the base constructor, so it is already in m_models when the member
    // initializers below run.
    InstallManifestTest() : InstallManifestFixture(boost::make_shared<testsupport::FakeModelManager>())
    {
        // Default member initializers run before this body, so m_recorded already exists here.
        // From now on the dialogs of a run land in it and can be counted.
        m_dialogs = m_recorded;
    }

    void RemoveRoot() const
    {
        // Poco throws when asked to remove a path that does not exist, hence the check: the first
        // case of a loop starts with no root. The removal is recursive, so both manifests go with
        // the folder.
        Poco::File root(m_temp.Sub("root"));
        if (root.exists())
            root.remove(true);
    }
    /// Creates one manifest file with the id and closes it again.
    void CreateManifest(const std::string& path, const std::wstring& installiverseId) const
    {
        const auto manifest = SqliteManifest::GetSqliteManifest(
            ToWideString(path), SqliteManifest::OpenOrCreate, installiverseId);
        // A failed ASSERT returns from this helper only; the calling test goes on. It still guards
        // the Close() below against a null pointer.
        ASSERT_TRUE(manifest);
        manifest->Close();
    }

    const boost::shared_ptr<testsupport::RecordingMessageDialogProvider> m_recorded =
        boost::make_shared<testsupport::RecordingMessageDialogProvider>();
    // The unchecked downcast holds because the constructor hands the base a FakeModelManager. Both
    // pointers share the one object, so models added here are seen by the manifests opened with
    // m_models.
    const boost::shared_ptr<testsupport::FakeModelManager> m_fakeModels =
        boost::static_pointer_cast<testsupport::FakeModelManager>(m_models);
};

TEST_F(InstallManifestTest, OpensAFreshRootCreatingBothManifestsWithTheId)
{
    const auto manifest = Open();
    ASSERT_TRUE(manifest);
    EXPECT_FALSE(m_existed);
    EXPECT_TRUE(Exists(CurrentPath()));
    EXPECT_TRUE(Exists(WorkingPath()));
    EXPECT_EQ(Installiverse, manifest->GetCurrentManifest()->GetInstalliverseId());
    EXPECT_EQ(Installiverse, manifest->GetWorkingManifest()->GetInstalliverseId());
    EXPECT_EQ(Root(), manifest->GetInstallDir());
    EXPECT_TRUE(manifest->ConvertToLatestSchema());

    // The first object is still held, so the second open also shows that a root can be opened
    // again while in use. Now the files are found rather than created, and that is no reason for a
    // dialog.
    const auto again = Open();
    ASSERT_TRUE(again);
    EXPECT_TRUE(m_existed);
    EXPECT_TRUE(m_recorded->dialogs.empty());
}

TEST_F(InstallManifestTest, RootWithoutItsClosingSeparatorNamesTheSameFiles)
{
    bool existed = true;
    // The folder is passed without its final slash, while Root() ends in one. GetInstallDir() must
    // therefore add it, or paths built by appending "InstallData/" would name a sibling such as
    // "rootInstallData/".
    const auto manifest =
        OpenInstallManifest(m_temp.WSub("root"), MakeRunContext(), m_models, Installiverse, existed, false);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(Root(), manifest->GetInstallDir());
    EXPECT_TRUE(Exists(CurrentPath()));
}

TEST_F(InstallManifestTest, RefusesAManifestOfAnotherInstalliverse)
{
    // The dialog's texts go through the run's resolver.
    m_resolver->texts = {{L"#InternalError.title#", L"Internal error"},
                         {L"You may not install to this location, as it contains a manifest with a "
                          L"conflicting installiverse id.\n"
                          L"This should have been caught in the InstallDir validator.",
                          L"A conflicting installiverse id"}};
    // Each manifest is given a foreign id alone, then both together. The last case still expects a
    // single dialog, so the refusal must stop at the first conflict.
    struct Row
    {
        const char* name;
        bool currentOther;
        bool workingOther;
    } rows[] = {
        {"current manifest", true, false},
        {"working manifest only", false, true},
        {"both", true, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // OpenOrCreate would otherwise find the previous case's files with their old ids.
        RemoveRoot();
        m_recorded->dialogs.clear();
        CreateManifest(CurrentPath(), row.currentOther ? L"iv-other" : Installiverse);
        CreateManifest(WorkingPath(), row.workingOther ? L"iv-other" : Installiverse);

        EXPECT_FALSE(TryOpen());
        // The root counts as existing even though opening it is refused.
        EXPECT_TRUE(m_existed);
        ASSERT_EQ(1u, m_recorded->dialogs.size());
        EXPECT_EQ(L"Internal error", m_recorded->dialogs[0].title);
        // This is the resolver's replacement text, not the key, which proves that the message was
        // looked up before it was shown.
        EXPECT_EQ(L"A conflicting installiverse id", m_recorded->dialogs[0].message);
        EXPECT_EQ(MessageDialogTypes::Error, m_recorded->dialogs[0].type);
        // Closed before the next case deletes the files beneath it.
        CloseInstallManifests(Root());
    }
}

TEST_F(InstallManifestTest, AManifestThatCannotBeOpenedGivesNothing)
{
    // The line is only a prefix; the full path of the broken file must follow it. In the "working"
    // case the current manifest is absent and can be created, so the error has to name the other
    // file.
    struct Row
    {
        const char* name;
        bool currentBad;
        const wchar_t* line;
    } rows[] = {
        {"current", true, L"Could not open manifest at: "},
        {"working", false, L"Could not open working manifest at: "},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        RemoveRoot();
        // The content matters: SQLite takes an empty file for a valid empty database, so only text
        // without its header makes opening fail.
        m_temp.WriteFile("root/InstallData/" + std::string(row.currentBad ? "InstallManifest.sqlite"
                                                                          : "WorkingManifest.sqlite"),
                         "this is no database, just text that is long enough to be looked at");
        // Created anew for each case, so a line logged for the previous one cannot satisfy the
        // check.
        testsupport::LogCapture log;
        EXPECT_FALSE(TryOpen());
        const std::string path = row.currentBad ? CurrentPath() : WorkingPath();
        EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, row.line + ToWideString(path))) << log.Dump();
        EXPECT_TRUE(m_recorded->dialogs.empty());
        CloseInstallManifests(Root());
    }
}

TEST_F(InstallManifestTest, CurrentStateIsKeptUntilRefreshedAndHoldsTheInstalledRows)
{
    const auto manifest = Open();
    ASSERT_TRUE(manifest);
    IManifestDB& rows = *manifest->GetCurrentManifest();
    testsupport::ManifestEntryPlan app;
    app.entryId = L"app-1.0-core-nu";
    app.dus = {L"app-1.0-core-nu,1", L"lib-1.0-core-nu,2"};
    app.instances = {L"Core"};
    testsupport::AddInstallEntryRows(rows, app);
    // Installed is 0 here, so this id must be missing from the set below although its row exists.
    rows.AddDURecord(testsupport::MakeDURecord(L"old-1.0-core-nu,1", 0));
    // Recorded installed, but its revision would climb out of the install cache.
    rows.AddDURecord(testsupport::MakeDURecord(L"evil-1.0-core-nu,..", 1));

    // A DU's folder is its id without the revision, then the revision: "lib-1.0-core-nu,2" lies in
    // "lib-1.0-core-nu/2/". The fake models must be registered under exactly these paths to be
    // found by the index.
    const std::wstring cache = Root() + L"InstallData/InstallCache/";
    m_fakeModels->AddDU(cache + L"app-1.0-core-nu/1/", testsupport::DUBuilder(L"app-1.0-core-nu,1").Build());
    m_fakeModels->AddDU(cache + L"lib-1.0-core-nu/2/", testsupport::DUBuilder(L"lib-1.0-core-nu,2").Build());

    const auto state = manifest->GetCurrentInstallState(false);
    ASSERT_TRUE(state);
    EXPECT_EQ(state, manifest->GetCurrentInstallState(false));

    // The set is chosen by the installed value alone, so the id with the ".." revision is still in
    // it. It is turned away later, when the index maps ids to folders.
    EXPECT_EQ(
        (std::set<RevisionedID>{RevisionedID(L"app-1.0-core-nu,1"), RevisionedID(L"evil-1.0-core-nu,.."),
                                RevisionedID(L"lib-1.0-core-nu,2")}),
        *state->GetRevisionedDUIds());

    // The capture must start before the first GetDUIndex() call, because the index is built then
    // and the refusal is logged during that build.
    testsupport::LogCapture log;
    const auto index = state->GetDUIndex();
    ASSERT_TRUE(index);
    EXPECT_EQ(index, state->GetDUIndex());
    EXPECT_TRUE(index->hasDU(RevisionedID(L"app-1.0-core-nu,1")));
    EXPECT_EQ(cache + L"lib-1.0-core-nu/2/", index->getDURootFolder(RevisionedID(L"lib-1.0-core-nu,2")));
    EXPECT_FALSE(index->hasDU(RevisionedID(L"evil-1.0-core-nu,..")));
    EXPECT_EQ(L"", index->getDURootFolder(RevisionedID(L"evil-1.0-core-nu,..")));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"outside the install cache")) << log.Dump();

    // The entries are read live; the DU set was fixed when the state was made.
    ASSERT_EQ(1u, state->GetEnabledInstallEntries()->size());
    EXPECT_EQ((std::vector<std::wstring>{L"Core"}), *state->GetInstances(L"app-1.0-core-nu"));
    // Added after the state was made: the old state keeps its 3 ids, while the refreshed one has
    // 4. The refreshed state then replaces the old one as the kept state.
    rows.AddDURecord(testsupport::MakeDURecord(L"new-1.0-core-nu,1", 1));
    EXPECT_EQ(3u, state->GetRevisionedDUIds()->size());
    const auto refreshed = manifest->GetCurrentInstallState(true);
    EXPECT_NE(state, refreshed);
    EXPECT_EQ(4u, refreshed->GetRevisionedDUIds()->size());
    EXPECT_EQ(refreshed, manifest->GetCurrentInstallState(false));
}

/// Reads models through another manager and notes how many threads read at once. The
/// first read waits a while for a second reader, so that two threads the index build lets
/// in together are seen together.
class ConcurrentReadProbe final : public IInstallModelManager
{
  public:
    explicit ConcurrentReadProbe(const boost::shared_ptr<IInstallModelManager>& models) : m_models(models)
    {
    }

    // Entry and exit are counted under the mutex, but the read itself runs outside it. Holding the
    // lock throughout would make the probe serialize the readers and hide the very overlap it
    // looks for.
    boost::shared_ptr<InstallModel::IDeploymentUnit> GetDUModelForFolder(const std::wstring& folder,
                                                                         bool readAssemblyListAlways) override
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++reads;
            // The reader counts itself first, so a lone reader gives 1 and two overlapping readers
            // give 2.
            mostAtOnce = std::max(mostAtOnce, ++m_inside);
            m_changed.notify_all();
            // Only the very first read waits, which limits the cost to about 300 ms per probe. The
            // wait releases the mutex, so a second reader can enter, raise m_inside to 2 and end
            // the wait early; with proper exclusion it simply times out.
            if (reads == 1)
                m_changed.wait_for(lock, std::chrono::milliseconds(300), [this] { return m_inside > 1; });
        }
        const auto du = m_models->GetDUModelForFolder(folder, readAssemblyListAlways);
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_inside;
        return du;
    }
    boost::shared_ptr<InstallModel::IProduct> GetProductModelForFolder(const std::wstring& folder) override
    {
        return m_models->GetProductModelForFolder(folder);
    }
    void EraseFolderMapping(const std::wstring& folder) override
    {
        m_models->EraseFolderMapping(folder);
    }

    /// Read once both threads have ended.
    int reads = 0;
    int mostAtOnce = 0;

  private:
    boost::shared_ptr<IInstallModelManager> m_models;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_inside = 0;
};

TEST_F(InstallManifestTest, TheCurrentStatesDUIndexIsBuiltByOneThreadAtATime)
{
    const std::wstring cache = Root() + L"InstallData/InstallCache/";
    m_fakeModels->AddDU(cache + L"app-1.0-core-nu/1/", testsupport::DUBuilder(L"app-1.0-core-nu,1").Build());
    m_fakeModels->AddDU(cache + L"lib-1.0-core-nu/2/", testsupport::DUBuilder(L"lib-1.0-core-nu,2").Build());
    // The second case matters because a lock held inside one state would not keep two states from
    // building at once.
    for (const bool sameState : {true, false})
    {
        SCOPED_TRACE(sameState ? "one state asked from two threads" : "two states of the process");
        RemoveRoot();
        // A new probe for each case, so its counts start from zero.
        const auto probe = boost::make_shared<ConcurrentReadProbe>(m_models);
        bool existed = true;
        const auto manifest =
            OpenInstallManifest(Root(), MakeRunContext(), probe, Installiverse, existed, false);
        ASSERT_TRUE(manifest);
        testsupport::ManifestEntryPlan app;
        app.entryId = L"app-1.0-core-nu";
        app.dus = {L"app-1.0-core-nu,1", L"lib-1.0-core-nu,2"};
        app.instances = {L"Core"};
        testsupport::AddInstallEntryRows(*manifest->GetCurrentManifest(), app);

        // The second call refreshes only when two states are wanted: with sameState true it passes
        // false and gets the kept pointer. Braced initializers are evaluated left to right, so the
        // refresh comes second.
        const boost::shared_ptr<IProcessedInstallState> states[] = {
            manifest->GetCurrentInstallState(false), manifest->GetCurrentInstallState(!sameState)};
        ASSERT_EQ(sameState, states[0] == states[1]);
        boost::shared_ptr<InstallModel::IDUIndex> indexes[2];
        // A starting gate: each thread adds one and spins until both have arrived, so that their
        // GetDUIndex() calls begin nearly together.
        std::atomic<int> ready(0);
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                ++ready;
                while (ready < 2)
                    std::this_thread::yield();
                // Each thread writes its own element, and both are read only after the joins, so
                // no lock is needed.
                indexes[i] = states[i]->GetDUIndex();
            });
        for (std::thread& thread : threads)
            thread.join();

        EXPECT_EQ(1, probe->mostAtOnce);
        // Each state builds its index once and keeps it.
        EXPECT_EQ(sameState ? 2 : 4, probe->reads);
        EXPECT_EQ(sameState, indexes[0] == indexes[1]);
        for (const auto& index : indexes)
        {
            ASSERT_TRUE(index);
            EXPECT_TRUE(index->hasDU(RevisionedID(L"app-1.0-core-nu,1")));
            EXPECT_TRUE(index->hasDU(RevisionedID(L"lib-1.0-core-nu,2")));
        }
        CloseInstallManifests(Root());
    }
}

TEST_F(InstallManifestTest, InstalledRevisionsFoldTheCaseOfAsciiLetters)
{
    const auto manifest = Open();
    ASSERT_TRUE(manifest);
    IManifestDB& rows = *manifest->GetCurrentManifest();
    // These first two rows differ only in case and count as one id; the spelling met first is
    // kept.
    rows.AddDURecord(testsupport::MakeDURecord(L"App-1.0-core-nu,1", 1));
    rows.AddDURecord(testsupport::MakeDURecord(L"app-1.0-CORE-nu,1", 1));
    rows.AddDURecord(testsupport::MakeDURecord(L"app-1.0-core-nu,2", 0));
    // -1 is no "0": the row is taken as installed.
    rows.AddDURecord(testsupport::MakeDURecord(L"base-1.0-core-nu,1", -1));

    const auto installed = manifest->GetInstalledRevisionedIDs();
    // The texts are compared, not the ids, so that the kept spelling and the order are checked
    // too.
    std::vector<std::wstring> ids;
    for (const RevisionedID& id : *installed)
        ids.push_back(id.Text());
    EXPECT_EQ((std::vector<std::wstring>{L"App-1.0-core-nu,1", L"base-1.0-core-nu,1"}), ids);
    // Every call makes a new set. The first is still held, so the addresses cannot match by reuse.
    EXPECT_NE(installed, manifest->GetInstalledRevisionedIDs());
}

TEST_F(InstallManifestTest, WorkingStateIsResolvedOnceAndKept)
{
    const auto manifest = Open();
    ASSERT_TRUE(manifest);
    const auto state = manifest->GetWorkingInstallState();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->GetRevisionedDUIds()->empty());
    EXPECT_EQ(state, manifest->GetWorkingInstallState());
}

TEST_F(InstallManifestTest, ClosingLeavesEachFileWholeOnItsOwn)
{
    auto manifest = Open();
    ASSERT_TRUE(manifest);
    // Both files are written to, so each has changes that could still sit in its write-ahead log
    // when the root is closed.
    manifest->GetCurrentManifest()->AddDURecord(testsupport::MakeDURecord(L"app-1.0-core-nu,1"));
    manifest->GetWorkingManifest()->AddDURecord(testsupport::MakeDURecord(L"app-1.0-core-nu,1"));
    CloseInstallManifests(Root());
    // SQLite keeps recent commits in the "-wal" file until they are moved into the database. Once
    // it is gone, the main file can be copied alone without losing the row.
    EXPECT_FALSE(Exists(CurrentPath() + "-wal"));
    EXPECT_FALSE(Exists(WorkingPath() + "-wal"));
    // Released only after the checks, which shows that closing works while an install manifest is
    // still held.
    manifest.reset();

    // Closing a root without manifests reports nothing.
    testsupport::LogCapture log;
    CloseInstallManifests(m_temp.WSub("elsewhere/"));
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
}

TEST(InstalliverseHelperTest, ConvertsRowsAndEnumerations)
{
    // The part before the comma splits at its hyphens into core id, version, locale and object
    // model; the underscore in "de_DE" does not split. The id and installed fields come from no
    // part of the text and stay -1.
    const ManifestDURecord du = ToManifestDURecord(RevisionedID(L"app-1.0-de_DE-64,1.0.7"));
    EXPECT_EQ(-1, du.id);
    EXPECT_EQ(L"app", du.coreID);
    EXPECT_EQ(L"1.0", du.version);
    EXPECT_EQ(L"de_DE", du.locale);
    EXPECT_EQ(L"64", du.objectModel);
    EXPECT_EQ(L"1.0.7", du.revision);
    EXPECT_EQ(-1, du.installed);

    const ManifestEntryRecord entry = ToManifestEntryRecord(InstallEntry(
        L"fix-1.0-core-nu", L"Fix", L"oem-x", ResolvedID(L"fix-1.0-core-nu"), InstallEntryType::Patch));
    EXPECT_EQ(-1, entry.id);
    EXPECT_EQ(L"fix-1.0-core-nu", entry.entryId);
    EXPECT_EQ(L"Patch", entry.entryType);
    EXPECT_EQ(L"fix-1.0-core-nu", entry.productDUId);
    EXPECT_EQ(L"oem-x", entry.oem);
    EXPECT_EQ(L"Fix", entry.displayName);

    // One number is put through both conversions. Only 0 and 1 name an action, while 2 to 5 are
    // modes alone. The fallbacks differ in case, "Unknown" for a mode and "unknown" for an action,
    // and values out of range such as 42 and -1 must reach them.
    struct Row
    {
        int value;
        const char* mode;
        const char* action;
    } rows[] = {
        {0, "Install", "Install"}, {1, "Uninstall", "Uninstall"}, {2, "Maintenance", "unknown"},
        {3, "Repair", "unknown"},  {4, "Modify", "unknown"},      {5, "Upgrade", "unknown"},
        {6, "Unknown", "unknown"}, {42, "Unknown", "unknown"},    {-1, "Unknown", "unknown"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(row.mode, InstallModeToString(static_cast<InstallMode>(row.value)));
        EXPECT_EQ(row.action, DUActionTypeToString(row.value));
    }
}
} // namespace
