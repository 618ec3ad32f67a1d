// The table of a dependency graph's vertices by reference, held to what a plain map from
// the reference's text to its variants answers.
#include "velmora/sequencing/detail/VerticesByReference.h"

#include "setuplib/StringConversion.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velmora_test_vertices_by_reference
{
namespace
{
using SequencingDetail::VerticesByReference;
constexpr std::size_t None = VerticesByReference::None;

typedef std::array<std::size_t, 3> PlainVariants;

/// Short texts over a small alphabet, so that many are prefixes of others; the empty text
/// is one of them.
std::wstring RandomText(std::mt19937& random)
{
    const std::wstring alphabet = L"ab-._Z9";
    std::wstring text;
    const std::size_t length = random() % 7;
    for (std::size_t i = 0; i < length; ++i)
        text += alphabet[random() % alphabet.size()];
    return text;
}

/// Expects the table to answer for every text as the plain map does: the same variants
/// for each text it holds, by either look-up and through Insert, and none for the others.
void ExpectTheMapsAnswers(VerticesByReference& table,
                          const std::unordered_map<std::wstring, PlainVariants>& plain,
                          const std::vector<std::wstring>& absent)
{
    for (const auto& held : plain)
    {
        SCOPED_TRACE(ToUtf8String(held.first));
        const VerticesByReference::Variants* const found = table.Find(held.first);
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(found, table.Find(held.first, VerticesByReference::Hash(held.first)));
        EXPECT_EQ(found, &table.Insert(held.first)) << "inserting a text it holds finds its entry";
        for (std::size_t variant = 0; variant < 3; ++variant)
            EXPECT_EQ(held.second[variant], found->At(variant));
    }
    for (const std::wstring& text : absent)
        EXPECT_EQ(nullptr, table.Find(text)) << ToUtf8String(text);
}

TEST(VerticesByReference, AnswersAsAMapOverGeneratedReferences)
{
    // Up to 8 references fill the first 16 slots half; 9 and more make the table larger;
    // the largest one is full to the half as well, its probes running long and round the
    // end of the table.
    for (const std::size_t distinct :
         {std::size_t(1), std::size_t(8), std::size_t(9), std::size_t(700), std::size_t(1024)})
    {
        SCOPED_TRACE("distinct references: " + std::to_string(distinct));
        std::mt19937 random(static_cast<std::uint32_t>(20261217 + distinct));
        // The texts are the table's views: reserved, so that none moves.
        std::vector<std::wstring> texts;
        texts.reserve(4 * distinct);
        std::unordered_set<std::wstring> chosen;
        while (chosen.size() < distinct)
        {
            std::wstring text = RandomText(random);
            if (text.size() > 4)
                text += std::to_wstring(chosen.size()); // enough texts for the largest tables
            if (chosen.insert(text).second)
                texts.push_back(text);
        }
        // Each reference inserted one to three times, in a shuffled order, each time setting
        // a variant.
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < distinct; ++i)
            for (std::size_t times = 1 + random() % 3; times > 0; --times)
                order.push_back(i);
        std::shuffle(order.begin(), order.end(), random);

        VerticesByReference table(distinct);
        std::unordered_map<std::wstring, PlainVariants> plain;
        for (const std::size_t i : order)
        {
            const std::size_t variant = random() % 3;
            const std::size_t vertex = random() % 100000;
            // A copy of the text, as another vertex's name holds the same reference.
            texts.push_back(texts[i]);
            table.Insert(texts.back()).Set(variant, vertex);
            plain.emplace(texts[i], PlainVariants{None, None, None}).first->second[variant] = vertex;
        }
        std::vector<std::wstring> absent;
        while (absent.size() < 200)
        {
            const std::wstring text = RandomText(random) + L"?";
            if (!plain.count(text))
                absent.push_back(text);
        }
        ExpectTheMapsAnswers(table, plain, absent);
    }
}

TEST(VerticesByReference, TellsApartReferencesWhoseHashesShareTheTagAndTheFirstSlot)
{
    // A slot's tag is the hash's upper half, which the slot number does not hold: two texts
    // whose hashes agree there and in the first slot of a 16-slot table are only told apart
    // by their texts.
    std::unordered_map<std::uint64_t, std::uint32_t> seen;
    std::wstring first;
    std::wstring second;
    for (std::uint32_t n = 0; n < 8000000 && second.empty(); ++n)
    {
        const std::wstring text = L"ref" + std::to_wstring(n);
        const std::uint64_t hash = VerticesByReference::Hash(text);
        const std::uint64_t key = ((hash >> 32) << 4) | (hash & 15);
        const auto found = seen.emplace(key, n);
        if (!found.second)
        {
            first = L"ref" + std::to_wstring(found.first->second);
            second = text;
        }
    }
    ASSERT_FALSE(second.empty()) << "no two texts found whose hashes share tag and slot";

    VerticesByReference table(2);
    table.Insert(first).Set(0, 7);
    EXPECT_EQ(nullptr, table.Find(second)) << "the same tag in the same slot is not the same text";
    table.Insert(second).Set(0, 8);
    ASSERT_NE(nullptr, table.Find(first));
    ASSERT_NE(nullptr, table.Find(second));
    EXPECT_EQ(7u, table.Find(first)->At(0));
    EXPECT_EQ(8u, table.Find(second)->At(0));
    EXPECT_EQ(None, table.Find(second)->At(1));
}
} // namespace
} // namespace velmora_test_vertices_by_reference
