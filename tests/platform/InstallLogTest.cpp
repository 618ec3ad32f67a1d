#include "platform/InstallLog.h"

#include "platform/InstallLogLogger.h"
#include "platform/detail/LogLineFormat.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"

#include <Poco/Message.h>
#include <Poco/PatternFormatter.h>
#include <csignal>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
std::size_t Occurrences(const std::string& haystack, const std::string& needle)
{
    std::size_t count = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

TEST(InstallLog, FileTargetTakesInfoAndAboveUnlessDebug)
{
    testsupport::TempFolder temp;
    InstallLog::AddFileLogTarget(temp.WSub("plain.log"), false, InstallLog::ErrorLevel);
    InstallLog::AddFileLogTarget(temp.WSub("debug.log"), true, InstallLog::ErrorLevel);
    InstallLog::Debug(L"debug line");
    InstallLog::Info("info line \xC3\xA4");
    InstallLog::Warn(L"warn line");
    InstallLog::close();

    const std::string plain = testsupport::ReadFile(temp.Sub("plain.log"));
    EXPECT_EQ(std::string::npos, plain.find("debug line"));
    EXPECT_NE(std::string::npos, plain.find("info line \xC3\xA4"));
    EXPECT_NE(std::string::npos, plain.find("warn line"));
    EXPECT_NE(std::string::npos, testsupport::ReadFile(temp.Sub("debug.log")).find("debug line"));
}

// Log readers parse the lines: each is what Poco's pattern formatter writes for the same
// message stamped with the local time, byte for byte, at every level.
TEST(InstallLog, LinesReadAsPocosPatternFormatterWritesThem)
{
    struct Row
    {
        std::time_t seconds;
        long nanoseconds;
        int level;
        Poco::Message::Priority priority;
        long thread;
        std::string text;
    };
    const Row rows[] = {
        {0, 0, InstallLog::InfoLevel, Poco::Message::PRIO_INFORMATION, 0,
         "Velmora launch from install media"},
        {951782400, 5000000, InstallLog::TraceLevel, Poco::Message::PRIO_TRACE, 12, ""}, // 2000-02-29
        {1700000000, 999999999, InstallLog::ErrorLevel, Poco::Message::PRIO_ERROR, 3, "caf\xC3\xA9 [x] %t"},
        {1719792000, 10000000, InstallLog::WarnLevel, Poco::Message::PRIO_WARNING, 1, "summer"},
        {4102444799, 123456789, InstallLog::DebugLevel, Poco::Message::PRIO_DEBUG, 2, "2099"},
    };
    Poco::PatternFormatter formatter("%Y-%m-%d %H:%M:%S.%i %q [%I] %t");
    formatter.setProperty("times", "UTC");
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.seconds);
        std::tm local{};
        ASSERT_NE(nullptr, localtime_r(&row.seconds, &local));
        Poco::Message message("Velmora", row.text, row.priority);
        message.setTime(
            Poco::Timestamp((static_cast<Poco::Timestamp::TimeVal>(row.seconds) + local.tm_gmtoff) * 1000000 +
                            row.nanoseconds / 1000));
        message.setTid(row.thread);
        std::string expected;
        formatter.format(message, expected);
        std::string line = "kept ";
        Platform::detail::AppendLogLine(line, std::timespec{row.seconds, row.nanoseconds}, row.level,
                                        row.thread, row.text);
        EXPECT_EQ("kept " + expected + "\n", line);
    }
}

TEST(InstallLog, ReAddingTheSamePathDoesNotDoubleLines)
{
    testsupport::TempFolder temp;
    InstallLog::AddFileLogTarget(temp.WSub("a.log"), false, InstallLog::ErrorLevel);
    InstallLog::AddFileLogTarget(temp.WSub("a.log"), false, InstallLog::ErrorLevel);
    InstallLog::Info(L"once only");
    InstallLog::close();
    InstallLog::Info(L"after close");
    const std::string text = testsupport::ReadFile(temp.Sub("a.log"));
    EXPECT_EQ(1u, Occurrences(text, "once only"));
    EXPECT_EQ(0u, Occurrences(text, "after close"));
}

/// A log file is the user's alone, and never written through a soft link at its name
/// (another user's, leading to a file the line would land in); a new log (the log of a run
/// without a folder of its own choosing) is made by the opening itself, so a file already at
/// its name is no log of the run's and is left as it was.
TEST(InstallLog, WritesNoLineThroughALinkOrIntoAFileANewLogFindsThere)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture capture;
    temp.WriteFile("elsewhere.txt", "not a log\n");
    ASSERT_EQ(0, ::symlink(temp.Sub("elsewhere.txt").c_str(), temp.Sub("linked.log").c_str()));
    temp.WriteFile("there.log", "someone's\n");

    InstallLog::AddFileLogTarget(temp.WSub("linked.log"), false, InstallLog::ErrorLevel);
    EXPECT_FALSE(InstallLog::AddNewFileLogTarget(temp.WSub("there.log"), false, InstallLog::ErrorLevel));
    EXPECT_TRUE(InstallLog::AddNewFileLogTarget(temp.WSub("new.log"), false, InstallLog::ErrorLevel));
    InstallLog::Info(L"a line");
    InstallLog::close();

    EXPECT_EQ("not a log\n", testsupport::ReadFile(temp.Sub("elsewhere.txt")));
    EXPECT_EQ("someone's\n", testsupport::ReadFile(temp.Sub("there.log")));
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel,
                                 L"Cannot open the log file " + temp.WSub("there.log") + L": File exists"))
        << capture.Dump();
    EXPECT_NE(std::string::npos, testsupport::ReadFile(temp.Sub("new.log")).find("a line"));
    struct stat status = {};
    ASSERT_EQ(0, ::stat(temp.Sub("new.log").c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 07777);
}

/// While no log file is open the console gets what a user must see: Warn and above, and
/// notices; once a file opens its own echo takes over, and after close() the console
/// echo is back.
TEST(InstallLog, EchoesToTheConsoleOnlyWhileNoLogFileIsOpen)
{
    testsupport::TempFolder temp;
    auto writeAll = [](const std::wstring& when) {
        InstallLog::Info(L"info " + when);
        InstallLog::Notice(L"notice " + when);
        InstallLog::Warn(L"warn " + when);
        InstallLog::Error(L"error " + when);
    };
    testing::internal::CaptureStderr();
    writeAll(L"while off");
    InstallLog::SetConsoleEchoWithoutLogFile(true);
    writeAll(L"before");
    InstallLog::AddFileLogTarget(temp.WSub("a.log"), false, InstallLog::ErrorLevel);
    EXPECT_TRUE(InstallLog::HasLogFile());
    writeAll(L"open");
    InstallLog::close();
    EXPECT_FALSE(InstallLog::HasLogFile());
    writeAll(L"after");
    InstallLog::SetConsoleEchoWithoutLogFile(false);
    EXPECT_EQ("notice before\nwarn before\nerror before\nerror open\nnotice after\nwarn after\nerror after\n",
              testing::internal::GetCapturedStderr());
    // The notice is an Info line of the log file.
    EXPECT_EQ(1u, Occurrences(testsupport::ReadFile(temp.Sub("a.log")), "notice open"));
}

/// A disk that fills up loses the lines it refuses, not the log: the line cut short is
/// ended, and the first line written once there is room again says how many were lost.
/// (A file size limit stands in for the full disk.)
TEST(InstallLog, AFullDiskLosesOnlyTheLinesItRefuses)
{
    testsupport::TempFolder temp;
    InstallLog::AddFileLogTarget(temp.WSub("full.log"), false, InstallLog::ErrorLevel);
    InstallLog::Info(L"before the disk fills");
    struct stat status
    {
    };
    ASSERT_EQ(0, stat(temp.Sub("full.log").c_str(), &status));

    rlimit old{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = old;
    full.rlim_cur = static_cast<rlim_t>(status.st_size) + 10;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &full));
    InstallLog::Info(L"cut short by the full disk");
    InstallLog::Info(L"lost while the disk is full");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    InstallLog::Info(L"after the disk has room again");
    InstallLog::Info(L"and on");
    InstallLog::close();

    const std::string text = testsupport::ReadFile(temp.Sub("full.log"));
    EXPECT_EQ(0u, Occurrences(text, "lost while the disk is full")) << text;
    const std::size_t notice = text.find(" W [");
    ASSERT_NE(std::string::npos, notice) << text;
    EXPECT_NE(std::string::npos,
              text.find("2 log line(s) before this one could not be written: File too large.\n", notice))
        << text;
    // The notice starts a line of its own, after the line cut short.
    EXPECT_EQ('\n', text[text.rfind('\n', notice) == std::string::npos ? 0 : text.rfind('\n', notice)])
        << text;
    EXPECT_EQ(std::string::npos, text.find("cut short by the full disk")) << text;
    EXPECT_LT(notice, text.find("after the disk has room again")) << text;
    EXPECT_EQ(1u, Occurrences(text, "and on")) << text;
    EXPECT_EQ(1u, Occurrences(text, "before the disk fills")) << text;
}

TEST(InstallLog, ContextNamesLinesOnItsThreadOnly)
{
    testsupport::LogCapture capture;
    {
        InstallLog::AutoContext context("Prereq", -1, "");
        InstallLog::Info(L"inside");
        std::thread other([] { InstallLog::Info(L"other thread"); });
        other.join();
    }
    InstallLog::Info(L"outside");
    const auto records = capture.Records();
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ(L"Prereq", records[0].context);
    EXPECT_EQ(L"", records[1].context);
    EXPECT_EQ(L"", records[2].context);
}

TEST(InstallLog, LoggerClampsLevels)
{
    testsupport::LogCapture capture;
    auto logger = InstallLogLogger::GetInstallLogLogger();
    logger->Log(4, L"error");
    logger->Log(3, L"warning");
    logger->Log(99, L"clamped high");
    logger->Log(-5, L"clamped low");
    EXPECT_EQ((std::vector<std::wstring>{L"error", L"clamped high"}), capture.Lines(InstallLog::ErrorLevel));
    EXPECT_EQ((std::vector<std::wstring>{L"warning"}), capture.Lines(InstallLog::WarnLevel));
    EXPECT_EQ((std::vector<std::wstring>{L"clamped low"}), capture.Lines(InstallLog::TraceLevel));
}

TEST(InstallLog, ConcurrentWritersLoseNoLine)
{
    testsupport::LogCapture capture;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([] {
            for (int i = 0; i < 250; ++i)
                InstallLog::Debug(L"line");
        });
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(1000u, capture.Count(L"line"));
}
} // namespace
