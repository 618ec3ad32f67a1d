#include "support/MediaGenerator.h"

#include "support/TempFolder.h"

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
    EXPECT_EQ("gen.du0003-1.0-core-32", media.dus[3].resolvedId);
    EXPECT_EQ("gen.du0003-1.0-core-64", media.dus[4].resolvedId);
    EXPECT_EQ("gen.du0007-1.0-core", media.dus[0].requiredRefs.back());
    const std::string product = testsupport::ReadFile(media.productFolder + "/product.seed.xml");
    for (int f = 0; f < plan.features; ++f)
    {
        char id[32];
        std::snprintf(id, sizeof id, "\"feature%04d\"", f);
        EXPECT_NE(std::string::npos, product.find(id)) << id;
    }
    for (const auto& du : media.dus)
        EXPECT_NE(std::string::npos, product.find(du.resolvedId.substr(0, 10))) << du.resolvedId;
}
} // namespace
