// Runs that end before they change anything: the usage listing, bad options and response
// files, through the real engine on the sample media.
#include "support/platform/EndToEndCase.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::string> Strings;

TEST(EndToEndCommandLine, AnUnknownOptionEndsWithTwoAndTheUsageListing)
{
    testsupport::Watchdog watchdog(120);
    testsupport::EndToEndCase c(testsupport::SampleMediaFolder());
    const testsupport::EngineRun run = c.Run({"-zzz"});
    ASSERT_TRUE(run.exited) << c.Explain(run);
    EXPECT_EQ(2, run.exitCode) << c.Explain(run);

    const Strings texts = testsupport::LogTexts(run.log);
    const auto usage = std::find(texts.begin(), texts.end(), "Usage:");
    ASSERT_NE(texts.end(), usage) << c.Explain(run);
    const Strings options{"-engine Full path to Velmora folder 1",
                          "-bootstrapper Full path to setup bootstrapper folder 1",
                          "-l Log File 1",
                          "-r Read Response File 1",
                          "-w Write Response File 1",
                          "-i Install or Modify Product 1",
                          "-u Uninstall Product 1",
                          "-repair Repair Product 1",
                          "-resume Resume suspended install transaction 1",
                          "-skipFirstSequenceDialogs Skip first product sequence 0",
                          "-q Run install in silent mode. 0",
                          "-debug Increase log level - log extra info and hidden properties.  0",
                          "-debugflags Pass debugging flags to the engine 1"};
    ASSERT_GE(static_cast<std::size_t>(texts.end() - usage), options.size() + 1) << c.Explain(run);
    EXPECT_EQ(options, Strings(usage + 1, usage + 1 + static_cast<std::ptrdiff_t>(options.size())))
        << c.Explain(run);
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// Without a log folder the refusal and the listing reach standard error alone. A script
/// reading it finds the log's lines; a person at a terminal reads the message as one
/// sentence, without the lines a message box leaves in the log, and then the listing.
TEST(EndToEndCommandLine, OnATerminalTheReasonReadsAsAMessageBeforeTheListing)
{
    testsupport::Watchdog watchdog(120);
    testsupport::EndToEndCase c(testsupport::SampleMediaFolder());
    const std::string listing = "Usage:\n-engine Full path to Velmora folder 1\n";
    const struct
    {
        bool terminal;
        std::string reason;
    } rows[] = {
        {false, "MessageDialog title:   Invalid command-line argument\nMessageDialog message: zzz\n"},
        {true, "Invalid command-line argument: zzz\n"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.terminal ? "on a terminal" : "into a pipe");
        c.Engine().SetErrorOnTerminal(row.terminal);
        const testsupport::EngineRun run = c.Engine().Run({"-zzz"});
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(2, run.exitCode) << c.Explain(run);
        EXPECT_EQ(0u, run.err.find(row.reason + listing)) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("\n-debugflags Pass debugging flags to the engine 1\n"))
            << run.err;
    }
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// A bad run against an installed sample: the exit code and an Error line, and nothing
/// changed under the root, in the registry or beside the case folder.
struct BadInput
{
    const char* name;
    Strings arguments; ///< after -l; "<root>" and "<case>" stand for those folders
    int exitCode;
    const char* errorText; ///< a fragment of an Error line
};

std::string Expand(std::string text, const testsupport::EndToEndCase& c)
{
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"<root>", c.Root()},
                                      std::pair<std::string, std::string>{"<case>", c.Root() + "../"}})
    {
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), value);
    }
    return text;
}

bool HasErrorLine(const std::string& log, const std::string& fragment)
{
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
    {
        if (line.find(" E [") != std::string::npos && line.find(fragment) != std::string::npos)
            return true;
    }
    return false;
}

TEST(EndToEndCommandLine, BadInputEndsWithItsCodeAndChangesNothing)
{
    testsupport::Watchdog watchdog(240);
    testsupport::EndToEndCase c(testsupport::SampleMediaFolder());
    const testsupport::EngineRun install = testsupport::InstallSample(c);
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);

    const BadInput rows[] = {
        {"unknown option", {"-q", "-zzz"}, 2, "MessageDialog message: zzz"},
        {"option without its value", {"-q", "-i"}, 2, "MessageDialog message: i"},
        {"engine property",
         {"-q", "$ui.binary.dir=/x"},
         2,
         "Property \"$ui.binary.dir\" cannot be set from the command line"},
        {"response file missing", {"-r", "<case>missing.txt"}, 3, "The response file cannot be read: "},
        {"two operations",
         {"-q", "-u", testsupport::sample::ProductId, "-repair", testsupport::sample::ProductId},
         2,
         "Give at most one of the options -i, -u, -repair and -resume."},
    };
    const Strings rootBefore = testsupport::FileListing(c.Root());
    const Strings registryBefore = testsupport::RegistryValues(c.Folder());
    for (const BadInput& row : rows)
    {
        SCOPED_TRACE(row.name);
        Strings arguments;
        for (const std::string& argument : row.arguments)
            arguments.push_back(Expand(argument, c));
        const testsupport::EngineRun run = c.Run(arguments);
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(row.exitCode, run.exitCode) << c.Explain(run);
        EXPECT_TRUE(HasErrorLine(run.log, row.errorText)) << row.errorText << c.Explain(run);
        EXPECT_EQ(rootBefore, testsupport::FileListing(c.Root()));
        EXPECT_EQ(registryBefore, testsupport::RegistryValues(c.Folder()));
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}
/// A silent run whose install folder dialog is left empty: the sample's generic message
/// dialog tells why on standard error, and the run, refused as unusable input (nobody
/// cancelled it), leaves nothing.
TEST(EndToEndCommandLine, AnEmptyInstallFolderIsRefusedThroughTheGenericMessageDialog)
{
    testsupport::Watchdog watchdog(120);
    testsupport::EndToEndCase c(testsupport::SampleMediaFolder());
    const testsupport::EngineRun run = c.Run({"-q", "InstallDir="});
    ASSERT_TRUE(run.exited) << c.Explain(run);
    EXPECT_EQ(3, run.exitCode) << c.Explain(run);
    EXPECT_NE(
        std::string::npos,
        run.err.find("Some entries are not valid. Correct them to go on.\nFill in every required field.\n"))
        << c.Explain(run);
    EXPECT_EQ(std::string::npos, run.log.find("For generic message dialog, no layout found"))
        << c.Explain(run);
    EXPECT_TRUE(HasErrorLine(run.log, "Write properties did not pass validation.  Exiting."))
        << c.Explain(run);
    EXPECT_TRUE(HasErrorLine(run.log, "stopped at a dialog of this silent run")) << c.Explain(run);
    EXPECT_EQ("", c.ChangesBesideTheCase());
}
} // namespace
