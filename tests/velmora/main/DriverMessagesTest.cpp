// The driver's error messages, shown through the run's provider and resolver.
#include "velmora/main/DriverMessages.h"

#include "properties/InstallData.h"
#include "support/platform/AssertDeath.h"
#include "support/properties/RecordingMessageDialogProvider.h"
#include "support/properties/StringResolvers.h"

#include <boost/make_shared.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// The marking resolver puts angle brackets around what it resolves, so the expected texts prove
// that title and message each went through it as a whole, path included:
// #ResponseFileNotFound#/r.txt becomes <#ResponseFileNotFound#/r.txt>.
TEST(DriverMessages, ShowAnErrorWithItsTitleThroughTheRunsProviderAndResolver)
{
    const auto provider = boost::make_shared<testsupport::RecordingMessageDialogProvider>();
    const auto installData = boost::make_shared<InstallData>(L"/engine/", L"/media/", provider);
    installData->SetStringResolver(boost::make_shared<testsupport::MarkingResolver>());
    struct Row
    {
        const char* name;
        // Holds the call back until the loop has cleared the provider for this row.
        std::function<void()> show;
        std::wstring title;
        std::wstring message;
    };
    const Row rows[] = {
        {"fatal", [&] { ShowFatalMessage(installData, L"#ResponseFileNotFound#/r.txt"); }, L"<#FatalError#>",
         L"<#ResponseFileNotFound#/r.txt>"},
        {"internal", [&] { ShowInternalErrorMessage(installData, L"#InternalErrorContinue.message#"); },
         L"<#InternalError.title#>", L"<#InternalErrorContinue.message#>"},
        {"titled", [&] { ShowTitledErrorMessage(installData, L"#TransLock.title#", L"#TransLock.message#"); },
         L"<#TransLock.title#>", L"<#TransLock.message#>"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The rows share one provider; without this the second row would find two dialogs.
        provider->dialogs.clear();
        row.show();
        // Stops the test before dialogs[0] is read from an empty list.
        ASSERT_EQ(1u, provider->dialogs.size());
        EXPECT_EQ(row.title, provider->dialogs[0].title);
        EXPECT_EQ(row.message, provider->dialogs[0].message);
        EXPECT_EQ(MessageDialogTypes::Error, provider->dialogs[0].type);
        // One button, its label resolved like the texts.
        EXPECT_EQ(std::vector<std::wstring>{L"<#Ok#>"}, provider->dialogs[0].values);
    }
}

// The run context is a precondition of these calls: a null one stops the process with an assertion
// naming installData, and no message is attempted.
TEST(DriverMessagesDeathTest, RefuseANullRunContext)
{
    EXPECT_VELMORA_ASSERT(ShowFatalMessage(boost::shared_ptr<InstallData>(), L"#x#"), "installData");
    EXPECT_VELMORA_ASSERT(ShowTitledErrorMessage(boost::shared_ptr<InstallData>(), L"#t#", L"#x#"),
                          "installData");
}
} // namespace
