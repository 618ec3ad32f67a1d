// A transaction's run records every element of its DU sequences twice, when it starts and
// when it finishes, each record a durable commit of the working manifest; everything else
// a run does must stay small beside those commits. Each benchmark runs a first install of a
// generated product (InstallTransactionRunner::Run, from registration to commit and
// pruning, with its log written as a run writes it) and, as the baseline in the same
// iteration, two raw durable SQLite commits per element on a connection to a file in the
// same folder with the manifest's journal settings (write-ahead log, synchronous FULL).
//
// - "WholeRun": 200 DUs, each with one action that does nothing ("Succeed") and one
//   property element. "ratio" is the run's time over the commits'; target at most 2.
//   "overhead_us" is what the run costs per element beyond its two commits.
// - "LongDUSequence": one DU of 200, then 2,000 "Succeed" actions, with a property
//   element every 10 actions and each action's argument naming, through "[P<k>]", a
//   property set halfway back, so that reading it crosses many element banks. "ratio" as
//   above; the target is the ratio at 2,000 at most 1.5 times the ratio at 200.
// "cpu_us" is the run's processor time per element, which the machine's other work
// disturbs less than the flushes.
#include "SmokeRun.h"
#include "bench/support/InstallManifests.h"
#include "bench/support/RawDatabase.h"
#include "bench/support/Timing.h"
#include "bench/support/Workspace.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/PropertyResolver.h"
#include "setuplib/Registry.h"
#include "setuplib/SilentProgressMonitor.h"
#include "setuplib/StringConversion.h"
#include "support/model/FakeInstallState.h"
#include "support/properties/StringResolvers.h"
#include "velmora/states/InstallCalculator.h"
#include "velmora/states/InstallStateMigrator.h"
#include "velmora/states/ProcessedInstallState.h"
#include "velmora/transaction/InstallCache.h"
#include "velmora/transaction/InstallTransactionRunner.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const char* const SetupCore = "setup.core-4.0-core-nu";
const char* const ProductId = "bench.product-1.0-core-nu";

void WriteFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

/// One DU revision folder "<ResolvedID>/1/" of the media: its seed, an empty assembly
/// list and the test actions.
void WriteDU(const fs::path& media, const std::string& id, const std::string& body)
{
    const fs::path folder = media / id / "1";
    WriteFile(folder / "seed.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<duseed>\n"
              "  <deploymentUnit id=\"" +
                  id + "\" revision=\"1\" schemaVersion=\"4\" activation=\"default\" sizeInCache=\"0\"/>\n" +
                  body + "</duseed>\n");
    WriteFile(folder / "assemblylist.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assembly/>\n");
    fs::create_directories(folder / "actions");
    fs::copy_file(VELMORA_TEST_ACTIONS_LIBRARY, folder / "actions/VelmoraTestActions.so");
}

/// The declaration of an action that does nothing, hooked into the setup core's "main".
std::string SucceedDeclaration(const std::string& id)
{
    return "  <actionDeclaration id=\"" + id +
           "\">\n"
           "    <source name=\"VelmoraTestActions\" type=\"sharedlib\">\n"
           "      <execute entryPoint=\"Succeed\"/>\n"
           "      <rollback entryPoint=\"Succeed\"/>\n"
           "    </source>\n"
           "    <defaultActionSequence install=\"main\" uninstall=\"main\"/>\n"
           "    <param name=\"value\" default=\"\"/>\n"
           "  </actionDeclaration>\n";
}

/// A generated product in a media folder (one folder per DU revision, the cache's
/// layout): the product DU, whose one hidden feature holds every DU, the setup core that
/// lays out the sequence "main", and the DUs of `bodies` ("gen.du<n>-1.0-core-nu").
struct GeneratedProduct
{
    GeneratedProduct(const benchsupport::Workspace& space, const std::vector<std::string>& bodies)
        : media(space.Path("media"))
    {
        std::ostringstream refs;
        refs << "          <deploymentUnitRef ref=\"setup.core-4.0-core\"/>\n";
        std::vector<std::wstring> held{ToWideString(std::string(ProductId) + ",1.0"),
                                       ToWideString(std::string(SetupCore) + ",1")};
        for (std::size_t n = 0; n < bodies.size(); ++n)
        {
            const std::string core = "gen.du" + std::to_string(n);
            WriteDU(media, core + "-1.0-core-nu", bodies[n]);
            refs << "          <deploymentUnitRef ref=\"" << core << "-1.0-core\"/>\n";
            held.push_back(ToWideString(core + "-1.0-core-nu,1"));
        }
        WriteDU(media, SetupCore,
                "  <install><actionSequenceDeclaration id=\"main\"/></install>\n"
                "  <uninstall><actionSequenceDeclaration id=\"main\"/></uninstall>\n");
        WriteFile(media / ProductId / "1.0" / "product.seed.xml",
                  std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<productSeed>\n"
                              "  <product id=\"") +
                      ProductId +
                      "\" type=\"core\" revision=\"1.0\" productType=\"product\" defaultObjectModel=\"nu\"\n"
                      "           productShortName=\"Bench\" installiverseId=\"bench\" schemaVersion=\"4\"\n"
                      "           minimumVelmoraVersion=\"4.0\">\n"
                      "    <feature id=\"bench\">\n"
                      "      <feature id=\"all\" display=\"hidden\">\n"
                      "        <instance id=\"all\">\n" +
                      refs.str() +
                      "        </instance>\n"
                      "      </feature>\n"
                      "    </feature>\n"
                      "  </product>\n"
                      "  <productSequence/>\n  <productSequence/>\n  <productSequence/>\n"
                      "</productSeed>\n");
        state = boost::make_shared<testsupport::FakeInstallState>(ToWideString(media.string() + "/"));
        state->AddProduct(ToWideString(ProductId), held, {L"all"});
    }

    fs::path media;
    boost::shared_ptr<testsupport::FakeInstallState> state;
};

/// Points the process's registry into the workspace.
void PrepareProcess(const benchsupport::Workspace& space)
{
    setenv("VELMORA_REGISTRY_DIR", space.Path("registry").c_str(), 1);
}

/// The processor time of the process so far, in seconds: beside the wall time it shows
/// what the run computes, whatever the flushes of a busy machine cost.
double ProcessorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/// A first install of the product into a new install root "root/" of the workspace, as
/// the driver's last phase does it: the DUs cached and the transaction's root remembered
/// (untimed), then the transaction run (timed). Answers the run's seconds and adds its
/// processor seconds to processorSeconds.
double TimeFirstInstall(const benchsupport::Workspace& space, const GeneratedProduct& product,
                        double& processorSeconds)
{
    space.Remove("root");
    space.Remove("logs");
    fs::create_directories(space.Path("logs"));
    const std::wstring root = ToWideString(space.Path("root/"));
    const auto models = boost::make_shared<InstallModelManager>();
    const auto cache = InstallCache::Create();
    InstallCache::SetInstance(cache);
    const auto manifest = benchsupport::OpenInstallManifests(space, models);

    const auto installData =
        boost::make_shared<InstallData>(L"/engine/", L"/media/", boost::shared_ptr<IMessageDialogProvider>());
    const auto special = boost::make_shared<BasicPropertyBank>();
    special->setValue(L"$user.name", L"bench");
    special->setValue(L"$isSilent", L"true");
    special->setValue(L"$velmora$folder", ToWideString(space.Path("engine/")));
    special->setValue(L"$debug", L"false");
    installData->SetSpecialPropBank(special);
    installData->SetStringResolver(boost::make_shared<testsupport::VerbatimResolver>());
    installData->SetLogsFolder(ToWideString(space.Path("logs/")));
    installData->GetPropBank()->setValue(L"setup.core.prime-4.0-core$InstallDir", root);
    const auto productModel =
        models->GetProductModelForFolder(ToWideString((product.media / ProductId / "1.0").string() + "/"));
    const auto current = manifest->GetCurrentInstallState(false);
    installData->SetProductModelPropertyResolver(
        boost::make_shared<PropertyResolver>(productModel, current->GetDUIndex()));

    const auto monitor = boost::make_shared<SilentProgressMonitor>();
    if (!cache->InitializeCachePath(root) || !cache->CacheDUs(product.state, monitor, installData))
        throw std::runtime_error("cannot cache the DUs");
    const auto target = GetProcessedInstallState(
        InstallStateMigrator::MigrateDUFolders(product.state, root + L"InstallData/InstallCache/"), models,
        false);
    const auto delta = CalculateDelta(current, target, boost::make_shared<std::set<RevisionedID>>(), false);
    const auto runner = CreateInstallTransactionRunner(installData, productModel, manifest, delta, models,
                                                       current, target, InstallMode::Install, false);

    std::wstring error;
    if (!WriteValueToRegistry(HKEY_CURRENT_USER, GetInstallerRegistryKeyPath(L"bench"),
                              LastTransactionPathValueName, root, error))
        throw std::runtime_error("cannot remember the transaction's root");
    InstallLog::AddFileLogTarget(ToWideString(space.Path("logs/velmora.log")), false, InstallLog::ErrorLevel);
    bool committed = false;
    const double processorStart = ProcessorSeconds();
    const double seconds = benchsupport::Time([&] { committed = runner->Run(monitor); });
    processorSeconds += ProcessorSeconds() - processorStart;
    InstallLog::close();
    InstallCache::SetInstance(boost::shared_ptr<InstallCache>());
    if (!committed)
        throw std::runtime_error("the transaction did not commit");
    return seconds;
}

/// Two durable commits per element on a new raw database beside the manifests.
double TimeRawCommits(const benchsupport::Workspace& space, int elements)
{
    fs::create_directories(space.Path("raw"));
    space.Remove("raw/raw.sqlite");
    space.Remove("raw/raw.sqlite-wal");
    space.Remove("raw/raw.sqlite-shm");
    benchsupport::RawCommit raw(space.Path("raw/raw.sqlite"));
    return benchsupport::Time([&] {
        for (int element = 0; element < elements; ++element)
        {
            const std::string position = "0-0-" + std::to_string(element);
            raw.CommitOneRow(position);
            raw.CommitOneRow(position);
        }
    });
}

/// The means of both sides, the median of the iterations' ratios, the mean cost per
/// element beyond its two commits, and the run's mean processor time per element.
void Report(benchmark::State& state, const benchsupport::PairedTimes& times, double processorSeconds,
            int elements)
{
    times.ReportMeans(state, "run_ms", "commits_ms", 1e3);
    state.counters["elements"] = elements;
    state.counters["ratio"] = times.MedianRatio();
    const double iterations = static_cast<double>(state.iterations());
    state.counters["overhead_us"] = (times.Ours() - times.Baseline()) / iterations / elements * 1e6;
    state.counters["cpu_us"] = processorSeconds / iterations / elements * 1e6;
}

void BM_WholeRun(benchmark::State& state)
{
    const int dus = static_cast<int>(state.range(0));
    const benchsupport::Workspace space;
    PrepareProcess(space);
    std::vector<std::string> bodies;
    for (int n = 0; n < dus; ++n)
    {
        const std::string prefix = "gen.du" + std::to_string(n);
        bodies.push_back(SucceedDeclaration(prefix + ".nothing") +
                         "  <properties>\n    <propertyDeclaration id=\"" + prefix +
                         ".done\"/>\n  </properties>\n"
                         "  <install>\n    <action id=\"" +
                         prefix + ".nothing\"/>\n    <property id=\"" + prefix +
                         ".done\" value=\"true\"/>\n  </install>\n  <uninstall/>\n");
    }
    const GeneratedProduct product(space, bodies);
    const int elements = 2 * dus;
    double processorSeconds = 0;
    const benchsupport::PairedTimes times = benchsupport::RunPaired(
        state, [&] { return TimeFirstInstall(space, product, processorSeconds); },
        [&] { return TimeRawCommits(space, elements); });
    Report(state, times, processorSeconds, elements);
}
BENCHMARK(BM_WholeRun)
    ->ArgName("dus")
    ->Arg(benchsupport::Sized(200, 5))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(4, 1));

void BM_LongDUSequence(benchmark::State& state)
{
    const int actions = static_cast<int>(state.range(0));
    const benchsupport::Workspace space;
    PrepareProcess(space);
    std::ostringstream body;
    body << SucceedDeclaration("long.nothing") << "  <properties>\n";
    for (int k = 0; k < actions / 10; ++k)
        body << "    <propertyDeclaration id=\"P" << k << "\"/>\n";
    body << "  </properties>\n  <install>\n";
    int properties = 0;
    for (int i = 0; i < actions; ++i)
    {
        if (i % 10 == 0)
            body << "    <property id=\"P" << properties++ << "\" value=\"value " << i << "\"/>\n";
        body << "    <action id=\"long.nothing\"><arg name=\"value\" value=\"[P" << (properties - 1) / 2
             << "]\"/></action>\n";
    }
    body << "  </install>\n  <uninstall/>\n";
    const GeneratedProduct product(space, {body.str()});
    const int elements = actions + properties;
    double processorSeconds = 0;
    const benchsupport::PairedTimes times = benchsupport::RunPaired(
        state, [&] { return TimeFirstInstall(space, product, processorSeconds); },
        [&] { return TimeRawCommits(space, elements); });
    Report(state, times, processorSeconds, elements);
}
BENCHMARK(BM_LongDUSequence)
    ->ArgName("actions")
    ->Arg(benchsupport::Sized(200, 20))
    ->Arg(benchsupport::Sized(2000, 40))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(3, 1));
} // namespace

BENCHMARK_MAIN();
