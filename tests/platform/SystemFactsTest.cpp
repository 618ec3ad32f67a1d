/*
 * Pins down what a program can learn about its machine: locale, operating system, user and
 * environment. Locale names are first parsed from a table, then read through environment variables
 * that the test sets. Expansion runs on a fake, so its variables are exactly the listed ones,
 * while the last test swaps the process-wide object for a scope and expects the former one
 * afterwards.
 */
#include "platform/ISystemFacts.h"
#include "support/platform/FakeSystemFacts.h"
#include "support/platform/ScopedVariable.h"

#include <cwchar>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace
{
TEST(SystemFacts, ParsesLocaleNames)
{
    struct Row
    {
        const char* name;
        const wchar_t* language;
        const wchar_t* country;
    };
    // Encoding and modifier are cut off, and case is normalised: EN_us gives en and US. A language
    // that is not made of ASCII letters falls back to en without a country, while a bad country
    // alone is dropped, so the last row keeps de.
    const Row rows[] = {
        {"de_DE.UTF-8", L"de", L"DE"},
        {"zh_TW.Big5", L"zh", L"TW"},
        {"pt_BR", L"pt", L"BR"},
        {"en_SG.UTF-8@euro", L"en", L"SG"},
        {"fr", L"fr", L""},
        {"es_419.UTF-8", L"es", L"419"},
        {"ast_ES", L"ast", L"ES"},
        {"sr_RS@latin", L"sr", L"RS"},
        {"EN_us", L"en", L"US"},
        {"C", L"en", L""},
        {"C.UTF-8", L"en", L""},
        {"POSIX", L"en", L""},
        {"", L"en", L""},
        {"1234", L"en", L""},
        {"d\xC3\xA4_DE", L"en", L""},
        {"de_D\xC3\xA4", L"de", L""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Platform::UILocale locale = Platform::ParseLocaleName(row.name);
        EXPECT_EQ(row.language, locale.language);
        EXPECT_EQ(row.country, locale.country);
    }
}

TEST(SystemFacts, UILocaleFollowsPosixPrecedence)
{
    auto facts = Platform::CreateMachineSystemFacts();

    testsupport::ScopedVariable lcAll("LC_ALL", nullptr);
    testsupport::ScopedVariable lcMessages("LC_MESSAGES", nullptr);
    testsupport::ScopedVariable lang("LANG", nullptr);
    EXPECT_EQ(L"en", facts->GetUILocale().language);

    lang.Set("pt_BR.UTF-8");
    EXPECT_EQ(L"BR", facts->GetUILocale().country);
    lcMessages.Set("zh_HK.UTF-8");
    EXPECT_EQ(L"HK", facts->GetUILocale().country);
    // An empty LC_ALL counts as not set, so LC_MESSAGES still decides and gives zh. The value C
    // does count, and hides both variables below it.
    lcAll.Set("");
    EXPECT_EQ(L"zh", facts->GetUILocale().language);
    lcAll.Set("C");
    EXPECT_EQ(L"en", facts->GetUILocale().language);
    EXPECT_EQ(L"", facts->GetUILocale().country);
}

TEST(SystemFacts, MachineFactsDescribeThisProcess)
{
    const testsupport::ScopedVariable test("VELMORA_FACTS_TEST", "value \xC3\xA4");
    const testsupport::ScopedVariable empty("VELMORA_FACTS_EMPTY", "");
    auto facts = Platform::CreateMachineSystemFacts();

    EXPECT_EQ(L"Linux", facts->GetOSName());
    EXPECT_FALSE(facts->GetOSVersion().release.empty());
    EXPECT_EQ(sizeof(void*) == 8, facts->Is64BitProcess());
    if (facts->Is64BitProcess())
    {
        // Checked one way round, since a 32-bit process may run on a 64-bit system too.
        EXPECT_TRUE(facts->Is64BitOperatingSystem());
    }
    std::wstring user;
    EXPECT_TRUE(facts->GetUserName(user));
    EXPECT_FALSE(user.empty());

    std::wstring value;
    EXPECT_TRUE(facts->GetEnvironmentVariable(L"VELMORA_FACTS_TEST", value));
    EXPECT_EQ(L"value \u00e4", value);
    EXPECT_TRUE(facts->GetEnvironmentVariable(L"VELMORA_FACTS_EMPTY", value));
    EXPECT_EQ(L"", value);
    // Names are case-sensitive, and one with an equals sign cannot exist.
    EXPECT_FALSE(facts->GetEnvironmentVariable(L"velmora_facts_test", value));
    EXPECT_FALSE(facts->GetEnvironmentVariable(L"A=B", value));
    std::map<std::wstring, std::wstring> all;
    // Starts at -1 so that the 0 expected below shows that the call wrote it.
    int errorNumber = -1;
    EXPECT_TRUE(facts->GetEnvironment(all, errorNumber));
    EXPECT_EQ(0, errorNumber);
    ASSERT_EQ(1u, all.count(L"VELMORA_FACTS_TEST"));
    EXPECT_EQ(L"value \u00e4", all.at(L"VELMORA_FACTS_TEST"));
}

TEST(SystemFacts, ExpandsOnlySetVariables)
{
    testsupport::FakeSystemFacts facts;
    facts.environment = {{L"USERNAME", L"ann"}, {L"EMPTY", L""}, {L"B", L"bee"}};
    struct Row
    {
        const wchar_t* text;
        const wchar_t* expanded;
    };
    // In the fifth row UNSET is unknown, so its text stays, but its closing percent sign is free
    // to open %B%, which gives %UNSETbee.
    const Row rows[] = {
        {L"%USERNAME%", L"ann"},  {L"x%USERNAME%y%B%", L"xannybee"}, {L"%EMPTY%|", L"|"},
        {L"%UNSET%", L"%UNSET%"}, {L"%UNSET%B%", L"%UNSETbee"},      {L"100%", L"100%"},
        {L"%%", L"%%"},           {L"%username%", L"%username%"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.text, row.text + std::wcslen(row.text)));
        EXPECT_EQ(row.expanded, Platform::ExpandEnvironmentStrings(facts, row.text));
    }
}

TEST(SystemFacts, ProcessWideFactsCanBeReplaced)
{
    const auto machine = Platform::GetSystemFacts();
    {
        testsupport::ScopedSystemFacts scoped;
        scoped.Fake().uiLocale = {L"de", L"DE"};
        EXPECT_EQ(L"DE", Platform::GetSystemFacts()->GetUILocale().country);
    }
    EXPECT_EQ(machine, Platform::GetSystemFacts());
    EXPECT_EQ(L"Linux", Platform::GetSystemFacts()->GetOSName());
}
} // namespace
