#include "velmora/main/EndOfRun.h"

#include "PocoWrapper/File.h"
#include "platform/InstallLog.h"
#include "platform/ProcessRunner.h"
#include "properties/IMessageDialogProvider.h"
#include "properties/IPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/SetupCoreDU.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/ProcessLauncher.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "ui/MessageDialogHelper.h"
#include "ui/MessageDialogOptions.h"
#include "velmora/main/EngineRemoval.h"
#include "velmora/main/InstalledEngine.h"
#include "velmora/main/SetupPathUtil.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/manifest/ManifestBackup.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
const char* const DefaultRestartCommand = "systemctl reboot";
/// The answers of the Yes/No question, in the order of its buttons.
const int YesAnswer = 0;
const int NoAnswer = 1;

void CopyManifestToLogsFolder(const boost::shared_ptr<InstallData>& installData,
                              const std::wstring& installRoot)
{
    const std::wstring logsFolder = installData->GetLogsFolder();
    std::wstring reason = L"the run has no logs folder";
    if (!logsFolder.empty())
    {
        try
        {
            BackupManifest(GetManifestPath(installRoot), JoinPath(logsFolder, InstallManifestFileName));
            return;
        }
        catch (const ManifestAccessException& exception)
        {
            reason = exception.getStatement() + L": " + exception.getErrorMessage();
        }
    }
    InstallLog::Error("Could not copy mainfest to log folder.");
    InstallLog::Error(L"  " + reason);
}

/// Removes the folders of the root that are left empty, but not those of the install-data
/// folder: the engine copy's and the DU cache's tell the next run what this root is until
/// the engine's removal clears them.
void RemoveEmptiedProductFolders(const std::wstring& root)
{
    const PocoWrapper::File folder(root);
    std::vector<std::wstring> names;
    if (!folder.isDirectory() || !folder.list(names))
        return;
    for (const std::wstring& name : names)
        if (name != InstallDataFolderName && PocoWrapper::File(root + name).isDirectory())
            RemoveFolderTree(root + name);
}

/// Asks whether to restart now; true when the system must still be restarted.
bool AskToRestart(const boost::shared_ptr<InstallData>& installData)
{
    InstallLog::Info("InstallNeedsReboot is true - reboot required.");
    const boost::shared_ptr<IMessageDialogProvider> provider = installData->GetMessageDialogProvider();
    VELMORA_ASSERT(provider);
    const auto options = MakeMessageDialogOptions(installData->GetStringResolver(),
                                                  L"#RebootRequired.message#", L"#RebootRequired.title#",
                                                  StandardValuesYesNo, MessageDialogTypes::Default, NoAnswer);
    if (provider->ShowMessageDialog(*options) != YesAnswer)
        return true;
    if (RebootSystem())
        return false;
    InstallLog::Error("Failed to reboot.  Manual reboot required.");
    return true;
}
} // namespace

bool FinishRun(const boost::shared_ptr<InstallData>& installData, const std::wstring& installiverseId,
               bool removeEngine, const std::wstring& installRoot, bool* removalFinished)
{
    VELMORA_ASSERT(installData);
    VELMORA_ASSERT_MSG(!installRoot.empty(), L"The run ends without an install root.");
    const std::wstring root = AddTrailingBackslash(installRoot);
    CloseInstallManifests(root);
    if (removeEngine)
    {
        const bool finished = RemoveEngineFromInstallRoot(installiverseId, root);
        if (removalFinished != nullptr)
            *removalFinished = finished;
    }
    else
    {
        CopyManifestToLogsFolder(installData, root);
    }
    if (!IsTrueString(installData->GetPropBank()->getValue(GetSetupCorePropertyId(L"InstallNeedsReboot"))))
        return false;
    return AskToRestart(installData);
}

bool RemoveEngineFromInstallRoot(const std::wstring& installiverseId, const std::wstring& installRoot)
{
    VELMORA_ASSERT_MSG(!installRoot.empty(), L"No install root to remove.");
    const std::wstring root = AddTrailingBackslash(installRoot);
    // The folders the products left empty go while the engine copy is still there: a run
    // cut off here leaves a root that its engine's next run finishes removing. Once the
    // engine copy has left, only its bootstrapper copy and empty folders remain.
    RemoveEmptiedProductFolders(root);
    // Once the engine copy has left, nothing in the root leads a later run to it: the
    // registry value names it until the key goes, so that the next run removes what a run
    // cut off here leaves (the bootstrapper copy and empty folders).
    const bool scheduled = SetupPathUtil::DeleteEngineTempFolders(root, [&] {
        if (!installiverseId.empty())
            SetupPathUtil::SetLastTransactionPath(installiverseId, root);
    });
    // Last, so that the root the engine's removal emptied goes too; while the launcher is
    // left, so is the install-data folder, which tells the next run what the root is. An
    // engine copy that could not leave stays whole, its own empty folders ("plat64", which
    // says it runs 64-bit DUs) included: the next run runs it, or takes it over (a first
    // installation whose launcher never reached the root has none to keep the folder).
    if (!PocoWrapper::File(root + BootstrapperFileName).exists() &&
        !PocoWrapper::File(GetInstalledEngineFolder(root)).exists())
        RemoveFolderTree(root);
    const bool keyDeleted = installiverseId.empty() || SetupPathUtil::DeleteRegistryKey(installiverseId);
    // What a user added to the root stays, and the root with it; nothing of the engine may.
    const bool finished = scheduled && keyDeleted &&
                          !PocoWrapper::File(root + InstallDataFolderName).exists() &&
                          !PocoWrapper::File(root + BootstrapperFileName).exists();
    if (!finished)
        InstallLog::Error(L"The removal of the engine from " + root +
                          L" could not finish; the next run that meets the root finishes it.");
    return finished;
}

bool RebootSystem()
{
    const char* configured = std::getenv("VELMORA_RESTART_COMMAND");
    const std::string command = configured != nullptr ? configured : DefaultRestartCommand;
    const std::vector<std::wstring> words = SplitCommandLine(ToWideString(command));
    if (words.empty())
    {
        InstallLog::Error("Cannot restart the system: VELMORA_RESTART_COMMAND holds no command.");
        return false;
    }
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < words.size(); ++i)
        arguments.push_back(ToUtf8String(words[i]));
    const int exitCode = GetProcessRunner()->RunAndWait(ToUtf8String(words[0]), arguments);
    if (exitCode != 0)
        InstallLog::Error("The restart command " + command + " ended with " + std::to_string(exitCode) + ".");
    return exitCode == 0;
}
