/*
 * Holds either a declared prerequisite or a reference to one in the same set of fields. The
 * constructor checks which form it was given and what that form may carry; the getters then return
 * the stored values unchanged.
 */
#include "InstallModelImpl/Prerequisite.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
Prerequisite::Prerequisite(const WStringPtr& id, const WStringPtr& ref, const WStringPtr& prerequisiteType,
                           const WStringPtr& reason, const WStringPtr& description,
                           const ElementListPtr<IDUSeedElement>& childElements,
                           const boost::shared_ptr<ICondition>& condition)
    : m_id(id), m_ref(ref), m_prerequisiteType(prerequisiteType), m_reason(reason),
      m_description(description), m_childElements(childElements), m_condition(condition)
{
    // Setting both id and ref fails, and so does setting neither, so the branch below can tell the
    // two forms apart by id alone.
    VELMORA_ASSERT((id && !ref) || (!id && ref));
    if (!id)
    {
        // A null child list and an empty one both count as no children.
        VELMORA_ASSERT_AS(!childElements || childElements->empty(),
                          "!childElements || childElements->empty ()", L"");
        VELMORA_ASSERT(!condition);
    }
    else
    {
        // Children stay optional for a declaration, so GetChildElements may still return null.
        VELMORA_ASSERT(condition);
    }
}

WStringPtr Prerequisite::GetId() const
{
    return m_id;
}

WStringPtr Prerequisite::GetRef() const
{
    return m_ref;
}

WStringPtr Prerequisite::GetPrerequisiteType() const
{
    return m_prerequisiteType;
}

WStringPtr Prerequisite::GetReason() const
{
    return m_reason;
}

WStringPtr Prerequisite::GetDescription() const
{
    return m_description;
}

ElementListPtr<IDUSeedElement> Prerequisite::GetChildElements() const
{
    return m_childElements;
}

boost::shared_ptr<ICondition> Prerequisite::GetCondition() const
{
    return m_condition;
}
} // namespace InstallModel
