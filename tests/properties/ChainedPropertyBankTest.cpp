/*
 * Tests a property bank built from layers. A read asks the last bank first, then goes down the
 * list from its end, and takes the first layer that knows the id. A write goes to the last bank
 * alone, so lower layers keep their values and are merely covered. The tests build the layers by
 * hand and keep pointers to them, which lets them look past the chain at what a single layer
 * holds.
 */
#include "properties/ChainedPropertyBank.h"

#include "properties/BasicPropertyBank.h"
#include "properties/EmptyPropertyProvider.h"
#include "properties/Property.h"
#include "properties/SimplePropertyProvider.h"
#include "support/platform/AssertDeath.h"

#include <boost/pointer_cast.hpp>
#include <gtest/gtest.h>

namespace
{
typedef std::vector<std::wstring> Ids;

// The map is walked in the order of its keys, so of two ids that fold alike the later one sets the
// value.
boost::shared_ptr<BasicPropertyBank> MakeBank(const std::map<std::wstring, std::wstring>& values)
{
    boost::shared_ptr<BasicPropertyBank> bank(new BasicPropertyBank);
    for (const auto& entry : values)
        bank->setValue(entry.first, entry.second);
    return bank;
}

TEST(ChainedPropertyBank, ReadsTopDownAndWritesToTheLastBank)
{
    const boost::shared_ptr<IPropertyProvider> provider =
        CreateSimplePropertyProvider({{L"A", L"1"}, {L"B", L"p"}});
    const boost::shared_ptr<BasicPropertyBank> last = MakeBank({{L"A", L"2"}});
    const boost::shared_ptr<IPropertyBank> chain = CreateChainedPropertyBank(provider, last);

    EXPECT_EQ(L"2", chain->getValue(L"a"));
    EXPECT_EQ(L"p", chain->getValue(L"B"));
    EXPECT_EQ(L"", chain->getValue(L"C"));
    EXPECT_FALSE(chain->getProperty(L"C"));

    // Found below: the top bank takes it under the spelling the layer hands out.
    chain->setValue(L"B", L"3");
    EXPECT_EQ(L"3", chain->getValue(L"b"));
    EXPECT_EQ(L"3", last->getValue(L"B"));
    // The provider was built with B but hands out b, and the new record takes that spelling.
    // Compare NewOne below, found in no layer, which keeps the caller's.
    EXPECT_EQ(L"b", last->getProperty(L"B")->GetId());
    // The provider still has its old value, now hidden behind the one in the last bank.
    EXPECT_EQ(L"p", provider->getValue(L"B"));

    // Found nowhere: the top bank's own setValue, with the caller's spelling.
    chain->setValue(L"NewOne", L"4");
    EXPECT_EQ(L"NewOne", last->getProperty(L"newone")->GetId());

    const boost::shared_ptr<Property> given(new Property(L"Given", L"5"));
    chain->setProperty(given);
    EXPECT_EQ(L"5", last->getValue(L"given"));
}

TEST(ChainedPropertyBank, ListOfBanksReadsLastFirst)
{
    const boost::shared_ptr<BasicPropertyBank> low = MakeBank({{L"X", L"low"}, {L"OnlyLow", L"l"}});
    const boost::shared_ptr<BasicPropertyBank> middle = MakeBank({{L"X", L"middle"}, {L"Y", L"m"}});
    const boost::shared_ptr<BasicPropertyBank> top = MakeBank({{L"Y", L"top"}});
    const boost::shared_ptr<IPropertyBank> chain =
        CreateChainedPropertyBank(std::vector<boost::shared_ptr<IPropertyBank>>{low, middle, top});

    EXPECT_EQ(L"middle", chain->getValue(L"x"));
    EXPECT_EQ(L"top", chain->getValue(L"y"));
    EXPECT_EQ(L"l", chain->getValue(L"ONLYLOW"));

    // X is found in middle, yet the new value lands in top; both lower banks keep theirs.
    chain->setValue(L"X", L"new");
    EXPECT_EQ(L"new", top->getValue(L"X"));
    EXPECT_EQ(L"middle", middle->getValue(L"X"));
    EXPECT_EQ(L"low", low->getValue(L"X"));

    // The chain captured its layers: later changes inside a layer show through.
    low->setValue(L"Late", L"seen");
    EXPECT_EQ(L"seen", chain->getValue(L"late"));
}

TEST(ChainedPropertyBank, ProviderListIsReadFromItsEndAfterTheLastBank)
{
    const std::vector<boost::shared_ptr<IPropertyProvider>> providers = {
        CreateSimplePropertyProvider({{L"K", L"first"}}), CreateSimplePropertyProvider({{L"K", L"second"}}),
        EmptyPropertyProvider::GetInstance()};
    const boost::shared_ptr<BasicPropertyBank> last(new BasicPropertyBank);
    const boost::shared_ptr<IPropertyBank> chain = CreateChainedPropertyBank(providers, last);
    // The empty provider at the end of the list has nothing to give, so the one before it answers,
    // and its value hides the one called first.
    EXPECT_EQ(L"second", chain->getValue(L"K"));
    last->setValue(L"k", L"top");
    EXPECT_EQ(L"top", chain->getValue(L"K"));
}

TEST(ChainedPropertyBank, FoldsAnIdOnceForItsBanksAndHandsOutCopies)
{
    // Banks fold through UTF-8, so the chain's one fold must too; a provider between
    // them is asked with the id as given.
    const boost::shared_ptr<BasicPropertyBank> low =
        MakeBank({{L"Core-4.0-Core$\u00C4Dir", L"low"}, {L"\u00D6nly", L"o"}});
    const boost::shared_ptr<IPropertyProvider> middle = CreateSimplePropertyProvider({{L"Mid", L"m"}});
    const boost::shared_ptr<BasicPropertyBank> top = MakeBank({{L"Top", L"t"}});
    const boost::shared_ptr<IPropertyBank> chain =
        CreateChainedPropertyBank(std::vector<boost::shared_ptr<IPropertyProvider>>{low, middle}, top);

    // The capital umlaut stored in low is found by its small form, and the case of the letters
    // around it does not matter either.
    EXPECT_EQ(L"low", chain->getValue(L"core-4.0-core$\u00E4DIR"));
    EXPECT_EQ(L"o", chain->getValue(L"\u00F6NLY"));
    // Asked in the spelling it was built with, as the provider gets the id unfolded.
    EXPECT_EQ(L"m", chain->getValue(L"Mid"));
    EXPECT_EQ(L"t", chain->getValue(L"TOP"));

    const boost::shared_ptr<Property> copy = chain->getProperty(L"CORE-4.0-core$\u00E4dir");
    ASSERT_TRUE(copy);
    // A bank hands out the spelling it stores, unlike the simple provider in the first test.
    // Changing the copy leaves the bank alone.
    EXPECT_EQ(L"Core-4.0-Core$\u00C4Dir", copy->GetId());
    copy->SetValue(L"changed");
    EXPECT_EQ(L"low", low->getValue(L"core-4.0-core$\u00E4dir"));
}

TEST(ChainedPropertyBank, ListsEveryIdOnceFoldedToAscii)
{
    const boost::shared_ptr<IPropertyProvider> provider =
        CreateSimplePropertyProvider({{L"Foo", L"1"}, {L"Zed", L"2"}});
    boost::shared_ptr<BasicPropertyBank> last(new BasicPropertyBank);
    last->setValue(L"foo", L"3");
    last->setValue(L"core-4.0-core$Dir", L"4");
    last->setValue(L"\u00C4bc", L"5");
    const boost::shared_ptr<IPropertyBank> chain = CreateChainedPropertyBank(provider, last);
    // The id foo is held by both layers and listed once. The list is in the order of the text
    // alone, so the scoped id comes first here, where a BasicPropertyBank would put it last.
    EXPECT_EQ((Ids{L"core-4.0-core$dir", L"foo", L"zed", L"\u00E4bc"}), *chain->getPropertyIds());
}

TEST(ChainedPropertyBank, EmptyListGivesAPlainBank)
{
    const boost::shared_ptr<IPropertyBank> bank =
        CreateChainedPropertyBank(std::vector<boost::shared_ptr<IPropertyBank>>());
    ASSERT_TRUE(bank);
    // With nothing to chain, the result is itself a fresh BasicPropertyBank.
    EXPECT_TRUE(boost::dynamic_pointer_cast<BasicPropertyBank>(bank));
    EXPECT_TRUE(bank->getPropertyIds()->empty());
}

TEST(ChainedPropertyBankDeathTest, RefusesNullLayersAndEmptyIds)
{
    const boost::shared_ptr<IPropertyBank> bank(new BasicPropertyBank);
    const boost::shared_ptr<IPropertyBank> noBank;
    const boost::shared_ptr<IPropertyProvider> noProvider;
    EXPECT_VELMORA_ASSERT(CreateChainedPropertyBank(bank, noBank), "lastPropertyBank\\.get\\(\\) != NULL\\)");
    EXPECT_VELMORA_ASSERT(CreateChainedPropertyBank(noProvider, bank),
                          "ithPropertyProvider\\.get\\(\\) != NULL\\)");
    // The position of the null decides which check fails: below the top it is refused as a
    // provider, at the end of the list as the last bank.
    EXPECT_VELMORA_ASSERT(
        CreateChainedPropertyBank(std::vector<boost::shared_ptr<IPropertyBank>>{noBank, bank}),
        "ithPropertyProvider\\.get\\(\\) != NULL\\)");
    EXPECT_VELMORA_ASSERT(
        CreateChainedPropertyBank(std::vector<boost::shared_ptr<IPropertyBank>>{bank, noBank}),
        "lastPropertyBank\\.get\\(\\) != NULL\\)");
    const boost::shared_ptr<IPropertyBank> chain =
        CreateChainedPropertyBank(bank, boost::shared_ptr<IPropertyBank>(new BasicPropertyBank));
    EXPECT_VELMORA_ASSERT(chain->getValue(L""), "!id\\.empty\\(\\)\\)");
}
} // namespace
