/*
 * Stores a newer-style dialog reference and returns each part as held. No list is copied on the
 * way in or out, so the caller, this element and its readers all see the same lists.
 */
#include "InstallModelImpl/DialogRef2.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
DialogRef2::DialogRef2(const WStringPtr& id, const ElementListPtr<IArgData>& args,
                       const ElementListPtr<IOutputData>& outputs,
                       const ElementListPtr<IValidatorRef>& validatorRefs, const WStringPtr& validate)
    : m_id(id), m_args(args), m_outputs(outputs), m_validatorRefs(validatorRefs), m_validate(validate)
{
    // Only the id is required; the three lists and the validate text may be null, and their
    // getters then return null.
    VELMORA_ASSERT(id.get() != NULL);
}

WStringPtr DialogRef2::GetValidate() const
{
    return m_validate;
}

WStringPtr DialogRef2::GetId() const
{
    return m_id;
}

ElementListPtr<IArgData> DialogRef2::GetArgs() const
{
    return m_args;
}

ElementListPtr<IOutputData> DialogRef2::GetOutputs() const
{
    return m_outputs;
}

ElementListPtr<IValidatorRef> DialogRef2::GetValidatorRefs() const
{
    return m_validatorRefs;
}
} // namespace InstallModel
