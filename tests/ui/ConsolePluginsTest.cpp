// The console plug-ins driven as a user at a terminal would, with standard input fed
// through a pipe: old-style dialogs through the legacy layer, newer-style pages through
// the MFC layer and the product sequence executor, and the progress display.
#include "ConsoleFixtures.h"
#include "DialogRunFixtures.h"
#include "InstallModelImpl/DialogDeclaration2.h"
#include "SequenceRunFixture.h"
#include "model/StandaloneDialogFile.h"
#include "properties/IStringResolver.h"
#include "setuplib/DUID.h"
#include "setuplib/IProgressMonitor.h"
#include "support/platform/LogCapture.h"
#include "support/platform/Watchdog.h"
#include "ui/LegacyUILayer.h"
#include "ui/MFCUILayer.h"
#include "ui/ProgressDisplayLoader.h"

#include <boost/make_shared.hpp>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// Compared whole with the context's recorded writes, so a missing, extra or reordered write fails
// a case.
typedef std::vector<std::pair<std::wstring, std::wstring>> Outputs;

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

/// One old-style dialog "Destination" of the console library, shown through the legacy
/// layer over the dialog runner's fixture, with what the user typed as its input.
class ConsoleLegacyRun : public uitest::DialogRunFixture
{
  public:
    // Adds to the base fixture, whose constructor has already filled the ui/ folder and the
    // context by the time this body runs.
    ConsoleLegacyRun()
    {
        uitest::CopyConsolePlugin(temp, "ui/", "ConsoleDialogs.so");
        // The declaration goes straight into the product's table, so the dialog is found there
        // without the dialog folder the base fixture points to.
        const std::wstring file =
            ToWideString(testsupport::TestDataFolder("ConsoleDialogs", "dialogs")) + L"/Destination.xml";
        (*declarations)[L"Destination"] = ReadStandaloneDialogFile(file);
        // The view lists property ids in lower case, so both the resolver and the attributes need
        // the folded spellings. The base fixture declares only "Password" as hidden, and its
        // resolver knows no password at all.
        resolver->Declare(L"$$product", L"password", L"Password");
        attributes->Declare(L"username", false).Declare(L"installdir", false).Declare(L"password", true);
        context->Set(L"Password", L"hunter2")
            .AddString(L"Destination.title", L"Choose where to install")
            .AddString(L"Destination.message", L"The suite needs 2 MB.");
    }

    // Runs one session from start to end and keeps what it wrote. End stops the session's thread
    // before the console is restored, so the dialog is no longer running when its output is
    // collected. A null argument shows the dialog without one.
    int Show(const std::string& input, const wchar_t* argument = nullptr)
    {
        // Declared before the layer, so the redirection is already in place when the session
        // starts.
        uitest::RedirectedConsole console(input, temp.Sub(""));
        LegacyUILayer layer(declarations, resolver, attributes, false);
        layer.Begin();
        const NavigationResult result = layer.ShowDialog(context, Ref(L"Destination", argument), false);
        layer.End();
        console.Restore();
        out = console.Out();
        err = console.Err();
        return result.navigation;
    }

    std::string out;
    std::string err;
};

TEST(ConsoleDialogs, AnOldStyleDialogTakesCommandsUntilTheUserLeaves)
{
    // Each case gives the typed input with the navigation, writes and text it must lead to.
    const struct
    {
        const char* name;
        // True empties the "/opt/suite" that the base fixture sets, so that next finds a required
        // value missing.
        bool clearInstallDir;
        // One command per line. The last line needs no line feed: "InstallDir=/srv/suite" alone
        // still sets the value before the end of input cancels.
        std::string input;
        int navigation;
        // Writes expected at the context. They do not depend on leaving with next: the case that
        // runs out of input cancels and still has its one write.
        Outputs outputs;
        // Fragments that must each occur somewhere in standard output; their order is not checked.
        std::vector<std::string> shown;
    } cases[] = {
        {"a value, then next",
         false,
         "InstallDir=/srv/suite\nnext\n",
         Navigation::Next,
         {{L"_$InstallDir", L"/srv/suite"}},
         {"InstallDir set."}},
        {"an undeclared name is refused as the engine logs it",
         false,
         "Bogus=1\nnext\n",
         Navigation::Next,
         {},
         {"DialogPropertyBankView: disallowing write to property.  Id: Bogus\n"
          "Available write property ids: installdir, notes\n"}},
        {"back", false, "back\n", Navigation::Back, {}, {}},
        {"cancel", false, "  cancel  \n", Navigation::Cancel, {}, {}},
        {"the end of input cancels",
         false,
         "InstallDir=/srv/suite",
         Navigation::Cancel,
         {{L"_$InstallDir", L"/srv/suite"}},
         {"End of input: the dialog is cancelled."}},
        {"a required value missing keeps the dialog",
         true,
         "next\nInstallDir=/srv/suite\nnext\n",
         Navigation::Next,
         {{L"_$InstallDir", L"/srv/suite"}},
         {"Error: Fill in every field.\nCorrect the entries, then go on with next.\n"}},
        {"an unknown command is not echoed",
         false,
         "hunter3\ncancel\n",
         Navigation::Cancel,
         {},
         {"Unknown command."}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::Watchdog watchdog;
        // A new fixture for each case, so that no write of one case shows up in the outputs of the
        // next.
        ConsoleLegacyRun run;
        if (c.clearInstallDir)
            run.context->Set(L"_$InstallDir", L"");

        EXPECT_EQ(c.navigation, run.Show(c.input));

        EXPECT_EQ(c.outputs, run.context->Outputs());
        for (const std::string& part : c.shown)
            EXPECT_TRUE(Has(run.out, part)) << part << " in:\n" << run.out;
        // Only the last case types this word; the reply must name no part of the line, since a
        // user may type a password at the wrong prompt.
        EXPECT_FALSE(Has(run.out, "hunter3"));
        EXPECT_EQ("", run.err);
    }
}

/// The dialog's own prompts come from the run's texts, in the run's language.
TEST(ConsoleDialogs, AnOldStyleDialogSaysItsOwnWordsInTheRunsLanguage)
{
    testsupport::Watchdog watchdog;
    ConsoleLegacyRun run;
    // The empty InstallDir makes the first next fail, which brings out the error texts. "Fill in
    // every field." stays English because it is a text of the base fixture that is not replaced
    // here.
    run.context->Set(L"_$InstallDir", L"")
        .AddString(L"ConsoleDialogs.commands", L"Befehle: Name=Wert, next")
        .AddString(L"ConsoleDialogs.unknownCommand", L"Unbekannter Befehl.")
        .AddString(L"ConsoleDialogs.set", L"gesetzt.")
        .AddString(L"ConsoleDialogs.error", L"Fehler:")
        .AddString(L"ConsoleDialogs.correctEntries", L"Korrigieren Sie die Eingaben.");

    // "bogus" draws the unknown-command reply, the first next is refused for the empty InstallDir,
    // the third line fills it, and the second next leaves.
    EXPECT_EQ(Navigation::Next, run.Show("bogus\nnext\nInstallDir=/srv/suite\nnext\n"));

    // Piped input is not echoed, so the reply to "bogus" follows the "> " prompt on the same line.
    for (const std::string part :
         {"Befehle: Name=Wert, next\n> Unbekannter Befehl. Befehle: Name=Wert, next\n",
          "Fehler: Fill in every field.\nKorrigieren Sie die Eingaben.\n", "InstallDir gesetzt.\n"})
        EXPECT_TRUE(Has(run.out, part)) << part << " in:\n" << run.out;
    // The built-in English prompt must not appear beside the translated one.
    EXPECT_FALSE(Has(run.out, "Commands:")) << run.out;
}

TEST(ConsoleDialogs, AnOldStyleDialogShowsItsTextsAndValuesButNoHiddenOne)
{
    testsupport::Watchdog watchdog;
    // The same dialog runs twice: the first argument expands to "Hello ann", while the second
    // refers to a property declared as hidden.
    for (const wchar_t* argument : {L"Hello [UserName]", L"Hello [Password]"})
    {
        const bool secretArgument = std::wstring(argument).find(L"Password") != std::wstring::npos;
        SCOPED_TRACE(secretArgument ? "a hidden value in the argument" : "a plain argument");
        ConsoleLegacyRun run;
        testsupport::LogCapture log;

        EXPECT_EQ(Navigation::Cancel, run.Show("cancel\n", argument));

        EXPECT_TRUE(Has(run.out, "== Destination ==\nChoose where to install\nThe suite needs 2 MB.\n"))
            << run.out;
        // One hidden reference masks the whole argument: the line reads "********", not "Hello
        // ********". The password property is masked in both runs, and the names come out in lower
        // case and in alphabetical order.
        EXPECT_TRUE(
            Has(run.out, std::string("  dialogargument = ") + (secretArgument ? "********" : "Hello ann") +
                             "\n  installdir = /opt/suite\n  password = ********\n  username = ann\n"))
            << run.out;
        EXPECT_TRUE(Has(run.out, "Commands: name=value, secret name, next, back, cancel\n> "));
        // Checked in both runs, because the password is among the dialog's properties even when
        // the argument does not refer to it.
        EXPECT_FALSE(Has(run.out, "hunter2"));
    }
}

/// A newer-style dialog "Destination" of the console library in a product sequence shown
/// through the MFC layer: its outputs Choice and Other, its check "CheckChoice", and the
/// argument "Values" naming "Previous" ("[Choice]") and the hidden "Secret" ("[Other]").
struct ConsolePageRun : uitest::SequenceRun
{
    ConsolePageRun()
    {
        uitest::CopyConsolePlugin(pages.temp, "ui/", "ConsoleDialogs.so");
        // Supplies the page's title for language "en"; the test expects "Where to?" under the
        // heading.
        pages.temp.WriteFile(
            "uitext/dialogs/Destination.lang_en.uitext.xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<uitext><language langcode=\"en\"/>"
            "<context><string id=\"Destination.title\" value=\"Where to?\"/></context></uitext>\n");
        (*pages.dialogs)[L"Destination"] = boost::make_shared<InstallModel::DialogDeclaration2>(
            boost::make_shared<RevisionedID>(), Text(L"Destination"), Text(L"ConsoleDialogs.so"),
            Text(L"sharedlib"), Text(L"ConsolePage"),
            testsupport::MakeParams(
                {{L"Values", L"Previous;*Secret"}, {L"Previous", L"[Choice]"}, {L"Secret", L"[Other]"}}),
            boost::make_shared<InstallModel::ElementList<InstallModel::IValidatorRef>>(
                std::vector<boost::shared_ptr<InstallModel::IValidatorRef>>{
                    testsupport::MakeValidatorRef(L"CheckChoice")}),
            testsupport::MakeOutputs({{L"Choice", nullptr}, {L"Other", nullptr}}));
    }

    // Gives the declaration a shared string of its own for each text, the form in which the
    // model's constructors take them.
    static InstallModel::WStringPtr Text(const wchar_t* text)
    {
        return boost::make_shared<std::wstring>(text);
    }

    // Runs a sequence of this single dialog through a new MFC layer and returns the executor's
    // result. The layer gets an empty string resolver, and the output is collected only after the
    // sequence has ended.
    ProductSequenceResult Show(const std::string& input)
    {
        uitest::RedirectedConsole console(input, pages.temp.Sub(""));
        const auto layer = boost::make_shared<MFCUILayer>(pages.dialogs, pages.validators, resolver,
                                                          installData->GetPropBankWithSpecialProperties(),
                                                          boost::shared_ptr<IStringResolver>());
        const ProductSequenceResult result = Run(uitest::Sequence({uitest::Dialog2(L"Destination")}), layer);
        console.Restore();
        out = console.Out();
        err = console.Err();
        return result;
    }

    std::string out;
    std::string err;
};

TEST(ConsoleDialogs, APageSetsItsOutputsAndStaysUntilItsCheckPasses)
{
    testsupport::Watchdog watchdog;
    ConsolePageRun run;
    // Gives the hidden argument "Secret" ("[Other]") something to hide from the first display on.
    // Choice has no value yet, so "Previous" is shown empty.
    run.installData->GetPropBank()->setValue(L"_$Other", L"old-secret");
    testsupport::LogCapture log;

    // Bogus is refused. The value warn makes next ask, and n keeps the page; block keeps it
    // without a question. The line after "secret Other" is taken as the value, not as a command,
    // and pass finally lets next leave the page.
    const ProductSequenceResult result = run.Show("Bogus=1\n"
                                                  "Choice=warn\nnext\nn\n"
                                                  "Choice=block\nnext\n"
                                                  "secret Other\ns3cr3t-value\n"
                                                  "Choice=pass\nnext\n");

    // An assertion that ends the test, because the next lines dereference the bank.
    ASSERT_TRUE(result.propertyBank) << run.out;
    // The page sets "Choice", but the value arrives in the bank under the qualified id "_$Choice".
    EXPECT_EQ(L"pass", result.propertyBank->getValue(L"_$Choice"));
    EXPECT_EQ(L"s3cr3t-value", result.propertyBank->getValue(L"_$Other"));
    EXPECT_TRUE(Has(run.out, "== Destination ==\nWhere to?\n  Previous = \n  Secret = ********\n"))
        << run.out;
    EXPECT_TRUE(Has(run.out, "Dialog set undeclared output id: Bogus\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "Check your entries: warn from choice\nGo on anyway? [y/n] ")) << run.out;
    EXPECT_TRUE(Has(run.out, "Check your entries: block from choice\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "Other (not shown): Other set.\n")) << run.out;
    // Neither the value typed nor the one it replaced may reach standard output, standard error or
    // the log.
    for (const std::string secret : {"s3cr3t-value", "old-secret"})
    {
        EXPECT_FALSE(Has(run.out, secret)) << run.out;
        EXPECT_FALSE(Has(run.err, secret)) << run.err;
        EXPECT_FALSE(log.Contains(ToWideString(secret))) << log.Dump();
    }
}

class TaskResolver final : public IStringResolver
{
  public:
    // Resolves one id wrapped in "#" and hands back other text unchanged, so the task name
    // "Finishing" is displayed as it stands.
    std::wstring resolve(const std::wstring& text) override
    {
        return text == L"#framework.StartInstallDriver#" ? L"Installing" : text;
    }
    // Takes the bare id, without the "#" signs that resolve expects.
    bool hasString(const std::wstring& id) override
    {
        return id == L"framework.StartInstallDriver";
    }
};

// Copies the display library into the folder and loads it from there. Both tests declare the
// folder before the monitor, so the monitor is released before the folder goes.
boost::shared_ptr<IProgressMonitor> LoadConsoleDisplay(testsupport::TempFolder& temp)
{
    uitest::CopyConsolePlugin(temp, "ui/", "Maelith.so");
    return GetProgressMonitor(false, L"/engine/", temp.WSub("ui/"), L"Setup", L"/resources/",
                              L"billboard.bmp", L"Cancel", L"Cancel setup", L"Resume", L"Really cancel?",
                              L"Exit", boost::make_shared<TaskResolver>(), 0);
}

// Drives one task of 4 units; 2 worked units give the 50% that the terminal test expects. Both
// tests share it, so a change here changes the expected lines below.
void RunTask(IProgressMonitor& monitor)
{
    monitor.beginTask(L"framework.StartInstallDriver", 4);
    monitor.setSubtaskName(L"caching");
    monitor.worked(2);
    EXPECT_EQ(2, monitor.getRemainingWork());
    EXPECT_FALSE(monitor.isCanceled());
    // A new task drops the subtask of the one before.
    monitor.setTaskName(L"Finishing");
    // Completing twice must draw the 100% line only once.
    monitor.completeTask();
    monitor.completeTask();
}

TEST(ConsoleProgress, WritesNothingWhenStandardErrorIsNoTerminal)
{
    testsupport::TempFolder temp;
    // Standard error has to be redirected before the display is loaded and used, so that the
    // display finds no terminal there.
    uitest::RedirectedConsole console("", temp.Sub(""));
    const boost::shared_ptr<IProgressMonitor> monitor = LoadConsoleDisplay(temp);
    ASSERT_TRUE(monitor);
    RunTask(*monitor);
    console.Restore();
    EXPECT_EQ("", console.Err());
    EXPECT_EQ("", console.Out());
}

// Each redraw starts with a carriage return and ends with the sequence that erases to the end of
// the line. Without the erase, the shorter "Finishing 50%" would leave the tail of "Installing -
// caching 50%" standing. Only completion adds a line feed.
TEST(ConsoleProgress, RedrawsOneLineOnATerminal)
{
    testsupport::TempFolder temp;
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // Access must be granted and the terminal unlocked before its other end can be opened.
    ASSERT_EQ(0, ::grantpt(master));
    ASSERT_EQ(0, ::unlockpt(master));
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // Keeps the real standard error so that it can be put back after the task.
    const int savedErr = ::dup(STDERR_FILENO);
    ::dup2(terminal, STDERR_FILENO);

    const boost::shared_ptr<IProgressMonitor> monitor = LoadConsoleDisplay(temp);
    // A plain check instead of an assertion: an assertion would return from the test here and
    // leave standard error on the pseudo-terminal. The monitor is asserted once the descriptors
    // are restored.
    if (monitor)
        RunTask(*monitor);

    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedErr);
    ::close(terminal);
    ASSERT_TRUE(monitor);
    std::string shown;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    // The master is read only after the task, so the output has to fit in the terminal's buffer,
    // as these few short lines do. The loop ends when read returns an error, because nothing more
    // is waiting or the other end is closed.
    for (ssize_t got; (got = ::read(master, buffer, sizeof(buffer))) > 0;)
        shown.append(buffer, static_cast<std::size_t>(got));
    ::close(master);
    // The terminal turns each line feed into a carriage return and line feed.
    EXPECT_EQ("\rSetup: Installing 0%\x1b[K"
              "\rSetup: Installing - caching 0%\x1b[K"
              "\rSetup: Installing - caching 50%\x1b[K"
              "\rSetup: Finishing 50%\x1b[K"
              "\rSetup: Finishing 100%\x1b[K\r\n",
              shown);
}
} // namespace
