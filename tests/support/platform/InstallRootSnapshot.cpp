#include "support/platform/InstallRootSnapshot.h"

#include "support/platform/SqliteFile.h"
#include "support/platform/TempFolder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport
{
namespace
{
namespace fs = std::filesystem;

const char* const Manifests[] = {"InstallManifest.sqlite", "WorkingManifest.sqlite"};

/// Columns that hold a time or a row id: equal runs give them other values.
const std::set<std::string> UnstableColumns = {"id",      "time",          "entryRowId", "instanceRowId",
                                               "duRowId", "transactionId", "historyDuId"};

std::string Placeless(std::string text, const std::string& place)
{
    if (place.empty())
        return text;
    for (std::size_t at = text.find(place); at != std::string::npos; at = text.find(place, at + 7))
        text.replace(at, place.size(), "<place>");
    return text;
}

/// The hash of a content with the place written "<place>" (a file may name a path of the
/// test's folder).
std::size_t PlacelessHash(std::string_view content, const std::string& place)
{
    if (!place.empty() && memmem(content.data(), content.size(), place.data(), place.size()) != nullptr)
        return std::hash<std::string>()(Placeless(std::string(content), place));
    return std::hash<std::string_view>()(content);
}

/// A hash of the file's content with the place written "<place>".
std::string ContentHash(const fs::path& path, const std::string& place)
{
    // Mapped and hashed in bulk by the standard library's own code: the suites that take
    // snapshots also run under the sanitizers without optimisation, where going through a
    // DU's libraries byte by byte was most of a snapshot's time, and where a buffer of a
    // library's size read into is fresh pages each time, zeroed, then filled. A mapping
    // shares the pages the file already has in memory.
    std::size_t hash = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status
    {
    };
    void* mapped = MAP_FAILED;
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        mapped = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED)
    {
        hash = PlacelessHash(
            std::string_view(static_cast<const char*>(mapped), static_cast<std::size_t>(status.st_size)),
            place);
        munmap(mapped, static_cast<std::size_t>(status.st_size));
    }
    else
    {
        hash = PlacelessHash(ReadFile(path.string()), place);
    }
    if (fd >= 0)
        close(fd);
    std::ostringstream text;
    text << std::hex << hash;
    return text.str();
}

bool IsManifestFile(const std::string& relative)
{
    for (const char* manifest : Manifests)
        if (relative.rfind(std::string("InstallData/") + manifest, 0) == 0)
            return true;
    return false;
}

void AddFiles(const fs::path& root, const std::string& place, std::vector<std::string>& files)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
    {
        // Named as walked: fs::relative would resolve a link to its target (and ask the
        // file system about every folder above it) where the snapshot names the link.
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (relative == "InstallData/logs")
        {
            it.disable_recursion_pending();
            continue;
        }
        if (IsManifestFile(relative) || relative == "InstallData/inventory.txt")
            continue;
        struct stat status
        {
        };
        if (lstat(it->path().c_str(), &status) != 0)
            continue;
        std::ostringstream line;
        line << Placeless(relative, place);
        if (S_ISLNK(status.st_mode))
            line << " -> " << Placeless(fs::read_symlink(it->path(), error).string(), place);
        else if (S_ISDIR(status.st_mode))
            line << "/ " << std::oct << (status.st_mode & 07777);
        else
            line << " " << std::dec << status.st_size << " " << std::oct << (status.st_mode & 07777) << " "
                 << ContentHash(it->path(), place);
        files.push_back(line.str());
    }
    std::sort(files.begin(), files.end());
}

void AddRows(const std::string& path, const std::string& file, const std::string& place,
             std::vector<std::string>& rows)
{
    if (!fs::exists(path))
        return;
    SqliteFile database(path);
    if (!database.IsOpen())
    {
        rows.push_back(file + "|cannot be opened: " + database.Error());
        return;
    }
    for (const std::string& table :
         database.Column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
    {
        if (table == "sqlite_sequence") // the next row ids
            continue;
        std::vector<std::string> columns;
        for (const std::vector<std::string>& column : database.Rows("PRAGMA table_info(\"" + table + "\")"))
            columns.push_back(column.size() > 1 ? column[1] : "?");
        for (const std::vector<std::string>& values : database.Rows("SELECT * FROM \"" + table + "\""))
        {
            std::string row = file + "|" + table;
            for (std::size_t column = 0; column < values.size() && column < columns.size(); ++column)
                if (UnstableColumns.count(columns[column]) == 0)
                    row += "|" + columns[column] + "=" + values[column];
            rows.push_back(Placeless(row, place));
        }
        if (!database.Error().empty())
            rows.push_back(file + "|" + table + "|cannot be read: " + database.Error());
    }
}

std::vector<std::string> Lines(const InstallRootSnapshot& snapshot)
{
    std::vector<std::string> lines;
    for (const std::string& file : snapshot.files)
        lines.push_back("file " + file);
    for (const std::string& row : snapshot.rows)
        lines.push_back("row " + row);
    std::istringstream inventory(snapshot.inventory);
    for (std::string line; std::getline(inventory, line);)
        lines.push_back("inventory " + line);
    std::sort(lines.begin(), lines.end());
    return lines;
}
} // namespace

InstallRootSnapshot InstallRootSnapshot::Take(const std::string& root, const std::string& place)
{
    InstallRootSnapshot snapshot;
    if (!fs::is_directory(root))
        return snapshot;
    AddFiles(root, place, snapshot.files);
    const std::string data = (fs::path(root) / "InstallData").string() + "/";
    for (const char* manifest : Manifests)
        AddRows(data + manifest, manifest, place, snapshot.rows);
    std::sort(snapshot.rows.begin(), snapshot.rows.end());
    std::ifstream inventory(data + "inventory.txt", std::ios::binary);
    snapshot.inventory = Placeless(
        std::string((std::istreambuf_iterator<char>(inventory)), std::istreambuf_iterator<char>()), place);
    return snapshot;
}

std::string InstallRootSnapshot::Difference(const InstallRootSnapshot& other, std::size_t limit) const
{
    const std::vector<std::string> mine = Lines(*this);
    const std::vector<std::string> theirs = Lines(other);
    std::vector<std::string> onlyMine;
    std::vector<std::string> onlyTheirs;
    std::set_difference(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyMine));
    std::set_difference(theirs.begin(), theirs.end(), mine.begin(), mine.end(),
                        std::back_inserter(onlyTheirs));
    std::string text;
    std::size_t written = 0;
    for (const std::string& line : onlyMine)
        if (written++ < limit)
            text += "- " + line + "\n";
    for (const std::string& line : onlyTheirs)
        if (written++ < limit)
            text += "+ " + line + "\n";
    if (written > limit)
        text += "... and " + std::to_string(written - limit) + " more\n";
    return text;
}

std::string CopyDatabase(const std::string& path, const std::string& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    const std::string copy = (fs::path(folder) / fs::path(path).filename()).string();
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
    {
        fs::remove(copy + suffix, error);
        if (fs::exists(path + suffix))
            fs::copy_file(path + suffix, copy + suffix, error);
    }
    return copy;
}

std::string IntegrityCheck(const std::string& path)
{
    if (!fs::exists(path))
        return "missing";
    // A hot journal is rolled back, and a log read, as the next opening would: on a copy.
    const std::string scratch =
        fs::temp_directory_path().string() + "/integrity-check-" + std::to_string(getpid());
    SqliteFile copy(CopyDatabase(path, scratch));
    const std::string answer = copy.IsOpen() ? copy.IntegrityCheck() : "cannot open: " + copy.Error();
    std::error_code error;
    fs::remove_all(scratch, error);
    return answer;
}
} // namespace testsupport
