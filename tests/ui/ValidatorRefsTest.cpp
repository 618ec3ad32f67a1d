// The validator references of newer-style dialogs (ui/ValidatorUtils.h), run through the
// validator functions of the test library "TestValidators.so".
#include "InstallModelImpl/ValidatorDeclaration.h"
#include "platform/InstallLog.h"
#include "platform/MessageBox.h"
#include "properties/BasicPropertyBank.h"
#include "setuplib/DUID.h"
#include "setuplib/LibraryLoader.h"
#include "support/installmodelimpl/DialogModelBuilders.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/ScriptedMessageBox.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"
#include "support/properties/PropertyFixtures.h"
#include "ui/ValidatorUtils.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using testsupport::MakeDialogDeclaration2;
using testsupport::MakeDialogRef2;
using testsupport::MakeValidatorDeclaration;
using testsupport::MakeValidatorRef;
using testsupport::ValidatorDeclarationSpec;

typedef std::vector<std::wstring> Texts;
typedef InstallModel::ElementListPtr<InstallModel::IValidatorRef> RefList;

/// The validator ids of the references, in order.
Texts Ids(const RefList& refs)
{
    // The list and each id are dereferenced without a null check, so a test must assert the list
    // pointer before calling this.
    Texts ids;
    for (const auto& ref : *refs)
        ids.push_back(*ref->GetId());
    return ids;
}

// Wraps a plain vector in the shared list type that both the dialog declarations and the run
// functions take, so a test can write its references inline.
RefList Refs(const std::vector<boost::shared_ptr<InstallModel::IValidatorRef>>& refs)
{
    return boost::make_shared<InstallModel::ElementList<InstallModel::IValidatorRef>>(refs);
}

// A UI binary folder holding the test validator library, the run's properties naming it,
// and a validator table with one declaration per validator function of the library.
struct ValidatorRun
{
    ValidatorRun()
    {
        // Each run loads its own copy of the library from its own folder. The tests read Calls()
        // as an absolute number, which works only if an earlier run has not already raised the
        // counter.
        temp.WriteFile("ui/TestValidators.so", testsupport::ReadFile(VELMORA_TEST_VALIDATORS_LIBRARY));
        properties->setValue(L"$ui.binary.dir", temp.WSub("ui/"));
        properties->setValue(L"_$Prop", L"from the run");
        // Maps the short name Prop to the stored id, so "[Prop]" in an argument expands to the
        // value set just above. For example, "[Prop] here" becomes "from the run here".
        resolver->Declare(L"$$product", L"Prop", L"_$Prop");
        for (const wchar_t* function : {L"PassValidator", L"BlockValidator", L"WarnValidator",
                                        L"BareFailValidator", L"EchoValidator", L"Status3Validator"})
        {
            // The id equals the entry point, so a reference can name a library function directly.
            // The declared severity is "warn", so a "block" in a result must have come from the
            // function itself.
            ValidatorDeclarationSpec spec;
            spec.id = function;
            spec.entryPoint = function;
            spec.severity = L"warn";
            Declare(spec);
        }
    }

    // Stores the declaration under its id and replaces an earlier one with the same id.
    void Declare(const ValidatorDeclarationSpec& spec)
    {
        (*table)[spec.id] = MakeValidatorDeclaration(spec);
    }

    /// How many validator functions of the library copy in the UI folder have run.
    int Calls() const
    {
        // Loads by the path of the copy in the temp folder, not through "$ui.binary.dir", so
        // counting still works in a test that clears that property.
        const LoadedFunction count =
            LoadLibraryFunction(temp.WSub("ui/TestValidators.so"), L"TestValidatorCallCount");
        // The cast checks nothing, so the signature here must match the function the library
        // exports. A function that was not found gives -1, which cannot be mistaken for "no
        // validator ran".
        return count ? reinterpret_cast<int (*)()>(count.function)() : -1;
    }

    testsupport::TempFolder temp;
    boost::shared_ptr<IPropertyBank> properties = boost::make_shared<BasicPropertyBank>();
    // Held by its concrete type because the constructor calls Declare on it.
    boost::shared_ptr<propertyfixtures::FakePropertyResolver> resolver =
        boost::make_shared<propertyfixtures::FakePropertyResolver>();
    boost::shared_ptr<ValidatorDeclarationMap> table = boost::make_shared<ValidatorDeclarationMap>();
};

// One declared dialog with two validators serves every case; only the reference that points at it
// changes. The reference's own list replaces the declared one and is not merged with it, so "Own"
// alone comes back rather than three ids.
TEST(GetDialogValidatorRefs, TakesTheReferencesOwnListElseTheDeclarationsUnlessValidateIsFalse)
{
    const auto table = boost::make_shared<DialogDeclaration2Map>();
    (*table)[L"Welcome"] =
        MakeDialogDeclaration2(L"Welcome", testsupport::MakeParams({}), testsupport::MakeOutputs({}),
                               Refs({MakeValidatorRef(L"Declared1"), MakeValidatorRef(L"Declared2")}));
    struct Case
    {
        // Null leaves the attribute unset on the reference, which is a different case from giving
        // it a value.
        const wchar_t* validate;
        // When empty, no reference is added, and the declaration's list is the fallback.
        std::vector<const wchar_t*> own;
        const wchar_t* dialogId;
        Texts expected;
    };
    const Case cases[] = {
        {nullptr, {}, L"Welcome", {L"Declared1", L"Declared2"}},
        {nullptr, {L"Own"}, L"Welcome", {L"Own"}},
        {L"false", {L"Own"}, L"Welcome", {}},
        {L"false", {}, L"Welcome", {}},
        // Only exactly "false" switches the validators off.
        {L"False", {}, L"Welcome", {L"Declared1", L"Declared2"}},
        {L"true", {L"Own"}, L"Welcome", {L"Own"}},
        // The callers check the declaration before showing the dialog.
        {nullptr, {}, L"Undeclared", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << (c.validate ? c.validate : L"<none>") << " " << c.own.size() << " " << c.dialogId);
        testsupport::DialogRef2Builder reference = MakeDialogRef2(c.dialogId);
        if (c.validate)
            reference.Validate(c.validate);
        for (const wchar_t* id : c.own)
            reference.ValidatorRef(MakeValidatorRef(id));

        const RefList refs = GetDialogValidatorRefs(reference.Build(), table);

        // Even with validation switched off or the dialog undeclared, the result must be an empty
        // list and not a null pointer. Ids would dereference a null, so this has to stop the test.
        ASSERT_TRUE(refs);
        EXPECT_EQ(c.expected, Ids(refs));
    }
}

TEST(RunValidatorRefs, UntilBlockedStopsAfterTheFirstBlockingFailureAndAllRunsEvery)
{
    ValidatorRun run;
    // Both run functions get this same list, so a difference in their results can only come from
    // the stop rule.
    const RefList blockSecond = Refs({MakeValidatorRef(L"PassValidator"), MakeValidatorRef(L"BlockValidator"),
                                      MakeValidatorRef(L"PassValidator")});

    const auto untilBlocked =
        RunValidatorRefsUntilBlocked(blockSecond, run.table, run.properties, run.resolver);
    // Stops the test on a wrong size, since the lines below index into the list. The blocking
    // result itself is included: pass and block make two.
    ASSERT_EQ(2u, untilBlocked->size());
    EXPECT_EQ(0, (*untilBlocked)[0].status);
    EXPECT_EQ(1, untilBlocked->back().status);
    // The table declares this validator as "warn", so the function's own severity is what stops
    // the run.
    EXPECT_EQ(L"block", untilBlocked->back().severity);
    EXPECT_EQ(2, run.Calls()); // the third never ran

    const auto all = RunAllValidatorRefs(blockSecond, run.table, run.properties, run.resolver);
    ASSERT_EQ(3u, all->size());
    // The counter keeps running within one ValidatorRun: 2 calls from the first run plus 3 from
    // this one make 5.
    EXPECT_EQ(5, run.Calls());

    // Neither a warning nor a status other than 1 stops, whatever its severity says.
    const RefList noBlock = Refs({MakeValidatorRef(L"WarnValidator"), MakeValidatorRef(L"Status3Validator"),
                                  MakeValidatorRef(L"PassValidator")});
    const auto results = RunValidatorRefsUntilBlocked(noBlock, run.table, run.properties, run.resolver);
    ASSERT_EQ(3u, results->size());
    // Each result meets only half of the stop condition: the first has status 1 but severity
    // "warn", the second has severity "block" but status 3. Checking both fields shows why the
    // third validator was still reached.
    EXPECT_EQ(1, (*results)[0].status);
    EXPECT_EQ(L"warn", (*results)[0].severity);
    EXPECT_EQ(3, (*results)[1].status);
    EXPECT_EQ(L"block", (*results)[1].severity);

    // A default RefList is a null pointer. It counts as having no validators and gives an empty
    // result list, not a null one.
    EXPECT_TRUE(RunAllValidatorRefs(RefList(), run.table, run.properties, run.resolver)->empty());
}

TEST(RunValidatorRef, FillsAFailuresMessageAndSeverityFromTheReferenceElseTheDeclaration)
{
    struct Case
    {
        const wchar_t* function;
        // Null in this and the next three fields means that the reference or the declaration gives
        // no such value.
        const wchar_t* refSeverity;
        const wchar_t* refMessage;
        const wchar_t* declaredSeverity;
        const wchar_t* declaredMessage;
        int status;
        std::wstring severity;
        std::wstring message;
    };
    // Severity and message are settled separately, in the order function, reference, declaration.
    // An empty reference message counts as none, so the third row falls back to "Declared.". In
    // the fourth row the reference's "warn" beats the declared "block", while the message stays
    // empty because neither side has one.
    const Case cases[] = {
        {L"BareFailValidator", L"block", L"Referenced.", L"warn", L"Declared.", 1, L"block", L"Referenced."},
        {L"BareFailValidator", nullptr, nullptr, L"warn", L"Declared.", 1, L"warn", L"Declared."},
        {L"BareFailValidator", nullptr, L"", L"warn", L"Declared.", 1, L"warn", L"Declared."},
        {L"BareFailValidator", L"warn", nullptr, L"block", nullptr, 1, L"warn", L""},
        // What the function gave is kept.
        {L"BlockValidator", L"warn", L"Referenced.", L"warn", L"Declared.", 1, L"block",
         L"Blocked by the library."},
        // Only failures are filled.
        {L"PassValidator", L"block", L"Referenced.", L"warn", L"Declared.", 0, L"", L""},
        {L"Status3Validator", L"warn", L"Referenced.", L"warn", L"Declared.", 3, L"block", L"Status three."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.function << " " << (c.refMessage ? c.refMessage : L"<none>"));
        ValidatorRun run;
        ValidatorDeclarationSpec spec;
        spec.id = L"Check";
        spec.entryPoint = c.function;
        spec.severity = c.declaredSeverity;
        // Assigned even when null, because a fresh spec brings a message of its own, the "Declared
        // message." that a later test expects without setting it.
        spec.errorMessage = c.declaredMessage;
        run.Declare(spec);

        const ValidatorResult result =
            RunValidatorRef(MakeValidatorRef(L"Check", {}, c.refSeverity, c.refMessage), run.table,
                            run.properties, run.resolver);

        EXPECT_EQ(c.status, result.status);
        EXPECT_EQ(c.severity, result.severity);
        EXPECT_EQ(c.message, result.message);
    }
}

// EchoValidator returns one output for each name in its "Names" argument, so the outputs show what
// the function could read through the argument provider.
TEST(RunValidatorRef, HandsTheFunctionItsArgumentsExpandedFromTheProperties)
{
    ValidatorRun run;
    ValidatorDeclarationSpec spec;
    spec.id = L"Echo";
    spec.entryPoint = L"EchoValidator";
    // The second value is the default. "Defaulted" is not passed below, so its default is used and
    // expanded too, giving "d:from the run". "NoDefault" has neither a value nor a default and is
    // only logged.
    spec.params = {
        {L"Names", nullptr}, {L"Text", nullptr}, {L"Defaulted", L"d:[Prop]"}, {L"NoDefault", nullptr}};
    run.Declare(spec);
    // "Extra" is not among the declared parameters. It is logged as an error but still reaches the
    // function, which reads "x" from it. "Missing" is neither passed nor declared, so it reads as
    // empty.
    const auto reference = MakeValidatorRef(
        L"Echo", {{L"Names", L"Text;$internal.contextType;$ui.binary.dir;Missing;Defaulted;extra"},
                  {L"Text", L"[Prop] here"},
                  {L"Extra", L"x"}});
    testsupport::LogCapture log;

    const ValidatorResult result = RunValidatorRef(reference, run.table, run.properties, run.resolver);

    EXPECT_EQ(0, result.status);
    // The argument provider folds names, so "extra" reads "Extra".
    EXPECT_EQ(
        (Texts{L"from the run here", L"ProductContext", run.temp.WSub("ui/"), L"", L"d:from the run", L"x"}),
        result.outputs);
    // The order matters: the first two lines come from matching the arguments to the declaration,
    // before the function runs. The third appears when the function asks for "Missing".
    EXPECT_EQ((Texts{L"No value or default for argument: NoDefault", L"Extra arg found: Extra",
                     L"Attempting to read argument that does not exist: Missing"}),
              log.Lines(InstallLog::ErrorLevel));
}

TEST(RunValidatorRef, AValidatorThatCannotRunBlocksWithTheDeclaredMessage)
{
    struct Case
    {
        const char* name;
        ValidatorDeclarationSpec spec;
        bool hasBinaryFolder;
        // The end of the log line only; the check puts the common "Cannot run validator Check: "
        // in front.
        std::wstring reason;
    };
    // Declares "warn", so that the "block" expected below cannot have come from the declaration.
    auto spec = [](const wchar_t* sourceName, const wchar_t* sourceType, const wchar_t* entryPoint) {
        ValidatorDeclarationSpec made;
        made.sourceName = sourceName;
        made.sourceType = sourceType;
        made.entryPoint = entryPoint;
        made.severity = L"warn";
        return made;
    };
    // The "../ui/" name leads to the real library, so it is refused for its form and not because
    // loading fails. A library that cannot be loaded and a function it does not have are reported
    // with the same words.
    const Case cases[] = {
        {"another source type", spec(L"TestValidators.so", L"script", L"PassValidator"), true,
         L"its source type is \"script\", not \"sharedlib\""},
        {"no UI binary folder", spec(L"TestValidators.so", L"sharedlib", L"PassValidator"), false,
         L"\"$ui.binary.dir\" has no value"},
        {"a path", spec(L"../ui/TestValidators.so", L"sharedlib", L"PassValidator"), true,
         L"its library name is not a plain file name: ../ui/TestValidators.so"},
        {"a Windows path", spec(L"sub\\TestValidators.so", L"sharedlib", L"PassValidator"), true,
         L"its library name is not a plain file name: sub\\TestValidators.so"},
        {"no entry point", spec(L"TestValidators.so", L"sharedlib", nullptr), true,
         L"its declaration names no entry point"},
        {"a missing library", spec(L"Missing.so", L"sharedlib", L"PassValidator"), true,
         L"no function PassValidator"},
        {"a missing function", spec(L"TestValidators.so", L"sharedlib", L"NoSuchValidator"), true,
         L"no function NoSuchValidator"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ValidatorRun run;
        // The constructor has set the folder already, so this case overwrites it. An empty value
        // counts as no value.
        if (!c.hasBinaryFolder)
            run.properties->setValue(L"$ui.binary.dir", L"");
        ValidatorDeclarationSpec declared = c.spec;
        declared.id = L"Check";
        run.Declare(declared);
        testsupport::LogCapture log;

        // The reference gives "warn" and a message of its own, and neither is used. A validator
        // that ran and failed would take both from the reference.
        const ValidatorResult result = RunValidatorRef(
            MakeValidatorRef(L"Check", {}, L"warn", L"Referenced."), run.table, run.properties, run.resolver);

        EXPECT_EQ(1, result.status);
        EXPECT_EQ(L"block", result.severity);
        EXPECT_EQ(L"Declared message.", result.message);
        EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"Cannot run validator Check: " + c.reason))
            << log.Dump();
        // Zero shows that no validator function was entered. If the library could not be loaded
        // for counting, this would be -1 and the check would fail.
        EXPECT_EQ(0, run.Calls());
    }

    // A NUL in the name is refused too, and written escaped.
    ValidatorRun run;
    // Takes a std::wstring so that a NUL inside the text survives. The name below gives its
    // length, 6, explicitly, since a plain literal would end after "T".
    const auto text = [](const std::wstring& value) { return boost::make_shared<const std::wstring>(value); };
    (*run.table)[L"Check"] = boost::make_shared<InstallModel::ValidatorDeclaration>(
        boost::make_shared<RevisionedID>(), text(L"Check"), text(L"block"), text(L"Declared message."),
        InstallModel::WStringPtr(), text(std::wstring(L"T\0x.so", 6)), text(L"sharedlib"),
        text(L"PassValidator"), testsupport::MakeParams({}));
    testsupport::LogCapture log;
    EXPECT_EQ(1, RunValidatorRef(MakeValidatorRef(L"Check"), run.table, run.properties, run.resolver).status);
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"its library name is not a plain file name: T\\0x.so"))
        << log.Dump();
}

TEST(RunValidatorRef, AMissingDeclarationIsShownAndPasses)
{
    ValidatorRun run;
    const auto boxes = boost::make_shared<testsupport::ScriptedMessageBox>();
    // One answer is enough, as only the undeclared reference opens a box.
    boxes->Answer(Platform::IDOK);
    testsupport::LogCapture log;
    {
        // The scripted box is in place only inside this block; the headless one takes over further
        // down.
        testsupport::ScopedOverride<boost::shared_ptr<Platform::IMessageBoxBackend>> backend(
            Platform::SetMessageBoxBackend, boxes);
        // The first reference asks for "block", yet the run goes on to the second, because a
        // missing declaration gives status 0 and the reference's severity and message are not
        // filled in.
        const auto results =
            RunValidatorRefsUntilBlocked(Refs({MakeValidatorRef(L"Undeclared", {}, L"block", L"Referenced."),
                                               MakeValidatorRef(L"PassValidator")}),
                                         run.table, run.properties, run.resolver);

        ASSERT_EQ(2u, results->size());
        EXPECT_EQ(0, (*results)[0].status);
        EXPECT_EQ(L"", (*results)[0].severity);
        EXPECT_EQ(L"", (*results)[0].message);
    }
    // The log line and the box text differ slightly: only the box says "the validator
    // declaration".
    EXPECT_EQ(Texts{L"Can not find validator declaration for Undeclared"}, log.Lines(InstallLog::ErrorLevel));
    const std::vector<Platform::MessageBoxRequest> shown = boxes->Shown();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(L"validatorRef Error", shown[0].caption);
    EXPECT_EQ(L"Can not find the validator declaration for Undeclared", shown[0].text);
    EXPECT_EQ(Platform::MB_OK, shown[0].flags);
    EXPECT_EQ(Texts{L"OK"}, testsupport::ScriptedMessageBox::Labels(shown[0]));

    // A silent run's box answers at once.
    testsupport::Watchdog watchdog(30);
    testsupport::ScopedOverride<boost::shared_ptr<Platform::IMessageBoxBackend>> headless(
        Platform::SetMessageBoxBackend, Platform::CreateHeadlessMessageBoxBackend());
    // A null table is treated like one without the id: the box is shown and the result passes.
    EXPECT_EQ(0, RunValidatorRef(MakeValidatorRef(L"Undeclared"),
                                 boost::shared_ptr<ValidatorDeclarationMap>(), run.properties, run.resolver)
                     .status);
}

// The message holds a backslash and an "n" as two characters, and that pair becomes a CR LF.
TEST(FormatValidatorMessage, BreaksLinesAndShowsTheFirstOutput)
{
    struct Case
    {
        std::wstring message;
        Texts outputs;
        std::wstring expected;
    };
    // A backslash does not escape another one: in the second row the first of the two stays and
    // the second joins the "n" to make a break. With no outputs the marker is left standing, while
    // an empty first output removes it. A "\n" pair that arrives inside an output is not turned
    // into a break.
    const Case cases[] = {
        {L"First\\nSecond\\n", {}, L"First\r\nSecond\r\n"},
        {L"Not a break: \\t, n, \\\\n", {}, L"Not a break: \\t, n, \\\r\n"},
        {L"Free: [$validator.output] of [$validator.output]", {L"5 GB", L"ignored"}, L"Free: 5 GB of 5 GB"},
        {L"No outputs: [$validator.output]", {}, L"No outputs: [$validator.output]"},
        {L"Empty output: [$validator.output].", {L""}, L"Empty output: ."},
        {L"[$validator.output]", {L"a\\nb"}, L"a\\nb"},
        {L"", {L"x"}, L""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.message);
        EXPECT_EQ(c.expected, FormatValidatorMessage(c.message, c.outputs));
    }
}
} // namespace
