/*
 * Checks how #string# and [property] ids in a text are expanded. The full form of FormatString
 * makes three passes: string ids from a library, property ids from a provider, then string ids
 * again, since property values can bring in new ones. Each pass limits how deep it follows ids
 * inside the values it finds. MakeLibrary and PropertyWorld supply the data, and
 * PropertyWorld::Format joins them into one full call. The tests compare the result and the log,
 * including the optional trace and the masking of hidden values. The last tests cover
 * BasicStringResolver and some lookup helpers.
 */
#include "properties/StringFormatter.h"

#include "StringResolverFixtures.h"
#include "properties/BasicStringResolver.h"
#include "properties/SimplePropertyProvider.h"
#include "support/platform/LogCapture.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using namespace stringfixtures;

namespace
{
const wchar_t* const LibraryFile = L"product.lang_en.uitext.xml";
const wchar_t* const DepthError = L"DoBasicFormatString exceeded recursive depth with string: ";
const wchar_t* const NotFound = L"Identifier not found in lookup: ";

boost::shared_ptr<IStringLibrary> MakeLibrary()
{
    // The chains measure the depth budget. #c1# needs five lookups to reach "done". #d1# would
    // need seven to reach "never", but one pass ends after the sixth and leaves "#d7#". The id
    // copy exists with and without the "action." prefix so that TranslateId has a choice.
    return boost::shared_ptr<IStringLibrary>(
        new MemoryStringLibrary(LibraryFile, {
                                                 {L"next", L"Next >"},
                                                 {L"copy", L"Copy"},
                                                 {L"action.copy", L"Copying files"},
                                                 {L"greeting", L"Hello [UserName]"},
                                                 // Five levels below the text, the last one plain.
                                                 {L"c1", L"#c2#"},
                                                 {L"c2", L"#c3#"},
                                                 {L"c3", L"#c4#"},
                                                 {L"c4", L"#c5#"},
                                                 {L"c5", L"done"},
                                                 // One level more than the budget allows.
                                                 {L"d1", L"#d2#"},
                                                 {L"d2", L"#d3#"},
                                                 {L"d3", L"#d4#"},
                                                 {L"d4", L"#d5#"},
                                                 {L"d5", L"#d6#"},
                                                 {L"d6", L"#d7#"},
                                                 {L"d7", L"never"},
                                                 {L"with space", L"spaced"},
                                             }));
}

/// Property values under product-qualified ids, the names a text uses resolved to them.
struct PropertyWorld
{
    // Both maps use the same key, "_$" followed by the name, and Add writes both, so a value and
    // its attributes stay together.
    std::map<std::wstring, std::wstring> values;
    std::map<std::wstring, DeclaredAttributes> attributes;

    PropertyWorld& Add(const std::wstring& name, const std::wstring& value, bool hidden = false)
    {
        values[L"_$" + name] = value;
        attributes[L"_$" + name] = DeclaredAttributes{hidden, true};
        return *this;
    }

    boost::shared_ptr<IPropertyProvider> Provider() const
    {
        std::map<std::wstring, std::wstring> all = values;
        // The provider does hold values for these two ids. Texts that name them must still come
        // out unchanged, which shows that the formatter passes them over by their form and not
        // because a lookup failed.
        all[L"$debug"] = L"true";
        all[L"core-4.0-core$Dir"] = L"/core";
        return CreateSimplePropertyProvider(all);
    }

    boost::shared_ptr<IPropertyResolver> Resolver() const
    {
        std::map<std::wstring, std::wstring> declared;
        // substr(2) drops the "_$" again, so InstallDir maps to _$InstallDir. A text uses the
        // short name, while the provider knows just the qualified one.
        for (const auto& entry : values)
            declared[entry.first.substr(2)] = entry.first;
        return boost::shared_ptr<IPropertyResolver>(new ProductScopeResolver(declared));
    }

    boost::shared_ptr<IPropertyAttributeProvider> Attributes() const
    {
        return boost::shared_ptr<IPropertyAttributeProvider>(new TableAttributeProvider(attributes));
    }

    std::wstring Format(const std::wstring& text) const
    {
        return FormatString(text, MakeLibrary(), Provider(), Resolver(), Attributes());
    }
};

PropertyWorld OrdinaryProperties()
{
    // A, B and C form a chain of three, and Q and R one of two. They show where the property pass
    // stops, as its depth budget is smaller than that of the string ids. Btn holds a string id,
    // which is left for the third pass.
    PropertyWorld world;
    world.Add(L"InstallDir", L"/opt/app")
        .Add(L"UserName", L"Ann")
        .Add(L"Btn", L"#next#")
        .Add(L"A", L"[B]")
        .Add(L"B", L"[C]")
        .Add(L"C", L"never")
        .Add(L"Q", L"[R]")
        .Add(L"R", L"plain");
    return world;
}

struct ExpansionCase
{
    const wchar_t* text;
    const wchar_t* expected;
    std::wstring errorLine; ///< "" when no error may be logged
};

TEST(FormatString, ExpandsStringIdsThenPropertyIdsThenStringIdsAgain)
{
    const PropertyWorld world = OrdinaryProperties();
    // [Q] gives "[R]", and the value of R is then used as found, so the depth error is logged
    // although "plain" has nothing left to expand. [A] goes through "[B]" to "[C]" and stops there
    // in the same way. A doubled "##" stands for one "#", and "[]" for one "[".
    const std::vector<ExpansionCase> cases = {
        {L"#next#", L"Next >", L""},
        {L"a ## b", L"a # b", L""},
        {L"[] x", L"[ x", L""},
        {L"#with space#", L"spaced", L""},
        {L"#nope# x", L"#nope# x", std::wstring(NotFound) + L"#nope#"},
        {L"[Nope] x", L"[Nope] x", std::wstring(NotFound) + L"[Nope]"},
        // "-" is no id character: "#ab-" stays, the scan goes on after it, and the "#"
        // that is never closed is copied too.
        {L"#ab-cd#ef", L"#ab-cd#ef", L""},
        // Special and DU-qualified ids are never looked up.
        {L"[$debug]", L"[$debug]", L""},
        {L"[core-4.0-core$Dir]", L"[core-4.0-core$Dir]", L""},
        {L"[InstallDir]/bin", L"/opt/app/bin", L""},
        {L"[InstallDir", L"[InstallDir", L""},
        // Five levels below the text are expanded (the deeper case is below).
        {L"#c1#", L"done", L""},
        // Properties: one level below the text.
        {L"[UserName]", L"Ann", L""},
        {L"[Q]", L"plain", std::wstring(DepthError) + L"plain"},
        {L"[A]", L"[C]", std::wstring(DepthError) + L"[C]"},
        // A library text brings in a property, a property value brings in a text.
        {L"#greeting#!", L"Hello Ann!", L""},
        {L"[Btn]", L"Next >", L""},
    };
    for (const ExpansionCase& row : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "text: " << std::string(row.text, row.text + std::wcslen(row.text)));
        // A new capture for each row keeps the error of one row from counting for the next.
        testsupport::LogCapture log;
        EXPECT_EQ(row.expected, world.Format(row.text));
        if (row.errorLine.empty())
            EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
        else
            EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, row.errorLine)) << log.Dump();
    }
}

TEST(FormatString, UsesTheValueOfTheSixthStringIdAsFound)
{
    testsupport::LogCapture log;
    // This short form makes a single pass. The ids d1 to d6 use up the budget, and the value of d6
    // is put in without being expanded.
    EXPECT_EQ(L"#d7#", FormatString(L"#d1#", MakeLibrary()));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, std::wstring(DepthError) + L"#d7#")) << log.Dump();

    // The third pass of the full form starts a fresh budget on what the first left.
    EXPECT_EQ(L"never", OrdinaryProperties().Format(L"#d1#"));
}

TEST(FormatString, NullLibraryLeavesTheTextAlone)
{
    testsupport::LogCapture log;
    const boost::shared_ptr<IStringLibrary> none;
    const PropertyWorld world = OrdinaryProperties();
    EXPECT_EQ(L"#next# [UserName]", FormatString(L"#next# [UserName]", none));
    // The property id stays as well, although the provider knows UserName, so a missing library
    // switches off the property pass too.
    EXPECT_EQ(L"#next# [UserName]",
              FormatString(L"#next# [UserName]", none, world.Provider(), world.Resolver()));
    EXPECT_EQ(2u, log.Count(L"Cannot format string using NULL string library."));
}

TEST(FormatString, WithoutResolverLooksPropertiesUpAsWritten)
{
    // The provider holds the bare name, with no "_$" in front, because without a resolver the name
    // in the text is itself the key.
    const boost::shared_ptr<IPropertyProvider> provider = CreateSimplePropertyProvider({{L"Name", L"Ann"}});
    EXPECT_EQ(L"Hi Ann",
              FormatString(L"Hi [Name]", MakeLibrary(), provider, boost::shared_ptr<IPropertyResolver>()));
}

TEST(FormatStringTrace, LogsEachPassDepthFirstWithTheLastLookupFirst)
{
    ScopedUITextTrace trace;
    testsupport::LogCapture log;
    const PropertyWorld world = OrdinaryProperties();

    EXPECT_EQ(L"Next > Copy Hello Ann", world.Format(L"#next# #copy# #greeting#"));

    // Each of the three passes logs a start and an end line, even the third, which finds nothing
    // left to expand.
    EXPECT_EQ(3u, log.Count(L"UIText: Translating the string '"));
    EXPECT_EQ(3u, log.Count(L"UIText: Final translated string: '"));
    const std::vector<std::wstring> lines = log.Lines(InstallLog::InfoLevel);
    // Within a pass the lookups are logged from the end of the text to its start: greeting, copy,
    // next. The result of the first pass is the input of the second. The third pass is not listed,
    // so just the first eight lines are compared.
    const std::vector<std::wstring> expectedStart = {
        L"UIText: Translating the string '#next# #copy# #greeting#'",
        L"UIText: ---- id (greeting) resolves to 'Hello [UserName]' in library product.lang_en.uitext.xml",
        L"UIText: ---- id (copy) resolves to 'Copy' in library product.lang_en.uitext.xml",
        L"UIText: ---- id (next) resolves to 'Next >' in library product.lang_en.uitext.xml",
        L"UIText: Final translated string: 'Next > Copy Hello [UserName]'",
        L"UIText: Translating the string 'Next > Copy Hello [UserName]'",
        L"UIText: ---- id (UserName) resolves to 'Ann' in library GlobalProperties",
        L"UIText: Final translated string: 'Next > Copy Hello Ann'",
    };
    ASSERT_GE(lines.size(), expectedStart.size()) << log.Dump();
    EXPECT_EQ(expectedStart, std::vector<std::wstring>(lines.begin(), lines.begin() + expectedStart.size()));

    log.Clear();
    // Each level of nesting adds four dashes: c4 in the text itself gets four, and c5 inside the
    // value of c4 gets eight.
    world.Format(L"#c4#");
    EXPECT_TRUE(log.Contains(L"UIText: ---- id (c4) resolves to '#c5#'")) << log.Dump();
    EXPECT_TRUE(log.Contains(L"UIText: -------- id (c5) resolves to 'done'")) << log.Dump();
}

TEST(FormatStringTrace, IsSilentWhenOff)
{
    testsupport::LogCapture log;
    OrdinaryProperties().Format(L"#next# [UserName]");
    EXPECT_FALSE(log.Contains(L"UIText:"));
}

TEST(FormatStringTrace, NeverShowsAHiddenValue)
{
    ScopedUITextTrace trace;
    testsupport::LogCapture log;
    PropertyWorld world = OrdinaryProperties();
    // A secret that holds a string id and a property id of its own.
    world.Add(L"Password", L"pw#next#[UserName]1", true);

    // Masking concerns the log and not the result. [UserName] inside the password becomes Ann in
    // the property pass, and #next# becomes "Next >" in the pass after it.
    EXPECT_EQ(L"Ann: pwNext >Ann1", world.Format(L"[UserName]: [Password]"));

    // Lines of every level are searched. "Next >Ann1" would appear if the third pass forgot that
    // this part of its text came from a hidden value.
    for (const std::wstring& line : log.Lines())
    {
        EXPECT_EQ(std::wstring::npos, line.find(L"pw")) << std::string(line.begin(), line.end());
        EXPECT_EQ(std::wstring::npos, line.find(L"Next >Ann1")) << std::string(line.begin(), line.end());
    }
    EXPECT_TRUE(
        log.Contains(L"UIText: ---- id (Password) resolves to '********' in library GlobalProperties"))
        << log.Dump();
    EXPECT_TRUE(log.Contains(L"UIText: Final translated string: 'Ann: ********'")) << log.Dump();
}

TEST(FormatString, ErrorLinesMaskTextTakenFromAHiddenValue)
{
    testsupport::LogCapture log;
    PropertyWorld world = OrdinaryProperties();
    // Outer is visible but leads to the hidden Secret, which ends in a depth error. Odd is hidden
    // itself and holds an id without a value, which ends in a not-found error. Both kinds of
    // message are thus tested for masking.
    world.Add(L"Outer", L"[Secret]").Add(L"Secret", L"[zz-top]", true).Add(L"Odd", L"ab[cd]ef", true);

    EXPECT_EQ(L"[zz-top]", world.Format(L"[Outer]"));
    EXPECT_EQ(L"ab[cd]ef", world.Format(L"[Odd]"));
    EXPECT_TRUE(log.Contains(std::wstring(DepthError) + L"********")) << log.Dump();
    EXPECT_TRUE(log.Contains(std::wstring(NotFound) + L"********")) << log.Dump();
    EXPECT_FALSE(log.Contains(L"zz-top"));
    EXPECT_FALSE(log.Contains(L"[cd]"));

    // Without an attribute provider nothing is known to be safe to show.
    log.Clear();
    FormatString(L"[Outer]", MakeLibrary(), world.Provider(), world.Resolver());
    EXPECT_TRUE(log.Contains(std::wstring(DepthError) + L"********")) << log.Dump();
}

TEST(TranslateId, PrefersThePrefixedIdThenTheIdThenTheIdItself)
{
    const boost::shared_ptr<IStringResolver> resolver(new BasicStringResolver(MakeLibrary()));
    // "action.copy" exists and wins over "copy". There is no "action.next", so the next line falls
    // back to "next", and an id without a text is returned as it is.
    EXPECT_EQ(L"Copying files", TranslateId(resolver, L"action.", L"copy"));
    EXPECT_EQ(L"Next >", TranslateId(resolver, L"action.", L"next"));
    EXPECT_EQ(L"unknown", TranslateId(resolver, L"action.", L"unknown"));
    EXPECT_EQ(L"next", TranslateId(boost::shared_ptr<IStringResolver>(), L"action.", L"next"));
}

TEST(BasicStringResolver, ExpandsPropertiesOnlyWhenGivenAProvider)
{
    BasicStringResolver textsOnly(MakeLibrary());
    EXPECT_EQ(L"Hello [UserName]", textsOnly.resolve(L"#greeting#"));
    EXPECT_TRUE(textsOnly.hasString(L"next"));
    // hasString takes the bare id, so one written with its "#" marks is not found.
    EXPECT_FALSE(textsOnly.hasString(L"#next#"));

    const PropertyWorld world = OrdinaryProperties();
    BasicStringResolver withProperties(MakeLibrary(), world.Provider(), world.Resolver(), world.Attributes());
    EXPECT_EQ(L"Hello Ann", withProperties.Resolve(L"#greeting#"));

    // The braces matter: with parentheses this line would declare a function instead of an object.
    BasicStringResolver noLibrary{boost::shared_ptr<IStringLibrary>()};
    EXPECT_FALSE(noLibrary.hasString(L"next"));
    EXPECT_EQ(L"#next#", noLibrary.resolve(L"#next#"));
}

TEST(GetSetupUILanguage, ReadsTheSetupCoreProperty)
{
    EXPECT_EQ(L"setup.core.prime-4.0-core$SetupUILanguage", GetSetupUILanguageId());
    EXPECT_EQ(L"de", GetSetupUILanguage(CreateSimplePropertyProvider({{GetSetupUILanguageId(), L"de"}})));
    // The lookup uses the full qualified id, so a value under the short name must not be found.
    EXPECT_EQ(L"", GetSetupUILanguage(CreateSimplePropertyProvider({{L"SetupUILanguage", L"de"}})));
    EXPECT_EQ(L"", GetSetupUILanguage(boost::shared_ptr<IPropertyProvider>()));
}
} // namespace
