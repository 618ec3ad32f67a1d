// The install delta of a large product must cost little more than the plain set
// arithmetic on its DU revisions. Two processed states of one install entry holding
// 10,000 DU revisions, 100 of which differ (50 dropped, 50 raised to a new revision),
// are compared with CalculateDelta; in the same iteration the baseline builds a
// std::set<RevisionedID> of each state's revisions and takes both differences.
//
// "DeltaVsSetDifference" reports the time of each per iteration and "ratio", the
// delta's time over the baseline's (target at most 6).
#include "bench/support/Timing.h"
#include "model/DUMapIndex.h"
#include "model/IProcessedInstallState.h"
#include "velmora/states/InstallCalculator.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr int DUCount = 10000;
constexpr int Changed = 100;
const std::wstring EntryId = L"suite.product-4.0-core-nu";

/// One enabled install entry with its revisions and a few instances, answering as a
/// processed state does: a new collection for each query.
class OneEntryState final : public IProcessedInstallState
{
  public:
    explicit OneEntryState(std::vector<RevisionedID> dus)
        : m_entry(EntryId, L"suite", L"", ResolvedID(EntryId), InstallEntryType::Product),
          m_dus(std::move(dus)), m_revisions(m_dus.begin(), m_dus.end()),
          m_index(boost::make_shared<InstallModel::DUMapIndex>())
    {
        for (int i = 0; i < 20; ++i)
            m_instances.push_back(L"Instance." + std::to_wstring(i));
    }

    boost::shared_ptr<std::vector<InstallEntry>> GetEnabledInstallEntries() const override
    {
        return boost::make_shared<std::vector<InstallEntry>>(1, m_entry);
    }
    boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const override
    {
        return boost::make_shared<std::vector<InstallEntry>>();
    }
    boost::shared_ptr<std::vector<std::wstring>> GetInstances(const std::wstring&) const override
    {
        return boost::make_shared<std::vector<std::wstring>>(m_instances);
    }
    boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> GetInstallEntryDUHaveInfos(
        const ResolvedID&) const override
    {
        return boost::make_shared<const std::vector<InstallEntryDUHaveInfo>>();
    }
    boost::shared_ptr<std::vector<RevisionedID>> GetDUsForInstallEntry(const std::wstring&) const override
    {
        return boost::make_shared<std::vector<RevisionedID>>(m_dus);
    }
    std::wstring GetDUFolder(const RevisionedID&) const override
    {
        return std::wstring();
    }
    boost::shared_ptr<std::set<RevisionedID>> GetRevisionedDUIds() const override
    {
        return boost::make_shared<std::set<RevisionedID>>(m_revisions);
    }
    boost::shared_ptr<InstallModel::IDUIndex> GetDUIndex() const override
    {
        return m_index;
    }

    const std::vector<RevisionedID>& DUs() const
    {
        return m_dus;
    }

  private:
    InstallEntry m_entry;
    std::vector<RevisionedID> m_dus;
    std::set<RevisionedID> m_revisions;
    std::vector<std::wstring> m_instances;
    boost::shared_ptr<InstallModel::IDUIndex> m_index;
};

RevisionedID DU(int number, int revision)
{
    return RevisionedID(L"suite.component." + std::to_wstring(number) + L"-4.0-core-nu," +
                        std::to_wstring(revision));
}

/// The entry's DUs in a scrambled order, as a manifest query may give them.
std::vector<RevisionedID> DUs(bool target)
{
    std::vector<RevisionedID> dus;
    for (int i = 0; i < DUCount; ++i)
    {
        const int number = (i * 7919) % DUCount;
        const bool changed = number % (DUCount / Changed) == 0;
        if (changed && number % 2 == 0)
            dus.push_back(DU(target ? number + DUCount : number, 1)); // dropped, another added
        else
            dus.push_back(DU(number, changed && target ? 2 : 1)); // raised
    }
    return dus;
}

void BM_DeltaVsSetDifference(benchmark::State& state)
{
    const auto current = boost::make_shared<OneEntryState>(DUs(false));
    const auto target = boost::make_shared<OneEntryState>(DUs(true));
    const auto repair = boost::make_shared<std::set<RevisionedID>>();
    if (CalculateDelta(current, target, repair, false)->GetDUsToInstall()->size() != Changed)
        state.SkipWithError("the states do not differ in the expected DUs");

    benchsupport::PairedTimes times;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const boost::shared_ptr<IInstallDelta> delta = CalculateDelta(current, target, repair, false);
        benchmark::DoNotOptimize(delta);
        const auto afterDelta = std::chrono::steady_clock::now();
        const std::set<RevisionedID> currentSet(current->DUs().begin(), current->DUs().end());
        const std::set<RevisionedID> targetSet(target->DUs().begin(), target->DUs().end());
        std::vector<RevisionedID> added;
        std::vector<RevisionedID> removed;
        std::set_difference(targetSet.begin(), targetSet.end(), currentSet.begin(), currentSet.end(),
                            std::back_inserter(added));
        std::set_difference(currentSet.begin(), currentSet.end(), targetSet.begin(), targetSet.end(),
                            std::back_inserter(removed));
        benchmark::DoNotOptimize(added);
        benchmark::DoNotOptimize(removed);
        const auto end = std::chrono::steady_clock::now();
        times.Add(state, benchsupport::Seconds(afterDelta - start), benchsupport::Seconds(end - afterDelta));
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["delta_us"] = times.Ours() * 1e6 / iterations;
    state.counters["set_difference_us"] = times.Baseline() * 1e6 / iterations;
    state.counters["ratio"] = times.Ratio();
}
} // namespace

BENCHMARK(BM_DeltaVsSetDifference)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
