/*
 * Runs product sequences through the executor with a scripted UI layer and a recording action
 * executor, and compares calls, showings, Error lines and results. A test declares its actions and
 * queues the dialogs' answers on a ProductSequenceRun before it calls Run, because the answers are
 * used up as the dialogs appear. The result carries a bank with the written values and a stack
 * with the ids that dialogs wrote; after a cancel both are null. A few tests call the coordinate,
 * folder and id helpers directly.
 */
#include "velmora/sequencing/ProductSequenceExecutor.h"

#include "ProductSequenceFixtures.h"
#include "properties/BasicPropertyBank.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/IActionContext.h"
#include "properties/IPropertyBank.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "velmora/sequencing/ActionExecutorRegistry.h"
#include "velmora/sequencing/ProductSequenceContexts.h"
#include "velmora/states/FeatureUtil.h"

#include <boost/make_shared.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using namespace productsequencefixtures;
using testsupport::LogCapture;
using testsupport::ScriptedUILayer;

typedef std::vector<std::wstring> Texts;

// Keeps the stack's own order, first to last, unlike the sorted id list of a bank.
Texts Ids(const boost::shared_ptr<PropertyStack>& stack)
{
    Texts ids;
    for (const boost::shared_ptr<PropertyStackElement>& element : *stack)
        ids.push_back(element->id);
    return ids;
}

/// "Begin", the showings, "End".
Texts UIEvents(const Texts& showings)
{
    // An empty list still gives Begin and End: a run that shows nothing is expected to open and
    // close the layer all the same.
    Texts events{L"Begin"};
    events.insert(events.end(), showings.begin(), showings.end());
    events.push_back(L"End");
    return events;
}

/// The ids a result bank lists, without the values the test did not write.
Texts ResultIds(const ProductSequenceResult& result)
{
    // The bank must not be null, as it is after a cancel. The ids come in lower case whatever case
    // they were written in: "_$UserName" is listed as "_$username".
    return *result.propertyBank->getPropertyIds();
}

TEST(ProductSequenceExecutor, NavigatesForwardBackAndToCancelAsTheDialogsAnswer)
{
    // Over [action A, dialog D1, action B, dialog D2]; "D1 back" is D1 shown by going back.
    struct Case
    {
        const char* name;
        std::function<void(ScriptedUILayer&)> script;
        Texts calls;
        Texts shown;
        bool cancelled;
        Texts errors;
        /// An Error line only an old-style dialog writes.
        const wchar_t* oldStyleError;
    };
    const std::wstring emptyStack = L"Empty execution stack encountered while stepping backwards.";
    // An answer serves one showing, and a dialog with none left goes forward, so a single Back at
    // D2 does not loop. Going back undoes what lies between the two dialogs: B is undone and,
    // after D1, run again. A cancel undoes in reverse order, B then A; once D1 is shown by going
    // back, B is already undone and only A is left. Going back at D1 finds no earlier dialog, so A
    // is undone and the sequence starts anew, with D1 as an ordinary showing.
    const Case cases[] = {
        {"next, next", [](ScriptedUILayer&) {}, {L"A:Run", L"B:Run"}, {L"D1", L"D2"}, false, {}, nullptr},
        {"back at D2",
         [](ScriptedUILayer& ui) { ui.Back(L"D2"); },
         {L"A:Run", L"B:Run", L"B:Undo", L"B:Run"},
         {L"D1", L"D2", L"D1 back", L"D2"},
         false,
         {},
         nullptr},
        {"cancel at D2",
         [](ScriptedUILayer& ui) { ui.Cancel(L"D2"); },
         {L"A:Run", L"B:Run", L"B:Undo", L"A:Undo"},
         {L"D1", L"D2"},
         true,
         {},
         nullptr},
        {"back at D2, then cancel at D1",
         [](ScriptedUILayer& ui) {
             // Takes the first showing of D1; without it the Cancel below would be used there and
             // D2 would not appear.
             ui.Next(L"D1");
             ui.Back(L"D2");
             ui.Cancel(L"D1");
         },
         {L"A:Run", L"B:Run", L"B:Undo", L"A:Undo"},
         {L"D1", L"D2", L"D1 back"},
         true,
         {},
         nullptr},
        {"back at the first dialog starts over",
         [](ScriptedUILayer& ui) { ui.Back(L"D1"); },
         {L"A:Run", L"A:Undo", L"A:Run", L"B:Run"},
         {L"D1", L"D1", L"D2"},
         false,
         {emptyStack},
         nullptr},
        {"an unknown answer goes forward",
         [](ScriptedUILayer& ui) { ui.Reply(L"D1", 7); },
         {L"A:Run", L"B:Run"},
         {L"D1", L"D2"},
         false,
         {},
         L"Unknown UI result.  Continuing in forward direction."},
    };

    // Both dialog styles have to give the same calls and results; they differ in the name of the
    // layer call and in two log texts.
    for (const bool oldStyle : {true, false})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << (oldStyle ? ", old-style" : ", new-style"));
            ProductSequenceRun run;
            run.DeclareAction(L"A");
            run.DeclareAction(L"B");
            c.script(*run.ui);
            const auto dialog = [oldStyle](const wchar_t* id) { return oldStyle ? Dialog(id) : Dialog2(id); };
            const auto root = Sequence({Action(L"A"), dialog(L"D1"), Action(L"B"), dialog(L"D2")});
            LogCapture log;

            const ProductSequenceResult result = run.Run(root);

            EXPECT_EQ(c.calls, run.executor->CallSequence());
            Texts shown;
            for (const std::wstring& showing : c.shown)
                shown.push_back((oldStyle ? L"ShowDialog " : L"ShowDialog2 ") + showing);
            EXPECT_EQ(UIEvents(shown), run.ui->Events());
            // A left-over answer would mean that a dialog was shown less often than the script
            // foresees.
            EXPECT_TRUE(run.ui->UnusedAnswers().empty());
            // Only a cancel gives no result at all.
            EXPECT_EQ(c.cancelled, !result.propertyBank);
            EXPECT_EQ(c.cancelled, !result.propertyStack);
            Texts errors = c.errors;
            // A new-style dialog that gets the unknown answer 7 goes forward too, but without this
            // line.
            if (oldStyle && c.oldStyleError)
                errors.push_back(c.oldStyleError);
            EXPECT_EQ(errors, RunErrors(log)) << log.Dump();
            EXPECT_EQ(c.cancelled && oldStyle,
                      log.Contains(InstallLog::InfoLevel, L"User Cancelled.  Rolling back all actions."));
        }
    }
}

TEST(ProductSequenceExecutor, ADialogShownAgainReadsWhatItWroteAndNothingOfTheDialogsItCameBackFrom)
{
    ProductSequenceRun run;
    run.DeclareAction(L"B");
    run.ui->ReadProperties({L"UserName", L"Color"});
    // Answers are matched per dialog, so the showings run D1, D2, D1 going back, D2. The result
    // keeps just what the second answer of each dialog wrote.
    run.ui->Next(L"D1").Write(L"UserName", L"ann");
    run.ui->Back(L"D2").Write(L"Color", L"red");
    run.ui->Next(L"D1").Write(L"UserName", L"bob");
    run.ui->Next(L"D2").Output(L"Mode", L"custom");

    const ProductSequenceResult result = run.Run(Sequence({Dialog(L"D1"), Action(L"B"), Dialog2(L"D2")}));

    const std::vector<testsupport::ShownDialog>& shown = run.ui->Shown();
    ASSERT_EQ(4u, shown.size());
    // In the third showing D1 finds its own "ann", while the "red" that D2 wrote as it was left
    // backwards is gone. In the fourth, "bob" has replaced "ann", and D2 does not see its old
    // "red" either.
    const std::map<std::wstring, std::wstring> annOnly{{L"UserName", L"ann"}, {L"Color", L""}};
    EXPECT_TRUE(shown[2].shownByGoingBack);
    EXPECT_EQ(annOnly, shown[2].values);
    EXPECT_FALSE(shown[3].shownByGoingBack);
    EXPECT_EQ((std::map<std::wstring, std::wstring>{{L"UserName", L"bob"}, {L"Color", L""}}),
              shown[3].values);

    ASSERT_TRUE(result.propertyBank);
    EXPECT_EQ(L"bob", result.propertyBank->getValue(L"_$UserName"));
    EXPECT_EQ(L"custom", result.propertyBank->getValue(L"_$Mode"));
    // The bank lists ids in ascending order, the stack in the order the dialogs wrote them, so the
    // same two ids come out reversed below.
    EXPECT_EQ((Texts{L"_$mode", L"_$username"}), ResultIds(result));
    // The dialogs' ids in stack order, the outputs of the new-style one included.
    EXPECT_EQ((Texts{L"_$username", L"_$mode"}), Ids(result.propertyStack));
}

TEST(ProductSequenceExecutor, AnEmptyRootOrAFalseRootConditionRunsNothingAndGivesEmptyResults)
{
    // The third case has content that would run, but its guard asks for Mode, which has no value
    // in a fresh run.
    const struct
    {
        const char* name;
        boost::shared_ptr<InstallModel::IProductSequence> root;
    } cases[] = {
        {"empty", Sequence({})},
        {"only empty nested sequences", Sequence({Nested({}), Nested({Nested({})})})},
        {"false condition", Sequence({Action(L"A"), Dialog(L"D1")}, Cond().IsSet(L"Mode").Build())},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProductSequenceRun run;
        run.DeclareAction(L"A");

        const ProductSequenceResult result = run.Run(c.root);

        // Empty is not the same as cancelled: both results have to exist here.
        ASSERT_TRUE(result.propertyBank);
        ASSERT_TRUE(result.propertyStack);
        // The features written at the start stay in the run's own bank.
        EXPECT_TRUE(ResultIds(result).empty());
        EXPECT_TRUE(result.propertyStack->empty());
        EXPECT_TRUE(run.executor->Calls().empty());
        EXPECT_EQ(UIEvents({}), run.ui->Events());
    }
}

TEST(ProductSequenceExecutor, ABranchRunsItsFirstQualifyingSequenceOnlyAndIsPassedOverWhenNoneQualifies)
{
    // Mode is not set in these runs, while UserName is set by the element ahead of the branch, so
    // the second guard holds only if that element has run first.
    const auto isFalse = Cond().IsSet(L"Mode").Build();
    const auto isTrue = Cond().IsSet(L"UserName").Build();
    // A sequence that qualifies ends the search even when it is empty, so A does not run in the
    // fourth case. In the last case the inner Nested has a branch of its own; its false guard
    // drops B alone, and C still follows.
    const struct
    {
        const char* name;
        Element branch;
        Texts calls;
    } cases[] = {
        {"the first that qualifies",
         Branch(
             {Sequence({Action(L"A")}, isFalse), Sequence({Action(L"B")}, isTrue), Sequence({Action(L"C")})}),
         {L"B:Run", L"D:Run"}},
        {"one without condition qualifies",
         Branch({Sequence({Action(L"A")}), Sequence({Action(L"B")})}),
         {L"A:Run", L"D:Run"}},
        {"none qualifies", Branch({Sequence({Action(L"A")}, isFalse)}), {L"D:Run"}},
        {"the chosen one is empty", Branch({Sequence({}, isTrue), Sequence({Action(L"A")})}), {L"D:Run"}},
        {"nested, its own branch",
         Nested({Action(L"A"), Nested({Action(L"B")}, isFalse), Action(L"C")}),
         {L"A:Run", L"C:Run", L"D:Run"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProductSequenceRun run;
        // D stands behind the branch in each case and shows that the walk goes on after it,
        // whatever was chosen.
        for (const wchar_t* id : {L"A", L"B", L"C", L"D"})
            run.DeclareAction(id);

        // The branch reads the property element before it.
        run.Run(Sequence({SetProperty(L"UserName", L"ann"), c.branch, Action(L"D")}));

        EXPECT_EQ(c.calls, run.executor->CallSequence());
    }
}

TEST(ProductSequenceExecutor, WritesTheFeatureListAfterADialogChangedTheSelectionWhenTrackingFeatures)
{
    for (const bool track : {true, false})
    {
        SCOPED_TRACE(track ? "tracking" : "not tracking");
        ProductSequenceRun run;
        run.ui->Next(L"Features").Select(L"extras", InstallingState::Install);
        LogCapture log;

        // The second argument lets the dialogs be shown, the third turns feature tracking on or
        // off.
        const ProductSequenceResult result =
            run.Run(Sequence({Dialog2(L"Features"), Dialog2(L"Summary")}), true, track);

        ASSERT_TRUE(result.propertyBank);
        // The selection reaches the feature tree in both runs. Without tracking it is left out of
        // the result: the bank gives an empty string for the list and the stack holds no id.
        EXPECT_EQ(L"core,extras,app", GetFeatureListString(run.featureTree, false, false));
        EXPECT_EQ(track ? L"core,extras,app" : L"", result.propertyBank->getValue(L"_$features"));
        EXPECT_EQ(track ? Texts{L"_$features"} : Texts{}, Ids(result.propertyStack));
        // One line for two dialogs: Summary selects nothing and so counts as no change.
        EXPECT_EQ(track ? 1u : 0u, log.Count(L"Feature state had been changed"));
    }
}

TEST(ProductSequenceExecutor, GoingBackPastADialogPutsTheFeatureSelectionBackWhenTrackingFeatures)
{
    ProductSequenceRun run;
    run.DeclareAction(L"A");
    run.ui->ReadProperties({L"_$features"});
    // Leads to five showings: Features, Summary, Features going back, then Features and Summary
    // again after the restart. The last two have no scripted answer left and go forward, and the
    // Select is not repeated.
    run.ui->Next(L"Features").Select(L"extras", InstallingState::Install);
    run.ui->Back(L"Summary");
    run.ui->Back(L"Features");

    run.Run(Sequence({Dialog(L"Features"), Action(L"A"), Dialog(L"Summary")}), true, true);

    const std::vector<testsupport::ShownDialog>& shown = run.ui->Shown();
    ASSERT_EQ(5u, shown.size());
    // Shown again going back, the dialog still sees its own selection; once it is left
    // behind, the sequence starts over with the selection it began with.
    EXPECT_EQ(L"core,extras,app", shown[2].values.at(L"_$features"));
    EXPECT_EQ(L"core", shown[3].values.at(L"_$features"));
    EXPECT_EQ(L"core", GetFeatureListString(run.featureTree, false, false));
    // A is undone once, when Summary is left backwards; by the time Features is, there is nothing
    // more to undo.
    EXPECT_EQ((Texts{L"A:Run", L"A:Undo", L"A:Run"}), run.executor->CallSequence());
}

TEST(ProductSequenceExecutor, WithoutDialogsOldStyleDialogsCopyTheirDeclaredPropertiesAndNewStyleOnesNothing)
{
    ProductSequenceRun run;
    // A declared property without an id names none (the resolver would refuse it).
    (*run.dialogs)[L"Options"] = DialogDeclaration(L"Options", {L"Mode"}, {L"InstallDir", L"Color", L""});
    // Found through "$dialog.file.dir", a special property.
    run.temp.WriteFile("dialogs/Folder.xml", DialogFileXml("Folder", {}, {"UserName"}));
    // Values the skipped dialogs can copy. Mode gets none, so it is reported below, although
    // Options declares it as read and not as written.
    run.installData->GetPropBank()->setValue(L"_$InstallDir", L"/opt/app");
    run.installData->GetPropBank()->setValue(L"_$UserName", L"ann");
    LogCapture log;

    // Color is set by an element of the sequence: the dialog finds it through the overlay.
    const ProductSequenceResult result =
        run.Run(Sequence({SetProperty(L"Color", L"red"), Dialog(L"Options"), Dialog2(L"License"),
                          Dialog(L"Folder"), Dialog(L"Missing")}),
                false);

    EXPECT_EQ(UIEvents({}), run.ui->Events());
    ASSERT_TRUE(result.propertyBank);
    EXPECT_EQ(L"red", result.propertyBank->getValue(L"_$Color"));
    EXPECT_EQ(L"/opt/app", result.propertyBank->getValue(L"_$InstallDir"));
    EXPECT_EQ(L"ann", result.propertyBank->getValue(L"_$UserName"));
    // The ids of one dialog come in ascending order, dialog after dialog: Color and InstallDir
    // from Options, then UserName from Folder. The new-style License adds no id.
    EXPECT_EQ((Texts{L"_$color", L"_$installdir", L"_$username"}), Ids(result.propertyStack));
    EXPECT_EQ(
        (Texts{
            L"Skipped dialog does not have write property in property bank.  Id: Options.  Property id: mode",
            L"Could not open file " + run.temp.WSub("dialogs/Missing.xml"),
            L"Dialog \"Missing\" not found."}),
        RunErrors(log));
    // No overlay was set before the run, so none may remain after it.
    EXPECT_FALSE(run.installData->GetOverlayPropBank());
}

TEST(ProductSequenceExecutor,
     WhatAnActionOrTheUILayerThrowsLeavesTheRunAfterTheOverlayIsPutBackAndTheLayerEnded)
{
    for (const bool fromAction : {true, false})
    {
        SCOPED_TRACE(fromAction ? "from an action" : "from the UI layer");
        ProductSequenceRun run;
        run.DeclareAction(L"A");
        run.DeclareAction(L"B");
        // One stored error serves both sources. B throws after D1 was answered and the layer
        // throws at D1 itself, so the showings are the same and the calls differ by B.
        const auto error = std::make_exception_ptr(std::runtime_error("lost"));
        if (fromAction)
            run.executor->Throw(L"B", L"Run", error);
        else
            run.ui->Next(L"D1").Throw(error);
        // The overlay in place before the run. Comparing pointers afterwards shows that this very
        // object came back, not a bank with equal content.
        const boost::shared_ptr<IPropertyBank> outerOverlay = boost::make_shared<BasicPropertyBank>();
        run.installData->SetOverlayPropBank(outerOverlay);

        EXPECT_THROW(run.Run(Sequence({Action(L"A"), Dialog2(L"D1"), Action(L"B")})), std::runtime_error);

        EXPECT_EQ(outerOverlay, run.installData->GetOverlayPropBank());
        EXPECT_EQ(UIEvents({L"ShowDialog2 D1"}), run.ui->Events());
        // Nothing is rolled back: the exception is not a cancel.
        EXPECT_EQ(fromAction ? (Texts{L"A:Run", L"B:Run"}) : (Texts{L"A:Run"}), run.executor->CallSequence());
    }
}

TEST(ProductSequenceExecutor, MapsActionOutputsAndStoresTheOutputsOfNewStyleDialogs)
{
    ProductSequenceRun run;
    run.DeclareAction(
        testsupport::ActionDecl(L"Mapped").EntryPoints(L"Run", L"Undo").Output(L"Out", L"Color"));
    run.DeclareAction(L"Unmapped");
    // Out is mapped to Color by the declaration above, so "crimson" is found under "_$Color".
    // Stray is not among the declared outputs and is reported as invalid.
    run.executor->Output(L"Mapped", L"Run", L"Out", L"crimson").Output(L"Mapped", L"Run", L"Stray", L"lost");
    // With no mapping declared, the output keeps its bare id: "blue" is found under "Out", and
    // Mode, which the element names, gets its value from the dialog instead.
    run.executor->Output(L"Unmapped", L"Run", L"Out", L"blue");
    // An answer that brings no values or outputs, which is logged as missing user input.
    run.ui->Next(L"Silent");
    // A bare output id is qualified, "Mode" to "_$Mode"; one that already has its scope is stored
    // as it is.
    run.ui->Next(L"Choices").Output(L"Mode", L"repair").Output(L"_$InstallDir", L"/srv/app");
    LogCapture log;

    const ProductSequenceResult result = run.Run(Sequence({
        Action(L"Mapped"),
        // Outputs its declaration does not declare: reported, then run unmapped.
        Action(L"Unmapped").Output(L"Out", L"Mode"),
        Dialog2(L"Silent"),
        Dialog2(L"Choices"),
    }));

    ASSERT_TRUE(result.propertyBank);
    EXPECT_EQ(L"crimson", result.propertyBank->getValue(L"_$Color"));
    EXPECT_EQ(L"blue", result.propertyBank->getValue(L"Out"));
    EXPECT_EQ(L"repair", result.propertyBank->getValue(L"_$Mode"));
    EXPECT_EQ(L"/srv/app", result.propertyBank->getValue(L"_$InstallDir"));
    // Color is missing here although the bank has it: the stack lists what dialogs wrote, not the
    // outputs of actions.
    EXPECT_EQ((Texts{L"_$installdir", L"_$mode"}), Ids(result.propertyStack));
    EXPECT_EQ((Texts{L"Action is trying to set an invalid output id: Stray",
                     L"Action Unmapped maps outputs, but its declaration declares none; the outputs are not "
                     L"mapped."}),
              RunErrors(log));
    EXPECT_EQ(1u, log.Count(L"The UILayer did not return any user input"));
    // The attribute provider knows no property, so no value reaches the log.
    EXPECT_FALSE(log.Contains(L"crimson")) << log.Dump();
    // The mask has to be there; otherwise the absent "crimson" could just mean that no value was
    // logged in any form.
    EXPECT_TRUE(log.Contains(L"********"));
}

TEST(ProductSequenceExecutor, GivesEveryElementItsOwnInvocationDataFolderWithTheNativeSeparator)
{
    const Element root = Sequence({});
    // The same element is passed at each step because the folder name is made from the positions
    // alone: 0, then 2, then 1 gives "0-2-1".
    const auto deep = boost::make_shared<SeedElementCoordinates>(root)->GetChild(2, root)->GetChild(1, root);
    const boost::shared_ptr<IPropertyProvider> provider =
        ProductSequenceContexts::CreateInvocationDataProvider(
            PocoWrapper::Path::forDirectory(L"/var/log/velmora/InvocationData2"), deep);
    EXPECT_EQ(L"/var/log/velmora/InvocationData2/0-2-1/", provider->getValue(L"$action.invocationdata.dir"));
    EXPECT_EQ(Texts{L"$action.invocationdata.dir"}, *provider->getPropertyIds());

    ProductSequenceRun run;
    run.DeclareAction(
        testsupport::ActionDecl(L"A").EntryPoints(L"Run").Param(L"dir", L"[$action.invocationdata.dir]"));
    run.executor->ReadArguments({L"dir"});
    // The root is 0, Nested is its element 1, the sequence inside that branch is 0, and the action
    // comes second in it, at 1, hence the folder 0-1-0-1.
    run.Run(Sequence({SetProperty(L"Mode", L"x"), Nested({SetProperty(L"Color", L"y"), Action(L"A")})}));
    ASSERT_EQ(1u, run.executor->Calls().size());
    EXPECT_EQ(run.temp.WSub("logs/InvocationData1/0-1-0-1/"), run.executor->Calls()[0].arguments.at(L"dir"));
}

TEST(ProductSequenceExecutor, ReportsAMissingDeclarationAndAnElementOfAnotherTypeAndGoesOn)
{
    ProductSequenceRun run;
    run.DeclareAction(L"B");
    run.ui->ReadProperties({L"Color"});
    LogCapture log;

    // A product sequence directly inside another is entered whatever its condition; a
    // condition is no element to run.
    const Element condition = Cond().IsSet(L"Mode").Build();
    // Mode has no value, so the same guard in a branch would skip B. Nowhere and the final
    // condition are reported without ending the run. Both keep their places in the count, which
    // puts B at <0, 2, 0> and D1 at <0, 3>.
    run.Run(Sequence({Action(L"Nowhere"), SetProperty(L"Color", L"red"),
                      Sequence({Action(L"B")}, Cond().IsSet(L"Mode").Build()), Dialog(L"D1"), condition}));

    EXPECT_EQ(Texts{L"B:Run"}, run.executor->CallSequence());
    EXPECT_EQ((Texts{L"No actionDeclaration for: Nowhere",
                     L"ExecuteRootProductSequence: Unexpected element type."}),
              RunErrors(log));
    ASSERT_EQ(1u, run.ui->Shown().size());
    EXPECT_EQ(L"red", run.ui->Shown()[0].values.at(L"Color"));
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Showing dialog: D1 <0, 3>"));
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Processing coordinate: <0, 2, 0>"));
}

TEST(ProductSequenceExecutor, CollectsTheIdsWrittenByDialogEntriesOnly)
{
    const auto bank = [](const Texts& ids) {
        const boost::shared_ptr<IPropertyBank> propertyBank = boost::make_shared<BasicPropertyBank>();
        for (const std::wstring& id : ids)
            propertyBank->setValue(id, L"v");
        return propertyBank;
    };
    using ProductSequenceExecutor::DialogPropertyInfoElement;
    // The first entry has an empty dialog name and counts as no dialog, so its "_$a" is not taken.
    // Fourth writes the same id, which is why it appears after all, and last. Within Second the
    // bank's ascending order puts "_$b" before "_$c", and Third adds nothing.
    const ProductSequenceExecutor::DialogPropertyInfoList list{
        boost::make_shared<DialogPropertyInfoElement>(L"", bank({L"_$a"}), L""),
        boost::make_shared<DialogPropertyInfoElement>(L"Second", bank({L"_$c", L"_$b"}), L""),
        boost::make_shared<DialogPropertyInfoElement>(L"Third", bank({}), L""),
        boost::make_shared<DialogPropertyInfoElement>(L"Fourth", bank({L"_$a"}), L""),
    };
    EXPECT_EQ((Texts{L"_$b", L"_$c", L"_$a"}), Ids(ProductSequenceExecutor::CollectWrittenPropertyIds(list)));
}

TEST(ProductSequenceExecutor, FormatsCoordinatesAsIndicesInAngleBrackets)
{
    const Element root = Sequence({});
    const auto rootCoordinates = boost::make_shared<SeedElementCoordinates>(root);
    const auto deep = rootCoordinates->GetChild(2, root)->GetChild(1, root);
    EXPECT_EQ(L"<0>", ProductSequenceExecutor::FormatCoordinatesText(rootCoordinates));
    EXPECT_EQ(L"<0, 2, 1>", ProductSequenceExecutor::FormatCoordinatesText(deep));
    // Coordinates made without an element have no index at all, not even the root's 0.
    EXPECT_EQ(L"<>",
              ProductSequenceExecutor::FormatCoordinatesText(boost::make_shared<SeedElementCoordinates>()));
}

TEST(ProductSequenceExecutorDeathTest, TheWalkStartsOnlyAtAProductSequence)
{
    const Element action = Action(L"A");
    // The pattern follows the asserted expression as it is spelled, space before the parentheses
    // included; the backslashes keep those from being read as a regular expression group.
    EXPECT_VELMORA_ASSERT(ProductSequenceExecutor::GetFirstActionableSequenceElement(
                              boost::make_shared<SeedElementCoordinates>(action)),
                          "currentElement->GetType \\(\\) == SeedElementType::ProductSequence");
}
} // namespace
