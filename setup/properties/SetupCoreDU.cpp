#include "properties/SetupCoreDU.h"

#include "properties/PropertyUtil.h"

const RefID& GetSetupCoreDUId()
{
    static const RefID id(L"setup.core.prime", L"4.0", L"core");
    return id;
}

std::wstring GetSetupCorePropertyId(const std::wstring& name)
{
    return PropertyUtil::QualifyId(name, GetSetupCoreDUId());
}
