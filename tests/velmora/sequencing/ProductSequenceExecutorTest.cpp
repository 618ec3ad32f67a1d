#include "velmora/sequencing/ProductSequenceExecutor.h"

#include "ProductSequenceFixtures.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <string>

namespace
{
using namespace productsequencefixtures;

TEST(ProductSequenceExecutor, FormatsCoordinatesAsIndicesInAngleBrackets)
{
    const Element root = Sequence({});
    const auto rootCoordinates = boost::make_shared<SeedElementCoordinates>(root);
    const auto deep = rootCoordinates->GetChild(2, root)->GetChild(1, root);
    EXPECT_EQ(L"<0>", ProductSequenceExecutor::FormatCoordinatesText(rootCoordinates));
    EXPECT_EQ(L"<0, 2, 1>", ProductSequenceExecutor::FormatCoordinatesText(deep));
    EXPECT_EQ(L"<>",
              ProductSequenceExecutor::FormatCoordinatesText(boost::make_shared<SeedElementCoordinates>()));
}
} // namespace
