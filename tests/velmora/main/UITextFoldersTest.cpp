// The product special bank's folders, languages, language packs and install mode, and
// the choice of the run's UI language.
#include "velmora/main/UITextFolders.h"

#include "platform/InstallLog.h"
#include "properties/IPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/SetupCoreDU.h"
#include "properties/SpecialProperties.h"
#include "properties/SpecialPropertyBank.h"
#include "setuplib/StringConversion.h"
#include "support/manifest/ManifestRowsBuilder.h"
#include "support/model/FakeModelManager.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/FakeSystemFacts.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "velmora/main/RunPropertyBanks.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The second value comes back as "$velmora$folder" in the folder test. It is fixed text, not the
// temporary engine folder, so the expected value stays the same on each run.
const EngineSpecialProperties Engine(L"false", L"/engine/", L"/logs/", L"false");

/// A media folder, an engine folder and an install root in one temporary folder, with
/// the product "app-1.0-core-nu" at revision 2 (short name "App").
class UITextFolders : public testing::Test
{
  protected:
    UITextFolders()
    {
        // The short name is also a folder name: MakeProductDUFolder writes the texts under
        // "uitext/App/" and "$product.uitext.dir" is expected to end there, so the two places
        // change together with this one.
        product->setProductShortName(L"App");
        product->setInstalliverseId(L"suite-iv");
        // Made in the body, when the initialisers below have already built both paths.
        installData = boost::make_shared<InstallData>(engine, media, nullptr);
    }

    /// A product DU folder holding UI text files of those languages, registered with the
    /// model manager.
    std::wstring MakeProductDUFolder(const std::string& folder, const std::vector<std::string>& languages)
    {
        // The folder must end in a slash, because the rest of the path is appended as plain text.
        for (const std::string& language : languages)
            temp.WriteFile(folder + "setup.ui.framework/uitext/App/product.lang_" + language + ".uitext.xml",
                           "<uitext/>");
        // With no languages the loop writes nothing, so the folder is made here; where it already
        // exists this does nothing.
        fs::create_directories(temp.Sub(folder));
        models->AddProduct(temp.WSub(folder), product);
        return temp.WSub(folder);
    }

    /// A language pack of the locale on the media.
    void AddMediaLangPack(const std::string& locale)
    {
        // The locale appears twice in the path: "fr" gives
        // "media/langs/fr/dunit/app-1.0-fr-nu/product.seed.xml". The seed is an empty element, so
        // the locale can only be learned from the path.
        temp.WriteFile("media/langs/" + locale + "/dunit/app-1.0-" + locale + "-nu/product.seed.xml", "<x/>");
    }

    /// The install root's current manifest, recording the product and language packs of
    /// those locales; the root becomes the setup core DU's "InstallDir".
    void MakeInstalledRoot(const std::vector<std::wstring>& packLocales)
    {
        // SQLite creates a missing database file but not the folder around it, so the folder has
        // to come first.
        fs::create_directories(temp.Sub("root/InstallData"));
        {
            // The inner block drops this handle before CloseInstallManifests is called for the
            // same root.
            const boost::shared_ptr<IManifestDB> manifest = SqliteManifest::GetSqliteManifest(
                root + L"InstallData/InstallManifest.sqlite", SqliteManifest::OpenOrCreate, L"suite-iv");
            // A failed ASSERT leaves only this helper; the calling test carries on without
            // "InstallDir" set.
            ASSERT_TRUE(manifest);
            testsupport::ManifestEntryPlan core;
            core.entryId = L"app-1.0-core-nu";
            core.dus = {L"app-1.0-core-nu,2"};
            testsupport::AddInstallEntryRows(*manifest, core);
            for (const std::wstring& locale : packLocales)
            {
                testsupport::ManifestEntryPlan pack;
                // The locale takes the place of "core" in the product's id: "de" gives
                // "app-1.0-de-nu".
                pack.entryId = L"app-1.0-" + locale + L"-nu";
                testsupport::AddInstallEntryRows(*manifest, pack);
            }
        }
        CloseInstallManifests(root);
        installData->GetPropBank()->setValue(GetSetupCorePropertyId(L"InstallDir"), root);
    }

    // Runs the function under test with the fixture's data. The object model is fixed to 32-bit,
    // which the folder test reads back as "$product$targetobjectmodel", and the last flag is fixed
    // to false.
    boost::shared_ptr<IPropertyBank> Collect(InstallMode mode, bool maintenance, bool installedView,
                                             bool canceled = false)
    {
        return CollectUITextFoldersAndLangPacks(product, ObjectModel::_32, mode, canceled, installData,
                                                Engine, models, maintenance, installedView, false);
    }

    // Must stay the first member: the paths below are initialised from it in order of declaration,
    // and it is destroyed after them.
    testsupport::TempFolder temp;
    const std::wstring media = temp.WSub("media/");
    const std::wstring engine = temp.WSub("engine/");
    const std::wstring root = temp.WSub("root/");
    // Revision 2 is what "$du.id" shows after the comma and what names the last folder of the
    // cache path, "app-1.0-core-nu/2/".
    boost::shared_ptr<InstallModel::Product> product =
        testsupport::ProductBuilder(L"app-1.0-core-nu,2").Build();
    boost::shared_ptr<testsupport::FakeModelManager> models =
        boost::make_shared<testsupport::FakeModelManager>();
    boost::shared_ptr<InstallData> installData;
};

// Both cases run in one temporary folder, and each expected path is built from the folder that
// MakeProductDUFolder returned for its case.
TEST_F(UITextFolders, FolderPropertiesLieUnderTheProductDUFolderFound)
{
    struct Case
    {
        const char* name;
        bool installedView;
        std::string duFolder; ///< relative to the temporary folder
    };
    // The order matters: the media's DU folder is still there when the second row runs, so that
    // row also shows that the installed view prefers the cache to the media.
    const Case cases[] = {
        {"the media's product DU folder", false, "media/dunit/app-1.0-core-nu/"},
        {"the installed view reads the DU cache", true, "root/InstallData/InstallCache/app-1.0-core-nu/2/"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The files are written as en, de but the list is expected as "de;en", so the result does
        // not follow the order of writing.
        const std::wstring du = MakeProductDUFolder(c.duFolder, {"en", "de"});
        if (c.installedView)
            MakeInstalledRoot({});
        // Opened after the set-up, so that only messages from the call below are counted.
        testsupport::LogCapture log;

        const boost::shared_ptr<IPropertyBank> bank = Collect(InstallMode::Install, false, c.installedView);

        const std::wstring framework = du + L"setup.ui.framework/";
        // "$du.actionsdir" and "$ui.binary.dir" name the same folder directly under the DU; the
        // dialog, resource and text folders lie one level deeper, under "setup.ui.framework/".
        const std::pair<const wchar_t*, std::wstring> expected[] = {
            {L"$du.dir", du},
            {L"$du.id", L"app-1.0-core-nu,2"},
            {L"$du.actionsdir", du + L"actions/"},
            {L"$dialog.file.dir", framework + L"dialogs/"},
            {L"$ui.binary.dir", du + L"actions/"},
            {L"$ui.resources.dir", framework + L"resources/"},
            {L"$dialog.uitext.dir", framework + L"uitext/dialog/"},
            {L"$product.uitext.dir", framework + L"uitext/App/"},
            {L"$framework.uitext.dir", framework + L"uitext/framework/"},
            {L"$available.ui.langs", L"de;en"},
            {L"$product.shortname", L"App"},
            {L"$product.installiverseId", L"suite-iv"},
            {L"$product$targetobjectmodel", L"32"},
            {L"$velmora$folder", L"/engine/"},
        };
        for (const auto& property : expected)
            EXPECT_EQ(property.second, bank->getValue(property.first)) << ToUtf8String(property.first);
        EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    }
}

// The mode is Maintenance in each row, so the maintenance flag alone decides which source is read.
TEST_F(UITextFolders, LanguagePacksComeFromTheMediaOrFromTheManifest)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> media;
        std::vector<std::wstring> manifest;
        bool maintenance;
        std::wstring expected;
    };
    // Where both sources hold packs their locales differ, so reading the wrong one shows: the
    // first row would give "de" instead of "fr;it".
    const Case cases[] = {
        {"a new install lists the media's", {"fr", "it"}, {L"de"}, false, L"fr;it"},
        {"a maintenance run lists the manifest's", {"fr"}, {L"de", L"ja"}, true, L"de;ja"},
        {"no packs on the media", {}, {L"de"}, false, L""},
        {"no packs in the manifest", {"fr"}, {}, true, L""},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case on a media and root of its own.
        fs::remove_all(temp.Sub("media"));
        // Removing a folder that is not there does nothing, so the first round passes too. Without
        // the removals the third row, which expects no packs on the media, would still find "fr"
        // from the rows before it.
        fs::remove_all(temp.Sub("root"));
        MakeProductDUFolder("media/dunit/app-1.0-core-nu/", {"en"});
        for (const std::string& locale : c.media)
            AddMediaLangPack(locale);
        // The root is filled for the media rows as well, to show that its packs are ignored there.
        // It also holds the product's own entry "app-1.0-core-nu", which must not be listed as a
        // language: the last row expects an empty text.
        MakeInstalledRoot(c.manifest);
        testsupport::LogCapture log;

        const boost::shared_ptr<IPropertyBank> bank = Collect(InstallMode::Maintenance, c.maintenance, false);

        EXPECT_EQ(c.expected, bank->getValue(L"$available.langpack.langs")) << ++n;
        // The note must be logged exactly once for an empty list and not at all otherwise.
        EXPECT_EQ(c.expected.empty() ? 1u : 0u,
                  log.Count(L"Note: no available language packs were detected."))
            << log.Dump();
    }
}

TEST_F(UITextFolders, InstallModeTextFollowsTheModeAndTheMaintenanceFlag)
{
    struct Case
    {
        InstallMode mode;
        bool maintenance;
        const wchar_t* expected;
    };
    // Of the modes tried with both flag values, only Uninstall changes its text: "uninstall"
    // becomes "maintenance". The modes with no text of their own, Repair, Modify and Unknown, give
    // "new".
    const Case cases[] = {
        {InstallMode::Install, false, L"new"},
        {InstallMode::Install, true, L"new"},
        {InstallMode::Uninstall, false, L"uninstall"},
        {InstallMode::Uninstall, true, L"maintenance"},
        {InstallMode::Maintenance, false, L"maintenance"},
        {InstallMode::Maintenance, true, L"maintenance"},
        {InstallMode::Repair, false, L"new"},
        {InstallMode::Repair, true, L"new"},
        {InstallMode::Modify, false, L"new"},
        {InstallMode::Upgrade, false, L"upgrade"},
        {InstallMode::Upgrade, true, L"upgrade"},
        {InstallMode::Unknown, false, L"new"},
        {InstallMode::Unknown, true, L"new"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mode));
        SCOPED_TRACE(c.maintenance);
        EXPECT_EQ(c.expected, GetInstallModeText(c.mode, c.maintenance));
    }

    // The bank carries the text and the canceled flag.
    MakeProductDUFolder("media/dunit/app-1.0-core-nu/", {"en"});
    // Needed because the call below is a maintenance run, which lists its language packs from the
    // manifest.
    MakeInstalledRoot({});
    // Uninstall with the flag set is the one pair where the flag changes the text, so the bank's
    // value proves that both inputs reach it. The last argument is the canceled flag.
    const boost::shared_ptr<IPropertyBank> bank = Collect(InstallMode::Uninstall, true, false, true);
    EXPECT_EQ(L"maintenance", bank->getValue(L"$InstallMode"));
    EXPECT_EQ(L"true", bank->getValue(L"$wasCanceled"));
}

TEST_F(UITextFolders, NoProductDUFolderLeavesEveryUIFolderEmpty)
{
    // Nothing on the media and no manifest beside the engine: nothing is found.
    fs::create_directories(temp.Sub("media"));
    // A current folder with UI texts that relative folders would read.
    temp.WriteFile("cwd/setup.ui.framework/uitext/App/product.lang_xx.uitext.xml", "<uitext/>");
    // The current folder belongs to the whole process, so it is kept here and put back for the
    // tests that follow.
    const fs::path previous = fs::current_path();
    // If an empty DU folder were still joined with "setup.ui.framework/uitext/App/", the relative
    // path would be found here and "xx" would appear among the languages.
    fs::current_path(temp.Sub("cwd"));
    testsupport::LogCapture log;

    const boost::shared_ptr<IPropertyBank> bank = Collect(InstallMode::Install, false, false);
    // Put back before the checks and before the temporary folder that holds "cwd" is destroyed.
    fs::current_path(previous);

    for (const wchar_t* id :
         {L"$du.dir", L"$dialog.file.dir", L"$ui.binary.dir", L"$ui.resources.dir", L"$dialog.uitext.dir",
          L"$product.uitext.dir", L"$framework.uitext.dir", L"$available.ui.langs"})
        EXPECT_EQ(L"", bank->getValue(id)) << ToUtf8String(id);
    EXPECT_TRUE(log.Contains(InstallLog::WarnLevel,
                             L"No product DU folder; the product's UI folders are left empty."))
        << log.Dump();
}

// ---- The run's UI language.

TEST_F(UITextFolders, SetAvailableUILanguagesKeepsOrReplacesTheLanguage)
{
    struct Case
    {
        const char* name;
        bool productKnown;
        std::wstring current;
        // Language and region; the expected results use the language alone, so {de, DE} leads to
        // "de".
        Platform::UILocale locale;
        std::wstring expected;
    };
    // A language is matched without regard to case and keeps its spelling: "EN" is found in
    // "de;en" and stays "EN". Before the product is known a language already set is not checked at
    // all, so "fr" stays although no text here offers it.
    const Case cases[] = {
        {"the product lacks it: the user's language", true, L"fr", {L"de", L"DE"}, L"de"},
        {"the product lacks it and the user's: English", true, L"fr", {L"ja", L"JP"}, L"en"},
        {"the product has it", true, L"EN", {L"de", L"DE"}, L"EN"},
        {"before the product: a language set is kept", false, L"fr", {L"de", L"DE"}, L"fr"},
        {"before the product: an empty one from the engine's texts", false, L"", {L"de", L"DE"}, L"de"},
        {"before the product: the engine lacks the user's", false, L"", {L"ja", L"JP"}, L"en"},
    };
    // The engine's own texts, in the engine folder that installData was built with. They offer de
    // and en, so in the last two rows a German user gets "de" and a Japanese user falls back to
    // "en".
    temp.WriteFile("engine/uitext/velmora.lang_de.uitext.xml", "<uitext/>");
    temp.WriteFile("engine/uitext/velmora.lang_en.uitext.xml", "<uitext/>");
    const std::wstring languageId = GetSetupCorePropertyId(L"SetupUILanguage");
    // Supplies the user's locale for the scope of the test, so the result does not depend on the
    // machine it runs on.
    testsupport::ScopedSystemFacts facts;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        facts.Fake().uiLocale = c.locale;
        const auto special = boost::make_shared<SpecialPropertyBank>();
        special->setValue(L"$available.ui.langs", L"de;en");
        installData->SetSpecialPropBank(special);
        // Set anew for each row, because the call may overwrite it: the first row turns "fr" into
        // "de", which the second would otherwise start from.
        installData->GetPropBank()->setValue(languageId, c.current);

        SetAvailableUILanguages(installData, c.productKnown);

        EXPECT_EQ(c.expected, installData->GetPropBank()->getValue(languageId));
    }
}
} // namespace
