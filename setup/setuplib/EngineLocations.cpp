#include "setuplib/EngineLocations.h"

#include "PocoWrapper/Path.h"

#include <Poco/Exception.h>

namespace
{
// Longer install paths leave the DU folders below them too little room.
const std::size_t MaxPathLength = 140;
} // namespace

std::wstring GetInstallCacheFolder(const std::wstring& installRoot)
{
    return AddTrailingBackslash(AddTrailingBackslash(installRoot) + InstallCacheFolderText);
}

std::wstring GetInstallDataTempFolder(const std::wstring& installRoot)
{
    return installRoot + InstallDataTempFolderText;
}

std::wstring GetManifestPath(const std::wstring& installRoot)
{
    return installRoot + InstallDataFolderName + NativeSeparatorText + InstallManifestFileName;
}

std::wstring GetWorkingManifestPath(const std::wstring& installRoot)
{
    return installRoot + InstallDataFolderName + NativeSeparatorText + WorkingManifestFileName;
}

std::wstring GetManifestPathFromEngineDir(const std::wstring& engineDir, bool working)
{
    return engineDir + L".." + NativeSeparatorText +
           (working ? WorkingManifestFileName : InstallManifestFileName);
}

bool IsPathTooLong(const std::wstring& path)
{
    std::wstring rebuilt;
    try
    {
        rebuilt = PocoWrapper::Path(path).toString();
    }
    catch (const Poco::Exception&)
    {
        // A text Poco cannot read as a path is measured as it is.
        rebuilt = path;
    }
    return rebuilt.size() > MaxPathLength;
}
