// The action declaration element.
#pragma once

#include "InstallModelImpl/DUSeedElement.h"
#include "InstallModelImpl/IActionDeclaration.h"

namespace InstallModel
{
// Joins two bases that both inherit IDUSeedElement virtually, so the object has one IDUSeedElement
// part: DUSeedElement answers GetSourceDU for it, and IActionDeclaration fixes GetType. Dropping
// the virtual inheritance would leave GetSourceDU unimplemented on the interface side.
class ActionDeclaration final : public IActionDeclaration, public DUSeedElement
{
  public:
    /// Copies the parameter list, and the output list when it is not null (the records
    /// are shared). Fails "sourceDU.get() != NULL", "id.get() != NULL",
    /// "sourceName.get() != NULL", "sourceType.get() != NULL", then
    /// "paramDataList.get() != NULL".
    ActionDeclaration(const boost::shared_ptr<RevisionedID>& sourceDU, const WStringPtr& id,
                      const WStringPtr& actionText, const WStringPtr& sourceName,
                      const WStringPtr& sourceType, const WStringPtr& sourceFolder,
                      const WStringPtr& executeEntryPoint, const WStringPtr& rollbackEntryPoint,
                      const WStringPtr& cleanupEntryPoint, const WStringPtr& defaultInstallSequence,
                      const WStringPtr& defaultUninstallSequence,
                      const ElementListPtr<IParamData>& paramDataList,
                      const ElementListPtr<IOutputData>& outputDataList);

    WStringPtr GetId() const override;
    WStringPtr GetActionText() const override;
    WStringPtr GetSourceName() const override;
    WStringPtr GetSourceType() const override;
    WStringPtr GetSourceFolder() const override;
    WStringPtr GetExecuteEntryPoint() const override;
    WStringPtr GetRollbackEntryPoint() const override;
    WStringPtr GetCleanupEntryPoint() const override;
    WStringPtr GetDefaultInstallSequence() const override;
    WStringPtr GetDefaultUninstallSequence() const override;
    ElementListPtr<IParamData> GetParams() const override;
    ElementListPtr<IOutputData> GetOutputs() const override;

  private:
    // Never null once the constructor has passed its assertions; the same holds for m_sourceName
    // and m_sourceType.
    WStringPtr m_id;
    // May be null, since the constructor does not test it.
    WStringPtr m_actionText;
    WStringPtr m_sourceName;
    WStringPtr m_sourceType;
    WStringPtr m_sourceFolder;
    // The three entry points are optional, each independently of the others, so a caller must test
    // each one before dereferencing it.
    WStringPtr m_executeEntryPoint;
    WStringPtr m_rollbackEntryPoint;
    WStringPtr m_cleanupEntryPoint;
    // Kept apart from the uninstall sequence; either one may be null while the other is set.
    WStringPtr m_defaultInstallSequence;
    WStringPtr m_defaultUninstallSequence;
    // A list of its own, so later additions to the caller's list do not show here.
    ElementListPtr<IParamData> m_params;
    // Stays null when no output list was given, which differs from a list with no entries.
    ElementListPtr<IOutputData> m_outputs;
};
} // namespace InstallModel
