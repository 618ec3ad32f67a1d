#include "properties/DumpPropertyBank.h"

#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "properties/IPropertyAttributeProvider.h"
#include "properties/IPropertyProvider.h"
#include "properties/Property.h"
#include "properties/PropertyDeclarationUtil.h"
#include "properties/PropertyUtil.h"
#include "setuplib/Assert.h"
#include "setuplib/StringUtils.h"

#include <cstdio>
#include <string>

namespace
{
const wchar_t* const Mask = L"********";

/// Whether a property's value is known to be secret or cannot be known not to be.
/// The debug option widens what is shown to undeclared properties, but a secret never
/// appears in the clear: neither one declared hidden nor any when no attribute
/// provider can say which ones are.
bool MustMask(const std::wstring& id, const boost::shared_ptr<IPropertyAttributeProvider>& attributes,
              bool showHidden)
{
    if (!showHidden)
        return PropertyUtil::IsHiddenProperty(id, attributes);
    if (!attributes)
        return true;
    const boost::shared_ptr<IPropertyAttributes> found = attributes->getAttributes(id);
    return found && found->isHidden();
}
} // namespace

void DumpPropertyBank(const boost::shared_ptr<IPropertyProvider>& provider,
                      const boost::shared_ptr<IPropertyAttributeProvider>& attributes)
{
    VELMORA_ASSERT(provider);
    const boost::shared_ptr<std::vector<std::wstring>> ids = provider->getPropertyIds();
    const int count = ids ? static_cast<int>(ids->size()) : 0;

    InstallLog::Debug(std::string("+====== DUMP FOR PROPERTYBANK ======="));
    char countLine[64];
    std::snprintf(countLine, sizeof(countLine), "| Number of properties: %d", count);
    InstallLog::Debug(std::string(countLine));

    const bool showHidden = IsTrueString(provider->getValue(L"$debug"));
    if (ids)
    {
        for (const std::wstring& id : *ids)
        {
            if (StartsWithDollar(id))
                continue;
            if (MustMask(id, attributes, showHidden))
            {
                InstallLog::Debug(PocoWrapper::format(L"| Property: %25s = %s", id, std::wstring(Mask)));
                continue;
            }
            if (const boost::shared_ptr<Property> property = provider->getProperty(id))
                property->Dump();
        }
    }
    InstallLog::Debug(std::string("+===================================="));
}
