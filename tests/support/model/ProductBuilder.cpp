/*
 * Builds product models in memory from nested builders: a product holds a root feature, a feature
 * holds children and at most one instance, and an instance holds DU references with their object
 * models. The builders store copies of each other, and calling Build on the product walks the
 * whole tree and makes new model objects. An unset root is replaced by a default one, so a built
 * product has a root feature in either case.
 */
#include "support/model/ProductBuilder.h"

#include "setuplib/DUID.h"

#include <boost/make_shared.hpp>

namespace testsupport
{
using namespace InstallModel;

InstanceBuilder::InstanceBuilder(const std::wstring& id) : m_id(id)
{
}

InstanceBuilder& InstanceBuilder::DURef(const std::wstring& refId,
                                        const std::vector<std::wstring>& objectModels)
{
    m_duRefs.emplace_back(refId, objectModels);
    return *this;
}

InstanceBuilder& InstanceBuilder::ProductDURef(const std::wstring& refId,
                                               const std::vector<std::wstring>& objectModels)
{
    m_productDURefs.emplace_back(refId, objectModels);
    return *this;
}

InstanceBuilder& InstanceBuilder::Patch()
{
    m_installType = 1;
    return *this;
}

boost::shared_ptr<Instance> InstanceBuilder::Build() const
{
    const boost::shared_ptr<Instance> instance = boost::make_shared<Instance>();
    instance->setId(m_id);
    instance->setInstallType(m_installType);
    // Each reference is added before its object models, and each model is paired with the fixed
    // text "nu". A reference with two models leads to one addDURefs call and two addDUObjectModel
    // calls; one with no models is only added.
    for (const auto& ref : m_duRefs)
    {
        instance->addDURefs({RefID(ref.first)});
        for (const std::wstring& model : ref.second)
            instance->addDUObjectModel(RefID(ref.first), model, L"nu");
    }
    // Same steps as above, but through the separate product DU calls, so the two kinds of
    // reference stay apart.
    for (const auto& ref : m_productDURefs)
    {
        instance->addProductDURefs({RefID(ref.first)});
        for (const std::wstring& model : ref.second)
            instance->addProductDUObjectModel(RefID(ref.first), model, L"nu");
    }
    return instance;
}

FeatureBuilder::FeatureBuilder(const std::wstring& id) : m_id(id)
{
}

FeatureBuilder& FeatureBuilder::Name(const std::wstring& name)
{
    m_name = name;
    return *this;
}

FeatureBuilder& FeatureBuilder::Description(const std::wstring& description)
{
    m_description = description;
    return *this;
}

FeatureBuilder& FeatureBuilder::Hidden()
{
    // Hidden and Expanded write the same field, so they do not combine: Hidden().Expanded() leaves
    // 1, the reverse order leaves 2.
    m_display = 2;
    return *this;
}

FeatureBuilder& FeatureBuilder::Expanded()
{
    m_display = 1;
    return *this;
}

FeatureBuilder& FeatureBuilder::NotInstalledByDefault()
{
    m_defaultState = 0;
    return *this;
}

FeatureBuilder& FeatureBuilder::WithInstance(const InstanceBuilder& instance)
{
    // The vector serves as an optional value with zero or one element; assign replaces, so the
    // last instance given wins.
    m_instance.assign(1, instance);
    return *this;
}

FeatureBuilder& FeatureBuilder::Children(const std::vector<FeatureBuilder>& children)
{
    // Appends copies, so a child builder must be complete before it is passed in; later changes to
    // it are not seen here.
    m_children.insert(m_children.end(), children.begin(), children.end());
    return *this;
}

boost::shared_ptr<Feature> FeatureBuilder::Build() const
{
    const boost::shared_ptr<Feature> feature = boost::make_shared<Feature>();
    feature->setId(m_id);
    feature->setName(m_name);
    feature->setDescription(m_description);
    feature->setDisplay(m_display);
    feature->setDefaultState(m_defaultState);
    feature->setPrerequisites(boost::make_shared<IFeature::PrerequisiteList>());
    // Without an instance the setter is not called at all.
    if (!m_instance.empty())
        feature->setInstance(m_instance.front().Build());
    // Each child builds its own subtree before it is attached, in the order given; the recursion
    // ends at features without children.
    for (const FeatureBuilder& child : m_children)
        feature->addChildFeature(child.Build());
    return feature;
}

ProductBuilder::ProductBuilder(const std::wstring& revisionedId) : m_id(revisionedId)
{
}

ProductBuilder& ProductBuilder::Root(const FeatureBuilder& root)
{
    // Holds at most one root, like the instance of a feature; a second call replaces the first.
    m_root.assign(1, root);
    return *this;
}

ProductBuilder& ProductBuilder::ProductType(const std::wstring& productType)
{
    m_productType = productType;
    return *this;
}

boost::shared_ptr<Product> ProductBuilder::Build() const
{
    // Parsed once, so the id, revision, default object model and short name all derive from the
    // same text.
    const RevisionedID id(m_id);
    const boost::shared_ptr<Product> product = boost::make_shared<Product>();
    product->setId(id);
    product->setType(L"product");
    product->setRevision(id.Revision());
    product->setDefaultObjectModel(id.ObjectModel());
    product->setProductShortName(id.CoreID());
    product->setProductType(m_productType);
    product->setInstalliverseId(L"test-installiverse");
    product->setSchemaVersion(L"4");
    product->setMinimumVelmoraVersion(L"1");
    // The collections are set to empty ones, so code that walks them finds a container with no
    // entries.
    product->setDialogDeclarations(boost::make_shared<IProduct::DialogDeclarationMap>());
    product->setDialogDeclarations2(boost::make_shared<IProduct::DialogDeclaration2Map>());
    product->setValidatorDeclarations(boost::make_shared<IProduct::ValidatorDeclarationMap>());
    product->setActionDeclarations(boost::make_shared<IProduct::ActionDeclarationList>());
    product->setPropertyDeclarationList(boost::make_shared<IProduct::PropertyDeclarationList>());
    product->setPropertyDeclarationRefList(boost::make_shared<IProduct::PropertyDeclarationRefList>());
    product->setPrerequisites(boost::make_shared<IProduct::PrerequisiteList>());
    product->setRootProductSequences(boost::make_shared<IProduct::ProductSequenceList>());
    // Without a given root, a childless feature is made whose id is the same text as the product's
    // short name.
    product->setRootFeature(m_root.empty() ? FeatureBuilder(id.CoreID()).Build() : m_root.front().Build());
    return product;
}
} // namespace testsupport
