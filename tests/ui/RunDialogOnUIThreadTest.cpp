/*
 * Covers the path from a dialog reference to a navigation answer: the argument is expanded, a
 * layout is chosen, a runtime runs the dialog, and its exit state becomes 0, 1 or 2.
 * DialogRunFixture supplies the context, the declarations and a scripted dialog library whose
 * recorded calls show whether and how that library was reached; a LogCapture shows the rest.
 * Silent runs bypass the library and report failed checks through the generic message dialog,
 * which is also tested alone, with a RecordingRuntime put in by the runtime factory. The last test
 * goes through a whole UI session on its own thread.
 */
#include "ui/RunDialogOnUIThread.h"

#include "platform/InstallLog.h"
#include "platform/ThreadId.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IPropertyBank.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/Watchdog.h"
#include "ui/DialogRunFixtures.h"
#include "ui/MFCUISession.h"
#include "ui/UIContext.h"
#include "ui/ValidatorUtils.h"
#include "ui/dialogRuntime.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::wstring> Texts;

const std::wstring ValidationFailed = L"Write properties did not pass validation.  Exiting.";

TEST(ExpandDialogArgument, ReplacesEachBracketedIdWhereItStandsInOnePass)
{
    const auto values = boost::make_shared<BasicPropertyBank>();
    values->setValue(L"Id", L"v");
    values->setValue(L"Empty", L"");
    values->setValue(L"Nested", L"[Id]");
    // The key itself holds a bracket, for the case below where an id spans a second "[":
    // "[Unclosed [Id]" is looked up as "Unclosed [Id" and becomes "odd".
    values->setValue(L"Unclosed [Id", L"odd");
    // An id whose value is empty stays as written, just like an undeclared one, so "[Empty]/[Id]"
    // gives "[Empty]/v".
    const struct
    {
        std::wstring argument;
        std::wstring expanded;
    } cases[] = {
        {L"", L""},
        {L"no ids at all", L"no ids at all"},
        {L"[Id] and [Id]", L"v and v"},
        {L"[Empty]/[Id]", L"[Empty]/v"},
        {L"[Undeclared]", L"[Undeclared]"},
        // Looked up trimmed, but replaced only as written.
        {L"[ Id ]", L"[ Id ]"},
        {L"[ Id ][Id]", L"[ Id ]v"},
        // A value holding brackets is not expanded again, and the id after it still is.
        {L"[Nested] [Id]", L"[Id] v"},
        {L"[Id] [Unclosed", L"v [Unclosed"},
        // The id runs from a "[" to the next "]", brackets inside included.
        {L"[Unclosed [Id]", L"odd"},
        {L"a]b[Id]c[", L"a]bvc["},
        // Nothing is asked for an empty id (the run's banks refuse one).
        {L"[][  ][Id]", L"[][  ]v"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.argument));
        // The expansion edits its argument in place, so it works on a copy of the constant case.
        std::wstring argument = c.argument;
        ExpandDialogArgument(argument, values);
        EXPECT_EQ(c.expanded, argument);
    }
}

TEST(RunDialogOnUIThread, MapsEachExitStateToANavigationResult)
{
    const std::wstring notFound =
        L"[dialogRuntime error] dialogName Welcome is not found in the library TestDialogs";
    const std::wstring unknownState = L"DialogRuntime has returned an unknown exit state.  Exiting.";
    // Only 0 and 1 pass through as answers. Every other state ends as 2, and the log line alone
    // tells a user's cancel from a crash or an unknown state.
    const struct
    {
        int exitState;
        int answer;
        Texts errors;
        std::wstring info; // besides the context's own
    } cases[] = {
        {0, 0, {}, L""},
        {1, 1, {}, L""},
        {2, 2, {}, L"User has cancelled.  Exiting."},
        {3, 2, {notFound, L"Invalid dialog name encountered.  Exiting."}, L""},
        // Only a silent runtime's own check answers 4, with what it found.
        {4, 2, {unknownState}, L""},
        {5, 2, {L"DialogRuntime has crashed.  Exiting."}, L""},
        {6, 2, {L"DialogRuntime has encountered an unknown error.  Exiting."}, L""},
        {9, 2, {unknownState}, L""},
        {-1, 2, {unknownState}, L""},
    };
    // Shared by all cases, so the recorded calls add up and are counted after the loop.
    uitest::DialogRunFixture fixture;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.exitState);
        fixture.Script(L"Welcome", c.exitState);
        testsupport::LogCapture log;
        EXPECT_EQ(c.answer, fixture.Run(L"Welcome"));
        EXPECT_EQ(c.errors, log.Lines(InstallLog::ErrorLevel));
        // This line is expected in every run, whatever the exit state; for state 2 the cancel line
        // must follow it. Both lists are compared whole, so an extra line fails the case.
        Texts info{L"Optional write property: Notes"};
        if (!c.info.empty())
            info.push_back(c.info);
        EXPECT_EQ(info, log.Lines(InstallLog::InfoLevel));
        EXPECT_TRUE(log.Contains(InstallLog::DebugLevel,
                                 L"DialogRuntime exitstate: " + std::to_wstring(c.exitState)));
        EXPECT_FALSE(log.Contains(L"Dialog returned DES_WritePropertiesIsNotValidated"));
    }
    // One call per case: even the failing states come from the library having been run, not from a
    // refusal beforehand.
    EXPECT_EQ(sizeof(cases) / sizeof(cases[0]), fixture.Calls().size());
}

TEST(RunDialogOnUIThread, UsesTheFirstMfcLayoutAndCancelsWithoutOneOutsideASilentRun)
{
    uitest::DialogRunFixture fixture;
    fixture.Script(L"Welcome", DES_Next);
    {
        // Without an argument: "DialogArgument" is "" and nothing is resolved.
        testsupport::LogCapture log;
        EXPECT_EQ(0, fixture.Run(L"Welcome"));
        EXPECT_FALSE(log.Contains(L"Resolve dialog argument"));
        const std::vector<testdialogs::Call> calls = fixture.Calls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(L"Welcome", calls[0].dialogName); // the "mfc" layout's, not "WelcomePage"
        EXPECT_EQ(L"", calls[0].dialogArgument);
    }

    // The same text is expected for a dialog declared without a fitting layout and for one that is
    // not declared at all.
    const auto noLayout = [](const std::wstring& name) {
        return L"For dialog \"" + name +
               L"\", no layout found or passed the condition check in the dialog "
               L"declaration";
    };
    {
        testsupport::LogCapture log;
        EXPECT_EQ(2, fixture.Run(L"MainOnly"));
        EXPECT_EQ(Texts{noLayout(L"MainOnly")}, log.Lines(InstallLog::ErrorLevel));
    }
    {
        // No declaration: no context.
        testsupport::LogCapture log;
        EXPECT_EQ(2, fixture.Run(L"Nowhere"));
        // Only the last error is compared, so lines logged before it do not matter here.
        EXPECT_EQ(noLayout(L"Nowhere"), log.Lines(InstallLog::ErrorLevel).back());
    }
    {
        // A silent run needs no layout.
        fixture.context->Set(L"$isSilent", L"1");
        testsupport::LogCapture log;
        // "MainOnly" answered 2 a moment ago; with the silent flag set, the same dialog answers 0.
        EXPECT_EQ(0, fixture.Run(L"MainOnly"));
        EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    }
    // Only the first run reached the library. The two refused runs and the silent one added no
    // call.
    EXPECT_EQ(1u, fixture.Calls().size());
}

TEST(RunDialogOnUIThread, ASilentRunReportsFailedChecksThroughTheGenericMessageDialog)
{
    // The answer depends on the checks and on whether the message can be shown. Warnings alone let
    // the run go on with 0, a blocking failure gives 2, and warnings without a declared generic
    // dialog also give 2, because the message has nowhere to go. In the shown message blocking
    // texts come before warnings.
    const struct
    {
        const char* name;
        std::wstring dialog;
        // Whether "ShowMessageDialog.dialog" is declared for this case.
        bool withMessageDialog;
        // Empties a required property, which counts as a blocking failure even though the dialog's
        // own checks find nothing.
        bool installDirEmpty;
        int answer;
        int messageLevel;
        std::wstring message; // the generic dialog's, as its silent runtime logs it
        Texts debug;          // from "Blocking value: " on
        Texts errorsAfter;    // after the message
        Texts warningsBefore; // the checks' own, before the message
    } cases[] = {
        {"warnings only",
         L"WarnOnly",
         true,
         false,
         0,
         InstallLog::WarnLevel,
         L"Please check:\nThe folder is not empty.\n",
         {L"Blocking value: false", L"Warning msg value: The folder is not empty.\n", L"Error msg value: "},
         {},
         {}},
        {"blocking, warnings after it",
         L"Blocking",
         true,
         false,
         2,
         InstallLog::ErrorLevel,
         L"Please correct:\nThe folder is in use.\nThe folder is not empty.\n",
         {L"Blocking value: true", L"Warning msg value: The folder is not empty.\n",
          L"Error msg value: The folder is in use.\n"},
         {ValidationFailed},
         {}},
        {"a required property left empty",
         L"Welcome",
         true,
         true,
         2,
         InstallLog::ErrorLevel,
         L"Please correct:\nFill in every field.\n",
         {L"Blocking value: true", L"Warning msg value: ", L"Error msg value: Fill in every field.\n"},
         {ValidationFailed},
         {L"Required property without a value: InstallDir"}},
        {"warnings only, no generic dialog",
         L"WarnOnly",
         false,
         false,
         2,
         0,
         L"",
         {L"Blocking value: false", L"Warning msg value: The folder is not empty.\n", L"Error msg value: "},
         {L"For generic message dialog, no layout found or passed the condition check in the dialog "
          L"declaration",
          ValidationFailed},
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since the emptied property and the declared message dialog
        // would otherwise carry over into the next one.
        uitest::DialogRunFixture fixture;
        fixture.context->Set(L"$isSilent", L"true");
        if (c.installDirEmpty)
            fixture.context->Set(L"_$InstallDir", L"");
        // The dialogs from the product's table; the dialog folder holds nothing.
        fixture.Declare(c.dialog);
        if (c.withMessageDialog)
            fixture.Declare(L"ShowMessageDialog.dialog");
        fixture.context->Set(L"$dialog.file.dir", fixture.temp.WSub("empty/"));
        testsupport::LogCapture log;
        EXPECT_EQ(c.answer, fixture.Run(c.dialog));

        const Texts debug = log.Lines(InstallLog::DebugLevel);
        // Serves as the anchor for the debug checks: the exit state must stand directly before
        // this line, and the three value lines are searched from here on.
        const auto returned =
            std::find(debug.begin(), debug.end(), L"Dialog returned DES_WritePropertiesIsNotValidated");
        ASSERT_NE(debug.end(), returned) << log.Dump();
        EXPECT_EQ(L"DialogRuntime exitstate: 4", *(returned - 1));
        const auto blocking = std::find(returned, debug.end(), c.debug.front());
        // Guards the range built on the next line. It also fails when the first value line is not
        // found, as the distance to the end is then 0.
        ASSERT_LE(c.debug.size(), static_cast<std::size_t>(debug.end() - blocking)) << log.Dump();
        EXPECT_EQ(c.debug, Texts(blocking, blocking + static_cast<std::ptrdiff_t>(c.debug.size())));

        // The message, then the runner's own lines; nothing else at Warn or Error level.
        Texts errors = log.Lines(InstallLog::ErrorLevel);
        // Without the generic dialog other errors may come first, so only as many lines as
        // expected are kept from the end.
        if (!c.withMessageDialog)
            errors.erase(errors.begin(), errors.end() - static_cast<std::ptrdiff_t>(c.errorsAfter.size()));
        // The message goes in front of the runner's own errors. For the blocking case this gives
        // the "Please correct:" text and then the validation line; for "warnings only" the error
        // list stays empty and the message joins the warnings.
        Texts expectedErrors = c.errorsAfter;
        Texts expectedWarnings = c.warningsBefore;
        if (c.messageLevel == InstallLog::ErrorLevel)
            expectedErrors.insert(expectedErrors.begin(), c.message);
        if (c.messageLevel == InstallLog::WarnLevel)
            expectedWarnings.push_back(c.message);
        EXPECT_EQ(expectedErrors, errors) << log.Dump();
        if (c.withMessageDialog)
        {
            EXPECT_EQ(expectedWarnings, log.Lines(InstallLog::WarnLevel));
        }
        // The dialog ran silently: the library was never called.
        EXPECT_TRUE(fixture.Calls().empty());
    }
}

TEST(ShowGenericMessageDialog, AnswersWhatTheSilentRuntimeAnswersForTheThreeTypesOnly)
{
    uitest::DialogRunFixture fixture;
    fixture.context->Set(L"$isSilent", L"true");
    fixture.Declare(L"ShowMessageDialog.dialog");
    // The silent runtime cancels on an error and goes on after a warning or an information. These
    // type numbers are not those of the message dialog providers: here 0 is the error and 2 the
    // information.
    const struct
    {
        int type;
        int answer;
        int level;
    } cases[] = {
        {0, 2, InstallLog::ErrorLevel},
        {1, 0, InstallLog::WarnLevel},
        {2, 0, InstallLog::InfoLevel},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        testsupport::LogCapture log;
        EXPECT_EQ(c.answer, ShowGenericMessageDialog(fixture.context, fixture.declarations, c.type, L"Hello.",
                                                     fixture.attributes, fixture.resolver));
        EXPECT_EQ(Texts{L"Hello."}, log.Lines(c.level));
    }
    // The types on either side of the valid range 0 to 2. They answer 6 and the message text is
    // never logged, so the error line is the only trace.
    for (const int type : {3, -1})
    {
        SCOPED_TRACE(type);
        testsupport::LogCapture log;
        EXPECT_EQ(6, ShowGenericMessageDialog(fixture.context, fixture.declarations, type, L"Hello.",
                                              fixture.attributes, fixture.resolver));
        EXPECT_EQ(Texts{L"Unknown MessageDialogType detected"}, log.Lines(InstallLog::ErrorLevel));
        EXPECT_FALSE(log.Contains(L"Hello."));
    }
}

/// One question of the generic message dialog, with what its runtime was given.
struct MessageAsked
{
    // Starts at a value that no recorded question has, so a type that was not filled in would
    // show.
    int type = -1;
    std::wstring message;
    /// The dialog's arguments, as the runtime's context gives them.
    std::wstring title;
    std::wstring subtitle;
    std::wstring text;
    // The title, subtitle and footer are expected as unresolved "#...#" ids, while the text is the
    // message itself.
    std::wstring footer;
    /// The layout's library and dialog names.
    std::wstring library;
    std::wstring dialog;
    // Tells whether the factory was asked for the "SILENT" runtime type.
    bool silent = false;
};

/// A runtime that records each message question and answers from a script (0 once it
/// runs out); its dialog answers next.
class RecordingRuntime final : public dialogRuntime
{
  public:
    // Both vectors are held by reference, because the runtime is made inside the code under test
    // and the test needs to read them afterwards. They have to outlive the runtime.
    RecordingRuntime(bool silent, std::vector<MessageAsked>& asked, std::vector<int>& answers)
        : dialogRuntime(silent, 0, 0), m_asked(asked), m_answers(answers)
    {
    }
    ~RecordingRuntime() = default;

    int executeMessageDialog(int type, std::wstring message) override
    {
        MessageAsked asked;
        asked.type = type;
        asked.message = message;
        // The arguments are read while the question is being asked, from the context this runtime
        // was given, so the record shows what a real dialog would find there.
        const boost::shared_ptr<IPropertyBank> bank = m_uiContext->GetPropertyBank();
        asked.title = bank->getValue(L"MSGDLG_TITLE");
        asked.subtitle = bank->getValue(L"MSGDLG_SUBTITLE");
        asked.text = bank->getValue(L"MSGDLG_TEXT");
        asked.footer = bank->getValue(L"MSGDLG_FOOTER");
        asked.library = m_dialogDLL;
        asked.dialog = m_dialogName;
        asked.silent = IsSilent();
        m_asked.push_back(asked);
        if (m_answers.empty())
            return 0;
        const int answer = m_answers.front();
        // Uses the answer up, so a repeated question gets the next one in the script.
        m_answers.erase(m_answers.begin());
        return answer;
    }
    DialogExitState run() override
    {
        return DES_Next;
    }

  private:
    std::vector<MessageAsked>& m_asked;
    std::vector<int>& m_answers;
};

TEST(ShowGenericMessageDialog, GivesItsRuntimeTheTextsOfTheMessageTypeAndAsksUntilTheAnswerFits)
{
    uitest::DialogRunFixture fixture;
    fixture.context->Set(L"$isSilent", L"true");
    fixture.Declare(L"ShowMessageDialog.dialog");
    // Declared before the factory override, whose lambda captures both vectors by reference, so
    // they are destroyed after it.
    std::vector<MessageAsked> asked;
    std::vector<int> answers;
    testsupport::ScopedOverride<DialogRuntimeFactory> factory(
        SetDialogRuntimeFactory, [&](const std::wstring& type, int, int) {
            // Replaces the runtime for every type asked for; the type only decides the silent
            // flag, which the checks below expect to be true.
            return boost::make_shared<RecordingRuntime>(type == L"SILENT", asked, answers);
        });
    // The script lists the answers in the order given, and the question is repeated until one fits
    // its type. For type 0, 1 and 6 are refused and 2 is taken, which makes three questions. Type
    // 1 refuses 6 but takes 1 or 2, and type 2 refuses both 1 and 2 and takes 0.
    const struct
    {
        int type;
        std::vector<int> answers;
        int answer;
        std::wstring title;
        std::wstring subtitle;
        std::wstring footer;
    } cases[] = {
        {0, {1, 6, 2}, 2, L"#ErrorDialogTitle#", L"#ErrorDialogSubtitle#", L"#ErrorDialogFooter#"},
        {0, {0}, 0, L"#ErrorDialogTitle#", L"#ErrorDialogSubtitle#", L"#ErrorDialogFooter#"},
        {1, {6, 1}, 1, L"#WarnDialogTitle#", L"#WarnDialogSubtitle#", L"#WarnDialogFooter#"},
        {1, {2}, 2, L"#WarnDialogTitle#", L"#WarnDialogSubtitle#", L"#WarnDialogFooter#"},
        {2, {1, 2, 0}, 0, L"#InfoDialogTitle#", L"#InfoDialogSubtitle#", L"#InfoDialogFooter#"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", first answer " << c.answers.front());
        asked.clear();
        // Copied, because the runtime empties this vector while the case's own list is still
        // needed for the count below.
        answers = c.answers;
        // Carries a line break and the type number, so a text that was altered, or left from a
        // case of another type, does not match.
        const std::wstring message = L"Disk full.\nFree 2 MB on " + std::to_wstring(c.type) + L".";
        EXPECT_EQ(c.answer, ShowGenericMessageDialog(fixture.context, fixture.declarations, c.type, message,
                                                     fixture.attributes, fixture.resolver));
        // Asked again after each answer its type does not take.
        ASSERT_EQ(c.answers.size(), asked.size());
        for (const MessageAsked& question : asked)
        {
            EXPECT_EQ(c.type, question.type);
            EXPECT_EQ(message, question.message);
            EXPECT_EQ(c.title, question.title);
            EXPECT_EQ(c.subtitle, question.subtitle);
            EXPECT_EQ(message, question.text);
            EXPECT_EQ(c.footer, question.footer);
            EXPECT_EQ(L"TestDialogs", question.library);
            EXPECT_EQ(L"ShowMessageDialog", question.dialog);
            EXPECT_TRUE(question.silent);
        }
    }
}

TEST(RunDialogOnUIThread, IsTheRunnerOfEverySessionAndRunsTheLibraryOnItsThreadKeepingSecretsOutOfTheLog)
{
    testsupport::Watchdog watchdog;
    // Holds without any setup: RunDialogOnUIThread is the runner in place before a session is
    // created.
    EXPECT_EQ(&RunDialogOnUIThread, GetDialogRunner());

    uitest::DialogRunFixture fixture;
    // "Password" and "Other" both appear in the argument below and both have to be masked in the
    // log, though only one of them looks like a secret.
    fixture.context->Set(L"Password", L"s3cret").Set(L"Other", L"plain").Set(L"$debug", L"true");
    testdialogs::Script script;
    script.exitState = DES_Next;
    // Written through the UI context: "InstallDir" is accepted and reaches the run's properties,
    // while "DialogArgument" is one of the dialog's arguments and is refused with an error.
    script.contextValues = {{L"InstallDir", L"/srv/suite"}, {L"DialogArgument", L"changed"}};
    // Written through the bank instead of the context, so it must not turn up in the run's
    // properties.
    script.bankValues = {{L"Scratch", L"kept apart"}};
    script.validate = true;
    fixture.Script(L"Welcome", script);

    testsupport::LogCapture log;
    const std::unique_ptr<IUISession> session(CreateMFCUISession(false));
    // The session has to be started before it can run a dialog, so a failed start ends the test
    // here.
    ASSERT_EQ(0, session->Start());
    EXPECT_EQ(0, session->RunDialog(fixture.context, fixture.declarations,
                                    fixture.Ref(L"Welcome", L"[UserName]:[Password] ([Other])"),
                                    boost::shared_ptr<void>(), fixture.attributes, fixture.resolver));
    session->Stop();

    const std::vector<testdialogs::Call> calls = fixture.Calls();
    ASSERT_EQ(1u, calls.size());
    // The call must come from a thread other than the test's own. The check against 0 rules out a
    // thread id that was never recorded, which would also differ.
    EXPECT_NE(static_cast<long>(Platform::GetCurrentThreadId()), calls[0].thread);
    EXPECT_NE(0, calls[0].thread);
    // The dialog gets the real values; the log shows only declared, visible ones.
    EXPECT_EQ(L"ann:s3cret (plain)", calls[0].dialogArgument);
    const Texts debug = log.Lines(InstallLog::DebugLevel);
    const auto resolve = std::find(debug.begin(), debug.end(), L"Resolve dialog argument");
    // Makes sure that three lines exist from the heading on before they are copied; a missing
    // heading leaves a distance of 0 and fails here.
    ASSERT_LE(3, debug.end() - resolve) << log.Dump();
    EXPECT_EQ((Texts{L"Resolve dialog argument", L"  before: [UserName]:[Password] ([Other])",
                     L"   after: ann:******** (********)"}),
              Texts(resolve, resolve + 3));
    // Searches the whole log and not just the debug lines, so the password must not show up at any
    // level.
    EXPECT_FALSE(log.Contains(L"s3cret")) << log.Dump();

    // What the dialog wrote: through the view into the run's properties, an argument
    // refused, a write through the bank kept among the arguments.
    EXPECT_EQ((std::vector<std::pair<std::wstring, std::wstring>>{{L"_$InstallDir", L"/srv/suite"}}),
              fixture.context->Outputs());
    EXPECT_TRUE(log.Contains(
        InstallLog::ErrorLevel,
        L"Attempt to set throwaway property in UI context (it's immutable).  Id: DialogArgument"));
    // The run's own bank answers an empty text, so the write to "Scratch" did not get through to
    // it.
    EXPECT_EQ(L"", fixture.context->Bank()->getValue(L"Scratch"));
    // The result below means something only if the dialog did run its validation.
    ASSERT_TRUE(calls[0].validated);
    EXPECT_TRUE(calls[0].allValid);
}
} // namespace
