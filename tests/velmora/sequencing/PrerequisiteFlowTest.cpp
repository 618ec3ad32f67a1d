// A product seed whose feature "extras" is gated by a prerequisite, read through the
// model manager: the prerequisite's actions run through the engine's "sharedlib"
// executor and the test action plug-in each time the feature selection asks whether
// the feature may be installed.
#include "ProductSequenceFixtures.h"
#include "model/IProduct.h"
#include "model/InstallModelHelper.h"
#include "model/InstallModelManager.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/IPropertyBank.h"
#include "velmora/sequencing/PrerequisiteSpecialPropertyBank.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"

#include <boost/make_shared.hpp>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using productsequencefixtures::ProductSequenceRun;

typedef std::vector<std::string> Lines;

/// The product "app" (core; extras, not installed by default). The prerequisite
/// "Tools" of extras runs "probe", the plug-in's Record, which publishes the product
/// property TOOLS as its output PROBED, then "keep", the plug-in's CopyFiles, which
/// leaves a copy in the run's invocation-data folder; it passes when PROBED is
/// "present". The feature selection reads the result through the run's view with
/// special properties, where the prerequisite bank sits.
class PrerequisiteFlow : public testing::Test
{
  protected:
    PrerequisiteFlow()
    {
        run.temp.WriteFile("notes.txt", "a note");
        run.temp.WriteFile("product/product.seed.xml",
                           R"(<?xml version="1.0" encoding="utf-8"?>
<productSeed>
  <product id="app-1.0-core-nu" type="core" revision="1" productType="product" defaultObjectModel="nu"
           productShortName="App" installiverseId="app" schemaVersion="4" minimumVelmoraVersion="4.0">
    <feature id="app">
      <feature id="core"/>
      <feature id="extras" defaultState="notInstalled">
        <prerequisite id="Tools" type="error" description="The tools" reason="Install the tools first">
          <action id="probe"/>
          <action id="keep"/>
          <condition property="PROBED" value="present"/>
        </prerequisite>
      </feature>
    </feature>
  </product>
  <properties>
    <propertyDeclaration id="TOOLS"/>
    <propertyDeclaration id="PROBED"/>
  </properties>
  <actionDeclaration id="probe">
    <source name="VelmoraTestActions" type="sharedlib"><execute entryPoint="Record"/></source>
    <param name="recordFile" default=")" +
                               recordFile + R"("/><param name="args" default="dir"/>
    <param name="dir" default="[$action.invocationdata.dir]"/>
    <param name="output" default="Out"/><param name="outputValue" default="[TOOLS]"/>
    <output id="Out" property="PROBED"/>
  </actionDeclaration>
  <actionDeclaration id="keep">
    <source name="VelmoraTestActions" type="sharedlib"><execute entryPoint="CopyFiles"/></source>
    <param name="source" default=")" +
                               run.temp.Sub("notes.txt") +
                               R"("/><param name="destination" default="[$action.invocationdata.dir]"/>
  </actionDeclaration>
  <productSequence/>
  <productSequence/>
  <productSequence/>
</productSeed>
)");
        product = run.LoadProduct(*models);
        if (!product)
            return;

        // The selection asks the run's view, whose special banks hold the prerequisite
        // bank, which runs the prerequisites over the run's bank and the engine's special
        // properties.
        run.featureTree = CreateRootFeatureInfo(
            product->getRootFeature(), boost::make_shared<std::set<std::wstring>>(), prereqs, true, false);
        prereqs->Refresh(run.featureTree);
        FeaturePrereqMap featurePrerequisites;
        BuildFeaturePrerequisites(product->getRootFeature(), featurePrerequisites,
                                  testsupport::MakeDUIndex({}));
        const boost::shared_ptr<IPropertyBank> prerequisiteBank = CreatePrerequisiteSpecialPropertyBank(
            product->getPrerequisites(), featurePrerequisites, run.ActionDeclarations(), run.featureTree,
            CreateChainedPropertyBank(run.special, run.installData->GetPropBank()), run.installData,
            ObjectModel::nu);
        run.installData->SetSpecialPropBank(CreateChainedPropertyBank(prerequisiteBank, run.special));
        prereqs->SetPropertyProvider(run.installData->GetPropBankWithSpecialProperties());
    }

    ~PrerequisiteFlow() override
    {
        // The prerequisite bank and the run share ownership both ways; the driver keeps
        // them for the whole run, a test lets them go.
        prereqs->SetPropertyProvider(boost::shared_ptr<IPropertyProvider>());
        run.installData->SetSpecialPropBank(run.special);
    }

    boost::shared_ptr<IFeatureInfo> Extras()
    {
        return (*run.featureTree->GetChildren())[1];
    }

    ProductSequenceRun run;
    testsupport::ScopedSharedLibExecutor engineExecutor{nullptr};
    const std::string recordFile = run.temp.Sub("record.txt");
    boost::shared_ptr<InstallModelManager> models = boost::make_shared<InstallModelManager>();
    boost::shared_ptr<InstallModel::IProduct> product;
    boost::shared_ptr<FeatureInfoFromEngineProvider> prereqs =
        boost::make_shared<FeatureInfoFromEngineProvider>();
};

TEST_F(PrerequisiteFlow, TheFeatureFollowsItsPrerequisiteEachTimeTheSelectionAsks)
{
    ASSERT_TRUE(product);
    const boost::shared_ptr<IPropertyBank> runBank = run.installData->GetPropBank();
    const std::string folder = run.temp.Sub("logs/InvocationDataprereq0/");
    const std::string probed = "probe|Record|dir=" + folder + "0-0/";

    runBank->setValue(L"_$TOOLS", L"present");
    Extras()->SetInstallingState(InstallingState::Install);
    EXPECT_TRUE(prereqs->FeaturePrereqsPassed(L"extras", true));
    EXPECT_EQ(InstallingState::Install, Extras()->GetInstallingState(true));
    const std::size_t runsWhilePresent = testsupport::ReadLines(recordFile).size();
    EXPECT_LE(2u, runsWhilePresent);

    // Nothing is cached: the next question runs the prerequisite again.
    runBank->setValue(L"_$TOOLS", L"absent");
    EXPECT_FALSE(prereqs->FeaturePrereqsPassed(L"extras", true));
    EXPECT_EQ(InstallingState::NoChange, Extras()->GetInstallingState(true));

    // Every run used the same folder, which is gone with the copy made in it.
    const Lines runs = testsupport::ReadLines(recordFile);
    EXPECT_LT(runsWhilePresent, runs.size());
    EXPECT_EQ(Lines(runs.size(), probed), runs);
    EXPECT_FALSE(fs::exists(folder));
    // What the prerequisite wrote stayed in its run.
    EXPECT_EQ(L"", runBank->getValue(L"_$PROBED"));
    EXPECT_FALSE(run.installData->GetOverlayPropBank());

    // Every reader of the run's properties sees the other ids.
    const boost::shared_ptr<IPropertyBank> view = run.installData->GetPropBankWithSpecialProperties();
    EXPECT_EQ(L"Tools", view->getValue(L"$feature$extras$prereqids"));
    EXPECT_EQ(L"Install the tools first", view->getValue(L"$feature$prereq$extras$tools$reason"));
    EXPECT_EQ(L"true", view->getValue(L"$product$prereqspassed"));
}
} // namespace
