// What the suites of the driver's phases share: runs of the real engine on generated
// media, with an engine folder and the setup core, in one temporary folder. Header-only.
#pragma once

#include "support/platform/EngineRunner.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/TempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace driverfixture
{
/// The generated product and its installiverse.
inline const char* const ProductId = "gen.product-1.0-core-nu";
inline const wchar_t* const Installiverse = L"gen.installiverse";

/// The folder of the engine under test, where its plug-ins are built beside it.
inline std::string EngineBuildFolder()
{
    const std::string binary = VELMORA_ENGINE_BINARY;
    return binary.substr(0, binary.rfind('/'));
}

inline bool Contains(const std::string& text, const std::string& fragment)
{
    return text.find(fragment) != std::string::npos;
}

/// Generated media of two DUs and two features, with an engine folder, the setup core,
/// the start-up action check and the test action plug-ins (so that an installation gets
/// through, recording into "actions.txt"), written into "media/" on first use; an
/// engine runner in the same temporary folder. A suite changes the plan before the
/// media are first asked for.
class GeneratedMediaRun : public testing::Test
{
  protected:
    GeneratedMediaRun() : engine(folder)
    {
        plan.dus = 2;
        plan.features = 2;
        plan.setupCore = true;
        plan.engine = true;
        plan.actionCheckLibrary = EngineBuildFolder() + "/actioncheck.so";
        plan.actionLibrary = VELMORA_TEST_ACTIONS_LIBRARY;
        plan.recordFile = folder.Sub("actions.txt");
    }

    const testsupport::GeneratedMedia& Media()
    {
        if (media.baseFolder.empty())
            media = testsupport::WriteSampleMedia(folder.Sub(mediaFolder), plan);
        return media;
    }

    /// A log folder of its own for each run: runs in one folder append to one log.
    std::string NewLogFolder()
    {
        lastLogFolder = folder.Sub("logs/" + std::to_string(++runs));
        return lastLogFolder;
    }

    /// A run of the product from the media with the engine of engineFolder (the media's
    /// when empty): -engine, -bootstrapper, -l, then the extra arguments.
    testsupport::EngineRun RunFromMedia(const std::vector<std::string>& extra,
                                        const std::string& engineFolder = std::string())
    {
        std::vector<std::string> arguments{"-engine",
                                           engineFolder.empty() ? Media().engineFolder : engineFolder,
                                           "-bootstrapper",
                                           Media().baseFolder,
                                           "-l",
                                           NewLogFolder()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return engine.Run(arguments);
    }

    testsupport::TempFolder folder;
    testsupport::EngineRunner engine;
    testsupport::MediaPlan plan;
    /// The media's folder below the temporary folder.
    std::string mediaFolder = "media";
    testsupport::GeneratedMedia media;
    std::string lastLogFolder;
    int runs = 0;
};
} // namespace driverfixture
