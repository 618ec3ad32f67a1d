// Before product sequence #1 the driver merges the command-line properties into the
// run's main bank: each id is placed at its declaration through the property resolver,
// stored in a new bank, and the bank is dumped at Debug level with hidden values masked.
// Measure BuildFrameworkPropertyBank (first build) of 1,000 and of 10,000 command-line
// properties, every one declared by the product, against inserting the same id/value
// pairs into a std::map in the same iteration (the two take turns going first). The
// resolver and attribute provider are made once, as the driver makes them before this
// step, and have answered once already. "ratio" is the median of our time over the
// map's; "ns_per_property" compared between the two sizes shows how the merge scales
// (10 times the properties may cost at most 12 times the time).
#include "InstallModelImpl/PropertyDeclaration.h"
#include "SmokeRun.h"
#include "bench/support/Timing.h"
#include "model/DUMapIndex.h"
#include "model/Product.h"
#include "properties/BasicPropertyBank.h"
#include "properties/EmptyPropertyProvider.h"
#include "properties/InstallData.h"
#include "properties/PropertyAttributeProvider.h"
#include "properties/PropertyResolver.h"
#include "velmora/main/RunPropertyBanks.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct Fixture
{
    explicit Fixture(int count)
    {
        std::vector<boost::shared_ptr<InstallModel::IPropertyDeclaration>> declarations;
        commandLine = boost::make_shared<BasicPropertyBank>();
        for (int i = 0; i < count; ++i)
        {
            const std::wstring name = L"InstallSetting" + std::to_wstring(i);
            const std::wstring value = L"/opt/velmora/value/" + std::to_wstring(i);
            declarations.push_back(boost::make_shared<InstallModel::PropertyDeclaration>(
                boost::make_shared<std::wstring>(name), InstallModel::WStringPtr(),
                InstallModel::WStringPtr(), InstallModel::WStringPtr(), InstallModel::WStringPtr(),
                InstallModel::WStringPtr()));
            commandLine->setValue(name, value);
            pairs.emplace_back(name, value);
        }
        const auto product = boost::make_shared<InstallModel::Product>();
        product->setId(RevisionedID(L"suite-4.0-core-nu,1"));
        product->setPropertyDeclarationList(
            boost::make_shared<InstallModel::IProduct::PropertyDeclarationList>(declarations));
        product->setPropertyDeclarationRefList(
            boost::make_shared<InstallModel::IProduct::PropertyDeclarationRefList>());
        const auto index = boost::make_shared<InstallModel::DUMapIndex>();
        resolver = boost::make_shared<PropertyResolver>(product, index);
        attributes = CreatePropertyAttributeProvider(product, index, resolver);
        // The driver's resolver has answered before this step (the default properties).
        resolver->ResolveId(L"InstallSetting0", L"$$product");
    }

    boost::shared_ptr<InstallData> NewRun() const
    {
        const auto installData = boost::make_shared<InstallData>(L"/engine/", L"/media/", nullptr);
        installData->SetPropertyResolver(resolver);
        installData->SetPropertyAttributeProvider(attributes);
        return installData;
    }

    boost::shared_ptr<BasicPropertyBank> commandLine;
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    boost::shared_ptr<PropertyResolver> resolver;
    boost::shared_ptr<IPropertyAttributeProvider> attributes;
};

void BM_BuildFrameworkPropertyBankVsMap(benchmark::State& state)
{
    const int count =
        benchsupport::Sized(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)) / 100);
    const Fixture fixture(count);
    const boost::shared_ptr<IPropertyProvider> empty = EmptyPropertyProvider::GetInstance();
    const benchsupport::PairedTimes times = benchsupport::RunPaired(
        state,
        [&] {
            const boost::shared_ptr<InstallData> installData = fixture.NewRun();
            return benchsupport::Time([&] {
                BuildFrameworkPropertyBank(fixture.commandLine, empty, empty, installData, true, true);
            });
        },
        [&] {
            std::map<std::wstring, std::wstring> merged; // released untimed, as our side's bank is
            return benchsupport::Time([&] {
                for (const auto& pair : fixture.pairs)
                    merged[pair.first] = pair.second;
                benchmark::DoNotOptimize(merged);
            });
        });
    const double properties = static_cast<double>(state.iterations()) * count;
    state.counters["ns_per_property"] = times.Ours() * 1e9 / properties;
    state.counters["map_ns_per_property"] = times.Baseline() * 1e9 / properties;
    state.counters["ratio"] = times.MedianRatio();
}
} // namespace

BENCHMARK(BM_BuildFrameworkPropertyBankVsMap)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
