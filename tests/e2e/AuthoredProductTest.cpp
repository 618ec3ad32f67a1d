// Hello (samples/hello), the product docs/authoring.md makes step by step: its media,
// assembled by velmora_add_media(), installed, repaired and uninstalled through the real
// engine as the guide's last step tells an author to try them.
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
std::vector<std::string> ProductValues(EndToEndCase& c)
{
    std::vector<std::string> values;
    for (const std::string& value : testsupport::RegistryValues(c.Folder()))
        if (value.find("hello.installiverse") != std::string::npos)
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
} // namespace
