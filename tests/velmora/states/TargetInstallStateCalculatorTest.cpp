/*
 * Checks how a current install state, a feature selection and a list of language pack locales
 * become a target install state. The fixture writes media and a cache of product seeds; its
 * helpers build the current state and the selection, and pass both to the calculator. Most checks
 * compare one line of text that lists the enabled entries with their instances and then the
 * disabled entries. The full target state is computed by a second function that takes no
 * selection, and the last test expects an assertion to fire.
 */
#include "velmora/states/TargetInstallStateCalculator.h"

#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "platform/InstallLog.h"
#include "support/model/FakeInstallState.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/SeedFiles.h"
#include "support/platform/TempFolder.h"
#include "support/states/FakeFeaturePrereqs.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/FeatureUtil.h"
#include "velmora/states/ProductFeatureCalculations.h"

#include <boost/make_shared.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace velmora_test_target_install_state_calculator
{
using testsupport::FakeInstallState;

namespace
{
typedef std::vector<std::wstring> Texts;

const wchar_t App[] = L"app-4.0-core-nu";
const wchar_t AppDE[] = L"app-4.0-de-nu";
const wchar_t AppFR[] = L"app-4.0-fr-nu";

// Three leaf features with one instance each. Since extra is notInstalled by default, a default
// selection gives [Core,Docs], while [Core,Docs,Extra] shows that the defaults were overridden or
// not consulted.
const char AppFeatures[] = R"(<feature id="app">
      <feature id="core"><instance id="Core"><deploymentUnitRef ref="core-4.0-core"/></instance></feature>
      <feature id="docs"><instance id="Docs"><deploymentUnitRef ref="docs-4.0-core"/></instance></feature>
      <feature id="extra" defaultState="notInstalled">
        <instance id="Extra"><deploymentUnitRef ref="extra-4.0-core"/></instance>
      </feature>
    </feature>)";

// For "de" this gives the feature app.de with the instance Msgs.de. Its reference msgs-4.0-de
// leaves out the object model, while the DU folder written for it is named msgs-4.0-de-nu.
std::string PackFeatures(const std::string& locale)
{
    return "<feature id=\"app." + locale + "\"><instance id=\"Msgs." + locale +
           "\"><deploymentUnitRef ref=\"msgs-4.0-" + locale + "\"/></instance></feature>";
}

/// Media below "media/": the product app (revision 2) with DUs core, docs and extra (not
/// installed by default), and the language packs de and fr.
/// The install cache "cache/" holds the product and pack seeds an installed state names.
class TargetStateTest : public ::testing::Test
{
  protected:
    TargetStateTest()
    {
        using testsupport::ProductSeedXml;
        using testsupport::WriteDUFolder;
        m_temp.WriteFile("media/dunit/app-4.0-core-nu/product.seed.xml",
                         ProductSeedXml("app-4.0-core-nu", "2", AppFeatures));
        for (const char* du : {"core", "docs", "extra"})
            WriteDUFolder(m_temp, std::string("media/dunit/") + du + "-4.0-core-nu",
                          std::string(du) + "-4.0-core-nu", "1");
        for (const std::string locale : {"de", "fr"})
        {
            const std::string pack = "app-4.0-" + locale + "-nu";
            const std::string seed = ProductSeedXml(pack, "2", PackFeatures(locale));
            m_temp.WriteFile("media/langs/" + locale + "/dunit/" + pack + "/product.seed.xml", seed);
            WriteDUFolder(m_temp, "media/langs/" + locale + "/dunit/msgs-4.0-" + locale + "-nu",
                          "msgs-4.0-" + locale + "-nu", "1");
            // The cache gets the same seed as the media, under revision 2, because Installed
            // records both packs at that revision.
            m_temp.WriteFile("cache/" + pack + "/2/product.seed.xml", seed);
        }
        // The media holds revision 2, so these seeds cover an installed product that is older,
        // equal and newer: 1 leads to the upgrade rows, 2 and 3 to the maintenance rows.
        for (const char* revision : {"1", "2", "3"})
            m_temp.WriteFile(std::string("cache/app-4.0-core-nu/") + revision + "/product.seed.xml",
                             ProductSeedXml("app-4.0-core-nu", revision, AppFeatures));
        m_product = m_models->GetProductModelForFolder(m_temp.WSub("media/dunit/app-4.0-core-nu"));
    }

    /// The product installed at the revision with the instances, the de pack enabled and
    /// the fr pack disabled.
    boost::shared_ptr<FakeInstallState> Installed(const std::wstring& revision, const Texts& instances,
                                                  bool withPacks = true) const
    {
        const auto state = boost::make_shared<FakeInstallState>(m_temp.WSub("cache") + L"/");
        // Beside the product DU only core is listed, even when the instances include Docs. That is
        // enough here, because the expected texts show entries and instances but no DUs.
        state->AddProduct(App, {std::wstring(App) + L"," + revision, L"core-4.0-core-nu,1"}, instances);
        if (withPacks)
        {
            // One pack starts enabled with its instance and the other disabled without one, so a
            // test can switch either way and find an entry to act on.
            state->AddProduct(AppDE, {L"app-4.0-de-nu,2", L"msgs-4.0-de-nu,1"}, {L"Msgs.de"})
                .AddProduct(AppFR, {L"app-4.0-fr-nu,2", L"msgs-4.0-fr-nu,1"}, {}, false);
        }
        return state;
    }

    /// A selection over the product: default states when nothing is installed.
    boost::shared_ptr<FeatureInfo> Selection(
        const std::set<std::wstring>& installed,
        const boost::shared_ptr<IFeatureInfoFromEngineProvider>& prereqs =
            boost::make_shared<EnableAllFeatureInfoProvider>()) const
    {
        // The emptiness of the set doubles as the switch for default states. An installed product
        // without any installed feature therefore cannot be expressed through this helper.
        return CreateRootFeatureInfo(m_product->getRootFeature(),
                                     boost::make_shared<std::set<std::wstring>>(installed), prereqs,
                                     installed.empty(), false);
    }

    boost::shared_ptr<IInstallState> Target(const boost::shared_ptr<IInstallState>& current,
                                            const boost::shared_ptr<IFeatureInfo>& root,
                                            const boost::shared_ptr<Texts>& selected) const
    {
        return CalculateTargetInstallState(current, m_product, m_temp.WSub("media/dunit/"), root,
                                           m_temp.WSub("media"), selected, m_models);
    }

    // Declared first, so the folder exists before the models are read from it and is the last
    // member to be destroyed.
    testsupport::TempFolder m_temp;
    boost::shared_ptr<InstallModelManager> m_models = boost::make_shared<InstallModelManager>();
    boost::shared_ptr<InstallModel::IProduct> m_product;
};

TEST_F(TargetStateTest, EachBranchReshapesTheCurrentState)
{
    ASSERT_TRUE(m_product);
    const std::set<std::wstring> installedFeatures{L"app", L"core", L"docs"};
    const auto de = boost::make_shared<Texts>(Texts{L"de"});
    struct Row
    {
        const char* name;
        // Current state and selection are functions, so each row builds its own objects inside the
        // loop. A SetInstallingState in one row cannot reach another, and log lines written while
        // building them fall under the row's capture.
        std::function<boost::shared_ptr<IInstallState>()> current;
        std::function<boost::shared_ptr<FeatureInfo>()> selection;
        // Null means that no list was given, which differs from a list that matches no pack: on
        // install, {DE} still leaves both packs as disabled entries, while null leaves them out
        // altogether.
        boost::shared_ptr<Texts> selected;
        std::wstring expected;
    } rows[] = {
        {"install with default states", [] { return boost::make_shared<FakeInstallState>(); },
         [&] { return Selection({}); }, de,
         L"enabled app-4.0-core-nu[Core,Docs] app-4.0-de-nu[Msgs.de]; disabled app-4.0-fr-nu"},
        {"install, a selected locale compared exactly", [] { return boost::make_shared<FakeInstallState>(); },
         [&] { return Selection({}); }, boost::make_shared<Texts>(Texts{L"DE"}),
         L"enabled app-4.0-core-nu[Core,Docs]; disabled app-4.0-de-nu app-4.0-fr-nu"},
        {"install without a selected list", [] { return boost::make_shared<FakeInstallState>(); },
         [&] { return Selection({}); }, nullptr, L"enabled app-4.0-core-nu[Core,Docs]; disabled"},
        // Prerequisites failed: the root reads NoChange, yet the product is not installed.
        {"install when the root's prerequisites failed",
         [] { return boost::make_shared<FakeInstallState>(); },
         [&] {
             // Only the root is failed; the three children are tied to it by SetParent. The
             // product entry is still expected as enabled, but with an empty instance list.
             const auto prereqs = boost::make_shared<testsupport::FakeFeaturePrereqs>();
             prereqs->Fail(L"app")
                 .SetParent(L"core", L"app")
                 .SetParent(L"docs", L"app")
                 .SetParent(L"extra", L"app");
             return Selection({}, prereqs);
         },
         nullptr, L"enabled app-4.0-core-nu[]; disabled"},
        {"uninstall removes the packs too", [&] { return Installed(L"2", {L"Core"}); },
         [&] {
             // The state is set on the root alone. The row also selects de, and the pack is still
             // expected to go, so a selected locale does not hold a pack back from an uninstall.
             const auto root = Selection(installedFeatures);
             root->SetInstallingState(InstallingState::Uninstall);
             return root;
         },
         de, L"enabled; disabled"},
        {"upgrade: removed and added again",
         [&] {
             // Before the upgrade de is enabled and fr disabled. The list {fr} alone decides
             // afterwards, so the two packs trade places.
             return Installed(L"1", {L"Core", L"Docs"});
         },
         [&] { return Selection(installedFeatures); }, boost::make_shared<Texts>(Texts{L"fr"}),
         L"enabled app-4.0-core-nu[Core,Docs] app-4.0-fr-nu[Msgs.fr]; disabled app-4.0-de-nu"},
        {"upgrade without a selected list",
         [&] {
             // On an upgrade a null list drops both pack entries, even de, which was enabled. The
             // last row gives the same null list at an equal revision, and there both packs keep
             // their state.
             return Installed(L"1", {L"Core", L"Docs"});
         },
         [&] { return Selection(installedFeatures); }, nullptr,
         L"enabled app-4.0-core-nu[Core,Docs]; disabled"},
        {"maintenance adding a feature",
         [&] {
             return Installed(L"2", {L"Core", L"Docs"});
         },
         [&] {
             const auto root = Selection(installedFeatures);
             FindFeatureById(root, L"extra")->SetInstallingState(InstallingState::Install);
             return root;
         },
         de, L"enabled app-4.0-core-nu[Core,Docs,Extra] app-4.0-de-nu[Msgs.de]; disabled app-4.0-fr-nu"},
        {"maintenance at a higher revision", [&] { return Installed(L"3", {L"Core"}); },
         [&] {
             // Revision 3 is above the media's 2, and the installed entry is expected to stay with
             // Core. The text names no revision, so the row checks just the entries and their
             // instances.
             return Selection({L"app", L"core"});
         },
         de, L"enabled app-4.0-core-nu[Core] app-4.0-de-nu[Msgs.de]; disabled app-4.0-fr-nu"},
        {"maintenance switching packs",
         [&] {
             return Installed(L"2", {L"Core", L"Docs"});
         },
         [&] { return Selection(installedFeatures); }, boost::make_shared<Texts>(Texts{L"fr"}),
         L"enabled app-4.0-core-nu[Core,Docs] app-4.0-fr-nu[Msgs.fr]; disabled app-4.0-de-nu"},
        {"maintenance without a selected list",
         [&] {
             return Installed(L"2", {L"Core", L"Docs"});
         },
         [&] { return Selection(installedFeatures); }, nullptr,
         L"enabled app-4.0-core-nu[Core,Docs] app-4.0-de-nu[Msgs.de]; disabled app-4.0-fr-nu"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture log;
        const auto target = Target(row.current(), row.selection(), row.selected);
        // The assertion ends the whole test on a null target, because the next line dereferences
        // it. The expectations below let the remaining rows run.
        ASSERT_TRUE(target);
        EXPECT_EQ(row.expected, testsupport::DescribeEntries(*target));
        EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    }
}

TEST_F(TargetStateTest, RepairKeepsTheVeryStateObject)
{
    const boost::shared_ptr<IInstallState> current = Installed(L"2", {L"Core"});
    const auto root = Selection({L"app", L"core"});
    root->SetInstallingState(InstallingState::Repair);
    // Compares addresses, so a new state with equal contents would fail. The list {fr} would
    // switch the packs under maintenance; under repair it must have no effect.
    EXPECT_EQ(current.get(), Target(current, root, boost::make_shared<Texts>(Texts{L"fr"})).get());
}

TEST_F(TargetStateTest, LogsEachLanguagePackLeftDisabledOrSkipped)
{
    // ko comes without a root feature: nothing to select, so it is left out.
    m_temp.WriteFile("media/langs/ko/dunit/app-4.0-ko-nu/product.seed.xml",
                     testsupport::ProductSeedXml("app-4.0-ko-nu", "2", ""));
    const auto installed = Selection({L"app", L"core", L"docs"});
    struct Row
    {
        const char* name;
        boost::shared_ptr<IInstallState> current;
        boost::shared_ptr<FeatureInfo> selection;
        Texts selected;
        // A pack skipped for lack of a root feature gets no entry at all, unlike fr, which is
        // merely unselected and appears as disabled. In the maintenance row fr stands before de
        // because it was disabled already and de joins it.
        std::wstring expected;
        Texts info;
        // The order counts. The maintenance row selects ja before FR, yet the warning about FR is
        // expected first, so warnings do not follow the order of the list.
        Texts warnings;
    } rows[] = {
        {"install",
         boost::make_shared<FakeInstallState>(),
         Selection({}),
         {L"ko", L"de"},
         L"enabled app-4.0-core-nu[Core,Docs] app-4.0-de-nu[Msgs.de]; disabled app-4.0-fr-nu",
         {L"Skipping lang pack product locale: fr while building target install state"},
         {L"Skipping lang pack product locale: ko while building target install state: its product model "
          L"app-4.0-ko-nu,2 has no root feature"}},
        // "ja" has no install entry; "FR" is not the pack whose locale is "fr". The packs
        // to disable are still disabled.
        {"maintenance",
         Installed(L"2", {L"Core", L"Docs"}),
         installed,
         {L"ja", L"FR"},
         L"enabled app-4.0-core-nu[Core,Docs]; disabled app-4.0-fr-nu app-4.0-de-nu",
         {},
         {L"Skipping selected lang pack locale: FR while building target install state: no disabled install "
          L"entry of it",
          L"Skipping selected lang pack locale: ja while building target install state: no disabled install "
          L"entry of it"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture log;
        const auto target = Target(row.current, row.selection, boost::make_shared<Texts>(row.selected));
        EXPECT_EQ(row.expected, testsupport::DescribeEntries(*target));
        Texts info;
        for (const std::wstring& line : log.Lines(InstallLog::InfoLevel))
        {
            // Info lines on other subjects are left out here, whereas the warnings below are
            // compared unfiltered: a warning about anything else fails the row.
            if (line.find(L"lang pack") != std::wstring::npos)
                info.push_back(line);
        }
        EXPECT_EQ(row.info, info);
        EXPECT_EQ(row.warnings, log.Lines(InstallLog::WarnLevel));
    }
}

TEST_F(TargetStateTest, FullTargetStateInstallsEveryFeatureAndEveryLanguagePack)
{
    const std::wstring media = m_temp.WSub("media");
    // No selection is passed, and extra is expected although it is not installed by default. The
    // last argument decides about the packs; with false they are missing from both lists rather
    // than disabled.
    const auto fresh = CalculateFullTargetInstallState(m_product, boost::make_shared<FakeInstallState>(),
                                                       media, m_models, true);
    EXPECT_EQ(
        L"enabled app-4.0-core-nu[Core,Docs,Extra] app-4.0-de-nu[Msgs.de] app-4.0-fr-nu[Msgs.fr]; disabled",
        testsupport::DescribeEntries(*fresh));
    const auto freshWithoutPacks = CalculateFullTargetInstallState(
        m_product, boost::make_shared<FakeInstallState>(), media, m_models, false);
    EXPECT_EQ(L"enabled app-4.0-core-nu[Core,Docs,Extra]; disabled",
              testsupport::DescribeEntries(*freshWithoutPacks));

    // Installed: the entry keeps its place and gains the missing features; the disabled
    // pack is enabled.
    const auto installed =
        CalculateFullTargetInstallState(m_product, Installed(L"2", {L"Core"}), media, m_models, true);
    // The same text as for the fresh state, so the result here does not depend on what was
    // installed before.
    EXPECT_EQ(
        L"enabled app-4.0-core-nu[Core,Docs,Extra] app-4.0-de-nu[Msgs.de] app-4.0-fr-nu[Msgs.fr]; disabled",
        testsupport::DescribeEntries(*installed));
}

TEST_F(TargetStateTest, UnhandledInstallingStatesAreFatal)
{
    const auto root = Selection({});
    root->SetInstallingState(InstallingState::Patch);
    // Makes sure that the root really reports Patch. Otherwise the assertion expected next could
    // be missed or met for another reason.
    ASSERT_EQ(InstallingState::Patch, root->GetInstallingState(true));
    EXPECT_VELMORA_ASSERT_MSG(Target(boost::make_shared<FakeInstallState>(), root, nullptr), "false",
                              "Unhandled InstallingState.");
}
} // namespace
} // namespace velmora_test_target_install_state_calculator
