/*
 * Checks what CalculateDelta, CalculateInstallDelta and CollectDUsOfFeatureIds derive from install
 * states. The tests fill fake states with entries, wrap them through Processed together with a
 * hand-written list of revisions, and compare the results with expected texts. Entries and
 * revisions are separate inputs: Processed does not derive one from the other, so a test has to
 * give both so that they agree, or let them differ on purpose. Order is part of the comparison,
 * since results come sorted by identifier. Further tests cover features to repair, the log lines
 * and the checks for null states.
 */
#include "velmora/states/InstallCalculator.h"

#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "platform/InstallLog.h"
#include "support/model/DeltaLists.h"
#include "support/model/FakeInstallState.h"
#include "support/model/ModelBuilder.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/FeatureUtil.h"
#include "velmora/states/ProcessedInstallState.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace velmora_test_install_calculator
{
using testsupport::DeltaLists;
using testsupport::FakeInstallState;
using testsupport::FeatureBuilder;
using testsupport::InstanceBuilder;
using testsupport::ProductBuilder;

namespace
{
typedef std::vector<std::wstring> Texts;

const wchar_t App[] = L"app-1.0-core-nu";
const wchar_t Base1[] = L"base-1.0-core-nu,1";
const wchar_t Base2[] = L"base-1.0-core-nu,2";
// The text by which the delta lists name an entry: id, OEM, product id and type, joined by @. The
// OEM is empty here, hence the two @ in a row. The short name has no part in it, so changing it
// alone gives no delta.
const wchar_t PlainApp[] = L"app-1.0-core-nu@@app-1.0-core-nu@Product";

// The defaults give the entry that PlainApp names. The entry id stays App whatever is passed, so a
// test can vary the OEM, product id or type of what is otherwise the same entry.
InstallEntry AppEntry(const std::wstring& shortName = L"app", const std::wstring& oem = L"",
                      const std::wstring& productId = App, InstallEntryType type = InstallEntryType::Product)
{
    return InstallEntry(App, shortName, oem, ResolvedID(productId), type);
}

/// A processed state over the install state with the revisions given, not resolved; the
/// DU index holds a bare DU model for each revision unless one is given.
boost::shared_ptr<IProcessedInstallState> Processed(
    const boost::shared_ptr<IInstallState>& state, const Texts& revisions,
    boost::shared_ptr<InstallModel::IDUIndex> index = boost::shared_ptr<InstallModel::IDUIndex>())
{
    // A caller whose revisions are empty but whose test needs DU models has to pass its own index,
    // because the one built here would then hold nothing.
    if (!index)
    {
        std::vector<boost::shared_ptr<InstallModel::DeploymentUnit>> dus;
        for (const std::wstring& revision : revisions)
            dus.push_back(testsupport::DUBuilder(revision).Build());
        index = testsupport::MakeDUIndex(dus);
    }
    // The revisions go into a set, so their order in a test's list has no effect and repeated ones
    // collapse.
    return boost::make_shared<ProcessedInstallState>(
        state, boost::make_shared<std::set<RevisionedID>>(revisions.begin(), revisions.end()), index,
        boost::make_shared<InstallModelManager>());
}

// Takes a callback so that a table row can store how to fill a state; each call fills a new one,
// and the current and target sides share nothing.
boost::shared_ptr<IProcessedInstallState> Processed(const std::function<void(FakeInstallState&)>& fill,
                                                    const Texts& revisions)
{
    const auto state = boost::make_shared<FakeInstallState>();
    fill(*state);
    return Processed(state, revisions);
}

// Keeps the order and each id's own spelling. Comparing these texts therefore also catches a wrong
// letter case, which a comparison of the ids themselves would let pass.
Texts Strings(const std::vector<RevisionedID>& ids)
{
    Texts texts;
    for (const RevisionedID& id : ids)
        texts.push_back(id.Text());
    return texts;
}

// The expected lists go by number. In these rows 0 and 1 hold revisions of the processed states, 2
// and 3 instances, 4 and 5 enabled entries, 8 and 9 links from an entry to a DU, 10 and 11 the
// revisions those links reference. In each pair the first is what the target adds and the second
// what it drops. List 6 names an entry that has become disabled.
TEST(InstallCalculator, ComparesEntriesInstancesAndLinksOfTwoStates)
{
    typedef std::function<void(FakeInstallState&)> Fill;
    const Fill none = [](FakeInstallState&) {};
    const auto entry = [](const InstallEntry& installEntry, const Texts& dus, const Texts& instances,
                          bool enabled = true) {
        // Captures by value, because the filler is stored in a row and runs after this call's
        // parameters are gone.
        return Fill([=](FakeInstallState& state) { state.AddEntry(installEntry, dus, instances, enabled); });
    };
    const auto changedEntry = [&](const InstallEntry& changed, const std::wstring& identity) {
        // Both sides have the same DU and instance, so only entries and links can differ. A link's
        // text starts with the identity of its entry, so a new identity drops the old link and
        // adds another although the DU is unchanged.
        return std::make_tuple(entry(AppEntry(), {Base1}, {L"Core"}), entry(changed, {Base1}, {L"Core"}),
                               DeltaLists({{4, {identity}},
                                           {5, {PlainApp}},
                                           {8, {identity + L"|" + Base1}},
                                           {9, {std::wstring(PlainApp) + L"|" + Base1}}}));
    };
    struct Row
    {
        const char* name;
        Fill current;
        Fill target;
        // These revisions decide lists 0 and 1, while the fills decide the links and with them
        // lists 8 to 11. The row that disables an entry shows the split: its target has no
        // revisions but keeps the link, so base 1 is in list 1 and not in list 11.
        Texts currentRevisions;
        Texts targetRevisions;
        DeltaLists expected;
    } rows[] = {
        // Lists follow the identifier order: the shorter text first.
        {"a fresh install",
         none,
         entry(AppEntry(), {L"b-1.0-core-nu,1", L"aa-1.0-core-nu,1"}, {L"Core"}),
         {},
         {L"aa-1.0-core-nu,1", L"b-1.0-core-nu,1"},
         DeltaLists(
             {{0, {L"b-1.0-core-nu,1", L"aa-1.0-core-nu,1"}},
              {2, {L"Core|app-1.0-core-nu"}},
              {4, {PlainApp}},
              {8,
               {std::wstring(PlainApp) + L"|b-1.0-core-nu,1", std::wstring(PlainApp) + L"|aa-1.0-core-nu,1"}},
              {10, {L"b-1.0-core-nu,1", L"aa-1.0-core-nu,1"}}})},
        {"only the second text changed",
         entry(AppEntry(L"app"), {Base1}, {L"Core"}),
         entry(AppEntry(L"App Suite"), {Base1}, {L"Core"}),
         {Base1},
         {Base1},
         DeltaLists()},
        {"a DU revision changed",
         entry(AppEntry(), {Base1}, {L"Core"}),
         entry(AppEntry(), {Base2}, {L"Core"}),
         {Base1},
         {Base2},
         DeltaLists({{0, {Base2}},
                     {1, {Base1}},
                     {8, {std::wstring(PlainApp) + L"|" + Base2}},
                     {9, {std::wstring(PlainApp) + L"|" + Base1}},
                     {10, {Base2}},
                     {11, {Base1}}})},
        // The links move; the revision stays referenced.
        {"a DU moved to another entry",
         [](FakeInstallState& state) { state.AddProduct(App, {Base1}).AddProduct(L"lib-1.0-core-nu"); },
         [](FakeInstallState& state) { state.AddProduct(App).AddProduct(L"lib-1.0-core-nu", {Base1}); },
         {Base1},
         {Base1},
         DeltaLists({{8, {L"lib-1.0-core-nu@@lib-1.0-core-nu@Product|base-1.0-core-nu,1"}},
                     {9, {std::wstring(PlainApp) + L"|" + Base1}}})},
        // Links count over enabled and disabled entries alike; a disabled entry has no
        // instances here and no revisions in its processed state.
        {"enabled to disabled keeping its DUs",
         entry(AppEntry(), {Base1}, {L"Core"}),
         entry(AppEntry(), {Base1}, {L"Core"}, false),
         {Base1},
         {},
         DeltaLists({{1, {Base1}}, {3, {L"Core|app-1.0-core-nu"}}, {5, {PlainApp}}, {6, {PlainApp}}})},
        {"instances of disabled entries",
         entry(AppEntry(), {Base1}, {L"Core"}, false),
         entry(AppEntry(), {Base1}, {L"Docs"}, false),
         {},
         {},
         DeltaLists()},
        // Joined, "a" + "bx-4.0-core-nu" and "ab" + "x-4.0-core-nu" are one text.
        {"instance pairs that join to one text",
         [](FakeInstallState& state) {
             // A comparison by joined text would find no change here. The pairs themselves differ,
             // so one instance is removed and another added.
             state.AddProduct(L"bx-4.0-core-nu", {}, {L"a"}).AddProduct(L"x-4.0-core-nu");
         },
         [](FakeInstallState& state) {
             state.AddProduct(L"bx-4.0-core-nu").AddProduct(L"x-4.0-core-nu", {}, {L"ab"});
         },
         {},
         {},
         DeltaLists({{2, {L"ab|x-4.0-core-nu"}}, {3, {L"a|bx-4.0-core-nu"}}})},
        // A link listed again in the target is added once: it is listed more often.
        {"a link listed more often than before",
         entry(AppEntry(), {Base1}, {L"Core"}),
         entry(AppEntry(), {Base1, L"aa-1.0-core-nu,1", Base1, L"aa-1.0-core-nu,1"}, {L"Core"}),
         {Base1},
         {Base1, L"aa-1.0-core-nu,1"},
         DeltaLists(
             {{0, {L"aa-1.0-core-nu,1"}},
              {8, {std::wstring(PlainApp) + L"|aa-1.0-core-nu,1", std::wstring(PlainApp) + L"|" + Base1}},
              {10, {L"aa-1.0-core-nu,1"}}})},
        // Revisions differing only in letter case are one; each list keeps the text met
        // first, entries taken in the state's order.
        {"revisions differing only in letter case",
         [](FakeInstallState& state) { state.AddProduct(App, {L"BASE-1.0-core-nu,1"}); },
         [](FakeInstallState& state) {
             // For app, Base uses up the current link BASE, aa is new, base finds nothing left to
             // match and is added, and the last BASE equals that added link. List 8 therefore
             // shows the spelling base. lib had no links before, so both of its links are added,
             // AA in its own spelling, while list 10 keeps the aa met first under app.
             state.AddProduct(App, {L"Base-1.0-core-nu,1", L"aa-1.0-core-nu,1", Base1, L"BASE-1.0-core-nu,1"})
                 .AddProduct(L"lib-1.0-core-nu", {L"AA-1.0-core-nu,1", Base1});
         },
         {L"BASE-1.0-core-nu,1"},
         {Base1, L"aa-1.0-core-nu,1"},
         DeltaLists({{0, {L"aa-1.0-core-nu,1"}},
                     {4, {L"lib-1.0-core-nu@@lib-1.0-core-nu@Product"}},
                     {8,
                      {std::wstring(PlainApp) + L"|aa-1.0-core-nu,1", std::wstring(PlainApp) + L"|" + Base1,
                       L"lib-1.0-core-nu@@lib-1.0-core-nu@Product|AA-1.0-core-nu,1",
                       L"lib-1.0-core-nu@@lib-1.0-core-nu@Product|" + std::wstring(Base1)}},
                     {10, {L"aa-1.0-core-nu,1"}}})},
    };
    for (Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The third argument is an empty set here and null for the identity rows below; both leave
        // the lists to the difference of the two states.
        const auto delta = CalculateDelta(Processed(row.current, row.currentRevisions),
                                          Processed(row.target, row.targetRevisions),
                                          boost::make_shared<std::set<RevisionedID>>(), false);
        // All lists are compared at once. One that a row leaves out is expected to be empty, so a
        // change of another kind fails the row too.
        EXPECT_EQ(row.expected, DeltaLists::Of(*delta));
    }
    // The entry's identity changes: removed and added, with its links; its instances and
    // its referenced DUs stay.
    const struct
    {
        const char* name;
        InstallEntry changed;
        std::wstring identity;
    } identityRows[] = {
        {"OEM text", AppEntry(L"app", L"acme"), L"app-1.0-core-nu@acme@app-1.0-core-nu@Product"},
        {"product id", AppEntry(L"app", L"", L"app-1.0-core-64"),
         L"app-1.0-core-nu@@app-1.0-core-64@Product"},
        {"type", AppEntry(L"app", L"", App, InstallEntryType::Patch),
         L"app-1.0-core-nu@@app-1.0-core-nu@Patch"},
    };
    for (const auto& row : identityRows)
    {
        SCOPED_TRACE(row.name);
        const auto fills = changedEntry(row.changed, row.identity);
        // No instance list is expected even when the product id changes: an instance is tied to
        // the entry id, and that stays App in these rows.
        const auto delta = CalculateDelta(Processed(std::get<0>(fills), {Base1}),
                                          Processed(std::get<1>(fills), {Base1}), nullptr, false);
        EXPECT_EQ(std::get<2>(fills), DeltaLists::Of(*delta));
    }
}

// Long lists in any order: links and referenced revisions come out as sets filled in
// the states' order would hold them: each once, the text met first, in identifier order.
// The reference below is that set arithmetic, done directly.
TEST(InstallCalculator, ComparesLongLinkListsInAnyOrderAsSetsFilledInTheirOrder)
{
    Texts numbered; // In identifier order: the shorter text first.
    for (int i = 0; i < 120; ++i)
        numbered.push_back(L"d" + std::to_wstring(i) + L"-1.0-core-nu,1");
    Texts blocks; // Four runs in order.
    // Gives 90 to 119, then 60 to 89, 30 to 59 and 0 to 29: rising within a run, falling between
    // runs.
    for (int block = 3; block >= 0; --block)
        blocks.insert(blocks.end(), numbered.begin() + block * 30, numbered.begin() + block * 30 + 30);
    Texts shuffled = numbered;
    // The fixed seed makes a failure repeatable. The expected lists are computed from whatever
    // order comes out, so they do not depend on how the standard library shuffles.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(46));
    // e1 and e0 are out of order and occur in no target, so they supply what is removed. After
    // them come d0, d3, d6 and so on, forty links that the target has too.
    Texts current{L"e1-1.0-core-nu,1", L"e0-1.0-core-nu,1"};
    for (std::size_t i = 0; i < numbered.size(); i += 3)
        current.push_back(numbered[i]);
    for (const auto& order : {std::make_pair("in order", numbered), std::make_pair("in four runs", blocks),
                              std::make_pair("shuffled", shuffled)})
    {
        SCOPED_TRACE(order.first);
        // Every fifth revision listed twice, every seventh again in capitals.
        Texts target;
        for (const std::wstring& text : order.second)
        {
            target.push_back(text);
            // stoi stops at the first character that is no digit, so the text of d12 gives 12.
            const int number = std::stoi(text.substr(1));
            if (number % 5 == 0)
                target.push_back(text);
            if (number % 7 == 0)
                target.push_back(L"D" + text.substr(1));
        }
        std::set<RevisionedID> unmatched(current.begin(), current.end());
        std::set<RevisionedID> added;
        for (const std::wstring& text : target)
        {
            // A current link is used up by its first match, so a second mention in the target
            // counts as added. d21 is matched, then D21 is added in capitals. d7 has no match and
            // is added as d7; the later D7 changes nothing, because a set keeps the element it
            // already holds.
            if (unmatched.erase(RevisionedID(text)) == 0)
                added.insert(RevisionedID(text));
        }
        // How often a link is listed does not matter for references: d21 is on both sides, so it
        // stays out of lists 10 and 11 although list 8 has it.
        const std::set<RevisionedID> referencedByCurrent(current.begin(), current.end());
        const std::set<RevisionedID> referencedByTarget(target.begin(), target.end());
        DeltaLists expected;
        for (const RevisionedID& id : added)
            expected.lists[8].push_back(std::wstring(PlainApp) + L"|" + id.Text());
        for (const RevisionedID& id : unmatched)
            expected.lists[9].push_back(std::wstring(PlainApp) + L"|" + id.Text());
        std::vector<RevisionedID> onlyInTarget;
        std::vector<RevisionedID> onlyInCurrent;
        // List 10 gets the 80 numbers not divisible by three, list 11 gets e0 and e1.
        CompareSets(referencedByCurrent, referencedByTarget, onlyInTarget, onlyInCurrent);
        expected.lists[10] = Strings(onlyInTarget);
        expected.lists[11] = Strings(onlyInCurrent);
        // Guards the test data: with empty expected lists the comparison below would prove little.
        ASSERT_FALSE(expected.lists[8].empty() || expected.lists[9].empty() || expected.lists[10].empty());

        // Neither state is given revisions, so lists 0 and 1 stay empty and the result rests on
        // the links alone.
        const auto delta = CalculateDelta(
            Processed([&](FakeInstallState& state) { state.AddProduct(App, current); }, {}),
            Processed([&](FakeInstallState& state) { state.AddProduct(App, target); }, {}), nullptr, false);
        EXPECT_EQ(expected, DeltaLists::Of(*delta));
    }
}

/// app (root)
///   Docs   instance docs  -> docs-1.0-core
///   tools  instance tools -> tools-1.0-core
/// Installed with both features; a "de" language pack may be enabled beside it.
struct RepairFixture
{
    // A DU reference leaves out the last part of the id and lists it separately: docs-1.0-core
    // with nu stands for docs-1.0-core-nu, the DU that the states hold.
    boost::shared_ptr<InstallModel::IProduct> product =
        ProductBuilder(L"app-1.0-core-nu,2")
            .Root(FeatureBuilder(L"app").Children({
                FeatureBuilder(L"Docs").WithInstance(
                    InstanceBuilder(L"docs").DURef(L"docs-1.0-core", {L"nu"})),
                FeatureBuilder(L"tools").WithInstance(
                    InstanceBuilder(L"tools").DURef(L"tools-1.0-core", {L"nu"})),
            }))
            .Build();

    /// The selection with the feature set to Repair.
    boost::shared_ptr<IFeatureInfo> Repair(const std::wstring& featureId) const
    {
        // All three features are selected first, so the Repair mark is the only thing that sets
        // one of them apart.
        const auto root = CreateRootFeatureInfo(
            product->getRootFeature(),
            boost::make_shared<std::set<std::wstring>>(std::set<std::wstring>{L"app", L"Docs", L"tools"}),
            boost::make_shared<EnableAllFeatureInfoProvider>(), false, false);
        // The result is used without a check, so featureId must name a feature of the product. Its
        // letter case does not matter: the rows pass both Docs and docs.
        FindFeatureById(root, featureId)->SetInstallingState(InstallingState::Repair);
        return root;
    }

    /// The product with the DUs of the features given, and the "de" pack unless absent.
    static boost::shared_ptr<IProcessedInstallState> State(const Texts& featureDUs, const char* pack)
    {
        const auto state = boost::make_shared<FakeInstallState>();
        Texts coreDUs{L"app-1.0-core-nu,2"};
        coreDUs.insert(coreDUs.end(), featureDUs.begin(), featureDUs.end());
        // Both instances are listed whichever feature DUs are given, so a row that leaves out a DU
        // changes DUs only.
        state->AddProduct(App, coreDUs, {L"docs", L"tools"});
        Texts revisions = coreDUs;
        const Texts packDUs{L"app-1.0-de-nu,2", L"docs-1.0-de-nu,1"};
        // Compared as std::string because == on two char pointers would compare addresses. Any
        // text other than absent and enabled gives a disabled pack: its entry and DUs are in the
        // state, but its revisions are not among the processed ones.
        if (std::string(pack) != "absent")
        {
            const bool enabled = std::string(pack) == "enabled";
            state->AddProduct(L"app-1.0-de-nu", packDUs, {}, enabled);
            if (enabled)
                revisions.insert(revisions.end(), packDUs.begin(), packDUs.end());
        }
        return Processed(state, revisions);
    }
};

// A DU to repair that both states have appears in both lists, since it is taken out and put back.
// The DU of the other feature and the product's own app-1.0-core-nu,2 are left alone. Shorter ids
// come first, so docs-1.0-de-nu,1 precedes docs-1.0-core-nu,1.
TEST(InstallCalculator, ReinstallsTheDUsOfFeaturesToRepair)
{
    const Texts both{L"docs-1.0-core-nu,1", L"tools-1.0-core-nu,1"};
    struct Row
    {
        const char* name;
        const wchar_t* feature;
        Texts targetFeatureDUs;
        const char* currentPack;
        const char* targetPack;
        Texts install;
        Texts uninstall;
    } rows[] = {
        // The model spells the feature "Docs"; the selection's ids are lower-cased.
        {"a DU in both states",
         L"Docs",
         both,
         "absent",
         "absent",
         {L"docs-1.0-core-nu,1"},
         {L"docs-1.0-core-nu,1"}},
        {"a DU only the current state has",
         L"tools",
         {L"docs-1.0-core-nu,1"},
         "absent",
         "absent",
         {},
         {L"tools-1.0-core-nu,1"}},
        {"with its variant in an enabled language pack",
         L"docs",
         both,
         "enabled",
         "enabled",
         {L"docs-1.0-de-nu,1", L"docs-1.0-core-nu,1"},
         {L"docs-1.0-de-nu,1", L"docs-1.0-core-nu,1"}},
        // The pack's DUs leave with the pack; none is put up for installing.
        {"a language pack the same run disables",
         L"docs",
         both,
         "enabled",
         "disabled",
         {L"docs-1.0-core-nu,1"},
         {L"app-1.0-de-nu,2", L"docs-1.0-de-nu,1", L"docs-1.0-core-nu,1"}},
        {"a language pack disabled already",
         L"docs",
         both,
         "disabled",
         "disabled",
         {L"docs-1.0-core-nu,1"},
         {L"docs-1.0-core-nu,1"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const RepairFixture fixture;
        // The current state has both feature DUs in every row. When the target lacks tools, the
        // plain difference already uninstalls it; the repair must neither list it twice nor
        // install it.
        const auto delta = CalculateInstallDelta(RepairFixture::State(both, row.currentPack),
                                                 RepairFixture::State(row.targetFeatureDUs, row.targetPack),
                                                 fixture.Repair(row.feature), false, fixture.product);
        EXPECT_EQ(row.install, Strings(*delta->GetDUsToInstall()));
        EXPECT_EQ(row.uninstall, Strings(*delta->GetDUsToUninstall()));
    }
}

// One feature is asked for, in capitals. The match ignores letter case and takes the child samples
// along, and base is reached only through what samples requires.
TEST(InstallCalculator, CollectsTheWholeSubtreeOfAMatchedFeatureWithRequiredDUs)
{
    const auto product =
        ProductBuilder(L"app-1.0-core-nu,2")
            .Root(FeatureBuilder(L"app").Children({
                FeatureBuilder(L"Docs")
                    .WithInstance(InstanceBuilder(L"docs").DURef(L"docs-1.0-core", {L"nu"}))
                    .Children(
                        {FeatureBuilder(L"samples")
                             .WithInstance(InstanceBuilder(L"samples").DURef(L"samples-1.0-core", {L"nu"}))}),
                FeatureBuilder(L"tools").WithInstance(
                    InstanceBuilder(L"tools").DURef(L"tools-1.0-core", {L"nu"})),
            }))
            .Build();
    // The requirement names base-1.0-core without last part or revision, and the result has
    // base-1.0-core-nu,1 from this index. tools is here too, so that its absence from the result
    // shows that a sibling feature is left out.
    const auto index = testsupport::MakeDUIndex({
        testsupport::DUBuilder(L"docs-1.0-core-nu,1").Build(),
        testsupport::DUBuilder(L"samples-1.0-core-nu,1").Requires(L"base-1.0-core").Build(),
        testsupport::DUBuilder(Base1).Build(),
        testsupport::DUBuilder(L"tools-1.0-core-nu,1").Build(),
    });
    // The state has neither entries nor revisions, so what is found can come only from the product
    // model and the index.
    const auto state = Processed(boost::make_shared<FakeInstallState>(), Texts{}, index);

    const auto dus = CollectDUsOfFeatureIds(
        boost::make_shared<std::set<std::wstring>>(std::set<std::wstring>{L"DOCS"}), state, product);

    // The texts of base and docs are equally long, so the letters decide between them; samples is
    // longer and comes last.
    EXPECT_EQ((Texts{Base1, L"docs-1.0-core-nu,1", L"samples-1.0-core-nu,1"}),
              Strings(std::vector<RevisionedID>(dus->begin(), dus->end())));
}

TEST(InstallCalculator, LogsTheStatesAndTheResultOnlyWithDetails)
{
    for (const bool logDetails : {false, true})
    {
        SCOPED_TRACE(logDetails);
        // The entry lists no DUs. The ids expected in the log come from the revisions handed to
        // Processed.
        const auto fill = [](FakeInstallState& state) { state.AddProduct(App); };
        // Created anew in each turn, so that the lines of the first run are not counted in the
        // second.
        testsupport::LogCapture log;

        CalculateDelta(Processed(fill, {Base1}), Processed(fill, {Base2}),
                       boost::make_shared<std::set<RevisionedID>>(), logDetails);

        Texts info = log.Lines(InstallLog::InfoLevel);
        ASSERT_FALSE(info.empty());
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The line ends in a duration that varies, so it is taken off before the
        // exact comparison.
        EXPECT_EQ(0u, info.back().rfind(L"CalculateDelta - took ", 0)) << log.Dump();
        info.pop_back();
        Texts expectedInfo{L"Calculating changes need to reach target install state..."};
        Texts expectedDebug;
        if (logDetails)
        {
            expectedInfo.insert(expectedInfo.end(), {L"Current state ids: ", std::wstring(L"  ") + Base1,
                                                     L"Target state ids: ", std::wstring(L"  ") + Base2});
            expectedDebug = {L"Returned from new calculator: DUs to Install:", std::wstring(L"  ") + Base2,
                             L"Returned from new calculator: DUs to Uninstall:", std::wstring(L"  ") + Base1};
        }
        EXPECT_EQ(expectedInfo, info);
        // Without details the expected list is empty, so a single debug line would fail the test.
        EXPECT_EQ(expectedDebug, log.Lines(InstallLog::DebugLevel));
    }
}

// GoogleTest runs suites whose name ends in DeathTest before the others.
TEST(InstallCalculatorDeathTest, NeedsBothStates)
{
    const auto state = Processed([](FakeInstallState&) {}, {});
    // The other state is valid in both calls, so only the check for the null one can fire. The
    // pattern names that parameter and ends in an escaped parenthesis, so the name has to end
    // there.
    EXPECT_VELMORA_ASSERT(CalculateDelta(nullptr, state, nullptr, false), "currentProcessedInstallState\\)");
    EXPECT_VELMORA_ASSERT(CalculateDelta(state, nullptr, nullptr, false), "targetProcessedInstallState\\)");
}
} // namespace
} // namespace velmora_test_install_calculator
