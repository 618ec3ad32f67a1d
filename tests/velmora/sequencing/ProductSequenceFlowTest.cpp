// A product seed with its product sequences in "productsequences.xml", read through the
// model manager and run with the engine's "sharedlib" executor, the test action plug-in
// and a scripted user.
#include "ProductSequenceFixtures.h"
#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "properties/IPropertyBank.h"
#include "setuplib/StringConversion.h"
#include "support/states/FakeFeaturePrereqs.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureUtil.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using productsequencefixtures::ProductSequenceRun;

// The parentheses around Lines{...} in the EXPECT_EQ calls below are needed, because the
// preprocessor would otherwise split the braced list at its commas into extra macro arguments.
typedef std::vector<std::string> Lines;

/// The product "app": its second product sequence records the install folder, lets the
/// user choose it (an old-style dialog declared in the seed), shows the extras (a
/// new-style dialog, for the full edition only), sets the stage from the folder and
/// records the stage. Both actions are the plug-in's Record; "prepare" publishes the
/// output PREPARED.
class ProductSequenceFlow : public testing::Test
{
  protected:
    // Builds the product on disk, loads it and sets the user's values, in that order: the model is
    // read from the two XML files, and the feature tree needs the loaded product.
    ProductSequenceFlow()
    {
        // Both action declarations splice in this text, so prepare and finish write to the same
        // record file and the order of its lines is the order of the calls. The default "seen" for
        // args matches the "seen=" part of the recorded lines, and the result 0 is the one
        // ExecuteAction reports as success.
        const std::string record =
            "<source name=\"VelmoraTestActions\" type=\"sharedlib\"><execute "
            "entryPoint=\"Record\"/><rollback entryPoint=\"RecordRollback\"/></source>"
            "<param name=\"recordFile\" default=\"" +
            recordFile + "\"/><param name=\"args\" default=\"seen\"/><param name=\"result\" default=\"0\"/>";
        run.temp.WriteFile(
            "product/product.seed.xml",
            R"(<?xml version="1.0" encoding="utf-8"?>
<productSeed>
  <product id="app-1.0-core-nu" type="core" revision="1" productType="product" defaultObjectModel="nu"
           productShortName="App" installiverseId="app" schemaVersion="4" minimumVelmoraVersion="4.0">
    <feature id="app"><feature id="core"/><feature id="extras" defaultState="notInstalled"/></feature>
  </product>
  <properties>
    <propertyDeclaration id="INSTALLDIR"/>
    <propertyDeclaration id="EDITION"/>
    <propertyDeclaration id="STAGE"/>
    <propertyDeclaration id="GREETING"/>
    <propertyDeclaration id="PREPARED"/>
  </properties>
  <actionDeclaration id="prepare">)" +
                record + R"(<param name="seen" default="[INSTALLDIR]"/><param name="output" default="Out"/>
    <param name="outputValue" default="yes"/><output id="Out" property="PREPARED"/>
  </actionDeclaration>
  <actionDeclaration id="finish">)" +
                record + R"(<param name="seen"/><param name="output" default=""/></actionDeclaration>
  <dialogDeclaration id="Destination">
    <writeProperties><property id="INSTALLDIR"/></writeProperties>
  </dialogDeclaration>
  <productSequence/>
  <productSequence/>
  <productSequence/>
</productSeed>
)");
        // The order inside the middle sequence carries the test. prepare stands before the dialogs
        // and so sees the initial folder, while STAGE and finish stand after them and see what the
        // user chose.
        run.temp.WriteFile("product/productsequences.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<productSequences>
  <productSequence/>
  <productSequence>
    <action id="prepare"/>
    <dialogRef id="Destination"/>
    <productSequence><condition property="EDITION" value="full"/><dialogRef2 id="Extras"/></productSequence>
    <property id="STAGE" value="configured for [INSTALLDIR]"/>
    <action id="finish"><arg name="seen" value="[STAGE]"/></action>
  </productSequence>
  <productSequence/>
</productSequences>
)");
        // A constructor cannot use the ASSERT macros, so a failed load leaves product null and
        // returns before it is dereferenced. That is why each test starts with
        // ASSERT_TRUE(product).
        product = run.LoadProduct(*models);
        if (!product)
            return;
        run.featureTree =
            CreateRootFeatureInfo(product->getRootFeature(), boost::make_shared<std::set<std::wstring>>(),
                                  boost::make_shared<testsupport::FakeFeaturePrereqs>(), true, false);
        // What the user set.
        run.installData->GetPropBank()->setValue(L"_$INSTALLDIR", L"/opt/app");
        // Satisfies the condition around Extras. With another value the nested sequence would not
        // apply and the answers scripted for that dialog would have no dialog to go to.
        run.installData->GetPropBank()->setValue(L"_$EDITION", L"full");
    }

    // Runs index 1, the middle one of the three root sequences and the one that
    // productsequences.xml fills. It dereferences product, so call it after the null check.
    ProductSequenceResult RunSecondSequence()
    {
        // Held in a local so that it outlives the call to Run; the result is built before the
        // local is destroyed.
        testsupport::ScopedSharedLibExecutor engineExecutor(nullptr);
        return run.Run((*product->getRootProductSequences())[1], true, true);
    }

    // Must be declared before recordFile, whose initializer calls run.temp. Members are
    // initialized in the order of their declaration, so swapping the two would use run before it
    // exists.
    ProductSequenceRun run;
    const std::string recordFile = run.temp.Sub("record.txt");
    boost::shared_ptr<InstallModelManager> models = boost::make_shared<InstallModelManager>();
    boost::shared_ptr<InstallModel::IProduct> product;
};

// Traces one change through the run: prepare sees /opt/app, Destination writes /srv/app, Extras
// sends the user back, both dialogs are shown again, and STAGE and finish then see /srv/app.
TEST_F(ProductSequenceFlow, RunsTheSequenceWithTheUserGoingBackOnceAndKeepsWhatTheDialogsWrote)
{
    ASSERT_TRUE(product);
    run.ui->ReadProperties({L"INSTALLDIR"});
    // The answers are listed in the order in which the dialogs come up: Destination, Extras,
    // Destination, Extras. The second Destination answer writes nothing, so the folder that
    // reaches STAGE comes from this first one.
    run.ui->Next(L"Destination").Write(L"INSTALLDIR", L"/srv/app");
    run.ui->Back(L"Extras");
    run.ui->Next(L"Destination");
    run.ui->Next(L"Extras").Output(L"GREETING", L"hello").Select(L"extras", InstallingState::Install);

    const ProductSequenceResult result = RunSecondSequence();

    // One line per action shows that going back over the dialogs does not run prepare a second
    // time, and that finish waits until the user has moved past Extras.
    EXPECT_EQ((Lines{"prepare|Record|seen=/opt/app", "finish|Record|seen=configured for /srv/app"}),
              testsupport::ReadLines(recordFile));
    EXPECT_EQ((std::vector<std::wstring>{L"Begin", L"ShowDialog Destination", L"ShowDialog2 Extras",
                                         L"ShowDialog Destination back", L"ShowDialog2 Extras", L"End"}),
              run.ui->Events());
    // Shown() counts dialogs and not events: 0 is Destination, 1 is Extras and 2 is Destination on
    // the way back. The dialog must offer the folder it wrote the first time, not the initial
    // /opt/app.
    EXPECT_EQ(L"/srv/app", run.ui->Shown()[2].values.at(L"INSTALLDIR"));

    ASSERT_TRUE(result.propertyBank);
    // The value travels from the outputValue parameter through the output Out to the property that
    // Out is bound to in the declaration.
    EXPECT_EQ(L"yes", result.propertyBank->getValue(L"_$PREPARED"));
    EXPECT_EQ(L"/srv/app", result.propertyBank->getValue(L"_$INSTALLDIR"));
    EXPECT_EQ(L"hello", result.propertyBank->getValue(L"_$GREETING"));
    EXPECT_EQ(L"configured for /srv/app", result.propertyBank->getValue(L"_$STAGE"));
    // extras is notInstalled by default, so its place in this list comes from the selection made
    // in the Extras dialog.
    EXPECT_EQ(L"core,extras,app", result.propertyBank->getValue(L"_$features"));
    // The dialogs' writes, the old-style one's first.
    std::vector<std::wstring> stack;
    for (const boost::shared_ptr<PropertyStackElement>& element : *result.propertyStack)
        stack.push_back(element->id);
    // PREPARED and STAGE are in the result bank but not here, since an action and a property
    // element set them. INSTALLDIR appears once although its dialog was shown twice, and the ids
    // are in lower case.
    EXPECT_EQ((std::vector<std::wstring>{L"_$installdir", L"_$features", L"_$greeting"}), stack);
    // The run's own writes are not the run's bank's.
    EXPECT_EQ(L"/opt/app", run.installData->GetPropBank()->getValue(L"_$INSTALLDIR"));
    // The overlay must not outlive the run, or later reads through the install data could still
    // see this run's values.
    EXPECT_FALSE(run.installData->GetOverlayPropBank());
}

// Extras comes after prepare and before finish, so at the cancel there is exactly one action to
// undo.
TEST_F(ProductSequenceFlow, ACancelRollsTheActionsBackAndGivesNoResult)
{
    ASSERT_TRUE(product);
    run.ui->Cancel(L"Extras");

    const ProductSequenceResult result = RunSecondSequence();

    // The rollback receives the same argument value as the execution did. finish has no line of
    // either kind because it was never reached.
    EXPECT_EQ((Lines{"prepare|Record|seen=/opt/app", "prepare|RecordRollback|seen=/opt/app"}),
              testsupport::ReadLines(recordFile));
    // A canceled run returns null pointers instead of empty containers, so a caller has to test
    // them before reading.
    EXPECT_FALSE(result.propertyBank);
    EXPECT_FALSE(result.propertyStack);
    // extras is absent, so the cancel leaves the feature at its default state.
    EXPECT_EQ(L"core", GetFeatureListString(run.featureTree, false, false));
}
} // namespace
