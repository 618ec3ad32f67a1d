// The sample media as a user meets them: scripts/run-sample.sh run on the media this
// build assembled, in a temporary folder of the test's own.
#include "support/platform/EngineRunner.h"
#include "support/platform/InstallRootSnapshot.h"
#include "support/platform/TempFolder.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
/// What run-sample.sh printed after the run, and the run itself.
struct SampleRun
{
    testsupport::EngineRun run;
    std::string root;
    std::string log;
    std::string printedExitCode;
};

/// The text after "<label>: " on a line of the output; "" when no line has it.
std::string Printed(const std::string& out, const std::string& label)
{
    std::smatch match;
    return std::regex_search(out, match, std::regex("(^|\n)" + label + ": ([^\n]*)")) ? match[2].str()
                                                                                      : std::string();
}

/// The log's lines at Error level ("<date> <time> E [thread] text").
std::string ErrorLines(const std::string& log)
{
    std::string errors;
    const std::regex error("^\\S+ \\S+ E \\[");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (std::regex_search(line, error))
            errors += line + "\n";
    return errors;
}

class SampleMediaTest : public testing::Test
{
  protected:
    /// Runs the script with these arguments and what the user types.
    SampleRun RunSample(const std::vector<std::string>& arguments, const std::string& input = "")
    {
        testsupport::EngineRunner script(folder, std::string(VELMORA_SOURCE_DIR) + "/scripts/run-sample.sh");
        script.SetEnvironment("VELMORA_SAMPLE_MEDIA", VELMORA_SAMPLE_MEDIA_DIR);
        script.SetInput(input);
        script.SetTimeout(std::chrono::seconds(120));
        SampleRun sample;
        sample.run = script.Run(arguments);
        sample.root = Printed(sample.run.out, "Installed into");
        sample.log = Printed(sample.run.out, "Log");
        sample.printedExitCode = Printed(sample.run.out, "Exit code");
        return sample;
    }

    testsupport::TempFolder folder;
};

/// The README's first set-up command as it stands: a silent install of the default
/// features into a new folder under TMPDIR, whose paths it prints.
TEST_F(SampleMediaTest, TheFirstCommandInstallsTheDefaultFeaturesSilently)
{
    const SampleRun sample = RunSample({});

    ASSERT_EQ(0, sample.run.exitCode) << sample.run.Describe() << "\n" << sample.run.out << sample.run.err;
    EXPECT_EQ("0", sample.printedExitCode);
    ASSERT_EQ(0u, sample.root.rfind(folder.Path() + "/", 0)) << sample.run.out;
    ASSERT_TRUE(std::filesystem::is_directory(sample.root)) << sample.run.out;
    ASSERT_TRUE(std::filesystem::is_regular_file(sample.log)) << sample.run.out;

    // The payload of every DU of the hidden feature "core", and nothing of the others.
    const std::string media = std::string(VELMORA_SAMPLE_MEDIA_DIR) + "/dunit/";
    EXPECT_EQ(testsupport::ReadFile(media + "sample.core-1.0-core-nu/payload/sample-hello"),
              testsupport::ReadFile(sample.root + "bin/sample-hello"));
    EXPECT_EQ(testsupport::ReadFile(media + "sample.common-1.0-core-nu/payload/sample/greeting.txt"),
              testsupport::ReadFile(sample.root + "share/sample/greeting.txt"));
    EXPECT_FALSE(std::filesystem::exists(sample.root + "docs"));
    EXPECT_FALSE(std::filesystem::exists(sample.root + "share/themes"));
    EXPECT_EQ("ok", testsupport::IntegrityCheck(sample.root + "InstallData/InstallManifest.sqlite"));

    // All three product sequences were checked, the DU variants agree, nothing failed.
    const std::string log = testsupport::ReadFile(sample.log);
    EXPECT_NE(std::string::npos, log.find("Successfully detected product DU dir at: ")) << sample.log;
    EXPECT_EQ(3u, testsupport::Count(log, "*** CHECKING PRODUCT SEQUENCE ***")) << sample.log;
    EXPECT_EQ(1u, testsupport::Count(log, "Checking 32-bit vs 64-bit DUs...")) << sample.log;
    EXPECT_EQ(0u, testsupport::Count(log, "32-bit vs 64-bit DU mismatches found.")) << sample.log;
    EXPECT_EQ("", ErrorLines(log));
}

/// The console dialogs of product sequences #1 and #2 on a pipe: the German texts
/// chosen in the first dialog, the manual added in the second, then next to the end.
TEST_F(SampleMediaTest, AConsoleRunInGermanInstallsTheChosenFeature)
{
    const SampleRun sample =
        RunSample({"--"}, "SetupUILanguage=de\nnext\nInstallDocs=true\nnext\nnext\nnext\n");

    ASSERT_EQ(0, sample.run.exitCode) << sample.run.Describe() << "\n" << sample.run.out << sample.run.err;
    EXPECT_NE(std::string::npos, sample.run.out.find("Bereit zur Installation")) << sample.run.out;
    EXPECT_EQ(testsupport::ReadFile(std::string(VELMORA_SAMPLE_MEDIA_DIR) +
                                    "/dunit/sample.docs-1.0-core-nu/payload/manual/manual.txt"),
              testsupport::ReadFile(sample.root + "docs/manual/manual.txt"));
    EXPECT_TRUE(std::filesystem::exists(sample.root + "bin/sample-hello"));
    EXPECT_FALSE(std::filesystem::exists(sample.root + "share/themes"));
    EXPECT_EQ("", ErrorLines(testsupport::ReadFile(sample.log)));
}

/// Product sequences #1 and #2 on the console dialogs, the user typing through a pipe: the
/// German texts chosen in the first dialog, the manual added; -w writes the choices and
/// ends the run before anything is installed.
TEST_F(SampleMediaTest, AConsoleRunInGermanWritesTheChosenFeaturesToAResponseFile)
{
    const std::string responseFile = folder.Sub("sample.rsp");
    const SampleRun sample = RunSample({"--", "-w", responseFile},
                                       "SetupUILanguage=de\nnext\nInstallDocs=true\nnext\nnext\nnext\n");

    ASSERT_EQ(0, sample.run.exitCode) << sample.run.Describe() << "\n" << sample.run.out << sample.run.err;
    EXPECT_EQ("0", sample.printedExitCode);
    EXPECT_NE(std::string::npos, sample.run.out.find("== Features ==\nFunktionen\n")) << sample.run.out;
    EXPECT_NE(std::string::npos, sample.run.out.find("Bereit zur Installation")) << sample.run.out;

    const std::string written = testsupport::ReadFile(responseFile);
    EXPECT_NE(std::string::npos, written.find("\ninstalldocs=true\n")) << written;
    EXPECT_NE(std::string::npos, written.find("setupuilanguage=de\n")) << written;
    EXPECT_NE(std::string::npos, written.find("\nfeatures=docs")) << written;
    EXPECT_FALSE(std::filesystem::exists(sample.root + "InstallManifest.sqlite"));

    // The run found the product on the media and checked both product sequences it ran.
    const std::string log = testsupport::ReadFile(sample.log);
    EXPECT_NE(std::string::npos, log.find("Successfully detected product DU dir at: ")) << sample.log;
    EXPECT_NE(std::string::npos, log.find("Response file written.")) << sample.log;
    EXPECT_EQ("", ErrorLines(log));
}

/// A run that fails names its log and its exit code, but no install folder: there is none.
TEST_F(SampleMediaTest, AFailedRunPrintsItsLogButNoInstallFolder)
{
    // An option the engine does not know: the run ends 2, after its log is written.
    const SampleRun sample = RunSample({"--", "-q", "-zzz"});

    EXPECT_EQ(2, sample.run.exitCode) << sample.run.Describe() << "\n" << sample.run.out << sample.run.err;
    EXPECT_EQ("2", sample.printedExitCode);
    EXPECT_EQ(std::string::npos, sample.run.out.find("Installed into")) << sample.run.out;
    EXPECT_TRUE(std::filesystem::is_regular_file(sample.log)) << sample.run.out;
}
} // namespace
