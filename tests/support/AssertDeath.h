// Death tests for the engine's fatal assertions.
#pragma once

#include <gtest/gtest.h>
#include <string>

/// Expects the statement to fail an assertion whose condition text matches the
/// regular expression (the assertion line goes to stderr before abort()).
#define EXPECT_VELMORA_ASSERT(statement, conditionRegex)                                                     \
    EXPECT_DEATH(statement, std::string("Assert\\(") + (conditionRegex))

#define ASSERT_VELMORA_ASSERT(statement, conditionRegex)                                                     \
    ASSERT_DEATH(statement, std::string("Assert\\(") + (conditionRegex))

namespace testsupport
{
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
