/*
 * Covers three PropertyUtil helpers that work on declarations: one reads the hidden flag, one
 * finds a product's declaration by scoped name, and one finds the product's reference to a DU
 * property. The searches are given small products built in place, and the reference search also
 * gets a fake resolver that turns a reference's name into a scoped id. Results are compared as
 * pointers, so a test can tell which of several similar entries was found.
 */
#include "properties/PropertyDeclarationUtil.h"

#include "platform/InstallLog.h"
#include "properties/PropertyUtil.h"
#include "support/platform/LogCapture.h"
#include "support/properties/PropertyFixtures.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace
{
using namespace propertyfixtures;

boost::shared_ptr<InstallModel::IPropertyDeclaration> DeclarationWithHidden(const wchar_t* hidden)
{
    return MakeDeclaration(L"Password", hidden);
}

// The answer is inverted: true means not declared hidden. Case and surrounding blanks are ignored,
// so " TRUE " counts as hidden, while an unrecognised text such as "maybe" does not.
TEST(PropertyUtilIsNotTrue, IsTrueOnlyForDeclarationsNotDeclaredHidden)
{
    struct Row
    {
        const wchar_t* hidden;
        bool notTrue;
    };
    const Row rows[] = {
        {nullptr, true}, {L"", true},        {L"  ", true},  {L"no", true}, {L"maybe", true},
        {L"yes", false}, {L" TRUE ", false}, {L"on", false}, {L"1", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "hidden '" << (row.hidden ? row.hidden : L"<absent>") << "'");
        EXPECT_EQ(row.notTrue, PropertyUtil::IsNotTrue(DeclarationWithHidden(row.hidden)));
    }
    // Nothing known about a property is never reason to store it.
    EXPECT_FALSE(PropertyUtil::IsNotTrue(boost::shared_ptr<InstallModel::IPropertyDeclaration>()));
}

// "InstallDir" and "installdir" are the same name to this search, and the first in the list is
// returned. The "_$" prefix is required: the bare name and a name with a DU's scope find nothing,
// even though the product declares InstallDir.
TEST(PropertyUtilFindProductPropertyDeclaration, FindsOnlyProductScopedNames)
{
    const boost::shared_ptr<InstallModel::IPropertyDeclaration> installDir = MakeDeclaration(L"InstallDir");
    const boost::shared_ptr<InstallModel::IProduct> product =
        MakeProduct({MakeDeclaration(L"Other"), installDir, MakeDeclaration(L"installdir")});

    EXPECT_EQ(installDir, PropertyUtil::FindProductPropertyDeclaration(L"_$INSTALLDIR", product));
    EXPECT_FALSE(PropertyUtil::FindProductPropertyDeclaration(L"InstallDir", product));
    EXPECT_FALSE(PropertyUtil::FindProductPropertyDeclaration(L"app-1.0-core$InstallDir", product));
    EXPECT_FALSE(PropertyUtil::FindProductPropertyDeclaration(L"_$Missing", product));
    EXPECT_FALSE(PropertyUtil::FindProductPropertyDeclaration(L"_$InstallDir",
                                                              boost::make_shared<InstallModel::Product>()));
}

TEST(PropertyUtilGetPropertyDeclarationRef, MatchesReferencesByTheirResolvedIds)
{
    const boost::shared_ptr<InstallModel::IPropertyDeclarationRef> password = MakeDeclarationRef(L"Password");
    // The matching reference stands last, so the search has to pass the two that cannot be
    // resolved. Each of them is logged as an error and skipped, which gives the count of 2 below.
    const boost::shared_ptr<InstallModel::IProduct> product =
        MakeProduct({}, {MakeDeclarationRef(L""), MakeDeclarationRef(L"Unresolvable"), password});
    boost::shared_ptr<FakePropertyResolver> resolver(new FakePropertyResolver);
    // References are resolved in the scope "$$product", and the resulting id is what gets
    // compared, ignoring case.
    resolver->Declare(L"$$product", L"Password", L"app-1.0-core$Password");

    testsupport::LogCapture log;
    EXPECT_EQ(password, PropertyUtil::GetPropertyDeclarationRef(L"APP-1.0-CORE$password", product, resolver));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                             L"Could not resolve DU for propertyDeclarationRef element.  Id: Unresolvable"));
    EXPECT_EQ(2u, log.Count(L"Could not resolve DU for propertyDeclarationRef element."));

    EXPECT_FALSE(PropertyUtil::GetPropertyDeclarationRef(L"other-1.0-core$Password", product, resolver));
    log.Clear();
    // An id without a scope is refused with an error of its own, although a reference of exactly
    // that name exists. The caller has to resolve the id first.
    EXPECT_FALSE(PropertyUtil::GetPropertyDeclarationRef(L"Password", product, resolver));
    EXPECT_TRUE(
        log.Contains(InstallLog::ErrorLevel,
                     L"PropertyUtil::GetPropertyDeclarationRef: Unresolved id passed as resolved id.  Id: "
                     L"Password"));
}
} // namespace
