// A run context built the way the driver builds it, over generated install media.
#include "StringResolverFixtures.h"
#include "model/DUMapIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IFeature.h"
#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "properties/BasicPropertyBank.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/DefaultProperties.h"
#include "properties/IMessageDialogProvider.h"
#include "properties/InstallData.h"
#include "properties/PropertyAttributeProvider.h"
#include "properties/PropertyResolver.h"
#include "properties/SpecialProperties.h"
#include "properties/StringFormatter.h"
#include "properties/VelmoraStringResolver.h"
#include "support/platform/FakeSystemFacts.h"
#include "support/platform/LogCapture.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/TempFolder.h"

#include <gtest/gtest.h>
#include <string>

using namespace stringfixtures;

namespace
{
// Each byte becomes one wide character, which is right for ASCII text only.
std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Adds the slash without looking for one, so the path passed in must not end with it.
std::wstring Folder(const std::string& path)
{
    return Wide(path) + L"/";
}

// Starts from files on disk and ends with strings resolved through the run context, with no fake
// resolver or provider in between. Text ids are looked up in the language files, property ids
// through the resolver and then in the banks or the declared defaults.
TEST(RunContextEndToEnd, ExpandsAProductTextInTheChosenLanguage)
{
    testsupport::TempFolder temp;
    testsupport::ScopedSystemFacts facts;
    testsupport::MediaPlan plan;
    plan.dus = 3;
    plan.features = 2;
    plan.bitnessEvery = 0;
    const testsupport::GeneratedMedia media = testsupport::WriteSampleMedia(temp.Sub("media"), plan);

    // The product's texts, the framework's and the engine's own, in German and English.
    const std::string productTexts = media.productFolder + "/ui/uitext";
    const std::string frameworkTexts = media.productFolder + "/ui/framework";
    const std::string engineFolder = temp.Sub("engine");
    // setting.label is written in German only, so its check has to run before the language is
    // switched to en.
    WriteUITextFile(productTexts, "product", "de",
                    {{"feature.root.name", "Alles nach [INSTALLDIR] (#product.name#)"},
                     {"product.name", "Generiert"},
                     {"setting.label", "Einstellung: [gen.du0000.setting]"}});
    WriteUITextFile(productTexts, "product", "en",
                    {{"feature.root.name", "Everything into [INSTALLDIR] (#product.name#)"},
                     {"product.name", "Generated"}});
    WriteUITextFile(frameworkTexts, "setup.ui.framework", "de", {{"next", "Weiter"}});
    WriteUITextFile(frameworkTexts, "setup.ui.framework", "en", {{"next", "Next"}});
    WriteUITextFile(engineFolder + "/uitext", "velmora", "de", {{"engine.ready", "Bereit"}});
    WriteUITextFile(engineFolder + "/uitext", "velmora", "en", {{"engine.ready", "Ready"}});

    // The models, through the run's model manager.
    const boost::shared_ptr<IInstallModelManager> manager(new InstallModelManager);
    const boost::shared_ptr<InstallModel::IProduct> product =
        manager->GetProductModelForFolder(Wide(media.productFolder));
    // Both are dereferenced below, so the test stops here when the product model could not be
    // loaded.
    ASSERT_TRUE(product);
    ASSERT_TRUE(product->getRootFeature());
    const boost::shared_ptr<InstallModel::DUMapIndex> index(new InstallModel::DUMapIndex);
    // The DUs go into the index before a resolver uses it; the resolver caches a scope on first
    // use and would miss a DU added later.
    for (const testsupport::GeneratedDU& du : media.dus)
    {
        const boost::shared_ptr<InstallModel::IDeploymentUnit> model =
            manager->GetDUModelForFolder(Wide(du.folder), false);
        ASSERT_TRUE(model) << du.folder;
        index->AddDU(model);
    }
    const boost::shared_ptr<PropertyResolver> resolver(new PropertyResolver(product, index));

    // The run context as the driver fills it: a command-line bank, the declared
    // defaults, the product's special properties and the engine's string resolver.
    const boost::shared_ptr<InstallData> data(new InstallData(Folder(engineFolder), Folder(media.baseFolder),
                                                              boost::shared_ptr<IMessageDialogProvider>()));
    const boost::shared_ptr<BasicPropertyBank> commandLine(new BasicPropertyBank);
    // Bank keys are full ids: INSTALLDIR in a text resolves to _$INSTALLDIR, and gen.du0000.secret
    // to the key with gen.du0000-1.0-core in front.
    commandLine->setValue(L"_$INSTALLDIR", L"/srv/chosen");
    commandLine->setValue(GetSetupUILanguageId(), L"de");
    commandLine->setValue(L"gen.du0000-1.0-core$gen.du0000.secret", L"hunter2");
    data->SetPropBank(commandLine);
    // One resolver serves both slots as well as the attributes and the defaults, so they agree on
    // the declaring scope of a name.
    data->SetPropertyResolver(resolver);
    data->SetProductModelPropertyResolver(resolver);
    data->SetPropertyAttributeProvider(CreatePropertyAttributeProvider(product, index, resolver));
    // Supplies value0 for gen.du0000.setting, for which this test sets no value.
    data->SetDefaultPropertyProvider(
        GetDefaultProperties(boost::shared_ptr<std::set<RevisionedID>>(), product, index, resolver));

    ProductSpecialProperties productValues;
    productValues.shortName = L"Generated";
    productValues.productDUFolder = Folder(media.productFolder);
    UIFolderSpecialProperties uiFolders;
    uiFolders.productUITextFolder = Folder(productTexts);
    uiFolders.frameworkUITextFolder = Folder(frameworkTexts);
    const EngineSpecialProperties engineValues(L"false", Folder(engineFolder), Folder(temp.Sub("logs")),
                                               L"false");
    data->SetSpecialPropBank(CreateChainedPropertyBank(
        std::vector<boost::shared_ptr<IPropertyBank>>{CreateProductSpecialPropertyBank(
            productValues, uiFolders, InstallModeSpecialProperties(), engineValues)}));
    // The string resolver is given the whole context, not copies of its values, which lets a later
    // change in a bank reach it; the language switch at the end relies on that.
    data->SetStringResolver(boost::shared_ptr<IStringResolver>(new VelmoraStringResolver(data)));

    ScopedUITextTrace trace;
    // Capturing starts only after the secret has been set, so the log checks cover the expansions
    // and not the setup.
    testsupport::LogCapture log;
    const boost::shared_ptr<IStringResolver> strings = data->GetStringResolver();

    // The root feature's name in the seed is a string id; its German text holds a
    // property id and another string id.
    EXPECT_EQ(L"#feature.root.name#", product->getRootFeature()->getName());
    // The id gives the German text, then [INSTALLDIR] in it becomes the command-line value
    // /srv/chosen and #product.name# becomes Generiert.
    EXPECT_EQ(L"Alles nach /srv/chosen (Generiert)", strings->resolve(product->getRootFeature()->getName()));
    // A DU property's declared default, and texts of the framework and the engine.
    EXPECT_EQ(L"Einstellung: value0", strings->resolve(L"#setting.label#"));
    EXPECT_EQ(L"Weiter / Bereit", strings->resolve(L"#next# / #engine.ready#"));
    EXPECT_EQ(L"Weiter", TranslateId(strings, L"framework.", L"next"));

    // A hidden DU property is expanded, yet never written to the log.
    EXPECT_EQ(L"hunter2", strings->resolve(L"[gen.du0000.secret]"));
    EXPECT_FALSE(log.Contains(L"hunter2")) << log.Dump();
    // The masked line must be there as well; without it, the check above would pass even if
    // nothing had been logged.
    EXPECT_TRUE(log.Contains(L"resolves to '********' in library GlobalProperties")) << log.Dump();

    // The language follows the property.
    commandLine->setValue(GetSetupUILanguageId(), L"en");
    // Only the value in the shared bank has changed. The same resolver must now give English, so a
    // German text kept from the earlier call would fail here.
    EXPECT_EQ(L"Everything into /srv/chosen (Generated)", strings->resolve(L"#feature.root.name#"));
}
} // namespace
