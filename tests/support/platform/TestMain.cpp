// Test entry: every suite runs with the machine's facts pointed away from the user.
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

int main(int argc, char** argv)
{
    // Nothing a test does may restart the machine or reach the user's own state.
    setenv("VELMORA_RESTART_COMMAND", "/bin/true", 1);
    const char* tmp = std::getenv("TMPDIR");
    const std::string root = std::string(tmp && *tmp ? tmp : "/tmp");
    setenv("VELMORA_TEST_TMP_ROOT", root.c_str(), 0);
    setenv("VELMORA_REGISTRY_DIR", (root + "/velmora-test-registry-unset").c_str(), 0);
    setenv("XDG_STATE_HOME", (root + "/velmora-test-state-unset").c_str(), 0);
    // Death tests fork the test process at the death point. GoogleTest runs the death
    // test suites before the others of the process and no test leaves a thread running
    // when it ends, so no other thread runs by then (GoogleTest warns when it counts
    // more); a test that keeps a thread running across its death test switches to the
    // re-executing style itself (GTEST_FLAG_SET(death_test_style, "threadsafe")).
    ::testing::GTEST_FLAG(death_test_style) = "fast";
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
