// The record of an engine copy holds the checksum cksum(1) gives each of its files: the
// copy's update computes it for every file it copies, and a run from the media for every
// file of the copy it checks, the engine (tens of megabytes) among them. Measure
// ChecksumFile (its CRC eight bytes a step) on a file of 64 MiB against the system's
// `cksum` of the same file, process start included, both from the page cache; and the
// plain CRC of one table look-up a byte (UpdatePosixCrcByteWise) over the same bytes in
// memory against the tuned UpdatePosixCrc. Both pairs run in every iteration, taking turns
// going first; "ratio" is the median of the iterations' ratios (ours over the baseline's).
#include "SmokeRun.h"
#include "bench/support/Commands.h"
#include "bench/support/Timing.h"
#include "bench/support/Workspace.h"
#include "setuplib/FileChecksum.h"
#include "setuplib/StringConversion.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace
{
const std::size_t FileSize = static_cast<std::size_t>(benchsupport::Sized(64, 1)) << 20;

std::string RandomBytes(std::size_t size)
{
    std::mt19937_64 random(20261217);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8)
    {
        const std::uint64_t value = random();
        bytes.replace(i, 8, reinterpret_cast<const char*>(&value), 8);
    }
    return bytes;
}

void BM_ChecksumFileVsCksum(benchmark::State& state)
{
    const benchsupport::Workspace space;
    const std::string path = space.Path("engine");
    std::ofstream(path, std::ios::binary) << RandomBytes(FileSize);
    // Both read from the page cache.
    benchsupport::RunQuietCommand("cksum", {path});
    const benchsupport::PairedTimes times = benchsupport::RunPaired(
        state,
        [&] {
            return benchsupport::Time([&] {
                Trust::FileChecksum checksum;
                std::wstring reason;
                if (!ChecksumFile(ToWideString(path), checksum, reason))
                    throw std::runtime_error("ChecksumFile failed");
                benchmark::DoNotOptimize(checksum);
            });
        },
        [&] { return benchsupport::TimeCommand("cksum", {path}); });
    times.ReportMeans(state, "ours_ms", "cksum_ms", 1e3);
    state.counters["ratio"] = times.MedianRatio();
}
BENCHMARK(BM_ChecksumFileVsCksum)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(10, 1));

void BM_EightAtATimeVsByteWise(benchmark::State& state)
{
    const std::string bytes = RandomBytes(FileSize);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const benchsupport::PairedTimes times = benchsupport::RunPaired(
        state,
        [&] {
            return benchsupport::Time(
                [&] { benchmark::DoNotOptimize(Trust::UpdatePosixCrc(0, data, bytes.size())); });
        },
        [&] {
            return benchsupport::Time(
                [&] { benchmark::DoNotOptimize(Trust::UpdatePosixCrcByteWise(0, data, bytes.size())); });
        });
    times.ReportMeans(state, "eight_ms", "byte_ms", 1e3);
    state.counters["ratio"] = times.MedianRatio();
}
BENCHMARK(BM_EightAtATimeVsByteWise)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(10, 1));
} // namespace

BENCHMARK_MAIN();
