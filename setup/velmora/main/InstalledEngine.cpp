#include "velmora/main/InstalledEngine.h"

#include "platform/InstallLog.h"
#include "platform/SeamFileCalls.h"
#include "properties/InstallData.h"
#include "setuplib/CodeFileChecks.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "trust/EngineCopy.h"
#include "velmora/main/EngineVersions.h"
#include "velmora/main/detail/EngineCopyFolders.h"

#include <string>
#include <unistd.h>

std::wstring GetInstalledEngineFolder(const std::wstring& installRoot)
{
    return AddTrailingBackslash(EngineCopyFolders::InstalledPath(installRoot));
}

std::wstring WhyEngineCopyUnusable(const std::wstring& installRoot)
{
    // The one check the root's launcher makes too: the copy, from "/" down, trusted and as
    // its record says it was made, its engine a whole program of this system.
    Trust::CopyRefusal refusal;
    const Trust::Descriptor engine(
        Platform::SeamFileCalls(),
        Trust::OpenEngineCopy(Platform::SeamFileCalls(), TrustCheckPath(installRoot), ::geteuid(), refusal));
    if (!engine.IsOpen())
    {
        EngineCopyFolders::RaiseDiskFailure(ToWideString(refusal.path), refusal.error);
        return ToWideString(refusal.why);
    }
    const std::wstring folder = EngineCopyFolders::InstalledPath(installRoot);
    int version = 0;
    if (!ReadVersionNumberFromFile(JoinPath(folder, EngineVersionFileName), version))
        return JoinPath(folder, EngineVersionFileName) + L" cannot be read";
    return std::wstring();
}

bool RefusesOlderEngineOverNewerCopy(const std::wstring& installRoot, const InstallData& installData)
{
    const std::wstring installedFolder = GetInstalledEngineFolder(installRoot);
    if (EngineCopyFolders::SameFolderOnDisk(installedFolder, installData.GetEngineFolder()))
        return false;
    int installed = 0;
    int running = 0;
    if (!ReadVersionNumberFromFile(JoinPath(installedFolder, EngineVersionFileName), installed) ||
        !ReadVersionNumberFromFile(JoinPath(installData.GetEngineFolder(), EngineVersionFileName), running) ||
        installed <= running)
        return false;
    // A newer copy that can be run takes the run over; only one to be put back is refused.
    if (WhyEngineCopyUnusable(installRoot).empty())
        return false;
    InstallLog::Error(EngineCopyFolders::OlderEngineLine(installRoot, installed, running));
    return true;
}
