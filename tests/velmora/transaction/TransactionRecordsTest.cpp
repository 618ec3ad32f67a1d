/*
 * Exercises the life of an install transaction in the manifest: registration, recorded steps, then
 * commit or abandonment. Registration writes the target state and properties to the working
 * manifest and a row with its DU actions to the current manifest; steps add to the working
 * manifest, and either ending empties it again. The tests read both databases, the inventory text
 * file and the log to check each stage. A step or an ending needs the matching registration before
 * it, and the death tests show which assertions fire when that order is broken.
 */
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "platform/IFileSystem.h"
#include "properties/BasicPropertyBank.h"
#include "support/model/FakeInstallState.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/FixedClock.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"
#include "support/platform/TestData.h"
#include "support/properties/PropertyFixtures.h"
#include "velmora/manifest/ManifestTestUtil.h"
#include "velmora/states/EmptyInstallState.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/transaction/InstallManifestFixture.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <Poco/File.h>
#include <cerrno>

namespace velmora_test_transaction_records
{
namespace
{
using propertyfixtures::MakeBank;
typedef std::vector<std::wstring> Texts;

// Registered as the product of every transaction here, and the same revision that Target lists
// first for the core product.
const RevisionedID ProductId(L"app-1.0-core-nu,1.0");
const wchar_t* const FullName = L"Velmora App Suite";

std::vector<RevisionedID> Ids(std::initializer_list<const wchar_t*> texts)
{
    std::vector<RevisionedID> ids;
    for (const wchar_t* text : texts)
        ids.emplace_back(text);
    return ids;
}

/// A delta whose only lists are the DUs to install and to uninstall.
boost::shared_ptr<IInstallDelta> ActionsDelta(const std::vector<RevisionedID>& install,
                                              const std::vector<RevisionedID>& uninstall)
{
    const auto revisions = [](const std::vector<RevisionedID>& ids) {
        return boost::make_shared<std::vector<RevisionedID>>(ids);
    };
    // One empty vector of each kind fills several slots of the delta, so these lists are shared
    // between slots and must stay unmodified.
    const auto instances = boost::make_shared<std::vector<QualifiedInstanceId>>();
    const auto entries = boost::make_shared<std::vector<InstallEntry>>();
    const auto links = boost::make_shared<std::vector<InstallEntryDU>>();
    return boost::make_shared<InstallDelta>(revisions(install), revisions(uninstall), instances, instances,
                                            entries, entries, entries, entries, links, links, revisions({}),
                                            revisions({}));
}

Texts Transactions(IManifestDB& manifest)
{
    Texts texts;
    const auto rows = manifest.GetAllTransactions();
    for (const ManifestDUTransaction& row : *rows)
        texts.push_back(manifesttest::Describe(row));
    return texts;
}

/// "transaction|DU text|action" of every DU action, in the order added.
Texts DUActions(IManifestDB& manifest)
{
    // Actions refer to a DU by the id of its history row, so the ids are first mapped to texts. An
    // id with no history row would come out as an empty text, as in "1||Install".
    std::map<std::int32_t, std::wstring> history;
    const auto historyRows = manifest.GetAllHistoryDUs();
    for (const ManifestHistoryDU& row : *historyRows)
        history[row.id] =
            RevisionedID(row.coreID, row.version, row.locale, row.objectModel, row.revision).Text();
    Texts texts;
    const auto rows = manifest.GetAllDUActions();
    for (const ManifestDUAction& row : *rows)
        texts.push_back(std::to_wstring(row.transactionId) + L"|" + history[row.historyDuId] + L"|" +
                        row.action);
    return texts;
}

/// Every row of the working manifest, of the kinds a transaction writes there.
std::size_t WorkingRows(IManifestDB& working)
{
    // Counts four kinds of rows together, so a sum of zero means that each of the four tables is
    // empty.
    return working.GetAllInstallEntries()->size() + working.GetAllDURecords()->size() +
           working.GetAllProperties()->size() + working.GetAllTransactionElements()->size();
}

/// The suite of tests/data/InventoryFile/seeds in the root's install cache, read by the
/// real model manager, and a clock fixed at 1,700,000,000.
class TransactionRecordsTest : public transactiontest::InstallManifestFixture
{
  protected:
    TransactionRecordsTest() : InstallManifestFixture(boost::make_shared<InstallModelManager>())
    {
        // The folder must exist before the copy: copyTo places the source inside an existing
        // directory, which yields root/InstallData/InstallCache.
        Poco::File(m_temp.Sub("root/InstallData")).createDirectories();
        Poco::File(testsupport::TestDataFolder("InventoryFile", "seeds") + "/InstallCache")
            .copyTo(m_temp.Sub("root/InstallData/"));
        // The text that the display name of a new core product and the inventory line are expected
        // to show.
        m_resolver->texts[L"#product.fullproductname#"] = FullName;
    }

    /// The target state: the suite's core product, and its de_de language pack when asked.
    boost::shared_ptr<IProcessedInstallState> Target(bool withLanguagePack)
    {
        const auto state = boost::make_shared<testsupport::FakeInstallState>(CacheFolder());
        // The core product brings two DUs and the language pack one, so a target with the pack
        // holds three revisions in all.
        state->AddProduct(L"app-1.0-core-nu", {L"app-1.0-core-nu,1.0", L"app.files-1.0-core-nu,1.0"},
                          {L"main"});
        if (withLanguagePack)
            state->AddProduct(L"app-1.0-de_de-nu", {L"app-1.0-de_de-nu,1.0"});
        return GetProcessedInstallState(state, m_models, false);
    }

    boost::shared_ptr<InstallModel::IProduct> ProductModel(const std::wstring& productDU)
    {
        // The folder is built with version 1.0 fixed, so only the product's DU can be chosen here.
        return m_models->GetProductModelForFolder(CacheFolder() + productDU + L"/1.0/");
    }

    /// Registers a transaction of the manifest towards the target with its delta.
    std::wstring Register(const boost::shared_ptr<InstallManifest>& manifest,
                          const boost::shared_ptr<IProcessedInstallState>& target,
                          const boost::shared_ptr<IInstallDelta>& delta,
                          const boost::shared_ptr<IPropertyBank>& bank = MakeBank({}))
    {
        // Mode, product, user and language are the same for each call, so tests differ only in
        // target, delta and bank. The result is the transaction id as text, "1" for the first one
        // in a new manifest.
        return manifest->RegisterCurrentTransaction(InstallMode::Install, ProductId, target, delta, L"ann",
                                                    L"en", bank, m_resolver, true);
    }

    /// Registers and commits the suite's first install in a run of its own.
    void InstallSuite(bool withLanguagePack, const std::wstring& committedProduct)
    {
        const auto manifest = Open();
        const auto target = Target(withLanguagePack);
        // The delta runs from what the manifest now records to the target, and the same delta goes
        // to registration and commit.
        const auto delta = CalculateDelta(manifest->GetCurrentInstallState(false), target,
                                          boost::make_shared<std::set<RevisionedID>>(), false);
        Register(manifest, target, delta);
        // committedProduct changes only the model handed to the commit, not the delta, so a test
        // can commit the same installation under a different model.
        manifest->CommitCurrentTransaction(delta, m_resolver, ProductModel(committedProduct));
    }

    // Must stay above m_fixedClock: members are initialised in declaration order and the
    // override's initialiser reads this pointer. Tests also keep it to move the time with Set.
    const boost::shared_ptr<testsupport::FixedClock> m_clock =
        boost::make_shared<testsupport::FixedClock>(1700000000);
    testsupport::ScopedOverride<boost::shared_ptr<Platform::IClock>> m_fixedClock{
        Platform::SetClock, boost::shared_ptr<Platform::IClock>(m_clock)};
};

TEST_F(TransactionRecordsTest, RegistrationWritesTheRowTheTargetAndThePreExecuteSnapshot)
{
    const auto manifest = Open();
    testsupport::LogCapture log;
    const std::wstring id = Register(manifest, EmptyInstallState::GetEmptyProcessedInstallState(),
                                     ActionsDelta({}, {}), MakeBank({{L"Dir", L"/opt"}}));
    EXPECT_EQ(L"1", id);
    EXPECT_EQ((Texts{L"id=1|time=1700000000|installMode=Install|productId=app-1.0-core-nu,1.0|userName=ann|"
                     L"uiLanguage=en|commitState=0"}),
              Transactions(*manifest->GetCurrentManifest()));
    // The delta lists no DUs, so the transaction row stands without any actions.
    EXPECT_TRUE(DUActions(*manifest->GetCurrentManifest()).empty());
    // The flag selects one of two banks. The registered properties are found under true, while
    // false still returns a bank, only an empty one.
    EXPECT_EQ(L"/opt", manifest->GetPreExecutePropertyBank(true)->getValue(L"Dir"));
    EXPECT_TRUE(manifest->GetPreExecutePropertyBank(false)->getPropertyIds()->empty());

    // The row just written has commitState 0, which is what makes it the uncommitted transaction.
    const auto uncommitted = manifest->GetUncommittedTransaction();
    ASSERT_TRUE(uncommitted);
    EXPECT_EQ(L"1", uncommitted->transactionId);
    EXPECT_EQ(ProductId, uncommitted->productId);
    EXPECT_EQ(L"ann", uncommitted->userName);
    std::wstring position;
    bool isInstall = false, isForward = false, done = false;
    // Registration adds no step, so there is no last element and the call reports false.
    EXPECT_FALSE(manifest->GetLastTransactionElement(position, isInstall, isForward, done));

    // Working manifest first, each change a record of its own; the row last.
    Texts records;
    // Collects the records in log order, and the comparison below is ordered too: a transaction
    // row written ahead of the cached state would fail it.
    for (const std::wstring& line : log.Lines(InstallLog::DebugLevel))
        if (line.rfind(L"Manifest record ", 0) == 0)
            records.push_back(line.substr(line.find(L": ") + 2));
    EXPECT_EQ((Texts{L"CacheTargetInstallState on WorkingManifest.sqlite",
                     L"CachePreExecuteProperties on WorkingManifest.sqlite",
                     L"RegisterCurrentTransaction on InstallManifest.sqlite"}),
              records);
    // The empty target holds no revision of the product.
    EXPECT_EQ("Velmora App Suite  () Install In progress...\r\n", testsupport::ReadFile(InventoryPath()));
}

TEST_F(TransactionRecordsTest, DUActionsShareAHistoryRowAndARepairIsTheDUWithBoth)
{
    const auto manifest = Open();
    const auto empty = EmptyInstallState::GetEmptyProcessedInstallState();
    // app,1 stands in both lists on purpose: it is the repair case, while new,1 is only installed
    // and lib,2 only uninstalled.
    const std::wstring first = Register(manifest, empty,
                                        ActionsDelta(Ids({L"app-1.0-core-nu,1", L"new-1.0-core-nu,1"}),
                                                     Ids({L"lib-1.0-core-nu,2", L"app-1.0-core-nu,1"})));
    // Uninstalls come before installs whatever the argument order of the delta, and each list
    // keeps its own order.
    EXPECT_EQ((Texts{L"1|lib-1.0-core-nu,2|Uninstall", L"1|app-1.0-core-nu,1|Uninstall",
                     L"1|app-1.0-core-nu,1|Install", L"1|new-1.0-core-nu,1|Install"}),
              DUActions(*manifest->GetCurrentManifest()));
    // Four actions but three history rows, because both actions on app,1 point to the same row.
    EXPECT_EQ(3u, manifest->GetCurrentManifest()->GetAllHistoryDUs()->size());
    // Despite its general name, the call returns only the DUs that have both an install and an
    // uninstall in the transaction.
    EXPECT_EQ((std::set<RevisionedID>{RevisionedID(L"app-1.0-core-nu,1")}),
              *manifest->GetTransactionDUActions(first));

    // Action texts as another writer may have left them, on a transaction of their own.
    IManifestDB& current = *manifest->GetCurrentManifest();
    // History rows were added in the order of the actions, so lib,2 is at index 0 and app,1 at
    // index 1.
    const std::int32_t app = current.GetAllHistoryDUs()->at(1).id;
    const std::int32_t lib = current.GetAllHistoryDUs()->at(0).id;
    // Each case lists raw actions, the repairs they should amount to and the number of errors
    // logged. "Remove" costs one error and is skipped, which leaves lib with a lone Install and so
    // no repair.
    struct Row
    {
        const char* name;
        std::vector<std::pair<std::int32_t, const wchar_t*>> actions;
        std::set<RevisionedID> repairs;
        std::size_t errors;
    } rows[] = {
        {"install actions only", {{app, L"Install"}, {lib, L"Install"}}, {}, 0},
        {"any case counts",
         {{app, L"INSTALL"}, {app, L"uninstall"}},
         {RevisionedID(L"app-1.0-core-nu,1")},
         0},
        {"an unknown text is passed over", {{lib, L"Remove"}, {lib, L"Install"}}, {}, 1},
    };
    // Starts away from the registered id 1 and grows before use, so the cases run as 101, 102 and
    // 103 and none sees the actions of another.
    std::int32_t transaction = 100;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ++transaction;
        // Written straight to the database, since registration would only produce the two regular
        // action texts.
        for (const auto& action : row.actions)
            current.AddDUAction(ManifestDUAction{transaction, action.first, action.second});
        testsupport::LogCapture log;
        EXPECT_EQ(row.repairs, *manifest->GetTransactionDUActions(std::to_wstring(transaction)));
        EXPECT_EQ(row.errors, log.Lines(InstallLog::ErrorLevel).size()) << log.Dump();
        if (row.errors != 0)
        {
            EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                                     L"Unrecognized action type in DUAction table.  Expecting Install or "
                                     L"Uninstall, got: Remove"));
        }
    }
}

TEST_F(TransactionRecordsTest, StepsAreMarkedDoneAndOnlyForwardStepsKeepTheirProperties)
{
    const auto manifest = Open();
    Register(manifest, EmptyInstallState::GetEmptyProcessedInstallState(), ActionsDelta({}, {}));
    // The order matters: 0-1 runs forward and then back, so its second row finds a snapshot,
    // whereas 2-0-4 runs back with nothing cached before.
    struct Row
    {
        const wchar_t* position;
        bool isInstall;
        bool isForward;
    } rows[] = {
        {L"2-0-5", true, true}, {L"0-1", false, true}, {L"0-1", false, false}, {L"2-0-4", true, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.position)) +
                     (row.isForward ? " forward" : " back"));
        testsupport::LogCapture log;
        manifest->RegisterCurrentTransactionElement(row.position, row.isInstall, row.isForward);
        std::wstring position;
        // Preset to the opposite of what is expected, so an output the call left untouched would
        // show up as a failure.
        bool isInstall = !row.isInstall, isForward = !row.isForward, done = true;
        ASSERT_TRUE(manifest->GetLastTransactionElement(position, isInstall, isForward, done));
        EXPECT_EQ((std::make_tuple(std::wstring(row.position), row.isInstall, row.isForward, false)),
                  std::make_tuple(position, isInstall, isForward, done));

        // A backward step must leave the cache as it found it, so its size is noted first: 1 for
        // the undo of 0-1 and 0 for 2-0-4.
        const std::size_t cachedBefore =
            manifest->GetCachedPropertyBank(row.position, row.isInstall)->getPropertyIds()->size();
        manifest->CommitCurrentTransactionElement(MakeBank({{L"Step", row.position}}));
        ASSERT_TRUE(manifest->GetLastTransactionElement(position, isInstall, isForward, done));
        EXPECT_TRUE(done);
        const auto cached = manifest->GetCachedPropertyBank(row.position, row.isInstall);
        // A forward commit leaves exactly the one Step property; a backward commit leaves the
        // earlier count although it was given a bank as well.
        EXPECT_EQ(row.isForward ? 1u : cachedBefore, cached->getPropertyIds()->size());
        if (row.isForward)
        {
            EXPECT_EQ(row.position, cached->getValue(L"Step"));
        }
        EXPECT_EQ(1u, log.Count(L": RegisterCurrentTransactionElement on WorkingManifest.sqlite"))
            << log.Dump();
        EXPECT_EQ(1u, log.Count(L": CommitCurrentTransactionElement on WorkingManifest.sqlite"))
            << log.Dump();
        // The properties are stored as part of the commit's own record, so no second record may be
        // named for them.
        EXPECT_EQ(0u, log.Count(L": CacheProperties on")) << "nested in the step's record";
    }
    // Running 0-1 backward added a row instead of changing the forward one, hence four rows for
    // three positions.
    EXPECT_EQ(4u, manifest->GetWorkingManifest()->GetAllTransactionElements()->size());
    // The rollback of the uninstall step kept the forward run's snapshot, and nothing else.
    EXPECT_EQ(L"0-1", manifest->GetCachedPropertyBank(L"0-1", false)->getValue(L"Step"));
    EXPECT_TRUE(manifest->GetCachedPropertyBank(L"2-0-4", true)->getPropertyIds()->empty());
}

TEST_F(TransactionRecordsTest, CommitMarksTheRowThatRanWhateverTheClockSaid)
{
    // Each case gives the clock for two transactions in a row and the time the second row should
    // hold.
    struct Row
    {
        const char* name;
        std::int64_t first;
        std::int64_t second;
        // 2147484000 is 353 above the largest signed 32-bit value, 2147483647, so it is stored as
        // 2147484000 - 4294967296 = -2147483296.
        std::int32_t secondRowTime;
    } rows[] = {
        {"same second", 1700000000, 1700000000, 1700000000},
        {"clock set back", 1700000000, 1600000000, 1600000000},
        // Past 2038 the row keeps the low 32 bits: a negative time.
        {"past 2038", 2147483000, 2147484000, static_cast<std::int32_t>(2147484000u)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The manifests are closed before their files are removed, and each case then starts from
        // new databases whose transactions it can count.
        CloseInstallManifests(Root());
        for (const std::string& path : {CurrentPath(), WorkingPath()})
            if (Poco::File(path).exists())
                Poco::File(path).remove();
        const auto empty = EmptyInstallState::GetEmptyProcessedInstallState();
        // One transaction per run, as the engine makes them.
        for (const std::int64_t time : {row.first, row.second})
        {
            // Set before opening and registering, since the row takes its time from this clock.
            m_clock->Set(time);
            const auto manifest = Open();
            Register(manifest, empty, ActionsDelta({}, {}));
            manifest->CommitCurrentTransaction(ActionsDelta({}, {}), m_resolver,
                                               ProductModel(L"app-1.0-core-nu"));
            // A commit that looked for the newest time would pick the first row when the clock was
            // set back, or when the second time turned negative, and leave the second one
            // uncommitted.
            EXPECT_FALSE(manifest->GetUncommittedTransaction());
        }
        // Exactly two rows, both committed, show that each commit reached its own row and not the
        // other's.
        const auto rowsNow = Open()->GetCurrentManifest()->GetAllTransactions();
        ASSERT_EQ(2u, rowsNow->size());
        EXPECT_EQ(1, rowsNow->at(0).commit);
        EXPECT_EQ(1, rowsNow->at(1).commit);
        EXPECT_EQ(row.secondRowTime, rowsNow->at(1).time);
    }
}

TEST_F(TransactionRecordsTest, CommitAppliesTheDeltaAndNamesOnlyANewCoreProduct)
{
    // Both cases install the same DUs and differ only in the model given to the commit. The core
    // entry gets the full name when that model is the core product's; with the language pack's
    // model it reads "app".
    struct Row
    {
        const char* name;
        const wchar_t* committedProduct;
        const wchar_t* coreEntryName;
    } rows[] = {
        {"the core product is new", L"app-1.0-core-nu", FullName},
        {"a language pack's model", L"app-1.0-de_de-nu", L"app"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CloseInstallManifests(Root());
        for (const std::string& path : {CurrentPath(), WorkingPath()})
            if (Poco::File(path).exists())
                Poco::File(path).remove();
        testsupport::LogCapture log;
        InstallSuite(true, row.committedProduct);

        const auto manifest = Open();
        // Keyed by entry id, so the comparison does not depend on the order of the rows.
        std::map<std::wstring, std::wstring> names;
        const auto entries = manifest->GetCurrentManifest()->GetAllInstallEntries();
        for (const ManifestEntryRecord& entry : *entries)
            names[entry.entryId] = entry.displayName;
        // The language pack's entry reads "app" in both cases, even when its own model was
        // committed.
        EXPECT_EQ((std::map<std::wstring, std::wstring>{{L"app-1.0-core-nu", row.coreEntryName},
                                                        {L"app-1.0-de_de-nu", L"app"}}),
                  names);
        // Two DUs of the core product and one of the language pack.
        EXPECT_EQ(3u, manifest->GetInstalledRevisionedIDs()->size());
        // The cached target and properties served only the running transaction, and the commit
        // clears them.
        EXPECT_EQ(0u, WorkingRows(*manifest->GetWorkingManifest()));
        EXPECT_FALSE(manifest->GetUncommittedTransaction());
        EXPECT_EQ(1u, log.Count(L": CommitCurrentTransaction on InstallManifest.sqlite")) << log.Dump();
        // The committed transaction's product is listed by its full name either way.
        EXPECT_EQ("Velmora App Suite (1.0) - de_de\r\n", testsupport::ReadFile(InventoryPath()));
    }
}

TEST_F(TransactionRecordsTest, AbandonmentRemovesTheRowAndItsActionsAndEmptiesTheWorkingManifest)
{
    const auto empty = EmptyInstallState::GetEmptyProcessedInstallState();
    {
        // The first run ends with this scope, leaving a committed transaction 1 whose action and
        // history row must survive the abandonment later on.
        const auto manifest = Open();
        Register(manifest, empty, ActionsDelta(Ids({L"lib-1.0-core-nu,1"}), {}));
        manifest->CommitCurrentTransaction(ActionsDelta({}, {}), m_resolver,
                                           ProductModel(L"app-1.0-core-nu"));
    }
    const auto manifest = Open();
    // The second transaction has a target, two actions and a property, so there is something to
    // remove from both manifests.
    Register(manifest, Target(false), ActionsDelta(Ids({L"lib-1.0-core-nu,2"}), Ids({L"lib-1.0-core-nu,1"})),
             MakeBank({{L"Dir", L"/opt"}}));
    manifest->RegisterCurrentTransactionElement(L"0", true, true);
    // Guards the later check for zero rows: without it, that check would also pass if nothing had
    // ever been written.
    ASSERT_NE(0u, WorkingRows(*manifest->GetWorkingManifest()));
    // Read after the registration, which rewrites the inventory, so it can be compared with the
    // file after the abandonment.
    const std::string inventory = testsupport::ReadFile(InventoryPath());

    testsupport::LogCapture log;
    manifest->AbandonCurrentTransaction(m_resolver);
    IManifestDB& current = *manifest->GetCurrentManifest();
    EXPECT_EQ(1u, current.GetAllTransactions()->size());
    // Both actions of transaction 2 are gone, while the action of transaction 1 remains.
    EXPECT_EQ((Texts{L"1|lib-1.0-core-nu,1|Install"}), DUActions(current));
    // History rows are not removed with the actions: lib,2 came in with the abandoned transaction
    // and still stands beside lib,1.
    EXPECT_EQ(2u, current.GetAllHistoryDUs()->size());
    EXPECT_EQ(0u, WorkingRows(*manifest->GetWorkingManifest()));
    EXPECT_FALSE(manifest->GetUncommittedTransaction());
    EXPECT_EQ(1u, log.Count(L": AbandonCurrentTransaction on InstallManifest.sqlite")) << log.Dump();
    EXPECT_EQ(inventory, testsupport::ReadFile(InventoryPath())) << "abandonment does not rewrite it";
}

TEST_F(TransactionRecordsTest, BrokenInvariantsEndTheProcess)
{
    testsupport::ForkedDeathTests fork;
    const auto manifest = Open();
    const auto empty = EmptyInstallState::GetEmptyProcessedInstallState();
    // Each case pairs a pattern for the failing assertion, with its parentheses escaped, with the
    // calls that trip it.
    struct Row
    {
        const char* assertion;
        // The calls run in a child process that dies, so what they write in memory does not carry
        // over to the next case.
        std::function<void()> run;
    } rows[] = {
        {"installDelta", [&] { Register(manifest, empty, nullptr); }},
        {"!allTransactions->empty\\(\\)", [&] { manifest->AbandonCurrentTransaction(m_resolver); }},
        {"allTransElems->size\\(\\) >= 1", [&] { manifest->CommitCurrentTransactionElement(MakeBank({})); }},
        {"0 == currentTransElemOld.done",
         [&] {
             // The first commit marks the step done; the second finds the same step last and
             // already done, which is the broken rule.
             manifest->RegisterCurrentTransactionElement(L"0", true, true);
             manifest->CommitCurrentTransactionElement(MakeBank({}));
             manifest->CommitCurrentTransactionElement(MakeBank({}));
         }},
        {"propertyBank", [&] { manifest->CommitCurrentTransactionElement(nullptr); }},
        {"lastTransaction.commit == 0",
         [&] {
             // Once committed, the last transaction can no longer be abandoned. The first two
             // calls are valid and only set this up.
             Register(manifest, empty, ActionsDelta({}, {}));
             manifest->CommitCurrentTransaction(ActionsDelta({}, {}), m_resolver,
                                                ProductModel(L"app-1.0-core-nu"));
             manifest->AbandonCurrentTransaction(m_resolver);
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.assertion);
        EXPECT_VELMORA_ASSERT(row.run(), row.assertion);
    }
}

TEST_F(TransactionRecordsTest, HiddenValuesLeaveTheDiskWithTheirTransaction)
{
    const std::string secret = "s3cr3t-pw-4711";
    // Both passes use the same root. The commit goes first, so the abandoned transaction starts
    // with the product already installed.
    for (const bool commit : {true, false})
    {
        SCOPED_TRACE(commit ? "commit" : "abandon");
        testsupport::LogCapture log;
        const auto manifest = Open();
        const auto target = Target(false);
        const auto delta = CalculateDelta(manifest->GetCurrentInstallState(false), target,
                                          boost::make_shared<std::set<RevisionedID>>(), false);
        // The same bank goes to registration and to the step's commit, so the value reaches the
        // working manifest by two ways, both of which must be cleared.
        const auto bank = MakeBank({{L"app-1.0-core$Password", ToWideString(secret)}});
        Register(manifest, target, delta, bank);
        manifest->RegisterCurrentTransactionElement(L"0-0", true, true);
        // From here the value should be on disk. The database and its "-wal" file are searched
        // together, because SQLite can keep recent changes in the log until a checkpoint. Finding
        // it now gives meaning to the later search that must not find it.
        manifest->CommitCurrentTransactionElement(bank);
        // Open, the working manifest holds it, readable by its owner only.
        EXPECT_NE(std::string::npos,
                  (testsupport::ReadFile(WorkingPath()) + testsupport::ReadFile(WorkingPath() + "-wal"))
                      .find(secret));
        // Octal 0600 is read and write for the owner and nothing for group or others.
        EXPECT_EQ(0600, manifesttest::FileMode(WorkingPath()));
        // The log file is there only while SQLite uses one, so its mode is checked only if it
        // exists.
        if (testsupport::Exists(WorkingPath() + "-wal"))
        {
            EXPECT_EQ(0600, manifesttest::FileMode(WorkingPath() + "-wal"));
        }

        if (commit)
            manifest->CommitCurrentTransaction(delta, m_resolver, ProductModel(L"app-1.0-core-nu"));
        else
            manifest->AbandonCurrentTransaction(m_resolver);
        // The manifest is still open at this point, so the value must already be gone without help
        // from closing the databases. The current manifest and the inventory are searched too.
        for (const std::string& path :
             {CurrentPath(), CurrentPath() + "-wal", WorkingPath(), WorkingPath() + "-wal", InventoryPath()})
            EXPECT_EQ(std::string::npos, testsupport::ReadFile(path).find(secret)) << path;
        // The capture began before the registration, so it covers the whole transaction.
        EXPECT_FALSE(log.Contains(ToWideString(secret)));
    }
}

TEST_F(TransactionRecordsTest, AFailedInventoryRewriteLeavesTheTransactionAndTheOldFile)
{
    const auto manifest = Open();
    const auto target = Target(false);
    const auto delta = CalculateDelta(manifest->GetCurrentInstallState(false), target,
                                      boost::make_shared<std::set<RevisionedID>>(), false);
    // Registration has to come first: the second pass commits the very transaction that the first
    // pass registered.
    for (const bool commit : {false, true})
    {
        SCOPED_TRACE(commit ? "commit" : "registration");
        // Written anew in each pass, so the old text is known and differs from what a successful
        // rewrite would produce.
        m_temp.WriteFile("root/InstallData/inventory.txt", "Old (0.9) \r\n");
        testsupport::LogCapture log;
        {
            const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
            // Fails the first rename with an I/O error, the step that would put the new inventory
            // in place of the old one.
            faults->FailCall(Platform::FileOperation::Rename, 1, EIO);
            // Bound to the inner scope, so the real file system is back before the checks below
            // read the results.
            testsupport::ScopedOverride seam(Platform::SetFileSystem,
                                             boost::shared_ptr<Platform::IFileSystem>(faults));
            if (commit)
                manifest->CommitCurrentTransaction(delta, m_resolver, ProductModel(L"app-1.0-core-nu"));
            else
                Register(manifest, target, delta);
        }
        // The failure is reported in the log only; the registration or commit itself still returns
        // normally.
        EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"Error creating inventory.txt file")) << log.Dump();
        EXPECT_EQ("Old (0.9) \r\n", testsupport::ReadFile(InventoryPath()));
        // The new text goes to a "-new" file beside the inventory, which must not be left behind
        // when the rename fails.
        EXPECT_FALSE(Poco::File(InventoryPath() + "-new").exists());
        // The database change stands despite the failed rewrite: the last row has commit 0 after
        // registration and 1 after the commit.
        EXPECT_EQ(commit ? 1 : 0, manifest->GetCurrentManifest()->GetAllTransactions()->back().commit);
    }
}
} // namespace
} // namespace velmora_test_transaction_records
