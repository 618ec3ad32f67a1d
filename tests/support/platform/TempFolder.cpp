#include "support/platform/TempFolder.h"

#include "platform/Utf8Codec.h"

#include <Poco/File.h>
#include <Poco/Path.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::wstring Wide(const std::string& text)
{
    return Platform::DecodeUtf8(text.data(), text.size());
}
} // namespace

namespace testsupport
{
TempFolder::TempFolder()
{
    const char* base = std::getenv("VELMORA_TEST_TMP_ROOT");
    if (base == nullptr)
        base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder from " + pattern);
    m_path = pattern;
    Poco::File(m_path + "/tmp").createDirectories();
    // Whatever the umask: the engine uses no temporary folder that others may write to.
    std::filesystem::permissions(m_path + "/tmp", std::filesystem::perms(0755));
    Poco::File(m_path + "/registry").createDirectories();
    SetVariable("TMPDIR", m_path + "/tmp");
    SetVariable("VELMORA_REGISTRY_DIR", m_path + "/registry");
    SetVariable("XDG_STATE_HOME", m_path + "/state");
    // Made by the first lock taken.
    SetVariable("VELMORA_LOCK_DIR", m_path + "/locks");

    // A restart request is only written down: no test may restart the machine.
    const std::string recorder =
        WriteFile("bin/record-restart", "#!/bin/sh\necho \"restart $*\" >> '" + RestartRecordPath() + "'\n");
    Poco::File(recorder).setExecutable(true);
    SetVariable("VELMORA_RESTART_COMMAND", recorder);
}

TempFolder::~TempFolder()
{
    m_variables.clear();
    try
    {
        Poco::File(m_path).remove(true);
    }
    catch (...)
    {
    }
}

std::wstring TempFolder::WPath() const
{
    return Wide(m_path);
}

std::string TempFolder::Sub(const std::string& relative) const
{
    return m_path + "/" + relative;
}

std::wstring TempFolder::WSub(const std::string& relative) const
{
    return Wide(Sub(relative));
}

std::string TempFolder::WriteFile(const std::string& relative, const std::string& content) const
{
    const std::string path = Sub(relative);
    Poco::File(Poco::Path(path).parent()).createDirectories();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return path;
}

void TempFolder::SetVariable(const char* name, const std::string& value)
{
    m_variables.push_back(std::make_unique<ScopedVariable>(name, value));
}

bool Exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::string ReadFile(const std::string& path)
{
    // Read straight into one allocation of the file's size: under the sanitizers every
    // allocation is fresh pages, a buffer grown while reading a large file at each step
    // and a file stream's own buffer at each file (the snapshots read thousands). What the
    // size does not cover (a file that grows meanwhile, or one that reports no size, as
    // those of /proc) is read as it comes.
    std::string content;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    struct stat status
    {
    };
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        content.resize(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    while (filled < content.size())
    {
        const ssize_t got = ::read(fd, &content[filled], content.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    content.resize(filled);
    for (char chunk[4096];;)
    {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        content.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Snapshot(const std::string& root)
{
    namespace fs = std::filesystem;
    std::vector<std::string> entries;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(root, error)))
        return entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    {
        const std::string relative = entry.path().lexically_relative(root).string();
        if (entry.is_symlink())
            entries.push_back(relative + "->" + fs::read_symlink(entry.path()).string());
        else if (entry.is_directory())
            entries.push_back(relative + "/");
        else
            entries.push_back(relative + "=" + ReadFile(entry.path().string()));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}
} // namespace testsupport
