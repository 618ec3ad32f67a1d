/*
 * Forwards an action's calls to the product context it wraps, except that outputs go through an
 * output map and the registry store and file system come straight from the platform. The executor
 * puts this wrapper around a plain product context when the action's declaration declares outputs.
 * Separately, it builds the small provider that names an element's invocation data folder, which
 * the executor makes anew for the element it is about to handle.
 */
#include "velmora/sequencing/ProductSequenceContexts.h"

#include "platform/IFileSystem.h"
#include "platform/IRegistryStore.h"
#include "properties/SimplePropertyProvider.h"
#include "setuplib/Assert.h"
#include "setuplib/StringUtils.h"
#include "velmora/sequencing/SeedElementCoordinates.h"
#include "velmora/sequencing/SequenceExecutor.h"

#include <boost/make_shared.hpp>

namespace ProductSequenceContexts
{
namespace
{
const wchar_t* const InvocationDataFolderId = L"$action.invocationdata.dir";
} // namespace

ProductWithOutputContext::ProductWithOutputContext(const boost::shared_ptr<IProductContext>& wrapped,
                                                   const boost::shared_ptr<ActionOutputMap>& outputMap)
    : m_wrapped(wrapped), m_outputMap(outputMap)
{
    // The forwarding methods below dereference m_wrapped without a test of their own, so a null
    // has to be caught here.
    VELMORA_ASSERT(m_wrapped);
    VELMORA_ASSERT(m_outputMap);
}

void ProductWithOutputContext::Log(int level, const std::wstring& text)
{
    m_wrapped->Log(level, text);
}

boost::shared_ptr<std::wstring> ProductWithOutputContext::GetArgument(const std::wstring& name)
{
    return m_wrapped->GetArgument(name);
}

void ProductWithOutputContext::SetOutput(const std::wstring& id, const std::wstring& value)
{
    SetMappedOutput(*m_wrapped, m_outputMap, id, value);
}

void ProductWithOutputContext::Reserved(const boost::shared_ptr<void>& argument)
{
    m_wrapped->Reserved(argument);
}

bool ProductWithOutputContext::IsCanceled()
{
    return m_wrapped->IsCanceled();
}

boost::shared_ptr<Platform::IRegistryStore> ProductWithOutputContext::GetRegistryStore()
{
    // Asked of the platform and not of m_wrapped, so the wrapped context need not implement the
    // access interface itself.
    return Platform::GetRegistryStore();
}

boost::shared_ptr<Platform::IFileSystem> ProductWithOutputContext::GetFileSystem()
{
    return Platform::GetFileSystem();
}

boost::shared_ptr<std::vector<std::wstring>> ProductWithOutputContext::GetInstalledProducts()
{
    return m_wrapped->GetInstalledProducts();
}

boost::shared_ptr<IFeatureInfo> ProductWithOutputContext::GetFeatureTree()
{
    return m_wrapped->GetFeatureTree();
}

InstalledState ProductWithOutputContext::GetDUInstalledState(const std::wstring& duId)
{
    return m_wrapped->GetDUInstalledState(duId);
}

InstallingState ProductWithOutputContext::GetDUInstallingState(const std::wstring& duId)
{
    return m_wrapped->GetDUInstallingState(duId);
}

boost::shared_ptr<IProductContext::DiskCostList> ProductWithOutputContext::GetDiskCost()
{
    return m_wrapped->GetDiskCost();
}

std::wstring ProductWithOutputContext::ResolveString(const std::wstring& text, const std::wstring& unused)
{
    return m_wrapped->ResolveString(text, unused);
}

void ProductWithOutputContext::HandleError(int code, const boost::shared_ptr<std::wstring>& value, int flags)
{
    m_wrapped->HandleError(code, value, flags);
}

boost::shared_ptr<Property> ProductWithOutputContext::getProperty(const std::wstring& id)
{
    return m_wrapped->getProperty(id);
}

boost::shared_ptr<std::vector<std::wstring>> ProductWithOutputContext::getPropertyIds()
{
    return m_wrapped->getPropertyIds();
}

std::wstring ProductWithOutputContext::getValue(const std::wstring& id)
{
    // Reads bypass the output map. If output "a" is bound to property "b", getValue("a") still
    // asks the wrapped context for "a"; the value set as "a" has to be read as "b".
    return m_wrapped->getValue(id);
}

boost::shared_ptr<IPropertyAttributes> EmptyPropertyAttributeProvider::getAttributes(const std::wstring&)
{
    return boost::shared_ptr<IPropertyAttributes>();
}

boost::shared_ptr<EmptyPropertyAttributeProvider> CreateEmptyPropertyAttributeProvider()
{
    return boost::make_shared<EmptyPropertyAttributeProvider>();
}

// With the run folder D:\run and an element at indices 0, 2, 1 the value is D:\run\0-2-1\. The
// separator between indices keeps positions apart that would otherwise run together, such as 1, 12
// (1-12) and 11, 2 (11-2).
boost::shared_ptr<IPropertyProvider> CreateInvocationDataProvider(
    const PocoWrapper::Path& invocationDataFolder,
    const boost::shared_ptr<SeedElementCoordinates>& coordinates)
{
    // As a DU element's: one folder per position below the run's folder.
    const std::wstring folder =
        AddTrailingBackslash(JoinPath(invocationDataFolder.toString(), FormatCoordinates(coordinates)));
    return CreateSimplePropertyProvider({{InvocationDataFolderId, folder}});
}
} // namespace ProductSequenceContexts
