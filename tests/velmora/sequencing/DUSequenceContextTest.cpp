// What an element of a DU root sequence sees while it runs, and the sequence dump.
#include "DUSequenceFixtures.h"
#include "InstallModelImpl/IActionRef.h"
#include "InstallModelImpl/IResultAction.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IStringResolver.h"
#include "properties/Property.h"
#include "properties/StringFormatter.h"
#include "setuplib/StringConversion.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "velmora/sequencing/DUSequenceExecutor.h"
#include "velmora/sequencing/SequenceExecutor.h"

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace
{
using dusequencefixtures::AppDU;
using dusequencefixtures::At;
using dusequencefixtures::MakeRootSequence;
using dusequencefixtures::Node;
using dusequencefixtures::SequenceRun;
using testsupport::ActionDecl;
using testsupport::LogCapture;
using testsupport::Seed;

typedef std::vector<std::wstring> Texts;

// The folder set in the index for AppDU. The first case uses the same path as the declaration's
// source folder; the second uses a different one to keep the two sources apart.
const wchar_t* const DUFolder = L"/media/dunit/app-1.0-core-nu/";

/// The engine's values "$du$<resolved id>$action" answers from.
boost::shared_ptr<SpecialPropertyBank> ProductLevelActions()
{
    // The key carries the DU id without its revision, so revisions 1, 3 and 7 of app-1.0-core-nu,
    // as used below, all find "install", while another DU finds nothing.
    const auto bank = boost::make_shared<SpecialPropertyBank>();
    bank->setValue(L"$du$app-1.0-core-nu$action", L"install");
    return bank;
}

/// UI strings by id; resolve expands a text that is one "#id#" and leaves others.
class FakeStringResolver final : public IStringResolver
{
  public:
    explicit FakeStringResolver(const std::map<std::wstring, std::wstring>& strings) : m_strings(strings)
    {
    }
    std::wstring resolve(const std::wstring& text) override
    {
        // The length check keeps out "#" and "##". For a single "#", front and back are the same
        // character and size() - 2 would wrap around.
        if (text.size() > 2 && text.front() == L'#' && text.back() == L'#')
        {
            // The marks are cut off before the lookup: "#next#" has 6 characters, and substr(1, 4)
            // leaves "next".
            const auto found = m_strings.find(text.substr(1, text.size() - 2));
            if (found != m_strings.end())
                return found->second;
        }
        // An id without a string comes back with its marks, and so does a text with anything after
        // the second mark, such as "#t.ref# [X]".
        return text;
    }
    bool hasString(const std::wstring& id) override
    {
        // Takes the bare id, without the marks that resolve expects.
        return m_strings.count(id) != 0;
    }

  private:
    std::map<std::wstring, std::wstring> m_strings;
};

// A string file with a single entry for the language "de". Id and value go into the XML unescaped,
// so callers must not pass quotes, ampersands or angle brackets.
std::string UIText(const std::string& id, const std::string& value)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<uitext>\n  <language langcode=\"de\"/>\n  "
           "<context>\n"
           "    <string id=\"" +
           id + "\" value=\"" + value + "\"/>\n  </context>\n</uitext>\n";
}

TEST(DUSequenceContext, ElementBankAnswersTheDUValuesAndWritesIntoTheExecutionView)
{
    // The index knows AppDU only. Its root folder is what "$du.dir" answers, which is why the last
    // case, with another DU, expects an empty text there but still gets its actions folder from
    // the declaration.
    const auto index = testsupport::MakeDUIndex({testsupport::DUBuilder(AppDU).Build()});
    index->setDURootFolder(RevisionedID(AppDU), DUFolder);
    const EngineSpecialProperties engine(L"true", L"/opt/velmora/engine", L"/tmp/logs/", L"false");
    const struct
    {
        const char* name;
        const wchar_t* du;
        const wchar_t* sourceFolder; ///< null: a property element (no declaration)
        // Given with and without a closing separator; the expected folders are the same in form
        // either way.
        const wchar_t* invocationFolder;
        // The element's place in the walk, which names its data folder: {0, 3, 1} under
        // /tmp/inv/install/ gives /tmp/inv/install/0-3-1/, so each element of a run gets a folder
        // of its own.
        std::vector<unsigned> position;
        const wchar_t* duFolder;
        // Derived from the declaration's source folder plus "actions/", not from the DU's folder
        // in the index: "/media/decl" gives "/media/decl/actions/" although "$du.dir" stays at
        // DUFolder.
        const wchar_t* actionsFolder;
        const wchar_t* invocationDataFolder;
    } cases[] = {
        {"action",
         AppDU,
         L"/media/dunit/app-1.0-core-nu/",
         L"/tmp/inv/install/",
         {0, 3, 1},
         DUFolder,
         L"/media/dunit/app-1.0-core-nu/actions/",
         L"/tmp/inv/install/0-3-1/"},
        {"folders without separator",
         AppDU,
         L"/media/decl",
         L"/tmp/inv/uninstall",
         {0, 12},
         DUFolder,
         L"/media/decl/actions/",
         L"/tmp/inv/uninstall/0-12/"},
        {"property element",
         AppDU,
         nullptr,
         L"/tmp/inv/install/",
         {0, 0},
         DUFolder,
         L"",
         L"/tmp/inv/install/0-0/"},
        {"DU the index does not know",
         L"other-1.0-core-nu,1",
         L"/media/o/",
         L"/tmp/inv/",
         {0},
         L"",
         L"/media/o/actions/",
         L"/tmp/inv/0/"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new view for each case, so that Y written by one case cannot be read by the next. X is
        // set before the element bank exists and must be visible through it.
        const auto view = boost::make_shared<BasicPropertyBank>();
        view->setValue(L"X", L"1");
        // Without a source folder the declaration stays a null pointer, as for a property element,
        // and "$du.actionsdir" must then answer with an empty text.
        const boost::shared_ptr<InstallModel::IActionDeclaration> declaration =
            c.sourceFolder ? ActionDecl(L"copy")
                                 .SourceFolder(c.sourceFolder)
                                 .Make(boost::make_shared<RevisionedID>(c.du))
                           : boost::shared_ptr<InstallModel::IActionDeclaration>();

        const boost::shared_ptr<IPropertyBank> bank =
            CreateDUElementPropertyBank(view, ProductLevelActions(), index, RevisionedID(c.du), engine,
                                        PocoWrapper::Path(c.invocationFolder), At(c.position), declaration);

        // "$du.id" keeps the revision, unlike the key of the product level actions.
        EXPECT_EQ(c.du, bank->getValue(L"$du.id"));
        EXPECT_EQ(c.duFolder, bank->getValue(L"$du.dir"));
        EXPECT_EQ(c.actionsFolder, bank->getValue(L"$du.actionsdir"));
        EXPECT_EQ(c.invocationDataFolder, bank->getValue(L"$action.invocationdata.dir"));
        EXPECT_EQ(L"/opt/velmora/engine", bank->getValue(L"$velmora$folder"));
        EXPECT_EQ(L"1", bank->getValue(L"X"));
        // A write through the element bank must land in the view itself; if it went into a copy,
        // later elements would not see the properties this one sets.
        bank->setValue(L"Y", L"2");
        EXPECT_EQ(L"2", view->getValue(L"Y"));
    }
    // The DU's "$du$action" is read through the bank, the id kept as asked.
    const boost::shared_ptr<IPropertyBank> bank =
        CreateDUElementPropertyBank(boost::make_shared<BasicPropertyBank>(), ProductLevelActions(), index,
                                    RevisionedID(L"app-1.0-core-nu,7"), engine, PocoWrapper::Path(L"/tmp/"),
                                    At({0}), boost::shared_ptr<InstallModel::IActionDeclaration>());
    // Revision 7 is not the one in the index, and the id is asked in mixed case. The lookup
    // ignores both, but the property must carry the id exactly as the caller wrote it.
    const boost::shared_ptr<Property> action = bank->getProperty(L"$DU$Action");
    ASSERT_TRUE(action);
    EXPECT_EQ(L"$DU$Action", action->GetId());
    EXPECT_EQ(L"install", action->GetValue());
}

TEST(DUSequenceContext, ProductInfoBankAnswersOnlyTheDUActionAndRefusesWrites)
{
    // Built for revision 3, while the bank behind it is keyed without a revision.
    DUSequenceExecutor::DUProductInfoSpecialPropertyBank bank(RevisionedID(L"app-1.0-core-nu,3"),
                                                              ProductLevelActions());
    // The id is matched as a whole and without regard to case: a trailing blank is enough to miss.
    // "$du.id" is not answered here, although the element bank knows it.
    const struct
    {
        const wchar_t* id;
        bool answers;
    } cases[] = {{L"$du$action", true}, {L"$DU$Action", true}, {L"$du$action ", false}, {L"$du.id", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(ToUtf8String(c.id));
        const boost::shared_ptr<Property> property = bank.getProperty(c.id);
        // An id that is not answered gives a null property, while getValue gives an empty text.
        // The assertion stops the test before a mismatch is followed further.
        ASSERT_EQ(c.answers, static_cast<bool>(property));
        EXPECT_EQ(c.answers ? L"install" : L"", bank.getValue(c.id));
        if (property)
        {
            EXPECT_EQ(c.id, property->GetId());
        }
    }
    // The bank lists one id, in lower case.
    EXPECT_EQ((Texts{L"$du$action"}), *bank.getPropertyIds());
    // A DU without a product level action still has the property, with an empty value. Callers can
    // therefore tell "no action for this DU" from "not an id of this bank", which getValue alone
    // does not show.
    DUSequenceExecutor::DUProductInfoSpecialPropertyBank unknown(RevisionedID(L"lost-1.0-core-nu,1"),
                                                                 ProductLevelActions());
    EXPECT_EQ(L"", unknown.getValue(L"$du$action"));
    EXPECT_TRUE(unknown.getProperty(L"$du$action"));

    LogCapture log;
    // Both ways of writing are refused with an error that names the id, even for an id the bank
    // does not answer. Neither throws, and the value read afterwards is unchanged.
    bank.setValue(L"$du$action", L"remove");
    bank.setProperty(boost::make_shared<Property>(L"Other", L"x"));
    EXPECT_EQ(L"install", bank.getValue(L"$du$action"));
    EXPECT_EQ((Texts{L"Attempt to set property (id: $du$action) on a DUProductInfoSpecialPropertyBank.",
                     L"Attempt to set property (id: Other) on a DUProductInfoSpecialPropertyBank."}),
              log.Lines(InstallLog::ErrorLevel));
}

TEST(DUSequenceContext, MapsDeclaredOutputsRefusesOthersAndCancelsThroughTheOutputContext)
{
    SequenceRun run;
    LogCapture log;
    // The executor is scripted by action id and entry point. "bogus" is an output that the
    // declaration of out does not have, and stop cancels the run from within its own Execute.
    run.executor->Output(L"out", L"Execute", L"path", L"/opt/x")
        .Output(L"out", L"Execute", L"result", L"ok")
        .Output(L"out", L"Execute", L"bogus", L"x")
        .Output(L"plain", L"Execute", L"path", L"/plain")
        .CancelRun(L"stop", L"Execute");
    // Three ways to an output: out maps path in the reference and result in the declaration, plain
    // maps path only in the reference, and stop declares an output without writing one.
    const auto root = MakeRootSequence({
        Node::Action(Seed::Action(L"out").Output(L"path", L"InstallPath"),
                     ActionDecl(L"out")
                         .EntryPoints(L"Execute", L"Rollback")
                         .Output(L"path")
                         .Output(L"result", L"ResultProp")),
        // The reference maps an output its declaration does not have: a fault of the seed.
        Node::Action(Seed::Action(L"plain").Output(L"path", L"Elsewhere"),
                     ActionDecl(L"plain").EntryPoints(L"Execute", L"Rollback")),
        Node::Action(Seed::Action(L"stop"),
                     ActionDecl(L"stop").EntryPoints(L"Execute", L"Rollback").Output(L"r")),
    });

    // The cancel makes the run fail and rolls it back in reverse order, starting with stop itself,
    // since its Execute had already been called.
    EXPECT_FALSE(run.Run(CreateResumeData(root), true));

    EXPECT_EQ((Texts{L"out:Execute", L"plain:Execute", L"stop:Execute", L"stop:Rollback", L"plain:Rollback",
                     L"out:Rollback"}),
              run.executor->CallSequence());
    // Cached banks are found by position: "0-0" is the first child of the root, "0-1" the second.
    const boost::shared_ptr<IPropertyBank> outBank = run.tracker->GetCachedPropertyBank(L"0-0", true);
    EXPECT_EQ(L"/opt/x", outBank->getValue(L"InstallPath"));
    EXPECT_EQ(L"ok", outBank->getValue(L"ResultProp"));
    // Just two ids, in lower case: the refused output left no property behind, and path was not
    // also set under its own name.
    EXPECT_EQ((Texts{L"installpath", L"resultprop"}), *outBank->getPropertyIds());
    // Without output data the plain context sets the output as a property of its own id.
    EXPECT_EQ(L"/plain", run.tracker->GetCachedPropertyBank(L"0-1", true)->getValue(L"path"));
    const std::wstring unmapped =
        L"Action plain in DU id app-1.0-core-nu,1 maps outputs, but its declaration "
        L"declares none; the outputs are not mapped.";
    // plain is called for Execute and again for Rollback, and its message is expected twice; the
    // refused output of out is reported once.
    EXPECT_EQ((Texts{L"Action is trying to set an invalid output id: bogus", unmapped, unmapped}),
              log.Lines(InstallLog::ErrorLevel));
}

// The task name comes from the first source that has a text: the reference, the declaration, the
// run string "action." plus the id, the run string of the id, and last the id itself.
TEST(DUSequenceContext, ProgressTextsPreferTheReferenceThenTheDeclarationThenTheRunStrings)
{
    testsupport::TempFolder temp;
    // Each string id exists in one of the two folders only: the reference's text belongs to the
    // DU's own folder, the declaration's to the folder in "$du.actionsdir". Looked up in the wrong
    // place, the text would not turn into the expected German word.
    temp.WriteFile("du/actions/strings/de.uitext.xml", UIText("t.ref", "Referenz"));
    temp.WriteFile("decl/actions/strings/de.uitext.xml", UIText("t.decl", "Deklaration"));
    const auto elementBank = boost::make_shared<BasicPropertyBank>();
    // The language picks the file: "de" leads to de.uitext.xml.
    elementBank->setValue(GetSetupUILanguageId(), L"de");
    elementBank->setValue(L"$du.dir", temp.WSub("du/"));
    elementBank->setValue(L"$du.actionsdir", temp.WSub("decl/actions/"));
    // For the id "copy" there is only "action.copy", for "next" only the plain id, so each of the
    // two lookups has a case that needs it.
    const auto strings = boost::make_shared<FakeStringResolver>(
        std::map<std::wstring, std::wstring>{{L"action.copy", L"Copying"}, {L"next", L"Next >"}});
    const auto du = boost::make_shared<RevisionedID>(AppDU);
    const struct
    {
        const char* name;
        const wchar_t* id;
        // With both texts given, the reference wins. Its "#t.ref#" is replaced within the longer
        // text, while "[X]" stays as it is.
        const wchar_t* referenceText; ///< null: absent
        const wchar_t* declarationText;
        const wchar_t* task;
        // Filled only for the two bundle actions, whose ids are compared with their case:
        // "installDUBundle" gets no subtask.
        const wchar_t* subtask;
    } cases[] = {
        {"reference text, property ids left", L"copy", L"#t.ref# [X]", L"#t.decl#", L"Referenz [X]", L""},
        {"declaration text", L"copy", nullptr, L"#t.decl#", L"Deklaration", L""},
        {"run string of action.id", L"copy", nullptr, nullptr, L"Copying", L""},
        {"run string of the id", L"next", nullptr, nullptr, L"Next >", L""},
        {"the id itself", L"other", nullptr, nullptr, L"other", L""},
        {"installing a DU bundle", L"InstallDUBundle", nullptr, nullptr, L"InstallDUBundle", AppDU},
        {"removing a DU bundle", L"UninstallDUBundle", nullptr, nullptr, L"UninstallDUBundle", AppDU},
        {"case matters", L"installDUBundle", nullptr, nullptr, L"installDUBundle", L""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Seed reference = Seed::Action(c.id);
        // The result of the seed builder is assigned back. For the declaration below the result is
        // dropped, so that call has to change the builder in place.
        if (c.referenceText)
            reference = reference.ActionText(c.referenceText);
        ActionDecl declaration(c.id);
        if (c.declarationText)
            declaration.ActionText(c.declarationText);
        // A new monitor for each case, so its lists hold the names from one call only.
        const auto monitor = boost::make_shared<testsupport::FakeProgressMonitor>();

        SetActionProgressTexts(monitor,
                               boost::dynamic_pointer_cast<InstallModel::IActionRef>(reference.Make(du)),
                               declaration.Make(du), elementBank, strings);

        EXPECT_EQ((Texts{c.task}), monitor->taskNames);
        // An empty subtask still counts as one entry: the name is set in every case, which also
        // clears the one an earlier action left on the monitor.
        EXPECT_EQ((Texts{c.subtask}), monitor->subtaskNames);
    }

    // In a run the texts reach the caller's monitor.
    SequenceRun run;
    run.Run(CreateResumeData(MakeRootSequence({Node::Action(L"InstallDUBundle")})), true);
    EXPECT_EQ((Texts{L"InstallDUBundle"}), run.monitor->taskNames);
    EXPECT_EQ((Texts{AppDU}), run.monitor->subtaskNames);
}

// The dump must number elements just as the run does, so that a position in the log leads to the
// right element.
TEST(DUSequenceContext, DumpsTheSequenceWithThePositionsOfTheWalk)
{
    LogCapture log;
    // S has one child, two blocks before it and a property after it. All share one count below S:
    // B1 is <0, 2, 0>, B2 <0, 2, 1>, inner <0, 2, 2> and Q <0, 2, 3>. The blocks before S are
    // printed ahead of S's own line and at its indentation. The last node is a bare action
    // reference, which the dump does not handle.
    const auto root = MakeRootSequence({
        Node::Property(L"P", L"v"),
        Node::Action(Seed::Action(L"a").Arg(L"n1", L"v1").Arg(L"n2", L"[P]"), ActionDecl(L"a")),
        Node::Sequence(L"S", {Node::Action(L"inner")},
                       {Node::Sequence(L"B1", {Node::Action(L"x").From(L"core-1.0-core-32,2")}),
                        Node::Sequence(L"B2", {})},
                       {Node::Property(L"Q", L"2")}),
        Node::Prebuilt(Seed::Action(L"raw").Make(boost::make_shared<RevisionedID>(AppDU))),
    });

    DumpSequence(root);

    EXPECT_EQ((Texts{
                  L"*** SEQUENCE DUMP ***",
                  L"RootSequence <0>",
                  L"  SetProperty.  Id: P   Value: v <0, 0>",
                  L"  ResultAction.  Id: a (app-1.0-core-nu,1) <0, 1>",
                  L"    Name: n1  Value: v1",
                  L"    Name: n2  Value: [P]",
                  L"  ResultSequence.  Id: B1 <0, 2, 0>",
                  L"    ResultAction.  Id: x (core-1.0-core-32,2) <0, 2, 0, 0>",
                  L"  ResultSequence.  Id: B2 <0, 2, 1>",
                  L"  ResultSequence.  Id: S <0, 2>",
                  L"    ResultAction.  Id: inner (app-1.0-core-nu,1) <0, 2, 2>",
                  L"  SetProperty.  Id: Q   Value: 2 <0, 2, 3>",
                  L"*** END SEQUENCE DUMP ***",
              }),
              log.Lines(InstallLog::InfoLevel));
    // The bare reference gives an error instead of a line in the dump, and the dump still runs to
    // its end line.
    EXPECT_EQ((Texts{L"DumpSequenceChildren: Unhandled seed element type."}),
              log.Lines(InstallLog::ErrorLevel));
}

TEST(DUSequenceContext, ElementBanksAreDumpedWithHiddenValuesMaskedAlsoInDebugRuns)
{
    SequenceRun run;
    const auto base = boost::make_shared<BasicPropertyBank>();
    // Debug mode is switched on in the base properties, to show that it does not lift the masking.
    base->setValue(L"$debug", L"true");
    run.installData->SetPropBank(base);
    // Declared in lower case while the sequence sets "Secret", so the hidden attribute has to be
    // found without regard to case.
    run.attributes->Declare(L"secret", true).Declare(L"shown", false);
    LogCapture log;

    run.Run(CreateResumeData(MakeRootSequence(
                {Node::Property(L"Secret", L"s3cret"), Node::Property(L"Shown", L"visible")})),
            true);

    // Every captured line at every level is searched, not only the dump of the element banks,
    // because the value could also leak where the property is set.
    for (const std::wstring& line : log.Lines())
        EXPECT_EQ(std::wstring::npos, line.find(L"s3cret")) << ToUtf8String(line);
    // These lines prove that the dump took place; without them the search above would also pass on
    // an empty log.
    EXPECT_TRUE(log.Contains(InstallLog::DebugLevel, L"Properties of the element at <0, 0>:"));
    EXPECT_TRUE(log.Contains(InstallLog::DebugLevel, L"secret = ********")) << log.Dump();
    EXPECT_TRUE(log.Contains(InstallLog::DebugLevel, L"Shown = visible")) << log.Dump();
}

TEST(DUSequenceContextDeathTest, RefusesToDumpMissingLists)
{
    // A null list and a null element are separate preconditions with their own assertions; this is
    // the list.
    EXPECT_VELMORA_ASSERT(
        DumpSequenceChildren(InstallModel::ElementListPtr<InstallModel::IDUSeedElement>(), L"0", 1, 0),
        "childElements\\.get\\(\\) != NULL");
    // A list created with size 1 and never filled holds one null pointer, so the first assertion
    // passes and the one on the element must fire.
    const auto withHole = boost::make_shared<InstallModel::ElementList<InstallModel::IDUSeedElement>>(1);
    EXPECT_VELMORA_ASSERT(DumpSequenceChildren(withHole, L"0", 1, 0), "seedElement\\.get\\(\\) != NULL");
}
} // namespace
