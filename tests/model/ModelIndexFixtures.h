// In-memory DU models, feature trees and prerequisites for the index and walk tests.
#pragma once

#include "InstallModelImpl/IPrerequisite.h"
#include "model/DUMapIndex.h"
#include "model/DeploymentUnit.h"
#include "model/Feature.h"
#include "model/Instance.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <utility>
#include <vector>

namespace modeltest
{
/// A DU with the identifier text (parsed as a RevisionedID), requiring the references
/// in order, declaring the prerequisites.
boost::shared_ptr<InstallModel::DeploymentUnit> MakeDU(
    const std::wstring& id, const std::vector<std::wstring>& requiredRefs = {},
    const InstallModel::ElementList<InstallModel::IPrerequisite>& prerequisites = {});

/// An index holding the DUs.
boost::shared_ptr<InstallModel::DUMapIndex> MakeIndex(
    const std::vector<boost::shared_ptr<InstallModel::DeploymentUnit>>& dus);

/// An instance referencing each (reference, object models) pair in order; install
/// type 0 product, 1 patch.
boost::shared_ptr<InstallModel::Instance> MakeInstance(
    const std::wstring& id, const std::vector<std::pair<std::wstring, std::vector<std::wstring>>>& refs,
    int installType = 0);

/// A feature with the optional instance, prerequisites and children.
boost::shared_ptr<InstallModel::Feature> MakeFeature(
    const std::wstring& id, const boost::shared_ptr<IInstance>& instance = boost::shared_ptr<IInstance>(),
    const std::vector<boost::shared_ptr<InstallModel::Feature>>& children = {},
    const InstallModel::ElementList<InstallModel::IPrerequisite>& prerequisites = {});

/// A declared prerequisite with a condition on the property named like the id; type and
/// reason are left null when empty.
boost::shared_ptr<InstallModel::IPrerequisite> DeclaredPrerequisite(
    const std::wstring& id, const std::wstring& type = L"error", const std::wstring& reason = std::wstring());

/// A reference to a prerequisite; the reason is left null when empty.
boost::shared_ptr<InstallModel::IPrerequisite> PrerequisiteRef(const std::wstring& ref,
                                                               const std::wstring& reason = std::wstring());
} // namespace modeltest
