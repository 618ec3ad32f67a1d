/*
 * Checks what stands between a dialog and a run's properties: the arguments a dialog receives, the
 * outputs it may write, and the product context it talks to. The first two tests walk tables:
 * every case builds a reference and a declaration, calls the function under test and compares the
 * whole resulting map and the error lines logged. The context tests share DialogContextParts,
 * which puts the same names into several property sources with different values, so the text read
 * back tells which source answered. In each test the log capture is created ahead of the calls
 * whose errors are compared.
 */
#include "ui/UILayerUtils.h"

#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/MapArgProvider.h"
#include "properties/SimplePropertyProvider.h"
#include "support/installmodelimpl/DialogModelBuilders.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "support/properties/PropertyFixtures.h"
#include "support/sequencing/FakeProductContext.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using testsupport::MakeArgs;
using testsupport::MakeDialogDeclaration2;
using testsupport::MakeDialogRef2;
using testsupport::MakeOutputs;
using testsupport::MakeParams;
using testsupport::TextPairs;

// Results are compared as whole maps, so a missing or surplus entry fails a case, while the order
// in which the case lists its entries does not matter.
typedef std::map<std::wstring, std::wstring> TextMap;
typedef std::vector<std::wstring> Lines;

const std::wstring LanguageId = L"setup.core.prime-4.0-core$SetupUILanguage";
// The expected value is the reference in brackets, not a language code: resolving the arguments
// leaves it unexpanded. LanguageId has to stay above this line, because constants of one source
// file are initialized in the order they are defined.
const std::wstring LanguageReference = L"[" + LanguageId + L"]";

/// The map with the two UI-language entries every dialog gets.
TextMap WithLanguage(TextMap arguments)
{
    // Assigning by index replaces an entry that is already there, as the functions under test are
    // expected to do. The map came in by value, so the caller's copy is untouched.
    arguments[L"SetupUILanguage"] = LanguageReference;
    arguments[LanguageId] = LanguageReference;
    return arguments;
}

TEST(ResolveDialogArguments, CompletesChecksAndFixesTheUILanguage)
{
    // One row of the table. In params the second text is the declared default, and nullptr means
    // that there is none. An empty errors list is a check too: it demands that nothing was logged
    // at error level.
    struct Case
    {
        const char* name;
        TextPairs params;
        // A list of pairs rather than a map, so that a case can pass one name twice and show which
        // value is kept.
        TextPairs args;
        TextMap expected;
        Lines errors;
    };
    // Take "no value and no default": Folder has neither, Title has the default "Hello", and no
    // arguments are passed. The result holds Title and the two language entries but no Folder at
    // all, and one error names Folder. A parameter that cannot be filled is thus left out, not set
    // to an empty text.
    const Case cases[] = {
        {"a default fills a missing value",
         {{L"Title", L"Hello"}},
         {},
         WithLanguage({{L"Title", L"Hello"}}),
         {}},
        {"an empty value is a value",
         {{L"Title", L"Hello"}},
         {{L"Title", L""}},
         WithLanguage({{L"Title", L""}}),
         {}},
        {"the later of two equal names wins",
         {{L"Title", nullptr}},
         {{L"Title", L"first"}, {L"Title", L"second"}},
         WithLanguage({{L"Title", L"second"}}),
         {}},
        {"no value and no default",
         {{L"Folder", nullptr}, {L"Title", L"Hello"}},
         {},
         WithLanguage({{L"Title", L"Hello"}}),
         {L"No value or default for argument: Folder"}},
        // Names are exact: "title" is not the parameter "Title".
        {"extra arguments stay, named in ascending order",
         {{L"Title", L"Hello"}},
         {{L"zeta", L"z"}, {L"title", L"t"}, {L"Alpha", L"a"}},
         WithLanguage({{L"Title", L"Hello"}, {L"zeta", L"z"}, {L"title", L"t"}, {L"Alpha", L"a"}}),
         {L"Extra arg found: Alpha", L"Extra arg found: title", L"Extra arg found: zeta"}},
        {"the reference's UI language is replaced",
         {},
         {{L"SetupUILanguage", L"fr"}, {LanguageId.c_str(), L"fr"}},
         WithLanguage({}),
         {L"Extra arg found: SetupUILanguage", L"Extra arg found: " + LanguageId}},
        // The dialog's argument provider folds names: these would replace the fixed pair.
        {"names that fold like the UI language are dropped",
         {{L"setupuilanguage", L"de"}},
         {{L"SETUP.CORE.PRIME-4.0-CORE$SETUPUILANGUAGE", L"fr"}},
         WithLanguage({}),
         {L"Extra arg found: SETUP.CORE.PRIME-4.0-CORE$SETUPUILANGUAGE",
          L"Extra arg found: setupuilanguage"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture for every case, made before the call, keeps the errors of one row out of
        // the comparison for the next.
        testsupport::LogCapture log;
        const auto reference = MakeDialogRef2(L"Welcome").Args(c.args).Build();
        const auto declaration = MakeDialogDeclaration2(L"Welcome", MakeParams(c.params));

        const boost::shared_ptr<DialogArgumentMap> arguments = ResolveDialogArguments(reference, declaration);

        // An ASSERT because the next line dereferences the pointer. It leaves the whole test, so
        // later cases do not run after a null result.
        ASSERT_TRUE(arguments);
        EXPECT_EQ(c.expected, *arguments);
        EXPECT_EQ(c.errors, log.Lines(InstallLog::ErrorLevel));
    }
}

TEST(CollectDialogOutputs, BindsTheReferencesOutputsThenTheDeclaredOnes)
{
    // The two flags separate "no output list" from "an output list with nothing in it", which the
    // pairs alone cannot express.
    struct Case
    {
        const char* name;
        bool referenceHasList;
        TextPairs referenceOutputs;
        // With false the declaration has no list and an error about the missing output tag is
        // expected. With true and no pairs that error must not appear, though ids bound by the
        // reference are still reported as extra.
        bool declarationHasList;
        TextPairs declaredOutputs;
        TextMap expected;
        Lines errors;
    };
    // In "the reference binds a declared output elsewhere", Folder is declared for InstallDir but
    // the reference says DataDir, so DataDir wins. Name appears only in the declaration and keeps
    // UserName. Both ids are declared, so no error is logged.
    const Case cases[] = {
        {"declared outputs, one without a property",
         false,
         {},
         true,
         {{L"Folder", L"InstallDir"}, {L"Name", nullptr}},
         {{L"Folder", L"InstallDir"}, {L"Name", L"Name"}},
         {}},
        {"the reference binds a declared output elsewhere",
         true,
         {{L"Folder", L"DataDir"}},
         true,
         {{L"Folder", L"InstallDir"}, {L"Name", L"UserName"}},
         {{L"Folder", L"DataDir"}, {L"Name", L"UserName"}},
         {}},
        {"an empty binding binds the output's own id",
         true,
         {{L"Folder", L""}},
         true,
         {{L"Folder", L"InstallDir"}},
         {{L"Folder", L"Folder"}},
         {}},
        {"ids compare exactly; extra ones stay",
         true,
         {{L"folder", L"DataDir"}, {L"Extra", nullptr}},
         true,
         {{L"Folder", L"InstallDir"}},
         {{L"Extra", L"Extra"}, {L"Folder", L"InstallDir"}, {L"folder", L"DataDir"}},
         {L"Extra output id found: Extra", L"Extra output id found: folder"}},
        {"an empty declared list",
         true,
         {{L"Folder", L"DataDir"}},
         true,
         {},
         {{L"Folder", L"DataDir"}},
         {L"Extra output id found: Folder"}},
        {"a declaration without an output list: the reference's bindings alone",
         true,
         {{L"Folder", L"DataDir"}},
         false,
         {},
         {{L"Folder", L"DataDir"}},
         {L"Dialog declaration must have an output tag: Welcome", L"Extra output id found: Folder"}},
        {"neither has a list",
         false,
         {},
         false,
         {},
         {},
         {L"Dialog declaration must have an output tag: Welcome"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        testsupport::DialogRef2Builder reference = MakeDialogRef2(L"Welcome");
        // The builder is given a list only when the case asks for one. Passing an empty list
        // instead would turn the "false" rows into a different case.
        if (c.referenceHasList)
            reference.Outputs(c.referenceOutputs);
        // A default-constructed list pointer, not an empty list, stands for the declaration
        // without an output list.
        const auto declaration = MakeDialogDeclaration2(
            L"Welcome", MakeParams({}),
            c.declarationHasList ? MakeOutputs(c.declaredOutputs)
                                 : InstallModel::ElementListPtr<InstallModel::IOutputData>());

        // Build comes last because the outputs may have been added to the builder just above.
        const boost::shared_ptr<DialogOutputMap> outputs =
            CollectDialogOutputs(reference.Build(), declaration);

        ASSERT_TRUE(outputs);
        EXPECT_EQ(c.expected, *outputs);
        EXPECT_EQ(c.errors, log.Lines(InstallLog::ErrorLevel));
    }
}

// One newer-style dialog run: the sequence's product context with the UI text folders
// and the run's properties, the dialog's arguments and outputs, and the bank that
// receives what the dialog writes.
struct DialogContextParts
{
    // The member initializers below have already run when this body starts, so the folder, the
    // wrapped context and the resolver exist by now.
    DialogContextParts()
    {
        // Prop and Shared also get values in the wrapped context, the last source to be asked. A
        // read that returns "from the run" would therefore show that an earlier source was
        // skipped.
        wrapped->Set(L"$product.uitext.dir", temp.WSub("product/"))
            .Set(L"$framework.uitext.dir", temp.WSub("framework/"))
            .Set(L"$dialog.uitext.dir", temp.WSub("dialogs/"))
            .Set(L"$ui.binary.dir", L"/media/ui/")
            .Set(L"_$InstallDir", L"/opt/suite")
            .Set(L"_$Prop", L"from the run")
            .Set(L"_$Shared", L"from the run");
        // Maps each plain name to the id it is stored under, for example InstallDir to
        // _$InstallDir. Name is not declared here, which is why an output bound to it is expected
        // in the bank without the prefix.
        for (const wchar_t* name : {L"InstallDir", L"Prop", L"Shared", L"Extra"})
            resolver->Declare(L"$$product", name, std::wstring(L"_$") + name);
    }

    // The context receives the shared objects held here, so a test can still write to outputBank
    // after Make and expect the context to see it.
    boost::shared_ptr<UILayerUtils::DialogProductContext> Make(const TextMap& arguments,
                                                               const TextMap& outputs)
    {
        return boost::make_shared<UILayerUtils::DialogProductContext>(
            L"Welcome", CreateMapArgProvider(arguments), wrapped, resolver, outputBank, extra, outputs);
    }

    // Declared first and so destroyed last: the folder object outlives the context whose text
    // directories point into it.
    testsupport::TempFolder temp;
    boost::shared_ptr<testsupport::FakeProductContext> wrapped =
        boost::make_shared<testsupport::FakeProductContext>();
    boost::shared_ptr<propertyfixtures::FakePropertyResolver> resolver =
        boost::make_shared<propertyfixtures::FakePropertyResolver>();
    boost::shared_ptr<IPropertyBank> outputBank = boost::make_shared<BasicPropertyBank>();
    // Extra exists only here, while Shared is also in the wrapped context with another value.
    // Reading "extra" for Shared proves that this provider is asked before the wrapped one.
    boost::shared_ptr<IPropertyProvider> extra =
        CreateSimplePropertyProvider({{L"_$Extra", L"from the extra provider"}, {L"_$Shared", L"extra"}});
};

TEST(DialogProductContext, ReadsArgumentsExpandedFromTheOutputBankFirst)
{
    DialogContextParts parts;
    // Refs is traced piece by piece: Prop is found in the output bank, Shared and Extra in the
    // extra provider, and InstallDir only in the wrapped context, which gives /opt/suite.
    const auto context = parts.Make({{L"Plain", L"as written"},
                                     {L"Refs", L"[Prop]|[Shared]|[Extra]|[InstallDir]"},
                                     {L"Language", L"[" + LanguageId + L"]"}},
                                    {});
    // Written after the context was made. The new value must show up in Refs, so references have
    // to be expanded when the argument is read, not when the context is built.
    parts.outputBank->setValue(L"_$Prop", L"written by the dialog");
    testsupport::LogCapture log;

    EXPECT_EQ(L"as written", *context->GetArgument(L"Plain"));
    // The output bank, then the extra provider, then the wrapped context.
    EXPECT_EQ(L"written by the dialog|extra|from the extra provider|/opt/suite",
              *context->GetArgument(L"Refs"));
    // An unknown argument gives a pointer to an empty text, never null here, so the caller can
    // dereference it. The error line is the only sign that the name was wrong.
    EXPECT_EQ(L"", *context->GetArgument(L"Missing"));
    EXPECT_EQ(Lines{L"Attempting to read invalid argument: Missing"}, log.Lines(InstallLog::ErrorLevel));
}

TEST(DialogProductContext, WritesOnlyDeclaredOutputsUnderTheirBoundIds)
{
    DialogContextParts parts;
    // Four kinds of binding: a name the resolver maps to _$InstallDir, an empty one that falls
    // back to the output's own id, an engine property that must be refused, and an id with its own
    // scope that is stored as written.
    const auto context = parts.Make({}, {{L"Folder", L"InstallDir"},
                                         {L"Name", L""},
                                         {L"Binaries", L"$ui.binary.dir"},
                                         {L"Scoped", L"du$Name"}});
    testsupport::LogCapture log;

    // Output ids are matched without regard to case here: FOLDER finds Folder, and name finds
    // Name. CollectDialogOutputs, in contrast, compares ids exactly.
    context->SetOutput(L"FOLDER", L"/srv/suite");
    context->SetOutput(L"name", L"Ann");
    context->SetOutput(L"Scoped", L"kept as scoped");
    context->SetOutput(L"Undeclared", L"dropped");
    context->SetOutput(L"Binaries", L"/tmp/evil/");

    // The bank reports its ids in lower case and not in the order of the writes, which was Folder,
    // Name, Scoped. Comparing the full list also proves that neither the undeclared output nor the
    // engine property got in.
    EXPECT_EQ((Lines{L"name", L"_$installdir", L"du$name"}), *parts.outputBank->getPropertyIds());
    EXPECT_EQ(L"/srv/suite", parts.outputBank->getValue(L"_$InstallDir"));
    EXPECT_EQ(L"Ann", parts.outputBank->getValue(L"Name"));
    EXPECT_EQ(L"kept as scoped", parts.outputBank->getValue(L"du$Name"));
    EXPECT_EQ((Lines{L"Dialog set undeclared output id: Undeclared",
                     L"Dialog set output to an engine property: $ui.binary.dir"}),
              log.Lines(InstallLog::ErrorLevel));
    // Nothing reaches the run's properties directly.
    EXPECT_TRUE(parts.wrapped->Outputs().empty());
    // The refused write must leave the engine's folder at the value set in DialogContextParts.
    EXPECT_EQ(L"/media/ui/", parts.wrapped->getValue(L"$ui.binary.dir"));
}

TEST(DialogProductContext, RefusesEveryDirectPropertyRead)
{
    // The wrapped context does hold /opt/suite under _$InstallDir, so the empty answers below come
    // from the refusal and not from a missing value.
    DialogContextParts parts;
    const auto context = parts.Make({}, {});
    testsupport::LogCapture log;

    EXPECT_FALSE(context->getProperty(L"InstallDir"));
    // Refusal takes a different form per call: a null property, a list that exists but is empty,
    // and an empty text. Each one logs its own error.
    const boost::shared_ptr<std::vector<std::wstring>> ids = context->getPropertyIds();
    ASSERT_TRUE(ids);
    EXPECT_TRUE(ids->empty());
    EXPECT_EQ(L"", context->getValue(L"_$InstallDir"));
    EXPECT_EQ(
        (Lines{L"Dialog attempting to read the property InstallDir", L"Dialog attempting to get propertyids",
               L"Dialog attempting to get the value of the property _$InstallDir"}),
        log.Lines(InstallLog::ErrorLevel));
}

TEST(DialogProductContext, ResolvesTextsItselfAndForwardsTheRest)
{
    DialogContextParts parts;
    parts.temp.WriteFile("product/product.lang_en.uitext.xml",
                         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                         "<uitext><language langcode=\"en\"/><context>"
                         "<string id=\"Greeting\" value=\"Welcome to [Prop]\"/></context></uitext>\n");
    // A rival text under the same id. If the context passed the lookup on, this text would come
    // back and the request would show up in ResolvedTexts.
    parts.wrapped->AddString(L"Greeting", L"the wrapped context's text");
    // Values that differ from an untouched context, so that the checks below can tell forwarding
    // from a default answer.
    parts.wrapped->SetCanceled(true).AddDiskCost(L"/opt/suite", 7);
    const auto context = parts.Make({}, {});
    parts.outputBank->setValue(L"_$Prop", L"the dialog");

    // The id between the hash signs finds "Welcome to [Prop]" in the product's text file. The
    // reference in it is then expanded from the output bank, which gives "Welcome to the dialog".
    // The second argument does not show in the result.
    EXPECT_EQ(L"Welcome to the dialog", context->ResolveString(L"#Greeting#", L"ignored"));
    EXPECT_TRUE(parts.wrapped->ResolvedTexts().empty());

    EXPECT_TRUE(context->IsCanceled());
    ASSERT_EQ(1u, context->GetDiskCost()->size());
    // All three values must arrive unchanged and exactly once, since the full list of handled
    // errors is compared.
    context->HandleError(5, boost::make_shared<std::wstring>(L"value"), 2);
    EXPECT_EQ((std::vector<std::tuple<int, std::wstring, int>>{std::make_tuple(5, L"value", 2)}),
              parts.wrapped->HandledErrors());
}
} // namespace
