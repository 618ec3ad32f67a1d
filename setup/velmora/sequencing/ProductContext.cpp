/*
 * Serves a running action or dialog by passing its requests on to the collaborators given to the
 * constructor. Single property reads and outputs first resolve the id at product scope, so
 * SetOutput and getValue address the same entry of the property bank when given the same id.
 * Arguments take another path: the provider's raw text is expanded against that bank and the
 * result is kept in a cache. GetDiskCost runs the coster, subtracts removals per folder id and
 * then regroups the amounts by path. The deprecated queries log an Error line and return fixed
 * answers.
 */
#include "velmora/sequencing/ProductContext.h"

#include "PocoWrapper/String.h"
#include "model/DiskCostInfo.h"
#include "platform/InstallLog.h"
#include "properties/DialogStringResolver.h"
#include "properties/IArgProvider.h"
#include "properties/IPropertyBank.h"
#include "properties/IPropertyResolver.h"
#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "properties/RawArgFormatter.h"
#include "setuplib/Assert.h"
#include "velmora/states/DiskCoster.h"

#include <Poco/Types.h>
#include <boost/make_shared.hpp>

namespace
{
/// Kilobytes by root folder id or by path. Poco::Int64 exactly: the log line formats
/// the numbers with "%Ld", which prints an error marker for any other type.
typedef std::map<std::wstring, Poco::Int64> CostMap;

/// What the selection needs per root folder id: install less removal, never below 0.
CostMap NetCostByFolderId(const CostMap& installCost, const CostMap& uninstallCost)
{
    CostMap net = installCost;
    for (const auto& removed : uninstallCost)
    {
        // A folder that only the removal map names is added here with 0 and ends at 0, so it still
        // appears in the result. With 500 to install and 200 to remove the net is 300; with 100
        // and 400 it would be -300 and becomes 0.
        Poco::Int64& cost = net[removed.first];
        cost -= removed.second;
        if (cost < 0)
            cost = 0;
    }
    return net;
}
} // namespace

ProductContext::ProductContext(const boost::shared_ptr<IFeatureInfo>& featureTree,
                               const boost::shared_ptr<IPropertyBank>& propertyBank,
                               const boost::shared_ptr<IArgProvider>& argProvider,
                               const boost::shared_ptr<ILogger>& logger,
                               const boost::shared_ptr<IPropertyResolver>& resolver,
                               const boost::shared_ptr<DialogStringResolver>& dialogStringResolver,
                               const boost::shared_ptr<DiskCoster::DiskCoster>& diskCoster)
    : m_featureTree(featureTree), m_propertyBank(propertyBank), m_argProvider(argProvider), m_logger(logger),
      m_resolver(resolver), m_dialogStringResolver(dialogStringResolver), m_diskCoster(diskCoster)
{
    VELMORA_ASSERT(m_propertyBank);
    VELMORA_ASSERT(m_argProvider);
    VELMORA_ASSERT(m_logger);
    VELMORA_ASSERT(m_resolver);
    VELMORA_ASSERT(m_dialogStringResolver);
}

void ProductContext::Log(int level, const std::wstring& text)
{
    m_logger->Log(level, text);
}

boost::shared_ptr<std::wstring> ProductContext::GetArgument(const std::wstring& name)
{
    // A hit hands out the cached string object itself, not a copy, so readers of one argument
    // share it and must leave its text alone.
    const auto cached = m_argumentCache.find(name);
    if (cached != m_argumentCache.end())
        return cached->second;
    boost::shared_ptr<std::wstring> raw = m_argProvider->getArg(name);
    if (!raw)
    {
        InstallLog::Error(L"ProductContext: Attempt to read non-context argument: " + name);
        // The empty text stands in for the missing argument so that the dereference below is
        // valid. It is cached like a real value, which keeps the Error line to one per name.
        raw.reset(new std::wstring);
    }
    const boost::shared_ptr<std::wstring> value =
        RawArgFormatter::Format(*raw, m_propertyBank, PropertyUtil::ProductScope, m_resolver);
    m_argumentCache[name] = value;
    return value;
}

void ProductContext::SetOutput(const std::wstring& id, const std::wstring& value)
{
    m_propertyBank->setValue(m_resolver->ResolveId(id, PropertyUtil::ProductScope), value);
}

void ProductContext::Reserved(const boost::shared_ptr<void>&)
{
}

bool ProductContext::IsCanceled()
{
    return false;
}

boost::shared_ptr<Platform::IRegistryStore> ProductContext::GetRegistryStore()
{
    return Platform::GetRegistryStore();
}

boost::shared_ptr<Platform::IFileSystem> ProductContext::GetFileSystem()
{
    return Platform::GetFileSystem();
}

boost::shared_ptr<std::vector<std::wstring>> ProductContext::GetInstalledProducts()
{
    InstallLog::Error(
        L"IProductContext::GetInstalledProducts() called.  This function is deprecated and does nothing.");
    // An empty list rather than null, so callers can loop over the result without a check.
    return boost::make_shared<std::vector<std::wstring>>();
}

boost::shared_ptr<IFeatureInfo> ProductContext::GetFeatureTree()
{
    return m_featureTree;
}

// The two DU state queries keep their fixed answers: callers written against them
// expect a DU to read as absent and about to be installed.
InstalledState ProductContext::GetDUInstalledState(const std::wstring&)
{
    InstallLog::Error(
        L"IProductContext::GetDUInstalledState() called.  This function is deprecated and does nothing.");
    return InstalledState::Absent;
}

InstallingState ProductContext::GetDUInstallingState(const std::wstring&)
{
    InstallLog::Error(
        L"IProductContext::GetDUInstallingState() called.  This function is deprecated and does nothing.");
    return InstallingState::Install;
}

boost::shared_ptr<IProductContext::DiskCostList> ProductContext::GetDiskCost()
{
    CostMap installCost;
    CostMap uninstallCost;
    // Without a coster both maps stay empty, the loops below do nothing and the caller gets an
    // empty list, not null. The two log lines around the results are still written.
    if (m_diskCoster)
    {
        const bool debug = PropertyUtil::IsTrue(getValue(L"$debug"));
        // Must run before the two getters, which take no selection of their own and report what
        // this calculation left in the coster.
        m_diskCoster->CalculateCost(m_featureTree, debug);
        const DiskCoster::CostMap install = m_diskCoster->GetInstallCost();
        const DiskCoster::CostMap uninstall = m_diskCoster->GetUninstallCost();
        installCost.insert(install.begin(), install.end());
        uninstallCost.insert(uninstall.begin(), uninstall.end());
    }
    const CostMap net = NetCostByFolderId(installCost, uninstallCost);

    // Root folders are property ids; their values in the view are the paths. Several
    // ids may name one path, and the user sees one total for it.
    CostMap total;
    for (const auto& folder : net)
    {
        // The folder id goes to the bank as it stands, without the product scope resolution that
        // getValue applies.
        std::wstring path = m_propertyBank->getValue(folder.first);
        if (path.empty())
        {
            InstallLog::Error(L"ProductContext::GetDiskCost:" + folder.first + L" could not be resolved.");
            // Falling back to the id keeps the kilobytes in the result instead of dropping them
            // with the unresolved folder.
            path = folder.first;
        }
        // Two ids with 300 and 50 that name one path give 350. Each id was already limited to 0,
        // so a net removal under one id does not lower what another id adds. Paths are compared
        // exactly, so two spellings of one folder remain separate entries.
        total[path] += folder.second;
    }

    const boost::shared_ptr<DiskCostList> result = boost::make_shared<DiskCostList>();
    InstallLog::Info("ProductContext::GetDiskCost results");
    for (const auto& entry : total)
    {
        const Poco::Int64 cost = entry.second;
        result->push_back(
            boost::make_shared<DiskCostInfo>(boost::make_shared<std::wstring>(entry.first), cost));
        InstallLog::Info(PocoWrapper::format(L"  %s: %Ld", entry.first, cost));
    }
    InstallLog::Info("ProductContext::GetDiskCost results completed");
    return result;
}

std::wstring ProductContext::ResolveString(const std::wstring& text, const std::wstring&)
{
    return m_dialogStringResolver->resolve(text);
}

void ProductContext::HandleError(int, const boost::shared_ptr<std::wstring>&, int)
{
}

boost::shared_ptr<Property> ProductContext::getProperty(const std::wstring& id)
{
    return m_propertyBank->getProperty(m_resolver->ResolveId(id, PropertyUtil::ProductScope));
}

boost::shared_ptr<std::vector<std::wstring>> ProductContext::getPropertyIds()
{
    return m_propertyBank->getPropertyIds();
}

std::wstring ProductContext::getValue(const std::wstring& id)
{
    const boost::shared_ptr<Property> property = getProperty(id);
    // An unknown property and one with an empty value both read as empty here; callers that must
    // tell them apart need getProperty.
    return property ? property->GetValue() : std::wstring();
}
