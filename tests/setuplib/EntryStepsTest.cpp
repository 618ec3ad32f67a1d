/*
 * Runs CopyIntoFolder on real files in a temporary folder and checks the resulting tree, the
 * permission bits and the exceptions. One source tree is copied twice: first over a destination
 * that already holds some of the same names, then into an empty folder with the stricter
 * permission choice. The later checks depend on the files and modes set up at the start.
 */
#include "setuplib/EntrySteps.h"

#include "FileSystemFixtures.h"
#include "support/platform/TempFolder.h"

#include <Poco/Exception.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora_test_entry_steps
{
namespace
{
namespace fs = std::filesystem;
using fstest::Snapshot;

TEST(EntrySteps, CopyIntoFolderReplacesFilesMergesFoldersAndCanDropOthersWriteBits)
{
    testsupport::TempFolder temp;
    temp.WriteFile("from/file", "new");
    temp.WriteFile("from/tree/inner", "inner");
    fs::create_symlink("file", temp.Sub("from/link"));
    // fs::permissions is not subject to the umask, so the sources carry exactly these write bits
    // for the second copy to drop.
    fs::permissions(temp.Sub("from/file"), fs::perms(0775));
    fs::permissions(temp.Sub("from/tree"), fs::perms(0777));
    temp.WriteFile("to/file", "old");
    temp.WriteFile("to/tree/kept", "kept");

    for (const char* entry : {"file", "tree", "link"})
        CopyIntoFolder(temp.WSub(std::string("from/") + entry), temp.WSub("to/"),
                       CopiedPermissions::AsSource);
    // A snapshot entry is "name/" for a folder, "name=text" for a file and "name->target" for a
    // link, so "link->file" shows that the link itself was copied.
    EXPECT_EQ(
        (std::vector<std::string>{"file=new", "link->file", "tree/", "tree/inner=inner", "tree/kept=kept"}),
        Snapshot(temp.Sub("to")));
    EXPECT_EQ(fs::perms(0775), fs::status(temp.Sub("to/file")).permissions());
    // A folder merged into keeps its own mode.
    EXPECT_NE(fs::perms(0777), fs::status(temp.Sub("to/tree")).permissions());

    fs::create_directories(temp.Sub("program"));
    CopyIntoFolder(temp.WSub("from/file"), temp.WSub("program"), CopiedPermissions::NotWritableByOthers);
    CopyIntoFolder(temp.WSub("from/tree"), temp.WSub("program"), CopiedPermissions::NotWritableByOthers);
    // 0775 and 0777 both become 0755 once the write bits of group and others (0022) are cleared.
    EXPECT_EQ(fs::perms(0755), fs::status(temp.Sub("program/file")).permissions());
    EXPECT_EQ(fs::perms(0755), fs::status(temp.Sub("program/tree")).permissions());

    EXPECT_THROW(CopyIntoFolder(temp.WSub("from/missing"), temp.WSub("to"), CopiedPermissions::AsSource),
                 Poco::FileNotFoundException);
    // The destination folder must exist beforehand; its absence raises the same exception as a
    // missing source.
    EXPECT_THROW(CopyIntoFolder(temp.WSub("from/file"), temp.WSub("nowhere"), CopiedPermissions::AsSource),
                 Poco::FileNotFoundException);
}
} // namespace
} // namespace velmora_test_entry_steps
