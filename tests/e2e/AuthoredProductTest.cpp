// The products docs/authoring.md makes, as an author tries them through the real engine:
// Hello (samples/hello), which it makes step by step, and Tally (samples/tally), made from
// its recipes for an optional feature and a second language; each assembled by
// velmora_add_media().
#include "support/platform/EndToEndCase.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using testsupport::EndToEndCase;
using testsupport::EngineRun;

const char* const Product = "hello.product-1.0-core-nu";

/// Each run ends 0, with no Warn or Error line in its log and nothing on standard error.
void ExpectClean(const EndToEndCase& c, const EngineRun& run)
{
    EXPECT_TRUE(run.exited) << c.Explain(run);
    EXPECT_EQ(0, run.exitCode) << c.Explain(run);
    EXPECT_NE("", run.log) << c.Explain(run);
    EXPECT_EQ("", testsupport::ErrorAndWarnLines(run.log)) << c.Explain(run);
    EXPECT_EQ("", run.err) << c.Explain(run);
}

/// The registry values the product wrote (its install folder under its installiverse's
/// key).
std::vector<std::string> ProductValues(EndToEndCase& c,
                                       const std::string& installiverse = "hello.installiverse")
{
    std::vector<std::string> values;
    for (const std::string& value : testsupport::RegistryValues(c.Folder()))
        if (value.find(installiverse) != std::string::npos)
            values.push_back(value);
    return values;
}

TEST(EndToEndAuthoredProduct, InstallsRepairsAndUninstallsCleanlyAndLeavesNothing)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(VELMORA_HELLO_MEDIA_DIR);
    const std::string file = c.Root() + "hello.txt";
    const std::string content = testsupport::ReadFile(std::string(VELMORA_HELLO_MEDIA_DIR) +
                                                      "/dunit/hello.app-1.0-core-nu/payload/hello.txt");

    const EngineRun install = c.Run({"-q", "InstallDir=" + c.Root()});
    ExpectClean(c, install);
    EXPECT_EQ(content, testsupport::ReadFile(file)) << c.Explain(install);
    EXPECT_EQ(
        std::vector<std::string>{
            "HKEY_CURRENT_USER|software\\qyx tellarion\\suite jq 4.0\\installer\\hello.installiverse|Path=" +
            c.Root()},
        ProductValues(c));

    ASSERT_TRUE(fs::remove(file));
    const EngineRun repair = c.RunLauncher(c.Root() + "setup", {"-q", "-repair", Product});
    ExpectClean(c, repair);
    EXPECT_EQ(content, testsupport::ReadFile(file)) << c.Explain(repair);

    const EngineRun uninstall = c.RunLauncher(c.Root() + "setup", {"-q", "-u", Product});
    ExpectClean(c, uninstall);
    EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(uninstall);
    EXPECT_EQ(std::vector<std::string>{}, ProductValues(c));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}

/// Tally's plug-ins, off by default, are left out of a first installation in French (a
/// language whose engine texts the author gave), added in a maintenance through its
/// dialogs, which speak French, put back by a repair and removed with the rest by an
/// uninstallation; no run logs a Warn or Error line.
TEST(EndToEndAuthoredProduct, TallysOptionalFeatureAndSecondLanguageWorkAsTheGuideTells)
{
    testsupport::Watchdog watchdog(240);
    EndToEndCase c(VELMORA_TALLY_MEDIA_DIR);
    const std::string plugin = c.Root() + "plugins/sum.plugin";

    const EngineRun install = c.Run({"-q", "InstallDir=" + c.Root(), "SetupUILanguage=fr"});
    ExpectClean(c, install);
    EXPECT_TRUE(fs::is_regular_file(c.Root() + "tally.txt")) << c.Explain(install);
    EXPECT_FALSE(fs::exists(c.Root() + "plugins")) << c.Explain(install);

    // Features, then Ready, from the installed engine the media's relaunches.
    c.Engine().SetInput("InstallPlugins=true\nnext\nnext\n");
    const EngineRun add = c.Run({});
    ExpectClean(c, add);
    EXPECT_EQ("", testsupport::TextsOutOfOrder(
                      add.out,
                      {"== Features ==\nFonctions\n",
                       "  installplugins = false\nCommandes : nom=valeur, secret nom, next, back, cancel\n",
                       "InstallPlugins défini.\n", "== Ready ==\nPrêt\n",
                       "Ce que l'installation fait de chaque fonction :\n  Tally: conservée\n  Modules: "
                       "ajoutée\n"}));
    EXPECT_TRUE(fs::is_regular_file(plugin)) << c.Explain(add);
    EXPECT_TRUE(fs::is_regular_file(c.Root() + "plugins/count.plugin")) << c.Explain(add);

    ASSERT_TRUE(fs::remove(plugin));
    const EngineRun repair =
        c.RunLauncher(c.Root() + "setup", {"-q", "-repair", "tally.product-1.0-core-nu"});
    ExpectClean(c, repair);
    EXPECT_TRUE(fs::is_regular_file(plugin)) << c.Explain(repair);

    const EngineRun uninstall = c.RunLauncher(c.Root() + "setup", {"-q", "-u", "tally.product-1.0-core-nu"});
    ExpectClean(c, uninstall);
    EXPECT_FALSE(fs::exists(c.Root())) << c.Explain(uninstall);
    EXPECT_EQ(std::vector<std::string>{}, ProductValues(c, "tally.installiverse"));
    EXPECT_EQ("", c.ChangesBesideTheCase());
}
} // namespace
