/*
 * Tests the driver's frame with scripted phases in place of the real ones, and the built engine by
 * starting it as a process. RunDriver calls start-up, first sequence, install root, preparation
 * and installation in that order until one ends the run or throws. The phases hand their results
 * on through the settled values and the run state, whose rules the frame checks after a phase
 * returns. The tests look from outside at the exit code, the log, the dialogs, and whether the run
 * context and the locks were released. What the frame does with an exception depends on whether it
 * came from the start-up or from the later phases, called the region here.
 */
#include "velmora/main/Driver.h"

#include "platform/InstallLog.h"
#include "properties/InstallData.h"
#include "setuplib/LibraryLoader.h"
#include "support/model/FakeModelManager.h"
#include "support/model/IndexedProcessedState.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/EngineRunner.h"
#include "support/platform/LockHolderProcess.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"
#include "support/properties/RecordingMessageDialogProvider.h"
#include "support/properties/StringResolvers.h"
#include "velmora/main/DriverPhases.h"
#include "velmora/main/DriverRunState.h"
#include "velmora/main/EngineMutex.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/sequencing/DUDependencyCycleException.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/transaction/InstallTransactionRunner.h"
#include "velmora/transaction/InstalliverseHelper.h"
#include "velmora/transaction/detail/InstallTransactionRunnerImpl.h"

#include <Poco/Exception.h>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::wstring> Texts;

/// What one frame run did, seen from outside.
struct FrameRun
{
    // No row expects -1, so a run whose code was not stored cannot pass.
    int exitCode = -1;
    Texts errors;
    // In the order in which the frame called them, noted before the script plays, so a phase that
    // throws is listed too.
    Texts phasesRun;
    std::vector<testsupport::RecordedMessageDialog> dialogs;
    /// The run context was released when the driver returned.
    bool released = false;
};

/// How each phase ends when the frame calls it.
enum class Step
{
    GoOn,
    End,
    ThrowManifest,
    ThrowPoco,
    ThrowCycle,
    ThrowStd,
    ThrowOther,
};

// The defaults describe a phase that simply goes on. The code matters for Step::End alone.
struct PhaseScript
{
    Step step = Step::GoOn;
    int code = 0;
};

// Turns a script into what a real phase can do to the frame: return a result or throw. The texts
// given to the exceptions come back in the error lines the cases expect.
PhaseResult Play(const PhaseScript& script)
{
    switch (script.step)
    {
    case Step::GoOn:
        return PhaseResult::GoOn();
    case Step::End:
        // Takes the code as it is, which lets a case end the run with any number, such as 137.
        return PhaseResult::EndWithChildCode(script.code);
    case Step::ThrowManifest:
        throw ManifestAccessException(L"INSERT INTO du VALUES (?1)", L"disk I/O error");
    case Step::ThrowPoco:
        throw Poco::FileNotFoundException("/media/product.seed.xml");
    case Step::ThrowCycle:
        throw DUDependencyCycleException();
    case Step::ThrowStd:
        throw std::runtime_error("boom");
    case Step::ThrowOther:
        // An int belongs to no exception class, so only a catch-all handler can take it.
        throw 42;
    }
    return PhaseResult::GoOn();
}

/// Runs the frame with five scripted phases. The first phase makes the run context the
/// region's handlers show their message through, as the driver's start-up does.
FrameRun RunFrame(const std::vector<PhaseScript>& scripts)
{
    testsupport::LogCapture capture;
    const auto provider = boost::make_shared<testsupport::RecordingMessageDialogProvider>();
    // Weak, so that the test does not keep the context alive itself; with a shared pointer here,
    // released could not become true.
    boost::weak_ptr<InstallData> installData;
    FrameRun run;
    auto phase = [&](std::size_t index, const wchar_t* name) {
        // Index and name are copied, as they are parameters of a call that is over when the phase
        // runs; the rest lives until RunFrame returns. With fewer than five scripts, at() would
        // throw inside the phase and the frame would take that for the phase's own exception.
        return [&, index, name](DriverRunState&) {
            run.phasesRun.push_back(name);
            return Play(scripts.at(index));
        };
    };
    DriverPhases phases;
    // The context is made before the script plays, so even a start-up that throws leaves one that
    // must be released.
    phases.startUp = [&](SettledAtStartUp& settled, DriverRunState& state) {
        settled.installData = boost::make_shared<InstallData>(L"/engine/", L"/media/", provider);
        settled.installData->SetStringResolver(boost::make_shared<testsupport::VerbatimResolver>());
        installData = settled.installData;
        return phase(0, L"start-up")(state);
    };
    phases.propertyBanksAndFirstSequence = phase(1, L"first sequence");
    phases.installRootAndMode = phase(2, L"install root");
    phases.preparation = phase(3, L"preparation");
    phases.installation = phase(4, L"installation");

    const wchar_t* argv[] = {L"Velmora", nullptr};
    run.exitCode = RunDriver(1, argv, phases);
    run.errors = capture.Lines(InstallLog::ErrorLevel);
    run.dialogs = provider->dialogs;
    // Asked after RunDriver has returned: the context is gone only if nobody in the driver still
    // owns it.
    run.released = installData.expired();
    return run;
}

/// The manifests of the root, opened as the install root phase opens them.
boost::shared_ptr<InstallManifest> OpenManifestOfRoot(const std::wstring& root)
{
    // The call needs somewhere to report whether the manifest existed; the tests here have no use
    // for the answer.
    bool existed = false;
    const auto installData = boost::make_shared<InstallData>(
        L"/engine/", L"/media/", boost::make_shared<testsupport::RecordingMessageDialogProvider>());
    installData->SetStringResolver(boost::make_shared<testsupport::VerbatimResolver>());
    return OpenInstallManifest(root, installData, boost::make_shared<testsupport::FakeModelManager>(),
                               L"Suite-JQ", existed, false);
}

/// The runner of a new transaction that changes nothing, recording into the manifest.
boost::shared_ptr<InstallTransactionRunner> RunnerRecordingInto(
    const boost::shared_ptr<InstallManifest>& manifest)
{
    const auto installData = boost::make_shared<InstallData>(
        L"/engine/", L"/media/", boost::make_shared<testsupport::RecordingMessageDialogProvider>());
    // An empty state, passed below as both sides of the delta, which therefore holds no change.
    const auto nothing = boost::make_shared<testsupport::IndexedProcessedState>(
        std::vector<boost::shared_ptr<InstallModel::IDeploymentUnit>>());
    return boost::make_shared<InstallTransactionRunner>(boost::make_shared<InstallTransactionRunner::Impl>(
        installData, testsupport::ProductBuilder(L"app-1.0-core-nu,1").Build(), manifest,
        CalculateDelta(nothing, nothing, nullptr, false), boost::make_shared<testsupport::FakeModelManager>(),
        nothing, nothing, InstallMode::Install, L"ann", L"", false, true, std::vector<int>{0}, false, true));
}

// One script for each of the five phases and the complete outcome of the run. An empty error list
// demands that no Error line was written.
struct FrameCase
{
    const char* name;
    // By position: the first script belongs to the start-up, the last to the installation.
    std::vector<PhaseScript> scripts;
    int exitCode;
    Texts phasesRun;
    Texts errors;
    /// The message of the one dialog expected; none when empty.
    std::wstring dialog;
};

// A run in which all phases go on ends with 0, a phase that ends the run sets the code, and an
// exception gives 1. Phases behind the one that ended the run must not be called, which phasesRun
// shows.
TEST(RunDriver, EndsEveryRunWithItsCodeAndHandlesWhatThePhasesThrow)
{
    const PhaseScript goOn;
    const Texts all{L"start-up", L"first sequence", L"install root", L"preparation", L"installation"};
    const Texts manifestLines{
        L"Exception thrown while accessing manifest (caught ManifestAccessException) : ",
        L"  Statement: INSERT INTO du VALUES (?1)", L"  Error:     disk I/O error",
        L"Note that even though the program has terminated abnormally, the manifest should not be left in a "
        L"corrupt state.",
        // The silent provider's lines are not written here: the recording provider takes
        // the dialog instead.
    };
    // The same exception is treated differently by place. A Poco exception in the region gives
    // three lines with class name and display text, while one from the start-up gives a single
    // "Unexpected exception" line. A manifest failure logs the same lines in both places but shows
    // its dialog only in the region.
    const FrameCase cases[] = {
        {"every phase goes on", {goOn, goOn, goOn, goOn, goOn}, 0, all, {}, L""},
        {"start-up ends the run", {{Step::End, 2}, goOn, goOn, goOn, goOn}, 2, {L"start-up"}, {}, L""},
        {"product sequence #1 cancelled",
         {goOn, {Step::End, 4}, goOn, goOn, goOn},
         4,
         {L"start-up", L"first sequence"},
         {},
         L""},
        {"a relaunched child's signal",
         {goOn, goOn, {Step::End, 137}, goOn, goOn},
         137,
         {L"start-up", L"first sequence", L"install root"},
         {},
         L""},
        {"busy",
         {goOn, goOn, goOn, {Step::End, 5}, goOn},
         5,
         {L"start-up", L"first sequence", L"install root", L"preparation"},
         {},
         L""},
        {"restart needed", {goOn, goOn, goOn, goOn, {Step::End, 10}}, 10, all, {}, L""},
        {"manifest failure in the region",
         {goOn, goOn, {Step::ThrowManifest}, goOn, goOn},
         1,
         {L"start-up", L"first sequence", L"install root"},
         manifestLines,
         L"#InternalErrorExit.message#"},
        {"Poco exception in the region",
         {goOn, goOn, goOn, {Step::ThrowPoco}, goOn},
         1,
         {L"start-up", L"first sequence", L"install root", L"preparation"},
         {L"Global Poco exception caught", L"Class name:   Poco::FileNotFoundException",
          L"Display text: File not found: /media/product.seed.xml"},
         L""},
        // The sequencer has said why.
        {"DUs that require each other in a cycle, met in the region",
         {goOn, goOn, goOn, goOn, {Step::ThrowCycle}},
         1,
         all,
         {},
         L""},
        {"standard exception in the region",
         {goOn, {Step::ThrowStd}, goOn, goOn, goOn},
         1,
         {L"start-up", L"first sequence"},
         {L"Unexpected exception: std::runtime_error: boom"},
         L""},
        {"Poco exception before the region",
         {{Step::ThrowPoco}, goOn, goOn, goOn, goOn},
         1,
         {L"start-up"},
         {L"Unexpected exception: Poco::FileNotFoundException: File not found: /media/product.seed.xml"},
         L""},
        // The start-up reads the manifests to find the product: one that cannot be read
        // is logged as in the region, and ends the run without a message.
        {"manifest failure before the region",
         {{Step::ThrowManifest}, goOn, goOn, goOn, goOn},
         1,
         {L"start-up"},
         manifestLines,
         L""},
        {"an exception of no known class",
         {goOn, goOn, goOn, goOn, {Step::ThrowOther}},
         1,
         all,
         {L"Unexpected exception of an unknown type"},
         L""},
    };
    for (const FrameCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        const FrameRun run = RunFrame(row.scripts);
        EXPECT_EQ(row.exitCode, run.exitCode);
        EXPECT_EQ(row.phasesRun, run.phasesRun);
        EXPECT_EQ(row.errors, run.errors);
        // Checked ahead of the dialog branch, since the continue below would skip it for the rows
        // without a dialog.
        EXPECT_TRUE(run.released);
        if (row.dialog.empty())
        {
            EXPECT_TRUE(run.dialogs.empty());
            continue;
        }
        ASSERT_EQ(1u, run.dialogs.size());
        EXPECT_EQ(L"#InternalError.title#", run.dialogs[0].title);
        EXPECT_EQ(row.dialog, run.dialogs[0].message);
        EXPECT_EQ(2, run.dialogs[0].type);
    }
}

// Each row lets one phase return GoOn after leaving the run state in a condition the frame
// forbids. The frame must then stop with the broken rule and a message that names the root or
// product where it has one.
TEST(RunDriverDeathTest, ChecksTheRunStateAfterEachPhase)
{
    testsupport::TempFolder temp;
    const std::wstring root = temp.WSub("Apps/Suite/");
    struct Row
    {
        const char* name;
        // A pointer to member picks the slot to replace. The start-up has another signature and so
        // cannot be chosen by a row.
        DriverPhase DriverPhases::*phase;
        std::function<void(DriverRunState&)> breakState;
        const char* condition;
        std::string message;
    };
    const Row rows[] = {
        {"a manifest without its lock", &DriverPhases::installRootAndMode,
         [&root](DriverRunState& state) {
             // Root and manifest are set but rootFolderMutex is not, which is the one rule broken
             // here.
             state.installRoot = root;
             state.manifest = OpenManifestOfRoot(root);
         },
         "!manifest || rootFolderMutex",
         "The manifest of the install root " + temp.Sub("Apps/Suite/") + " is open without its lock."},
        {"a runner without a manifest", &DriverPhases::installRootAndMode,
         [&root](DriverRunState& state) {
             // The origin is decided, so that the missing manifest is what stops the run and not
             // the rule about origins.
             state.transactionOrigin = TransactionOrigin::New;
             state.runner = RunnerRecordingInto(OpenManifestOfRoot(root));
         },
         "!runner || manifest", "A transaction runner without the manifest it records into."},
        {"a runner before its origin is decided", &DriverPhases::installRootAndMode,
         [&root](DriverRunState& state) {
             // Lock, root and manifest are all in order here, so the two rules above hold and the
             // origin, still None, is the only thing wrong.
             EngineMutexFailure failure = EngineMutexFailure::Error;
             state.rootFolderMutex = AcquireEngineMutex(MakeRootLockName(root), "root folder", failure);
             state.rootFolderMutexFinalizer = boost::make_shared<MutexFinalizer>(state.rootFolderMutex);
             state.installRoot = root;
             state.manifest = OpenManifestOfRoot(root);
             state.runner = RunnerRecordingInto(state.manifest);
         },
         "!runner || transactionOrigin != TransactionOrigin::None",
         "A transaction runner before the install root phase decided where it comes from."},
        {"a finalised root that is no root", &DriverPhases::propertyBanksAndFirstSequence,
         [](DriverRunState& state) { state.rootFinalised = true; }, "!rootFinalised || !installRoot.empty()",
         "The install root is finalised but empty."},
        {"a patch product for a product that is no patch", &DriverPhases::preparation,
         [](DriverRunState& state) {
             // The start-up below settles an entry of type Product, with which a patch product
             // does not fit.
             state.patchProduct = testsupport::ProductBuilder(L"app-1.0-core-nu,1").Build();
         },
         "!patchProduct || settled.productInstallEntry.GetType() == InstallEntryType::Patch",
         "A patch product for the product app-1.0-core-nu, which is no patch."},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        DriverPhases phases;
        const auto goOn = [](DriverRunState&) { return PhaseResult::GoOn(); };
        // Settles the product whose id app-1.0-core-nu the last row expects in its message.
        phases.startUp = [](SettledAtStartUp& settled, DriverRunState&) {
            settled.productInstallEntry = InstallEntry(
                L"app-1.0-core-nu", L"app", L"", ResolvedID(L"app-1.0-core-nu"), InstallEntryType::Product);
            return PhaseResult::GoOn();
        };
        phases.propertyBanksAndFirstSequence = goOn;
        phases.installRootAndMode = goOn;
        phases.preparation = goOn;
        phases.installation = goOn;
        // Must follow the assignments above, or goOn would overwrite the phase that breaks the
        // state.
        phases.*row.phase = [&row](DriverRunState& state) {
            row.breakState(state);
            return PhaseResult::GoOn();
        };
        const wchar_t* argv[] = {L"Velmora", nullptr};
        EXPECT_VELMORA_ASSERT_MSG(RunDriver(1, argv, phases), row.condition, row.message);
    }
}

// The locks must be free once RunDriver has returned, although the phase that took them ended by
// throwing.
TEST(RunDriver, FreesBothEngineLocksWhenAManifestFailureEndsTheRun)
{
    testsupport::Watchdog watchdog;
    testsupport::TempFolder temp;
    testsupport::LogCapture capture;
    // Both names are built outside the phase so that the checks after the run try the very same
    // locks.
    const std::string installiverseLock = MakeInstalliverseLockName(L"Suite-JQ");
    const std::string rootLock = MakeRootLockName(temp.WSub("Apps/Suite/"));
    // Preparation and installation stay unset: the install root phase throws before the frame gets
    // to them.
    DriverPhases phases;
    const auto provider = boost::make_shared<testsupport::RecordingMessageDialogProvider>();
    phases.startUp = [&](SettledAtStartUp& settled, DriverRunState&) {
        // The handler for a manifest failure shows its message through this context, so the
        // start-up has to provide it.
        settled.installData = boost::make_shared<InstallData>(L"/engine/", L"/media/", provider);
        settled.installData->SetStringResolver(boost::make_shared<testsupport::VerbatimResolver>());
        return PhaseResult::GoOn();
    };
    phases.propertyBanksAndFirstSequence = [](DriverRunState&) { return PhaseResult::GoOn(); };
    phases.installRootAndMode = [&](DriverRunState& state) {
        EngineMutexFailure failure = EngineMutexFailure::Error;
        state.installiverseMutex = AcquireEngineMutex(installiverseLock, "installiverse id", failure);
        // The finalizers are stored in the run state, not in locals, so the locks outlast this
        // phase.
        state.installiverseMutexFinalizer = boost::make_shared<MutexFinalizer>(state.installiverseMutex);
        state.rootFolderMutex = AcquireEngineMutex(rootLock, "root folder", failure);
        state.rootFolderMutexFinalizer = boost::make_shared<MutexFinalizer>(state.rootFolderMutex);
        EXPECT_TRUE(state.installiverseMutex && state.rootFolderMutex);
        // Another process must find the root lock held at this point; otherwise its being free at
        // the end would prove nothing.
        testsupport::LockHolderProcess meanwhile(rootLock);
        EXPECT_EQ("held", meanwhile.Outcome());
        throw ManifestAccessException(L"SELECT * FROM du", L"database disk image is malformed");
        // Not reached, but needed: it gives the lambda the return type PhaseResult, where a lone
        // throw would make it void.
        return PhaseResult::GoOn();
    };
    const wchar_t* argv[] = {L"Velmora", nullptr};
    EXPECT_EQ(1, RunDriver(1, argv, phases));
    ASSERT_EQ(1u, provider->dialogs.size());
    EXPECT_EQ(L"#InternalErrorExit.message#", provider->dialogs[0].message);

    for (const std::string& name : {installiverseLock, rootLock})
    {
        SCOPED_TRACE(name);
        // The test process is still running, so a lock that another process can take now was freed
        // by the driver and not by the end of a process.
        testsupport::LockHolderProcess next(name);
        EXPECT_EQ("locked", next.Outcome());
    }
}

TEST(VelmoraBinary, EndsABadCommandLineWithTwoAndTheUsageInTheLogFolder)
{
    testsupport::TempFolder folder;
    // Makes the log folder exist before the engine starts.
    folder.WriteFile("L/keep", "");
    testsupport::EngineRunner engine(folder);
    const testsupport::EngineRun run = engine.Run({"-l", folder.Sub("L"), "-zzz"});
    // A run ended by a signal has no exit code to compare, so the test stops here with its
    // description.
    ASSERT_TRUE(run.exited) << run.Describe();
    EXPECT_EQ(2, run.exitCode) << run.Describe();
    EXPECT_EQ(folder.Sub("L/velmora.log"), run.logPath);
    // The texts reach from the failure over the first and last usage lines to the closing line, so
    // the log must be complete up to the end of the run.
    for (const char* line :
         {"#InvalidCommandLineArgument#", "Usage:", "-engine Full path to Velmora folder 1",
          "-debugflags Pass debugging flags to the engine 1", "Exiting Windows wmain function"})
        EXPECT_NE(std::string::npos, run.log.find(line)) << line << "\n" << run.Describe();
}

TEST(VelmoraBinary, RefusesAnEnginePropertyWithTwo)
{
    testsupport::TempFolder folder;
    folder.WriteFile("L/keep", "");
    testsupport::EngineRunner engine(folder);
    // The engine and log folders come first, so they are parsed by the time the reserved id is
    // refused.
    const testsupport::EngineRun run = engine.Run(
        {"-engine", folder.Sub("engine"), "-l", folder.Sub("L"), "$ui.binary.dir=" + folder.Sub("evil")});
    EXPECT_EQ(2, run.exitCode) << run.Describe();
    EXPECT_NE(std::string::npos,
              run.log.find("Property \"$ui.binary.dir\" cannot be set from the command line"))
        << run.Describe();
    // The word occurs only in the refused value, so finding it would mean that the value was
    // logged.
    EXPECT_EQ(std::string::npos, run.log.find("evil")) << run.Describe();
}

TEST(EngineExecutableName, NamesTheBuiltBinary)
{
    // The build supplies the path. It has to contain a slash, as substr throws when rfind finds
    // none.
    const std::string binary = VELMORA_ENGINE_BINARY;
    EXPECT_EQ("/Velmora", binary.substr(binary.rfind('/')));
    // The constant and the name of the built file must change together; this test fails if only
    // one of them does.
    EXPECT_EQ(std::wstring(L"Velmora"), EngineExecutableName);
}
} // namespace
