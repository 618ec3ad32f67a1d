/*
 * Checks the way of UI texts from an XML file to a lookup. LoadStringMap and getStringMap read one
 * file into a map of folded ids, or give null when the file is refused. BasicStringLibrary answers
 * lookups from such a file, ChainedStringLibrary asks several libraries and lets the last match
 * win, and the factory functions work out the file name for a language, some of them falling back
 * to English. The tests write small files into a temporary folder, then compare the texts found
 * and the lines logged. A file must be written before its library is built, since the constructor
 * already reports a missing one.
 */
#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "properties/BasicStringLibrary.h"
#include "properties/ChainedStringLibrary.h"
#include "properties/StringLibraryFactories.h"
#include "properties/UITextFile.h"
#include "setuplib/StringConversion.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Strings = std::vector<std::pair<std::string, std::string>>;

/// A well-formed uitext file of the given language holding the strings in order.
std::string UITextXml(const std::string& langcode, const Strings& strings)
{
    // Ids and values go into the XML unescaped. The entity case relies on this, and a caller must
    // not pass a bare "<", "&" or double quote.
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<uitext>\n  <language langcode=\"" +
                      langcode + "\"/>\n  <context>\n";
    for (const auto& [id, value] : strings)
        xml += "    <string id=\"" + id + "\" value=\"" + value + "\"/>\n";
    return xml + "  </context>\n</uitext>\n";
}

std::wstring Lookup(IStringLibrary& library, const std::wstring& id)
{
    // The start value shows whether a failed lookup clears its output: if it did not, "stale"
    // would come back instead of an empty string.
    std::wstring text = L"stale";
    library.lookupString(id, text);
    return text;
}

struct StringMapCase
{
    const char* name;
    std::string content;
    // False means that null must come back. That differs from an empty map, which a file without a
    // context element yields.
    bool yieldsMap;
    std::vector<std::pair<std::wstring, std::wstring>> expected; ///< whole map when yielded
    std::wstring errorLine;                                      ///< "" when no error is expected
};

TEST(UITextFile, ReadsTheFileOrRefusesItWhole)
{
    // Some rows expect both a map and an error line, because unknown or repeated elements are
    // logged but do not stop the reading. A missing id, value or langcode, a wrong language or
    // another root refuses the whole file. The language may come after the context, and a mismatch
    // found that late still throws away the strings already read.
    const std::vector<StringMapCase> cases = {
        {"plain file",
         UITextXml("en", {{"Title", "Hello"}, {"Body", "World"}}),
         true,
         {{L"body", L"World"}, {L"title", L"Hello"}},
         L""},
        {"ids differing in case keep the later text",
         UITextXml("en", {{"Title", "first"}, {"TITLE", "second"}}),
         true,
         {{L"title", L"second"}},
         L""},
        {"non-ASCII ids fold through UTF-8",
         UITextXml("en", {{"\xC3\x84rger", "\xC3\x9C"}}),
         true,
         {{L"\u00e4rger", L"\u00dc"}},
         L""},
        {"langcode compared case-sensitively",
         UITextXml("EN", {{"Title", "Hello"}}),
         false,
         {},
         L"Locale mismatch: current [en], locale in file: ["},
        {"a missing value drops the valid strings before it",
         "<uitext><language langcode=\"en\"/><context><string id=\"a\" value=\"1\"/><string id=\"b\"/>"
         "</context></uitext>",
         false,
         {},
         L"getStringMap(): language element missing value attribute."},
        {"a missing id",
         "<uitext><language langcode=\"en\"/><context><string value=\"1\"/></context></uitext>",
         false,
         {},
         L"getStringMap(): language element missing id attribute."},
        {"a missing langcode",
         "<uitext><language/><context><string id=\"a\" value=\"1\"/></context></uitext>",
         false,
         {},
         L"getStringMap(): language element missing langcode attribute."},
        {"a mismatching language after the context discards it",
         "<uitext><context><string id=\"a\" value=\"1\"/></context><language langcode=\"de\"/></uitext>",
         false,
         {},
         L"Locale mismatch: current [en]"},
        {"no language element is not checked",
         "<uitext><context><string id=\"a\" value=\"1\"/></context></uitext>",
         true,
         {{L"a", L"1"}},
         L""},
        {"no context gives an empty map", "<uitext><language langcode=\"en\"/></uitext>", true, {}, L""},
        {"unknown elements are logged and skipped",
         "<uitext><language langcode=\"en\"/><extra/><context><note/><string id=\"a\" value=\"1\"/></context>"
         "</uitext>",
         true,
         {{L"a", L"1"}},
         L"getStringMap(): unrecognized element: extra"},
        {"every context is read",
         "<uitext><language langcode=\"en\"/><context><string id=\"a\" value=\"1\"/></context>"
         "<context><string id=\"b\" value=\"2\"/></context></uitext>",
         true,
         {{L"a", L"1"}, {L"b", L"2"}},
         L"getStringMap(): multiple context elements found."},
        {"a repeated language element is logged",
         "<uitext><language langcode=\"en\"/><language langcode=\"en\"/><context><string id=\"a\" "
         "value=\"1\"/>"
         "</context></uitext>",
         true,
         {{L"a", L"1"}},
         L"getStringMap(): multiple language elements found."},
        {"entities are translated",
         UITextXml("en", {{"a", "x &amp; &#x263A;"}}),
         true,
         {{L"a", L"x & \u263A"}},
         L""},
        {"another root",
         "<duseed><language langcode=\"en\"/></duseed>",
         false,
         {},
         L"does not have a root named"},
        {"not well-formed", "<uitext><language langcode=\"en\"", false, {}, L"Parse error in file"},
    };

    testsupport::TempFolder temp;
    for (const StringMapCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        temp.WriteFile("case.uitext.xml", c.content);
        const boost::shared_ptr<UITextStringMap> strings = LoadStringMap(temp.WSub("case.uitext.xml"), L"en");
        // ASSERT ends the whole test at the first row with the wrong outcome, so the rows after it
        // are not run.
        ASSERT_EQ(c.yieldsMap, strings != nullptr) << log.Dump();
        if (strings)
        {
            EXPECT_EQ(UITextStringMap(c.expected.begin(), c.expected.end()), *strings);
        }
        // A row with an error line accepts further errors beside it, while a row without one
        // accepts none.
        if (!c.errorLine.empty())
        {
            EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, c.errorLine)) << log.Dump();
        }
        else
        {
            EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
        }
    }
}

TEST(UITextFile, CountsTheStringsOfEachContextAtDebugLevel)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture log;
    temp.WriteFile("a.uitext.xml", UITextXml("fr", {{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    ASSERT_TRUE(getStringMap(temp.WSub("a.uitext.xml"), L"fr"));
    EXPECT_TRUE(log.Contains(InstallLog::DebugLevel, L"Parsing file: " + temp.WSub("a.uitext.xml")));
    EXPECT_TRUE(log.Contains(InstallLog::DebugLevel, L"Number of strings parsed: 3"));
}

TEST(BasicStringLibrary, LooksUpIdsFoldedThroughUtf8AndNamesItsFile)
{
    testsupport::TempFolder temp;
    temp.WriteFile("product.lang_de.uitext.xml",
                   UITextXml("de", {{"\xC3\x84nderung.Title", "\xC3\x84nderung"}, {"Ok", "OK"}}));
    BasicStringLibrary library(temp.WSub("product.lang_de.uitext.xml"), L"de");

    // The id asked for has a small umlaut and the file a capital one, yet both fold to the same
    // key. In SpecialPropertyBank, by contrast, just A to Z fold.
    EXPECT_EQ(L"\u00c4nderung", Lookup(library, L"\u00e4NDERUNG.title"));
    EXPECT_EQ(L"OK", Lookup(library, L"OK"));
    EXPECT_TRUE(library.hasString(L"ok"));
    EXPECT_EQ(L"product.lang_de.uitext.xml", library.getLibraryName(L"ok"));

    std::wstring text = L"stale";
    EXPECT_FALSE(library.lookupString(L"missing", text));
    EXPECT_EQ(L"", text);
    EXPECT_EQ(L"", library.getLibraryName(L"missing"));
}

TEST(BasicStringLibrary, WithoutItsFileWarnsOnEveryLookup)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture log;
    // Nothing was written to the folder, so the constructor logs an error, but the object stays
    // usable and answers like an empty library.
    BasicStringLibrary library(temp.WSub("velmora.lang_en.uitext.xml"), L"en");
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                             L"UI Text file doesn't exists: " + temp.WSub("velmora.lang_en.uitext.xml")));

    EXPECT_EQ(L"", Lookup(library, L"anything"));
    EXPECT_FALSE(library.hasString(L"anything"));
    EXPECT_EQ(L"", library.getLibraryName(L"anything"));
    // lookupString, hasString and getLibraryName each warn once, which makes three.
    EXPECT_EQ(3u, log.Count(L"BasicStringLib: UI text not loaded."));
}

TEST(BasicStringLibrary, AFolderCarryingTheFileNameIsRefusedNotFatal)
{
    testsupport::TempFolder temp;
    // Writing a file below this path turns product.lang_en.uitext.xml into a folder.
    temp.WriteFile("product.lang_en.uitext.xml/inner.txt", "x");
    testsupport::LogCapture log;
    // The path exists, so a check for a missing file does not catch it. The constructor has to
    // notice the folder itself, because LoadStringMap asserts on a path that is not a file.
    BasicStringLibrary library(temp.WSub("product.lang_en.uitext.xml"), L"en");
    EXPECT_FALSE(library.hasString(L"a"));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"UI Text file is not a regular file: "));
}

TEST(BasicStringLibrary, AFileInAnotherLanguageYieldsNoTexts)
{
    testsupport::TempFolder temp;
    temp.WriteFile("product.lang_de.uitext.xml", UITextXml("de", {{"a", "1"}}));
    testsupport::LogCapture log;
    // The langcode in the file is compared with the language asked for, "de" with "fr", and the
    // mismatch leaves the library without texts.
    BasicStringLibrary library(temp.WSub("product.lang_de.uitext.xml"), L"fr");
    EXPECT_FALSE(library.hasString(L"a"));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"Locale mismatch: current [fr]"));
}

TEST(ChainedStringLibrary, TheLastLibraryThatHoldsTheIdWins)
{
    testsupport::TempFolder temp;
    temp.WriteFile("setup.ui.framework.lang_en.uitext.xml",
                   UITextXml("en", {{"Shared", "framework"}, {"F", "f"}}));
    temp.WriteFile("product.lang_en.uitext.xml", UITextXml("en", {{"shared", "product"}, {"P", "p"}}));
    const boost::shared_ptr<IStringLibrary> framework(
        new BasicStringLibrary(temp.WSub("setup.ui.framework.lang_en.uitext.xml"), L"en"));
    const boost::shared_ptr<IStringLibrary> product(
        new BasicStringLibrary(temp.WSub("product.lang_en.uitext.xml"), L"en"));
    // The order of the list is the priority, lowest first. The null entry in the middle has to be
    // skipped.
    ChainedStringLibrary chain({framework, boost::shared_ptr<IStringLibrary>(), product});

    // Both files hold this id, spelled "Shared" and "shared". The product comes last and wins, and
    // getLibraryName must name the same library that supplied the text.
    EXPECT_EQ(L"product", Lookup(chain, L"SHARED"));
    EXPECT_EQ(L"product.lang_en.uitext.xml", chain.getLibraryName(L"shared"));
    EXPECT_EQ(L"f", Lookup(chain, L"f"));
    EXPECT_EQ(L"setup.ui.framework.lang_en.uitext.xml", chain.getLibraryName(L"F"));
    EXPECT_TRUE(chain.hasString(L"p"));

    std::wstring text = L"stale";
    EXPECT_FALSE(chain.lookupString(L"none", text));
    EXPECT_EQ(L"", text);
    EXPECT_EQ(L"", chain.getLibraryName(L"none"));
}

TEST(ChainedStringLibrary, OfEmptyLibrariesFindsNothing)
{
    testsupport::TempFolder temp;
    // This library has no file behind it, and the same object stands in the chain twice.
    const boost::shared_ptr<IStringLibrary> missing(new BasicStringLibrary(temp.WSub("x.uitext.xml"), L"en"));
    ChainedStringLibrary chain({missing, missing});
    std::wstring text = L"stale";
    EXPECT_FALSE(chain.lookupString(L"a", text));
    EXPECT_EQ(L"", text);
    EXPECT_EQ(L"", chain.getLibraryName(L"a"));
    EXPECT_FALSE(ChainedStringLibrary({}).hasString(L"a"));
}

/// An English and a German file of every kind of library, laid out as the engine
/// finds them; each text names its library and language.
class StringLibraryFactoryTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Every file uses the same id, so a text such as "dialog de" tells exactly which kind and
        // language was read.
        for (const std::string code : {"en", "de"})
        {
            m_temp.WriteFile("engine/uitext/velmora.lang_" + code + ".uitext.xml",
                             UITextXml(code, {{"which", "engine " + code}}));
            m_temp.WriteFile("du/actions/strings/" + code + ".uitext.xml",
                             UITextXml(code, {{"which", "action " + code}}));
            m_temp.WriteFile("product/product.lang_" + code + ".uitext.xml",
                             UITextXml(code, {{"which", "product " + code}}));
            m_temp.WriteFile("framework/setup.ui.framework.lang_" + code + ".uitext.xml",
                             UITextXml(code, {{"which", "framework " + code}}));
            m_temp.WriteFile("dialog/Welcome.lang_" + code + ".uitext.xml",
                             UITextXml(code, {{"which", "dialog " + code}}));
        }
    }

    std::wstring Folder(const std::string& name) const
    {
        return m_temp.WSub(name) + L"/";
    }

    testsupport::TempFolder m_temp;
};

TEST_F(StringLibraryFactoryTest, FindsEachKindAndFallsBackOnlyForProductFrameworkAndDialog)
{
    // One loop can run the same checks on five factories with different parameters, because create
    // reduces each of them to a single language argument.
    struct Kind
    {
        const wchar_t* name;
        std::function<boost::shared_ptr<IStringLibrary>(const std::wstring&)> create;
        std::wstring missingFile;   ///< the file looked for in Italian
        const wchar_t* capitalName; ///< in the fallback's error lines; nullptr: no fallback
    };
    // The lambdas use the fixture, so the table must not outlive the test. Engine files lie under
    // uitext and action files under actions/strings; the other kinds lie directly in the folder
    // given.
    const std::vector<Kind> kinds = {
        {L"engine", [&](const std::wstring& c) { return CreateEngineStringLibrary(c, Folder("engine")); },
         Folder("engine") + L"uitext/velmora.lang_it.uitext.xml", nullptr},
        {L"action", [&](const std::wstring& c) { return CreateActionStringLibrary(c, Folder("du")); },
         Folder("du") + L"actions/strings/it.uitext.xml", nullptr},
        {L"product", [&](const std::wstring& c) { return CreateProductStringLibrary(c, Folder("product")); },
         Folder("product") + L"product.lang_it.uitext.xml", L"Product"},
        {L"framework",
         [&](const std::wstring& c) { return CreateFrameworkStringLibrary(c, Folder("framework")); },
         Folder("framework") + L"setup.ui.framework.lang_it.uitext.xml", L"Framework"},
        {L"dialog",
         [&](const std::wstring& c) { return CreateDialogStringLibrary(c, Folder("dialog"), L"Welcome"); },
         Folder("dialog") + L"Welcome.lang_it.uitext.xml", L"Dialog"},
    };
    for (const Kind& kind : kinds)
    {
        SCOPED_TRACE(ToUtf8String(kind.name));
        // German exists for each kind. This lookup comes before the capture, so its log lines do
        // not mix with those of the missing Italian file.
        EXPECT_EQ(kind.name + std::wstring(L" de"), Lookup(*kind.create(L"de"), L"which"));

        testsupport::LogCapture log;
        const boost::shared_ptr<IStringLibrary> library = kind.create(L"it");
        if (kind.capitalName != nullptr)
        {
            // A kind with a fallback answers in English and logs two errors: where the file was
            // looked for, and that English is used instead.
            EXPECT_EQ(kind.name + std::wstring(L" en"), Lookup(*library, L"which"));
            EXPECT_TRUE(
                log.Contains(InstallLog::ErrorLevel,
                             kind.capitalName + std::wstring(L" uitext not found in: ") + kind.missingFile))
                << log.Dump();
            EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                                     L"Could not load " + PocoWrapper::toLower(kind.capitalName) +
                                         L" uitext file for the following locale: it. "
                                         L"Defaulting to English."))
                << log.Dump();
        }
        else
        {
            // Without a fallback a library still comes back, but it holds no texts.
            EXPECT_FALSE(library->hasString(L"which"));
            EXPECT_TRUE(
                log.Contains(InstallLog::ErrorLevel, L"UI Text file doesn't exists: " + kind.missingFile))
                << log.Dump();
        }
    }
}

TEST_F(StringLibraryFactoryTest, LogsWhereItFoundAFallbackLibrary)
{
    testsupport::LogCapture log;
    // The returned library is dropped, as just the line logged while finding the file matters
    // here.
    CreateDialogStringLibrary(L"de", Folder("dialog"), L"Welcome");
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel,
                             L"Found dialog uitext in: " + Folder("dialog") + L"Welcome.lang_de.uitext.xml"));
}

TEST_F(StringLibraryFactoryTest, AddsTheSeparatorAFolderLacks)
{
    // WSub gives the path without a trailing separator. If none were added, this call would look
    // for "engineuitext/velmora.lang_de.uitext.xml" beside the folder.
    EXPECT_EQ(L"engine de", Lookup(*CreateEngineStringLibrary(L"de", m_temp.WSub("engine")), L"which"));
    EXPECT_EQ(L"action de", Lookup(*CreateActionStringLibrary(L"de", m_temp.WSub("du")), L"which"));
    EXPECT_EQ(L"product de", Lookup(*CreateProductStringLibrary(L"de", m_temp.WSub("product")), L"which"));
}

TEST_F(StringLibraryFactoryTest, ALanguageCodeCannotReachAnotherFolder)
{
    // "../../engine/uitext/velmora.lang_de" + ".uitext.xml" would name the engine's German file.
    m_temp.WriteFile("du/actions/x.uitext.xml", UITextXml("../x", {{"which", "outside"}}));
    testsupport::LogCapture log;
    EXPECT_FALSE(CreateActionStringLibrary(L"../x", Folder("du"))->hasString(L"which"));
    EXPECT_TRUE(
        log.Contains(InstallLog::ErrorLevel, L"UI text file name holds a path separator: ../x.uitext.xml"));

    // The product's libraries treat such a code as a missing file and fall back.
    EXPECT_EQ(L"product en", Lookup(*CreateProductStringLibrary(L"de/../de", Folder("product")), L"which"));
    // The dialog name is checked like the language code. "../product/product" would otherwise lead
    // to the product's German file, which does hold this id. The English fallback uses the same
    // name and so finds nothing either.
    EXPECT_FALSE(
        CreateDialogStringLibrary(L"de", Folder("dialog"), L"../product/product")->hasString(L"which"));
}

using StringLibraryDeathTest = StringLibraryFactoryTest;

// googletest runs suites whose names end in DeathTest before the others. The alias gives this
// suite such a name while keeping the files of the fixture.
TEST_F(StringLibraryDeathTest, RefusesEmptyFoldersAndBadLoadArguments)
{
    // An empty folder is a mistake of the caller and fails an assertion, whereas a missing file is
    // just logged. Each pattern names the argument at fault.
    EXPECT_VELMORA_ASSERT(CreateProductStringLibrary(L"en", L""), "!productUITextDir.empty\\(\\)");
    EXPECT_VELMORA_ASSERT(CreateFrameworkStringLibrary(L"en", L""), "!frameworkUITextDir.empty\\(\\)");
    EXPECT_VELMORA_ASSERT(CreateDialogStringLibrary(L"en", L"", L"Welcome"), "!dialogUITextDir.empty\\(\\)");
    EXPECT_VELMORA_ASSERT(LoadStringMap(L"", L"en"), "!uiTextPath.empty\\(\\)");
    // The file exists, so the empty language is the one thing wrong with this call.
    EXPECT_VELMORA_ASSERT(LoadStringMap(Folder("product") + L"product.lang_en.uitext.xml", L""),
                          "!setupUILanguage.empty\\(\\)");
    // The path ends in a separator and names an existing folder, so it passes the check for
    // emptiness and fails the one for a file.
    EXPECT_VELMORA_ASSERT(LoadStringMap(Folder("product"), L"en"), "uiTextPathFile.isFile\\(\\)");
}
} // namespace
