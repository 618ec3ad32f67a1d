// The child-process helper of the tests: how a child ended, a kill at its chosen point,
// and a child that does not end failing in time instead of hanging.
#include "support/platform/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
using testsupport::ChildEnd;
using testsupport::ChildPoint;
using testsupport::ChildProcess;

TEST(ChildProcess, ReportsHowAFunctionOrAProgramEnded)
{
    ChildProcess returns([](ChildPoint&) { return 5; });
    EXPECT_EQ("exit 5", returns.Wait().Text());

    ChildProcess killedAtPoint([](ChildPoint& point) {
        point.Reached();
        return 0;
    });
    EXPECT_TRUE(killedAtPoint.KillAtPoint().KilledBy(SIGKILL));

    // A child that ends before its point reports its own end.
    ChildProcess endsEarly([](ChildPoint&) { return 4; });
    EXPECT_TRUE(endsEarly.KillAtPoint().ExitedWith(4));

    // A program, with a variable set for it alone (the seam a program kills itself at).
    ChildProcess program("/bin/sh", {"-c", "exit $CHILD_CODE"}, {{"CHILD_CODE", "3"}});
    EXPECT_TRUE(program.Wait().ExitedWith(3));
    ChildProcess killsItself("/bin/sh", {"-c", "kill -KILL $$"});
    EXPECT_TRUE(killsItself.Wait().KilledBy(SIGKILL));
}

TEST(ChildProcess, ChildThatDoesNotEndTimesOutAndIsKilled)
{
    ChildProcess stuck([](ChildPoint&) {
        sleep(30);
        return 0;
    });
    // Without the time-out the wait would see the child's own exit 0, 30 seconds on.
    EXPECT_EQ(ChildEnd::How::TimedOut, stuck.Wait(std::chrono::milliseconds(200)).how);

    ChildProcess neverReaches([](ChildPoint&) {
        sleep(30);
        return 0;
    });
    EXPECT_EQ(ChildEnd::How::TimedOut, neverReaches.KillAtPoint(std::chrono::milliseconds(200)).how);
}
} // namespace
