/*
 * Composes the XML text of product seeds and their companion files, then writes it to a temporary
 * folder for the parser to read. The text helpers nest: ProductElement makes the inner element,
 * ProductSeed puts the XML header and root around it, and the two ready-made seeds are built from
 * both. Nothing is escaped or checked, so a test can pass in faulty markup on purpose.
 * MakeProductFolder ends the chain by returning the path that the parser is given.
 */
#include "model/ProductSeedFixtures.h"

#include "setuplib/StringConversion.h"

namespace modeltest
{
// The two literals are joined into one attribute list, so the space that ends the first is needed.
// Text appended by a caller must start with a space of its own for the same reason. The extern
// declaration in the header also matters: without it this const array would be visible in this
// source file only.
const char PlainProductAttributes[] =
    R"(id="acme.suite-2.0-core-32" type="suite" revision="2.0.0.7" defaultObjectModel="32" )"
    R"(productShortName="ACME" installiverseId="acme-2" schemaVersion="4" minimumVelmoraVersion="4.0.1")";

std::string ProductSeed(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<productSeed>\n" + body + "\n</productSeed>\n";
}

std::string ProductElement(const std::string& attributes, const std::string& children)
{
    return "  <product " + attributes + ">\n" + children + "\n  </product>\n";
}

std::string MinimalProductSeed(const std::string& extra)
{
    // The number of empty sequences is significant. The third one makes the parser look for a
    // product sequences file beside the seed, and passing one more in extra gets the seed refused.
    return ProductSeed(ProductElement(PlainProductAttributes, R"(<feature id="root"/>)") +
                       "  <productSequence/>\n  <productSequence/>\n  <productSequence/>\n" + extra);
}

std::string SampleProductSeed()
{
    // The parser test counts and indexes these elements, so a change of order here has to be made
    // there too. app.core is referenced twice with different object models to show that they
    // gather in one set, and app.shared names none, so it takes the product's "32".
    const std::string features = R"(
    <feature id="root" name="#root.name#" description="Everything" display="expand">
      <!-- the application and its tools -->
      <feature id="app" name="Application">
        <prerequisite id="enoughDisk" reason="#disk#"><condition property="DiskOK" value="1"/></prerequisite>
        <feature id="core" defaultState="install">
          <instance id="core.instance">
            <deploymentUnitRef ref="app.core-2.0-core" defaultObjectModel="32"/>
            <deploymentUnitRef ref="app.core-2.0-core" defaultObjectModel="64"/>
            <deploymentUnitRef ref="app.shared-1.0-core"/>
          </instance>
        </feature>
        <feature id="tools">
          <prerequisite ref="toolsNeedRuntime"/>
          <instance id="tools.instance"><deploymentUnitRef ref="app.tools-2.0-core" defaultObjectModel="nu"/></instance>
        </feature>
      </feature>
      <feature id="samples" display="hidden" defaultState="notInstalled">
        <instance id="samples.instance" installType="patch">
          <deploymentUnitRef ref="app.samples-2.0-*"/>
          <productDeploymentUnitRef ref="app.core-2.0-core" defaultObjectModel="64"/>
        </instance>
      </feature>
    </feature>)";

    // The spellings are varied on purpose: "yes", "no", "on" and "1" stand for booleans, "Error"
    // has a capital that the parser lowers, and sizeInCache needs more than 32 bits. The third
    // root sequence has content, so it is no placeholder and no sequences file may lie beside this
    // seed.
    return ProductSeed(
        ProductElement(std::string(PlainProductAttributes) +
                           R"( productType="suite" variant="3" true64="yes" sizeInCache="5000000000")",
                       features) +
        R"(
  <properties>
    <propertyDeclaration id="INSTALLDIR" defaultValue="/opt/acme"/>
    <propertyDeclaration id="SERIAL" hidden="true"/>
    <propertyDeclarationRef id="app.core:COLOR" isMutable="false" description="#color#"/>
  </properties>
  <prerequisite id="osCheck" type="Error" description="#os#"><condition property="OSOK" istrue="1"/></prerequisite>
  <actionDeclaration id="checkDisk"><source name="checks.so" type="sharedlib"><execute entryPoint="Check"/></source></actionDeclaration>
  <dialogDeclaration id="welcome">
    <readProperties allProperties="no"><property id="INSTALLDIR" value="[INSTALLDIR]"/></readProperties>
    <writeProperties><property id="INSTALLDIR" default="/opt/acme" optional="on"/></writeProperties>
    <validation><validator function="CheckDir" library="val.so" property="INSTALLDIR" severity="block" errormsg="#bad#"/></validation>
    <layout><layoutFunction type="page" library="dlg.so" function="WelcomePage"/></layout>
  </dialogDeclaration>
  <dialogDeclaration2 id="license">
    <source name="license.so" type="sharedlib"><execute entryPoint="ShowLicense"/></source>
    <param name="file" default="eula.txt"/>
    <validatorRef id="accepted" severity="warn"/>
    <output id="ACCEPTED"/>
  </dialogDeclaration2>
  <validatorDeclaration id="accepted" severity="warn" errormsg="#accept#">
    <source name="val.so" type="sharedlib"><execute entryPoint="Accepted"/></source>
  </validatorDeclaration>
  <productSequence>
    <property id="STAGE" value="1"/>
    <dialogRef id="welcome" argument="first"/>
  </productSequence>
  <productSequence>
    <action id="checkDisk"/>
    <branch>
      <productSequence><condition property="MODE" value="repair"/><dialogRef2 id="license"/></productSequence>
      <productSequence/>
    </branch>
    <productSequence><dialogRef id="welcome"/></productSequence>
  </productSequence>
  <productSequence>
    <dialogRef2 id="license" validate="false"><arg name="mode" value="[MODE]"/><output id="X" property="Y"/></dialogRef2>
  </productSequence>)");
}

std::string ProductSequencesFile(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<productSequences>\n" + body +
           "\n</productSequences>\n";
}

std::string DialogFile(const std::string& attributes, const std::string& body)
{
    // Empty attributes leave "<dialog >", which is still well-formed XML.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<dialog " + attributes + ">\n" + body +
           "\n</dialog>\n";
}

std::wstring MakeProductFolder(const testsupport::TempFolder& temp, const std::string& folder,
                               const std::string& seedXml, const std::string& productSequencesXml)
{
    const std::wstring seedPath = ToWideString(temp.WriteFile(folder + "/product.seed.xml", seedXml));
    // Empty text writes no second file, but it does not remove one left in the same folder by an
    // earlier call. Tests that need the file to be absent should use a folder without one.
    if (!productSequencesXml.empty())
        temp.WriteFile(folder + "/productsequences.xml", productSequencesXml);
    return seedPath;
}
} // namespace modeltest
