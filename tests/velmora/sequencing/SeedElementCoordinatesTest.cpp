/*
 * Checks the positions that name an element in a nested seed: a list of indices paired with the
 * chain of elements from the root down. Positions are built by starting at a root, which has index
 * 0, and calling GetChild, and GetParent undoes one such step. FormatCoordinates turns the indices
 * into text such as "0-2-0", and ParseCoordinates reads that text back as plain integers, without
 * the elements.
 */
#include "velmora/sequencing/SeedElementCoordinates.h"

#include "InstallModelImpl/PropertyElement.h"
#include "setuplib/DUID.h"
#include "support/platform/AssertDeath.h"
#include "velmora/sequencing/SequenceExecutor.h"

#include <Poco/Exception.h>
#include <boost/make_shared.hpp>
#include <cwchar>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace
{
// Makes a new element on each call. The tests compare shared pointers, which are equal when they
// point to the same object, so two calls with the same id would not compare equal.
boost::shared_ptr<InstallModel::ISeedElement> Element(const wchar_t* id)
{
    return boost::shared_ptr<InstallModel::ISeedElement>(new InstallModel::PropertyElement(
        boost::shared_ptr<RevisionedID>(new RevisionedID(L"app-1.0-core-nu,1.0")),
        InstallModel::WStringPtr(new std::wstring(id)), InstallModel::WStringPtr(new std::wstring(L"v"))));
}

TEST(SeedElementCoordinates, FormatsTheRootAsZeroAndEmptyCoordinatesAsNothing)
{
    const auto root = Element(L"root");
    EXPECT_EQ(L"0", FormatCoordinates(boost::make_shared<SeedElementCoordinates>(root)));
    EXPECT_EQ(L"", FormatCoordinates(boost::make_shared<SeedElementCoordinates>()));
    // The root contributes the leading 0, then GetChild appends 2 and 0, which gives 0-2-0. The
    // elements play no part in the text.
    const auto deep = SeedElementCoordinates(root).GetChild(2, Element(L"a"))->GetChild(0, Element(L"b"));
    EXPECT_EQ(L"0-2-0", FormatCoordinates(deep));
    EXPECT_EQ(L"0, 2, 0", JoinCoordinateIndices(deep, L", "));
}

// Empty pieces are dropped and not read as 0: "0--3" gives 0 and 3, and "-0-3-" gives the same
// two. A piece that is not a number throws.
TEST(SeedElementCoordinates, ParsesResumePositionsSkippingEmptyPieces)
{
    const struct
    {
        const wchar_t* text;
        std::vector<int> indices;
    } cases[] = {
        {L"0-12-3", {0, 12, 3}}, {L"", {}}, {L"0--3", {0, 3}}, {L"-0-3-", {0, 3}}, {L"0", {0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "text: " << std::string(c.text, c.text + std::wcslen(c.text)));
        EXPECT_EQ(c.indices, ParseCoordinates(c.text));
    }
    EXPECT_THROW(ParseCoordinates(L"0-x"), Poco::SyntaxException);
}

TEST(SeedElementCoordinates, FormattingThenParsingGivesTheIndicesBack)
{
    const auto root = Element(L"root");
    auto coordinates = boost::make_shared<SeedElementCoordinates>(root);
    // The path grows to 0-3-0-17-1, which covers an inner zero that must not be lost and an index
    // of two digits.
    for (unsigned index : {3u, 0u, 17u, 1u})
    {
        coordinates = coordinates->GetChild(index, Element(L"child"));
        const std::vector<int> parsed = ParseCoordinates(FormatCoordinates(coordinates));
        // Stops the test on a size mismatch, because the loop below indexes both sides by the same
        // i.
        ASSERT_EQ(coordinates->Size(), parsed.size());
        for (std::size_t i = 0; i < parsed.size(); ++i)
            EXPECT_EQ(static_cast<int>(coordinates->IndexAt(i)), parsed[i]);
    }
}

TEST(SeedElementCoordinates, ChildThenParentGivesTheStartingCoordinatesAndLeavesThemUnchanged)
{
    const auto root = Element(L"root");
    const auto a = Element(L"a");
    // GetChild returns a new object, so start can be a const copy that the later calls have to
    // leave as it is.
    const SeedElementCoordinates start = *SeedElementCoordinates(root).GetChild(1, a);
    const auto child = start.GetChild(4, Element(L"b"));

    EXPECT_EQ(3u, child->Size());
    EXPECT_EQ(2u, start.Size());
    EXPECT_EQ(start, *child->GetParent());
    EXPECT_EQ(a, child->GetElementAt(1));
    EXPECT_EQ(root, child->GetElementAt(0));
    EXPECT_EQ(a, start.GetCurrentElement());

    // The parent of a root is an empty position with a null current element. That is still a valid
    // object; taking the parent once more is what fails, as the death test shows.
    const auto empty = SeedElementCoordinates(root).GetParent();
    EXPECT_EQ(0u, empty->Size());
    EXPECT_FALSE(empty->GetCurrentElement());
    // start holds two levels, so 0 and 1 are its valid positions and 2 is the first one past the
    // end.
    EXPECT_THROW(start.GetElementAt(2), std::out_of_range);
    EXPECT_THROW(start.IndexAt(2), std::out_of_range);
}

TEST(SeedElementCoordinatesDeathTest, MismatchedListsAndTheParentOfNothingFailAssertions)
{
    // Two indices against one element. The lists must have equal length, since one position looks
    // up both.
    EXPECT_VELMORA_ASSERT(SeedElementCoordinates({0, 1}, {Element(L"root")}),
                          "indices\\.size \\(\\) == elementChain\\.size\\(\\)\\)");
    EXPECT_VELMORA_ASSERT(SeedElementCoordinates().GetParent(), "indices\\.size \\(\\) > 0\\)");
}
} // namespace
