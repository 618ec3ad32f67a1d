/*
 * Holds a newer-style dialog declaration whose lists are shared with the caller, not copied at
 * construction. Copying happens on the way out instead, and only for validator references and
 * outputs; the parameter list is returned as held.
 */
#include "InstallModelImpl/DialogDeclaration2.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
DialogDeclaration2::DialogDeclaration2(const boost::shared_ptr<RevisionedID>& sourceDU,
                                       const WStringPtr& identifier, const WStringPtr& sourceName,
                                       const WStringPtr& sourceType, const WStringPtr& entryPoint,
                                       const ElementListPtr<IParamData>& params,
                                       const ElementListPtr<IValidatorRef>& validatorRefs,
                                       const ElementListPtr<IOutputData>& outputs)
    : DUSeedElement(sourceDU), m_identifier(identifier), m_sourceName(sourceName), m_sourceType(sourceType),
      m_entryPoint(entryPoint), m_params(params), m_validatorRefs(validatorRefs), m_outputs(outputs)
{
    // The source DU was already tested in the base constructor, so a null there is reported before
    // a null identifier.
    VELMORA_ASSERT(identifier);
    // Readers always give a list; a missing one would only surface later as a null
    // dereference in GetValidatorRefs, so it is refused here.
    VELMORA_ASSERT(validatorRefs.get() != NULL);
}

WStringPtr DialogDeclaration2::GetIdentifier() const
{
    return m_identifier;
}

WStringPtr DialogDeclaration2::GetSourceName() const
{
    return m_sourceName;
}

WStringPtr DialogDeclaration2::GetSourceType() const
{
    return m_sourceType;
}

WStringPtr DialogDeclaration2::GetEntryPoint() const
{
    return m_entryPoint;
}

ElementListPtr<IValidatorRef> DialogDeclaration2::GetValidatorRefs() const
{
    // Each call gives a new list, so the caller may change it without touching the declaration.
    return CopyElementList(m_validatorRefs);
}

ElementListPtr<IParamData> DialogDeclaration2::GetParams() const
{
    // This is the held list itself, so a change made by a caller reaches this element; it is null
    // if null was passed in.
    return m_params;
}

ElementListPtr<IOutputData> DialogDeclaration2::GetOutputs() const
{
    // A null list must not reach the copy, which would dereference it. Null in therefore gives
    // null out, while a list of two outputs gives a new list of two.
    if (!m_outputs)
    {
        return ElementListPtr<IOutputData>();
    }
    return CopyElementList(m_outputs);
}
} // namespace InstallModel
