// The driver's third phase through the real engine: the feature list applied to the
// feature tree, product sequence #2, the install root it settles and its lock, the patch
// overlay and the response file, on generated media and install roots holding the
// product as an install leaves it.
#include "model/InstallModelManager.h"
#include "platform/ISystemFacts.h"
#include "properties/BasicPropertyBank.h"
#include "properties/InstallData.h"
#include "setuplib/DUID.h"
#include "setuplib/Registry.h"
#include "setuplib/StringConversion.h"
#include "support/model/FakeInstallState.h"
#include "support/platform/EngineRunner.h"
#include "support/platform/LockHolderProcess.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/TempFolder.h"
#include "support/platform/TestData.h"
#include "support/platform/Watchdog.h"
#include "velmora/main/EngineMutex.h"
#include "velmora/main/EngineRemoval.h"
#include "velmora/main/InstalledRootFixture.h"
#include "velmora/main/PhaseFixture.h"
#include "velmora/main/SetupPathUtil.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/transaction/InstallManifestFixture.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <boost/make_shared.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velmora_test_preparation_phase
{
namespace
{
namespace fs = std::filesystem;
using testsupport::EngineRun;
typedef std::vector<std::string> Strings;

using driverfixture::Contains;
using driverfixture::EngineBuildFolder;
using driverfixture::Installiverse;
using driverfixture::ProductId;

/// The lines of the (last) feature tree dump, without time and level.
Strings FeatureTreeDump(const std::string& log)
{
    Strings lines;
    std::istringstream in(log);
    std::string line;
    bool inside = false;
    while (std::getline(in, line))
    {
        const std::size_t start = line.find("] ");
        const std::string text = start == std::string::npos ? line : line.substr(start + 2);
        if (text == "*** FEATURE TREE DUMP ***")
        {
            lines.clear();
            inside = true;
        }
        else if (text == "*** END FEATURE TREE DUMP ***")
            inside = false;
        else if (inside)
            lines.push_back(text);
    }
    return lines;
}

/// Generated media of four features below the root (feature0002 not installed by
/// default) and the hidden "setup" feature, with an engine folder and the setup core;
/// an install root "root/" and an engine runner in the same temporary folder.
class Preparation : public driverfixture::GeneratedMediaRun
{
  protected:
    Preparation() : root(folder.Sub("root") + "/")
    {
        plan.dus = 4;
        plan.features = 4;
        plan.depth = 1;
    }

    /// The product's UI binary folder with the console plug-ins: a visible run shows its
    /// progress and dialogs on the terminal.
    void UseConsolePlugins()
    {
        const std::string uiBinaryFolder = Media().productFolder + "/actions/";
        fs::create_directories(uiBinaryFolder);
        for (const char* plugin : {"Maelith.so", "ConsoleDialogs.so"})
            fs::copy_file(std::string(VELMORA_CONSOLE_UI_DIR) + "/" + plugin, uiBinaryFolder + plugin,
                          fs::copy_options::overwrite_existing);
    }

    /// A run of the product from the media: -engine, -bootstrapper, -l, then the extra
    /// arguments.
    EngineRun Run(const Strings& extra)
    {
        return RunFromMedia(extra);
    }

    EngineRun RunWithEngineFolder(const std::string& engineFolder, const Strings& extra)
    {
        return RunFromMedia(extra, engineFolder);
    }

    /// The product installed into the root as an install leaves it, with the engine's
    /// copy there; answers that copy's folder, from which a run of the installed product
    /// needs no relaunch.
    std::string InstallIntoRoot(const driverfixture::InstalledProduct& installed = {})
    {
        driverfixture::InstallIntoRoot(Media(), root, Installiverse, installed);
        const std::string engineCopy = root + "InstallData/velmora/";
        driverfixture::CopyFolder(Media().engineFolder, engineCopy);
        return engineCopy;
    }

    const std::string root;
};

const char* const NothingSelected = "No features set to install from feature list.  Attempting to set hidden "
                                    "default-install features which are children of the root feature to "
                                    "install...";

/// A first install: the feature list of the command line decides the selection, and
/// what it leaves empty falls back on the hidden features installed by default.
TEST_F(Preparation, AppliesTheFeatureListOfAnInstall)
{
    struct Row
    {
        const char* name;
        Strings arguments;
        Strings dump;
        bool fallback;
    };
    const Row rows[] = {
        {"no list: the default states",
         {},
         {"root - Enabled | NotHidden | Absent->Install",
          "  feature0000 - Enabled | NotHidden | Absent->Install",
          "  feature0001 - Enabled | NotHidden | Absent->Install",
          "  feature0002 - Enabled | NotHidden | Absent->NoChange",
          "  feature0003 - Enabled | NotHidden | Absent->Install",
          "  setup - Enabled | Hidden | Absent->Install"},
         false},
        {"two features",
         {"features=feature0000,feature0003"},
         {"root - Enabled | NotHidden | Absent->Install",
          "  feature0000 - Enabled | NotHidden | Absent->Install",
          "  feature0001 - Enabled | NotHidden | Absent->NoChange",
          "  feature0002 - Enabled | NotHidden | Absent->NoChange",
          "  feature0003 - Enabled | NotHidden | Absent->Install",
          "  setup - Enabled | Hidden | Absent->Install"},
         false},
        {"an empty list",
         {"features="},
         {"root - Enabled | NotHidden | Absent->Install",
          "  feature0000 - Enabled | NotHidden | Absent->NoChange",
          "  feature0001 - Enabled | NotHidden | Absent->NoChange",
          "  feature0002 - Enabled | NotHidden | Absent->NoChange",
          "  feature0003 - Enabled | NotHidden | Absent->NoChange",
          "  setup - Enabled | Hidden | Absent->Install"},
         true},
        {"an unknown feature",
         {"features=bogus"},
         {"root - Enabled | NotHidden | Absent->Install",
          "  feature0000 - Enabled | NotHidden | Absent->NoChange",
          "  feature0001 - Enabled | NotHidden | Absent->NoChange",
          "  feature0002 - Enabled | NotHidden | Absent->NoChange",
          "  feature0003 - Enabled | NotHidden | Absent->NoChange",
          "  setup - Enabled | Hidden | Absent->Install"},
         true},
    };
    int index = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row makes a first installation, into a root of its own, which the registry
        // names (as a product registers its folder; the rows that install none of the
        // product's features register nothing): not the root of the row before, where the
        // run would find the installiverse installed.
        const std::string rowRoot = folder.Sub("roots/" + std::to_string(++index)) + "/";
        std::wstring errorText;
        ASSERT_TRUE(WriteValueToRegistry(HKEY_CURRENT_USER, GetInstallerRegistryKeyPath(Installiverse),
                                         InstallDirValueName, ToWideString(rowRoot), errorText));
        Strings arguments{"-q", "-i", ProductId, "InstallDir=" + rowRoot};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const EngineRun run = Run(arguments);
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(0, run.exitCode) << run.Describe();
        EXPECT_EQ(row.dump, FeatureTreeDump(run.log)) << run.log;
        EXPECT_EQ(row.fallback, Contains(run.log, std::string(" E [0] ") + NothingSelected + "\n"))
            << run.log;
        EXPECT_TRUE(Contains(run.log, "] Skip DU overlay since it isn't installing patch.\n")) << run.log;
        EXPECT_FALSE(Contains(run.log, "No features to install.")) << run.log;
    }
}

/// Without a hidden feature installed by default, a list that selects nothing leaves
/// nothing to install: the run ends before product sequence #2.
TEST_F(Preparation, EndsWithThreeWhenNoFeatureIsLeftToInstall)
{
    plan.setupCoreFeature = false;
    const EngineRun run = Run({"-q", "-i", ProductId, "InstallDir=" + root, "features=bogus"});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(3, run.exitCode) << run.Describe();
    EXPECT_TRUE(Contains(run.log, std::string(" E [0] ") + NothingSelected + "\n")) << run.log;
    EXPECT_TRUE(Contains(run.log, " E [0] No features to install.  Exiting...\n")) << run.log;
    EXPECT_FALSE(Contains(run.log, "*** FEATURE TREE DUMP ***")) << run.log;
    EXPECT_FALSE(fs::exists(root));
}

/// A run of the installed product from its engine copy: the installed features stay
/// unless the list leaves them out, and uninstall ignores any list.
TEST_F(Preparation, AppliesTheFeatureListOfAMaintenanceRun)
{
    const Strings allUninstalled{"root - Enabled | NotHidden | Installed->Uninstall",
                                 "  feature0000 - Enabled | NotHidden | Installed->Uninstall",
                                 "  feature0001 - Enabled | NotHidden | Installed->Uninstall",
                                 "  feature0002 - Enabled | NotHidden | Installed->Uninstall",
                                 "  feature0003 - Enabled | NotHidden | Installed->Uninstall",
                                 "  setup - Enabled | Hidden | Installed->Uninstall"};
    const Strings noChange{"root - Enabled | NotHidden | Installed->NoChange",
                           "  feature0000 - Enabled | NotHidden | Installed->NoChange",
                           "  feature0001 - Enabled | NotHidden | Installed->NoChange",
                           "  feature0002 - Enabled | NotHidden | Installed->NoChange",
                           "  feature0003 - Enabled | NotHidden | Installed->NoChange",
                           "  setup - Enabled | Hidden | Installed->NoChange"};
    struct Row
    {
        const char* name;
        Strings arguments;
        Strings dump;
        const char* modeLine;
        bool listIgnored;
    };
    const Row rows[] = {
        {"no list",
         {"-i", ProductId},
         noChange,
         "product version already installed - maintenance mode detected",
         false},
        {"an empty list",
         {"-i", ProductId, "features="},
         noChange,
         "product version already installed - maintenance mode detected",
         false},
        {"one feature kept",
         {"-i", ProductId, "features=feature0000"},
         {"root - Enabled | NotHidden | Installed->NoChange",
          "  feature0000 - Enabled | NotHidden | Installed->NoChange",
          "  feature0001 - Enabled | NotHidden | Installed->Uninstall",
          "  feature0002 - Enabled | NotHidden | Installed->Uninstall",
          "  feature0003 - Enabled | NotHidden | Installed->Uninstall",
          "  setup - Enabled | Hidden | Installed->NoChange"},
         "product version already installed - maintenance mode detected",
         false},
        {"uninstall with a list",
         {"-u", ProductId, "features=feature0000"},
         allUninstalled,
         "product uninstall requested",
         true},
        // A repair names no feature: every installed one is reinstalled.
        {"repair with a list",
         {"-repair", ProductId, "features=feature0000"},
         {"root - Enabled | NotHidden | Installed->Repair",
          "  feature0000 - Enabled | NotHidden | Installed->Repair",
          "  feature0001 - Enabled | NotHidden | Installed->Repair",
          "  feature0002 - Enabled | NotHidden | Installed->Repair",
          "  feature0003 - Enabled | NotHidden | Installed->Repair",
          "  setup - Enabled | Hidden | Installed->Repair"},
         "product repair requested",
         true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row changes what is installed: it starts from the whole product again.
        fs::remove_all(root);
        const std::string engineCopy = InstallIntoRoot();
        Strings arguments{"-q", "InstallDir=" + root, "_$IsRootDirFinalized=true"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const EngineRun run = RunWithEngineFolder(engineCopy, arguments);
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(0, run.exitCode) << run.Describe();
        EXPECT_TRUE(Contains(run.log, std::string("] ") + row.modeLine + "\n")) << run.log;
        EXPECT_FALSE(Contains(run.log, "Relaunching")) << run.log;
        EXPECT_EQ(row.dump, FeatureTreeDump(run.log)) << run.log;
        EXPECT_EQ(row.listIgnored, Contains(run.log, " E [0] Feature list provided in ") &&
                                       Contains(run.log, " mode.  Ignoring feature list.\n"))
            << run.log;
        // The manifest's DUs are those its install state resolves to.
        for (const char* line :
             {"] Checking DUs installed in manifest vs. calculated from current state.\n",
              "] Done checking DUs installed in manifest vs. calculated from current state.\n"})
            EXPECT_TRUE(Contains(run.log, line)) << line << run.log;
        EXPECT_FALSE(Contains(run.log, "Preferring DUs which are marked in the manifest")) << run.log;
        EXPECT_FALSE(Contains(run.log, "Could not find product install entry")) << run.log;
    }
}

/// The maintenance dialog of product sequence #2 (the test dialogs' "MaintenanceChoice",
/// answering as its argument says) sets the root of the feature tree: repair and
/// uninstall turn the run of the installed product into a repair or an uninstallation,
/// as its actions and product sequence #3 ("seeMode" records "$InstallMode") see it; a
/// choice of no change leaves it a maintenance that changes nothing.
TEST_F(Preparation, TurnsAMaintenanceIntoTheRepairOrUninstallationTheUserChose)
{
    plan.productXml =
        R"(  <dialogDeclaration id="Maintenance"><layout>)"
        R"(<layoutFunction type="mfc" library="TestDialogs" function="MaintenanceChoice"/></layout>)"
        R"(</dialogDeclaration>
  <properties><propertyDeclaration id="MaintenanceChoice"/></properties>
  <actionDeclaration id="seeMode"><source name="VelmoraTestActions" type="sharedlib">)"
        R"(<execute entryPoint="Record"/></source><param name="recordFile" default=")" +
        folder.Sub("modes.txt") +
        R"("/><param name="args" default="mode"/><param name="mode" default="[$InstallMode]"/>)"
        R"(<param name="result" default="0"/><param name="output" default=""/>)"
        R"(<param name="outputValue" default=""/></actionDeclaration>
)";
    plan.productSequences = {"", "<dialogRef id=\"Maintenance\" argument=\"[MaintenanceChoice]\"/>",
                             "<action id=\"seeMode\"/>"};
    // Not silent: the dialog runs from the product's UI folder, beside a progress display.
    UseConsolePlugins();
    fs::copy_file(VELMORA_TEST_DIALOGS_LIBRARY, Media().productFolder + "/actions/TestDialogs.so",
                  fs::copy_options::overwrite_existing);
    struct Row
    {
        const char* choice;
        std::string line;
        std::string rootState;
        /// What the DUs' actions ran: their uninstall sequences, their install sequences.
        bool uninstalled;
        bool installed;
        /// "$InstallMode" after the run's mode (a repair's reads "new").
        std::string mode;
        bool rootStays;
    };
    const Row rows[] = {
        {"Repair", "User selected repair for maintenance.", "Installed->Repair", true, true, "new", true},
        {"Uninstall", "User selected uninstall for maintenance.", "Installed->Uninstall", true, false,
         "uninstall", false},
        {"NoChange", "", "Installed->NoChange", false, false, "maintenance", true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.choice);
        fs::remove_all(root);
        const std::string engineCopy = InstallIntoRoot();
        folder.WriteFile("actions.txt", "");
        folder.WriteFile("modes.txt", "");
        testsupport::Watchdog watchdog;
        const EngineRun run = RunWithEngineFolder(
            engineCopy, {"-i", ProductId, "InstallDir=" + root, "_$IsRootDirFinalized=true",
                         std::string("MaintenanceChoice=") + row.choice});
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(0, run.exitCode) << run.Describe() << run.log;
        EXPECT_TRUE(Contains(run.log, "] product version already installed - maintenance mode detected\n"))
            << run.log;
        for (const char* line :
             {"User selected repair for maintenance.", "User selected uninstall for maintenance."})
            EXPECT_EQ(row.line == line, Contains(run.log, std::string("] ") + line + "\n"))
                << line << run.log;
        const Strings dump = FeatureTreeDump(run.log);
        ASSERT_FALSE(dump.empty()) << run.log;
        EXPECT_EQ("root - Enabled | NotHidden | " + row.rootState, dump.front()) << run.log;
        const std::string actions = testsupport::ReadFile(folder.Sub("actions.txt"));
        EXPECT_EQ(row.uninstalled, Contains(actions, "gen.du0000.action0|Record|mode=uninstall|")) << actions;
        EXPECT_EQ(row.installed, Contains(actions, "gen.du0000.action0|Record|mode=install|")) << actions;
        EXPECT_EQ("seeMode|Record|mode=" + row.mode + "\n", testsupport::ReadFile(folder.Sub("modes.txt")));
        EXPECT_EQ(row.rootStays, fs::exists(root + "InstallData/InstallManifest.sqlite"));
    }
}

/// Product sequence #2 shows the newer-style dialog "Options" of the console dialogs,
/// which sets "Edition" and the hidden "Secret"; option w writes what the run's dialogs
/// set and the feature selection, and ends the run before anything is installed.
TEST_F(Preparation, WritesTheResponseFileAndEndsBeforeInstalling)
{
    plan.productXml =
        R"(  <dialogDeclaration2 id="Options"><source name="ConsoleDialogs.so" type="sharedlib">)"
        R"(<execute entryPoint="ConsolePage"/></source><param name="Values" default=""/>)"
        R"(<output id="Edition"/><output id="Secret"/></dialogDeclaration2>
  <properties><propertyDeclaration id="Edition"/><propertyDeclaration id="Secret" hidden="true"/></properties>
)";
    plan.productSequences = {"", "<dialogRef2 id=\"Options\"/>", ""};
    UseConsolePlugins();
    engine.SetInput("Edition=full\nsecret Secret\ns3cret-7f\nnext\n");
    fs::create_directories(folder.Sub("answers"));

    struct Row
    {
        const char* name;
        std::string file;
        int exitCode;
    };
    const Row rows[] = {
        {"written", folder.Sub("answers/resp.txt"), 0},
        {"a folder that is not there", folder.Sub("missing/resp.txt"), 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::Watchdog watchdog;
        const EngineRun run =
            Run({"-i", ProductId, "-w", row.file, "InstallDir=" + root, "features=feature0000,feature0003"});
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(row.exitCode, run.exitCode) << run.Describe();
        EXPECT_TRUE(Contains(run.log, "Showing dialog: Options")) << run.log;
        EXPECT_EQ(row.exitCode == 0, Contains(run.log, "] Response file written.  Exiting now.\n"))
            << run.log;
        EXPECT_FALSE(Contains(run.log + run.out + run.err, "s3cret-7f")) << run.log;
        // Nothing is installed: the root is not made, and both locks are free again.
        EXPECT_FALSE(fs::exists(root));
        for (const std::string& lock :
             {MakeInstalliverseLockName(Installiverse), MakeRootLockName(ToWideString(root))})
        {
            testsupport::LockHolderProcess other(lock);
            EXPECT_EQ("locked", other.Outcome()) << lock;
        }
    }
    const std::string written = testsupport::ReadFile(folder.Sub("answers/resp.txt"));
    // The banks keep ids lower-cased; a response file is read back without regard to case.
    for (const char* line : {"edition=full\n", "secret=********\n", "### Available features\n",
                             "###   feature0000\n", "features=feature0000,feature0003"})
        EXPECT_TRUE(Contains(written, line)) << line << "\n" << written;
    EXPECT_FALSE(Contains(written, "s3cret-7f")) << written;
    EXPECT_FALSE(fs::exists(folder.Sub("missing")));
}

/// A visible run whose dialog of product sequence #2 meets the end of its input is
/// cancelled there: the run ends with 4 before the root is settled or locked.
TEST_F(Preparation, ACancelledSecondSequenceEndsTheRunWithFour)
{
    plan.productXml =
        R"(  <dialogDeclaration2 id="Options"><source name="ConsoleDialogs.so" type="sharedlib">)"
        R"(<execute entryPoint="ConsolePage"/></source><param name="Values" default=""/></dialogDeclaration2>
)";
    plan.productSequences = {"", "<dialogRef2 id=\"Options\"/>", ""};
    UseConsolePlugins();
    testsupport::Watchdog watchdog;
    const EngineRun run = Run({"-i", ProductId, "InstallDir=" + root});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(4, run.exitCode) << run.Describe();
    EXPECT_TRUE(Contains(run.out, "End of input: the dialog is cancelled.")) << run.out;
    EXPECT_FALSE(Contains(run.log, "Finalized Install root after second product sequence")) << run.log;
    EXPECT_FALSE(Contains(run.log, "*** FEATURE TREE DUMP ***")) << run.log;
    EXPECT_FALSE(fs::exists(folder.Sub("logs/1/InvocationData1")));
}

/// The product action "chooseRoot" of product sequence #2 publishes the install root as
/// "InstallDir" (the test actions' Record, its output "Out").
void ChooseRootInSecondSequence(testsupport::MediaPlan& plan, const std::string& installRoot,
                                const std::string& recordFile)
{
    plan.productXml =
        R"(  <actionDeclaration id="chooseRoot">)"
        R"(<source name="VelmoraTestActions" type="sharedlib"><execute entryPoint="Record"/>)"
        R"(<rollback entryPoint="RecordRollback"/></source><param name="recordFile" default=")" +
        recordFile +
        R"("/><param name="args" default=""/><param name="result" default="0"/>)"
        R"(<param name="output" default="Out"/><param name="outputValue" default=")" +
        installRoot + R"("/><output id="Out" property="InstallDir"/></actionDeclaration>
)";
    plan.productSequences = {"", "<action id=\"chooseRoot\"/>", ""};
}

/// A root first chosen in product sequence #2 is locked right after it; when another
/// engine holds that lock the run ends as busy, without a dialog.
TEST_F(Preparation, LocksARootChosenInTheSecondSequence)
{
    ChooseRootInSecondSequence(plan, root, folder.Sub("record.txt"));
    const std::string rootLock = MakeRootLockName(ToWideString(root));

    const EngineRun run = Run({"-q", "-i", ProductId});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(0, run.exitCode) << run.Describe();
    const std::size_t finalised =
        run.log.find("] Finalized Install root after second product sequence: " + root + "\n");
    ASSERT_NE(std::string::npos, finalised) << run.log;
    EXPECT_LT(run.log.find("*** FEATURE TREE DUMP ***"), std::string::npos);
    EXPECT_NE(std::string::npos,
              run.log.find("Attempting to get mutex with name: " + rootLock + "\n", finalised))
        << run.log;
    EXPECT_FALSE(Contains(run.log, "Finalized Install root before")) << run.log;

    // The registry forgets the root, so that the next run chooses it in its second sequence
    // again (naming it, the registry would end the run before that sequence).
    SetupPathUtil::DeleteRegistryKey(Installiverse);
    const std::vector<std::string> installed = testsupport::Snapshot(root);
    testsupport::Watchdog watchdog;
    testsupport::LockHolderProcess other(rootLock);
    ASSERT_EQ("locked", other.Outcome());
    const EngineRun busy = Run({"-q", "-i", ProductId});
    ASSERT_TRUE(busy.exited) << busy.Describe();
    EXPECT_EQ(5, busy.exitCode) << busy.Describe();
    EXPECT_TRUE(Contains(busy.log,
                         " E [0] Detected another engine running using the same root folder.  Aborting...\n"))
        << busy.log;
    EXPECT_FALSE(Contains(busy.log, "#TransLock")) << busy.log;
    EXPECT_FALSE(Contains(busy.log, "*** FEATURE TREE DUMP ***")) << busy.log;
    EXPECT_EQ(installed, testsupport::Snapshot(root)) << "the busy run changed the installed root";
    other.Release();
    EXPECT_EQ(0, other.Wait());
}

/// The root product sequence #2 leaves is the user's input: none, one that names no
/// folder, or one other than the root locked before the sequence ends the run, and
/// nothing is written under either root.
TEST_F(Preparation, EndsOnARootTheSecondSequenceLeavesUnusable)
{
    const std::string other = folder.Sub("other") + "/";
    struct Row
    {
        const char* name;
        std::string chosen; ///< the root the sequence sets; none when empty
        Strings arguments;
        int exitCode;
        std::string line;
    };
    const Row rows[] = {
        {"no root at all",
         "",
         {},
         3,
         " E [0] No valid path in property setup.core.prime-4.0-core$InstallDir\n"},
        {"a relative root",
         "relative/root",
         {},
         3,
         " E [0] No valid path in property setup.core.prime-4.0-core$InstallDir\n"},
        {"another root than the one locked",
         other,
         {"InstallDir=" + root, "_$IsRootDirFinalized=true"},
         1,
         " E [0] Install root changed in product sequence #2 after it was finalised: " + root + " -> " +
             other + "\n"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder own;
        testsupport::MediaPlan reshaped = plan;
        if (!row.chosen.empty())
            ChooseRootInSecondSequence(reshaped, row.chosen, own.Sub("record.txt"));
        const testsupport::GeneratedMedia m = testsupport::WriteSampleMedia(own.Sub("media"), reshaped);
        testsupport::EngineRunner runner(own);
        Strings arguments{"-engine", m.engineFolder, "-bootstrapper", m.baseFolder, "-l", own.Sub("logs"),
                          "-q",      "-i",           ProductId};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const EngineRun run = runner.Run(arguments);
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(row.exitCode, run.exitCode) << run.Describe();
        EXPECT_TRUE(Contains(run.log, row.line)) << row.line << "\n" << run.log;
        EXPECT_FALSE(Contains(run.log, "*** FEATURE TREE DUMP ***")) << run.log;
        EXPECT_FALSE(fs::exists(root));
        EXPECT_FALSE(fs::exists(other));
        EXPECT_FALSE(fs::exists(runner.WorkingFolder() + "/relative"));
    }
}

/// The DU "gen.du0001" of the root's DU cache, as the installed product left it.
std::string CachedDU(const testsupport::GeneratedMedia& media, const std::string& installRoot)
{
    const testsupport::GeneratedDU& du = media.dus.at(1);
    return installRoot + "InstallData/InstallCache/" + du.resolvedId + "/" + du.revision + "/";
}

/// A patch "gen.patch" whose "vunit" folder holds a newer variant of "gen.du0001", run
/// on a root where the product is installed: the variant is put over the cached DU before
/// the patch's state is computed, or the run ends when it cannot be.
TEST_F(Preparation, OverlaysAPatchsVariantDUsOnTheDUCache)
{
    driverfixture::InstallIntoRoot(Media(), root, Installiverse);
    testsupport::MediaPlan patchPlan = plan;
    patchPlan.productCoreId = "gen.patch";
    patchPlan.patch = true;
    patchPlan.vunitDUs = {1};
    const testsupport::GeneratedMedia patch = testsupport::WriteSampleMedia(folder.Sub("patch"), patchPlan);
    const std::string variant = patch.vunitFolder + "/" + patch.dus.at(1).resolvedId + "/";
    const std::string cached = CachedDU(Media(), root);
    const std::string overlaid = "from " + variant + " to " + cached + "\n";
    const Strings arguments{
        "-engine", patch.engineFolder,      "-bootstrapper",      patch.baseFolder,           "-q",
        "-i",      "gen.patch-1.0-core-nu", "InstallDir=" + root, "_$IsRootDirFinalized=true"};

    // A folder of the cached DU where the variant has a file: the overlay cannot be made.
    fs::create_directories(cached + "patched.txt/inner");
    Strings failing = arguments;
    failing.insert(failing.end(), {"-l", NewLogFolder()});
    const EngineRun failed = engine.Run(failing);
    ASSERT_TRUE(failed.exited) << failed.Describe();
    EXPECT_EQ(1, failed.exitCode) << failed.Describe();
    EXPECT_TRUE(Contains(failed.log, " E [0] Failed to overlay du " + overlaid)) << failed.log;
    EXPECT_FALSE(Contains(failed.log, "Detected non-componentized patch")) << failed.log;
    EXPECT_FALSE(Contains(testsupport::ReadFile(cached + "seed.xml"), "variant=")) << "the cached DU changed";

    // Written as a response file: the run ends after the overlay, installing nothing, so
    // the next run meets the same product in the root.
    fs::remove_all(cached + "patched.txt");
    Strings working = arguments;
    working.insert(working.end(), {"-l", NewLogFolder(), "-w", folder.Sub("patch.rsp")});
    const EngineRun run = engine.Run(working);
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(0, run.exitCode) << run.Describe();
    for (const std::string& line :
         {std::string("] Installing patch: checking vdunit for du cache overlay...\n"),
          "] Found vunit folder under " + patch.baseFolder + "/vunit\n",
          "] Successfully overlaid du " + overlaid,
          std::string("] Detected non-componentized patch (all DUs will be considered for patching).\n")})
        EXPECT_TRUE(Contains(run.log, line)) << line << run.log;
    EXPECT_EQ(patch.dus.at(1).resolvedId + " variant 1\n", testsupport::ReadFile(cached + "patched.txt"));
    EXPECT_TRUE(Contains(testsupport::ReadFile(cached + "seed.xml"), "variant=\"1\""));

    // The variant now is the cached DU: nothing more to overlay.
    const EngineRun again = engine.Run([&] {
        Strings next = arguments;
        next.insert(next.end(), {"-l", NewLogFolder()});
        return next;
    }());
    EXPECT_EQ(0, again.exitCode) << again.Describe();
    EXPECT_TRUE(Contains(again.log, "] All target DUs in cache are up to date - skipping inlining...\n"))
        << again.log;
}

/// A patch of the installed product, written as a response file (the run ends after
/// product sequence #2): without patch instances every DU of the patch is patched; with
/// a patch instance only the DUs of the instances count, and the patch's DUs are checked
/// against its feature tree.
TEST_F(Preparation, TellsAComponentizedPatchFromOneThatPatchesEveryDU)
{
    driverfixture::InstallIntoRoot(Media(), root, Installiverse);
    const std::string componentized = "Detected componentized patch (only DUs in patch instances will be "
                                      "considered for patching).";
    const std::string everyDU = "Detected non-componentized patch (all DUs will be considered for patching).";
    struct Row
    {
        const char* name;
        std::string rootFeatureXml;
        std::string line;
        std::string absentLine;
    };
    const Row rows[] = {
        {"no patch instance", "", everyDU, componentized},
        {"a patch instance",
         "      <feature id=\"fix\" display=\"hidden\"><instance id=\"fix\" installType=\"patch\">"
         "<deploymentUnitRef ref=\"gen.du0001-1.0-core\" defaultObjectModel=\"nu\"/></instance></feature>\n",
         componentized, everyDU},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::MediaPlan patchPlan = plan;
        patchPlan.productCoreId = "gen.patch";
        patchPlan.patch = true;
        patchPlan.rootFeatureXml = row.rootFeatureXml;
        const testsupport::GeneratedMedia patch =
            testsupport::WriteSampleMedia(folder.Sub(std::string("patch-") + row.name), patchPlan);
        const EngineRun run =
            engine.Run({"-engine", patch.engineFolder, "-bootstrapper", patch.baseFolder, "-q", "-i",
                        "gen.patch-1.0-core-nu", "InstallDir=" + root, "_$IsRootDirFinalized=true", "-l",
                        NewLogFolder(), "-w", folder.Sub("patch.rsp")});
        ASSERT_TRUE(run.exited) << run.Describe();
        EXPECT_EQ(0, run.exitCode) << run.Describe();
        EXPECT_TRUE(Contains(run.log, "] " + row.line + "\n")) << run.log;
        EXPECT_FALSE(Contains(run.log, row.absentLine)) << run.log;
        const bool checked = row.line == componentized;
        for (const char* line :
             {"] Checking DUs in product against DUs referenced from feature tree...\n",
              "] Done checking DUs in product against DUs referenced from feature tree.\n"})
            EXPECT_EQ(checked, Contains(run.log, line)) << line << run.log;
        EXPECT_TRUE(Contains(run.log, "] Response file written.  Exiting now.\n")) << run.log;
    }
}

/// Patch instances belong to patch products: a product of another kind that has one is
/// refused before anything is shown or locked.
TEST_F(Preparation, EndsWithThreeForPatchInstancesOfAProductThatIsNoPatch)
{
    plan.rootFeatureXml = "      <feature id=\"fix\" display=\"hidden\" defaultState=\"notInstalled\">"
                          "<instance id=\"fix\" installType=\"patch\"/></feature>\n";
    const EngineRun run = Run({"-q", "-i", ProductId, "InstallDir=" + root});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(3, run.exitCode) << run.Describe();
    EXPECT_TRUE(Contains(run.log,
                         " E [0] Instances with installType 'patch' are only allowed on products whose "
                         "productType is 'patch'.\n"))
        << run.log;
    EXPECT_FALSE(Contains(run.log, "*** FEATURE TREE DUMP ***")) << run.log;
    EXPECT_FALSE(fs::exists(root));
}

std::wstring CurrentUserName()
{
    std::wstring name;
    EXPECT_TRUE(Platform::GetSystemFacts()->GetUserName(name));
    return name;
}

/// A transaction installing the product's "instance0000", registered in the root's
/// manifest as a run cut off after it began leaves it.
void RegisterTransaction(const std::string& installRoot, const std::vector<std::wstring>& revisions)
{
    const auto models = boost::make_shared<InstallModelManager>();
    const auto resolver = boost::make_shared<transactiontest::TableResolver>();
    const auto installData = boost::make_shared<InstallData>(
        L"/engine/", L"/media/", boost::make_shared<transactiontest::SilentDialogs>());
    installData->SetStringResolver(resolver);
    {
        bool existed = false;
        const auto manifest = OpenInstallManifest(ToWideString(installRoot), installData, models,
                                                  Installiverse, existed, false);
        ASSERT_TRUE(manifest);
        const auto state = boost::make_shared<testsupport::FakeInstallState>(ToWideString(installRoot) +
                                                                             L"InstallData/InstallCache/");
        state->AddProduct(ToWideString(ProductId), revisions, {L"instance0000"});
        const auto target = GetProcessedInstallState(state, models, false);
        ASSERT_TRUE(target);
        const auto delta = CalculateDelta(manifest->GetCurrentInstallState(false), target,
                                          boost::make_shared<std::set<RevisionedID>>(), false);
        EXPECT_FALSE(manifest
                         ->RegisterCurrentTransaction(InstallMode::Install,
                                                      RevisionedID(ToWideString(ProductId) + L",1.0.0.0"),
                                                      target, delta, CurrentUserName(), L"en",
                                                      boost::make_shared<BasicPropertyBank>(), resolver, true)
                         .empty());
    }
    CloseInstallManifests(ToWideString(installRoot));
}

/// The installed engine resuming a transaction: product sequence #2 does not run, the
/// feature list is ignored, and the feature states are those of the recorded delta.
TEST_F(Preparation, AResumedTransactionSkipsTheSecondSequenceAndTakesItsFeatureStates)
{
    plan.productSequences = {"", "<property id=\"Never\" value=\"1\"/>", ""};
    RegisterTransaction(root, driverfixture::CacheIntoRoot(Media(), root));
    const std::string engineCopy = root + "InstallData/velmora/";
    driverfixture::CopyFolder(Media().engineFolder, engineCopy);
    ASSERT_TRUE(SetupPathUtil::SetLastTransactionPath(Installiverse, ToWideString(root)));

    const EngineRun run =
        RunWithEngineFolder(engineCopy, {"-q", "-resume", ProductId, "-skipFirstSequenceDialogs",
                                         "InstallDir=" + root, "features=feature0003"});
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(0, run.exitCode) << run.Describe();
    for (const char* line : {"] In-progress transaction detected.  Ignoring feature list.\n",
                             "] Skipping product sequence #2\n"})
        EXPECT_TRUE(Contains(run.log, line)) << line << run.log;
    // Only product sequence #3 runs, after the transaction.
    const std::string beforeInstallation = run.log.substr(0, run.log.find("framework.StartInstallDriver"));
    EXPECT_FALSE(Contains(beforeInstallation, "*** PRODUCT SEQUENCE DUMP ***")) << run.log;
    EXPECT_EQ((Strings{"root - Enabled | NotHidden | Absent->Install",
                       "  feature0000 - Enabled | NotHidden | Absent->Install",
                       "  feature0001 - Enabled | NotHidden | Absent->NoChange",
                       "  feature0002 - Enabled | NotHidden | Absent->NoChange",
                       "  feature0003 - Enabled | NotHidden | Absent->NoChange",
                       "  setup - Enabled | Hidden | Absent->NoChange"}),
              FeatureTreeDump(run.log))
        << run.log;
}
} // namespace
} // namespace velmora_test_preparation_phase
