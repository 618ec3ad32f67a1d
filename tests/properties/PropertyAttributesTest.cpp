/*
 * Checks how the declarations in a product and its DUs, together with the product's references to
 * DU properties, decide a property's attributes, default value and masking. The fixture builds a
 * resolver over the model and an attribute provider over both. An id without a scope, such as
 * InstallDir, is first resolved to a scoped one, here _$InstallDir, and its declaration is looked
 * up under that. One test builds a model of its own to compare the provider's answers with
 * PropertyUtil's direct lookup when names are repeated. The final tests pass the fixture's model
 * on to DumpPropertyBank and GetDefaultProperties.
 */
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/DefaultProperties.h"
#include "properties/DumpPropertyBank.h"
#include "properties/PropertyAttributeProvider.h"
#include "properties/PropertyDeclarationUtil.h"
#include "properties/PropertyResolver.h"
#include "properties/PropertyUtil.h"
#include "support/platform/LogCapture.h"
#include "support/properties/PropertyFixtures.h"
#include "support/properties/PropertyModelFixtures.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace velmora_test_property_attributes
{
namespace
{
using propertyfixtures::SuiteModel;

// Keeps a missing text apart from an empty one in comparisons and avoids dereferencing a null
// pointer.
std::wstring TextOf(const boost::shared_ptr<const std::wstring>& text)
{
    return text ? *text : L"<null>";
}

// GoogleTest constructs the fixture anew for each test, so a provider starts without lookups, or
// logged messages, left over from another test.
class PropertyAttributesTest : public testing::Test
{
  protected:
    PropertyAttributesTest()
        : m_resolver(new PropertyResolver(m_model.product, m_model.index)),
          m_attributes(CreatePropertyAttributeProvider(m_model.product, m_model.index, m_resolver))
    {
    }

    // The declaration order matters: members are initialised in this order, the resolver is built
    // from m_model, and the provider from both. Moving m_model or m_resolver down would hand
    // uninitialised members to the constructors.
    SuiteModel m_model;
    boost::shared_ptr<PropertyResolver> m_resolver;
    boost::shared_ptr<IPropertyAttributeProvider> m_attributes;
};

// The resolved column shows the two kinds of scope. A product property gets the prefix "_$", while
// "AppDir" becomes "app-1.0-core$AppDir", the DU's id followed by "$" and the name. An id that is
// already scoped, such as "_$mode", stays as it is.
TEST_F(PropertyAttributesTest, TakesAttributesFromDeclarationsAndProductReferences)
{
    struct Row
    {
        const wchar_t* id;
        const wchar_t* resolved;
        bool hidden;
        bool isMutable;
        const wchar_t* description;
        const wchar_t* defaultValue;
    };
    const Row rows[] = {
        {L"InstallDir", L"_$InstallDir", false, true, L"install dir", L"/opt"},
        {L"_$mode", L"_$mode", false, false, L"<null>", L"<null>"},
        {L"Secret", L"_$Secret", true, true, L"<null>", L"<null>"},
        {L"AppDir", L"app-1.0-core$AppDir", false, true, L"<null>", L"/opt/app"},
        {L"Dir", L"core-4.0-core$Dir", false, true, L"<null>", L"<null>"},
        // The product's reference hides the DU property and, having no texts, leaves none.
        {L"Token", L"app-1.0-core$Token", true, true, L"<null>", L"<null>"},
        // A reference may replace the texts but cannot reveal a DU declared hidden.
        {L"Password", L"core-4.0-core$Password", true, true, L"ref pw", L"ref-default"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "id '" << row.id << "'");
        const boost::shared_ptr<IPropertyAttributes> attributes = m_attributes->getAttributes(row.id);
        // Stops the test on null, since the checks below dereference the result.
        ASSERT_TRUE(attributes);
        EXPECT_EQ(row.resolved, attributes->getId());
        EXPECT_EQ(row.hidden, attributes->isHidden());
        EXPECT_EQ(row.isMutable, attributes->isMutable());
        EXPECT_EQ(row.description, TextOf(attributes->getDescription()));
        EXPECT_EQ(row.defaultValue, TextOf(attributes->getDefaultValue()));
    }
}

// There are two ways to get null, told apart by log level. If no scope can be found for the id, an
// error is logged; if the id has a scope but nothing is declared under it, the message is merely
// informational. "$debug" falls in the second group because it already contains the "$" separator.
TEST_F(PropertyAttributesTest, AnswersNullForPropertiesWithoutDeclaration)
{
    struct Row
    {
        const wchar_t* id;
        int level;
        const wchar_t* line;
    };
    const Row rows[] = {
        {L"Undeclared", InstallLog::ErrorLevel,
         L"PropertyUtil::GetPropertyAttributes: Could not resolve scope for id: Undeclared"},
        {L"Shared", InstallLog::ErrorLevel,
         L"PropertyUtil::GetPropertyAttributes: Could not resolve scope for id: Shared"},
        {L"", InstallLog::ErrorLevel,
         L"PropertyUtil::GetPropertyAttributes: Could not resolve scope for id: "},
        {L"$debug", InstallLog::InfoLevel,
         L"PropertyUtil::GetPropertyAttributes: No declaration found for du property.  Id: $debug"},
        {L"_$Missing", InstallLog::InfoLevel,
         L"PropertyUtil::GetPropertyAttributes: No declaration found for product property.  Id: _$Missing"},
        {L"core-4.0-core$Missing", InstallLog::InfoLevel,
         L"No declaration found for du property.  Id: core-4.0-core$Missing"},
        {L"zzz-1.0-core$Dir", InstallLog::InfoLevel,
         L"No declaration found for du property.  Id: zzz-1.0-core$Dir"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "id '" << row.id << "'");
        testsupport::LogCapture log;
        EXPECT_FALSE(m_attributes->getAttributes(row.id));
        EXPECT_TRUE(log.Contains(row.level, row.line)) << log.Dump();
        // A null answer counts as hidden, so a property without a declaration is masked and not
        // exposed by default.
        EXPECT_TRUE(PropertyUtil::IsHiddenProperty(row.id, m_attributes));
    }
}

/// The provider's index answers as a walk of the models does, also where one name is
/// declared or referenced twice (the first in list order counts), and logs a reference
/// that resolves to no scope once rather than at every question.
TEST(PropertyAttributeProvider, IndexedLookupsAnswerAsTheWalksOfTheModels)
{
    using propertyfixtures::MakeDeclaration;
    using propertyfixtures::MakeDeclarationRef;
    // "Dup" and "DUP" differ only in case and so are one name with conflicting hidden flags and
    // descriptions. The references "twice" and "TWICE" repeat the conflict on the reference side,
    // and "Nowhere" matches no declaration in the DU, which produces the error counted at the end.
    const boost::shared_ptr<InstallModel::Product> product = propertyfixtures::MakeProduct(
        {MakeDeclaration(L"Dup", L"yes", nullptr, L"first"),
         MakeDeclaration(L"DUP", L"no", nullptr, L"second"), MakeDeclaration(L"Plain")},
        {MakeDeclarationRef(L"twice", L"no", L"no", L"first ref"),
         MakeDeclarationRef(L"TWICE", L"yes", nullptr, L"second ref"), MakeDeclarationRef(L"Nowhere")});
    const boost::shared_ptr<InstallModel::DUMapIndex> index(new InstallModel::DUMapIndex);
    // The DU repeats the conflict for its own declarations, so "twice" can pick from two
    // declarations and two references.
    index->AddDU(propertyfixtures::MakeDU(L"dux-1.0-core-nu,1.0",
                                          {MakeDeclaration(L"Twice", nullptr, nullptr, L"du first"),
                                           MakeDeclaration(L"twice", L"yes", nullptr, L"du second"),
                                           MakeDeclaration(L"Own")}));
    propertyfixtures::SetProductDUs(*product, {{L"dux-1.0-core", L"nu"}});
    const boost::shared_ptr<PropertyResolver> resolver(new PropertyResolver(product, index));
    const boost::shared_ptr<IPropertyAttributeProvider> provider =
        CreatePropertyAttributeProvider(product, index, resolver);

    testsupport::LogCapture log;
    // The ids mix short and scoped forms, differing case, and names with no declaration, so that
    // the null answers are compared too.
    for (const wchar_t* id : {L"dup", L"_$DUP", L"Plain", L"twice", L"dux-1.0-core$TWICE", L"own", L"Own",
                              L"Missing", L"other-1.0-core$Own", L"$debug", L"_$plain"})
    {
        SCOPED_TRACE(testing::Message() << "id '" << id << "'");
        const boost::shared_ptr<IPropertyAttributes> indexed = provider->getAttributes(id);
        const boost::shared_ptr<IPropertyAttributes> walked =
            PropertyUtil::GetPropertyAttributes(id, product, index, resolver);
        // Compares whether both are null, not the pointers, which may differ for equal attributes.
        // After this check a null "walked" means "indexed" is null too, so skipping the row is
        // enough.
        ASSERT_EQ(static_cast<bool>(walked), static_cast<bool>(indexed));
        if (!walked)
            continue;
        EXPECT_EQ(walked->getId(), indexed->getId());
        EXPECT_EQ(walked->isHidden(), indexed->isHidden());
        EXPECT_EQ(walked->isMutable(), indexed->isMutable());
        EXPECT_EQ(TextOf(walked->getDescription()), TextOf(indexed->getDescription()));
        EXPECT_EQ(TextOf(walked->getDefaultValue()), TextOf(indexed->getDefaultValue()));
    }
    EXPECT_EQ(L"first", TextOf(provider->getAttributes(L"DUP")->getDescription()));
    // The first reference's text wins over the second reference and also over the DU's own "du
    // first".
    EXPECT_EQ(L"first ref", TextOf(provider->getAttributes(L"twice")->getDescription()));

    // The loop above has already made this provider report "Nowhere", and the direct lookups log
    // as well. Clearing the log leaves just what the next three questions add, which must be
    // nothing.
    log.Clear();
    for (int i = 0; i < 3; ++i)
        provider->getAttributes(L"Own");
    EXPECT_EQ(0u, log.Count(L"Could not resolve DU for propertyDeclarationRef element.  Id: Nowhere"));
    // A new provider over the same resolver reports the reference again, once for three questions.
    // What has been reported is thus remembered by the provider and not by the resolver.
    const boost::shared_ptr<IPropertyAttributeProvider> fresh =
        CreatePropertyAttributeProvider(product, index, resolver);
    for (int i = 0; i < 3; ++i)
        fresh->getAttributes(L"Own");
    EXPECT_EQ(1u, log.Count(L"Could not resolve DU for propertyDeclarationRef element.  Id: Nowhere"))
        << log.Dump();
}

// "LibOnly" is declared for the 32-bit object model alone, so the same id finds nothing for
// 64-bit. The lookup by reference id takes no object model and still returns the identical
// declaration object. It answers null for a product-scoped id and for an id with no scope.
TEST_F(PropertyAttributesTest, FindsDUDeclarationsByObjectModel)
{
    const boost::shared_ptr<InstallModel::IPropertyDeclaration> libOnly =
        PropertyUtil::FindDUPropertyDeclaration(L"lib-1.0-core$libonly", m_model.index, ObjectModel::_32);
    ASSERT_TRUE(libOnly);
    // The search ignores case, but the declaration keeps the spelling it was declared with.
    EXPECT_EQ(L"LibOnly", *libOnly->GetId());
    EXPECT_FALSE(
        PropertyUtil::FindDUPropertyDeclaration(L"lib-1.0-core$LibOnly", m_model.index, ObjectModel::_64));
    EXPECT_EQ(libOnly,
              PropertyUtil::FindDUPropertyDeclarationByRefID(L"lib-1.0-core$LibOnly", m_model.index));
    EXPECT_FALSE(PropertyUtil::FindDUPropertyDeclarationByRefID(L"_$InstallDir", m_model.index));
    EXPECT_FALSE(PropertyUtil::FindDUPropertyDeclarationByRefID(L"LibOnly", m_model.index));
}

// Each of the three masked values is hidden by a different rule: the DU's own declaration, the
// product's reference to a DU property, and a product declaration. The values name their rule, so
// a failing search tells which one leaked.
TEST_F(PropertyAttributesTest, DumpMasksValuesHiddenByEitherDeclarationKind)
{
    boost::shared_ptr<BasicPropertyBank> bank(new BasicPropertyBank);
    bank->setValue(L"core-4.0-core$Password", L"pw-from-du-declaration");
    bank->setValue(L"app-1.0-core$Token", L"token-from-product-reference");
    bank->setValue(L"_$Secret", L"secret-from-product-declaration");
    bank->setValue(L"_$InstallDir", L"/opt/visible");
    for (const wchar_t* debug : {L"false", L"true"})
    {
        SCOPED_TRACE(testing::Message() << "$debug " << debug);
        bank->setValue(L"$debug", debug);
        // Created inside the loop so that the count below covers one dump. A capture shared by
        // both rounds would see six masked lines after the second.
        testsupport::LogCapture log;
        DumpPropertyBank(bank, m_attributes);
        EXPECT_FALSE(log.Contains(L"pw-from")) << log.Dump();
        EXPECT_FALSE(log.Contains(L"token-from")) << log.Dump();
        EXPECT_FALSE(log.Contains(L"secret-from")) << log.Dump();
        // Finding no secret text would also hold if the properties were left out; the count of 3
        // proves they were listed and masked.
        EXPECT_EQ(3u, log.Count(L" = ********")) << log.Dump();
        EXPECT_TRUE(log.Contains(L"= /opt/visible")) << log.Dump();
    }
}

TEST_F(PropertyAttributesTest, CollectsDefaultValuesOfTheGivenOrCollectedDUs)
{
    struct Row
    {
        const char* name;
        // Null and empty mean different things here: null asks the function to collect the DUs
        // itself, empty means that there are none to load.
        boost::shared_ptr<std::set<RevisionedID>> dus;
        std::vector<std::pair<std::wstring, std::wstring>> values;
        // Null when the row makes no demand on the log.
        const wchar_t* logLine;
    };
    const boost::shared_ptr<std::set<RevisionedID>> none;
    const boost::shared_ptr<std::set<RevisionedID>> empty(new std::set<RevisionedID>);
    // One DU that the index knows and one it does not. The unknown one is logged and skipped, and
    // the defaults of the other are still loaded.
    const boost::shared_ptr<std::set<RevisionedID>> given(new std::set<RevisionedID>{
        RevisionedID(L"lib-1.0-core-32,1.0"), RevisionedID(L"gone-1.0-core-nu,1.0")});
    // Expected ids are in lower case, as the bank lists them. "ref-default" is the default from
    // the product's reference to Password. The product's own "/opt" comes in all three rows,
    // whichever DUs are chosen.
    const Row rows[] = {
        // No set: the DUs of the product's feature tree, with their requirements.
        {"null set",
         none,
         {{L"app-1.0-core$appdir", L"/opt/app"},
          {L"core-4.0-core$password", L"ref-default"},
          {L"_$installdir", L"/opt"}},
         nullptr},
        // An empty set loads no DU defaults; the product's still come.
        {"empty set", empty, {{L"_$installdir", L"/opt"}}, L"No default properties loaded for dus..."},
        {"given set",
         given,
         {{L"lib-1.0-core$libonly", L"lib"}, {L"_$installdir", L"/opt"}},
         L"GetDefaultProperties -- could not load du model for du with id: gone-1.0-core-nu,1.0"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture log;
        const boost::shared_ptr<BasicPropertyBank> bank =
            GetDefaultProperties(row.dus, m_model.product, m_model.index, m_resolver);
        ASSERT_TRUE(bank);
        std::vector<std::pair<std::wstring, std::wstring>> values;
        const boost::shared_ptr<std::vector<std::wstring>> ids = bank->getPropertyIds();
        for (const std::wstring& id : *ids)
            values.emplace_back(id, bank->getValue(id));
        // Both sides are sorted so that the order in which the bank lists its ids does not matter.
        std::sort(values.begin(), values.end());
        std::vector<std::pair<std::wstring, std::wstring>> expected = row.values;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, values);
        if (row.logLine)
        {
            EXPECT_TRUE(log.Contains(row.logLine)) << log.Dump();
        }
    }
}
} // namespace
} // namespace velmora_test_property_attributes
