// Kills the real engine at every manifest record and at every durable file step of the
// scenarios' runs (an installation, maintenances, an uninstallation, one beside another
// product of the installiverse, a failing installation, a repair, an update of the engine
// copy, and the runs that recover from an interrupted one: -resume, or the same command
// again), lets the next run finish the work as a user would, and checks that the install
// root and the registry store ended either as they were before the run or as an
// uninterrupted run leaves them ("old" and "new"), and, beside that comparison, as the
// scenario's own table of what a user finds says: written by hand (UserView), so that a
// fault every run shares still shows. Whatever the next run does, a point where the killed
// run left a transaction registered that the registry's "LastTransactionPath" does not
// lead to fails at once.
//
// Its fault points (FaultPoint.FileSteps) fail each durable file step once instead, as a
// full or failing disk would, and let the run go on: the run must end with the code the
// README gives its cause and leave the root old, new or with a registered transaction,
// whole manifests, no lock held and no hidden value outside that transaction's working
// manifest; then the next run must finish the work. FaultPoint.Persistent fails each step
// and every later step of its kind until the run ends; FaultPoint.Reads fails each read,
// status call and listing of the engine's own files once.
//
// Its power-cut points (PowerCut.Flushes) kill the run just before each flush and registry
// commit, and after the run, and rebuild its folder as the disk would hold it after a power
// loss there, twice where the two differ: entries durable with their folder's flush, and
// every entry ahead of the data (support/platform/PowerCut.h); each then goes on as a crash
// point. A rename that published a file whose last write was not flushed fails the point.
//
// One ctest test runs one scenario's points of one kind, or a shard of them:
//   VELMORA_CRASH_SCENARIO  the scenario (see Scenarios())
//   VELMORA_CRASH_SHARD     "i/M": the points i, i+M, i+2M... (1-based) of the list
//   VELMORA_CRASH_STRIDE    every S-th point of the list (1, 1+S, ...) and the last
//   VELMORA_CRASH_PER_KIND  instead, about N points of each kind, evenly spread
//   VELMORA_CRASH_KINDS     the kinds CrashPoint.Kinds runs from one preparation (among
//                           them "Elements": each element of the run's transaction cut
//                           once while it runs, whatever the stride)
//   VELMORA_CRASH_FOCUS     set (CI): a scenario with a focus lists only the file steps of
//                           the part of the run it is about
//   VELMORA_CRASH_POINT     replays this one point ("12", "12:before", "end"; a fault point
//                           "12", "12+" or "r12" with the suite's error, "12:5" with
//                           another) and nothing else
//   VELMORA_CRASH_KEEP      a folder where the point's folder is copied after the
//                           uninterrupted run ("enumerated"), after the killed, failed or
//                           cut run ("killed", "failed", "cut", "cut-ahead") and after the
//                           next ("next", "next-ahead")
//   VELMORA_CRASH_ENGINE_BUILD
//                           another build of this checkout whose engine, plug-ins and
//                           sample media the runs use (its "engine-files.txt"); unset,
//                           this build's own
// The scenario's uninterrupted run lists the points: its Debug lines "Manifest record N:",
// "File step N:" and, for the read faults, "File read N:".
#include "support/platform/EngineRunner.h"
#include "support/platform/InstallRootSnapshot.h"
#include "support/platform/MediaGenerator.h"
#include "support/platform/PowerCut.h"
#include "support/platform/SampleMedia.h"
#include "support/platform/SqliteFile.h"
#include "support/platform/TempFolder.h"
#include "support/platform/Watchdog.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_HARNESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_HARNESS_SANITIZED 1
#endif
#endif

#ifdef VELMORA_HARNESS_SANITIZED
#include <sanitizer/asan_interface.h>

/// This process's own allocations keep a quarantine of 16 MB instead of AddressSanitizer's
/// 256 (ASAN_OPTIONS still decides where it names the flag): a freed block is held back
/// through the next 16 MB freed, not the next 256. The harness frees far more than that
/// over its points (snapshots, manifests read row by row, logs), and a block is only
/// reused once it leaves the quarantine, so under the default nearly every block it took
/// was fresh memory, faulted in page by page: about a tenth of the crash-point tests' time.
/// The engines it runs are other processes and keep the default.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}
#endif

namespace
{
namespace fs = std::filesystem;
typedef std::vector<std::string> Strings;
/// Variables of a run, name and value.
typedef std::vector<std::pair<std::string, std::string>> Variables;

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

/// The engine, the plug-ins and the sample media the points run.
struct EngineFiles
{
    std::string engine;
    std::string actions;
    std::string actionCheck;
    std::string media;
};

/// This build's, or those of the build VELMORA_CRASH_ENGINE_BUILD names. A point is three
/// runs of the engine, and under AddressSanitizer each costs about four times an
/// unsanitized one, most of it the sanitizer's memory; scripts/test.sh gives this suite an
/// unsanitized build of the same checkout (build/crash-engine), while the phase suites and
/// EndToEnd.Sanitized run the sanitized engine through the same operations, interrupted and
/// failed runs included.
const EngineFiles& Engine()
{
    static const EngineFiles files = [] {
        const std::string other = Variable("VELMORA_CRASH_ENGINE_BUILD");
        if (other.empty())
            return EngineFiles{VELMORA_ENGINE_BINARY, VELMORA_TEST_ACTIONS_LIBRARY,
                               VELMORA_ACTION_CHECK_LIBRARY, testsupport::SampleMediaFolder()};
        const std::string listing = other + "/engine-files.txt";
        std::ifstream in(listing);
        if (!in)
            throw std::runtime_error("VELMORA_CRASH_ENGINE_BUILD: no " + listing +
                                     " (configure that build first)");
        EngineFiles named;
        const std::pair<const char*, std::string*> names[] = {{"engine", &named.engine},
                                                              {"actions", &named.actions},
                                                              {"actioncheck", &named.actionCheck},
                                                              {"media", &named.media}};
        for (std::string line; std::getline(in, line);)
            for (const auto& [name, value] : names)
                if (line.compare(0, std::strlen(name) + 1, std::string(name) + "=") == 0)
                    *value = line.substr(std::strlen(name) + 1);
        for (const auto& [name, value] : names)
            if (value->empty() || !fs::exists(*value))
                throw std::runtime_error("VELMORA_CRASH_ENGINE_BUILD: " + listing + " names no built " +
                                         name + " (\"" + *value +
                                         "\"): build that build's Velmora, sample_media, "
                                         "VelmoraTestActions and actioncheck first");
        return named;
    }();
    return files;
}

/// For failure messages: a log's warnings, errors and run-level lines, then its last
/// lines above the trace level.
std::string Tail(const std::string& log, std::size_t lines = 20)
{
    std::vector<std::string> kept;
    std::string notable;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
    {
        if (line.find(" T [") != std::string::npos)
            continue;
        kept.push_back(line);
        if (line.find(" W [") != std::string::npos || line.find(" E [") != std::string::npos ||
            line.find("mode") != std::string::npos || line.find("Relaunch") != std::string::npos ||
            line.find("exit code") != std::string::npos)
            notable += line + "\n";
    }
    std::string tail = notable + "...\n";
    for (std::size_t i = kept.size() > lines ? kept.size() - lines : 0; i < kept.size(); ++i)
        tail += kept[i] + "\n";
    return tail;
}

/// The rows of a snapshot without the transactions' history (their rows, their DU actions
/// and the DUs they touched), which every run that registers a transaction extends, also
/// one that has nothing to do, a repair run again or one rolled back.
testsupport::InstallRootSnapshot WithoutHistory(testsupport::InstallRootSnapshot snapshot)
{
    snapshot.rows.erase(std::remove_if(snapshot.rows.begin(), snapshot.rows.end(),
                                       [](const std::string& row) {
                                           return row.find("|transactions|") != std::string::npos ||
                                                  row.find("|du_actions|") != std::string::npos ||
                                                  row.find("|history_dus|") != std::string::npos;
                                       }),
                        snapshot.rows.end());
    return snapshot;
}

/// Copies the folder `from` to `to` (which must not exist) as it is: modes and times kept,
/// soft links as links. A file whose path relative to `from` starts with a prefix of
/// `linked` is hard-linked instead of copied (copied where links cannot be made), one
/// that `skip` names is left out.
void CopyTree(const std::string& from, const std::string& to, const Strings& linked = {},
              const Strings& skip = {})
{
    std::vector<std::pair<std::string, struct stat>> folders;
    const std::function<void(const std::string&)> copy = [&](const std::string& relative) {
        const std::string source = from + relative;
        const std::string target = to + relative;
        struct stat status
        {
        };
        if (lstat(source.c_str(), &status) != 0)
            throw std::runtime_error("cannot read " + source);
        if (S_ISDIR(status.st_mode))
        {
            fs::create_directory(target);
            for (const fs::directory_entry& entry : fs::directory_iterator(source))
            {
                const std::string child = relative + "/" + entry.path().filename().string();
                if (std::find(skip.begin(), skip.end(), child.substr(1)) == skip.end())
                    copy(child);
            }
            // Set once the folder is filled: its times change with every entry made in it.
            folders.emplace_back(target, status);
            return;
        }
        if (S_ISLNK(status.st_mode))
        {
            fs::create_symlink(fs::read_symlink(source), target);
            return;
        }
        const bool link = std::any_of(linked.begin(), linked.end(), [&](const std::string& prefix) {
            return relative.compare(1, prefix.size(), prefix) == 0;
        });
        if (link && ::link(source.c_str(), target.c_str()) == 0)
            return;
        fs::copy_file(source, target);
        const timespec times[2] = {status.st_atim, status.st_mtim};
        chmod(target.c_str(), status.st_mode & 07777);
        utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
    };
    copy("");
    for (const auto& [folder, status] : folders)
    {
        const timespec times[2] = {status.st_atim, status.st_mtim};
        chmod(folder.c_str(), status.st_mode & 07777);
        utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

/// The journal of durable steps a power-cut point's run writes
/// (platform/detail/FileStepJournal.h).
const char* const JournalVariable = "VELMORA_TEST_FILE_JOURNAL";

/// The folder of a scenario's runs: its own temporary folder (TMPDIR, registry store, lock
/// folder), media, install root and runs. A scenario prepares it once (Keep()); each point
/// starts from a copy of what was kept, in the same place (Restore()), so that the paths
/// the prepared root, the registry store and the media hold stay true.
class PointFolder
{
  public:
    PointFolder()
        : root(folder.Sub("root") + "/"), locks(folder.Sub("locks")), m_kept(folder.Path() + ".prepared")
    {
    }

    ~PointFolder()
    {
        std::error_code error;
        fs::remove_all(m_kept, error);
        fs::remove(Journal(), error);
    }

    /// Keeps what the folder holds now, the media's files as links to them: no run
    /// changes the media.
    void Keep()
    {
        fs::remove_all(m_kept);
        CopyTree(folder.Path(), m_kept, {"media/", "launcher/"});
    }

    /// Puts the folder back as Keep() found it.
    void Restore()
    {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path()))
            fs::remove_all(entry.path());
        fs::remove(folder.Path());
        CopyTree(m_kept, folder.Path(), {"media/", "launcher/"});
    }

    /// The folder as it stands before a run a power cut interrupts (just restored).
    testsupport::TreeBeforeRun BeforeRun() const
    {
        return testsupport::TreeBeforeRun::Scan(folder.Path(), m_kept);
    }

    /// The journal of a power-cut point's run, beside the folder.
    std::string Journal() const
    {
        return folder.Path() + ".journal";
    }

    /// A silent run of `binary` (the media's engine or the installed one) with the
    /// arguments; its log goes to a folder named `tag` (later moved into the root by the
    /// engine). A run given seam variables logs at Debug (-debug), which lists the records
    /// and file steps: the uninterrupted run that lists them and the killed runs do the same
    /// steps; the others save the time of the longer log.
    testsupport::EngineRun Run(const std::string& binary, const Strings& arguments, const std::string& tag,
                               const Variables& seams = {}, const std::string& journal = "")
    {
        testsupport::EngineRunner runner(folder, binary);
        runner.SetLockFolder(locks);
        runner.SetTimeout(std::chrono::seconds(120));
        for (const auto& [name, value] : seams)
            runner.SetEnvironment(name, value);
        if (!journal.empty())
            runner.SetEnvironment(JournalVariable, journal);
        // Under AddressSanitizer a point's three or four runs would each pay a leak check
        // at their exit, most of a short run's cost. A killed run never gets there, and the
        // end-to-end suite checks the same binary's runs for leaks, every operation of
        // them: here the engine's own runs are not checked again. Nor do they record where
        // each block was allocated and freed (a sixth of a run's time): that only details
        // a report, which still names the faulty access and its stack. A replayed point
        // given ASAN_OPTIONS=malloc_context_size=30 reports with them.
        std::string sanitizerOptions = Variable("ASAN_OPTIONS");
        if (sanitizerOptions.find("malloc_context_size") == std::string::npos)
            sanitizerOptions += (sanitizerOptions.empty() ? "" : ":") + std::string("malloc_context_size=0");
        runner.SetEnvironment("ASAN_OPTIONS", sanitizerOptions + ":detect_leaks=0");
        // A step failed once succeeds at its next attempt whatever the pause before it.
        runner.SetEnvironment("VELMORA_TEST_MAX_PAUSE_MS", "10");
        Strings all = arguments;
        all.insert(all.end(), {"-q", "-l", folder.Sub(tag)});
        if (!seams.empty())
            all.push_back("-debug");
        testsupport::EngineRun run = runner.Run(all);
        run.log = FindLog(tag);
        return run;
    }

    /// The log of the run whose log folder was named `tag`, wherever the engine moved it.
    std::string FindLog(const std::string& tag) const
    {
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder.Path(), error), end; !error && it != end;
             it.increment(error))
            if (it->path().filename() == "velmora.log" && it->path().parent_path().filename() == tag)
                return testsupport::ReadFile(it->path().string());
        return "";
    }

    std::string InstalledEngine() const
    {
        return root + "InstallData/velmora/Velmora";
    }

    testsupport::InstallRootSnapshot Snapshot() const
    {
        return testsupport::InstallRootSnapshot::Take(root, folder.Path());
    }

    testsupport::TempFolder folder;
    const std::string root;
    const std::string locks;

  private:
    const std::string m_kept;
};

/// A program standing in for the engine binary in media and install roots: copying the
/// engine (57 MB in a debug build) into every root would make most file steps writes of
/// one copy and most of a point's time hashing it. The stand-in (EngineStandIn.cpp) is a
/// program of this machine, as the launcher and the check of an engine copy want, that runs
/// the engine VELMORA_STAND_IN_FOR names; the installed copy runs the same engine, with the
/// installed folder as its engine folder.
std::string WriteEngineStandIn(const std::string& path)
{
    setenv("VELMORA_STAND_IN_FOR", Engine().engine.c_str(), 1);
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(VELMORA_ENGINE_STAND_IN, path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return path;
}

/// The sample media of this build, hard-linked into the point's folder (copied where
/// links cannot be made, as from the build folder into memory), with the stand-in as its
/// engine in place of the engine's copy, which is left out.
std::string LinkSampleMedia(const PointFolder& point)
{
    const std::string media = point.folder.Sub("media");
    CopyTree(Engine().media, media, {""}, {"velmora/Velmora"});
    WriteEngineStandIn(media + "/velmora/Velmora");
    return media + "/";
}

/// Replaces a hard-linked file of the media with new content.
void Rewrite(const std::string& path, const std::string& from, const std::string& to)
{
    std::string text = testsupport::ReadFile(path);
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error(path + " does not hold " + from);
    text.replace(at, from.size(), to);
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << text;
}

/// With VELMORA_CRASH_KEEP naming a folder, a replayed point's folder is copied there as
/// it stands (`stage` names the copy), to be looked at after the test.
void KeepForReplay(const PointFolder& point, const std::string& stage)
{
    const std::string keep = Variable("VELMORA_CRASH_KEEP");
    if (keep.empty())
        return;
    fs::create_directories(keep);
    fs::remove_all(keep + "/" + stage);
    CopyTree(point.folder.Path(), keep + "/" + stage);
}

/// What a user finds of a product: written by hand for each scenario from what it does,
/// not taken from a run, so that a fault every run shares still shows.
struct UserView
{
    /// The install root is there (false: no root and no "Path"; nothing below counts).
    bool root = true;
    /// Files below the root with their content: "media:<path below the media>" for a
    /// copy of the media's file, "" for a file that must not be there, else the text.
    std::vector<std::pair<std::string, std::string>> files;
    /// The DUs the root's manifest records as installed, "<id> <revision>", sorted.
    Strings dus;
    /// The registry's "Path" of the installiverse names the root (false: no "Path").
    bool pathNamesRoot = true;
    /// A second "Path", under HKEY_LOCAL_MACHINE, names the root too (false: none there):
    /// another product of the installiverse registered the folder for the machine.
    bool machinePathNamesRoot = false;
};

/// The sample's features: the DUs each brings and the files they install.
struct SampleFeature
{
    const char* name;
    Strings dus;
    std::vector<std::pair<std::string, std::string>> files;
};
const std::vector<SampleFeature> SampleFeatures = {
    {"core",
     {"sample.common-1.0-core-nu 1.0.0.0", "sample.core-1.0-core-nu 1.0.0.0",
      "sample.product-1.0-core-nu 1.0.0.0", "setup.core-4.0-core-nu 4.0.1",
      "setup.core.prime-4.0-core-nu 4.0.1"},
     {{"bin/sample-hello", "media:dunit/sample.core-1.0-core-nu/payload/sample-hello"},
      {"share/sample/greeting.txt", "media:dunit/sample.common-1.0-core-nu/payload/sample/greeting.txt"}}},
    {"docs",
     {"sample.docs-1.0-core-nu 1.0.0.0"},
     {{"docs/manual/manual.txt", "media:dunit/sample.docs-1.0-core-nu/payload/manual/manual.txt"}}},
    {"extras",
     {"sample.extras-1.0-core-nu 1.0.0.0"},
     {{"share/themes/dark.theme", "media:dunit/sample.extras-1.0-core-nu/payload/themes/dark.theme"},
      {"share/themes/light.theme", "media:dunit/sample.extras-1.0-core-nu/payload/themes/light.theme"}}},
};

/// The sample installed with "core" and the features named, the others' files absent.
UserView Sample(const Strings& features)
{
    UserView view;
    for (const SampleFeature& feature : SampleFeatures)
    {
        const bool installed = std::string(feature.name) == "core" ||
                               std::find(features.begin(), features.end(), feature.name) != features.end();
        if (installed)
            view.dus.insert(view.dus.end(), feature.dus.begin(), feature.dus.end());
        for (const auto& [file, content] : feature.files)
            view.files.emplace_back(file, installed ? content : "");
    }
    std::sort(view.dus.begin(), view.dus.end());
    return view;
}

/// The view with the file's content replaced (or the file added).
UserView WithFile(UserView view, const std::string& file, const std::string& content)
{
    const auto found =
        std::find_if(view.files.begin(), view.files.end(),
                     [&](const std::pair<std::string, std::string>& entry) { return entry.first == file; });
    if (found != view.files.end())
        found->second = content;
    else
        view.files.emplace_back(file, content);
    return view;
}

/// The view with the registry's "Path" lost.
UserView WithoutPath(UserView view)
{
    view.pathNamesRoot = false;
    return view;
}

/// No root, no "Path": before a first installation, after an uninstallation of
/// everything or a first installation rolled back.
const UserView Nothing{false, {}, {}, false};

/// The damage a repair starts from: a product file changed.
const char* const DamagedFile = "share/sample/greeting.txt";
const char* const Damage = "damaged\n";

/// The sample at the newer media's product revision (NewerSampleMedia), with the media's
/// engine copy.
UserView Upgraded(const Strings& features)
{
    UserView view =
        WithFile(Sample(features), "InstallData/velmora/velmora.version", "media:velmora/velmora.version");
    std::replace(view.dus.begin(), view.dus.end(), std::string("sample.product-1.0-core-nu 1.0.0.0"),
                 std::string("sample.product-1.0-core-nu 1.0.1.0"));
    return view;
}

/// The generated product (its DUs copy no files), its revisions as the generator's plan
/// makes them.
const UserView GeneratedProduct{true,
                                {},
                                {"gen.du0000-1.0-core-nu 1.0.45", "gen.du0001-1.0-core-nu 1.0.41",
                                 "gen.du0002-1.0-core-nu 1.0.13", "gen.product-1.0-core-nu 1.0.0.0",
                                 "setup.core-4.0-core-nu 4.0.1", "setup.core.prime-4.0-core-nu 4.0.1"},
                                true};

/// Where a scenario that recovers finds its start: the run of another scenario killed at
/// the `occurrence`-th point whose operation holds `operation`, or `after` points later.
struct Interruption
{
    std::string scenario; ///< "" for a scenario that starts from its own preparation
    bool record = false;  ///< at a manifest record, once it is durable (else just before a file step)
    std::string operation;
    int occurrence = 1;
    int after = 0;
    /// The kill leaves a transaction registered, which the run resumes.
    bool resumes = false;
};

/// One way of using the product, as a user would: what is there before the run and the
/// command the run is.
struct Scenario
{
    std::string name;
    std::string product;
    /// The exit code of a run that completes, and of the run that finishes a killed one.
    int exitCode;
    /// What a user finds before the run and after it ("old" and "new").
    UserView before;
    UserView after;
    /// Writes the media into the scenario's folder and installs what the run starts from,
    /// once for all the points; answers the media's folder.
    std::function<std::string(PointFolder&)> prepare;
    /// The run's binary and arguments, given the media's folder.
    std::function<Strings(const PointFolder&, const std::string&)> command;
    /// The run removes the install root at its end (it uninstalls everything).
    bool removesRoot = false;
    /// When not empty, the file-step points CI runs (VELMORA_CRASH_FOCUS) are only those
    /// from the first to the last step whose operation names this text: the part of the
    /// run the scenario is about, every step of it. The full runs take every step.
    std::string focus = "";
    /// A run that recovers from another's interruption starts there (after `prepare`);
    /// its "old" and "new" are those of the interrupted run.
    Interruption interruption = {};
    /// What a user runs when no transaction waits (a run that recovers: the interrupted
    /// run's command); null: `command`.
    std::function<Strings(const PointFolder&, const std::string&)> again = nullptr;
    /// The run makes manifest records (a run that only finishes a root's removal makes none).
    bool records = true;

    Strings Again(const PointFolder& point, const std::string& media) const
    {
        return again ? again(point, media) : command(point, media);
    }
};

/// The sample product installed from its media with the docs.
std::string InstallSample(PointFolder& point, const std::string& media)
{
    const testsupport::EngineRun run = point.Run(media + "velmora/Velmora",
                                                 {"-engine", media + "velmora/", "-bootstrapper", media,
                                                  "InstallDir=" + point.root, "InstallDocs=true"},
                                                 "log-prepare");
    if (!run.exited || run.exitCode != 0)
        throw std::runtime_error("the installation the scenario starts from failed: " + run.Describe() +
                                 "\n" + Tail(run.log));
    return media;
}

/// The sample installed with the docs, whose "Path" the registry then lost: a maintenance
/// or a repair finds the root by its own manifest and registers it again.
std::string InstallSampleAndLosePath(PointFolder& point)
{
    const std::string media = InstallSample(point, LinkSampleMedia(point));
    if (testsupport::DeleteRegistryValues(point.folder, "Path") != 1)
        throw std::runtime_error("the installed sample left no registry value \"Path\" to lose");
    return media;
}

Strings FromMedia(const PointFolder& point, const std::string& media, const Strings& arguments)
{
    Strings command{media + "velmora/Velmora", "-engine", media + "velmora/",
                    "-bootstrapper",           media,     "InstallDir=" + point.root};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

Strings FromInstalledEngine(const PointFolder& point, const Strings& arguments)
{
    Strings command{point.InstalledEngine(), "-engine", point.root + "InstallData/velmora/", "-bootstrapper",
                    point.root};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

const char* const SampleProduct = testsupport::sample::ProductId;
const char* const Generated = "gen.product-1.0-core-nu";
/// The value of a hidden property the generated product's run is given: no file below the
/// root may hold it after any point.
const char* const Secret = "Wh1sper-of-the-dunes";

/// A DU declaration of the test plug-ins that asks for a rollback.
const char* const RequestRollback =
    "  <actionDeclaration id=\"sample.extras.Fail\">\n"
    "    <source name=\"VelmoraTestActions\" type=\"sharedlib\">\n"
    "      <execute entryPoint=\"RequestRollback\"/>\n"
    "    </source>\n"
    "    <defaultActionSequence install=\"InstallFiles\" uninstall=\"RemoveFiles\"/>\n"
    "  </actionDeclaration>\n";

/// The sample media made newer than the installed sample: a higher engine version and
/// a higher product revision, so that the run upgrades the product and, before its
/// transaction, replaces the root's engine copy.
std::string NewerSampleMedia(PointFolder& point)
{
    const std::string media = InstallSample(point, LinkSampleMedia(point));
    const std::string version = testsupport::ReadFile(media + "velmora/velmora.version");
    Rewrite(media + "velmora/velmora.version", version, std::to_string(std::stoi(version) + 1) + "\n");
    Rewrite(media + "dunit/" + SampleProduct + "/product.seed.xml", "revision=\"1.0.0.0\" defaultObjectModel",
            "revision=\"1.0.1.0\" defaultObjectModel");
    return media;
}

/// A second core product of the sample's installiverse, installed beside the sample: the
/// sample's shared files and setup core, and a DU of its own that registers the install
/// folder under HKEY_LOCAL_MACHINE. Once the sample is uninstalled it keeps the root, the
/// installiverse's key and the machine's "Path", while the sample's "Path" must go.
const char* const Companion = "sample.companion-1.0-core-nu";
const char* const CompanionDU = "sample.companion.machine-1.0-core-nu";
const char* const CompanionSeed =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<productSeed>\n"
    "  <product id=\"sample.companion-1.0-core-nu\" type=\"core\" revision=\"1.0.0.0\" "
    "defaultObjectModel=\"nu\"\n"
    "           productShortName=\"Companion\" productType=\"suite\" "
    "installiverseId=\"sample.installiverse\"\n"
    "           schemaVersion=\"4\" minimumVelmoraVersion=\"100\" sizeInCache=\"4096\">\n"
    "    <feature id=\"root\" name=\"Companion\" display=\"expand\">\n"
    "      <feature id=\"core\" name=\"Core\" display=\"hidden\">\n"
    "        <instance id=\"core\">\n"
    "          <deploymentUnitRef ref=\"setup.core.prime-4.0-core\"/>\n"
    "          <deploymentUnitRef ref=\"setup.core-4.0-core\"/>\n"
    "          <deploymentUnitRef ref=\"sample.common-1.0-core\"/>\n"
    "          <deploymentUnitRef ref=\"sample.companion.machine-1.0-core\"/>\n"
    "        </instance>\n"
    "      </feature>\n"
    "    </feature>\n"
    "  </product>\n"
    "  <productSequence/>\n"
    "  <productSequence/>\n"
    "  <productSequence/>\n"
    "</productSeed>\n";
const char* const CompanionTexts =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<uitext>\n"
    "  <language langcode=\"en\"/>\n"
    "  <context>\n"
    "    <string id=\"product.fullproductname\" value=\"Sample Companion 1.0\"/>\n"
    "  </context>\n"
    "</uitext>\n";

/// The declaration of one of the companion DU's registry actions.
std::string CompanionRegistryAction(const std::string& id, const std::string& execute,
                                    const std::string& rollback)
{
    return "  <actionDeclaration id=\"" + id +
           "\">\n"
           "    <source name=\"VelmoraTestActions\" type=\"sharedlib\">\n"
           "      <execute entryPoint=\"" +
           execute + "\"/>\n      <rollback entryPoint=\"" + rollback +
           "\"/>\n"
           "    </source>\n"
           "    <defaultActionSequence install=\"Register\" uninstall=\"Unregister\"/>\n"
           "    <param name=\"root\" default=\"HKEY_LOCAL_MACHINE\"/>\n"
           "    <param name=\"key\" default=\"SOFTWARE\\QYX Tellarion\\Suite JQ "
           "4.0\\Installer\\sample.installiverse\"/>\n"
           "    <param name=\"name\" default=\"Path\"/>\n"
           "    <param name=\"value\" default=\"[InstallDir]\"/>\n"
           "  </actionDeclaration>\n";
}

/// The sample installed with the docs, then the companion beside it; answers the media,
/// which hold the companion too.
std::string InstallSampleAndCompanion(PointFolder& point)
{
    const std::string media = InstallSample(point, LinkSampleMedia(point));
    const std::string product = media + "dunit/" + Companion + "/";
    const std::string ui = product + "setup.ui.framework/uitext/";
    fs::create_directories(ui + "Companion");
    CopyTree(media + "dunit/" + SampleProduct + "/setup.ui.framework/uitext/framework", ui + "framework",
             {""});
    std::ofstream(ui + "Companion/product.lang_en.uitext.xml") << CompanionTexts;
    std::ofstream(product + "product.seed.xml") << CompanionSeed;
    const std::string du = media + "dunit/" + CompanionDU + "/";
    fs::create_directories(du);
    CopyTree(media + "dunit/sample.core-1.0-core-nu/actions", du + "actions", {""});
    std::ofstream(du + "assemblylist.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<assembly>\n  <sourcedir/>\n</assembly>\n";
    std::ofstream(du + "seed.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<duseed>\n"
           "  <deploymentUnit id=\"sample.companion.machine-1.0-core-nu\" revision=\"1.0.0.0\" "
           "schemaVersion=\"3\"\n                  activation=\"default\" sizeInCache=\"4096\"/>\n"
        << CompanionRegistryAction("companion.Register", "WriteRegistryValue", "DeleteRegistryValue")
        << CompanionRegistryAction("companion.Unregister", "DeleteRegistryValue", "WriteRegistryValue")
        << "  <install>\n    <action id=\"companion.Register\"/>\n  </install>\n"
           "  <uninstall>\n    <action id=\"companion.Unregister\"/>\n  </uninstall>\n</duseed>\n";
    const testsupport::EngineRun run = point.Run(
        media + "velmora/Velmora",
        {"-engine", media + "velmora/", "-bootstrapper", media, "InstallDir=" + point.root, "-i", Companion},
        "log-prepare-companion");
    if (!run.exited || run.exitCode != 0)
        throw std::runtime_error("the installation of the companion failed: " + run.Describe() + "\n" +
                                 Tail(run.log));
    return media;
}

/// The view with the companion installed beside what it shows (the sample's shared DU and
/// setup core are the companion's too).
UserView WithCompanion(UserView view)
{
    view.root = true;
    view.machinePathNamesRoot = true;
    for (const char* du : {"sample.common-1.0-core-nu 1.0.0.0", "sample.companion-1.0-core-nu 1.0.0.0",
                           "sample.companion.machine-1.0-core-nu 1.0.0.0", "setup.core-4.0-core-nu 4.0.1",
                           "setup.core.prime-4.0-core-nu 4.0.1"})
        if (std::find(view.dus.begin(), view.dus.end(), du) == view.dus.end())
            view.dus.push_back(du);
    std::sort(view.dus.begin(), view.dus.end());
    return view;
}

/// The companion alone in the root once the sample has gone: the file of the DU they
/// share stays, and only the machine's "Path" names the root.
UserView CompanionAlone()
{
    UserView view = WithFile(Sample({}), "bin/sample-hello", "");
    view.dus.clear();
    view.pathNamesRoot = false;
    return WithCompanion(view);
}

/// Whether the root's manifest records the product's DU as installed.
bool ProductInstalled(const PointFolder& point, const std::string& product)
{
    const std::string path = point.root + "InstallData/InstallManifest.sqlite";
    if (!fs::exists(path))
        return false;
    testsupport::SqliteFile manifest(testsupport::CopyDatabase(path, point.folder.Sub("inspected")));
    return manifest.Value(
               "SELECT count(*) FROM du_records WHERE installed = 1 AND coreID || '-' || version || "
               "'-' || locale || '-' || objectModel = '" +
               product + "'") != "0";
}

/// The scenarios whose run is interrupted and recovered from (Recovering).
std::vector<Scenario> OwnScenarios()
{
    const auto installDocs = [](const PointFolder& point, const std::string& media) {
        return FromMedia(point, media, {"InstallDocs=true"});
    };
    const auto installed = [](PointFolder& point) { return InstallSample(point, LinkSampleMedia(point)); };
    return {
        {"SampleInstall", SampleProduct, 0, Nothing, Sample({"docs"}), LinkSampleMedia, installDocs},
        // A maintenance from the root's engine, adding a feature to a root the registry
        // lost: the run registers the root again.
        {"SampleAddFeature", SampleProduct, 0, WithoutPath(Sample({"docs"})), Sample({"docs", "extras"}),
         InstallSampleAndLosePath,
         [](const PointFolder& point, const std::string&) {
             return FromInstalledEngine(point,
                                        {"-i", SampleProduct, "InstallDocs=true", "InstallExtras=true"});
         }},
        {"SampleUninstall", SampleProduct, 0, Sample({"docs"}), Nothing, installed,
         [](const PointFolder& point, const std::string&) {
             return FromInstalledEngine(point, {"-u", SampleProduct});
         },
         true},
        // The sample's uninstallation beside another product of its installiverse, which
        // keeps the root and the installiverse's key: the sample's "Path" must go all the
        // same. Once the run committed, the uninstallation again finds nothing to remove; a
        // user's next run of the root (the companion's, with nothing to do) tidies up.
        {"SampleUninstallBesideCompanion",
         SampleProduct,
         0,
         WithCompanion(Sample({"docs"})),
         CompanionAlone(),
         InstallSampleAndCompanion,
         [](const PointFolder& point, const std::string&) {
             return FromInstalledEngine(point, {"-u", SampleProduct});
         },
         false,
         "",
         {},
         [](const PointFolder& point, const std::string&) {
             return ProductInstalled(point, SampleProduct) ? FromInstalledEngine(point, {"-u", SampleProduct})
                                                           : FromInstalledEngine(point, {"-i", Companion});
         }},
        {"SampleFailedInstall", SampleProduct, 1, Nothing, Nothing,
         [](PointFolder& point) {
             const std::string media = LinkSampleMedia(point);
             const std::string seed = media + "dunit/sample.extras-1.0-core-nu/seed.xml";
             Rewrite(seed, "  <install>\n", std::string(RequestRollback) + "  <install>\n");
             Rewrite(
                 seed, "    <action id=\"sample.extras.CopyFiles\"/>\n",
                 "    <action id=\"sample.extras.CopyFiles\"/>\n    <action id=\"sample.extras.Fail\"/>\n");
             return media;
         },
         [](const PointFolder& point, const std::string& media) {
             return FromMedia(point, media, {"InstallDocs=true", "InstallExtras=true"});
         }},
        // A repair of a damaged product file, in a root the registry lost.
        {"SampleRepair", SampleProduct, 0, WithFile(WithoutPath(Sample({"docs"})), DamagedFile, Damage),
         Sample({"docs"}),
         [](PointFolder& point) {
             const std::string media = InstallSampleAndLosePath(point);
             fs::remove(point.root + DamagedFile);
             std::ofstream(point.root + DamagedFile, std::ios::binary) << Damage;
             return media;
         },
         [](const PointFolder& point, const std::string&) {
             return FromInstalledEngine(point, {"-repair", SampleProduct});
         }},
        // From the media, which hand the run to the root's engine: both processes count
        // their steps from 1, so a point's step fails in each that reaches it.
        {"SampleMediaMaintenance", SampleProduct, 0, WithoutPath(Sample({"docs"})),
         Sample({"docs", "extras"}), InstallSampleAndLosePath,
         [](const PointFolder& point, const std::string& media) {
             return FromMedia(point, media, {"InstallDocs=true", "InstallExtras=true"});
         }},
        // The steps of the engine copy's update: a kill at any of them leaves the root a
        // whole engine copy, old or new, and the next run finishes the upgrade.
        {"SampleEngineUpdate", SampleProduct, 0, Sample({"docs"}), Upgraded({"docs"}), NewerSampleMedia,
         installDocs, false, "InstallData/velmora"},
        {"GeneratedInstall", Generated, 0, Nothing, GeneratedProduct,
         [](PointFolder& point) {
             testsupport::MediaPlan plan;
             plan.dus = 3;
             plan.features = 2;
             plan.bitnessEvery = 0;
             plan.actionsPerDu = 1;
             plan.setupCore = true;
             plan.engine = true;
             plan.engineBinary = WriteEngineStandIn(point.folder.Sub("launcher/Velmora"));
             plan.actionCheckLibrary = Engine().actionCheck;
             plan.actionLibrary = Engine().actions;
             plan.recordFile = point.folder.Sub("record.txt");
             // As a product does, the first product sequence reads back where an earlier
             // run installed it (a DU registers the folder as "Path").
             plan.productXml =
                 "  <actionDeclaration id=\"find.root\">\n"
                 "    <source name=\"VelmoraTestActions\" type=\"sharedlib\">\n"
                 "      <execute entryPoint=\"ReadRegistryValue\"/>\n    </source>\n"
                 "    <param name=\"root\" default=\"\"/>\n"
                 "    <param name=\"key\" default=\"SOFTWARE\\QYX Tellarion\\Suite JQ "
                 "4.0\\Installer\\gen.installiverse\"/>\n"
                 "    <param name=\"name\" default=\"Path\"/>\n"
                 "    <output id=\"value\" property=\"setup.core.prime-4.0-core$InstallDir\"/>\n"
                 "    <output id=\"found\" property=\"_$IsRootDirFinalized\"/>\n"
                 "  </actionDeclaration>\n";
             plan.productSequences = {"<action id=\"find.root\"/>", "", ""};
             const testsupport::GeneratedMedia media =
                 testsupport::WriteSampleMedia(point.folder.Sub("media"), plan);
             fs::permissions(media.engineFolder + "Velmora", fs::perms::owner_all);
             return media.baseFolder + "/";
         },
         [](const PointFolder& point, const std::string& media) {
             return FromMedia(point, media, {"-i", Generated, std::string("gen.du0000.secret=") + Secret});
         }},
    };
}

/// A scenario whose run is the one a user makes after `interrupted`'s run was killed where
/// `interruption` says: `-resume` where it left a transaction registered, else the same
/// command again. Its "old" and "new" are the interrupted run's.
Scenario Recovering(const std::string& name, const Scenario& interrupted, Interruption interruption)
{
    Scenario scenario = interrupted;
    scenario.name = name;
    scenario.focus = "";
    interruption.scenario = interrupted.name;
    scenario.interruption = interruption;
    scenario.again = interrupted.command;
    if (interruption.resumes)
        scenario.command = [product = interrupted.product](const PointFolder& point, const std::string&) {
            return FromInstalledEngine(point, {"-resume", product});
        };
    return scenario;
}

const std::vector<Scenario>& Scenarios()
{
    static const std::vector<Scenario> scenarios = [] {
        std::vector<Scenario> all = OwnScenarios();
        const auto named = [&](const char* name) {
            return *std::find_if(all.begin(), all.end(),
                                 [&](const Scenario& scenario) { return scenario.name == name; });
        };
        // The runs that recover: after a kill in the middle of the transaction (its second
        // action's record), -resume; after one once the transaction has ended (the
        // tidying up after the commit, the root's removal before the engine copy leaves it,
        // the engine copy's update between its swap and the removal of the old copy), the
        // same command again.
        Interruption resumed;
        resumed.record = true;
        resumed.operation = "CommitCurrentTransactionElement";
        resumed.occurrence = 2;
        resumed.resumes = true;
        Interruption afterCommit;
        afterCommit.record = true;
        afterCommit.operation = "CommitCurrentTransaction ";
        Interruption beforeEngineLeaves;
        beforeEngineLeaves.operation = "rename without replacing /root/InstallData/velmora to ";
        // The upgrade's transaction has no action to run: killed once it is registered.
        Interruption registered;
        registered.record = true;
        registered.operation = "RegisterCurrentTransaction on";
        registered.resumes = true;
        Interruption afterSwap;
        afterSwap.operation = "exchange";
        afterSwap.after = 1;
        // What is left to do there is the root's removal, which no manifest records.
        Scenario removalFinished =
            Recovering("SampleUninstallRerun", named("SampleUninstall"), beforeEngineLeaves);
        removalFinished.records = false;
        const std::vector<Scenario> recovering = {
            Recovering("SampleInstallResume", named("SampleInstall"), resumed),
            Recovering("SampleInstallRerun", named("SampleInstall"), afterCommit),
            Recovering("SampleUninstallResume", named("SampleUninstall"), resumed),
            removalFinished,
            Recovering("SampleEngineUpdateResume", named("SampleEngineUpdate"), registered),
            Recovering("SampleEngineUpdateRerun", named("SampleEngineUpdate"), afterSwap),
        };
        all.insert(all.end(), recovering.begin(), recovering.end());
        return all;
    }();
    return scenarios;
}

const Scenario& FindScenario(const std::string& name)
{
    for (const Scenario& scenario : Scenarios())
        if (scenario.name == name)
            return scenario;
    throw std::runtime_error("no crash scenario \"" + name + "\"");
}

/// A place to kill the run: a seam's value and what the uninterrupted run did there.
struct Point
{
    std::string value; ///< "12", "12:before"; a fault point "12:28", "12+:28", "r12:5"
    std::string operation;
};

/// The kinds of points and the seams that reach them.
struct Kind
{
    const char* name; ///< as VELMORA_CRASH_KINDS names it
    const char* variable;
    const char* linePrefix;
    bool both;  ///< records: "N" and "N:before"
    bool fault; ///< the step fails instead of the run being killed, and the run goes on
    /// The machine loses power just before the step (a flush), or once the run ended
    /// ("end"): the run is killed there, and its folder rebuilt as the disk holds it.
    bool power;
    const char* testName;
    /// A fault point's failure persists: every later step of its kind fails too.
    bool persists = false;
    /// Only the points whose operation begins with this text, every one of them whatever
    /// the stride (null: every point, at the stride): a few points chosen by what they cut.
    const char* only = nullptr;
};
const Kind Records{"Records", "VELMORA_TEST_STOP_AT_RECORD", "Manifest record ", true, false,
                   false,     "CrashPoint.*.Records"};
const Kind FileSteps{"FileSteps", "VELMORA_TEST_STOP_AT_FILE_STEP", "File step ", false, false,
                     false,       "CrashPoint.*.FileSteps"};
const Kind Faults{"Faults", "VELMORA_TEST_FAIL_AT_FILE_STEP", "File step ", false, true,
                  false,    "FaultPoint.*.FileSteps"};
const Kind PersistentFaults{"Persistent", "VELMORA_TEST_FAIL_AT_FILE_STEP", "File step ", false, true,
                            false,        "FaultPoint.*.Persistent",        true};
/// A read of the engine's own files (below the root) fails once: reads are counted in a
/// series of their own ("File read N:"), which only a run that names a read lists.
const Kind ReadFaults{
    "Reads", "VELMORA_TEST_FAIL_AT_FILE_STEP", "File read ", false, true, false, "FaultPoint.*.Reads"};
const Kind PowerCuts{"PowerCuts",         "VELMORA_TEST_STOP_AT_FILE_STEP", "File step ", false, false, true,
                     "PowerCut.*.Flushes"};
/// Each element of the run's transaction cut once, while it runs: just after the record
/// of its start is durable. The next run must run that element again and go on from
/// there, none skipped. Of a resume, the cheapest way to cut every element it runs (its
/// record points at a stride cut about one).
const Kind Elements{"Elements",
                    "VELMORA_TEST_STOP_AT_RECORD",
                    "Manifest record ",
                    false,
                    false,
                    false,
                    "CrashPoint.*.Kinds",
                    false,
                    "RegisterCurrentTransactionElement "};
const Kind* const Kinds[] = {&Records,    &FileSteps, &Faults,  &PersistentFaults,
                             &ReadFaults, &PowerCuts, &Elements};

/// The power-cut point after the run's last step: the run ends, then the power goes.
const char* const AfterTheRun = "end";

/// Whether a power cut just before the step leaves the disk otherwise than one just before
/// the step after it: the steps that make something durable. Between two of them only
/// what a cut loses changes.
bool IsPowerPoint(const std::string& operation)
{
    return operation.compare(0, 5, "flush") == 0 || operation.compare(0, 15, "registry commit") == 0;
}

/// Whether the read is of the engine's own files: the install root and what it holds.
bool IsOwnFile(const std::string& operation)
{
    return operation.find(" /root/") != std::string::npos ||
           (operation.size() >= 6 && operation.compare(operation.size() - 6, 6, " /root") == 0);
}

/// The error a fault point fails its step with: no space left where the step writes,
/// grows or makes an entry, an I/O error where it flushes, renames, removes, changes a
/// mode or reads.
int FaultError(const std::string& operation)
{
    for (const char* call : {"create", "write", "make folder", "link", "registry commit"})
        if (operation.compare(0, std::strlen(call), call) == 0)
            return ENOSPC;
    return EIO;
}

/// The numbered lines "<prefix>N: <operation>" of a log, by N. A step made while the log
/// file is closed (while the engine moves it) is counted but not logged: it is a point
/// all the same, listed as "(not logged)".
std::vector<std::string> Listed(const std::string& log, const std::string& prefix, const std::string& place)
{
    std::vector<std::string> listed;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
    {
        const std::size_t at = line.find(prefix);
        if (at == std::string::npos)
            continue;
        std::size_t end = at + prefix.size();
        std::size_t n = 0;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9')
            n = n * 10 + static_cast<std::size_t>(line[end++] - '0');
        if (n == 0 || line.compare(end, 2, ": ") != 0)
            continue;
        std::string operation = line.substr(end + 2);
        for (std::size_t found = operation.find(place); found != std::string::npos;
             found = operation.find(place))
            operation.replace(found, place.size(), "");
        if (listed.size() < n)
            listed.resize(n, "(not logged)");
        listed[n - 1] = operation;
    }
    return listed;
}

/// Whether the last transaction of the root's manifest is neither committed nor abandoned,
/// read on a copy of the manifest as a killed run left it.
bool TransactionInProgress(const PointFolder& point)
{
    const std::string path = point.root + "InstallData/InstallManifest.sqlite";
    if (!fs::exists(path))
        return false;
    testsupport::SqliteFile manifest(testsupport::CopyDatabase(path, point.folder.Sub("inspected")));
    return manifest.Value("SELECT commitState FROM transactions ORDER BY id DESC LIMIT 1") == "0";
}

/// The registry store's "LastTransactionPath" values, as "root|key|name=data".
Strings LastTransactionPaths(const PointFolder& point)
{
    Strings values;
    for (const std::string& value : testsupport::RegistryValues(point.folder))
        if (value.find("|LastTransactionPath=") != std::string::npos)
            values.push_back(value);
    return values;
}

/// Whether the file's content holds the text. The file is mapped, not read: the folder
/// holds the DUs' libraries, and under the sanitizers a buffer of a library's size is
/// fresh pages each time, zeroed, then filled.
bool Holds(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status
    {
    };
    void* mapped = MAP_FAILED;
    if (fstat(fd, &status) == 0 && status.st_size > 0)
        mapped = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED)
        return testsupport::ReadFile(path).find(text) != std::string::npos;
    const bool holds =
        memmem(mapped, static_cast<std::size_t>(status.st_size), text.data(), text.size()) != nullptr;
    munmap(mapped, static_cast<std::size_t>(status.st_size));
    return holds;
}

/// The first file below the folder whose content holds the text, "" when none does.
std::string FileHolding(const std::string& folder, const std::string& text)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && it->path().filename() != "record.txt" &&
            Holds(it->path().string(), text))
            return it->path().string();
    return "";
}

/// The lock files of the point's lock folder that another process still holds.
Strings HeldLocks(const PointFolder& point)
{
    Strings held;
    std::error_code error;
    for (fs::directory_iterator it(point.locks, error), end; !error && it != end; it.increment(error))
    {
        const int fd = open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
            held.push_back(it->path().filename().string());
        if (fd >= 0)
            close(fd);
    }
    return held;
}

/// The uninterrupted run of a scenario: the media, the root before and after it and the
/// points it lists.
struct Enumeration
{
    std::string media;
    /// "old": the root before the run (before the interrupted run, for a run that
    /// recovers from one) and "new", as the uninterrupted run left it.
    testsupport::InstallRootSnapshot before;
    testsupport::InstallRootSnapshot after;
    /// The root each point's run starts from: "old", or where the interrupted run left it.
    testsupport::InstallRootSnapshot prepared;
    std::vector<std::string> records;
    std::vector<std::string> fileSteps;
    /// The reads, when a kind of the test needs them.
    std::vector<std::string> reads;
    /// The registry store's values before and after the uninterrupted run,
    /// "root|key|name=data".
    Strings registryBefore;
    Strings registryAfter;
    /// What the uninterrupted run left otherwise than the scenario's "new" says.
    std::string unmet;
};

/// The registry values no comparison takes in, each with why. "LastTransactionPath"
/// is checked on its own: present while a transaction is registered, never afterwards.
struct IgnoredValue
{
    const char* name;
    const char* why;
};
/// A value is left out when its name begins with one of these (case ignored).
const std::vector<IgnoredValue> IgnoredRegistryValues = {
    {"LastTransactionPath", "names the root while its transaction is registered; checked on its own"},
    {"DeleteQYXVelmora",
     "RunOnce: the deletion of the engine copy an uninstallation moved into the temporary folder, "
     "outside the root; the next engine start removes the folder and the value. Checked on its own: "
     "each names a folder that is there"},
};

/// The name of a value "root|key|name=data".
std::string ValueName(const std::string& value)
{
    const std::size_t key = value.find('|');
    const std::size_t name = key == std::string::npos ? std::string::npos : value.find('|', key + 1);
    if (name == std::string::npos)
        return value;
    return value.substr(name + 1, value.find('=', name) - name - 1);
}

/// The registry store's values that the comparisons take in.
Strings ComparedValues(Strings values)
{
    values.erase(std::remove_if(values.begin(), values.end(),
                                [](const std::string& value) {
                                    const std::string name = ValueName(value);
                                    return std::any_of(IgnoredRegistryValues.begin(),
                                                       IgnoredRegistryValues.end(),
                                                       [&](const IgnoredValue& ignored) {
                                                           return strncasecmp(ignored.name, name.c_str(),
                                                                              std::strlen(ignored.name)) == 0;
                                                       });
                                }),
                 values.end());
    return values;
}

/// The RunOnce values of the engine's removal ("DeleteQYXVelmora...") whose folder is not
/// there: the start-up removes the folder and then the value, so none names nothing.
Strings RunOnceValuesNamingNothing(const PointFolder& point)
{
    Strings stale;
    for (const std::string& value : testsupport::RegistryValues(point.folder))
    {
        if (strncasecmp(ValueName(value).c_str(), "DeleteQYXVelmora", 16) != 0)
            continue;
        const std::size_t open = value.find('"');
        const std::size_t close = value.rfind('"');
        std::string folder =
            open != std::string::npos && close > open ? value.substr(open + 1, close - open - 1) : "";
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        std::error_code error;
        if (folder.empty() || !fs::exists(folder, error))
            stale.push_back(value);
    }
    return stale;
}

/// The values only one of the two lists holds, "- " only in `expected`, "+ " only in
/// `found`, for test messages.
std::string ValuesDifference(const Strings& expected, const Strings& found)
{
    std::string difference;
    for (const std::string& value : expected)
        if (std::find(found.begin(), found.end(), value) == found.end())
            difference += "  - " + value + "\n";
    for (const std::string& value : found)
        if (std::find(expected.begin(), expected.end(), value) == expected.end())
            difference += "  + " + value + "\n";
    return difference;
}

/// The data of a value "root|key|name=data".
std::string ValueData(const std::string& value)
{
    const std::size_t key = value.find('|');
    const std::size_t name = key == std::string::npos ? std::string::npos : value.find('|', key + 1);
    const std::size_t data = name == std::string::npos ? std::string::npos : value.find('=', name);
    return data == std::string::npos ? std::string() : value.substr(data + 1);
}

std::string Joined(const Strings& texts)
{
    std::string joined;
    for (const std::string& text : texts)
        joined += (joined.empty() ? "" : ", ") + text;
    return "[" + joined + "]";
}

/// Why the root breaks the rule that a transaction registered in its manifest is named
/// in the registry ("" when it holds, or no transaction is registered): the value
/// "LastTransactionPath" of the manifest's installiverse under HKEY_CURRENT_USER names the
/// root. A run of the installiverse from anywhere else finds the transaction only through
/// that value, so a run cut off while it is missing leaves a transaction only the root's
/// own launcher can find, whatever the next run here does.
std::string UnnamedTransaction(const PointFolder& point)
{
    const std::string path = point.root + "InstallData/InstallManifest.sqlite";
    if (!fs::exists(path))
        return "";
    testsupport::SqliteFile manifest(testsupport::CopyDatabase(path, point.folder.Sub("inspected")));
    if (manifest.Value("SELECT commitState FROM transactions ORDER BY id DESC LIMIT 1") != "0")
        return "";
    std::string installiverse =
        manifest.Value("SELECT value FROM manifest_info WHERE name = 'installiverseId'");
    std::transform(installiverse.begin(), installiverse.end(), installiverse.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string key =
        "HKEY_CURRENT_USER|software\\qyx tellarion\\suite jq 4.0\\installer\\" + installiverse;
    const auto withoutSeparator = [](std::string folder) {
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    };
    const Strings values = LastTransactionPaths(point);
    for (const std::string& value : values)
        if (value.compare(0, key.size() + 1, key + "|") == 0 &&
            withoutSeparator(ValueData(value)) == withoutSeparator(point.root))
            return "";
    return "a transaction is registered in the root's manifest, but no LastTransactionPath of "
           "installiverse " +
           installiverse + " names the root; the registry's are " + Joined(values);
}

/// What the point's folder shows otherwise than the view says, a line each ("" when all
/// of it holds): the root there or not, each file and its content, the manifest's
/// installed DUs, the registry's "Path", and RunOnce values that each name a folder that
/// is there.
std::string Unmet(const UserView& view, const PointFolder& point, const std::string& media)
{
    std::string unmet;
    // A removal cut off just before the root's own removal leaves it an empty folder,
    // which nothing names any more: no product and nothing of the user's is there.
    std::error_code error;
    const bool root =
        fs::exists(point.root) && !(fs::is_directory(point.root) && fs::is_empty(point.root, error));
    if (root != view.root)
        unmet += std::string("the install root is ") + (root ? "there" : "gone") + "\n";
    if (root && view.root)
    {
        for (const auto& [file, content] : view.files)
        {
            const std::string path = point.root + file;
            const bool there = fs::is_regular_file(path);
            if (content.empty())
            {
                if (there)
                    unmet += file + " is there\n";
                continue;
            }
            const bool fromMedia = content.compare(0, 6, "media:") == 0;
            if (!there)
                unmet += file + " is missing\n";
            else if (testsupport::ReadFile(path) !=
                     (fromMedia ? testsupport::ReadFile(media + content.substr(6)) : content))
                unmet += file + " does not hold " +
                         (fromMedia ? "the media's " + content.substr(6) : content) + "\n";
        }
        Strings dus;
        const std::string manifest = point.root + "InstallData/InstallManifest.sqlite";
        if (fs::exists(manifest))
        {
            testsupport::SqliteFile copy(testsupport::CopyDatabase(manifest, point.folder.Sub("inspected")));
            dus = copy.Column(
                "SELECT coreID || '-' || version || '-' || locale || '-' || objectModel || ' ' || "
                "revision FROM du_records WHERE installed = 1");
            std::sort(dus.begin(), dus.end());
        }
        if (dus != view.dus)
            unmet += "the manifest's installed DUs are " + Joined(dus) + ", not " + Joined(view.dus) + "\n";
    }
    // "<registry root> <folder>" each.
    Strings paths;
    for (const std::string& value : testsupport::RegistryValues(point.folder))
        if (strcasecmp(ValueName(value).c_str(), "Path") == 0)
            paths.push_back(value.substr(0, value.find('|')) + " " + ValueData(value));
    Strings expected;
    if (view.root && view.pathNamesRoot)
        expected.push_back("HKEY_CURRENT_USER " + point.root);
    if (view.root && view.machinePathNamesRoot)
        expected.push_back("HKEY_LOCAL_MACHINE " + point.root);
    std::sort(paths.begin(), paths.end());
    if (paths != expected)
        unmet += "the registry's \"Path\" values are " + Joined(paths) + ", not " + Joined(expected) + "\n";
    for (const std::string& value : RunOnceValuesNamingNothing(point))
        unmet += "a RunOnce value names a folder that is not there: " + value + "\n";
    return unmet;
}

/// The number of the `occurrence`-th listed point whose operation holds the text (0 when
/// there is none).
std::size_t FindListed(const Strings& listed, const std::string& operation, int occurrence)
{
    for (std::size_t n = 1; n <= listed.size(); ++n)
        if (listed[n - 1].find(operation) != std::string::npos && --occurrence == 0)
            return n;
    return 0;
}

/// Makes what a scenario that recovers starts from: the interrupted scenario's run,
/// listed once uninterrupted, then killed where the interruption says. The folder holds
/// the interrupted scenario's preparation (kept); it is left as the kill left it.
void Interrupt(const Scenario& scenario, PointFolder& point, const std::string& media)
{
    const Interruption& interruption = scenario.interruption;
    const Strings command = FindScenario(interruption.scenario).command(point, media);
    const Strings arguments(command.begin() + 1, command.end());
    const testsupport::EngineRun listing =
        point.Run(command[0], arguments, "log-listing", {{FileSteps.variable, "0"}});
    const Strings listed = Listed(
        listing.log, interruption.record ? Records.linePrefix : FileSteps.linePrefix, point.folder.Path());
    const std::size_t found = FindListed(listed, interruption.operation, interruption.occurrence);
    if (found == 0)
        throw std::runtime_error(scenario.name + ": the run of " + interruption.scenario +
                                 " has no point \"" + interruption.operation + "\" to be killed at\n" +
                                 Tail(listing.log));
    const std::string at = std::to_string(found + static_cast<std::size_t>(interruption.after));
    point.Restore();
    const testsupport::EngineRun killed =
        point.Run(command[0], arguments, "log-interrupted",
                  {{(interruption.record ? Records : FileSteps).variable, at}});
    if (killed.timedOut || (killed.exited ? killed.exitCode != 128 + SIGKILL : killed.signal != SIGKILL))
        throw std::runtime_error(scenario.name + ": the run to interrupt was not killed at " + at + ": " +
                                 killed.Describe() + "\n" + Tail(killed.log));
    if (TransactionInProgress(point) != interruption.resumes)
        throw std::runtime_error(scenario.name + ": the run killed at " + at + " (" + listed[found - 1] +
                                 ") left " + (interruption.resumes ? "no" : "a") + " transaction registered");
}

/// Prepares the scenario in the folder, keeps what the points start from, and makes the
/// uninterrupted run. `reads`: that run lists the reads too.
Enumeration Enumerate(const Scenario& scenario, PointFolder& point, bool reads)
{
    Enumeration enumeration;
    const bool recovers = !scenario.interruption.scenario.empty();
    const std::string media =
        (recovers ? FindScenario(scenario.interruption.scenario) : scenario).prepare(point);
    point.Keep();
    enumeration.media = media;
    enumeration.before = point.Snapshot();
    enumeration.registryBefore = testsupport::RegistryValues(point.folder);
    const std::string unmetBefore = Unmet(scenario.before, point, media);
    if (!unmetBefore.empty())
        throw std::runtime_error("the scenario's preparation left otherwise than its \"old\" says:\n" +
                                 unmetBefore);
    if (recovers)
    {
        Interrupt(scenario, point, media);
        point.Keep();
    }
    enumeration.prepared = point.Snapshot();
    // Reading the manifests of a killed run checkpoints their logs: the uninterrupted run
    // starts from the folder as each point's run does.
    if (recovers)
        point.Restore();
    const Strings command = scenario.command(point, media);
    Variables listing{{FileSteps.variable, "0"}};
    if (reads)
        listing.emplace_back(ReadFaults.variable, "r0");
    const testsupport::EngineRun run =
        point.Run(command[0], Strings(command.begin() + 1, command.end()), "log-enumerate", listing);
    if (!run.exited || run.exitCode != scenario.exitCode)
        throw std::runtime_error("the uninterrupted run ended with " + run.Describe() + "\n" + Tail(run.log));
    KeepForReplay(point, "enumerated");
    enumeration.after = point.Snapshot();
    enumeration.registryAfter = testsupport::RegistryValues(point.folder);
    enumeration.unmet = Unmet(scenario.after, point, media);
    // A transaction that fails is rolled back: "new" is then "old", or the points would
    // take a rollback that skipped a step for the run's designed end.
    if (scenario.exitCode == 1 &&
        (WithoutHistory(enumeration.after) != WithoutHistory(enumeration.before) ||
         ComparedValues(enumeration.registryAfter) != ComparedValues(enumeration.registryBefore)))
        throw std::runtime_error("the uninterrupted run's rollback left the root otherwise than it was:\n" +
                                 enumeration.before.Difference(enumeration.after) +
                                 ValuesDifference(ComparedValues(enumeration.registryBefore),
                                                  ComparedValues(enumeration.registryAfter)) +
                                 Tail(run.log));
    enumeration.records = Listed(run.log, Records.linePrefix, point.folder.Path());
    enumeration.fileSteps = Listed(run.log, FileSteps.linePrefix, point.folder.Path());
    if (reads)
        enumeration.reads = Listed(run.log, ReadFaults.linePrefix, point.folder.Path());
    return enumeration;
}

/// The exit code of an uninstallation from the media once the root's engine copy has
/// left: nothing is installed any more ("Can't find product on system").
constexpr int NothingToUninstall = 3;

/// Whether the command gives the generated product's hidden value.
bool GivenSecret(const Strings& arguments)
{
    return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
        return argument.find(Secret) != std::string::npos;
    });
}

typedef std::function<void(const std::string&)> Complaint;

/// Both manifests pass SQLite's integrity check (or are not there) after `when`.
void CheckManifests(const PointFolder& point, const std::string& when, const Complaint& fail)
{
    for (const char* manifest : {"InstallManifest.sqlite", "WorkingManifest.sqlite"})
    {
        const std::string answer = testsupport::IntegrityCheck(point.root + "InstallData/" + manifest);
        if (answer != "ok" && answer != "missing")
            fail(std::string(manifest) + " after " + when + ": " + answer);
    }
}

/// The run a user makes after a run that was cut short or failed, and whether it ended as
/// it must (`what` says how it ended otherwise).
struct NextRun
{
    testsupport::EngineRun run;
    bool expectedEnd = true;
    std::string what;
};

/// The next run: the installed engine resumes a registered transaction (or finishes its
/// rollback); otherwise the scenario's command when no transaction waits runs (again), a
/// removal the installed engine finishes included. An uninstallation's removal of the root
/// moves the engine copy out to its removal folder before it deletes the bootstrapper copy
/// and the emptied folders; once it has, no engine is left in the root: a user can only
/// run the media's engine, which the registry value leads to what is left of the root (if
/// anything), removes it and finds nothing to uninstall.
NextRun RunNext(const Scenario& scenario, const Enumeration& enumeration, PointFolder& point)
{
    const bool resume = TransactionInProgress(point);
    const Strings again = scenario.Again(point, enumeration.media);
    const bool engineMovedOut = !resume && scenario.removesRoot && !fs::exists(again[0]);
    NextRun next;
    if (resume)
        next.run = point.Run(point.InstalledEngine(),
                             {"-engine", point.root + "InstallData/velmora/", "-bootstrapper", point.root,
                              "-resume", scenario.product},
                             "log-next");
    else if (engineMovedOut)
    {
        // The command's own arguments after the installed engine's "-engine" and
        // "-bootstrapper" pairs.
        const Strings fromMedia =
            FromMedia(point, enumeration.media, Strings(again.begin() + 5, again.end()));
        next.run = point.Run(fromMedia[0], Strings(fromMedia.begin() + 1, fromMedia.end()), "log-next");
    }
    else
        next.run = point.Run(again[0], Strings(again.begin() + 1, again.end()), "log-next");
    const int expected = engineMovedOut ? NothingToUninstall : scenario.exitCode;
    // A resume that finishes the transaction's rollback ends 1, the work undone: the user
    // then runs the command again.
    if (resume && next.run.exited && next.run.exitCode == 1 && expected != 1 && !TransactionInProgress(point))
    {
        const testsupport::EngineRun rolledBack = next.run;
        next.run = point.Run(again[0], Strings(again.begin() + 1, again.end()), "log-again");
        next.run.log = rolledBack.log + "\n(the resume rolled back; the command again:)\n" + next.run.log;
    }
    next.expectedEnd = next.run.exited && next.run.exitCode == expected;
    if (!next.expectedEnd)
        next.what = std::string("the next run (") + (resume ? "-resume" : "the same command") +
                    ") ended with " + next.run.Describe() + ", not with exit " + std::to_string(expected);
    return next;
}

/// Checks the root once the next run finished the work, and answers "old" or "new" (or
/// "neither", after a complaint naming the differences, followed by `runs`): as the
/// uninterrupted run left it or as it was before, and as the scenario's user view of
/// that says; whole manifests, no lock held, no LastTransactionPath, no invocation data,
/// and no hidden value in the clear. A run cut off after its commit leaves nothing to
/// resume: the same command then runs again as a maintenance with nothing to do, which
/// adds its own transaction.
std::string CheckFinishedRoot(const Scenario& scenario, const PointFolder& point,
                              const Enumeration& enumeration, const testsupport::InstallRootSnapshot& after,
                              bool givenSecret, const Complaint& fail, const std::string& runs)
{
    std::string result = "neither";
    if (WithoutHistory(after) == WithoutHistory(enumeration.before))
        result = "old";
    else if (WithoutHistory(after) == WithoutHistory(enumeration.after))
        result = "new";
    else
        fail("after the next run the root is neither as before the run nor as after it.\nAgainst the "
             "uninterrupted run:\n" +
             enumeration.after.Difference(after, 12) + "Against the root before:\n" +
             enumeration.before.Difference(after, 12) + runs);
    if (result != "neither")
    {
        const std::string unmet =
            Unmet(result == "old" ? scenario.before : scenario.after, point, enumeration.media);
        if (!unmet.empty())
        {
            fail("after the next run the root is " + result +
                 " as the uninterrupted run left it, but not as the "
                 "scenario's \"" +
                 result + "\" says:\n" + unmet + runs);
            result = "unmet";
        }
    }
    if (result == "old" || result == "new")
    {
        // The registry store as the root: as before the run, or as after it.
        const Strings expected =
            ComparedValues(result == "old" ? enumeration.registryBefore : enumeration.registryAfter);
        const Strings found = ComparedValues(testsupport::RegistryValues(point.folder));
        if (found != expected)
        {
            fail("after the next run the root is " + result + " but the registry store is not:\n" +
                 ValuesDifference(expected, found) + runs);
            result = "registry";
        }
    }
    CheckManifests(point, "the next run", fail);
    const Strings held = HeldLocks(point);
    if (!held.empty())
        fail("a lock is still held after the next run: " + held[0]);
    const Strings transactionPaths = LastTransactionPaths(point);
    if (!transactionPaths.empty())
        fail("LastTransactionPath is still there: " + transactionPaths[0]);
    const Strings namingNothing = RunOnceValuesNamingNothing(point);
    if (!namingNothing.empty())
        fail("after the next run a RunOnce value names a folder that is not there: " + namingNothing[0]);
    if (fs::exists(point.root + "InstallData/InvocationData"))
        fail("the invocation data folder is still there");
    const std::string secretFile = givenSecret ? FileHolding(point.folder.Path(), Secret) : "";
    if (!secretFile.empty())
        fail("a hidden property's value is in the clear in " + secretFile);
    return result;
}

/// What one point ended as, for the report.
struct Outcome
{
    std::string value;
    std::string operation;
    /// "old", "new" or what went wrong; a power-cut point's two rebuilds "<first>/<second>"
    std::string result;
    double seconds = 0;
};

/// How to run the point again, for failure messages.
std::string Replay(const Scenario& scenario, const Kind& kind, const Point& at)
{
    std::string test = kind.testName;
    test.replace(test.find('*'), 1, scenario.name);
    return " (replay: VELMORA_CRASH_POINT=" + at.value + " ctest -R " + test + ")";
}

/// Puts the point's folder back as the scenario's preparation left it and answers the
/// scenario's command there.
Strings PreparedCommand(const Scenario& scenario, const Enumeration& enumeration, PointFolder& point)
{
    point.Restore();
    return scenario.command(point, enumeration.media);
}

/// A third run of the command a user runs when no transaction waits changes nothing: it
/// finds the work of the runs before it done (or undone), or a run that ended as expected
/// without doing it shows here. An uninstallation removed the engine it ran: the media's
/// engine stands in for it.
void CheckThirdRun(const Scenario& scenario, PointFolder& point, const Enumeration& enumeration,
                   const testsupport::InstallRootSnapshot& after, const Complaint& fail)
{
    const Strings command = scenario.Again(point, enumeration.media);
    const Strings arguments(command.begin() + 1, command.end());
    std::string binary = command[0];
    if (!fs::exists(binary))
        binary = enumeration.media + "velmora/Velmora";
    const Strings registry = ComparedValues(testsupport::RegistryValues(point.folder));
    const testsupport::EngineRun third = point.Run(binary, arguments, "log-third");
    if (third.timedOut || !third.exited)
        fail("the third run ended with " + third.Describe() + "\n" + Tail(third.log));
    const testsupport::InstallRootSnapshot last = point.Snapshot();
    if (WithoutHistory(last) != WithoutHistory(after))
        fail("the third run changed the root:\n" + after.Difference(last) + Tail(third.log));
    const Strings lastRegistry = ComparedValues(testsupport::RegistryValues(point.folder));
    if (lastRegistry != registry)
        fail("the third run changed the registry store:\n" + ValuesDifference(registry, lastRegistry) +
             Tail(third.log));
    const Strings namingNothing = RunOnceValuesNamingNothing(point);
    if (!namingNothing.empty())
        fail("after the third run a RunOnce value names a folder that is not there: " + namingNothing[0]);
}

/// What a user runs after a kill or a power cut, and the checks: the folder holds what the
/// kill or the cut left (kept for a replay as `stage`, and after the next run as
/// `nextStage`). Answers "old", "new", or what went wrong.
std::string RecoverAndCheck(const Scenario& scenario, const Enumeration& enumeration, PointFolder& point,
                            const std::string& killedLog, bool power, const Complaint& fail,
                            const std::string& stage, const std::string& nextStage)
{
    KeepForReplay(point, stage);
    CheckManifests(point, power ? "the power cut" : "the kill", fail);
    const std::string unnamed = UnnamedTransaction(point);
    if (!unnamed.empty())
        fail("after the " + std::string(power ? "power cut" : "kill") + " " + unnamed + "\nkilled run:\n" +
             Tail(killedLog));
    const NextRun next = RunNext(scenario, enumeration, point);
    if (!next.expectedEnd)
        fail(next.what + "\nkilled run:\n" + Tail(killedLog) + "next run:\n" + Tail(next.run.log));
    const testsupport::InstallRootSnapshot after = point.Snapshot();
    const std::string result = CheckFinishedRoot(
        scenario, point, enumeration, after, GivenSecret(scenario.command(point, enumeration.media)), fail,
        "killed run:\n" + Tail(killedLog) + "next run:\n" + Tail(next.run.log));
    KeepForReplay(point, nextStage);
    CheckThirdRun(scenario, point, enumeration, after, fail);
    return result;
}

/// Whether the seam killed the run: the run itself, or the installed engine it relaunched,
/// whose end by a signal it answers as a shell does (128 + the signal).
bool Killed(const testsupport::EngineRun& run)
{
    return !run.timedOut && (run.exited ? run.exitCode == 128 + SIGKILL : run.signal == SIGKILL);
}

/// The file step's operation as the uninterrupted run listed it, for messages.
std::string Operation(const Enumeration& enumeration, long step)
{
    if (step <= 0 || static_cast<std::size_t>(step) > enumeration.fileSteps.size())
        return "file step " + std::to_string(step);
    return "file step " + std::to_string(step) + " (" +
           enumeration.fileSteps[static_cast<std::size_t>(step) - 1] + ")";
}

/// Kills the scenario's run at the point, runs what a user runs next, and checks the root.
/// A power-cut point rebuilds the folder twice from what the run journaled, as each kind of
/// disk holds it after the cut (support/platform/PowerCut.h), the second only where it
/// differs from the first, and fails where the journal shows a rename that published a file
/// whose last write was not flushed. The folder starts as the scenario's preparation left it.
Outcome RunPoint(const Scenario& scenario, const Kind& kind, const Point& at, const Enumeration& enumeration,
                 PointFolder& point)
{
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome{at.value, at.operation, "", 0};
    const Strings command = PreparedCommand(scenario, enumeration, point);
    const Strings arguments(command.begin() + 1, command.end());
    const std::string replay = Replay(scenario, kind, at);
    std::string rebuild;
    const auto fail = [&](const std::string& what) {
        ADD_FAILURE() << scenario.name << ", " << kind.variable << "=" << at.value << " (" << at.operation
                      << "): " << rebuild << what << replay;
    };

    testsupport::TreeBeforeRun before;
    if (kind.power)
    {
        before = point.BeforeRun();
        fs::remove(point.Journal());
    }
    // The last power-cut point comes once the run has ended; the run counts its steps all
    // the same, so that its journal numbers them.
    const bool ends = kind.power && at.value == AfterTheRun;
    const testsupport::EngineRun killed =
        point.Run(command[0], arguments, "log-killed", {{kind.variable, ends ? "0" : at.value}},
                  kind.power ? point.Journal() : "");
    if (ends ? !killed.exited || killed.exitCode != scenario.exitCode : !Killed(killed))
    {
        KeepForReplay(point, "killed");
        fail((ends ? "the run ended with " : "the seam did not kill the run: ") + killed.Describe() + "\n" +
             Tail(killed.log));
        outcome.result = ends ? "failed" : "not killed";
        return outcome;
    }
    if (!kind.power)
    {
        outcome.result =
            RecoverAndCheck(scenario, enumeration, point, killed.log, false, fail, "killed", "next");
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return outcome;
    }

    const std::string ahead = point.folder.Path() + ".metadata-ahead";
    std::string difference;
    try
    {
        fs::remove_all(ahead);
        testsupport::CutPower(before, point.Journal(), testsupport::DiskOrder::MetadataAhead, ahead);
        const testsupport::PowerCutResult cut = testsupport::CutPower(before, point.Journal());
        for (const testsupport::UnflushedPublication& publication : cut.unflushed)
            fail(Operation(enumeration, publication.write) + " wrote " + publication.file +
                 ", and no flush of it had followed when " + Operation(enumeration, publication.publication) +
                 " published it");
        difference = testsupport::TreeDifference(point.folder.Path(), ahead);
    }
    catch (const std::exception& error)
    {
        fail(error.what());
        fs::remove_all(ahead);
        outcome.result = "not cut";
        return outcome;
    }
    outcome.result = RecoverAndCheck(scenario, enumeration, point, killed.log, true, fail, "cut", "next");
    if (difference.empty())
        outcome.result += "/same";
    else
    {
        rebuild = "with the metadata ahead of the data (" + difference + "): ";
        fs::remove_all(point.folder.Path());
        fs::rename(ahead, point.folder.Path());
        outcome.result += "/" + RecoverAndCheck(scenario, enumeration, point, killed.log, true, fail,
                                                "cut-ahead", "next-ahead");
    }
    fs::remove_all(ahead);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

/// A snapshot without what may differ between two runs that left the same product: the
/// transactions' history and the informational inventory file.
testsupport::InstallRootSnapshot ProductOf(testsupport::InstallRootSnapshot snapshot)
{
    snapshot = WithoutHistory(snapshot);
    snapshot.inventory.clear();
    return snapshot;
}

/// The snapshot without the files whose paths begin with any of the folders.
testsupport::InstallRootSnapshot WithoutFilesUnder(testsupport::InstallRootSnapshot snapshot,
                                                   std::initializer_list<std::string_view> folders)
{
    snapshot.files.erase(std::remove_if(snapshot.files.begin(), snapshot.files.end(),
                                        [&](const std::string& file) {
                                            return std::any_of(
                                                folders.begin(), folders.end(), [&](std::string_view folder) {
                                                    return file.compare(0, folder.size(), folder) == 0;
                                                });
                                        }),
                         snapshot.files.end());
    return snapshot;
}

/// A product snapshot without the engine's own copy and DU cache, which a run brings up
/// to date before its transaction (and the next run takes as they are): what a run that
/// failed before its transaction may leave ahead of the product.
testsupport::InstallRootSnapshot WithoutEngineAndCache(testsupport::InstallRootSnapshot snapshot)
{
    return WithoutFilesUnder(ProductOf(snapshot), {"InstallData/InstallCache/", "InstallData/velmora/"});
}

/// What a user sees of the product and what its manifests record: a snapshot without the
/// engine copy and the DU cache (see WithoutEngineAndCache), the invocation data, the DU
/// cache's scratch folder and an engine update's, which the next runs bring up to date or
/// clear when a failing disk kept them (the README's table of what a failed step leaves).
testsupport::InstallRootSnapshot Visible(testsupport::InstallRootSnapshot snapshot)
{
    return WithoutFilesUnder(
        WithoutEngineAndCache(snapshot),
        {"InstallData/InvocationData/", "InstallData/tmp/", "InstallData/velmora_temp/"});
}

/// The same without the working manifest's rows, which a run that failed while tidying up
/// after its transaction leaves to the next run.
testsupport::InstallRootSnapshot VisibleButUntidy(testsupport::InstallRootSnapshot snapshot)
{
    snapshot = Visible(snapshot);
    snapshot.rows.erase(std::remove_if(snapshot.rows.begin(), snapshot.rows.end(),
                                       [](const std::string& row) {
                                           return row.compare(0, 23, "WorkingManifest.sqlite|") == 0;
                                       }),
                        snapshot.rows.end());
    return snapshot;
}

/// Whether the snapshot holds only what a removal of the root that could not finish
/// leaves for the next run (the README's "What a failed run leaves"): no product file and
/// nothing the manifest (if any is left) records as installed; the launcher, part of the
/// install-data folder (the engine copy, what of the DU cache a failing disk kept), and
/// folders.
bool OnlyRemovalRemains(const testsupport::InstallRootSnapshot& snapshot)
{
    const bool installed =
        std::any_of(snapshot.rows.begin(), snapshot.rows.end(), [](const std::string& row) {
            return row.compare(0, 23, "InstallManifest.sqlite|") == 0 &&
                   (row.find("|install_entries|") != std::string::npos ||
                    (row.find("|du_records|") != std::string::npos &&
                     row.find("|installed=1") != std::string::npos));
        });
    return !installed &&
           std::all_of(snapshot.files.begin(), snapshot.files.end(), [](const std::string& file) {
               const std::string path = file.substr(0, file.find(' '));
               return path == "setup" || path.back() == '/' || path.compare(0, 12, "InstallData/") == 0;
           });
}

/// The fault points that wait for a recovery not built yet. Each entry names a kind of
/// point, a scenario ("" for every one) and a text of the point's step (the whole step where
/// it ends with "$"), and says what the points wait for; such a point is run and reported as
/// "waits" when it fails (with what it waits for when replayed alone), and as any other when
/// it passes. A run of every point fails an entry that some points match and none of them
/// waits for any more: a test of one scenario for the scenario's own entries,
/// scripts/crash-all.sh over every shard and scenario for all.
struct WaitingPoint
{
    const Kind* kind;
    const char* scenario;
    const char* operation;
    const char* why;
    /// The fault waited for includes a failed run that ends 0 (a failure taken for a
    /// success): only an entry that says so covers such a point.
    bool endsZero = false;
};
const std::vector<WaitingPoint> WaitingPoints = {};

/// The entry of WaitingPoints the point matches, or null.
const WaitingPoint* Waits(const Kind& kind, const Scenario& scenario, const Point& at)
{
    for (const WaitingPoint& waiting : WaitingPoints)
    {
        std::string text = waiting.operation;
        const bool whole = !text.empty() && text.back() == '$';
        if (whole)
            text.pop_back();
        if (&kind == waiting.kind && (*waiting.scenario == '\0' || scenario.name == waiting.scenario) &&
            (whole ? at.operation == text : at.operation.find(text) != std::string::npos))
            return &waiting;
    }
    return nullptr;
}

/// Fault points whose failed run ends with another code than the README gives a full or
/// failing disk (1, or the scenario's own when the run did its work all the same), each
/// with the README's reason. A point matches by its scenario and a text of its step.
struct OtherExitCode
{
    const char* scenario;
    const char* operation;
    int code;
    const char* why;
};
const std::vector<OtherExitCode> OtherExitCodes = {};

/// Whether the failed run's exit code is the one the README gives its cause.
bool ExpectedExitCode(const Scenario& scenario, const Point& at, int code, bool didTheWork)
{
    if (code == 1 || (didTheWork && code == scenario.exitCode))
        return true;
    return std::any_of(OtherExitCodes.begin(), OtherExitCodes.end(), [&](const OtherExitCode& other) {
        return scenario.name == other.scenario && at.operation.find(other.operation) != std::string::npos &&
               code == other.code;
    });
}

/// Fails the scenario's run at the point's step (once, or from there on) and lets it go
/// on, checks what the run ended with and left, then runs what a user runs next and
/// checks the root (and, where that run may have skipped the work, a third run that must
/// change nothing). The folder starts as the scenario's preparation left it.
Outcome RunFaultPoint(const Scenario& scenario, const Kind& kind, const Point& at,
                      const Enumeration& enumeration, PointFolder& point)
{
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome{at.value, at.operation, "", 0};
    const Strings command = PreparedCommand(scenario, enumeration, point);
    const Strings arguments(command.begin() + 1, command.end());
    const WaitingPoint* waiting = Waits(kind, scenario, at);
    bool waits = waiting != nullptr;
    std::string problems;
    const auto fail = [&](const std::string& what) { problems += what + "\n"; };

    const testsupport::EngineRun failed =
        point.Run(command[0], arguments, "log-failed", {{kind.variable, at.value}});
    KeepForReplay(point, "failed");
    const bool registered = TransactionInProgress(point);
    const std::string unnamed = UnnamedTransaction(point);
    if (!unnamed.empty())
        fail("after the failed run " + unnamed);
    const testsupport::InstallRootSnapshot left = point.Snapshot();
    const bool leftOld = WithoutEngineAndCache(left) == WithoutEngineAndCache(enumeration.before);
    const bool leftNew = ProductOf(left) == ProductOf(enumeration.after);
    // A run that recovers may also leave the root as the interrupted run left it; a run
    // that failed while tidying up after its transaction leaves that to the next run.
    const bool leftAsFound = WithoutHistory(left) == WithoutHistory(enumeration.prepared);
    const bool leftUntidy = !registered && (VisibleButUntidy(left) == VisibleButUntidy(enumeration.after) ||
                                            VisibleButUntidy(left) == VisibleButUntidy(enumeration.before));
    const Strings registry = ComparedValues(testsupport::RegistryValues(point.folder));
    const bool registryOld = registry == ComparedValues(enumeration.registryBefore);
    const bool registryNew = registry == ComparedValues(enumeration.registryAfter);
    // What of the engine's own folders a failing disk kept, the next runs clear: a run
    // that did its work all the same may end with its own code.
    const bool didTheWork = Visible(left) == Visible(enumeration.after) && registryNew && !registered;
    if (!failed.exited || !ExpectedExitCode(scenario, at, failed.exitCode, didTheWork))
        fail("the failed run ended with " + failed.Describe() + ", not with " +
             (didTheWork ? "1 or " + std::to_string(scenario.exitCode) : std::string("1")) +
             " as the README's table gives a full or failing disk" +
             (failed.exited && failed.exitCode == scenario.exitCode
                  ? " (it left the product otherwise than an uninterrupted run:\n" +
                        ProductOf(enumeration.after).Difference(ProductOf(left)) +
                        ValuesDifference(ComparedValues(enumeration.registryAfter), registry) + ")"
                  : std::string()));
    // A run that says it did its work must have done what the scenario's "new" says.
    if (failed.exited && failed.exitCode == 0 && scenario.exitCode == 0)
    {
        const std::string unmet = Unmet(scenario.after, point, enumeration.media);
        if (!unmet.empty())
            fail("the failed run ended with exit 0 but left otherwise than the scenario's \"new\" says:\n" +
                 unmet);
    }
    // A transaction still registered may have changed values its actions own: its resume
    // or rollback puts them right, which the next run's checks see.
    if (!registered && !registryOld && !registryNew && !leftAsFound)
        fail("the failed run left the registry store neither as before the run nor as after it.\nAgainst the "
             "uninterrupted run:\n" +
             ValuesDifference(ComparedValues(enumeration.registryAfter), registry) +
             "Against the store before:\n" +
             ValuesDifference(ComparedValues(enumeration.registryBefore), registry));
    // A run that removes the root (an uninstallation of everything, a first installation
    // that fails) and could not finish ends 1 and leaves the rest of the removal to the
    // next run: its products gone, the root emptied or on its way out.
    const bool removesRoot = scenario.removesRoot || enumeration.after.Empty() || enumeration.before.Empty();
    const bool leftRemoval = removesRoot && failed.exited && failed.exitCode == 1 && OnlyRemovalRemains(left);
    // The sample's file actions undo a failed step up to three times; where the disk still
    // refuses, the step stays undone ("could not undo a step"), kept beside the copy, and
    // the transaction is abandoned with it: the next run of the action takes it back.
    const bool undoGaveUp = failed.err.find("could not undo a step") != std::string::npos;
    if (!registered && !leftOld && !leftNew && !leftRemoval && !leftAsFound && !leftUntidy && !undoGaveUp)
        fail("the failed run left the root neither old, nor new (perhaps not tidied up), nor with a "
             "registered "
             "transaction, nor a removal to finish.\nAgainst "
             "the uninterrupted run:\n" +
             enumeration.after.Difference(left, 12) + "Against the root before:\n" +
             enumeration.before.Difference(left, 12));
    CheckManifests(point, "the failed run", fail);
    const Strings heldAfterFailure = HeldLocks(point);
    if (!heldAfterFailure.empty())
        fail("a lock is still held after the failed run: " + heldAfterFailure[0]);
    const bool givenSecret = GivenSecret(arguments);
    if (givenSecret)
    {
        // Only the working manifest may hold it: of a transaction still registered, or of
        // one that ended in a run that could not empty it and ended 1 (the next run empties
        // it, which its checks see).
        const std::string secretFile = FileHolding(point.folder.Path(), Secret);
        const bool allowed = (registered || (failed.exited && failed.exitCode == 1)) &&
                             secretFile.find("/InstallData/WorkingManifest.sqlite") != std::string::npos;
        if (!secretFile.empty() && !allowed)
            fail("after the failed run a hidden property's value is in the clear in " + secretFile);
    }

    const NextRun next = RunNext(scenario, enumeration, point);
    if (!next.expectedEnd)
        fail(next.what);
    const testsupport::InstallRootSnapshot after = point.Snapshot();
    outcome.result = CheckFinishedRoot(scenario, point, enumeration, after, givenSecret, fail, "");
    KeepForReplay(point, "next");
    // A next run that ended as an uninterrupted run does, leaving the root as it was
    // before, may have skipped the work: a third run then does it, which the check sees.
    if (outcome.result == "old" && WithoutHistory(enumeration.before) != WithoutHistory(enumeration.after))
        CheckThirdRun(scenario, point, enumeration, after, fail);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A run that ends 0 must have done its work: no point waits for that, but where its
    // entry says it waits for just that.
    if (waits && !waiting->endsZero && failed.exited && failed.exitCode == 0 && !problems.empty())
        waits = false;
    if (waits && !problems.empty())
    {
        outcome.result = "waits";
        if (!Variable("VELMORA_CRASH_POINT").empty())
            std::printf("%s", (std::string(waiting->why) + "\n" + problems + "failed run (" +
                               failed.Describe() + "):\n" + Tail(failed.log) + "next run (" +
                               next.run.Describe() + "):\n" + Tail(next.run.log))
                                  .c_str());
        return outcome;
    }
    if (!problems.empty())
    {
        if (outcome.result == "old" || outcome.result == "new")
            outcome.result = "failed";
        ADD_FAILURE() << scenario.name << ", " << kind.variable << "=" << at.value << " (" << at.operation
                      << "): " << problems << "failed run (" << failed.Describe() << "):\n"
                      << Tail(failed.log) << "standard error:\n"
                      << failed.err.substr(0, 2000) << "next run:\n"
                      << Tail(next.run.log) << Replay(scenario, kind, at);
    }
    return outcome;
}

/// The points of one kind a test runs: `listed` after the stride (what all the shards
/// together run), `points` this shard's share of them; `flushes`, of a power-cut kind,
/// the flushes among all the points listed before the stride.
struct Share
{
    std::vector<Point> points;
    std::size_t listed = 0;
    std::size_t flushes = 0;
};

/// The points of one kind the uninterrupted run listed, and this test's share of them.
/// With VELMORA_CRASH_FOCUS set (CI), a scenario with a focus keeps only the file steps
/// of the part of the run it is about; the full runs take every step.
Share Points(const Scenario& scenario, const Kind& kind, const Enumeration& enumeration)
{
    const bool reads = &kind == &ReadFaults;
    const bool records = std::strcmp(kind.linePrefix, Records.linePrefix) == 0;
    const std::vector<std::string>& listed = records ? enumeration.records
                                             : reads ? enumeration.reads
                                                     : enumeration.fileSteps;
    std::size_t first = 1;
    std::size_t last = listed.size();
    if (!records && !reads && !scenario.focus.empty() && !Variable("VELMORA_CRASH_FOCUS").empty())
    {
        const auto names = [&](const std::string& operation) {
            return operation.find(scenario.focus) != std::string::npos;
        };
        first =
            static_cast<std::size_t>(std::find_if(listed.begin(), listed.end(), names) - listed.begin()) + 1;
        last = listed.size() - static_cast<std::size_t>(std::find_if(listed.rbegin(), listed.rend(), names) -
                                                        listed.rbegin());
    }
    Share share;
    std::vector<Point> all;
    for (std::size_t n = first; n <= last; ++n)
    {
        const std::string& operation = listed[n - 1];
        if (kind.power && !IsPowerPoint(operation))
            continue;
        if (reads && !IsOwnFile(operation))
            continue;
        if (kind.only != nullptr && operation.compare(0, std::strlen(kind.only), kind.only) != 0)
            continue;
        if (kind.power && operation.compare(0, 5, "flush") == 0)
            ++share.flushes;
        if (kind.both)
            all.push_back({std::to_string(n) + ":before", operation});
        if (reads)
            all.push_back({"r" + std::to_string(n) + ":" + std::to_string(EIO), operation});
        else if (kind.fault)
            all.push_back(
                {std::to_string(n) + (kind.persists ? "+" : "") + ":" + std::to_string(FaultError(operation)),
                 operation});
        else
            all.push_back({std::to_string(n), operation});
    }
    if (kind.power)
        all.push_back({AfterTheRun, "(the run ended)"});
    const std::string replay = Variable("VELMORA_CRASH_POINT");
    if (!replay.empty())
    {
        // A fault point is replayed by its step ("12", "12+", "r12") with the error the
        // suite chose, or with another ("12:5").
        const auto step = [](const std::string& value) { return value.substr(0, value.find(':')); };
        for (const Point& point : all)
            if (point.value == replay)
                share.points.push_back(point);
            else if (kind.fault && step(point.value) == step(replay))
                share.points.push_back(
                    {replay.find(':') == std::string::npos ? point.value : replay, point.operation});
        share.listed = share.points.size();
        return share;
    }
    std::size_t stride = 1;
    if (!Variable("VELMORA_CRASH_STRIDE").empty() && kind.only == nullptr)
        stride = std::max(1, std::atoi(Variable("VELMORA_CRASH_STRIDE").c_str()));
    // About that many points of the kind, spread over the run, whatever its length.
    const int perKind = std::atoi(Variable("VELMORA_CRASH_PER_KIND").c_str());
    if (perKind > 0 && kind.only == nullptr)
        stride = std::max<std::size_t>(1, (all.size() + static_cast<std::size_t>(perKind) - 1) /
                                              static_cast<std::size_t>(perKind));
    std::size_t shard = 1;
    std::size_t shards = 1;
    const std::string shardText = Variable("VELMORA_CRASH_SHARD");
    if (std::sscanf(shardText.c_str(), "%zu/%zu", &shard, &shards) != 2 || shard < 1 || shard > shards)
        shard = shards = 1;
    std::vector<Point> strided;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (i % stride == 0 || i + 1 == all.size())
            strided.push_back(all[i]);
    for (std::size_t i = shard - 1; i < strided.size(); i += shards)
        share.points.push_back(strided[i]);
    share.listed = strided.size();
    return share;
}

/// The points' folders go to memory when the machine offers a large enough tmpfs: a
/// process killed with SIGKILL loses nothing the kernel already has, so the suite tests
/// the same crashes there while every flush costs nothing. VELMORA_CRASH_TMPDIR chooses
/// another folder.
void ChooseTemporaryFolder()
{
    std::string chosen = Variable("VELMORA_CRASH_TMPDIR");
    std::error_code error;
    if (chosen.empty() && fs::is_directory("/dev/shm", error) &&
        fs::space("/dev/shm", error).available > (2ull << 30))
        chosen = "/dev/shm";
    if (!chosen.empty())
    {
        setenv("VELMORA_TEST_TMP_ROOT", chosen.c_str(), 1);
        setenv("TMPDIR", chosen.c_str(), 1);
    }
}

/// Whether the shards of this test run every point of its kinds together: no stride, no
/// replay, no focus.
bool EveryPoint()
{
    const std::string stride = Variable("VELMORA_CRASH_STRIDE");
    return (stride.empty() || stride == "1") && Variable("VELMORA_CRASH_PER_KIND").empty() &&
           Variable("VELMORA_CRASH_POINT").empty() && Variable("VELMORA_CRASH_FOCUS").empty();
}

/// Runs the points of each kind of one scenario (VELMORA_CRASH_SCENARIO), all from the one
/// uninterrupted run that lists them.
void RunPoints(const std::vector<const Kind*>& kinds)
{
    ChooseTemporaryFolder();
    testsupport::Watchdog watchdog(std::max(60, std::atoi(Variable("VELMORA_CRASH_WATCHDOG").c_str())));
    const std::string name = Variable("VELMORA_CRASH_SCENARIO");
    if (name.empty())
        GTEST_SKIP() << "VELMORA_CRASH_SCENARIO names no scenario";
    const Scenario& scenario = FindScenario(name);
    PointFolder folder;
    const bool reads = std::find(kinds.begin(), kinds.end(), &ReadFaults) != kinds.end();
    const Enumeration enumeration = Enumerate(scenario, folder, reads);
    // A seam that never fires proves nothing.
    ASSERT_EQ(scenario.records, !enumeration.records.empty())
        << "the uninterrupted run made " << enumeration.records.size() << " manifest records";
    ASSERT_FALSE(enumeration.fileSteps.empty()) << "the uninterrupted run made no file step";
    EXPECT_EQ("", enumeration.unmet) << scenario.name << ": the uninterrupted run left otherwise than the "
                                     << "scenario's \"new\" says";
    for (const Kind* kind : kinds)
    {
        const Share share = Points(scenario, *kind, enumeration);
        const std::vector<Point>& points = share.points;
        if (!Variable("VELMORA_CRASH_POINT").empty() && points.empty())
        {
            if (kinds.size() == 1)
                ADD_FAILURE() << Variable("VELMORA_CRASH_POINT") << " is no point of this scenario";
            continue;
        }
        // A power cut between flushes loses what the next flush would have made durable:
        // a run with no flush to cut at shows nothing of what a cut costs.
        if (kind->power && Variable("VELMORA_CRASH_POINT").empty())
        {
            EXPECT_GT(share.flushes, 0u) << scenario.name << ": the run has no flush to cut at";
        }
        std::printf("%s %s: %zu manifest records, %zu file steps%s; %zu points here\n", scenario.name.c_str(),
                    kind->name, enumeration.records.size(), enumeration.fileSteps.size(),
                    reads ? (", " + std::to_string(enumeration.reads.size()) + " reads").c_str() : "",
                    points.size());
        // Read by scripts/crash-all.sh, which checks that the shards ran every point listed.
        std::printf("points listed: %zu; this shard: %zu\n", share.listed, points.size());
        std::printf("%-10s | %-9s | %6s | %s\n", "N", "outcome", "time", "operation");
        double total = 0;
        std::map<const WaitingPoint*, std::size_t> waited;
        for (const Point& point : points)
        {
            const Outcome outcome = kind->fault ? RunFaultPoint(scenario, *kind, point, enumeration, folder)
                                                : RunPoint(scenario, *kind, point, enumeration, folder);
            if (outcome.result == "waits")
                ++waited[Waits(*kind, scenario, point)];
            total += outcome.seconds;
            std::printf("%-10s | %-9s | %5.1fs | %s\n", outcome.value.c_str(), outcome.result.c_str(),
                        outcome.seconds, outcome.operation.c_str());
            std::fflush(stdout);
        }
        if (!points.empty())
            std::printf("%zu points in %.0f s, %.1f s per point\n", points.size(), total,
                        total / points.size());
        // Every point shows whether an entry of WaitingPoints still waits: one test when
        // it runs them all, scripts/crash-all.sh over the shards ("waiting entry" lines).
        if (EveryPoint() && kind->fault)
            for (std::size_t entry = 0; entry < WaitingPoints.size(); ++entry)
            {
                std::size_t matched = 0;
                for (const Point& point : points)
                    if (Waits(*kind, scenario, point) == &WaitingPoints[entry])
                        ++matched;
                if (matched == 0)
                    continue;
                std::printf("waiting entry %zu: %zu points, %zu wait\n", entry, matched,
                            waited[&WaitingPoints[entry]]);
                if (share.listed == points.size() && *WaitingPoints[entry].scenario != '\0' &&
                    waited[&WaitingPoints[entry]] == 0)
                    ADD_FAILURE() << scenario.name << ": none of the " << matched
                                  << " points of WaitingPoints' \"" << WaitingPoints[entry].operation
                                  << "\" waits any more: take it off the list";
            }
    }
}

TEST(CrashPoint, Records)
{
    RunPoints({&Records});
}

TEST(CrashPoint, FileSteps)
{
    RunPoints({&FileSteps});
}

TEST(FaultPoint, FileSteps)
{
    RunPoints({&Faults});
}

TEST(FaultPoint, Persistent)
{
    RunPoints({&PersistentFaults});
}

TEST(FaultPoint, Reads)
{
    RunPoints({&ReadFaults});
}

TEST(PowerCut, Flushes)
{
    RunPoints({&PowerCuts});
}

/// Several kinds of one scenario from one preparation and one uninterrupted run (what CI
/// runs of the scenarios that recover, and of the rarer fault kinds): the kinds
/// VELMORA_CRASH_KINDS names ("Records FileSteps Faults Persistent Reads PowerCuts
/// Elements"), each at VELMORA_CRASH_STRIDE (Elements: each of its points).
TEST(CrashPoint, Kinds)
{
    std::vector<const Kind*> kinds;
    std::istringstream names(Variable("VELMORA_CRASH_KINDS"));
    for (std::string name; names >> name;)
    {
        const auto found = std::find_if(std::begin(Kinds), std::end(Kinds),
                                        [&](const Kind* kind) { return name == kind->name; });
        ASSERT_NE(std::end(Kinds), found) << "VELMORA_CRASH_KINDS names no kind \"" << name << "\"";
        kinds.push_back(*found);
    }
    if (kinds.empty())
        GTEST_SKIP() << "VELMORA_CRASH_KINDS names no kind";
    RunPoints(kinds);
}
} // namespace
