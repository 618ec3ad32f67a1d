/*
 * Stores a validator declaration's texts and parameter list under a source DU; only the source DU
 * and the identifier are required, and the getters return the other members as they were given,
 * null included.
 */
#include "InstallModelImpl/ValidatorDeclaration.h"

#include "setuplib/Assert.h"

namespace InstallModel
{
ValidatorDeclaration::ValidatorDeclaration(const boost::shared_ptr<RevisionedID>& sourceDU,
                                           const WStringPtr& identifier, const WStringPtr& severity,
                                           const WStringPtr& errormsg, const WStringPtr& waitmsg,
                                           const WStringPtr& sourceName, const WStringPtr& sourceType,
                                           const WStringPtr& entryPoint,
                                           const ElementListPtr<IParamData>& params)
    : DUSeedElement(sourceDU), m_identifier(identifier), m_severity(severity), m_errorMsg(errormsg),
      m_waitMsg(waitmsg), m_sourceName(sourceName), m_sourceType(sourceType), m_entryPoint(entryPoint),
      m_params(params)
{
    // Runs after the base has tested the source DU, so with both null the source DU's assertion
    // comes first.
    VELMORA_ASSERT(identifier.get() != NULL);
}

WStringPtr ValidatorDeclaration::GetIdentifier() const
{
    return m_identifier;
}

WStringPtr ValidatorDeclaration::GetSeverity() const
{
    return m_severity;
}

WStringPtr ValidatorDeclaration::GetErrorMsg() const
{
    return m_errorMsg;
}

WStringPtr ValidatorDeclaration::GetWaitMsg() const
{
    return m_waitMsg;
}

WStringPtr ValidatorDeclaration::GetSourceName() const
{
    return m_sourceName;
}

WStringPtr ValidatorDeclaration::GetSourceType() const
{
    return m_sourceType;
}

WStringPtr ValidatorDeclaration::GetEntryPoint() const
{
    return m_entryPoint;
}

ElementListPtr<IParamData> ValidatorDeclaration::GetParams() const
{
    // Null if the constructor was given a null list, since nothing tests it.
    return m_params;
}
} // namespace InstallModel
