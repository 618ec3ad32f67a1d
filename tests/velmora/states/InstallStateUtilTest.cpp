/*
 * Checks the functions that read an install state: which revision of a product is installed and
 * how it compares with another, which DUs a patch's references mean, and which instances a feature
 * selection leaves present. States, product models and prerequisites are fakes, so each case is
 * written out in its test. The revision lookup joins two of them: the state gives a patch entry's
 * folder, and the model manager gives the patch's model for that folder. A test must therefore
 * register the model under the same path, or the patch is treated as unreadable. Contradictory
 * states and null arguments are expected to end the run through an assertion.
 */
#include "velmora/states/InstallStateUtil.h"

#include "model/InstallEntry.h"
#include "support/model/FakeInstallState.h"
#include "support/model/FakeModelManager.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/states/FakeFeaturePrereqs.h"
#include "velmora/states/FeatureInfo.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace velmora_test_install_state_util
{
using testsupport::FakeFeaturePrereqs;
using testsupport::FakeInstallState;
using testsupport::FakeModelManager;
using testsupport::FeatureBuilder;
using testsupport::InstanceBuilder;
using testsupport::ProductBuilder;

namespace
{
// Serves as entry id and as resolved DU id at once; adding a comma and a revision gives the text
// of a RevisionedID, such as "app-1.0-core-nu,1".
const std::wstring App = L"app-1.0-core-nu";
const std::wstring Fix = L"fix-1.0-core-nu";
const std::wstring Cache = L"/cache/";
// Becomes "/cache/fix-1.0-core-nu/1/", the folder the fake state reports for revision 1 of the
// patch. It has to follow Fix and Cache, since constants in one source file are initialised in
// order.
const std::wstring FixFolder = Cache + Fix + L"/1/";

// Each set flag adds its word and a space in a fixed order, which is why the expected texts end in
// a space. No flag set gives an empty text.
std::string Flags(const UpgradeInfo& info)
{
    return std::string(info.installed ? "installed " : "") +
           (info.installedAtHigherRevision ? "higher " : "") +
           (info.installedAtCurrentRevisionOrHigher ? "currentOrHigher " : "") +
           (info.installedAtLowerRevision ? "lower " : "");
}

// What must hold for any result: higher implies current or higher, and no revision flag is set
// unless the product is installed.
void ExpectUpgradeInfoInvariants(const UpgradeInfo& info)
{
    EXPECT_TRUE(!info.installedAtHigherRevision || info.installedAtCurrentRevisionOrHigher);
    EXPECT_TRUE(info.installed ||
                !(info.installedAtHigherRevision || info.installedAtCurrentRevisionOrHigher ||
                  info.installedAtLowerRevision));
    // For an installed product exactly one of the two is true; != on two bools is an exclusive or.
    EXPECT_TRUE(!info.installed || info.installedAtCurrentRevisionOrHigher != info.installedAtLowerRevision);
}

std::vector<std::wstring> Texts(const std::vector<RevisionedID>& ids)
{
    std::vector<std::wstring> texts;
    for (const RevisionedID& id : ids)
        texts.push_back(id.Text());
    return texts;
}

// Missing fields count as zero, so 1.0 equals 1 and sets "currentOrHigher" without "higher".
// Fields are compared as numbers: 1.10 is higher than 1.9 because 10 is greater than 9, while a
// text comparison would say the opposite.
TEST(InstallStateUtil, ComparesTheInstalledRevisionWithTheProductsFieldByField)
{
    struct Row
    {
        const wchar_t* installed; // nullptr: not installed
        const wchar_t* product;
        const char* expected;
    } rows[] = {
        {nullptr, L"1", ""},
        {L"1.0", L"1", "installed currentOrHigher "},
        {L"1.10", L"1.9", "installed higher currentOrHigher "},
        {L"1.9", L"1.10", "installed lower "},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.expected);
        const auto state = boost::make_shared<FakeInstallState>();
        if (row.installed)
            state->AddProduct(App, {App + L"," + row.installed});
        const auto product = ProductBuilder(App + L"," + row.product).Build();
        testsupport::LogCapture log;

        UpgradeInfo info;
        // Sets every flag first, so a flag that the function fails to clear shows up in the
        // result. The row without an installed product depends on this most, since it expects
        // none.
        info.installed = info.installedAtHigherRevision = info.installedAtCurrentRevisionOrHigher =
            info.installedAtLowerRevision = true;
        CompareInstalledProductVersion(info, product, state, boost::make_shared<FakeModelManager>());

        EXPECT_EQ(row.expected, Flags(info));
        EXPECT_EQ(row.expected, Flags(CompareInstalledProductVersion(
                                    product, state, boost::make_shared<FakeModelManager>())));
        ExpectUpgradeInfoInvariants(info);
        // A product that is not installed is a normal case: it is logged at info level and leads
        // to no assertion.
        EXPECT_EQ(
            row.installed == nullptr,
            log.Contains(InstallLog::InfoLevel,
                         L"GetInstallEntryProductRevisionedId(): no install entry found with id: " + App));
    }
}

// 1.0 and 1 are equal and both beat 0.9. The expected text "1.0" shows that a later equal revision
// does not replace the one already found; listing them the other way round would give "1".
TEST(InstallStateUtil, TakesTheHighestInstalledRevisionAndTheEarlierOfEqualOnes)
{
    const auto state = boost::make_shared<FakeInstallState>();
    state->AddProduct(App, {App + L",1.0", App + L",1", App + L",0.9"});
    EXPECT_EQ(App + L",1.0", GetInstallEntryProductRevisionedId(state, ResolvedID(App),
                                                                boost::make_shared<FakeModelManager>())
                                 .Text());
}

TEST(InstallStateUtil, CountsAPatchEntrysProductDUOnlyWhenThePatchIsShownToPatchTheProduct)
{
    // The product is installed at revision 1; the patch entry carries its product DU at
    // revision 2 beside its own product DU.
    struct Row
    {
        // An expected ",2" means that the patch entry was counted, ",1" that it was passed over. A
        // patch without patch instances counts. Otherwise an installed patch instance must refer
        // to this very product DU, object model included: a reference for 32 alone does not cover
        // the neutral DU here.
        const char* name;
        std::vector<InstanceBuilder> patchInstances;
        std::vector<std::wstring> installedInstances;
        bool patchEnabled;
        bool modelReadable;
        const wchar_t* expected;
    } rows[] = {
        {"no patch instances", {InstanceBuilder(L"Plain")}, {}, true, true, L",2"},
        {"installed instance names the product DU",
         {InstanceBuilder(L"Fix").Patch().ProductDURef(L"app-1.0-core", {L"32", L"nu"})},
         {L"Fix"},
         true,
         true,
         L",2"},
        {"only another object model",
         {InstanceBuilder(L"Fix").Patch().ProductDURef(L"app-1.0-core", {L"32"})},
         {L"Fix"},
         true,
         true,
         L",1"},
        {"instance not installed",
         {InstanceBuilder(L"Fix").Patch().ProductDURef(L"app-1.0-core", {L"nu"})},
         {L"Other"},
         true,
         true,
         L",1"},
        {"another product's reference",
         {InstanceBuilder(L"Fix").Patch().ProductDURef(L"app-2.0-core", {L"nu"})},
         {L"Fix"},
         true,
         true,
         L",1"},
        {"patch entry disabled", {InstanceBuilder(L"Plain")}, {}, false, true, L",1"},
        {"patch model unreadable", {InstanceBuilder(L"Plain")}, {}, true, false, L",1"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<FeatureBuilder> features;
        for (const InstanceBuilder& instance : row.patchInstances)
            features.push_back(FeatureBuilder(L"feature").WithInstance(instance));
        const auto patch =
            ProductBuilder(Fix + L",1").Root(FeatureBuilder(L"fix").Children(features)).Build();
        const auto models = boost::make_shared<FakeModelManager>();
        // Leaving the model out stands for a folder that cannot be read. The lookup then logs an
        // error naming the entry and folder, ignores the patch and still answers with the
        // product's own revision.
        if (row.modelReadable)
            models->AddProduct(FixFolder, patch);
        const auto state = boost::make_shared<FakeInstallState>(Cache);
        // Revision 2 exists only in the patch entry. As the highest revision wins, the result
        // shows directly whether that entry took part.
        state->AddProduct(App, {App + L",1"})
            .AddPatch(Fix, {Fix + L",1", App + L",2"}, row.installedInstances, row.patchEnabled);
        testsupport::LogCapture log;

        EXPECT_EQ(App + row.expected,
                  GetInstallEntryProductRevisionedId(state, ResolvedID(App), models).Text());
        EXPECT_EQ(!row.modelReadable,
                  log.Contains(InstallLog::ErrorLevel, L"cannot read the product model of install entry " +
                                                           Fix + L" from folder \"" + FixFolder + L"\""))
            << log.Dump();
    }
}

TEST(InstallStateUtil, LooksAProductUpAmongTheDisabledEntriesWhenAsked)
{
    // The product's own entry is disabled; an enabled entry and another disabled entry
    // also hold its product DU.
    const auto state = boost::make_shared<FakeInstallState>(Cache);
    // Three entries hold the product DU: its own at 1 (disabled), the patch at 2 (enabled) and the
    // suite at 5 (disabled). The answer 2 shows that asking for disabled entries admits the
    // product's own entry but not other disabled ones, otherwise 5 would win.
    state->AddProduct(App, {App + L",1"}, {}, false)
        .AddPatch(Fix, {Fix + L",1", App + L",2"})
        .AddProduct(L"suite-1.0-core-nu", {L"suite-1.0-core-nu,1", App + L",5"}, {}, false);
    const auto models = boost::make_shared<FakeModelManager>();
    models->AddProduct(FixFolder, ProductBuilder(Fix + L",1").Build());

    EXPECT_EQ(App + L",2", GetInstallEntryProductRevisionedId(state, ResolvedID(App), models, true).Text());
    // Without the flag the product's own entry is not found, and the result is empty even though
    // an enabled patch holds the DU.
    EXPECT_TRUE(GetInstallEntryProductRevisionedId(state, ResolvedID(App), models, false).IsEmpty());
}

TEST(InstallStateUtilDeathTest, FailsOnAnInstallStateThatContradictsItself)
{
    const auto models = boost::make_shared<FakeModelManager>();
    {
        // The DU's list of holders names "ghost", which is neither an enabled nor a disabled
        // entry. The expected text is a regular expression, hence the escaped parentheses.
        const auto state = boost::make_shared<FakeInstallState>();
        state->AddProduct(App, {App + L",1"}).SetHaveInfos(App, {{L"ghost", RevisionedID(App + L",1")}});
        EXPECT_VELMORA_ASSERT(
            GetInstallEntryProductRevisionedId(state, ResolvedID(App), models),
            "disabledInstallEntryIdSet.find\\(haveInfoInstallEntryId\\) != "
            "disabledInstallEntryIdSet.end\\(\\)\\) failed.*\\n.*Could not find install entry: ghost");
    }
    {
        // The patch entry holds the product's DU but not its own, so there is no folder from which
        // its model could be read.
        const auto state = boost::make_shared<FakeInstallState>();
        state->AddProduct(App, {App + L",1"}).AddPatch(Fix, {App + L",2"});
        EXPECT_VELMORA_ASSERT(
            GetInstallEntryProductRevisionedId(state, ResolvedID(App), models),
            "!haveInfoProductDURevisionedId.IsEmpty\\(\\)\\) failed.*\\n.*Install entry does not "
            "have its product du: fix-1.0-core-nu");
    }
    {
        // The product is listed as installed, yet none of its DUs is its own product DU, so no
        // revision can be given.
        const auto state = boost::make_shared<FakeInstallState>();
        state->AddProduct(App, {L"base-1.0-core-nu,1"});
        EXPECT_VELMORA_ASSERT(GetInstallEntryProductRevisionedId(state, ResolvedID(App), models),
                              "!productRevisionedId.IsEmpty\\(\\)\\)");
    }
}

// A feature comes before its children and these come before its next sibling, so PatchB1 stands
// between PatchB and PatchC. The instance of feature a is skipped because it is not a patch. A
// product without patch instances gives an empty list, not null.
TEST(InstallStateUtil, ListsThePatchInstancesOfAProductInTreeOrder)
{
    const auto product =
        ProductBuilder(Fix + L",1")
            .Root(FeatureBuilder(L"fix").Children({
                FeatureBuilder(L"a").WithInstance(InstanceBuilder(L"Product")),
                FeatureBuilder(L"b")
                    .WithInstance(InstanceBuilder(L"PatchB").Patch())
                    .Children({FeatureBuilder(L"b1").WithInstance(InstanceBuilder(L"PatchB1").Patch())}),
                FeatureBuilder(L"c").WithInstance(InstanceBuilder(L"PatchC").Patch()),
            }))
            .Build();
    std::vector<std::wstring> ids;
    const auto patchInstances = GetPatchInstances(product);
    for (const auto& instance : *patchInstances)
        ids.push_back(instance->getId());
    EXPECT_EQ((std::vector<std::wstring>{L"PatchB", L"PatchB1", L"PatchC"}), ids);
    EXPECT_TRUE(GetPatchInstances(ProductBuilder(App + L",1").Build())->empty());
}

// In A each reference finds something. For lib-1.0-core, object model 32 has its own DU and 64
// takes lib-1.0-core-nu instead. In B each reference fails and logs one error: other-2.0-core
// exists for 64 alone, with no neutral DU to stand in for 32, and a product reference does not
// expand a wildcard, although app-1.0-core-nu is present.
TEST(InstallStateUtil, ExpandsPatchDURefsWithLocaleWildcardsIntoTheIdentifierOrder)
{
    const auto duIds = boost::make_shared<std::vector<RevisionedID>>(
        std::vector<RevisionedID>{RevisionedID(L"lib-1.0-core-32,2"), RevisionedID(L"lib-1.0-core-nu,2"),
                                  RevisionedID(L"lib-1.0-de-nu,2"), RevisionedID(L"lib-1.0-fr-nu,2"),
                                  RevisionedID(L"app-1.0-core-nu,3"), RevisionedID(L"other-2.0-core-64,1")});
    const auto instances = boost::make_shared<InstanceList>(InstanceList{
        InstanceBuilder(L"A")
            .Patch()
            .DURef(L"lib-1.0-*", {L"nu"})
            .DURef(L"lib-1.0-core", {L"32", L"64"}) // 64 falls back to the neutral one, listed once
            .ProductDURef(L"app-1.0-core", {L"nu"})
            .Build(),
        InstanceBuilder(L"B")
            .Patch()
            .DURef(L"gone-1.0-*", {L"nu"})
            .DURef(L"missing-1.0-core", {L"nu"})
            .DURef(L"other-2.0-core", {L"32"})
            .ProductDURef(L"app-1.0-*", {L"nu"})
            .Build(),
    });
    const InstallEntry entry(Fix, L"fix", L"", ResolvedID(Fix), InstallEntryType::Patch);
    testsupport::LogCapture log;

    const auto expanded = ExpandPatchDURefs(duIds, instances, entry);

    // Shorter texts come first, whatever the order of the references: the de and fr DUs have 15
    // characters, the other three 17.
    EXPECT_EQ((std::vector<std::wstring>{L"lib-1.0-de-nu,2", L"lib-1.0-fr-nu,2", L"app-1.0-core-nu,3",
                                         L"lib-1.0-core-32,2", L"lib-1.0-core-nu,2"}),
              Texts(*expanded));
    EXPECT_EQ(
        (std::vector<std::wstring>{
            L"DU ref wildcard expansion does not match any DU in patch product.  Install entry: "
            L"fix-1.0-core-nuRef: gone-1.0-*",
            L"No DU found for DU ref: missing-1.0-core in install entry: fix-1.0-core-nu, instance: B",
            L"Could not find revisioned du id for ref.  Id: other-2.0-core.  Object model: 32. Install "
            L"entry: "
            L"fix-1.0-core-nu",
            L"No DU found for product DU ref: app-1.0-* in install entry: fix-1.0-core-nu, instance: B"}),
        log.Lines(InstallLog::ErrorLevel));
}

// An exact match wins over a neutral DU. With two neutral ones the last in set order is taken,
// here revision 22. If there is neither an exact nor a neutral one, as with 32 wanted and only 64
// present, the result is empty.
TEST(InstallStateUtil, SelectsTheWantedObjectModelElseTheLastNeutralOne)
{
    const std::set<RevisionedID> bitnessAndNeutral = {RevisionedID(L"x-1.0-core-32,1"),
                                                      RevisionedID(L"x-1.0-core-nu,1")};
    const std::set<RevisionedID> twoNeutral = {RevisionedID(L"x-1.0-core-nu,1"),
                                               RevisionedID(L"x-1.0-core-nu,22")};
    const std::set<RevisionedID> only64 = {RevisionedID(L"x-1.0-core-64,1")};
    struct Row
    {
        ObjectModel::ObjectModel wanted;
        const std::set<RevisionedID>* candidates;
        const wchar_t* expected;
    } rows[] = {
        {ObjectModel::_64, &bitnessAndNeutral, L"x-1.0-core-nu,1"},
        {ObjectModel::_32, &bitnessAndNeutral, L"x-1.0-core-32,1"},
        {ObjectModel::_32, &twoNeutral, L"x-1.0-core-nu,22"},
        {ObjectModel::_32, &only64, L""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.wanted << " " << row.candidates->size());
        EXPECT_EQ(row.expected, SelectRevisionedIDForObjectModel(row.wanted, *row.candidates).Text());
    }
    EXPECT_TRUE(SelectRevisionedIDForObjectModel(ObjectModel::nu, {}).IsEmpty());
}

TEST(InstallStateUtil, CollectsTheInstancesTheSelectionLeavesPresent)
{
    // Installed: a, a1, c, c1, d, e. Instances are named after their features.
    const auto instance = [](const wchar_t* id) { return InstanceBuilder(std::wstring(L"Inst.") + id); };
    const FeatureBuilder tree = FeatureBuilder(L"root").Children({
        FeatureBuilder(L"a")
            .WithInstance(instance(L"a"))
            .Children({FeatureBuilder(L"a1").WithInstance(instance(L"a1"))}),
        FeatureBuilder(L"b").WithInstance(instance(L"b")),
        FeatureBuilder(L"c")
            .WithInstance(instance(L"c"))
            .Children({FeatureBuilder(L"c1").WithInstance(instance(L"c1"))}),
        FeatureBuilder(L"d").WithInstance(instance(L"d")),
        FeatureBuilder(L"e").WithInstance(instance(L"e")),
        FeatureBuilder(L"f").WithInstance(instance(L"f")),
        FeatureBuilder(L"g").Children({FeatureBuilder(L"g1").WithInstance(instance(L"g1"))}),
    });
    const auto prereqs = boost::make_shared<FakeFeaturePrereqs>();
    const auto root = CreateRootFeatureInfo(tree.Build(),
                                            boost::make_shared<std::set<std::wstring>>(
                                                std::set<std::wstring>{L"a", L"a1", L"c", L"c1", L"d", L"e"}),
                                            prereqs, false, false);
    // Finds a feature by its position below the root, from 0 for a to 6 for g. Inserting a feature
    // into the tree shifts these numbers.
    const auto node = [&](std::size_t child) { return (*root->GetChildren())[child]; };
    // Takes the first sub-feature, so it may be called only for a (0), c (2) and g (6), which have
    // one.
    const auto grandchild = [&](std::size_t child) { return (*node(child)->GetChildren())[0]; };
    // a stays and is collected; its sub-feature a1, repaired, is not reached.
    grandchild(0)->SetInstallingState(InstallingState::Repair);
    // b is being installed.
    node(1)->SetInstallingState(InstallingState::Install);
    // c goes, its sub-feature c1 stays.
    node(2)->SetInstallingState(InstallingState::Uninstall);
    grandchild(2)->SetInstallingState(InstallingState::NoChange);
    // d is patched: neither kept nor installed. e is installed and repaired; f is absent.
    node(3)->SetInstallingState(InstallingState::Patch);
    node(4)->SetInstallingState(InstallingState::Repair);
    // g1 is to be installed, but its prerequisites fail afterwards.
    grandchild(6)->SetInstallingState(InstallingState::Install);
    // Comes after the state was set on purpose: g1 is still marked for installation, and its
    // instance must be left out because the prerequisites are consulted when instances are
    // collected.
    prereqs->Fail(L"g1");

    // The result is in tree order. c1 is collected although its parent c is uninstalled, so the
    // search goes on below a feature that is not kept itself.
    EXPECT_EQ((std::vector<std::wstring>{L"Inst.a", L"Inst.b", L"Inst.c1", L"Inst.e"}),
              *GetTargetInstanceIds(root));
}

TEST(InstallStateUtilDeathTest, RefusesNullTargetInstanceArguments)
{
    // A valid root, so in the first check the null list is the only thing that can trip the
    // assertion.
    const auto root =
        CreateRootFeatureInfo(FeatureBuilder(L"root").Build(), boost::make_shared<std::set<std::wstring>>(),
                              boost::make_shared<FakeFeaturePrereqs>(), false, false);
    EXPECT_VELMORA_ASSERT(CollectTargetInstances(nullptr, root), "instances");
    EXPECT_VELMORA_ASSERT(GetTargetInstanceIds(nullptr), "featInfo");
}
} // namespace
} // namespace velmora_test_install_state_util
