// The declaration of a newer-style validator.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/IParamData.h"
#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// A validator declaration: its identifier, severity and messages, the source that
/// implements it (name, type, execute entry point) and its parameters.
class IValidatorDeclaration : public virtual IDUSeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::ValidatorDeclaration;
    }

    virtual WStringPtr GetIdentifier() const = 0;
    virtual WStringPtr GetSeverity() const = 0;
    virtual WStringPtr GetErrorMsg() const = 0;
    virtual WStringPtr GetWaitMsg() const = 0;
    virtual WStringPtr GetSourceName() const = 0;
    virtual WStringPtr GetSourceType() const = 0;
    virtual WStringPtr GetEntryPoint() const = 0;
    /// The held parameter list.
    virtual ElementListPtr<IParamData> GetParams() const = 0;
};
} // namespace InstallModel
