/*
 * Compares Platform::RealPath with the C library's realpath(3) on a small tree holding a linked
 * folder, a linked file and a dangling link. Each path is checked twice: against a value set out
 * in the table and against what realpath says about the same path. An empty string stands for a
 * path that cannot be resolved.
 */
#include "platform/RealPath.h"

#include "support/platform/TempFolder.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace
{
namespace fs = std::filesystem;

/// What realpath(3) says, "" where it fails.
std::string ByRealpath(const std::string& path)
{
    // realpath needs room for PATH_MAX bytes when the caller supplies the buffer.
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

TEST(RealPath, ResolvesLinksDotsAndFoldersAsRealpathDoes)
{
    testsupport::TempFolder temp;
    fs::create_directories(temp.Sub("real/actions"));
    std::ofstream(temp.Sub("real/actions/lib.so")) << "x";
    fs::create_directory_symlink(temp.Sub("real"), temp.Sub("linked"));
    // The relative target is looked up from the link's own folder, real/actions.
    fs::create_symlink("lib.so", temp.Sub("real/actions/alias.so"));
    fs::create_symlink(temp.Sub("nowhere"), temp.Sub("dangling"));
    // The temporary folder may itself lie behind a link, so the expected path is resolved too
    // instead of being put together from temp.Sub.
    const std::string real = ByRealpath(temp.Sub("real/actions/lib.so"));
    // An empty value here would let the cases that should succeed pass on failure.
    ASSERT_FALSE(real.empty());

    const struct
    {
        const char* name;
        std::string path;
        std::string expected;
    } cases[] = {
        {"the file itself", temp.Sub("real/actions/lib.so"), real},
        {"a linked folder on the way", temp.Sub("linked/actions/lib.so"), real},
        {"a link to the file", temp.Sub("linked/actions/alias.so"), real},
        {"dots on the way", temp.Sub("real/./actions/../actions/lib.so"), real},
        {"a folder", temp.Sub("linked/actions/"), ByRealpath(temp.Sub("real/actions"))},
        {"a missing file", temp.Sub("real/actions/missing.so"), ""},
        {"a link to nothing", temp.Sub("dangling"), ""},
        {"a file as a folder", temp.Sub("real/actions/lib.so/x"), ""},
        {"an empty path", "", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, Platform::RealPath(c.path)) << c.name;
        EXPECT_EQ(ByRealpath(c.path), Platform::RealPath(c.path)) << c.name;
    }
}
} // namespace
