// Disk costs of feature selections, priced over small DU seeds on disk read through the
// real model manager: the amounts, where each folder is booked, the cache per selection
// and the answers when a DU or the target state is missing.
#include "velmora/states/DiskCoster.h"

#include "model/DUMapIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "properties/InstallData.h"
#include "properties/PropertyResolver.h"
#include "setuplib/StringConversion.h"
#include "support/model/FakeInstallState.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/SeedFiles.h"
#include "support/platform/TempFolder.h"
#include "velmora/manifest/CurrentInstallState.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/FeatureUtil.h"
#include "velmora/states/LangPackUtil.h"
#include "velmora/states/ProcessedInstallState.h"

#include <boost/make_shared.hpp>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <regex>
#include <utility>

using DiskCoster::CostMap;
typedef DiskCoster::DiskCoster Coster;

namespace
{
// A cost map key is the declaring DU's id without "-nu", then "$", then the property name in lower
// case. This one is InstallDir as declared by the setup core DU, so the cache copies and any files
// that resolve to that InstallDir add up under one key.
const wchar_t CacheRoot[] = L"setup.core.prime-4.0-core$installdir";
const wchar_t ProductId[] = L"app.product-1.0-core-nu";
const wchar_t ProductRevision[] = L"app.product-1.0-core-nu,1.0.0.0";
const wchar_t Main[] = L"app.main-1.0-core-nu,1.0.0.0";
const wchar_t Data[] = L"app.data-1.0-core-nu,1.0.0.0";
const wchar_t SetupCore[] = L"setup.core.prime-4.0-core-nu,4.0.0.0";

/// One DU seed and its assembly list.
struct DUSeed
{
    // The price table fills this struct by position, so the order of the fields matters. It leaves
    // the id empty, and the loop gives each row an id of its own.
    std::string id; ///< ResolvedID text
    std::string revision = "1.0.0.0";
    std::string sizeInCache; ///< bytes; empty writes no attribute (the reader's -1)
    std::vector<std::string>
    requires;
    std::vector<std::string> declares;
    /// (installdir attribute, kilobytes as the reader counts them).
    std::vector<std::pair<std::string, std::int64_t>> files;
    /// (rootFolder attribute, extraCost attribute).
    std::vector<std::pair<std::string, std::string>> extraCosts;
};

/// Writes the DU folder below the temporary folder; answers its absolute path.
std::wstring WriteDU(const testsupport::TempFolder& temp, const std::string& folder, const DUSeed& du)
{
    // Values go into the XML as they stand, so a seed must not hold quotes, ampersands or angle
    // brackets. An empty sizeInCache leaves the attribute out, which is a different case from "0".
    std::string seed = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<duseed>\n  <deploymentUnit id=\"" +
                       du.id + "\" revision=\"" + du.revision +
                       "\" schemaVersion=\"4\" activation=\"default\"" +
                       (du.sizeInCache.empty() ? "" : " sizeInCache=\"" + du.sizeInCache + "\"") + ">\n";
    for (const std::string& ref : du.requires)
        seed += "    <requiredDeploymentUnit ref=\"" + ref + "\"/>\n";
    seed += "  </deploymentUnit>\n";
    for (const auto& extra : du.extraCosts)
        seed += "  <diskCostInfo rootFolder=\"" + extra.first + "\" extraCost=\"" + extra.second + "\"/>\n";
    seed += "  <properties>\n";
    for (const std::string& name : du.declares)
        seed += "    <propertyDeclaration id=\"" + name + "\" defaultValue=\"\"/>\n";
    seed += "  </properties>\n  <install/>\n  <uninstall/>\n</duseed>\n";
    temp.WriteFile(folder + "/seed.xml", seed);

    std::string list = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assembly>\n  <sourcedir>\n";
    int number = 0;
    // A file of 100 KB is written as 99 * 1024 = 101376 bytes, which the reader counts as 99 + 1.
    // An entry must be at least 1, since 0 would write a negative size.
    for (const auto& file : du.files)
    {
        // The reader counts a file as its whole kilobytes plus one.
        list += "    <file name=\"file" + std::to_string(number++) + "\" installdir=\"" + file.first +
                "\" size=\"" + std::to_string((file.second - 1) * 1024) + "\"/>\n";
    }
    list += "  </sourcedir>\n</assembly>\n";
    temp.WriteFile(folder + "/assemblylist.xml", list);
    return temp.WSub(folder) + L"/";
}

/// The real model manager, counting every model request.
class CountingModelManager final : public IInstallModelManager
{
  public:
    boost::shared_ptr<InstallModel::IDeploymentUnit> GetDUModelForFolder(const std::wstring& folder,
                                                                         bool readAssemblyListAlways) override
    {
        // Counted before the call is passed on, so a request that finds no model counts as well.
        ++requests;
        return m_models.GetDUModelForFolder(folder, readAssemblyListAlways);
    }
    boost::shared_ptr<InstallModel::IProduct> GetProductModelForFolder(const std::wstring& folder) override
    {
        ++requests;
        return m_models.GetProductModelForFolder(folder);
    }
    void EraseFolderMapping(const std::wstring& folder) override
    {
        // Passed on without counting, because it does not ask for a model.
        m_models.EraseFolderMapping(folder);
    }

    // Runs up while the fixture reads its product and builds the coster too. A test that wants to
    // prove that nothing is read must set it to 0 just before the call it measures.
    int requests = 0;

  private:
    InstallModelManager m_models;
};

/// A processed state holding the given DU models, each at its folder, and nothing else.
boost::shared_ptr<ProcessedInstallState> StateOf(
    const std::vector<std::pair<boost::shared_ptr<InstallModel::IDeploymentUnit>, std::wstring>>& dus,
    const boost::shared_ptr<IInstallModelManager>& models)
{
    const auto fake = boost::make_shared<testsupport::FakeInstallState>();
    const auto index = boost::make_shared<InstallModel::DUMapIndex>();
    const auto revisions = boost::make_shared<std::set<RevisionedID>>();
    for (const auto& du : dus)
    {
        // Each DU has to go into all three places: the index gives its model, the fake its folder,
        // and the set its revisioned id. The model must not be null, since its id is the key for
        // the other two.
        index->AddDU(du.first);
        fake->SetDUFolder(du.first->getId().Text(), du.second);
        revisions->insert(du.first->getId());
    }
    return boost::make_shared<ProcessedInstallState>(fake, revisions, index, models);
}

boost::shared_ptr<std::vector<RevisionedID>> ListOf(const std::vector<std::wstring>& ids)
{
    const auto list = boost::make_shared<std::vector<RevisionedID>>();
    for (const std::wstring& id : ids)
        list->push_back(RevisionedID(id));
    return list;
}

/// The "DiskCoster::" lines in order, each elapsed time written as "N".
std::vector<std::wstring> CosterLines(const testsupport::LogCapture& log)
{
    std::vector<std::wstring> lines;
    for (const std::wstring& line : log.Lines())
    {
        // 12 is the length of "DiskCoster::", so only lines that begin with it are kept, not those
        // that mention it later. The elapsed time differs from run to run and has to be replaced
        // before lines can be compared.
        if (line.compare(0, 12, L"DiskCoster::") == 0)
            lines.push_back(
                std::regex_replace(line, std::wregex(L"took [0-9.]+ seconds"), L"took N seconds"));
    }
    return lines;
}

/// A product "app.product" on media: feature "main" brings app.main (InstallDir 100 KB,
/// DataDir 10 KB, 1023 bytes in the cache), feature "data" brings app.data (INSTALLDIR
/// 20 KB, its own DataDir 50 KB and an extra 1000 KB there, 200 KB in the cache). Either
/// app.main requires the setup core DU (InstallDir declared, 1 MiB in the cache), so the
/// product's "InstallDir" is the setup core's; or the product declares InstallDir itself
/// and no feature reaches the setup core (its folder is still listed, and cached, with the
/// product's). The current state comes from an empty manifest.
class DiskCosterTest : public ::testing::Test
{
  protected:
    /// The media below the folder (relative to the temporary folder), and the install
    /// root beside it.
    void WriteMedia(const std::string& folder, bool productOwnsInstallDir)
    {
        // MakeCoster looks for the media and the install root below this folder and uses the
        // product read at the end of this method, so WriteMedia has to run before MakeCoster and
        // Selection.
        m_folder = folder;
        DUSeed main;
        main.id = "app.main-1.0-core-nu";
        main.sizeInCache = "1023";
        // Two files share InstallDir to show that sizes are summed before the cost factor is
        // applied: 60 + 40 = 100 KB costs 114, while pricing them one by one would give 68 + 45 =
        // 113.
        main.files = {{"[InstallDir]", 60}, {"[InstallDir]", 40}, {"[DataDir]", 10}};
        if (!productOwnsInstallDir)
        main.requires = {"setup.core.prime-4.0-core"};
        WriteDU(m_temp, folder + "/media/dunit/app.main-1.0-core-nu", main);

        DUSeed data;
        data.id = "app.data-1.0-core-nu";
        data.sizeInCache = "204800";
        data.declares = {"DataDir"};
        // INSTALLDIR is in capitals here and InstallDir in app.main, yet both are expected under
        // the same lower-case key, so the spelling must not split a folder in two.
        data.files = {{"[INSTALLDIR]", 20}, {"[DataDir]", 50}};
        data.extraCosts = {{"[DataDir]", "1000"}};
        WriteDU(m_temp, folder + "/media/dunit/app.data-1.0-core-nu", data);

        DUSeed core;
        // This DU has no files and no extra cost. What it adds is its cache copy and the
        // declaration of InstallDir, which decides where the files of the other DUs are booked.
        core.id = "setup.core.prime-4.0-core-nu";
        core.revision = "4.0.0.0";
        core.sizeInCache = "1048576";
        core.declares = {"InstallDir"};
        WriteDU(m_temp, folder + "/media/dunit/setup.core.prime-4.0-core-nu", core);

        std::string product = testsupport::ProductSeedXml(
            "app.product-1.0-core-nu", "1.0.0.0",
            "<feature id=\"app\">"
            "<feature id=\"main\"><instance id=\"Main\"><deploymentUnitRef ref=\"app.main-1.0-core\"/>"
            "</instance></feature>"
            "<feature id=\"data\"><instance id=\"Data\"><deploymentUnitRef ref=\"app.data-1.0-core\"/>"
            "</instance></feature></feature>");
        // The properties element goes in as a sibling right after the closing product tag. The
        // replacement text holds no "$", which regex_replace would read as a reference to a match.
        if (productOwnsInstallDir)
            product = std::regex_replace(product, std::regex("</product>"),
                                         "</product>\n  <properties><propertyDeclaration id=\"InstallDir\" "
                                         "defaultValue=\"/opt/app\"/></properties>");
        m_temp.WriteFile(folder + "/media/dunit/app.product-1.0-core-nu/product.seed.xml", product);
        m_product =
            m_models->GetProductModelForFolder(m_temp.WSub(folder + "/media/dunit/app.product-1.0-core-nu"));
        ASSERT_TRUE(m_product);
    }

    /// Current state from an empty manifest, or the given one.
    boost::shared_ptr<Coster> MakeCoster(boost::shared_ptr<IProcessedInstallState> current = nullptr)
    {
        // Without a given state the coster starts from a manifest created on the spot, so nothing
        // is installed and the uninstall side has nothing to price.
        if (!current)
        {
            const auto manifest = SqliteManifest::GetSqliteManifest(
                m_temp.WSub(m_folder + "/root/InstallData/InstallManifest.sqlite"),
                SqliteManifest::OpenOrCreate, L"app");
            current = GetProcessedInstallState(
                CurrentInstallState::GetCurrentInstallState(
                    manifest, m_temp.WSub(m_folder + "/root/InstallData/InstallCache/")),
                m_models, false);
        }
        const std::wstring base = m_temp.WSub(m_folder + "/media");
        m_installData = boost::make_shared<InstallData>(L"/opt/velmora/engine", base, nullptr);
        // The resolver needs the product and the DU index of the same current state that the
        // coster gets, so it can only be set once that state is known.
        m_installData->SetProductModelPropertyResolver(
            boost::make_shared<PropertyResolver>(m_product, current->GetDUIndex()));
        return boost::make_shared<Coster>(current, m_product, LangPackUtil::GetDUsRootFolder(L"", base),
                                          m_installData, m_models);
    }

    /// The product's default selection: every feature to install.
    boost::shared_ptr<FeatureInfo> Selection() const
    {
        // Builds a new tree on each call, so a test can change the states in one selection without
        // touching another.
        return CreateRootFeatureInfo(m_product->getRootFeature(),
                                     boost::make_shared<std::set<std::wstring>>(),
                                     boost::make_shared<EnableAllFeatureInfoProvider>(), true, false);
    }

    testsupport::TempFolder m_temp;
    std::string m_folder = "case";
    boost::shared_ptr<CountingModelManager> m_models = boost::make_shared<CountingModelManager>();
    boost::shared_ptr<InstallModel::IProduct> m_product;
    boost::shared_ptr<InstallData> m_installData;
};

TEST_F(DiskCosterTest, PricesEachAmountWithTheCostFactorInKilobytes)
{
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    struct Case
    {
        const char* name;
        DUSeed du;
        CostMap expected;
        const wchar_t* logged; ///< a line the case must log, or null
    };
    // The amounts fit a factor just under 1.15 with the fraction cut off: 100 KB gives 114.99...,
    // booked as 114, and 4000000000 KB gives 4599999904, not 4600000000. Cache sizes are cut to
    // whole kilobytes first: 1048576 bytes are 1024 KB and cost 1177, while 1023 bytes are 0 KB
    // and count as empty. The cache root is listed even when its cost is 0.
    const Case cases[] = {
        {"100 KB of files in a folder",
         {"", "1.0", "0", {}, {}, {{"[DataDir]", 100}}, {}},
         {{CacheRoot, 0}, {L"datadir", 114}},
         nullptr},
        {"an extra cost of 1000 KB",
         {"", "1.0", "0", {}, {}, {}, {{"[DataDir]", "1000"}}},
         {{CacheRoot, 0}, {L"datadir", 1149}},
         nullptr},
        {"an extra cost beyond 32 bits",
         {"", "1.0", "0", {}, {}, {}, {{"[DataDir]", "4000000000"}}},
         {{CacheRoot, 0}, {L"datadir", 4599999904}},
         nullptr},
        {"an extra cost at the 64-bit limit is held there",
         {"", "1.0", "0", {}, {}, {}, {{"[DataDir]", "9223372036854775807"}, {"[DataDir]", "5"}}},
         {{CacheRoot, 0}, {L"datadir", max}},
         nullptr},
        {"1 MiB in the cache", {"", "1.0", "1048576", {}, {}, {}, {}}, {{CacheRoot, 1177}}, nullptr},
        {"3 GiB in the cache", {"", "1.0", "3221225472", {}, {}, {}, {}}, {{CacheRoot, 3617587}}, nullptr},
        {"1023 bytes in the cache",
         {"", "1.0", "1023", {}, {}, {}, {}},
         {{CacheRoot, 0}},
         L" is empty. Skip to next du!"},
        {"no size in the cache",
         {"", "1.0", "", {}, {}, {}, {}},
         {{CacheRoot, 0}},
         L" is empty. Skip to next du!"},
        {"a negative size in the cache",
         {"", "1.0", "-4096", {}, {}, {}, {}},
         {{CacheRoot, 0}},
         L" is empty. Skip to next du!"},
        {"a root folder without a name",
         {"", "1.0", "0", {}, {}, {}, {{"[]", "5"}, {"[DataDir]", "10"}}},
         {{CacheRoot, 0}, {L"datadir", 11}},
         L"declares a cost for a root folder without a name"},
    };
    // The table needs no media folder. This product serves only to build the coster and the
    // resolvers.
    m_product = testsupport::ProductBuilder(L"table.product-1.0-core-nu,1").Build();
    // One coster with an empty state serves every row, because GetDUsDiskCostByRootDir is handed
    // the state and the resolver to use with each call.
    const auto coster = MakeCoster(StateOf({}, m_models));
    int number = 0;
    // The row is copied because the table is const and the id is filled in here. An id and a
    // folder of its own keep each row from reading the seed of another.
    for (Case row : cases)
    {
        SCOPED_TRACE(row.name);
        row.du.id = "table.du" + std::to_string(number++) + "-1.0-core-nu";
        const std::wstring folder = WriteDU(m_temp, "table/" + row.du.id, row.du);
        // The second argument is readAssemblyListAlways; the file sizes of a row stand in the
        // assembly list, not in the seed.
        const auto model = m_models->GetDUModelForFolder(folder, true);
        ASSERT_TRUE(model);
        const auto state = StateOf({{model, folder}}, m_models);
        const auto dus = ListOf({model->getId().Text()});
        testsupport::LogCapture log;

        EXPECT_EQ(row.expected,
                  coster->GetDUsDiskCostByRootDir(
                      dus, dus, state, boost::make_shared<PropertyResolver>(m_product, state->GetDUIndex())));
        if (row.logged)
        {
            EXPECT_TRUE(log.Contains(row.logged)) << log.Dump();
        }
        // A DU that was not found would also leave just the cache root at 0, which is what the
        // rows with an empty cache size expect. Without this check those rows could pass for the
        // wrong reason.
        EXPECT_FALSE(log.Contains(L"fail to retrieve du")) << log.Dump();
    }
}

TEST_F(DiskCosterTest, BooksInstallDirOnTheCacheRootOnlyWhenTheProductUsesTheSetupCoreFolder)
{
    struct Case
    {
        const char* name;
        bool productOwnsInstallDir;
        CostMap install;
    };
    // main: 114 InstallDir, 11 DataDir (undeclared in its scope); data: 22 INSTALLDIR
    // (20 KB counts 22.99...), 57 + 1149 its own DataDir. The install entry lists every
    // DU folder of the media, so the cache copies are 229 data and 1177 setup core
    // (200 KB and 1 MiB) either way; main's 1023 bytes count nothing.
    const Case cases[] = {
        {"folded: every InstallDir is the setup core's",
         false,
         {{L"app.data-1.0-core$datadir", 1206},
          {L"datadir", 11},
          {CacheRoot, 20000 + 1177 + 229 + 114 + 22}}},
        {"not folded: each folder resolved in its DU's scope",
         true,
         {{L"app.data-1.0-core$datadir", 1206},
          {L"datadir", 11},
          {L"installdir", 114 + 22},
          {CacheRoot, 20000 + 1177 + 229}}},
    };
    // In the folded case the cache root holds 20000 + 1177 + 229 + 114 + 22 = 21542. In the other
    // case the 114 and 22 move to "installdir" as 136, which leaves 21406. The amounts are cut per
    // DU and per kind of cost: app.data's DataDir is 57 + 1149 = 1206, where 1050 KB priced at
    // once would give 1207.
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        // Both rows share one temporary folder and one model manager, so each writes below a
        // folder name of its own and gets its own seeds and manifest.
        WriteMedia(row.productOwnsInstallDir ? "own" : "core", row.productOwnsInstallDir);
        const auto coster = MakeCoster();
        testsupport::LogCapture log;

        coster->CalculateCost(Selection(), false);

        EXPECT_EQ(row.install, coster->GetInstallCost());
        // Nothing is installed, so the uninstall side has the cache root at 0. The 20000 belongs
        // to the install side alone.
        EXPECT_EQ((CostMap{{CacheRoot, 0}}), coster->GetUninstallCost());
        // The product DU, which has no DU model, passes without an error.
        EXPECT_EQ(0u, log.Lines(InstallLog::ErrorLevel).size()) << log.Dump();
    }
}

TEST_F(DiskCosterTest, AnswersARepeatedSelectionFromTheCacheWithoutReadingAModel)
{
    WriteMedia("media", false);
    const auto coster = MakeCoster();
    testsupport::LogCapture log;

    // The first run has to do the whole calculation: it fills the cache and gives the log and the
    // costs that the second run is compared with.
    coster->CalculateCost(Selection(), false);
    const std::vector<std::wstring> side = {
        L"DiskCoster::GetDUsDiskCostByRootDir() : Summing the size of DU directories for cache",
        L"DiskCoster::GetDUsDiskCostByRootDir() : Summing the size of would-be installed files",
        L"DiskCoster::GetDUsDiskCostByRootDir() : Summing the additional disk cost defined in DU seed files.",
        L"DiskCoster::GetDUsDiskCostByRootDir() exiting",
        L"DiskCoster::GetDUsDiskCostByRootDir - took N seconds.",
    };
    std::vector<std::wstring> first = {
        L"DiskCoster::CalculateCost() : GetProcessedInstallState (Target state)",
        L"DiskCoster::CalculateCost() : Calculating Install Delta",
        L"DiskCoster::CalculateCost() : Calculating Disk Cost",
        L"DiskCoster::CalculateCost() : Calculating Cost",
    };
    // The same block is expected twice because GetDUsDiskCostByRootDir runs once for the install
    // side and once for the uninstall side, even though nothing is installed here.
    first.insert(first.end(), side.begin(), side.end());
    first.insert(first.end(), side.begin(), side.end());
    first.push_back(L"DiskCoster::CalculateCost() exiting");
    first.push_back(L"DiskCoster::CalculateCost - took N seconds.");
    EXPECT_EQ(first, CosterLines(log));
    // These are copies, taken before the second run. References could end up comparing the
    // coster's later answer with itself.
    const CostMap install = coster->GetInstallCost();
    const CostMap uninstall = coster->GetUninstallCost();

    // logDetails is no part of the selection, and another tree with the same states is
    // the same selection.
    log.Clear();
    // Reset after the first run, which did read models, so that the check for 0 below covers the
    // cached answer alone.
    m_models->requests = 0;
    coster->CalculateCost(Selection(), true);

    EXPECT_EQ((std::vector<std::wstring>{L"DiskCoster::CalculateCost() : Using cached value.",
                                         L"DiskCoster::CalculateCost() exiting",
                                         L"DiskCoster::CalculateCost - took N seconds."}),
              CosterLines(log));
    EXPECT_EQ(0, m_models->requests);
    EXPECT_EQ(install, coster->GetInstallCost());
    EXPECT_EQ(uninstall, coster->GetUninstallCost());

    // Another selection is costed afresh.
    const auto withoutData = Selection();
    // One changed feature state is enough to make another selection, so the stored costs must not
    // be used for it.
    FindFeatureById(withoutData, L"data")->SetInstallingState(InstallingState::NoChange);
    log.Clear();
    coster->CalculateCost(withoutData, false);

    EXPECT_FALSE(log.Contains(L"Using cached value.")) << log.Dump();
    // Leaving out feature "data" drops its 1206 and its 22, but not the 229 for its cache copy,
    // because the media still lists its folder. The cache root is then 20000 + 1177 + 229 + 114 =
    // 21520.
    EXPECT_EQ((CostMap{{L"datadir", 11}, {CacheRoot, 20000 + 1177 + 229 + 114}}), coster->GetInstallCost());
}

TEST_F(DiskCosterTest, PricesTheInstalledDUsOnTheUninstallSide)
{
    WriteMedia("media", false);
    const auto installed = boost::make_shared<testsupport::FakeInstallState>();
    // The first "media" in these paths is the folder given to WriteMedia, the second the fixed
    // folder below it. The installed DUs point at the same seeds as the media, so both sides work
    // with the same sizes.
    installed->AddProduct(ProductId, {ProductRevision, Main, Data, SetupCore}, {L"Main", L"Data"})
        .SetDUFolder(ProductRevision, m_temp.WSub("media/media/dunit/app.product-1.0-core-nu/"))
        .SetDUFolder(Main, m_temp.WSub("media/media/dunit/app.main-1.0-core-nu/"))
        .SetDUFolder(Data, m_temp.WSub("media/media/dunit/app.data-1.0-core-nu/"))
        .SetDUFolder(SetupCore, m_temp.WSub("media/media/dunit/setup.core.prime-4.0-core-nu/"));
    const auto coster = MakeCoster(GetProcessedInstallState(installed, m_models, false));
    // Unlike Selection(), this tree is told which features are installed, which gives the
    // uninstall something to remove.
    const auto selection = CreateRootFeatureInfo(
        m_product->getRootFeature(),
        boost::make_shared<std::set<std::wstring>>(std::set<std::wstring>{L"app", L"main", L"data"}),
        boost::make_shared<EnableAllFeatureInfoProvider>(), false, false);
    // Set on the root alone; the costs expected below include the DUs of both child features.
    selection->SetInstallingState(InstallingState::Uninstall);
    testsupport::LogCapture log;

    coster->CalculateCost(selection, false);

    // With everything removed, no cache copy is booked for installing and the 20000 stands alone.
    // The uninstall side has the same file and cache amounts as an install, without the 20000:
    // 1177 + 229 + 114 + 22 = 1542 on the cache root.
    EXPECT_EQ((CostMap{{CacheRoot, 20000}}), coster->GetInstallCost());
    EXPECT_EQ(
        (CostMap{{L"app.data-1.0-core$datadir", 1206}, {L"datadir", 11}, {CacheRoot, 1177 + 229 + 114 + 22}}),
        coster->GetUninstallCost());
    EXPECT_EQ(0u, log.Lines(InstallLog::ErrorLevel).size()) << log.Dump();
}

TEST_F(DiskCosterTest, ReportsTheMissingExtraCostOfADUTheIndexLacksUnlessItIsTheProductDU)
{
    WriteMedia("media", false);
    const auto coster = MakeCoster();
    // The index gets folders but no DU models, so looking up any of the three ids fails. The
    // product and app.data have a folder to look into, the ghost has neither folder nor model.
    const auto index = boost::make_shared<InstallModel::DUMapIndex>();
    index->setDURootFolder(RevisionedID(ProductRevision),
                           m_temp.WSub("media/media/dunit/app.product-1.0-core-nu/"));
    index->setDURootFolder(RevisionedID(Data), m_temp.WSub("media/media/dunit/app.data-1.0-core-nu/"));
    const auto state = boost::make_shared<ProcessedInstallState>(
        boost::make_shared<testsupport::FakeInstallState>(), boost::make_shared<std::set<RevisionedID>>(),
        index, m_models);
    testsupport::LogCapture log;

    // app.data's folder holds a DU, not a product: still unaccounted for.
    const CostMap costs =
        coster->GetDUsDiskCostByRootDir(ListOf({ProductRevision, Data, L"ghost-1.0-core-nu,1"}), nullptr,
                                        state, boost::make_shared<PropertyResolver>(m_product, index));

    // A DU that cannot be found adds no cost and does not stop the calculation. The cache root is
    // still listed at 0, even with null as the second list.
    EXPECT_EQ((CostMap{{CacheRoot, 0}}), costs);
    const std::wstring fragment = L"ProductContext::GetDUsDiskCostByRootDir: fail to retrieve du :  ";
    // Three ids are asked for and two errors expected. As the next checks name app.data and the
    // ghost, the product must be the one passed over in silence.
    EXPECT_EQ(2u, log.Count(fragment)) << log.Dump();
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                             fragment + L"app.data-1.0-core-nu,1.0.0.0 thus no extra cost is read!"));
    EXPECT_TRUE(
        log.Contains(InstallLog::ErrorLevel, fragment + L"ghost-1.0-core-nu,1 thus no extra cost is read!"));
}

TEST_F(DiskCosterTest, LeavesBothCostsEmptyAndCachesNothingWhenTheTargetCannotBeProcessed)
{
    WriteMedia("media", false);
    // Another product installed for an OEM: no processed state can hold it.
    const auto oem = boost::make_shared<testsupport::FakeInstallState>();
    // The third text, "OEM", sets this entry apart from the ones AddProduct makes in the other
    // tests, and it is what keeps the target state from being built.
    oem->AddEntry(InstallEntry(L"other-1.0-core-nu", L"Other", L"OEM", ResolvedID(L"other-1.0-core-nu"),
                               InstallEntryType::Product));
    const auto coster = MakeCoster(
        boost::make_shared<ProcessedInstallState>(oem, boost::make_shared<std::set<RevisionedID>>(),
                                                  boost::make_shared<InstallModel::DUMapIndex>(), m_models));
    const auto known = Selection();
    FindFeatureById(known, L"data")->SetInstallingState(InstallingState::NoChange);
    // Costs stored for another selection give the coster something to hold before the failure.
    // Without them, empty maps afterwards would not show that the old costs were cleared.
    coster->CacheCost(GetFeatureSelectionKey(known), {{CacheRoot, 1}}, {{CacheRoot, 2}});
    coster->CalculateCost(known, false);
    ASSERT_FALSE(coster->GetInstallCost().empty());

    // The second attempt shows that the failure was not stored: it has to run into the same error
    // again and must not find a cached value.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        SCOPED_TRACE(attempt);
        testsupport::LogCapture log;

        coster->CalculateCost(Selection(), false);

        EXPECT_TRUE(coster->GetInstallCost().empty());
        EXPECT_TRUE(coster->GetUninstallCost().empty());
        EXPECT_FALSE(log.Contains(L"Using cached value.")) << log.Dump();
        EXPECT_TRUE(
            log.Contains(InstallLog::ErrorLevel, L"DiskCoster::CalculateCost() : The target install state"))
            << log.Dump();
        // The calculation has to stop at the missing target state, since the delta would need that
        // state.
        EXPECT_FALSE(log.Contains(L"Calculating Install Delta")) << log.Dump();
    }
}

TEST_F(DiskCosterTest, AnswersCostsStoredForASelectionWithoutReadingAModel)
{
    WriteMedia("media", false);
    const auto coster = MakeCoster();
    // The two maps differ so that a mix-up of the sides would show. CacheCost takes the uninstall
    // costs before the install costs.
    const CostMap install = {{L"_$installdir", 700}, {CacheRoot, 20001}};
    const CostMap uninstall = {{L"_$installdir", 300}};
    // Stored first and then replaced under the same key, to show that the later costs win. Each
    // call makes a new tree, so the key has to come from the states in the tree and not from the
    // object.
    coster->CacheCost(GetFeatureSelectionKey(Selection()), {{L"stale", 1}}, {{L"stale", 1}});
    coster->CacheCost(GetFeatureSelectionKey(Selection()), uninstall, install);
    // Storing costs does not make them the current ones; that takes a CalculateCost call with the
    // matching selection.
    EXPECT_TRUE(coster->GetInstallCost().empty());
    m_models->requests = 0;
    testsupport::LogCapture log;

    coster->CalculateCost(Selection(), false);

    EXPECT_EQ(install, coster->GetInstallCost());
    EXPECT_EQ(uninstall, coster->GetUninstallCost());
    EXPECT_TRUE(log.Contains(L"DiskCoster::CalculateCost() : Using cached value."));
    EXPECT_EQ(0, m_models->requests);
}

// The suite name ends in DeathTest because GoogleTest runs such suites before the others, which
// matters for tests that fork or start a new process.
TEST(DiskCosterDeathTest, RequiresAModelManager)
{
    // The other pointers are null as well, so the pattern has to name the model manager to show
    // which check ended the process. The bracket is escaped because the text is a regular
    // expression.
    EXPECT_VELMORA_ASSERT(Coster(nullptr, nullptr, L"", nullptr, nullptr), "installModelManager\\)");
}
} // namespace
