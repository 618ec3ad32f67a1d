/*
 * Checks how property banks for "$" ids are filled, looked up and logged. The first tests describe
 * a fake machine, have a factory build a bank from hand-made records, and compare its contents
 * with a table: CommonValues holds what product and DU banks share, and With adds what each kind
 * has on top. The later tests write to an empty bank directly through setValue and setProperty.
 * The fake machine and the log capture must be in place before a bank is created, since filling it
 * reads the machine and writes the log lines that are counted.
 */
#include "properties/SpecialPropertyBank.h"

#include "platform/ISystemFacts.h"
#include "platform/InstallLog.h"
#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "properties/SpecialProperties.h"
#include "setuplib/StringConversion.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/FakeSystemFacts.h"
#include "support/platform/LogCapture.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace
{
/// The machine of these tests.
void DescribeMachine(testsupport::FakeSystemFacts& machine)
{
    // CommonValues expects "6.1" for $os.version, so just the first two numbers may reach that
    // property.
    machine.osVersion = {6, 1, 0, L"6.1.0-18-amd64"};
    machine.distributionName = L"Debian GNU/Linux";
    machine.distributionVersion = L"12";
    machine.machineName = L"buildhost";
    machine.userName = L"mara";
    machine.hasHomeFolder = true;
    machine.homeFolder = L"/home/mara";
}

EngineSpecialProperties Engine()
{
    // The arguments come back, in this order, as $issilent, $velmora$folder, $logs.folder and
    // $debug. Both folders keep their trailing separator.
    return EngineSpecialProperties(L"true", L"/opt/velmora/", L"/var/log/velmora/", L"false");
}

ProductSpecialProperties Product(const std::wstring& duFolder)
{
    ProductSpecialProperties product;
    product.shortName = L"suite";
    product.installiverseId = L"iv-1";
    product.productDUFolder = duFolder;
    product.productDUId = L"suite.product-4.0-core-nu";
    product.targetObjectModel = ObjectModel::_64;
    product.availableUILanguages = L"de;en";
    product.availableLanguagePacks = L"de_DE;fr_FR";
    return product;
}

UIFolderSpecialProperties Folders()
{
    // The members are set by position: dialogs, actions, resources, then the dialog, product and
    // framework texts. The six paths all differ, so two swapped members would show as wrong values
    // in the bank.
    const std::wstring f = L"/media/dunit/suite/setup.ui.framework/";
    return {f + L"dialogs/",       L"/media/dunit/suite/actions/", f + L"resources/",
            f + L"uitext/dialog/", f + L"uitext/suite/",           f + L"uitext/framework/"};
}

/// Every property of the bank, by lower-cased id.
std::map<std::wstring, std::wstring> Contents(SpecialPropertyBank& bank)
{
    std::map<std::wstring, std::wstring> contents;
    // The ids come back already lower-cased, so the keys of the expected tables must be lower case
    // too; $InstallMode would not match there.
    const boost::shared_ptr<std::vector<std::wstring>> ids = bank.getPropertyIds();
    for (const std::wstring& id : *ids)
        contents[id] = bank.getValue(id);
    return contents;
}

// These values rest on DescribeMachine and Engine, so a change to either helper may need a change
// here. $os.processor and $os.memoryarchitecture rest on the defaults of the fake machine, as
// DescribeMachine does not set them.
const std::map<std::wstring, std::wstring> CommonValues = {
    {L"$os.family", L"Linux"},
    {L"$os.platform", L"linux"},
    {L"$os.processor", L"x86_64"},
    {L"$os.memoryarchitecture", L"64"},
    {L"$os.version", L"6.1"},
    {L"$os.servicepack", L"0"},
    {L"$os.distribution.name", L"Debian GNU/Linux"},
    {L"$os.distribution.version", L"12"},
    {L"$os.machinename", L"buildhost"},
    {L"$file.separator", L"/"},
    {L"$path.separator", L":"},
    {L"$line.separator", L"\n"},
    {L"$issilent", L"true"},
    {L"$velmora$folder", L"/opt/velmora/"},
    {L"$logs.folder", L"/var/log/velmora/"},
    {L"$debug", L"false"},
    {L"$velmora$version", L"1.0"},
};

// An entry of more replaces one with the same key. The first table is taken by value, so
// CommonValues stays unchanged for the next test.
std::map<std::wstring, std::wstring> With(std::map<std::wstring, std::wstring> values,
                                          const std::map<std::wstring, std::wstring>& more)
{
    for (const auto& entry : more)
        values[entry.first] = entry.second;
    return values;
}

TEST(SpecialProperties, ProductBankAnswersTheMachineTheProductAndTheMode)
{
    testsupport::ScopedSystemFacts facts;
    DescribeMachine(facts.Fake());
    testsupport::LogCapture log;
    const boost::shared_ptr<SpecialPropertyBank> bank = CreateProductSpecialPropertyBank(
        Product(L"/media/dunit/suite/"), Folders(), {L"maintenance", true}, Engine());

    const std::wstring f = L"/media/dunit/suite/setup.ui.framework/";
    const auto expected = With(CommonValues, {
                                                 {L"$user.name", L"mara"},
                                                 {L"$user.home", L"/home/mara"},
                                                 {L"$product.shortname", L"suite"},
                                                 {L"$product$targetobjectmodel", L"64"},
                                                 {L"$available.ui.langs", L"de;en"},
                                                 {L"$available.langpack.langs", L"de_DE;fr_FR"},
                                                 {L"$product.installiverseid", L"iv-1"},
                                                 {L"$dialog.file.dir", f + L"dialogs/"},
                                                 {L"$ui.binary.dir", L"/media/dunit/suite/actions/"},
                                                 {L"$ui.resources.dir", f + L"resources/"},
                                                 {L"$dialog.uitext.dir", f + L"uitext/dialog/"},
                                                 {L"$product.uitext.dir", f + L"uitext/suite/"},
                                                 {L"$framework.uitext.dir", f + L"uitext/framework/"},
                                                 {L"$du.dir", L"/media/dunit/suite/"},
                                                 {L"$du.id", L"suite.product-4.0-core-nu"},
                                                 {L"$du.actionsdir", L"/media/dunit/suite/actions/"},
                                                 {L"$installmode", L"maintenance"},
                                                 {L"$wascanceled", L"true"},
                                             });
    // Comparing whole maps catches a surplus property as well as a missing or wrong one.
    EXPECT_EQ(expected, Contents(*bank));
    // The invocation data folder belongs to a DU bank, so here the property must be absent, not
    // just empty.
    EXPECT_FALSE(bank->getProperty(L"$action.invocationdata.dir"));
    // One creation line per property, and nothing flagged.
    EXPECT_EQ(expected.size(), log.Count(L")::setV create "));
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
}

TEST(SpecialProperties, DUBankHasTheCommonAndDUValuesOnly)
{
    testsupport::ScopedSystemFacts facts;
    DescribeMachine(facts.Fake());
    const DUSpecialProperties du(L"core-4.0-core,3", L"/cache/core/", L"/tmp/invocation/",
                                 L"/cache/core/actions/");
    EXPECT_EQ(L"/tmp/invocation/", du.invocationDataFolder);
    EXPECT_EQ(L"/cache/core/actions/", du.actionsFolder);

    // The capture starts after the record is built, so the Info lines counted below come from
    // creating the bank.
    testsupport::LogCapture log;
    const boost::shared_ptr<SpecialPropertyBank> bank = CreateDUSpecialPropertyBank(du, Engine());
    // CommonValues has 17 entries and four new keys are added, so 21 properties and 21 log lines
    // are expected.
    const auto expected = With(CommonValues, {{L"$du.dir", L"/cache/core/"},
                                              {L"$du.id", L"core-4.0-core,3"},
                                              {L"$du.actionsdir", L"/cache/core/actions/"},
                                              {L"$action.invocationdata.dir", L"/tmp/invocation/"}});
    EXPECT_EQ(expected, Contents(*bank));
    EXPECT_FALSE(bank->getProperty(L"$product.shortname"));
    EXPECT_FALSE(bank->getProperty(L"$user.name"));
    // Made for every DU action, it logs each value it is filled with at Info, as every bank.
    EXPECT_EQ(expected.size(), log.Lines(InstallLog::InfoLevel).size()) << log.Dump();
    EXPECT_EQ(expected.size(), log.Count(L")::setV create ")) << log.Dump();
}

TEST(SpecialProperties, AnswersWhatAnOddMachineTells)
{
    testsupport::ScopedSystemFacts facts;
    testsupport::FakeSystemFacts& machine = facts.Fake();
    machine.is64BitOperatingSystem = false;
    machine.machineArchitecture = L"armv7l";
    machine.machineName = L"";
    // The flags, not an empty string, tell that the user and the home folder are unknown.
    machine.hasUserName = false;
    machine.hasHomeFolder = false;
    machine.distributionName = L"";
    machine.distributionVersion = L"";
    // The second number has two digits, so cutting the version after a fixed count of characters
    // would show: "5.10" is expected, not "5.1".
    machine.osVersion = {5, 10, 2, L"5.10.2"};

    const boost::shared_ptr<SpecialPropertyBank> bank =
        CreateProductSpecialPropertyBank(Product(L"/m/p"), Folders(), {L"new", false}, Engine());
    EXPECT_EQ(L"32", bank->getValue(L"$os.memoryarchitecture"));
    EXPECT_EQ(L"armv7l", bank->getValue(L"$os.processor"));
    EXPECT_EQ(L"5.10", bank->getValue(L"$os.version"));
    EXPECT_EQ(L"localhost", bank->getValue(L"$os.machinename"));
    EXPECT_EQ(L"", bank->getValue(L"$os.distribution.name"));
    // getValue gives an empty string for an absent property as well as for an empty one, so
    // getProperty is needed to show that this one exists.
    EXPECT_TRUE(bank->getProperty(L"$os.distribution.version"));
    // An unknown user is left out, not named by a placeholder.
    EXPECT_FALSE(bank->getProperty(L"$user.name"));
    EXPECT_FALSE(bank->getProperty(L"$user.home"));
    // A product folder without its trailing separator still gives one before and after "actions".
    EXPECT_EQ(L"/m/p/actions/", bank->getValue(L"$du.actionsdir"));
    EXPECT_EQ(L"false", bank->getValue(L"$wasCanceled"));
}

TEST(SpecialProperties, TheRunningMachineUsesItsOwnSeparators)
{
    // No fake is installed here, so the facts come from the machine that runs the test. The
    // separators expected below are those of a Unix system.
    const boost::shared_ptr<SpecialPropertyBank> bank =
        CreateDUSpecialPropertyBank(DUSpecialProperties(L"", L"", L"", L""), Engine());
    EXPECT_EQ(L"/", bank->getValue(L"$file.separator"));
    EXPECT_EQ(L":", bank->getValue(L"$path.separator"));
    EXPECT_EQ(L"\n", bank->getValue(L"$line.separator"));
    EXPECT_EQ(Platform::GetSystemFacts()->GetOSName(), bank->getValue(L"$os.family"));
    EXPECT_FALSE(bank->getValue(L"$os.machinename").empty());
}

TEST(SpecialProperties, EngineRecordDerivesTheUserErrorLog)
{
    // The log folder ends in a separator here and lacks one in the next line. Both must give
    // exactly one before the file name.
    EXPECT_EQ(L"/var/log/velmora/user.errors.log", Engine().userErrorLog);
    EXPECT_EQ(L"/logs/user.errors.log", EngineSpecialProperties(L"", L"", L"/logs", L"").userErrorLog);
}

TEST(SpecialPropertyBank, FoldsIdsAsciiAndKeepsTheStoredSpelling)
{
    SpecialPropertyBank bank;
    bank.setValue(L"$os.family", L"Linux");
    bank.setValue(L"$InstallMode", L"new");
    bank.setValue(L"$\u00c4x", L"umlaut");

    EXPECT_EQ(L"Linux", bank.getValue(L"$OS.Family"));
    // The ids come back folded and sorted, not in the order they were set: $installmode was stored
    // second but is listed first.
    EXPECT_EQ((std::vector<std::wstring>{L"$installmode", L"$os.family", L"$\u00c4x"}),
              *bank.getPropertyIds());
    const boost::shared_ptr<Property> mode = bank.getProperty(L"$INSTALLMODE");
    ASSERT_TRUE(mode);
    EXPECT_EQ(L"$InstallMode", mode->GetId());
    // Only A-Z fold: a non-ASCII capital names another property.
    EXPECT_EQ(L"", bank.getValue(L"$\u00e4x"));
    EXPECT_EQ(L"", bank.getValue(L"$absent"));
    EXPECT_FALSE(bank.getProperty(L"$absent"));
}

TEST(SpecialPropertyBank, HandsOutCopies)
{
    SpecialPropertyBank bank;
    bank.setValue(L"$debug", L"false");
    bank.getProperty(L"$debug")->SetValue(L"true");
    EXPECT_EQ(L"false", bank.getValue(L"$debug"));

    const boost::shared_ptr<Property> given(new Property(L"$Given", L"1"));
    bank.setProperty(given);
    // setProperty stores a copy, so the caller can go on changing its own object without touching
    // the bank.
    given->SetValue(L"2");
    EXPECT_EQ(L"1", bank.getValue(L"$given"));
}

TEST(SpecialPropertyBank, LogsEveryWriteAndFlagsIdsWithoutDollar)
{
    SpecialPropertyBank bank;
    // Each log line carries the address of its bank, so the expected prefix has to be built at run
    // time.
    const std::wstring name = L"S-Bank(" + ToWideString(FormatBankPointer(&bank)) + L")::";
    testsupport::LogCapture log;

    bank.setValue(L"$isSilent", L"false");
    // Folding leads this write to the same property. The log line shows the id as written in this
    // call, while the stored spelling stays $isSilent, as checked below.
    bank.setValue(L"$ISSILENT", L"true");
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, name + L"setV create $isSilent with false"))
        << log.Dump();
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, name + L"setV update $ISSILENT from false to true"))
        << log.Dump();
    EXPECT_EQ(1u, bank.getPropertyIds()->size());
    EXPECT_EQ(L"$isSilent", bank.getProperty(L"$issilent")->GetId());

    // setProperty replaces the whole stored property, so unlike setValue it also takes over the
    // new spelling of the id.
    bank.setProperty(boost::shared_ptr<Property>(new Property(L"$IsSilent", L"maybe")));
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, name + L"setP update $IsSilent from true to maybe"))
        << log.Dump();
    EXPECT_EQ(L"$IsSilent", bank.getProperty(L"$issilent")->GetId());
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty());

    // The bank is for "$" ids: others are refused with an error line, and kept.
    bank.setValue(L"name", L"x");
    bank.setProperty(boost::shared_ptr<Property>(new Property(L"Other", L"y")));
    // One line comes from setValue and one from setProperty. Both carry the setProperty wording,
    // so the text does not tell which method was called.
    EXPECT_EQ(2u, log.Count(L"SpecialPropertyBank::setProperty Encountering non-special properties!"));
    EXPECT_EQ(2u, log.Lines(InstallLog::ErrorLevel).size());
    EXPECT_EQ(L"x", bank.getValue(L"NAME"));
    EXPECT_EQ(L"y", bank.getValue(L"other"));
}

TEST(SpecialPropertyBankDeathTest, RefusesAnEmptyIdAndANullProperty)
{
    SpecialPropertyBank bank;
    // The second argument is a pattern for the text of the failed condition, so parentheses are
    // escaped. For the null property just the end of the condition is matched.
    EXPECT_VELMORA_ASSERT(bank.setValue(L"", L"x"), "!id.empty\\(\\)");
    EXPECT_VELMORA_ASSERT(bank.setProperty(boost::shared_ptr<Property>()), "prop\\)");
}
} // namespace
