/*
 * Writes small seed and assembly list files into a temporary folder, reads them with GetDUModel or
 * GetAssemblyListData, and checks the resulting model together with the lines that were logged.
 * The tests sort faults by how they end: some are logged and replaced by a default, some make the
 * reader skip one element, some give no model, some throw, and structural ones end the run through
 * an assertion. LogCapture has to exist before the read whose lines are examined, and tests that
 * read twice depend on the order of their checks or clear the log in between. Further tests pin
 * the size arithmetic, the folder name rule and the nesting limit.
 */
#include "model/detail/DUSeedReader.h"

#include "InstallModelImpl/IActionRef.h"
#include "InstallModelImpl/IPropertyElement.h"
#include "InstallModelImpl/ISequenceDeclaration.h"
#include "InstallModelImpl/ISequenceRef.h"
#include "model/SeedFixtures.h"
#include "model/detail/SeedNestingGuard.h"
#include "setuplib/StringConversion.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/OptionalText.h"
#include "support/platform/TempFolder.h"

#include <Poco/Exception.h>
#include <boost/pointer_cast.hpp>
#include <gtest/gtest.h>
#include <limits>

using namespace InstallModel;
using modeltest::AssemblyList;
using modeltest::DUFolder;
using modeltest::DUSeed;
using modeltest::MakeDUFolder;
using modeltest::PlainDUAttributes;

namespace
{
using testsupport::Text;

/// Reads a DU folder written from the seed (and list) text; the model must be there.
boost::shared_ptr<IDeploymentUnit> ReadDU(const testsupport::TempFolder& temp, const std::string& seed,
                                          const std::string& list = std::string())
{
    // The folder is named "du" on every call, so a second call with the same TempFolder writes
    // over the first seed and reads the new one. Passing false keeps a missing assembly list from
    // being logged as an error, which lets most tests leave the list out.
    const DUFolder folder = MakeDUFolder(temp, "du", seed, list);
    return GetDUModel(folder.seedPath, folder.assemblyListPath, false);
}

// The values are picked to tell near misses apart: the id has a capital letter, sizeInCache is
// above 4294967295 and extraCost is above 2147483647, so a 32-bit step would change them. One
// required DU has a trigger, which a management DU with schemaVersion 4 needs to keep that
// version.
const char EveryElementSeed[] = R"(<?xml version="1.0" encoding="utf-8"?>
<duseed>
  <deploymentUnit id="Fonts-1.0-core-32" revision="1.2.0.15" variant="2" schemaVersion="4"
                  activation="management" sizeInCache="5000000000">
    <requiredDeploymentUnit ref="Base-2.0-core" trigger="yes"/>
    <requiredDeploymentUnit ref="docs-1.0-de"/>
  </deploymentUnit>
  <diskCostInfo rootFolder="[INSTALLDIR]" extraCost="3000000000"/>
  <prerequisite id="space" description="#NoSpace#" type="error">
    <condition isset="SpaceOK"/>
    <action id="measure"/>
  </prerequisite>
  <actionDeclaration id="copy">
    <source name="Maelith.so" type="sharedlib">
      <execute entryPoint="Copy"/><rollback entryPoint="Undo"/><cleanup entryPoint="Clean"/>
    </source>
    <defaultActionSequence install="files" uninstall="removal"/>
    <param name="from" default="a"/>
    <output id="result" property="CopyResult"/>
  </actionDeclaration>
  <properties>
    <propertyDeclaration id="Key" hidden="true" isMutable="false" local="yes" description="d" defaultValue="v"/>
  </properties>
  <install>
    <actionSequenceDeclaration id="files" before="finish">
      <action id="copy"><arg name="from" value="[SRC]"/></action>
      <property id="Copied" value="1"/>
    </actionSequenceDeclaration>
    <actionSequence ref="finish"><action id="notify"/></actionSequence>
  </install>
  <uninstall><action id="remove"/></uninstall>
</duseed>
)";

TEST(DUSeedReader, ReadsEveryElementKindFieldByField)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture log;
    const DUFolder folder =
        MakeDUFolder(temp, "fonts-1.0-core-32", EveryElementSeed,
                     AssemblyList(R"(<file name="a.ttf" installdir="[INSTALLDIR]" size="1023"/>
                                                         <file name="b.ttf" installdir="[INSTALLDIR]" size="1024"/>
                                                         <file name="c.txt" installdir="[DOCS]" size="0"/>)"));
    const boost::shared_ptr<IDeploymentUnit> du = GetDUModel(folder.seedPath, folder.assemblyListPath, false);
    ASSERT_TRUE(du) << log.Dump();
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();

    // Header: the id is lower-cased before parsing, the revision keeps its text.
    EXPECT_EQ(L"fonts-1.0-core-32,1.2.0.15", du->getId().w_str());
    EXPECT_EQ(L"1.2.0.15", du->getRevision());
    EXPECT_EQ(L"2", du->getVariant());
    // The version stays 4 only because Base-2.0-core is required with a trigger; without one, a
    // management DU is set back to 3.
    EXPECT_EQ(L"4", du->getSchemaVersion());
    EXPECT_EQ(ActivationType::Management, du->getActivationType());
    EXPECT_EQ(5000000000LL, du->getSizeInCache());

    // Required DUs in seed order, then the implied setup core.
    const boost::shared_ptr<IDeploymentUnit::RequiredDUList> required = du->getRequiredDUs();
    // Two are written in the seed and one is added by the reader. ASSERT ends the test here on a
    // shorter list, before the at() calls below would throw.
    ASSERT_EQ(3u, required->size());
    EXPECT_EQ(L"base-2.0-core", required->at(0)->getRefId().w_str());
    // "yes" reads as true, and the second reference, which has no trigger attribute, reads as
    // false.
    EXPECT_TRUE(required->at(0)->getTrigger());
    EXPECT_EQ(L"docs-1.0-de", required->at(1)->getRefId().w_str());
    EXPECT_FALSE(required->at(1)->getTrigger());
    EXPECT_EQ(L"setup.core-4.0-core", required->at(2)->getRefId().w_str());

    // Extra disk cost: the folder property between the brackets, the cost kept whole.
    ASSERT_EQ(1u, du->getExtraDiskCostInfo()->size());
    EXPECT_EQ(L"INSTALLDIR", *du->getExtraDiskCostInfo()->at(0)->GetRootFolder());
    EXPECT_EQ(3000000000LL, du->getExtraDiskCostInfo()->at(0)->GetCost());

    // Disk cost per folder from the assembly list: 1023 B counts 1 KB, 1024 B counts 2.
    const IDeploymentUnit::DiskCostByFolderMap expectedCost = {{L"DOCS", 1}, {L"INSTALLDIR", 3}};
    EXPECT_EQ(expectedCost, *du->getDiskCostByFolder());

    const boost::shared_ptr<IAFData> content = du->getAFData();
    ASSERT_TRUE(content);
    const boost::shared_ptr<RevisionedID> source =
        content->prerequisites->at(0)->GetChildElements()->at(0)->GetSourceDU();
    // An element nested inside a prerequisite carries the full id of its DU, revision included.
    // The ids are compared by value, since the element need not share the DU's own id object.
    EXPECT_EQ(du->getId(), *source);

    ASSERT_EQ(1u, content->prerequisites->size());
    EXPECT_EQ(L"space", Text(content->prerequisites->at(0)->GetId()));
    EXPECT_EQ(L"error", Text(content->prerequisites->at(0)->GetPrerequisiteType()));
    EXPECT_EQ(L"SpaceOK", Text(content->prerequisites->at(0)->GetCondition()->GetIsSet()));

    ASSERT_EQ(1u, content->GetActionDeclarations()->size());
    const boost::shared_ptr<IActionDeclaration> copy = content->GetActionDeclarations()->at(0);
    EXPECT_EQ(L"Undo", Text(copy->GetRollbackEntryPoint()));
    EXPECT_EQ(L"Clean", Text(copy->GetCleanupEntryPoint()));
    EXPECT_EQ(L"removal", Text(copy->GetDefaultUninstallSequence()));
    // The source folder is not written in the seed. It is the folder the seed was read from, with
    // a closing slash.
    EXPECT_EQ(temp.WSub("fonts-1.0-core-32/"), Text(copy->GetSourceFolder()));
    EXPECT_EQ(L"CopyResult", Text(copy->GetOutputs()->at(0)->GetProperty()));

    ASSERT_EQ(1u, content->propertyDeclarations->size());
    const boost::shared_ptr<IPropertyDeclaration> key = content->propertyDeclarations->at(0);
    // The attribute is kept as the text "yes", not turned into a flag as the trigger of a required
    // DU is.
    EXPECT_EQ(L"yes", Text(key->GetLocal()));
    EXPECT_EQ(L"v", Text(key->GetDefaultValue()));

    const ElementListPtr<IDUSeedElement> install = content->GetInstallRootSequence()->GetChildElements();
    ASSERT_EQ(2u, install->size());
    // The children are held by their common base type in seed order. The cast gives null for any
    // other kind, so the ASSERT after it checks that an actionSequenceDeclaration became a
    // declaration and not a reference.
    const boost::shared_ptr<ISequenceDeclaration> files =
        boost::dynamic_pointer_cast<ISequenceDeclaration>(install->at(0));
    ASSERT_TRUE(files);
    EXPECT_EQ(L"files", Text(files->GetId()));
    EXPECT_EQ(L"finish", Text(files->GetBefore()));
    // An attribute that is not written stays null, which callers can tell from one written as
    // empty text.
    EXPECT_FALSE(files->GetAfter());
    ASSERT_EQ(2u, files->GetChildElements()->size());
    const boost::shared_ptr<IActionRef> copyRef =
        boost::dynamic_pointer_cast<IActionRef>(files->GetChildElements()->at(0));
    ASSERT_TRUE(copyRef);
    // The argument keeps its brackets. Only folder names are cut down to the property between
    // them.
    EXPECT_EQ(L"[SRC]", Text(copyRef->GetArgs()->at(0)->GetValue()));
    EXPECT_TRUE(boost::dynamic_pointer_cast<IPropertyElement>(files->GetChildElements()->at(1)));
    const boost::shared_ptr<ISequenceRef> finish = boost::dynamic_pointer_cast<ISequenceRef>(install->at(1));
    ASSERT_TRUE(finish);
    EXPECT_EQ(L"finish", Text(finish->GetRefId()));
    // A sequence that refers to another by ref can still bring actions of its own, here the single
    // "notify".
    EXPECT_EQ(1u, finish->GetChildElements()->size());

    EXPECT_EQ(RootSequenceType::Uninstall, content->GetUninstallRootSequence()->GetRootSequenceType());
    EXPECT_EQ(1u, content->GetUninstallRootSequence()->GetChildElements()->size());
}

TEST(DUSeedReader, ContentFaultsAreLoggedAndTakeTheirDefaults)
{
    // Each row gives the attributes of one deploymentUnit and what must come out. The schema
    // version is not compared, so the row with "four" only pins its error line and shows that the
    // model is still returned.
    struct Case
    {
        const char* attributes;
        const wchar_t* errorLine; ///< expected error line, or null for none
        const wchar_t* revision;
        ActivationType activation;
        std::int64_t sizeInCache;
    };
    const Case cases[] = {
        {R"(id="a-1.0-core-nu" schemaVersion="3" sizeInCache="1")",
         L"No revision attribute found for du a-1.0-core-nu.  Overriding to 0.0.0.0", L"0.0.0.0",
         ActivationType::Default, 1},
        {R"(id="a-1.0-core-nu" revision="0.1" schemaVersion="3" sizeInCache="1")",
         L"Old revision attribute (0.1) found for du a-1.0-core-nu.  Overriding to 0.0.0.0", L"0.0.0.0",
         ActivationType::Default, 1},
        {R"(id="a-1.0-core-nu" packageVersion="7.1" schemaVersion="3" sizeInCache="1")", nullptr, L"7.1",
         ActivationType::Default, 1},
        {R"(id="a-1.0-core-nu" revision="1" activation="Static" schemaVersion="3" sizeInCache="1")", nullptr,
         L"1", ActivationType::Static, 1},
        {R"(id="a-1.0-core-nu" revision="1" activation="ProductManagement" schemaVersion="3" sizeInCache="1")",
         nullptr, L"1", ActivationType::ProductManagement, 1},
        {R"(id="a-1.0-core-nu" revision="1" activation="dynamic" schemaVersion="3" sizeInCache="1")",
         L"Unrecognized activation type: dynamic.  If specified must be one of: default, static, management.",
         L"1", ActivationType::Default, 1},
        {R"(id="a-1.0-core-nu" revision="1" schemaVersion="3" sizeInCache="12k")",
         L"DU: a-1.0-core-nu,1 - can't parse sizeInCache attribute.  Specified as: 12k", L"1",
         ActivationType::Default, -1},
        {R"(id="a-1.0-core-nu" revision="1" schemaVersion="3")",
         L"DU: a-1.0-core-nu,1 - missing sizeInCache attribute.", L"1", ActivationType::Default, -1},
        {R"(id="a-1.0-core-nu" revision="1" schemaVersion="3" sizeInCache="4294967297")", nullptr, L"1",
         ActivationType::Default, 4294967297LL},
        {R"(id="a-1.0-core-nu" revision="1" schemaVersion="four" sizeInCache="1")",
         L"Could not parse schema version from DU: a-1.0-core-nu,1", L"1", ActivationType::Default, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        // Folder and log are made anew for each row, because the error lines are compared as a
        // whole list and lines left from another row would break that.
        testsupport::TempFolder temp;
        testsupport::LogCapture log;
        const boost::shared_ptr<IDeploymentUnit> du = ReadDU(temp, DUSeed(c.attributes));
        ASSERT_TRUE(du);
        EXPECT_EQ(c.revision, du->getRevision());
        EXPECT_EQ(c.activation, du->getActivationType());
        EXPECT_EQ(c.sizeInCache, du->getSizeInCache());
        const std::vector<std::wstring> errors = log.Lines(InstallLog::ErrorLevel);
        if (c.errorLine)
            EXPECT_EQ(std::vector<std::wstring>({c.errorLine}), errors);
        else
            EXPECT_TRUE(errors.empty()) << log.Dump();
    }
}

TEST(DUSeedReader, UnreadableExtraCostCountsZero)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture log;
    // The body writes out install and uninstall because a seed lacking either ends the run before
    // any cost could be checked.
    const boost::shared_ptr<IDeploymentUnit> du =
        ReadDU(temp, DUSeed(PlainDUAttributes, "",
                            R"(<diskCostInfo rootFolder="DATA" extraCost="lots"/>
                               <diskCostInfo rootFolder="[A]" extraCost="-5"/><install/><uninstall/>)"));
    ASSERT_TRUE(du);
    ASSERT_EQ(2u, du->getExtraDiskCostInfo()->size());
    // A folder written without brackets is taken whole.
    EXPECT_EQ(L"DATA", *du->getExtraDiskCostInfo()->at(0)->GetRootFolder());
    EXPECT_EQ(0, du->getExtraDiskCostInfo()->at(0)->GetCost());
    // A negative cost is a number that parses, so it is kept as it is. The exact list of errors
    // below, with only the line for "lots", shows that it is not reported either.
    EXPECT_EQ(-5, du->getExtraDiskCostInfo()->at(1)->GetCost());
    EXPECT_EQ(std::vector<std::wstring>(
                  {L"DU: fonts-1.0-core-nu,1.2.0.15 - can't parse extraCost attribute.  Specified as: lots"}),
              log.Lines(InstallLog::ErrorLevel));
}

TEST(DUSeedReader, BracketRuleTakesTheFolderPropertyName)
{
    // The name starts after the first '[' and ends at the next ']' behind it, or at the end of the
    // text if there is none. In "a]b[c" the ']' comes before the '[' and is ignored, which leaves
    // "c". Text without brackets is returned whole, and "[A][B]" gives only its first name.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"[INSTALLDIR]", L"INSTALLDIR"},
        {L"INSTALLDIR", L"INSTALLDIR"},
        {L"[INSTALLDIR", L"INSTALLDIR"},
        {L"x[A]y", L"A"},
        {L"a]b[c", L"c"},
        {L"[]", L""},
        {L"", L""},
        {L"[A][B]", L"A"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(ToUtf8String(c.first));
        EXPECT_EQ(c.second, GetBracketedFolderName(c.first));
    }
}

TEST(DUSeedReader, ManagementDUWithoutTriggerFallsBackToSchemaVersion3)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture log;
    // The only required DU written here says trigger="false", which does not count as a trigger,
    // so the version drops from 4 to 3. This is logged as information, not as an error.
    const boost::shared_ptr<IDeploymentUnit> v4 = ReadDU(
        temp,
        DUSeed(R"(id="m-1.0-core-nu" revision="1" schemaVersion="4" activation="management" sizeInCache="1")",
               R"(<requiredDeploymentUnit ref="b-1.0-core" trigger="false"/>)"));
    ASSERT_TRUE(v4);
    EXPECT_EQ(L"3", v4->getSchemaVersion());
    EXPECT_TRUE(
        log.Contains(InstallLog::InfoLevel,
                     L"TEMP: DUs with management activation and schemaVersion 4 or later must have at least "
                     L"one required DU with trigger=true.  DUId: m-1.0-core-nu,1.  Changing to version 3 "
                     L"for now."))
        << log.Dump();

    // The first read logged a line with "TEMP:", so without this the check that the second read
    // logs none would fail.
    log.Clear();
    const boost::shared_ptr<IDeploymentUnit> v3 = ReadDU(
        temp,
        DUSeed(R"(id="m-1.0-core-nu" revision="1" schemaVersion="3" activation="management" sizeInCache="1")",
               R"(<requiredDeploymentUnit ref="b-1.0-core" trigger="true"/>)"));
    ASSERT_TRUE(v3);
    // This DU was written with version 3 from the start, so the fallback has nothing to change.
    EXPECT_EQ(L"3", v3->getSchemaVersion());
    EXPECT_FALSE(log.Contains(L"TEMP:"));
    // A trigger before schema version 4 is reported, and kept.
    EXPECT_TRUE(log.Contains(
        InstallLog::ErrorLevel,
        L"Trigger attribute on requiredDeploymentUnit reference detected in DU: m-1.0-core-nu,1.  "
        L"This is not supported for DUs prior to schemaVersion 4."))
        << log.Dump();
    EXPECT_TRUE(v3->getRequiredDUs()->at(0)->getTrigger());
}

TEST(DUSeedReader, EveryDUButTheSetupCoreRequiresTheSetupCore)
{
    struct Case
    {
        const char* id;
        std::size_t requiredCount;
    };
    // A count of 1 means only the written base-1.0-core, and 2 means the setup core was added.
    // Names are compared whole and without regard to case: "Setup.Core" and "setup.core.prime" are
    // left alone, while "setup.core.extra" gets the extra entry, so a mere prefix match would fail
    // here.
    const Case cases[] = {{"setup.core-4.0-core-nu", 1},
                          {"setup.core.prime-4.0-core-nu", 1},
                          {"Setup.Core-4.0-core-nu", 1},
                          {"setup.core.extra-4.0-core-nu", 2},
                          {"fonts-1.0-en-32", 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        testsupport::TempFolder temp;
        const boost::shared_ptr<IDeploymentUnit> du =
            ReadDU(temp, DUSeed(std::string("id=\"") + c.id +
                                    "\" revision=\"1\" schemaVersion=\"3\" sizeInCache=\"1\"",
                                R"(<requiredDeploymentUnit ref="base-1.0-core"/>)"));
        ASSERT_TRUE(du);
        const boost::shared_ptr<IDeploymentUnit::RequiredDUList> required = du->getRequiredDUs();
        ASSERT_EQ(c.requiredCount, required->size());
        EXPECT_EQ(L"base-1.0-core", required->front()->getRefId().w_str());
        // The added reference comes last and has no trigger, so it cannot serve as the trigger a
        // management DU needs from schemaVersion 4 on.
        if (c.requiredCount == 2)
        {
            EXPECT_EQ(L"setup.core-4.0-core", required->back()->getRefId().w_str());
            EXPECT_FALSE(required->back()->getTrigger());
        }
    }
}

TEST(DUSeedReader, ShortRequiredIdAndUnknownElementsAreReportedAndSkipped)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture log;
    // A requiredDeploymentUnit without ref is logged twice, once for the missing attribute and
    // once for the empty id that follows from it, and then left out. Each unknown element sits
    // under a different parent, so every reader that walks child elements has to report its own.
    const boost::shared_ptr<IDeploymentUnit> du = ReadDU(
        temp, DUSeed(PlainDUAttributes, R"(<requiredDeploymentUnit/><note/>)",
                     R"(<extra/><install><pause/></install><uninstall/><properties><other/></properties>)"));
    ASSERT_TRUE(du);
    EXPECT_EQ(1u, du->getRequiredDUs()->size()); // only the implied setup core
    for (const wchar_t* line :
         {L"GetDeploymentUnit(): requiredDeploymentUnit element missing 'ref' attribute.",
          L"Short du id detected in requiredDeploymentUnit element: ",
          L"GetDeploymentUnit(): unrecognized element under element 'deploymentUnit': note",
          L"GetDUModel(): unrecognized element under root element 'deploymentUnit': extra",
          L"GetSeedElementList(): unrecognized element under element 'install': pause",
          L"GetPropertyDeclarations(): unrecognized element under element 'properties': other"})
        EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, line)) << ToUtf8String(line) << "\n" << log.Dump();
}

TEST(DUSeedReader, ElementOrderDoesNotMatterAndTheLastInstallWins)
{
    testsupport::TempFolder temp;
    // The first install stands before deploymentUnit, so the reader has to cope with sequences
    // that come ahead of the DU's id.
    const boost::shared_ptr<IDeploymentUnit> du =
        ReadDU(temp, "<duseed><install><action id=\"first\"/></install><uninstall/>"
                     "<deploymentUnit " +
                         std::string(PlainDUAttributes) +
                         "/>"
                         "<install><action id=\"second\"/><action id=\"third\"/></install></duseed>");
    ASSERT_TRUE(du);
    EXPECT_EQ(L"fonts-1.0-core-nu,1.2.0.15", du->getId().w_str());
    const ElementListPtr<IDUSeedElement> install =
        du->getAFData()->GetInstallRootSequence()->GetChildElements();
    // Two children and not three: the second install replaces the first instead of adding to it. A
    // second properties element is treated differently and ends the run.
    ASSERT_EQ(2u, install->size());
    EXPECT_EQ(L"second", Text(boost::dynamic_pointer_cast<IActionRef>(install->at(0))->GetId()));
    // Without `properties` the declaration list is empty, not null.
    ASSERT_TRUE(du->getAFData()->propertyDeclarations);
    EXPECT_TRUE(du->getAFData()->propertyDeclarations->empty());
}

TEST(DUSeedReader, PropertyDeclarationsOfALocalizedDUAreReportedAndKept)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture log;
    // The "de" in the id is what makes this DU localized. The seed with every element kind also
    // declares a property, but its id says "core" and it logs no error.
    const boost::shared_ptr<IDeploymentUnit> du = ReadDU(
        temp, DUSeed(R"(id="fonts-1.0-de-nu" revision="1" schemaVersion="3" sizeInCache="1")", "",
                     R"(<properties><propertyDeclaration id="A"/></properties><install/><uninstall/>)"));
    ASSERT_TRUE(du);
    // The reader only reports the declaration; it is still in the list that it hands on.
    EXPECT_EQ(1u, du->getAFData()->propertyDeclarations->size());
    EXPECT_TRUE(
        log.Contains(InstallLog::ErrorLevel,
                     L"GetDUModel(): property declarations found in localized DU.  These cannot currently be "
                     L"handled and will be ignored.  DU: fonts-1.0-de-nu,1"))
        << log.Dump();
}

TEST(DUSeedReader, MissingOrUnreadableSeedGivesNoModel)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture log;
    // A seed that does not exist is no error: the result is null and nothing is logged at any
    // level, even though the flag asks for the assembly list to be read in all cases. The empty
    // log must be checked before the seeds below, since the broken one writes to it.
    EXPECT_FALSE(GetDUModel(temp.WSub("none/seed.xml"), temp.WSub("none/assemblylist.xml"), true));
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();

    // This file is well-formed XML with another root element, while the next one breaks off inside
    // a tag. Both give null instead of ending the run.
    const DUFolder wrongRoot = MakeDUFolder(temp, "root", "<productSeed/>");
    EXPECT_FALSE(GetDUModel(wrongRoot.seedPath, wrongRoot.assemblyListPath, false));
    const DUFolder broken = MakeDUFolder(temp, "broken", "<duseed>\n<deploymentUnit id=\"a\"\n");
    EXPECT_FALSE(GetDUModel(broken.seedPath, broken.assemblyListPath, false));
    EXPECT_TRUE(log.Contains(L"Parse error in file ")) << log.Dump();
}

TEST(DUSeedReader, ThreeGibibyteFileIsCountedWhole)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture log;
    const boost::shared_ptr<IDeploymentUnit> du =
        ReadDU(temp, DUSeed(PlainDUAttributes),
               AssemblyList(R"(<file name="big.pak" installdir="[INSTALLDIR]" size="3221225472"/>
                               <file name="huge.pak" installdir="[DATA]" size="9223372036854775807"/>
                               <file name="also.pak" installdir="[DATA]" size="9223372036854775807"/>)"));
    ASSERT_TRUE(du);
    // 3221225472 / 1024 + 1 = 3145729. The byte count is above 2147483647, so held in a signed
    // 32-bit number it would turn negative.
    EXPECT_EQ(3145729, du->getDiskCostByFolder()->at(L"INSTALLDIR"));
    // Both files have the largest 64-bit size. Dividing before adding one gives 9007199254740992
    // KB for each; rounding up by adding 1023 bytes first would overflow.
    EXPECT_EQ(2 * (9223372036854775807LL / 1024 + 1), du->getDiskCostByFolder()->at(L"DATA"));
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();

    // The list read on its own keeps the size in bytes; the change to KB belongs to the totals per
    // folder. This call writes over the list in the same "du" folder, which is why one file is
    // expected.
    const boost::shared_ptr<std::vector<AssemblyListData>> files = GetAssemblyListData(
        MakeDUFolder(temp, "du", DUSeed(PlainDUAttributes),
                     AssemblyList(R"(<file name="big.pak" installdir="[INSTALLDIR]" size="3221225472"/>)"))
            .assemblyListPath);
    ASSERT_TRUE(files);
    ASSERT_EQ(1u, files->size());
    EXPECT_EQ(3221225472LL, files->front().size);
}

TEST(DUSeedReader, FolderNamesAreCutAndSummedAsTheirDecodedText)
{
    // Folders are matched on their bytes while the list is read: names whose bytes
    // differ but decode alike (invalid bytes, text after a NUL) still share one total,
    // and the brackets cut the text where the wide rule would.
    testsupport::TempFolder temp;
    const boost::shared_ptr<IDeploymentUnit> du =
        ReadDU(temp, DUSeed(PlainDUAttributes),
               AssemblyList("<file name=\"a\" installdir=\"[\xFF]\" size=\"1024\"/>"
                            "<file name=\"b\" installdir=\"[\xFE]\" size=\"2048\"/>"
                            "<file name=\"c\" installdir=\"[DATA&#0;x]\" size=\"0\"/>"
                            "<file name=\"d\" installdir=\"[DATA]\" size=\"0\"/>"
                            "<file name=\"e\" installdir=\"pre[\xC3\xA4]post]\" size=\"0\"/>"
                            "<file name=\"f\" installdir=\"]x[y\" size=\"0\"/>"));
    ASSERT_TRUE(du);
    const IDeploymentUnit::DiskCostByFolderMap expected = {
        {L"\uFFFD", 2 + 3}, {L"DATA", 1 + 1}, {L"\u00E4", 1}, {L"y", 1}};
    EXPECT_EQ(expected, *du->getDiskCostByFolder());
}

TEST(DUSeedReader, FolderTotalStopsAtTheLargestSizeInsteadOfWrapping)
{
    testsupport::TempFolder temp;
    std::string files;
    // Each file counts 2^53 KB, so 1024 of them reach 2^63, one more than the type can hold. Going
    // on to 1100 also checks that the total stays at the limit when more files are added to it.
    for (int i = 0; i < 1100; ++i)
        files += R"(<file name="f" installdir="[A]" size="9223372036854775807"/>)";
    const boost::shared_ptr<IDeploymentUnit> du =
        ReadDU(temp, DUSeed(PlainDUAttributes), AssemblyList(files));
    ASSERT_TRUE(du);
    EXPECT_EQ(std::numeric_limits<std::int64_t>::max(), du->getDiskCostByFolder()->at(L"A"));
}

TEST(DUSeedReader, AssemblyListFaultsSkipTheirFile)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture log;
    // The file under "other" is complete but must not be read, because only files inside sourcedir
    // count. "noDir" lacks both installdir and size.
    const DUFolder folder = MakeDUFolder(
        temp, "du", DUSeed(PlainDUAttributes),
        "<assembly>\n  stray text\n  <other><file name=\"x\" installdir=\"[A]\" size=\"1\"/></other>\n"
        "  <sourcedir>\n"
        "    <file installdir=\"[A]\" size=\"1\"/>\n"
        "    <file name=\"noDir\"/>\n"
        "    <file name=\"noSize\" installdir=\"[A]\"/>\n"
        "    <file name=\"empty\" installdir=\"[A]\" size=\"\"/>\n"
        "    <note/>\n"
        "    <file name=\"kept\" installdir=\"[A]\" size=\"2048\"/>\n"
        "  </sourcedir>\n</assembly>\n");
    const boost::shared_ptr<std::vector<AssemblyListData>> files =
        GetAssemblyListData(folder.assemblyListPath);
    ASSERT_TRUE(files);
    ASSERT_EQ(1u, files->size());
    EXPECT_EQ(L"kept", files->front().name);
    EXPECT_EQ(L"A", files->front().installdir);
    // There is one line for each faulty file, in list order. "noDir" gives only the installdir
    // line, so checking a file stops at its first missing attribute. The stray text, "other" and
    // "note" log nothing, unlike unknown elements in a seed.
    const std::vector<std::wstring> expected = {
        L"GetAssemblyListData(): language element missing name attribute.",
        L"GetAssemblyListData(): language element missing installdir attribute.",
        L"GetAssemblyListData(): language element missing size attribute.",
        folder.assemblyListPath + L" is invalid: empty has empty file size."};
    EXPECT_EQ(expected, log.Lines(InstallLog::ErrorLevel));
}

TEST(DUSeedReader, NonNumericFileSizeRaisesForTheModelManager)
{
    testsupport::TempFolder temp;
    const DUFolder folder = MakeDUFolder(temp, "du", DUSeed(PlainDUAttributes),
                                         AssemblyList(R"(<file name="a" installdir="[A]" size="12KB"/>)"));
    // A size that is not a number throws out of GetDUModel, so the caller gets no model at all.
    // The sizeInCache attribute of the seed is milder: "12k" there is logged and becomes -1.
    EXPECT_THROW(GetDUModel(folder.seedPath, folder.assemblyListPath, false), Poco::SyntaxException);
    // 9223372036854775808 is 2^63, one above the largest 64-bit size, which other tests read
    // without trouble. It is refused, not cut down to the limit.
    const DUFolder tooBig =
        MakeDUFolder(temp, "big", DUSeed(PlainDUAttributes),
                     AssemblyList(R"(<file name="a" installdir="[A]" size="9223372036854775808"/>)"));
    EXPECT_THROW(GetAssemblyListData(tooBig.assemblyListPath), Poco::SyntaxException);
}

TEST(DUSeedReader, MissingAssemblyListIsSilentUnlessAlwaysRead)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture log;
    const DUFolder folder = MakeDUFolder(temp, "du", DUSeed(PlainDUAttributes));

    const boost::shared_ptr<IDeploymentUnit> quiet =
        GetDUModel(folder.seedPath, folder.assemblyListPath, false);
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->getDiskCostByFolder()->empty());
    // This has to come before the second read, which logs an error into the same capture.
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();

    const boost::shared_ptr<IDeploymentUnit> always =
        GetDUModel(folder.seedPath, folder.assemblyListPath, true);
    // The flag only decides whether the missing list is reported. The model is returned either
    // way, with no disk cost per folder.
    ASSERT_TRUE(always);
    EXPECT_TRUE(always->getDiskCostByFolder()->empty());
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"Could not open file " + folder.assemblyListPath))
        << log.Dump();
}

/// A seed whose install sequence and prerequisite condition nest `depth` levels deep.
std::string DeeplyNestedSeed(int sequenceDepth, int conditionDepth)
{
    // All opening tags are written first and then as many closing ones, so each sequence holds
    // exactly one child and the innermost is empty. A depth of 0 gives an install without
    // children.
    std::string sequences;
    for (int i = 0; i < sequenceDepth; ++i)
        sequences += "<actionSequence ref=\"s\">";
    for (int i = 0; i < sequenceDepth; ++i)
        sequences += "</actionSequence>";
    std::string condition = "<condition>";
    for (int i = 0; i < conditionDepth; ++i)
        condition += "<not>";
    // The innermost condition gives the chain of "not" elements something to negate. With a depth
    // of 0 it sits directly in the outer condition.
    condition += "<condition isset=\"A\"/>";
    for (int i = 0; i < conditionDepth; ++i)
        condition += "</not>";
    condition += "</condition>";
    return DUSeed(PlainDUAttributes, "",
                  "<prerequisite id=\"p\" reason=\"r\">" + condition + "</prerequisite><install>" +
                      sequences + "</install><uninstall/>");
}

TEST(DUSeedReader, ReadsNestingUpToTheLimit)
{
    testsupport::TempFolder temp;
    // The limit is 256, so 255 sequences and 255 "not" elements are nested in one seed. They lie
    // in separate branches, and a counter that did not go down on leaving an element would reach
    // 510 and end the run.
    const boost::shared_ptr<IDeploymentUnit> du =
        ReadDU(temp, DeeplyNestedSeed(MaxSeedNestingDepth - 1, MaxSeedNestingDepth - 1));
    ASSERT_TRUE(du);
    EXPECT_EQ(1u, du->getAFData()->GetInstallRootSequence()->GetChildElements()->size());
    // The depth is shared between reads. If it did not return to 0, the next read would start
    // deeper and reach the limit too early.
    EXPECT_EQ(0, SeedNestingGuard::Depth());
}

TEST(DUSeedReaderDeathTest, NestingBeyondTheLimitEndsTheRunInsteadOfOverflowingTheStack)
{
    testsupport::TempFolder temp;
    // The condition depth is 0 here and the sequence depth is 1 in the second seed, so only one
    // kind passes the limit each time. The element name in the expected message proves which
    // reader stopped.
    const DUFolder sequences = MakeDUFolder(temp, "sequences", DeeplyNestedSeed(300, 0));
    EXPECT_VELMORA_ASSERT(
        GetDUModel(sequences.seedPath, sequences.assemblyListPath, false),
        "depth <= MaxSeedNestingDepth\\) failed[^\n]*\r\nMessage:\r\nSeed elements nested too "
        "deeply \\(more than 256 levels\\) at element 'actionSequence'\\.");
    const DUFolder conditions = MakeDUFolder(temp, "conditions", DeeplyNestedSeed(1, 300));
    EXPECT_VELMORA_ASSERT(
        GetDUModel(conditions.seedPath, conditions.assemblyListPath, false),
        "depth <= MaxSeedNestingDepth\\) failed[^\n]*\r\nMessage:\r\nSeed elements nested too "
        "deeply \\(more than 256 levels\\) at element 'not'\\.");
}

TEST(DUSeedReaderDeathTest, StructuralFaultsEndTheRun)
{
    struct Case
    {
        std::string seed;
        // A regular expression searched for in the failure text. Short entries match only the
        // asserted condition; the longer ones also pin the message, with [^\n]* skipping the file
        // and line.
        const char* assertion;
    };
    // A complete deploymentUnit, so that each row using it has just one fault and a message can
    // name the DU.
    const std::string header = std::string("<deploymentUnit ") + PlainDUAttributes + "/>";
    // A missing ref and an empty ref fail at different assertions, so both have a row. The last
    // row writes its own deploymentUnit without an activation: there the trigger attribute ends
    // the run even though its value is "false". On a management DU below schemaVersion 4, a
    // trigger is only logged.
    const Case cases[] = {
        {"<duseed><install/><uninstall/></duseed>", "deploymentUnitElement\\)"},
        {"<duseed>" + header + "<uninstall/></duseed>",
         "installRootSequence\\) failed in file [^\n]* line [0-9]+\r\nMessage:\r\nMissing top-level element "
         "'install' in fonts-1.0-core-nu,1.2.0.15"},
        {"<duseed>" + header + "<install/></duseed>",
         "uninstallRootSequence\\) failed[^\n]*\r\nMessage:\r\nMissing top-level element 'uninstall' in "},
        {"<duseed>" + header + "<properties/><properties/><install/><uninstall/></duseed>",
         "!propertyDeclarations\\) failed[^\n]*\r\nMessage:\r\nMultiple top-level 'properties' elements "
         "found.  "
         "DU: fonts-1.0-core-nu,1.2.0.15"},
        {"<duseed>" + header + "<prerequisite ref=\"space\"/><install/><uninstall/></duseed>",
         "false\\) failed[^\n]*\r\nMessage:\r\nA prerequisite of DU fonts-1.0-core-nu,1.2.0.15 names another "
         "DU's "
         "prerequisite \\(ref\\)"},
        {"<duseed>" + header + "<install><actionSequence/></install><uninstall/></duseed>",
         "refId\\.get\\(\\) != NULL"},
        {"<duseed>" + header + "<install><actionSequence ref=\"\"/></install><uninstall/></duseed>",
         "\\*refId != L\"\""},
        {"<duseed>" + header + "<install><actionSequenceDeclaration/></install><uninstall/></duseed>",
         "id\\.get\\(\\) != NULL"},
        {"<duseed>" + header + "<install/><uninstall><property id=\"a\"/></uninstall></duseed>", "value\\)"},
        {"<duseed><deploymentUnit id=\"a-1.0-core-nu\" revision=\"1\"><requiredDeploymentUnit "
         "ref=\"b-1.0-core\" "
         "trigger=\"false\"/></deploymentUnit><install/><uninstall/></duseed>",
         "activationType == ActivationType::Management\\) failed[^\n]*\r\nMessage:\r\nTrigger attribute on "
         "requiredDeploymentUnit reference detected in DU: a-1.0-core-nu,1.  This is currently only handled "
         "for "
         "DUs which specify management activation."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.seed);
        testsupport::TempFolder temp;
        const DUFolder folder = MakeDUFolder(temp, "du", c.seed);
        EXPECT_VELMORA_ASSERT(GetDUModel(folder.seedPath, folder.assemblyListPath, false), c.assertion);
    }
}
} // namespace
