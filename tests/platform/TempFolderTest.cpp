/*
 * Checks that a temporary folder object redirects temp files, registry, locks and restart requests
 * into its own directory through environment variables, and that this ends with the object's
 * scope.
 */
#include "support/platform/TempFolder.h"

#include <Poco/Process.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace
{
TEST(TempFolder, PointsMachineStateInsideAndRecordsRestarts)
{
    std::string root;
    {
        testsupport::TempFolder temp;
        // Copied out because the checks after the block need the path once temp is gone.
        root = temp.Path();
        EXPECT_EQ(temp.Sub("tmp"), std::getenv("TMPDIR"));
        EXPECT_EQ(temp.Sub("registry"), std::getenv("VELMORA_REGISTRY_DIR"));
        EXPECT_EQ(temp.Sub("locks"), std::getenv("VELMORA_LOCK_DIR"));

        const char* restart = std::getenv("VELMORA_RESTART_COMMAND");
        ASSERT_NE(nullptr, restart);
        // rfind from position 0 tests for a prefix.
        EXPECT_EQ(0u, std::string(restart).rfind(temp.Path(), 0));
        Poco::ProcessHandle handle = Poco::Process::launch(restart, std::vector<std::string>{"now"});
        EXPECT_EQ(0, handle.wait());
        EXPECT_EQ("restart now\n", testsupport::ReadFile(temp.RestartRecordPath()));
    }
    EXPECT_STRNE(root.c_str(), std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "");
    EXPECT_EQ("", testsupport::ReadFile(root + "/restart-requests.log"));
}
} // namespace
