/*
 * Tests how named arguments are looked up: a map answers by folded name, and a second provider
 * wrapped around it answers dollar names itself and hands the others inward. A null pointer means
 * that the name is unknown. The small data and enum types used along the way are checked for their
 * texts.
 */
#include "properties/ActionExecuteData.h"
#include "properties/ContextType.h"
#include "properties/MapArgProvider.h"
#include "properties/SequenceExecutorArgProvider.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace
{
// Makes a null answer printable, so a failed lookup shows up as text instead of a crash.
std::wstring TextOf(const boost::shared_ptr<const std::wstring>& text)
{
    return text ? *text : L"<null>";
}

TEST(ActionExecuteData, AnswersItsFiveTextsInOrderAsFreshCopies)
{
    const ActionExecuteData data(L"ActionCheck", L"sharedlib", L"actioncheck", L"ActionCheckEntry", L"32");
    EXPECT_EQ(L"ActionCheck", *data.getActionId());
    EXPECT_EQ(L"sharedlib", *data.getSourceType());
    EXPECT_EQ(L"actioncheck", *data.getSourceName());
    EXPECT_EQ(L"ActionCheckEntry", *data.getEntryPoint());
    EXPECT_EQ(L"32", *data.getObjectModel());
    EXPECT_EQ(L"sharedlib", *data.GetSourceType());

    *data.getActionId() = L"changed";
    // Each call hands out a new string, so writing through an earlier one leaves the stored text
    // alone.
    EXPECT_EQ(L"ActionCheck", *data.getActionId());
}

TEST(MapArgProvider, FoldsNamesAndAnswersNullForUnknownOnes)
{
    std::map<std::wstring, std::wstring> arguments{{L"InstallDir", L"x"}, {L"\u00C4Dir", L"umlaut"}};
    // "Mode" sorts before "mode": of two names that fold alike the later one stays.
    arguments[L"Mode"] = L"first";
    arguments[L"mode"] = L"second";
    const boost::shared_ptr<IArgProvider> provider = CreateMapArgProvider(arguments);

    EXPECT_EQ(L"x", TextOf(provider->getArg(L"INSTALLDIR")));
    EXPECT_EQ(L"x", TextOf(provider->getArg(L"installdir")));
    EXPECT_EQ(L"umlaut", TextOf(provider->getArg(L"\u00E4DIR")));
    EXPECT_EQ(L"second", TextOf(provider->getArg(L"MODE")));
    EXPECT_FALSE(provider->getArg(L"other"));
    EXPECT_FALSE(CreateMapArgProvider()->getArg(L"InstallDir"));
}

TEST(SequenceExecutorArgProvider, AnswersDollarNamesAndPassesOthersOn)
{
    const boost::shared_ptr<IArgProvider> inner =
        CreateMapArgProvider({{L"InstallDir", L"[InstallDir]"}, {L"$", L"dollar"}});
    const boost::shared_ptr<IArgProvider> provider =
        CreateSequenceExecutorArgProvider(inner, ContextType::ProductContext);

    EXPECT_EQ(L"ProductContext", TextOf(provider->getArg(L"$INTERNAL.CONTEXTTYPE")));
    EXPECT_EQ(L"ProductContext", TextOf(provider->getArg(L"$internal.contextType")));
    // The inner map has no $debug; the wrapper builds the answer by putting brackets round the
    // name. A lone dollar sign has no name after it, so it goes to the inner map.
    EXPECT_EQ(L"[$debug]", TextOf(provider->getArg(L"$debug")));
    EXPECT_EQ(L"dollar", TextOf(provider->getArg(L"$")));
    EXPECT_EQ(L"[InstallDir]", TextOf(provider->getArg(L"InstallDir")));
    EXPECT_FALSE(provider->getArg(L"missing"));

    const boost::shared_ptr<IArgProvider> withoutInner =
        CreateSequenceExecutorArgProvider(boost::shared_ptr<IArgProvider>(), ContextType::UIContext);
    // Without an inner provider other names answer null, and the dollar names still work.
    EXPECT_FALSE(withoutInner->getArg(L"InstallDir"));
    EXPECT_EQ(L"UIContext", TextOf(withoutInner->getArg(L"$internal.contexttype")));
}

TEST(ContextType, NamesEachTypeAndFlagsOtherNumbers)
{
    EXPECT_EQ(L"ActionContext", ContextTypeName(ContextType::ActionContext));
    EXPECT_EQ(L"ProductContext", ContextTypeName(ContextType::ProductContext));
    EXPECT_EQ(L"UIContext", ContextTypeName(ContextType::UIContext));
    // 7 lies outside the named values, and gets a marker text instead of an empty one.
    EXPECT_EQ(L"*** Unrecognized ContextType ***", ContextTypeName(static_cast<ContextType>(7)));
}
} // namespace
