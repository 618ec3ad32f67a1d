/*
 * Checks the product info special property bank against small products and states built in memory.
 * BankFixture wires up one whole run: a transaction gives the current and target states, a feature
 * tree holds the selection, and the bank reads both while a provider counts how often it is asked
 * for the target. Tests change the selection or the language packs, query ids, and compare the
 * answers with the logged errors and the count. GetDUAction is static and is tested straight from
 * lists, without a bank. The bank and the install data refer to each other, so the fixture has to
 * break that link when it ends.
 */
#include "velmora/sequencing/ProductInfoSpecialPropertyBank.h"

#include "DUSequencerFixtures.h"
#include "ProductSequenceFixtures.h"
#include "model/IProcessedInstallState.h"
#include "properties/BasicPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/Property.h"
#include "properties/PropertyResolver.h"
#include "setuplib/StringConversion.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "velmora/sequencing/DUDependencyCycleException.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"
#include "velmora/states/FeatureUtil.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace
{
using dusequencerfixtures::Du;
using dusequencerfixtures::MakeDelta;
using dusequencerfixtures::Side;
using dusequencerfixtures::Texts;
using dusequencerfixtures::Transaction;
using productsequencefixtures::ExpectAnswer;
using testsupport::DUBuilder;
using testsupport::FeatureBuilder;
using testsupport::InstanceBuilder;
using testsupport::LogCapture;
using testsupport::Seed;

// The two messages differ just in the spelling of the state's name. Whole log lines are compared
// below, so they can't be merged: the "$action" family logs MessageB, while the other families
// that need a current state log MessageA.
const wchar_t MessageA[] =
    L"Trying to query currentinstallstate-based special property in 1st or 3rd sequence.";
const wchar_t MessageB[] =
    L"Trying to query CurrentInstallState-based special property in 1st or 3rd sequence.";

/// Hands out one target state and counts how often it was asked for it.
class CountingTargetProvider final : public ITargetProcessedInstallStateProvider
{
  public:
    explicit CountingTargetProvider(const boost::shared_ptr<IProcessedInstallState>& target)
        : m_target(target)
    {
    }

    // Returns the same object at each call, so a recomputation by the bank can't show in the
    // target state itself. The tests have to read it from the counter.
    boost::shared_ptr<IProcessedInstallState> GetTargetProcessedInstallState() override
    {
        ++calls;
        return m_target;
    }

    int calls = 0;

  private:
    boost::shared_ptr<IProcessedInstallState> m_target;
};

/// DU a declares Target, which its install action's argument refers to, and Unused,
/// which nothing refers to.
DUBuilder DuA(const Texts& requires = {})
{
    // The install argument "[Target]/bin" is the one place where a declared property is used,
    // which is what separates Target from Unused in the "$isrequired" queries. The requires
    // parameter lets the cycle test make a depend on b.
    return Du(L"a,1", requires)
        .DeclaresProperty(L"Target")
        .DeclaresProperty(L"Unused")
        .DeclaresAction(L"copy", L"", L"")
        .Install({Seed::Action(L"copy").Arg(L"to", L"[Target]/bin")});
}

/// The product app-1.0-core-nu,1: root app with core (instance Core: a, b) and extras
/// (instance Extras: e; not installed by default); and the bank over it, the current
/// side of a transaction (none when not given) and a counting provider of its target.
struct BankFixture
{
    // With hasCurrent false the bank gets a null current state, which is not the same as an empty
    // one: Side() with the default flag still gives a state object that merely holds nothing.
    BankFixture(const Side& current, const Side& target, bool hasCurrent = true)
        : transaction(current, target),
          product(testsupport::ProductBuilder(L"app-1.0-core-nu,1")
                      .Root(FeatureBuilder(L"app").Children(
                          {FeatureBuilder(L"core").WithInstance(InstanceBuilder(L"Core")
                                                                    .DURef(L"a-1.0-core", {L"nu"})
                                                                    .DURef(L"b-1.0-core", {L"nu"})),
                           FeatureBuilder(L"extras").NotInstalledByDefault().WithInstance(
                               InstanceBuilder(L"Extras").DURef(L"e-1.0-core", {L"nu"}))}))
                      .Build()),
          currentState(hasCurrent ? transaction.Current() : boost::shared_ptr<IProcessedInstallState>()),
          targetState(transaction.Target()),
          provider(boost::make_shared<CountingTargetProvider>(targetState)),
          installData(boost::make_shared<InstallData>(L"/engine/", L"/media/", nullptr))
    {
        // Taken from the Side and not from currentState, so a fixture without a current state
        // still has app and core marked as installed in its feature tree. A side that lists DUs
        // but no product counts as not installed.
        const bool installed = !current.products.empty();
        root = CreateRootFeatureInfo(
            product->getRootFeature(),
            boost::make_shared<std::set<std::wstring>>(installed ? std::set<std::wstring>{L"app", L"core"}
                                                                 : std::set<std::wstring>{}),
            boost::make_shared<EnableAllFeatureInfoProvider>(), false, false);
        // The install data and the fixture share this bank, so a test that writes a value to
        // properties changes what the run sees at the next query.
        installData->SetPropBank(properties);
        installData->SetPropertyResolver(
            boost::make_shared<PropertyResolver>(product, targetState->GetDUIndex()));
        // This resolver works on the installed DUs, the one above on those of the target. Without
        // a current state it falls back to the target's index, since there is no other to take.
        installData->SetProductModelPropertyResolver(boost::make_shared<PropertyResolver>(
            product, (currentState ? currentState : targetState)->GetDUIndex()));
        // Just a and b get a required folder, which limits the "$dir-required" ids that the bank
        // lists. The install data must exist before this call and receives the bank after it,
        // because each needs the other.
        bank =
            CreateProductInfoSpecialPropertyBank(product, root,
                                                 {{ResolvedID(L"a-1.0-core-nu"), L"/media/dunit/a/"},
                                                  {ResolvedID(L"b-1.0-core-nu"), L"/media/dunit/b/"}},
                                                 currentState, provider, installData, transaction.Models());
        // As the driver chains it: "$debug" is read through the special banks.
        installData->SetSpecialPropBank(bank);
    }

    ~BankFixture()
    {
        // The bank and the run share ownership both ways; the driver keeps them for the
        // whole run, a test lets them go.
        installData->SetSpecialPropBank(boost::shared_ptr<IPropertyProvider>());
    }

    void Set(const std::wstring& featureId, InstallingState state)
    {
        // The bank was given this same tree, so the new state counts from the next query on, with
        // no need to build the bank again. The id must belong to a feature of the tree, as the
        // result is used directly.
        FindFeatureById(root, featureId)->SetInstallingState(state);
    }

    // Members are initialised in the order declared here, whatever the order in the constructor.
    // The states come from transaction, and provider takes targetState, so transaction has to stay
    // before the states and targetState before provider.
    Transaction transaction;
    boost::shared_ptr<InstallModel::IProduct> product;
    boost::shared_ptr<IProcessedInstallState> currentState;
    boost::shared_ptr<IProcessedInstallState> targetState;
    boost::shared_ptr<CountingTargetProvider> provider;
    boost::shared_ptr<BasicPropertyBank> properties = boost::make_shared<BasicPropertyBank>();
    boost::shared_ptr<InstallData> installData;
    boost::shared_ptr<FeatureInfo> root;
    boost::shared_ptr<IPropertyBank> bank;
};

/// app installed with core: a,1 and b,1; the target upgrades b and adds c.
const Side Installed{{DuA(), Du(L"b,1")}, {{L"app,1", {L"a", L"b"}}}};
// One delta serves three outcomes: a has revision 1 on both sides (nochange), b goes from 1 to 2
// (upgrade), and c is on the target side alone (install).
const Side Upgraded{{DuA(), Du(L"b,2"), Du(L"c,1")}, {{L"app,1", {L"a", L"b"}}}};

TEST(ProductInfoSpecialPropertyBank, DecidesTheDUActionFromTheFirstRevisionInEachList)
{
    // Each row asks about r; entries for s are there to be skipped. Replacing or removing r needs
    // its installed revision in the uninstall list: r,1 installed with r,2 to install and nothing
    // to uninstall is an error, as is uninstalling r,1 while r,2 is installed. Only when the lists
    // agree are revisions compared, so 2.1 replaced by 2 is a downgrade.
    const struct
    {
        const char* name;
        Texts installed;
        Texts install;
        Texts uninstall;
        const wchar_t* action;
    } cases[] = {
        {"in no list", {L"s,1"}, {L"s,2"}, {L"s,1"}, L"nochange"},
        {"only to install", {}, {L"r,1"}, {}, L"install"},
        {"installed, to install, not to uninstall", {L"r,1"}, {L"r,2"}, {}, L"error"},
        {"to uninstall, not installed", {}, {}, {L"r,1"}, L"error"},
        {"to uninstall another revision than installed", {L"r,2"}, {L"r,2"}, {L"r,1"}, L"error"},
        {"only to uninstall", {L"s,1", L"r,1"}, {}, {L"r,1"}, L"uninstall"},
        {"the same revision both ways", {L"r,3"}, {L"r,3"}, {L"r,3"}, L"repair"},
        // Revisions compare as numbers: 10 is above 9.
        {"a higher revision to install", {L"r,9"}, {L"s,1", L"r,10"}, {L"r,9"}, L"upgrade"},
        {"a lower revision to install", {L"r,2.1"}, {L"r,2"}, {L"r,2.1"}, L"downgrade"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        std::vector<RevisionedID> installed;
        // Rows use the short form, such as "r,1". Expand turns it into the full id, without which
        // nothing would match the r-1.0-core-nu asked about below.
        for (const std::wstring& id : test.installed)
            installed.push_back(RevisionedID(dusequencerfixtures::Expand(L"{" + id + L"}")));

        EXPECT_EQ(test.action,
                  ProductInfoSpecialPropertyBank::GetDUAction(
                      ResolvedID(L"r-1.0-core-nu"), boost::make_shared<std::vector<RevisionedID>>(installed),
                      MakeDelta(test.install, test.uninstall)));
    }
}

TEST(ProductInfoSpecialPropertyBank, AnswersEachFamilyOfTheCurrentStateAndTheSelection)
{
    BankFixture fixture(Installed, Upgraded);
    // Extras is not installed but selected, so its "$installed" and "$installing" answers must
    // come from different sources: false from the current state, install from the selection.
    fixture.Set(L"extras", InstallingState::Install);
    LogCapture log;

    // An empty value means that the property exists and has nothing to tell, as for the installed
    // revision of c; null means that the bank does not know the id. In "$instance$installed" the
    // prefix "$instance$" and the suffix "$installed" have 10 characters each but the id has 19:
    // both match by sharing a "$", and the middle would have length -1.
    const struct
    {
        const wchar_t* id;
        const wchar_t* value; // null: no property
    } cases[] = {
        {L"$product.id", L"app-1.0-core-nu,1"},
        {L"$PRODUCT.Id", L"app-1.0-core-nu,1"},
        {L"$product$app-1.0-core-nu$installedversion", L"1.0"},
        {L"$product$other-1.0-core-nu$installedversion", L""},
        // The instance alone is one of the product's own entry.
        {L"$instance$core$installed", L"true"},
        {L"$Instance$CORE$Installed", L"true"},
        {L"$instance$extras$installed", L"false"},
        {L"$instance$app-1.0-core-nu$core$installed", L"true"},
        // An entry written with its revision is the entry of its ResolvedID.
        {L"$instance$app-1.0-core-nu,7$core$installed", L"true"},
        {L"$instance$other-1.0-core-nu$core$installed", L"false"},
        // An empty entry id is installed nowhere.
        {L"$instance$$core$installed", L"false"},
        {L"$instance$core$installing", L"nochange"},
        {L"$instance$Extras$installing", L"install"},
        {L"$instance$nosuch$installing", nullptr},
        {L"$du$A-1.0-core-nu$dir-required", L"/media/dunit/a/"},
        {L"$du$a-1.0-core-nu$installedrevision", L"1"},
        {L"$du$c-1.0-core-nu$installedrevision", L""},
        {L"$du$a-1.0-core-nu$action", L"nochange"},
        {L"$du$b-1.0-core-nu$action", L"upgrade"},
        {L"$du$c-1.0-core-nu$action", L"install"},
        // Ids shorter than prefix and suffix together, though the suffix ends them.
        {L"$instance$installed", nullptr},
        {L"$du$action", nullptr},
        {L"$property$isrequired", nullptr},
        // Empty middles and ids of no family.
        {L"$du$$action", nullptr},
        {L"$product$$installedversion", nullptr},
        {L"$feature$core$installed", nullptr},
        {L"product.id", nullptr},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(ToUtf8String(test.id));
        ExpectAnswer(*fixture.bank, test.id, test.value);
    }
    // Ids that get no answer must also be silent: an unknown instance or family is not logged as
    // an error, unlike the queries without a current state below.
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
}

TEST(ProductInfoSpecialPropertyBank, WithoutACurrentStateAnswersOnlyTheFamiliesThatNeedNone)
{
    // Declared before the fixture because the line about the null current state is logged while
    // the bank is being created.
    LogCapture log;
    BankFixture fixture(Installed, Upgraded, false);

    const struct
    {
        const wchar_t* id;
        const wchar_t* value;
        const wchar_t* error;
    } cases[] = {
        {L"$product.id", L"app-1.0-core-nu,1", nullptr},
        {L"$instance$core$installing", L"nochange", nullptr},
        {L"$du$a-1.0-core-nu$dir-required", L"/media/dunit/a/", nullptr},
        {L"$du$a-1.0-core-nu$action", nullptr, MessageB},
        {L"$product$app-1.0-core-nu$installedversion", nullptr, MessageA},
        {L"$instance$core$installed", nullptr, MessageA},
        {L"$du$a-1.0-core-nu$installedrevision", nullptr, MessageA},
        {L"$property$Target$isrequired", nullptr, MessageA},
    };
    // Has to be checked before the loop, which clears the log for each row.
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Creating product info special property bank for ui "
                                                    L"sequence with null current install state object."));
    for (const auto& test : cases)
    {
        SCOPED_TRACE(ToUtf8String(test.id));
        // Limits the comparison below to the lines of this one query, so a row that expects no
        // error can't fail because of an earlier one.
        log.Clear();
        const boost::shared_ptr<Property> property = fixture.bank->getProperty(test.id);

        EXPECT_EQ(test.value != nullptr, static_cast<bool>(property));
        if (property && test.value)
        {
            EXPECT_EQ(test.value, property->GetValue());
        }
        // Compares the full list, so a refused query must log its message exactly once and nothing
        // else at error level.
        EXPECT_EQ(test.error ? Texts{test.error} : Texts{}, log.Lines(InstallLog::ErrorLevel));
    }
    // The "$action" query is refused before the target is asked for, so no target state is
    // computed in vain.
    EXPECT_EQ(0, fixture.provider->calls);
}

TEST(ProductInfoSpecialPropertyBank, ComputesTheDeltaOncePerSelectionAndLanguagePackChoice)
{
    // Both sides are equal and the provider returns one object, so the change from nochange to
    // repair below can come only from the selection.
    BankFixture fixture(Installed, Installed);
    const std::wstring action = L"$du$a-1.0-core-nu$action";

    EXPECT_EQ(L"nochange", fixture.bank->getValue(action));
    EXPECT_EQ(L"nochange", fixture.bank->getValue(action));
    // A query of another family, put here to show that it uses the delta already computed for the
    // action.
    EXPECT_EQ(L"", fixture.bank->getValue(L"$property$Unused$isrequired"));
    EXPECT_EQ(1, fixture.provider->calls);

    // Another selection is computed again; both stay.
    fixture.Set(L"core", InstallingState::Repair);
    EXPECT_EQ(L"repair", fixture.bank->getValue(action));
    // The second selection costs one more call. Going back to NoChange and then to Repair costs
    // none, so results are kept for each selection and not just for the latest one.
    EXPECT_EQ(2, fixture.provider->calls);
    fixture.Set(L"core", InstallingState::NoChange);
    EXPECT_EQ(L"nochange", fixture.bank->getValue(action));
    fixture.Set(L"core", InstallingState::Repair);
    EXPECT_EQ(L"repair", fixture.bank->getValue(action));
    EXPECT_EQ(2, fixture.provider->calls);

    // The same features with other language packs make another target state.
    fixture.properties->setValue(L"_$SelectedLanguagePacks", L"de");
    // The answer is still repair, so the counter alone shows that the language packs are part of
    // what identifies a stored result.
    EXPECT_EQ(L"repair", fixture.bank->getValue(action));
    EXPECT_EQ(3, fixture.provider->calls);
    // This time "$isrequired" is the first query after the change and does the computing; the
    // action query that follows reuses its result, and the count stays at 4.
    fixture.properties->setValue(L"_$SelectedLanguagePacks", L"de;fr");
    EXPECT_EQ(L"", fixture.bank->getValue(L"$property$Unused$isrequired"));
    EXPECT_EQ(4, fixture.provider->calls);
    EXPECT_EQ(L"repair", fixture.bank->getValue(action));
    EXPECT_EQ(4, fixture.provider->calls);
}

TEST(ProductInfoSpecialPropertyBank, TellsWhetherAnActionOfTheInstallRefersToAProperty)
{
    // A first install of a: its install action's argument refers to Target.
    BankFixture fixture(Side(), Side{{DuA()}});
    // The current state here is empty but present. With none at all, the "$isrequired" queries
    // would be refused with MessageA.
    LogCapture log;

    ExpectAnswer(*fixture.bank, L"$property$Target$isrequired", L"true");
    ExpectAnswer(*fixture.bank, L"$Property$TARGET$IsRequired", L"true");
    ExpectAnswer(*fixture.bank, L"$property$Unused$isrequired", L"");
    // Must come before the query for Nowhere, which logs an error. Unused is declared, so its
    // empty answer is a normal one; Nowhere gives the same empty value but is reported.
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();

    ExpectAnswer(*fixture.bank, L"$property$Nowhere$isrequired", L"");
    // The id was asked for as "Nowhere" and is logged as "nowhere": the message shows the
    // lower-case form, not the caller's spelling.
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                             L"Attempting to call $property$<property.id>$isRequired for "
                             L"a property that could not be found: nowhere"));
    EXPECT_EQ(1, fixture.provider->calls);
}

TEST(ProductInfoSpecialPropertyBank, ListsTheIdsItAnswersAndRefusesWrites)
{
    BankFixture fixture(Installed, Upgraded);
    // The order counts: instances follow the feature tree, "$installed" before "$installing", and
    // then come the required folders. The list is not complete, since "$product.id" and the
    // "$action" ids are answered without being in it.
    const Texts listed{L"$instance$core$installed",       L"$instance$core$installing",
                       L"$instance$extras$installed",     L"$instance$extras$installing",
                       L"$du$a-1.0-core-nu$dir-required", L"$du$b-1.0-core-nu$dir-required"};
    EXPECT_EQ(listed, *fixture.bank->getPropertyIds());
    for (const std::wstring& id : listed)
        EXPECT_TRUE(fixture.bank->getProperty(id)) << ToUtf8String(id);
    // Without a current state the "$installed" ids are not answered, so not listed.
    EXPECT_EQ((Texts{L"$instance$core$installing", L"$instance$extras$installing",
                     L"$du$a-1.0-core-nu$dir-required", L"$du$b-1.0-core-nu$dir-required"}),
              *BankFixture(Installed, Upgraded, false).bank->getPropertyIds());

    LogCapture log;
    // Both ways of writing are tried. The message repeats the id as the caller wrote it, capitals
    // included, though reading ignores case.
    fixture.bank->setValue(L"$Product.Id", L"x");
    fixture.bank->setProperty(boost::make_shared<Property>(L"$du$a-1.0-core-nu$action", L"install"));
    EXPECT_EQ((Texts{L"Attempt to set property (id: $Product.Id) on a ProductInfoSpecialPropertyBank.",
                     L"Attempt to set property (id: $du$a-1.0-core-nu$action) on a "
                     L"ProductInfoSpecialPropertyBank."}),
              log.Lines(InstallLog::ErrorLevel));
    // The refused writes leave no trace: the product id is not "x", and the actions are still
    // worked out from the states.
    EXPECT_EQ(L"app-1.0-core-nu,1", fixture.bank->getValue(L"$product.id"));
    EXPECT_EQ(L"upgrade", fixture.bank->getValue(L"$du$b-1.0-core-nu$action"));
}

TEST(ProductInfoSpecialPropertyBankDeathTest, FailsOnStatesAndModelsThatBreakItsInvariants)
{
    // A valid delta, so that the null list is the only thing that can fail. An empty list is
    // accepted, as the row "only to install" shows.
    const auto delta = MakeDelta({L"r,1"}, {});
    EXPECT_VELMORA_ASSERT(
        ProductInfoSpecialPropertyBank::GetDUAction(ResolvedID(L"r-1.0-core-nu"),
                                                    boost::shared_ptr<std::vector<RevisionedID>>(), delta),
        "duList\\)");

    // A feature info tree of another product: the product's feature has no node.
    BankFixture fixture(Installed, Upgraded);
    const auto otherRoot =
        CreateRootFeatureInfo(FeatureBuilder(L"other").Build(), boost::make_shared<std::set<std::wstring>>(),
                              boost::make_shared<EnableAllFeatureInfoProvider>(), false, false);
    // Creating the bank with a tree that doesn't fit succeeds; the mismatch shows only when an
    // instance is looked up. This bank is not set on the install data, so there is no shared
    // ownership to undo.
    const auto bank = CreateProductInfoSpecialPropertyBank(fixture.product, otherRoot, {},
                                                           fixture.currentState, fixture.provider,
                                                           fixture.installData, fixture.transaction.Models());
    // The statement runs in a child process whose error output is matched. The echo is created
    // inside it so that the logged line about the feature can be matched along with the assertion.
    EXPECT_DEATH(
        {
            testsupport::LogEcho echo;
            bank->getProperty(L"$instance$core$installing");
        },
        "No feature with id: core.*Assert\\(featureInfo\\)");
}

TEST(ProductInfoSpecialPropertyBank, ACycleInTheInstallationItWouldUpdateEndsTheRunAfterItsReport)
{
    // Only c changes, so the root sequences are those of an update.
    BankFixture fixture(Side{{DuA({L"b"}), Du(L"b,1", {L"a"}), Du(L"c,1")}},
                        Side{{DuA({L"b"}), Du(L"b,1", {L"a"}), Du(L"c,2")}});
    testsupport::LogCapture log;

    // The question concerns one property, but the answer needs the root sequences, and a and b
    // require each other. The exception leaves getProperty itself, so a caller gets neither null
    // nor an empty value.
    EXPECT_THROW(fixture.bank->getProperty(L"$property$Target$isrequired"), DUDependencyCycleException);

    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"Cycles found in dependency graph.")) << log.Dump();
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"Aborting install.")) << log.Dump();
}
} // namespace
