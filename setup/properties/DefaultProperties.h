// The default values that the seeds declare for properties.
#pragma once

#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <set>

namespace InstallModel
{
class IDUIndex;
class IProduct;
} // namespace InstallModel
class BasicPropertyBank;
class IInstallModelManager;
class IPropertyResolver;

/// A new bank holding the declared default values of the DUs (under their qualified
/// ids, the DU's RefID text "$" the name, each declaration's attributes taking the
/// product's references into account) and of the product (under "_$" ids, from its
/// own declarations). A null DU set stands for the DUs of the product's feature tree;
/// an empty set loads no DU defaults (a Warn line) and still gives the product's.
/// DUs the index lacks are logged and skipped. Of revisions or object models of one
/// DU, which share one RefID, the one later in identifier order wins.
boost::shared_ptr<BasicPropertyBank> GetDefaultProperties(
    const boost::shared_ptr<std::set<RevisionedID>>& dus,
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    const boost::shared_ptr<IPropertyResolver>& resolver);

/// The same, for callers that hold the run's model manager: the models are read
/// through the DU index, so the manager is not consulted.
boost::shared_ptr<BasicPropertyBank> GetDefaultProperties(
    const boost::shared_ptr<std::set<RevisionedID>>& dus,
    const boost::shared_ptr<InstallModel::IProduct>& product,
    const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
    const boost::shared_ptr<IPropertyResolver>& resolver,
    const boost::shared_ptr<IInstallModelManager>& modelManager);
