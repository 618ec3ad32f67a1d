/*
 * Checks that the sample media writer repeats itself for a given seed and that the plan's settings
 * show up in what lands on disk. Each test fills in a plan, has the media written below a
 * temporary folder of its own, and reads the XML and payload back through the folders the writer
 * returns. The tests share no state and can run in any order.
 */
#include "support/platform/MediaGenerator.h"

#include "support/platform/TempFolder.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace
{
TEST(MediaGenerator, SameSeedWritesSameBytes)
{
    testsupport::TempFolder temp;
    testsupport::MediaPlan plan;
    plan.seed = 42;
    const auto first = testsupport::WriteSampleMedia(temp.Sub("a"), plan);
    const auto second = testsupport::WriteSampleMedia(temp.Sub("b"), plan);
    // Must stop the test on a mismatch, because the loop indexes the second list by the first
    // one's size.
    ASSERT_EQ(first.dus.size(), second.dus.size());
    for (std::size_t i = 0; i < first.dus.size(); ++i)
    {
        EXPECT_EQ(testsupport::ReadFile(first.dus[i].folder + "/seed.xml"),
                  testsupport::ReadFile(second.dus[i].folder + "/seed.xml"));
        EXPECT_EQ(testsupport::ReadFile(first.dus[i].folder + "/assemblylist.xml"),
                  testsupport::ReadFile(second.dus[i].folder + "/assemblylist.xml"));
    }
    EXPECT_EQ(testsupport::ReadFile(first.productFolder + "/product.seed.xml"),
              testsupport::ReadFile(second.productFolder + "/product.seed.xml"));
}

TEST(MediaGenerator, WritesVariantsEdgesAndEveryFeature)
{
    testsupport::TempFolder temp;
    testsupport::MediaPlan plan;
    plan.dus = 8;
    plan.bitnessEvery = 4;
    plan.features = 11;
    plan.depth = 3;
    plan.requiredCycle = true;
    const auto media = testsupport::WriteSampleMedia(temp.Sub("m"), plan);
    EXPECT_EQ(10u, media.dus.size()); // DUs 3 and 7 come in two bitnesses
    // The two variants of a DU are neighbours in the list, so DU 3 fills entries 3 and 4 and every
    // later DU moves up: 8 DUs plus 2 extra variants make 10.
    EXPECT_EQ("gen.du0003-1.0-core-32", media.dus[3].resolvedId);
    EXPECT_EQ("gen.du0003-1.0-core-64", media.dus[4].resolvedId);
    // The cycle closes here: the first DU requires the last one, by an id without the bitness
    // suffix although DU 7 has two variants.
    EXPECT_EQ("gen.du0007-1.0-core", media.dus[0].requiredRefs.back());
    const std::string product = testsupport::ReadFile(media.productFolder + "/product.seed.xml");
    for (int f = 0; f < plan.features; ++f)
    {
        // The quotes are part of the search text, so an id cannot match inside a longer one;
        // feature 3 gives "feature0003" in quotes.
        char id[32];
        std::snprintf(id, sizeof id, "\"feature%04d\"", f);
        EXPECT_NE(std::string::npos, product.find(id)) << id;
    }
    // Ten characters keep just the stem, such as gen.du0003, so both bitness variants look for the
    // same text.
    for (const auto& du : media.dus)
        EXPECT_NE(std::string::npos, product.find(du.resolvedId.substr(0, 10))) << du.resolvedId;
}
} // namespace

// One plan is changed step by step, so each later stage keeps the settings made before it.
TEST(MediaGenerator, WritesPayloadFilesAndTheirCopyOnlyWhenAsked)
{
    testsupport::TempFolder temp;
    testsupport::MediaPlan plan;
    plan.dus = 2;
    plan.bitnessEvery = 0;
    plan.setupCore = true;
    const auto plain = testsupport::WriteSampleMedia(temp.Sub("plain"), plan);
    EXPECT_TRUE(testsupport::Snapshot(plain.dus[0].folder + "/payload").empty());

    plan.payloadFilesPerDu = 3;
    plan.payloadFileBytes = 100;
    const auto noLibrary = testsupport::WriteSampleMedia(temp.Sub("nolib"), plan);
    // Payload without a library to copy it: the files, but no action.
    EXPECT_EQ(testsupport::ReadFile(plain.dus[1].folder + "/seed.xml"),
              testsupport::ReadFile(noLibrary.dus[1].folder + "/seed.xml"));
    const std::vector<std::string> files = testsupport::Snapshot(noLibrary.dus[1].folder + "/payload");
    ASSERT_EQ(4u, files.size()); // the folder and its three files
    EXPECT_EQ("gen.du0001/", files[0]);
    const std::string content =
        testsupport::ReadFile(noLibrary.dus[1].folder + "/payload/gen.du0001/file2.bin");
    // The size counts the leading name line too: 21 bytes of name and newline leave 79 for the
    // rest.
    EXPECT_EQ(100u, content.size());
    EXPECT_EQ(0u, content.find("gen.du0001/file2.bin\n"));

    plan.actionLibrary = temp.WriteFile("plugins/VelmoraTestActions.so", "not a library");
    // With these two off, the copy and remove actions found below come from the payload and the
    // library.
    plan.actionsPerDu = 0;
    plan.donePropertyPerDu = false;
    const auto copying = testsupport::WriteSampleMedia(temp.Sub("copying"), plan);
    const std::string seed = testsupport::ReadFile(copying.dus[1].folder + "/seed.xml");
    for (const char* part : {"<action id=\"gen.du0001.copy\"/>", "<action id=\"gen.du0001.remove\"/>",
                             "entryPoint=\"CopyFiles\"", "default=\"[$du.dir]payload/gen.du0001\"",
                             "default=\"[setup.core.prime-4.0-core$InstallDir]\""})
        EXPECT_NE(std::string::npos, seed.find(part)) << part;
    EXPECT_EQ(std::string::npos, seed.find("gen.du0001.done"));
}
