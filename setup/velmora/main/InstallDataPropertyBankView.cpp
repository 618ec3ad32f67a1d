/*
 * Asks for the bank afresh on each call through CurrentView() and passes the call on to it, so the
 * view keeps no bank pointer between calls, and two calls in a row may reach two different banks.
 */
#include "velmora/main/InstallDataPropertyBankView.h"

#include "properties/InstallData.h"
#include "setuplib/Assert.h"

InstallDataPropertyBankView::InstallDataPropertyBankView(const boost::shared_ptr<InstallData>& installData,
                                                         bool withSpecialProperties)
    : m_withSpecialProperties(withSpecialProperties), m_installData(installData)
{
    // Checked once here, as the forwarding methods use m_installData with no test of their own.
    VELMORA_ASSERT(m_installData);
}

boost::shared_ptr<Property> InstallDataPropertyBankView::getProperty(const std::wstring& id)
{
    return CurrentView()->getProperty(id);
}

boost::shared_ptr<std::vector<std::wstring>> InstallDataPropertyBankView::getPropertyIds()
{
    return CurrentView()->getPropertyIds();
}

std::wstring InstallDataPropertyBankView::getValue(const std::wstring& id)
{
    return CurrentView()->getValue(id);
}

void InstallDataPropertyBankView::setProperty(const boost::shared_ptr<Property>& property)
{
    CurrentView()->setProperty(property);
}

void InstallDataPropertyBankView::setValue(const std::wstring& id, const std::wstring& value)
{
    CurrentView()->setValue(id, value);
}

boost::shared_ptr<IPropertyBank> InstallDataPropertyBankView::CurrentView() const
{
    // Const covers the view's own members alone: setProperty and setValue write through the bank
    // returned here.
    return m_withSpecialProperties ? m_installData->GetPropBankWithSpecialProperties()
                                   : m_installData->GetPropBank();
}
