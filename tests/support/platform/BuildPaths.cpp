#include "support/platform/BuildPaths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace testsupport
{
namespace
{
namespace fs = std::filesystem;

// The build folder as CMake named it: the executable's own path has its links resolved,
// but the paths a test compares with (the engine's log, an install manifest) hold the
// folder as configured.
std::string FindBuildFolder()
{
    const fs::path executable = fs::read_symlink("/proc/self/exe");
    for (fs::path folder = executable.parent_path(); !folder.empty(); folder = folder.parent_path())
    {
        std::ifstream cache(folder / "CMakeCache.txt");
        const std::string key = "CMAKE_CACHEFILE_DIR:INTERNAL=";
        for (std::string line; std::getline(cache, line);)
        {
            if (line.compare(0, key.size(), key) == 0)
                return line.substr(key.size());
        }
        if (folder == folder.root_path())
            break;
    }
    throw std::runtime_error("no build folder (CMakeCache.txt naming CMAKE_CACHEFILE_DIR) holds " +
                             executable.string());
}

/// The path of `relative` in `buildFolder`, normalised, without a trailing separator,
/// kept in `paths` (node-based: a path handed out keeps its address as others are added).
const char* PathIn(std::map<std::string, std::string>& paths, const std::string& buildFolder,
                   const char* relative)
{
    auto found = paths.find(relative);
    if (found == paths.end())
    {
        std::string path = (fs::path(buildFolder) / relative).lexically_normal().string();
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        found = paths.emplace(relative, path).first;
    }
    return found->second.c_str();
}
} // namespace

const char* BuildPath(const char* relative)
{
    static std::mutex mutex;
    static std::map<std::string, std::string> paths;
    const std::lock_guard<std::mutex> lock(mutex);
    static const std::string buildFolder = FindBuildFolder();
    return PathIn(paths, buildFolder, relative);
}

const char* EngineBuildPath(const char* relative)
{
    static const std::string other = [] {
        const char* value = std::getenv("VELMORA_E2E_ENGINE_BUILD");
        return std::string(value != nullptr ? value : "");
    }();
    if (other.empty())
        return BuildPath(relative);
    static std::mutex mutex;
    static std::map<std::string, std::string> paths;
    const std::lock_guard<std::mutex> lock(mutex);
    const char* path = PathIn(paths, other, relative);
    std::error_code error;
    if (!fs::exists(path, error))
        throw std::runtime_error(std::string("VELMORA_E2E_ENGINE_BUILD: no ") + path +
                                 " (build that build's Velmora, plug-ins and media first)");
    return path;
}
} // namespace testsupport
