#include "support/platform/EndToEndCase.h"

#include "support/platform/ScopedVariable.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace testsupport
{
namespace
{
namespace fs = std::filesystem;

std::string WithSeparator(const std::string& folder)
{
    return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

/// Copies the entry `from` to `to` (which must not exist): a folder with everything in it,
/// soft links followed (a media copy's engine folder is one), each file and folder with
/// its mode (whatever the umask) and times.
void CopyWithModes(const std::string& from, const std::string& to)
{
    struct stat status = {};
    if (::stat(from.c_str(), &status) != 0)
        throw std::runtime_error("cannot read " + from);
    if (S_ISDIR(status.st_mode))
    {
        fs::create_directory(to);
        for (const fs::directory_entry& entry : fs::directory_iterator(from))
            CopyWithModes(entry.path().string(), to + "/" + entry.path().filename().string());
    }
    else
        fs::copy_file(from, to);
    // Set once a folder is filled: its times change with every entry made in it.
    const timespec times[2] = {status.st_atim, status.st_mtim};
    if (::chmod(to.c_str(), status.st_mode & 07777) != 0 || ::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0)
        throw std::runtime_error("cannot give " + to + " the mode and times of " + from);
}
} // namespace

EndToEndCase::EndToEndCase(const std::string& mediaFolder)
    : m_sharedMedia(WithSeparator(mediaFolder)), m_media(m_sharedMedia)
{
    if (!fs::is_regular_file(m_media + "setup"))
        throw std::runtime_error("no launcher \"setup\" in the media " + m_media);
    const char* base = std::getenv("VELMORA_TEST_TMP_ROOT");
    if (base == nullptr || *base == '\0')
        base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-case-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a case parent folder from " + pattern);
    m_parent = pattern;
    {
        // The case folder goes inside the parent, and nothing else does.
        ScopedVariable root("VELMORA_TEST_TMP_ROOT", m_parent);
        m_folder = std::make_unique<TempFolder>();
    }
    m_engine = std::make_unique<EngineRunner>(*m_folder, m_media + "setup");
    fs::create_directories(m_folder->Sub("home"));
    m_engine->SetEnvironment("HOME", m_folder->Sub("home"));
    m_parentAtStart = ParentListing();
}

EndToEndCase::~EndToEndCase()
{
    m_engine.reset();
    m_folder.reset();
    std::error_code ignored;
    fs::remove_all(m_parent, ignored);
}

std::string EndToEndCase::Root() const
{
    return m_folder->Sub("root") + "/";
}

std::string EndToEndCase::NewLogFolder()
{
    m_lastLogFolder = m_folder->Sub("logs/log-" + std::to_string(++m_runs));
    fs::create_directories(m_lastLogFolder);
    return m_lastLogFolder;
}

EngineRun EndToEndCase::Run(const std::vector<std::string>& arguments)
{
    std::vector<std::string> all{"-l", NewLogFolder()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    EngineRun run = m_engine->Run(all);
    if (!fs::exists(run.logPath))
        FindMovedLog(run, fs::path(m_lastLogFolder).filename().string());
    return run;
}

EngineRun EndToEndCase::RunLauncher(const std::string& launcher, const std::vector<std::string>& arguments)
{
    const EngineRunner engine = m_engine->ForBinary(launcher);
    std::vector<std::string> all{"-l", NewLogFolder()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    EngineRun run = engine.Run(all);
    if (!fs::exists(run.logPath))
        FindMovedLog(run, fs::path(m_lastLogFolder).filename().string());
    return run;
}

void EndToEndCase::FindMovedLog(EngineRun& run, const std::string& logFolderName) const
{
    // An installation moves its log folder into the install folder's "InstallData/logs/",
    // and a failed first one back into the temporary folder.
    std::error_code error;
    for (fs::recursive_directory_iterator it(m_folder->Path(), error), end; it != end; it.increment(error))
    {
        if (error)
            break;
        if (it->is_directory() && it->path().filename() == logFolderName &&
            fs::is_regular_file(it->path() / "velmora.log"))
        {
            run.logPath = (it->path() / "velmora.log").string();
            run.log = ReadFile(run.logPath);
            return;
        }
    }
}

std::string EndToEndCase::CopyMedia(const std::string& name)
{
    const std::string copy = m_folder->Sub(name) + "/";
    fs::create_directories(copy);
    for (const char* entry : {"setup", "setup.ini", "dunit", "langs"})
    {
        if (fs::exists(m_sharedMedia + entry))
            fs::copy(m_sharedMedia + entry, copy + entry, fs::copy_options::recursive);
    }
    fs::create_directory_symlink(m_sharedMedia + "velmora", copy + "velmora");
    m_media = copy;
    auto engine = std::make_unique<EngineRunner>(*m_folder, m_media + "setup");
    engine->SetEnvironment("HOME", m_folder->Sub("home"));
    m_engine = std::move(engine);
    return copy;
}

std::string EndToEndCase::ShareMediaWithOrdinaryUser()
{
    m_sharedCopyName = "shared-media";
    const std::string copy = m_parent + "/" + m_sharedCopyName + "/";
    CopyWithModes(m_media.substr(0, m_media.size() - 1), copy.substr(0, copy.size() - 1));
    // Search only: the case folder's name is no secret, and what is in it stays the case's.
    if (::chmod(m_parent.c_str(), 0711) != 0)
        throw std::runtime_error("cannot let other users search " + m_parent);
    m_media = copy;
    auto engine = std::make_unique<EngineRunner>(*m_folder, m_media + "setup");
    engine->SetEnvironment("HOME", m_folder->Sub("home"));
    m_engine = std::move(engine);
    return copy;
}

std::vector<std::string> EndToEndCase::ParentListing() const
{
    const std::string caseName = fs::path(m_folder->Path()).filename().string();
    std::vector<std::string> listing;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_parent))
    {
        const std::string name = entry.path().filename().string();
        if (name == caseName || (!m_sharedCopyName.empty() && name == m_sharedCopyName))
            continue;
        if (entry.is_directory() && !entry.is_symlink())
        {
            listing.push_back(name + "/");
            for (const std::string& below : Snapshot(entry.path().string()))
                listing.push_back(name + "/" + below);
        }
        else
            listing.push_back(name);
    }
    std::sort(listing.begin(), listing.end());
    return listing;
}

std::string EndToEndCase::ChangesBesideTheCase() const
{
    return ListingChanges(m_parentAtStart, ParentListing());
}

std::string EndToEndCase::Explain(const EngineRun& run) const
{
    const std::string how = run.timedOut ? "timed out"
                            : run.exited ? "exit " + std::to_string(run.exitCode)
                                         : "signal " + std::to_string(run.signal);
    return "\n--- command: " + run.commandLine + "\n--- ended: " + how + "\n--- stderr (end)\n" +
           LastLines(run.err, 15) + "--- log " + run.logPath + " (end)\n" + LastLines(run.log, 40);
}

void LayOutEngineFolder(const std::string& shared, const std::string& folder, bool with64Bit)
{
    if (fs::create_directories(folder))
        fs::permissions(folder, fs::perms(0755));
    for (const fs::directory_entry& entry : fs::directory_iterator(shared))
    {
        if (!with64Bit && entry.path().filename() == "plat64")
            continue;
        const fs::path target = fs::path(folder) / entry.path().filename();
        std::error_code linked;
        fs::copy(entry.path(), target, fs::copy_options::recursive | fs::copy_options::create_hard_links,
                 linked);
        if (linked)
        {
            fs::remove_all(target);
            fs::copy(entry.path(), target, fs::copy_options::recursive);
        }
    }
}

std::vector<std::string> FileListing(const std::string& root, const std::vector<std::string>& skip)
{
    std::vector<std::string> entries;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(root, error)))
        return entries;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
    {
        const std::string relative = it->path().lexically_relative(root).string();
        if (it->is_symlink())
            entries.push_back(relative + "->" + fs::read_symlink(it->path()).string());
        else if (it->is_directory())
        {
            entries.push_back(relative + "/");
            if (std::find(skip.begin(), skip.end(), relative) != skip.end())
                it.disable_recursion_pending();
        }
        else
        {
            struct stat facts = {};
            stat(it->path().c_str(), &facts);
            const long long mtime =
                static_cast<long long>(facts.st_mtim.tv_sec) * 1000000000LL + facts.st_mtim.tv_nsec;
            entries.push_back(relative + " " + std::to_string(facts.st_size) + " " + std::to_string(mtime));
        }
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string ListingChanges(const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    std::vector<std::string> gone;
    std::vector<std::string> added;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    std::string changes;
    for (const std::string& entry : gone)
        changes += "- " + entry + "\n";
    for (const std::string& entry : added)
        changes += "+ " + entry + "\n";
    return changes;
}

std::vector<std::string> LogTexts(const std::string& log)
{
    std::vector<std::string> texts;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
    {
        const std::size_t at = line.find("] ");
        texts.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return texts;
}

std::string ErrorAndWarnLines(const std::string& log)
{
    std::string lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(" E [") != std::string::npos || line.find(" W [") != std::string::npos)
            lines += line + "\n";
    return lines;
}

std::string TextsOutOfOrder(const std::string& output, const std::vector<std::string>& texts)
{
    std::size_t at = 0;
    for (const std::string& text : texts)
    {
        const std::size_t found = output.find(text, at);
        if (found == std::string::npos)
            return "missing, or out of order: " + text + "\n" + output;
        at = found + text.size();
    }
    return std::string();
}

std::string LastLines(const std::string& text, std::size_t count)
{
    std::size_t at = text.size();
    if (at > 0 && text[at - 1] == '\n')
        --at;
    for (std::size_t lines = 0; at > 0; --at)
    {
        if (text[at - 1] == '\n' && ++lines == count)
            break;
    }
    std::string tail = text.substr(at);
    if (!tail.empty() && tail.back() != '\n')
        tail += '\n';
    return tail;
}
} // namespace testsupport
