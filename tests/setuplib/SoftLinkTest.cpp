/*
 * Creates links in a temporary folder and checks what is on disk and in the log while a SoftLink
 * lives and after it is gone. The inner blocks matter: a SoftLink removes its link when it goes
 * out of scope, so the checks after a block cover that clean-up. A fake volume decides whether a
 * junction is tried after a failed link.
 */
#include "setuplib/SoftLink.h"

#include "FileSystemFixtures.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"

#include <boost/make_shared.hpp>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

TEST(SoftLink, CreatesALinkThatRemovesItself)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture capture;
    fstest::MakeSampleTree(temp.Sub("bootstrapper"), "x");
    // Taken before linking, to compare with the view through the link and with the target after
    // the link is removed.
    const std::vector<std::string> target = fstest::Snapshot(temp.Sub("bootstrapper"));
    {
        SoftLink link;
        EXPECT_EQ(L"", link.LinkPath());
        // The trailing slash is dropped from LinkPath, but the log shows the path as it was given.
        ASSERT_TRUE(link.Create(temp.WSub("link/"), temp.WSub("bootstrapper")));
        EXPECT_EQ(temp.WSub("link"), link.LinkPath());
        EXPECT_TRUE(link.IsSymlink());
        EXPECT_TRUE(fs::is_symlink(temp.Sub("link")));
        // With the trailing slash the path leads through the link to the folder behind it.
        EXPECT_EQ(target, fstest::Snapshot(temp.Sub("link/")));
    }
    EXPECT_FALSE(fstest::Exists(temp.Sub("link")));
    // Removing the link must not delete through it into the target.
    EXPECT_EQ(target, fstest::Snapshot(temp.Sub("bootstrapper")));
    const std::vector<std::wstring> expected = {
        L"Creating soft link.",
        L"  Source path: " + temp.WSub("bootstrapper"),
        L"  Link path:   " + temp.WSub("link/"),
        L"Attempting to create symlink...",
        L"CreateSymbolicLink() call was successful.",
        L"Deleting symlink...",
        L"  Deleted: true",
    };
    EXPECT_EQ(expected, capture.Lines(InstallLog::InfoLevel));
}

TEST(SoftLink, EmptyPathsMakeNothing)
{
    testsupport::LogCapture capture;
    {
        // The block ends before the log is read, so the destructor must stay silent too when no
        // link was made.
        SoftLink link;
        EXPECT_FALSE(link.Create(L"", L"/somewhere"));
        EXPECT_FALSE(link.Create(L"/somewhere", L""));
    }
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
}

TEST(SoftLink, FailedLinkFallsBackToAJunctionThatThisPlatformLacks)
{
    testsupport::TempFolder temp;
    fs::create_directories(temp.Sub("target"));
    struct Case
    {
        const char* name;
        bool fixed;
        std::vector<std::wstring> tail;
    };
    const Case cases[] = {
        {"target on a fixed drive",
         true,
         {L"CreateSymbolicLink() call failed with Windows error: 2", L"Attempting to create junction..."}},
        {"target on a network drive",
         false,
         {L"CreateSymbolicLink() call failed with Windows error: 2",
          L"Skipping junction creation, since target path is not on a local fixed drive."}},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        // A new fake for each case, so the paths recorded in it come from this case alone.
        const auto volume = boost::make_shared<fstest::FakeVolumeInfo>();
        volume->m_fixed = row.fixed;
        testsupport::ScopedOverride scoped(SetVolumeInfo, volume);
        testsupport::LogCapture capture;
        {
            SoftLink link;
            // The link's folder does not exist, so no link can be made there.
            EXPECT_FALSE(link.Create(temp.WSub("missing/link"), temp.WSub("target")));
            EXPECT_EQ(L"", link.LinkPath());
        }
        std::vector<std::wstring> lines = capture.Lines();
        // The first four lines are the heading, the two paths and the symlink attempt. The exact
        // count also shows that the destructor logged no deletion after the failure.
        ASSERT_EQ(4u + row.tail.size(), lines.size()) << capture.Dump();
        EXPECT_EQ(row.tail, std::vector<std::wstring>(lines.begin() + 4, lines.end()));
        // The drive check is made once, and for the target rather than the link.
        EXPECT_EQ(std::vector<std::string>{temp.Sub("target")}, volume->m_asked);
    }
}

TEST(SoftLink, LeavesWhateverTookTheLinksPlace)
{
    testsupport::TempFolder temp;
    testsupport::LogCapture capture;
    fs::create_directories(temp.Sub("target"));
    {
        SoftLink link;
        ASSERT_TRUE(link.Create(temp.WSub("link"), temp.WSub("target")));
        // Removes the link itself and not its target. The next line then puts a real folder with a
        // file under the same name, which the destructor has to leave in place.
        fs::remove(temp.Sub("link"));
        temp.WriteFile("link/precious.txt", "keep");
    }
    EXPECT_EQ(std::vector<std::string>{"precious.txt=keep"}, fstest::Snapshot(temp.Sub("link")));
    EXPECT_TRUE(capture.Contains(InstallLog::InfoLevel, L"  Deleted: false"));
}
} // namespace
