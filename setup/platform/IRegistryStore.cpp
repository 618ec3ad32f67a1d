/*
 * Keeps the process-wide registry store in one slot, which the getter and setter share, and picks
 * the default store's folder from the environment. The path check splits a key path at each
 * backslash and puts every part through the key name check, so both follow one set of rules.
 */
#include "platform/IRegistryStore.h"

#include "platform/ISystemFacts.h"
#include "platform/ServiceSlot.h"

#include <cstdlib>

namespace Platform
{
namespace
{
/// The real store reads its folder from the environment at each operation, so one
/// serves every test's temporary folder.
ServiceSlot<boost::shared_ptr<IRegistryStore>>& StoreSlot()
{
    // Built on the first call, whether that is a get or a set; C++ makes this initialisation
    // thread-safe.
    static ServiceSlot<boost::shared_ptr<IRegistryStore>> slot(CreateSqliteRegistryStore());
    return slot;
}

std::string NonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}
} // namespace

boost::shared_ptr<IRegistryStore> GetRegistryStore()
{
    return StoreSlot().Get();
}

boost::shared_ptr<IRegistryStore> SetRegistryStore(const boost::shared_ptr<IRegistryStore>& store)
{
    return StoreSlot().Set(store);
}

std::string GetRegistryStoreFolder()
{
    const std::string explicitFolder = NonEmptyVariable("VELMORA_REGISTRY_DIR");
    if (!explicitFolder.empty())
        return explicitFolder;
    // XDG state folders must be absolute; a relative value is to be ignored.
    const std::string state = NonEmptyVariable("XDG_STATE_HOME");
    if (!state.empty() && state[0] == '/')
        return state + "/velmora";
    // With no home folder the result stays empty, as appending to it would give
    // "/.local/state/velmora" at the file system's root.
    const std::string home = GetHomeFolder();
    if (home.empty())
        return std::string();
    return home + "/.local/state/velmora";
}

bool IsValidRegistryKeyName(const std::wstring& name)
{
    return !name.empty() && name.size() <= 255 && name.find(L'\\') == std::wstring::npos &&
           name.find(L'\0') == std::wstring::npos;
}

bool IsValidRegistryKeyPath(const std::wstring& keyPath)
{
    if (keyPath.empty())
        return false;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t end = keyPath.find(L'\\', start);
        const std::wstring name = keyPath.substr(start, end == std::wstring::npos ? end : end - start);
        if (!IsValidRegistryKeyName(name))
            return false;
        if (end == std::wstring::npos)
            return true;
        // For "A\" start becomes 2, the text's length, where substr gives an empty name instead of
        // throwing, so a trailing backslash is refused.
        start = end + 1;
    }
}

const char* RegistryRootName(RegistryRoot root)
{
    switch (root)
    {
    case HKEY_CURRENT_USER:
        return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
        return "HKEY_LOCAL_MACHINE";
    }
    // Reached by a value outside the enumerators, which the enum's fixed type allows.
    return "HKEY_UNKNOWN";
}
} // namespace Platform
