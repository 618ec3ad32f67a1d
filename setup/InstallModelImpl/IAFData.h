// The content of one DU model, as the DU seed reader builds it.
#pragma once

#include "InstallModelImpl/IActionDeclaration.h"
#include "InstallModelImpl/IPrerequisite.h"
#include "InstallModelImpl/IPropertyDeclaration.h"
#include "InstallModelImpl/IRootSequence.h"
#include "InstallModelImpl/SeedTypes.h"

#include <boost/shared_ptr.hpp>

namespace InstallModel
{
/// A DU's property declarations, prerequisites and action declarations (each in
/// document order, never null) and its install and uninstall root sequences. A plain
/// struct held by shared_ptr; nothing changes it after construction.
struct IAFData
{
    /// Note the parameter order differs from the members'. Copies the three vectors
    /// (the elements are shared) and shares the root sequences. Fails
    /// "prerequisiteList.get() != NULL", "propertyDeclarationList.get() != NULL" or
    /// "actionDeclarationList.get() != NULL" before copying when a vector is null.
    IAFData(const ElementListPtr<IPrerequisite>& prerequisiteList,
            const ElementListPtr<IPropertyDeclaration>& propertyDeclarationList,
            const ElementListPtr<IActionDeclaration>& actionDeclarationList,
            const boost::shared_ptr<IRootSequence>& installRoot,
            const boost::shared_ptr<IRootSequence>& uninstallRoot);

    ElementListPtr<IActionDeclaration> GetActionDeclarations() const;
    boost::shared_ptr<IRootSequence> GetInstallRootSequence() const;
    boost::shared_ptr<IRootSequence> GetUninstallRootSequence() const;

    ElementListPtr<IPropertyDeclaration> propertyDeclarations;
    ElementListPtr<IPrerequisite> prerequisites;
    ElementListPtr<IActionDeclaration> actionDeclarations;
    boost::shared_ptr<IRootSequence> installRootSequence;
    boost::shared_ptr<IRootSequence> uninstallRootSequence;
};
} // namespace InstallModel
