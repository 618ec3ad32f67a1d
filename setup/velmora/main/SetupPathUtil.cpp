/*
 * Answers the driver's questions about where an installation lives and what state it is in. The
 * registry functions build their key from the installiverse id, and the transaction path is
 * written and read back under the same key and value name. The remaining functions look at the
 * disk or at an install state and change neither. Failures come back as "", false or an empty
 * pointer, so callers must test the answer.
 */
#include "velmora/main/SetupPathUtil.h"

#include "PocoWrapper/File.h"
#include "model/IInstallState.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/Registry.h"
#include "setuplib/StringUtils.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/SqliteManifest.h"

#include <string>
#include <vector>

namespace SetupPathUtil
{
std::wstring GetSetupIniPath(const std::wstring& folder)
{
    // Plain concatenation: "/media/" gives "/media/setup.ini", but "/media" would give
    // "/mediasetup.ini".
    return folder + L"setup.ini";
}

std::wstring GetLastTransactionPath(const std::wstring& installiverseId)
{
    std::wstring value;
    std::wstring errorText;
    // An id that is no key name of its own gives "", which no read can open.
    if (!ReadValueFromRegistry(HKEY_CURRENT_USER, GetInstallerRegistryKeyPath(installiverseId),
                               LastTransactionPathValueName, value, errorText))
    {
        InstallLog::Info(errorText);
        return std::wstring();
    }
    // A stored value that is itself empty also comes back as "", then without the Info line.
    return value;
}

std::wstring GetRegisteredInstallFolder(const std::wstring& installiverseId)
{
    const std::wstring key = GetInstallerRegistryKeyPath(installiverseId);
    for (const RegistryRoot hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    {
        std::wstring value;
        std::wstring errorText;
        // An empty value counts as absent, so an empty entry of the user falls through to the
        // machine's. The error text is dropped because a missing key is an ordinary answer here.
        if (ReadValueFromRegistry(hive, key, InstallDirValueName, value, errorText) && !value.empty())
            return value;
    }
    return std::wstring();
}

bool SetLastTransactionPath(const std::wstring& installiverseId, const std::wstring& installRoot)
{
    std::wstring errorText;
    if (!WriteValueToRegistry(HKEY_CURRENT_USER, GetInstallerRegistryKeyPath(installiverseId),
                              LastTransactionPathValueName, installRoot, errorText))
    {
        InstallLog::Error(errorText);
        return false;
    }
    return true;
}

bool IsInsideExistingInstallRoot(const std::wstring& root, const std::wstring& path)
{
    // The root's trailing separator makes this a test on whole folder names: "/opt/app2/engine/"
    // does not begin with "/opt/app/". A path shorter than the root compares unequal.
    if (path.compare(0, root.size(), root) != 0)
        return false;
    return PocoWrapper::File(GetManifestPath(root)).isFile() &&
           PocoWrapper::File(root + InstallDataFolderName + NativeSeparatorText + L"InstallCache")
               .isDirectory();
}

boost::shared_ptr<IManifestDB> OpenManifest(const std::wstring& path)
{
    // Looking first gives a missing file its own message, apart from a manifest that is there but
    // does not open.
    if (!PocoWrapper::File(path).isFile())
    {
        InstallLog::Error(L"There is no manifest in the path " + path + L" .");
        return boost::shared_ptr<IManifestDB>();
    }
    const boost::shared_ptr<IManifestDB> manifest =
        SqliteManifest::GetSqliteManifest(path, SqliteManifest::OpenExisting, std::wstring());
    if (!manifest)
        InstallLog::Error(L"The manifest in the path " + path + L" cannot be opened.");
    return manifest;
}

bool IsInstallStateEmpty(const boost::shared_ptr<IInstallState>& state)
{
    VELMORA_ASSERT(state);
    const boost::shared_ptr<std::vector<InstallEntry>> enabled = state->GetEnabledInstallEntries();
    if (enabled && !enabled->empty())
        return false;
    const boost::shared_ptr<std::vector<InstallEntry>> disabled = state->GetDisabledInstallEntries();
    // A missing list counts the same as an empty one.
    return !disabled || disabled->empty();
}
} // namespace SetupPathUtil
