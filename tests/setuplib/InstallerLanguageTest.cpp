/*
 * Checks how the installer's language is chosen: codes are collected from UI text file names, the
 * user's locale is mapped to a code, and "en" is used when that code is not available. The locale
 * comes from fake system facts, which each test sets before the call. GetDefaultInstallerLanguage
 * joins the steps, taking the list from the engine's "uitext" folder.
 */
#include "setuplib/InstallerLanguage.h"

#include "support/platform/AssertDeath.h"
#include "support/platform/FakeSystemFacts.h"
#include "support/platform/LogCapture.h"
#include "support/platform/RecordingLogger.h"
#include "support/platform/TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace
{
using testsupport::RecordingLogger;

// Cuts each wide character down to a char, which is right only for ASCII such as the codes in
// these rows.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

TEST(InstallerLanguage, ListsTheCodesOfUITextFiles)
{
    testsupport::TempFolder temp;
    for (const char* name :
         {"product.lang_en.uitext.xml", "product.lang_de.uitext.xml", "velmora.lang_en.uitext.xml",
          "readme.txt", "x.lang_zh_TW.uitext.xml", "lang_fr.lang_pt.uitext.xml", "y.lang_EN.uitext.xml",
          "a.lang_.uitext.xml", "b.uitext.lang_it.xml", "c.lang_es.txt"})
        temp.WriteFile(std::string("uitext/") + name, "");

    // The codes are sorted with capitals first, and "en" is listed once although two files carry
    // it, while "EN" counts as another code. In "lang_fr.lang_pt" the last marker decides. An
    // empty code, a marker in the wrong place and another file ending are passed over.
    EXPECT_EQ(L"EN;de;en;pt;zh_TW", GetAvailableUILanguages(temp.WSub("uitext")));
    EXPECT_EQ(L"", GetAvailableUILanguages(temp.WSub("tmp")));

    testsupport::LogCapture capture;
    // A missing folder gives an empty list and not an exception.
    EXPECT_EQ(L"", GetAvailableUILanguages(temp.WSub("missing")));
}

TEST(InstallerLanguage, MapsTheUserLanguageToAnAvailableCode)
{
    struct Row
    {
        const wchar_t* language;
        const wchar_t* country;
        const wchar_t* available;
        const wchar_t* code;
    };
    // Codes are compared without regard to case or surrounding spaces, so " DE ;en" accepts "de".
    // HK, TW and MO lead to zh_TW, CN and SG to zh_CN, and SG does so even for English. "zh"
    // without a country stays "zh", which is not in that list, so "en" results. A lower-case "hk"
    // is not recognised as a country and also leaves "zh".
    const Row rows[] = {
        {L"de", L"DE", L"de;en", L"de"},
        {L"de", L"AT", L" DE ;en", L"de"},
        {L"pt", L"BR", L"en;pt", L"pt"},
        {L"zh", L"HK", L"en;zh_CN;zh_TW", L"zh_TW"},
        {L"zh", L"TW", L"en;zh_CN;zh_TW", L"zh_TW"},
        {L"zh", L"MO", L"en;zh_CN;zh_TW", L"zh_TW"},
        {L"zh", L"CN", L"en;zh_CN;zh_TW", L"zh_CN"},
        {L"en", L"SG", L"en;zh_CN;zh_TW", L"zh_CN"},
        {L"zh", L"", L"en;zh_CN;zh_TW", L"en"},
        {L"zh", L"hk", L"en;zh;zh_TW", L"zh"},
        {L"en", L"US", L"en", L"en"},
    };
    testsupport::ScopedSystemFacts facts;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(Narrow(row.language) + "_" + Narrow(row.country) + " in " + Narrow(row.available));
        facts.Fake().uiLocale = {row.language, row.country};
        auto logger = boost::shared_ptr<RecordingLogger>(new RecordingLogger());
        EXPECT_EQ(row.code, GetInstallerLangCode(row.available, logger));
    }
}

TEST(InstallerLanguage, LogsEachStep)
{
    testsupport::ScopedSystemFacts facts;
    facts.Fake().uiLocale = {L"de", L"DE"};
    auto logger = boost::shared_ptr<RecordingLogger>(new RecordingLogger());
    EXPECT_EQ(L"de", GetInstallerLangCode(L"de;en", logger));
    // The first value of each pair is the log level: 2 for these ordinary steps, 3 for the
    // warnings in the next test.
    const std::vector<std::pair<int, std::wstring>> expected = {
        {2, L"Mapping system locale to installer lang code..."},
        {2, L"  Language: de"},
        {2, L"  Country: DE"},
        {2, L"Calculated installer lang code string as: de"},
    };
    EXPECT_EQ(expected, logger->lines);
}

TEST(InstallerLanguage, FallsBackToEnglishWithTwoWarnings)
{
    testsupport::ScopedSystemFacts facts;
    facts.Fake().uiLocale = {L"fr", L"FR"};
    auto logger = boost::shared_ptr<RecordingLogger>(new RecordingLogger());
    EXPECT_EQ(L"en", GetInstallerLangCode(L"de;en", logger));
    // The four ordinary lines come first and still name "fr"; the two warnings follow, because the
    // code is checked against the list only after it has been calculated and logged.
    ASSERT_EQ(6u, logger->lines.size());
    EXPECT_EQ(std::make_pair(2, std::wstring(L"Calculated installer lang code string as: fr")),
              logger->lines[3]);
    EXPECT_EQ(
        std::make_pair(3, std::wstring(L"Calculated installer lang code string is not in available setup "
                                       L"langs list: de;en")),
        logger->lines[4]);
    EXPECT_EQ(std::make_pair(3, std::wstring(L"Resetting calculated installer lang code string to en.")),
              logger->lines[5]);
}

TEST(InstallerLanguage, DefaultLanguageComesFromTheEngineUITextFolder)
{
    testsupport::TempFolder temp;
    temp.WriteFile("engine/uitext/velmora.lang_de.uitext.xml", "");
    temp.WriteFile("engine/uitext/velmora.lang_en.uitext.xml", "");
    testsupport::ScopedSystemFacts facts;
    testsupport::LogCapture capture;

    facts.Fake().uiLocale = {L"de", L"CH"};
    EXPECT_EQ(L"de", GetDefaultInstallerLanguage(temp.WSub("engine/")));
    // The folder may be given with or without its trailing slash.
    EXPECT_EQ(L"de", GetDefaultInstallerLanguage(temp.WSub("engine")));
    EXPECT_TRUE(capture.Contains(InstallLog::InfoLevel, L"  Country: CH"));

    facts.Fake().uiLocale = {L"ja", L"JP"};
    EXPECT_EQ(L"en", GetDefaultInstallerLanguage(temp.WSub("engine/")));
    // The list in the warning, "de;en", was built from the two file names written above.
    EXPECT_TRUE(capture.Contains(InstallLog::WarnLevel, L"not in available setup langs list: de;en"));
}

TEST(InstallerLanguageDeathTest, NullLoggerIsABug)
{
    // A null logger stops at an assertion that names "logger"; there is no fallback to a run
    // without logging.
    EXPECT_VELMORA_ASSERT(GetInstallerLangCode(L"en", boost::shared_ptr<ILogger>()), "logger");
}
} // namespace
