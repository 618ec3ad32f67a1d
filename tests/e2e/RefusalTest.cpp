// Runs the engine refuses: a command line, a property file, an install root or media it
// cannot use. Each ends with its code and says why (in the log's first Error line, and on
// standard error, where everything goes while no log file can be written), and changes
// nothing: the case folder, the registry store and the temporary folder stay as they were.
#include "support/platform/EndToEndCase.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::string> Strings;
using testsupport::EndToEndCase;
using testsupport::EngineRun;

/// The first Error line of the run: the log's, or, when the run wrote no log, the first
/// line of its standard error.
std::string FirstErrorLine(const EngineRun& run)
{
    std::istringstream in(run.log.empty() ? run.err : run.log);
    for (std::string line; std::getline(in, line);)
    {
        if (run.log.empty())
            return line;
        if (line.find(" E [") != std::string::npos)
            return line;
    }
    return "";
}

/// Puts an engine folder of its own (the shared engine's files) in place of the media
/// copy's link to the whole engine folder, so that a run that writes into "velmora/" writes
/// into the case folder; without "plat64" the engine cannot run 64-bit DUs.
void LinkEngineEntries(const std::string& sharedEngine, const std::string& folder, bool with64Bit)
{
    fs::remove(folder);
    testsupport::LayOutEngineFolder(sharedEngine, folder, with64Bit);
}

/// A copy of the media whose engine folder lies in the case folder.
std::string CopyMediaWithOwnEngineFolder(EndToEndCase& c, bool with64Bit = true)
{
    const std::string shared = c.Media() + "velmora";
    const std::string media = c.CopyMedia();
    LinkEngineEntries(shared, media + "velmora", with64Bit);
    return media;
}

/// Replaces a file of a media copy (a new file: the copy's files may be links).
void Rewrite(const std::string& path, const std::string& content)
{
    fs::remove(path);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

/// Takes the check out of the copy's install folder dialog: the sample's dialog refuses
/// such a folder first, and the engine's own check behind it is what these rows are about.
void RemoveFolderCheck(const std::string& media)
{
    const std::string seed = media + "dunit/" + testsupport::sample::ProductId + "/product.seed.xml";
    std::string text = testsupport::ReadFile(seed);
    const std::size_t begin = text.find("    <validation>");
    const std::size_t end = text.find("</validation>\n", begin);
    ASSERT_NE(std::string::npos, end) << seed;
    text.erase(begin, end + std::string("</validation>\n").size() - begin);
    Rewrite(seed, text);
}

/// A media copy with its own engine folder and no check in its install folder dialog.
std::string CopyMediaWithoutFolderCheck(EndToEndCase& c)
{
    const std::string media = CopyMediaWithOwnEngineFolder(c);
    RemoveFolderCheck(media);
    return media;
}

struct Refusal
{
    const char* name;
    /// Makes what the run needs in the case (media copies, files) and answers its
    /// arguments, "-l" included when the run may write a log.
    std::function<Strings(EndToEndCase&)> prepare;
    int exitCode;
    /// Whether the run writes its log: a refusal before the log file opens shows only on
    /// standard error.
    bool writesLog;
    const char* firstError; ///< a fragment of the first Error line
    const char* onStandardError;
};

const std::string ByteOrderMark = "\xEF\xBB\xBF";

/// Makes a Unix socket at the path, bound by a socket this process closes at once (the
/// entry stays); answers the path. Bound from inside its folder: a socket's path is short.
std::string MakeSocket(const std::string& path)
{
    const fs::path file(path);
    const fs::path before = fs::current_path();
    fs::current_path(file.parent_path());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string name = file.filename().string();
    name.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(0, bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address)) << path;
    close(fd);
    fs::current_path(before);
    return path;
}

TEST(EndToEndRefusal, EveryRefusalSaysWhyEndsWithItsCodeAndChangesNothing)
{
    testsupport::Watchdog watchdog(280);
    const auto withLog = [](EndToEndCase& c, Strings arguments) {
        arguments.insert(arguments.begin(), {"-l", c.NewLogFolder()});
        return arguments;
    };
    const std::string longName(300, 'a');
    std::string longRoot;
    for (int i = 0; i < 20; ++i)
        longRoot += "/" + std::string(250, 'b');

    const Refusal rows[] = {
        // Command lines refused before any log file can be written.
        {"unknown option without a log",
         [](EndToEndCase&) {
             return Strings{"-q", "-bogus"};
         },
         2, false, "Invalid command-line argument", "MessageDialog message: bogus"},
        {"option names are matched exactly",
         [](EndToEndCase&) {
             return Strings{"-q", "-Engine", "x"};
         },
         2, false, "Invalid command-line argument", "MessageDialog message: Engine"},
        {"an engine property without a log",
         [](EndToEndCase&) {
             return Strings{"-q", "$user.name=x"};
         },
         2, false, "Property \"$user.name\" cannot be set from the command line", "Usage:"},
        {"unknown option with a log folder not made yet",
         [](EndToEndCase& c) {
             return Strings{"-l", c.Folder().Sub("logs/new/deeper"), "-q", "-bogus"};
         },
         2, true, "Invalid command-line argument", "MessageDialog message: bogus"},
        {"log folder a regular file",
         [](EndToEndCase& c) {
             return Strings{"-l", c.Folder().WriteFile("a-file", "x"), "-q", "InstallDir=" + c.Root()};
         },
         2, false, "The log folder of option -l is not a folder: ", "a-file"},
        {"log folder a named pipe",
         [](EndToEndCase& c) {
             const std::string fifo = c.Folder().Sub("a-fifo");
             mkfifo(fifo.c_str(), 0600);
             return Strings{"-l", fifo, "-q", "InstallDir=" + c.Root()};
         },
         2, false, "The log folder of option -l is not a folder: ", "a-fifo"},
        {"argument not UTF-8",
         [&](EndToEndCase& c) {
             return withLog(c, {"-q", "InstallDir=" + c.Folder().Sub("\xFF\xFE-root/")});
         },
         2, false, "of the engine's command line (InstallDir=********) is not UTF-8 text.",
         "is not UTF-8 text."},
        // Property files.
        {"response file line not UTF-8",
         [&](EndToEndCase& c) {
             return withLog(c, {"-r", c.Folder().WriteFile("answers.txt", "InstallDir=/opt/\xFF\xFE/\n")});
         },
         3, true, "Line 1 of \"", "answers.txt\" is not UTF-8 text; the file cannot be used."},
        {"setup.ini line not UTF-8",
         [&](EndToEndCase& c) {
             const std::string setupIni = c.CopyMedia() + "setup.ini";
             Rewrite(setupIni, testsupport::ReadFile(setupIni) + "Extra=\xC0\xAF\n");
             return withLog(c, {"-q", "InstallDir=" + c.Root()});
         },
         3, true, "Line 2 of \"", "setup.ini\" is not UTF-8 text; the file cannot be used."},
        // A file that is no text, whatever its lines hold, is refused by its first line
        // that shows it, not read to its end: one a power cut left full of zeros (64 MiB,
        // 4 KiB, 256 MiB after an id), and a line longer than the reader takes.
        {"response file zeroed by a power cut",
         [&](EndToEndCase& c) {
             const std::string answers = c.Folder().WriteFile("answers.txt", "");
             fs::resize_file(answers, 64 * 1024 * 1024);
             return withLog(c, {"-r", answers});
         },
         3, true, "Line 1 of \"",
         "answers.txt\" holds a NUL byte, which no text holds; the file cannot be used."},
        {"response file of 4 KiB of zeros",
         [&](EndToEndCase& c) {
             return withLog(c, {"-r", c.Folder().WriteFile("answers.txt", std::string(4096, '\0'))});
         },
         3, true, "Line 1 of \"",
         "answers.txt\" holds a NUL byte, which no text holds; the file cannot be used."},
        {"response file zeroed after an id",
         [&](EndToEndCase& c) {
             const std::string answers = c.Folder().WriteFile("answers.txt", "InstallDocs=true\nInstallDir=");
             fs::resize_file(answers, 256 * 1024 * 1024);
             return withLog(c, {"-r", answers});
         },
         3, true, "Line 2 of \"",
         "answers.txt\" holds a NUL byte, which no text holds; the file cannot be used."},
        {"response file line longer than 1 MiB",
         [&](EndToEndCase& c) {
             return withLog(c,
                            {"-r", c.Folder().WriteFile("answers.txt", "### " + std::string(2 << 20, 'x'))});
         },
         3, true, "Line 1 of \"", "answers.txt\" is longer than 1048576 bytes; the file cannot be used."},
        // A file the user names that cannot be read, the disk failing none of it.
        {"response file a Unix socket",
         [&](EndToEndCase& c) {
             return withLog(c, {"-r", MakeSocket(c.Folder().Sub("answers.sock"))});
         },
         3, true, "Cannot read the property file \"", "answers.sock\": No such device or address"},
        // A silent run's dialog refuses an empty required field: the field is named.
        {"a silent response file's write without InstallDir",
         [&](EndToEndCase& c) {
             return withLog(c, {"-q", "-w", c.Folder().Sub("answers.txt")});
         },
         3, true, "Some entries are not valid. Correct them to go on.",
         "Required property without a value: InstallDir\nSome entries are not valid."},
        // A byte-order mark only the start of a file may hold: two files joined, a doubled
        // mark, one just before "=", and "setup.ini" with a doubled mark.
        {"response files joined",
         [&](EndToEndCase& c) {
             return withLog(
                 c, {"-r", c.Folder().WriteFile("answers.txt", ByteOrderMark + "InstallDocs=true\n" +
                                                                   ByteOrderMark + "InstallExtras=true\n")});
         },
         3, true, "Line 2 of \"",
         "answers.txt\" holds a byte-order mark (U+FEFF), which only the start of the file may hold; "
         "the file cannot be used."},
        {"response file with a doubled mark",
         [&](EndToEndCase& c) {
             return withLog(c, {"-r", c.Folder().WriteFile("answers.txt", ByteOrderMark + ByteOrderMark +
                                                                              "InstallExtras=true\n")});
         },
         3, true, "Line 1 of \"", "answers.txt\" holds a byte-order mark (U+FEFF)"},
        {"response file with a mark before =",
         [&](EndToEndCase& c) {
             return withLog(c,
                            {"-r", c.Folder().WriteFile("answers.txt", "InstallDir=/opt/x/\nInstallExtras" +
                                                                           ByteOrderMark + "=true\n")});
         },
         3, true, "Line 2 of \"", "answers.txt\" holds a byte-order mark (U+FEFF)"},
        {"setup.ini with a doubled mark",
         [&](EndToEndCase& c) {
             const std::string setupIni = c.CopyMedia() + "setup.ini";
             Rewrite(setupIni, ByteOrderMark + ByteOrderMark + testsupport::ReadFile(setupIni));
             return withLog(c, {"-q", "InstallDir=" + c.Root()});
         },
         3, true, "Line 1 of \"", "setup.ini\" holds a byte-order mark (U+FEFF)"},
        // Install roots.
        {"the media folder as install root",
         [&](EndToEndCase& c) {
             return withLog(c, {"-q", "InstallDir=" + CopyMediaWithoutFolderCheck(c)});
         },
         3, true, "Install root is the folder of the installation media",
         "Install root is the folder of the installation media"},
        {"the engine folder as install root",
         [&](EndToEndCase& c) {
             return withLog(c, {"-q", "InstallDir=" + CopyMediaWithoutFolderCheck(c) + "velmora/"});
         },
         3, true, "Install root would take the engine's copy over its own source", "velmora/"},
        {"a root inside the engine folder",
         [&](EndToEndCase& c) {
             return withLog(c, {"-q", "InstallDir=" + CopyMediaWithoutFolderCheck(c) + "velmora/sub/"});
         },
         3, true, "Install root would take the engine's copy over its own source", "velmora/sub/"},
        {"an empty install root",
         [&](EndToEndCase& c) {
             return withLog(c, {"-q", "InstallDir="});
         },
         3, true, "Install Dir cannot be properly expanded: ",
         "Product sequence #2 stopped at a dialog of this silent run"},
        {"an install root longer than the file system allows",
         [&](EndToEndCase& c) {
             RemoveFolderCheck(c.CopyMedia());
             return withLog(c, {"-q", "InstallDir=" + c.Folder().Path() + longRoot + "/"});
         },
         3, true, "Install root is longer than its file system allows",
         "Install root is longer than its file system allows"},
        {"an install root with a name longer than the file system allows",
         [&](EndToEndCase& c) {
             RemoveFolderCheck(c.CopyMedia());
             return withLog(c, {"-q", "InstallDir=" + c.Folder().Sub(longName) + "/"});
         },
         3, true, "Install root holds a folder name longer than its file system allows",
         "Install root holds a folder name longer"},
        // Media.
        {"DUs that require each other",
         [&](EndToEndCase& c) {
             EXPECT_TRUE(testsupport::MakeSampleDUsRequireEachOther(
                 c.CopyMedia() + "dunit/sample.common-1.0-core-nu/seed.xml"));
             return withLog(c, {"-q", "InstallDir=" + c.Root()});
         },
         // The cycle report first, then the refusal naming the DUs.
         3, true, "Cycles found in dependency graph.",
         "The media's DUs require each other in a cycle: sample.core-1.0-core-nu, sample.common-1.0-core-nu"},
        {"an engine without 64-bit DUs over an installed engine with them",
         [&](EndToEndCase& c) {
             const std::string shared = c.Media() + "velmora";
             CopyMediaWithOwnEngineFolder(c, false);
             LinkEngineEntries(shared, c.Root() + "InstallData/velmora", true);
             return withLog(c, {"-q", "InstallDir=" + c.Root()});
         },
         3, true, "Updating to a 32-bit only engine is not allowed from a 32- and 64-bit engine.",
         "Updating to a 32-bit only engine is not allowed"},
        // The properties a relaunching engine hands over: only a hand-over in this engine's
        // format or an older one, on a descriptor that is none of its standard streams.
        {"a relaunch hand-over on the engine's standard error",
         [&](EndToEndCase& c) {
             c.Engine().SetEnvironment("VELMORA_RELAUNCH_PROPERTIES", "2");
             return withLog(c, {"-q", "InstallDir=" + c.Root()});
         },
         3, true, "Cannot read the properties handed over by the relaunching engine on descriptor 2",
         "descriptor 2 is one of the engine's standard streams, not a hand-over"},
        {"a newer engine's relaunch hand-over",
         [&](EndToEndCase& c) {
             c.Engine().HandOver("velmora-relaunch-properties 2\n" + std::string("InstallDocs=true") + '\0');
             c.Engine().SetEnvironment("VELMORA_RELAUNCH_PROPERTIES", "3");
             return withLog(c, {"-q", "InstallDir=" + c.Root()});
         },
         3, true, "Cannot read the properties handed over by the relaunching engine on descriptor 3",
         "a hand-over in format 2; this engine reads formats 0 to 1 (the relaunching engine is a newer one)"},
    };
    for (const Refusal& row : rows)
    {
        SCOPED_TRACE(row.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        fs::create_directories(c.Folder().Sub("logs"));
        const Strings arguments = row.prepare(c);
        // Log folders and lock files are the run's to leave.
        const Strings before = testsupport::FileListing(c.Folder().Path(), {"logs", "locks"});
        const Strings registryBefore = testsupport::RegistryValues(c.Folder());

        const EngineRun run = c.Engine().Run(arguments);

        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(row.exitCode, run.exitCode) << c.Explain(run);
        EXPECT_EQ(row.writesLog, !run.log.empty()) << c.Explain(run);
        EXPECT_NE(std::string::npos, FirstErrorLine(run).find(row.firstError))
            << row.firstError << c.Explain(run);
        EXPECT_NE(std::string::npos, run.err.find(row.onStandardError))
            << row.onStandardError << c.Explain(run);
        EXPECT_EQ("", testsupport::ListingChanges(
                          before, testsupport::FileListing(c.Folder().Path(), {"logs", "locks"})))
            << c.Explain(run);
        EXPECT_EQ(registryBefore, testsupport::RegistryValues(c.Folder()));
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

/// A run from media whose engine cannot run 64-bit DUs, for a root whose engine copy can but
/// cannot be run (its engine deleted): it makes the checks an update makes before it puts
/// the copy back, so it puts back none, ends 3 saying why, and leaves the root as it was.
TEST(EndToEndRefusal, NoEngineCopyIsPutBackThatAnUpdateWouldRefuse)
{
    testsupport::Watchdog watchdog(280);
    EndToEndCase c(testsupport::SampleMediaFolder());
    ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
    const std::string copy = c.Root() + "InstallData/velmora/";
    ASSERT_TRUE(fs::is_directory(copy + "plat64"));
    fs::remove(copy + "Velmora");
    CopyMediaWithOwnEngineFolder(c, false);
    const Strings before = testsupport::FileListing(c.Root(), {"InstallData/logs"});
    // LastTransactionPath is written once the root's manifest is open, before the check.
    const auto withoutLastTransactionPath = [](Strings values) {
        values.erase(std::remove_if(values.begin(), values.end(),
                                    [](const std::string& value) {
                                        return value.find("|LastTransactionPath=") != std::string::npos;
                                    }),
                     values.end());
        return values;
    };
    const Strings registryBefore = testsupport::RegistryValues(c.Folder());

    const EngineRun run = c.Run({"-q", "-repair", testsupport::sample::ProductId, "InstallDir=" + c.Root()});

    ASSERT_TRUE(run.exited) << c.Explain(run);
    EXPECT_EQ(3, run.exitCode) << c.Explain(run);
    EXPECT_NE(std::string::npos,
              run.err.find("Updating to a 32-bit only engine is not allowed from a 32- and 64-bit engine."))
        << c.Explain(run);
    EXPECT_NE(std::string::npos, run.err.find("The engine copy of the install root " + c.Root() +
                                              " cannot be run (" + copy + "Velmora: "))
        << c.Explain(run);
    EXPECT_EQ(std::string::npos, run.err.find("putting the media's engine back")) << c.Explain(run);
    EXPECT_EQ("",
              testsupport::ListingChanges(before, testsupport::FileListing(c.Root(), {"InstallData/logs"})));
    EXPECT_EQ(withoutLastTransactionPath(registryBefore),
              withoutLastTransactionPath(testsupport::RegistryValues(c.Folder())));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}
} // namespace
