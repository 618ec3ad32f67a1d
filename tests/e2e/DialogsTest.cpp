// The sample's console dialogs as a user meets them, through the real engine with what
// the user types on standard input: a maintenance that starts from what is installed, the
// texts of each kind of run, the install folder's check, and "back" on a first page.
#include "support/platform/EndToEndCase.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/SqliteFile.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::string> Strings;
using testsupport::Count;
using testsupport::EndToEndCase;
using testsupport::EngineRun;

const char* const Docs = "docs/manual/manual.txt";
const char* const Extras = "share/themes/dark.theme";

/// Each text is in the output, in this order.
void ExpectInOrder(const std::string& out, const Strings& texts)
{
    EXPECT_EQ("", testsupport::TextsOutOfOrder(out, texts));
}

/// A maintenance from the media shows the features as they are installed, and takes
/// from the user's choice only what the user changed: added docs leave the installed
/// extras alone. The same holds for a silent run that names one feature.
TEST(EndToEndDialogs, AMaintenanceStartsFromWhatIsInstalledAndChangesOnlyWhatTheUserChanged)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const EngineRun install = testsupport::InstallSample(c, {"InstallExtras=true"});
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);
    ASSERT_TRUE(fs::is_regular_file(c.Root() + Extras)) << c.Explain(install);

    // Welcome (the media's engine), then the installed engine's Features and Ready.
    c.Engine().SetInput("next\nInstallDocs=true\nnext\nnext\n");
    const EngineRun add = c.Run({});
    ASSERT_EQ(0, add.exitCode) << c.Explain(add);
    ExpectInOrder(add.out, {"== Features ==\nChange the installed features\n",
                            "  installdocs = false\n  installextras = true\n",
                            "== Ready ==\nReady to change the installation\n",
                            "  Program: kept\n  Manual: added\n  Extras: kept\n"});
    EXPECT_TRUE(fs::is_regular_file(c.Root() + Docs)) << c.Explain(add);
    EXPECT_TRUE(fs::is_regular_file(c.Root() + Extras)) << c.Explain(add);

    const EngineRun remove = c.Run({"-q", "InstallExtras=false"});
    ASSERT_EQ(0, remove.exitCode) << c.Explain(remove);
    EXPECT_TRUE(fs::is_regular_file(c.Root() + Docs)) << c.Explain(remove);
    EXPECT_FALSE(fs::exists(c.Root() + Extras)) << c.Explain(remove);
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// A later run through the dialogs greets the user once it knows the installation, in the
/// language the installation was made in, which the page shows; the dialogs' own prompts
/// are in that language too.
TEST(EndToEndDialogs, ALaterRunGreetsInTheLanguageOfTheInstallationAndPromptsInIt)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const EngineRun install = testsupport::InstallSample(c, {"SetupUILanguage=de"});
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);

    // Welcome, Features and Ready, all shown by the installed engine.
    c.Engine().SetInput("next\nbogus\nnext\nnext\n");
    const EngineRun change = c.Run({});
    ASSERT_EQ(0, change.exitCode) << c.Explain(change);
    ExpectInOrder(change.out,
                  {"== Welcome ==\nWillkommen bei der Einrichtung des Velmora-Beispielprodukts\n",
                   "  setupuilanguage = de\nBefehle: Name=Wert, secret Name, next, back, cancel\n",
                   "== Features ==\nInstallierte Funktionen ändern\n",
                   "> Unbekannter Befehl. Befehle: Name=Wert, secret Name, next, back, cancel\n",
                   "== Ready ==\nBereit, die Installation zu ändern\n"});
    EXPECT_EQ(1u, Count(change.out, "== Welcome ==")) << change.out;
    EXPECT_EQ(std::string::npos, change.out.find("Commands:")) << change.out;
    EXPECT_EQ("", testsupport::ErrorAndWarnLines(change.log)) << c.Explain(change);
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// A first installation speaks the user's language (the system's locale, here LANG) where
/// the product has texts in it, from its first dialog on and in what it records; English
/// where the product has none in it, which the log warns of; the language a user gives
/// wins. The log says how the run chose.
TEST(EndToEndDialogs, AFirstInstallationSpeaksTheUsersLanguageWhereTheProductHasTextsInIt)
{
    testsupport::Watchdog watchdog(240);
    const struct
    {
        const char* lang;
        Strings arguments;
        const char* language;
        Strings shown;
        /// A fragment of a Warn line; none where the log holds none.
        const char* warned;
    } rows[] = {
        {"de_DE.UTF-8",
         {},
         "de",
         {"== Welcome ==\nWillkommen bei der Einrichtung des Velmora-Beispielprodukts\n",
          "  setupuilanguage = de\nBefehle: Name=Wert, secret Name, next, back, cancel\n",
          "== Features ==\nFunktionen\n", "== Ready ==\nBereit zur Installation\n"},
         nullptr},
        {"fr_FR.UTF-8",
         {},
         "en",
         {"== Welcome ==\nWelcome to the Velmora Sample Product set-up\n", "  setupuilanguage = en\n",
          "== Ready ==\nReady to install\n"},
         "W [0] Calculated installer lang code string is not in available setup langs list: de;en\n"},
        {"de_DE.UTF-8",
         {"SetupUILanguage=en"},
         "en",
         {"== Welcome ==\nWelcome to the Velmora Sample Product set-up\n", "  setupuilanguage = en\n",
          "== Ready ==\nReady to install\n"},
         nullptr},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.lang) + (row.arguments.empty() ? "" : " " + row.arguments.front()));
        EndToEndCase c(testsupport::SampleMediaFolder());
        c.Engine().UnsetEnvironment("LC_ALL");
        c.Engine().UnsetEnvironment("LC_MESSAGES");
        c.Engine().SetEnvironment("LANG", row.lang);
        // Welcome, Features, InstallFolder (given), Ready.
        c.Engine().SetInput("next\nnext\nnext\nnext\n");
        Strings arguments{"InstallDir=" + c.Root()};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const EngineRun install = c.Run(arguments);
        ASSERT_EQ(0, install.exitCode) << c.Explain(install);
        ExpectInOrder(install.out, row.shown);
        EXPECT_NE(std::string::npos, install.log.find("Calculated installer lang code string as: " +
                                                      std::string(row.lang).substr(0, 2) + "\n"))
            << c.Explain(install);
        if (row.warned == nullptr)
            EXPECT_EQ("", testsupport::ErrorAndWarnLines(install.log)) << c.Explain(install);
        else
            EXPECT_NE(std::string::npos, install.log.find(row.warned)) << c.Explain(install);
        testsupport::SqliteFile manifest(c.Root() + "InstallData/InstallManifest.sqlite");
        EXPECT_EQ(row.language, manifest.Value("SELECT value FROM du_properties WHERE duId = "
                                               "'setup.core.prime-4.0-core' AND name = 'setupuilanguage'"));
    }
}

/// A repair and an uninstall skip the features, and their summary says what they do to
/// each feature; no dialog shows a value the run does not act on.
TEST(EndToEndDialogs, EachRunsSummaryNamesWhatItDoesToEachFeature)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    const EngineRun install = testsupport::InstallSample(c, {"InstallDocs=true"});
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);

    const struct
    {
        const char* name;
        Strings arguments;
        Strings shown;
    } rows[] = {
        {"a repair",
         {"-repair", testsupport::sample::ProductId},
         {"== Ready ==\nReady to repair\n",
          "  Program: repaired\n  Manual: repaired\n  Extras: not installed\n"}},
        {"an uninstall",
         {"-u", testsupport::sample::ProductId},
         {"== Ready ==\nReady to remove\n",
          "  Program: removed\n  Manual: removed\n  Extras: not installed\n"}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Welcome, then Ready.
        c.Engine().SetInput("next\nnext\n");
        const EngineRun run = c.RunLauncher(c.Root() + "setup", row.arguments);
        ASSERT_EQ(0, run.exitCode) << c.Explain(run);
        ExpectInOrder(run.out, row.shown);
        EXPECT_EQ(std::string::npos, run.out.find("== Features ==")) << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("installdocs")) << run.out;
    }
    EXPECT_FALSE(fs::exists(c.Root())) << "removed by the uninstall";
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// The first installation: the install folder's check refuses a folder the installation
/// cannot use with the reason, and on the console asks again; "back" on the first page
/// of product sequence #2 shows it again with a word why (the engine still logs its
/// Error line).
TEST(EndToEndDialogs, TheFirstPageSaysThereIsNoEarlierOneAndTheFolderCheckAsksAgain)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(testsupport::SampleMediaFolder());
    // A silent run has nobody to ask: a refused folder ends it as unusable input, with the
    // reason, before anything is made.
    const EngineRun refused = c.Run({"-q", "InstallDir=" + c.Media() + "velmora/inside/"});
    EXPECT_EQ(3, refused.exitCode) << c.Explain(refused);
    EXPECT_NE(std::string::npos,
              refused.err.find("This folder cannot take the installation: it is the folder of the "
                               "set-up media, or lies in the set-up's own folder"))
        << c.Explain(refused);
    EXPECT_FALSE(fs::exists(c.Media() + "velmora/inside")) << c.Explain(refused);

    // Welcome; Features: back, next; InstallFolder: a relative path, then the root; Ready.
    c.Engine().SetInput("next\nback\nnext\nInstallDir=relative/path\nnext\nInstallDir=" + c.Root() +
                        "\nnext\nnext\n");
    const EngineRun install = c.Run({});
    ASSERT_EQ(0, install.exitCode) << c.Explain(install);
    ExpectInOrder(
        install.out,
        {"== Features ==\nFeatures\n", "> \n== Features ==\nThere is no earlier page: this is the first page",
         "== InstallFolder ==",
         "Error: This folder cannot take the installation: it is no full path: enter one that begins "
         "with /.\n",
         "== Ready ==\nReady to install\n", "  Program: added\n  Manual: not installed\n"});
    EXPECT_EQ(2u, Count(install.out, "== Features ==")) << install.out;
    EXPECT_EQ(1u, Count(install.out, "== InstallFolder ==")) << install.out;
    EXPECT_NE(std::string::npos,
              install.log.find(" E [0] Empty execution stack encountered while stepping backwards.\n"))
        << c.Explain(install);
    EXPECT_TRUE(fs::is_regular_file(c.Root() + "bin/sample-hello")) << c.Explain(install);
    EXPECT_FALSE(fs::exists(c.Folder().Sub("relative"))) << c.Explain(install);

    EXPECT_EQ("", c.ChangesBesideTheCase());
}
} // namespace
