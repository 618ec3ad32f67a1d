// The two choices of the install-root phase made from facts alone: the install mode of
// the run, and whether the installed engine must take the run over.
#pragma once

#include "platform/InstallLog.h"
#include "velmora/main/InstallRootRecord.h"
#include "velmora/states/InstallMode.h"
#include "velmora/states/InstallStateUtil.h"

#include <string>
#include <vector>

/// One line a decision asks its caller to log, in the order given.
struct DecisionLine
{
    InstallLog::LogLevel level;
    std::wstring text;

    bool operator==(const DecisionLine& other) const
    {
        return level == other.level && text == other.text;
    }
};

typedef std::vector<DecisionLine> DecisionLines;

/// Writes the lines to the log in order.
void LogDecisionLines(const DecisionLines& lines);

/// True when the two folder texts name the same folder as written: separators single,
/// one at the end, letter case kept.
bool SameFolder(const std::wstring& first, const std::wstring& second);

/// The install root whose engine copy the engine folder is (root + "InstallData/velmora/"),
/// with a trailing separator; "" when the folder is no root's engine copy.
std::wstring InstallRootOfEngineCopy(const std::wstring& engineFolder);

/// A folder that may be the installiverse's install root, with what its files say.
struct RootCandidate
{
    /// "" when there is no such folder.
    std::wstring root;
    InstallRootRecord record;
};

/// Where the install root known before product sequence #2 came from.
enum class EarlyRootSource
{
    /// No root yet: it is chosen in product sequence #2.
    None,
    /// Product sequence #1 settled it (from the registry value "Path", in the products
    /// that register their folder there).
    Sequence1,
    /// The registry value LastTransactionPath named it: a transaction may be in progress.
    LastTransaction,
    /// Its own manifest records the installiverse's products, and the registry named no
    /// other root that holds a manifest.
    OwnManifest,
    /// The registry names it (read again under the installiverse's lock) as it did when
    /// the run began, its manifest records the installiverse's products, and the run's
    /// "InstallDir" names it too, or its own manifest showed it where product sequence #1
    /// did not settle it.
    Registered,
};

/// What the install root before product sequence #2 is chosen from.
struct EarlyRootFacts
{
    std::wstring installiverseId;
    /// The root product sequence #1 settled.
    RootCandidate sequence1;
    /// The root LastTransactionPath names ("" when none); read only without sequence1.
    std::wstring lastTransactionRoot;
    /// The root whose engine copy runs this engine (InstallRootOfEngineCopy).
    RootCandidate ownEngine;
    /// The root "InstallDir" named before product sequence #1 wrote to it (the command
    /// line's, a response file's or the default).
    RootCandidate given;
    /// The root the registry's "Path" names, read under the installiverse's lock, after
    /// product sequence #1; "" when none.
    RootCandidate registered;
    /// The root the registry's "Path" named when the run began, before product sequence
    /// #1; "" when none.
    std::wstring registeredAtStart;
    /// The folder "InstallDir" names when the decision is made ("" when it names no
    /// absolute folder).
    std::wstring installDir;
};

struct EarlyRootDecision
{
    std::wstring root;
    EarlyRootSource source = EarlyRootSource::None;
    /// Two folders are, or would be, each this installiverse's root: the run ends as
    /// unusable input.
    bool twoRoots = false;
    /// The registered root, where another run installed the installiverse meanwhile (see
    /// DecideEarlyInstallRoot); "" otherwise.
    std::wstring installedMeanwhile;
    DecisionLines lines;
};

/// Chooses the install root known before product sequence #2, first rule that applies:
///   1. The root found by its own manifest is the root of the engine copy this engine
///      is, else the given one, whichever records the installiverse's products; two
///      different such roots are refused.
///   2. The root product sequence #1 settled; when the found root differs from it, the
///      found root where the settled one holds no manifest (a Warn line), else both are
///      refused.
///   3. The root LastTransactionPath names (its transaction is looked for once its
///      manifest is open; see DecideStaleTransactionRoot).
///   4. The found root, after a Warn line.
///   5. None: product sequence #2 chooses it.
/// Then the registered root, where its manifest records the installiverse's products: a
/// run that took no root, or the one product sequence #1 settled or its own manifest
/// showed, but another (another run installed the installiverse there meanwhile, after
/// product sequence #1 read the registry) is refused, naming the registered root; unless
/// the run took none and its "InstallDir" names the registered root, or took it by its
/// own manifest while product sequence #1 found no registered root: the run then takes it
/// (Registered, one Warn line) and goes on with it as a maintenance. A root taken from
/// LastTransactionPath stands: its transaction is looked for first.
/// Where the registered root so taken is not the one the registry named when the run
/// began, another run installed the installiverse there while this one waited: a run
/// started as a first installation there takes no root (None, installedMeanwhile, one
/// Info line) and goes on as that first installation, which ends where it finds the
/// manifest with products; it does not become a maintenance.
/// Never two roots for one installiverse: a refusal's Error line names both. Pure.
EarlyRootDecision DecideEarlyInstallRoot(const EarlyRootFacts& facts);

/// The Error line of a run that would install the installiverse into `root` ("" when it
/// has none yet) while the registry names `registeredRoot`, whose manifest records the
/// installiverse's products.
std::wstring InstalledElsewhereLine(const std::wstring& installiverseId, const std::wstring& registeredRoot,
                                    const std::wstring& root);

/// The root LastTransactionPath named holds no transaction in progress. When its manifest
/// records installed products, it stays the root (source OwnManifest, a Warn line) unless
/// the found root (rule 1 above) is another folder, which refuses both. Otherwise the
/// root is the found root (OwnManifest after a Warn line), or none (source None): the run
/// goes on with the root it had before the registry value was read. Then the registered
/// root is checked as DecideEarlyInstallRoot checks it. Pure.
EarlyRootDecision DecideStaleTransactionRoot(const EarlyRootFacts& facts, const std::wstring& staleRoot,
                                             bool staleRootHoldsProducts);

/// What the install mode is chosen from.
struct InstallModeFacts
{
    /// The operation options given (ValidateCommandLineOptions lets one at most through,
    /// but each is read on its own).
    bool uninstallRequested = false;
    bool repairRequested = false;
    bool installRequested = false;
    bool resumeRequested = false;
    /// How the installed product compares with the product of the run.
    UpgradeInfo upgradeInfo;
    /// The install root was known before product sequence #2, and is not empty.
    bool rootFinalised = false;
    bool hasInstallRoot = false;
    /// The product of the run is a core product (IsCoreProduct).
    bool coreProduct = false;
};

/// Why the chosen mode cannot be run. Each ends the run as unusable input: what was asked
/// does not fit what is installed or what the product is.
enum class InstallModeRefusal
{
    /// The mode can be run.
    None,
    /// Uninstall or repair of a product that is not installed.
    ProductNotInstalled,
    /// A mode other than Install without an install root known before product sequence
    /// #2.
    NoInstallRoot,
    /// Install of a product that is not a core product.
    NotCoreProduct,
};

struct InstallModeDecision
{
    InstallMode mode = InstallMode::Unknown;
    InstallModeRefusal refusal = InstallModeRefusal::None;
    /// The Info lines of the choice, then the Error line of a refusal.
    DecisionLines lines;
};

/// Chooses the install mode, first rule that applies:
///   1. `u`: Uninstall; `repair`: Repair; both refused when the product is not installed
///      (the Error line names uninstall for both);
///   2. `i` makes the mode Maintenance for now (a modify request);
///   3. the product installed at the current revision or higher: Maintenance;
///   4. `resume`: the mode stays (Unknown, or Maintenance with `i`);
///   5. the product installed at a lower revision: Upgrade;
///   6. otherwise Install.
/// Every mode but Install needs the install root known before product sequence #2; Install
/// needs a core product. A mode none of the rules chose is a fatal assertion (it cannot
/// happen). Modify is never chosen. Pure: logs nothing.
InstallModeDecision DecideInstallMode(const InstallModeFacts& facts);

/// What the relaunch of the installed engine is decided from.
struct RelaunchFacts
{
    InstallMode mode = InstallMode::Unknown;
    bool installedAtHigherRevision = false;
    /// The install root (may be empty) and the running engine's folder.
    std::wstring installRoot;
    std::wstring engineFolder;
    bool rootFinalised = false;
    /// "setup.ini" sets "SKIPCACHING".
    bool skipCaching = false;
    /// What the check of the installed engine copy found (UpdateInstalledEngine, check
    /// only): the copy is newer than the running engine. Read only when
    /// ChecksInstalledEngine says the check is made.
    bool installedEngineNewer = false;
    /// A transaction an earlier run left in progress was found, and option `resume` given.
    bool transactionInProgress = false;
    bool resumeRequested = false;
};

struct RelaunchDecision
{
    /// The installed engine takes the run over.
    bool relaunch = false;
    /// The user is to be asked whether to resume the transaction in progress; on Yes the
    /// installed engine is relaunched to resume it.
    bool askToResume = false;
    DecisionLines lines;
};

/// Whether the installed engine copy is checked against the running one: only once the
/// install root is known, and not when "setup.ini" sets "SKIPCACHING".
bool ChecksInstalledEngine(const RelaunchFacts& facts);

/// The installed engine takes the run over when the product is installed at a higher
/// revision, when a run of any mode but Install and Upgrade does not run from the install
/// root's own engine copy (the engine folder two levels below the root), or when the
/// installed engine copy is newer (ChecksInstalledEngine); a run from the root's engine
/// copy clears the first reason. A transaction in progress without option `resume` asks
/// whether to resume it. Pure: logs nothing.
RelaunchDecision DecideRelaunch(const RelaunchFacts& facts);

/// True when the engine folder lies two levels below the install root (root +
/// "InstallData/velmora/"), both read as folder paths and compared as texts: the run
/// already uses the installed engine and the installed product definition.
bool RunsFromInstallRoot(const std::wstring& installRoot, const std::wstring& engineFolder);
