// A small product with DUs, for the tests of resolution, attributes and defaults.
#pragma once

#include "InstallModelImpl/IPropertyDeclaration.h"
#include "model/DUMapIndex.h"
#include "model/DeploymentUnit.h"
#include "model/Product.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace propertyfixtures
{
/// A DU model with the given property declarations that requires the given DUs.
boost::shared_ptr<InstallModel::DeploymentUnit> MakeDU(
    const std::wstring& id,
    const std::vector<boost::shared_ptr<InstallModel::IPropertyDeclaration>>& declarations,
    const std::vector<std::wstring>& requiredRefIds = {});

/// Gives the product a root feature whose instance refers to the DUs (RefID text,
/// object model) pairs.
void SetProductDUs(InstallModel::Product& product,
                   const std::vector<std::pair<std::wstring, std::wstring>>& duRefs);

/// The suite used across the tests:
///   core-4.0-core-nu,1.0  declares Dir, Password (hidden, "core pw", "secret-default"),
///                         Shared
///   app-1.0-core-nu,1.0   requires core-4.0-core; declares AppDir ("/opt/app"),
///                         Shared, Token ("token desc", "tok")
///   lib-1.0-core-32,1.0   declares LibOnly ("lib"); outside the feature tree
///   product "suite"       declares InstallDir ("install dir", "/opt"), Mode
///                         (isMutable "no"), Secret (hidden "yes"), Shared; refers to
///                         Token (hidden "yes", nothing else) and Password (hidden
///                         "no", "ref pw", "ref-default"); its feature tree holds app.
struct SuiteModel
{
    SuiteModel();

    boost::shared_ptr<InstallModel::Product> product;
    boost::shared_ptr<InstallModel::DUMapIndex> index;
};
} // namespace propertyfixtures
