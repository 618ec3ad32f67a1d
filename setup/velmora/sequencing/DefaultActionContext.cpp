/*
 * Gives an action its arguments, outputs, cancel state and platform services by forwarding to
 * collaborators fixed at construction. Arguments flow from the provider through the formatter,
 * which gets the bank, scope and resolver, into a per-context cache. Outputs go the other way,
 * into the same bank under an id resolved in the same scope. The cache is not cleared by a write,
 * so an argument already read keeps its earlier text even if its expansion used a property set
 * since.
 */
#include "velmora/sequencing/DefaultActionContext.h"

#include "platform/ILogger.h"
#include "platform/InstallLog.h"
#include "properties/IArgProvider.h"
#include "properties/IPropertyBank.h"
#include "properties/IPropertyResolver.h"
#include "properties/RawArgFormatter.h"
#include "setuplib/Assert.h"
#include "setuplib/IProgressMonitor.h"

DefaultActionContext::DefaultActionContext(const boost::shared_ptr<IArgProvider>& argProvider,
                                           const boost::shared_ptr<ILogger>& logger,
                                           const boost::shared_ptr<IPropertyBank>& propertyBank,
                                           const boost::shared_ptr<IPropertyResolver>& resolver,
                                           const std::wstring& scope,
                                           const boost::shared_ptr<IProgressMonitor>& progressMonitor)
    : m_argProvider(argProvider), m_logger(logger), m_propertyBank(propertyBank), m_resolver(resolver),
      m_scope(scope), m_progressMonitor(progressMonitor)
{
    // The progress monitor has no assertion here because null is allowed, so each use has to test
    // it first.
    VELMORA_ASSERT(m_argProvider);
    VELMORA_ASSERT(m_logger);
    VELMORA_ASSERT(m_propertyBank);
    VELMORA_ASSERT(m_resolver);
}

void DefaultActionContext::Log(int level, const std::wstring& text)
{
    m_logger->Log(level, text);
}

boost::shared_ptr<std::wstring> DefaultActionContext::GetArgument(const std::wstring& name)
{
    const auto cached = m_argumentCache.find(name);
    if (cached != m_argumentCache.end())
        return cached->second;
    boost::shared_ptr<std::wstring> raw = m_argProvider->getArg(name);
    if (!raw)
    {
        InstallLog::Error(L"Attempt to read non-context argument: " + name);
        // Format dereferences the pointer, so a missing argument needs a real empty string; its
        // result is cached like any other.
        raw.reset(new std::wstring);
    }
    const boost::shared_ptr<std::wstring> value =
        RawArgFormatter::Format(*raw, m_propertyBank, m_scope, m_resolver);
    // The cache and the caller share one string object, so changing the returned text would change
    // what later reads of this name get.
    m_argumentCache[name] = value;
    return value;
}

void DefaultActionContext::SetOutput(const std::wstring& id, const std::wstring& value)
{
    m_propertyBank->setValue(m_resolver->ResolveId(id, m_scope), value);
}

void DefaultActionContext::Reserved(const boost::shared_ptr<void>&)
{
}

bool DefaultActionContext::IsCanceled()
{
    return m_progressMonitor ? m_progressMonitor->isCanceled() : false;
}

void DefaultActionContext::HandleError(int, const boost::shared_ptr<std::wstring>&, int)
{
}

bool DefaultActionContext::CancelRun()
{
    if (!m_progressMonitor)
        return false;
    m_progressMonitor->setCanceled(true);
    return true;
}

boost::shared_ptr<Platform::IRegistryStore> DefaultActionContext::GetRegistryStore()
{
    // The Platform qualifier is needed: an unqualified call would find this member and recurse
    // without end.
    return Platform::GetRegistryStore();
}

boost::shared_ptr<Platform::IFileSystem> DefaultActionContext::GetFileSystem()
{
    return Platform::GetFileSystem();
}

boost::shared_ptr<DefaultActionContext> CreateDefaultActionContext(
    const boost::shared_ptr<IPropertyBank>& propertyBank, const boost::shared_ptr<IArgProvider>& argProvider,
    const boost::shared_ptr<ILogger>& logger, const boost::shared_ptr<IPropertyResolver>& resolver,
    const std::wstring& scope, const boost::shared_ptr<IProgressMonitor>& progressMonitor)
{
    // The constructor takes the argument provider before the property bank, the reverse of this
    // function's order.
    return boost::shared_ptr<DefaultActionContext>(
        new DefaultActionContext(argProvider, logger, propertyBank, resolver, scope, progressMonitor));
}
