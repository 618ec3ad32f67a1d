// The calculations over a product's whole feature tree: the DUs an install always
// requires, the features an installed product has and the setup core DU's index.
#include "velmora/states/ProductFeatureCalculations.h"

#include "model/IDeploymentUnit.h"
#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "platform/InstallLog.h"
#include "support/model/FakeInstallState.h"
#include "support/model/ModelBuilder.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/SeedFiles.h"
#include "support/platform/TempFolder.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

using testsupport::DUBuilder;
using testsupport::FeatureBuilder;
using testsupport::InstanceBuilder;
using testsupport::ProductBuilder;

namespace
{
typedef std::vector<std::wstring> Texts;

/// app (shown)
///   tools               visible: stops the walk
///     toolsPart         hidden, instance -> tools-1.0-core
///   main                hidden, instance -> main-1.0-core
///   runtime             hidden
///     runtimeCore       hidden, instance -> runtime-1.0-core in 32 and 64
///     runtimeOptional   hidden, not installed by default, instance -> optional-1.0-core
///   checked             hidden, with a prerequisite, instance -> checked-1.0-core
///   fix                 hidden, patch instance -> fix-1.0-core
///   missing             hidden, instance -> missing-1.0-core (not indexed)
const char RequiredDUsFeatures[] = R"(<feature id="app" display="expand">
      <feature id="tools">
        <feature id="toolsPart" display="hidden"><instance id="tools"><deploymentUnitRef ref="tools-1.0-core"/></instance></feature>
      </feature>
      <feature id="main" display="hidden"><instance id="main"><deploymentUnitRef ref="main-1.0-core"/></instance></feature>
      <feature id="runtime" display="hidden">
        <feature id="runtimeCore" display="hidden"><instance id="runtime">
          <deploymentUnitRef ref="runtime-1.0-core" defaultObjectModel="32"/>
          <deploymentUnitRef ref="runtime-1.0-core" defaultObjectModel="64"/>
        </instance></feature>
        <feature id="runtimeOptional" display="hidden" defaultState="notInstalled">
          <instance id="optional"><deploymentUnitRef ref="optional-1.0-core"/></instance>
        </feature>
      </feature>
      <feature id="checked" display="hidden">
        <prerequisite id="diskCheck"><condition property="DiskOK" value="1"/></prerequisite>
        <instance id="checked"><deploymentUnitRef ref="checked-1.0-core"/></instance>
      </feature>
      <feature id="fix" display="hidden"><instance id="fix" installType="patch"><deploymentUnitRef ref="fix-1.0-core"/></instance></feature>
      <feature id="missing" display="hidden"><instance id="missing"><deploymentUnitRef ref="missing-1.0-core"/></instance></feature>
    </feature>)";

// Gives its tests one product, written as a seed file and read back through the model manager, so
// that display, defaultState and installType come from real seed text. The index is put together
// by hand and decides which references can be resolved: missing-1.0-core has no DU in it.
class RequiredDUsTest : public ::testing::Test
{
  protected:
    RequiredDUsTest()
    {
        m_temp.WriteFile("app/product.seed.xml",
                         testsupport::ProductSeedXml("app-1.0-core-nu", "1", RequiredDUsFeatures));
        // ASSERT macros cannot be used in a constructor, so a product that failed to load is
        // caught at the start of the first test instead.
        m_product = m_models->GetProductModelForFolder(m_temp.WSub("app"));
        // Only a neutral runtime; main at two revisions.
        m_index = testsupport::MakeDUIndex({
            DUBuilder(L"tools-1.0-core-nu,1").Build(),
            DUBuilder(L"main-1.0-core-nu,10").Build(),
            DUBuilder(L"main-1.0-core-nu,9").Build(),
            DUBuilder(L"runtime-1.0-core-nu,2").Build(),
            DUBuilder(L"optional-1.0-core-nu,1").Build(),
            DUBuilder(L"checked-1.0-core-nu,1").Build(),
            DUBuilder(L"fix-1.0-core-nu,1").Build(),
        });
        // Root folders belong to a revision, not to a DU: this one is set for main at 9, and main
        // at 10 gets none here.
        m_index->setDURootFolder(RevisionedID(L"main-1.0-core-nu,9"), L"/media/dunit/");
        m_index->setDURootFolder(RevisionedID(L"runtime-1.0-core-nu,2"), L"/cache/runtime-1.0-core-nu/2/");
    }

    // Members are destroyed in reverse order, so the folder with the seed file outlives the models
    // read from it.
    testsupport::TempFolder m_temp;
    boost::shared_ptr<InstallModelManager> m_models = boost::make_shared<InstallModelManager>();
    boost::shared_ptr<InstallModel::IProduct> m_product;
    boost::shared_ptr<InstallModel::DUMapIndex> m_index;
};

// The walk enters app although it is shown, because it is the root. Below it, a feature has to be
// hidden, installed by default and free of prerequisites. toolsPart meets all of that itself, but
// tools above it is visible, so the walk never gets there and tools-1.0-core is not required.
TEST_F(RequiredDUsTest, OnlyTheRootAndHiddenDefaultFeaturesWithoutPrerequisitesRequireDUs)
{
    ASSERT_TRUE(m_product);
    testsupport::LogCapture log;

    const auto required = GetDUsAlwaysRequired(m_product, m_index);

    struct Row
    {
        const wchar_t* du;
        bool required;
    } rows[] = {
        {L"main-1.0-core-nu", true},
        // 32 and 64 both fall back to the neutral DU, taken once.
        {L"runtime-1.0-core-nu", true},
        {L"tools-1.0-core-nu", false},    // below a visible feature
        {L"optional-1.0-core-nu", false}, // not installed by default
        {L"checked-1.0-core-nu", false},  // has a prerequisite
        {L"fix-1.0-core-nu", false},      // a patch instance
        {L"missing-1.0-core-nu", false},  // not indexed
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.du)));
        EXPECT_EQ(row.required, required->count(ResolvedID(row.du)) != 0);
    }
    // The rows only ask about ids they name; the count shows that nothing else got in and that
    // runtime, referenced for 32 and for 64, is there once.
    EXPECT_EQ(2u, required->size());
    // A reference without an indexed DU is logged and skipped, and the rest of the tree is still
    // calculated.
    EXPECT_EQ(Texts{L"GetRequiredDUsHelper: no du found with ref id missing-1.0-core for object model nu"},
              log.Lines(InstallLog::ErrorLevel));
    const Texts info = log.Lines(InstallLog::InfoLevel);
    // The comparison below takes the last three lines, and end() - 3 would be invalid on a shorter
    // vector.
    ASSERT_GE(info.size(), 3u);
    EXPECT_EQ(
        (Texts{L"DUs always required by install entry:", L"  main-1.0-core-nu", L"  runtime-1.0-core-nu"}),
        Texts(info.end() - 3, info.end()));
}

TEST_F(RequiredDUsTest, RequiredDUsTakeTheFirstIndexedRevisionAndItsRootFolder)
{
    // main is indexed at 9 and 10, and the answer is 9, so the choice follows the order of the ids
    // and not the higher revision. The folder is the one set for that same revision.
    const RequiredDUs required = CalculateRequiredDUs(m_product, m_index);
    // "9" is shorter than "10", so first in identifier order.
    EXPECT_EQ(
        (std::set<RevisionedID>{RevisionedID(L"main-1.0-core-nu,9"), RevisionedID(L"runtime-1.0-core-nu,2")}),
        required.revisions);
    EXPECT_EQ((std::map<ResolvedID, std::wstring>{
                  {ResolvedID(L"main-1.0-core-nu"), L"/media/dunit/"},
                  {ResolvedID(L"runtime-1.0-core-nu"), L"/cache/runtime-1.0-core-nu/2/"},
              }),
              required.folders);
}

TEST(RequiredDUsDeathTest, ALocaleWildcardOutsideAPatchInstanceEndsTheRun)
{
    // The feature is hidden and its instance is not a patch, so the walk reaches the reference and
    // has to refuse the locale *.
    const auto product =
        ProductBuilder(L"app-1.0-core-nu,1")
            .Root(FeatureBuilder(L"app").Children({FeatureBuilder(L"w").Hidden().WithInstance(
                InstanceBuilder(L"wild").DURef(L"wild-1.0-*", {L"nu"}))}))
            .Build();
    // An empty index is enough, since the wildcard is refused whether or not a matching DU exists.
    const auto index = testsupport::MakeDUIndex({});
    EXPECT_VELMORA_ASSERT_MSG(
        GetDUsAlwaysRequired(product, index), "ref.Locale() != L\"*\"",
        "Locale wildcards can only be used in DU refs under patch instances.  Instance id: wild");
}

TEST(ProductFeatureCalculations, InstalledFeatureIdsAreTheFeaturesOfInstalledInstancesAndTheirAncestors)
{
    // app { g { a, b }, c, h { d } }
    const auto product =
        ProductBuilder(L"app-1.0-core-nu,1")
            .Root(FeatureBuilder(L"app").Children({
                FeatureBuilder(L"g").Children({
                    FeatureBuilder(L"fa").WithInstance(InstanceBuilder(L"a")),
                    FeatureBuilder(L"fb").WithInstance(InstanceBuilder(L"b")),
                }),
                FeatureBuilder(L"fc").WithInstance(InstanceBuilder(L"c")),
                FeatureBuilder(L"h").Children({FeatureBuilder(L"fd").WithInstance(InstanceBuilder(L"d"))}),
            }))
            .Build();
    const std::wstring app = L"app-1.0-core-nu";
    // The entry keeps one id throughout, and only the short name varies, because an empty one
    // changes the answer of GetInstalledFeatureIds.
    const auto entry = [&app](const std::wstring& shortName) {
        return InstallEntry(app, shortName, L"", ResolvedID(app), InstallEntryType::Product);
    };
    // An installed instance brings in its feature and every ancestor up to the root: a gives fa, g
    // and app. Siblings stay out, so with a, c and d installed fb is still missing. Ids match
    // exactly, which is why A does not count as a. Without any installed instance the set is
    // empty, and not even the root app is in it.
    struct Row
    {
        const char* name;
        InstallEntry entry;
        bool enabled;
        Texts instances;
        std::set<std::wstring> expected;
        bool null;
        /// GetInstanceIdsOfInstallEntry answers the same, but for an entry without a
        /// short name, which it takes like any other.
        bool nullWithoutName;
    } rows[] = {
        {"instance a, and ids the tree lacks or spells otherwise",
         entry(L"App"),
         true,
         {L"a", L"A", L"x"},
         {L"app", L"g", L"fa"},
         false,
         false},
        {"instances a, c and d",
         entry(L"App"),
         true,
         {L"c", L"d", L"a"},
         {L"app", L"g", L"fa", L"fc", L"h", L"fd"},
         false,
         false},
        {"no instance", entry(L"App"), true, {}, {}, false, false},
        {"empty short name", entry(L""), true, {L"a"}, {L"app", L"g", L"fa"}, true, false},
        {"disabled entry", entry(L"App"), false, {L"a"}, {}, true, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto state = boost::make_shared<testsupport::FakeInstallState>();
        // The other product has an instance a installed too. If entries were mixed up, fa would
        // turn up in the row without instances.
        state->AddProduct(L"other-1.0-core-nu", {}, {L"a"})
            .AddEntry(row.entry, {}, row.instances, row.enabled);
        const auto ids = GetInstalledFeatureIds(ResolvedID(app), product->getRootFeature(), state);
        // Null and empty mean different things: null says that there is no usable entry to answer
        // for, while an empty set says that the entry has no installed feature.
        ASSERT_EQ(row.null, !ids);
        if (ids)
        {
            EXPECT_EQ(row.expected, *ids);
        }
        // Runs on the same row to pin the one difference: an entry with an empty short name gets
        // null from the function above but its features from this one. A disabled entry gets null
        // from both.
        const auto ofEntry = GetInstanceIdsOfInstallEntry(ResolvedID(app), product->getRootFeature(), state);
        ASSERT_EQ(row.nullWithoutName, !ofEntry);
        if (ofEntry)
        {
            EXPECT_EQ(row.expected, *ofEntry);
        }
    }
}

TEST(ProductFeatureCalculations, TheSetupCoreIndexHoldsTheSetupCoreDUOfTheMediaWhenItCanBeRead)
{
    testsupport::TempFolder temp;
    testsupport::WriteDUFolder(temp, "media/dunit/setup.core.prime-4.0-core-nu",
                               "setup.core.prime-4.0-core-nu", "4.0.7");
    // The seed breaks off inside a tag, so the DU folder exists but no model can be read from it.
    temp.WriteFile("broken/dunit/setup.core.prime-4.0-core-nu/seed.xml", "<duseed><deploymentUnit");
    const auto models = boost::make_shared<InstallModelManager>();

    // This path has no slash at the end and the one for broken has, yet both folders come out with
    // single separators and a closing slash.
    const SetupCoreDUIndex media = BuildDUMapIndexForSetupCore(temp.WSub("media"), models);
    EXPECT_EQ(temp.WSub("media/dunit/setup.core.prime-4.0-core-nu/"), media.folder);
    const auto du = media.duIndex->getDUForResolvedID(ResolvedID(L"setup.core.prime-4.0-core-nu"));
    ASSERT_TRUE(du);
    EXPECT_EQ(L"setup.core.prime-4.0-core-nu,4.0.7", du->getId().Text());

    const SetupCoreDUIndex broken = BuildDUMapIndexForSetupCore(temp.WSub("broken/"), models);
    EXPECT_EQ(temp.WSub("broken/dunit/setup.core.prime-4.0-core-nu/"), broken.folder);
    // A DU that cannot be read still yields the folder and an index object, only an empty one, so
    // a caller has to look into the index to learn whether the setup core was found.
    EXPECT_TRUE(broken.duIndex->isEmpty());
}
} // namespace
