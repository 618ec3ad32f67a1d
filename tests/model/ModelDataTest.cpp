/*
 * Checks the plain data classes of the product model without reading a seed file: the tests build
 * objects in memory, set or add a few values and read them back through the getters. Defaults are
 * pinned on freshly constructed objects, because a reader that finds no attribute leaves them in
 * place. The death test goes the other way: it takes a valid product, breaks one field and expects
 * validate() to stop with the assertion for that field. The last two tests fix the ordering of the
 * key types, on which their use in std::set depends.
 */
#include "model/DeploymentUnit.h"
#include "model/Feature.h"
#include "model/Instance.h"
#include "model/Product.h"
#include "model/QualifiedInstanceId.h"
#include "model/RefContext.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/AssertDeath.h"

#include <boost/make_shared.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <set>

using namespace InstallModel;

namespace
{
TEST(DeploymentUnit, StartsWithTheReaderDefaults)
{
    // The lists and data pointers checked below start out null, not empty, so code that is handed
    // a DU without them has to test the pointer before it walks them.
    const DeploymentUnit du;
    EXPECT_TRUE(du.getId().IsEmpty());
    EXPECT_EQ(L"0", du.getVariant());
    EXPECT_EQ(-1, du.getSizeInCache());
    EXPECT_EQ(ActivationType::Default, du.getActivationType());
    EXPECT_FALSE(du.getRequiredDUs());
    EXPECT_FALSE(du.getAFData());
    EXPECT_FALSE(du.getDiskCostByFolder());
    EXPECT_FALSE(du.getExtraDiskCostInfo());
}

TEST(DeploymentUnit, KeepsSizesOf64Bits)
{
    DeploymentUnit du;
    // The value lies above 4294967296, the range of 32 bits. Held in a 32-bit field it would come
    // back as 705032704, so the comparison fails if the type is ever narrowed.
    du.setSizeInCache(5000000000LL);
    EXPECT_EQ(5000000000LL, du.getSizeInCache());
}

TEST(Instance, LooksUpObjectModelsIgnoringAsciiCase)
{
    Instance instance;
    instance.addDURefs({RefID(L"fonts-1.0-core")});
    instance.addDUObjectModel(RefID(L"fonts-1.0-core"), L"32", L"nu");

    // The lookup differs from the stored reference only in case. A reference that was not added
    // gives a null pointer instead of an empty set, which is why the result is asserted before it
    // is dereferenced.
    const boost::shared_ptr<std::set<std::wstring>> models =
        instance.getDUObjectModels(RefID(L"FONTS-1.0-Core"));
    ASSERT_TRUE(models);
    EXPECT_EQ(std::set<std::wstring>({L"32"}), *models);
    EXPECT_FALSE(instance.getDUObjectModels(RefID(L"other-1.0-core")));
    // The reference is known as an ordinary DU reference only; the product references have a
    // lookup of their own, and it answers null here.
    EXPECT_FALSE(instance.getProductDUObjectModels(RefID(L"fonts-1.0-core")));
}

TEST(Instance, KeepsRepeatedReferencesAndOneSetPerReference)
{
    Instance instance;
    const RefID fonts(L"fonts-1.0-core");
    instance.addDURefs({fonts});
    instance.addDUObjectModel(fonts, L"32", L"nu");
    instance.addDURefs({fonts});
    instance.addDUObjectModel(fonts, L"64", L"nu");
    // No addDURefs call goes with this one. The object models are kept apart from the reference
    // list, so the list below still counts two entries, both of them fonts, while the lookup for
    // docs finds its set.
    instance.addDUObjectModel(RefID(L"docs-1.0-core"), L"", L"64");

    EXPECT_EQ(2u, instance.getDURefs()->size());
    EXPECT_EQ(std::set<std::wstring>({L"32", L"64"}), *instance.getDUObjectModels(fonts));
    // An empty object model takes the fallback (the product's default object model).
    EXPECT_EQ(std::set<std::wstring>({L"64"}), *instance.getDUObjectModels(RefID(L"docs-1.0-core")));
}

TEST(Instance, KeepsProductReferencesApart)
{
    Instance instance;
    instance.setInstallType(1);
    instance.addProductDURefs({RefID(L"product-1.0-*")});
    instance.addProductDUObjectModel(RefID(L"product-1.0-*"), L"nu", L"32");

    EXPECT_EQ(1, instance.getInstallType());
    // The product reference does not leak into the ordinary list, which exists and is empty even
    // though nothing was added to it.
    EXPECT_TRUE(instance.getDURefs()->empty());
    ASSERT_EQ(1u, instance.getProductDURefs()->size());
    EXPECT_EQ(L"*", instance.getProductDURefs()->front().Locale());
    EXPECT_EQ(std::set<std::wstring>({L"nu"}), *instance.getProductDUObjectModels(RefID(L"product-1.0-*")));
}

TEST(Feature, LeafHasEmptyChildListAndInnerFeatureNoInstance)
{
    const boost::shared_ptr<Feature> root = boost::make_shared<Feature>();
    const boost::shared_ptr<Feature> leaf = boost::make_shared<Feature>();
    leaf->setInstance(boost::make_shared<Instance>());
    root->addChildFeature(leaf);

    ASSERT_TRUE(leaf->getChildFeatures());
    EXPECT_TRUE(leaf->getChildFeatures()->empty());
    EXPECT_TRUE(leaf->getInstance());
    // Adding a child that has an instance does not give the parent one; the instance stays with
    // the leaf.
    EXPECT_FALSE(root->getInstance());
    // The getter hands out the feature's own list.
    EXPECT_EQ(root->getChildFeatures(), root->getChildFeatures());
    EXPECT_EQ(1u, root->getChildFeatures()->size());
    EXPECT_EQ(0, root->getDisplay());
    EXPECT_EQ(1, root->getDefaultState());
}

/// A product that passes validation, with every list present and empty.
boost::shared_ptr<Product> MakeValidProduct()
{
    return testsupport::ProductBuilder(L"product-1.0-core-nu,1.0").Build();
}

TEST(Product, WithEmptyListsPassesValidation)
{
    MakeValidProduct()->validate();
    // This product is not validated: a default product has an empty id, which validate() rejects.
    // Only its defaults are of interest.
    const Product empty;
    EXPECT_EQ(L"0", empty.getVariant());
    EXPECT_EQ(-1, empty.getSizeInCache());
    EXPECT_FALSE(empty.getIsTrue64BitProduct());
}

// Each case spoils one field of an otherwise valid product, so no other check can fire first. The
// patterns are regular expressions matched against the text of the failed condition, hence the
// escaped dots and parentheses. The closing parenthesis matters: "dialogDeclarations\\)" cannot
// match the text for dialogDeclarations2.
TEST(ProductDeathTest, ValidationNamesTheFirstMissingField)
{
    struct Case
    {
        const char* name;
        std::function<void(Product&)> spoil;
        const char* assertion;
    };
    const Case cases[] = {
        {"id", [](Product& p) { p.setId(RevisionedID()); }, "id != RevisionedID \\(\\)"},
        {"type", [](Product& p) { p.setType(L""); }, "!type\\.empty \\(\\)"},
        {"revision", [](Product& p) { p.setRevision(L""); }, "!revision\\.empty \\(\\)"},
        {"object model in capitals", [](Product& p) { p.setDefaultObjectModel(L"NU"); },
         "ObjectModel::isValidObjectModelString \\(defaultObjectModel\\)"},
        {"short name", [](Product& p) { p.setProductShortName(L""); }, "!productShortName\\.empty \\(\\)"},
        {"installiverse", [](Product& p) { p.setInstalliverseId(L""); }, "!installiverseId\\.empty \\(\\)"},
        {"schema", [](Product& p) { p.setSchemaVersion(L""); }, "!schemaVersion\\.empty \\(\\)"},
        {"engine version", [](Product& p) { p.setMinimumVelmoraVersion(L""); },
         "!minimumVelmoraVersion\\.empty \\(\\)"},
        {"dialogs", [](Product& p) { p.setDialogDeclarations(nullptr); }, "dialogDeclarations\\)"},
        {"dialogs 2", [](Product& p) { p.setDialogDeclarations2(nullptr); }, "dialogDeclarations2\\)"},
        {"validators", [](Product& p) { p.setValidatorDeclarations(nullptr); }, "validatorDeclarations\\)"},
        {"actions", [](Product& p) { p.setActionDeclarations(nullptr); }, "actionDeclarations\\)"},
        {"properties", [](Product& p) { p.setPropertyDeclarationList(nullptr); },
         "propertyDeclarationList\\)"},
        {"property refs", [](Product& p) { p.setPropertyDeclarationRefList(nullptr); },
         "propertyDeclarationRefList\\)"},
        {"prerequisites", [](Product& p) { p.setPrerequisites(nullptr); }, "prerequisites\\)"},
        {"sequences", [](Product& p) { p.setRootProductSequences(nullptr); }, "rootProductSequences\\)"},
        {"root feature", [](Product& p) { p.setRootFeature(nullptr); }, "rootFeature\\)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // spoil changes the product in place, so each pass needs a new one. With a shared product
        // the missing id of the first case would still be there in all later cases.
        const boost::shared_ptr<Product> product = MakeValidProduct();
        c.spoil(*product);
        EXPECT_VELMORA_ASSERT(product->validate(), c.assertion);
    }
}

TEST(RefContext, OrdersByIdIgnoringCaseThenByObjectModelValue)
{
    // Five inserts leave four entries, because the FONTS key with _32 equals the fonts key with
    // _32. Within one id the walk below meets _64, then _32, then nu, so that is the order of the
    // enumerators' values.
    std::set<RefContext> visited;
    visited.insert(RefContext(RefID(L"fonts-1.0-core"), ObjectModel::nu));
    visited.insert(RefContext(RefID(L"fonts-1.0-core"), ObjectModel::_32));
    visited.insert(RefContext(RefID(L"fonts-1.0-core"), ObjectModel::_64));
    visited.insert(RefContext(RefID(L"FONTS-1.0-CORE"), ObjectModel::_32));
    visited.insert(RefContext(RefID(L"ab-1.0-core"), ObjectModel::nu));

    ASSERT_EQ(4u, visited.size());
    std::set<RefContext>::const_iterator it = visited.begin();
    EXPECT_EQ(L"ab-1.0-core", it->refId.w_str()); // shorter text first
    EXPECT_EQ(ObjectModel::_64, (++it)->objectModel);
    EXPECT_EQ(ObjectModel::_32, (++it)->objectModel);
    EXPECT_EQ(ObjectModel::nu, (++it)->objectModel);
}

TEST(QualifiedInstanceId, OrdersByInstanceIdThenEntryId)
{
    EXPECT_TRUE(QualifiedInstanceId(L"a", L"z") < QualifiedInstanceId(L"b", L"a"));
    EXPECT_TRUE(QualifiedInstanceId(L"a", L"b") < QualifiedInstanceId(L"a", L"c"));
    // "ab" + "c" and "a" + "bc" join to the same text, yet are two instances.
    EXPECT_TRUE(QualifiedInstanceId(L"a", L"bc") < QualifiedInstanceId(L"ab", L"c"));
    EXPECT_FALSE(QualifiedInstanceId(L"ab", L"c") < QualifiedInstanceId(L"a", L"bc"));
    // Both pairs join to abx-4.0-core-nu. A comparison of the joined text would treat them as
    // equal and the set would keep one.
    EXPECT_EQ(2u,
              (std::set<QualifiedInstanceId>{{L"a", L"bx-4.0-core-nu"}, {L"ab", L"x-4.0-core-nu"}}.size()));
}
} // namespace
