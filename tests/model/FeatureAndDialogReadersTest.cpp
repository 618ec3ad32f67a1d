/*
 * Runs the readers that turn feature, instance and dialog elements into model objects, using small
 * XML fragments, and checks the object, the log lines and the assertions. Two kinds of bad input
 * are kept apart. Unknown elements and attribute values leave a usable object, at most with an
 * error line, while structural faults such as a second instance or a missing reference stop the
 * process and are covered by the death tests. A LogCapture has to exist before the reader is
 * called, because the log checks look at what was written during that call.
 */
#include "model/detail/FeatureAndDialogReaders.h"

#include "model/ProductSeedFixtures.h"
#include "model/SeedFixtures.h"
#include "setuplib/StringConversion.h"
#include "setuplib/XmlUtils.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/OptionalText.h"
#include "support/platform/TempFolder.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <set>

using namespace InstallModel;
using modeltest::XmlFragment;

namespace
{
// The identifier is left empty because its content is not looked at. The dialog reader asserts
// that the pointer is set, and the dialog test compares shared_ptrs, which means by address.
const boost::shared_ptr<RevisionedID> SourceDU = boost::make_shared<RevisionedID>();

using testsupport::Text;

std::set<std::wstring> ObjectModels(const IInstance& instance, const wchar_t* ref)
{
    const boost::shared_ptr<IInstance::ObjectModelSet> models = instance.getDUObjectModels(RefID(ref));
    return models ? *models : std::set<std::wstring>{L"<none>"};
}

// The root mixes a prerequisite, text, a comment, an unknown element and two child features. Only
// the two features may end up in the child list, in document order. Feature a is a leaf and so may
// carry an instance, while root has none and must return a null one.
TEST(FeatureReader, ReadsTheTreeWithPrerequisitesAndLeafInstances)
{
    XmlFragment xml(R"(<feature id="root" name="#Root#" description="All of it">
                         <prerequisite id="p" reason="r"><condition property="A"/></prerequisite>
                         text is skipped <!-- so are comments -->
                         <feature id="a"><instance id="a.i"/></feature>
                         <unknown/>
                         <feature id="b"><feature id="b1"/></feature>
                       </feature>)");
    testsupport::LogCapture log;
    const boost::shared_ptr<Feature> root = GetFeature(xml.Root(), L"64", SourceDU);

    EXPECT_EQ(L"root", root->getId());
    EXPECT_EQ(L"#Root#", root->getName());
    EXPECT_EQ(L"All of it", root->getDescription());
    ASSERT_EQ(1u, root->getPrerequisites()->size());
    EXPECT_EQ(L"p", Text(root->getPrerequisites()->at(0)->GetId()));
    EXPECT_FALSE(root->getInstance());

    const IFeature::FeatureList& children = *root->getChildFeatures();
    // The size checks that guard indexing are ASSERTs, because going on with a shorter list would
    // read past its end.
    ASSERT_EQ(2u, children.size());
    EXPECT_EQ(L"a", children[0]->getId());
    ASSERT_TRUE(children[0]->getInstance());
    EXPECT_EQ(L"a.i", children[0]->getInstance()->getId());
    EXPECT_TRUE(children[0]->getPrerequisites()->empty());
    EXPECT_EQ(L"b", children[1]->getId());
    ASSERT_EQ(1u, children[1]->getChildFeatures()->size());
    EXPECT_EQ(L"b1", children[1]->getChildFeatures()->at(0)->getId());
    // Other children of a feature are passed over silently.
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
}

// Values are matched without regard to case: "HIDDEN" gives 2, "Expand" gives 1 and "collapse"
// gives 0, while "NotInstalled" gives 0 and "INSTALL" gives 1. An absent attribute gives display 0
// and state 1 without an error line. An unknown value gives the same numbers but logs the text as
// it was written, so the log is what tells the two apart.
TEST(FeatureReader, DisplayAndDefaultStateFallBackAfterAnErrorLine)
{
    struct Case
    {
        const char* attributes;
        std::int32_t display;
        std::int32_t defaultState;
        const wchar_t* error; // nullptr: no error line
    };
    const Case cases[] = {
        {"", 0, 1, nullptr},
        {R"(display="HIDDEN" defaultState="NotInstalled")", 2, 0, nullptr},
        {R"(display="Expand" defaultState="INSTALL")", 1, 1, nullptr},
        {R"(display="collapse")", 0, 1, nullptr},
        {R"(display="none")", 0, 1,
         L"Unknown value for display attribute.  Expecting collapse, expand, or hidden, got: none"},
        {R"(defaultState="maybe")", 0, 1,
         L"Unknown value for defaultState attribute.  Expecting install or notInstalled, got: maybe"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        // The id is present in each case because a missing one logs its own error line, which
        // would break the rows that expect none.
        XmlFragment xml(std::string("<feature id=\"f\" ") + c.attributes + "/>");
        testsupport::LogCapture log;
        const boost::shared_ptr<Feature> feature = GetFeature(xml.Root(), L"32", SourceDU);
        EXPECT_EQ(c.display, feature->getDisplay());
        EXPECT_EQ(c.defaultState, feature->getDefaultState());
        if (c.error)
            EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, c.error)) << log.Dump();
        else
            EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    }
}

// A feature without an id is still built and returned. This is milder than for dialogs, where a
// missing identifier is an assertion.
TEST(FeatureReader, MissingIdIsLoggedAndReadAsEmpty)
{
    XmlFragment xml(R"(<feature name="n"/>)");
    testsupport::LogCapture log;
    EXPECT_EQ(L"", GetFeature(xml.Root(), L"32", SourceDU)->getId());
    EXPECT_TRUE(
        log.Contains(InstallLog::ErrorLevel, L"GetFeature(): feature element missing 'id' attribute."))
        << log.Dump();
}

// The two fonts references differ in case and compare equal as RefIDs. The reference list still
// keeps both, in document order, while their object models merge into one set: "32" from the first
// and "64" from the second. The instance has no installType, so it reads as 0, a product, and the
// product reference in it is logged and dropped instead of stored.
TEST(InstanceReader, KeepsEveryReferenceAndOneObjectModelSetPerDU)
{
    XmlFragment xml(R"(<instance id="i">
                         <deploymentUnitRef ref="Fonts-1.0-core" defaultObjectModel="32"/>
                         <deploymentUnitRef ref="fonts-1.0-core" defaultObjectModel="64"/>
                         <deploymentUnitRef ref="docs-1.0-core"/>
                         <productDeploymentUnitRef ref="base-1.0-core"/>
                         <bogus/>
                       </instance>)");
    testsupport::LogCapture log;
    const boost::shared_ptr<Instance> instance = GetInstance(xml.Root(), L"nu");

    EXPECT_EQ(L"i", instance->getId());
    EXPECT_EQ(0, instance->getInstallType());
    const std::vector<RefID> expected = {RefID(L"fonts-1.0-core"), RefID(L"fonts-1.0-core"),
                                         RefID(L"docs-1.0-core")};
    EXPECT_EQ(expected, *instance->getDURefs());
    EXPECT_EQ((std::set<std::wstring>{L"32", L"64"}), ObjectModels(*instance, L"fonts-1.0-core"));
    // Without its own object model a reference takes the product's default.
    EXPECT_EQ((std::set<std::wstring>{L"nu"}), ObjectModels(*instance, L"docs-1.0-core"));
    // Product DU references belong to patch instances only.
    EXPECT_TRUE(instance->getProductDURefs()->empty());
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                             L"productDeploymentUnit refs can currently only be handled on "
                             L"instances with installType 'patch'."));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"GetInstance(): Unexpected element: bogus"))
        << log.Dump();
}

// "Patch" is accepted despite its capital and reads as 1, which allows product references. These
// live in their own list with their own object models: base has "64" from its attribute, while fix
// has no attribute and takes the "32" passed to the reader. The reference ending in an asterisk is
// looked up by the same text.
TEST(InstanceReader, PatchInstanceReadsProductReferences)
{
    XmlFragment xml(R"(<instance id="p" installType="Patch">
                         <deploymentUnitRef ref="fix-1.0-*"/>
                         <productDeploymentUnitRef ref="base-1.0-core" defaultObjectModel="64"/>
                       </instance>)");
    const boost::shared_ptr<Instance> instance = GetInstance(xml.Root(), L"32");
    EXPECT_EQ(1, instance->getInstallType());
    ASSERT_EQ(1u, instance->getProductDURefs()->size());
    EXPECT_EQ(RefID(L"base-1.0-core"), instance->getProductDURefs()->at(0));
    const boost::shared_ptr<IInstance::ObjectModelSet> models =
        instance->getProductDUObjectModels(RefID(L"base-1.0-core"));
    ASSERT_TRUE(models);
    EXPECT_EQ((std::set<std::wstring>{L"64"}), *models);
    EXPECT_EQ((std::set<std::wstring>{L"32"}), ObjectModels(*instance, L"fix-1.0-*"));
}

// One element has two faults, an unknown type and no id. Both must be logged, which shows that the
// reader carries on after the first error.
TEST(InstanceReader, UnknownInstallTypeReadsAsProductAfterAnErrorLine)
{
    XmlFragment xml(R"(<instance installType="upgrade"/>)");
    testsupport::LogCapture log;
    EXPECT_EQ(0, GetInstance(xml.Root(), L"32")->getInstallType());
    EXPECT_TRUE(log.Contains(
        InstallLog::ErrorLevel,
        L"Unknown value for installType attribute.  Expecting 'product' or 'patch', got: upgrade"));
    EXPECT_TRUE(
        log.Contains(InstallLog::ErrorLevel, L"GetInstance(): instance element missing 'id' attribute."))
        << log.Dump();
}

// Repeated sections add to the same result. Read properties are keyed by id, so A ends as "2"; the
// property without an id is stored under the empty key, and NOVALUE is present with a null value.
// With Property rejected for its capital letter, three entries remain. Validators form a list and
// keep both entries in order, whereas layout functions are keyed by type, so the second page
// replaces the first.
TEST(DialogDeclarationReader, MergesSectionsLaterEntriesWinning)
{
    XmlFragment xml(R"(<dialogDeclaration id="welcome">
                         <readProperties>
                           <property id="A" value="1"/><property id="A" value="2"/><property value="x"/>
                           <property id="NOVALUE"/><Property id="B"/>
                         </readProperties>
                         <readProperties allProperties=" Yes "/>
                         <readProperties allProperties="false"/>
                         <writeProperties>
                           <property id="W" optional="1"/><property id="V" default="d" optional="nope"/>
                         </writeProperties>
                         <validation><validator function="f" library="l" property="P" severity="warn" errormsg="e"/></validation>
                         <validation>
                           <validator function="g" library="l" property="Q" argument="arg" severity="block" errormsg="m"/>
                           <check/>
                         </validation>
                         <layout><layoutFunction type="page" library="l1" function="f1"/></layout>
                         <layout><layoutFunction type="page" library="l2" function="f2"/><other/></layout>
                         <extra/>
                       </dialogDeclaration>)");
    testsupport::LogCapture log;
    const boost::shared_ptr<IDialogDeclaration> dialog = GetDialogDeclaration(xml.Root(), SourceDU, false);

    EXPECT_EQ(L"welcome", Text(dialog->GetIdentifier()));
    EXPECT_EQ(SourceDU, dialog->GetSourceDU());
    // Once set, the all-properties flag stays set.
    EXPECT_TRUE(dialog->GetAllProperties());

    const ReadPropertyMap& read = *dialog->GetReadProperties();
    ASSERT_EQ(3u, read.size());
    EXPECT_EQ(L"2", Text(read.at(L"A")));
    EXPECT_EQ(L"x", Text(read.at(L"")));
    EXPECT_FALSE(read.at(L"NOVALUE"));

    const WritePropertyMap& write = *dialog->GetWriteProperties();
    // "1" makes W optional. "nope" counts as not optional and produces no error line, as the exact
    // error list at the end shows.
    ASSERT_EQ(2u, write.size());
    EXPECT_EQ(L"", Text(write.at(L"W")->GetValue()));
    EXPECT_TRUE(write.at(L"W")->IsOptional());
    EXPECT_EQ(L"d", Text(write.at(L"V")->GetValue()));
    EXPECT_FALSE(write.at(L"V")->IsOptional());

    const ElementList<IValidatorData>& validators = *dialog->GetValidatorDataList();
    ASSERT_EQ(2u, validators.size());
    EXPECT_EQ(L"f", Text(validators[0]->GetFunction()));
    EXPECT_EQ(L"P", Text(validators[0]->GetCheckingProperty()));
    EXPECT_EQ(L"", Text(validators[0]->GetArguments()));
    EXPECT_EQ(L"warn", Text(validators[0]->GetSeverity()));
    EXPECT_EQ(L"arg", Text(validators[1]->GetArguments()));
    EXPECT_EQ(L"m", Text(validators[1]->GetErrorMsg()));

    const LayoutDataMap& layout = *dialog->GetLayoutData();
    ASSERT_EQ(1u, layout.size());
    EXPECT_EQ(L"f2", Text(layout.at(L"page")->GetFunction()));
    EXPECT_EQ(L"l2", Text(layout.at(L"page")->GetLibrary()));
    // The first layout function is no longer in the map, so its trace line is the evidence that it
    // was parsed before being replaced.
    EXPECT_TRUE(log.Contains(InstallLog::TraceLevel, L"Parsed Dialog Layout Declaration: l1 f1 page"));

    // The whole list is compared, so the order must follow the document and no further error may
    // appear. That also covers the property without an id, the one without a value and the odd
    // optional text, all of which must stay silent.
    const std::vector<std::wstring> expectedErrors = {
        L"GetDialogDeclaration(): Unexpected element.  Expecting 'property', got: Property",
        L"GetDialogDeclaration(): Unexpected element.  Expecting 'validator', got: check",
        L"GetDialogDeclaration(): Unexpected element.  Expecting 'layoutFunction', got: other",
        L"GetDialogDeclaration(): Unexpected element: extra",
    };
    EXPECT_EQ(expectedErrors, log.Lines(InstallLog::ErrorLevel));
}

// In a standalone file the name comes from the identifier child, so the id attribute "ignored"
// must not show up. The value "[DONE]" is kept as written, without replacing the bracketed name.
// Sections that are absent give empty collections, not null ones, and the all-properties flag
// stays off.
TEST(DialogDeclarationReader, StandaloneFileTakesTheIdentifierChild)
{
    testsupport::TempFolder temp;
    const std::string path = temp.WriteFile(
        "dialogs/Finish.xml", modeltest::DialogFile(R"(id="ignored")", R"(<identifier id="Finish"/>
            <readProperties><property id="DONE" value="[DONE]"/></readProperties>
            <layout><layoutFunction type="page" library="finish.so" function="Page"/></layout>)"));
    const LoadedXmlDocument document = LoadXmlDocument(ToWideString(path), "dialog");
    ASSERT_TRUE(document.root);

    const boost::shared_ptr<RevisionedID> sourceDU = boost::make_shared<RevisionedID>();
    const boost::shared_ptr<IDialogDeclaration> dialog = GetDialogDeclaration(document.root, sourceDU, true);
    EXPECT_EQ(L"Finish", Text(dialog->GetIdentifier()));
    EXPECT_FALSE(dialog->GetAllProperties());
    EXPECT_EQ(L"[DONE]", Text(dialog->GetReadProperties()->at(L"DONE")));
    EXPECT_EQ(1u, dialog->GetLayoutData()->size());
    EXPECT_TRUE(dialog->GetValidatorDataList()->empty());
    EXPECT_TRUE(dialog->GetWriteProperties()->empty());
}

// The expected texts are patterns: the part up to the escaped parenthesis matches the end of the
// asserted expression, and the rest matches its message. GoogleTest runs suites whose names end in
// DeathTest before the others.
TEST(FeatureReaderDeathTest, StructuralFaultsEndTheRun)
{
    struct Case
    {
        const char* xml;
        const char* assertion;
    };
    // The fourth row needs installType "patch", because in a product instance a product reference
    // is only logged and its missing ref would not be reached. The last row shows that element
    // names, unlike the attribute values above, are compared with case.
    const Case cases[] = {
        {R"(<feature id="f"><instance id="1"/><instance id="2"/></feature>)",
         "false\\).*Features may only have a single instance\\.  Feature id: f"},
        {R"(<feature id="g"><feature id="h"/><instance id="1"/></feature>)",
         "false\\).*Only leaf features may have instances\\.  Feature id: g"},
        {R"(<feature id="f"><instance id="1"><deploymentUnitRef defaultObjectModel="32"/></instance></feature>)",
         "wstringRef\\).*Instance deploymentUnitRef element missing ref attribute"},
        {R"(<feature id="f"><instance installType="patch"><productDeploymentUnitRef/></instance></feature>)",
         "wstringRef\\).*Instance productDeploymentUnitRef element missing ref attribute"},
        {R"(<feature id="f"><prerequisite id="p" reason="r"/></feature>)", "condition\\)"},
        {R"(<Feature id="f"/>)", "0 == strcmp\\(featureElement->name\\(\\), SeedParserStrings::feature\\)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        EXPECT_VELMORA_ASSERT(
            {
                XmlFragment xml(c.xml);
                GetFeature(xml.Root(), L"32", SourceDU);
            },
            c.assertion);
    }
    XmlFragment notAnInstance(R"(<instances id="i"/>)");
    EXPECT_VELMORA_ASSERT(GetInstance(notAnInstance.Root(), L"32"),
                          "0 == strcmp\\(instanceElement_->name\\(\\), SeedParserStrings::instance\\)");
    // The pattern matches the pointer check and not the name check, whose text has "->" after the
    // pointer. The null test therefore has to come before the name is read.
    EXPECT_VELMORA_ASSERT(GetInstance(nullptr, L"32"), "instanceElement_\\)");
}

// The standalone flag decides both the root name and the source of the identifier. With true the
// root must be dialog with exactly one non-empty identifier child, so an id attribute alone does
// not count. With false it must be dialogDeclaration with an id attribute, and an identifier child
// is a fault.
TEST(DialogDeclarationReaderDeathTest, StructuralFaultsEndTheRun)
{
    struct Case
    {
        const char* xml;
        bool standalone;
        const char* assertion;
    };
    // A validator with no attributes is reported for its function, so that check comes before the
    // one for severity. A layout function must have a type because the type is its key in the
    // layout map.
    const Case cases[] = {
        {R"(<dialog><layout/></dialog>)", true, "idPtr\\.get\\(\\) != NULL"},
        {R"(<dialog id="x"/>)", true, "idPtr\\.get\\(\\) != NULL"},
        {R"(<dialog><identifier id=""/></dialog>)", true, "\\*idPtr != L\"\""},
        {R"(<dialog><identifier id="a"/><identifier id="b"/></dialog>)", true,
         "!idPtr\\).*Got multiple 'identifier' elements, expecting one\\."},
        {R"(<dialogDeclaration id="a"><identifier id="a"/></dialogDeclaration>)", false,
         "standalone\\).*'identifier' element unexpectedly provided in a non-standalone dialog "
         "declaration\\."},
        {R"(<dialogDeclaration/>)", false, "idPtr\\.get\\(\\) != NULL"},
        {R"(<dialogDeclaration id="a"/>)", true, "0 == strcmp\\(dialogDeclarationElement->name\\(\\)"},
        {R"(<dialog><identifier id="a"/></dialog>)", false,
         "0 == strcmp\\(dialogDeclarationElement->name\\(\\)"},
        {R"(<dialogDeclaration id="a"><validation><validator function="f" library="l" property="p" errormsg="e"/></validation></dialogDeclaration>)",
         false, "severity\\.get\\(\\) != NULL"},
        {R"(<dialogDeclaration id="a"><validation><validator/></validation></dialogDeclaration>)", false,
         "function\\.get\\(\\) != NULL"},
        {R"(<dialogDeclaration id="a"><layout><layoutFunction library="l" function="f"/></layout></dialogDeclaration>)",
         false, "type\\.get\\(\\) != NULL"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        EXPECT_VELMORA_ASSERT(
            {
                XmlFragment xml(c.xml);
                GetDialogDeclaration(xml.Root(), SourceDU, c.standalone);
            },
            c.assertion);
    }
    // The element itself is valid in standalone form, which leaves the empty source pointer as the
    // cause of the assertion.
    XmlFragment dialog(R"(<dialog><identifier id="a"/></dialog>)");
    EXPECT_VELMORA_ASSERT(GetDialogDeclaration(dialog.Root(), boost::shared_ptr<RevisionedID>(), true),
                          "sourceDU\\)");
}
} // namespace
