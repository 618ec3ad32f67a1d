/*
 * Checks how a declared action is bound, run and logged. BuildActionArguments and
 * BuildActionOutputs merge what a reference supplies with the defaults of its declaration, and
 * DefaultActionContext expands argument values and writes outputs through a property resolver.
 * ExecuteAction picks the entry point for the mode, looks up an executor by source type in the
 * registry and hands back its result code. That registry is shared by the whole process, so the
 * tests replace it or its executor within a scope. Log lines are part of what is checked, so a
 * changed message breaks these tests.
 */
#include "velmora/sequencing/SequenceExecutorUtil.h"

#include "ActionFixtures.h"
#include "InstallModelImpl/ArgData.h"
#include "InstallModelImpl/DialogRef2.h"
#include "InstallModelImpl/PropertyElement.h"
#include "platform/InstallLog.h"
#include "properties/PropertyAttributeProvider.h"
#include "properties/PropertyResolver.h"
#include "setuplib/DUID.h"
#include "setuplib/SilentProgressMonitor.h"
#include "setuplib/StringConversion.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/RecordingLogger.h"
#include "support/platform/ScopedOverride.h"
#include "support/properties/PropertyFixtures.h"
#include "support/properties/PropertyModelFixtures.h"
#include "support/sequencing/ScriptedActionExecutor.h"
#include "velmora/sequencing/ActionExecutorRegistry.h"
#include "velmora/sequencing/DefaultActionContext.h"
#include "velmora/sequencing/SequenceExecutor.h"

#include <Poco/Exception.h>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace
{
using sequencingfixtures::ContextParts;
using sequencingfixtures::DeclarationFields;
using sequencingfixtures::MakeActionRef;
using sequencingfixtures::MakeDeclaration;
using testsupport::LogCapture;
using testsupport::RecordingLogger;
using testsupport::ScopedSharedLibExecutor;
using testsupport::ScriptedActionExecutor;

// ---- ExecuteAction

TEST(ExecuteAction, PicksTheEntryPointOfTheModeAndReportsTheResult)
{
    // Outside the modes 0, 1 and 2 that ExecuteAction handles. It is cast to EntryPointType below
    // to reach the branch for an unknown mode.
    const int Unrecognized = 5;
    const struct
    {
        // 0 picks the execute entry point, 1 the rollback and 2 the cleanup, as the names CopyAll,
        // RemoveAll and Tidy show.
        int mode;
        bool hasEntryPoint;
        int executorResult;
        const wchar_t* expectedEntryPoint; ///< null: the executor must not run
        // The executor's code comes back unchanged, even one without a meaning of its own such as
        // 7. A skipped action gives 1, the same code as a failed one, so a caller cannot tell the
        // two apart by the result.
        int expectedResult;
        // The level varies with the code: information for 0, a warning for 2 and an error for 1, 3
        // and 7. A skipped action is logged as information although it returns 1.
        int resultLevel;
        const wchar_t* resultLine;
    } cases[] = {
        {0, true, 0, L"CopyAll", 0, InstallLog::InfoLevel, L"*** Action returned success."},
        {0, true, 1, L"CopyAll", 1, InstallLog::ErrorLevel, L"*** Action failed."},
        {0, true, 2, L"CopyAll", 2, InstallLog::WarnLevel, L"*** Action result: rollback."},
        {1, true, 3, L"RemoveAll", 3, InstallLog::ErrorLevel, L"*** Action result: unsupported type."},
        {2, true, 7, L"Tidy", 7, InstallLog::ErrorLevel, L"*** Action result: unknown."},
        {0, false, 0, nullptr, 1, InstallLog::InfoLevel, L"No entry point - action skipped."},
        {1, false, 0, nullptr, 1, InstallLog::InfoLevel, L"No entry point - action skipped."},
        {2, false, 0, nullptr, 1, InstallLog::InfoLevel, L"No entry point - action skipped."},
        {Unrecognized, true, 0, nullptr, 1, InstallLog::InfoLevel, L"No entry point - action skipped."},
    };
    // Indexed by mode. Cleanup has no such line to check, and mode 5 would read past the array,
    // hence the test for c.mode < 2 before the lookup.
    const wchar_t* const modeLines[] = {L"Performing action in EXECUTE mode.",
                                        L"Performing action in ROLLBACK mode.", nullptr};
    const wchar_t* const cleanupWarning =
        L"Attempting cleanup (even though not quite implemented yet -- need to pass in cleanup data)";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", entry point " << c.hasEntryPoint
                                        << ", result " << c.executorResult);
        // The three entry points are set or absent together, so a wrong choice shows up as a wrong
        // name in the recorded call.
        DeclarationFields fields;
        fields.execute = c.hasEntryPoint ? L"CopyAll" : nullptr;
        fields.rollback = c.hasEntryPoint ? L"RemoveAll" : nullptr;
        fields.cleanup = c.hasEntryPoint ? L"Tidy" : nullptr;
        // Made anew for each case, so the number of recorded calls starts at zero.
        const auto executor = boost::make_shared<ScriptedActionExecutor>(c.executorResult);
        ScopedSharedLibExecutor scoped(executor);
        LogCapture capture;

        EXPECT_EQ(c.expectedResult,
                  ExecuteAction(MakeDeclaration(fields), static_cast<EntryPointType>(c.mode),
                                ContextParts().Make()));

        EXPECT_TRUE(capture.Contains(c.resultLevel, c.resultLine)) << capture.Dump();
        if (c.mode >= 0 && c.mode < 2)
        {
            EXPECT_TRUE(capture.Contains(InstallLog::InfoLevel, modeLines[c.mode])) << capture.Dump();
        }
        // The warning belongs to a cleanup that really has an entry point. A cleanup without one
        // is skipped before the warning is written.
        EXPECT_EQ(c.mode == 2 && c.hasEntryPoint ? 1u : 0u, capture.Count(cleanupWarning));
        // The last case has its entry points declared and still ends in a skip: an unknown mode
        // logs this error and then has no entry point to call.
        EXPECT_EQ(c.mode == Unrecognized,
                  capture.Contains(InstallLog::ErrorLevel, L"ExecuteAction: unrecognized entry point type"));
        if (c.expectedEntryPoint)
        {
            // The size is asserted first because the next check reads the first call.
            ASSERT_EQ(1u, executor->Calls().size());
            EXPECT_EQ(c.expectedEntryPoint, executor->Calls()[0].entryPoint);
            EXPECT_TRUE(capture.Contains(InstallLog::InfoLevel,
                                         L"ExecuteAction: calling actionExecutor->ExecuteAction()"));
        }
        else
        {
            EXPECT_TRUE(executor->Calls().empty());
        }
    }
}

// The same description goes two ways, as fields to the executor and as a block of lines to the
// log.
TEST(ExecuteAction, DescribesTheActionToTheExecutorAndTheLog)
{
    const auto executor = boost::make_shared<ScriptedActionExecutor>();
    ScopedSharedLibExecutor scoped(executor);
    LogCapture capture;
    DeclarationFields fields;
    ASSERT_EQ(0, ExecuteAction(MakeDeclaration(fields), EntryPointType::Execute, ContextParts().Make()));

    ASSERT_EQ(1u, executor->Calls().size());
    const testsupport::ActionCall& call = executor->Calls()[0];
    EXPECT_EQ(L"Install.Files", call.actionId);
    EXPECT_EQ(L"sharedlib", call.sourceType);
    EXPECT_EQ(L"FileActions", call.sourceName);
    EXPECT_EQ(L"CopyAll", call.entryPoint);
    EXPECT_EQ(L"32", call.objectModel);
    const std::vector<std::wstring> expected = {
        L"  Action id:         Install.Files",     L"  Source name:       FileActions",
        L"  Source type:       sharedlib",         L"  Source entry pt:   CopyAll",
        L"  Action source dir: /media/dunit/app/", L"  Action model:      32",
    };
    const std::vector<std::wstring> info = capture.Lines(InstallLog::InfoLevel);
    // The six lines must be adjacent and in this order, so the test finds the first one and
    // compares the run that follows it.
    auto first = std::find(info.begin(), info.end(), expected.front());
    ASSERT_NE(info.end(), first) << capture.Dump();
    // The length is capped at what is left of the log. A block that is cut short then fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(expected,
              std::vector<std::wstring>(first, first + std::min<std::ptrdiff_t>(6, info.end() - first)));

    // A product-level declaration has no DU, hence no object model; an absent source
    // folder logs as empty.
    fields.sourceDU.clear();
    // A null folder differs from an empty one in the declaration, yet both must give a line with
    // nothing after the label.
    fields.sourceFolder = nullptr;
    // Drops the first run's lines, so the checks below see the second run alone.
    capture.Clear();
    ExecuteAction(MakeDeclaration(fields), EntryPointType::Execute, ContextParts().Make());
    EXPECT_EQ(L"", executor->Calls().back().objectModel);
    EXPECT_TRUE(capture.Contains(L"  Action model:      ")) << capture.Dump();
    EXPECT_EQ(1u, capture.Count(L"  Action source dir: "));
}

// Covers two ways to fail: an unknown source type becomes the result 1 with an error line, while
// an exception thrown by the executor passes through ExecuteAction unchanged.
TEST(ExecuteAction, SourceTypeMatchesExactlyAndExceptionsReachTheCaller)
{
    const auto executor = boost::make_shared<ScriptedActionExecutor>();
    ScopedSharedLibExecutor scoped(executor);
    LogCapture capture;
    DeclarationFields fields;
    // Differs from the registered "sharedlib" in case alone, which is enough for the lookup to
    // miss. The executor is then never called.
    fields.sourceType = L"SharedLib";
    EXPECT_EQ(1, ExecuteAction(MakeDeclaration(fields), EntryPointType::Execute, ContextParts().Make()));
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"Couldn't find source type 'SharedLib'"))
        << capture.Dump();
    EXPECT_TRUE(executor->Calls().empty());

    executor->Throw(L"Install.Files", L"CopyAll", std::make_exception_ptr(Poco::IOException("disk gone")));
    EXPECT_THROW(
        ExecuteAction(MakeDeclaration(DeclarationFields()), EntryPointType::Execute, ContextParts().Make()),
        Poco::IOException);
}

// A null declaration is a broken precondition and not a failed action, so it stops at an assertion
// instead of returning a code.
TEST(ExecuteActionDeathTest, NullDeclarationFailsTheAssertion)
{
    EXPECT_VELMORA_ASSERT(ExecuteAction(boost::shared_ptr<InstallModel::IActionDeclaration>(),
                                        EntryPointType::Execute, ContextParts().Make()),
                          "actionDeclaration\\.get\\(\\) != NULL\\)");
}

// ---- The registry

TEST(ActionExecutorRegistry, IsBuiltOnceWithTheEngineFolderOfTheFirstAction)
{
    // Gets one entry per call of the factory, so its size tells how often the registry was built
    // and its content with which folder. It is declared before the factory override, whose lambda
    // refers to it, and so is destroyed after it.
    std::vector<std::wstring> builtWith;
    const auto executor = boost::make_shared<ScriptedActionExecutor>();
    testsupport::ScopedOverride<NativeActionExecutorFactory> factory(
        SetNativeActionExecutorFactory,
        [&](const std::wstring& folder) -> boost::shared_ptr<IActionExecutor> {
            builtWith.push_back(folder);
            return executor;
        });
    // The engine's registry, built anew in this scope.
    testsupport::ScopedOverride<boost::shared_ptr<ActionExecutorRegistry>> registry(
        SetActionExecutorRegistry, boost::shared_ptr<ActionExecutorRegistry>());
    const auto declaration = MakeDeclaration(DeclarationFields());
    LogCapture capture;

    // The first action decides the folder. An empty one is reported, but the registry is built
    // with it all the same and the action still succeeds.
    ContextParts noFolder;
    noFolder.arguments[L"$velmora$folder"] = L"";
    EXPECT_EQ(0, ExecuteAction(declaration, EntryPointType::Execute, noFolder.Make()));
    EXPECT_EQ(1u, capture.Count(L"ActionExecutorRegistry not initialized."));

    ContextParts withFolder;
    withFolder.arguments[L"$velmora$folder"] = L"/opt/velmora/engine";
    EXPECT_EQ(0, ExecuteAction(declaration, EntryPointType::Execute, withFolder.Make()));
    // The count is still 1, so the call with a folder added no report.
    EXPECT_EQ(1u, capture.Count(L"ActionExecutorRegistry not initialized."));
    // The folder given by the second action is ignored, because the registry already exists by
    // then. An engine folder that is missing on the first action is therefore not made good later.
    EXPECT_EQ(std::vector<std::wstring>{L""}, builtWith);
    EXPECT_EQ(2u, executor->Calls().size());

    // Every call with an empty folder reports it again; the registry stays as built.
    EXPECT_EQ(0, ExecuteAction(declaration, EntryPointType::Execute, noFolder.Make()));
    EXPECT_EQ(2u, capture.Count(L"ActionExecutorRegistry not initialized."));
    EXPECT_EQ(1u, builtWith.size());
}

// ---- Binding arguments and outputs

TEST(BuildActionArguments, TakesReferenceArgumentsThenDeclaredDefaults)
{
    DeclarationFields fields;
    // The three kinds of default: a value, none at all, and an empty text. Empty counts as a
    // value, so flag is bound to it, while mode without a value from the reference is left out of
    // the map and reported.
    fields.params = {{L"target", L"/opt"}, {L"mode", nullptr}, {L"flag", L""}};
    const auto declaration = MakeDeclaration(fields);
    typedef std::vector<std::pair<std::wstring, std::wstring>> Args;
    const struct
    {
        const char* name;
        // In the order of the reference, which matters for repeats: with mode given as "a" and
        // then "b", the map ends up with "b".
        Args args;
        ActionArgumentMap expected;
        // The complete list of error lines for the case. Names are case-sensitive, so "Mode" is an
        // extra argument next to the declared "mode". Extras are reported in the map's order,
        // where "Mode" precedes "zeta" although the reference gives zeta first.
        std::vector<std::wstring> errors;
    } cases[] = {
        {"defaults", {}, {{L"target", L"/opt"}, {L"flag", L""}}, {L"No value or default for argument: mode"}},
        {"reference wins",
         {{L"target", L"/x"}, {L"mode", L"m"}},
         {{L"target", L"/x"}, {L"mode", L"m"}, {L"flag", L""}},
         {}},
        {"later repeat wins",
         {{L"mode", L"a"}, {L"mode", L"b"}},
         {{L"target", L"/opt"}, {L"mode", L"b"}, {L"flag", L""}},
         {}},
        {"extras stay, in name order",
         {{L"zeta", L"1"}, {L"mode", L"m"}, {L"Mode", L"M"}},
         {{L"target", L"/opt"}, {L"mode", L"m"}, {L"Mode", L"M"}, {L"flag", L""}, {L"zeta", L"1"}},
         {L"Extra arg found: Mode", L"Extra arg found: zeta"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case keeps the errors of one case out of the next one's
        // comparison.
        LogCapture capture;
        EXPECT_EQ(c.expected, *BuildActionArguments(MakeActionRef(L"Install.Files", c.args), declaration));
        EXPECT_EQ(c.errors, capture.Lines(InstallLog::ErrorLevel));
    }
}

TEST(BuildActionOutputs, BindsReferenceOutputsThenDeclaredDefaults)
{
    DeclarationFields fields;
    // result has a default property and code has none. An output without a property is bound to a
    // property of its own name, so code maps to "code" and, unlike an argument without a default,
    // causes no error.
    fields.outputs = {{L"result", L"ResultProp"}, {L"code", nullptr}};
    const auto declaration = MakeDeclaration(fields);
    typedef sequencingfixtures::OptionalTexts Outputs;
    // The cases hold pointers to these lists, so they are named locals that live as long as the
    // table.
    const Outputs mine{{L"result", L"Mine"}};
    const Outputs self{{L"result", nullptr}};
    const Outputs extra{{L"extra", L"X"}};
    const struct
    {
        const char* name;
        // Null stands for a reference that has no output list at all, and the declared defaults
        // then apply.
        const Outputs* bindings;
        // A reference binding replaces the default even when it names no property: result then
        // maps to "result" and not to the declared ResultProp.
        ActionOutputMap expected;
        std::vector<std::wstring> errors;
    } cases[] = {
        {"declared defaults", nullptr, {{L"result", L"ResultProp"}, {L"code", L"code"}}, {}},
        {"reference binding wins", &mine, {{L"result", L"Mine"}, {L"code", L"code"}}, {}},
        {"binding without property maps to itself", &self, {{L"result", L"result"}, {L"code", L"code"}}, {}},
        {"undeclared output stays",
         &extra,
         {{L"result", L"ResultProp"}, {L"code", L"code"}, {L"extra", L"X"}},
         {L"Extra output id found: extra"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        const auto outputs = BuildActionOutputs(MakeActionRef(L"Install.Files", {}, c.bindings), declaration);
        EXPECT_EQ(c.expected, *outputs);
        EXPECT_EQ(c.errors, capture.Lines(InstallLog::ErrorLevel));
    }

    const auto outputs = BuildActionOutputs(MakeActionRef(L"Install.Files", {}), declaration);
    ASSERT_TRUE(LookupOutputPropertyId(L"result", outputs));
    EXPECT_EQ(L"ResultProp", *LookupOutputPropertyId(L"result", outputs));
    // The lookup is case-sensitive and gives null for an unknown output, so the result has to be
    // tested before it is dereferenced.
    EXPECT_FALSE(LookupOutputPropertyId(L"Result", outputs));
}

// A missing output list is not the same as an empty one. BuildActionOutputs relies on the list
// being there and asserts it.
TEST(BuildActionOutputsDeathTest, DeclarationWithoutOutputListFailsTheAssertion)
{
    DeclarationFields fields;
    fields.hasOutputs = false;
    EXPECT_VELMORA_ASSERT(BuildActionOutputs(MakeActionRef(L"Install.Files", {}), MakeDeclaration(fields)),
                          "defaultDataList\\)");
}

// ---- DefaultActionContext

TEST(DefaultActionContext, ReadsEachArgumentOnceExpandedInItsScope)
{
    const auto resolver = boost::make_shared<propertyfixtures::FakePropertyResolver>();
    // Within this scope the short name Dir stands for the bank's id app-1.0-core$Dir. "[Dir]/bin"
    // therefore becomes /opt/app/bin.
    resolver->Declare(L"app-1.0-core-32,1.0", L"Dir", L"app-1.0-core$Dir");
    ContextParts parts;
    parts.arguments[L"target"] = L"[Dir]/bin";
    parts.bank->setValue(L"app-1.0-core$Dir", L"/opt/app");
    const auto context = parts.Make(resolver);
    LogCapture capture;

    EXPECT_EQ(L"/opt/app/bin", *context->GetArgument(L"target"));
    // Changes the property behind the argument after the first read. A second expansion would give
    // /elsewhere/bin.
    parts.bank->setValue(L"app-1.0-core$Dir", L"/elsewhere");
    EXPECT_EQ(L"/opt/app/bin", *context->GetArgument(L"target"));

    // An unknown argument reads as an empty text and not as null. That answer is kept too, so two
    // reads leave a single error line.
    EXPECT_EQ(L"", *context->GetArgument(L"nope"));
    EXPECT_EQ(L"", *context->GetArgument(L"nope"));
    EXPECT_EQ(std::vector<std::wstring>{L"Attempt to read non-context argument: nope"},
              capture.Lines(InstallLog::ErrorLevel));
}

// An output name goes through the same resolver as an argument reference, and cancel requests go
// through the progress monitor if the context has one.
TEST(DefaultActionContext, SetsOutputsInItsScopeAndAsksItsMonitorAboutCancel)
{
    const auto resolver = boost::make_shared<propertyfixtures::FakePropertyResolver>();
    resolver->Declare(L"app-1.0-core-32,1.0", L"Dir", L"app-1.0-core$Dir");
    ContextParts parts;
    const auto context = parts.Make(resolver);
    // Dir is declared in the scope and is written under its full id, so the bare name stays empty.
    // Loose is not declared and is written under the name as given.
    context->SetOutput(L"Dir", L"/out");
    context->SetOutput(L"Loose", L"free");
    EXPECT_EQ(L"/out", parts.bank->getValue(L"app-1.0-core$Dir"));
    EXPECT_EQ(L"", parts.bank->getValue(L"Dir"));
    EXPECT_EQ(L"free", parts.bank->getValue(L"Loose"));

    // Without a monitor there is nothing to cancel: the context never counts as canceled, and
    // CancelRun returns false to say that the request had no effect.
    EXPECT_FALSE(context->IsCanceled());
    EXPECT_FALSE(context->CancelRun());

    const auto monitor = boost::make_shared<SilentProgressMonitor>();
    // Set before the second Make, so that the new context is built with the monitor.
    parts.monitor = monitor;
    const auto monitored = parts.Make(resolver);
    EXPECT_FALSE(monitored->IsCanceled());
    // Goes through IActionContext on purpose: code that holds just that interface must be able to
    // find the canceler by a dynamic_cast.
    IRunCanceler* canceler = dynamic_cast<IRunCanceler*>(static_cast<IActionContext*>(monitored.get()));
    ASSERT_NE(nullptr, canceler);
    EXPECT_TRUE(canceler->CancelRun());
    // The cancel is stored in the monitor, and the context reads it from there. Other holders of
    // the same monitor see it as well.
    EXPECT_TRUE(monitor->isCanceled());
    EXPECT_TRUE(monitored->IsCanceled());
}

// ---- The action-run dump

TEST(LogActionRun, ShowsArgumentsAndReferencedValuesHidingSecrets)
{
    const propertyfixtures::SuiteModel model;
    const boost::shared_ptr<IPropertyResolver> resolver(new PropertyResolver(model.product, model.index));
    const auto attributes = CreatePropertyAttributeProvider(model.product, model.index, resolver);
    const auto bank = boost::make_shared<BasicPropertyBank>();
    // No argument refers to this property, so it must not appear in the dump although the bank has
    // it.
    bank->setValue(L"$debug", L"true");
    bank->setValue(L"$du.dir", L"/media/app/");
    bank->setValue(L"$env$HOME", L"/home/user");
    bank->setValue(L"app-1.0-core$AppDir", L"/opt/app");
    bank->setValue(L"app-1.0-core$Token", L"t0ken");
    bank->setValue(L"core-4.0-core$Password", L"s3cret");
    // One argument for each kind of reference: a short name, an environment value, a built-in id,
    // a name that does not exist and two properties whose values must be hidden.
    const auto arguments = boost::make_shared<ActionArgumentMap>(ActionArgumentMap{
        {L"dir", L"[AppDir]"},
        {L"env", L"[$env$HOME]"},
        {L"folder", L"[$du.dir]"},
        {L"installLocation", L"[Nowhere]"},
        {L"pw", L"[Password]"},
        {L"tok", L"[Token]"},
    });
    // The elements are null because the heading prints just the indices: the root's 0, then 2 and
    // 1, shown as <0, 2, 1>.
    const auto root =
        boost::make_shared<SeedElementCoordinates>(boost::shared_ptr<InstallModel::ISeedElement>());
    const auto coordinates = root->GetChild(2, nullptr)->GetChild(1, nullptr);
    RecordingLogger logger;
    // The logger lives on the stack, so the shared pointer gets a deleter that does nothing. The
    // default one would delete a local object.
    const boost::shared_ptr<ILogger> sharedLogger(&logger, [](ILogger*) {});
    LogCapture capture; // keeps the resolvers' own lines out of the test's output

    LogActionRun(L"Install.Files", L"app-1.0-core-nu,1.0", arguments, coordinates, bank, resolver, attributes,
                 sharedLogger);

    // Names are right-aligned in ten columns after an indent of four: dir gets seven more spaces,
    // and installLocation, with fifteen letters, overflows and shifts its line. The properties are
    // listed by resolved id and not in argument order, so the ids with "$" come first. A property
    // without a value is marked as not existing, and masked values all show the same eight
    // asterisks whatever their length.
    const std::vector<std::wstring> expected = {
        L"Running action: Install.Files (app-1.0-core-nu,1.0) <0, 2, 1>",
        L"  Action args:",
        L"           dir: [AppDir]",
        L"           env: [$env$HOME]",
        L"        folder: [$du.dir]",
        L"    installLocation: [Nowhere]",
        L"            pw: [Password]",
        L"           tok: [Token]",
        L"  Action properties:",
        L"       $du.dir: /media/app/",
        L"     $env$HOME: ********",
        L"       Nowhere: *** DOES NOT EXIST ***",
        L"    app-1.0-core$AppDir: /opt/app",
        L"    app-1.0-core$Token: ********",
        L"    core-4.0-core$Password: ********",
    };
    std::vector<std::wstring> texts;
    for (const auto& line : logger.lines)
    {
        EXPECT_EQ(InstallLog::InfoLevel, line.first) << ToUtf8String(line.second);
        texts.push_back(line.second);
    }
    EXPECT_EQ(expected, texts);
}

// With an empty scope the heading drops the parentheses, and without a reference in the arguments
// the whole properties block is left out. The attribute provider is null here, which this path
// allows.
TEST(LogActionRun, WithoutScopeOrReferencesWritesOnlyTheHeading)
{
    RecordingLogger logger;
    const boost::shared_ptr<ILogger> sharedLogger(&logger, [](ILogger*) {});
    LogActionRun(L"Check", L"", boost::make_shared<ActionArgumentMap>(ActionArgumentMap{{L"plain", L"text"}}),
                 boost::make_shared<SeedElementCoordinates>(boost::shared_ptr<InstallModel::ISeedElement>()),
                 boost::make_shared<BasicPropertyBank>(),
                 boost::make_shared<propertyfixtures::FakePropertyResolver>(),
                 boost::shared_ptr<IPropertyAttributeProvider>(), sharedLogger);
    // Asserted before the lines are read by index, and also proof that no properties heading
    // follows the arguments.
    ASSERT_EQ(3u, logger.lines.size());
    EXPECT_EQ(L"Running action: Check <0>", logger.lines[0].second);
    EXPECT_EQ(L"  Action args:", logger.lines[1].second);
    EXPECT_EQ(L"         plain: text", logger.lines[2].second);
}

// ---- Declarations and collected property ids

TEST(ActionDeclarationProvider, FindsIdsIgnoringAsciiCaseAndKeepsTheLastOfEqualIds)
{
    DeclarationFields first;
    first.id = L"Foo";
    DeclarationFields second;
    second.id = L"FOO";
    second.sourceName = L"Second";
    DeclarationFields other;
    other.id = L"Bar";
    const auto provider = CreateActionDeclarationProvider(
        boost::make_shared<std::vector<boost::shared_ptr<InstallModel::IActionDeclaration>>>(
            std::vector<boost::shared_ptr<InstallModel::IActionDeclaration>>{
                MakeDeclaration(first), MakeDeclaration(second), MakeDeclaration(other)}));
    // The object model does not take part in the search: the lookups with nu and with _32 find the
    // same declaration.
    const auto foo = provider->GetActionDeclaration(L"foo", ObjectModel::nu);
    ASSERT_TRUE(foo);
    EXPECT_EQ(L"Second", *foo->GetSourceName());
    EXPECT_EQ(foo, provider->GetActionDeclaration(L"fOo", ObjectModel::_32));
    EXPECT_TRUE(provider->GetActionDeclaration(L"BAR", ObjectModel::nu));
    EXPECT_FALSE(provider->GetActionDeclaration(L"Baz", ObjectModel::nu));
    // A null list gives a working provider that finds nothing, so a caller need not check for the
    // list first.
    EXPECT_FALSE(CreateActionDeclarationProvider(nullptr)->GetActionDeclaration(L"foo", ObjectModel::nu));
}

// Both collectors scan an argument's text for bracketed ids without resolving them, so an id is
// gathered whether or not such a property exists.
TEST(CollectArgumentPropertyIds, GathersBracketedIdsTrimmedAndLowerCased)
{
    const struct
    {
        // Covers malformed text too: in "a]b[C]" the stray bracket is passed over and c is found,
        // while an unclosed or an empty pair of brackets yields no id.
        const wchar_t* value;
        PropertyIdSet action;
        // Kept apart from the action's set because the two collectors differ on "[[]": for a
        // dialog it yields the id "[", and for an action it yields nothing.
        PropertyIdSet dialog;
    } cases[] = {
        {L"[ Dir ]/x[Other]", {L"dir", L"other"}, {L"dir", L"other"}},
        {L"[[]literal", {}, {L"["}},
        {L"a]b[C]", {L"c"}, {L"c"}},
        {L"[unclosed", {}, {}},
        {L"[]", {}, {}},
        {L"[Ünïcode]", {L"Ünïcode"}, {L"Ünïcode"}},
    };
    // The last case shows that lower-casing stops at ASCII, since the leading Ü keeps its case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(ToUtf8String(c.value));
        EXPECT_EQ(c.action, *CollectActionArgumentPropertyIds(MakeActionRef(L"a", {{L"arg", c.value}})));
        InstallModel::ElementListPtr<InstallModel::IArgData> args(
            new InstallModel::ElementList<InstallModel::IArgData>{boost::shared_ptr<InstallModel::IArgData>(
                new InstallModel::ArgData(propertyfixtures::Text(L"arg"), propertyfixtures::Text(c.value)))});
        // The output and validator lists are null, as the collector has to take its ids from the
        // arguments.
        const boost::shared_ptr<InstallModel::IDialogRef2> dialog(new InstallModel::DialogRef2(
            propertyfixtures::Text(L"Welcome"), args,
            InstallModel::ElementListPtr<InstallModel::IOutputData>(),
            InstallModel::ElementListPtr<InstallModel::IValidatorRef>(), propertyfixtures::Text(nullptr)));
        EXPECT_EQ(c.dialog, *CollectDialogArgumentPropertyIds(dialog));
    }
}
} // namespace
