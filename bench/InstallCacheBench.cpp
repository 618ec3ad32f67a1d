// Caching the DUs of an install: InstallCache::CacheDUs of a generated media of 50 DUs
// (about 5,000 small files and a few files of several MB) into an empty cache, against
// `cp -a` of the same DU folders. CacheDUs copies every DU into the scratch folder, flushes
// each of their files and folders (together), renames each into the cache and flushes the
// folders the renames changed, so a system crash can never leave a cached revision whose
// files did not reach the disk; cp -a flushes nothing. Each side is timed from a flushed
// file system, and the baseline is cp -a followed by the same flushes of its copies
// (FlushFolderTree): each side then pays for making its own copies durable. Both run in
// every iteration, taking turns going first; "ratio" is the median of the iterations'
// ratios (ours over cp's), at most 1.5.
#include "SmokeRun.h"
#include "bench/support/Commands.h"
#include "bench/support/Timing.h"
#include "setuplib/EntrySteps.h"
#include "setuplib/IProgressMonitor.h"
#include "setuplib/SilentProgressMonitor.h"
#include "setuplib/StringConversion.h"
#include "support/model/FakeInstallState.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/TempFolder.h"
#include "velmora/transaction/InstallCache.h"

#include <Poco/File.h>
#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const int DUCount = benchsupport::Sized(50, 3);
const int SmallFilesPerDU = benchsupport::Sized(100, 5);
/// Every n-th DU also holds a bundle of several MB.
const int LargeEvery = benchsupport::Sized(10, 3);
const int LargeBytes = benchsupport::Sized(6, 1) * 1024 * 1024;

struct Media
{
    testsupport::GeneratedMedia media;
    boost::shared_ptr<testsupport::FakeInstallState> state;
};

Media WriteMedia(const testsupport::TempFolder& temp)
{
    testsupport::MediaPlan plan;
    plan.dus = DUCount;
    plan.bitnessEvery = 0;
    Media result;
    result.media = testsupport::WriteSampleMedia(temp.Sub("media"), plan);
    result.state = boost::make_shared<testsupport::FakeInstallState>();
    std::vector<std::wstring> ids;
    int index = 0;
    for (const testsupport::GeneratedDU& du : result.media.dus)
    {
        Poco::File(du.folder + "/files").createDirectories();
        for (int file = 0; file < SmallFilesPerDU; ++file)
            std::ofstream(du.folder + "/files/file" + std::to_string(file) + ".xml")
                << "<entry du=\"" << du.resolvedId << "\" file=\"" << file
                << "\">small payload of an install file</entry>\n";
        if (index++ % LargeEvery == 0)
        {
            std::ofstream bundle(du.folder + "/content.msi", std::ios::binary);
            const std::string block(64 * 1024, 'b');
            for (int written = 0; written < LargeBytes; written += static_cast<int>(block.size()))
                bundle << block;
        }
        const std::wstring id = ToWideString(du.resolvedId + "," + du.revision);
        ids.push_back(id);
        result.state->SetDUFolder(id, ToWideString(du.folder + "/"));
    }
    result.state->AddProduct(ToWideString(result.media.productResolvedId), ids);
    return result;
}

void RemoveIfThere(const std::string& path)
{
    Poco::File file(path);
    if (file.exists())
        file.remove(true);
}

/// The baseline, from a flushed file system: cp -a of the DU folders, then the flushes our
/// side makes, of each file and folder of the copies.
double TimeCpAThenFlush(const testsupport::TempFolder& temp, const Media& media)
{
    RemoveIfThere(temp.Sub("theirs"));
    Poco::File(temp.Sub("theirs")).createDirectories();
    benchsupport::FlushFileSystem(temp.Path());
    std::vector<std::string> args{"-a"};
    for (const testsupport::GeneratedDU& du : media.media.dus)
        args.push_back(du.folder);
    args.push_back(temp.Sub("theirs"));
    return benchsupport::Time([&] {
        benchsupport::RunCommand("cp", args);
        FlushFolderTree(temp.WSub("theirs"));
    });
}

/// Our side, from a flushed file system: every DU cached into an empty cache.
double TimeCacheDUs(const testsupport::TempFolder& temp, const Media& media)
{
    RemoveIfThere(temp.Sub("root"));
    const auto cache = InstallCache::Create();
    if (!cache->InitializeCachePath(temp.WSub("root/")))
        throw std::runtime_error("InitializeCachePath failed");
    const boost::shared_ptr<IProgressMonitor> monitor = boost::make_shared<SilentProgressMonitor>();
    benchsupport::FlushFileSystem(temp.Path());
    return benchsupport::Time([&] {
        if (!cache->CacheDUs(media.state, monitor, nullptr))
            throw std::runtime_error("CacheDUs failed");
    });
}

void BM_CacheDUsIntoAnEmptyCache(benchmark::State& state)
{
    const testsupport::TempFolder temp;
    const Media media = WriteMedia(temp);
    const benchsupport::PairedTimes times = benchsupport::RunPaired(
        state, [&] { return TimeCacheDUs(temp, media); }, [&] { return TimeCpAThenFlush(temp, media); });
    times.ReportMeans(state, "ours_ms", "cp_a_sync_ms", 1e3);
    state.counters["ratio"] = times.MedianRatio();
}
BENCHMARK(BM_CacheDUsIntoAnEmptyCache)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(5, 1));

} // namespace

BENCHMARK_MAIN();
