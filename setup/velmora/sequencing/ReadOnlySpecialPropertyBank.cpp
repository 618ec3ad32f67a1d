#include "velmora/sequencing/ReadOnlySpecialPropertyBank.h"

#include "platform/InstallLog.h"
#include "properties/Property.h"

ReadOnlySpecialPropertyBank::ReadOnlySpecialPropertyBank(const std::wstring& className)
    : m_className(className)
{
}

std::wstring ReadOnlySpecialPropertyBank::getValue(const std::wstring& id)
{
    const boost::shared_ptr<Property> property = getProperty(id);
    return property ? property->GetValue() : std::wstring();
}

void ReadOnlySpecialPropertyBank::setProperty(const boost::shared_ptr<Property>& property)
{
    RefuseWrite(property ? property->GetId() : std::wstring());
}

void ReadOnlySpecialPropertyBank::setValue(const std::wstring& id, const std::wstring&)
{
    RefuseWrite(id);
}

void ReadOnlySpecialPropertyBank::RefuseWrite(const std::wstring& id) const
{
    InstallLog::Error(L"Attempt to set property (id: " + id + L") on a " + m_className + L".");
}
