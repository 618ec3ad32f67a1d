// The walk over a DU root sequence's leaves and the order of positions in it.
#include "velmora/sequencing/DUSequenceWalk.h"

#include "DUSequenceFixtures.h"
#include "setuplib/StringConversion.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "velmora/sequencing/SeedElementCoordinates.h"
#include "velmora/sequencing/SequenceExecutor.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using dusequencefixtures::At;
using dusequencefixtures::Node;
using testsupport::LogCapture;

TEST(DUSequenceWalk, ComparesPositionsInRunOrder)
{
    // A case is true when the position comes strictly after the recorded one. The first differing
    // index decides, so {0, 0, 5} is before {0, 1} despite its length. With no difference the
    // longer one is later: {0, 1, 0} follows {0, 1}, and even {0} follows the empty record.
    const struct
    {
        std::vector<unsigned> position;
        std::vector<int> recorded;
        bool after;
    } cases[] = {
        {{0, 1, 0}, {0, 1}, true},  {{0, 1}, {0, 1}, false}, {{0, 0, 5}, {0, 1}, false},
        {{0, 2}, {0, 1, 3}, true},  {{0}, {}, true},         {{}, {}, false},
        {{0, 1}, {0, 1, 0}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(ToUtf8String(FormatCoordinates(At(c.position))));
        EXPECT_EQ(c.after, DUSequenceWalk::IsCoordinateAfter(At(c.position), c.recorded));
    }
}

TEST(DUSequenceWalk, EndsTheWalkAtAParentThatHoldsNoChildren)
{
    LogCapture log;
    const auto property = Node::Property(L"P", L"1").Make();
    // The property stands as its own parent here: a leaf at the top, with a position made by hand
    // below it that no real walk would reach.
    const auto position = boost::make_shared<SeedElementCoordinates>(property)->GetChild(0, property);

    EXPECT_EQ(0u, DUSequenceWalk::GetNextLeaf(position)->Size());
    EXPECT_TRUE(log.Contains(
        InstallLog::ErrorLevel,
        L"GetNextActionableSequenceElement: expecting root or result sequence element as parent."));
}

// Starting from a leaf is a failed assertion, unlike the logged error and empty position that end
// a walk already under way.
TEST(DUSequenceWalkDeathTest, RefusesToStartBelowALeaf)
{
    const auto property = Node::Property(L"P", L"1").Make();
    EXPECT_VELMORA_ASSERT(
        DUSequenceWalk::GetFirstNonSequenceDescendant(boost::make_shared<SeedElementCoordinates>(property)),
        "false\\)");
}
} // namespace
