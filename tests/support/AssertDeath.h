// Death tests for the engine's fatal assertions.
#pragma once

#include <gtest/gtest.h>

/// Expects the statement to fail an assertion whose condition text matches the
/// regular expression (the assertion line goes to stderr before abort()).
#define EXPECT_VELMORA_ASSERT(statement, conditionRegex)                                                     \
    EXPECT_DEATH(statement, std::string("Assert\\(") + (conditionRegex))

#define ASSERT_VELMORA_ASSERT(statement, conditionRegex)                                                     \
    ASSERT_DEATH(statement, std::string("Assert\\(") + (conditionRegex))
