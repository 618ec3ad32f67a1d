/*
 * Pins down how a state entry gets its product model and how a list of instance ids is carried
 * from one product model to another. The model tests fill a state with chosen holders of a
 * product's revisions and read back the revision that wins. A table of its own checks the
 * patch-instance rule that can keep a patch's copy from counting. The list tests pair an old with
 * a new model and compare the ids, and in part the log lines. The last test covers the assertions
 * that end the run on unusable input.
 */
#include "velmora/states/InstanceAdjustment.h"

#include "ProductRevisionFixtures.h"
#include "model/IProduct.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace InstallStateMigrator
{
namespace velmora_test_instance_adjustment
{
using statestest::App;
using statestest::App10;
using statestest::App11;
using statestest::Fix;
using statestest::ProductRevisions;
using testsupport::FeatureBuilder;
using testsupport::InstanceBuilder;
using testsupport::ProductBuilder;

namespace
{
typedef std::vector<std::wstring> Ids;

/// The revision of the model that counts for the entry, "" for none.
std::wstring ModelRevision(const IInstallState& state, const std::wstring& entryId,
                           const boost::shared_ptr<IInstallModelManager>& models)
{
    // A null model is a normal answer here. It becomes an empty text, which the rows for the
    // disabled entry and the unknown id expect.
    const auto model = GetProductModelForInstallEntry(state, entryId, models);
    return model ? model->getId().Revision() : L"";
}

// The highest revision that counts wins. With 1.0 held by App and 1.3 by Fix, App gets 1.3. With
// 1.2 in place of 1.3, Fix's copy drops out, because the patch instance in 1.2 names only
// other-1.0-core, and 1.0 is left. Held by App itself, the same 1.2 wins.
TEST(InstanceAdjustment, TheHighestRevisionAnEnabledEntryHoldsGivesTheModel)
{
    ProductRevisions fixture;
    // 1.2 carries a patch instance naming another product: a patch's copy of it is
    // outside the instances, while the product's own entry still counts it.
    fixture.WriteAppRevision("1.2", R"(<feature id="app"><feature id="p">
      <instance id="p" installType="patch"><productDeploymentUnitRef ref="other-1.0-core"/></instance>
    </feature></feature>)");
    // 1.3 names this product's DU among its patch instances.
    fixture.WriteAppRevision("1.3", R"(<feature id="app"><feature id="p">
      <instance id="p" installType="patch"><productDeploymentUnitRef ref="app-1.0-core" defaultObjectModel="32"/></instance>
    </feature></feature>)");
    // "1" has another tree and the same revision as "1.0".
    fixture.WriteAppRevision("1", R"(<feature id="one"/>)");

    // The order inside haveInfos matters: 1 and 1.0 rank as equal, so in the tie row Fix's 1 beats
    // App's 1.0 just by being listed first.
    struct Row
    {
        const char* name;
        bool fixEnabled;
        std::vector<InstallEntryDUHaveInfo> haveInfos; // empty: derived from the entries
        std::wstring entryId;
        const wchar_t* expected;
    } rows[] = {
        {"own entry only", false, {}, App, L"1.0"},
        {"an enabled patch carries a higher revision", true, {}, App, L"1.1"},
        {"the patch's own entry", true, {}, Fix, L"1"},
        {"a disabled entry does not count", false, {}, Fix, L""},
        {"equal revisions: the first in the state's order",
         true,
         {{Fix, RevisionedID(App + L",1")}, {App, RevisionedID(App10)}},
         App,
         L"1"},
        {"a patch's DU outside the model's patch instances",
         true,
         {{App, RevisionedID(App10)}, {Fix, RevisionedID(App + L",1.2")}},
         App,
         L"1.0"},
        {"the product's own entry ignores the patch instances",
         true,
         {{App, RevisionedID(App + L",1.2")}},
         App,
         L"1.2"},
        {"a neutral DU named by a patch instance",
         true,
         {{App, RevisionedID(App10)}, {Fix, RevisionedID(App + L",1.3")}},
         App,
         L"1.3"},
        {"no entry holds it", true, {}, L"other-1.0-core-nu", L""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto state = fixture.MakeState(row.fixEnabled);
        // An empty list keeps the holders that MakeState set up, so those rows test what follows
        // from the entries themselves.
        if (!row.haveInfos.empty())
            state->SetHaveInfos(App, row.haveInfos);
        // The model is read from the DU's folder, and a folder without a product ends the run, so
        // each listed revision is pointed at its place in the cache.
        for (const InstallEntryDUHaveInfo& haveInfo : row.haveInfos)
            state->SetDUFolder(haveInfo.second.Text(),
                               fixture.cache + App + L"/" + haveInfo.second.Revision() + L"/");
        EXPECT_EQ(row.expected, ModelRevision(*state, row.entryId, fixture.models));
    }
}

// Patch instances act as an allow list: with none, no DU is outside; with at least one, a DU must
// be named by one of them. The id has to match literally, and the object model has to be listed
// unless the DU is neutral. With app-1.0-core listed for 32, the 64 DU is outside and the nu DU is
// not.
TEST(InstanceAdjustment, ADUIsOutsideWhenPatchInstancesExistAndNoneNamesIt)
{
    // Each instance gets a feature of its own, so the row with two patch instances passes only if
    // the search goes on beyond the first of them.
    const auto product = [](const std::vector<InstanceBuilder>& instances) {
        std::vector<FeatureBuilder> features;
        for (const InstanceBuilder& instance : instances)
            features.push_back(FeatureBuilder(L"f").WithInstance(instance));
        return ProductBuilder(L"app-1.0-core-nu,2").Root(FeatureBuilder(L"app").Children(features)).Build();
    };
    struct Row
    {
        const char* name;
        std::vector<InstanceBuilder> instances;
        const wchar_t* du;
        bool expected;
    } rows[] = {
        {"no patch instances",
         {InstanceBuilder(L"i").ProductDURef(L"other-1.0-core", {L"nu"})},
         L"app-1.0-core-64",
         false},
        {"neutral DU, any object model listed",
         {InstanceBuilder(L"p").Patch().ProductDURef(L"app-1.0-core", {L"32"})},
         L"app-1.0-core-nu",
         false},
        {"object model listed",
         {InstanceBuilder(L"p").Patch().ProductDURef(L"app-1.0-core", {L"32", L"64"})},
         L"app-1.0-core-64",
         false},
        {"object model not listed",
         {InstanceBuilder(L"p").Patch().ProductDURef(L"app-1.0-core", {L"32"})},
         L"app-1.0-core-64",
         true},
        {"a locale wildcard matches nothing",
         {InstanceBuilder(L"p").Patch().ProductDURef(L"app-1.0-*", {L"nu"})},
         L"app-1.0-core-nu",
         true},
        {"named by the second patch instance",
         {InstanceBuilder(L"p").Patch().ProductDURef(L"other-1.0-core", {L"nu"}),
          InstanceBuilder(L"q").Patch().ProductDURef(L"app-1.0-core", {L"nu"})},
         L"app-1.0-core-nu",
         false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.expected, IsDUOutsidePatchInstances(product(row.instances), ResolvedID(row.du)));
    }
}

/// A product at the revision whose root holds one leaf feature per instance id ("f" + id).
boost::shared_ptr<InstallModel::IProduct> LeafProduct(const std::wstring& revision, const Ids& instanceIds)
{
    // With one feature per instance, keeping an instance selects no sibling: ids a and b become
    // features fa and fb. An empty id is accepted and gives feature f, which the death test relies
    // on.
    std::vector<FeatureBuilder> leaves;
    for (const std::wstring& id : instanceIds)
        leaves.push_back(FeatureBuilder(L"f" + id).WithInstance(InstanceBuilder(id)));
    return ProductBuilder(L"app-1.0-core-nu," + revision)
        .Root(FeatureBuilder(L"app").Children(leaves))
        .Build();
}

// Comparing the shared pointers proves that the given list itself comes back, not an equal copy,
// so a caller that changes the result may be changing its own input. Equal revisions settle the
// matter before the trees count: a and b stay although the new tree holds only x. The id
// comparison ignores order, so a, b against b, a is no change.
TEST(InstanceAdjustment, KeepsTheGivenListWhenTheRevisionOrTheInstanceIdsStayTheSame)
{
    const auto instances = boost::make_shared<Ids>(Ids{L"a", L"b"});
    // The same revision text, however different the trees.
    EXPECT_EQ(instances, GetInstancesAdjustedForNewInstallState(LeafProduct(L"1.0", {L"a", L"b"}),
                                                                LeafProduct(L"1.0", {L"x"}), instances));
    // Another revision holding the same ids.
    EXPECT_EQ(instances,
              GetInstancesAdjustedForNewInstallState(LeafProduct(L"1.0", {L"a", L"b"}),
                                                     LeafProduct(L"2.0", {L"b", L"a"}), instances));
}

// Ids the new tree lacks are dropped first; then the features of the kept ids are installed in the
// new tree, and the instances this selects are added. From 1.0 to 1.1 the list a, b becomes b, d;
// going back, b, d becomes b. The round trip does not restore a, because nothing kept selects it.
TEST(InstanceAdjustment, PrunesWhatTheNewTreeLacksAndAddsWhatInstallingTheKeptFeaturesSelects)
{
    ProductRevisions fixture;
    // The same two model objects serve two rows with their roles swapped, so a result must not
    // depend on feature states left behind by the earlier row.
    const auto model10 = fixture.models->GetProductModelForFolder(fixture.cache + L"app-1.0-core-nu/1.0/");
    const auto model11 = fixture.models->GetProductModelForFolder(fixture.cache + L"app-1.0-core-nu/1.1/");
    struct Row
    {
        const char* name;
        boost::shared_ptr<InstallModel::IProduct> oldModel;
        boost::shared_ptr<InstallModel::IProduct> newModel;
        Ids given;
        Ids expected;
        Ids lines;
    } rows[] = {
        // c's feature is not installed by anything kept.
        {"leaf features",
         LeafProduct(L"1.0", {L"a", L"b"}),
         LeafProduct(L"1.1", {L"b", L"c"}),
         {L"a", L"b"},
         {L"b"},
         {L"Instance a not existent in new state - pruning."}},
        // Installing b's feature reaches its parent's hidden default child d.
        {"a hidden default feature beside a kept one",
         model10,
         model11,
         {L"a", L"b"},
         {L"b", L"d"},
         {L"Instance a not existent in new state - pruning.",
          L"GetInstancesAdjustedForNewInstallState(): instance ids added: ", L"  d"}},
        {"back to the older revision",
         model11,
         model10,
         {L"b", L"d"},
         {L"b"},
         {L"Instance d not existent in new state - pruning."}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Created inside the loop and before the call, so the lines compared below belong to this
        // row alone.
        testsupport::LogCapture log;
        const auto given = boost::make_shared<Ids>(row.given);

        const auto adjusted = GetInstancesAdjustedForNewInstallState(row.oldModel, row.newModel, given);

        EXPECT_EQ(row.expected, *adjusted);
        EXPECT_EQ(row.given, *given) << "the given list is not changed";
        // The message about the uninstall state is filtered out, as the rows list only pruning and
        // adding. What remains must match in text and order, so an unexpected information line
        // fails the row too.
        Ids infoLines = log.Lines(InstallLog::InfoLevel);
        infoLines.erase(
            std::remove(infoLines.begin(), infoLines.end(), L"Setting feature nodes to uninstall state."),
            infoLines.end());
        EXPECT_EQ(row.lines, infoLines);
    }
}

TEST(InstanceAdjustmentDeathTest, BrokenInstallDataEndsTheRun)
{
    ProductRevisions fixture;
    // The patch has to be enabled, since it brings revision 1.1 into play for App. With it
    // disabled 1.0 would win, and the folder set below would not matter.
    const auto state = fixture.MakeState(true);
    state->SetDUFolder(App11, fixture.cache + L"nosuch/");
    // The temporary folder differs in the child process that runs the death test.
    EXPECT_VELMORA_ASSERT(GetProductModelForInstallEntry(*state, App, fixture.models),
                          "haveInfoProductModel\\).*\r\nMessage:\r\nNo product model found in du folder: "
                          "/.*/cache/nosuch/ for DU: app-1\\.0-core-nu,1\\.1");

    // A kept instance without an id has no feature to be found by.
    const auto instances = boost::make_shared<Ids>(Ids{L"", L"a"});
    // The empty id is in the new model too, otherwise it would be pruned before the feature
    // lookup. The old model lacks it, so the id sets differ and the list is not handed back early.
    EXPECT_VELMORA_ASSERT_MSG(GetInstancesAdjustedForNewInstallState(
                                  LeafProduct(L"1.0", {L"a"}), LeafProduct(L"1.1", {L"", L"a"}), instances),
                              "parentFeature", "No parent feature found for instance: ");
    // In both null cases the other model is a real one, so the name matched shows which argument
    // was refused.
    EXPECT_VELMORA_ASSERT(
        GetInstancesAdjustedForNewInstallState(nullptr, LeafProduct(L"1.1", {L"a"}), instances),
        "oldProductModel");
    EXPECT_VELMORA_ASSERT(
        GetInstancesAdjustedForNewInstallState(LeafProduct(L"1.1", {L"a"}), nullptr, instances),
        "newProductModel");
}
} // namespace
} // namespace velmora_test_instance_adjustment
} // namespace InstallStateMigrator
