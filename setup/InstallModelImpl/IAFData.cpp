/*
 * Gathers the content of one DU model: three lists copied at construction and two root sequences
 * shared as given. Getters exist for the action declarations and both roots, while property
 * declarations and prerequisites are read straight from the public members.
 */
#include "InstallModelImpl/IAFData.h"

#include "InstallModelImpl/SeedArena.h"
#include "setuplib/Assert.h"

namespace InstallModel
{
IAFData::IAFData(const ElementListPtr<IPrerequisite>& prerequisiteList,
                 const ElementListPtr<IPropertyDeclaration>& propertyDeclarationList,
                 const ElementListPtr<IActionDeclaration>& actionDeclarationList,
                 const boost::shared_ptr<IRootSequence>& installRoot,
                 const boost::shared_ptr<IRootSequence>& uninstallRoot)
{
    // The reader always hands over three vectors; a null one would be dereferenced by
    // the copy below, so it ends in an assertion instead.
    VELMORA_ASSERT(prerequisiteList.get() != NULL);
    VELMORA_ASSERT(propertyDeclarationList.get() != NULL);
    VELMORA_ASSERT(actionDeclarationList.get() != NULL);
    // Runs only after all three tests, so a null list is caught before any member is filled.
    propertyDeclarations = SeedArena::KeepElementList(propertyDeclarationList);
    prerequisites = SeedArena::KeepElementList(prerequisiteList);
    actionDeclarations = SeedArena::KeepElementList(actionDeclarationList);
    // The roots are not tested, so either may be null and its getter then returns null.
    installRootSequence = installRoot;
    uninstallRootSequence = uninstallRoot;
}

ElementListPtr<IActionDeclaration> IAFData::GetActionDeclarations() const
{
    // Returns the held list, not a copy; adding to it would change the model for every other
    // holder.
    return actionDeclarations;
}

boost::shared_ptr<IRootSequence> IAFData::GetInstallRootSequence() const
{
    return installRootSequence;
}

boost::shared_ptr<IRootSequence> IAFData::GetUninstallRootSequence() const
{
    return uninstallRootSequence;
}
} // namespace InstallModel
