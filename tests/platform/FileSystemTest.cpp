// The real file seam's steps that are more than one system call's passing through.
#include "platform/IFileSystem.h"
#include "support/platform/TempFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace
{
// Both rows run in their own temporary folder: a rename onto a free name must move the file, and
// one onto a taken name must fail and leave both files as they were.
TEST(FileSystem, RenameNoReplaceNamesTheFileOnlyWhereNoEntryIs)
{
    struct Row
    {
        const char* name;
        bool targetThere;
    } rows[] = {{"free name", false}, {"name taken", true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder folder;
        const std::string from = folder.WriteFile("manifest-new", "new");
        const std::string to =
            row.targetThere ? folder.WriteFile("manifest", "theirs") : folder.Sub("manifest");

        // Cleared so that an EEXIST left over from the setup cannot pass for the rename's own
        // error.
        errno = 0;
        const int result =
            Platform::GetFileSystem()->RenameNoReplace(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());

        EXPECT_EQ(row.targetThere ? -1 : 0, result);
        // errno means something only after a failure, so the free-name row just compares 0 with 0.
        EXPECT_EQ(row.targetThere ? EEXIST : 0, row.targetThere ? errno : 0);
        EXPECT_EQ(row.targetThere ? "theirs" : "new", testsupport::ReadFile(to));
        EXPECT_EQ(row.targetThere, access(from.c_str(), F_OK) == 0);
    }
}
} // namespace
