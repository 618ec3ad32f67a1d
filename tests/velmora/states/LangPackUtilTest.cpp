/*
 * Checks how language packs are found on install media, in the user's selection and in an existing
 * installation. One fixture lays out a media tree and an install root with a cache, which the
 * folder, listing and model tests read. The other writes a manifest that is queried both directly
 * and through the install state, because the two answers can differ. Tests without a fixture cover
 * the core type check, the splitting of a text at delimiters and the selection stored in the
 * property bank.
 */
#include "velmora/states/LangPackUtil.h"

#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "model/Product.h"
#include "platform/InstallLog.h"
#include "properties/IPropertyBank.h"
#include "properties/InstallData.h"
#include "setuplib/EngineLocations.h"
#include "support/manifest/ManifestRowsBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "velmora/manifest/CurrentInstallState.h"
#include "velmora/manifest/SqliteManifest.h"

#include <Poco/File.h>
#include <gtest/gtest.h>

namespace velmora_test_lang_pack_util
{
namespace
{
typedef std::vector<std::wstring> Texts;

// The packs on the media differ from this id in the locale part only: app-4.0-de-nu has de in
// place of core.
const ResolvedID ProductId(L"app-4.0-core-nu");

/// A product seed the product reader accepts, for the product DU of that id.
std::string ProductSeed(const std::string& id, const std::string& type)
{
    // Id and type are inserted without XML escaping, so they must not contain quotes, ampersands
    // or angle brackets.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<productSeed>\n"
           "  <product id=\"" +
           id + "\" type=\"" + type +
           "\" revision=\"4.0.0.1\" defaultObjectModel=\"nu\" productShortName=\"App\""
           " installiverseId=\"app\" schemaVersion=\"4\" minimumVelmoraVersion=\"4.0\">\n"
           "    <feature id=\"root\"/>\n  </product>\n"
           "  <productSequence/>\n  <productSequence/>\n  <productSequence/>\n</productSeed>\n";
}

/// Install media below "media" and an install root with a DU cache below "cached":
///   media/dunit/app-4.0-core-nu/product.seed.xml                 the core product
///   media/langs/de/dunit/app-4.0-de-nu/product.seed.xml          a language pack
///   media/langs/fr/dunit/app-4.0-fr-nu/product.seed.xml/         a folder, not a seed
///   media/langs/ja/dunit/app-4.0-ja-nu/product.seed.xml          a language pack
///   media/langs/readme.txt                                       a stray file
///   cached/InstallData/InstallCache/
class LangPackMediaTest : public ::testing::Test
{
  protected:
    LangPackMediaTest()
    {
        m_temp.WriteFile("media/dunit/app-4.0-core-nu/product.seed.xml",
                         ProductSeed("app-4.0-core-nu", "core"));
        m_temp.WriteFile("media/langs/de/dunit/app-4.0-de-nu/product.seed.xml",
                         ProductSeed("app-4.0-de-nu", "langpack"));
        // The last path part becomes a folder too, so the fr seed exists under the right name
        // without being a file. A check for mere existence would take fr for a pack.
        Poco::File(m_temp.Sub("media/langs/fr/dunit/app-4.0-fr-nu/product.seed.xml")).createDirectories();
        m_temp.WriteFile("media/langs/ja/dunit/app-4.0-ja-nu/product.seed.xml",
                         ProductSeed("app-4.0-ja-nu", "langpack"));
        m_temp.WriteFile("media/langs/readme.txt", "not a language pack");
        // Left empty on purpose of the tests: the presence of the folder is enough for
        // HasInstallCacheFolder to be true.
        Poco::File(m_temp.Sub("cached/InstallData/InstallCache")).createDirectories();
    }

    // Has to be declared before the two paths, because members are initialised in the order of
    // declaration and both are taken from it.
    testsupport::TempFolder m_temp;
    const std::wstring m_media = m_temp.WSub("media");
    const std::wstring m_cached = m_temp.WSub("cached");
};

// An install cache below the base overrides the locale: de gives the cache for the cached root but
// langs/de/dunit/ for the media. The result has single separators whether or not the base ends in
// one. The folder need not exist, as the row for langs/core shows.
TEST_F(LangPackMediaTest, DUsRootFolderIsTheInstallCacheWhenThereIsOneElseTheMediaDunit)
{
    const std::wstring cache = m_cached + L"/InstallData/InstallCache/";
    struct Row
    {
        std::wstring locale;
        std::wstring base;
        std::wstring root;
    } rows[] = {
        {L"", m_media, m_media + L"/dunit/"},
        {L"", m_media + L"/", m_media + L"/dunit/"},
        {L"de", m_media + L"/", m_media + L"/langs/de/dunit/"},
        {L"de", m_media, m_media + L"/langs/de/dunit/"},
        // "core" is a locale like any other here.
        {L"core", m_media, m_media + L"/langs/core/dunit/"},
        {L"", m_cached, cache},
        {L"de", m_cached + L"/", cache},
        {L"core", m_cached, cache},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(row.locale + L" | " + row.base));
        EXPECT_EQ(row.root, LangPackUtil::GetDUsRootFolder(row.locale, row.base));
        // The expectation is read off the path, so a row's base must contain "cached" exactly when
        // it has an install cache.
        EXPECT_EQ(row.base.find(L"cached") != std::wstring::npos,
                  LangPackUtil::HasInstallCacheFolder(row.base));
    }
}

TEST_F(LangPackMediaTest, ProductDUFolderIsFoundOnlyWhereTheSeedIsAFile)
{
    struct Row
    {
        std::wstring folder;
        ResolvedID productId;
        std::wstring found;
    } rows[] = {
        {m_media, ProductId, m_media + L"/dunit/app-4.0-core-nu/"},
        // One separator between the parts, whether or not the folder ends in one.
        {m_media + L"/", ProductId, m_media + L"/dunit/app-4.0-core-nu/"},
        // The identifier lower-cases itself, as the folder names are.
        {m_media, ResolvedID(L"App-4.0-Core-NU"), m_media + L"/dunit/app-4.0-core-nu/"},
        {m_media + L"/langs/de/", ResolvedID(L"app-4.0-de-nu"), m_media + L"/langs/de/dunit/app-4.0-de-nu/"},
        {m_media + L"/langs/fr/", ResolvedID(L"app-4.0-fr-nu"), L""},
        {m_media, ResolvedID(L"app-5.0-core-nu"), L""},
        {m_cached, ProductId, L""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(row.folder + L" | " + row.productId.Text()));
        EXPECT_EQ(row.found, LangPackUtil::GetProductDUFolder(row.folder, row.productId));
    }
}

// The name of each entry below langs takes the place of the locale in the product id: de leads to
// langs/de/dunit/app-4.0-de-nu/. An entry without the seed file is logged as an error but does not
// stop the listing, so ja is still found after fr has failed.
TEST_F(LangPackMediaTest, AvailableLangPacksAreTheLangsFoldersHoldingTheProductSeed)
{
    testsupport::LogCapture log;
    EXPECT_EQ((Texts{L"de", L"ja"}), *LangPackUtil::GetAvailableLangPacks(m_media, ProductId));

    EXPECT_EQ(
        (Texts{L"Langpack " + m_media + L"/langs/de/ found.", L"Langpack " + m_media + L"/langs/ja/ found."}),
        log.Lines(InstallLog::InfoLevel));
    // The stray file is reported with a trailing separator, just as a locale folder would be.
    EXPECT_EQ((Texts{m_media + L"/langs/fr/ looks not like a lang pack folder.",
                     m_media + L"/langs/readme.txt/ looks not like a lang pack folder."}),
              log.Lines(InstallLog::ErrorLevel));

    // A base path with its trailing separator names the same folders.
    log.Clear();
    // The separator must not be doubled: the log line expected next has a single one before langs.
    EXPECT_EQ((Texts{L"de", L"ja"}), *LangPackUtil::GetAvailableLangPacks(m_media + L"/", ProductId));
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Langpack " + m_media + L"/langs/de/ found."))
        << log.Dump();
}

// An empty list is a valid result for both causes, a base without langs and packs of another
// product. Only information lines are compared, so errors about folders that did not match play no
// part here.
TEST_F(LangPackMediaTest, NoAvailableLangPacksIsLoggedAsInformation)
{
    const std::wstring noPacks = L"LangPackUtil: No lang packs in current installer";
    struct Row
    {
        const char* name;
        std::wstring base;
        ResolvedID productId;
    } rows[] = {
        {"no langs folder", m_cached, ProductId},
        {"no folder there holds this product's pack", m_media, ResolvedID(L"other-4.0-core-nu")},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture log;
        EXPECT_TRUE(LangPackUtil::GetAvailableLangPacks(row.base, row.productId)->empty());
        EXPECT_EQ(Texts{noPacks}, log.Lines(InstallLog::InfoLevel));
    }
}

TEST_F(LangPackMediaTest, LangPackProductModelsAreReadWithOrWithoutATrailingSeparator)
{
    // One manager serves both bases and both functions, so the results compared below come from
    // the same source.
    const boost::shared_ptr<IInstallModelManager> manager(new InstallModelManager);
    for (const std::wstring& base : {m_media, m_media + L"/"})
    {
        SCOPED_TRACE(testing::PrintToString(base));
        testsupport::LogCapture log;
        const auto models = LangPackUtil::GetAvailableLangPackProductModels(base, ProductId, manager);
        // Fatal on failure, because the next lines index two elements and would run past the end
        // of a shorter list.
        ASSERT_EQ(2u, models->size());
        EXPECT_EQ(L"app-4.0-de-nu", (*models)[0]->getId().GetResolvedID().Text());
        EXPECT_EQ(L"app-4.0-ja-nu", (*models)[1]->getId().GetResolvedID().Text());
        // Unlike GetAvailableLangPacks, this call passes over the fr folder and readme.txt without
        // an error line.
        EXPECT_EQ(Texts{}, log.Lines(InstallLog::ErrorLevel));

        const auto products = LangPackUtil::GetAvailableLangPackProducts(base, ProductId, manager);
        // The elements are pointers, so this needs the same model objects in the same order;
        // separate objects with equal content would fail.
        EXPECT_EQ(*models, *products);
    }
    EXPECT_TRUE(LangPackUtil::GetAvailableLangPackProductModels(m_cached, ProductId, manager)->empty());
}

// The comparison is case-sensitive, so Core and CORE are refused just like langpack.
TEST(LangPackUtil, IsCoreProductOnlyForTheExactTypeCore)
{
    for (const wchar_t* type : {L"core", L"Core", L"CORE", L"langpack", L""})
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(type)));
        const boost::shared_ptr<InstallModel::Product> product(new InstallModel::Product);
        product->setType(type);
        EXPECT_EQ(std::wstring(type) == L"core", LangPackUtil::IsCoreProduct(product));
    }
    // A null product gives false instead of an assertion.
    EXPECT_FALSE(LangPackUtil::IsCoreProduct(boost::shared_ptr<InstallModel::IProduct>()));
}

// Each character of the delimiter text ends a piece by itself, and runs are not merged. In "de;
// fr,,ja\t" the semicolon ends de, the space an empty piece, the first comma fr, the second comma
// another empty piece and the tab ja. Nothing follows the tab, so no sixth piece is added. By the
// same rule ";" gives one empty piece and an empty text none.
TEST(LangPackUtil, SplitAtDelimitersKeepsInnerEmptyPiecesButNoEmptyLastOne)
{
    struct Row
    {
        std::wstring text;
        Texts pieces;
    } rows[] = {
        {L"a;;b", {L"a", L"", L"b"}},
        {L";a", {L"", L"a"}},
        {L"a;", {L"a"}},
        {L";", {L""}},
        {L"", {}},
        {L"abc", {L"abc"}},
        {L"de; fr,,ja\t", {L"de", L"", L"fr", L"", L"ja"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(row.text));
        // Appended to what the vector holds.
        Texts out{L"kept"};
        LangPackUtil::SplitAtDelimiters(out, row.text, L";, \t");
        // The expectation starts with the old element, so clearing the vector or inserting in
        // front would fail.
        Texts expected{L"kept"};
        expected.insert(expected.end(), row.pieces.begin(), row.pieces.end());
        EXPECT_EQ(expected, out);
    }
}

// The text that splits into five pieces in the test above gives three here, since the empty ones
// are dropped. Case and repeats survive, so a caller that needs unique lower-case locales has to
// see to that itself.
TEST(LangPackUtil, SelectedLangPacksAreTheNonEmptyPiecesOfTheProductProperty)
{
    struct Row
    {
        const wchar_t* value;
        Texts selected;
    } rows[] = {
        {L"de; fr,,ja\t", {L"de", L"fr", L"ja"}},
        // Neither trimmed further nor lower-cased; a repeat is listed twice.
        {L"DE;de;de", {L"DE", L"de", L"de"}},
        {L" , ;", {}},
        {L"", {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.value)));
        // New for each row, so no property value is carried over from the row before.
        const boost::shared_ptr<InstallData> installData(new InstallData(L"/engine/", L"/media/", nullptr));
        installData->GetPropBank()->setValue(L"_$SelectedLanguagePacks", row.value);
        testsupport::LogCapture log;
        EXPECT_EQ(row.selected, *LangPackUtil::GetSelectedLangPacks(installData));
        const Texts missing{L"LangPackUtil: Couldn't get selected lang pack list from property bank under "
                            L"property id: _$SelectedLanguagePacks"};
        // The message depends on the stored value, not on the result: " , ;" selects nothing
        // either, yet logs nothing because the value is not empty.
        EXPECT_EQ(*row.value == L'\0' ? missing : Texts{}, log.Lines(InstallLog::InfoLevel));
    }
}

/// An install root whose manifest records the core product "app-4.0-core-nu" and
/// language-pack entries around it.
class InstalledLangPacksTest : public ::testing::Test
{
  protected:
    // Apart from de, each pack differs from the core product in just one thing besides its locale,
    // so a wrong result points to the comparison that failed. The manifest is closed at the end
    // because the tests open it again.
    InstalledLangPacksTest()
    {
        const std::wstring path = GetManifestPath(m_root);
        const auto manifest = SqliteManifest::GetSqliteManifest(path, SqliteManifest::OpenOrCreate, L"app");
        AddEntry(*manifest, L"app-4.0-core-nu", 1);
        AddEntry(*manifest, L"app-4.0-de-nu", 1);
        AddEntry(*manifest, L"app-3.0-fr-nu", 1);   // another version
        AddEntry(*manifest, L"app-4.0-ja-64", 1);   // another object model
        AddEntry(*manifest, L"other-4.0-es-nu", 1); // another product
        AddEntry(*manifest, L"app-4.0-it-nu", 0);   // disabled
        manifest->Close();
    }

    static void AddEntry(IManifestDB& manifest, const std::wstring& id, std::int32_t state)
    {
        // Each entry gets a single DU with its own id at revision 1: app-4.0-de-nu holds
        // app-4.0-de-nu,1.
        testsupport::ManifestEntryPlan planned;
        planned.entryId = id;
        planned.state = state;
        planned.dus = {id + L",1"};
        testsupport::AddInstallEntryRows(manifest, planned);
    }

    boost::shared_ptr<IInstallState> State() const
    {
        // Opens the existing manifest and does not create one, so the state can rest only on what
        // the constructor wrote.
        const auto manifest =
            SqliteManifest::GetSqliteManifest(GetManifestPath(m_root), SqliteManifest::OpenExisting, L"");
        return CurrentInstallState::GetCurrentInstallState(manifest, GetInstallCacheFolder(m_root));
    }

    // Has to be declared before m_root, which is initialised from it.
    testsupport::TempFolder m_temp;
    const std::wstring m_root = m_temp.WSub("root/");
};

// The results are bare locales, and the core entry itself is not among them. For app-4.0-core-nu,
// fr drops out over its version, ja over its object model and es over its product. The 3.0 row
// gives fr although no core entry of that version is recorded, so a listed pack does not prove
// that its core product is installed.
TEST_F(InstalledLangPacksTest, StateAndManifestAgreeOnMatchingEnabledLangPacks)
{
    const auto state = State();
    struct Row
    {
        const wchar_t* coreIeId;
        Texts fromState;
        Texts fromManifest;
    } rows[] = {
        // The manifest reads every recorded entry, the state only the enabled ones.
        {L"app-4.0-core-nu", {L"de"}, {L"de", L"it"}},
        // The state compares core id, version and object model only; the manifest
        // compares the whole text against the core entry's id.
        {L"app-4.0-de-nu", {L"de"}, {}},
        {L"App-4.0-Core-NU", {L"de"}, {L"de", L"it"}},
        {L"app-3.0-core-nu", {L"fr"}, {L"fr"}},
        {L"missing-4.0-core-nu", {}, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.coreIeId)));
        EXPECT_EQ(row.fromState, *LangPackUtil::GetInstalledLangPacks(state, row.coreIeId));
        EXPECT_EQ(row.fromManifest, *LangPackUtil::GetInstalledLangPacksFromManifest(row.coreIeId, m_root));
    }
}

// Empty arguments and a null state end the run, while finding no pack is answered with an empty
// list. The closing bracket in a pattern such as the one for state ties the match to the end of
// the asserted expression.
TEST_F(InstalledLangPacksTest, FailsAssertionsOnEmptyArgumentsANullStateAndAMissingManifest)
{
    // The folder itself is created, so the assertion on the manifest is due to the manifest and
    // not to an absent install root.
    const std::wstring emptyRoot = m_temp.WSub("empty/");
    Poco::File(m_temp.Sub("empty")).createDirectories();
    EXPECT_VELMORA_ASSERT(LangPackUtil::GetAvailableLangPacks(L"", ProductId),
                          "!productBasePath.empty\\(\\)");
    EXPECT_VELMORA_ASSERT(LangPackUtil::GetInstalledLangPacks(boost::shared_ptr<IInstallState>(), L"app"),
                          "state\\)");
    EXPECT_VELMORA_ASSERT(LangPackUtil::GetInstalledLangPacks(State(), L""), "!coreIeId.empty\\(\\)");
    EXPECT_VELMORA_ASSERT(LangPackUtil::GetInstalledLangPacksFromManifest(L"", m_root),
                          "!coreIeId.empty\\(\\)");
    EXPECT_VELMORA_ASSERT(LangPackUtil::GetInstalledLangPacksFromManifest(L"app-4.0-core-nu", L""),
                          "!installDir.empty\\(\\)");
    EXPECT_VELMORA_ASSERT(LangPackUtil::GetInstalledLangPacksFromManifest(L"app-4.0-core-nu", emptyRoot),
                          "manifest\\)");
    // The read never creates a manifest.
    EXPECT_FALSE(Poco::File(m_temp.Sub("empty/InstallData")).exists());
}
} // namespace
} // namespace velmora_test_lang_pack_util
