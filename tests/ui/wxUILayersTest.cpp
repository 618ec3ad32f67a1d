/*
 * Runs the wx layers against a scripted controller library and compares the calls it recorded with
 * the expected sequence. A wxUILifecycle makes the layers: Begin of the sequence #2 layer loads
 * the controller, ShowDialog works through it, and End of the sequence #3 layer ends it. The
 * lifecycle holds the controller in between, which is how the later layer gets it. Validators run
 * within ShowDialog, so the tests vary the script, the declared validators and the dialog
 * reference, then look at navigation, outputs and messages.
 */
#include "ui/wxUILayers.h"

#include "InstallModelImpl/DialogRef.h"
#include "WxRunFixtures.h"
#include "support/installmodelimpl/DialogModelBuilders.h"
#include "support/platform/AssertDeath.h"
#include "ui/IUIController.h"
#include "ui/wxUILifecycle.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::wstring> Lines;
typedef std::map<std::wstring, std::wstring> Values;

/// A wx lifecycle whose layer of product sequence #2 has begun over the fixture's
/// declarations, so the scripted controller is loaded.
struct BegunLayer
{
    // The controller must be declared in wx before this constructor runs, because Begin loads it
    // from those declarations.
    explicit BegunLayer(uitest::WxRunFixture& wx)
    {
        layer = lifecycle.CreateUILayerSeq2(nullptr, wx.pages.dialogs, wx.pages.validators, wx.pages.resolver,
                                            nullptr, wx.pages.context->Bank(), nullptr);
        layer->Begin();
    }

    // Declared before the layer, so that it is destroyed after the layer's pointer is released.
    wxUILifecycle lifecycle;
    boost::shared_ptr<IUILayer> layer;
};

TEST(wxUILayers, ShowDialogRunsTheValidatorsUntilTheUserLeaves)
{
    // The key after the bar is empty because these cases set no "UIPageSequenceKey" in the
    // context.
    const Lines show = {L"SetPageSequenceKey|", L"ShowDialog|Destination|"};
    const Lines twoWarnings = {L"ShowValidationMessage|warn from choice|Destination|warn",
                               L"ShowValidationMessage|warn from other|Destination|warn"};
    // In the second case the first answer is next with Choice "block". CheckOther has nothing to
    // say, CheckChoice blocks, and the scripted true makes the user stay. WaitForNavigation then
    // answers next with "pass", which draws no further message, so the result is 0 with "pass". A
    // scripted false instead ends the dialog with navigation 0 and the failing value kept, even
    // for a blocking failure.
    const struct
    {
        const char* name;
        std::vector<const wchar_t*> validators;
        // The parts are filled by position: the answers of ShowDialog, whether the user stays
        // after each validation message, and the answers of WaitForNavigation. An answer is a
        // navigation code with the output values that go with it.
        testwxui::Script script;
        // 0 is next, 1 is back and 2 is cancel.
        int navigation;
        // Back or cancel answered by ShowDialog gives no outputs, even if the script supplies
        // some. Back from WaitForNavigation keeps the outputs of the earlier next, here "block".
        Values outputs;
        Lines calls;
    } cases[] = {
        {"no validators: next as the controller answered",
         {},
         {{{0, {{L"Choice", L"block"}}}}, {}, {}, {}},
         0,
         {{L"_$choice", L"block"}},
         show},
        {"a blocking failure is told once; the user stays, corrects and goes on",
         {L"CheckOther", L"CheckChoice"},
         {{{0, {{L"Choice", L"block"}}}}, {true}, {{0, {{L"Choice", L"pass"}}}}, {}},
         0,
         {{L"_$choice", L"pass"}},
         {L"SetPageSequenceKey|", L"ShowDialog|Destination|",
          L"ShowValidationMessage|block from choice|Destination|block", L"WaitForNavigation|Destination"}},
        {"a blocking failure the user does not stay for lets the dialog go",
         {L"CheckChoice"},
         {{{0, {{L"Choice", L"block"}}}}, {false}, {}, {}},
         0,
         {{L"_$choice", L"block"}},
         {L"SetPageSequenceKey|", L"ShowDialog|Destination|",
          L"ShowValidationMessage|block from choice|Destination|block"}},
        {"warnings are told one by one until the user stays",
         {L"CheckChoice", L"CheckOther"},
         {{{0, {{L"Choice", L"warn"}, {L"Other", L"warn"}}}},
          {false, true},
          {{0, {{L"Choice", L"pass"}, {L"Other", L"pass"}}}},
          {}},
         0,
         {{L"_$choice", L"pass"}, {L"_$other", L"pass"}},
         {show[0], show[1], twoWarnings[0], twoWarnings[1], L"WaitForNavigation|Destination"}},
        {"warnings nobody stays for let the dialog go",
         {L"CheckChoice", L"CheckOther"},
         {{{0, {{L"Choice", L"warn"}, {L"Other", L"warn"}}}}, {false, false}, {}, {}},
         0,
         {{L"_$choice", L"warn"}, {L"_$other", L"warn"}},
         {show[0], show[1], twoWarnings[0], twoWarnings[1]}},
        {"a severity \"Block\" is a warning",
         {L"CheckChoice"},
         {{{0, {{L"Choice", L"Block"}}}}, {false}, {}, {}},
         0,
         {{L"_$choice", L"Block"}},
         {show[0], show[1], L"ShowValidationMessage|Block from choice|Destination|warn"}},
        {"back from waiting for the user is the answer",
         {L"CheckChoice"},
         {{{0, {{L"Choice", L"block"}}}}, {true}, {{1, {}}}, {}},
         1,
         {{L"_$choice", L"block"}},
         {show[0], show[1], L"ShowValidationMessage|block from choice|Destination|block",
          L"WaitForNavigation|Destination"}},
        {"back skips the validators",
         {L"CheckChoice"},
         {{{1, {{L"Choice", L"block"}}}}, {}, {}, {}},
         1,
         {},
         show},
        {"cancel skips the validators",
         {L"CheckChoice"},
         {{{2, {{L"Choice", L"block"}}}}, {}, {}, {}},
         2,
         {},
         show},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        uitest::WxRunFixture wx;
        wx.DeclareController();
        wx.DeclareWxDialog(L"Destination", c.validators);
        wx.Script(c.script);
        BegunLayer begun(wx);

        const NavigationResult result = begun.layer->ShowDialog(
            wx.pages.context, testsupport::MakeDialogRef2(L"Destination").Build(), false);

        EXPECT_EQ(c.navigation, result.navigation);
        EXPECT_EQ(c.outputs, uitest::Values(result.dialogOutputs));
        Lines calls = wx.Calls();
        // The split below steps two elements in, which needs at least two calls.
        ASSERT_GE(calls.size(), 2u);
        // These two calls come from BegunLayer; the rest belong to ShowDialog.
        EXPECT_EQ((Lines{L"getUIController", L"Begin"}), Lines(calls.begin(), calls.begin() + 2));
        EXPECT_EQ(c.calls, Lines(calls.begin() + 2, calls.end()));
    }
}

TEST(wxUILayers, TheReferenceDecidesWhichValidatorsRun)
{
    // A validator named by the reference replaces the declared ones and is not added to them: the
    // declaration has CheckChoice, the second reference names CheckOther, and only the message of
    // CheckOther is expected.
    const struct
    {
        const char* name;
        boost::shared_ptr<InstallModel::IDialogRef2> reference;
        Lines messages;
    } cases[] = {
        {"the declaration's",
         testsupport::MakeDialogRef2(L"Destination").Build(),
         {L"ShowValidationMessage|warn from choice|Destination|warn"}},
        {"the reference's own",
         testsupport::MakeDialogRef2(L"Destination")
             .ValidatorRef(testsupport::MakeValidatorRef(L"CheckOther"))
             .Build(),
         {L"ShowValidationMessage|warn from other|Destination|warn"}},
        {"none when validate=\"false\"",
         testsupport::MakeDialogRef2(L"Destination").Validate(L"false").Build(),
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        uitest::WxRunFixture wx;
        wx.DeclareController();
        wx.DeclareWxDialog(L"Destination", {L"CheckChoice"});
        // Both values are "warn", so either validator would report if it ran, and the text of the
        // message tells which one did.
        wx.Script({{{0, {{L"Choice", L"warn"}, {L"Other", L"warn"}}}}, {}, {}, {}});
        BegunLayer begun(wx);

        EXPECT_EQ(0, begun.layer->ShowDialog(wx.pages.context, c.reference, false).navigation);
        Lines messages;
        for (const std::wstring& call : wx.Calls())
            if (call.find(L"ShowValidationMessage") == 0)
                messages.push_back(call);
        EXPECT_EQ(c.messages, messages);
    }
}

TEST(wxUILayers, TheControllerGetsThePageSequenceKeyAndTheDialogsArguments)
{
    uitest::WxRunFixture wx;
    wx.DeclareController();
    wx.DeclareWxDialog(L"Destination");
    // The dialog's argument "Previous" takes its value from "_$Choice", so "earlier" must come
    // back in the recorded ShowDialog call. The sequence key is handed over in a call of its own
    // before the dialog is shown.
    wx.pages.context->Set(L"UIPageSequenceKey", L"after-welcome").Set(L"_$Choice", L"earlier");
    testwxui::Script script;
    // Names the arguments that the scripted controller reads and records; without this the
    // ShowDialog line would end after its last bar.
    script.readArguments = {L"Previous"};
    wx.Script(script);
    BegunLayer begun(wx);

    begun.layer->ShowDialog(wx.pages.context, testsupport::MakeDialogRef2(L"Destination").Build(), false);

    EXPECT_EQ((Lines{L"getUIController", L"Begin", L"SetPageSequenceKey|after-welcome",
                     L"ShowDialog|Destination|Previous=earlier"}),
              wx.Calls());
}

TEST(wxUILayers, TheSecondLayerLoadsTheControllerAndTheThirdEndsIt)
{
    uitest::WxRunFixture wx;
    wx.DeclareController();
    wxUILifecycle lifecycle;
    const boost::shared_ptr<IUILayer> second =
        lifecycle.CreateUILayerSeq2(nullptr, wx.pages.dialogs, wx.pages.validators, wx.pages.resolver,
                                    nullptr, wx.pages.context->Bank(), nullptr);
    EXPECT_TRUE(wx.Calls().empty()) << "nothing is loaded before Begin";

    second->Begin();
    // Ending the second layer must not end the controller, which the third layer still needs; the
    // calls checked below contain no "End".
    second->End();
    const boost::shared_ptr<IUIController> controller =
        boost::dynamic_pointer_cast<wxUILayerSeqBase>(second)->GetUIController();
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller, lifecycle.GetUIController());
    EXPECT_EQ((Lines{L"getUIController", L"Begin"}), wx.Calls());

    const boost::shared_ptr<IUILayer> third =
        lifecycle.CreateUILayerSeq3(nullptr, wx.pages.dialogs, wx.pages.validators, wx.pages.resolver,
                                    nullptr, wx.pages.context->Bank(), nullptr);
    // The third layer has the controller as soon as it is created, before its own Begin.
    EXPECT_EQ(controller, boost::dynamic_pointer_cast<wxUILayerSeqBase>(third)->GetUIController());
    third->Begin();
    third->End();
    // Begin of the third layer adds no call, so the controller is neither loaded nor begun twice.
    EXPECT_EQ((Lines{L"getUIController", L"Begin", L"End"}), wx.Calls());
}

TEST(wxUILayersDeathTest, DialogsTheLayerCannotShowEndTheRun)
{
    uitest::WxRunFixture wx;
    wx.DeclareController();
    BegunLayer begun(wx);
    // The layer accepts only the newer kind of reference; an old DialogRef is refused for its
    // type, before any declaration could matter.
    EXPECT_VELMORA_ASSERT_MSG(
        begun.layer->ShowDialog(wx.pages.context,
                                boost::make_shared<InstallModel::DialogRef>(
                                    boost::make_shared<std::wstring>(L"Old"), InstallModel::WStringPtr()),
                                false),
        "false", "Using IDialogRef to reference dialogs in the wxUILayer is unsupported");
    // The expected text is matched as a pattern, so the parentheses and the asterisk in the
    // condition have to be escaped.
    EXPECT_VELMORA_ASSERT(
        begun.layer->ShowDialog(wx.pages.context, testsupport::MakeDialogRef2(L"Undeclared").Build(), false),
        testsupport::EscapeRegex("dialogDeclarations->find(*dialogId) != dialogDeclarations->end()"));

    // Product sequence #3 needs a controller loaded before.
    wxUILifecycle fresh;
    // A separate lifecycle is needed because the one in begun already holds a controller. Creating
    // the layer without one is still allowed; the assertion fires in End.
    const boost::shared_ptr<IUILayer> third =
        fresh.CreateUILayerSeq3(nullptr, wx.pages.dialogs, wx.pages.validators, wx.pages.resolver, nullptr,
                                wx.pages.context->Bank(), nullptr);
    EXPECT_VELMORA_ASSERT(third->End(), "installUIControl");
}
} // namespace
