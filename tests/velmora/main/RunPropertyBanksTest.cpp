// The property banks of a run: the main bank from the response file and the command
// line, the install root's fix-up, the engine-wide values, the live view of the run's
// bank and the chain of special banks.
#include "velmora/main/RunPropertyBanks.h"

#include "model/DUMapIndex.h"
#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/Property.h"
#include "properties/PropertyResolver.h"
#include "properties/SpecialProperties.h"
#include "setuplib/Registry.h"
#include "setuplib/StringConversion.h"
#include "support/model/FakeModelManager.h"
#include "support/model/ModelBuilder.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/FakeSystemFacts.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "support/properties/PropertyFixtures.h"
#include "velmora/main/CommandLineOptionUtil.h"
#include "velmora/main/InstallDataPropertyBankView.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/SqliteManifest.h"
#include "velmora/sequencing/SequenceExecutorUtil.h"
#include "velmora/states/EmptyInstallState.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
using propertyfixtures::FakeAttributeProvider;
using propertyfixtures::FakePropertyResolver;
using propertyfixtures::MakeBank;

// The full id that the fixture's resolver gives for "installdir". The FixUpRootFolder tests store
// their values under it directly, because that function gets only a bank and no resolver to place
// a short id.
const std::wstring InstallDirId = L"setup.core.prime-4.0-core$InstallDir";

/// A run context whose resolver places "foo" at the DU "dux", "mode" and "secret" at the
/// product and "installdir" at the setup core DU; "secret" is hidden.
class FrameworkBank : public testing::Test
{
  protected:
    FrameworkBank()
    {
        const auto resolver = boost::make_shared<FakePropertyResolver>();
        resolver->Declare(L"$$product", L"foo", L"dux-4.0-core$foo")
            .Declare(L"$$product", L"mode", L"_$mode")
            .Declare(L"$$product", L"secret", L"_$secret")
            .Declare(L"$$product", L"installdir", InstallDirId);
        installData->SetPropertyResolver(resolver);
        const auto attributes = boost::make_shared<FakeAttributeProvider>();
        attributes->Declare(L"_$mode", false).Declare(L"_$secret", true).Declare(L"dux-4.0-core$foo", false);
        installData->SetPropertyAttributeProvider(attributes);
    }

    void Build(const boost::shared_ptr<IPropertyProvider>& commandLine,
               const boost::shared_ptr<IPropertyProvider>& responseFile, bool firstBuild)
    {
        BuildFrameworkPropertyBank(commandLine, responseFile, defaults, installData, firstBuild, true);
    }

    std::wstring Value(const std::wstring& id)
    {
        return installData->GetPropBank()->getValue(id);
    }

    boost::shared_ptr<InstallData> installData =
        boost::make_shared<InstallData>(L"/engine/", L"/media/", nullptr);
    boost::shared_ptr<BasicPropertyBank> defaults = MakeBank({{L"_$fromdefaults", L"d"}});
};

TEST_F(FrameworkBank, PlacesIdsAtTheirDeclarationAndTakesUndeclaredOnesOnlyLater)
{
    // "foo" is declared, so its value moves to dux-4.0-core$foo and the bare id reads as empty.
    // "loose" has no declaration and the first build drops it; an id missing from the bank also
    // reads as an empty string.
    Build(MakeBank({{L"foo", L"1"}, {L"loose", L"2"}}), nullptr, true);

    EXPECT_EQ(L"1", Value(L"dux-4.0-core$foo"));
    EXPECT_EQ(L"", Value(L"foo"));
    EXPECT_EQ(L"", Value(L"loose"));
    EXPECT_EQ(L"d", Value(L"_$fromdefaults"));

    // What the run wrote since stays on top and keeps taking writes; the second build
    // adds what the first dropped beneath it.
    installData->GetPropBank()->setValue(L"dux-4.0-core$foo", L"written");
    // The same command line comes in again, with firstBuild false. Its "1" for foo lands below
    // "written" and stays unseen, while "loose" is now taken under its bare id.
    Build(MakeBank({{L"foo", L"1"}, {L"loose", L"2"}}), nullptr, false);

    EXPECT_EQ(L"written", Value(L"dux-4.0-core$foo"));
    EXPECT_EQ(L"2", Value(L"loose"));
    installData->GetPropBank()->setValue(L"loose", L"3");
    EXPECT_EQ(L"3", Value(L"loose"));
}

TEST_F(FrameworkBank, CommandLineBeatsResponseFileAndEngineIdsNeverLand)
{
    testsupport::LogCapture log;
    // "MODE" and "mode" both resolve to _$mode, as letter case doesn't count, so two values
    // compete for one id and the command line's wins. "foo" comes from the response file alone and
    // is kept.
    Build(MakeBank({{L"MODE", L"from command line"}, {L"$ui.binary.dir", L"/evil/"}}),
          MakeBank({{L"mode", L"from response file"}, {L"foo", L"r"}, {L"$isSilent", L"false"}}), true);

    EXPECT_EQ(L"from command line", Value(L"_$mode"));
    EXPECT_EQ(L"r", Value(L"dux-4.0-core$foo"));
    // Walks the whole id list instead of asking for the two refused ids, so an engine id that
    // landed under another spelling would fail too. Placed ids such as "_$mode" have the "$"
    // further in and pass.
    const boost::shared_ptr<std::vector<std::wstring>> ids = installData->GetPropBank()->getPropertyIds();
    for (const std::wstring& id : *ids)
        EXPECT_NE(L'$', id[0]) << ToUtf8String(id);
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                             L"Ignored the property \"$ui.binary.dir\" of the command "
                             L"line: ids beginning with \"$\" belong to the engine."))
        << log.Dump();
    // The response file's bank was given "$isSilent", but a bank hands out its ids in lower case,
    // so the message shows "$issilent".
    EXPECT_TRUE(
        log.Contains(InstallLog::ErrorLevel, L"Ignored the property \"$issilent\" of the response file"))
        << log.Dump();
    EXPECT_FALSE(log.Contains(L"/evil/"));
}

TEST_F(FrameworkBank, DumpsTheMergedBankAndTheDefaultsWithHiddenValuesMasked)
{
    testsupport::LogCapture log;
    Build(MakeBank({{L"secret", L"hunter2"}, {L"mode", L"shown"}}), nullptr, true);

    const std::vector<std::wstring> lines = log.Lines(InstallLog::DebugLevel);
    // Gives the index of the first debug line that holds the text, or -1 if none does. Comparing
    // two indexes therefore checks the order in which the lines were logged.
    const auto at = [&lines](const std::wstring& text) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::wstring::npos)
                return static_cast<int>(i);
        return -1;
    };
    const int merged = at(L"Contents of the framework property bank after merging command line and response "
                          L"file properties:");
    const int defaultsAt = at(L"Default properties:");
    // This has to stop the test: with merged at -1 the comparisons below would hold for texts that
    // were logged before the heading or under no heading at all.
    ASSERT_LE(0, merged) << log.Dump();
    EXPECT_LT(merged, defaultsAt);
    EXPECT_LT(merged, at(L"shown"));
    EXPECT_LT(defaultsAt, at(L"_$fromdefaults"));
    // Searches all levels, not just the debug lines, for the hidden value. The stars checked next
    // show that the entry was dumped and masked, not left out.
    EXPECT_FALSE(log.Contains(L"hunter2")) << log.Dump();
    EXPECT_LE(0, at(L"********"));
}

TEST_F(FrameworkBank, TheFirstBuildFixesUpTheInstallRoot)
{
    // The short id is placed at InstallDirId and its value is cleaned. Cut at "/", it has the
    // pieces "opt" and "Suite " besides empty and blank ones; trimmed and joined they give
    // /opt/Suite/.
    Build(MakeBank({{L"installdir", L"/opt//Suite / "}}), nullptr, true);
    EXPECT_EQ(L"/opt/Suite/", Value(InstallDirId));
}

// ---- FixUpRootFolder.

TEST(FixUpRootFolder, CleansAnAbsoluteRootAndRefusesAnyOther)
{
    struct Case
    {
        const char* name;
        const wchar_t* value; ///< null: the property is absent
        bool ok;
        std::wstring expected; ///< the value afterwards
        const wchar_t* line;
    };
    // A root must start with "/" once outer blanks are gone, and must have at least one piece that
    // isn't blank. " / opt /  my suite  / " becomes /opt/my suite/: each piece is trimmed, while
    // the blank inside a name stays. A refused value is left as it was, so its expected text
    // equals the input.
    const Case cases[] = {
        {"absent", nullptr, true, L"", L"Install Dir not defined -- not fixing it up."},
        {"clean", L"/opt/suite", true, L"/opt/suite/", L"Expanded Install Dir is: /opt/suite"},
        {"trailing separator kept single", L"/opt/suite/", true, L"/opt/suite/", nullptr},
        {"doubled separators", L"//opt///suite//", true, L"/opt/suite/", nullptr},
        // A backslash is part of a Linux file name: no separator, and ".." between two of them no
        // way out of the parent.
        {"backslashes in a name", L"/in/x\\..\\..\\y", true, L"/in/x\\..\\..\\y/", nullptr},
        {"backslashes alone", L"\\opt\\suite", false, L"\\opt\\suite",
         L"Install Dir cannot be properly expanded: \\opt\\suite"},
        {"blanks around pieces", L" / opt /  my suite  / ", true, L"/opt/my suite/", nullptr},
        {"separators only", L"///", false, L"///", L"Install Dir cannot be properly expanded: ///"},
        {"separators and blanks", L" / / ", false, L" / / ", L"Install Dir cannot be properly expanded: "},
        {"empty", L"", false, L"", L"Install Dir cannot be properly expanded: "},
        {"relative", L"opt/suite", false, L"opt/suite",
         L"Install Dir cannot be properly expanded: opt/suite"},
        {"relative with dots", L"./suite", false, L"./suite", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto bank = boost::make_shared<BasicPropertyBank>();
        // Keeps "absent" apart from "empty": without the id the fix-up has nothing to do and
        // succeeds, whereas a stored empty string is refused.
        if (c.value)
            bank->setValue(InstallDirId, c.value);
        testsupport::LogCapture log;

        // The flag says the product is true 64-bit, so no row is moved to another program files
        // folder and only the cleaning shows.
        EXPECT_EQ(c.ok, FixUpRootFolder(bank, true));

        EXPECT_EQ(c.expected, bank->getValue(InstallDirId));
        if (c.line)
        {
            EXPECT_TRUE(log.Contains(c.line)) << log.Dump();
        }
        EXPECT_EQ(c.ok ? 0u : 1u, log.Lines(InstallLog::ErrorLevel).size()) << log.Dump();
    }
}

TEST(FixUpRootFolder, MovesARootBelowTheProgramFilesFolderForAProductNotTrue64Bit)
{
    testsupport::TempFolder temp;
    std::wstring error;
    // The move needs both folders: a root below the first is carried over to the second. The
    // checks are fatal, because with a value missing the rows would fail for a reason unrelated to
    // the function.
    ASSERT_TRUE(WriteValueToRegistry(HKEY_LOCAL_MACHINE, WindowsVersionRegistryKey, ProgramFilesDirValueName,
                                     L"/opt/programs", error));
    ASSERT_TRUE(WriteValueToRegistry(HKEY_LOCAL_MACHINE, WindowsVersionRegistryKey,
                                     ProgramFilesDirX86ValueName, L"/opt/programs32", error));
    struct Case
    {
        std::wstring value;
        bool true64;
        std::wstring expected;
    };
    // The first root has its doubled separator cleaned and /opt/programs replaced, which gives
    // /opt/programs32/Suite/. The same folder stays put when the product is true 64-bit.
    // /opt/programsX shares the leading text but is another folder, so the match must end at a
    // separator.
    const Case cases[] = {
        {L"/opt/programs//Suite", false, L"/opt/programs32/Suite/"},
        {L"/opt/programs/Suite", true, L"/opt/programs/Suite/"},
        {L"/opt/programsX/Suite", false, L"/opt/programsX/Suite/"},
        {L"/srv/Suite", false, L"/srv/Suite/"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ToUtf8String(c.value));
        SCOPED_TRACE(c.true64);
        const auto bank = MakeBank({{InstallDirId, c.value}});
        EXPECT_TRUE(FixUpRootFolder(bank, c.true64));
        EXPECT_EQ(c.expected, bank->getValue(InstallDirId));
    }
}

// ---- LoadCachedProperties.

/// An install root whose current manifest keeps properties of the DUs "dux" (of the
/// product's instance), "patched" (of a patch instance only) and "other" (of no instance).
class CachedProperties : public testing::Test
{
  protected:
    CachedProperties()
    {
        // SQLite creates a database file but not the folders above it, so InstallData has to exist
        // before the manifest is opened with OpenOrCreate.
        std::filesystem::create_directories(temp.Sub("root/InstallData"));
        {
            // The block ends the life of this pointer before CloseInstallManifests runs. The
            // fixture then opens the file afresh, so the tests read what was stored and not what a
            // still open object remembers.
            const boost::shared_ptr<IManifestDB> current = SqliteManifest::GetSqliteManifest(
                root + L"InstallData/InstallManifest.sqlite", SqliteManifest::OpenOrCreate, L"suite-iv");
            current->AddDUProperty(ManifestDUProperty{L"dux-1.0-core", L"Dir", L"/opt/dux"});
            current->AddDUProperty(ManifestDUProperty{L"patched-1.0-core", L"Dir", L"/opt/patched"});
            current->AddDUProperty(ManifestDUProperty{L"other-1.0-core", L"Dir", L"/opt/other"});
        }
        CloseInstallManifests(root);
        bool existed = false;
        manifest = OpenInstallManifest(root, installData, models, L"suite-iv", existed, false);
    }

    // The pointer goes first and then the root's manifests are closed. The members, temp among
    // them, are destroyed only after this body, so the closing comes before the folder object
    // goes.
    ~CachedProperties() override
    {
        manifest.reset();
        CloseInstallManifests(root);
    }

    testsupport::TempFolder temp;
    const std::wstring root = temp.WSub("root/");
    boost::shared_ptr<InstallData> installData =
        boost::make_shared<InstallData>(L"/engine/", L"/media/", nullptr);
    boost::shared_ptr<testsupport::FakeModelManager> models =
        boost::make_shared<testsupport::FakeModelManager>();
    boost::shared_ptr<InstallManifest> manifest;
    // All three DUs are in the index, so what keeps "patched" and "other" out of the result is the
    // product's instances and not a failed lookup.
    boost::shared_ptr<InstallModel::DUMapIndex> index =
        testsupport::MakeDUIndex({testsupport::DUBuilder(L"dux-1.0-core-nu,1").Build(),
                                  testsupport::DUBuilder(L"patched-1.0-core-nu,1").Build(),
                                  testsupport::DUBuilder(L"other-1.0-core-nu,1").Build()});
};

TEST_F(CachedProperties, LoadsTheCachedPropertiesOfTheProductInstancesDUs)
{
    ASSERT_TRUE(manifest);
    using testsupport::FeatureBuilder;
    using testsupport::InstanceBuilder;
    // The "core" feature refers to dux by a plain instance and "fix" to patched by a patch
    // instance; nothing refers to other. Of the three stored directories only /opt/dux may come
    // back.
    const auto product = testsupport::ProductBuilder(L"app-1.0-core-nu,1")
                             .Root(FeatureBuilder(L"app").Children(
                                 {FeatureBuilder(L"core").WithInstance(
                                      InstanceBuilder(L"core").DURef(L"dux-1.0-core", {L"nu"})),
                                  FeatureBuilder(L"fix").WithInstance(
                                      InstanceBuilder(L"fix").DURef(L"patched-1.0-core", {L"nu"}).Patch())}))
                             .Build();

    const boost::shared_ptr<IPropertyProvider> cached = LoadCachedProperties(manifest, product, index);

    // Compares the complete list, so a property of a second DU would fail as well. Ids are listed
    // in lower case, while the read below finds the value with "Dir" too.
    EXPECT_EQ((std::vector<std::wstring>{L"dux-1.0-core$dir"}), *cached->getPropertyIds());
    EXPECT_EQ(L"/opt/dux", cached->getValue(L"dux-1.0-core$Dir"));
}

TEST_F(CachedProperties, AProductWithoutInstanceDUsGetsAnEmptyBank)
{
    ASSERT_TRUE(manifest);
    testsupport::LogCapture log;
    // The product is built without features, hence there is no DU whose properties could be
    // loaded. The caller still gets a bank and not null, and the log has a warning.
    const boost::shared_ptr<IPropertyProvider> cached =
        LoadCachedProperties(manifest, testsupport::ProductBuilder(L"app-1.0-core-nu,1").Build(), index);

    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->getPropertyIds()->empty());
    EXPECT_TRUE(log.Contains(InstallLog::WarnLevel, L"No properties loaded from cache...")) << log.Dump();
}

// ---- The engine-wide values and the live view.

TEST(RunPropertyBanks, EngineSpecialPropertiesTellTheRunAsItIsNow)
{
    const auto installData = boost::make_shared<InstallData>(L"/engine/", L"/media/", nullptr);
    installData->SetLogsFolder(L"/tmp/logs/");
    CommandLineOptions options(boost::make_shared<BasicPropertyBank>());

    const EngineSpecialProperties plain = GetEngineSpecialProperties(installData, options, false);
    EXPECT_EQ(L"false", plain.isSilent);
    EXPECT_EQ(L"/engine/", plain.engineFolder);
    EXPECT_EQ(L"/tmp/logs/", plain.logsFolder);
    EXPECT_EQ(L"false", plain.debug);

    options.SetOption(OptionValue{GetOptionTable()[SILENT], {}});
    installData->SetLogsFolder(L"/root/logs/");
    const EngineSpecialProperties silent = GetEngineSpecialProperties(installData, options, true);
    EXPECT_EQ(L"true", silent.isSilent);
    EXPECT_EQ(L"/root/logs/", silent.logsFolder);
    EXPECT_EQ(L"true", silent.debug);
}

TEST(InstallDataPropertyBankView, ReadsAndWritesTheBanksInstallDataHoldsAtTheCall)
{
    const auto installData = boost::make_shared<InstallData>(L"/engine/", L"/media/", nullptr);
    const InstallDataPropertyBankView plain(installData, false);
    // Created before installData gets the banks below, so a view that took hold of a bank at
    // construction would miss their values.
    const auto view = boost::make_shared<InstallDataPropertyBankView>(installData, false);
    const auto special = boost::make_shared<InstallDataPropertyBankView>(installData, true);

    const auto later = MakeBank({{L"_$a", L"later"}});
    installData->SetPropBank(later);
    installData->SetSpecialPropBank(MakeBank({{L"$special", L"s"}}));
    EXPECT_EQ(L"later", view->getValue(L"_$a"));
    // Without the flag the view covers the main bank alone; with it, as the next checks show, ids
    // of the special and of the main bank are both found.
    EXPECT_EQ(L"", view->getValue(L"$special"));
    EXPECT_EQ(L"s", special->getValue(L"$special"));
    EXPECT_EQ(L"later", special->getProperty(L"_$a")->GetValue());

    // The write goes through to the very bank object that was handed to SetPropBank, so "later"
    // itself shows it.
    view->setValue(L"_$b", L"written");
    EXPECT_EQ(L"written", later->getValue(L"_$b"));
    const boost::shared_ptr<std::vector<std::wstring>> ids = view->getPropertyIds();
    EXPECT_EQ((std::vector<std::wstring>{L"_$a", L"_$b"}), *ids);
}

// ---- The chain of special banks.

/// A product "app" on the media, read by the model manager: feature "extras" needs
/// TOOLS to be "present", and the product needs the run to be a maintenance run.
class InstallDataBanks : public testing::Test
{
  protected:
    InstallDataBanks()
    {
        // The file's folder has to agree with productFolder, from which the model is read. The
        // condition on $InstallMode is met by the Maintenance mode that Build passes; the one on
        // TOOLS depends on the main bank, since TOOLS is a declared property.
        temp.WriteFile("media/dunit/app-1.0-core-nu/product.seed.xml",
                       R"(<?xml version="1.0" encoding="utf-8"?>
<productSeed>
  <product id="app-1.0-core-nu" type="core" revision="1" productType="product" defaultObjectModel="nu"
           productShortName="App" installiverseId="app" schemaVersion="4" minimumVelmoraVersion="4.0">
    <feature id="app">
      <feature id="core"/>
      <feature id="extras" defaultState="notInstalled">
        <prerequisite id="Tools" type="error"><condition property="TOOLS" value="present"/></prerequisite>
      </feature>
    </feature>
  </product>
  <prerequisite id="Mode" type="error"><condition property="$InstallMode" value="maintenance"/></prerequisite>
  <properties>
    <propertyDeclaration id="TOOLS"/>
  </properties>
  <productSequence/>
  <productSequence/>
  <productSequence/>
</productSeed>
)");
        // A null product ends the constructor early, as all that follows needs it. Each test of
        // this fixture therefore begins with a fatal check of the product.
        product = models->GetProductModelForFolder(productFolder);
        if (!product)
            return;
        installData->SetLogsFolder(temp.WSub("logs/"));
        installData->SetPropertyResolver(boost::make_shared<PropertyResolver>(product, duIndex));
        // The tree has to be made first: Refresh gives it to the provider, and Build later
        // receives that provider together with the same root.
        rootFeature =
            CreateRootFeatureInfo(product->getRootFeature(), boost::make_shared<std::set<std::wstring>>(),
                                  featureInfoProvider, true, false);
        featureInfoProvider->Refresh(rootFeature);
    }

    // Also runs after the test that has already released the banks and reset both pointers, so the
    // call below must cope with null arguments.
    ~InstallDataBanks() override
    {
        // The banks and the run share ownership both ways; the driver's run state breaks
        // the cycles when it goes, a test does it here.
        ReleaseInstallDataBanks(installData, featureInfoProvider);
    }

    void Build(bool beforeTransaction, int outcome)
    {
        BuildInstallDataBanks(installData, product, InstallMode::Maintenance, outcome,
                              EngineSpecialProperties(L"true", L"/engine/", temp.WSub("logs/"), L"false"),
                              EmptyInstallState::GetEmptyProcessedInstallState(), nullptr, duIndex,
                              rootFeature, featureInfoProvider, temp.WSub("media/dunit/"), models,
                              CreateActionDeclarationProvider(nullptr), false, beforeTransaction, false);
    }

    std::wstring Special(const std::wstring& id)
    {
        return installData->GetPropBankWithSpecialProperties()->getValue(id);
    }

    testsupport::TempFolder temp;
    testsupport::ScopedSystemFacts facts;
    const std::wstring productFolder = temp.WSub("media/dunit/app-1.0-core-nu/");
    boost::shared_ptr<InstallModelManager> models = boost::make_shared<InstallModelManager>();
    boost::shared_ptr<InstallModel::IProduct> product;
    boost::shared_ptr<InstallModel::DUMapIndex> duIndex = boost::make_shared<InstallModel::DUMapIndex>();
    boost::shared_ptr<InstallData> installData =
        boost::make_shared<InstallData>(temp.WSub("engine/"), temp.WSub("media/"), nullptr);
    boost::shared_ptr<FeatureInfoFromEngineProvider> featureInfoProvider =
        boost::make_shared<FeatureInfoFromEngineProvider>();
    boost::shared_ptr<IFeatureInfo> rootFeature;
};

TEST_F(InstallDataBanks, EachSpecialBankOfTheChainAnswersThroughTheRun)
{
    ASSERT_TRUE(product);
    facts.Fake().environment[L"VELMORA_CHAIN"] = L"env value";
    Build(true, 0);

    // The product special bank, the product-info bank, the environment and the
    // prerequisites, which see the engine's own values.
    EXPECT_EQ(L"App", Special(L"$product.shortname"));
    EXPECT_EQ(L"maintenance", Special(L"$InstallMode"));
    EXPECT_EQ(product->getId().Text(), Special(L"$product.id"));
    EXPECT_EQ(L"env value", Special(L"$env$velmora_chain"));
    // The seed's id "Mode" shows up in lower case, both in the list and inside the id of its
    // result. The check passes because $InstallMode, answered by another bank of the chain, is
    // "maintenance".
    EXPECT_EQ(L"mode", Special(L"$product$prereqids"));
    EXPECT_EQ(L"true", Special(L"$product$prereq$mode$passed"));
    EXPECT_EQ(L"true", Special(L"$isSilent"));
}

TEST_F(InstallDataBanks, ReleasingTheBanksLetsTheRunContextAndTheFeatureTreeGo)
{
    ASSERT_TRUE(product);
    Build(true, 0);
    // Weak pointers watch the objects without owning them. They are taken after Build, when the
    // banks and the run already refer to each other, so a cycle left in place would keep them from
    // expiring.
    const boost::weak_ptr<InstallData> run = installData;
    const boost::weak_ptr<FeatureInfoFromEngineProvider> provider = featureInfoProvider;
    const boost::weak_ptr<IFeatureInfo> tree = rootFeature;

    // As the driver's run state does when it goes: break the cycles, then let go.
    ReleaseInstallDataBanks(installData, featureInfoProvider);
    installData.reset();
    featureInfoProvider.reset();
    rootFeature.reset();
    EXPECT_TRUE(run.expired());
    EXPECT_TRUE(provider.expired());
    EXPECT_TRUE(tree.expired());
}

TEST_F(InstallDataBanks, PrerequisitesReadTheRunBankInstallDataHoldsWhenAsked)
{
    ASSERT_TRUE(product);
    Build(true, 0);

    // A main bank set after the build is the one the checks read.
    installData->SetPropBank(MakeBank({{L"_$TOOLS", L"present"}}));
    EXPECT_TRUE(featureInfoProvider->FeaturePrereqsPassed(L"extras", false));
    // Only the bank is exchanged, with no new Build or Refresh, so the answer can't come from a
    // result kept from the call before.
    installData->SetPropBank(MakeBank({{L"_$TOOLS", L"absent"}}));
    EXPECT_FALSE(featureInfoProvider->FeaturePrereqsPassed(L"extras", false));
}

TEST_F(InstallDataBanks, TheOutcomeOfATransactionMarksTheRunCanceled)
{
    ASSERT_TRUE(product);
    struct Case
    {
        bool beforeTransaction;
        int outcome;
        const wchar_t* canceled;
    };
    // Before the transaction and after a failed one, the product DU stays the media's.
    for (const Case& c : {Case{true, 0, L"false"}, Case{true, 2, L"true"}, Case{false, 1, L"true"}})
    {
        SCOPED_TRACE(c.outcome);
        // Each pass builds the chain again on the same run context, and the new chain must replace
        // the old one: the "false" of the first pass may not show in the second.
        Build(c.beforeTransaction, c.outcome);
        // Of the outcomes tried, 0 gives "false" while 1 and 2 give "true". 2 does so even with
        // beforeTransaction set, so the outcome decides and not that flag.
        EXPECT_EQ(c.canceled, Special(L"$wasCanceled"));
        EXPECT_EQ(productFolder, Special(L"$du.dir"));
    }
}
} // namespace
