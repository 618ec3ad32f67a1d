// The registry as the engine sees it: string values in keys under two roots, kept
// on Linux in a store of our own (see docs/porting.md, "The registry store").
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

/// The registry roots the engine reads and writes. The fixed type makes any other value a
/// well-defined one that the store can refuse, not undefined behaviour.
enum RegistryRoot : int
{
    HKEY_CURRENT_USER = 0,
    HKEY_LOCAL_MACHINE = 1
};

namespace Platform
{
/// What a registry store operation came to.
enum class RegistryResult
{
    Ok,
    InvalidArgument, ///< a key path or value name that can name no key or value
    KeyNotFound,
    ValueNotFound,
    KeyNotEmpty, ///< DeleteEmptyKey: the key still holds values or sub-keys
    NoData,      ///< the value exists but its data could not be had
    StoreError   ///< the store itself failed (logged by the store)
};

/// A registry: keys named by paths of "\"-separated key names below a root, each key
/// holding named string values. Key paths and value names compare case-insensitively
/// and keep the case they were first written with. A key path is only data: ".." or
/// "/" inside it are parts of key names, and no path can name a root itself.
///
/// Valid key paths are non-empty and have no empty key name (no leading, trailing or
/// doubled "\"), no NUL, and no key name longer than 255 characters; anything else
/// gives InvalidArgument. Value names may be empty (the key's default value).
///
/// Every operation is atomic with respect to other threads and processes using the
/// same store. Implementations never throw.
class IRegistryStore
{
  public:
    virtual ~IRegistryStore() = default;

    /// Ok when the key exists.
    virtual RegistryResult OpenKey(RegistryRoot root, const std::wstring& keyPath) = 0;
    /// Ok with the data; KeyNotFound, ValueNotFound or NoData otherwise.
    virtual RegistryResult ReadValue(RegistryRoot root, const std::wstring& keyPath, const std::wstring& name,
                                     std::wstring& data) = 0;
    /// Creates the key and any missing parent keys; Ok when it exists afterwards.
    virtual RegistryResult CreateKey(RegistryRoot root, const std::wstring& keyPath) = 0;
    /// Creates or replaces the value, creating the key and its parents as needed. The
    /// data are stored up to their first NUL character.
    virtual RegistryResult WriteValue(RegistryRoot root, const std::wstring& keyPath,
                                      const std::wstring& name, const std::wstring& data) = 0;
    virtual RegistryResult DeleteValue(RegistryRoot root, const std::wstring& keyPath,
                                       const std::wstring& name) = 0;
    /// Deletes the key only when it holds neither values nor sub-keys (KeyNotEmpty).
    virtual RegistryResult DeleteEmptyKey(RegistryRoot root, const std::wstring& keyPath) = 0;
    /// Deletes the key with all its values and sub-keys.
    virtual RegistryResult DeleteKey(RegistryRoot root, const std::wstring& keyPath) = 0;
    /// The names of the key's values, or of its direct sub-keys, ordered case-insensitively.
    virtual RegistryResult ListValueNames(RegistryRoot root, const std::wstring& keyPath,
                                          std::vector<std::wstring>& names) = 0;
    virtual RegistryResult ListSubKeyNames(RegistryRoot root, const std::wstring& keyPath,
                                           std::vector<std::wstring>& names) = 0;
};

/// The process-wide store every registry function uses: the SQLite store in
/// GetRegistryStoreFolder() unless a test has replaced it.
boost::shared_ptr<IRegistryStore> GetRegistryStore();

/// Replaces the process-wide store and returns the one it replaces; null restores the
/// default. Thread-safe.
boost::shared_ptr<IRegistryStore> SetRegistryStore(const boost::shared_ptr<IRegistryStore>& store);

/// The store kept in the database "registry.sqlite" of a folder. An empty folder means
/// GetRegistryStoreFolder(), looked up afresh at every operation.
boost::shared_ptr<IRegistryStore> CreateSqliteRegistryStore(const std::string& folder = std::string());

/// The folder of the default store: $VELMORA_REGISTRY_DIR, else $XDG_STATE_HOME/velmora,
/// else ~/.local/state/velmora (the home folder from $HOME or the password database).
/// Empty when none of them can be found.
std::string GetRegistryStoreFolder();

/// True when the text can be used as one key name: not empty, no "\", no NUL, and at
/// most 255 characters. Callers that append an outside text (such as an installiverse
/// id) to a key path check it with this, so the text names one key below theirs.
bool IsValidRegistryKeyName(const std::wstring& name);

/// True when the text is a valid key path as described at IRegistryStore.
bool IsValidRegistryKeyPath(const std::wstring& keyPath);

/// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE", for log lines.
const char* RegistryRootName(RegistryRoot root);
} // namespace Platform
