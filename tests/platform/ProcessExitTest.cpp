#include "platform/ProcessExit.h"

#include "platform/InstallLog.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace
{
/// Writes a few lines to a log file, then ends the process through the helper, on this
/// thread or on another one while this one waits for it.
void LogAndExit(const std::wstring& logFile, bool onOtherThread)
{
    InstallLog::AddFileLogTarget(logFile, false, InstallLog::ErrorLevel);
    InstallLog::Info(L"Cycles found in dependency graph.");
    for (int line = 0; line < 200; ++line)
        InstallLog::Info(L"Cycle: line " + std::to_wstring(line));
    InstallLog::Error(L"Aborting install.");
    if (!onOtherThread)
        Platform::CloseLogAndExit(1);
    std::thread exiting([] { Platform::CloseLogAndExit(1); });
    exiting.join();
}

TEST(ProcessExitDeathTest, EndsWithTheCodeAndEveryLoggedLineOnDisk)
{
    // The child must write into this test's folder.
    testsupport::ForkedDeathTests forked;
    for (const bool onOtherThread : {false, true})
    {
        SCOPED_TRACE(onOtherThread ? "other thread" : "calling thread");
        testsupport::TempFolder temp;
        const std::string logFile = temp.Sub("install.log");

        EXPECT_EXIT(LogAndExit(temp.WSub("install.log"), onOtherThread), testing::ExitedWithCode(1), "");

        const std::string log = testsupport::ReadFile(logFile);
        EXPECT_NE(std::string::npos, log.find("Cycle: line 199")) << log;
        EXPECT_NE(std::string::npos, log.find("Aborting install.")) << log;
    }
}
} // namespace
