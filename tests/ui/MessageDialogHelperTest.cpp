/*
 * Checks the helpers that turn texts and standard button sets into message dialog options and show
 * error messages through a provider. Texts and standard labels pass through a resolver that puts
 * marks around them, so the expected strings reveal what was resolved and what was taken as given.
 * The options then reach a provider that copies them, and its answer must come back to the caller
 * unchanged.
 */
#include "ui/MessageDialogHelper.h"

#include "properties/IMessageDialogProvider.h"
#include "properties/IStringResolver.h"
#include "support/platform/LogCapture.h"
#include "support/properties/StringResolvers.h"
#include "ui/MessageDialogOptions.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Keeps a copy of the options it is shown and answers a set value.
class RecordingProvider final : public IMessageDialogProvider
{
  public:
    // The options are copied field by field through the interface, because the reference need not
    // be valid after the call while the test reads the values later.
    int ShowMessageDialog(const IMessageDialogOptions& options) override
    {
        shown.SetTitle(options.GetTitle());
        shown.SetMessage(options.GetMessage());
        shown.SetType(options.GetType());
        shown.SetValues(options.GetValues());
        shown.SetDefaultValue(options.GetDefaultValue());
        ++calls;
        return answer;
    }

    MessageDialogOptions shown;
    int calls = 0;
    int answer = 0;
};

// Wraps what it resolves in angle brackets, so "message" becomes "<message>". A text left alone
// has no brackets and one resolved twice would have two pairs.
const boost::shared_ptr<IStringResolver> Resolver = boost::make_shared<testsupport::MarkingResolver>();

TEST(MessageDialogOptions, NewOptionsAreInformationWithDefaultZeroAndNoLabels)
{
    // Type 3 is the information type, which the session shows with the information icon.
    const MessageDialogOptions options;
    EXPECT_EQ(3, options.GetType());
    EXPECT_EQ(0, options.GetDefaultValue());
    EXPECT_TRUE(options.GetValues().empty());
    EXPECT_EQ(L"", options.GetTitle());
    EXPECT_EQ(L"", options.GetMessage());
}

// Plain numbers are cast to the enums on purpose, so the test also fixes the numeric values:
// reordering the enumerators would make it fail.
TEST(MessageDialogHelper, ResolvesTheStandardButtonsAndSets)
{
    testsupport::LogCapture log;
    const struct
    {
        int value;
        std::wstring label;
    } buttons[] = {{0, L"<#Ok#>"}, {1, L"<#Yes#>"}, {2, L"<#No#>"}, {3, L"<#Cancel#>"}};
    for (const auto& button : buttons)
    {
        SCOPED_TRACE(button.value);
        EXPECT_EQ(button.label, MessageDialogHelper::GetValueString(
                                    static_cast<StandardMessageValue>(button.value), Resolver));
    }

    const struct
    {
        int values;
        std::vector<std::wstring> labels;
    } sets[] = {
        {0, {L"<#Ok#>"}},
        {1, {L"<#Yes#>", L"<#No#>"}},
        {2, {L"<#Yes#>", L"<#No#>", L"<#Cancel#>"}},
        {3, {L"<#Ok#>", L"<#Cancel#>"}},
    };
    for (const auto& set : sets)
    {
        SCOPED_TRACE(set.values);
        EXPECT_EQ(set.labels, MessageDialogHelper::GetValuesVector(
                                  static_cast<StandardMessageValues>(set.values), Resolver));
    }
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
}

// One value lies above the known range and one below it. An unknown button gives a fixed text that
// is not resolved, while an unknown set falls back to the resolved Ok, so a dialog still has a
// button to close it.
TEST(MessageDialogHelper, UnknownButtonsAndSetsFallBackWithAnErrorLine)
{
    for (const int unknown : {7, -1})
    {
        SCOPED_TRACE(unknown);
        testsupport::LogCapture log;
        EXPECT_EQ(L"!!Unknown button text!!",
                  MessageDialogHelper::GetValueString(static_cast<StandardMessageValue>(unknown), Resolver));
        EXPECT_EQ(
            std::vector<std::wstring>{L"<#Ok#>"},
            MessageDialogHelper::GetValuesVector(static_cast<StandardMessageValues>(unknown), Resolver));
        EXPECT_EQ((std::vector<std::wstring>{
                      L"MessageDialogHelper::GetValueString: unrecognized StandardMessageValue type.",
                      L"MessageDialogHelper::GetValuesVector: unrecognized StandardMessageValues type."}),
                  log.Lines(InstallLog::ErrorLevel));
    }
}

/// The options take the message before the title; ShowErrorMessage the title first.
TEST(MessageDialogHelper, MakesOptionsWithTheMessageBeforeTheTitle)
{
    // Labels given as a list are used as they are: "Now" stays without brackets, while message and
    // title are resolved.
    const auto withLabels =
        MakeMessageDialogOptions(Resolver, L"#Reboot.message#", L"[$product.name]",
                                 std::vector<std::wstring>{L"Now", L"Later"}, MessageDialogTypes::Warning, 1);
    EXPECT_EQ(L"<#Reboot.message#>", withLabels->GetMessage());
    EXPECT_EQ(L"<[$product.name]>", withLabels->GetTitle());
    EXPECT_EQ((std::vector<std::wstring>{L"Now", L"Later"}), withLabels->GetValues());
    EXPECT_EQ(MessageDialogTypes::Warning, withLabels->GetType());
    EXPECT_EQ(1, withLabels->GetDefaultValue());

    // Here the labels come from a standard set and are resolved. Type 7 is passed on without a
    // check, so an unknown type has to be dealt with by whoever shows the dialog.
    const auto withSet =
        MakeMessageDialogOptions(Resolver, L"message", L"title", StandardValuesYesNoCancel, 7, 2);
    EXPECT_EQ(L"<message>", withSet->GetMessage());
    EXPECT_EQ(L"<title>", withSet->GetTitle());
    EXPECT_EQ((std::vector<std::wstring>{L"<#Yes#>", L"<#No#>", L"<#Cancel#>"}), withSet->GetValues());
    EXPECT_EQ(7, withSet->GetType());
    EXPECT_EQ(2, withSet->GetDefaultValue());
}

TEST(MessageDialogHelper, ErrorMessagesShowOneOkButtonWithTheTitleBeforeTheMessage)
{
    const auto provider = boost::make_shared<RecordingProvider>();
    // 5 is no index of a dialog with a single button, so getting it back proves that the
    // provider's answer is passed on and not worked out from the labels.
    provider->answer = 5;
    EXPECT_EQ(5, ShowErrorMessage(provider, Resolver, L"#InternalError.title#", L"#InternalError.message#"));
    EXPECT_EQ(L"<#InternalError.title#>", provider->shown.GetTitle());
    EXPECT_EQ(L"<#InternalError.message#>", provider->shown.GetMessage());
    EXPECT_EQ(MessageDialogTypes::Error, provider->shown.GetType());
    EXPECT_EQ(std::vector<std::wstring>{L"<#Ok#>"}, provider->shown.GetValues());
    EXPECT_EQ(0, provider->shown.GetDefaultValue());

    // The caller gives just the message; the title is the fixed key "#FatalError#", resolved like
    // any other text.
    EXPECT_EQ(5, ShowFatalErrorMessage(provider, Resolver, L"#ResponseFileNotFound#"));
    EXPECT_EQ(L"<#FatalError#>", provider->shown.GetTitle());
    EXPECT_EQ(L"<#ResponseFileNotFound#>", provider->shown.GetMessage());
    EXPECT_EQ(MessageDialogTypes::Error, provider->shown.GetType());
    // The same provider served both messages, so two calls mean one dialog for each.
    EXPECT_EQ(2, provider->calls);
}
} // namespace
