/*
 * Checks how the engine picks its install mode, its install root and whether to hand over to the
 * installed engine. Most tests are tables: a row holds plain facts, the loop passes them to one
 * decision function, and the returned choice is compared together with the log lines it carries.
 * Small builders produce facts for an ordinary run, and a row changes just the fact it is about,
 * so a failing row points at one rule. Shared constants hold the expected log lines, which makes
 * wording, level and order part of what is tested. The decisions get their facts as arguments, so
 * the paths and manifests here are values, not files.
 */
#include "velmora/main/InstallRootDecisions.h"

#include "setuplib/StringConversion.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
// Short names keep the expected lines in the tables narrow. Warn has no such name because the
// tests that expect it compare the level directly.
const InstallLog::LogLevel I = InstallLog::InfoLevel;
const InstallLog::LogLevel E = InstallLog::ErrorLevel;

// Turns a decision's lines into text for failure messages. Any level other than Error is shown as
// "I", so a Warn line looks like an Info line here; the level has to be checked by the assertion
// itself.
std::string Describe(const DecisionLines& lines)
{
    std::string text;
    for (const DecisionLine& line : lines)
        text += (line.level == E ? "  E " : "  I ") + ToUtf8String(line.text) + "\n";
    return text;
}

// Relies on a default UpgradeInfo meaning that nothing is installed. If a default there changed,
// the rows built on this helper would test something else without failing to compile.
UpgradeInfo NotInstalled()
{
    return UpgradeInfo();
}

// Leaves the "current revision or higher" flag at its default, as the two describe opposite cases
// and decide between upgrade and maintenance.
UpgradeInfo AtLowerRevision()
{
    UpgradeInfo info;
    info.installed = true;
    info.installedAtLowerRevision = true;
    return info;
}

UpgradeInfo AtSameRevision()
{
    UpgradeInfo info;
    info.installed = true;
    info.installedAtCurrentRevisionOrHigher = true;
    return info;
}

// Starts from the same-revision facts because a higher revision also counts as "current or
// higher". Both flags are therefore set, and the mode rows expect the same maintenance result for
// either.
UpgradeInfo AtHigherRevision()
{
    UpgradeInfo info = AtSameRevision();
    info.installedAtHigherRevision = true;
    return info;
}

/// The options given, as letters: u, r (repair), i, s (resume).
InstallModeFacts Facts(const std::string& options, const UpgradeInfo& installed)
{
    InstallModeFacts facts;
    // Looks for each letter anywhere in the string, so order is irrelevant and letters combine:
    // "is" sets both installRequested and resumeRequested, and "" sets none of the four. An
    // unknown letter is ignored without an error.
    facts.uninstallRequested = options.find('u') != std::string::npos;
    facts.repairRequested = options.find('r') != std::string::npos;
    facts.installRequested = options.find('i') != std::string::npos;
    facts.resumeRequested = options.find('s') != std::string::npos;
    facts.upgradeInfo = installed;
    // The default run has a settled, non-empty root and a core product, so no refusal comes from
    // these three facts unless a row clears one of them.
    facts.rootFinalised = true;
    facts.hasInstallRoot = true;
    facts.coreProduct = true;
    return facts;
}

// These lines are compared whole, by level and text. A changed wording in the decision code needs
// the same change here, down to the final full stop.
const DecisionLine Modify{I, L"product modify requested"};
const DecisionLine SwitchToMaintenance{I, L"Automatically switch maintenance mode from modify mode."};
const DecisionLine AlreadyInstalled{I, L"product version already installed - maintenance mode detected"};
const DecisionLine Resuming{I, L"Resuming install."};
const DecisionLine Upgrading{I, L"product already installed at a lower revision - upgrade mode."};
const DecisionLine FallingBack{I, L"Falling back to install mode."};
// Expected for repair as well as uninstall, although the text speaks only of uninstall.
const DecisionLine NotFound{E, L"Can't find product on system - aborting uninstall."};
const DecisionLine NoRoot{E, L"Cannot finalize root folder when uninstall/repair/modify/patch products"};
const DecisionLine NotCore{E, L"Install of non-core products is unsupported."};

// Expected lines follow the order of the decision: first the option asked for, then what the
// installed product makes of it, and last the reason for a refusal. A refused row still expects a
// mode, so the mode alone does not tell a caller that the run may go on; the refusal has to be
// looked at too.
TEST(DecideInstallMode, ChoosesTheModeFromTheOptionsAndTheInstalledProduct)
{
    struct Row
    {
        const char* name;
        InstallModeFacts facts;
        InstallMode mode;
        InstallModeRefusal refusal;
        DecisionLines lines;
    };
    // This and the next fact set clear one root flag each. Both are refused with NoInstallRoot,
    // which shows that a root must be settled as well as non-empty, and that either one missing is
    // enough.
    InstallModeFacts noRoot = Facts("", AtSameRevision());
    noRoot.rootFinalised = false;
    InstallModeFacts emptyRoot = Facts("u", AtSameRevision());
    emptyRoot.hasInstallRoot = false;
    // Resuming with nothing installed leaves the mode Unknown, and that mode needs a root just as
    // maintenance does.
    InstallModeFacts resumeWithoutRoot = Facts("s", NotInstalled());
    resumeWithoutRoot.rootFinalised = false;
    resumeWithoutRoot.hasInstallRoot = false;
    InstallModeFacts notCore = Facts("i", NotInstalled());
    notCore.coreProduct = false;
    // Clears the same two flags as the resume case above, but for Install. The row expects no
    // refusal, since a first installation may still have to find its root.
    InstallModeFacts installWithoutRoot = Facts("i", NotInstalled());
    installWithoutRoot.rootFinalised = false;
    installWithoutRoot.hasInstallRoot = false;
    const InstallModeRefusal none = InstallModeRefusal::None;

    // The rows fix which fact wins. Option "i" first means maintenance, and the installed product
    // then corrects it: nothing installed gives Install, a lower revision gives Upgrade, the same
    // or a higher one stays Maintenance. Resume beats a lower revision ("s" gives Unknown, not
    // Upgrade), but an installed current revision beats resume ("s" gives Maintenance with the
    // "already installed" line). With "is" the mode stays at the Maintenance that "i" had set,
    // where "s" alone leaves Unknown.
    const Row rows[] = {
        {"i, not installed",
         Facts("i", NotInstalled()),
         InstallMode::Install,
         none,
         {Modify, SwitchToMaintenance, FallingBack}},
        {"i, lower revision",
         Facts("i", AtLowerRevision()),
         InstallMode::Upgrade,
         none,
         {Modify, SwitchToMaintenance, Upgrading}},
        {"i, same revision",
         Facts("i", AtSameRevision()),
         InstallMode::Maintenance,
         none,
         {Modify, SwitchToMaintenance, AlreadyInstalled}},
        {"i, higher revision",
         Facts("i", AtHigherRevision()),
         InstallMode::Maintenance,
         none,
         {Modify, SwitchToMaintenance, AlreadyInstalled}},
        {"no option, not installed", Facts("", NotInstalled()), InstallMode::Install, none, {FallingBack}},
        {"no option, lower revision", Facts("", AtLowerRevision()), InstallMode::Upgrade, none, {Upgrading}},
        {"no option, same revision",
         Facts("", AtSameRevision()),
         InstallMode::Maintenance,
         none,
         {AlreadyInstalled}},
        {"i with resume",
         Facts("is", NotInstalled()),
         InstallMode::Maintenance,
         none,
         {Modify, SwitchToMaintenance, Resuming}},
        {"resume alone", Facts("s", NotInstalled()), InstallMode::Unknown, none, {Resuming}},
        {"resume before a lower revision",
         Facts("s", AtLowerRevision()),
         InstallMode::Unknown,
         none,
         {Resuming}},
        {"resume, same revision",
         Facts("s", AtSameRevision()),
         InstallMode::Maintenance,
         none,
         {AlreadyInstalled}},
        {"u, installed",
         Facts("u", AtLowerRevision()),
         InstallMode::Uninstall,
         none,
         {{I, L"product uninstall requested"}}},
        {"repair, installed",
         Facts("r", AtHigherRevision()),
         InstallMode::Repair,
         none,
         {{I, L"product repair requested"}}},
        {"u, not installed",
         Facts("u", NotInstalled()),
         InstallMode::Uninstall,
         InstallModeRefusal::ProductNotInstalled,
         {{I, L"product uninstall requested"}, NotFound}},
        {"repair, not installed",
         Facts("r", NotInstalled()),
         InstallMode::Repair,
         InstallModeRefusal::ProductNotInstalled,
         {{I, L"product repair requested"}, NotFound}},
        {"maintenance, root not settled",
         noRoot,
         InstallMode::Maintenance,
         InstallModeRefusal::NoInstallRoot,
         {AlreadyInstalled, NoRoot}},
        {"uninstall, empty root",
         emptyRoot,
         InstallMode::Uninstall,
         InstallModeRefusal::NoInstallRoot,
         {{I, L"product uninstall requested"}, NoRoot}},
        {"resume alone, no root",
         resumeWithoutRoot,
         InstallMode::Unknown,
         InstallModeRefusal::NoInstallRoot,
         {Resuming, NoRoot}},
        {"install of a non-core product",
         notCore,
         InstallMode::Install,
         InstallModeRefusal::NotCoreProduct,
         {Modify, SwitchToMaintenance, FallingBack, NotCore}},
        {"install needs no root",
         installWithoutRoot,
         InstallMode::Install,
         none,
         {Modify, SwitchToMaintenance, FallingBack}},
    };
    for (const Row& row : rows)
    {
        // Names the row in any failure below; without it, the assertions in the loop would report
        // the same source line for every row.
        SCOPED_TRACE(row.name);
        const InstallModeDecision decision = DecideInstallMode(row.facts);
        EXPECT_EQ(row.mode, decision.mode);
        EXPECT_EQ(row.refusal, decision.refusal);
        EXPECT_EQ(row.lines, decision.lines) << Describe(decision.lines);
    }
}

/// An install root "/opt/app/" and the engine folders of a run from the media and from the
/// root's engine copy.
const wchar_t* const Root = L"/opt/app/";
// Lies outside Root, so a run with this folder is one that has not started from the installed
// copy.
const wchar_t* const MediaEngine = L"/media/velmora/";
// Exactly two levels below Root, which is the distance the check for running from the root relies
// on.
const wchar_t* const RootEngine = L"/opt/app/InstallData/velmora/";

// Gives a settled root and leaves the remaining facts (revision, newer engine, transaction,
// resume, caching) at their defaults. Each row then switches on the one it needs.
RelaunchFacts Relaunch(InstallMode mode, const wchar_t* engineFolder)
{
    RelaunchFacts facts;
    facts.mode = mode;
    facts.installRoot = Root;
    facts.engineFolder = engineFolder;
    facts.rootFinalised = true;
    return facts;
}

// Expected when a mode other than Install or Upgrade runs from outside the root. It goes with a
// relaunch; the next constant is its counterpart for a run from inside the root.
const DecisionLine UseInstalled{
    I, L"Uninstalling, repair or maintenance - use installed product definition.  Relaunch required."};
const DecisionLine AlreadyUsing{I, L"Uninstalling, repair or maintenance - already using installed product "
                                   L"definition.  Relaunch not required."};
const DecisionLine NotFinalised{
    I, L"Install Dir not finalized yet. This is normal for first time install. Check again later."};
const DecisionLine Newer{I, L"Installed Velmora is newer. Relaunch required."};
// Goes with the line after it: a transaction found without the resume option logs both, in this
// order, and asks the user instead of relaunching at once.
const DecisionLine Detected{I, L"Detected in-progress transaction, but not running in resume mode."};
const DecisionLine Discarding{I,
                              L"Discarding command-line properties (if any) and relaunching in resume mode."};

// Three answers are checked apart from each other: whether the installed engine's version is worth
// checking, whether to relaunch, and whether to ask about resuming. The last two are not tied
// together, as a transaction without resume expects askToResume while relaunch is still false.
TEST(DecideRelaunch, HandsTheRunToTheInstalledEngineOnlyWhenItMust)
{
    struct Row
    {
        const char* name;
        RelaunchFacts facts;
        bool checksEngine;
        bool relaunch;
        bool askToResume;
        DecisionLines lines;
    };
    // Install mode from the media would not relaunch by itself, so the higher installed revision
    // is the sole reason here. No log line is expected for it.
    RelaunchFacts higher = Relaunch(InstallMode::Install, MediaEngine);
    higher.installedAtHigherRevision = true;
    // The same higher revision, but already running from the root's engine: the relaunch is
    // dropped, which keeps the installed engine from starting itself again for this reason.
    RelaunchFacts higherFromRoot = Relaunch(InstallMode::Maintenance, RootEngine);
    higherFromRoot.installedAtHigherRevision = true;
    // Upgrade is chosen because it does not ask for a relaunch on its own, which leaves the newer
    // engine as the cause.
    RelaunchFacts newer = Relaunch(InstallMode::Upgrade, MediaEngine);
    newer.installedEngineNewer = true;
    // Copied from the facts above so that skipCaching is the one difference. It turns off the
    // version check, and the newer engine then counts for nothing.
    RelaunchFacts newerSkipCaching = newer;
    newerSkipCaching.skipCaching = true;
    // Without a settled root there is no installed engine to compare with, so the newer-engine
    // flag must be ignored and the "not finalized yet" line is expected.
    RelaunchFacts newerNoRoot = Relaunch(InstallMode::Install, MediaEngine);
    newerNoRoot.rootFinalised = false;
    newerNoRoot.installRoot.clear();
    newerNoRoot.installedEngineNewer = true;
    // A newer installed engine asks for a relaunch even when the run is already from the root.
    // Both lines are expected, first that the definition is the installed one, then that the
    // engine is newer.
    RelaunchFacts newerFromRoot = Relaunch(InstallMode::Repair, RootEngine);
    newerFromRoot.installedEngineNewer = true;
    RelaunchFacts transaction = Relaunch(InstallMode::Install, MediaEngine);
    transaction.transactionInProgress = true;
    // With resume requested, the transaction is the very thing the run is for, so it neither asks
    // nor relaunches from the root.
    RelaunchFacts resuming = Relaunch(InstallMode::Unknown, RootEngine);
    resuming.transactionInProgress = true;
    resuming.resumeRequested = true;

    const Row rows[] = {
        {"install from the media", Relaunch(InstallMode::Install, MediaEngine), true, false, false, {}},
        {"upgrade from the media", Relaunch(InstallMode::Upgrade, MediaEngine), true, false, false, {}},
        {"maintenance from the media",
         Relaunch(InstallMode::Maintenance, MediaEngine),
         true,
         true,
         false,
         {UseInstalled}},
        {"uninstall from the media",
         Relaunch(InstallMode::Uninstall, MediaEngine),
         true,
         true,
         false,
         {UseInstalled}},
        {"maintenance from the root",
         Relaunch(InstallMode::Maintenance, RootEngine),
         true,
         false,
         false,
         {AlreadyUsing}},
        {"resume from the media",
         Relaunch(InstallMode::Unknown, MediaEngine),
         true,
         true,
         false,
         {UseInstalled}},
        {"installed at a higher revision", higher, true, true, false, {}},
        {"higher revision, run from the root", higherFromRoot, true, false, false, {AlreadyUsing}},
        {"a newer installed engine", newer, true, true, false, {Newer}},
        {"a newer installed engine, SKIPCACHING", newerSkipCaching, false, false, false, {}},
        {"a newer installed engine, no root yet", newerNoRoot, false, false, false, {NotFinalised}},
        {"a newer installed engine, run from the root",
         newerFromRoot,
         true,
         true,
         false,
         {AlreadyUsing, Newer}},
        {"a transaction without resume", transaction, true, false, true, {Detected, Discarding}},
        {"a transaction with resume", resuming, true, false, false, {AlreadyUsing}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Asked with the same facts as the decision, so a row shows both whether the version check
        // applies and what follows from it.
        EXPECT_EQ(row.checksEngine, ChecksInstalledEngine(row.facts));
        const RelaunchDecision decision = DecideRelaunch(row.facts);
        EXPECT_EQ(row.relaunch, decision.relaunch);
        EXPECT_EQ(row.askToResume, decision.askToResume);
        EXPECT_EQ(row.lines, decision.lines) << Describe(decision.lines);
    }
}

// The test is equality of folders, not a prefix match: "/opt/" contains the engine but is not its
// root. Trailing and doubled separators make no difference, letter case does, and an empty path on
// either side gives false.
TEST(RunsFromInstallRoot, ComparesTheRootWithTheFolderTwoLevelsAboveTheEngine)
{
    struct Row
    {
        const wchar_t* root;
        const wchar_t* engine;
        bool inside;
    };
    // Worked through for the first row: "/opt/app/InstallData/velmora/" without "velmora" and
    // "InstallData" leaves "/opt/app", equal to the root. The names of the two folders are not
    // looked at, which is why "other/velmora" also counts as inside.
    const Row rows[] = {
        {L"/opt/app/", L"/opt/app/InstallData/velmora/", true},
        {L"/opt/app", L"/opt/app/InstallData/velmora", true},
        {L"/opt/app//", L"/opt/app/InstallData//velmora/", true},
        {L"/opt/app/", L"/opt/app/other/velmora/", true},
        {L"/opt/app2/", L"/opt/app/InstallData/velmora/", false},
        {L"/opt/", L"/opt/app/InstallData/velmora/", false},
        {L"/opt/App/", L"/opt/app/InstallData/velmora/", false},
        {L"", L"/opt/app/InstallData/velmora/", false},
        {L"/opt/app/", L"", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(ToUtf8String(row.root) + " | " + ToUtf8String(row.engine));
        EXPECT_EQ(row.inside, RunsFromInstallRoot(row.root, row.engine));
    }
}

/// A candidate root and what its files say: "products" (this installiverse's), "other"
/// (another installiverse's products), "empty" (a manifest recording nothing), "none" (no
/// manifest).
RootCandidate At(const std::wstring& root, const std::string& what)
{
    RootCandidate candidate;
    candidate.root = root;
    // Everything but "none" has a manifest, and one that exists is also taken as read, so a
    // manifest that exists but cannot be read is not covered by this helper.
    candidate.record.manifestExists = what != "none";
    candidate.record.manifestRead = candidate.record.manifestExists;
    // Only "other" changes the id; "none" keeps "iv" too, so rows with it depend on the decision
    // looking at the manifest flags. A misspelt word gives the same record as "empty" and would
    // not be noticed.
    candidate.record.installiverseId = what == "other" ? L"other.iv" : L"iv";
    candidate.record.holdsInstalledProducts = what == "products" || what == "other";
    return candidate;
}

// A root comes from one of several sources, and two different roots that both count end in a
// refusal with no root at all, rather than in a guess. Roots are compared as folders: "/opt/a/"
// and "/opt/a" in the third row are one root, not two.
TEST(DecideEarlyInstallRoot, FindsARootByItsOwnManifestButNeverTwoRoots)
{
    const std::wstring a = L"/opt/a/";
    const std::wstring b = L"/opt/b/";
    struct Row
    {
        const char* name;
        EarlyRootFacts facts;
        std::wstring root;
        EarlyRootSource source;
        bool twoRoots;
    };
    // Leaves the facts about the registry under the lock and InstallDir at their defaults; the
    // next test covers those.
    const auto facts = [](const RootCandidate& sequence1, const std::wstring& lastTransaction,
                          const RootCandidate& ownEngine, const RootCandidate& given) {
        EarlyRootFacts result;
        result.installiverseId = L"iv";
        result.sequence1 = sequence1;
        result.lastTransactionRoot = lastTransaction;
        result.ownEngine = ownEngine;
        result.given = given;
        return result;
    };
    const RootCandidate nothing;
    // What makes a candidate count differs by source. A registered root counts as soon as it has a
    // manifest, even an empty one, so "a" with "empty" against a given "b" with products is
    // refused, while "a" with "none" gives way to "b". A given folder counts only with this
    // installiverse's own products. The root of a last transaction comes before these and is taken
    // without looking at a record.
    const Row rows[] = {
        {"nothing known", facts(nothing, L"", nothing, nothing), L"", EarlyRootSource::None, false},
        {"the registered root", facts(At(a, "products"), L"", nothing, At(b, "none")), a,
         EarlyRootSource::Sequence1, false},
        {"the registered root is the one given",
         facts(At(a, "products"), L"", At(a, "products"), At(L"/opt/a", "products")), a,
         EarlyRootSource::Sequence1, false},
        {"a given root of another installiverse", facts(nothing, L"", nothing, At(b, "other")), L"",
         EarlyRootSource::None, false},
        {"a given root recording nothing", facts(nothing, L"", nothing, At(b, "empty")), L"",
         EarlyRootSource::None, false},
        {"the given root's products", facts(nothing, L"", nothing, At(b, "products")), b,
         EarlyRootSource::OwnManifest, false},
        {"the engine copy's root", facts(nothing, L"", At(a, "products"), nothing), a,
         EarlyRootSource::OwnManifest, false},
        {"a transaction's root first", facts(nothing, b, nothing, At(a, "products")), b,
         EarlyRootSource::LastTransaction, false},
        {"a registered root without a manifest", facts(At(a, "none"), L"", nothing, At(b, "products")), b,
         EarlyRootSource::OwnManifest, false},
        {"a registered root and another given", facts(At(a, "empty"), L"", nothing, At(b, "products")), L"",
         EarlyRootSource::None, true},
        {"a registered root and another engine copy's",
         facts(At(a, "products"), L"", At(b, "products"), nothing), L"", EarlyRootSource::None, true},
        {"the engine copy's root and another given",
         facts(nothing, L"", At(a, "products"), At(b, "products")), L"", EarlyRootSource::None, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const EarlyRootDecision decision = DecideEarlyInstallRoot(row.facts);
        // Converted to UTF-8, and the source below to a number, so that a mismatch prints as
        // something readable.
        EXPECT_EQ(ToUtf8String(row.root), ToUtf8String(decision.root));
        EXPECT_EQ(static_cast<int>(row.source), static_cast<int>(decision.source));
        EXPECT_EQ(row.twoRoots, decision.twoRoots);
        // A root taken by its manifest says so in one Warn line, a refusal names both roots
        // in one Error line; the other choices are logged by the phase.
        const bool warned = row.source == EarlyRootSource::OwnManifest;
        // The condition reads as (warned or twoRoots) ? 1 : 0. It must be an ASSERT, because the
        // checks below index lines[0] and would run past the end of an empty list.
        ASSERT_EQ(warned || row.twoRoots ? 1u : 0u, decision.lines.size()) << Describe(decision.lines);
        if (row.twoRoots)
        {
            EXPECT_EQ(E, decision.lines[0].level);
            EXPECT_NE(std::wstring::npos, decision.lines[0].text.find(a)) << Describe(decision.lines);
            EXPECT_NE(std::wstring::npos, decision.lines[0].text.find(b)) << Describe(decision.lines);
        }
        else if (warned)
        {
            EXPECT_EQ(InstallLog::WarnLevel, decision.lines[0].level);
        }
    }
}

/// The root the registry names when the lock is held: another run may have installed the
/// installiverse there after product sequence #1 read the registry. A run started as a
/// first installation into that folder takes no root then, and goes on as one.
TEST(DecideEarlyInstallRoot, TakesNoRootButTheOneTheRegistryNamesNow)
{
    // Here "a" is the folder the registry names once the lock is held, in every row; "b" is some
    // other folder. The checks below rely on that when they look for "a".
    const std::wstring a = L"/opt/a/";
    const std::wstring b = L"/opt/b/";
    // The last two members have default values, so rows may stop after "given". A new member
    // without a default has to go before them, and every row then needs a value for it.
    struct Row
    {
        const char* name;
        RootCandidate sequence1;
        std::wstring lastTransaction;
        RootCandidate registered;
        std::wstring installDir;
        std::wstring root;
        EarlyRootSource source;
        bool refused;
        /// The root InstallDir named before product sequence #1.
        RootCandidate given;
        /// The root the registry named when the run began.
        std::wstring registeredAtStart = L"";
        /// The run takes no root: another run installed the installiverse into a meanwhile.
        bool meanwhile = false;
    };
    const RootCandidate nothing;
    // The same registered root "a" leads to three results. If InstallDir or the settled root names
    // "b", the run is refused. If the run was heading for "a" and the registry did not name it at
    // the start, the run takes no root and reports the meanwhile installation. If the registry
    // named "a" already at the start, it is taken as Registered. A transaction's root stands
    // whatever the registry says, and a registered manifest recording nothing causes no conflict.
    const Row rows[] = {
        {"installed meanwhile elsewhere", nothing, L"", At(a, "products"), b, L"", EarlyRootSource::None,
         true, nothing},
        {"installed meanwhile where InstallDir names", nothing, L"", At(a, "products"), a, L"",
         EarlyRootSource::None, false, nothing, L"", true},
        {"installed before the run where InstallDir names", nothing, L"", At(a, "products"), a, a,
         EarlyRootSource::Registered, false, nothing, a},
        {"settled in another folder without a manifest", At(b, "none"), L"", At(a, "products"), b, L"",
         EarlyRootSource::None, true, nothing},
        {"settled in another folder with products", At(b, "products"), L"", At(a, "products"), b, L"",
         EarlyRootSource::None, true, nothing},
        {"a transaction's root stands", nothing, b, At(a, "products"), b, b, EarlyRootSource::LastTransaction,
         false, nothing},
        {"settled where the registry names", At(a, "products"), L"", At(a, "products"), a, a,
         EarlyRootSource::Sequence1, false, nothing},
        {"a registered root recording nothing", nothing, L"", At(a, "empty"), b, L"", EarlyRootSource::None,
         false, nothing},
        {"found by its manifest, installed there meanwhile", nothing, L"", At(a, "products"), L"", L"",
         EarlyRootSource::None, false, At(a, "products"), L"", true},
        {"found by its manifest, which the registry named when the run began", nothing, L"",
         At(a, "products"), L"", a, EarlyRootSource::Registered, false, At(a, "products"), a},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EarlyRootFacts facts;
        facts.installiverseId = L"iv";
        facts.sequence1 = row.sequence1;
        facts.lastTransactionRoot = row.lastTransaction;
        facts.registered = row.registered;
        facts.installDir = row.installDir;
        facts.given = row.given;
        facts.registeredAtStart = row.registeredAtStart;
        const EarlyRootDecision decision = DecideEarlyInstallRoot(facts);
        EXPECT_EQ(ToUtf8String(row.root), ToUtf8String(decision.root));
        EXPECT_EQ(static_cast<int>(row.source), static_cast<int>(decision.source));
        EXPECT_EQ(row.refused, decision.twoRoots);
        // The field carries the root itself, and is empty in the other rows, so a refusal must not
        // fill it as well.
        EXPECT_EQ(row.meanwhile ? a : L"", decision.installedMeanwhile);
        // This case is logged as Info and not as an error, since the run goes on as a first
        // installation.
        if (row.meanwhile)
        {
            ASSERT_EQ(1u, decision.lines.size()) << Describe(decision.lines);
            EXPECT_EQ(InstallLog::InfoLevel, decision.lines[0].level);
            EXPECT_NE(std::wstring::npos,
                      decision.lines[0].text.find(L"another run installed it there meanwhile"))
                << Describe(decision.lines);
        }
        if (row.refused)
        {
            ASSERT_EQ(1u, decision.lines.size()) << Describe(decision.lines);
            EXPECT_EQ(E, decision.lines[0].level);
            // Only "a" is looked for: the message has to name the root the registry holds, and
            // this test makes no demand about the other folder.
            EXPECT_NE(std::wstring::npos, decision.lines[0].text.find(a)) << Describe(decision.lines);
        }
        // Taking the root from the registry is expected to leave one Warn line, the same level as
        // a root found by its manifest.
        if (row.source == EarlyRootSource::Registered)
        {
            ASSERT_EQ(1u, decision.lines.size()) << Describe(decision.lines);
            EXPECT_EQ(InstallLog::WarnLevel, decision.lines[0].level);
        }
    }
}

// The last argument says whether the stale root still holds products. If it does, the root is
// kept, with the source given as OwnManifest and not LastTransaction, because no transaction is
// behind it any more.
TEST(DecideStaleTransactionRoot, KeepsARootWithProductsAndOtherwiseTheFoundOne)
{
    EarlyRootFacts facts;
    facts.installiverseId = L"iv";
    EarlyRootDecision kept = DecideStaleTransactionRoot(facts, L"/opt/a/", true);
    EXPECT_EQ(EarlyRootSource::OwnManifest, kept.source);
    EXPECT_EQ(L"/opt/a/", kept.root);

    // With no products there and no other candidate in the facts, the stale root is dropped
    // without a line.
    EarlyRootDecision none = DecideStaleTransactionRoot(facts, L"/opt/a/", false);
    EXPECT_EQ(EarlyRootSource::None, none.source);
    EXPECT_TRUE(none.lines.empty());

    // Set only now, since the two calls above need facts without any other root. It stays set for
    // both calls below.
    facts.given = At(L"/opt/b/", "products");
    EarlyRootDecision found = DecideStaleTransactionRoot(facts, L"/opt/a/", false);
    EXPECT_EQ(EarlyRootSource::OwnManifest, found.source);
    EXPECT_EQ(L"/opt/b/", found.root);
    // The same given root "b" as before, but now "a" holds products too: two real installations,
    // so neither is chosen.
    EXPECT_TRUE(DecideStaleTransactionRoot(facts, L"/opt/a/", true).twoRoots);
}

// Stricter than RunsFromInstallRoot, as here the folder names matter: the path must end in
// "InstallData/velmora", with or without a final slash, and the root comes back with one.
// "/opt/media/velmora/" fails on the parent's name, and "velmora_old" because the whole name is
// compared. An empty result means the engine is not an installed copy.
TEST(InstallRootOfEngineCopy, IsTheRootOnlyOfTheEngineCopysOwnPlace)
{
    EXPECT_EQ(L"/opt/app/", InstallRootOfEngineCopy(L"/opt/app/InstallData/velmora/"));
    EXPECT_EQ(L"/opt/app/", InstallRootOfEngineCopy(L"/opt/app/InstallData/velmora"));
    EXPECT_EQ(L"", InstallRootOfEngineCopy(L"/opt/media/velmora/"));
    EXPECT_EQ(L"", InstallRootOfEngineCopy(L"/opt/app/InstallData/velmora_old/"));
    EXPECT_EQ(L"", InstallRootOfEngineCopy(L""));
}
} // namespace
