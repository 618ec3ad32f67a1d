/*
 * Pairs a property id with its value and passes the source DU to the DUSeedElement base.
 */
#include "InstallModelImpl/PropertyElement.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
PropertyElement::PropertyElement(const boost::shared_ptr<RevisionedID>& sourceDU, const WStringPtr& id,
                                 const WStringPtr& value_)
    : DUSeedElement(sourceDU), m_id(id), m_value(value_)
{
    // The base is built first, so a null source DU fails before these; an empty value passes.
    VELMORA_ASSERT(id.get() != NULL);
    VELMORA_ASSERT(value_.get() != NULL);
}

WStringPtr PropertyElement::GetId() const
{
    return m_id;
}

WStringPtr PropertyElement::GetValue() const
{
    return m_value;
}
} // namespace InstallModel
