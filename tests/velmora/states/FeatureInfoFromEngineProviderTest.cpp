/*
 * Checks how a feature's prerequisites are judged from text properties, for the feature alone or
 * together with its ancestors. Building a selection tree and passing it to Refresh tells the
 * provider who is whose parent; FeaturePrereqsPassed then reads one property per feature on the
 * way up. The property provider is set separately, before or after Refresh, and without one
 * everything passes. The last tests cover the provider that lets every feature pass and the helper
 * that cuts a prefix and a suffix off a text.
 */
#include "velmora/states/FeatureInfoFromEngineProvider.h"

#include "properties/SimplePropertyProvider.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/LogCapture.h"
#include "velmora/states/FeatureInfo.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

using testsupport::FeatureBuilder;

namespace
{
typedef std::map<std::wstring, std::wstring> Values;

std::wstring PrereqsId(const std::wstring& featureId)
{
    // For "child" this gives "$feature$child$prereqspassed", the name under which the provider
    // looks up the result.
    return L"$feature$" + featureId + L"$prereqspassed";
}

/// Refreshes the provider with a selection tree over the features (the tree asks the
/// provider itself, as the run's trees do).
void RefreshWith(const boost::shared_ptr<FeatureInfoFromEngineProvider>& provider, const FeatureBuilder& root)
{
    const boost::shared_ptr<FeatureInfo> tree = CreateRootFeatureInfo(
        root.Build(), boost::make_shared<std::set<std::wstring>>(), provider, false, false);
    provider->Refresh(tree);
}

const FeatureBuilder ParentAndChild = FeatureBuilder(L"parent").Children({FeatureBuilder(L"child")});

// A property counts as passed only if its text is exactly "true"; "True", " true" and "1" all fail
// without a log line. A missing property fails too, but logs an error naming the feature that
// lacks it, which may be the parent and not the one asked for.
TEST(FeatureInfoFromEngineProvider, AnswersFromThePrereqsPassedPropertiesOfTheFeatureAndItsAncestors)
{
    struct Row
    {
        const char* name;
        bool hasProvider;
        Values values;
        bool checkAncestors;
        bool expected;
        const wchar_t* error; // the one Error line, or nullptr
    } rows[] = {
        {"no provider: anything passes", false, {}, true, true, nullptr},
        {"own value only",
         true,
         {{PrereqsId(L"child"), L"true"}, {PrereqsId(L"parent"), L"false"}},
         false,
         true,
         nullptr},
        {"a failed parent fails the child",
         true,
         {{PrereqsId(L"child"), L"true"}, {PrereqsId(L"parent"), L"false"}},
         true,
         false,
         nullptr},
        {"every ancestor passed",
         true,
         {{PrereqsId(L"child"), L"true"}, {PrereqsId(L"parent"), L"true"}},
         true,
         true,
         nullptr},
        {"missing parent property",
         true,
         {{PrereqsId(L"child"), L"true"}},
         true,
         false,
         L"FeaturePrereqsPassed: no feature named: parent"},
        {"missing own property", true, {}, false, false, L"FeaturePrereqsPassed: no feature named: child"},
        {"capitalised value", true, {{PrereqsId(L"child"), L"True"}}, false, false, nullptr},
        {"value with a leading blank", true, {{PrereqsId(L"child"), L" true"}}, false, false, nullptr},
        {"other truth words", true, {{PrereqsId(L"child"), L"1"}}, false, false, nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto provider = boost::make_shared<FeatureInfoFromEngineProvider>();
        // The tree is built while no property provider is set, so its own questions to the
        // provider all pass. The log capture starts later and sees just the one call under test.
        RefreshWith(provider, ParentAndChild);
        if (row.hasProvider)
            provider->SetPropertyProvider(CreateSimplePropertyProvider(row.values));
        testsupport::LogCapture log;

        EXPECT_EQ(row.expected, provider->FeaturePrereqsPassed(L"child", row.checkAncestors));

        const std::vector<std::wstring> errors =
            row.error ? std::vector<std::wstring>{row.error} : std::vector<std::wstring>{};
        EXPECT_EQ(errors, log.Lines(InstallLog::ErrorLevel));
        // Compares the count over all levels, so a line below Error would fail the row as well.
        EXPECT_EQ(errors.size(), log.Lines().size()) << log.Dump();
    }
}

TEST(FeatureInfoFromEngineProvider, RefreshReplacesTheParentsOfTheTreeBefore)
{
    const auto provider = boost::make_shared<FeatureInfoFromEngineProvider>();
    provider->SetPropertyProvider(
        CreateSimplePropertyProvider({{PrereqsId(L"child"), L"true"}, {PrereqsId(L"parent"), L"false"}}));
    // Before any tree every feature is a root.
    EXPECT_TRUE(provider->FeaturePrereqsPassed(L"child", true));

    RefreshWith(provider, ParentAndChild);
    // The properties are the same as before; the answer changes because the tree now makes
    // "parent" an ancestor of "child", and its value is "false".
    EXPECT_FALSE(provider->FeaturePrereqsPassed(L"child", true));

    // In this tree "child" is the root. If the old link to "parent" were kept, the answer would
    // still be false.
    RefreshWith(provider, FeatureBuilder(L"child"));
    EXPECT_TRUE(provider->FeaturePrereqsPassed(L"child", true));

    // A property provider set later is used at once.
    provider->SetPropertyProvider(boost::shared_ptr<IPropertyProvider>());
    // Puts the failing parent back, so the pass below can only come from the missing property
    // provider and not from a missing ancestor.
    RefreshWith(provider, ParentAndChild);
    EXPECT_TRUE(provider->FeaturePrereqsPassed(L"child", true));
}

// Parents are kept by feature id, so a repeated id turns the way up into a circle. The walk has to
// notice this; otherwise it would go from x to y and back without end. It still has to visit y
// once, or the row where y failed would pass.
TEST(FeatureInfoFromEngineProvider, AFeatureIdRepeatedAlongOnePathEndsTheWalkUpwards)
{
    struct Row
    {
        const char* name;
        FeatureBuilder tree;
        Values values;
        bool expected;
    } rows[] = {
        // x under y under x: the parent map holds x -> y and y -> x.
        {"x under y under x, all passed",
         FeatureBuilder(L"x").Children({FeatureBuilder(L"y").Children({FeatureBuilder(L"x")})}),
         {{PrereqsId(L"x"), L"true"}, {PrereqsId(L"y"), L"true"}},
         true},
        {"x under y under x, y failed",
         FeatureBuilder(L"x").Children({FeatureBuilder(L"y").Children({FeatureBuilder(L"x")})}),
         {{PrereqsId(L"x"), L"true"}, {PrereqsId(L"y"), L"false"}},
         false},
        // x directly under x: x -> x.
        {"x under x",
         FeatureBuilder(L"x").Children({FeatureBuilder(L"x")}),
         {{PrereqsId(L"x"), L"true"}},
         true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto provider = boost::make_shared<FeatureInfoFromEngineProvider>();
        provider->SetPropertyProvider(CreateSimplePropertyProvider(row.values));
        RefreshWith(provider, row.tree);
        EXPECT_EQ(row.expected, provider->FeaturePrereqsPassed(L"x", true));
    }
}

TEST(EnableAllFeatureInfoProvider, LetsEveryFeaturePassSilently)
{
    testsupport::LogCapture log;
    EnableAllFeatureInfoProvider provider;
    EXPECT_TRUE(provider.FeaturePrereqsPassed(L"", true));
    EXPECT_TRUE(provider.FeaturePrereqsPassed(L"anything", false));
    EXPECT_TRUE(log.Lines().empty());
}

// The first place where the suffix occurs must also be where it ends the text. In "$feature$a$x$x"
// the suffix "$x" is first found at 10 and ends at 12, but the text is 14 long, so the answer is
// empty. In "abc" the suffix "bc" starts at 1, inside the prefix "ab", and the answer is what
// follows the prefix.
TEST(StripPrefixAndSuffix, GivesTheMiddleOnlyWhenPrefixStartsAndSuffixFirstEndsTheText)
{
    struct Row
    {
        const wchar_t* text;
        const wchar_t* prefix;
        const wchar_t* suffix;
        const wchar_t* expected;
    } rows[] = {
        {L"$feature$fonts$prereqspassed", L"$feature$", L"$prereqspassed", L"fonts"},
        {L"$feature$$prereqspassed", L"$feature$", L"$prereqspassed", L""},
        {L"x$feature$fonts$prereqspassed", L"$feature$", L"$prereqspassed", L""},
        {L"$feature$fonts$prereqspassedx", L"$feature$", L"$prereqspassed", L""},
        // "$x" occurs before the end, so the suffix does not end the text.
        {L"$feature$a$x$x", L"$feature$", L"$x", L""},
        // Prefix and suffix overlap: the text after the prefix.
        {L"$feature$prereqspassed", L"$feature$", L"$prereqspassed", L"prereqspassed"},
        {L"abc", L"ab", L"bc", L"c"},
        // A suffix longer than the text.
        {L"", L"", L"x", L""},
        {L"ab", L"a", L"xab", L""},
    };
    // In the last two rows the suffix is one character longer than the text. A failed search gives
    // npos, and npos + 3 wraps round to 2, the length of "ab", so a check that only adds the
    // lengths would take the suffix as found.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.text)));
        EXPECT_EQ(row.expected, StripPrefixAndSuffix(row.text, row.prefix, row.suffix));
    }
}
} // namespace
