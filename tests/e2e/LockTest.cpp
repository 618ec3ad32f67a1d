// Engines started together for one product: exactly one runs, the others end at once as
// busy, and the lock is free again afterwards.
#include "support/platform/EndToEndCase.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::string> Strings;
using testsupport::EngineRun;

const char* const BusyText =
    "Another set-up is running for this product or install folder. Wait until it has ended, then try again.";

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
} // namespace
