// Death tests for the engine's fatal assertions.
#pragma once

#include <gtest/gtest.h>
#include <string>

/// Expects the statement to fail an assertion whose condition text matches the
/// regular expression (the assertion line goes to stderr before abort()). Runs in the
/// "fast" style (a fork at the statement) unless the test chose "threadsafe" because
/// another thread of it is still running.
#define EXPECT_VELMORA_ASSERT(statement, conditionRegex)                                                     \
    EXPECT_DEATH(statement, std::string("Assert\\(") + (conditionRegex))

#define ASSERT_VELMORA_ASSERT(statement, conditionRegex)                                                     \
    ASSERT_DEATH(statement, std::string("Assert\\(") + (conditionRegex))

namespace testsupport
{
/// While it lives, death tests fork their child at the statement ("fast" style), so the
/// child shares what the test set up before it (a temporary folder to write a log file
/// into); the suites otherwise run the test again from the start in the child
/// ("threadsafe"), where such a folder would be another one.
class ForkedDeathTests
{
  public:
    ForkedDeathTests() : m_style(GTEST_FLAG_GET(death_test_style))
    {
        GTEST_FLAG_SET(death_test_style, "fast");
    }
    ~ForkedDeathTests()
    {
        GTEST_FLAG_SET(death_test_style, m_style);
    }
    ForkedDeathTests(const ForkedDeathTests&) = delete;
    ForkedDeathTests& operator=(const ForkedDeathTests&) = delete;

  private:
    std::string m_style;
};

/// The text as a regular expression that matches it literally.
inline std::string EscapeRegex(const std::string& text)
{
    std::string escaped;
    for (const char c : text)
    {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}
} // namespace testsupport

/// Expects the statement to fail the assertion whose condition text is exactly condition,
/// with exactly that message (both taken literally).
#define EXPECT_VELMORA_ASSERT_MSG(statement, condition, message)                                             \
    EXPECT_DEATH(statement, std::string("Assert\\(") + testsupport::EscapeRegex(condition) +                 \
                                "\\) failed in file .* line [0-9]+\r\nMessage:\r\n" +                        \
                                testsupport::EscapeRegex(message))
