/*
 * Exercises GetProgressMonitor against real copies of a recording display library placed in a
 * temporary UI folder. Each case copies a chosen set of libraries, loads a display through
 * LoadDisplay, makes one call on it and reads back what the library recorded, so both the choice
 * of library and the argument order are seen from the library's side. The remaining tests cover an
 * empty folder and a silent run, where the log shows whether a load was attempted.
 */
#include "ui/ProgressDisplayLoader.h"

#include "properties/IStringResolver.h"
#include "setuplib/IProgressMonitor.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "ui/ProgressPluginFixtures.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// The prefix makes resolver use visible: the record holds "resolved #Resolver#" only if the
// display was given this resolver and asked it for "#Resolver#".
class FixedResolver final : public IStringResolver
{
  public:
    std::wstring resolve(const std::wstring& text) override
    {
        return L"resolved " + text;
    }
    bool hasString(const std::wstring&) override
    {
        return true;
    }
};

// Each text differs from the others, so two swapped arguments show up in the record.
boost::shared_ptr<IProgressMonitor> LoadDisplay(const std::wstring& uiBinaryFolder, bool silent = false)
{
    return GetProgressMonitor(silent, L"/engine/", uiBinaryFolder, L"prepare", L"resources/",
                              L"billboard.bmp", L"cancel", L"caption", L"resume", L"message", L"exit",
                              boost::make_shared<FixedResolver>(), 1);
}

TEST(ProgressDisplayLoader, TakesTheFirstLibraryPresentAndPassesTheTextsInItsOrder)
{
    // "Maelith" wins whenever it is present, "Orvessa" answers only when alone, and with neither
    // there is no display.
    const struct
    {
        const char* name;
        std::vector<std::string> copies; ///< "Maelith" and/or "Orvessa" put in the folder
        const char* answering;           ///< the copy that makes the display, or null
    } cases[] = {
        {"both present", {"Maelith", "Orvessa"}, "Maelith"},
        {"first present", {"Maelith"}, "Maelith"},
        {"only the second", {"Orvessa"}, "Orvessa"},
        {"neither", {}, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder temp;
        const std::string folder = temp.Sub("ui/");
        Poco::File(folder).createDirectories();
        for (const auto& copy : c.copies)
            uitest::CopyProgressPlugin(copy, folder, copy + ".so");
        testsupport::LogCapture log;

        const auto monitor = LoadDisplay(ToWideString(folder));

        EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Getting progress monitor from UI library"));
        if (c.answering == nullptr)
        {
            EXPECT_FALSE(monitor);
            EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel,
                                     L"GetProgressMonitor found that functionPointer == NULL"));
            EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"Couldn't load library")) << log.Dump();
            continue;
        }
        ASSERT_TRUE(monitor);
        // Adds the second record, after the one that creating the display left.
        monitor->beginTask(L"task", 7);
        // Loads the library by the path in the UI folder, so the record read is that of the copy
        // expected to answer.
        const auto record = uitest::ReadProgressRecord(folder + c.answering + ".so");
        ASSERT_EQ(2u, record.size());
        // Field 2 is the thread id, which the test can't predict, so it is compared with itself.
        // "message" stands before "resume" here although LoadDisplay passes them the other way
        // round: the library takes its texts in its own order.
        EXPECT_EQ((std::vector<std::string>{"GetProgressMonitor", c.answering, record[0][2], "prepare",
                                            "resources/", "billboard.bmp", "cancel", "caption", "message",
                                            "resume", "exit", "resolved #Resolver#", "1"}),
                  record[0]);
        EXPECT_EQ((std::vector<std::string>{"beginTask", c.answering, record[1][2], "task", "7"}), record[1]);
        EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    }
}

TEST(ProgressDisplayLoader, AnEmptyFolderIsNoLibraryAndNothingIsLookedUpByName)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture log;
    // The exact list of errors matters: a "Couldn't load library" line beside this one would mean
    // that a load had been tried with a bare file name.
    EXPECT_FALSE(LoadDisplay(L""));
    EXPECT_EQ(std::vector<std::wstring>{L"GetProgressMonitor found that functionPointer == NULL"},
              log.Lines(InstallLog::ErrorLevel));
}

TEST(ProgressDisplayLoader, SilentGivesASilentMonitorAndLoadsNothing)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture log;
    // The folder does not exist, so an attempt to load from it would leave an error line and fail
    // the last check.
    const auto monitor = LoadDisplay(L"/no/such/folder/", true);
    ASSERT_TRUE(monitor);
    monitor->beginTask(L"task", 7);
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"SilentProgressMonitor->Begin Task: task"))
        << log.Dump();
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
}
} // namespace
