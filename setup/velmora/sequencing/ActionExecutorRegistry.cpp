#include "velmora/sequencing/ActionExecutorRegistry.h"

#include "platform/InstallLog.h"
#include "velmora/sequencing/NativeActionExecutor.h"

#include <Poco/Mutex.h>

namespace
{
const wchar_t* const NativeSourceType = L"sharedlib";

/// The process-wide registry and what it is built from. Lives in static storage, so the
/// registry (and the executors it keeps) is destroyed when the process exits.
struct RegistryState
{
    Poco::FastMutex mutex;
    std::wstring engineFolder;
    NativeActionExecutorFactory nativeFactory;
    boost::shared_ptr<ActionExecutorRegistry> registry;
};

RegistryState& Registry()
{
    static RegistryState state;
    return state;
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

void SetActionExecutorEngineFolder(const std::wstring& folder)
{
    RegistryState& state = Registry();
    Poco::FastMutex::ScopedLock lock(state.mutex);
    state.engineFolder = folder;
}

boost::shared_ptr<ActionExecutorRegistry> GetActionExecutorRegistry()
{
    RegistryState& state = Registry();
    Poco::FastMutex::ScopedLock lock(state.mutex);
    if (state.engineFolder.empty())
        InstallLog::Error(L"ActionExecutorRegistry not initialized.");
    if (!state.registry)
    {
        const NativeActionExecutorFactory factory =
            state.nativeFactory ? state.nativeFactory : NativeActionExecutorFactory(GetNativeActionExecutor);
        ActionExecutorRegistry::ExecutorMap executors;
        executors[NativeSourceType] = factory(state.engineFolder);
        state.registry.reset(new ActionExecutorRegistry(executors));
    }
    return state.registry;
}

NativeActionExecutorFactory SetNativeActionExecutorFactory(NativeActionExecutorFactory factory)
{
    RegistryState& state = Registry();
    Poco::FastMutex::ScopedLock lock(state.mutex);
    NativeActionExecutorFactory previous = std::move(state.nativeFactory);
    state.nativeFactory = std::move(factory);
    return previous;
}

void ResetActionExecutorRegistry()
{
    RegistryState& state = Registry();
    Poco::FastMutex::ScopedLock lock(state.mutex);
    state.registry.reset();
    state.engineFolder.clear();
}
