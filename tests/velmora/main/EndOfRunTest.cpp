#include "velmora/main/EndOfRun.h"

#include "platform/InstallLog.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace
{
TEST(RebootSystem, RunsTheRestartCommandAsAnArgumentVectorAndAnswersWhetherItSucceeded)
{
    testsupport::TempFolder temp;
    const std::string recorder = std::getenv("VELMORA_RESTART_COMMAND");
    struct Row
    {
        const char* name;
        std::string command;
        bool restarted;
        std::string recorded;
    };
    const Row rows[] = {
        {"the recorder", recorder, true, "restart \n"},
        {"quoted arguments, no shell", "\"" + recorder + "\" \"now please\" ;reboot", true,
         "restart now please ;reboot\n"},
        {"a command that fails", "/bin/false", false, ""},
        {"a command that cannot start", temp.Sub("missing"), false, ""},
        {"no command", "  ", false, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::remove(temp.RestartRecordPath().c_str());
        ASSERT_EQ(0, setenv("VELMORA_RESTART_COMMAND", row.command.c_str(), 1));
        testsupport::LogCapture capture;
        EXPECT_EQ(row.restarted, RebootSystem());
        EXPECT_EQ(row.recorded, testsupport::ReadFile(temp.RestartRecordPath()));
        EXPECT_EQ(row.restarted, capture.Lines(InstallLog::ErrorLevel).empty()) << capture.Dump();
    }
}
} // namespace
