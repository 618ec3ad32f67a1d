/*
 * Runs the start-up check of the action agent against a library folder and looks at its answer,
 * the dialogs it raises and the log. CheckRun puts together the run context, and its Run hands
 * this context and the engine values to RunActionAgentPortCheck. The probe library is steered and
 * observed through environment variables: one sets the answer it gives, the other names the file
 * in which it records the properties it saw. They have to be set before Run, and scoped objects
 * hold them while the test needs them.
 */
#include "velmora/main/StartUpActionCheck.h"

#include "platform/InstallLog.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/SpecialProperties.h"
#include "setuplib/StringConversion.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedVariable.h"
#include "support/platform/TempFolder.h"
#include "support/properties/PropertyFixtures.h"
#include "support/properties/RecordingMessageDialogProvider.h"
#include "support/properties/StringResolvers.h"

#include <boost/make_shared.hpp>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora_test_start_up_action_check
{
namespace
{
typedef std::vector<std::string> Lines;

/// A run context as the driver has it when it runs the check: its special property bank
/// (a product's, whose short name the check's action must not see) and its resolvers.
struct CheckRun
{
    // provider must stay declared before installData, which is constructed with it; the tests read
    // the dialogs from this same object.
    explicit CheckRun(const std::wstring& engineFolder)
        : provider(boost::make_shared<testsupport::RecordingMessageDialogProvider>()),
          installData(boost::make_shared<InstallData>(engineFolder, L"/media/", provider)),
          engine(L"true", engineFolder, L"/logs/", L"false")
    {
        ProductSpecialProperties product;
        product.shortName = L"App";
        product.productDUId = L"app-1.0-core-nu";
        const boost::shared_ptr<SpecialPropertyBank> special = CreateProductSpecialPropertyBank(
            product, UIFolderSpecialProperties(), InstallModeSpecialProperties(), engine);
        installData->SetSpecialPropBank(
            CreateChainedPropertyBank(std::vector<boost::shared_ptr<IPropertyBank>>{special}));
        // Expected texts such as "#FatalError#" are the bare string ids between their marks, so no
        // test depends on a translation.
        installData->SetStringResolver(boost::make_shared<testsupport::VerbatimResolver>());
        installData->SetProductModelPropertyResolver(
            boost::make_shared<propertyfixtures::FakePropertyResolver>());
    }

    bool Run()
    {
        return RunActionAgentPortCheck(installData, engine);
    }

    boost::shared_ptr<testsupport::RecordingMessageDialogProvider> provider;
    boost::shared_ptr<InstallData> installData;
    EngineSpecialProperties engine;
};

const std::wstring ProbeFolder = ToWideString(VELMORA_ACTIONCHECK_PROBE_DIR) + L"/";

TEST(RunActionAgentPortCheck, AMissingLibraryIsReportedAndNothingRuns)
{
    testsupport::TempFolder temp;
    // Set although this folder has no library to read it: if the probe's action did run, the file
    // would exist and the last check would fail.
    const testsupport::ScopedVariable record("VELMORA_ACTIONCHECK_RECORD", temp.Sub("record").c_str());
    CheckRun run(temp.WPath() + L"/");
    testsupport::LogCapture log;
    EXPECT_FALSE(run.Run());
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"CheckActionAgentProcPortsOpen library path: " +
                                                        temp.WPath() + L"/actioncheck.so"));
    ASSERT_EQ(1u, run.provider->dialogs.size());
    EXPECT_EQ(L"#ActionAgentProcPortNoLibraryTitle#", run.provider->dialogs[0].title);
    EXPECT_EQ(L"#ActionAgentProcPortNoLibrary#", run.provider->dialogs[0].message);
    EXPECT_FALSE(std::filesystem::exists(temp.Sub("record")));
}

TEST(RunActionAgentPortCheck, OnlySuccessPasses)
{
    for (const char* answer : {"0", "1", "2", "3"})
    {
        SCOPED_TRACE(answer);
        const testsupport::ScopedVariable variable("VELMORA_ACTIONCHECK_ANSWER", answer);
        CheckRun run(ProbeFolder);
        // 0 is the only one of the four answers that passes and raises no dialog; 1, 2 and 3 each
        // give false and one dialog with the same text.
        const bool passes = std::string(answer) == "0";
        EXPECT_EQ(passes, run.Run());
        ASSERT_EQ(passes ? 0u : 1u, run.provider->dialogs.size());
        if (!passes)
        {
            EXPECT_EQ(L"#FatalError#", run.provider->dialogs[0].title);
            EXPECT_EQ(L"#ActionAgentProcPortNotOpen#", run.provider->dialogs[0].message);
        }
    }
}

TEST(RunActionAgentPortCheck, TheActionSeesTheEngineFolderAndNoDUOrProduct)
{
    testsupport::TempFolder temp;
    const testsupport::ScopedVariable record("VELMORA_ACTIONCHECK_RECORD", temp.Sub("record").c_str());
    CheckRun run(ProbeFolder);
    EXPECT_TRUE(run.Run());
    const std::string folder = ToUtf8String(ProbeFolder);
    // The run's bank has the short name "App", yet the action reads an empty $product.shortname:
    // it gets the engine's values but not the product's. The engine folder also serves as the
    // actions folder.
    EXPECT_EQ((Lines{"$product.shortname=", "$du.id=", "$du.dir=", "$du.actionsdir=" + folder,
                     "$action.invocationdata.dir=", "$velmora$folder=" + folder, "objectModel=32"}),
              testsupport::ReadLines(temp.Sub("record")));
}

TEST(RunActionAgentPortCheck, TheEnginesOwnFolderPassesTheCheck)
{
    // Takes the folder of the built engine binary in place of the probe's. parent_path drops the
    // trailing separator, so it is added again.
    CheckRun run(std::filesystem::path(VELMORA_ENGINE_BINARY).parent_path().wstring() + L"/");
    testsupport::LogCapture log;
    EXPECT_TRUE(run.Run()) << log.Dump();
    EXPECT_TRUE(run.provider->dialogs.empty());
    EXPECT_TRUE(log.Contains(L"ActionCheck: native actions run; actions folder "));
}
} // namespace
} // namespace velmora_test_start_up_action_check
