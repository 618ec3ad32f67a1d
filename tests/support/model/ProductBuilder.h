// Feature trees, instances and product models built in memory from the model's own
// classes, for tests of the install states that read a product model but need no seed.
//
//     const auto product =
//         ProductBuilder(L"app-1.0-core-nu,2")
//             .Root(FeatureBuilder(L"app").Children({
//                 FeatureBuilder(L"core").WithInstance(InstanceBuilder(L"core").DURef(L"base-1.0-core",
//                 {L"nu"})), FeatureBuilder(L"runtime").Hidden(),
//             }))
//             .Build();
#pragma once

#include "model/Feature.h"
#include "model/Instance.h"
#include "model/Product.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <utility>
#include <vector>

namespace testsupport
{
/// An instance: its references in order with the object models kept for each (the
/// object-model texts as a seed writes them: "32", "64", "nu"). A product instance
/// unless Patch is set. A value: Build may be called more than once.
class InstanceBuilder
{
  public:
    explicit InstanceBuilder(const std::wstring& id);

    /// A DU reference by RefID text ("core-version-locale", "*" allowed as locale).
    InstanceBuilder& DURef(const std::wstring& refId, const std::vector<std::wstring>& objectModels);
    InstanceBuilder& ProductDURef(const std::wstring& refId, const std::vector<std::wstring>& objectModels);
    /// Install type 1.
    InstanceBuilder& Patch();

    boost::shared_ptr<InstallModel::Instance> Build() const;

  private:
    typedef std::vector<std::pair<std::wstring, std::vector<std::wstring>>> RefList;

    std::wstring m_id;
    RefList m_duRefs;
    RefList m_productDURefs;
    std::int32_t m_installType = 0;
};

/// A feature as the feature reader leaves it: display collapse and default state
/// install unless set, no prerequisites. A value: Build makes a new tree each call.
class FeatureBuilder
{
  public:
    explicit FeatureBuilder(const std::wstring& id);

    FeatureBuilder& Name(const std::wstring& name);
    FeatureBuilder& Description(const std::wstring& description);
    /// Display 2.
    FeatureBuilder& Hidden();
    /// Display 1.
    FeatureBuilder& Expanded();
    /// Default state 0.
    FeatureBuilder& NotInstalledByDefault();
    FeatureBuilder& WithInstance(const InstanceBuilder& instance);
    /// Appends the children, in order.
    FeatureBuilder& Children(const std::vector<FeatureBuilder>& children);

    boost::shared_ptr<InstallModel::Feature> Build() const;

  private:
    std::wstring m_id;
    std::wstring m_name;
    std::wstring m_description;
    std::int32_t m_display = 0;
    std::int32_t m_defaultState = 1;
    std::vector<InstanceBuilder> m_instance; // none or one
    std::vector<FeatureBuilder> m_children;
};

/// A product model with the id (a RevisionedID text; its revision is the product
/// revision), every list empty, the fields the product reader requires filled, and the
/// root feature (a feature with the product's core id when none is given).
class ProductBuilder
{
  public:
    explicit ProductBuilder(const std::wstring& revisionedId);

    ProductBuilder& Root(const FeatureBuilder& root);
    /// "patch" makes a patch product.
    ProductBuilder& ProductType(const std::wstring& productType);

    boost::shared_ptr<InstallModel::Product> Build() const;

  private:
    std::wstring m_id;
    std::wstring m_productType = L"product";
    std::vector<FeatureBuilder> m_root; // none or one
};
} // namespace testsupport
