/*
 * Checks that a fatal error calls the installed handler, which may leave by throwing, and aborts
 * the process when there is none.
 */
#include "platform/FatalErrorBox.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace
{
struct ExpectedFatalError : std::runtime_error
{
    ExpectedFatalError() : std::runtime_error("fatal")
    {
    }
};

void ThrowExpected()
{
    throw ExpectedFatalError();
}

TEST(FatalErrorBox, HandlerCanTurnTheAbortIntoAnException)
{
    EXPECT_EQ(nullptr, Platform::SetFatalErrorHandler(&ThrowExpected));
    EXPECT_THROW(Platform::AbortAfterFatalError(), ExpectedFatalError);
    // Setting a handler answers the previous one; null also clears it for later tests.
    EXPECT_EQ(&ThrowExpected, Platform::SetFatalErrorHandler(nullptr));
}

TEST(FatalErrorBoxDeathTest, WithoutHandlerTheProcessAborts)
{
    EXPECT_DEATH(Platform::AbortAfterFatalError(), "");
}
} // namespace
