/*
 * Builds an action reference and hands its parts back through getters. The DUSeedElement base
 * checks the source DU first, the body then checks the id and argument list, and only after that
 * are the lists copied through SeedArena.
 */
#include "InstallModelImpl/ActionRef.h"

#include "InstallModelImpl/SeedArena.h"
#include "setuplib/Assert.h"

namespace InstallModel
{
ActionRef::ActionRef(const boost::shared_ptr<RevisionedID>& sourceDU, const WStringPtr& id,
                     const WStringPtr& actionText, const ElementListPtr<IArgData>& argDataList,
                     const ElementListPtr<IOutputData>& outputDataList)
    : DUSeedElement(sourceDU)
{
    VELMORA_ASSERT(id.get() != NULL);
    VELMORA_ASSERT(argDataList.get() != NULL);
    m_id = id;
    m_actionText = actionText;
    m_args = SeedArena::KeepElementList(argDataList);
    // Outputs are optional: a null list skips the copy, so GetOutputs returns null and not an
    // empty list.
    if (outputDataList)
    {
        m_outputs = SeedArena::KeepElementList(outputDataList);
    }
}

WStringPtr ActionRef::GetId() const
{
    return m_id;
}

WStringPtr ActionRef::GetActionText() const
{
    return m_actionText;
}

ElementListPtr<IArgData> ActionRef::GetArgs() const
{
    return m_args;
}

ElementListPtr<IOutputData> ActionRef::GetOutputs() const
{
    return m_outputs;
}
} // namespace InstallModel
