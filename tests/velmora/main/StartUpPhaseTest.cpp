// The driver's first phase, run through the real engine on generated media (the later
// phases still go on without doing anything), and in-process where a machine fact must
// be played.
#include "platform/InstallLog.h"
#include "platform/MessageBox.h"
#include "platform/ProcessRunner.h"
#include "platform/VolumeInfo.h"
#include "setuplib/StringConversion.h"
#include "support/platform/EngineRunner.h"
#include "support/platform/LockHolderProcess.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/ScriptedMessageBox.h"
#include "support/platform/TempFolder.h"
#include "support/platform/TestData.h"
#include "support/platform/Watchdog.h"
#include "velmora/main/Driver.h"
#include "velmora/main/DriverPhases.h"
#include "velmora/main/EngineMutex.h"
#include "velmora/main/EngineRemoval.h"
#include "velmora/main/PhaseFixture.h"
#include "velmora/main/RelaunchProperties.h"
#include "velmora/main/SetupPathUtil.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <Poco/File.h>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using testsupport::EngineRun;

using driverfixture::Contains;
using driverfixture::EngineBuildFolder;
using driverfixture::ProductId;

/// The text of each log line, without its time and level.
std::vector<std::string> LogTexts(const std::string& log)
{
    std::vector<std::string> texts;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
    {
        // The cut is made at the first "] " alone, so a message that holds brackets itself stays
        // whole: a line ending in " E [0] Expecting three" gives "Expecting three". Lines without
        // that mark, such as the continuation of a message with several lines, are dropped.
        const std::size_t start = line.find("] ");
        if (start != std::string::npos)
            texts.push_back(line.substr(start + 2));
    }
    return texts;
}

// Replaces the occurrences of one text in place, from left to right. The text to replace must not
// be empty: an empty one matches at each position and the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    // The search goes on behind the text just put in, so a replacement that contains the searched
    // text is not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

/// Generated media and an engine runner (GeneratedMediaRun), and the command line of an
/// install of the product from the media.
class StartUp : public driverfixture::GeneratedMediaRun
{
  protected:
    /// -engine, -bootstrapper, -l, -i of the product, the install root "root/" (which a
    /// later "InstallDir=" replaces), then the extra arguments.
    std::vector<std::string> Arguments(const std::vector<std::string>& extra = {})
    {
        // Asking for Media() here means that a test has to finish its changes to plan and
        // mediaFolder before its first call of Arguments(), Run() or Media(), as the tests below
        // do.
        std::vector<std::string> arguments{"-engine",
                                           Media().engineFolder,
                                           "-bootstrapper",
                                           Media().baseFolder,
                                           "-l",
                                           NewLogFolder(),
                                           "-i",
                                           ProductId,
                                           "InstallDir=" + folder.Sub("root") + "/"};
        // The extra arguments go last because cases count on a repeated option winning: {"-i",
        // "other.product-1.0-core-nu"} follows the "-i" pair above and is the id the run then
        // looks for.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }

    EngineRun Run(const std::vector<std::string>& extra = {})
    {
        return engine.Run(Arguments(extra));
    }
};

TEST_F(StartUp, RunsThroughWritingTheStepsOfTheFirstPhaseInOrder)
{
    // Set before Media() is first asked for, since the media are written from the plan.
    plan.engineBinary = VELMORA_ENGINE_BINARY;
    // The console progress display in the UI binary folder: the run shows progress.
    const std::string uiBinaryFolder = Media().productFolder + "/actions/";
    // The folder has to be there before the copy: copyTo() keeps the library's own file name when
    // its target is an existing folder.
    Poco::File(uiBinaryFolder).createDirectories();
    Poco::File(std::string(VELMORA_CONSOLE_UI_DIR) + "/Maelith.so").copyTo(uiBinaryFolder);
    const EngineRun run = Run();
    // The exit code says something only about a process that has exited, so a run that did not
    // stops the test here, with its description as the message.
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(0, run.exitCode) << run.Describe();

    // The phase's own lines and the first line of each step it hands to others.
    const std::vector<std::string> markers{"Velmora launch",
                                           "Engine 64-bit capable: ",
                                           "Initializing string resolver",
                                           "  Available setup langs: ",
                                           "  Initial setup lang:    ",
                                           "File \"setup.ini\"",
                                           "Creating soft link.",
                                           "Product du dir = ",
                                           "Building Product Definition...",
                                           "Engine version check:",
                                           "Install Dir ",
                                           "CheckActionAgentProcPortsOpen library path: ",
                                           "Resume mode",
                                           "*** ",
                                           "Showing dialog: ",
                                           "Exiting Windows wmain function"};
    // Up to the installation, which the phase tests of the installation follow.
    const std::size_t treeDumped = run.log.find("*** END FEATURE TREE DUMP ***\n");
    // Without the end of the feature tree dump the position is npos and the cut below would be
    // meaningless, so the test stops here.
    ASSERT_NE(std::string::npos, treeDumped) << run.log;
    // The searched mark includes its line break, so the search from there finds the end of that
    // same line. Adding one keeps the line break, and the last line stays complete.
    const std::string beforeInstallation = run.log.substr(0, run.log.find('\n', treeDumped) + 1);
    std::vector<std::wstring> steps;
    // The text is taken by value because the media folder in it is replaced below.
    for (std::string text : LogTexts(beforeInstallation))
    {
        for (const std::string& marker : markers)
        {
            // Compares the start of the text only. A text shorter than the marker is unequal, so
            // it needs no length check first.
            if (text.compare(0, marker.size(), marker) != 0)
                continue;
            // The media lie in a temporary folder whose path is not known beforehand. With the
            // placeholder, the product line reads "Product du dir =
            // <media>/dunit/gen.product-1.0-core-nu/" wherever the test runs.
            ReplaceAll(text, Media().baseFolder, "<media>");
            steps.push_back(ToWideString(text));
            // One log line gives at most one step, even if a second marker would match it too.
            break;
        }
    }
    // The order matters as much as the content. The dump and check of the product sequence are
    // expected twice, once on either side of the line about the install root, so the list must not
    // be reduced to distinct lines.
    EXPECT_TRUE(testsupport::SameList(
        {L"Velmora launch from install media", L"Engine 64-bit capable: true",
         L"Initializing string resolver for the first time.", L"  Available setup langs: en",
         L"  Initial setup lang:    en", L"File \"setup.ini\" doesn't exist",
         L"Product du dir = <media>/dunit/gen.product-1.0-core-nu/", L"Building Product Definition...",
         L"Engine version check:",
         L"CheckActionAgentProcPortsOpen library path: <media>/velmora/actioncheck.so",
         L"*** PRODUCT SEQUENCE DUMP ***", L"*** END PRODUCT SEQUENCE DUMP ***",
         L"*** CHECKING PRODUCT SEQUENCE ***", L"*** END CHECKING PRODUCT SEQUENCE ***",
         // The later phases follow: the root is chosen only by product sequence #2.
         L"Install Dir not finalized yet. This is normal for first time install. Check again later.",
         L"*** PRODUCT SEQUENCE DUMP ***", L"*** END PRODUCT SEQUENCE DUMP ***",
         L"*** CHECKING PRODUCT SEQUENCE ***", L"*** END CHECKING PRODUCT SEQUENCE ***",
         L"*** FEATURE TREE DUMP ***", L"*** END FEATURE TREE DUMP ***"},
        steps));
    // Error lines carry " E [" before their number, as in " E [0] ". The search is limited to the
    // part before the installation, which is what this test answers for.
    EXPECT_FALSE(Contains(beforeInstallation, " E [")) << run.log;
    // The bracket before and the line break behind tie the match to a whole message, not to a part
    // of a longer one.
    EXPECT_TRUE(Contains(run.log, "] Exiting Windows wmain function\n")) << run.log;
    // The invocation folder of the sequence is gone again.
    EXPECT_FALSE(Poco::File(folder.Sub("logs/1/InvocationData0")).exists());
}

TEST_F(StartUp, EndsWithTwoWithoutTheEngineOrTheMediaFolder)
{
    for (const char* dropped : {"-engine", "-bootstrapper"})
    {
        SCOPED_TRACE(dropped);
        // The list is built anew for each dropped option, so the second pass has "-engine" back
        // and lacks "-bootstrapper" alone.
        std::vector<std::string> arguments = Arguments();
        const auto at = std::find(arguments.begin(), arguments.end(), dropped);
        // Takes out the option together with its value, which stands right behind it. Arguments()
        // always puts both options in, so the search cannot end at end() and the two-element range
        // is valid.
        arguments.erase(at, at + 2);
        const EngineRun run = engine.Run(arguments);
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(2, run.exitCode) << run.Describe();
        EXPECT_TRUE(Contains(run.log, "Missing required parameter -engine or -bootstrapper.  Exiting..."))
            << run.log;
        EXPECT_TRUE(Contains(run.log, "Usage:")) << run.log;
    }
}

TEST_F(StartUp, EndsOperatorAndMediaInputItCannotRunWithItsCode)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        const char* line;
    };
    // The arguments are added to a command line that already installs the product. So "-resume"
    // makes a second operation, which is a usage error with code 2, while the empty and the
    // unknown id replace the first one and end with 3, the code for input that cannot be used.
    const Case cases[] = {
        {"two operations",
         {"-resume", ProductId},
         2,
         "Command-line check failed: NoInstallTypeArg || OnlyOneInstallTypeArg"},
        {"no product id", {"-i", ""}, 3, "Product id could not be determined.  Exiting..."},
        {"a product the media lack",
         {"-i", "other.product-1.0-core-nu"},
         3,
         "Product du dir could not be determined.  Exiting..."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const EngineRun run = Run(c.arguments);
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(c.exitCode, run.exitCode) << run.Describe();
        // The level and number before the text make sure that the line was logged as an error and
        // not as information.
        EXPECT_TRUE(Contains(run.log, std::string(" E [0] ") + c.line)) << run.log;
    }
}

/// Broken product seeds and media without the setup core end the run as unusable input,
/// never as an engine fault, and leave the install root named on the command line alone.
TEST_F(StartUp, EndsWithThreeForAProductSeedItCannotUse)
{
    // A case can break the media at two moments: reshape changes the plan before the media are
    // written, damage changes the written files afterwards. Either may be null, and both are
    // tested before the call.
    struct Case
    {
        const char* name;
        std::function<void(testsupport::MediaPlan&)> reshape;
        std::function<void(const testsupport::GeneratedMedia&)> damage;
        const char* line;
    };
    // One product that declares a dialog of the old kind and one of the new kind. Each declaration
    // is accepted elsewhere or harmless alone; the case is about having them together. The
    // adjacent literals join into one text.
    const std::string bothKinds =
        R"(  <dialogDeclaration id="Old"/>
  <dialogDeclaration2 id="New"><source name="ConsoleDialogs.so" type="sharedlib">)"
        R"(<execute entryPoint="ConsolePage"/></source></dialogDeclaration2>
)";
    // Four sequences appear twice because the outcome depends on their content: with properties in
    // the first and the last the count check of the product model reports them, while four empty
    // ones are refused with another message. Too few sequences, two or one, have a message that
    // names the count found.
    const Case cases[] = {
        {"seed missing", nullptr,
         [](const testsupport::GeneratedMedia& m) {
             Poco::File(m.productFolder + "/product.seed.xml").remove();
         },
         "Product du dir could not be determined.  Exiting..."},
        {"not XML", nullptr,
         [](const testsupport::GeneratedMedia& m) {
             // The stream is a temporary, so the file is overwritten, flushed and closed by the
             // end of the statement and the engine reads the broken text in full.
             std::ofstream(m.productFolder + "/product.seed.xml") << "this is not <xml";
         },
         "Product du dir could not be determined.  Exiting..."},
        {"four root sequences",
         [](testsupport::MediaPlan& p) {
             p.productSequences = {"<property id=\"A\" value=\"1\"/>", "", "",
                                   "<property id=\"B\" value=\"2\"/>"};
         },
         nullptr, "Product model check failed: product->getRootProductSequences()->size() <= 3"},
        {"four empty root sequences",
         [](testsupport::MediaPlan& p) {
             p.productSequences = {"", "", "", ""};
         },
         nullptr, "refused: Too many ProductSequence nodes."},
        {"two root sequences",
         [](testsupport::MediaPlan& p) {
             p.productSequences = {"", ""};
         },
         nullptr, " E [0] Expecting three product sequences, got 2.\n"},
        {"one root sequence", [](testsupport::MediaPlan& p) { p.productSequences = {""}; }, nullptr,
         " E [0] Expecting three product sequences, got 1.\n"},
        {"both dialog kinds", [&bothKinds](testsupport::MediaPlan& p) { p.productXml = bothKinds; }, nullptr,
         " E [0] Product can not use UI dialogs from the old and new UI layer\n"},
        {"no setup core DU", nullptr,
         [](const testsupport::GeneratedMedia& m) { Poco::File(m.setupCoreFolder).remove(true); },
         " E [0] No setup core prime DU found.\n"},
        {"a setup core seed that is not XML", nullptr,
         [](const testsupport::GeneratedMedia& m) {
             std::ofstream(m.setupCoreFolder + "/seed.xml") << "not <xml";
         },
         " E [0] No setup core prime DU found.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, media and runner, so files removed or overwritten for one
        // case cannot influence the next.
        testsupport::TempFolder own;
        // A copy, because reshape would otherwise leave its change in the fixture's plan for the
        // cases that follow.
        testsupport::MediaPlan damaged = plan;
        if (c.reshape)
            c.reshape(damaged);
        const testsupport::GeneratedMedia m = testsupport::WriteSampleMedia(own.Sub("media"), damaged);
        if (c.damage)
            c.damage(m);
        // The runner belongs to this case's folder; the fixture's engine and Arguments() refer to
        // the fixture's media and are not used here.
        testsupport::EngineRunner runner(own);
        const EngineRun run = runner.Run({"-engine", m.engineFolder, "-bootstrapper", m.baseFolder, "-l",
                                          own.Sub("logs"), "-i", ProductId, "InstallDir=" + own.Sub("root")});
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(3, run.exitCode) << run.Describe();
        EXPECT_TRUE(Contains(run.log, c.line)) << run.log;
        // The run was given this install root but has to refuse the product before it creates
        // anything there.
        EXPECT_FALSE(Poco::File(own.Sub("root")).exists());
    }
}

TEST_F(StartUp, EndsWithThreeWhenTheEngineIsOlderThanTheProductNeeds)
{
    // Version 0 is below the minimum the generated product asks for, which makes the engine too
    // old without a second engine.
    plan.engineVersion = 0;
    const EngineRun run = Run();
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(3, run.exitCode) << run.Describe();
    EXPECT_TRUE(Contains(run.log, "#MinimumVelmoraVersionNotMet.message#")) << run.log;
}

/// A 32-bit-only engine (no "plat64") refuses a 64-bit product and the 64-bit DUs of the
/// media, but leaves DUs that come from an install cache alone.
TEST_F(StartUp, RefusesSixtyFourBitMediaToAThirtyTwoBitOnlyEngine)
{
    // Both settings have to be made before the first Run(), which generates the media. Besides the
    // limited engine, the first case needs a 64-bit unit among the media, gen.du0001-1.0-core-64.
    plan.engine32BitOnly = true;
    plan.bitnessEvery = 2;
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* line;
    };
    // The first case keeps the usual product and fails on a unit of the media. The second names a
    // 64-bit product through a later "-i" and fails on the product itself, with a different
    // message.
    const Case cases[] = {
        {"a 64-bit DU",
         {},
         "64-bit deployment unit cannot be handled by 32-bit only velmora.  DU: gen.du0001-1.0-core-64"},
        {"a 64-bit product",
         {"-i", "gen.product-1.0-core-64"},
         "Can't load 64-bit product du with a 32-bit only engine."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const EngineRun run = Run(c.arguments);
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(3, run.exitCode) << run.Describe();
        EXPECT_TRUE(Contains(run.log, std::string(" E [0] ") + c.line)) << run.log;
        EXPECT_TRUE(Contains(run.log, "Engine 64-bit capable: false")) << run.log;
    }

    // No "dunit" folder on the media.
    folder.WriteFile("bare/keep", "");
    EngineRun run = engine.Run({"-engine", Media().engineFolder, "-bootstrapper", folder.Sub("bare"), "-l",
                                NewLogFolder(), "-i", ProductId});
    // The folder exists but holds just the file "keep", so the run gets as far as looking for
    // "dunit" below it and ends there.
    EXPECT_EQ(3, run.exitCode) << run.Describe();
    EXPECT_TRUE(Contains(run.log, "Dunit folder: " + folder.Sub("bare/dunit/") + " not found!")) << run.log;

    // An install cache in the media folder's place: its 64-bit DUs are not looked at.
    folder.WriteFile("cached/InstallData/InstallCache/gen.du0001-1.0-core-64/1.0/seed.xml", "");
    run = engine.Run({"-engine", Media().engineFolder, "-bootstrapper", folder.Sub("cached"), "-l",
                      NewLogFolder(), "-i", ProductId});
    // The code is 3 with and without a bitness refusal, so it proves little by itself. The two log
    // checks decide: the 64-bit unit is not mentioned, and the run goes on until it fails to find
    // the product.
    EXPECT_EQ(3, run.exitCode) << run.Describe();
    EXPECT_FALSE(Contains(run.log, "64-bit deployment unit")) << run.log;
    EXPECT_TRUE(Contains(run.log, "Product du dir could not be determined.  Exiting...")) << run.log;
}

/// The soft link a run's log names ("  Link path:   "), "" when none.
std::string LinkPathOf(const std::string& log)
{
    const std::string label = "  Link path:   ";
    const std::size_t at = log.find(label);
    // The path reaches from behind the label to the end of its line. If the log stopped before a
    // line break, the length would be huge and substr() would give the rest of the text.
    return at == std::string::npos ? std::string()
                                   : log.substr(at + label.size(), log.find('\n', at) - at - label.size());
}

/// The entries of the temporary folder that are runs' own folders ("velmora-" and six
/// letters or digits).
std::vector<std::string> RunFolders(const std::string& temporary)
{
    std::vector<std::string> names;
    Poco::File(temporary).list(names);
    std::vector<std::string> found;
    // A name qualifies by its start and its length: "velmora-" has 8 characters and six more make
    // 14. Calling rfind() with position 0 looks at the start alone.
    for (const std::string& name : names)
        if (name.rfind("velmora-", 0) == 0 && name.size() == 14)
            found.push_back(name);
    return found;
}

/// Media whose folder path is too long are reached through a soft link in the run's own
/// folder of the temporary folder, which lives as long as the run and goes with the link.
TEST_F(StartUp, ReachesMediaWithALongPathThroughASoftLink)
{
    // The 150 characters make the path of the media too long, and they have to be in place before
    // Run() generates the media there.
    mediaFolder = "media/" + std::string(150, 'm');
    // TMPDIR must be set in the test's own environment, since a string cannot be built from a null
    // pointer. The engine's run folder is expected below this same path.
    const std::string temporary = std::getenv("TMPDIR");
    const EngineRun run = Run();
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(0, run.exitCode) << run.Describe();
    const std::string link = LinkPathOf(run.log);
    EXPECT_EQ(0u, link.find(temporary + "/velmora-")) << link;
    // The separator and the 14 characters of the run's folder name make 15. With a temporary
    // folder "/tmp", 4 characters long, the folder of the link has to start at position 19.
    EXPECT_EQ(temporary.size() + 15, link.find("/QYX_setup.tmp/")) << link;
    // The product folder is logged through the link, not through the long path, which shows that
    // the later steps really use it. The link ends in a slash, so "dunit/" follows directly.
    for (const std::string& line :
         {"Product du dir = " + link + "dunit/" + ProductId + "/", std::string("  Deleted: true")})
        EXPECT_TRUE(Contains(run.log, line)) << line << "\n" << run.log;
    EXPECT_EQ(std::vector<std::string>{}, RunFolders(temporary));

    // A run that ends on a response file it cannot read lets the link go too.
    const EngineRun unreadable = Run({"-r", folder.Sub("missing.txt")});
    ASSERT_TRUE(unreadable.exited) << unreadable.Describe();
    EXPECT_EQ(3, unreadable.exitCode) << unreadable.Describe();
    // The link has to have been made in this run as well. Without this check, the deletion
    // expected below could not be tied to a link of its own.
    EXPECT_NE("", LinkPathOf(unreadable.log)) << unreadable.log;
    for (const std::string& line :
         {"#ResponseFileNotFound#" + folder.Sub("missing.txt"), std::string("  Deleted: true")})
        EXPECT_TRUE(Contains(unreadable.log, line)) << line << "\n" << unreadable.log;
    EXPECT_EQ(std::vector<std::string>{}, RunFolders(temporary));

    // No place for the link: the temporary folder's own path is too long.
    Poco::File(folder.Sub(std::string(150, 't'))).createDirectories();
    // This changes the environment the engine gets and not the test's own, so the variable read
    // above keeps its value. The folder was created first: the run has to fail on the length of
    // the path and not on a missing folder.
    engine.SetEnvironment("TMPDIR", folder.Sub(std::string(150, 't')));
    const EngineRun refused = Run();
    ASSERT_TRUE(refused.exited) << refused.Describe();
    // No usable link can be made, so the run ends with 1 and not with 3. It stops before the
    // product is looked up, and no run folder may stay behind in the long folder either.
    EXPECT_EQ(1, refused.exitCode) << refused.Describe();
    EXPECT_TRUE(Contains(refused.log, "#LaunchPathTooLong#")) << refused.log;
    EXPECT_FALSE(Contains(refused.log, "Product du dir")) << refused.log;
    EXPECT_EQ(std::vector<std::string>{}, RunFolders(folder.Sub(std::string(150, 't'))));
}

/// A product whose product sequence #1 shows the new-style dialog "Welcome", and a
/// hidden property "Secret" of its own.
class FirstSequence : public StartUp
{
  protected:
    // The plan is changed in the constructor, before a test body can ask for the media. A test
    // that needs another first sequence can still replace it before its first run.
    FirstSequence()
    {
        plan.productXml =
            R"(  <dialogDeclaration2 id="Welcome"><source name="ConsoleDialogs.so" type="sharedlib">)"
            R"(<execute entryPoint="ConsolePage"/></source></dialogDeclaration2>
  <properties><propertyDeclaration id="Secret" hidden="true"/></properties>
)";
        // Only the first sequence has content, yet the two empty ones are needed: a product with
        // fewer than three is refused with "Expecting three product sequences".
        plan.productSequences = {"<dialogRef2 id=\"Welcome\"/>", "", ""};
    }

    const std::wstring installiverseId = L"gen.installiverse";
};

TEST_F(FirstSequence, ShowsItsDialogs)
{
    // With "-q" the dialog is still gone through and logged, although this test puts no dialog
    // library into the UI binary folder.
    const EngineRun run = Run({"-q"});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(0, run.exitCode) << run.Describe();
    EXPECT_TRUE(Contains(run.log, "Showing dialog: Welcome <0, 0>")) << run.log;
}

TEST_F(FirstSequence, SkippingItsDialogsNeedsTheManifestOfTheInstallRoot)
{
    const std::string root = folder.Sub("root") + "/";
    const EngineRun run = Run({"-q", "-skipFirstSequenceDialogs", "InstallDir=" + root});
    ASSERT_TRUE(run.exited) << run.Describe();
    // A missing manifest under the given root ends with 1, unlike the unusable products and
    // response files above, which end with 3.
    EXPECT_EQ(1, run.exitCode) << run.Describe();
    EXPECT_TRUE(Contains(run.log,
                         " E [0] Flag -skipFirstProductSequence is specified but no manifest is found under "
                         "provided InstallDir.\n"))
        << run.log;
    EXPECT_TRUE(Contains(run.log, " E [0] InstallDir value: " + root + "\n")) << run.log;
    EXPECT_TRUE(Contains(run.log, "#InternalErrorExit.message#")) << run.log;
    EXPECT_FALSE(Contains(run.log, "Showing dialog:")) << run.log;
    // The refused run must not leave a transaction path recorded for the installiverse, or a later
    // run could take it for unfinished work.
    EXPECT_EQ(L"", SetupPathUtil::GetLastTransactionPath(installiverseId));
}

TEST_F(FirstSequence, SkippingItsDialogsLoadsThePropertiesCachedForTheInstallRoot)
{
    const std::string root = folder.Sub("root") + "/";
    {
        // The folder comes first, because opening a SQLite database can create the file but not
        // the folders above it.
        Poco::File(root + "InstallData").createDirectories();
        const boost::shared_ptr<IManifestDB> current =
            SqliteManifest::GetSqliteManifest(ToWideString(root) + L"InstallData/InstallManifest.sqlite",
                                              SqliteManifest::OpenOrCreate, installiverseId);
        // This property is the trace the test follows: its value exists nowhere else in the setup,
        // so finding it in the engine's log shows that the manifest of the root was read.
        current->AddDUProperty(
            ManifestDUProperty{L"setup.core.prime-4.0-core", L"DUCachingPolicy", L"removedubundles=all"});
    }
    // The block above has already given up its pointer. Closing the manifests here as well comes
    // before the engine, another process, opens the same database.
    CloseInstallManifests(ToWideString(root));

    // The root is settled before product sequence #2, so the run keeps it as the root of
    // its transaction (and forgets it again once the transaction is committed).
    const EngineRun run =
        Run({"-q", "-debug", "-skipFirstSequenceDialogs", "InstallDir=" + root, "_$IsRootDirFinalized=true"});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(0, run.exitCode) << run.Describe();
    const std::size_t cached = run.log.find("Cached properties:");
    ASSERT_NE(std::string::npos, cached) << run.log;
    // The search starts at the heading of the cached properties, so the same text logged earlier
    // for another reason would not count.
    EXPECT_NE(std::string::npos, run.log.find("removedubundles=all", cached)) << run.log;
    EXPECT_FALSE(Contains(run.log, "Showing dialog:")) << run.log;
    EXPECT_TRUE(Contains(run.log, "] Finalized Install root before second product sequence: " + root + "\n"))
        << run.log;
    // Skipping the dialogs must not skip the installation: the product has to be in the install
    // cache of the root.
    EXPECT_TRUE(Poco::File(root + "InstallData/InstallCache/gen.product-1.0-core-nu").exists());
    EXPECT_EQ(L"", SetupPathUtil::GetLastTransactionPath(installiverseId));
}

/// A visible run shows "Welcome" through the console dialogs; their input ends at once,
/// which cancels the sequence, and the run ends before it takes any lock.
TEST_F(FirstSequence, ACancelledSequenceEndsTheRunWithFourBeforeAnyLock)
{
    // This run is not silent, so the dialog needs its library, and the library has to lie in the
    // UI binary folder before the engine starts.
    const std::string uiBinaryFolder = Media().productFolder + "/actions/";
    Poco::File(uiBinaryFolder).createDirectories();
    Poco::File(std::string(VELMORA_CONSOLE_UI_DIR) + "/ConsoleDialogs.so").copyTo(uiBinaryFolder);
    testsupport::Watchdog watchdog;
    // Another process holds the lock of the installiverse during the whole run. That the engine
    // still ends by itself with 4 shows that the cancellation came before the lock was asked for.
    testsupport::LockHolderProcess other(MakeInstalliverseLockName(installiverseId));
    // If the other process did not get the lock, the rest of the test would prove nothing, so it
    // stops here.
    ASSERT_EQ("locked", other.Outcome());

    const EngineRun run = Run();
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(4, run.exitCode) << run.Describe();
    EXPECT_TRUE(Contains(run.out, "End of input: the dialog is cancelled.")) << run.out;
    EXPECT_TRUE(Contains(run.log, "Showing dialog: Welcome <0, 0>")) << run.log;
    // The log must not even mention the installiverse id, and no transaction path may be recorded:
    // the run stopped before both.
    EXPECT_FALSE(Contains(run.log, "installiverse id")) << run.log;
    EXPECT_EQ(L"", SetupPathUtil::GetLastTransactionPath(installiverseId));
    // The lock is released only after the checks of the run. Releasing it earlier would let a run
    // that waited for it pass.
    other.Release();
    EXPECT_EQ(0, other.Wait());
}

/// An engine started by a relaunch reads the properties its parent handed over, hidden
/// ones included.
TEST_F(FirstSequence, ARelaunchedEngineTakesTheHandedOverProperties)
{
    // Replaces the constructor's sequences before the first run. The dialog now depends on the
    // value of "Secret", so its appearance in the log tells from outside whether the hidden value
    // arrived.
    plan.productSequences = {
        "<productSequence><condition property=\"Secret\" value=\"s3cret-9f\"/><dialogRef2 id=\"Welcome\"/>"
        "</productSequence>",
        "", ""};
    // The handover has two halves: the encoded properties are offered through a descriptor, and
    // the environment variable below tells the engine the number of that descriptor.
    engine.HandOver(EncodeRelaunchProperties({{L"Secret", L"s3cret-9f"}}));
    engine.SetEnvironment(RelaunchPropertiesVariable, std::to_string(HandedOverDescriptor));
    const EngineRun run = Run({"-q", "-debug"});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(0, run.exitCode) << run.Describe();
    // The condition over the hidden value held, and the value was never written: the
    // one line holding its text is the dump of the seed's condition.
    EXPECT_TRUE(Contains(run.log, "Showing dialog: Welcome")) << run.log;
    const std::string dumped = "Condition.  property=Secret  value=s3cret-9f\n";
    const std::size_t first = run.log.find("s3cret-9f");
    ASSERT_NE(std::string::npos, first);
    // Checks that the first occurrence of the value is the one inside the condition dump. The
    // value starts 35 characters into that text, so a dump found at position 1000 needs the first
    // occurrence at 1035. If the dump is missing, its position is npos and the comparison fails.
    EXPECT_EQ(run.log.find(dumped), first - dumped.find("s3cret-9f")) << run.log;
    // No second occurrence may follow. The run uses "-debug", so this covers the more talkative
    // log as well.
    EXPECT_EQ(std::string::npos, run.log.find("s3cret-9f", first + 1)) << run.log;
    EXPECT_FALSE(Contains(run.out + run.err, "s3cret-9f")) << run.out << run.err;

    // Without the handed-over value the condition does not hold.
    engine.UnsetEnvironment(RelaunchPropertiesVariable);
    engine.StopHandingOver();
    // Another first installation: the first one's registry key goes, or the run would find
    // the installiverse installed in the first root.
    SetupPathUtil::DeleteRegistryKey(L"gen.installiverse");
    const EngineRun plain = Run({"-q", "InstallDir=" + folder.Sub("root2") + "/"});
    // The run without the value still succeeds; an unmet condition leaves out the dialog and is
    // not an error.
    EXPECT_EQ(0, plain.exitCode) << plain.Describe();
    EXPECT_FALSE(Contains(plain.log, "Showing dialog:")) << plain.log;
}

/// Says every volume is full.
class FullVolumes final : public IVolumeInfo
{
  public:
    bool GetAvailableBytes(const std::string&, std::int64_t& bytes, int& errorCode) override
    {
        // One byte less than the 5000000 the driver asks for, so the test sits right at the limit.
        // The call itself reports success, which makes the refusal come from the size and not from
        // a failed query.
        bytes = 4999999;
        errorCode = 0;
        return true;
    }
    bool IsOnFixedDrive(const std::string&) override
    {
        return true;
    }
    bool GetMountPoint(const std::string&, std::string& mountPoint) override
    {
        mountPoint = "/";
        return true;
    }
};

TEST(StartUpInProcess, EndsWithOneWhenTheLogFolderLacksSpace)
{
    // Both passes have to end with the same code and log lines; they differ in whether a message
    // box is shown.
    for (const bool silent : {false, true})
    {
        SCOPED_TRACE(silent ? "silent" : "shown");
        testsupport::TempFolder folder;
        // The replaced volume information and, below, the message box backend are global to the
        // process. The scoped objects put the former ones back at the end of each pass, so other
        // tests in this process are not affected.
        testsupport::ScopedOverride<boost::shared_ptr<IVolumeInfo>> volumes(
            SetVolumeInfo, boost::make_shared<FullVolumes>());
        const auto boxes = boost::make_shared<testsupport::ScriptedMessageBox>();
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IMessageBoxBackend>> backend(
            Platform::SetMessageBoxBackend, boxes);
        // An answer is prepared for the shown pass alone, as the silent one must not ask anything.
        if (!silent)
            boxes->Answer(Platform::IDOK);
        // The argument list keeps a pointer into this string, so it must stay alive and unchanged
        // until the driver has returned.
        const std::wstring logs = folder.WSub("logs");
        std::vector<const wchar_t*> argv{L"Velmora", L"-engine", L"/engine/", L"-bootstrapper",
                                         L"/media/", L"-l",      logs.c_str()};
        if (silent)
            argv.push_back(L"-q");
        // The list ends with a null pointer in the manner of a program's own arguments, and the
        // count leaves it out: the shown pass has 7 arguments and 8 entries, the silent one 8 and
        // 9.
        argv.push_back(nullptr);
        const int exitCode = RunDriver(static_cast<int>(argv.size()) - 1, argv.data(), DriverPhases());
        // The driver ran in this process, so the log is closed here before its file is read; the
        // next pass then opens its own in a new folder.
        InstallLog::close();
        EXPECT_EQ(1, exitCode);
        const std::string log = testsupport::ReadFile(folder.Sub("logs/velmora.log"));
        EXPECT_TRUE(Contains(log, " E [0] Not enough free space in the tmp directory"));
        EXPECT_TRUE(Contains(log, " E [0] The file system of the log folder " + folder.Sub("logs/") +
                                      " has less than 5000000 bytes free."))
            << log;
        const std::vector<Platform::MessageBoxRequest> shown = boxes->Shown();
        if (silent)
        {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        // Exactly one box is required before the first entry is used, since indexing an empty list
        // would be undefined.
        ASSERT_EQ(1u, shown.size());
        EXPECT_EQ(L"Error", shown[0].caption);
        EXPECT_EQ(L"Not enough disk space", shown[0].text);
        // The flags also carry bits for the buttons, so the icon bits are masked out before the
        // comparison.
        EXPECT_EQ(Platform::MB_ICONERROR, shown[0].flags & Platform::MB_ICONMASK);
    }
}

TEST_F(StartUp, ReadsTheResponseFileAndSetupIniAndEndsOnOnesItCannotUse)
{
    // This path serves as the value of settings that must be refused. It appears in no other
    // argument, so the check at the end of the loop can tell whether a refused value reached the
    // log.
    const std::string evil = folder.Sub("evil");
    folder.WriteFile("answers/engine.txt", "$ui.binary.dir=" + evil + "\n");
    // The usable file mixes a comment line, a plain line end and a carriage return with line feed,
    // and the run has to accept them all.
    folder.WriteFile("answers/good.txt", "### a comment\nSomeAnswer=42\r\n");
    struct Case
    {
        const char* name;
        std::string setupIni; ///< none when empty
        std::vector<std::string> extra;
        int exitCode;
        std::vector<std::string> lines;
    };
    // The codes separate two kinds of failure: a response file that cannot be read ends with 3,
    // one that sets an engine id with 2. The last case shows that "setup.ini" is held to the same
    // rule as a file given with "-r".
    const Case cases[] = {
        {"a missing response file",
         "",
         {"-r", folder.Sub("answers/missing.txt")},
         3,
         {"Using response file: " + folder.Sub("answers/missing.txt"),
          "#ResponseFileNotFound#" + folder.Sub("answers/missing.txt")}},
        {"a response file that is a folder",
         "",
         {"-r", folder.Sub("answers")},
         3,
         {"#ResponseFileNotFound#"}},
        {"a response file setting an engine id",
         "",
         {"-r", folder.Sub("answers/engine.txt")},
         2,
         {"Property \"$ui.binary.dir\" cannot be set from response file"}},
        {"a usable response file", "", {"-r", folder.Sub("answers/good.txt")}, 0, {"Using response file: "}},
        {"setup.ini setting an engine id",
         "$velmora$folder=" + evil + "\n",
         {},
         2,
         {"Property \"$velmora$folder\" cannot be set from response file \"" + Media().baseFolder +
          "/setup.ini\""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string setupIni = Media().baseFolder + "/setup.ini";
        // The cases share one media folder, so the "setup.ini" of an earlier case is removed
        // first. The result is ignored because in most passes there is no such file.
        std::remove(setupIni.c_str());
        // Binary mode writes the text as it stands, without changing line ends.
        if (!c.setupIni.empty())
            std::ofstream(setupIni, std::ios::binary) << c.setupIni;
        const EngineRun run = Run(c.extra);
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(c.exitCode, run.exitCode) << run.Describe();
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Contains(run.log, line)) << line << "\n" << run.log;
        // Every end of the run, a refusal included, goes back through the driver's frame.
        EXPECT_TRUE(Contains(run.log, "Exiting Windows wmain function")) << run.log;
        // A refusal names the property but not its value, and this is checked for the other cases
        // too.
        EXPECT_FALSE(Contains(run.log, evil)) << run.log;
    }
}

TEST_F(StartUp, TakesTheProductFromSetupIniWithoutAnOperation)
{
    plan.engineBinary = VELMORA_ENGINE_BINARY;
    // The command line below has no "-i", so this entry is the single source of the product id.
    // Its line ends in a carriage return and line feed, which must not become part of the id.
    std::ofstream(Media().baseFolder + "/setup.ini", std::ios::binary) << "PRODUCT=" << ProductId << "\r\n";
    const EngineRun run = engine.Run({"-engine", Media().engineFolder, "-bootstrapper", Media().baseFolder,
                                      "-l", NewLogFolder(), "InstallDir=" + folder.Sub("root") + "/"});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(0, run.exitCode) << run.Describe();
    EXPECT_TRUE(
        Contains(run.log, std::string("Product du dir = ") + Media().baseFolder + "/dunit/" + ProductId))
        << run.log;
}

/// An engine run from the engine copy of an install root reads no "setup.ini" there.
TEST_F(StartUp, IgnoresSetupIniWhenRunFromAnInstallRoot)
{
    // The files that follow build just enough of an installed root to be recognised as one: a
    // manifest, an install cache and an engine folder, with empty or minimal content.
    const std::string root = folder.Sub("root") + "/";
    folder.WriteFile("root/InstallData/InstallManifest.sqlite", "");
    folder.WriteFile("root/InstallData/InstallCache/keep", "");
    // A valid product entry, like the one the test before installs from. If it were read here, the
    // run would have a product to work on instead of ending as expected below.
    folder.WriteFile("root/setup.ini", std::string("PRODUCT=") + ProductId + "\n");
    // The engine is started from the copy in the root, so its version file and its English texts
    // are copied there from the generated media.
    for (const char* file : {"velmora.version", "uitext/velmora.lang_en.uitext.xml"})
        folder.WriteFile(std::string("root/InstallData/velmora/") + file,
                         testsupport::ReadFile(Media().engineFolder + file));
    const EngineRun run =
        engine.Run({"-engine", root + "InstallData/velmora/", "-bootstrapper", root, "-l", NewLogFolder()});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(3, run.exitCode) << run.Describe();
    EXPECT_TRUE(Contains(run.log, "Velmora launch has happened from existing INSTALLDIR")) << run.log;
    // The file must not be mentioned at all, not even as missing: the first test expects the line
    // "File \"setup.ini\" doesn't exist" from a run on media, and that line must be absent here
    // too.
    EXPECT_FALSE(Contains(run.log, "setup.ini")) << run.log;
    EXPECT_TRUE(Contains(run.log, " E [0] Future work: check if we need to finish a resume.  Exiting..."))
        << run.log;
}
} // namespace
