/*
 * Holds a dialog id and one argument text; the id must not be null, but the argument may be.
 */
#include "InstallModelImpl/DialogRef.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
DialogRef::DialogRef(const WStringPtr& id, const WStringPtr& argument) : m_id(id), m_argument(argument)
{
    VELMORA_ASSERT(id.get() != NULL);
}

WStringPtr DialogRef::GetId() const
{
    return m_id;
}

WStringPtr DialogRef::GetArgument() const
{
    return m_argument;
}
} // namespace InstallModel
