/*
 * Keeps one shared id for the setup core DU and derives both the folder name and the property ids
 * from it, so the three stay in step.
 */
#include "properties/SetupCoreDU.h"

#include "properties/PropertyUtil.h"
#include "setuplib/ObjectModel.h"

const RefID& GetSetupCoreDUId()
{
    static const RefID id(L"setup.core.prime", L"4.0", L"core");
    return id;
}

const std::wstring& GetSetupCoreDUFolderName()
{
    static const std::wstring name =
        ResolvedID(GetSetupCoreDUId(), ObjectModel::ToSuffix(ObjectModel::nu)).Text();
    return name;
}

std::wstring GetSetupCorePropertyId(const std::wstring& name)
{
    // A name that is already scoped or special comes back unchanged.
    return PropertyUtil::QualifyId(name, GetSetupCoreDUId());
}
