/*
 * Dumps a small property bank into a captured log and checks which values can be read there and
 * which are masked. MakeBank supplies one property of each kind (declared hidden, declared
 * visible, undeclared) and MakeAttributes supplies the matching declarations. The LogCapture has
 * to be created before DumpPropertyBank runs, because the checks read the lines it collected. The
 * last test puts the same ids to PropertyUtil::IsHiddenProperty directly.
 */
#include "properties/DumpPropertyBank.h"

#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/PropertyDeclarationUtil.h"
#include "properties/PropertyUtil.h"
#include "support/platform/LogCapture.h"
#include "support/properties/PropertyFixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using propertyfixtures::FakeAttributeProvider;

// A null debug leaves $debug out of the bank entirely. The values of "shown" and "undeclared" are
// their id plus "-value", which is the pattern IsShown looks for; the value of "secret" departs
// from it, so a leak can be found by the fragment s3cr3t.
boost::shared_ptr<BasicPropertyBank> MakeBank(const wchar_t* debug)
{
    boost::shared_ptr<BasicPropertyBank> bank(new BasicPropertyBank);
    bank->setValue(L"secret", L"s3cr3t-value");
    bank->setValue(L"shown", L"shown-value");
    bank->setValue(L"undeclared", L"undeclared-value");
    if (debug)
        bank->setValue(L"$debug", debug);
    return bank;
}

boost::shared_ptr<IPropertyAttributeProvider> MakeAttributes()
{
    boost::shared_ptr<FakeAttributeProvider> attributes(new FakeAttributeProvider);
    attributes->Declare(L"secret", true).Declare(L"shown", false);
    return attributes;
}

// The mask is eight asterisks for values of different lengths, so it does not give away how long
// the value is.
bool IsMasked(const testsupport::LogCapture& log, const std::wstring& id)
{
    return log.Contains(InstallLog::DebugLevel, id + L" = ********");
}

// Works for ids whose value follows the id-plus-"-value" pattern. For "secret" it would answer
// false even after a leak.
bool IsShown(const testsupport::LogCapture& log, const std::wstring& id)
{
    return log.Contains(InstallLog::DebugLevel, id + L" = " + id + L"-value");
}

TEST(DumpPropertyBank, FramesTheListAndCountsDollarIdsWithoutListingThem)
{
    const boost::shared_ptr<BasicPropertyBank> bank = MakeBank(L"false");
    testsupport::LogCapture log;
    DumpPropertyBank(bank, MakeAttributes());
    const std::vector<std::wstring> lines = log.Lines(InstallLog::DebugLevel);
    // Six lines are the two frame lines, the count and three listed properties; $debug makes the
    // count 4 but gets no line. The assertion also guards the indexing below against a shorter
    // list.
    ASSERT_EQ(6u, lines.size()) << log.Dump();
    EXPECT_EQ(L"+====== DUMP FOR PROPERTYBANK =======", lines.front());
    EXPECT_EQ(L"| Number of properties: 4", lines[1]);
    EXPECT_EQ(L"+====================================", lines.back());
    EXPECT_FALSE(log.Contains(L"$debug"));
}

TEST(DumpPropertyBank, NeverShowsAHiddenValue)
{
    struct Row
    {
        const wchar_t* debug;
        bool withAttributes;
        bool shownVisible;
        bool undeclaredVisible;
    };
    const Row rows[] = {
        // Without the debug option only properties declared visible are shown.
        {nullptr, true, true, false},
        {L"no", true, true, false},
        // The debug option adds undeclared properties, never declared-hidden ones.
        {L"true", true, true, true},
        {L" Yes ", true, true, true},
        // With nothing to tell hidden properties apart, every value stays masked.
        {nullptr, false, false, false},
        {L"true", false, false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "debug '" << (row.debug ? row.debug : L"<unset>")
                                        << "', attributes " << row.withAttributes);
        const boost::shared_ptr<BasicPropertyBank> bank = MakeBank(row.debug);
        testsupport::LogCapture log;
        DumpPropertyBank(bank, row.withAttributes ? MakeAttributes()
                                                  : boost::shared_ptr<IPropertyAttributeProvider>());
        EXPECT_TRUE(IsMasked(log, L"secret")) << log.Dump();
        EXPECT_FALSE(log.Contains(L"s3cr3t")) << log.Dump();
        // Shown and masked are checked as opposites, so a property that is missing from the dump
        // fails as well.
        EXPECT_EQ(row.shownVisible, IsShown(log, L"shown")) << log.Dump();
        EXPECT_EQ(!row.shownVisible, IsMasked(log, L"shown")) << log.Dump();
        EXPECT_EQ(row.undeclaredVisible, IsShown(log, L"undeclared")) << log.Dump();
        EXPECT_EQ(!row.undeclaredVisible, IsMasked(log, L"undeclared")) << log.Dump();
    }
}

TEST(PropertyUtilHidden, CountsUndeclaredAndUnknownPropertiesAsHidden)
{
    const boost::shared_ptr<IPropertyAttributeProvider> attributes = MakeAttributes();
    const boost::shared_ptr<IPropertyAttributeProvider> none;
    EXPECT_TRUE(PropertyUtil::IsHiddenProperty(L"secret", attributes));
    EXPECT_FALSE(PropertyUtil::IsHiddenProperty(L"shown", attributes));
    EXPECT_TRUE(PropertyUtil::IsHiddenProperty(L"undeclared", attributes));
    // Without a provider even a property declared visible elsewhere counts as hidden.
    EXPECT_TRUE(PropertyUtil::IsHiddenProperty(L"shown", none));
    // The argument order the executors use answers alike.
    EXPECT_FALSE(PropertyUtil::IsHiddenProperty(attributes, L"shown"));
    EXPECT_TRUE(PropertyUtil::IsHiddenProperty(none, L"shown"));
}
} // namespace
