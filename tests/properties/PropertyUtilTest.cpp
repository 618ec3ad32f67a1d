/*
 * Fixes the grammar of property ids, which the first $ splits into a scope and a name, and the
 * small helpers around it. One table drives the classification and the splitting functions over
 * the same ids, so a change to one shows against the others. Further tests cover adding a scope to
 * an id, comparing ids, reading truth words, printing a bank's address and listing container keys.
 */
#include "properties/PropertyUtil.h"

#include "properties/BasicPropertyBank.h"
#include "setuplib/DUID.h"

#include <gtest/gtest.h>

namespace
{
// One id with its kind and the text expected from each splitter; an empty text means the part does
// not apply. For _$InstallDir the raw scope is _ while the scope is empty, and
// nameIfProductScoped, not nameIfScoped, holds the name.
struct IdRow
{
    const wchar_t* id;
    PropertyIdKind kind;
    const wchar_t* rawScope;
    const wchar_t* scope;
    const wchar_t* name;
    const wchar_t* nameIfScoped;
    const wchar_t* nameIfProductScoped;
};

TEST(PropertyUtil, ClassifiesAndSplitsIds)
{
    const PropertyIdKind Scoped = PropertyIdKind::Scoped;
    const PropertyIdKind Special = PropertyIdKind::Special;
    const PropertyIdKind Plain = PropertyIdKind::Plain;
    const PropertyIdKind Invalid = PropertyIdKind::Invalid;
    // A $ in front with text after it makes an id special, so $env$path has no scope or name
    // despite its second $. Nothing after the first $ makes the id invalid, yet core-4.0-core$Dir$
    // is scoped with the name Dir$. A plain id has no name either: GetName gives an empty text for
    // InstallDir.
    const IdRow rows[] = {
        // id                    kind     raw scope         scope             name        ifScoped  ifProduct
        {L"", Invalid, L"", L"", L"", L"", L""},
        {L"$", Invalid, L"", L"", L"", L"", L""},
        {L"InstallDir$", Invalid, L"", L"", L"", L"", L""},
        {L"$debug", Special, L"", L"", L"", L"", L""},
        {L"$$product", Special, L"", L"", L"", L"", L""},
        {L"$env$path", Special, L"", L"", L"", L"", L""},
        {L"InstallDir", Plain, L"", L"", L"", L"", L""},
        {L"core-4.0-core$Dir", Scoped, L"core-4.0-core", L"core-4.0-core", L"Dir", L"Dir", L""},
        {L"core-4.0-core$Dir$", Scoped, L"core-4.0-core", L"core-4.0-core", L"Dir$", L"Dir$", L""},
        {L"core-4.0-core$a$b", Scoped, L"core-4.0-core", L"core-4.0-core", L"a$b", L"a$b", L""},
        {L"_$InstallDir", Scoped, L"_", L"", L"InstallDir", L"", L"InstallDir"},
        // Scope texts compare exactly: only "_" itself is the product.
        {L"__$x", Scoped, L"__", L"__", L"x", L"x", L""},
    };
    for (const IdRow& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "id '" << row.id << "'");
        EXPECT_EQ(row.kind, PropertyUtil::GetIdKind(row.id));
        // Special ids count as scoped here although they have no scope text; QualifyId likewise
        // leaves them alone.
        EXPECT_EQ(row.kind == Scoped || row.kind == Special, PropertyUtil::IsScopedId(row.id));
        EXPECT_EQ(row.rawScope, PropertyUtil::GetRawScope(row.id));
        EXPECT_EQ(row.scope, PropertyUtil::GetScope(row.id));
        EXPECT_EQ(row.name, PropertyUtil::GetName(row.id));
        EXPECT_EQ(row.nameIfScoped, PropertyUtil::GetNameIfScoped(row.id));
        EXPECT_EQ(row.nameIfProductScoped, PropertyUtil::GetNameIfProductScoped(row.id));
    }
}

TEST(PropertyUtil, QualifiesOnlyUnscopedIds)
{
    struct Row
    {
        const wchar_t* id;
        const wchar_t* scope;
        const wchar_t* expected;
    };
    // $$product is written as _ in the id, so Dir becomes _$Dir. An id that already has a scope
    // keeps it, even when another scope is passed.
    const Row rows[] = {
        {L"Dir", L"$$product", L"_$Dir"},
        {L"Dir", L"core-4.0-core", L"core-4.0-core$Dir"},
        {L"$debug", L"core-4.0-core", L"$debug"},
        {L"$debug", L"$$product", L"$debug"},
        {L"core-4.0-core$Dir", L"other-4.0-core", L"core-4.0-core$Dir"},
        {L"_$Dir", L"core-4.0-core", L"_$Dir"},
        // An invalid id is qualified like a plain one.
        {L"InstallDir$", L"core-4.0-core", L"core-4.0-core$InstallDir$"},
        // Only the exact product scope text is rewritten.
        {L"Dir", L"$$PRODUCT", L"$$PRODUCT$Dir"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "id '" << row.id << "' scope '" << row.scope << "'");
        EXPECT_EQ(row.expected, PropertyUtil::QualifyId(row.id, row.scope));
    }
}

TEST(PropertyUtil, QualifiesWithTheDuReferenceText)
{
    // The reference text is lower case, so Fonts becomes fonts, while the name after the $ keeps
    // its spelling.
    const RefID ref(L"Fonts", L"4.0", L"core");
    EXPECT_EQ(L"fonts-4.0-core$Dir", PropertyUtil::QualifyId(L"Dir", ref));
    EXPECT_EQ(L"$debug", PropertyUtil::QualifyId(L"$debug", ref));
    EXPECT_EQ(L"x-4.0-core$Dir", PropertyUtil::QualifyId(L"x-4.0-core$Dir", ref));
}

TEST(PropertyUtil, IdsEqualFoldsOnlyAsciiLetters)
{
    EXPECT_TRUE(PropertyUtil::IdsEqual(L"INSTALLDIR", L"InstallDir"));
    EXPECT_TRUE(PropertyUtil::IdsEqual(L"Core-4.0-CORE$Dir", L"core-4.0-core$dir"));
    EXPECT_FALSE(PropertyUtil::IdsEqual(L"\u00C4dir", L"\u00E4dir"));
    EXPECT_FALSE(PropertyUtil::IdsEqual(L"Dir", L"Dirs"));
}

TEST(PropertyUtil, IsTrueAcceptsTheFourTruthWords)
{
    // Case and surrounding white space are ignored, but white space inside a word is not.
    for (const wchar_t* text : {L"true", L" YES ", L"On", L"1", L"\tTrue\r\n"})
    {
        SCOPED_TRACE(testing::Message() << "'" << text << "'");
        EXPECT_TRUE(PropertyUtil::IsTrue(text));
    }
    for (const wchar_t* text : {L"", L"y", L"false", L"2", L"truee", L"t rue"})
    {
        SCOPED_TRACE(testing::Message() << "'" << text << "'");
        EXPECT_FALSE(PropertyUtil::IsTrue(text));
    }
}

TEST(PropertyUtil, StartsWithDollar)
{
    EXPECT_TRUE(StartsWithDollar(L"$debug"));
    EXPECT_TRUE(StartsWithDollar(L"$"));
    EXPECT_FALSE(StartsWithDollar(L""));
    EXPECT_FALSE(StartsWithDollar(L"a$b"));
}

TEST(PropertyUtil, FormatBankPointerTellsBanksApart)
{
    EXPECT_EQ("", FormatBankPointer(nullptr));
    BasicPropertyBank first;
    BasicPropertyBank second;
    const std::string text = FormatBankPointer(&first);
    // The address is padded to two digits per byte: 18 characters in all with 8-byte pointers, 10
    // with 4-byte ones.
    EXPECT_EQ(2 + 2 * sizeof(void*), text.size()) << text;
    EXPECT_EQ("0x", text.substr(0, 2));
    EXPECT_EQ(std::string::npos, text.find_first_not_of("0123456789ABCDEF", 2)) << text;
    EXPECT_NE(text, FormatBankPointer(&second));
}

TEST(PropertyUtil, CollectMapKeysKeepsContainerOrder)
{
    const std::set<std::wstring> set = {L"b", L"a", L"C"};
    // Capital letters have lower codes, so C comes before a.
    EXPECT_EQ((std::vector<std::wstring>{L"C", L"a", L"b"}), *CollectMapKeys(set));
    const std::map<std::wstring, int> map = {{L"y", 1}, {L"x", 2}};
    EXPECT_EQ((std::vector<std::wstring>{L"x", L"y"}), *CollectMapKeys(map));
    EXPECT_TRUE(CollectMapKeys(std::set<std::wstring>())->empty());
}
} // namespace
