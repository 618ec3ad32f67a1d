// What a user's machine holds around an installation: a root reached through a soft link
// (the whole folder moved to another disk), an "InstallData" linked away, an engine copy
// newer than the media at hand that a fault damaged, an engine copy that lost a folder.
// Each case through the real engine on the sample media, as a user sees it: the exit
// code, the folders, the registry store, standard error and the log.
#include "support/platform/EndToEndCase.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/SqliteFile.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora_test_links_and_versions
{
namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::string> Strings;
using testsupport::EndToEndCase;
using testsupport::EngineRun;

const char* const Product = testsupport::sample::ProductId;
const char* const Program = "bin/sample-hello";
const char* const ExtrasTheme = "share/themes/dark.theme";

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

/// Every entry below the folder but the runs' logs.
Strings Listing(const std::string& folder)
{
    return testsupport::FileListing(folder, {"InstallData/logs"});
}

/// The folder as the file system names it, with a trailing separator.
std::string RealFolder(const std::string& folder)
{
    return fs::canonical(folder).string() + "/";
}

/// A run of the media's launcher, or of the root's own reached through the soft link
/// ("<link>" in an argument stands for the link with its trailing separator).
struct LinkedRun
{
    bool fromRootThroughLink;
    Strings arguments;
};

/// How the case lays out the sample's root before the run.
enum class Layout
{
    /// Installed with "InstallDir" naming a soft link to an empty folder "real/".
    InstalledThroughLink,
    /// The same, with the registry's "Path" naming the link, as an earlier engine wrote it.
    RegistryNamesTheLink,
    /// Installed into "root/", then moved whole to "disk2/root/" with a soft link in its
    /// place (the registry still names "root/"): what the README tells a user who moves an
    /// installation to another disk.
    MovedAndLinked,
};

/// A folder reached through a soft link is one root: a run from the media finds it
/// through the registry whichever path the registry holds, a run of its own launcher
/// through the link is a run of that root, and the uninstallation removes it and its
/// "Path" (not the user's link). Never a root called stale, nor a "Path" deleted, while
/// the root holds the installation.
TEST(EndToEndLinkedRoot, AFolderReachedThroughASoftLinkIsOneRoot)
{
    testsupport::Watchdog watchdog(290);
    struct Case
    {
        const char* name;
        Layout layout;
        LinkedRun run;
        /// The run removes the installation.
        bool removes;
    };
    const Case cases[] = {
        {"installed through the link; a maintenance from the media",
         Layout::InstalledThroughLink,
         {false, {"-i", Product, "InstallExtras=true"}},
         false},
        {"installed through the link; an uninstallation from the media",
         Layout::InstalledThroughLink,
         {false, {"-u", Product}},
         true},
        {"the registry naming the link; a maintenance from the media",
         Layout::RegistryNamesTheLink,
         {false, {"-i", Product, "InstallExtras=true"}},
         false},
        {"the registry naming the link; an uninstallation from the media",
         Layout::RegistryNamesTheLink,
         {false, {"-u", Product}},
         true},
        {"the registry naming the link; a repair from the root's launcher through the link",
         Layout::RegistryNamesTheLink,
         {true, {"-repair", Product}},
         false},
        {"the registry naming the link; an uninstallation from the media given the link",
         Layout::RegistryNamesTheLink,
         {false, {"-u", Product, "InstallDir=<link>"}},
         true},
        {"moved to another disk and linked; a repair from its launcher through the link",
         Layout::MovedAndLinked,
         {true, {"-repair", Product}},
         false},
        {"moved to another disk and linked; an uninstallation from the media",
         Layout::MovedAndLinked,
         {false, {"-u", Product}},
         true},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        EndToEndCase c(testsupport::SampleMediaFolder());
        std::string link;
        std::string real;
        if (row.layout == Layout::MovedAndLinked)
        {
            ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
            link = c.Root();
            fs::create_directories(c.Folder().Sub("disk2"));
            fs::rename(c.Folder().Sub("root"), c.Folder().Sub("disk2/root"));
            fs::create_directory_symlink(c.Folder().Sub("disk2/root"), c.Folder().Sub("root"));
            real = RealFolder(c.Folder().Sub("disk2/root"));
            EXPECT_EQ(link, testsupport::RegisteredSampleRoot(c.Folder()));
        }
        else
        {
            fs::create_directories(c.Folder().Sub("real"));
            fs::create_directory_symlink(c.Folder().Sub("real"), c.Folder().Sub("link"));
            link = c.Folder().Sub("link") + "/";
            real = RealFolder(c.Folder().Sub("real"));
            const EngineRun install = c.Run({"-q", "InstallDir=" + link});
            ASSERT_EQ(0, install.exitCode) << c.Explain(install);
            // The root is the folder the link leads to: registered so, locked so.
            EXPECT_EQ(real, testsupport::RegisteredSampleRoot(c.Folder()));
            EXPECT_TRUE(fs::is_regular_file(real + Program));
            if (row.layout == Layout::RegistryNamesTheLink)
            {
                testsupport::SqliteFile store(c.Folder().Sub("registry/registry.sqlite"));
                ASSERT_TRUE(store.IsOpen()) << store.Error();
                store.Rows("UPDATE registry_values SET data = '" + link + "' WHERE folded_name = 'path'");
                ASSERT_EQ(link, testsupport::RegisteredSampleRoot(c.Folder()));
            }
        }

        Strings arguments{"-q"};
        for (const std::string& argument : row.run.arguments)
            arguments.push_back(argument == "InstallDir=<link>" ? "InstallDir=" + link : argument);
        const EngineRun run =
            row.run.fromRootThroughLink ? c.RunLauncher(link + "setup", arguments) : c.Run(arguments);
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(0, run.exitCode) << c.Explain(run);
        EXPECT_FALSE(Has(run.err, "stale")) << c.Explain(run);
        EXPECT_FALSE(Has(run.err, "Two install roots")) << c.Explain(run);
        if (row.removes)
        {
            EXPECT_FALSE(fs::exists(real)) << c.Explain(run);
            EXPECT_EQ("", testsupport::RegisteredSampleRoot(c.Folder()));
            // The user's link is the user's.
            EXPECT_TRUE(fs::is_symlink(fs::path(link).parent_path())) << c.Explain(run);
        }
        else
        {
            EXPECT_TRUE(fs::is_regular_file(real + Program)) << c.Explain(run);
            const bool extras = Has(run.commandLine, "InstallExtras=true");
            EXPECT_EQ(extras, fs::is_regular_file(real + ExtrasTheme)) << c.Explain(run);
            // Registered as the engine wrote it, or again as the root's own folder.
            const std::string registered = testsupport::RegisteredSampleRoot(c.Folder());
            EXPECT_TRUE(registered == real || registered == link) << registered;
        }
        EXPECT_EQ("", c.ChangesBesideTheCase());
    }
}

/// "InstallData" a soft link to a folder elsewhere (a user moving a big program's data to
/// another disk): every run, from the media or from the root's own launcher, refuses the
/// root before it changes anything and says how to mend it; the next run does not meet
/// a half-removed product. Mended as it says, the root serves again.
TEST(EndToEndLinkedInstallData, EveryRunRefusesInstallDataThatIsASoftLinkBeforeAnyChange)
{
    testsupport::Watchdog watchdog(280);
    EndToEndCase c(testsupport::SampleMediaFolder());
    ASSERT_EQ(0, testsupport::InstallSample(c, {"InstallDocs=true"}).exitCode);
    const std::string data = c.Root() + "InstallData";
    const std::string moved = c.Folder().Sub("disk2/InstallData");
    fs::create_directories(c.Folder().Sub("disk2"));
    fs::rename(data, moved);
    fs::create_directory_symlink(moved, data);
    const Strings before = Listing(c.Root());
    const Strings movedBefore = Listing(moved);
    const std::string registered = testsupport::RegisteredSampleRoot(c.Folder());

    const std::string engineSays =
        "The install root " + c.Root() + " cannot hold the engine's state: " + data +
        " is a soft link. Nothing was changed. Put the engine's own folder or file in "
        "the link's place, or choose another folder.";
    const std::string launcherSays = "setup: the installation in " + c.Root() + " is not run: " + data +
                                     " is a soft link. Put the folder the link leads to in its place (mv)";
    struct Case
    {
        const char* name;
        bool fromRoot;
        Strings arguments;
    };
    const Case cases[] = {
        {"an uninstallation from the root", true, {"-u", Product}},
        {"a repair from the root", true, {"-repair", Product}},
        {"a resume from the root", true, {"-resume", Product}},
        {"an uninstallation from the media", false, {"-u", Product}},
        {"a repair from the media", false, {"-repair", Product}},
        {"a maintenance from the media", false, {"InstallExtras=true"}},
        {"an uninstallation from the media given the root", false, {"-u", Product, "InstallDir=" + c.Root()}},
        {"an installation from the media given the root", false, {"InstallDir=" + c.Root()}},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        Strings arguments{"-q"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const EngineRun run = row.fromRoot ? c.RunLauncher(c.Root() + "setup", arguments) : c.Run(arguments);
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(3, run.exitCode) << c.Explain(run);
        EXPECT_TRUE(Has(run.err, row.fromRoot ? launcherSays : engineSays)) << c.Explain(run);
        EXPECT_EQ("", testsupport::ListingChanges(before, Listing(c.Root())));
        EXPECT_EQ("", testsupport::ListingChanges(movedBefore, Listing(moved)));
        EXPECT_EQ(registered, testsupport::RegisteredSampleRoot(c.Folder()));
    }

    // Mended as the launcher says: the folder back in the link's place.
    fs::remove(data);
    fs::rename(moved, data);
    const EngineRun uninstall = c.RunLauncher(c.Root() + "setup", {"-q", "-u", Product});
    EXPECT_EQ(0, uninstall.exitCode) << c.Explain(uninstall);
    EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(uninstall);
    EXPECT_EQ("", testsupport::RegisteredSampleRoot(c.Folder()));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// Copies the case's media into "newer/" with an engine folder of their own whose version
/// is one above the sample's; answers the copy's folder.
std::string NewerMedia(EndToEndCase& c)
{
    const std::string media = c.Folder().Sub("newer") + "/";
    fs::create_directories(media);
    for (const char* entry : {"setup", "setup.ini", "dunit", "langs"})
        fs::copy(c.Media() + entry, media + entry, fs::copy_options::recursive);
    testsupport::LayOutEngineFolder(c.Media() + "velmora", media + "velmora");
    const int version = std::stoi(testsupport::ReadFile(c.Media() + "velmora/velmora.version"));
    // A file of its own, not the shared engine folder's through a hard link.
    fs::remove(media + "velmora/velmora.version");
    std::ofstream(media + "velmora/velmora.version") << version + 1 << "\n";
    return media;
}

/// An engine copy newer than the media at hand, damaged (a library of it cut short): no
/// run of those media puts their older engine in its place, whatever it was asked to do;
/// each ends 3 asking for media at least as new, and changes nothing. Media that new put
/// their engine back and go on.
TEST(EndToEndNewerEngineCopy, AnOlderEngineNeverTakesThePlaceOfANewerCopy)
{
    testsupport::Watchdog watchdog(280);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const std::string newer = NewerMedia(c);
    const EngineRun install = c.RunLauncher(newer + "setup", {"-q", "InstallDir=" + c.Root()});
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);
    const std::string copy = c.Root() + "InstallData/velmora/";
    const std::string installed = testsupport::ReadFile(copy + "velmora.version");
    fs::resize_file(copy + "actioncheck.so", fs::file_size(copy + "actioncheck.so") / 2);
    const Strings before = Listing(c.Root());

    const int mediaVersion = std::stoi(testsupport::ReadFile(c.Media() + "velmora/velmora.version"));
    const int copyVersion = std::stoi(installed);
    const std::string refusal =
        "The engine copy of the install root " + c.Root() + " is version " + std::to_string(copyVersion) +
        ", newer than the engine of these media (version " + std::to_string(mediaVersion) +
        "): an older engine never takes its place. Run setup from installation media "
        "whose engine is version " +
        std::to_string(copyVersion) + " or newer.";
    const Strings runs[] = {
        {"-q", "-repair", Product},
        {"-q", "-repair", Product, "InstallDir=" + c.Root()},
        {"-q", "-u", Product},
        {"-q", "InstallDocs=true"},
    };
    for (const Strings& arguments : runs)
    {
        const EngineRun run = c.Run(arguments);
        ASSERT_TRUE(run.exited) << c.Explain(run);
        EXPECT_EQ(3, run.exitCode) << c.Explain(run);
        EXPECT_TRUE(Has(run.err, refusal)) << c.Explain(run);
        EXPECT_EQ("", testsupport::ListingChanges(before, Listing(c.Root()))) << c.Explain(run);
    }

    const EngineRun repair = c.RunLauncher(newer + "setup", {"-q", "-repair", Product});
    EXPECT_EQ(0, repair.exitCode) << c.Explain(repair);
    EXPECT_EQ(installed, testsupport::ReadFile(copy + "velmora.version"));
    EXPECT_EQ(fs::file_size(newer + "velmora/actioncheck.so"), fs::file_size(copy + "actioncheck.so"));
    EXPECT_EQ(0, c.RunLauncher(c.Root() + "setup", {"-q", "-repair", Product}).exitCode);
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// The engine copy's record covers its folders: a copy whose empty "plat64" was removed
/// (it would run as an engine that cannot run 64-bit DUs, for good) is not run by the
/// root's launcher, which names the folder, and a repair from the media puts it back.
TEST(EndToEndEngineCopyRecord, ACopyThatLostAFolderOfItsOwnIsPutBack)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    ASSERT_EQ(0, testsupport::InstallSample(c).exitCode);
    const std::string plat64 = c.Root() + "InstallData/velmora/plat64";
    ASSERT_TRUE(fs::is_directory(plat64));
    fs::remove(plat64);

    const EngineRun launcher = c.RunLauncher(c.Root() + "setup", {"-q", "-repair", Product});
    EXPECT_EQ(3, launcher.exitCode) << c.Explain(launcher);
    EXPECT_TRUE(Has(launcher.err, "setup: the engine copy of the installation in " + c.Root() +
                                      " cannot be run: " + plat64 + ": No such file or directory."))
        << launcher.err;
    EXPECT_FALSE(fs::exists(plat64));

    const EngineRun repair = c.Run({"-q", "-repair", Product});
    EXPECT_EQ(0, repair.exitCode) << c.Explain(repair);
    EXPECT_TRUE(Has(repair.err, "The engine copy of the install root " + c.Root() + " cannot be run (" +
                                    plat64 +
                                    ": No such file or directory); putting the media's engine back."))
        << c.Explain(repair);
    EXPECT_TRUE(fs::is_directory(plat64));
    const EngineRun again = c.RunLauncher(c.Root() + "setup", {"-q", "-repair", Product});
    EXPECT_EQ(0, again.exitCode) << c.Explain(again);
    EXPECT_TRUE(Has(again.log, "Engine 64-bit capable: true")) << c.Explain(again);
}
} // namespace
} // namespace velmora_test_links_and_versions
