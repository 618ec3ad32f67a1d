/*
 * Checks the factories that wrap an install state in a changed one, and the functions that read DU
 * folders and revisions from a media or cache root. The first tests use a fake base state and
 * compare what the wrapped state answers, or the assertion that ends the run when a change does
 * not fit the base. The DURootsTest fixture lays out real folders, because there the result
 * depends on folder names, seeds and the root's text. The last test passes one generated product
 * through add, migrate, filter and remove, each step taking the state of the step before. Results
 * are compared as texts in the order returned, so order is tested too.
 */
#include "velmora/states/InstallStateMigrator.h"

#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "platform/InstallLog.h"
#include "setuplib/StringConversion.h"
#include "support/model/FakeInstallState.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/SeedFiles.h"
#include "support/platform/TempFolder.h"
#include "velmora/manifest/CurrentInstallState.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/InstallStateUtil.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <boost/make_shared.hpp>
#include <functional>
#include <gtest/gtest.h>

using testsupport::FakeInstallState;
using testsupport::FeatureBuilder;
using testsupport::InstanceBuilder;
using testsupport::ProductBuilder;

namespace InstallStateMigrator
{
namespace
{
typedef std::vector<std::wstring> Texts;

// Stands in both lists of FactoryBase, so enabling it must fail because it is already enabled, and
// disabling it because it is already disabled.
const wchar_t EnabledAndDisabled[] = L"both-1.0-core-nu";

// Joins the ids with single spaces in vector order, so one string comparison covers content and
// order. An empty list gives L"", which the tests use to say that no entry is left.
std::wstring EntryIds(const boost::shared_ptr<std::vector<InstallEntry>>& entries)
{
    std::wstring ids;
    for (const InstallEntry& entry : *entries)
        ids += (ids.empty() ? L"" : L" ") + entry.GetId();
    return ids;
}

// Each text is the resolved id, a comma and the revision, for example "a-1.0-core-nu,1.2".
Texts RevisionTexts(const std::vector<RevisionedID>& ids)
{
    Texts texts;
    for (const RevisionedID& id : ids)
        texts.push_back(id.Text());
    return texts;
}

/// The selection of every feature of the product that installs by default.
boost::shared_ptr<IFeatureInfo> DefaultSelection(const boost::shared_ptr<InstallModel::IProduct>& product)
{
    // The set holds the ids of installed features. It is empty here, so nothing counts as already
    // installed and the selection follows from the feature tree alone.
    return CreateRootFeatureInfo(product->getRootFeature(), boost::make_shared<std::set<std::wstring>>(),
                                 boost::make_shared<EnableAllFeatureInfoProvider>(), true, false);
}

/// app enabled; dis disabled; both enabled and, with another OEM text, disabled.
boost::shared_ptr<FakeInstallState> FactoryBase()
{
    const auto base = boost::make_shared<FakeInstallState>();
    // After the id come the DUs, the instances and whether the entry is enabled. The enabled list
    // becomes app, both and the disabled list dis, both-copy. The last entry has its own entry id
    // but the resolved id of "both", so a check that compared entry ids would not find that
    // product among the disabled ones.
    base->AddProduct(L"app-1.0-core-nu", {}, {L"a"})
        .AddProduct(L"dis-1.0-core-nu", {}, {}, false)
        .AddProduct(EnabledAndDisabled)
        .AddEntry(InstallEntry(L"both-copy", L"", L"oem", ResolvedID(EnabledAndDisabled),
                               InstallEntryType::Product),
                  {}, {}, false);
    return base;
}

// Each row breaks one precondition and expects the failed condition and its message. The condition
// is the source text of the assertion, so renaming a local variable in the implementation breaks
// rows here. GoogleTest runs suites whose name ends in DeathTest before the others, so keep that
// suffix.
TEST(InstallStateMigratorDeathTest, EveryFactoryChecksThatItsChangeFitsTheBase)
{
    const boost::shared_ptr<IInstallState> base = FactoryBase();
    const auto models = boost::make_shared<InstallModelManager>();
    const auto instances = boost::make_shared<Texts>(Texts{L"x"});
    const auto app = ProductBuilder(L"app-1.0-core-nu,1").Build();
    const auto dis = ProductBuilder(L"dis-1.0-core-nu,1").Build();
    // Two features that both install by default, with instance ids "Main" and "main". Comparing
    // ids without regard to case makes them duplicates, and the message names the second one in
    // tree order.
    const auto twins = ProductBuilder(L"new-1.0-core-nu,1")
                           .Root(FeatureBuilder(L"new").Children(
                               {FeatureBuilder(L"f1").WithInstance(InstanceBuilder(L"Main")),
                                FeatureBuilder(L"f2").WithInstance(InstanceBuilder(L"main"))}))
                           .Build();
    // Shared by the rows that add an enabled product, whether as enabled or as disabled.
    // ModifyProduct needs the opposite, so its row has the same search with != in place of ==.
    const std::string inEnabled =
        "std::find(installEntries->begin (), installEntries->end (), ie) == installEntries->end ()";
    struct Row
    {
        const char* name;
        // Holds the call back until the assertion macro runs it; calling the factory while the
        // table is built would end the whole test. The add rows pass a folder that does not exist,
        // so their expected messages also show that the entry and instance checks come before that
        // folder matters.
        std::function<void()> run;
        std::string condition;
        std::string message;
    } rows[] = {
        {"enable: enabled and disabled",
         [&] { EnableProduct(base, ResolvedID(EnabledAndDisabled), instances, models); }, "!isEnabledIe",
         "Product to enable already enabled in install state."},
        {"enable: absent", [&] { EnableProduct(base, ResolvedID(L"absent-1.0-core-nu"), instances, models); },
         "isDisabledIe", "Product to enable not disabled in install state."},
        {"disable: absent", [&] { DisableProduct(base, ResolvedID(L"absent-1.0-core-nu"), models); },
         "isEnabledIe", "Product to disable not enabled in install state."},
        {"disable: enabled and disabled",
         [&] { DisableProduct(base, ResolvedID(EnabledAndDisabled), models); }, "!isDisabledIe",
         "Disabled product already in install state."},
        {"modify: disabled", [&] { ModifyProduct(base, dis, DefaultSelection(dis)); },
         "std::find(installEntries->begin (), installEntries->end (), ie) != installEntries->end ()",
         "Product not in install state."},
        {"add: enabled", [&] { AddProduct(base, app, DefaultSelection(app), L"/nonexistent/", models); },
         inEnabled, "Product already in install state."},
        {"add: instance ids equal apart from case",
         [&] { AddProduct(base, twins, DefaultSelection(twins), L"/nonexistent/", models); }, "isNewElement",
         "Duplicate instance id: main.  Product: new-1.0-core-nu,1"},
        {"add disabled: enabled", [&] { AddDisabledProduct(base, app, L"/nonexistent/", models); }, inEnabled,
         "Product already in install state."},
        {"add disabled: disabled", [&] { AddDisabledProduct(base, dis, L"/nonexistent/", models); },
         "std::find(disabledInstallEntries->begin (), disabledInstallEntries->end (), ie) == "
         "disabledInstallEntries->end ()",
         "Disabled product already in install state."},
        {"remove: absent", [&] { RemoveProduct(base, ResolvedID(L"absent-1.0-core-nu"), models); },
         "!removedInstallEntryIds->empty()", "Product not in install state."},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_VELMORA_ASSERT_MSG(row.run(), row.condition, row.message);
    }
}

TEST(InstallStateMigrator, FactoriesMakeTheDecoratorOfTheirChange)
{
    const boost::shared_ptr<IInstallState> base = FactoryBase();
    const auto models = boost::make_shared<InstallModelManager>();
    const auto instances = boost::make_shared<Texts>(Texts{L"d"});

    const auto enabled = EnableProduct(base, ResolvedID(L"dis-1.0-core-nu"), instances, models);
    // Changes the caller's vector after the factory has returned and before the state is first
    // queried. A state that kept the shared pointer would then answer with "d" and "later".
    instances->push_back(L"later");
    EXPECT_EQ(L"app-1.0-core-nu both-1.0-core-nu dis-1.0-core-nu",
              EntryIds(enabled->GetEnabledInstallEntries()));
    EXPECT_EQ(Texts{L"d"}, *enabled->GetInstances(L"dis-1.0-core-nu")) << "the instances were copied";

    // Starts from the base again, not from the state made above. dis is therefore still listed as
    // disabled, although it was enabled in the other state, and app is appended after the existing
    // disabled entries.
    const auto disabled = DisableProduct(base, ResolvedID(L"app-1.0-core-nu"), models);
    EXPECT_EQ(L"dis-1.0-core-nu both-copy app-1.0-core-nu", EntryIds(disabled->GetDisabledInstallEntries()));

    // The product's tree selects f (instance i) but not g.
    const auto app =
        ProductBuilder(L"app-1.0-core-nu,1")
            .Root(FeatureBuilder(L"app").Children(
                {FeatureBuilder(L"f").WithInstance(InstanceBuilder(L"i")),
                 FeatureBuilder(L"g").NotInstalledByDefault().WithInstance(InstanceBuilder(L"j"))}))
            .Build();
    // In the base the entry has the instance "a". The new selection replaces that list and is not
    // merged with it: "i" comes from the selected feature, and "j" is left out with its feature g.
    const auto modified = ModifyProduct(base, app, DefaultSelection(app));
    EXPECT_EQ(Texts{L"i"}, *modified->GetInstances(L"app-1.0-core-nu"));

    // The id to keep belongs to a disabled entry. The enabled list thus becomes empty, while the
    // kept entry stays disabled and both-copy disappears from its list.
    const auto filtered = FilterInstallState(base, L"dis-1.0-core-nu");
    EXPECT_EQ(L"", EntryIds(filtered->GetEnabledInstallEntries()));
    EXPECT_EQ(L"dis-1.0-core-nu", EntryIds(filtered->GetDisabledInstallEntries()));
}

// Removing the core product also takes the packs with the same name and version, enabled (de) or
// disabled (fr), and leaves the other product alone. Removing a pack takes just that pack. Both
// rows start from the same base, so the second one also relies on the first removal having left
// the base unchanged.
TEST(InstallStateMigrator, RemovingACoreProductRemovesItsLanguagePacks)
{
    const auto base = boost::make_shared<FakeInstallState>();
    base->AddProduct(L"app-1.0-core-nu")
        .AddProduct(L"app-1.0-de-nu")
        .AddProduct(L"app-1.0-fr-nu", {}, {}, false)
        .AddProduct(L"other-1.0-core-nu");
    const auto models = boost::make_shared<InstallModelManager>();
    struct Row
    {
        const wchar_t* removed;
        const wchar_t* enabled;
        const wchar_t* disabled;
    } rows[] = {
        {L"app-1.0-core-nu", L"other-1.0-core-nu", L""},
        {L"app-1.0-de-nu", L"app-1.0-core-nu other-1.0-core-nu", L"app-1.0-fr-nu"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.removed)));
        const auto state = RemoveProduct(base, ResolvedID(row.removed), models);
        EXPECT_EQ(row.enabled, EntryIds(state->GetEnabledInstallEntries()));
        EXPECT_EQ(row.disabled, EntryIds(state->GetDisabledInstallEntries()));
    }
}

/// Media and cache DU roots:
///   media/dunit/a-1.0-core-nu/seed.xml                        revision 1.2
///   media/dunit/b-1.0-core-32/seed.xml                        revision 2
///   media/dunit/both-1.0-core-nu/seed.xml, product.seed.xml   revisions 3 and 9
///   media/dunit/app-1.0-core-nu/product.seed.xml              revision 1.0
///   media/dunit/setup.core.prime-4.0-core-nu/seed.xml         revision 4.0.1
///   root/InstallData/InstallCache/a-1.0-core-nu/1.2/, 1.10/
///   root/InstallData/InstallCache/app-1.0-core-nu/1.0/
///   root/InstallData/InstallCache/setup.core.prime-4.0-core-nu/1/ (no seed), 2/seed.xml
class DURootsTest : public ::testing::Test
{
  protected:
    DURootsTest()
    {
        using testsupport::ProductSeedXml;
        using testsupport::WriteDUFolder;
        WriteDUFolder(m_temp, "media/dunit/a-1.0-core-nu", "a-1.0-core-nu", "1.2");
        WriteDUFolder(m_temp, "media/dunit/b-1.0-core-32", "b-1.0-core-32", "2");
        WriteDUFolder(m_temp, "media/dunit/both-1.0-core-nu", "both-1.0-core-nu", "3");
        // A second seed with another revision in the same folder. The media tests expect revision
        // 3, so seed.xml takes precedence over product.seed.xml.
        m_temp.WriteFile("media/dunit/both-1.0-core-nu/product.seed.xml",
                         ProductSeedXml("both-1.0-core-nu", "9", "<feature id=\"both\"/>"));
        m_temp.WriteFile("media/dunit/app-1.0-core-nu/product.seed.xml",
                         ProductSeedXml("app-1.0-core-nu", "1.0", "<feature id=\"app\"/>"));
        WriteDUFolder(m_temp, "media/dunit/setup.core.prime-4.0-core-nu", "setup.core.prime-4.0-core-nu",
                      "4.0.1");
        // These folders stay empty: in the cache layout the revision is the folder's name, and no
        // seed is needed to list it. The pair 1.2 and 1.10 also tells the orders apart, since 1.10
        // comes first as text but last in identifier order.
        for (const char* revision : {"1.2", "1.10"})
            Poco::File(m_temp.Sub("root/InstallData/InstallCache/a-1.0-core-nu/") + revision)
                .createDirectories();
        m_temp.WriteFile("root/InstallData/InstallCache/app-1.0-core-nu/1.0/product.seed.xml",
                         ProductSeedXml("app-1.0-core-nu", "1.0", "<feature id=\"app\"/>"));
        Poco::File(m_temp.Sub("root/InstallData/InstallCache/setup.core.prime-4.0-core-nu/1"))
            .createDirectories();
        // The folder is called 2 while its seed says 4.0.1. The cache tests expect revision 2,
        // which shows that the folder name decides there.
        WriteDUFolder(m_temp, "root/InstallData/InstallCache/setup.core.prime-4.0-core-nu/2",
                      "setup.core.prime-4.0-core-nu", "4.0.1");
    }

    /// "<ResolvedID>: <revision>... " for the revisions and "<RevisionedID> <folder below the
    /// root>" for the folders, in map order.
    Texts Describe(const IEDURevMapAndDUFolders& maps, const std::wstring& root) const
    {
        Texts lines;
        for (const auto& revisions : *maps.revisions)
        {
            std::wstring line = revisions.first.Text() + L":";
            for (const RevisionedID& revision : revisions.second)
                line += L" " + revision.Revision();
            lines.push_back(line);
        }
        // A folder below the root is shortened to its relative part, so the expected texts do not
        // depend on the temporary path. One outside the root keeps its full path behind
        // "elsewhere: " and so fails the comparison visibly.
        for (const auto& folder : *maps.folders)
            lines.push_back(folder.first.Text() + L" " +
                            (folder.second.compare(0, root.size(), root) == 0
                                 ? folder.second.substr(root.size())
                                 : L"elsewhere: " + folder.second));
        return lines;
    }

    // Must stay declared before the two roots, because members are initialised in declaration
    // order and both initialisers call it. The roots end in a slash, so Describe can cut them off
    // as plain prefixes.
    testsupport::TempFolder m_temp;
    const std::wstring m_media = m_temp.WSub("media/dunit/");
    const std::wstring m_cache = m_temp.WSub("root/InstallData/InstallCache/");
    const boost::shared_ptr<InstallModelManager> m_models = boost::make_shared<InstallModelManager>();
};

// The two maps sort by different keys, so the same DUs change places. By resolved id,
// a-1.0-core-nu and b-1.0-core-32 both have 13 characters and a comes first. With the revision,
// "b-1.0-core-32,2" has 15 characters and "a-1.0-core-nu,1.2" has 17, so b leads. In the same way
// "both-1.0-core-nu,3" (18) comes before "app-1.0-core-nu,1.0" (19).
TEST_F(DURootsTest, MediaDUsHaveTheRevisionOfTheirSeedFolderAndCachedOnesOnePerRevisionFolder)
{
    // Stray files are no DUs and no revisions.
    m_temp.WriteFile("media/dunit/readme.txt", "not a DU");
    m_temp.WriteFile("root/InstallData/InstallCache/a-1.0-core-nu/notes.txt", "not a revision");
    const std::wstring unreliable =
        L"GetIEDURevMapAndDUFolders is using the install cache to build a map of DU "
        L"revisions for a given install entry.  This will not be reliable and may lead "
        L"to incorrect results.";
    struct Row
    {
        const char* name;
        std::wstring root;
        bool useCacheLayout;
        Texts expected;
        Texts errors;
        std::wstring warning;
    } rows[] = {
        // Identifier order: shorter texts first.
        {"media",
         m_media,
         false,
         {L"a-1.0-core-nu: 1.2", L"b-1.0-core-32: 2", L"app-1.0-core-nu: 1.0", L"both-1.0-core-nu: 3",
          L"setup.core.prime-4.0-core-nu: 4.0.1", L"b-1.0-core-32,2 b-1.0-core-32/",
          L"a-1.0-core-nu,1.2 a-1.0-core-nu/", L"both-1.0-core-nu,3 both-1.0-core-nu/",
          L"app-1.0-core-nu,1.0 app-1.0-core-nu/",
          L"setup.core.prime-4.0-core-nu,4.0.1 setup.core.prime-4.0-core-nu/"},
         {},
         m_media + L"readme.txt"},
        // Revision folders in listing order.
        {"cache",
         m_cache,
         true,
         {L"a-1.0-core-nu: 1.10 1.2", L"app-1.0-core-nu: 1.0", L"setup.core.prime-4.0-core-nu: 1 2",
          L"a-1.0-core-nu,1.2 a-1.0-core-nu/1.2/", L"a-1.0-core-nu,1.10 a-1.0-core-nu/1.10/",
          L"app-1.0-core-nu,1.0 app-1.0-core-nu/1.0/",
          L"setup.core.prime-4.0-core-nu,1 setup.core.prime-4.0-core-nu/1/",
          L"setup.core.prime-4.0-core-nu,2 setup.core.prime-4.0-core-nu/2/"},
         {unreliable},
         m_cache + L"a-1.0-core-nu/notes.txt"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new capture for each row keeps the lines of one layout out of the other's exact
        // comparison.
        testsupport::LogCapture log;
        EXPECT_EQ(row.expected,
                  Describe(GetIEDURevMapAndDUFolders(row.root, row.useCacheLayout, m_models), row.root));
        EXPECT_EQ(row.errors, log.Lines(InstallLog::ErrorLevel));
        EXPECT_EQ(Texts{L"GetIEDURevMapAndDUFolders: skipping an entry that is not a folder: " + row.warning},
                  log.Lines(InstallLog::WarnLevel));
    }
}

// AddProduct has no layout parameter and goes by the text of the root. The spelling
// InstallData/InstallCache/ selects one subfolder per revision. In lower case the folder
// a-1.0-core-nu is itself the DU, and its seed gives revision 5. The logged error is the visible
// sign of the cache layout.
TEST_F(DURootsTest, AddingAProductChoosesTheLayoutFromTheExactCacheFolderText)
{
    // The same DU folders under a root spelt in lower case: media layout.
    const std::wstring lowerCase = m_temp.WSub("lower/installdata/installcache/");
    testsupport::WriteDUFolder(m_temp, "lower/installdata/installcache/a-1.0-core-nu", "a-1.0-core-nu", "5");
    const auto product = ProductBuilder(L"a-1.0-core-nu,5").Build();
    struct Row
    {
        std::wstring root;
        Texts dus;
        bool unreliable;
    } rows[] = {
        {m_cache,
         {L"a-1.0-core-nu,1.2", L"a-1.0-core-nu,1.10", L"app-1.0-core-nu,1.0",
          L"setup.core.prime-4.0-core-nu,1", L"setup.core.prime-4.0-core-nu,2"},
         true},
        {lowerCase, {L"a-1.0-core-nu,5"}, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(row.root));
        testsupport::LogCapture log;
        const auto state = AddProduct(boost::make_shared<FakeInstallState>(), product,
                                      DefaultSelection(product), row.root, m_models);
        // The entry receives the DUs found below the root, related to the product or not. In the
        // cache row the product's own revision 5 is missing from the list, because no such folder
        // exists there.
        EXPECT_EQ(row.dus, RevisionTexts(*state->GetDUsForInstallEntry(L"a-1.0-core-nu")));
        EXPECT_EQ(row.unreliable, log.Contains(InstallLog::ErrorLevel, L"This will not be reliable"))
            << log.Dump();
    }
}

TEST_F(DURootsTest, TheSetupCoreDUIsFoundOnTheMediaAndInTheCache)
{
    EXPECT_EQ(m_media + L"setup.core.prime-4.0-core-nu/", GetSetupCorePrimeDUFolder(m_media));
    // The first revision folder holding a seed.
    EXPECT_EQ(m_cache + L"setup.core.prime-4.0-core-nu/2/", GetSetupCorePrimeDUFolder(m_cache));
}

TEST_F(DURootsTest, MissingSeedsEndTheRun)
{
    // No seed is written below either root. They differ in the cache part of the path, and that
    // alone decides whether the message says "in installer" or "in cache".
    const std::wstring emptyMedia = m_temp.WSub("empty/dunit/");
    const std::wstring emptyCache = m_temp.WSub("empty/InstallData/InstallCache/");
    EXPECT_VELMORA_ASSERT_MSG(GetSetupCorePrimeDUFolder(emptyMedia), "false",
                              "No revisions found in installer for du: setup.core.prime-4.0-core-nu");
    EXPECT_VELMORA_ASSERT_MSG(GetSetupCorePrimeDUFolder(emptyCache), "false",
                              "No revisions found in cache for du: setup.core.prime-4.0-core-nu");
    // The finder answers "" for both, and the folders where they are.
    EXPECT_EQ(L"", FindSetupCorePrimeDUFolder(emptyMedia));
    EXPECT_EQ(L"", FindSetupCorePrimeDUFolder(emptyCache));
    EXPECT_EQ(m_media + L"setup.core.prime-4.0-core-nu/", FindSetupCorePrimeDUFolder(m_media));
    EXPECT_EQ(m_cache + L"setup.core.prime-4.0-core-nu/2/", FindSetupCorePrimeDUFolder(m_cache));

    // A folder is taken for a DU even without a seed; one without a seed that can be
    // read is bad media, which ends the run through a Poco exception, not an abort.
    Poco::File(m_temp.Sub("media/dunit/noseed-1.0-core-nu")).createDirectories();
    // The folder without a seed was added after the other checks on this media root, because from
    // then on building the map for that root throws.
    try
    {
        GetIEDURevMapAndDUFolders(m_media, false, m_models);
        ADD_FAILURE() << "no exception";
    }
    catch (const Poco::DataFormatException& exception)
    {
        // The path contains the temporary folder, which differs between runs. The message is
        // therefore checked for its fixed start, up to the slash that opens the path, and for the
        // end of the folder name.
        EXPECT_EQ(0u, exception.message().find("No revisions found in installer for du: /"))
            << exception.message();
        EXPECT_NE(std::string::npos, exception.message().find("/media/dunit/noseed-1.0-core-nu/"));
    }
}

/// The DU folders of an install entry, each with its folder.
Texts DUsWithFolders(const IInstallState& state, const std::wstring& entryId)
{
    Texts lines;
    // The named pointer keeps the list alive during the loop. Iterating directly over the
    // dereferenced return value would destroy that temporary pointer before the first pass, and
    // the list with it if nothing else owned it.
    const boost::shared_ptr<std::vector<RevisionedID>> dus = state.GetDUsForInstallEntry(entryId);
    for (const RevisionedID& du : *dus)
        lines.push_back(du.Text() + L" " + state.GetDUFolder(du));
    return lines;
}

// Runs the factories on real media and a real manifest. After each step the entry, its instances
// and its DU folders are read back, so a wrapper that fails to pass a query on to the state
// beneath it shows up at the step that added it.
TEST(InstallStateMigratorFlow, AddMigrateFilterAndRemoveAGeneratedProduct)
{
    testsupport::TempFolder temp;
    const testsupport::GeneratedMedia media = testsupport::WriteSampleMedia(temp.Sub("media"), {});
    const std::wstring cache = temp.WSub("root/InstallData/InstallCache/");
    const auto models = boost::make_shared<InstallModelManager>();
    const auto product = models->GetProductModelForFolder(ToWideString(media.productFolder));
    ASSERT_TRUE(product);
    const std::wstring productId = ToWideString(media.productResolvedId);
    const auto selection = DefaultSelection(product);
    const Texts instances = *GetTargetInstanceIds(selection);
    // With no instances the comparisons below would prove little, because an entry the state does
    // not know also answers with an empty list.
    ASSERT_FALSE(instances.empty());

    // What the DUs of the entry are, in identifier order, on the media and in the cache.
    std::map<RevisionedID, std::pair<std::wstring, std::wstring>> dus;
    // Records where a DU lies on the media and where it belongs in the cache, <resolved
    // id>/<revision>/, and sets up that cache folder. This has to happen before MigrateDUFolders
    // is called.
    const auto addDU = [&](const std::string& resolvedId, const std::string& revision,
                           const std::string& folder) {
        const RevisionedID id(ResolvedID(ToWideString(resolvedId)), ToWideString(revision));
        const std::wstring cached = cache + id.GetResolvedID().Text() + L"/" + id.Revision() + L"/";
        dus[id] = {ToWideString(folder) + L"/", cached};
        Poco::File(ToUtf8String(cached)).createDirectories();
        Poco::File(folder).copyTo(ToUtf8String(cached));
    };
    for (const testsupport::GeneratedDU& du : media.dus)
        addDU(du.resolvedId, du.revision, du.folder);
    // The entry also holds the product's own DU. Its revision is taken from the model that was
    // read.
    addDU(media.productResolvedId, ToUtf8String(product->getRevision()), media.productFolder);
    // Lists the DUs in the map's identifier order, the order in which the state is expected to
    // return them. The flag chooses the cache folders over the media folders.
    const auto expectedDUs = [&dus](bool cached) {
        Texts lines;
        for (const auto& du : dus)
            lines.push_back(du.first.Text() + L" " + (cached ? du.second.second : du.second.first));
        return lines;
    };

    // An empty manifest's state.
    const auto manifest =
        SqliteManifest::GetSqliteManifest(temp.WSub("root/InstallData/InstallManifest.sqlite"),
                                          SqliteManifest::OpenOrCreate, L"gen.installiverse");
    const auto empty = CurrentInstallState::GetCurrentInstallState(manifest, cache);
    ASSERT_EQ(L"", EntryIds(empty->GetEnabledInstallEntries()));
    // Starts after the setup, so the check at the end covers just the state changes. AddProduct
    // must therefore be given the media root: a cache root would log the error about unreliable
    // revisions.
    testsupport::LogCapture log;

    const auto added = AddProduct(empty, product, selection, ToWideString(media.dunitFolder) + L"/", models);
    EXPECT_EQ(productId, EntryIds(added->GetEnabledInstallEntries()));
    EXPECT_EQ(instances, *added->GetInstances(productId));
    EXPECT_EQ(expectedDUs(false), DUsWithFolders(*added, productId));
    const RevisionedID someDU = dus.begin()->first;
    // Stops the test if the list is empty, since the next line reads its first element.
    ASSERT_EQ(1u, added->GetInstallEntryDUHaveInfos(someDU.GetResolvedID())->size());
    EXPECT_EQ(productId, added->GetInstallEntryDUHaveInfos(someDU.GetResolvedID())->front().first);

    // Changes where the DUs are found and nothing else: entry, instances and DU identifiers stay,
    // while each folder moves from the media to the cache.
    const auto migrated = MigrateDUFolders(added, cache);
    EXPECT_EQ(productId, EntryIds(migrated->GetEnabledInstallEntries()));
    EXPECT_EQ(instances, *migrated->GetInstances(productId));
    EXPECT_EQ(expectedDUs(true), DUsWithFolders(*migrated, productId));

    const auto filtered = FilterInstallState(migrated, productId);
    EXPECT_EQ(productId, EntryIds(filtered->GetEnabledInstallEntries()));
    EXPECT_EQ(instances, *filtered->GetInstances(productId));
    EXPECT_EQ(expectedDUs(true), DUsWithFolders(*filtered, productId));
    // An entry the state does not hold gives an empty list, not a null pointer. The checks after
    // the removal below dereference their results on the same terms.
    EXPECT_TRUE(filtered->GetDUsForInstallEntry(L"other-1.0-core-nu")->empty());

    const auto removed = RemoveProduct(filtered, ResolvedID(productId), models);
    EXPECT_EQ(L"", EntryIds(removed->GetEnabledInstallEntries()));
    EXPECT_EQ(L"", EntryIds(removed->GetDisabledInstallEntries()));
    EXPECT_TRUE(removed->GetInstances(productId)->empty());
    EXPECT_TRUE(removed->GetDUsForInstallEntry(productId)->empty());
    // The lookup from DU to entries must forget the product too, or the DU would still appear to
    // be in use.
    EXPECT_TRUE(removed->GetInstallEntryDUHaveInfos(someDU.GetResolvedID())->empty());
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
}
} // namespace
} // namespace InstallStateMigrator
