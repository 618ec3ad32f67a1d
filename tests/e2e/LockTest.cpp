// Engines started together for one product: exactly one runs, the others end at once as
// busy, and the lock is free again afterwards; a run that waited in its first product
// sequence while another installed the product finds that installation.
#include "support/platform/EndToEndCase.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::string> Strings;
using testsupport::EngineRun;

const char* const BusyText =
    "Another set-up is running for this product or install folder. Wait until it has ended, then try again.";

std::size_t TimesIn(const std::string& text, const std::string& fragment)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++count;
    return count;
}

/// Product sequence #2 (after the installiverse lock is taken) begins by waiting for the
/// file named by the property "Barrier".
const char* const WaitForBarrier = R"(  <actionDeclaration id="e2e.WaitForBarrier" actionText="Waiting">
    <source name="VelmoraTestActions" type="sharedlib">
      <execute entryPoint="WaitForFile"/>
    </source>
    <param name="path" default="[Barrier]"/>
    <param name="timeout" default="60"/>
  </actionDeclaration>)";

TEST(EndToEndLock, OneOfEightEnginesStartedTogetherRunsAndTheOthersEndAsBusy)
{
    testsupport::Watchdog watchdog(280);
    testsupport::EndToEndCase c(testsupport::SampleMediaFolder());
    const std::string media = c.CopyMedia();
    ASSERT_TRUE(testsupport::ExtendSampleProductSeed(media, 1, "    <action id=\"e2e.WaitForBarrier\"/>",
                                                     WaitForBarrier));
    const int launches = 8;
    for (int round = 1; round <= 5; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string barrier = c.Folder().Sub("barrier-" + std::to_string(round));
        // Response files end each run after product sequence #2: nothing is installed.
        const auto arguments = [&](int launch) {
            return Strings{"-l",
                           c.NewLogFolder(),
                           "-q",
                           "-w",
                           c.Folder().Sub("response-" + std::to_string(round) + "-" + std::to_string(launch)),
                           "InstallDir=" + c.Root(),
                           "Barrier=" + barrier};
        };
        std::vector<Strings> commands;
        for (int launch = 0; launch < launches; ++launch)
            commands.push_back(arguments(launch));

        std::vector<EngineRun> runs(launches);
        std::mutex mutex;
        std::condition_variable ended;
        int endedCount = 0;
        std::vector<std::thread> threads;
        for (int launch = 0; launch < launches; ++launch)
        {
            threads.emplace_back([&, launch] {
                EngineRun run = c.Engine().Run(commands[static_cast<std::size_t>(launch)]);
                std::lock_guard<std::mutex> lock(mutex);
                runs[static_cast<std::size_t>(launch)] = std::move(run);
                ++endedCount;
                ended.notify_all();
            });
        }
        {
            // The barrier appears once all but the holder have ended (or after a minute,
            // which then fails below instead of hanging).
            std::unique_lock<std::mutex> lock(mutex);
            ended.wait_for(lock, std::chrono::seconds(60), [&] { return endedCount >= launches - 1; });
        }
        c.Folder().WriteFile(fs::path(barrier).filename().string(), "");
        for (std::thread& thread : threads)
            thread.join();

        int ran = 0;
        int busy = 0;
        for (const EngineRun& run : runs)
        {
            if (run.exited && run.exitCode == 0)
            {
                ++ran;
                EXPECT_NE(std::string::npos, run.log.find("WaitForFile: found " + barrier)) << c.Explain(run);
            }
            else if (run.exited && run.exitCode == 5)
            {
                ++busy;
                EXPECT_NE(std::string::npos, run.log.find(BusyText)) << c.Explain(run);
                EXPECT_EQ(std::string::npos, run.log.find("WaitForFile")) << c.Explain(run);
            }
            else
                ADD_FAILURE() << c.Explain(run);
        }
        EXPECT_EQ(1, ran);
        EXPECT_EQ(launches - 1, busy);

        // Afterwards the lock is free for the next engine.
        const EngineRun ninth = c.Engine().Run(arguments(launches));
        EXPECT_EQ(0, ninth.exitCode) << c.Explain(ninth);
    }
    EXPECT_FALSE(fs::exists(c.Root()));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// A run that another engine's lock refuses says so once where a person reads it: a
/// silent run's message as one sentence, a run with dialogs in the box that asks for its
/// answer (the log's copy of the message is not shown before it). The log holds its lines
/// once.
TEST(EndToEndLock, ARunRefusedAsBusySaysSoOnceOnATerminal)
{
    testsupport::Watchdog watchdog(120);
    testsupport::EndToEndCase c(testsupport::SampleMediaFolder());
    // The installiverse's lock as another engine holds it: a lock on its lock file.
    const std::string lockFile = c.Engine().LockFolder() + "/sample.installiverse";
    const int held = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, ::flock(held, LOCK_EX | LOCK_NB));

    const struct
    {
        const char* name;
        Strings arguments;
        std::string shown;
        std::string logged;
    } rows[] = {
        {"silent",
         {"-q"},
         std::string("Set-up already running: ") + BusyText + "\n",
         std::string(" E [0] MessageDialog message: ") + BusyText + "\n"},
        // Welcome, then the box's default button.
        {"with dialogs",
         {},
         std::string("Set-up already running\n") + BusyText + "\n  1) OK\n",
         std::string(" E [0] ") + BusyText + "\n"},
    };
    c.Engine().SetErrorOnTerminal(true);
    c.Engine().SetEnvironment("VELMORA_MESSAGE_BOX", "console");
    c.Engine().SetInput("next\n\n");
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Strings arguments = row.arguments;
        arguments.push_back("InstallDir=" + c.Root());
        const EngineRun run = c.Run(arguments);
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(5, run.exitCode) << c.Explain(run);
        EXPECT_NE(std::string::npos, run.err.find(row.shown)) << run.err;
        EXPECT_EQ(1u, TimesIn(run.err, BusyText)) << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("MessageDialog")) << run.err;
        EXPECT_EQ(1u, TimesIn(run.log, BusyText)) << c.Explain(run);
        EXPECT_NE(std::string::npos, run.log.find(row.logged)) << c.Explain(run);
    }
    ::close(held);
    EXPECT_FALSE(fs::exists(c.Root()));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// A run waits in product sequence #1 (a user in its dialogs), before any lock, while a
/// silent run installs the product into another folder. Once it holds the installiverse's
/// lock it reads the registry again: where its InstallDir names another folder, it ends 3
/// naming the folder the product is installed in. Where it names that folder, the run,
/// started as a first installation there, goes on as one and ends as one that finds a
/// manifest with products does (1), saying that another run installed the product there
/// meanwhile; it is no maintenance with the features chosen for a first installation.
/// Neither changes the installation or the registry. One installiverse keeps one root,
/// which every later run serves.
TEST(EndToEndLock, ARunThatWaitedFindsTheProductInstalledMeanwhile)
{
    testsupport::Watchdog watchdog(280);
    const char* const product = testsupport::sample::ProductId;
    struct Case
    {
        const char* name;
        /// The waiting run's InstallDir: its own folder, or the one the other run takes.
        bool sameFolder;
        int exitCode;
        /// Fragments of its log's lines, "<other>" for the other run's root.
        Strings logged;
        /// A fragment of its standard error.
        std::string said;
        /// The run shows its dialogs, and its second product sequence's install folder
        /// dialog takes its own folder instead.
        bool choosesAnotherFolder = false;
    };
    const Case cases[] = {
        {"another folder", false, 3, {}, "Installiverse sample.installiverse is installed in <other>"},
        {"the folder the other run installs into",
         true,
         1,
         {"I [0] Installiverse sample.installiverse is installed in <other>, which the registry names now "
          "but "
          "did not when this run began",
          "E [0] Programming error - non-empty manifest under installdir but root folder only finalized "
          "after "
          "second sequence..",
          "E [0] Check InstallDir registry key: "},
         "Another run installed sample.product-1.0-core-nu into <other> meanwhile, while this run waited to "
         "install it there"},
        {"that folder, then another chosen in the dialogs",
         true,
         3,
         {},
         "Installiverse sample.installiverse is installed in <other> (the registry names that folder now, "
         "and its "
         "manifest records the installiverse's products), while this run would install it into <root>",
         true},
    };
    const auto named = [](std::string text, const std::string& other, const std::string& root) {
        for (const auto& [name, folder] :
             {std::make_pair(std::string("<other>"), other), std::make_pair(std::string("<root>"), root)})
        {
            const std::size_t at = text.find(name);
            if (at != std::string::npos)
                text.replace(at, name.size(), folder);
        }
        return text;
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        testsupport::EndToEndCase c(testsupport::SampleMediaFolder());
        const std::string sharedLauncher = c.Media() + "setup";
        const std::string barrier = c.Folder().Sub("barrier");
        // On a copy of the media, product sequence #1 waits at its end, after it looked for
        // the registered root (a property of the command line is not read there yet: the
        // file is named in the seed).
        std::string waitForBarrier = WaitForBarrier;
        waitForBarrier.replace(waitForBarrier.find("[Barrier]"), 9, barrier);
        const std::string media = c.CopyMedia();
        ASSERT_TRUE(testsupport::ExtendSampleProductSeed(media, 0, "", waitForBarrier));
        const std::string seed = media + "dunit/" + product + "/product.seed.xml";
        std::string text = testsupport::ReadFile(seed);
        const std::string find = "    <action id=\"sample.FindInstallFolder\"/>\n";
        ASSERT_NE(std::string::npos, text.find(find));
        text.insert(text.find(find) + find.size(), "    <action id=\"e2e.WaitForBarrier\"/>\n");
        std::ofstream(seed, std::ios::binary | std::ios::trunc) << text;
        const std::string other = c.Folder().Sub("other") + "/";
        const std::string waitingRoot = row.sameFolder ? other : c.Root();

        EngineRun waiting;
        const std::string waitingLogs = c.NewLogFolder();
        Strings arguments{"-l", waitingLogs, "-q", "InstallDir=" + waitingRoot};
        if (row.choosesAnotherFolder)
        {
            // Welcome; Features; InstallFolder: the case's root; Ready.
            c.Engine().SetInput("next\nnext\nInstallDir=" + c.Root() + "\nnext\nnext\n");
            arguments.erase(arguments.begin() + 2);
        }
        std::thread waiter([&] { waiting = c.Engine().Run(arguments); });
        // The other run, from the media as they are, starts once the waiting one looked for
        // the registered root.
        for (int tries = 0;
             tries < 600 && testsupport::ReadFile(waitingLogs + "/velmora.log")
                                    .find("WaitForFile: waiting for " + barrier) == std::string::npos;
             ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const EngineRun installed =
            c.RunLauncher(sharedLauncher, {"-q", "InstallDir=" + other, "InstallDocs=true"});
        const Strings installation = testsupport::FileListing(other, {"InstallData/logs"});
        const Strings registry = testsupport::RegistryValues(c.Folder());
        c.Folder().WriteFile("barrier", "");
        waiter.join();
        ASSERT_EQ(0, installed.exitCode) << c.Explain(installed);

        ASSERT_TRUE(waiting.exited) << c.Explain(waiting);
        EXPECT_EQ(row.exitCode, waiting.exitCode) << c.Explain(waiting);
        EXPECT_NE(std::string::npos, waiting.log.find("WaitForFile: found " + barrier)) << c.Explain(waiting);
        for (const std::string& logged : row.logged)
            EXPECT_NE(std::string::npos, waiting.log.find(named(logged, other, c.Root())))
                << logged << c.Explain(waiting);
        EXPECT_NE(std::string::npos, waiting.err.find(named(row.said, other, c.Root())))
            << row.said << c.Explain(waiting);
        EXPECT_EQ(std::string::npos, waiting.log.find("going on with that installation"))
            << c.Explain(waiting);
        EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(waiting);
        EXPECT_EQ("", testsupport::ListingChanges(installation,
                                                  testsupport::FileListing(other, {"InstallData/logs"})))
            << c.Explain(waiting);
        EXPECT_EQ(registry, testsupport::RegistryValues(c.Folder()));
        EXPECT_TRUE(fs::is_regular_file(other + "docs/manual/manual.txt")) << c.Explain(waiting);

        // The one root serves its launcher's runs.
        const EngineRun uninstall = c.RunLauncher(other + "setup", {"-q", "-u", product});
        EXPECT_EQ(0, uninstall.exitCode) << c.Explain(uninstall);
        EXPECT_FALSE(fs::exists(other)) << c.Explain(uninstall);
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}
} // namespace
