/*
 * Checks which text wins when several uitext libraries define the same id, and when those
 * libraries are read again. Both resolvers work on real files written to a temporary folder, and
 * the log is captured to count reads and to find warnings. The dialog resolver gets its language
 * from the view it is handed, while the engine's resolver gets it from the property bank of a run
 * context. The same few ids are repeated across the libraries with different values, so each
 * resolved text shows which library answered.
 */
#include "StringResolverFixtures.h"
#include "properties/BasicPropertyBank.h"
#include "properties/DialogStringResolver.h"
#include "properties/IMessageDialogProvider.h"
#include "properties/InstallData.h"
#include "properties/SimplePropertyProvider.h"
#include "properties/StringFormatter.h"
#include "properties/VelmoraStringResolver.h"
#include "support/platform/FakeSystemFacts.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

using namespace stringfixtures;

namespace
{
const wchar_t* const NotSetWarning =
    L"SetupUILanguage property has not been set before initializing the string library.";

/// Product, framework and dialog texts in German and English; the dialog "Welcome"
/// only in English, the dialog "Other" only in German.
struct UITextFolders
{
    // Must stay the first member: the paths below are initialised from it, and members are
    // initialised in order of declaration.
    testsupport::TempFolder temp;
    std::string product = temp.Sub("media/ui/product");
    std::string framework = temp.Sub("media/ui/framework");
    std::string dialogs = temp.Sub("media/ui/dialogs");
    std::string engine = temp.Sub("engine");

    UITextFolders()
    {
        WriteUITextFile(product, "product", "de", {{"title", "Produkt"}, {"shared", "from product"}});
        WriteUITextFile(product, "product", "en", {{"title", "Product"}, {"shared", "from product"}});
        // "shared" is also in the product and "fw" also in the Welcome dialog, so these two ids
        // show the framework being overridden from either side.
        WriteUITextFile(framework, "setup.ui.framework", "de",
                        {{"next", "Weiter"}, {"shared", "from framework"}, {"fw", "Rahmen"}});
        WriteUITextFile(framework, "setup.ui.framework", "en", {{"next", "Next"}, {"fw", "Frame"}});
        WriteUITextFile(
            dialogs, "Welcome", "en",
            {{"welcome", "Welcome [UserName]"}, {"shared", "from dialog"}, {"fw", "from dialog"}});
        WriteUITextFile(dialogs, "Other", "de", {{"other", "Andere"}});
        // The engine's own texts repeat "next", which lets a test see that the framework's value
        // is preferred; "engine.only" can come from nowhere else.
        WriteUITextFile(engine + "/uitext", "velmora", "en",
                        {{"engine.only", "Engine"}, {"next", "Engine next"}});
        WriteUITextFile(engine + "/uitext", "velmora", "de",
                        {{"engine.only", "Motor"}, {"next", "Motor weiter"}});
    }

    static std::wstring Folder(const std::string& path)
    {
        // Widens byte by byte, which is right for ASCII paths only, and adds the closing slash
        // that the folder properties carry.
        return std::wstring(path.begin(), path.end()) + L"/";
    }

    std::map<std::wstring, std::wstring> FolderProperties() const
    {
        return {{L"$product.uitext.dir", Folder(product)},
                {L"$framework.uitext.dir", Folder(framework)},
                {L"$dialog.uitext.dir", Folder(dialogs)}};
    }

    /// A dialog's view: the folders, a user name and, unless empty, the UI language.
    boost::shared_ptr<IPropertyProvider> DialogView(const std::wstring& language) const
    {
        std::map<std::wstring, std::wstring> values = FolderProperties();
        values[L"_$UserName"] = L"Ann";
        // With an empty language the property is left out altogether, which is how a test reaches
        // the fallback to the resolver's given language.
        if (!language.empty())
            values[GetSetupUILanguageId()] = language;
        return CreateSimplePropertyProvider(values);
    }
};

boost::shared_ptr<IPropertyResolver> UserNameResolver()
{
    // Resolving [UserName] takes two steps: the name becomes _$UserName here, and the view or the
    // bank then supplies "Ann" for that id.
    return boost::shared_ptr<IPropertyResolver>(
        new ProductScopeResolver(std::map<std::wstring, std::wstring>{{L"UserName", L"_$UserName"}}));
}

boost::shared_ptr<IPropertyAttributeProvider> UserNameNotHidden()
{
    return boost::shared_ptr<IPropertyAttributeProvider>(
        new TableAttributeProvider({{L"_$UserName", DeclaredAttributes{false, true}}}));
}

TEST(DialogStringResolver, UsesTheViewsLanguageWithProductDialogFrameworkPrecedence)
{
    UITextFolders folders;
    const boost::shared_ptr<IPropertyProvider> view = folders.DialogView(L"de");
    // The fallback is "en" while the view says "de", so a German answer proves that the view's
    // language is the one used.
    DialogStringResolver resolver(view, UserNameResolver(), L"en", UserNameNotHidden());
    EXPECT_EQ(L"de", resolver.GetLanguage());
    EXPECT_EQ(L"Produkt", resolver.resolve(L"#title#"));
    EXPECT_EQ(L"Weiter", resolver.resolve(L"#next#"));
    EXPECT_FALSE(resolver.hasString(L"welcome"));

    testsupport::LogCapture log;
    resolver.SetDialog(L"Welcome", view);
    // No German file for this dialog: its English texts are used.
    EXPECT_TRUE(log.Contains(L"Dialog uitext not found in: ")) << log.Dump();
    EXPECT_EQ(L"Welcome Ann", resolver.resolve(L"#welcome#"));
    // All three libraries define "shared" and the product wins. "fw" is in the dialog and the
    // framework, and the dialog wins even though its text is English and the framework has a
    // German one.
    EXPECT_EQ(L"from product", resolver.resolve(L"#shared#"));
    EXPECT_EQ(L"from dialog", resolver.resolve(L"#fw#"));
    EXPECT_TRUE(resolver.hasString(L"welcome"));

    // An empty dialog name takes the dialog's texts away: #welcome# stays as written, and "fw"
    // drops back to the framework's "Rahmen".
    resolver.SetDialog(L"", view);
    EXPECT_EQ(L"#welcome#", resolver.resolve(L"#welcome#"));
    EXPECT_EQ(L"Rahmen", resolver.resolve(L"#fw#"));

    // Welcome is set for the second time here. The capture began before the first time, so a count
    // of one below means that its library was reused.
    resolver.SetDialog(L"Welcome", view);
    resolver.SetDialog(L"Other", view);
    EXPECT_EQ(L"Andere", resolver.resolve(L"#other#"));
    EXPECT_EQ(L"#welcome#", resolver.resolve(L"#welcome#"));
    // Each dialog's library is read once for the language.
    EXPECT_EQ(1u, log.Count(L"String library: Dialog Welcome"));
    EXPECT_EQ(1u, log.Count(L"String library: Dialog Other"));
}

TEST(DialogStringResolver, FallsBackToTheGivenLanguageAndFollowsALanguageChange)
{
    UITextFolders folders;
    // Capturing starts before the resolver is built, so that warnings logged as early as its
    // construction are seen.
    testsupport::LogCapture log;
    DialogStringResolver resolver(folders.DialogView(L""), UserNameResolver(), L"en", UserNameNotHidden());
    EXPECT_EQ(L"en", resolver.GetLanguage());
    EXPECT_TRUE(log.Contains(InstallLog::WarnLevel, NotSetWarning));
    EXPECT_TRUE(log.Contains(InstallLog::WarnLevel, L"Guessing language as: en"));
    EXPECT_EQ(L"Product Next", resolver.resolve(L"#title# #next#"));

    // The dialog's view now carries a language, which replaces the guessed "en" for the product
    // and framework texts as well.
    resolver.SetDialog(L"Welcome", folders.DialogView(L"de"));
    EXPECT_EQ(L"de", resolver.GetLanguage());
    EXPECT_EQ(L"Produkt Weiter", resolver.resolve(L"#title# #next#"));
    EXPECT_EQ(L"Welcome Ann", resolver.resolve(L"#welcome#"));

    // Same dialog, other language. Welcome has only an English file, yet it is read once under
    // "de" and again under "en", which gives the count of two.
    resolver.SetDialog(L"Welcome", folders.DialogView(L"en"));
    EXPECT_EQ(L"Product Next", resolver.resolve(L"#title# #next#"));
    // The libraries of one language are not kept for another.
    EXPECT_EQ(2u, log.Count(L"String library: Dialog Welcome"));
}

/// A run context whose special bank names the product and framework text folders.
struct EngineRun
{
    // Declared first and so destroyed last: the text files outlast the run context that refers to
    // them.
    UITextFolders folders;
    testsupport::ScopedSystemFacts facts;
    boost::shared_ptr<InstallData> data;
    boost::shared_ptr<BasicPropertyBank> bank{new BasicPropertyBank};

    EngineRun()
    {
        facts.Fake().uiLocale = Platform::UILocale{L"fr", L"FR"}; // no French texts: English is guessed
        data.reset(new InstallData(UITextFolders::Folder(folders.engine),
                                   UITextFolders::Folder(folders.temp.Sub("media")),
                                   boost::shared_ptr<IMessageDialogProvider>()));
        // The UI language is set in neither bank, so a new run starts by guessing it.
        data->SetSpecialPropBank(CreateSimplePropertyProvider(folders.FolderProperties()));
        bank->setValue(L"_$UserName", L"Ann");
        data->SetPropBank(bank);
        data->SetPropertyResolver(UserNameResolver());
        data->SetPropertyAttributeProvider(UserNameNotHidden());
        // The context holds the resolver and the resolver is built from the context. The resolver
        // must not keep the context alive, or neither would ever be released; the last test
        // depends on this.
        data->SetStringResolver(boost::shared_ptr<IStringResolver>(new VelmoraStringResolver(data)));
    }
};

TEST(VelmoraStringResolver, GuessesTheLanguageUntilSetThenRebuildsForIt)
{
    EngineRun run;
    const boost::shared_ptr<IStringResolver> resolver = run.data->GetStringResolver();
    testsupport::LogCapture log;

    // One string draws on every source: "title" from the product, "next" from the framework rather
    // than the engine's "Engine next", "engine.only" from the engine, and the name from the bank.
    EXPECT_EQ(L"Product Next Engine, Ann", resolver->resolve(L"#title# #next# #engine.only#, [UserName]"));
    EXPECT_TRUE(log.Contains(InstallLog::WarnLevel, NotSetWarning));
    EXPECT_TRUE(log.Contains(InstallLog::WarnLevel, L"Guessing language as: en"));
    EXPECT_EQ(L"en", boost::dynamic_pointer_cast<VelmoraStringResolver>(resolver)->GetLanguage());

    // Still unset: the guess stays and nothing is read again.
    log.Clear();
    EXPECT_TRUE(resolver->hasString(L"engine.only"));
    // The first resolve already parsed the files and the log was cleared since, so a parsing line
    // here would mean a needless second read.
    EXPECT_FALSE(log.Contains(L"Parsing file: ")) << log.Dump();

    // The resolver is not told of the change; it has to notice the new value on the next call.
    run.bank->setValue(GetSetupUILanguageId(), L"de");
    EXPECT_EQ(L"Produkt Weiter Motor", resolver->resolve(L"#title# #next# #engine.only#"));
    EXPECT_EQ(L"de", boost::dynamic_pointer_cast<VelmoraStringResolver>(resolver)->GetLanguage());

    // Emptied again: the libraries of the last language stay.
    run.bank->setValue(GetSetupUILanguageId(), L"");
    // An empty value does not bring the guess back: English would give "Product" here.
    EXPECT_EQ(L"Produkt", resolver->resolve(L"#title#"));
}

TEST(VelmoraStringResolver, LetsTheRunContextGoAndThenLeavesTextsAlone)
{
    // Declared outside the block so that it outlives the run context, which is released at the
    // closing brace.
    boost::shared_ptr<IStringResolver> resolver;
    {
        EngineRun run;
        resolver = run.data->GetStringResolver();
        // Resolving once while the context lives shows that the texts were found, so the untouched
        // #title# below is due to the context being gone.
        EXPECT_EQ(L"Product", resolver->resolve(L"#title#"));
    }
    testsupport::LogCapture log;
    EXPECT_EQ(L"#title#", resolver->resolve(L"#title#"));
    EXPECT_FALSE(resolver->hasString(L"title"));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"the run context is gone")) << log.Dump();
}
} // namespace
