/*
 * Checks the provider built from a plain map and the one that holds nothing. The first looks names
 * up in ASCII lower case and hands out copies, so neither the caller's map nor a returned property
 * can alter what it holds. Missing names give null from getProperty and an empty text from
 * getValue.
 */
#include "properties/SimplePropertyProvider.h"

#include "properties/EmptyPropertyProvider.h"
#include "properties/Property.h"

#include <gtest/gtest.h>

namespace
{
typedef std::vector<std::wstring> Ids;

TEST(SimplePropertyProvider, FoldsNamesToAsciiLowerCase)
{
    // Two keys that fold to the same name leave a single entry, so three pairs yield two ids
    // below.
    const std::map<std::wstring, std::wstring> values = {
        {L"InstallDir", L"x"}, {L"INSTALLDIR", L"first"}, {L"\u00C4rger", L"y"}};
    const boost::shared_ptr<IPropertyProvider> provider = CreateSimplePropertyProvider(values);

    // "INSTALLDIR" < "InstallDir" in map order, so the value of "InstallDir" stays.
    EXPECT_EQ(L"x", provider->getValue(L"installDIR"));
    const boost::shared_ptr<Property> property = provider->getProperty(L"INSTALLDIR");
    ASSERT_TRUE(property);
    EXPECT_EQ(L"installdir", property->GetId());
    EXPECT_EQ(L"x", property->GetValue());

    // Only ASCII letters fold.
    EXPECT_EQ(L"y", provider->getValue(L"\u00C4RGER"));
    EXPECT_EQ(L"", provider->getValue(L"\u00E4rger"));
    EXPECT_EQ((Ids{L"installdir", L"\u00C4rger"}), *provider->getPropertyIds());

    EXPECT_FALSE(provider->getProperty(L"missing"));
    EXPECT_EQ(L"", provider->getValue(L"missing"));
}

TEST(SimplePropertyProvider, HandsOutCopiesAndKeepsItsOwnMap)
{
    std::map<std::wstring, std::wstring> values = {{L"A", L"1"}};
    const boost::shared_ptr<IPropertyProvider> provider = CreateSimplePropertyProvider(values);
    // The source map is changed first and a returned property next; both must leave the stored 1
    // as it is.
    values[L"A"] = L"changed";
    provider->getProperty(L"a")->SetValue(L"changed");
    EXPECT_EQ(L"1", provider->getValue(L"a"));
}

TEST(EmptyPropertyProvider, HoldsNothingAndIsOneInstance)
{
    const boost::shared_ptr<EmptyPropertyProvider> provider = EmptyPropertyProvider::GetInstance();
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider.get(), EmptyPropertyProvider::GetInstance().get());
    EXPECT_FALSE(provider->getProperty(L"anything"));
    EXPECT_EQ(L"", provider->getValue(L"$debug"));
    const boost::shared_ptr<std::vector<std::wstring>> ids = provider->getPropertyIds();
    ASSERT_TRUE(ids);
    EXPECT_TRUE(ids->empty());
    // The ids come in a new vector on each call, so one caller may change its list without
    // touching another's.
    EXPECT_NE(ids.get(), provider->getPropertyIds().get());
}
} // namespace
