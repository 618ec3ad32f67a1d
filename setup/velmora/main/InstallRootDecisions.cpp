#include "velmora/main/InstallRootDecisions.h"

#include "PocoWrapper/Path.h"
#include "setuplib/Assert.h"

namespace
{
void Info(DecisionLines& lines, const std::wstring& text)
{
    lines.push_back(DecisionLine{InstallLog::InfoLevel, text});
}

void Error(DecisionLines& lines, const std::wstring& text)
{
    lines.push_back(DecisionLine{InstallLog::ErrorLevel, text});
}

/// The folder as Poco writes a folder path: separators single, "." and ".." pieces kept
/// as written, one trailing separator.
std::wstring FolderText(const std::wstring& folder)
{
    return PocoWrapper::Path::forDirectory(folder).toString();
}

/// The mode chosen must be one a rule chose, and runnable here.
void CheckChosenMode(const InstallModeFacts& facts, InstallModeDecision& decision)
{
    const InstallMode mode = decision.mode;
    VELMORA_ASSERT_MSG(mode == InstallMode::Install || mode == InstallMode::Uninstall ||
                           mode == InstallMode::Maintenance || mode == InstallMode::Repair ||
                           mode == InstallMode::Upgrade ||
                           (mode == InstallMode::Unknown && facts.resumeRequested),
                       L"No rule chose the install mode.");
    if (mode == InstallMode::Install)
    {
        if (!facts.coreProduct)
        {
            Error(decision.lines, L"Install of non-core products is unsupported.");
            decision.refusal = InstallModeRefusal::NotCoreProduct;
        }
        return;
    }
    if (!facts.rootFinalised || !facts.hasInstallRoot)
    {
        Error(decision.lines, L"Cannot finalize root folder when uninstall/repair/modify/patch products");
        decision.refusal = InstallModeRefusal::NoInstallRoot;
    }
}
} // namespace

void LogDecisionLines(const DecisionLines& lines)
{
    for (const DecisionLine& line : lines)
        InstallLog::Write(line.level, line.text);
}

InstallModeDecision DecideInstallMode(const InstallModeFacts& facts)
{
    InstallModeDecision decision;
    DecisionLines& lines = decision.lines;
    const UpgradeInfo& installed = facts.upgradeInfo;

    if (facts.uninstallRequested || facts.repairRequested)
    {
        if (facts.uninstallRequested)
        {
            Info(lines, L"product uninstall requested");
            decision.mode = InstallMode::Uninstall;
        }
        else
        {
            Info(lines, L"product repair requested");
            decision.mode = InstallMode::Repair;
        }
        if (!installed.installed)
        {
            // The same line for repair: the run ends before anything is changed either way.
            Error(lines, L"Can't find product on system - aborting uninstall.");
            decision.refusal = InstallModeRefusal::ProductNotInstalled;
            return decision;
        }
        CheckChosenMode(facts, decision);
        return decision;
    }

    if (facts.installRequested)
    {
        Info(lines, L"product modify requested");
        Info(lines, L"Automatically switch maintenance mode from modify mode.");
        decision.mode = InstallMode::Maintenance;
    }
    if (installed.installedAtCurrentRevisionOrHigher)
    {
        Info(lines, L"product version already installed - maintenance mode detected");
        decision.mode = InstallMode::Maintenance;
    }
    else if (facts.resumeRequested)
    {
        Info(lines, L"Resuming install.");
    }
    else if (installed.installedAtLowerRevision)
    {
        Info(lines, L"product already installed at a lower revision - upgrade mode.");
        decision.mode = InstallMode::Upgrade;
    }
    else
    {
        Info(lines, L"Falling back to install mode.");
        decision.mode = InstallMode::Install;
    }
    CheckChosenMode(facts, decision);
    return decision;
}

bool ChecksInstalledEngine(const RelaunchFacts& facts)
{
    return facts.rootFinalised && !facts.skipCaching;
}

bool RunsFromInstallRoot(const std::wstring& installRoot, const std::wstring& engineFolder)
{
    if (installRoot.empty() || engineFolder.empty())
        return false;
    const PocoWrapper::Path engineRoot = PocoWrapper::Path::forDirectory(engineFolder).parent().parent();
    return FolderText(installRoot) == engineRoot.toString();
}

RelaunchDecision DecideRelaunch(const RelaunchFacts& facts)
{
    RelaunchDecision decision;
    DecisionLines& lines = decision.lines;
    decision.relaunch = facts.installedAtHigherRevision;

    if (facts.mode != InstallMode::Install && facts.mode != InstallMode::Upgrade)
    {
        if (!RunsFromInstallRoot(facts.installRoot, facts.engineFolder))
        {
            Info(lines, L"Uninstalling, repair or maintenance - use installed product definition.  Relaunch "
                        L"required.");
            decision.relaunch = true;
        }
        else
        {
            Info(lines, L"Uninstalling, repair or maintenance - already using installed product definition.  "
                        L"Relaunch not required.");
            decision.relaunch = false;
        }
    }

    if (!facts.rootFinalised)
    {
        Info(lines,
             L"Install Dir not finalized yet. This is normal for first time install. Check again later.");
    }
    else if (ChecksInstalledEngine(facts) && facts.installedEngineNewer)
    {
        Info(lines, L"Installed Velmora is newer. Relaunch required.");
        decision.relaunch = true;
    }

    if (facts.transactionInProgress && !facts.resumeRequested)
    {
        Info(lines, L"Detected in-progress transaction, but not running in resume mode.");
        Info(lines, L"Discarding command-line properties (if any) and relaunching in resume mode.");
        decision.askToResume = true;
    }
    return decision;
}
