#include "platform/InstallLog.h"

#include "platform/InstallLogLogger.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"

#include <gtest/gtest.h>
#include <thread>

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
