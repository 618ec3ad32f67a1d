// A normal run logs no Error and no Warn line: a user who reads such a line in the log of
// a run that did what it was asked is told of a fault that is not there. Checked on a
// silent install of the sample and of generated media, written as a product author writes
// seeds.
#include "support/platform/EndToEndCase.h"
#include "support/platform/EngineRunner.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace
{
namespace fs = std::filesystem;
using testsupport::ErrorAndWarnLines;

TEST(EndToEndLog, ASilentInstallOfTheSampleOrOfGeneratedMediaLogsNoErrorOrWarning)
{
    testsupport::Watchdog watchdog(240);
    {
        SCOPED_TRACE("the sample");
        testsupport::EndToEndCase c(testsupport::SampleMediaFolder());
        const testsupport::EngineRun run =
            testsupport::InstallSample(c, {"InstallDocs=true", "InstallExtras=true"});
        ASSERT_EQ(0, run.exitCode) << c.Explain(run);
        EXPECT_EQ("", ErrorAndWarnLines(run.log)) << c.Explain(run);
        EXPECT_EQ("", run.err);
    }
    {
        SCOPED_TRACE("generated media");
        testsupport::TempFolder folder;
        testsupport::MediaPlan plan;
        plan.dus = 6;
        plan.features = 3;
        plan.bitnessEvery = 0;
        plan.actionsPerDu = 1;
        plan.payloadFilesPerDu = 2;
        plan.setupCore = true;
        plan.engine = true;
        plan.actionCheckLibrary = VELMORA_ACTION_CHECK_LIBRARY;
        plan.actionLibrary = VELMORA_TEST_ACTIONS_LIBRARY;
        plan.recordFile = folder.Sub("record.txt");
        const testsupport::GeneratedMedia media = testsupport::WriteSampleMedia(folder.Sub("media"), plan);
        const std::string root = folder.Sub("root") + "/";
        testsupport::EngineRunner engine(folder, VELMORA_ENGINE_BINARY);
        // Every feature, as the default selection leaves some out.
        const testsupport::EngineRun run =
            engine.Run({"-engine", media.engineFolder, "-bootstrapper", media.baseFolder, "-q", "-i",
                        media.productResolvedId, "InstallDir=" + root, "-l", folder.Sub("logs"),
                        "features=feature0000,feature0001,feature0002"});
        ASSERT_EQ(0, run.exitCode) << run.Describe() << run.err << run.log;
        EXPECT_EQ("", ErrorAndWarnLines(run.log)) << run.log;
        EXPECT_EQ("", run.err);
        // Every DU's actions ran: its payload is in the root.
        for (const testsupport::GeneratedDU& du : media.dus)
        {
            const std::string core = du.resolvedId.substr(0, du.resolvedId.find('-'));
            EXPECT_TRUE(fs::is_regular_file(root + core + "/file1.bin")) << core;
        }
    }
}
} // namespace
