/*
 * Turns facts gathered beforehand into three decisions: which folder is the install root, which
 * mode the run takes, and whether setup must be started again. The deciding functions work on the
 * facts they are handed and gather their log lines in the decision, where a later rule may still
 * drop them, until LogDecisionLines writes them out. For the root, the manifests found are first
 * weighed against the root of product sequence #1 and the last transaction; CheckRegisteredRoot
 * then holds the result against what the registry names now. A conflict between roots ends with an
 * empty root and twoRoots set.
 */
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
    // Unknown passes for a resumed run alone: DecideInstallMode chooses no mode there when neither
    // a modify request nor the installed revision has settled one.
    VELMORA_ASSERT_AS(
        mode == InstallMode::Install || mode == InstallMode::Uninstall || mode == InstallMode::Maintenance ||
            mode == InstallMode::Repair || mode == InstallMode::Upgrade ||
            (mode == InstallMode::Unknown && facts.resumeRequested),
        "currentInstallMode == InstallMode::Install || currentInstallMode == InstallMode::Uninstall || "
        "currentInstallMode == InstallMode::Maintenance || currentInstallMode == InstallMode::Repair || "
        "currentInstallMode == InstallMode::Upgrade || (currentInstallMode == InstallMode::Unknown && "
        "cmd.GetCommandOption( DO_RESUME ))",
        L"No rule chose the install mode.");
    // Install leaves before the root test below, since a first installation may not have a final
    // root yet. The other modes, a resumed Unknown among them, work on a root that must already be
    // known.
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
/// A candidate whose own manifest records the installiverse's products.
bool RecordsProducts(const RootCandidate& candidate, const std::wstring& installiverseId)
{
    return !candidate.root.empty() && HoldsProductsOf(candidate.record, installiverseId);
}

// Refuses the decision. Root and source are reset so that no caller goes on with one of the two
// folders; the Error line is added after the lines already gathered.
void RefuseTwoRoots(EarlyRootDecision& decision, const std::wstring& installiverseId,
                    const std::wstring& first, const std::wstring& second)
{
    Error(decision.lines, L"Two install roots of installiverse " + installiverseId + L": " + first +
                              L" and " + second +
                              L". One installiverse has one install root; remove the products of one "
                              L"of them, or the folder, before running again.");
    decision.twoRoots = true;
    decision.root.clear();
    decision.source = EarlyRootSource::None;
}

/// Rule 1: the root found by its own manifest; "" when none is, or when two are (the
/// decision is then refused).
std::wstring FoundByOwnManifest(const EarlyRootFacts& facts, EarlyRootDecision& decision)
{
    const bool own = RecordsProducts(facts.ownEngine, facts.installiverseId);
    const bool given = RecordsProducts(facts.given, facts.installiverseId);
    // Two candidates that name one folder are no conflict: the running engine's own root and the
    // given root may well be the same, and the own engine's spelling of it is then answered.
    if (own && given && !SameFolder(facts.ownEngine.root, facts.given.root))
    {
        RefuseTwoRoots(decision, facts.installiverseId, facts.ownEngine.root, facts.given.root);
        return std::wstring();
    }
    return own ? facts.ownEngine.root : given ? facts.given.root : std::wstring();
}

/// The root the registry names now, where the decision took no root or another (see
/// DecideEarlyInstallRoot). Another run may have installed the installiverse after product
/// sequence #1 read the registry: one installiverse never gets two roots.
void CheckRegisteredRoot(const EarlyRootFacts& facts, EarlyRootDecision& decision)
{
    const RootCandidate& registered = facts.registered;
    // A root taken from the last transaction is not questioned here, and a registered folder
    // counts only when its manifest records the installiverse's products: a bare registry entry
    // changes nothing.
    if (decision.twoRoots || decision.source == EarlyRootSource::LastTransaction ||
        !RecordsProducts(registered, facts.installiverseId))
        return;
    // Found by its own manifest where product sequence #1 found nothing in the registry:
    // the registry names it now.
    const bool foundMeanwhile = decision.source == EarlyRootSource::OwnManifest &&
                                facts.sequence1.root.empty() && SameFolder(decision.root, registered.root);
    // With no root taken, decision.root is empty and SameFolder answers false, so that case goes
    // on to the rules below.
    if (SameFolder(decision.root, registered.root) && !foundMeanwhile)
        return;
    // Two cases adopt the registered root: the manifest search had already arrived at it, or no
    // root was taken and the folder the run would install into is that very one.
    if (foundMeanwhile ||
        (decision.source == EarlyRootSource::None && SameFolder(facts.installDir, registered.root)))
    {
        // The lines so far may say that the registry names no install root, which no longer holds.
        decision.lines.clear();
        decision.lines.push_back(
            DecisionLine{InstallLog::WarnLevel, L"Installiverse " + facts.installiverseId +
                                                    L" is installed in " + registered.root +
                                                    L", which the registry names now: going "
                                                    L"on with that installation."});
        decision.root = registered.root;
        decision.source = EarlyRootSource::Registered;
        return;
    }
    // Both folders hold products here, so neither can give way. What is left for the line below is
    // a run without a root, or one whose root from sequence #1 records no products: it would
    // install a second time beside the registered root.
    if (decision.source != EarlyRootSource::None && (decision.source == EarlyRootSource::OwnManifest ||
                                                     RecordsProducts(facts.sequence1, facts.installiverseId)))
    {
        RefuseTwoRoots(decision, facts.installiverseId, registered.root, decision.root);
        return;
    }
    Error(decision.lines, InstalledElsewhereLine(facts.installiverseId, registered.root, decision.root));
    // Set here too, though one folder alone holds products: callers read the flag as "refused",
    // and an empty root by itself would look like a first installation.
    decision.twoRoots = true;
    decision.root.clear();
    decision.source = EarlyRootSource::None;
}

// The why text must be a whole sentence, as the line goes on with "Taking ..." after it. Lines
// already in the decision stay.
void TakeFoundRoot(EarlyRootDecision& decision, const std::wstring& found, const std::wstring& why,
                   InstallLog::LogLevel level = InstallLog::WarnLevel)
{
    decision.lines.push_back(DecisionLine{
        level, why + L" Taking " + found +
                   L" as the install root: its manifest records this installiverse's products."});
    decision.root = found;
    decision.source = EarlyRootSource::OwnManifest;
}

/// Rules 1 to 5 of DecideEarlyInstallRoot.
EarlyRootDecision DecideBeforeTheRegistry(const EarlyRootFacts& facts)
{
    EarlyRootDecision decision;
    const std::wstring found = FoundByOwnManifest(facts, decision);
    // An empty found means either no root or two of them; the flag alone tells these apart.
    if (decision.twoRoots)
        return decision;

    if (!facts.sequence1.root.empty())
    {
        // With "/opt/a" from sequence #1 and "/opt/b" found by its manifest, a manifest in
        // "/opt/a" leads to a refusal, whatever it records; without one "/opt/b" is taken with a
        // warning. When nothing was found, "/opt/a" stands even without a manifest.
        if (found.empty() || SameFolder(found, facts.sequence1.root))
        {
            decision.root = facts.sequence1.root;
            decision.source = EarlyRootSource::Sequence1;
        }
        else if (facts.sequence1.record.manifestExists)
            RefuseTwoRoots(decision, facts.installiverseId, facts.sequence1.root, found);
        else
            TakeFoundRoot(decision, found,
                          L"The registry names the install root " + facts.sequence1.root +
                              L", which holds no manifest.");
        return decision;
    }
    // Reached only when sequence #1 has no root. It goes before a root found by its manifest, and
    // adds no line.
    if (!facts.lastTransactionRoot.empty())
    {
        decision.root = facts.lastTransactionRoot;
        decision.source = EarlyRootSource::LastTransaction;
        return decision;
    }
    if (!found.empty())
        TakeFoundRoot(decision, found,
                      L"The registry names no install root of installiverse " + facts.installiverseId + L".");
    return decision;
}

} // namespace

// Compares text, not the file system: "/opt/x" and "/opt/x/" are the same folder, "/opt/y/../x" is
// another one. An empty text matches nothing, not even another empty text.
bool SameFolder(const std::wstring& first, const std::wstring& second)
{
    return !first.empty() && !second.empty() && FolderText(first) == FolderText(second);
}

std::wstring InstallRootOfEngineCopy(const std::wstring& engineFolder)
{
    if (engineFolder.empty())
        return std::wstring();
    // Two steps up from "/opt/x/InstallData/velmora/" give "/opt/x/". An engine run from
    // "/media/velmora/" gives "/", and the path rebuilt from that, "/InstallData/velmora/",
    // differs from the engine's folder, so the answer is empty.
    const PocoWrapper::Path engine = PocoWrapper::Path::forDirectory(engineFolder);
    const PocoWrapper::Path root = PocoWrapper::Path(engine).parent().parent();
    // The folder must be the engine copy's very place: "<root>/InstallData/velmora/".
    if (FolderText(root.toString() + L"InstallData/velmora/") != engine.toString())
        return std::wstring();
    return root.toString();
}

EarlyRootDecision DecideEarlyInstallRoot(const EarlyRootFacts& facts)
{
    EarlyRootDecision decision = DecideBeforeTheRegistry(facts);
    CheckRegisteredRoot(facts, decision);
    // If the registry named nothing at the start and names "/opt/a" now, the adoption is undone:
    // root is emptied and installedMeanwhile keeps "/opt/a". If it named "/opt/a" from the start,
    // the adopted root stands.
    if (decision.source == EarlyRootSource::Registered && !SameFolder(decision.root, facts.registeredAtStart))
    {
        // Installed there since this run began: the run was made for a first installation
        // (its features, its answers), not for a change of another run's.
        decision.installedMeanwhile = decision.root;
        // Drops the line of CheckRegisteredRoot that announces going on with that installation,
        // the opposite of what is decided here.
        decision.lines.clear();
        Info(decision.lines, L"Installiverse " + facts.installiverseId + L" is installed in " +
                                 decision.root +
                                 L", which the registry names now but did not when this run began: another "
                                 L"run installed it there meanwhile. Going on as the first installation "
                                 L"this run was started for.");
        decision.root.clear();
        decision.source = EarlyRootSource::None;
    }
    return decision;
}

// An empty root reads as "elsewhere"; CheckRegisteredRoot passes one when the decision had taken
// no root.
std::wstring InstalledElsewhereLine(const std::wstring& installiverseId, const std::wstring& registeredRoot,
                                    const std::wstring& root)
{
    return L"Installiverse " + installiverseId + L" is installed in " + registeredRoot +
           L" (the registry names that folder now, and its manifest records the installiverse's "
           L"products), while this run would install it " +
           (root.empty() ? std::wstring(L"elsewhere") : L"into " + root) +
           L". Nothing was changed; to change that installation, run again with InstallDir=" +
           registeredRoot + L".";
}

// Decides again for a LastTransactionPath whose transaction is not in progress. The root of
// sequence #1 is no candidate here and serves only the check against the registry; the caller has
// looked up whether the stale root's manifest records products.
EarlyRootDecision DecideStaleTransactionRoot(const EarlyRootFacts& facts, const std::wstring& staleRoot,
                                             bool staleRootHoldsProducts)
{
    EarlyRootDecision decision;
    const std::wstring found = FoundByOwnManifest(facts, decision);
    if (decision.twoRoots)
        return decision;
    if (staleRootHoldsProducts)
    {
        if (!found.empty() && !SameFolder(found, staleRoot))
            RefuseTwoRoots(decision, facts.installiverseId, staleRoot, found);
        else
            // Every run that opens a root's manifest names the root so until its transaction
            // ends: no news on its own.
            TakeFoundRoot(decision, staleRoot,
                          L"LastTransactionPath names " + staleRoot +
                              L", where no transaction is in progress.",
                          InstallLog::InfoLevel);
        // After a refusal above this returns at once, as twoRoots is set. Otherwise it may still
        // turn the root into a Registered one, which, unlike in DecideEarlyInstallRoot, is not
        // compared with registeredAtStart.
        CheckRegisteredRoot(facts, decision);
        return decision;
    }
    if (!found.empty())
        TakeFoundRoot(decision, found,
                      L"The registry names no install root of installiverse " + facts.installiverseId + L".");
    CheckRegisteredRoot(facts, decision);
    return decision;
}

// Writes the lines in the order they were gathered. Call it once the decision is final, since the
// rules may clear lines until then.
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

    // Uninstall wins when both are requested. Neither looks at revisions: it is enough that the
    // product is installed at all.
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

    // A provisional choice: the upgrade and install branches below replace it, so it lasts only
    // for a product at the current revision or higher, or for a resumed run.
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
        // Leaves the mode as it stands: Maintenance after a modify request, otherwise not chosen
        // yet. A product already at the current revision never gets here, resumed or not.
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
    // May still add a refusal, so a chosen mode alone does not mean the run can go on.
    CheckChosenMode(facts, decision);
    return decision;
}

// DecideRelaunch heeds installedEngineNewer only when this holds, so that fact has no effect for a
// root that is not final or with caching skipped.
bool ChecksInstalledEngine(const RelaunchFacts& facts)
{
    return facts.rootFinalised && !facts.skipCaching;
}

bool RunsFromInstallRoot(const std::wstring& installRoot, const std::wstring& engineFolder)
{
    if (installRoot.empty() || engineFolder.empty())
        return false;
    // For the engine folder "/opt/x/InstallData/velmora" this is "/opt/x/", which matches an
    // install root given as "/opt/x".
    const PocoWrapper::Path engineRoot = PocoWrapper::Path::forDirectory(engineFolder).parent().parent();
    return FolderText(installRoot) == engineRoot.toString();
}

// The rules run in order and later ones overwrite relaunch. A repair from the root's own engine
// turns a true from installedAtHigherRevision into false, and a newer installed engine turns it
// back into true.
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

    // A root that is not final leaves relaunch as decided so far; the installed engine can only be
    // compared once the root is known.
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

    // Sets askToResume and leaves relaunch alone, so the caller has to look at both.
    if (facts.transactionInProgress && !facts.resumeRequested)
    {
        Info(lines, L"Detected in-progress transaction, but not running in resume mode.");
        Info(lines, L"Discarding command-line properties (if any) and relaunching in resume mode.");
        decision.askToResume = true;
    }
    return decision;
}
