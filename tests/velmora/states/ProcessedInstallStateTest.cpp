/*
 * Checks the parts behind a processed install state separately, with small states made by hand,
 * and once as a whole over a SQLite manifest. CollectInstallEntryData turns the enabled entries
 * into product DU infos, finalized references and the localized DUs of language packs.
 * GetInstallEntryRevisionedIdForRef chooses the revision that one entry provides for a reference,
 * raised where a patch is higher. ProcessedInstallState joins the resulting revisions and index
 * with the install state they came from. The death test lists the conditions that callers must
 * meet.
 */
#include "velmora/states/ProcessedInstallState.h"

#include "model/DUMapIndex.h"
#include "support/manifest/ManifestRowsBuilder.h"
#include "support/model/DUGraph.h"
#include "support/model/FakeInstallState.h"
#include "support/model/FakeModelManager.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "velmora/manifest/CurrentInstallState.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/states/DURevisionChoice.h"
#include "velmora/states/RevisionIndexText.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace velmora_test_processed_install_state
{
using testsupport::DUGraph;
using testsupport::FakeInstallState;
using testsupport::FakeModelManager;
using testsupport::LogCapture;

namespace
{
// Serves as the entry's id and, with a revision appended, as the id of its product DU: App + L",1"
// is app-1.0-core-nu,1.
const std::wstring App = L"app-1.0-core-nu";

std::wstring Text(const RevisionedID& id)
{
    return id.Text();
}

TEST(ProcessedInstallState, ForwardsTheInstallStateAndHandsOutACopyOfItsRevisions)
{
    const auto state = boost::make_shared<FakeInstallState>(L"/cache/");
    state->AddProduct(App, {App + L",1"}, {L"Core"});
    const auto ids =
        boost::make_shared<std::set<RevisionedID>>(std::set<RevisionedID>{RevisionedID(App + L",1")});
    const auto index = boost::make_shared<InstallModel::DUMapIndex>();
    const ProcessedInstallState processed(state, ids, index, boost::make_shared<FakeModelManager>());

    // Clearing the returned set must not reach the object's own one, so the next call still finds
    // one revision. A caller may therefore change what it gets.
    const boost::shared_ptr<std::set<RevisionedID>> copy = processed.GetRevisionedDUIds();
    copy->clear();
    EXPECT_EQ(1u, processed.GetRevisionedDUIds()->size());
    // copy is still alive here, so a new set cannot happen to get the same address: different
    // pointers prove a new set for each call. The index below is shared instead, and the same
    // pointer comes back.
    EXPECT_NE(copy, processed.GetRevisionedDUIds());
    EXPECT_EQ(index, processed.GetDUIndex());
    EXPECT_EQ(1u, processed.GetEnabledInstallEntries()->size());
    EXPECT_EQ(std::vector<std::wstring>{L"Core"}, *processed.GetInstances(App));
    EXPECT_EQ(L"/cache/" + App + L"/1/", processed.GetDUFolder(RevisionedID(App + L",1")));
}

TEST(ProcessedInstallState, OrdersRevisionsHighestFirstWithEqualRevisionsAsOneKey)
{
    // The comparator looks at the revision only, not at the id. Its parts compare as numbers,
    // which puts 1.10 before 1.9, and 1.0 equals 1. The fourth emplace thus meets an existing key
    // although its id ends in 32, and changes nothing: three keys remain, and the last is still
    // the one spelled 1.
    std::map<RevisionedID, int, HigherRevisionFirst> revisions;
    revisions.emplace(RevisionedID(L"a-1.0-core-nu,1.9"), 1);
    revisions.emplace(RevisionedID(L"a-1.0-core-nu,1.10"), 2);
    revisions.emplace(RevisionedID(L"a-1.0-core-nu,1"), 3);
    revisions.emplace(RevisionedID(L"a-1.0-core-32,1.0"), 4); // equal to "1": the same key

    std::vector<std::wstring> order;
    for (const auto& revision : revisions)
        order.push_back(revision.first.Text());
    EXPECT_EQ((std::vector<std::wstring>{L"a-1.0-core-nu,1.10", L"a-1.0-core-nu,1.9", L"a-1.0-core-nu,1"}),
              order);
}

TEST(ProcessedInstallState, NamesTheOppositeBitnessAndTheCoreSibling)
{
    const RefID ref(L"a-1.0-core");
    EXPECT_EQ(ObjectModel::_64,
              GetOppositeObjectModelRefContext(RefContext(ref, ObjectModel::_32)).objectModel);
    EXPECT_EQ(ObjectModel::_32,
              GetOppositeObjectModelRefContext(RefContext(ref, ObjectModel::_64)).objectModel);
    EXPECT_EQ(ref.Text(), GetOppositeObjectModelRefContext(RefContext(ref, ObjectModel::_64)).refId.Text());
    // The locale fr becomes core and the object model is dropped, since a RefID names neither 32
    // nor 64.
    EXPECT_EQ(L"a-1.0-core", GetCoreRefID(ResolvedID(L"a-1.0-fr-32")).Text());
}

TEST(ProcessedInstallState, ChoosesTheEntrysRevisionRaisedToTheHighestPatchRevision)
{
    struct Row
    {
        const char* name;
        ObjectModel::ObjectModel objectModel;
        std::vector<std::wstring> installed; // held by entry "app"
        std::vector<std::wstring> patches;   // highest patch revisions
        std::wstring expected;
    } rows[] = {
        {"a patch above the installed revision",
         ObjectModel::nu,
         {L"a-1.0-core-nu,2.0"},
         {L"a-1.0-core-nu,3.0"},
         L"a-1.0-core-nu,3.0"},
        {"installed above the patch",
         ObjectModel::nu,
         {L"a-1.0-core-nu,3.0"},
         {L"a-1.0-core-nu,2.0"},
         L"a-1.0-core-nu,3.0"},
        {"an equal nu patch keeps the own object model",
         ObjectModel::_32,
         {L"a-1.0-core-32,2"},
         {L"a-1.0-core-nu,2"},
         L"a-1.0-core-32,2"},
        {"a higher nu patch wins",
         ObjectModel::_32,
         {L"a-1.0-core-32,2"},
         {L"a-1.0-core-nu,3"},
         L"a-1.0-core-nu,3"},
        {"the own patch beats an equal nu patch",
         ObjectModel::_32,
         {},
         {L"a-1.0-core-32,3", L"a-1.0-core-nu,3"},
         L"a-1.0-core-32,3"},
        {"a neutral revision serves a 32-bit reference",
         ObjectModel::_32,
         {L"a-1.0-core-nu,2"},
         {},
         L"a-1.0-core-nu,2"},
        {"a higher patch above the neutral revision",
         ObjectModel::_32,
         {L"a-1.0-core-nu,2"},
         {L"a-1.0-core-nu,4"},
         L"a-1.0-core-nu,4"},
        {"another entry's revision does not count", ObjectModel::nu, {}, {}, L""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto state = boost::make_shared<FakeInstallState>();
        // The other entry holds a at 9, above every revision in the table, so a lookup that went
        // beyond App would show up in each row.
        state->AddProduct(App, row.installed).AddProduct(L"other-1.0-core-nu", {L"a-1.0-core-nu,9"});
        // Patches are keyed by resolved id, which includes the object model. A 32-bit and a
        // neutral patch of the same DU are thus two entries, and a 32-bit reference has to
        // consider both.
        HighestPatchRevisions patches;
        for (const std::wstring& patch : row.patches)
            patches[RevisionedID(patch).GetResolvedID()] = RevisionedID(patch);

        // For a 32-bit reference with a-1.0-core-32,2 installed, a neutral patch at 2 changes
        // nothing, because a tie goes to the reference's own object model; at 3 it wins and the
        // result becomes neutral. A patch counts even if the entry holds no revision of the DU.
        // With neither, the id is empty and so is its text.
        EXPECT_EQ(row.expected,
                  Text(GetInstallEntryRevisionedIdForRef(RefContext(RefID(L"a-1.0-core"), row.objectModel),
                                                         App, state, nullptr, patches)));
    }
}

TEST(ProcessedInstallState, WarnsOfAMissingDUOncePerReferenceAndEntry)
{
    const auto state = boost::make_shared<FakeInstallState>();
    state->AddProduct(App);
    // Shared by the first two calls, this set is what remembers that the warning was given.
    const ReportedMissingDUs reported = boost::make_shared<std::set<std::wstring>>();
    const RefContext ref(RefID(L"a-1.0-core"), ObjectModel::_32);
    LogCapture log;

    EXPECT_TRUE(GetInstallEntryRevisionedIdForRef(ref, App, state, reported, {}).IsEmpty());
    EXPECT_TRUE(GetInstallEntryRevisionedIdForRef(ref, App, state, reported, {}).IsEmpty());
    // Without a set to record in, the missing DU is not logged at all: the single warning expected
    // below comes from the first call.
    EXPECT_TRUE(GetInstallEntryRevisionedIdForRef(ref, App, state, nullptr, {}).IsEmpty());

    EXPECT_EQ((std::vector<std::wstring>{L"Install entry: " + App + L" -- missing du: a-1.0-core(32)"}),
              log.Lines(InstallLog::WarnLevel));
    // The key joins reference and entry but leaves out the object model, while the logged line
    // names it as (32).
    EXPECT_EQ(std::set<std::wstring>{L"a-1.0-core@" + App}, *reported);
}

TEST(ProcessedInstallState, KeepsTheHigherLocalizedRevisionAndTheFirstOfEqualOnes)
{
    struct Row
    {
        const char* name;
        std::vector<std::wstring> added;
        std::wstring kept;
    } rows[] = {
        {"higher later", {L"x-1.0-fr-nu,1", L"x-1.0-fr-nu,2"}, L"x-1.0-fr-nu,2"},
        {"lower later", {L"x-1.0-fr-nu,2", L"x-1.0-fr-nu,1"}, L"x-1.0-fr-nu,2"},
        {"equal later", {L"x-1.0-fr-nu,1.0", L"x-1.0-fr-nu,1"}, L"x-1.0-fr-nu,1.0"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        LPDuMap lpDuMap;
        // An existing revision is replaced only by a strictly higher one. 1.0 and 1 are equal, so
        // in the last row the spelling that came first is kept.
        for (const std::wstring& added : row.added)
            AddLocalizedDuToLPDuMap(RevisionedID(added), lpDuMap);
        AddLocalizedDuToLPDuMap(RevisionedID(L"x-1.0-de-nu,1"), lpDuMap);

        ASSERT_EQ(1u, lpDuMap.size());
        // Localized DUs are grouped under their core sibling, with the object model kept:
        // x-1.0-fr-nu and x-1.0-de-nu share the key x-1.0-core-nu, and the locale tells them apart
        // inside it.
        EXPECT_EQ(L"x-1.0-core-nu", lpDuMap.begin()->first.Text());
        EXPECT_EQ(row.kept, lpDuMap.begin()->second[L"fr"].Text());
        EXPECT_EQ(L"x-1.0-de-nu,1", lpDuMap.begin()->second[L"de"].Text());
    }
}

TEST(ProcessedInstallState, RaisesAProductDUOnlyToAStrictlyHigherPatchRevision)
{
    // The patch instance names the product's DU by an ordinary DU reference, so the
    // product's installed revision stays its own and only the patch raise can change it.
    struct Row
    {
        const char* name;
        std::wstring product;
        std::wstring patched;
        std::wstring expected;
    } rows[] = {
        {"equal", L"app,2", L"app,2", L"app(nu) = app,2 /graph/app-1.0-core-nu/2/: app"},
        {"higher", L"app,2", L"app,3", L"app(nu) = app,3 /graph/app-1.0-core-nu/3/: app"},
        {"equal nu", L"app-1.0-core-32,2", L"app,2",
         L"app(32) = app-1.0-core-32,2 /graph/app-1.0-core-32/2/: app-1.0-core-32"},
        {"higher nu", L"app-1.0-core-32,2", L"app,3",
         L"app(32) = app,3 /graph/app-1.0-core-nu/3/: app-1.0-core-32"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const DUGraph graph({
            L"product " + row.product,
            L"patch fix,1 holds " + row.patched,
            L"instance fix fixit patch refs app 32 nu",
        });

        const InstallEntryData data = CollectInstallEntryData(*graph.State()->GetEnabledInstallEntries(),
                                                              graph.State(), graph.Models());

        // A patch changes the revision and the folder, but not whose reference it is. With the
        // product at 32-bit 2 and the patch at neutral 3, the line still starts with app(32) and
        // ends with app-1.0-core-32, while its middle names app,3 and the neutral folder.
        EXPECT_EQ(
            (std::vector<std::wstring>{row.expected, L"fix(nu) = fix,1 /graph/fix-1.0-core-nu/1/: fix"}),
            testsupport::FinalizedLines(data.finalizedRefs));
        // The patch entry fix has a product DU too, so it gets an info of its own beside app.
        EXPECT_EQ(2u, data.productDUInfos.size());
    }
}

TEST(ProcessedInstallState, CollectsLanguagePacksAndRefusesTheirDUsOfAnotherLocale)
{
    const DUGraph graph({
        L"product app,1 holds a,1",
        L"product app-1.0-fr,1 holds x-1.0-fr,1 y-1.0-de,1",
    });
    LogCapture log;

    const InstallEntryData data =
        CollectInstallEntryData(*graph.State()->GetEnabledInstallEntries(), graph.State(), graph.Models());

    // The language pack gets no product info of its own. It is recorded as the locale fr under the
    // id of its core product.
    ASSERT_EQ(1u, data.productDUInfos.size());
    EXPECT_EQ(App, data.productDUInfos.begin()->first.GetId());
    EXPECT_EQ(App + L",1", data.productDUInfos.begin()->second.productDUId.Text());
    EXPECT_EQ(DUGraph::Folder(L"app,1"), data.productDUInfos.begin()->second.productDUFolder);
    EXPECT_EQ((LangPackLocales{{App, {L"fr"}}}), data.langPackLocales);
    // The pack's own product DU is localized too.
    std::vector<std::wstring> lpDus;
    for (const auto& core : data.lpDuMap)
        for (const auto& localized : core.second)
            lpDus.push_back(core.first.Text() + L" " + localized.first + L" " + localized.second.Text());
    EXPECT_EQ(
        (std::vector<std::wstring>{L"x-1.0-core-nu fr x-1.0-fr-nu,1", L"app-1.0-core-nu fr app-1.0-fr-nu,1"}),
        lpDus);
    // y-1.0-de is in a pack for fr, so it is logged and left out. The collection goes on: x and
    // the pack's product DU are still found above.
    EXPECT_EQ(
        (std::vector<std::wstring>{L"CollectInstallStateData(): localized du with locale != expected locale.",
                                   L"LP du: de  product locale: fr"}),
        log.Lines(InstallLog::ErrorLevel));
    EXPECT_EQ(2u, data.finalizedRefs.size());
}

// Two enabled entry rows of one id in a manifest, each with its own revisions: the
// processed state is the later entry's, never its product DU with the other's DUs.
TEST(ProcessedInstallState, OfAManifestHoldingAnEntryTwiceIsTheLaterEntrys)
{
    const DUGraph graph({L"a,1", L"a,2", L"product app,1 holds a,1", L"product app,2 holds a,2",
                         L"instance app main refs a"});
    testsupport::TempFolder temp;
    const auto manifest = SqliteManifest::GetSqliteManifest(temp.WSub("InstallManifest.sqlite"),
                                                            SqliteManifest::OpenOrCreate, L"iv");
    testsupport::ManifestEntryPlan entry;
    entry.entryId = App;
    entry.instances = {L"main"};
    entry.dus = {L"app-1.0-core-nu,1", L"a-1.0-core-nu,1"};
    testsupport::AddInstallEntryRows(*manifest, entry);
    // Only the revisions change for the second row; entry id and instance stay, which makes both
    // rows the same entry.
    entry.dus = {L"app-1.0-core-nu,2", L"a-1.0-core-nu,2"};
    testsupport::AddInstallEntryRows(*manifest, entry);
    // The cache folder of the graph's models.
    const auto state = CurrentInstallState::GetCurrentInstallState(manifest, L"/graph/");

    LogCapture log;
    const auto processed = GetProcessedInstallState(state, graph.Models(), false);
    ASSERT_TRUE(processed);
    std::vector<std::wstring> revisions;
    const auto ids = processed->GetRevisionedDUIds();
    for (const RevisionedID& id : *ids)
        revisions.push_back(id.Text());
    // Both revisions have to come from the second row. A mixture such as app,2 with a,1 would
    // describe a product that neither row installed.
    EXPECT_EQ((std::vector<std::wstring>{L"a-1.0-core-nu,2", L"app-1.0-core-nu,2"}), revisions);
    // The state is still processed, but the doubled entry leaves exactly one error in the log.
    EXPECT_EQ(1u, log.Lines(InstallLog::ErrorLevel).size()) << log.Dump();
}

TEST(ProcessedInstallState, SkipsAnEntryWithoutProductModel)
{
    const DUGraph graph({L"product app,1 nomodel holds a,1", L"product other,1 holds b,1"});
    LogCapture log;

    // An entry whose product model cannot be created is logged and passed over, so one unreadable
    // product does not keep other from being collected.
    const InstallEntryData data =
        CollectInstallEntryData(*graph.State()->GetEnabledInstallEntries(), graph.State(), graph.Models());

    ASSERT_EQ(1u, data.productDUInfos.size());
    EXPECT_EQ(L"other-1.0-core-nu", data.productDUInfos.begin()->first.GetId());
    EXPECT_EQ(std::vector<std::wstring>{L"other(nu) = other,1 /graph/other-1.0-core-nu/1/: other"},
              testsupport::FinalizedLines(data.finalizedRefs));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"Product model could not be created from folder: " +
                                                         DUGraph::Folder(L"app,1")));
}

TEST(ProcessedInstallStateDeathTest, FailsOnBrokenCallerInvariants)
{
    // The ids and the index are null as well, but the assertion that fires is the one on the model
    // manager.
    EXPECT_VELMORA_ASSERT(
        ProcessedInstallState(boost::make_shared<FakeInstallState>(), nullptr, nullptr, nullptr),
        "installModelManager\\) failed");
    // Only 32 and 64 are opposites of each other. A neutral context has none, so callers must sort
    // it out beforehand.
    EXPECT_VELMORA_ASSERT(
        GetOppositeObjectModelRefContext(RefContext(RefID(L"a-1.0-core"), ObjectModel::nu)),
        "false\\) failed.*\\n.*GetOppositeObjectModelRefContext\\(\\): Can't handle ref object "
        "model which isn't 32 or 64\\.");
    LPDuMap lpDuMap;
    // The map has one slot for each locale of a core DU, and a core DU has no locale to file it
    // under.
    EXPECT_VELMORA_ASSERT(AddLocalizedDuToLPDuMap(RevisionedID(L"x-1.0-core-nu,1"), lpDuMap),
                          "localizedDu\\.Locale \\(\\) != LangPackUtil::CoreProductTypeName\\) failed.*\\n.*"
                          "AddLocalizedDuToLPDuMap\\(\\) called with core du: x-1\\.0-core-nu,1");
}
} // namespace
} // namespace velmora_test_processed_install_state
