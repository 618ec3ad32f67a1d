/*
 * Feeds CompareDUSets a table of identifier lists and checks both result vectors. Each row's texts
 * become two sets, and the results are turned back into texts, so a mismatch prints readable
 * identifiers. Both vectors already hold one entry before the call, which makes each row check
 * appending as well as content.
 */
#include "model/DUSetComparison.h"

#include <gtest/gtest.h>

namespace
{
typedef std::vector<std::wstring> Texts;

// Identifiers that compare equal collapse into one entry here, since the set orders by
// RevisionedID and not by the raw text.
boost::shared_ptr<std::set<RevisionedID>> Set(const Texts& texts)
{
    boost::shared_ptr<std::set<RevisionedID>> set(new std::set<RevisionedID>);
    for (const std::wstring& text : texts)
        set->insert(RevisionedID(text));
    return set;
}

Texts TextsOf(const std::vector<RevisionedID>& ids)
{
    Texts texts;
    for (const RevisionedID& id : ids)
        texts.push_back(id.Text());
    return texts;
}

TEST(CompareDUSets, AppendsWhatEachSetLacksInIdentifierOrder)
{
    const wchar_t* const lib9 = L"lib-1.0-core-nu,9";
    const wchar_t* const lib10 = L"lib-1.0-core-nu,10";
    const wchar_t* const app = L"a-1.0-core-nu,1";
    // This text has 17 characters and app has 15, so sorting the whole output would move app in
    // front of it. Expecting it first shows that the order applies to the new entries alone.
    const wchar_t* const earlier = L"old-1.0-core-nu,1";
    struct Row
    {
        const char* name;
        Texts first;
        Texts second;
        Texts onlyInSecond;
        Texts onlyInFirst;
    } rows[] = {
        {"equal sets add nothing", {lib9, app}, {app, lib9}, {}, {}},
        // The identifier order puts shorter texts first: ",9" before ",10".
        {"an empty first set gives all of the second", {}, {lib10, lib9, app}, {app, lib9, lib10}, {}},
        {"an empty second set gives all of the first", {lib10, app}, {}, {}, {app, lib10}},
        {"ASCII case variants are the same revision", {L"LIB-1.0-Core-NU,9"}, {lib9}, {}, {}},
        {"both directions at once",
         {app, lib9, lib10},
         {lib9, L"z-1.0-core-nu,1"},
         {L"z-1.0-core-nu,1"},
         {app, lib10}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Outputs are appended to, never cleared.
        boost::shared_ptr<std::vector<RevisionedID>> onlyInSecond(
            new std::vector<RevisionedID>{RevisionedID(earlier)});
        boost::shared_ptr<std::vector<RevisionedID>> onlyInFirst(
            new std::vector<RevisionedID>{RevisionedID(earlier)});
        CompareDUSets(Set(row.first), Set(row.second), onlyInSecond, onlyInFirst);

        // For the last row this builds old, z for the second set and old, a, lib-10 for the first.
        Texts expectedInSecond{earlier};
        expectedInSecond.insert(expectedInSecond.end(), row.onlyInSecond.begin(), row.onlyInSecond.end());
        Texts expectedInFirst{earlier};
        expectedInFirst.insert(expectedInFirst.end(), row.onlyInFirst.begin(), row.onlyInFirst.end());
        EXPECT_EQ(expectedInSecond, TextsOf(*onlyInSecond));
        EXPECT_EQ(expectedInFirst, TextsOf(*onlyInFirst));
    }
}
} // namespace
