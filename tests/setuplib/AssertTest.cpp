/*
 * Checks what a failed assertion writes and that it ends the process, and how an exception chain
 * is turned into log lines. The failing cases run as death tests, where the statement runs in a
 * child process and its stderr is matched against a pattern. The log cases keep a LogCapture alive
 * around the call and compare the captured lines by level.
 */
#include "setuplib/Assert.h"

#include "platform/InstallLogLogger.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

namespace
{
// Holds the failing condition, so the patterns below can expect the text "1 + 1 == 3" whichever
// message is passed.
int Fail(const wchar_t* message)
{
    VELMORA_ASSERT_MSG(1 + 1 == 3, message);
    return 0;
}

TEST(Assert, PassingConditionDoesNothing)
{
    testsupport::LogCapture capture;
    VELMORA_ASSERT(2 > 1);
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(AssertDeathTest, FailureWithoutMessageWritesOneLineAndAborts)
{
    // The closing $ allows nothing after the line number, so an empty message must add no
    // "Message:" block.
    EXPECT_DEATH(Fail(L""),
                 "Assertion failure\nA fatal error has occurred which has caused the installer to "
                 "quit\\. Please gather any %TEMP% and installer logs to present to your support "
                 "personnel\\.\nAssert\\(1 \\+ 1 == 3\\) failed in file .*AssertTest\\.cpp line [0-9]+\n$");
}

TEST(AssertDeathTest, FailureWithMessageAppendsMessageBlock)
{
    EXPECT_DEATH(Fail(L"sourceDU missing"), "line [0-9]+\r\nMessage:\r\nsourceDU missing");
}

TEST(AssertDeathTest, NothingAfterTheAssertionRuns)
{
    // The output must end right after the line number; "still running" after it would break the
    // match.
    EXPECT_DEATH(
        {
            VELMORA_ASSERT(false);
            std::fputs("still running", stderr);
        },
        "Assert\\(false\\) failed in file [^\n]* line [0-9]+\n$");
}

TEST(LogPocoException, FollowsNestedChainToItsEnd)
{
    testsupport::LogCapture capture;
    Poco::FileNotFoundException inner("/x/y");
    Poco::IOException middle("read failed", inner);
    Poco::RuntimeException outer("outer", middle);
    LogPocoException(outer, InstallLogLogger::GetInstallLogLogger(), 4);

    const std::vector<std::wstring> expected = {L"Class name:   Poco::RuntimeException",
                                                L"Display text: Runtime exception: outer",
                                                L"Nested Exception: ",
                                                L"Class name:   Poco::IOException",
                                                L"Display text: I/O error: read failed",
                                                L"Nested Exception: ",
                                                L"Class name:   Poco::FileNotFoundException",
                                                L"Display text: File not found: /x/y"};
    EXPECT_EQ(expected, capture.Lines(4));
    // The count over all levels equals the count at level 4, so no line went to another level.
    EXPECT_EQ(expected.size(), capture.Lines().size());
}

TEST(LogPocoException, WritesAtTheGivenLevel)
{
    testsupport::LogCapture capture;
    LogPocoException(Poco::IOException("disk"), InstallLogLogger::GetInstallLogLogger(), 3);
    EXPECT_EQ(2u, capture.Lines(3).size());
}
} // namespace
