// Media the engine cannot use: a product seed that is missing or not XML, a DU seed cut
// short. Each run ends with its code and an Error line, never with an abort, and leaves
// nothing behind. And the media's launcher, wherever it is started from.
#include "support/platform/EndToEndCase.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::string> Strings;

std::string ErrorLines(const std::string& log)
{
    std::string errors;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
    {
        if (line.find(" E [") != std::string::npos)
            errors += line + "\n";
    }
    return errors;
}

struct BrokenMedia
{
    const char* name;
    const char* file; ///< relative to the media's "dunit/"
    /// What the file becomes: nullptr removes it (a folder with its content); a negative
    /// cut keeps that many bytes fewer of it.
    const char* content;
    int cut;
    std::set<int> exitCodes;
    const char* errorText;
};

TEST(EndToEndMedia, MediaItCannotUseEndTheRunWithAnErrorAndChangeNothing)
{
    testsupport::Watchdog watchdog(240);
    testsupport::EndToEndCase c(testsupport::SampleMediaFolder());
    const std::string productSeed = "sample.product-1.0-core-nu/product.seed.xml";
    const BrokenMedia rows[] = {
        {"product seed missing",
         productSeed.c_str(),
         nullptr,
         0,
         {3},
         "Product du dir could not be determined."},
        {"product seed not XML", productSeed.c_str(), "this is no seed\n", 0, {3}, "product.seed.xml"},
        {"product seed cut short", productSeed.c_str(), "", 200, {3}, "product.seed.xml"},
        // Found at start-up (3) or while the install states are worked out (1).
        {"DU seed cut short",
         "sample.core-1.0-core-nu/seed.xml",
         "",
         300,
         {1, 3},
         "No revisions found in installer for du: "},
        // A DU the product needs is not on the media (and no DU cache holds it).
        {"a DU's folder missing",
         "sample.core-1.0-core-nu",
         nullptr,
         0,
         {3},
         "The installation needs DUs that neither the media nor the DU cache hold: sample.core-1.0-core "
         "(install entry sample.product-1.0-core-nu)."},
    };
    int copies = 0;
    for (const BrokenMedia& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string media = c.CopyMedia("media-" + std::to_string(++copies));
        const std::string file = media + "dunit/" + row.file;
        if (row.content == nullptr)
            fs::remove_all(file);
        else if (row.cut > 0)
        {
            const std::string whole = testsupport::ReadFile(file);
            ASSERT_GT(whole.size(), static_cast<std::size_t>(row.cut));
            fs::resize_file(file, whole.size() - static_cast<std::size_t>(row.cut));
        }
        else
            c.Folder().WriteFile(file.substr(c.Folder().Path().size() + 1), row.content);
        const Strings registryBefore = testsupport::RegistryValues(c.Folder());

        const testsupport::EngineRun run = testsupport::InstallSample(c);
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(1u, row.exitCodes.count(run.exitCode)) << c.Explain(run);
        const std::string errors = ErrorLines(run.log);
        EXPECT_NE(std::string::npos, errors.find(row.errorText)) << row.errorText << c.Explain(run);
        EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(run);
        EXPECT_EQ("", testsupport::ListingChanges(registryBefore, testsupport::RegistryValues(c.Folder())));
    }
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// The media's launcher runs its media's engine from a soft link in another folder and
/// from a folder whose name ends in a line feed; media without an engine it can run end 3
/// with a line saying so, never with the shell's 127.
TEST(EndToEndMedia, TheLauncherFindsItsMediaFromWhereverItIsStarted)
{
    testsupport::Watchdog watchdog(240);
    struct Case
    {
        const char* name;
        /// The media's copy (its folder's name) and the launcher run, from that copy.
        const char* media;
        bool throughLink;
        bool withoutEngine;
        int exitCode;
    };
    const Case cases[] = {
        {"through a soft link in another folder", "media", true, false, 0},
        {"from a folder whose name ends in a line feed", "media\n", false, false, 0},
        {"from media without an engine", "media", false, true, 3},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::EndToEndCase c(testsupport::SampleMediaFolder());
        const std::string media = c.CopyMedia(row.media);
        std::string launcher = media + "setup";
        if (row.throughLink)
        {
            fs::create_directories(c.Folder().Sub("bin"));
            fs::create_symlink(launcher, c.Folder().Sub("bin/setup"));
            launcher = c.Folder().Sub("bin/setup");
        }
        if (row.withoutEngine)
        {
            fs::remove(media + "velmora");
            fs::create_directory(media + "velmora");
        }
        const testsupport::EngineRun run = c.RunLauncher(launcher, {"-q", "InstallDir=" + c.Root()});
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(row.exitCode, run.exitCode) << c.Explain(run);
        if (row.withoutEngine)
        {
            EXPECT_NE(std::string::npos,
                      run.err.find("these installation media hold no engine that can be run"))
                << c.Explain(run);
            EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(run);
        }
        else
            EXPECT_TRUE(fs::is_regular_file(c.Root() + "bin/sample-hello")) << c.Explain(run);
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}
} // namespace
