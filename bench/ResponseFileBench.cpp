// Reading and writing response files, each beside its baseline in the same iteration.
//
// Parsing: a response file of 100,000 lines that ResponseFileWriter wrote (a description
// line, a property line and an empty line per property, in the bank's key order) read
// with ResponseFilePropertyParser into its bank, against std::getline over the same
// file. Target ratio: at most 3. The same lines shuffled (a file edited by hand, whose
// ids come in no order) are measured too, without a target: each id then costs a walk
// down the bank's tree.
//
// Writing: 10,000 properties written by ResponseFileWriter (attributes asked per
// property from a provider that made them beforehand, descriptions expanded, the file
// replaced durably: written as a scratch file, flushed, renamed, the folder flushed),
// against writing the same bytes with the same durability. Target ratio: at most 3.
//
// In both, each side runs first every other iteration: the heap a parse leaves behind
// (tens of thousands of freed records) slows whatever allocates next, and a flush slows
// the next one.
#include "SmokeRun.h"
#include "bench/support/Timing.h"
#include "bench/support/Workspace.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IPropertyAttributeProvider.h"
#include "properties/IStringResolver.h"
#include "properties/PropertyAttributes.h"
#include "setuplib/StringConversion.h"
#include "velmora/main/ResponseFilePropertyParser.h"
#include "velmora/main/ResponseFileWriter.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const int Lines = benchsupport::Sized(100000, 300);
const int Properties = benchsupport::Sized(10000, 30);

std::wstring PropertyName(int n)
{
    return L"Property" + std::to_wstring(n);
}

/// Every property declared, one in ten hidden, all with one description. The attributes
/// are made once, so the figures are the writer's own, not the provider's.
class Attributes final : public IPropertyAttributeProvider
{
  public:
    boost::shared_ptr<IPropertyAttributes> getAttributes(const std::wstring& id) override
    {
        return id.back() == L'7' ? m_hidden : m_shown;
    }

  private:
    const boost::shared_ptr<std::wstring> m_description =
        boost::make_shared<std::wstring>(L"#desc# of the suite");
    const boost::shared_ptr<IPropertyAttributes> m_shown =
        CreatePropertyAttributes(L"shown", false, true, m_description, nullptr);
    const boost::shared_ptr<IPropertyAttributes> m_hidden =
        CreatePropertyAttributes(L"hidden", true, true, m_description, nullptr);
};

/// Expands the one string id the descriptions hold.
class Resolver final : public IStringResolver
{
  public:
    std::wstring resolve(const std::wstring& text) override
    {
        return text.compare(0, 6, L"#desc#") == 0 ? L"The value" + text.substr(6) : text;
    }
    bool hasString(const std::wstring&) override
    {
        return true;
    }
};

/// A response file of about Lines lines as the writer makes them.
void WriteLargeResponseFile(const std::string& path, bool shuffled)
{
    const auto bank = boost::make_shared<BasicPropertyBank>();
    for (int n = 0; n < (Lines + 2) / 3; ++n)
        bank->setValue(PropertyName(n), L"C:/Program Files/Suite/value " + std::to_wstring(n));
    ResponseFileWriter writer(ToWideString(path));
    if (!writer.Write(bank, boost::make_shared<Attributes>(), boost::make_shared<Resolver>(), L""))
        throw std::runtime_error("cannot write " + path);
    if (!shuffled)
        return;
    // Shuffle whole records (description, property, empty line), reproducibly.
    std::vector<std::string> records;
    std::ifstream in(path, std::ios::binary);
    std::string record;
    for (std::string line; std::getline(in, line);)
    {
        record += line + "\n";
        if (line.empty())
        {
            records.push_back(record);
            record.clear();
        }
    }
    std::mt19937 random(42);
    std::shuffle(records.begin(), records.end(), random);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& shuffledRecord : records)
        out << shuffledRecord;
}

void BM_ParseResponseFile(benchmark::State& state)
{
    const benchsupport::Workspace space;
    const std::string path = space.Path("answers.txt");
    WriteLargeResponseFile(path, state.range(0) != 0);
    std::size_t properties = 0;
    // Each side goes first every other iteration, so neither always meets the heap the
    // other's last run left behind. Each side's objects are released untimed.
    const benchsupport::PairedTimes times = benchsupport::RunPaired(
        state,
        [&] {
            const auto start = std::chrono::steady_clock::now();
            ResponseFilePropertyParser parser(ToWideString(path));
            parser.parse();
            benchmark::DoNotOptimize(parser.getPropertyBank());
            const double seconds = benchsupport::SecondsSince(start);
            properties = parser.getPropertyBank()->getPropertyIds()->size();
            return seconds;
        },
        [&] {
            const auto start = std::chrono::steady_clock::now();
            std::ifstream in(path, std::ios::binary);
            std::size_t lines = 0;
            for (std::string line; std::getline(in, line);)
                lines += line.size() > 0;
            benchmark::DoNotOptimize(lines);
            return benchsupport::SecondsSince(start);
        });
    if (properties != static_cast<std::size_t>((Lines + 2) / 3))
        throw std::runtime_error("the parser missed properties");
    times.ReportMeans(state, "ours_ms", "getline_ms", 1e3);
    state.counters["ratio"] = times.Ratio();
}
BENCHMARK(BM_ParseResponseFile)
    ->ArgName("shuffled")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(20, 1));

/// The same bytes with the same durability: a scratch file written, flushed and renamed
/// over the target, the folder flushed.
void WriteDurably(const std::string& folder, const std::string& path, const std::string& bytes)
{
    const std::string scratch = path + "-new";
    const int fd = open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        fsync(fd) != 0 || close(fd) != 0 || std::rename(scratch.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot write " + path);
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0 || fsync(folderFd) != 0)
        throw std::runtime_error("cannot flush " + folder);
    close(folderFd);
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_WriteResponseFile(benchmark::State& state)
{
    const benchsupport::Workspace space;
    const auto bank = boost::make_shared<BasicPropertyBank>();
    for (int n = 0; n < Properties; ++n)
        bank->setValue(PropertyName(n), L"C:/Program Files/Suite/value " + std::to_wstring(n));
    const auto attributes = boost::make_shared<Attributes>();
    const auto resolver = boost::make_shared<Resolver>();
    const std::wstring features =
        L"### Available features\n### ------------------\n### product\nfeatures=product";
    const std::string ourPath = space.Path("ours.txt");
    const std::string theirPath = space.Path("theirs.txt");

    std::string bytes;
    // Each side goes first every other iteration, so neither always meets the disk still
    // busy with the other's last flush. Ours goes first in the first iteration, whose
    // bytes the baseline writes.
    const benchsupport::PairedTimes times = benchsupport::RunPaired(
        state,
        [&] {
            const auto start = std::chrono::steady_clock::now();
            ResponseFileWriter writer(ToWideString(ourPath));
            if (!writer.Write(bank, attributes, resolver, features))
                throw std::runtime_error("the writer failed");
            const double seconds = benchsupport::SecondsSince(start);
            if (bytes.empty())
                bytes = ReadAll(ourPath);
            return seconds;
        },
        [&] {
            if (bytes.empty())
                throw std::runtime_error("the baseline has no bytes to write");
            return benchsupport::Time([&] { WriteDurably(space.Path(""), theirPath, bytes); });
        });
    times.ReportMeans(state, "ours_ms", "same_bytes_ms", 1e3);
    state.counters["ratio"] = times.Ratio();
}
BENCHMARK(BM_WriteResponseFile)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(benchsupport::Sized(20, 1));
} // namespace

BENCHMARK_MAIN();
