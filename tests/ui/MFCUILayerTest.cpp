// The MFC layer (ui/MFCUILayer.h) over the scripted pages of "TestPages.so": where each
// page operation runs, the validation loop, and the broken invariants that end the run.
#include "ui/MFCUILayer.h"

#include "InstallModelImpl/DialogRef.h"
#include "PageRunFixtures.h"
#include "platform/InstallLog.h"
#include "platform/MessageBox.h"
#include "platform/ThreadId.h"
#include "support/installmodelimpl/DialogModelBuilders.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TestData.h"
#include "support/platform/Watchdog.h"
#include "ui/detail/MFCDialogsMessageHandler.h"

#include <boost/make_shared.hpp>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace
{
using testsupport::MakeDialogRef2;
using uitest::PageDeclarationSpec;
using uitest::PageRunFixture;

typedef std::vector<std::wstring> Lines;
typedef std::map<std::wstring, std::wstring> ValueMap;

// The property bank and the string resolver are both null, so the tests built on this layer
// exercise paths that get along without either.
boost::shared_ptr<MFCUILayer> MakeLayer(const PageRunFixture& run)
{
    return boost::make_shared<MFCUILayer>(run.dialogs, run.validators, run.resolver,
                                          boost::shared_ptr<IPropertyBank>(),
                                          boost::shared_ptr<IStringResolver>());
}

// Three dialogs run on one layer, and the expected list fixes how one replaces another. Second#2
// is created while First#1 still receives PreTranslateMessage; First#1 is closed after that, and
// Second#2 is then prepared and shown. The number after the name counts the pages made across the
// whole run, so the second showing of "First" is a new page, First#3, and not First#1 reused.
TEST(MFCUILayer, MakesEachPageBeforeClosingTheOldOneAndWaitsForTheUserOnTheEngineThread)
{
    // The test waits on a second thread, so a lost request would hang it instead of failing an
    // expectation. Being declared first, the watchdog is destroyed last and covers the teardown of
    // the layer too.
    testsupport::Watchdog watchdog;
    PageRunFixture run;
    run.Declare(L"First");
    run.Declare(L"Second");
    // The user's answers are 1 for next, 0 for back and 2 for cancel. The two entries for "First"
    // are used in order by two different pages: First#1 takes the 1 and First#3 takes the 2.
    run.Act(L"First", 1, {{L"Choice", L"one"}});
    run.Act(L"Second", 0, {{L"Choice", L"dropped"}});
    run.Act(L"First", 2);
    testsupport::LogCapture log;
    const auto layer = MakeLayer(run);

    layer->Begin();
    const NavigationResult next = layer->ShowDialog(run.context, MakeDialogRef2(L"First").Build(), false);
    const NavigationResult back = layer->ShowDialog(run.context, MakeDialogRef2(L"Second").Build(), false);
    // The last argument travels through to the page function: it is the 1 in "First#3 create 1",
    // where the two calls with false give "create 0".
    const NavigationResult cancel = layer->ShowDialog(run.context, MakeDialogRef2(L"First").Build(), true);
    layer->End();

    EXPECT_EQ(Navigation::Next, next.navigation);
    // The page writes under its own output name, "Choice", but the answer holds the value under
    // the property bound to that output, "_$choice".
    EXPECT_EQ((ValueMap{{L"_$choice", L"one"}}), uitest::Values(next.dialogOutputs));
    EXPECT_EQ(Navigation::Back, back.navigation);
    // The page did write "dropped" before going back. The answer then has a null bank, which tells
    // the caller that there is nothing to apply, not that an empty set was chosen.
    EXPECT_FALSE(back.dialogOutputs);
    EXPECT_EQ(Navigation::Cancel, cancel.navigation);
    EXPECT_FALSE(cancel.dialogOutputs);
    // Each request passes the current page's PreTranslateMessage on its way in; a page
    // is current from its showing to its closing.
    EXPECT_TRUE(testsupport::SameList(
        {
            L"First#1 create 0 @ui",
            L"First#1 Prepare @ui",
            L"First#1 Show @ui",
            L"First#1 WaitForUserAction 1 @engine",
            L"First#1 PreTranslateMessage @ui",
            L"First#1 AfterUserAction 1 @ui",
            L"First#1 PreTranslateMessage @ui",
            L"Second#2 create 0 @ui",
            L"First#1 PreTranslateMessage @ui",
            L"First#1 Close @ui",
            L"Second#2 Prepare @ui",
            L"Second#2 Show @ui",
            L"Second#2 WaitForUserAction 0 @engine",
            L"Second#2 PreTranslateMessage @ui",
            L"Second#2 AfterUserAction 1 @ui",
            L"Second#2 PreTranslateMessage @ui",
            L"First#3 create 1 @ui",
            L"Second#2 PreTranslateMessage @ui",
            L"Second#2 Close @ui",
            L"First#3 Prepare @ui",
            L"First#3 Show @ui",
            L"First#3 WaitForUserAction 2 @engine",
            L"First#3 PreTranslateMessage @ui",
            L"First#3 AfterUserAction 1 @ui",
            L"First#3 PreTranslateMessage @ui",
            L"First#3 Close @ui",
        },
        run.Lines(Platform::GetCurrentThreadId())));
    // The line is looked for right after End returns, so End must not return before the thread has
    // got as far as logging it.
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Windows UI thread is shutdown"));
}

// Pins down that End is allowed without a Begin before it, and that such an early End does not
// spoil the Begin and End that follow.
TEST(MFCUILayer, EndWithoutADialogOnlyStopsTheThread)
{
    testsupport::Watchdog watchdog;
    PageRunFixture run;
    testsupport::LogCapture log;
    const auto layer = MakeLayer(run);

    layer->End();
    // This has to be checked before Begin, because the second End writes the shutdown line to the
    // same capture.
    EXPECT_TRUE(log.Lines(InstallLog::InfoLevel).empty());
    layer->Begin();
    layer->End();

    EXPECT_TRUE(run.Calls().empty());
    // Comparing the whole list shows that two calls of End gave a single line, from the one thread
    // that was really started.
    EXPECT_EQ(Lines{L"Windows UI thread is shutdown"}, log.Lines(InstallLog::InfoLevel));
}

// Every row shows one page with two validators. In "the second of two warnings declined" the user
// answers 1 with warn and warn; the first notice is accepted, the second declined, so the page
// comes back and its second Prepare reads "Previous=warn". The user answers 1 again with pass and
// pass, and ShowDialog returns Next with those two values and nothing of the first attempt.
TEST(MFCUILayer, KeepsTheUserOnThePageUntilTheValidatorsPassOrTheWarningsAreAccepted)
{
    struct Case
    {
        const char* name;
        // False turns validation off on the dialog reference while the page keeps both validators,
        // so "block" passes in the first row for that reason alone.
        bool validate;
        /// What the user does, in order: the answer and the outputs written.
        std::vector<std::pair<int, testpages::Values>> actions;
        // Replies to the notices, in the order they appear. A block keeps the user on the page
        // whatever the reply: one row answers true to a block and the page is still shown again.
        std::vector<bool> noticeAnswers;
        /// Each notice as "caption|message|warning or notice".
        Lines notices;
        /// What each Prepare read: the first showing, then one per restore.
        Lines prepared;
        int navigation;
        // Outputs in the final answer. Rows ending in Back or Cancel expect none, even where the
        // page wrote some on an earlier attempt.
        ValueMap written;
    };
    const Case cases[] = {
        {"no validators gives next",
         false,
         {{1, {{L"Choice", L"block"}}}},
         {},
         {},
         {L"Previous="},
         Navigation::Next,
         {{L"_$choice", L"block"}}},
        {"all pass gives next with what was written",
         true,
         {{1, {{L"Choice", L"pass"}, {L"Other", L"pass"}}}},
         {},
         {},
         {L"Previous="},
         Navigation::Next,
         {{L"_$choice", L"pass"}, {L"_$other", L"pass"}}},
        // The page reads its entry back from the carry-over bank; only what it writes
        // after the failure is passed on.
        {"a block failure keeps the user",
         true,
         {{1, {{L"Choice", L"block"}, {L"Other", L"kept aside"}}}, {1, {{L"Choice", L"pass"}}}},
         {false},
         {L"Check your entries|block from choice|notice"},
         {L"Previous=", L"Previous=block"},
         Navigation::Next,
         {{L"_$choice", L"pass"}}},
        // The validators stop at the block: the warning before it is not shown.
        {"a block failure after a warning shows the block alone",
         true,
         {{1, {{L"Choice", L"warn"}, {L"Other", L"block"}}}, {2, {}}},
         {true},
         {L"Check your entries|block from other|notice"},
         {L"Previous=", L"Previous=warn"},
         Navigation::Cancel,
         {}},
        {"a warning accepted gives next with the output bank",
         true,
         {{1, {{L"Choice", L"warn"}}}},
         {true},
         {L"Check your entries|warn from choice|warning"},
         {L"Previous="},
         Navigation::Next,
         {{L"_$choice", L"warn"}}},
        {"a warning declined moves the entries to the carry-over bank",
         true,
         {{1, {{L"Choice", L"warn"}}}, {0, {}}},
         {false},
         {L"Check your entries|warn from choice|warning"},
         {L"Previous=", L"Previous=warn"},
         Navigation::Back,
         {}},
        {"the second of two warnings declined",
         true,
         {{1, {{L"Choice", L"warn"}, {L"Other", L"warn"}}}, {1, {{L"Choice", L"pass"}, {L"Other", L"pass"}}}},
         {true, false},
         {L"Check your entries|warn from choice|warning", L"Check your entries|warn from other|warning"},
         {L"Previous=", L"Previous=warn"},
         Navigation::Next,
         {{L"_$choice", L"pass"}, {L"_$other", L"pass"}}},
        // A failure that is neither "block" nor "warn" is a plain notice the user may
        // still decline.
        {"another severity is a notice",
         true,
         {{1, {{L"Choice", L"odd"}}}, {1, {{L"Choice", L"odd"}}}},
         {false, true},
         {L"Check your entries|odd from choice|notice", L"Check your entries|odd from choice|notice"},
         {L"Previous=", L"Previous=odd"},
         Navigation::Next,
         {{L"_$choice", L"odd"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::Watchdog watchdog;
        PageRunFixture run;
        // The order of the validators decides the order of the notices: a failure of the choice is
        // reported before one of the other field, as the row with two warnings expects.
        run.Declare(L"Form", {L"CheckChoice", L"CheckOther"});
        testpages::Script script;
        script.noticeAnswers = c.noticeAnswers;
        // Makes the page read this argument in Prepare and record it as "Previous=value". That is
        // how the test sees what was carried over from the failed attempt.
        script.readArguments = {L"Previous"};
        run.Script(L"Form", script);
        for (const auto& action : c.actions)
            run.Act(L"Form", action.first, action.second);
        const auto layer = MakeLayer(run);
        testsupport::DialogRef2Builder reference = MakeDialogRef2(L"Form");
        // The setting is given as text on the reference, not on the page's declaration, so the
        // same declaration serves the rows with and without validation.
        if (!c.validate)
            reference.Validate(L"false");

        layer->Begin();
        const NavigationResult result = layer->ShowDialog(run.context, reference.Build(), false);
        const std::vector<std::wstring> failures = run.Details(L"OnValidationFailed");
        layer->End();

        EXPECT_EQ(c.navigation, result.navigation);
        // Values gives an empty map for a null bank as well, so this line alone cannot tell a
        // missing bank from an empty one; the next line checks the pointer itself.
        EXPECT_EQ(c.written, uitest::Values(result.dialogOutputs));
        EXPECT_EQ(c.navigation == Navigation::Next, static_cast<bool>(result.dialogOutputs));
        EXPECT_EQ(c.notices, run.Details(L"ShowValidationNotice"));
        EXPECT_EQ(c.prepared, run.Details(L"Prepare"));
        // The first Prepare belongs to the first showing and each later one to a failed
        // validation, so two prepared lines must go with one OnValidationFailed.
        EXPECT_EQ(c.prepared.size() - 1, failures.size());
        // One AfterUserAction per scripted action proves that the script was used up: the loop
        // neither stopped early nor asked the user once too often.
        EXPECT_EQ(c.actions.size(), run.Details(L"AfterUserAction").size());
        // Nothing reaches the sequence's properties but through the answer.
        EXPECT_TRUE(run.context->Outputs().empty());
    }
}

// The page answers 7, which is none of the known codes, after writing a value that would pass
// validation. The run goes on as if the user had cancelled, the written value is dropped, and the
// code ends up in the error log.
TEST(MFCUILayer, AnUnknownAnswerOfThePageCancels)
{
    testsupport::Watchdog watchdog;
    PageRunFixture run;
    run.Declare(L"Form", {L"CheckChoice"});
    run.Act(L"Form", 7, {{L"Choice", L"pass"}});
    testsupport::LogCapture log;
    const auto layer = MakeLayer(run);

    layer->Begin();
    const NavigationResult result = layer->ShowDialog(run.context, MakeDialogRef2(L"Form").Build(), false);
    layer->End();

    EXPECT_EQ(Navigation::Cancel, result.navigation);
    EXPECT_FALSE(result.dialogOutputs);
    EXPECT_EQ(Lines{L"Dialog page returned an unknown navigation code: 7"},
              log.Lines(InstallLog::ErrorLevel));
    // AfterUserAction still runs for the odd answer, so the page gets the same call after waiting
    // as it would for a known one.
    EXPECT_EQ(Lines{L"1"}, run.Details(L"AfterUserAction"));
    EXPECT_TRUE(run.Details(L"ShowValidationNotice").empty());
}

// Drives the handler directly, with no layer and no UI thread, in the state it has before a page
// exists.
TEST(MFCDialogsMessageHandler, LogsABadRequestAndConsumesNothingWithoutAPage)
{
    testsupport::LogCapture log;
    MFCDialogsMessageHandler handler;

    // An unknown request number must come back as a log line and not as an assertion, since the
    // handler is used again just below.
    handler.HandleMessage(9, 0);

    EXPECT_EQ(Lines{L"UI Thread recieved a bad message: 9"}, log.Lines(InstallLog::ErrorLevel));
    // In MFC a true result means that the message has been dealt with and must not be dispatched.
    // With no current page the answer has to be false, or ordinary messages of the thread would be
    // swallowed.
    EXPECT_FALSE(handler.PreTranslateMessage(Platform::ThreadMessage()));
}

/// Writes each box to stderr, where a death test sees it before the assertion line.
class StderrMessageBox final : public Platform::IMessageBoxBackend
{
  public:
    // Returning at once keeps the dying process from waiting for a user. The text is printed from
    // c_str(), so it stops at the first NUL, and the flags are printed so that the pattern can
    // check them.
    int Show(const Platform::MessageBoxRequest& box) override
    {
        std::fprintf(stderr, "box [%ls] %ls (flags %u)\n", box.caption.c_str(), box.text.c_str(), box.flags);
        return Platform::IDOK;
    }
};

// Whatever keeps the page function from being loaded, the user gets to see a box naming the
// function and the library before the assertion ends the process.
TEST(MFCUILayerDeathTest, APageFunctionThatCannotBeLoadedShowsItsBoxThenEndsTheRun)
{
    struct Case
    {
        const char* name;
        // A string object and not a pointer, so that it can hold a NUL. The last row passes 15
        // characters, of which 12 stand before the NUL, and the box shows those 12.
        std::wstring library;
        const wchar_t* function;
        /// "$ui.binary.dir"; null: the test's UI folder.
        const wchar_t* folder;
        /// The box's text, as far as the platform shows it (to the first NUL).
        std::string text;
    };
    const Case cases[] = {
        {"no such function", L"TestPages.so", L"Missing", nullptr,
         "Unable to find function Missing in library TestPages.so"},
        {"no such library", L"Absent.so", L"CreateTestPage", nullptr,
         "Unable to find function CreateTestPage in library Absent.so"},
        // Never a bare name the loader would search for on its own path.
        {"no UI binary folder", L"TestPages.so", L"CreateTestPage", L"",
         "Unable to find function CreateTestPage in library TestPages.so"},
        {"a name reaching out of the folder", L"../ui/TestPages.so", L"CreateTestPage", nullptr,
         "Unable to find function CreateTestPage in library ../ui/TestPages.so"},
        {"a backslash", L"..\\ui\\TestPages.so", L"CreateTestPage", nullptr,
         "Unable to find function CreateTestPage in library ..\\ui\\TestPages.so"},
        {"a NUL", std::wstring(L"TestPages.so\0.x", 15), L"CreateTestPage", nullptr,
         "Unable to find function CreateTestPage in library TestPages.so"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PageRunFixture run;
        (*run.dialogs)[L"Form"] = boost::make_shared<InstallModel::DialogDeclaration2>(
            boost::make_shared<RevisionedID>(), boost::make_shared<std::wstring>(L"Form"),
            boost::make_shared<std::wstring>(c.library), boost::make_shared<std::wstring>(L"sharedlib"),
            boost::make_shared<std::wstring>(c.function), testsupport::MakeParams({}),
            boost::make_shared<InstallModel::ElementList<InstallModel::IValidatorRef>>(),
            testsupport::MakeOutputs({}));
        // The pointer is tested, not the text: a row that gives a folder replaces the fixture's
        // setting whatever the text is, and null leaves it alone.
        if (c.folder)
            run.context->Set(L"$ui.binary.dir", c.folder);
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IMessageBoxBackend>> boxes(
            Platform::SetMessageBoxBackend, boost::make_shared<StderrMessageBox>());
        // The layer is made here but not begun. Begin starts a thread, and a forked child does not
        // inherit its parent's threads, so Begin has to run inside the death statement.
        const auto layer = MakeLayer(run);

        // The pattern demands the box first and the assertion after it. The part "(.|\n)*" lets
        // other output come between the two.
        EXPECT_DEATH(
            {
                layer->Begin();
                layer->ShowDialog(run.context, MakeDialogRef2(L"Form").Build(), false);
            },
            "box \\[Error\\] " + testsupport::EscapeRegex(c.text) +
                " \\(flags 0\\)\n(.|\n)*Assert\\(functionPointer\\)");
    }
}

// The first three failures need a running layer and the last two happen without one. The assertion
// texts are matched, so changing one of those conditions in the layer means changing it here.
TEST(MFCUILayerDeathTest, DialogsItCannotShowEndTheRun)
{
    PageRunFixture run;
    run.Declare(L"Form");
    PageDeclarationSpec wx;
    wx.type = L"wxLib";
    run.Declare(L"Wx", {}, wx);
    // Unlike a function that is missing, this one is found and called but yields no page, so the
    // run gets past loading and ends at the check of the result.
    PageDeclarationSpec noPage;
    noPage.function = L"CreateNoPage";
    run.Declare(L"NoPage", {}, noPage);
    const auto layer = MakeLayer(run);
    // Begin runs in the process that dies, so the layer of the test itself stays unstarted. The
    // check of ShowDialog without Begin further down depends on that.
    const auto show = [&](const wchar_t* dialogId) {
        layer->Begin();
        layer->ShowDialog(run.context, MakeDialogRef2(dialogId).Build(), false);
    };

    EXPECT_VELMORA_ASSERT(
        show(L"Ghost"),
        testsupport::EscapeRegex("dialogDeclarations->find(*dialogId) != dialogDeclarations->end()"));
    EXPECT_VELMORA_ASSERT(show(L"Wx"), "sourceType == SharedLibrarySourceType");
    EXPECT_VELMORA_ASSERT(show(L"NoPage"), "create->page");
    EXPECT_VELMORA_ASSERT_MSG(layer->ShowDialog(run.context, MakeDialogRef2(L"Form").Build(), false),
                              "m_thread", "the MFC UI layer shows dialogs only between Begin and End");
    const auto oldStyle = boost::make_shared<InstallModel::DialogRef>(
        boost::make_shared<const std::wstring>(L"Form"), InstallModel::WStringPtr());
    // The layer has not been begun here either, yet the complaint is about the kind of reference:
    // that check comes before the one for the thread.
    EXPECT_VELMORA_ASSERT_MSG(layer->ShowDialog(run.context, oldStyle, false), "false",
                              "Using IDialogRef to reference dialogs in the MFCUILayer is unsupported");
}
} // namespace
