/*
 * Stores a validator reference: a required id, three optional texts and an argument list shared
 * with the caller.
 */
#include "InstallModelImpl/ValidatorRef.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
ValidatorRef::ValidatorRef(const WStringPtr& id, const WStringPtr& severity, const WStringPtr& errormsg,
                           const WStringPtr& waitmsg, const ElementListPtr<IArgData>& args)
    : m_id(id), m_severity(severity), m_errorMsg(errormsg), m_waitMsg(waitmsg), m_args(args)
{
    // The only check here, as this class has no source DU base; the texts and the argument list
    // may be null and are returned so.
    VELMORA_ASSERT(id.get() != NULL);
}

WStringPtr ValidatorRef::GetId() const
{
    return m_id;
}

ElementListPtr<IArgData> ValidatorRef::GetArgs() const
{
    return m_args;
}

WStringPtr ValidatorRef::GetSeverity() const
{
    return m_severity;
}

WStringPtr ValidatorRef::GetErrorMsg() const
{
    return m_errorMsg;
}

WStringPtr ValidatorRef::GetWaitMsg() const
{
    return m_waitMsg;
}
} // namespace InstallModel
