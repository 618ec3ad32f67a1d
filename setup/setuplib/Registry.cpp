#include "setuplib/Registry.h"

#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "setuplib/StringUtils.h"

#include <algorithm>
#include <boost/shared_ptr.hpp>

using Platform::RegistryResult;

std::wstring GetInstallerRegistryKeyPath(const std::wstring& installiverseId)
{
    if (!Platform::IsValidRegistryKeyName(installiverseId))
        return std::wstring();
    return std::wstring(InstallerRegistryKey) + L"\\" + installiverseId;
}

bool ReadValueFromRegistry(RegistryRoot root, const std::wstring& subKey, const std::wstring& valueName,
                           std::wstring& value, std::wstring& errorText)
{
    const boost::shared_ptr<Platform::IRegistryStore> store = Platform::GetRegistryStore();
    if (store->OpenKey(root, subKey) != RegistryResult::Ok)
    {
        errorText = L"ReadValueFromRegistry:: failed to open registry key.";
        return false;
    }
    std::wstring data;
    switch (store->ReadValue(root, subKey, valueName, data))
    {
    case RegistryResult::Ok:
        break;
    case RegistryResult::NoData:
        errorText = L"ReadValueFromRegistry:: retrieved null buffer when retrieving value.";
        return false;
    case RegistryResult::StoreError:
        errorText = L"ReadValueFromRegistry:: failed to query registry value to get value.";
        return false;
    case RegistryResult::InvalidArgument:
    case RegistryResult::KeyNotFound:
    case RegistryResult::ValueNotFound:
    case RegistryResult::KeyNotEmpty:
        errorText = L"ReadValueFromRegistry:: failed to query registry value to get value length.";
        return false;
    }
    // The store keeps data up to their first NUL, so an empty text is a value of size 0.
    if (data.empty())
    {
        errorText = L"ReadValueFromRegistry:: succeeded in retrieving value, but its value is empty.";
        return false;
    }
    value = data;
    return true;
}

bool WriteValueToRegistry(RegistryRoot root, const std::wstring& subKey, const std::wstring& valueName,
                          const std::wstring& text, std::wstring& errorText)
{
    const boost::shared_ptr<Platform::IRegistryStore> store = Platform::GetRegistryStore();
    if (store->CreateKey(root, subKey) != RegistryResult::Ok)
    {
        errorText = L"WriteValueToRegistry:: failed to create registry key.";
        return false;
    }
    if (store->WriteValue(root, subKey, valueName, text) != RegistryResult::Ok)
    {
        errorText = L"WriteValueToRegistry:: failed to set registry value.";
        return false;
    }
    return true;
}

bool DeleteRegistryKey(const std::wstring& subKeyName)
{
    const boost::shared_ptr<Platform::IRegistryStore> store = Platform::GetRegistryStore();
    // An id that is no key name of its own gives "", which the store refuses: it can
    // neither delete another installiverse's value nor start the pruning elsewhere.
    std::wstring keyPath = GetInstallerRegistryKeyPath(subKeyName);
    // A store that failed to write (a disk that failed for a moment) is tried again.
    RegistryResult deleted = RegistryResult::StoreError;
    for (int attempt = 1; attempt <= StoreWriteAttempts && deleted == RegistryResult::StoreError; ++attempt)
        deleted = store->DeleteValue(HKEY_CURRENT_USER, keyPath, LastTransactionPathValueName);
    if (deleted != RegistryResult::Ok)
    {
        InstallLog::Error(L"DeleteRegistryKey:: failed to delete registry key value.");
        return false;
    }
    // Prune the keys left empty, deepest first, up to the first that still holds
    // something. A key directly below the root (such as "SOFTWARE") is shared with
    // every other program and is left alone even when empty.
    for (std::size_t cut = keyPath.rfind(L'\\'); cut != std::wstring::npos; cut = keyPath.rfind(L'\\'))
    {
        if (store->DeleteEmptyKey(HKEY_CURRENT_USER, keyPath) != RegistryResult::Ok)
            break;
        keyPath.erase(cut);
    }
    return true;
}

std::wstring MapProgramFilesPathTo32Bit(const std::wstring& path)
{
    std::wstring programFilesX86;
    std::wstring programFiles;
    std::wstring errorText;
    if (!ReadValueFromRegistry(HKEY_LOCAL_MACHINE, WindowsVersionRegistryKey, ProgramFilesDirX86ValueName,
                               programFilesX86, errorText))
        return path; // no 32-bit folder: nothing to map to
    // Without the 64-bit folder there is nothing to recognise the path by; an empty
    // folder text would match every path beginning with a separator.
    if (!ReadValueFromRegistry(HKEY_LOCAL_MACHINE, WindowsVersionRegistryKey, ProgramFilesDirValueName,
                               programFiles, errorText))
        return path;

    const std::wstring lowerPath = PocoWrapper::toLower(path);
    const std::wstring lowerProgramFiles = PocoWrapper::toLower(programFiles);
    const bool isBelow = lowerPath.size() > lowerProgramFiles.size() &&
                         lowerPath.compare(0, lowerProgramFiles.size(), lowerProgramFiles) == 0 &&
                         lowerPath[lowerProgramFiles.size()] == NativeSeparator;
    if (lowerPath == lowerProgramFiles || isBelow)
        return programFilesX86 + path.substr(std::min(programFiles.size(), path.size()));
    return path;
}
