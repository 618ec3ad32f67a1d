/*
 * Keeps three process-wide slots (the engine folder, the factory for native executors and the
 * registry itself) and builds the registry on the first request. A build reads the folder and the
 * factory once and stores the result in the registry slot, which later calls answer from. Folder
 * and factory must therefore be set before that first request; a later change shows only after the
 * registry slot is emptied and the next call builds again.
 */
#include "velmora/sequencing/ActionExecutorRegistry.h"

#include "platform/InstallLog.h"
#include "platform/ServiceSlot.h"
#include "velmora/sequencing/NativeActionExecutor.h"

#include <Poco/Mutex.h>
#include <boost/make_shared.hpp>

namespace
{
const wchar_t* const NativeSourceType = L"sharedlib";

Platform::ServiceSlot<std::wstring>& EngineFolderSlot()
{
    static Platform::ServiceSlot<std::wstring> slot{std::wstring()};
    return slot;
}

/// Empty until the first action builds the engine's registry.
Platform::ServiceSlot<boost::shared_ptr<ActionExecutorRegistry>>& RegistrySlot()
{
    static Platform::ServiceSlot<boost::shared_ptr<ActionExecutorRegistry>> slot{
        boost::shared_ptr<ActionExecutorRegistry>()};
    return slot;
}

Platform::ServiceSlot<NativeActionExecutorFactory>& NativeFactorySlot()
{
    static Platform::ServiceSlot<NativeActionExecutorFactory> slot{
        NativeActionExecutorFactory(GetNativeActionExecutor)};
    return slot;
}

/// Held while the engine's registry is built, so that two first actions build one.
Poco::FastMutex& BuildMutex()
{
    static Poco::FastMutex mutex;
    return mutex;
}
} // namespace

ActionExecutorRegistry::ActionExecutorRegistry(const ExecutorMap& executors) : m_executors(executors)
{
}

boost::shared_ptr<IActionExecutor> ActionExecutorRegistry::GetExecutor(const std::wstring& sourceType) const
{
    const auto found = m_executors.find(sourceType);
    return found == m_executors.end() ? boost::shared_ptr<IActionExecutor>() : found->second;
}

std::wstring SetActionExecutorEngineFolder(const std::wstring& folder)
{
    return EngineFolderSlot().Set(folder);
}

boost::shared_ptr<ActionExecutorRegistry> GetActionExecutorRegistry()
{
    // The factory below runs while this non-recursive mutex is held, so it must not call this
    // function or SetActionExecutorRegistry, or the thread would deadlock on itself.
    Poco::FastMutex::ScopedLock lock(BuildMutex());
    const std::wstring engineFolder = EngineFolderSlot().Get();
    if (engineFolder.empty())
        InstallLog::Error(L"ActionExecutorRegistry not initialized.");
    boost::shared_ptr<ActionExecutorRegistry> registry = RegistrySlot().Get();
    if (!registry)
    {
        ActionExecutorRegistry::ExecutorMap executors;
        executors[NativeSourceType] = NativeFactorySlot().Get()(engineFolder);
        registry = boost::make_shared<ActionExecutorRegistry>(executors);
        RegistrySlot().Set(registry);
    }
    return registry;
}

boost::shared_ptr<ActionExecutorRegistry> SetActionExecutorRegistry(
    const boost::shared_ptr<ActionExecutorRegistry>& registry)
{
    // Takes the build's lock, so a registry set here cannot land between a build's look at the
    // empty slot and its store, which would overwrite it.
    Poco::FastMutex::ScopedLock lock(BuildMutex());
    return RegistrySlot().Set(registry);
}

NativeActionExecutorFactory SetNativeActionExecutorFactory(const NativeActionExecutorFactory& factory)
{
    return NativeFactorySlot().Set(factory);
}
