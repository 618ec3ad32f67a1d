/*
 * Checks the expansion of [id] references in raw arguments: an id is resolved from a DU scope,
 * with the product as a fallback, and its value read from the bank. Format returns the expanded
 * text, ExpandPropertyReference handles a single id without its brackets, and ResolvePropertyId
 * lists the resolved ids without reading values. Malformed input ends the expansion but not the
 * call, and what was done up to there is kept. The log is checked along with the results, since an
 * unknown id and an unset special one both expand to nothing.
 */
#include "properties/RawArgFormatter.h"

#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "support/platform/LogCapture.h"
#include "support/properties/PropertyFixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using propertyfixtures::FakePropertyResolver;

const wchar_t* const DuScope = L"app-1.0-core-nu,1.0";

class RawArgFormatterTest : public testing::Test
{
  protected:
    RawArgFormatterTest() : m_bank(new BasicPropertyBank), m_resolver(new FakePropertyResolver)
    {
        // InstallDir is declared in both scopes with different values, so product-dir in a result
        // would mean the wrong scope was used. ProductName exists for the product alone and forces
        // the fallback; $debug needs no declaration, as the fake resolver returns such ids
        // unchanged.
        m_resolver->Declare(DuScope, L"InstallDir", L"app-1.0-core$InstallDir")
            .Declare(L"$$product", L"InstallDir", L"_$InstallDir")
            .Declare(L"$$product", L"ProductName", L"_$ProductName");
        m_bank->setValue(L"app-1.0-core$InstallDir", L"x");
        m_bank->setValue(L"_$InstallDir", L"product-dir");
        m_bank->setValue(L"_$ProductName", L"Suite");
        m_bank->setValue(L"$debug", L"true");
    }

    boost::shared_ptr<BasicPropertyBank> m_bank;
    boost::shared_ptr<FakePropertyResolver> m_resolver;
};

TEST_F(RawArgFormatterTest, ExpandsReferencesByTable)
{
    struct Row
    {
        const wchar_t* raw;
        const wchar_t* expected;
        const wchar_t* errorLine; // a fragment of an Error line, or null for none
        const wchar_t* infoLine;  // a fragment of an Info line, or null for none
    };
    // At an empty pair [] the rest of the argument is copied untouched, so
    // [InstallDir]a[]b[InstallDir] gives xa[]b[InstallDir]: the first reference is expanded, the
    // last is not. An unclosed bracket is treated the same way, and its error quotes the whole
    // argument, not just the open part. $unset expands to nothing without the Info line that
    // Unknown leaves.
    const Row rows[] = {
        {L"", L"", nullptr, nullptr},
        {L"no references", L"no references", nullptr, nullptr},
        {L"-dir [InstallDir] -x", L"-dir x -x", nullptr, nullptr},
        {L"[app-1.0-core$InstallDir]/bin", L"x/bin", nullptr, nullptr},
        {L"[InstallDir][InstallDir]", L"xx", nullptr, nullptr},
        // "[[]" is a literal "[", and a "]" outside a reference is copied.
        {L"[[]x]", L"[x]", nullptr, nullptr},
        {L"[[][[]", L"[[", nullptr, nullptr},
        {L"]x[InstallDir]", L"]xx", nullptr, nullptr},
        // A reference ends at the first "]": "[" inside belongs to the id.
        {L"[a[InstallDir]b]", L"b]", nullptr, L"RawArgFormatter - property not set yet: a[InstallDir"},
        {L"a[]b[InstallDir]", L"a[]b[InstallDir]", L"No property enclosed in raw argument brackets: []",
         nullptr},
        {L"[InstallDir]a[]b[InstallDir]", L"xa[]b[InstallDir]", L"No property enclosed", nullptr},
        {L"a[InstallDir", L"a[InstallDir", L"Unclosed bracket in raw argument: a[InstallDir", nullptr},
        {L"[InstallDir] [Open", L"x [Open", L"Unclosed bracket in raw argument: [InstallDir] [Open", nullptr},
        {L"<[Unknown]>", L"<>", nullptr, L"RawArgFormatter - property not set yet: Unknown"},
        {L"[$debug]", L"true", nullptr, nullptr},
        {L"<[$unset]>", L"<>", nullptr, nullptr},
        // Unresolved from the DU, found as a product property.
        {L"[ProductName]", L"Suite", L"*** HACK: Falling back to resolve at product level, as: _$ProductName",
         nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "raw '" << row.raw << "'");
        testsupport::LogCapture log;
        const boost::shared_ptr<std::wstring> result =
            RawArgFormatter::Format(row.raw, m_bank, DuScope, m_resolver);
        ASSERT_TRUE(result);
        EXPECT_EQ(row.expected, *result);
        const std::vector<std::wstring> errors = log.Lines(InstallLog::ErrorLevel);
        if (row.errorLine)
            EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, row.errorLine)) << log.Dump();
        else
            EXPECT_TRUE(errors.empty()) << log.Dump();
        // A null infoLine is a check too: the report of an unset property must then be missing at
        // whatever level.
        if (row.infoLine)
            EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, row.infoLine)) << log.Dump();
        else
            EXPECT_FALSE(log.Contains(L"property not set yet")) << log.Dump();
    }
}

TEST_F(RawArgFormatterTest, NamesTheScopeWhenFallingBackToTheProduct)
{
    testsupport::LogCapture log;
    // The value is found through the product, yet the fallback is logged as an error that names
    // the DU scope.
    EXPECT_EQ(L"Suite",
              RawArgFormatter::ExpandPropertyReference(L"ProductName", m_bank, DuScope, m_resolver));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                             std::wstring(L"Couldn't resolve property: ProductName from scope ") + DuScope));
    // This is how [[] yields a literal bracket: the text between its outer brackets is a lone [.
    EXPECT_EQ(L"[", RawArgFormatter::ExpandPropertyReference(L"[", m_bank, DuScope, m_resolver));
}

TEST_F(RawArgFormatterTest, ListsReferencedIdsInOrder)
{
    m_resolver->Declare(DuScope, L"a", L"app-1.0-core$a").Declare(DuScope, L"b", L"app-1.0-core$b");
    struct Row
    {
        const wchar_t* raw;
        std::vector<std::wstring> ids;
        const wchar_t* errorLine;
    };
    // Repeated ids stay repeated: [b] [a] [b] lists three. The literal bracket adds no id, and
    // $debug and _$x pass through undeclared. After [] or an unclosed bracket nothing more is
    // listed, so [a][][b] gives only the id of a. Unlike in Format, an id resolved nowhere is an
    // error here, and it is listed as written.
    const Row rows[] = {
        {L"[a][b]", {L"app-1.0-core$a", L"app-1.0-core$b"}, nullptr},
        {L"[b] [a] [b]", {L"app-1.0-core$b", L"app-1.0-core$a", L"app-1.0-core$b"}, nullptr},
        {L"[[]", {}, nullptr},
        {L"[$debug][_$x]", {L"$debug", L"_$x"}, nullptr},
        {L"[ProductName]",
         {L"_$ProductName"},
         L"*** FIXME: Falling back to resolve at product scope, as: _$ProductName"},
        {L"[Unknown]", {L"Unknown"}, L"*** FIXME: Can't decide how to resolve property id, using: Unknown"},
        {L"[a][b", {L"app-1.0-core$a"}, L"Unclosed bracket in raw argument: [a][b"},
        {L"[a][][b]", {L"app-1.0-core$a"}, L"No property enclosed in raw argument brackets: []"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "raw '" << row.raw << "'");
        testsupport::LogCapture log;
        const boost::shared_ptr<std::vector<std::wstring>> ids =
            RawArgFormatter::ResolvePropertyId(row.raw, DuScope, m_resolver);
        ASSERT_TRUE(ids);
        EXPECT_EQ(row.ids, *ids);
        if (row.errorLine)
            EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, row.errorLine)) << log.Dump();
        else
            EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    }
}

TEST_F(RawArgFormatterTest, DoesNotFallBackFromTheProductScopeItself)
{
    testsupport::LogCapture log;
    // The fixture declares no a for the product, and with the product already being the scope
    // there is no second place to look.
    const boost::shared_ptr<std::vector<std::wstring>> ids =
        RawArgFormatter::ResolvePropertyId(L"[a]", L"$$product", m_resolver);
    EXPECT_EQ(std::vector<std::wstring>{L"a"}, *ids);
    EXPECT_FALSE(log.Contains(L"Falling back"));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"Can't decide how to resolve property id, using: a"));
}
} // namespace
