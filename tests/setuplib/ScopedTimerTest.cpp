/*
 * Checks that a timer logs nothing while its block runs, then a single line with its label and the
 * elapsed seconds.
 */
#include "setuplib/ScopedTimer.h"

#include "support/platform/LogCapture.h"

#include <gtest/gtest.h>
#include <regex>

namespace
{
TEST(ScopedTimer, LogsLabelAndSecondsWithThreeDecimalsWhenTheBlockEnds)
{
    testsupport::LogCapture capture;
    {
        ScopedTimer timer(L"CacheDUs");
        EXPECT_TRUE(capture.Lines().empty());
    }
    const std::vector<std::wstring> lines = capture.Lines(2);
    // Stops the test here if the count is wrong, because the next line reads the first entry.
    ASSERT_EQ(1u, lines.size()) << capture.Dump();
    const std::string line(lines[0].begin(), lines[0].end());
    EXPECT_TRUE(std::regex_match(line, std::regex("CacheDUs - took [0-9]+\\.[0-9]{3} seconds\\."))) << line;
}
} // namespace
