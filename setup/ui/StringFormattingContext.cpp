/*
 * Serves as a product context for code that needs just text resolved: ResolveString passes its
 * text to the string resolver given at construction, while the other operations ignore their input
 * and do nothing or answer with something empty, unknown or false. The class sets no state after
 * construction, so its calls need no particular order.
 */
#include "ui/StringFormattingContext.h"

#include "model/DiskCostInfo.h"
#include "properties/IStringResolver.h"
#include "properties/Property.h"
#include "setuplib/Assert.h"

#include <boost/make_shared.hpp>

StringFormattingContext::StringFormattingContext(const boost::shared_ptr<IStringResolver>& stringResolver)
    : m_stringResolver(stringResolver)
{
    // ResolveString uses the resolver without a test of its own, so null has to be caught here.
    VELMORA_ASSERT(m_stringResolver);
}

StringFormattingContext::~StringFormattingContext() = default;

void StringFormattingContext::Log(int, const std::wstring&)
{
}

boost::shared_ptr<std::wstring> StringFormattingContext::GetArgument(const std::wstring&)
{
    // A context answers the empty text, never null, for an argument it does not have.
    return boost::make_shared<std::wstring>();
}

void StringFormattingContext::SetOutput(const std::wstring&, const std::wstring&)
{
}

void StringFormattingContext::Reserved(const boost::shared_ptr<void>&)
{
}

bool StringFormattingContext::IsCanceled()
{
    return false;
}

boost::shared_ptr<std::vector<std::wstring>> StringFormattingContext::GetInstalledProducts()
{
    // A new list for each call, so what one caller adds to it is not seen by the next.
    return boost::make_shared<std::vector<std::wstring>>();
}

boost::shared_ptr<IFeatureInfo> StringFormattingContext::GetFeatureTree()
{
    // Unlike the lists, which are empty but not null, the tree is null, so a caller has to test it
    // before use.
    return boost::shared_ptr<IFeatureInfo>();
}

InstalledState StringFormattingContext::GetDUInstalledState(const std::wstring&)
{
    return InstalledState::Unknown_Instance;
}

InstallingState StringFormattingContext::GetDUInstallingState(const std::wstring&)
{
    return InstallingState::Unknown_Instance;
}

boost::shared_ptr<IProductContext::DiskCostList> StringFormattingContext::GetDiskCost()
{
    return boost::make_shared<DiskCostList>();
}

std::wstring StringFormattingContext::ResolveString(const std::wstring& text, const std::wstring&)
{
    // The second parameter is ignored; the text alone goes to the resolver.
    return m_stringResolver->resolve(text);
}

void StringFormattingContext::HandleError(int, const boost::shared_ptr<std::wstring>&, int)
{
}

boost::shared_ptr<Property> StringFormattingContext::getProperty(const std::wstring&)
{
    return boost::shared_ptr<Property>();
}

boost::shared_ptr<std::vector<std::wstring>> StringFormattingContext::getPropertyIds()
{
    return boost::make_shared<std::vector<std::wstring>>();
}

std::wstring StringFormattingContext::getValue(const std::wstring&)
{
    return std::wstring();
}
