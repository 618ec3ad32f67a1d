/*
 * Checks two ways of opening things under rules on owner and mode, using real folders, links and
 * files. OpenTrustedFolder takes an absolute path and follows soft links, provided that the links
 * and the folders on the way pass. OpenOwnPath starts from a folder already opened that way, walks
 * a relative path below it and refuses any soft link. Each table row that runs gets a new Tree,
 * changes it in prepare and then expects either a descriptor of the right inode or a reason
 * containing the row's text.
 */
#include "trust/TrustedFolders.h"

#include "support/platform/TempFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora_test_trusted_folders
{
namespace
{
namespace fs = std::filesystem;

/// The user "nobody" on Debian: another user than the one running the tests.
const uid_t OtherUser = 65534;

// Lets a test compare what was opened with what lies at a path; 0 stands for a failed call.
ino_t InodeOf(int fd)
{
    struct stat status = {};
    return fstat(fd, &status) == 0 ? status.st_ino : 0;
}

ino_t InodeOf(const std::string& path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

/// A folder tree of the test's own: "mine/a/b" of mode 0755, with the cases' changes.
struct Tree
{
    testsupport::TempFolder temp;

    Tree()
    {
        fs::create_directories(temp.Sub("mine/a/b"));
        // Without this the umask would decide: under 002 new folders get 0775, and the unchanged
        // tree would already be refused.
        for (const char* folder : {"mine", "mine/a", "mine/a/b"})
            chmod(temp.Sub(folder).c_str(), 0755);
    }
};

bool RunsAsRoot()
{
    return geteuid() == 0;
}

TEST(TrustedFolders, AFolderServesOnlyWhenItAndEveryFolderAboveItAreTrusted)
{
    // A folder on the way that others may write passes with the sticky bit (01777), because there
    // users cannot rename or remove entries of others. The set-group bit in 02775 gives no such
    // protection, so that folder is refused, and its mode is reported with all four digits.
    const struct
    {
        const char* name;
        bool needsRoot;
        // A plain function pointer, so the lambdas cannot capture and reach the tree through their
        // argument.
        void (*prepare)(Tree&);
        const char* path;
        // Used as a format, in which %u becomes the user running the test.
        const char* expected; // "" when the folder opens; else a part of why
        // Zero where a rule on owner or mode refuses the path; an errno value where an entry is
        // missing or is no folder.
        int error;
    } cases[] = {
        {"a trusted chain", false, [](Tree&) {}, "mine/a/b", "", 0},
        {"a group-writable folder on the way", false,
         [](Tree& tree) { chmod(tree.temp.Sub("mine/a").c_str(), 0775); }, "mine/a/b",
         "/mine/a (owner %u, mode 0775) is writable by its group or by others", 0},
        {"the folder itself writable by others", false,
         [](Tree& tree) { chmod(tree.temp.Sub("mine/a/b").c_str(), 0757); }, "mine/a/b",
         "/mine/a/b (owner %u, mode 0757) is writable by its group or by others", 0},
        {"a sticky folder others may write", false,
         [](Tree& tree) { chmod(tree.temp.Sub("mine/a").c_str(), 01777); }, "mine/a/b", "", 0},
        {"a group-writable folder with the set-group bit", false,
         [](Tree& tree) { chmod(tree.temp.Sub("mine/a").c_str(), 02775); }, "mine/a/b", "mode 2775", 0},
        {"another user's folder on the way", true,
         [](Tree& tree) { chown(tree.temp.Sub("mine/a").c_str(), OtherUser, OtherUser); }, "mine/a/b",
         "/mine/a (owner 65534, mode 0755) belongs to user 65534, neither this user nor root", 0},
        {"a soft link of this user's, relative", false,
         [](Tree& tree) { fs::create_directory_symlink("a/b", tree.temp.Sub("mine/link")); }, "mine/link", "",
         0},
        {"a soft link of this user's, absolute, then ..", false,
         [](Tree& tree) {
             // The ".." must be taken from where the link leads: mine/link is mine/a/b, its parent
             // is mine/a, and b below that is mine/a/b again. Shortening the text first would give
             // mine/b, which does not exist.
             fs::create_directory_symlink(tree.temp.Sub("mine/a/b"), tree.temp.Sub("mine/link"));
         },
         "mine/link/../b", "", 0},
        {"a soft link of another user's", true,
         [](Tree& tree) {
             fs::create_directory_symlink("a/b", tree.temp.Sub("mine/link"));
             // lchown changes the link itself; chown would follow it and give away a/b, and the
             // row would test the folder's owner instead.
             lchown(tree.temp.Sub("mine/link").c_str(), OtherUser, OtherUser);
         },
         "mine/link", "/mine/link is a soft link that belongs to user 65534, neither this user nor root", 0},
        {"a soft link leading to an untrusted folder", false,
         [](Tree& tree) {
             // The target open/b has a good mode, but its parent may be written by all and has no
             // sticky bit. The row shows that the folders above a link's target count too, not
             // just those above the link.
             fs::create_directories(tree.temp.Sub("open"));
             chmod(tree.temp.Sub("open").c_str(), 0777);
             fs::create_directories(tree.temp.Sub("open/b"));
             chmod(tree.temp.Sub("open/b").c_str(), 0755);
             fs::create_directory_symlink(tree.temp.Sub("open/b"), tree.temp.Sub("mine/link"));
         },
         "mine/link", "/open (owner %u, mode 0777) is writable by its group or by others", 0},
        {"a missing folder", false, [](Tree&) {}, "mine/a/none", "/mine/a/none: No such file or directory",
         ENOENT},
        {"a file on the way", false, [](Tree& tree) { tree.temp.WriteFile("mine/a/file", "x"); },
         "mine/a/file/b", "/mine/a/file is not a folder", ENOTDIR},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !RunsAsRoot())
            continue;
        Tree tree;
        c.prepare(tree);
        Trust::Refusal refusal;
        std::string reached;
        const int fd = Trust::OpenTrustedFolder(Trust::SystemFileCalls(), tree.temp.Sub(c.path), geteuid(),
                                                refusal, &reached);
        if (std::string(c.expected).empty())
        {
            ASSERT_GE(fd, 0) << refusal.why;
            // The rows that open all lead to mine/a/b, whichever path they take.
            EXPECT_EQ(InodeOf(fd), InodeOf(tree.temp.Sub("mine/a/b")));
            // One folder reached by any path has one path: links and ".." taken.
            EXPECT_EQ(reached, fs::canonical(tree.temp.Sub("mine/a/b")).string());
            close(fd);
            continue;
        }
        EXPECT_EQ(fd, -1);
        char expected[512];
        std::snprintf(expected, sizeof expected, c.expected, static_cast<unsigned>(geteuid()));
        EXPECT_NE(refusal.why.find(expected), std::string::npos) << refusal.why;
        // The error is compared as well as the text, so a refusal by rule must leave it at 0.
        EXPECT_EQ(refusal.error, c.error);
    }
}

TEST(TrustedFolders, TooManySoftLinksAndARelativePathAreRefused)
{
    Tree tree;
    // The link names itself, so following it leads back to the same place; the walk has to give up
    // with ELOOP rather than go on for ever.
    fs::create_directory_symlink("loop", tree.temp.Sub("mine/loop"));
    Trust::Refusal refusal;
    EXPECT_EQ(
        Trust::OpenTrustedFolder(Trust::SystemFileCalls(), tree.temp.Sub("mine/loop"), geteuid(), refusal),
        -1);
    EXPECT_EQ(refusal.error, ELOOP);
    // Refused for its form, whatever the working folder holds. The refusal object is used a second
    // time, so this call must replace the ELOOP left in it.
    EXPECT_EQ(Trust::OpenTrustedFolder(Trust::SystemFileCalls(), "mine/a", geteuid(), refusal), -1);
    EXPECT_EQ(refusal.error, EINVAL);
}

TEST(TrustedFolders, AnEntryOfTheEnginesOwnIsNeverALinkAndMustBeTrusted)
{
    // The relative paths start at "mine".
    const struct
    {
        const char* name;
        bool needsRoot;
        void (*prepare)(Tree&);
        const char* relative;
        // Applies to the last name of the path; the names before it must be folders, as "a/f/g"
        // shows, where the file f is refused although a file is asked for.
        Trust::EntryKind kind;
        const char* expected; // "" when it opens
    } cases[] = {
        {"a file of this user's", false, [](Tree& tree) { tree.temp.WriteFile("mine/a/b/f", "x"); }, "a/b/f",
         Trust::EntryKind::File, ""},
        {"a folder of this user's", false, [](Tree&) {}, "a/b", Trust::EntryKind::Folder, ""},
        {"a soft link to a file", false,
         [](Tree& tree) {
             tree.temp.WriteFile("mine/a/b/f", "x");
             // The link and its target belong to this user and lie in the same folder, so being a
             // link is the one ground for refusal.
             fs::create_symlink("f", tree.temp.Sub("mine/a/b/l"));
         },
         "a/b/l", Trust::EntryKind::File, "/mine/a/b/l is a soft link"},
        {"a soft link to a folder on the way", false,
         [](Tree& tree) {
             tree.temp.WriteFile("mine/a/b/f", "x");
             // Through the link, l/b/f would reach the real file a/b/f; a link in the middle of
             // the path is refused just like one at its end.
             fs::create_directory_symlink("a", tree.temp.Sub("mine/l"));
         },
         "l/b/f", Trust::EntryKind::File, "/mine/l is a soft link"},
        {"a folder where a file is expected", false, [](Tree&) {}, "a/b", Trust::EntryKind::File,
         "/mine/a/b is not a regular file"},
        {"a file where a folder is expected", false, [](Tree& tree) { tree.temp.WriteFile("mine/a/f", "x"); },
         "a/f/g", Trust::EntryKind::File, "/mine/a/f is not a folder"},
        {"a group-writable file", false,
         [](Tree& tree) {
             tree.temp.WriteFile("mine/a/b/f", "x");
             // Sets 0664 outright, as the umask could otherwise take the group's write bit away.
             chmod(tree.temp.Sub("mine/a/b/f").c_str(), 0664);
         },
         "a/b/f", Trust::EntryKind::File,
         "/mine/a/b/f (owner %u, mode 0664) is writable by its group or by others"},
        {"another user's file", true,
         [](Tree& tree) {
             tree.temp.WriteFile("mine/a/b/f", "x");
             chown(tree.temp.Sub("mine/a/b/f").c_str(), OtherUser, OtherUser);
         },
         "a/b/f", Trust::EntryKind::File, "belongs to user 65534, neither this user nor root"},
        {"a named pipe", false, [](Tree& tree) { mkfifo(tree.temp.Sub("mine/a/b/p").c_str(), 0644); },
         "a/b/p", Trust::EntryKind::File, "/mine/a/b/p is not a regular file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !RunsAsRoot())
            continue;
        Tree tree;
        c.prepare(tree);
        Trust::Refusal refusal;
        // Opens the starting folder; the row's change lies below it or in a mode it does not
        // share, so this must succeed.
        const int folder =
            Trust::OpenTrustedFolder(Trust::SystemFileCalls(), tree.temp.Sub("mine"), geteuid(), refusal);
        ASSERT_GE(folder, 0) << refusal.why;
        // The last path passed in is the text put before the relative names in a reason, hence its
        // closing slash.
        const int fd = Trust::OpenOwnPath(Trust::SystemFileCalls(), folder, c.relative, c.kind, geteuid(),
                                          tree.temp.Sub("mine/"), refusal);
        // The entry's descriptor does not depend on the folder's, so the folder can be closed
        // before the result is looked at.
        close(folder);
        if (std::string(c.expected).empty())
        {
            ASSERT_GE(fd, 0) << refusal.why;
            // Equal inodes show that the descriptor is open on the entry named, not on a folder
            // passed on the way.
            EXPECT_EQ(InodeOf(fd), InodeOf(tree.temp.Sub("mine/" + std::string(c.relative))));
            close(fd);
            continue;
        }
        EXPECT_EQ(fd, -1);
        char expected[512];
        std::snprintf(expected, sizeof expected, c.expected, static_cast<unsigned>(geteuid()));
        EXPECT_NE(refusal.why.find(expected), std::string::npos) << refusal.why;
    }
}
} // namespace
} // namespace velmora_test_trusted_folders
