// The product sequence executor showing its dialogs through each UI layer, with the
// scripted page, dialog and validator libraries in the run's UI binary folder and the
// user played from the test's thread while the sequence runs on a thread of its own.
#include "InstallModelImpl/DialogRef.h"
#include "InstallModelImpl/DialogRef2.h"
#include "InstallModelImpl/ProductSequence.h"
#include "PageRunFixtures.h"
#include "SequenceRunFixture.h"
#include "model/DUMapIndex.h"
#include "platform/InstallLog.h"
#include "platform/ThreadId.h"
#include "properties/IPropertyBank.h"
#include "properties/IStringResolver.h"
#include "properties/InstallData.h"
#include "properties/PropertyResolver.h"
#include "properties/SpecialPropertyBank.h"
#include "samples/dialogs/TestDialogs.h"
#include "samples/wxui/TestWxUI.h"
#include "setuplib/IProgressMonitor.h"
#include "setuplib/StringConversion.h"
#include "support/model/ModelBuilder.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TestData.h"
#include "support/platform/Watchdog.h"
#include "support/properties/StringResolvers.h"
#include "support/states/FakeFeaturePrereqs.h"
#include "ui/IUILifecycle.h"
#include "ui/LegacyUILayer.h"
#include "ui/MFCUILayer.h"
#include "ui/SilentUILayer.h"
#include "ui/wxUILifecycle.h"
#include "velmora/sequencing/ProductSequenceExecutor.h"
#include "velmora/states/FeatureInfo.h"

#include <boost/make_shared.hpp>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::wstring> Lines;

using uitest::Dialog;
using uitest::Dialog2;
using uitest::Sequence;
using uitest::SequenceRun;

TEST(UILayersInSequence, TheMFCLayerWaitsForTheUserOnTheSequencesThread)
{
    // The test waits for pages and the sequence waits for the user, so a step that never comes
    // would block both threads instead of failing a check.
    testsupport::Watchdog watchdog;
    SequenceRun run;
    run.pages.Declare(L"Welcome");
    // Only Destination has a validator, so the refused value in the user's fourth step can come
    // from this page alone.
    run.pages.Declare(L"Destination", {L"CheckChoice"});
    testpages::Script script;
    // Makes the page record its Previous argument whenever it is prepared, which is how the test
    // sees what a page shown again is told.
    script.readArguments = {L"Previous"};
    run.pages.Script(L"Destination", script);
    const auto layer = boost::make_shared<MFCUILayer>(run.pages.dialogs, run.pages.validators, run.resolver,
                                                      run.installData->GetPropBankWithSpecialProperties(),
                                                      boost::shared_ptr<IStringResolver>());
    // Written on the sequence's thread and read here only after get(), which puts the write before
    // the read. It is declared ahead of the future, whose destructor waits for the thread, so the
    // captured reference stays valid even when an ASSERT leaves the test early.
    unsigned long engineThread = 0;
    // The launch policy is needed: a deferred task would not start until get(), and the first
    // WaitForUser below would have nothing to wait for.
    std::future<ProductSequenceResult> sequence = std::async(std::launch::async, [&] {
        engineThread = Platform::GetCurrentThreadId();
        return run.Run(Sequence({Dialog2(L"Welcome"), Dialog2(L"Destination")}), layer);
    });

    // The user: next, back, next again, a value the validator blocks, then a good one.
    const std::vector<std::pair<const wchar_t*, std::pair<int, testpages::Values>>> user = {
        {L"Welcome", {1, {}}},
        {L"Destination", {0, {}}},
        {L"Welcome", {1, {}}},
        {L"Destination", {1, {{L"Choice", L"block"}}}},
        {L"Destination", {1, {{L"Choice", L"pass"}}}},
    };
    // A step holds the page expected, the action (1 goes forward, 0 goes back) and the values
    // entered. The value "block" does not leave the page, so the fifth step finds Destination open
    // once more.
    for (const auto& step : user)
    {
        // Waiting comes before acting, so that the action reaches a page that is already open. The
        // name check stops the test at the first wrong page.
        ASSERT_EQ(step.first, run.pages.WaitForUser());
        run.pages.Act(step.first, step.second.first, step.second.second);
    }
    // Ends the other thread's work before the recorded calls are read, and would rethrow an
    // exception thrown in the sequence.
    const ProductSequenceResult result = sequence.get();

    ASSERT_TRUE(result.propertyBank);
    // The bank holds the value that passed, not the "block" entered before it.
    EXPECT_EQ(L"pass", result.propertyBank->getValue(L"_$Choice"));
    // Four pages are created for five user steps, because the blocked Destination is not created
    // again. The third entry, the only 1, belongs to Welcome after the step back.
    EXPECT_EQ((Lines{L"0", L"0", L"1", L"0"}), run.pages.Details(L"create"));
    EXPECT_EQ((Lines{L"Check your entries|block from choice|notice"}),
              run.pages.Details(L"ShowValidationNotice"));
    // Picks the Prepare calls of Destination out of all recorded calls. There are three: the first
    // visit, the return after going back, and the one after the validator refused, when the page
    // is told the refused value "block".
    EXPECT_EQ((Lines{L"Previous=", L"Previous=", L"Previous=block"}), [&] {
        Lines prepared;
        for (const testpages::Call& call : run.pages.Calls())
            if (call.operation == L"Prepare" && call.page.find(L"Destination") == 0)
                prepared.push_back(call.detail);
        return prepared;
    }());
    // Only the waits for the user ran on the sequence's thread.
    for (const std::wstring& line : run.pages.Lines(engineThread))
        EXPECT_EQ(line.find(L"WaitForUserAction") != std::wstring::npos,
                  line.size() >= 7 && line.compare(line.size() - 7, 7, L"@engine") == 0)
            << line;
}

// Nobody can answer a warning in a silent run, so "warn" has to stop the sequence just as a failed
// check would.
TEST(UILayersInSequence, TheSilentLayerGoesOnOnlyWhenEveryValidatorPasses)
{
    for (const wchar_t* choice : {L"pass", L"warn"})
    {
        SCOPED_TRACE(choice);
        // A new run for each choice, so that the value and the recorded calls of one pass do not
        // reach the other.
        SequenceRun run;
        run.pages.Declare(L"Welcome");
        run.pages.Declare(L"Destination", {L"CheckChoice"});
        // With no page to enter it, the value must be in the run's bank before the sequence
        // starts, or the validator would not see it.
        run.installData->GetPropBank()->setValue(L"_$Choice", choice);
        const auto layer =
            boost::make_shared<SilentUILayer>(run.pages.dialogs, run.pages.validators, run.resolver);
        testsupport::LogCapture log;

        const ProductSequenceResult result =
            run.Run(Sequence({Dialog2(L"Welcome"), Dialog2(L"Destination")}), layer);

        const bool passed = std::wstring(choice) == L"pass";
        // A null property bank means that the sequence did not complete. For "pass" the bank is
        // set and no warning is logged; for "warn" it is the other way round.
        EXPECT_EQ(passed, static_cast<bool>(result.propertyBank));
        EXPECT_EQ(!passed, log.Contains(InstallLog::ErrorLevel, L"warn from choice"));
        // The page library must not be called at all: the silent layer runs validators without
        // showing pages.
        EXPECT_TRUE(run.pages.Calls().empty());
    }
}

TEST(UILayersInSequence, TheLegacyLayerRunsOldStyleDialogsThroughTheirLibrary)
{
    testsupport::Watchdog watchdog;
    SequenceRun run;
    testdialogs::Script script;
    script.exitState = 0;
    // The value the scripted dialog leaves behind. The test follows it to the result, where it is
    // expected under _$InstallDir.
    script.contextValues = {{L"InstallDir", L"/srv/suite"}};
    const std::wstring dialogName = L"Welcome";
    // The script is handed over through a function the library exports, looked up by name in the
    // copy that lies in the run's UI folder.
    const LoadedFunction setScript =
        LoadLibraryFunction(run.pages.UIFolder() + L"TestDialogs.so", testdialogs::SetScriptName);
    ASSERT_TRUE(setScript);
    // The cast is unchecked, so SetScriptFunction has to match the real signature of the exported
    // function. The ASSERT above keeps a failed lookup from being called.
    reinterpret_cast<testdialogs::SetScriptFunction>(setScript.function)(&dialogName, &script);
    const auto layer =
        boost::make_shared<LegacyUILayer>(run.oldStyleDialogs, run.resolver, run.attributes, false);
    testsupport::LogCapture log;

    const ProductSequenceResult result = run.Run(Sequence({Dialog(L"Welcome")}), layer);

    ASSERT_TRUE(result.propertyBank);
    EXPECT_EQ(L"/srv/suite", result.propertyBank->getValue(L"_$InstallDir"));
    // A finished sequence is not enough: the dialog's UI thread must also have ended, and this log
    // line is the evidence. The capture therefore has to exist before Run.
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"UI thread has terminated properly"));
}

TEST(UILayersInSequence, TheWxLifecycleHandsBothSequencesAndTheInstallationDisplayToOneController)
{
    SequenceRun run;
    // The built library is copied under the same file name that the declarations below use, so
    // that it can be found in the UI folder.
    run.pages.temp.WriteFile("ui/TestWxUI.so", testsupport::ReadFile(VELMORA_TEST_WXUI_LIBRARY));
    uitest::PageDeclarationSpec controller;
    controller.library = L"TestWxUI.so";
    controller.function = L"GetUIController";
    controller.type = L"wxLib";
    run.pages.Declare(L"GetUIController", {}, controller);
    // Copied from the controller's declaration so that it has the wxLib type too. Of the two ids
    // Destination sorts first, and the first declaration's type is what selects the wx lifecycle.
    uitest::PageDeclarationSpec dialog = controller;
    dialog.function = L"";
    run.pages.Declare(L"Destination", {L"CheckChoice"}, dialog);
    // Set once but expected twice in the recorded calls, as SetPageSequenceKey is called for each
    // of the two sequences.
    run.installData->GetPropBank()->setValue(L"_$UIPageSequenceKey", L"page-2");
    const std::wstring library = run.pages.UIFolder() + L"TestWxUI.so";
    testwxui::Script script;
    // One answer per sequence. The first sends "block", which the validator refuses; after the
    // message, the waitForNavigation answer sends "pass" and the sequence goes on. The second
    // sends Other and meets no validation message.
    script.showDialog = {{0, {{L"Choice", L"block"}}}, {0, {{L"Other", L"later"}}}};
    script.validationAnswers = {true};
    script.waitForNavigation = {{0, {{L"Choice", L"pass"}}}};
    const LoadedFunction setScript = LoadLibraryFunction(library, testwxui::SetScriptName);
    ASSERT_TRUE(setScript);
    // The script is in place before the lifecycle is created, so that the controller finds it from
    // its first call on.
    reinterpret_cast<testwxui::SetScriptFunction>(setScript.function)(&script);
    const auto strings = boost::make_shared<testsupport::MarkingResolver>();
    const boost::shared_ptr<IUILifecycle> lifecycle = CreateUILifecycle(false, true, run.pages.dialogs);
    ASSERT_TRUE(boost::dynamic_pointer_cast<wxUILifecycle>(lifecycle));
    // Both ways of opening a display take the same arguments, so a pointer to member picks one and
    // the long argument list is written once. The same trick serves makeLayer below.
    const auto open = [&](bool first) {
        const auto display =
            first ? &IUILifecycle::CreateProgressMonitor : &IUILifecycle::startProgressMonitor;
        return ((*lifecycle).*display)(L"/engine/", run.pages.UIFolder(), L"caption", L"/resources/",
                                       L"billboard.bmp", L"Cancel", L"Cancel setup", L"Resume", L"Really?",
                                       L"Exit", strings);
    };
    const auto makeLayer = [&](bool second) {
        const auto make = second ? &IUILifecycle::CreateUILayerSeq2 : &IUILifecycle::CreateUILayerSeq3;
        return ((*lifecycle).*make)(run.oldStyleDialogs, run.pages.dialogs, run.pages.validators,
                                    run.resolver, run.attributes,
                                    run.installData->GetPropBankWithSpecialProperties(), strings);
    };

    // The driver's order (a run that is not resumed).
    open(true)->beginTask(L"framework.Prepare", 10);
    // The layer is made while the preparation display is still open, and that display is closed
    // before the sequence runs.
    const boost::shared_ptr<IUILayer> second = makeLayer(true);
    lifecycle->CloseProgressMonitor();
    const ProductSequenceResult secondResult = run.Run(Sequence({Dialog2(L"Destination")}), second);
    const boost::shared_ptr<IProgressMonitor> installation = open(false);
    // The number 4650 returns in the recorded monitor.beginTask call, which proves that this
    // display belongs to the controller.
    installation->beginTask(L"framework.StartInstallDriver", 4650);
    installation->completeTask();
    const boost::shared_ptr<IUILayer> third = makeLayer(false);
    lifecycle->StopProgressMonitor();
    const ProductSequenceResult thirdResult = run.Run(Sequence({Dialog2(L"Destination")}), third);

    ASSERT_TRUE(secondResult.propertyBank);
    EXPECT_EQ(L"pass", secondResult.propertyBank->getValue(L"_$Choice"));
    ASSERT_TRUE(thirdResult.propertyBank);
    EXPECT_EQ(L"later", thirdResult.propertyBank->getValue(L"_$Other"));
    // Filled by the library through the pointer passed below.
    std::vector<std::wstring> calls;
    const LoadedFunction readCalls = LoadLibraryFunction(library, testwxui::ReadCallsName);
    ASSERT_TRUE(readCalls);
    reinterpret_cast<testwxui::ReadCallsFunction>(readCalls.function)(&calls);
    // getUIController, Begin and End appear once each although two layers and a display were made,
    // so all of them share one controller. The monitor gets the resolved DialogCaption text and
    // not the "caption" passed to open.
    EXPECT_EQ((Lines{L"getUIController", L"Begin", L"SetPageSequenceKey|page-2", L"ShowDialog|Destination|",
                     L"ShowValidationMessage|block from choice|Destination|block",
                     L"WaitForNavigation|Destination", L"MakeProgressMonitor|<#DialogCaption#>",
                     L"monitor.beginTask|framework.StartInstallDriver|4650", L"monitor.completeTask",
                     L"SetPageSequenceKey|page-2", L"ShowDialog|Destination|", L"End"}),
              calls);
}
} // namespace
