// The declaration of a newer-style dialog.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/IOutputData.h"
#include "InstallModelImpl/IParamData.h"
#include "InstallModelImpl/IValidatorRef.h"
#include "InstallModelImpl/SeedTypes.h"

namespace InstallModel
{
/// A newer-style dialog declaration: identifier, the source that implements it, its
/// validator references, parameters and outputs. Note the validator references come
/// before the parameters in slot order.
class IDialogDeclaration2 : public virtual IDUSeedElement
{
  public:
    SeedElementType GetType() const final
    {
        return SeedElementType::DialogDeclaration2;
    }

    virtual WStringPtr GetIdentifier() const = 0;
    virtual WStringPtr GetSourceName() const = 0;
    virtual WStringPtr GetSourceType() const = 0;
    virtual WStringPtr GetEntryPoint() const = 0;
    /// A newly allocated copy of the validator-reference list on every call.
    virtual ElementListPtr<IValidatorRef> GetValidatorRefs() const = 0;
    /// The held parameter list.
    virtual ElementListPtr<IParamData> GetParams() const = 0;
    /// A newly allocated copy of the output list, or null when the declaration has none.
    virtual ElementListPtr<IOutputData> GetOutputs() const = 0;
};
} // namespace InstallModel
