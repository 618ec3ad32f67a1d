// A response file written by a run on the console and read back by a silent one: the
// same features installed, and a hidden value kept out of every file and log, also when
// a relaunch hands it to the installed engine and is killed on the way.
#include "support/platform/EndToEndCase.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/TempFolder.h"
#include "support/platform/TestData.h"
#include "support/platform/Watchdog.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using testsupport::EngineRun;

const char* const Secret = "abc-s3cret-7f";

bool Contains(const std::string& text, const std::string& fragment)
{
    return text.find(fragment) != std::string::npos;
}

/// Replaces the one occurrence of what in the file; false when it is not there once.
bool ReplaceOnce(const std::string& path, const std::string& what, const std::string& with)
{
    std::string text = testsupport::ReadFile(path);
    const std::size_t at = text.find(what);
    if (at == std::string::npos || text.find(what, at + 1) != std::string::npos)
        return false;
    text.replace(at, what.size(), with);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return true;
}

/// The files below root whose content holds the text.
std::vector<std::string> FilesHolding(const std::string& root, const std::string& text)
{
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    {
        if (entry.is_regular_file() && !entry.is_symlink() &&
            Contains(testsupport::ReadFile(entry.path()), text))
            found.push_back(entry.path().string());
    }
    return found;
}

TEST(EndToEndResponseFile, WrittenOnTheConsoleAndReadBackInstallsTheSameFeatures)
{
    testsupport::Watchdog watchdog(240);
    testsupport::EndToEndCase c(testsupport::SampleMediaFolder());
    // The features dialog also takes a hidden licence key.
    const std::string media = c.CopyMedia();
    const std::string seed = media + "dunit/" + testsupport::sample::ProductId + "/product.seed.xml";
    ASSERT_TRUE(ReplaceOnce(seed, "<properties>",
                            "<properties>\n    <propertyDeclaration id=\"LicenseKey\" hidden=\"true\"/>"));
    ASSERT_TRUE(
        ReplaceOnce(seed, "      <property id=\"InstallExtras\" optional=\"true\"/>\n    </writeProperties>",
                    "      <property id=\"InstallExtras\" optional=\"true\"/>\n"
                    "      <property id=\"LicenseKey\" optional=\"true\"/>\n    </writeProperties>"));
    const std::string responseFile = c.Folder().Sub("answers.txt");

    // Welcome, Features (the manual and the key), InstallFolder, Ready.
    c.Engine().SetInput("next\nInstallDocs=true\nsecret LicenseKey\n" + std::string(Secret) +
                        "\nnext\nInstallDir=" + c.Root() + "\nnext\nnext\n");
    const EngineRun written = c.Run({"-w", responseFile});
    ASSERT_TRUE(written.exited) << c.Explain(written);
    EXPECT_EQ(0, written.exitCode) << c.Explain(written);
    EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(written);
    const std::string answers = testsupport::ReadFile(responseFile);
    for (const std::string& line : std::vector<std::string>{
             "installdocs=true\n", "installdir=" + c.Root() + "\n", "licensekey=********\n", "features=docs"})
        EXPECT_TRUE(Contains(answers, line)) << line << "\n" << answers;
    EXPECT_FALSE(Contains(written.log + written.out + written.err, Secret)) << c.Explain(written);

    c.Engine().SetInput("");
    const EngineRun read = c.Run({"-r", responseFile});
    ASSERT_TRUE(read.exited) << c.Explain(read);
    EXPECT_EQ(0, read.exitCode) << c.Explain(read);
    EXPECT_TRUE(fs::is_regular_file(c.Root() + "docs/manual/manual.txt")) << c.Explain(read);
    EXPECT_TRUE(fs::is_regular_file(c.Root() + "bin/sample-hello")) << c.Explain(read);
    EXPECT_FALSE(fs::exists(c.Root() + "share/themes")) << c.Explain(read);
    EXPECT_FALSE(Contains(read.log + read.out + read.err, Secret)) << c.Explain(read);
    EXPECT_EQ(std::vector<std::string>{}, FilesHolding(c.Folder().Path(), Secret));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}
/// Many editors begin a UTF-8 file with a byte-order mark: the first line is read as
/// written all the same.
TEST(EndToEndResponseFile, AFileThatBeginsWithAByteOrderMarkIsReadAsWritten)
{
    testsupport::Watchdog watchdog(240);
    testsupport::EndToEndCase c(testsupport::SampleMediaFolder());
    const std::string responseFile =
        c.Folder().WriteFile("answers.txt", "\xEF\xBB\xBFInstallDocs=true\nInstallDir=" + c.Root() + "\n");

    const EngineRun read = c.Run({"-r", responseFile});
    ASSERT_TRUE(read.exited) << c.Explain(read);
    EXPECT_EQ(0, read.exitCode) << c.Explain(read);
    EXPECT_TRUE(fs::is_regular_file(c.Root() + "docs/manual/manual.txt")) << c.Explain(read);
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// What a user or an engine hands a run is read as it was written, each case installing
/// the sample with its docs (the choice the input made) into the folder it names, and
/// nothing beside: line ends of any editor, a line appended to a written response file, a
/// folder name holding backslashes, and the properties an older engine hands over when it
/// relaunches this one (a hand-over of that format, kept as a file).
TEST(EndToEndResponseFile, WhatAUserOrAnOlderEngineWroteIsReadAsWritten)
{
    testsupport::Watchdog watchdog(280);
    struct Case
    {
        const char* name;
        /// Answers the run's arguments for an install into `root`.
        std::function<std::vector<std::string>(testsupport::EndToEndCase& c, const std::string& root)>
            prepare;
        /// The root, relative to the case folder ("" for the case's root).
        std::string root;
    };
    const auto answers = [](testsupport::EndToEndCase& c, const std::string& text) {
        return std::vector<std::string>{"-r", c.Folder().WriteFile("answers.txt", text)};
    };
    const Case cases[] = {
        {"a carriage return before a carriage return and line feed",
         [&](testsupport::EndToEndCase& c, const std::string& root) {
             return answers(c, "InstallDocs=true\r\r\nInstallDir=" + root + "\r\r\n");
         },
         ""},
        {"carriage returns alone",
         [&](testsupport::EndToEndCase& c, const std::string& root) {
             return answers(c, "InstallDocs=true\rInstallDir=" + root + "\r");
         },
         ""},
        {"a line appended to the file a silent run wrote",
         [](testsupport::EndToEndCase& c, const std::string& root) {
             const std::string file = c.Folder().Sub("answers.txt");
             const EngineRun written = c.Run({"-q", "-w", file, "InstallDir=" + root, "InstallDocs=true"});
             EXPECT_EQ(0, written.exitCode) << c.Explain(written);
             EXPECT_EQ('\n', testsupport::ReadFile(file).back());
             std::ofstream(file, std::ios::binary | std::ios::app) << "InstallDir=" << root << "\n";
             return std::vector<std::string>{"-r", file};
         },
         ""},
        // "\" is no separator in a Linux file name: the folder is "x\..\..\y" inside "in".
        {"a folder name holding backslashes",
         [&](testsupport::EndToEndCase& c, const std::string& root) {
             return answers(c, "InstallDocs=true\nInstallDir=" + root + "\n");
         },
         "in/x\\..\\..\\y/"},
        {"an older engine's relaunch hand-over",
         [](testsupport::EndToEndCase& c, const std::string& root) {
             c.Engine().HandOver(testsupport::ReadFile(
                 testsupport::TestDataFolder("RelaunchProperties", "format-0") + "/handover.bin"));
             c.Engine().SetEnvironment("VELMORA_RELAUNCH_PROPERTIES", "3");
             return std::vector<std::string>{"-q", "InstallDir=" + root};
         },
         ""},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::EndToEndCase c(testsupport::SampleMediaFolder());
        const std::string root = row.root.empty() ? c.Root() : c.Folder().Sub(row.root);
        const EngineRun run = c.Run(row.prepare(c, root));
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(0, run.exitCode) << c.Explain(run);
        EXPECT_TRUE(fs::is_regular_file(root + "docs/manual/manual.txt")) << c.Explain(run);
        EXPECT_TRUE(fs::is_regular_file(root + "bin/sample-hello")) << c.Explain(run);
        EXPECT_FALSE(fs::exists(c.Folder().Sub("y"))) << c.Explain(run);
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

/// The last file step a -debug run listed before the line that holds the text; 0 when none.
int LastFileStepBefore(const std::string& log, const std::string& text)
{
    const std::size_t end = log.find(text);
    int last = 0;
    const std::string marker = "File step ";
    for (std::size_t at = log.find(marker); at != std::string::npos && at < end;
         at = log.find(marker, at + 1))
        last = std::atoi(log.c_str() + at + marker.size());
    return last;
}

/// A maintenance from the media hands its properties, a hidden value among them, to the
/// root's installed engine. Killed at each file step of that hand-over, the run leaves the
/// value in no file: the properties travel in a file no path names.
TEST(EndToEndResponseFile, AKillAtEachStepOfTheRelaunchsHandOverLeavesTheHiddenValueInNoFile)
{
    testsupport::Watchdog watchdog(240);
    testsupport::EndToEndCase c(testsupport::SampleMediaFolder());
    const std::string seed = c.CopyMedia() + "dunit/" + testsupport::sample::ProductId + "/product.seed.xml";
    ASSERT_TRUE(ReplaceOnce(seed, "<properties>",
                            "<properties>\n    <propertyDeclaration id=\"LicenseKey\" hidden=\"true\"/>"));
    ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
    const std::vector<std::string> maintenance{"-q", "InstallDocs=true", "LicenseKey=" + std::string(Secret)};

    // The steps the relaunching engine makes after its last logged one (it closes its log
    // for the installed engine): the hand-over's.
    c.Engine().SetEnvironment("VELMORA_TEST_STOP_AT_FILE_STEP", "0");
    std::vector<std::string> listing = maintenance;
    listing.push_back("-debug");
    const EngineRun listed = c.Run(listing);
    ASSERT_EQ(0, listed.exitCode) << c.Explain(listed);
    const int lastLogged = LastFileStepBefore(listed.log, "Relaunching Velmora: ");
    ASSERT_GT(lastLogged, 0) << c.Explain(listed);
    EXPECT_EQ(std::vector<std::string>{}, FilesHolding(c.Folder().Path(), Secret));

    for (const int step : {lastLogged + 1, lastLogged + 2})
    {
        SCOPED_TRACE(step);
        c.Engine().SetEnvironment("VELMORA_TEST_STOP_AT_FILE_STEP", std::to_string(step));
        const EngineRun killed = c.Run(maintenance);
        // The relaunching engine itself was killed (not its child, which it would outlive).
        ASSERT_FALSE(killed.exited) << c.Explain(killed);
        EXPECT_EQ(9, killed.signal) << c.Explain(killed);
        EXPECT_EQ(std::vector<std::string>{}, FilesHolding(c.Folder().Path(), Secret));
    }
    c.Engine().UnsetEnvironment("VELMORA_TEST_STOP_AT_FILE_STEP");
    const EngineRun next = c.Run(maintenance);
    EXPECT_EQ(0, next.exitCode) << c.Explain(next);
    EXPECT_TRUE(fs::is_regular_file(c.Root() + "docs/manual/manual.txt")) << c.Explain(next);
    EXPECT_EQ(std::vector<std::string>{}, FilesHolding(c.Folder().Path(), Secret));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}
} // namespace
