/*
 * Checks that opening an engine copy gives a descriptor of the copy's own engine when the folder
 * matches its checksum record, and that a copy changed in one way is refused with the expected
 * reason and kind of fault. Root builds a whole copy in a temporary folder and writes the record
 * last, from the files as they stand, so a test can change files, record or both. The refusal test
 * builds a new Root for each row it runs, applies the row's change and compares the outcome. The
 * last test hands single files to the program check, with no copy or record around them.
 */
#include "trust/EngineCopy.h"

#include "support/platform/TempFolder.h"
#include "trust/PosixChecksum.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velmora_test_engine_copy
{
namespace
{
namespace fs = std::filesystem;
using Trust::CopyFault;

/// A program of this machine, small: the copy's engine.
const char* const SystemProgram = "/bin/true";
/// The user "nobody" on Debian: another user than the one running the tests.
const uid_t OtherUser = 65534;

/// An install root "root/" whose engine copy is whole: its engine (a program of this
/// machine), its version file, a file in "plat64/" and an empty folder "uitext/", each
/// listed by its record.
struct Root
{
    // Declared before copy, whose initialiser calls temp.Sub; in the other order copy would use
    // temp before it is constructed. The path in copy ends in a slash, so names are appended to it
    // directly.
    testsupport::TempFolder temp;
    std::string copy = temp.Sub("root/InstallData/velmora/");

    Root()
    {
        // A real program is needed here: the check looks into the file's ELF header, so made-up
        // content would be refused before the other rules could be tested.
        const std::string engine =
            temp.WriteFile("root/InstallData/velmora/Velmora", testsupport::ReadFile(SystemProgram));
        chmod(engine.c_str(), 0755);
        temp.WriteFile("root/InstallData/velmora/velmora.version", "5\n");
        temp.WriteFile("root/InstallData/velmora/plat64/helper", "64-bit helper");
        fs::create_directories(temp.Sub("root/InstallData/velmora/uitext"));
        // Sets the modes outright, because those of new folders depend on the umask: under 002
        // they would be 0775, which the check refuses as writable by the group.
        for (const char* folder : {"root", "root/InstallData", "root/InstallData/velmora",
                                   "root/InstallData/velmora/plat64", "root/InstallData/velmora/uitext"})
            chmod(temp.Sub(folder).c_str(), 0755);
        // Comes last, since the record takes the checksums of the files as they are on disk at
        // this moment.
        WriteRecord();
    }

    /// The record of the copy's files as they are now and of its folders (a name ending in
    /// "/"), in this order.
    std::string RecordOfFiles(const std::vector<std::string>& names = {"Velmora", "plat64/", "plat64/helper",
                                                                       "uitext/", "velmora.version"}) const
    {
        std::string record;
        for (const std::string& name : names)
            record +=
                (name.back() == '/'
                     ? Trust::FolderRecordLine(name.substr(0, name.size() - 1))
                     : Trust::ChecksumLine(Trust::ChecksumBytes(testsupport::ReadFile(copy + name)), name)) +
                "\n";
        return record;
    }
    void WriteRecord(const std::string& record) const
    {
        // The record has no line for itself, as its checksum would change with the line that
        // states it.
        temp.WriteFile("root/InstallData/velmora/velmora.cksum", record);
    }
    void WriteRecord() const
    {
        WriteRecord(RecordOfFiles());
    }
    /// Changes one byte of a file of the copy, its size kept.
    void FlipLastByte(const std::string& name) const
    {
        // The record is left alone, so it keeps the old checksum; the size still agrees, and the
        // checksum alone can show the change. In "64-bit helper" the last letter turns from r
        // (0x72) into s (0x73). The file must not be empty, because back() needs a byte.
        std::string bytes = testsupport::ReadFile(copy + name);
        bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
        temp.WriteFile("root/InstallData/velmora/" + name, bytes);
    }
};

// Tells which file a descriptor is open on, whatever path led there; 0 stands for a failed fstat.
ino_t InodeOf(int fd)
{
    struct stat status = {};
    return fstat(fd, &status) == 0 ? status.st_ino : 0;
}

ino_t InodeOf(const std::string& path)
{
    // lstat gives the inode of a soft link itself, so an engine reached through a link would not
    // compare equal to its target.
    struct stat status = {};
    return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(EngineCopy, AWholeCopyAnswersItsEnginesDescriptor)
{
    // Both passes use the same copy; the second replaces just the record, leaving out the two
    // folder lines.
    Root root;
    // A record without folder lines, as copies made before them have it, is taken for what
    // it is: the files it lists are checked.
    for (const bool folderLines : {true, false})
    {
        SCOPED_TRACE(folderLines ? "a record with folder lines" : "a record without folder lines");
        if (!folderLines)
            root.WriteRecord(root.RecordOfFiles({"Velmora", "plat64/helper", "velmora.version"}));
        Trust::CopyRefusal refusal;
        const int engine =
            Trust::OpenEngineCopy(Trust::SystemFileCalls(), root.temp.Sub("root"), geteuid(), refusal);
        // Stops here on a refusal, so that the calls below do not work on -1.
        ASSERT_GE(engine, 0) << refusal.why;
        EXPECT_EQ(InodeOf(root.copy + "Velmora"), InodeOf(engine));
        // The descriptor must carry the close-on-exec flag, or a program started meanwhile would
        // inherit it.
        EXPECT_EQ(FD_CLOEXEC, fcntl(engine, F_GETFD) & FD_CLOEXEC);
        // An opened engine belongs to the caller, who has to close it.
        close(engine);
    }
}

/// Each way a copy can be missing, refused by the rule or not as it was made, with what
/// the check says of it and where it puts the fault.
TEST(EngineCopy, RefusesACopyThatIsMissingUntrustedOrNotAsItWasMade)
{
    // The changes rely on the state Root leaves behind. Where a change rewrites a file and then
    // the record, the checksums agree again and a later rule has to refuse the copy; where it
    // leaves the record alone, the mismatch itself is under test.
    const struct
    {
        const char* name;
        // Set where the change gives a file to another user, which an ordinary user may not do.
        bool needsRoot;
        std::function<void(Root&)> change;
        // Missing means that InstallData, the copy or its engine is absent. Damaged covers a
        // record or a listed entry that is not as it was made, Unsafe the owner or mode of the
        // copy or of something in it, and Folders a wrong mode or a soft link above the copy.
        CopyFault fault;
        const char* said; // "%u": this user; "<copy>": the copy's folder
    } cases[] = {
        {"no InstallData", false, [](Root& r) { fs::remove_all(r.temp.Sub("root/InstallData")); },
         CopyFault::Missing, "/root/InstallData: No such file or directory"},
        {"no copy", false, [](Root& r) { fs::remove_all(r.copy); }, CopyFault::Missing,
         "<copy>: No such file or directory"},
        {"no engine", false, [](Root& r) { fs::remove(r.copy + "Velmora"); }, CopyFault::Missing,
         "<copy>/Velmora: No such file or directory"},
        {"no record", false, [](Root& r) { fs::remove(r.copy + "velmora.cksum"); }, CopyFault::Damaged,
         "its record <copy>/velmora.cksum is missing"},
        {"an empty record", false, [](Root& r) { r.WriteRecord(""); }, CopyFault::Damaged,
         "its record <copy>/velmora.cksum is empty"},
        {"a record without the engine", false,
         [](Root& r) {
             // The engine stays on disk and whole; the record merely fails to vouch for it.
             r.WriteRecord(r.RecordOfFiles({"plat64/helper", "velmora.version"}));
         },
         CopyFault::Damaged, "its record <copy>/velmora.cksum lists no Velmora"},
        {"a damaged line", false, [](Root& r) { r.WriteRecord(r.RecordOfFiles() + "12 x Velmora\n"); },
         CopyFault::Damaged, "its record <copy>/velmora.cksum is damaged: its line 6 is no line of cksum"},
        {"an empty listed folder removed", false, [](Root& r) { fs::remove(r.copy + "uitext"); },
         CopyFault::Damaged, "<copy>/uitext: No such file or directory"},
        {"a listed folder a soft link", false,
         [](Root& r) {
             // The folder is moved rather than removed, so the link leads to a real folder and is
             // refused for being a link, not for a missing target.
             fs::rename(r.copy + "uitext", r.temp.Sub("uitext"));
             fs::create_directory_symlink(r.temp.Sub("uitext"), r.copy + "uitext");
         },
         CopyFault::Damaged, "<copy>/uitext is a soft link"},
        {"a file in a listed folder's place", false,
         [](Root& r) {
             // The plain remove works because uitext is empty. The record still lists the name as
             // a folder, so the file put there has the wrong kind.
             fs::remove(r.copy + "uitext");
             r.temp.WriteFile("root/InstallData/velmora/uitext", "x");
         },
         CopyFault::Damaged, "<copy>/uitext is not a folder"},
        {"a listed folder writable by others", false,
         [](Root& r) { chmod((r.copy + "uitext").c_str(), 0777); }, CopyFault::Unsafe,
         "<copy>/uitext (owner %u, mode 0777) is writable by its group or by others"},
        {"a folder above the copy listed", false,
         [](Root& r) { r.WriteRecord(r.RecordOfFiles() + Trust::FolderRecordLine("..") + "\n"); },
         CopyFault::Damaged, "its record <copy>/velmora.cksum names a folder outside the copy: .."},
        {"its last line cut short", false,
         [](Root& r) {
             // Dropping three characters takes the newline and "on", which leaves a line for
             // "velmora.versi". It still has the form of a checksum line, so the missing newline
             // has to give it away; otherwise the complaint would be about a missing file.
             const std::string record = r.RecordOfFiles();
             r.WriteRecord(record.substr(0, record.size() - 3));
         },
         CopyFault::Damaged, "its record <copy>/velmora.cksum is damaged: its last line is cut short"},
        {"a name above the copy", false,
         [](Root& r) {
             // The file really exists and has the one byte its line states, so the refusal must
             // come from the name leading out of the copy.
             r.temp.WriteFile("root/InstallData/outside", "x");
             r.WriteRecord(r.RecordOfFiles() + "1 1 ../outside\n");
         },
         CopyFault::Damaged, "its record <copy>/velmora.cksum names a file outside the copy: ../outside"},
        {"an absolute name", false, [](Root& r) { r.WriteRecord(r.RecordOfFiles() + "1 1 /etc/hostname\n"); },
         CopyFault::Damaged, "names a file outside the copy: /etc/hostname"},
        {"a listed file missing", false, [](Root& r) { fs::remove(r.copy + "plat64/helper"); },
         CopyFault::Damaged, "<copy>/plat64/helper: No such file or directory"},
        {"a byte of a listed file changed", false, [](Root& r) { r.FlipLastByte("plat64/helper"); },
         CopyFault::Damaged,
         "<copy>/plat64/helper is not the file the copy was made with (cut short or changed)"},
        {"a byte of the engine changed", false, [](Root& r) { r.FlipLastByte("Velmora"); },
         CopyFault::Damaged, "<copy>/Velmora is not the file the copy was made with (cut short or changed)"},
        {"a named pipe listed", false,
         [](Root& r) {
             // Opening a pipe for reading normally waits for a writer, so a check that opened it
             // like a plain file would hang here instead of failing.
             fs::remove(r.copy + "plat64/helper");
             mkfifo((r.copy + "plat64/helper").c_str(), 0644);
         },
         CopyFault::Damaged, "<copy>/plat64/helper is not a regular file"},
        {"the engine a soft link to a program", false,
         [](Root& r) {
             // The link leads to the very program the engine was copied from, so its content would
             // match the record; being a link is what must refuse it.
             fs::remove(r.copy + "Velmora");
             fs::create_symlink(SystemProgram, r.copy + "Velmora");
         },
         CopyFault::Damaged, "<copy>/Velmora is a soft link"},
        {"a script for an engine, listed", false,
         [](Root& r) {
             r.temp.WriteFile("root/InstallData/velmora/Velmora", "#!/bin/sh\ntouch ran\n");
             // With the record renewed the script's checksum agrees, which leaves its missing ELF
             // mark as the ground for refusal.
             r.WriteRecord();
         },
         CopyFault::Damaged, "<copy>/Velmora is not a program of this system: it is no ELF file"},
        {"an engine of another machine, listed", false,
         [](Root& r) {
             // The two-byte machine field starts at offset 18 of an ELF header. The XOR changes it
             // whatever this machine is: on x86-64 the byte 0x3E becomes 0x41.
             std::string engine = testsupport::ReadFile(r.copy + "Velmora");
             engine[18] = static_cast<char>(engine[18] ^ 0x7F); // e_machine
             r.temp.WriteFile("root/InstallData/velmora/Velmora", engine);
             // Has to follow the write, so that the record matches the altered engine and the
             // checksum cannot be what refuses it.
             r.WriteRecord();
         },
         CopyFault::Damaged,
         "<copy>/Velmora is not a program of this system: it is an ELF file for another kind "
         "of machine than this one"},
        {"an engine without an execute bit", false,
         [](Root& r) { chmod((r.copy + "Velmora").c_str(), 0644); }, CopyFault::Damaged,
         "<copy>/Velmora is not a program that can be run"},
        {"the copy writable by its group", false, [](Root& r) { chmod(r.copy.c_str(), 0775); },
         CopyFault::Unsafe, "<copy> (owner %u, mode 0775) is writable by its group or by others"},
        {"a listed file writable by others", false,
         [](Root& r) { chmod((r.copy + "velmora.version").c_str(), 0646); }, CopyFault::Unsafe,
         "<copy>/velmora.version (owner %u, mode 0646) is writable by its group or by others"},
        {"the engine another user's", true,
         [](Root& r) { ASSERT_EQ(0, chown((r.copy + "Velmora").c_str(), OtherUser, OtherUser)); },
         CopyFault::Unsafe,
         "<copy>/Velmora (owner 65534, mode 0755) belongs to user 65534, neither this user nor root"},
        {"InstallData writable by others", false,
         [](Root& r) { chmod(r.temp.Sub("root/InstallData").c_str(), 0777); }, CopyFault::Folders,
         "/root/InstallData (owner %u, mode 0777) is writable by its group or by others"},
        {"InstallData a soft link", false,
         [](Root& r) {
             // The whole copy can still be reached through the link, so nothing but the link
             // itself is wrong.
             fs::rename(r.temp.Sub("root/InstallData"), r.temp.Sub("moved"));
             fs::create_directory_symlink(r.temp.Sub("moved"), r.temp.Sub("root/InstallData"));
         },
         CopyFault::Folders, "/root/InstallData is a soft link"},
        {"the root writable by its group", false, [](Root& r) { chmod(r.temp.Sub("root").c_str(), 02775); },
         CopyFault::Folders, "/root (owner %u, mode 2775) is writable by its group or by others"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        // Skips the row before a Root is built; without root's rights its chown would fail and the
        // copy would stay whole.
        if (row.needsRoot && geteuid() != 0)
            continue;
        Root root;
        // An ASSERT that fails inside a change leaves just that lambda, so the checks below still
        // run for the row.
        row.change(root);
        Trust::CopyRefusal refusal;
        EXPECT_EQ(
            -1, Trust::OpenEngineCopy(Trust::SystemFileCalls(), root.temp.Sub("root/"), geteuid(), refusal));
        std::string said = row.said;
        // A row holds the mark at most once, so one replacement is enough; 6 is the length of
        // "<copy>". The folder goes in without its closing slash, since the expected texts add
        // their own.
        const std::string::size_type copy = said.find("<copy>");
        if (copy != std::string::npos)
            said.replace(copy, 6, root.copy.substr(0, root.copy.size() - 1));
        char expected[512];
        // The text serves as a format: %u becomes the user running the test, and rows without it
        // ignore the extra argument.
        std::snprintf(expected, sizeof expected, said.c_str(), static_cast<unsigned>(geteuid()));
        // Looks for a part of the reason, because rows starting with "/root" leave out the
        // temporary folder before it.
        EXPECT_NE(std::string::npos, refusal.why.find(expected)) << refusal.why;
        EXPECT_EQ(static_cast<int>(row.fault), static_cast<int>(refusal.fault)) << refusal.why;
    }
}

/// A program of this machine passes, whatever its owner's execute bits say of others; one
/// without the ELF mark, of another machine or cut short does not.
TEST(EngineCopy, AProgramToRunIsAWholeProgramOfThisMachine)
{
    testsupport::TempFolder temp;
    const std::string program = testsupport::ReadFile(SystemProgram);
    std::string otherMachine = program;
    // Keeps the ELF mark at the start of the file, so the machine field is what differs.
    otherMachine[18] = static_cast<char>(otherMachine[18] ^ 0x7F);
    // The program of mode 0700 belongs to the user asking, so the owner's execute bit is enough.
    // The cut one keeps 200 bytes, more than an ELF header takes, so it passes for an ELF file of
    // this machine and fails on what lies beyond.
    const struct
    {
        const char* name;
        std::string content;
        unsigned mode;
        const char* said; // "" when it may run
    } cases[] = {
        {"a program", program, 0700, ""},
        {"a script", "#!/bin/sh\n", 0755, " is not a program of this system: it is no ELF file"},
        {"empty", "", 0755, " is not a program of this system: it is no ELF file"},
        {"another machine's", otherMachine, 0755,
         "it is an ELF file for another kind of machine than this one"},
        {"cut short", program.substr(0, 200), 0755, " is cut short or damaged: "},
        {"without an execute bit", program, 0644, " is not a program that can be run"},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.name);
        const std::string path = temp.WriteFile("program", row.content);
        // The rows write to the same path, so the mode is set each time rather than left over from
        // the row before.
        chmod(path.c_str(), row.mode);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string why = Trust::WhyNotProgramToRun(Trust::SystemFileCalls(), fd, geteuid(), path);
        close(fd);
        // An empty text is found in any string, so the search below proves nothing for a program
        // that may run; the reason itself must be empty. In the other rows it must begin with the
        // path handed in.
        if (*row.said == '\0')
            EXPECT_EQ("", why);
        else
            EXPECT_EQ(0u, why.find(path)) << why;
        EXPECT_NE(std::string::npos, why.find(row.said)) << why;
    }
}
} // namespace
} // namespace velmora_test_engine_copy
