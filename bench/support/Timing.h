// Timing helpers of the benchmarks: the seconds of a piece of work, medians, the fastest
// of several runs, and our side paired with its baseline in one loop.
#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <type_traits>
#include <utility>
#include <vector>

namespace benchsupport
{
/// What BENCHMARK_MAIN does, for a benchmark whose main does more: reads the benchmark
/// options, runs the benchmarks chosen; 1 when an option was not understood.
inline int RunBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

inline double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return Seconds(std::chrono::steady_clock::now() - start);
}

/// Runs work once; its seconds.
template <typename Work> double Time(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    std::forward<Work>(work)();
    return SecondsSince(start);
}

/// The middle value, or the mean of the middle two of an even count; 0 when empty.
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// The fastest of runs runs of work (at least one), the one least disturbed by other work
/// on the machine.
template <typename Work> double FastestOf(int runs, Work&& work)
{
    double fastest = Time(work);
    for (int run = 1; run < runs; ++run)
        fastest = std::min(fastest, Time(work));
    return fastest;
}

/// Runs work once per iteration of the benchmark, each run timed by hand and set as the
/// iteration's time; the fastest (0 without iterations).
template <typename Work> double FastestIteration(benchmark::State& state, Work&& work)
{
    double fastest = 0;
    bool first = true;
    for (auto _ : state)
    {
        const double seconds = Time(work);
        state.SetIterationTime(seconds);
        fastest = first ? seconds : std::min(fastest, seconds);
        first = false;
    }
    return fastest;
}

/// The seconds of our side and of its baseline, one pair per iteration of a benchmark
/// that times both in the same iteration, so that a machine busy with other work slows
/// both alike.
class PairedTimes
{
  public:
    /// Records one iteration's pair and sets the iteration's own time to ours.
    void Add(benchmark::State& state, double ours, double baseline)
    {
        m_ours.push_back(ours);
        m_baseline.push_back(baseline);
        state.SetIterationTime(ours);
    }

    /// Each side's total over the iterations.
    double Ours() const
    {
        return Sum(m_ours);
    }
    double Baseline() const
    {
        return Sum(m_baseline);
    }

    /// Our total over the baseline's; 0 when the baseline took no time.
    double Ratio() const
    {
        const double baseline = Baseline();
        return baseline > 0 ? Ours() / baseline : 0;
    }

    /// The median over the iterations of our time over the baseline's (an iteration whose
    /// baseline took no time counts 0), steadier than Ratio() when other work on the
    /// machine disturbs a few iterations.
    double MedianRatio() const
    {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < m_ours.size(); ++i)
            ratios.push_back(m_baseline[i] > 0 ? m_ours[i] / m_baseline[i] : 0);
        return Median(ratios);
    }
    double MedianOurs() const
    {
        return Median(m_ours);
    }
    double MedianBaseline() const
    {
        return Median(m_baseline);
    }

    /// Sets the counters oursName and baselineName to each side's mean per iteration, in
    /// seconds times scale (1e3 for milliseconds, 1e6 for microseconds).
    void ReportMeans(benchmark::State& state, const char* oursName, const char* baselineName,
                     double scale) const
    {
        state.counters[oursName] = benchmark::Counter(Ours() * scale, benchmark::Counter::kAvgIterations);
        state.counters[baselineName] =
            benchmark::Counter(Baseline() * scale, benchmark::Counter::kAvgIterations);
    }

  private:
    static double Sum(const std::vector<double>& values)
    {
        double sum = 0;
        for (const double value : values)
            sum += value;
        return sum;
    }

    std::vector<double> m_ours;
    std::vector<double> m_baseline;
};

namespace detail
{
/// A side's seconds: the side's own answer when it times itself (returns a double),
/// otherwise the side timed whole.
template <typename Side> double SideSeconds(Side& side)
{
    if constexpr (std::is_void_v<std::invoke_result_t<Side&>>)
        return Time(side);
    else
        return side();
}
} // namespace detail

/// Runs our side and the baseline once in every iteration, taking turns going first (ours
/// in the first iteration), so that neither always inherits the caches the other has
/// just filled. A side is a callable that is timed whole, or that returns its own seconds
/// when it does untimed work of its own. The iteration's own time is ours.
template <typename Ours, typename Baseline>
PairedTimes RunPaired(benchmark::State& state, Ours ours, Baseline baseline)
{
    PairedTimes times;
    bool oursFirst = true;
    for (auto _ : state)
    {
        double oursSeconds = 0;
        double baselineSeconds = 0;
        if (oursFirst)
        {
            oursSeconds = detail::SideSeconds(ours);
            baselineSeconds = detail::SideSeconds(baseline);
        }
        else
        {
            baselineSeconds = detail::SideSeconds(baseline);
            oursSeconds = detail::SideSeconds(ours);
        }
        times.Add(state, oursSeconds, baselineSeconds);
        oursFirst = !oursFirst;
    }
    return times;
}
} // namespace benchsupport
