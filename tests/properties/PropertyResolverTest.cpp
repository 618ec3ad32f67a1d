/*
 * Checks how a plain property name is turned into the id of its one declaration, as seen from a
 * product or DU scope. The fixture builds a fresh resolver over a suite model for each test, and
 * the tests compare the lookups with one another and with the log lines they leave. A name that is
 * missing or declared twice gives no declared id, and ResolveId then hands the name back. The last
 * tests cover the tables the resolver caches and the arguments it refuses.
 */
#include "properties/PropertyResolver.h"

#include "platform/InstallLog.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/properties/PropertyFixtures.h"
#include "support/properties/PropertyModelFixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using propertyfixtures::SuiteModel;

// Scopes are asked for with the full text, -nu,1.0 included, while the declared ids carry only the
// part before it, as in app-1.0-core$AppDir.
const wchar_t* const AppScope = L"app-1.0-core-nu,1.0";
const wchar_t* const CoreScope = L"core-4.0-core-nu,1.0";

class PropertyResolverTest : public testing::Test
{
  protected:
    PropertyResolverTest() : m_resolver(new PropertyResolver(m_model.product, m_model.index))
    {
    }

    // Declared before m_resolver and so built first; the constructor reads it to create the
    // resolver, so the two members must keep this order.
    SuiteModel m_model;
    boost::shared_ptr<PropertyResolver> m_resolver;
};

TEST_F(PropertyResolverTest, ResolvesNamesToTheDeclaringScope)
{
    struct Row
    {
        const wchar_t* id;
        const wchar_t* scope;
        const wchar_t* declared; // GetDeclaredId; ResolveId gives it, or the id when it is empty
    };
    // The name half keeps the spelling of the request: dir gives core-4.0-core$dir, although
    // another row asks for Dir. LibOnly is found from the lib scope but not from the product.
    const Row rows[] = {
        // From the product: its own declarations and those of its DUs with their requirements.
        {L"InstallDir", L"$$product", L"_$InstallDir"},
        {L"INSTALLDIR", L"$$product", L"_$INSTALLDIR"},
        {L"InstallDir", L"", L"_$InstallDir"},
        {L"AppDir", L"$$product", L"app-1.0-core$AppDir"},
        {L"dir", L"$$product", L"core-4.0-core$dir"},
        {L"LibOnly", L"$$product", L""},
        {L"Undeclared", L"$$product", L""},
        // From a DU: its own and its requirements', never the product's.
        {L"Dir", AppScope, L"core-4.0-core$Dir"},
        {L"AppDir", AppScope, L"app-1.0-core$AppDir"},
        {L"InstallDir", AppScope, L""},
        {L"AppDir", CoreScope, L""},
        {L"LibOnly", L"lib-1.0-core-32,1.0", L"lib-1.0-core$LibOnly"},
        // Scoped and special ids come back as given, whatever the scope.
        {L"$debug", L"$$product", L"$debug"},
        {L"core-4.0-core$Dir", AppScope, L"core-4.0-core$Dir"},
        {L"whatever-1.0-core$x", L"no-such-scope", L"whatever-1.0-core$x"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "id '" << row.id << "' from '" << row.scope << "'");
        testsupport::LogCapture log;
        const std::wstring declared = row.declared;
        EXPECT_EQ(declared, m_resolver->GetDeclaredId(row.id, row.scope));
        EXPECT_EQ(declared.empty() ? std::wstring(row.id) : declared,
                  m_resolver->ResolveId(row.id, row.scope));
        EXPECT_EQ(!declared.empty(), m_resolver->IsDeclared(row.id, row.scope));
        if (declared.empty())
        {
            EXPECT_TRUE(
                log.Contains(InstallLog::InfoLevel,
                             std::wstring(L"P-Resolver: No declarations found for property: ") + row.id));
        }
        EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    }
}

TEST_F(PropertyResolverTest, ReportsANameDeclaredMoreThanOnce)
{
    // One heading, then one line for each declaring scope with the product first; the order
    // matters because the whole vector is compared.
    const std::vector<std::wstring> expected = {
        L"Multiple property declarations found for property: Shared in the following scopes:",
        L"\t\t<product-level>", L"\t\tapp-1.0-core", L"\t\tcore-4.0-core"};
    {
        testsupport::LogCapture log;
        EXPECT_EQ(L"", m_resolver->GetDeclaredId(L"Shared", L"$$product"));
        EXPECT_EQ(expected, log.Lines(InstallLog::ErrorLevel));
    }
    {
        testsupport::LogCapture log;
        // IsDeclared treats the clash as not declared and leaves the same four lines at Info,
        // without an error.
        EXPECT_FALSE(m_resolver->IsDeclared(L"Shared", L"$$product"));
        EXPECT_EQ(expected, log.Lines(InstallLog::InfoLevel));
        EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty());
    }
    EXPECT_EQ(L"Shared", m_resolver->ResolveId(L"Shared", L"$$product"));
    // From app, the app's and core's declarations collide; the product's is not seen.
    testsupport::LogCapture log;
    EXPECT_EQ(L"Shared", m_resolver->ResolveId(L"Shared", AppScope));
    EXPECT_EQ(3u, log.Lines(InstallLog::ErrorLevel).size()) << log.Dump();
}

TEST_F(PropertyResolverTest, KeepsAnUnknownDUScopeEmptyAfterOneReport)
{
    testsupport::LogCapture log;
    const std::wstring unknown = L"zzz-1.0-core-nu,1.0";
    EXPECT_EQ(L"", m_resolver->GetDeclaredId(L"Dir", unknown));
    EXPECT_EQ(L"AppDir", m_resolver->ResolveId(L"AppDir", unknown));
    // Two lookups from the unknown scope report the missing model once but the missing declaration
    // twice, so the empty result is kept after the first.
    EXPECT_EQ(1u, log.Count(L"PropertyResolver::GetPotentialDeclaringDUs(): could not find du model for " +
                            unknown));
    EXPECT_EQ(2u, log.Count(L"P-Resolver: No declarations found for property: "));
}

TEST_F(PropertyResolverTest, BuildsEachScopeOnceAndSharesTheProductTable)
{
    // The cache is the resolver's view of the world: DUs indexed later are not seen.
    EXPECT_EQ(L"_$InstallDir", m_resolver->ResolveId(L"InstallDir", L""));
    // The lookup above has already built the product table under the empty scope. Asking with
    // $$product afterwards must hit that same table, or Late would be found; the new resolver at
    // the end proves that the changed model does hold it.
    m_model.index->AddDU(
        propertyfixtures::MakeDU(L"late-1.0-core-nu,1.0", {propertyfixtures::MakeDeclaration(L"Late")}));
    propertyfixtures::SetProductDUs(*m_model.product, {{L"app-1.0-core", L"nu"}, {L"late-1.0-core", L"nu"}});
    EXPECT_EQ(L"", m_resolver->GetDeclaredId(L"Late", L"$$product"));
    EXPECT_EQ(L"late-1.0-core$Late",
              PropertyResolver(m_model.product, m_model.index).GetDeclaredId(L"Late", L"$$product"));
}

TEST(PropertyResolverDeathTest, RefusesMissingModelsAndEmptyIds)
{
    SuiteModel model;
    // The expected texts are regular expressions, hence the escaped brackets, and match the end of
    // the asserted condition.
    EXPECT_VELMORA_ASSERT(PropertyResolver(boost::shared_ptr<InstallModel::IProduct>(), model.index),
                          "product\\)");
    EXPECT_VELMORA_ASSERT(PropertyResolver(model.product, boost::shared_ptr<InstallModel::IDUIndex>()),
                          "duMap\\)");
    PropertyResolver resolver(model.product, model.index);
    EXPECT_VELMORA_ASSERT(resolver.ResolveId(L"", L"$$product"), "!propId.empty\\(\\)");
    EXPECT_VELMORA_ASSERT(resolver.IsDeclared(L"", L"$$product"), "!propId.empty\\(\\)");
}
} // namespace
