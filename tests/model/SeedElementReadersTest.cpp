/*
 * Feeds small XML fragments to the seed element readers and checks the model objects, log lines or
 * assertions that result. An ordinary test parses a fragment, hands its root to one reader and
 * compares the getters, keeping an absent attribute (a null result) apart from one that is present
 * but empty. Faults fall into two groups: some are only logged and reading goes on, while
 * structural ones end the process through an assertion. The death tests are tables that pair a
 * fragment with a pattern for the assertion's text, so rewording an assertion in the readers means
 * changing its row here too.
 */
#include "model/detail/SeedElementReaders.h"

#include "InstallModelImpl/IAndConditionOperator.h"
#include "model/SeedFixtures.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/OptionalText.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace velmora_test_seed_element_readers
{
using namespace InstallModel;
using modeltest::XmlFragment;

namespace
{
// Shared by the tests whose reader takes a source. They never look at the id text, only at whether
// the pointer is passed through or null.
const boost::shared_ptr<RevisionedID> SourceDU = boost::make_shared<RevisionedID>(L"fonts-1.0-core-nu,1.2");

using testsupport::Text;

// Pins the two ways of saying "nothing": without arg elements the argument list exists but is
// empty, while without output elements the output list is itself null. Callers may therefore loop
// over the arguments directly but must test the outputs first.
TEST(SeedElementReaders, ActionWithOnlyIdHasNoTextNoArgumentsAndNoOutputs)
{
    XmlFragment xml(R"(<action id="copy"/>)");
    const boost::shared_ptr<IActionRef> action = GetActionRef(xml.Root(), SourceDU);
    EXPECT_EQ(L"copy", Text(action->GetId()));
    EXPECT_FALSE(action->GetActionText());
    EXPECT_TRUE(action->GetArgs()->empty());
    EXPECT_FALSE(action->GetOutputs());
    // Comparing two shared_ptr objects compares addresses, so the action must hold this very
    // object and not an equal copy.
    EXPECT_EQ(SourceDU, action->GetSourceDU());
}

TEST(SeedElementReaders, ActionReadsArgumentsAndOutputsInOrder)
{
    // The loose text between the arg elements and the unknown element are there to be passed over:
    // the counts below stay at two arguments and two outputs.
    XmlFragment xml(R"(<action id="copy" actionText="#Copying#">
                         <arg name="from" value="[INSTALLDIR]"/> text between <arg name="to" value=""/>
                         <output id="result"/><output id="code" property="ExitCode"/>
                         <unknown/>
                       </action>)");
    const boost::shared_ptr<IActionRef> action = GetActionRef(xml.Root(), SourceDU);
    EXPECT_EQ(L"#Copying#", Text(action->GetActionText()));
    ASSERT_EQ(2u, action->GetArgs()->size());
    EXPECT_EQ(L"from", Text(action->GetArgs()->at(0)->GetName()));
    EXPECT_EQ(L"[INSTALLDIR]", Text(action->GetArgs()->at(0)->GetValue()));
    // An empty value is legal and stays an empty string; leaving the attribute out is a structural
    // fault, covered by the death test below.
    EXPECT_EQ(L"", Text(action->GetArgs()->at(1)->GetValue()));
    ASSERT_EQ(2u, action->GetOutputs()->size());
    // An output without property writes the property named by its id.
    EXPECT_EQ(L"result", Text(action->GetOutputs()->at(0)->GetProperty()));
    EXPECT_EQ(L"ExitCode", Text(action->GetOutputs()->at(1)->GetProperty()));
}

// The source element supplies the name and type, and its execute child the entry point. Rollback
// and cleanup have no element here, so their entry points stay null, as does the uninstall
// sequence, which the defaultActionSequence element doesn't name.
TEST(SeedElementReaders, ActionDeclarationReadsSourceSequencesParametersAndFolder)
{
    XmlFragment xml(R"(<actionDeclaration id="copy" actionText="Copy">
                         <source name="Maelith.so" type="sharedlib"><execute entryPoint="Copy"/></source>
                         <defaultActionSequence install="files"/>
                         <param name="from"/><param name="to" default="x"/>
                         <output/>
                       </actionDeclaration>)");
    const boost::shared_ptr<IActionDeclaration> declaration =
        GetActionDeclaration(xml.Root(), SourceDU, L"/media/dunit/fonts/seed.xml");
    EXPECT_EQ(L"Maelith.so", Text(declaration->GetSourceName()));
    EXPECT_EQ(L"sharedlib", Text(declaration->GetSourceType()));
    // The folder is the seed path cut after its last slash, so the slash is kept and "seed.xml" is
    // dropped.
    EXPECT_EQ(L"/media/dunit/fonts/", Text(declaration->GetSourceFolder()));
    EXPECT_EQ(L"Copy", Text(declaration->GetExecuteEntryPoint()));
    EXPECT_FALSE(declaration->GetRollbackEntryPoint());
    EXPECT_FALSE(declaration->GetCleanupEntryPoint());
    EXPECT_EQ(L"files", Text(declaration->GetDefaultInstallSequence()));
    EXPECT_FALSE(declaration->GetDefaultUninstallSequence());
    // ASSERT rather than EXPECT, because the at() calls below would throw on a shorter list.
    ASSERT_EQ(2u, declaration->GetParams()->size());
    EXPECT_FALSE(declaration->GetParams()->at(0)->GetDefault());
    EXPECT_EQ(L"x", Text(declaration->GetParams()->at(1)->GetDefault()));
    // One empty output: the declaration has no outputs (an empty list, not none).
    ASSERT_TRUE(declaration->GetOutputs());
    EXPECT_TRUE(declaration->GetOutputs()->empty());
}

TEST(SeedElementReaders, ActionDeclarationWithoutSeedPathOrDefaultSequencesHasNulls)
{
    XmlFragment xml(
        R"(<actionDeclaration id="copy"><source name="a" type="sharedlib"/></actionDeclaration>)");
    // An empty seed path yields a null folder, not an empty string. There is also no output
    // element here, so the output list is null, unlike the empty list that a lone empty output
    // gives.
    const boost::shared_ptr<IActionDeclaration> declaration = GetActionDeclaration(xml.Root(), SourceDU, L"");
    EXPECT_FALSE(declaration->GetSourceFolder());
    EXPECT_FALSE(declaration->GetDefaultInstallSequence());
    EXPECT_FALSE(declaration->GetDefaultUninstallSequence());
    EXPECT_FALSE(declaration->GetExecuteEntryPoint());
    EXPECT_FALSE(declaration->GetOutputs());
}

TEST(SeedElementReaders, PropertyElementAndDeclarationKeepTextsAsWritten)
{
    XmlFragment setting(R"(<property id="Mode" value=""/>)");
    const boost::shared_ptr<IPropertyElement> element = GetPropertyElement(setting.Root(), SourceDU);
    EXPECT_EQ(L"Mode", Text(element->GetId()));
    EXPECT_EQ(L"", Text(element->GetValue()));

    // The odd spelling of hidden is deliberate input: the reader must neither trim it nor change
    // its case, so whoever uses the value has to interpret it. The attributes left out come back
    // as null rather than as a default such as "false".
    XmlFragment declared(R"(<propertyDeclaration id="Key" hidden=" TRUE " defaultValue="a b"/>)");
    const boost::shared_ptr<IPropertyDeclaration> declaration =
        GetPropertyDeclaration(declared.Root(), SourceDU);
    EXPECT_EQ(L" TRUE ", Text(declaration->GetHidden()));
    EXPECT_EQ(L"a b", Text(declaration->GetDefaultValue()));
    EXPECT_FALSE(declaration->GetIsMutable());
    EXPECT_FALSE(declaration->GetLocal());
    EXPECT_FALSE(declaration->GetDescription());
}

// A condition can carry its own property test and a nested operator at the same time; neither
// replaces the other.
TEST(SeedElementReaders, ConditionHoldsItsTextsAndNestedOperator)
{
    XmlFragment xml(
        R"(<condition property="Mode" value="full"><and><condition isset="X"/></and></condition>)");
    const boost::shared_ptr<ICondition> condition = getCondition(xml.Root());
    EXPECT_EQ(L"Mode", Text(condition->GetProperty()));
    EXPECT_EQ(L"full", Text(condition->GetValue()));
    EXPECT_FALSE(condition->GetTrim());
    ASSERT_TRUE(condition->GetConditionOperator());
    EXPECT_EQ(ConditionOperatorType::And, condition->GetConditionOperator()->GetConditionOperatorType());
}

TEST(SeedElementReaders, UnknownOperandIsReportedThreeTimesAndSkipped)
{
    // The capture has to exist before the reader runs, or the messages would be missed.
    testsupport::LogCapture log;
    XmlFragment xml(R"(<and><condition isset="X"/><xor/></and>)");
    const boost::shared_ptr<IConditionOperator> op = getConditionOperator(xml.Root());
    const boost::shared_ptr<IAndConditionOperator> andOp =
        boost::dynamic_pointer_cast<IAndConditionOperator>(op);
    ASSERT_TRUE(andOp);
    EXPECT_EQ(1u, andOp->GetOperands()->size());
    // One bad operand yields one line from each of three nested readers. Comparing whole vectors
    // fixes the number, wording and order of the error lines, so an extra error logged anywhere on
    // this path fails the test as well.
    const std::vector<std::wstring> expected = {L"getConditionOperator: Unexpected element: xor",
                                                L"getConditionOperatable: Unexpected element: xor",
                                                L"getConditionOperatables: Unexpected element: xor"};
    EXPECT_EQ(expected, log.Lines(InstallLog::ErrorLevel));
}

// A second child is only logged and a Not operator is still returned, whereas a not element with
// no child ends the run.
TEST(SeedElementReaders, NotTakesItsFirstElementChild)
{
    testsupport::LogCapture log;
    XmlFragment xml(R"(<not><condition istrue="A"/><condition istrue="B"/></not>)");
    EXPECT_EQ(ConditionOperatorType::Not, getConditionOperator(xml.Root())->GetConditionOperatorType());
    EXPECT_TRUE(log.Contains(L"GetSingleChildElement(): not element unexpectedly has >1 child element."))
        << log.Dump();
}

// The condition stands between the property and the action in the XML but is kept separately, so
// the child list has two entries: the property at 0 and the action at 1. The type is lower-cased,
// so "WARN" is accepted and stored as "warn".
TEST(SeedElementReaders, DeclaredPrerequisiteLowerCasesTypeAndKeepsChildOrder)
{
    XmlFragment xml(R"(<prerequisite id="space" reason="#NoSpace#" type="WARN">
                         <property id="A" value="1"/><condition isset="B"/><action id="check"/>
                       </prerequisite>)");
    const boost::shared_ptr<IPrerequisite> prerequisite = getPrerequisite(xml.Root(), SourceDU);
    EXPECT_EQ(L"warn", Text(prerequisite->GetPrerequisiteType()));
    ASSERT_EQ(2u, prerequisite->GetChildElements()->size());
    EXPECT_EQ(SeedElementType::PropertyElement, prerequisite->GetChildElements()->at(0)->GetType());
    EXPECT_EQ(SeedElementType::ActionRef, prerequisite->GetChildElements()->at(1)->GetType());
    EXPECT_TRUE(prerequisite->GetCondition());
}

// A prerequisite has either an id or a ref, never both or neither. The ref form carries no
// condition, yet its child list is an empty list rather than null.
TEST(SeedElementReaders, ReferringPrerequisiteHasEmptyChildListAndNoCondition)
{
    XmlFragment xml(R"(<prerequisite ref="space"/>)");
    const boost::shared_ptr<IPrerequisite> prerequisite = getPrerequisite(xml.Root(), SourceDU);
    EXPECT_EQ(L"space", Text(prerequisite->GetRef()));
    ASSERT_TRUE(prerequisite->GetChildElements());
    EXPECT_TRUE(prerequisite->GetChildElements()->empty());
    EXPECT_FALSE(prerequisite->GetCondition());
}

TEST(SeedElementReaders, PrerequisiteContentFaultsAreLogged)
{
    testsupport::LogCapture log;
    // The condition is needed although the test is about other faults: a prerequisite with an id
    // but no condition would end the run before the log could be checked.
    XmlFragment xml(R"(<prerequisite id="space"><condition isset="B"/><note/></prerequisite>)");
    getPrerequisite(xml.Root(), SourceDU);
    EXPECT_TRUE(log.Contains(L"If prerequisite id is set, reason or description must also be set."))
        << log.Dump();
    EXPECT_TRUE(log.Contains(L"getPrerequisite: Unexpected element: note")) << log.Dump();
}

// GoogleTest runs suites whose names end in DeathTest before the others, which is why these cases
// have a suite name of their own.
TEST(SeedElementReadersDeathTest, StructuralFaultsEndTheRun)
{
    struct Case
    {
        const char* xml;
        // A regular expression matched against the failed assertion's text, hence the doubled
        // backslashes: one level for the C++ literal, one for the pattern. A closing bracket at
        // the end pins the end of the expression, so "value\\)" doesn't match "value.get() !=
        // NULL".
        const char* assertion;
    };
    // Each fragment is valid up to the one fault it shows, because the first failing assertion
    // ends the run. For example, the prerequisite of type "fatal" has an id, a reason and a
    // condition, leaving only the type to be refused.
    const Case actionCases[] = {
        {R"(<action/>)", "id\\.get\\(\\) != NULL"},
        {R"(<action id=""/>)", "\\*id != L\"\""},
        {R"(<action id="a"><output/></action>)", "isDeclarationElement"},
        {R"(<action id="a"><output property="p"/></action>)", "id\\.get\\(\\) != NULL"},
        {R"(<action id="a"><arg value="v"/></action>)", "name\\.get\\(\\) != NULL"},
        {R"(<action id="a"><arg name="n"/></action>)", "value\\.get\\(\\) != NULL"},
        {R"(<property id="a"/>)", "value\\)"},
        {R"(<prerequisite id="a" reason="r" type="fatal"><condition/></prerequisite>)",
         "\\*prerequisiteType == L\"warn\" \\|\\| \\*prerequisiteType == L\"error\""},
        {R"(<prerequisite id="a" reason="r"><condition/><condition/></prerequisite>)",
         "conditionPtr\\.get\\(\\) == NULL"},
        {R"(<prerequisite id="a" reason="r"/>)", "condition\\)"},
        {R"(<prerequisite ref="a"><condition/></prerequisite>)", "!condition\\)"},
        {R"(<prerequisite/>)", "\\(id && !ref\\) \\|\\| \\(!id && ref\\)"},
        {R"(<not/>)", "conditionOperatableElement\\)"},
        // The text inside an element, given where an element belongs.
        {R"(<text>words</text>)", "conditionOperatableElement->type \\(\\) == rapidxml::node_element\\)"},
    };
    for (const Case& c : actionCases)
    {
        // The rows share the same check, so a failure is traceable to its row only through the
        // fragment added to the message here.
        SCOPED_TRACE(c.xml);
        // The root element's name picks the reader, so a row for another kind of element needs a
        // branch here; names without one go to getConditionOperator. Keep commas in this block
        // inside parentheses, since braces don't stop the preprocessor from splitting macro
        // arguments at them.
        EXPECT_VELMORA_ASSERT(
            {
                XmlFragment xml(c.xml);
                const std::string name = xml.Root()->name();
                if (name == "action")
                    GetActionRef(xml.Root(), SourceDU);
                else if (name == "property")
                    GetPropertyElement(xml.Root(), SourceDU);
                else if (name == "prerequisite")
                    getPrerequisite(xml.Root(), SourceDU);
                else if (name == "text")
                    getConditionOperatable(xml.Root()->first_node());
                else
                    getConditionOperator(xml.Root());
            },
            c.assertion);
    }
}

// An empty output means "no outputs" and must stand alone. The order decides which assertion
// fires: anything after an empty output trips foundEmptyOutputTag, while an empty one after a
// named one trips firstOutputTag. The last row passes a different element, which the reader
// refuses by name.
TEST(SeedElementReadersDeathTest, DeclarationFaultsEndTheRun)
{
    struct Case
    {
        const char* xml;
        const char* assertion;
    };
    const Case cases[] = {
        {R"(<actionDeclaration id="a"/>)", "sourceElement\\)"},
        {R"(<actionDeclaration id="a"><source type="t"/></actionDeclaration>)",
         "sourceName\\.get\\(\\) != NULL"},
        {R"(<actionDeclaration id="a"><source name="n" type=""/></actionDeclaration>)",
         "\\*sourceType != L\"\""},
        {R"(<actionDeclaration id="a"><source name="n" type="t"/><param/></actionDeclaration>)",
         "name\\.get\\(\\) != NULL"},
        {R"(<actionDeclaration id="a"><source name="n" type="t"/><output/><output id="x"/></actionDeclaration>)",
         "!foundEmptyOutputTag"},
        {R"(<actionDeclaration id="a"><source name="n" type="t"/><output/><output/></actionDeclaration>)",
         "!foundEmptyOutputTag"},
        {R"(<actionDeclaration id="a"><source name="n" type="t"/><output id="x"/><output/></actionDeclaration>)",
         "firstOutputTag"},
        {R"(<action id="a"/>)", "0 == strcmp\\(actionDeclarationElement->name\\(\\), "
                                "SeedParserStrings::actionDeclaration\\)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        EXPECT_VELMORA_ASSERT(
            {
                XmlFragment xml(c.xml);
                GetActionDeclaration(xml.Root(), SourceDU, L"/x/seed.xml");
            },
            c.assertion);
    }
    // The fragment is well formed with a non-empty id, so the null source is the only thing left
    // to fail.
    XmlFragment action(R"(<action id="a"/>)");
    EXPECT_VELMORA_ASSERT(GetActionRef(action.Root(), boost::shared_ptr<RevisionedID>()), "sourceDU\\)");
}
} // namespace
} // namespace velmora_test_seed_element_readers
