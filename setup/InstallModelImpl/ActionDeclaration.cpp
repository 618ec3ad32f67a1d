/*
 * Holds the declared data of one action: its id and text, its source, its entry points, its
 * default sequences and its parameter and output lists. The constructor is the only code here that
 * sets the fields, and the getters return the stored pointers as they are. A value that was not
 * declared therefore reaches the reader as null instead of as an empty string or list.
 */
#include "InstallModelImpl/ActionDeclaration.h"

#include "InstallModelImpl/SeedArena.h"
#include "setuplib/Assert.h"

namespace InstallModel
{
// The id, source name, source type and parameter list are required. The other strings and the
// output list may be null and are stored that way, without a check.
ActionDeclaration::ActionDeclaration(
    const boost::shared_ptr<RevisionedID>& sourceDU, const WStringPtr& id, const WStringPtr& actionText,
    const WStringPtr& sourceName, const WStringPtr& sourceType, const WStringPtr& sourceFolder,
    const WStringPtr& executeEntryPoint, const WStringPtr& rollbackEntryPoint,
    const WStringPtr& cleanupEntryPoint, const WStringPtr& defaultInstallSequence,
    const WStringPtr& defaultUninstallSequence, const ElementListPtr<IParamData>& paramDataList,
    const ElementListPtr<IOutputData>& outputDataList)
    : DUSeedElement(sourceDU)
{
    VELMORA_ASSERT(id.get() != NULL);
    VELMORA_ASSERT(sourceName.get() != NULL);
    VELMORA_ASSERT(sourceType.get() != NULL);
    VELMORA_ASSERT(paramDataList.get() != NULL);
    m_id = id;
    m_actionText = actionText;
    m_sourceName = sourceName;
    m_sourceType = sourceType;
    m_sourceFolder = sourceFolder;
    m_executeEntryPoint = executeEntryPoint;
    m_rollbackEntryPoint = rollbackEntryPoint;
    m_cleanupEntryPoint = cleanupEntryPoint;
    m_defaultInstallSequence = defaultInstallSequence;
    m_defaultUninstallSequence = defaultUninstallSequence;
    // An action without parameters needs an empty list here, not a null one, as the assertion
    // above tests only the pointer.
    m_params = SeedArena::KeepElementList(paramDataList);
    // No output list stays no output list: an empty `output` element is a different seed.
    if (outputDataList)
    {
        m_outputs = SeedArena::KeepElementList(outputDataList);
    }
}

WStringPtr ActionDeclaration::GetId() const
{
    return m_id;
}

WStringPtr ActionDeclaration::GetActionText() const
{
    return m_actionText;
}

WStringPtr ActionDeclaration::GetSourceName() const
{
    return m_sourceName;
}

WStringPtr ActionDeclaration::GetSourceType() const
{
    return m_sourceType;
}

WStringPtr ActionDeclaration::GetSourceFolder() const
{
    return m_sourceFolder;
}

// Like the rollback and cleanup entry points, this may be null, so test it before use.
WStringPtr ActionDeclaration::GetExecuteEntryPoint() const
{
    return m_executeEntryPoint;
}

WStringPtr ActionDeclaration::GetRollbackEntryPoint() const
{
    return m_rollbackEntryPoint;
}

WStringPtr ActionDeclaration::GetCleanupEntryPoint() const
{
    return m_cleanupEntryPoint;
}

WStringPtr ActionDeclaration::GetDefaultInstallSequence() const
{
    return m_defaultInstallSequence;
}

WStringPtr ActionDeclaration::GetDefaultUninstallSequence() const
{
    return m_defaultUninstallSequence;
}

ElementListPtr<IParamData> ActionDeclaration::GetParams() const
{
    return m_params;
}

// Null when the constructor got no output list; a caller must check before walking it, unlike the
// list from GetParams.
ElementListPtr<IOutputData> ActionDeclaration::GetOutputs() const
{
    return m_outputs;
}
} // namespace InstallModel
