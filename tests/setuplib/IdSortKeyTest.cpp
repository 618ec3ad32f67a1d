#include "setuplib/IdSortKey.h"

#include "setuplib/StringConversion.h"

#include <deque>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
/// The keys of every pair compare as CompareIdStrings compares their texts.
void ExpectTheIdentifierOrder(const std::vector<RevisionedID>& ids)
{
    std::vector<IdSortKey> keys;
    for (const RevisionedID& id : ids)
        keys.emplace_back(id);
    for (std::size_t a = 0; a < ids.size(); ++a)
        for (std::size_t b = 0; b < ids.size(); ++b)
        {
            SCOPED_TRACE(ToUtf8String(ids[a].Text()) + " vs " + ToUtf8String(ids[b].Text()));
            ASSERT_EQ(CompareIdStrings(ids[a].Text(), ids[b].Text()) < 0, keys[a] < keys[b]);
        }
}

TEST(IdSortKey, ComparesAsTheIdentifierOrderWhereItsFirstCharactersCannotDecide)
{
    // Texts of one length differing in the first eight characters, past them, in letters
    // the order folds, in characters past one byte ("\u0161" ends in the byte of "a") and
    // in characters the order does not fold; texts of other lengths; the empty text.
    ExpectTheIdentifierOrder({
        RevisionedID(L"zz-1.0-core-nu,1"),
        RevisionedID(L"ab-1.0-core-nu,1"),
        RevisionedID(L"Zy-1.0-core-nu,1"),
        RevisionedID(L"\u0161z-1.0-core-nu,1"),
        RevisionedID(L"\u00e9z-1.0-core-nu,1"),
        RevisionedID(L"longnameb-1.0-core-nu,1"),
        RevisionedID(L"longnamea-1.0-core-nu,1"),
        RevisionedID(L"longNamec-1.0-core-nu,1"),
        RevisionedID(L"LONGNAMEA-1.0-core-nu,1"),
        RevisionedID(L"b-1.0-core-nu,1"),
        RevisionedID(L"b-1.0-core-nu,10"),
        RevisionedID(L"_-1.0-core-nu,1"),
        RevisionedID(),
    });
}

TEST(IdSortKey, ComparesAsTheIdentifierOrderOverGeneratedIds)
{
    std::mt19937 random(20261216);
    const std::wstring alphabet = L"aAbBzZ_.09\u00e9\u0161";
    std::vector<RevisionedID> ids;
    for (int i = 0; i < 120; ++i)
    {
        std::wstring core;
        const int length = 1 + static_cast<int>(random() % 10);
        for (int k = 0; k < length; ++k)
            core += alphabet[random() % alphabet.size()];
        ids.emplace_back(core + L"-1.0-core-nu," + std::to_wstring(random() % 3));
    }
    ExpectTheIdentifierOrder(ids);
}

TEST(IdSortKey, SortsEachIdOnceKeepingTheFirstOfEqualOnesWhenStable)
{
    const std::vector<RevisionedID> ids = {RevisionedID(L"b-1.0-core-nu,1"), RevisionedID(L"A-1.0-core-nu,1"),
                                           RevisionedID(L"a-1.0-core-nu,1"), RevisionedID(L"b-1.0-core-nu,1"),
                                           RevisionedID(L"a-1.0-core-nu,10")};
    for (const bool stable : {true, false})
    {
        SCOPED_TRACE(stable ? "stable" : "not stable");
        std::vector<IdSortKey> keys(ids.begin(), ids.end());
        std::vector<const RevisionedID*> sorted{&ids[0]};

        SortUniqueIds(keys, stable, sorted);

        std::vector<std::wstring> texts;
        for (const RevisionedID* id : sorted)
            texts.push_back(id->Text());
        ASSERT_EQ(3u, texts.size());
        EXPECT_EQ(L"b-1.0-core-nu,1", texts[1]);
        EXPECT_EQ(L"a-1.0-core-nu,10", texts[2]);
        if (stable)
            EXPECT_EQ(&ids[1], sorted[0]);
        else
            EXPECT_EQ(0, CompareIdStrings(L"a-1.0-core-nu,1", texts[0]));
    }
}

TEST(IdSortKey, MergesSortedListsAsASetFilledListByListWould)
{
    // Lists of generated ids, each sorted and unique as SortUniqueIds leaves it, every
    // list with ids of its own: equal texts in several lists, and texts equal in the
    // identifier order (letter case, "A" and "a"), show which list's id is kept.
    std::mt19937 random(20261217);
    const std::wstring alphabet = L"aAbB";
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::size_t listCount = static_cast<std::size_t>(round % 5);
        std::deque<RevisionedID> held;
        std::vector<std::vector<const RevisionedID*>> lists(listCount);
        for (std::vector<const RevisionedID*>& list : lists)
        {
            std::vector<IdSortKey> keys;
            for (std::size_t n = random() % 25; n > 0; --n)
            {
                std::wstring core;
                for (std::size_t length = 1 + random() % 2; length > 0; --length)
                    core += alphabet[random() % alphabet.size()];
                held.emplace_back(core + L"-1.0-core-nu," + (random() % 2 ? L"1" : L"10"));
                keys.emplace_back(held.back());
            }
            SortUniqueIds(keys, false, list);
        }
        struct ByIdentifier
        {
            bool operator()(const RevisionedID* a, const RevisionedID* b) const
            {
                return *a < *b;
            }
        };
        std::set<const RevisionedID*, ByIdentifier> plain;
        for (const std::vector<const RevisionedID*>& list : lists)
            plain.insert(list.begin(), list.end());
        // What the destination held before goes.
        const RevisionedID earlier(L"earlier-1.0-core-nu,1");
        std::vector<const RevisionedID*> merged{&earlier};
        switch (listCount)
        {
        case 0:
            MergeUniqueIds({}, merged);
            break;
        case 1:
            MergeUniqueIds({&lists[0]}, merged);
            break;
        case 2:
            MergeUniqueIds({&lists[0], &lists[1]}, merged);
            break;
        case 3:
            MergeUniqueIds({&lists[0], &lists[1], &lists[2]}, merged);
            break;
        default:
            MergeUniqueIds({&lists[0], &lists[1], &lists[2], &lists[3]}, merged);
            break;
        }

        EXPECT_EQ(std::vector<const RevisionedID*>(plain.begin(), plain.end()), merged);
    }
}
} // namespace
