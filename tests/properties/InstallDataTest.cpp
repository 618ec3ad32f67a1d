/*
 * Exercises InstallData as the holder of the property banks of a run and of the merged views built
 * over them. Tests set the individual banks first and then ask for a view, because a view stays
 * tied to the banks that were set when it was built. Reads through a view go through the run's own
 * bank, the cache of an earlier run and the defaults, with declared immutability able to put the
 * cache first. Writes through a view land in the run's bank, or in the overlay while one is set.
 * The death tests cover views requested without a bank they need.
 */
#include "properties/InstallData.h"

#include "StringResolverFixtures.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IMessageDialogProvider.h"
#include "properties/IStringResolver.h"
#include "properties/InstallDataAggregatePropertyBank.h"
#include "properties/Property.h"
#include "properties/SimplePropertyProvider.h"
#include "support/platform/AssertDeath.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora_test_install_data
{
using namespace stringfixtures;

namespace
{
// Answers a dialog with the default value carried in its options, so nothing waits for a user.
class AnswerOkProvider final : public IMessageDialogProvider
{
  public:
    int ShowMessageDialog(const IMessageDialogOptions& options) override
    {
        return options.GetDefaultValue();
    }
};

// Each call gives a fresh object with no property banks set, so tests cannot see each other's
// values.
boost::shared_ptr<InstallData> MakeInstallData()
{
    return boost::shared_ptr<InstallData>(new InstallData(
        L"/engine/", L"/media/", boost::shared_ptr<IMessageDialogProvider>(new AnswerOkProvider)));
}

boost::shared_ptr<BasicPropertyBank> MakeBank(
    const std::vector<std::pair<std::wstring, std::wstring>>& values)
{
    boost::shared_ptr<BasicPropertyBank> bank(new BasicPropertyBank);
    for (const auto& [id, value] : values)
        bank->setValue(id, value);
    return bank;
}

/// A run with a command-line bank, the cache of an earlier run, the seeds' defaults and
/// declarations of one mutable and one immutable property.
struct MergedRun
{
    // The banks stay reachable as members so that a test can look behind the merged view and see
    // which one a write reached. The ids tell which sources hold them: "CachedAndDefault", for
    // example, is in the cache and the defaults but not on the command line.
    boost::shared_ptr<InstallData> data = MakeInstallData();
    boost::shared_ptr<BasicPropertyBank> commandLine = MakeBank({{L"OnlyMain", L"main"},
                                                                 {L"MainAndDefault", L"main"},
                                                                 {L"Everywhere", L"main"},
                                                                 {L"Free", L"main"},
                                                                 {L"Frozen", L"main"}});
    boost::shared_ptr<BasicPropertyBank> cached = MakeBank({{L"OnlyCached", L"cached"},
                                                            {L"CachedAndDefault", L"cached"},
                                                            {L"Everywhere", L"cached"},
                                                            {L"Free", L"cached"},
                                                            {L"Frozen", L"cached"},
                                                            {L"FrozenCachedOnly", L"cached"}});
    boost::shared_ptr<IPropertyProvider> defaults =
        CreateSimplePropertyProvider({{L"OnlyDefault", L"default"},
                                      {L"CachedAndDefault", L"default"},
                                      {L"MainAndDefault", L"default"},
                                      {L"Everywhere", L"default"}});

    // All sources are set before a test calls GetPropBank, since a view obtained earlier would not
    // pick up banks set later.
    MergedRun()
    {
        data->SetPropBank(commandLine);
        data->SetCachedPropBank(cached);
        data->SetDefaultPropertyProvider(defaults);
        // The second flag separates "Free" (mutable) from "Frozen" (immutable). The remaining ids
        // have no declaration, which lets the run's value win just as a mutable declaration does.
        data->SetPropertyAttributeProvider(boost::shared_ptr<IPropertyAttributeProvider>(
            new TableAttributeProvider({{L"Free", DeclaredAttributes{false, true}},
                                        {L"Frozen", DeclaredAttributes{false, false}},
                                        {L"FrozenCachedOnly", DeclaredAttributes{false, false}}})));
    }
};

TEST(InstallData, HoldsWhatItWasGivenAndNothingElse)
{
    const boost::shared_ptr<IMessageDialogProvider> dialogs(new AnswerOkProvider);
    InstallData data(L"/engine/", L"/media/", dialogs);
    EXPECT_EQ(L"/engine/", data.GetEngineFolder());
    EXPECT_EQ(L"/media/", data.GetBootstrapperFolder());
    // Compares pointers: the very same provider is handed back, not a copy.
    EXPECT_EQ(dialogs, data.GetMessageDialogProvider());
    EXPECT_EQ(L"", data.GetLogsFolder());
    EXPECT_FALSE(data.GetOverlayPropBank());
    EXPECT_FALSE(data.GetPropertyResolver());
    EXPECT_FALSE(data.GetProductModelPropertyResolver());
    EXPECT_FALSE(data.GetStringResolver());
    EXPECT_FALSE(data.GetPropertyAttributeProvider());

    // The property bank starts empty and writable.
    data.GetPropBank()->setValue(L"Name", L"value");
    // The write and the read use two separate calls, so the value must have reached the bank held
    // by InstallData and not a temporary one.
    EXPECT_EQ(L"value", data.GetChainedPropBank()->getValue(L"Name"));

    data.SetLogsFolder(L"/logs/");
    EXPECT_EQ(L"/logs/", data.GetLogsFolder());
}

// Each row is one way of combining the sources. "Everywhere" is in all three and yields "main";
// "Frozen" is on the command line and in the cache, but being immutable it yields "cached".
TEST(InstallData, MergedViewPrefersTheRunThenTheCacheThenTheDefaults)
{
    MergedRun run;
    struct Row
    {
        const wchar_t* id;
        const wchar_t* expected;
    };
    const std::vector<Row> rows = {
        {L"OnlyMain", L"main"},
        {L"OnlyCached", L"cached"},
        {L"OnlyDefault", L"default"},
        {L"CachedAndDefault", L"cached"},
        {L"MainAndDefault", L"main"},
        {L"Everywhere", L"main"}, // undeclared: the run wins
        {L"Free", L"main"},       // declared mutable
        {L"Frozen", L"cached"},   // declared immutable: the earlier run's value stays
        {L"FrozenCachedOnly", L"cached"},
        {L"Nowhere", L""},
    };
    const boost::shared_ptr<IPropertyBank> view = run.data->GetPropBank();
    for (const Row& row : rows)
    {
        // Narrows the id character by character for the trace, which works because the ids are
        // plain ASCII.
        SCOPED_TRACE(std::string(row.id, row.id + std::wcslen(row.id)));
        EXPECT_EQ(row.expected, view->getValue(row.id));
        const boost::shared_ptr<Property> property = view->getProperty(row.id);
        // A row that expects no text also expects getProperty to return null, so an unknown id
        // differs from a property that is present. The other rows must give the same value by both
        // routes.
        EXPECT_EQ(*row.expected == L'\0', !property);
        if (property)
        {
            EXPECT_EQ(row.expected, property->GetValue());
        }
    }
}

// Immutability acts on reading, not on writing. Setting "Frozen" does store "changed" in the
// command-line bank and raises no error, yet the view still answers "cached" because it prefers
// the cache for this id.
TEST(InstallData, ImmutableCachedPropertyKeepsItsValueWhenTheRunSetsAnother)
{
    MergedRun run;
    run.data->GetPropBank()->setValue(L"Frozen", L"changed");
    EXPECT_EQ(L"changed", run.commandLine->getValue(L"Frozen"));
    EXPECT_EQ(L"cached", run.cached->getValue(L"Frozen"));
    EXPECT_EQ(L"cached", run.data->GetPropBank()->getValue(L"Frozen"));

    run.data->GetPropBank()->setValue(L"Free", L"changed");
    EXPECT_EQ(L"changed", run.data->GetPropBank()->getValue(L"Free"));
}

// Immutability is known only through the attribute provider. Once that is null, "Frozen" is
// treated like an undeclared property and the command line's "main" comes back.
TEST(InstallData, WithoutAttributeProviderTheRunWinsOverTheCache)
{
    MergedRun run;
    run.data->SetPropertyAttributeProvider(boost::shared_ptr<IPropertyAttributeProvider>());
    EXPECT_EQ(L"main", run.data->GetPropBank()->getValue(L"Frozen"));
}

// "Foo" in the run and "foo" in the cache are one property and give a single entry. The comparison
// depends on order: "alpha" is expected first although it comes from the defaults, the last source
// to be read.
TEST(InstallData, MergedViewListsEachIdOnceLowerCased)
{
    const boost::shared_ptr<InstallData> data = MakeInstallData();
    data->SetPropBank(MakeBank({{L"Foo", L"1"}, {L"Zed", L"2"}}));
    data->SetCachedPropBank(MakeBank({{L"foo", L"3"}}));
    data->SetDefaultPropertyProvider(CreateSimplePropertyProvider({{L"ALPHA", L"4"}}));
    EXPECT_EQ((std::vector<std::wstring>{L"alpha", L"foo", L"zed"}), *data->GetPropBank()->getPropertyIds());
}

TEST(InstallData, OverlayTakesTheWritesWhileItIsSet)
{
    const boost::shared_ptr<InstallData> data = MakeInstallData();
    const boost::shared_ptr<BasicPropertyBank> main = MakeBank({{L"Dir", L"/opt"}});
    data->SetPropBank(main);
    // With no overlay set, the chained bank is the main bank itself, not a wrapper around it.
    EXPECT_EQ(main, data->GetChainedPropBank());

    const boost::shared_ptr<BasicPropertyBank> overlay(new BasicPropertyBank);
    data->SetOverlayPropBank(overlay);
    EXPECT_EQ(overlay, data->GetOverlayPropBank());
    // "Dir" exists in the main bank and "New" does not; both writes must end up in the overlay and
    // leave the main bank as it was.
    data->GetPropBank()->setValue(L"Dir", L"/srv");
    data->GetPropBank()->setValue(L"New", L"x");
    EXPECT_EQ(L"/srv", overlay->getValue(L"Dir"));
    EXPECT_EQ(L"x", overlay->getValue(L"New"));
    EXPECT_EQ(L"/opt", main->getValue(L"Dir"));
    EXPECT_FALSE(main->getProperty(L"New"));
    EXPECT_EQ(L"/srv", data->GetPropBank()->getValue(L"Dir"));

    // Dropping the overlay uncovers the main bank again. The value "/srv" was never copied down,
    // so "/opt" returns.
    data->SetOverlayPropBank(boost::shared_ptr<IPropertyBank>());
    EXPECT_EQ(L"/opt", data->GetPropBank()->getValue(L"Dir"));
}

// A view holds on to banks, not to values. After the main bank is replaced, the old view still
// reads "first", and it also sees "Other", which was added to that bank later; a newly requested
// view reads "second".
TEST(InstallData, ViewKeepsTheBanksItWasBuiltOver)
{
    const boost::shared_ptr<InstallData> data = MakeInstallData();
    const boost::shared_ptr<BasicPropertyBank> first = MakeBank({{L"Name", L"first"}});
    data->SetPropBank(first);
    const boost::shared_ptr<IPropertyBank> view = data->GetPropBank();

    data->SetPropBank(MakeBank({{L"Name", L"second"}}));
    first->setValue(L"Other", L"seen");
    EXPECT_EQ(L"first", view->getValue(L"Name"));
    EXPECT_EQ(L"seen", view->getValue(L"Other"));
    EXPECT_EQ(L"second", data->GetPropBank()->getValue(L"Name"));
}

TEST(InstallData, SpecialPropertiesAreSeenOnlyThroughTheirViews)
{
    const boost::shared_ptr<InstallData> data = MakeInstallData();
    data->SetSpecialPropBank(CreateSimplePropertyProvider({{L"$os.family", L"unix"}, {L"$debug", L"false"}}));
    const boost::shared_ptr<BasicPropertyBank> overlay(new BasicPropertyBank);
    data->SetOverlayPropBank(overlay);

    // The plain view does not look into the special bank, so the id is found just by the two views
    // that include it.
    EXPECT_EQ(L"", data->GetPropBank()->getValue(L"$os.family"));
    EXPECT_EQ(L"unix", data->GetPropBankWithSpecialProperties()->getValue(L"$os.family"));
    EXPECT_EQ(L"unix", data->GetChainedPropBankWithSpecialProperties()->getValue(L"$os.family"));

    // The property bank is read before the special banks, and writes go to the overlay.
    data->GetPropBank()->setValue(L"$debug", L"true");
    EXPECT_EQ(L"true", overlay->getValue(L"$debug"));
    EXPECT_EQ(L"true", data->GetPropBankWithSpecialProperties()->getValue(L"$debug"));
}

// SetSpecialPropBank has to be called before this view is requested; without it the call ends in
// an assertion. The expected text is a regular expression, hence the escaped parentheses.
TEST(InstallDataDeathTest, SpecialViewsNeedTheSpecialBank)
{
    const boost::shared_ptr<InstallData> data = MakeInstallData();
    EXPECT_VELMORA_ASSERT(data->GetPropBankWithSpecialProperties(), "ithPropertyProvider.get\\(\\) != NULL");
}

// All four arguments are null, yet the assertion expected is the one about the main bank. A null
// attribute provider, by contrast, is a normal case in the tests above.
TEST(InstallDataAggregatePropertyBankDeathTest, NeedsAMainBank)
{
    EXPECT_VELMORA_ASSERT(CreateInstallDataAggregatePropertyBank(
                              boost::shared_ptr<IPropertyProvider>(), boost::shared_ptr<IPropertyProvider>(),
                              boost::shared_ptr<IPropertyAttributeProvider>(),
                              boost::shared_ptr<IPropertyBank>()),
                          "mainBank");
}
} // namespace
} // namespace velmora_test_install_data
