/*
 * Checks how the engine's arguments turn into options, a property bank and log lines, and what the
 * helpers then read out of the parsed options. Many tests send arguments through the Parse
 * fixture, which puts the program name in front, and compare the whole outcome: options given,
 * stored properties, captured log. The parsed options then go on to the helpers for the log path,
 * debug flags, silent runs, the product id, the option map and the property merge. A log capture
 * has to exist before the call whose lines it is to take, and tests that need files work in a
 * temporary folder of their own.
 */
#include "velmora/main/CommandLineOptionUtil.h"

#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/Property.h"
#include "setuplib/StringConversion.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"
#include "support/properties/RecordingMessageDialogProvider.h"
#include "velmora/main/CommandLineFixtures.h"
#include "velmora/main/TemporaryFolder.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace
{
typedef std::vector<std::wstring> Texts;
// A key with an empty list is an option given without a value, such as -q; a missing key is an
// option not given at all.
typedef std::map<OptionIds, Texts> OptionMap;
// A list of pairs rather than a map, so that comparing two of them also checks the order and the
// spelling of the ids.
typedef std::vector<std::pair<std::wstring, std::wstring>> Properties;

using maintest::Parse;

/// Every option given, with its values.
OptionMap OptionsOf(const CommandLineOptions& options)
{
    OptionMap given;
    // Relies on ENGINE being the first option id and NO_OPTION following the last; an option
    // numbered outside that range would go unnoticed. A null answer means not given, so an option
    // with an empty value list still gets its entry.
    for (int id = ENGINE; id < NO_OPTION; ++id)
    {
        if (const Texts* values = options.GetCommandOption(static_cast<OptionIds>(id)))
            given[static_cast<OptionIds>(id)] = *values;
    }
    return given;
}

/// The bank's properties as (id as stored, value), in the bank's order.
Properties PropertiesOf(const boost::shared_ptr<BasicPropertyBank>& bank)
{
    Properties properties;
    // Held in a named pointer for the whole loop: a range-for over *bank->getPropertyIds() would
    // drop the temporary pointer before the first pass, and with it perhaps the list.
    const boost::shared_ptr<std::vector<std::wstring>> ids = bank->getPropertyIds();
    // The id comes from the property itself, not from the list, so a test sees the spelling the
    // bank stored: Dir=a followed by DIR=b must show up as Dir with the value b.
    for (const std::wstring& id : *ids)
        properties.emplace_back(bank->getProperty(id)->GetId(), bank->getValue(id));
    return properties;
}

/// The usage listing as LogUsage writes it.
Texts UsageLines()
{
    // The number closing each line is how many values the option takes: -l takes 1 and fails
    // without it, -q takes 0. Lines are compared whole, so their order and the two spaces before
    // the 0 of -debug matter.
    return {L"Usage:",
            L"-engine Full path to Velmora folder 1",
            L"-bootstrapper Full path to setup bootstrapper folder 1",
            L"-l Log File 1",
            L"-r Read Response File 1",
            L"-w Write Response File 1",
            L"-i Install or Modify Product 1",
            L"-u Uninstall Product 1",
            L"-repair Repair Product 1",
            L"-resume Resume suspended install transaction 1",
            L"-skipFirstSequenceDialogs Skip first product sequence 0",
            L"-q Run install in silent mode. 0",
            L"-debug Increase log level - log extra info and hidden properties.  0",
            L"-debugflags Pass debugging flags to the engine 1"};
}

/// The three Error lines of a failure reported without the engine's texts.
Texts FailureLines(const std::wstring& titleId, const std::wstring& message)
{
    // The title stays a raw #...# id here, because without an engine folder there is no text to
    // put in its place. The message is the argument as the parser names it, without its leading
    // dash.
    return {L"Invalid Argument Exception: Unable to retrieve VELMORA_ROOT.", titleId, message};
}

// The line logged ahead of the three failure lines when a reserved id is set. It repeats the id in
// the case it was typed, $USER.name for example, and leaves the value out.
std::wstring Refusal(const std::wstring& id)
{
    return L"Property \"" + id +
           L"\" cannot be set from the command line: ids beginning with \"$\" belong to the engine.";
}

// Takes first by value, so the caller's list stays as it was. The order of the two parts counts,
// since error lines are compared in sequence.
Texts Concat(Texts first, const Texts& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// One command line and everything it must leave behind. An empty field is checked too: it demands
// that nothing of that kind was stored or logged.
struct ParseCase
{
    const char* name;
    // Without the program name, which Parse adds.
    Texts arguments;
    bool ok;
    OptionMap options;
    // In the bank's order, with each id spelled as it was first given.
    Properties properties;
    /// Every Error line, in order; a failed parse is followed by the usage listing.
    Texts errors;
};

TEST(ParseCommandLineOptions, ParsesOptionsAndPropertiesAndReportsEachFailure)
{
    // Parsing stops at the first failure and keeps what it has: A=1 -q -zzz B=2 leaves A and
    // SILENT, and B is not reached. An option that takes a value takes the next argument unseen,
    // so -l -q makes "-q" the log folder and the run is not silent. A leading dash decides before
    // any = does, so -a=b is an unknown option, not a property, and the part after the = is masked
    // in the message.
    const ParseCase cases[] = {
        {"program name alone", {}, true, {}, {}, {}},
        {"options with their values",
         {L"-engine", L"/e", L"-bootstrapper", L"/b", L"-q", L"-debugflags", L"a;b", L"-i", L"p,3"},
         true,
         {{ENGINE, {L"/e"}},
          {BOOTSTRAPPER, {L"/b"}},
          {DO_INSTALL, {L"p,3"}},
          {SILENT, {}},
          {DEBUG_FLAGS, {L"a;b"}}},
         {},
         {}},
        {"l last",
         {L"-q", L"-l"},
         false,
         {{SILENT, {}}},
         {},
         FailureLines(L"#WrongNumberCmdLineArgs#", L"l")},
        {"unknown option", {L"-x"}, false, {}, {}, FailureLines(L"#InvalidCommandLineArgument#", L"x")},
        {"names match exactly",
         {L"-Engine", L"/e"},
         false,
         {},
         {},
         FailureLines(L"#InvalidCommandLineArgument#", L"Engine")},
        {"a lone dash", {L"-"}, false, {}, {}, FailureLines(L"#InvalidCommandLineArgument#", L"")},
        {"q twice", {L"-q", L"-q"}, true, {{SILENT, {}}}, {}, {}},
        {"l twice", {L"-l", L"a", L"-l", L"b"}, true, {{LOG_FILE, {L"b"}}}, {}, {}},
        {"a value that looks like an option", {L"-l", L"-q"}, true, {{LOG_FILE, {L"-q"}}}, {}, {}},
        {"split at the first =", {L"A=1=2"}, true, {}, {{L"A", L"1=2"}}, {}},
        {"empty value", {L"B="}, true, {}, {{L"B", L""}}, {}},
        {"no name", {L"=v"}, true, {}, {}, {}},
        {"neither option nor property", {L"plain"}, true, {}, {}, {}},
        {"an option holding =",
         {L"-a=b"},
         false,
         {},
         {},
         FailureLines(L"#InvalidCommandLineArgument#", L"a=********")},
        {"last occurrence wins", {L"Dir=a", L"DIR=b"}, true, {}, {{L"Dir", L"b"}}, {}},
        {"what came before a failure stays",
         {L"A=1", L"-q", L"-zzz", L"B=2"},
         false,
         {{SILENT, {}}},
         {{L"A", L"1"}},
         FailureLines(L"#InvalidCommandLineArgument#", L"zzz")},
        {"engine property refused",
         {L"A=1", L"$ui.binary.dir=/evil", L"B=2"},
         false,
         {},
         {{L"A", L"1"}},
         Concat({Refusal(L"$ui.binary.dir")},
                FailureLines(L"#InvalidCommandLineArgument#", L"$ui.binary.dir"))},
        {"engine property refused in any case",
         {L"$USER.name=x"},
         false,
         {},
         {},
         Concat({Refusal(L"$USER.name")}, FailureLines(L"#InvalidCommandLineArgument#", L"$USER.name"))},
        {"a lone dollar refused",
         {L"$=x"},
         false,
         {},
         {},
         Concat({Refusal(L"$")}, FailureLines(L"#InvalidCommandLineArgument#", L"$"))},
        {"scoped ids kept",
         {L"_$features=a", L"dux-4.0-core$Foo=b", L"setup.core.prime-4.0-core$InstallDir=/opt/x"},
         true,
         {},
         {{L"_$features", L"a"},
          {L"dux-4.0-core$Foo", L"b"},
          {L"setup.core.prime-4.0-core$InstallDir", L"/opt/x"}},
         {}},
    };
    for (const ParseCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        // A fresh capture for each row, in place before the parse, keeps one row's lines out of
        // the next.
        testsupport::LogCapture capture;
        // Starts as the opposite of the expected answer, so a parse that forgets to set ok fails
        // the row.
        bool ok = !row.ok;
        const CommandLineOptions options = Parse(row.arguments, ok);
        EXPECT_EQ(row.ok, ok);
        EXPECT_EQ(row.options, OptionsOf(options));
        // The bank must exist even when the parse failed; PropertiesOf dereferences it, hence the
        // assertion that stops the test here.
        ASSERT_TRUE(options.GetPropertyBank());
        EXPECT_EQ(row.properties, PropertiesOf(options.GetPropertyBank()));
        EXPECT_EQ(row.errors, capture.Lines(InstallLog::ErrorLevel)) << capture.Dump();
        // A successful parse may write no Info line at all, and a failed one nothing but the
        // usage.
        EXPECT_EQ(row.ok ? Texts() : UsageLines(), capture.Lines(InstallLog::InfoLevel)) << capture.Dump();
    }
}

TEST(ParseCommandLineOptions, IgnoresAPropertyWithoutANameWithAWarning)
{
    testsupport::LogCapture capture;
    bool ok = false;
    // An empty name is no failure: ok becomes true, the bank stays empty and the one trace is a
    // warning that leaves the value out.
    const CommandLineOptions options = Parse({L"=secret"}, ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(options.GetPropertyBank()->getPropertyIds()->empty());
    EXPECT_EQ(Texts{L"Ignored a command-line property without a name."},
              capture.Lines(InstallLog::WarnLevel));
    EXPECT_FALSE(capture.Contains(L"secret"));
}

TEST(ParseCommandLineOptions, NeverLogsAPropertyValueEvenWithDebug)
{
    testsupport::LogCapture capture;
    bool ok = false;
    // The three values take different ways into the log: a plain property, one with a scoped id,
    // and an argument refused as an unknown option. The last one makes the parse fail. -debug
    // stands first so that the debug lines for the properties behind it are written.
    Parse({L"-debug", L"Password=s3cret", L"_$Token=t0ken", L"-Secret=hunter2"}, ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(capture.Contains(InstallLog::DebugLevel, L"Parsed property: Password = ********"));
    EXPECT_TRUE(capture.Contains(InstallLog::DebugLevel, L"Parsed property: _$Token = ********"));
    // Searched without naming a level, so the error text for -Secret=hunter2 is covered as well as
    // the debug lines.
    for (const wchar_t* value : {L"s3cret", L"t0ken", L"hunter2"})
        EXPECT_FALSE(capture.Contains(value)) << capture.Dump();
}

TEST(ParseCommandLineOptions, ShowsTheFailureWithTheEnginesEnglishTexts)
{
    testsupport::TempFolder folder;
    // The texts are looked up in uitext below the folder that -engine names, so the file must be
    // there before the parse.
    folder.WriteFile(
        "engine/uitext/velmora.lang_en.uitext.xml",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<uitext>\n  <language langcode=\"en\"/>\n"
        "  <context>\n"
        "    <string id=\"InvalidCommandLineArgument\" value=\"Invalid command-line argument\"/>\n"
        "  </context>\n</uitext>\n");
    testsupport::LogCapture capture;
    const auto provider = boost::make_shared<testsupport::RecordingMessageDialogProvider>();
    bool ok = true;
    // -engine has to come before the bad argument: parsing ends at -bogus, and a folder named
    // after it would not be known when the failure is shown.
    Parse({L"-engine", folder.WSub("engine"), L"-bogus"}, ok, provider);
    EXPECT_FALSE(ok);
    ASSERT_EQ(1u, provider->dialogs.size());
    // The title is the text of the id InvalidCommandLineArgument from the file above, no longer
    // the raw id.
    EXPECT_EQ(L"Invalid command-line argument", provider->dialogs[0].title);
    EXPECT_EQ(L"bogus", provider->dialogs[0].message);
    EXPECT_EQ(2, provider->dialogs[0].type);
    // This line belongs to a failure without an engine folder; here the folder was given and must
    // be enough.
    EXPECT_FALSE(capture.Contains(L"Unable to retrieve VELMORA_ROOT")) << capture.Dump();
    EXPECT_EQ(UsageLines(), capture.Lines(InstallLog::InfoLevel));
}

TEST(ParseCommandLineOptions, WritesTheFailureToVelmoraLogInTheLogFolder)
{
    testsupport::TempFolder folder;
    // Writing a file into logs makes the folder exist before the parse.
    folder.WriteFile("logs/keep", "");
    bool ok = true;
    Parse({L"-l", folder.WSub("logs"), L"-zzz"}, ok);
    // Ends the writing before the file is read below and before the temporary folder goes away.
    InstallLog::close();
    EXPECT_FALSE(ok);
    const std::string log = testsupport::ReadFile(folder.Sub("logs/velmora.log"));
    EXPECT_NE(std::string::npos, log.find("Writing to log file: " + folder.Sub("logs/velmora.log"))) << log;
    EXPECT_NE(std::string::npos, log.find("#InvalidCommandLineArgument#")) << log;
    // The last line of the usage, which shows that the listing reached the file to its end.
    EXPECT_NE(std::string::npos, log.find("-debugflags Pass debugging flags to the engine 1")) << log;
}

TEST(CommandLineOptions, ACopySharesTheBankAndCopiesTheOptions)
{
    bool ok = false;
    const CommandLineOptions parsed = Parse({L"-q", L"A=1"}, ok);
    CommandLineOptions copy = parsed;
    // Set on the copy alone; parsed must still answer null for LOG_FILE.
    copy.SetOption(OptionValue{GetOptionTable()[LOG_FILE], {L"/logs"}});
    // The bank is held by a shared pointer, so a property set through the copy also appears in the
    // original. Code that needs a separate bank cannot get one by copying the options.
    copy.GetPropertyBank()->setValue(L"B", L"2");
    EXPECT_EQ(nullptr, parsed.GetCommandOption(LOG_FILE));
    // Stored as B and read as b: the bank finds ids without regard to case.
    EXPECT_EQ(L"2", parsed.GetPropertyBank()->getValue(L"b"));

    // Options that did not come from a parse have no bank at all, so callers must check for null
    // before using it.
    const CommandLineOptions empty;
    EXPECT_FALSE(empty.GetPropertyBank());
    EXPECT_EQ(nullptr, empty.GetCommandOption(ENGINE));
}

TEST(IsEngineReservedPropertyId, ReservesIdsWrittenWithALeadingDollar)
{
    // Only the very first character decides. A dollar further on, as in _$features, marks a scoped
    // id, and a blank in front of the dollar is enough to make the id an ordinary one.
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"$ui.binary.dir", true},
        {L"$du.actionsdir", true},
        {L"$velmora$folder", true},
        {L"$isSilent", true},
        {L"$", true},
        {L"$$product", true},
        {L"_$features", false},
        {L"dux-4.0-core$Foo", false},
        {L"InstallDir", false},
        {L" $user.name", false},
        {L"", false},
    };
    for (const auto& [id, reserved] : cases)
    {
        SCOPED_TRACE(ToUtf8String(id));
        EXPECT_EQ(reserved, IsEngineReservedPropertyId(id));
    }
}

TEST(GetLogFilePath, UsesTheLogFolderAndCreatesItWhenMissing)
{
    testsupport::TempFolder folder;
    testsupport::LogCapture capture;
    CommandLineOptions options;
    options.SetOption(OptionValue{GetOptionTable()[LOG_FILE], {folder.WSub("a/b")}});
    // Neither a nor b exists yet, so both levels have to be made.
    EXPECT_EQ(folder.WSub("a/b/velmora.log"), GetLogFilePath(options));
    struct stat status
    {
    };
    ASSERT_EQ(0, stat(folder.Sub("a/b").c_str(), &status));
    EXPECT_TRUE(capture.Contains(InstallLog::InfoLevel, L"Creating logging folder : " + folder.WSub("a/b")));

    // Drops the creation line of the first call, so the check below shows that a folder already
    // there is used without a word in the log.
    capture.Clear();
    EXPECT_EQ(folder.WSub("a/b/velmora.log"), GetLogFilePath(options));
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
}

TEST(GetLogFilePath, MakesAPrivateFolderNamedByTheTimeUnderTheTemporaryFolder)
{
    testsupport::TempFolder folder;
    const std::wstring path = GetLogFilePath(CommandLineOptions());
    const std::wstring prefix = folder.WSub("tmp/");
    ASSERT_EQ(prefix, path.substr(0, prefix.size())) << ToUtf8String(path);
    // What is left between the temporary folder and the file name: the name of the run's folder.
    const std::wstring stamp =
        path.substr(prefix.size(), path.size() - prefix.size() - std::wstring(L"/velmora.log").size());
    EXPECT_EQ(prefix + stamp + L"/velmora.log", path);
    // Four digits of the year, five fields of two digits and five dots: 4 + 10 + 5 = 19.
    EXPECT_EQ(19u, stamp.size()) << ToUtf8String(stamp); // "%Y.%m.%d.%H.%M.%S"
    struct stat status
    {
    };
    ASSERT_EQ(0, stat(ToUtf8String(prefix + stamp).c_str(), &status));
    // The mask drops the file type bits; what remains must give access to the owner alone.
    EXPECT_EQ(0700u, status.st_mode & 0777u);
}

/// Runs started in the same second (or a folder of the time's name made by anyone) never
/// share a log folder: each gets one it made itself.
TEST(GetLogFilePath, EachRunWithoutALogFolderGetsOneOfItsOwn)
{
    testsupport::TempFolder folder;
    std::set<std::wstring> paths;
    // The calls follow each other so closely that they normally fall into the same second, where a
    // name made from the time alone would repeat.
    for (int run = 0; run < 3; ++run)
    {
        const std::wstring path = GetLogFilePath(CommandLineOptions());
        // The second member of insert's answer is false when the path was in the set already.
        EXPECT_TRUE(paths.insert(path).second) << ToUtf8String(path) << " was answered twice";
        const std::string logFolder = ToUtf8String(path.substr(0, path.rfind(L'/')));
        struct stat status
        {
        };
        ASSERT_EQ(0, stat(logFolder.c_str(), &status));
        EXPECT_EQ(0700u, status.st_mode & 0777u);
    }
}

TEST(GetLogFilePath, LogsAFolderItCannotCreateAndAnswersThePathAllTheSame)
{
    testsupport::TempFolder folder;
    // A plain file where a folder is needed makes the creation fail whatever rights the user has,
    // even for root.
    folder.WriteFile("file", "in the way");
    testsupport::LogCapture capture;
    CommandLineOptions options;
    options.SetOption(OptionValue{GetOptionTable()[LOG_FILE], {folder.WSub("file/logs")}});
    // The caller gets a path in any case, so a returned path does not prove that its folder
    // exists.
    EXPECT_EQ(folder.WSub("file/logs/velmora.log"), GetLogFilePath(options));
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"GetLogFilePath: Failed to create directory : " +
                                                             folder.WSub("file/logs")));

    // The private folder of a run, failed at its one durable step.
    const auto faulty = boost::make_shared<testsupport::FaultyFileSystem>();
    // Makes the first attempt to create a folder fail with EACCES.
    faulty->FailCall(Platform::FileOperation::MakeFolder, 1, EACCES);
    // Puts the faulty file system in place until the end of the test.
    testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                               faulty);
    // Without this the error of the first half would satisfy the check below.
    capture.Clear();
    const std::wstring path = GetLogFilePath(CommandLineOptions());
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"GetLogFilePath: Failed to create directory : "))
        << capture.Dump();
    EXPECT_EQ(L"velmora.log", path.substr(path.rfind(L'/') + 1));
    // That log went to the run's own folder, in this test's folder: end the run as its end
    // does, so that no later test of the process finds the folder gone.
    RemoveRunTemporaryFolder();
}

TEST(HasDebugFlag, FindsEachTrimmedFlagInAnyCase)
{
    bool ok = false;
    // The value is split at each semicolon and the pieces are trimmed; the empty piece between the
    // two semicolons counts for nothing.
    const CommandLineOptions options = Parse({L"-debugflags", L" LogUIStrings ;; SkipDUSequence "}, ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(HasDebugFlag(options, L"loguistrings"));
    EXPECT_TRUE(HasDebugFlag(options, L"skipdusequence"));
    EXPECT_TRUE(HasDebugFlag(options, L"SKIPDUSEQUENCE"));
    // Flags match whole: the start of SkipDUSequence is not enough.
    EXPECT_FALSE(HasDebugFlag(options, L"skip"));
    EXPECT_FALSE(HasDebugFlag(options, L""));
    // -debug is an option of its own and brings no flags with it.
    EXPECT_FALSE(HasDebugFlag(Parse({L"-debug"}, ok), L"loguistrings"));
}

TEST(IsSilentRun, IsTrueWithQOrAResponseFile)
{
    bool ok = false;
    EXPECT_FALSE(IsSilentRun(Parse({L"-debug"}, ok)));
    EXPECT_TRUE(IsSilentRun(Parse({L"-q"}, ok)));
    // The test makes no answers.txt: giving the option is what counts, not the file.
    EXPECT_TRUE(IsSilentRun(Parse({L"-r", L"answers.txt"}, ok)));
}

TEST(TrimProductIdRevision, TakesUninstallFirstWhileTheDoTypeTakesInstallFirst)
{
    testsupport::LogCapture capture;
    bool ok = false;
    // Both products are given on purpose, to show that the two helpers rank them differently.
    const CommandLineOptions options =
        Parse({L"-i", L"app-1.0-core-32,7", L"-u", L"old-2.0-core-nu,1,5"}, ok);
    ASSERT_TRUE(ok);
    // Only the last part goes: old-2.0-core-nu,1,5 loses ",5" and keeps ",1".
    EXPECT_EQ(L"old-2.0-core-nu,1", TrimProductIdRevision(options, nullptr).w_str());
    EXPECT_TRUE(
        capture.Contains(InstallLog::InfoLevel, L"Trimming revision from product id: old-2.0-core-nu,1,5"));

    // From the same options the install wins here, and its value keeps the revision ",7".
    const DoTypeOption doType = GetDoTypeOption(*GetOptionValueMap(options));
    EXPECT_EQ(DO_INSTALL, doType.option);
    EXPECT_EQ(L"app-1.0-core-32,7", doType.value);
}

TEST(TrimProductIdRevision, FallsBackToTheProvidersProductAsWritten)
{
    const auto provider = boost::make_shared<BasicPropertyBank>();
    // Used when the command line names no product. The ",4" stays, as this value is not trimmed.
    provider->setValue(L"PRODUCT", L"App-1.0-core-32,4");
    EXPECT_EQ(ResolvedID(L"App-1.0-core-32,4"), TrimProductIdRevision(CommandLineOptions(), provider));
    EXPECT_TRUE(TrimProductIdRevision(CommandLineOptions(), nullptr).IsEmpty());

    bool ok = false;
    // A product named by -resume comes before the provider's PRODUCT.
    const CommandLineOptions resume = Parse({L"-resume", L"app-1.0-core-32"}, ok);
    EXPECT_EQ(ResolvedID(L"app-1.0-core-32"), TrimProductIdRevision(resume, provider));
}

TEST(OptionValueMap, HoldsTheFirstValuesAndReplacesTheDoType)
{
    bool ok = false;
    const CommandLineOptions options = Parse(
        {L"-q", L"-engine", L"/e", L"-repair", L"p", L"-r", L"x.txt", L"-skipFirstSequenceDialogs"}, ok);
    const boost::shared_ptr<OptionValueMap> values = GetOptionValueMap(options);
    // An option without a value is held with an empty string, so whether it was given shows in the
    // key and not in the value.
    const OptionValueMap expected{{ENGINE, L"/e"},
                                  {READ_RESPONSE_FILE, L"x.txt"},
                                  {DO_REPAIR, L"p"},
                                  {SKIP_FIRST_SEQUENCE_DIALOGS, L""},
                                  {SILENT, L""}};
    EXPECT_EQ(expected, *values);
    EXPECT_EQ(DO_REPAIR, GetDoTypeOption(*values).option);

    SetOptionValue(*values, BOOTSTRAPPER, L"/root/");
    SetOptionValue(*values, ENGINE, L"/e2");
    // Takes DO_REPAIR out and puts DO_RESUME in, so the map keeps a single do type. The id arrives
    // in lower case.
    SetDoTypeOption(*values, DO_RESUME, ResolvedID(L"App-1.0-core-32"));
    const OptionValueMap changed{{ENGINE, L"/e2"},
                                 {BOOTSTRAPPER, L"/root/"},
                                 {READ_RESPONSE_FILE, L"x.txt"},
                                 {DO_RESUME, L"app-1.0-core-32"},
                                 {SKIP_FIRST_SEQUENCE_DIALOGS, L""},
                                 {SILENT, L""}};
    EXPECT_EQ(changed, *values);
    // An empty map is a valid input and answers NO_OPTION with an empty value.
    EXPECT_EQ(NO_OPTION, GetDoTypeOption(OptionValueMap()).option);
    EXPECT_EQ(L"", GetDoTypeOption(OptionValueMap()).value);
}

TEST(OptionValueMapDeathTest, SetDoTypeOptionRefusesAnotherOption)
{
    OptionValueMap values;
    // SILENT is no do type. The bars are escaped because the condition is matched as a regular
    // expression, in which a bare bar means "or".
    EXPECT_VELMORA_ASSERT(SetDoTypeOption(values, SILENT, ResolvedID(L"app-1.0-core-32")),
                          "newDoTypeOption == DO_INSTALL \\|\\| newDoTypeOption == DO_UNINSTALL");
}

TEST(MergeCommandLineProperties, LowerCasesIdsAndLetsTheProviderReplaceByName)
{
    bool ok = false;
    const CommandLineOptions options = Parse({L"Zeta=z", L"InstallDir=/cl", L"Foo=command", L"_$Mode=m"}, ok);
    const auto provider = boost::make_shared<BasicPropertyBank>();
    // Matches the command line's Foo by the name after the dollar: the merged bank keeps the id
    // foo and takes the value cached. Other$Bar finds no such partner and is added under its own
    // id.
    provider->setValue(L"dux-4.0-core$Foo", L"cached");
    provider->setValue(L"Other$Bar", L"b");
    provider->setValue(L"Plain", L"p");

    // Ids without a dollar come first and scoped ones after them, each group sorted.
    const Properties expected{{L"foo", L"cached"}, {L"installdir", L"/cl"}, {L"plain", L"p"},
                              {L"zeta", L"z"},     {L"_$mode", L"m"},       {L"other$bar", L"b"}};
    EXPECT_EQ(expected, PropertiesOf(MergeCommandLineProperties(options, provider)));

    // Foo is "command" again, so the first merge left the bank inside options unchanged. A null
    // provider adds nothing.
    const Properties commandLineOnly{
        {L"foo", L"command"}, {L"installdir", L"/cl"}, {L"zeta", L"z"}, {L"_$mode", L"m"}};
    EXPECT_EQ(commandLineOnly, PropertiesOf(MergeCommandLineProperties(options, nullptr)));
    // With no foo from the command line to replace, the cached value keeps its scoped id.
    const Properties providerOnly{{L"plain", L"p"}, {L"dux-4.0-core$foo", L"cached"}, {L"other$bar", L"b"}};
    EXPECT_EQ(providerOnly, PropertiesOf(MergeCommandLineProperties(CommandLineOptions(), provider)));
}
} // namespace
