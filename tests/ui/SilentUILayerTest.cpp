// The silent layer (ui/SilentUILayer.h): a dialog answered by its validators alone.
#include "ui/SilentUILayer.h"

#include "InstallModelImpl/DialogRef.h"
#include "PageRunFixtures.h"
#include "platform/InstallLog.h"
#include "support/installmodelimpl/DialogModelBuilders.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using testsupport::MakeDialogRef2;
using uitest::PageRunFixture;

typedef std::vector<std::wstring> Lines;

// Shows one dialog per case with two validators declared, and compares the navigation and the
// complete list of error lines.
TEST(SilentUILayer, RunsEveryValidatorAndCancelsOnAnyFailure)
{
    struct Case
    {
        const char* name;
        const wchar_t* dialogId;
        const wchar_t* choice;
        const wchar_t* other;
        int navigation;
        // The whole expected error log in order, so an extra line fails the case too.
        Lines errors;
    };
    // A failing validator logs two lines, a heading and its own message. The third case fails in
    // both validators, block and then warn, and so expects four lines but still a single Cancel.
    const Case cases[] = {
        {"all pass", L"Form", L"pass", L"", Navigation::Next, {}},
        {"a warning cancels",
         L"Form",
         L"warn",
         L"pass",
         Navigation::Cancel,
         {L"Validator failed:", L"warn from choice"}},
        // Unlike a shown page, every validator runs, also after a block.
        {"every failure is logged",
         L"Form",
         L"block",
         L"warn",
         Navigation::Cancel,
         {L"Validator failed:", L"block from choice", L"Validator failed:", L"warn from other"}},
        {"a dialog without a declaration runs no validators",
         L"Ghost",
         L"block",
         L"block",
         Navigation::Next,
         {L"Unable to find dialogDeclaration for Ghost"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps values and recorded calls from carrying over.
        PageRunFixture run;
        run.Declare(L"Form", {L"CheckChoice", L"CheckOther"});
        // Ghost gets texts but no declaration, so the missing declaration is the one error
        // expected. Its "block" values have no effect, because no validator reads them.
        run.WriteDialogTexts(L"Ghost");
        run.context->Set(L"_$Choice", c.choice).Set(L"_$Other", c.other);
        SilentUILayer layer(run.dialogs, run.validators, run.resolver);
        // Captures from before Begin, so lines logged by Begin or End would count as well.
        testsupport::LogCapture log;

        layer.Begin();
        const NavigationResult result =
            layer.ShowDialog(run.context, MakeDialogRef2(c.dialogId).Build(), false);
        layer.End();

        EXPECT_EQ(c.navigation, result.navigation);
        // Holds for Next as well as for Cancel: the silent answer carries no outputs.
        EXPECT_FALSE(result.dialogOutputs);
        EXPECT_EQ(c.errors, log.Lines(InstallLog::ErrorLevel));
        EXPECT_TRUE(run.Calls().empty());
    }
}

// Begin is not called first; the kind of reference is enough to trip the assertion. The macro
// expects the process to die, so the check needs a death test.
TEST(SilentUILayerDeathTest, AnOldStyleReferenceEndsTheRun)
{
    PageRunFixture run;
    SilentUILayer layer(run.dialogs, run.validators, run.resolver);
    const auto reference = boost::make_shared<InstallModel::DialogRef>(
        boost::make_shared<const std::wstring>(L"Welcome"), InstallModel::WStringPtr());

    EXPECT_VELMORA_ASSERT_MSG(layer.ShowDialog(run.context, reference, false), "false",
                              "Using DialogRef2 with v2 UI is not supported");
}
} // namespace
