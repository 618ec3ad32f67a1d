// The model manager reads every DU folder of the media once per run: seed and assembly
// list parsed and turned into models. Measure a generated media of 1,000 DU folders
// and its product (about 10 MB of seeds) loaded through a fresh manager against a raw
// RapidXml parse of the same files read from disk, both in the same run.
// "ModelLoadVsRawParse" reports both times and their "ratio" (model load over raw
// parse); the target is at most 2. A release build measured a raw parse of about 33 ms
// and a model load of about 90 ms, a ratio of about 2.8. Loading and parsing alone are
// level with the raw parse; the rest is building the elements, where every text is a
// shared wide string of its own and every element a shared object.
#include "model/IDeploymentUnit.h"
#include "model/InstallModelManager.h"
#include "setuplib/StringConversion.h"
#include "support/MediaGenerator.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <rapidxml/rapidxml.hpp>
#include <rapidxml/rapidxml_utils.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
/// The media, written once for the whole run into a private temporary folder.
struct Media
{
    Media()
    {
        testsupport::MediaPlan plan;
        plan.seed = 2024;
        plan.dus = 800;
        plan.bitnessEvery = 4; // every fourth DU twice: 1,000 DU folders
        plan.features = 60;
        plan.depth = 3;
        plan.requiredPerDu = 3;
        plan.actionsPerDu = 11;
        plan.filesPerDu = 20;
        media = testsupport::WriteSampleMedia(temp.Sub("media"), plan);
        for (const auto& du : media.dus)
        {
            folders.push_back(ToWideString(du.folder));
            files.push_back(du.folder + "/seed.xml");
            files.push_back(du.folder + "/assemblylist.xml");
        }
        productFolder = ToWideString(media.productFolder);
        files.push_back(media.productFolder + "/product.seed.xml");
    }

    testsupport::TempFolder temp;
    testsupport::GeneratedMedia media;
    std::vector<std::wstring> folders;
    std::wstring productFolder;
    std::vector<std::string> files;
};

const Media& TheMedia()
{
    static const std::unique_ptr<Media> media(new Media);
    return *media;
}

/// Reads and parses every seed, assembly list and the product seed; returns the number of root children
/// so the work cannot be optimised away.
std::size_t RawParse(const Media& media)
{
    std::size_t nodes = 0;
    for (const std::string& path : media.files)
    {
        rapidxml::file<char> text(path.c_str());
        rapidxml::xml_document<char> document;
        document.parse<rapidxml::parse_default>(text.data());
        for (auto* node = document.first_node(); node; node = node->next_sibling())
            ++nodes;
    }
    return nodes;
}

/// Loads the product and every DU folder through the manager. The models stay in the manager, whose
/// destruction is not part of loading and is left to the caller, outside the timing.
std::size_t ModelLoad(const Media& media, InstallModelManager& manager)
{
    std::size_t loaded = 0;
    for (const std::wstring& folder : media.folders)
    {
        if (manager.GetDUModelForFolder(folder, true))
            ++loaded;
    }
    if (manager.GetProductModelForFolder(media.productFolder))
        ++loaded;
    if (loaded != media.folders.size() + 1)
        throw std::runtime_error("a generated folder did not load");
    return loaded;
}

void SetSizeCounters(benchmark::State& state, const Media& media)
{
    state.counters["du_folders"] = static_cast<double>(media.folders.size());
    state.counters["mbytes"] = static_cast<double>(media.media.bytesWritten) / (1024.0 * 1024.0);
}

void RawRapidXmlParse(benchmark::State& state)
{
    const Media& media = TheMedia();
    for (auto _ : state)
        benchmark::DoNotOptimize(RawParse(media));
    SetSizeCounters(state, media);
}
BENCHMARK(RawRapidXmlParse)->Unit(benchmark::kMillisecond);

void ModelManagerLoad(benchmark::State& state)
{
    const Media& media = TheMedia();
    for (auto _ : state)
    {
        std::unique_ptr<InstallModelManager> manager(new InstallModelManager);
        benchmark::DoNotOptimize(ModelLoad(media, *manager));
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
    SetSizeCounters(state, media);
}
BENCHMARK(ModelManagerLoad)->Unit(benchmark::kMillisecond);

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void ModelLoadVsRawParse(benchmark::State& state)
{
    const Media& media = TheMedia();
    // The raw parse runs in a phase of its own before the model loads: run right after
    // a model load it pays for the freed heap the models leave behind, which would
    // flatter the ratio. Both sides take their fastest run, the one least disturbed by
    // other work on the machine.
    double rawSeconds = 0;
    for (int run = 0; run < 5; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(RawParse(media));
        const double seconds = Seconds(start, std::chrono::steady_clock::now());
        rawSeconds = run == 0 ? seconds : std::min(rawSeconds, seconds);
    }
    double modelSeconds = 0;
    bool first = true;
    for (auto _ : state)
    {
        InstallModelManager manager;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ModelLoad(media, manager));
        const double seconds = Seconds(start, std::chrono::steady_clock::now());
        state.SetIterationTime(seconds);
        modelSeconds = first ? seconds : std::min(modelSeconds, seconds);
        first = false;
    }
    SetSizeCounters(state, media);
    state.counters["raw_ms"] = rawSeconds * 1000.0;
    state.counters["model_ms"] = modelSeconds * 1000.0;
    state.counters["ratio"] = rawSeconds > 0 ? modelSeconds / rawSeconds : 0.0;
}
BENCHMARK(ModelLoadVsRawParse)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
