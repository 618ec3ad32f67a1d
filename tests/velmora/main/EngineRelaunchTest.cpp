// The relaunched engine's command line: quoting and the options in their order.
#include "velmora/main/EngineRelaunch.h"

#include "properties/BasicPropertyBank.h"
#include "properties/InstallData.h"
#include "setuplib/ProcessLauncher.h"
#include "setuplib/StringConversion.h"
#include "support/platform/AssertDeath.h"
#include "support/properties/RecordingMessageDialogProvider.h"

#include <boost/make_shared.hpp>
#include <cerrno>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::wstring> Texts;

// ---- Quoting and the relaunch command line.

TEST(QuoteCommandLineArgument, AlwaysQuotesAndDoublesBackslashesBeforeQuotes)
{
    // The escaped text is what goes between the quotes, apart from one step: backslashes at the
    // very end are doubled only by quoting, since only then does a quote follow them.
    struct Case
    {
        std::wstring text;
        std::wstring escaped;
        std::wstring quoted;
    };
    const Case cases[] = {
        {L"", L"", L"\"\""},
        {L"plain", L"plain", L"\"plain\""},
        {L"C:\\a b\\", L"C:\\a b\\", L"\"C:\\a b\\\\\""},
        {L"a\\\"b", L"a\\\\\\\"b", L"\"a\\\\\\\"b\""},
        {L"say \"hi\"", L"say \\\"hi\\\"", L"\"say \\\"hi\\\"\""},
        {L"a\\b\\\\c", L"a\\b\\\\c", L"\"a\\b\\\\c\""},
        {L"\\\\", L"\\\\", L"\"\\\\\\\\\""},
        {L"\"", L"\\\"", L"\"\\\"\""},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(ToUtf8String(row.text));
        EXPECT_EQ(row.escaped, EscapeCommandLineArgument(row.text));
        EXPECT_EQ(row.quoted, QuoteCommandLineArgument(row.text));
        EXPECT_EQ(Texts{row.text}, SplitCommandLine(QuoteCommandLineArgument(row.text)));
    }
}

TEST(QuoteCommandLineArgument, RandomTextsSurviveQuotingThenSplitting)
{
    const wchar_t alphabet[] = {L'a', L' ', L'\t', L'"', L'\\', L'=', L'-', L'\u00e9', L'\u4e2d', L'\n'};
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet / sizeof alphabet[0] - 1);
    std::uniform_int_distribution<int> length(0, 12);
    for (int round = 0; round < 2000; ++round)
    {
        Texts arguments;
        std::wstring line;
        // A draw from 0 to 12 becomes 1 to 4 arguments, for example 7 % 4 + 1 = 4. A text may have
        // length 0, so empty arguments are tried too.
        for (int count = length(random) % 4 + 1; count > 0; --count)
        {
            std::wstring text;
            for (int n = length(random); n > 0; --n)
                text += alphabet[pick(random)];
            arguments.push_back(text);
            // An empty text still adds its two quotes, so the line is empty only before the first
            // argument and no separating space is lost.
            line += (line.empty() ? L"" : L" ") + QuoteCommandLineArgument(text);
        }
        ASSERT_EQ(arguments, SplitCommandLine(line)) << ToUtf8String(line);
    }
}

TEST(AppendCommandLineOption, WritesTheOptionAndItsQuotedValue)
{
    const OptionValueMap options = {
        {LOG_FILE, L"/var/log/run 1/"}, {READ_RESPONSE_FILE, L""}, {SILENT, L""}, {DEBUG, L"stray=value"}};
    struct Case
    {
        std::wstring line;
        OptionIds id;
        const wchar_t* name;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"", LOG_FILE, L"l", L"-l \"/var/log/run 1/\""},
        {L"-engine \"/e/\"", LOG_FILE, L"l", L"-engine \"/e/\" -l \"/var/log/run 1/\""},
        // An empty value is still the option's value, never the next argument.
        {L"-x", READ_RESPONSE_FILE, L"r", L"-x -r \"\""},
        {L"-x", SILENT, L"q", L"-x -q"},
        // An option without a value takes none, whatever the map holds.
        {L"-x", DEBUG, L"debug", L"-x -debug"},
        {L"-x", WRITE_RESPONSE_FILE, L"w", L"-x"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        // With false as the last argument, an option absent from the map leaves the line as it
        // was, as the -w row expects.
        EXPECT_EQ(row.expected, AppendCommandLineOption(row.line, options, row.id, row.name, false));
    }
}

TEST(AppendCommandLineOptionDeathTest, AMissingRequiredOptionIsFatal)
{
    EXPECT_VELMORA_ASSERT_MSG(AppendCommandLineOption(L"", OptionValueMap{}, ENGINE, L"engine", true),
                              "false", "Missing required option.");
    // ENGINE is present here, so the failure comes from another option that is required too.
    EXPECT_VELMORA_ASSERT_MSG(BuildRelaunchCommandLine(OptionValueMap{{ENGINE, L"/e/"}}), "false",
                              "Missing required option.");
}

TEST(BuildRelaunchCommandLine, WritesTheOptionsInTheirOrderAndParsesBackToTheSameMap)
{
    // Listed in the reverse of the expected order, so the order on the line can't come from this
    // list.
    const OptionValueMap options = {
        {DEBUG_FLAGS, L"skipdusequence;loguistrings"},
        {DEBUG, L""},
        {SILENT, L""},
        {SKIP_FIRST_SEQUENCE_DIALOGS, L""},
        {DO_REPAIR, L"app-1.0-core-32"},
        {WRITE_RESPONSE_FILE, L""},
        {READ_RESPONSE_FILE, L"/media/answers \"final\".txt"},
        {LOG_FILE, L"/tmp/logs\\"},
        {BOOTSTRAPPER, L"/opt/app root/"},
        {ENGINE, L"/opt/app root/InstallData/velmora/"},
    };
    const std::wstring line = BuildRelaunchCommandLine(options);
    EXPECT_EQ(
        L"-engine \"/opt/app root/InstallData/velmora/\" -bootstrapper \"/opt/app root/\" "
        L"-l \"/tmp/logs\\\\\" -r \"/media/answers \\\"final\\\".txt\" -w \"\" -repair \"app-1.0-core-32\" "
        L"-skipFirstSequenceDialogs -q -debug -debugflags \"skipdusequence;loguistrings\"",
        line);

    // What the started engine reads from its argument vector.
    Texts arguments = SplitCommandLine(line);
    // The parser takes a whole argument vector, so a program name goes in front. It must go in
    // before the pointers below are gathered, because inserting moves the strings they point into.
    arguments.insert(arguments.begin(), L"Velmora");
    std::vector<const wchar_t*> argv;
    for (const std::wstring& argument : arguments)
        argv.push_back(argument.c_str());
    bool ok = false;
    const CommandLineOptions parsed =
        ParseCommandLineOptions(static_cast<int>(argv.size()), argv.data(), ok,
                                boost::make_shared<testsupport::RecordingMessageDialogProvider>());
    ASSERT_TRUE(ok);
    EXPECT_EQ(options, *GetOptionValueMap(parsed));
    EXPECT_TRUE(parsed.GetPropertyBank()->getPropertyIds()->empty());
}

TEST(BuildRelaunchCommandLine, UsesTheOptionTablesNames)
{
    OptionValueMap options;
    // The table ends at the entry whose id is NO_OPTION. Giving every option an empty value also
    // satisfies the required ones.
    for (const OptionInfo* info = GetOptionTable(); info->id != NO_OPTION; ++info)
        options[info->id] = L"";
    Texts written;
    // An option that takes a value is followed by an empty argument here; dropping those leaves
    // just the option names.
    for (const std::wstring& argument : SplitCommandLine(BuildRelaunchCommandLine(options)))
    {
        if (!argument.empty())
            written.push_back(argument);
    }
    Texts expected;
    // Table order is expected as well as the names, so an option added to the table but not to the
    // command line fails here.
    for (const OptionInfo* info = GetOptionTable(); info->id != NO_OPTION; ++info)
        expected.push_back(std::wstring(L"-") + info->name);
    EXPECT_EQ(expected, written);
}
} // namespace
