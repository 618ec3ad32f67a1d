// An action declared once, with the source that implements it.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/IOutputData.h"
#include "InstallModelImpl/IParamData.h"
#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// An `actionDeclaration`: found by its id, run by the executor registered for its
/// source type. Every text but the id, source name and source type may be null.
class IActionDeclaration : public virtual IDUSeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::ActionDeclaration;
    }

    virtual WStringPtr GetId() const = 0;
    virtual WStringPtr GetActionText() const = 0;
    virtual WStringPtr GetSourceName() const = 0;
    virtual WStringPtr GetSourceType() const = 0;
    /// The folder of the declaring seed file, ending in a path separator; null when the
    /// reader was given no seed path.
    virtual WStringPtr GetSourceFolder() const = 0;
    virtual WStringPtr GetExecuteEntryPoint() const = 0;
    virtual WStringPtr GetRollbackEntryPoint() const = 0;
    virtual WStringPtr GetCleanupEntryPoint() const = 0;
    /// The sequence that receives a reference to this action in an install run.
    virtual WStringPtr GetDefaultInstallSequence() const = 0;
    /// The sequence that receives a reference to this action in an uninstall run.
    virtual WStringPtr GetDefaultUninstallSequence() const = 0;
    /// The held parameter list, never null.
    virtual ElementListPtr<IParamData> GetParams() const = 0;
    /// The held output list; null when the declaration has no `output` child.
    virtual ElementListPtr<IOutputData> GetOutputs() const = 0;
};
} // namespace InstallModel
