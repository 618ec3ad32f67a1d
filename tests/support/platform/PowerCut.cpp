#include "support/platform/PowerCut.h"

#include "support/platform/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora_test_power_cut
{
namespace
{
namespace fs = std::filesystem;

std::string Id(const struct stat& status)
{
    return std::to_string(static_cast<unsigned long long>(status.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(status.st_ino));
}

std::string Unescaped(const std::string& text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size())
        {
            plain += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
        else
            plain += text[i];
    }
    return plain;
}

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error("power cut: " + what);
}

/// One thing on the disk the run saw: an entry of the tree before it, or one it made.
struct Node
{
    char kind = 'f'; ///< 'f' file, 'd' folder, 'l' soft link, '?' unknown to the seam (kept as it is)
    std::string id;
    /// Where its content before the run is read ("" for none: empty).
    std::string base;
    /// Written through the seam during the run: `live` holds its content now.
    bool changed = false;
    std::string live;
    /// What a flush left on the disk, once one came after a change.
    std::optional<std::string> durable;
    mode_t liveMode = 0;
    mode_t durableMode = 0;
    std::string text;
    /// Written since its last flush, last by the file step `lastWrite`.
    bool unflushed = false;
    long lastWrite = 0;
};

/// A change of folder entries not yet on the disk. Folders are node numbers, -1 for one
/// outside what the seam saw.
struct EntryStep
{
    enum class Kind
    {
        Add,
        Remove,
        Move,
        Swap
    } kind;
    int folder = -1;
    std::string name;
    int otherFolder = -1;
    std::string otherName;
    int node = -1;
    int otherNode = -1;
};

class Disk
{
  public:
    Disk(const testsupport::TreeBeforeRun& before, testsupport::DiskOrder order)
        : m_before(before), m_order(order)
    {
        for (const auto& [id, entry] : before.entries)
        {
            Node node;
            node.kind = entry.kind;
            node.id = id;
            node.liveMode = node.durableMode = entry.mode;
            node.text = entry.text;
            if (entry.kind == 'f')
                node.base = before.copy + (entry.path.empty() ? "" : "/" + entry.path);
            m_byId[id] = Add(node);
        }
        for (const auto& [id, entry] : before.entries)
            for (const auto& [name, child] : entry.entries)
            {
                m_durable[m_byId.at(id)][name] = m_byId.at(child);
                m_place[m_byId.at(child)] = {m_byId.at(id), name};
            }
        m_liveEntries = m_durable;
    }

    /// Applies one journal line (and a write's data).
    void Step(std::vector<std::string> words, const std::string& data)
    {
        const std::string kind = words[0];
        // A record's number, where the run counted its steps, is its last word " #N".
        m_step = 0;
        if (words.size() > FixedWords(kind) && words.back().size() > 1 && words.back()[0] == '#')
        {
            m_step = std::stol(words.back().substr(1));
            words.pop_back();
        }
        const auto word = [&](std::size_t i) -> const std::string& {
            if (i >= words.size())
                Fail("a short journal line: " + kind);
            return words[i];
        };
        if (kind == "create" || kind == "folder" || kind == "symlink")
        {
            Node node;
            node.kind = kind == "create" ? 'f' : kind == "folder" ? 'd' : 'l';
            node.id = word(3);
            if (kind == "symlink")
                node.text = Unescaped(word(4));
            else
                node.liveMode = node.durableMode = static_cast<mode_t>(std::stoul(word(4), nullptr, 8));
            const int made = Add(node);
            m_byId[node.id] = made;
            Pending({EntryStep::Kind::Add, Folder(word(1)), Unescaped(word(2)), -1, "", made, -1}, false);
        }
        else if (kind == "link")
            Pending({EntryStep::Kind::Add, Folder(word(1)), Unescaped(word(2)), -1, "", Known(word(3)), -1},
                    true);
        else if (kind == "write" || kind == "zeros")
        {
            Node* node = FileNode(word(1));
            if (node == nullptr)
                return;
            const std::size_t offset = std::stoull(word(2));
            const std::size_t size = std::stoull(word(3));
            if (node->live.size() < offset + size)
                node->live.resize(offset + size, '\0');
            if (kind == "write")
                node->live.replace(offset, size, data);
            else
                std::fill(node->live.begin() + static_cast<std::ptrdiff_t>(offset),
                          node->live.begin() + static_cast<std::ptrdiff_t>(offset + size), '\0');
            Written(*node);
        }
        else if (kind == "truncate")
        {
            if (Node* node = FileNode(word(1)))
            {
                const std::size_t size = std::stoull(word(2));
                node->live.resize(size, '\0');
                Written(*node);
                // The size is the inode's: ahead of the data, it cuts or extends what the
                // last flush left.
                if (m_order == testsupport::DiskOrder::MetadataAhead)
                {
                    std::string durable = node->durable ? *node->durable : BaseContent(*node);
                    durable.resize(size, '\0');
                    node->durable = durable;
                }
            }
        }
        else if (kind == "mode")
        {
            const auto found = m_byId.find(word(1));
            if (found != m_byId.end())
            {
                Node& node = m_nodes[found->second];
                node.liveMode = static_cast<mode_t>(std::stoul(word(2), nullptr, 8));
                if (m_order == testsupport::DiskOrder::MetadataAhead)
                    node.durableMode = node.liveMode;
            }
        }
        else if (kind == "flush" || kind == "flush-data")
        {
            const auto found = m_byId.find(word(1));
            if (found == m_byId.end())
                return;
            Node& node = m_nodes[found->second];
            if (node.kind == 'd')
            {
                // An fsync of a folder writes its inode too: its mode with its entries.
                if (kind == "flush")
                    node.durableMode = node.liveMode;
                FlushFolder(found->second);
            }
            else
                FlushFile(node, kind == "flush");
        }
        else if (kind == "flush-file-system")
        {
            for (const EntryStep& step : m_pending)
                Apply(m_durable, step);
            m_pending.clear();
            for (Node& node : m_nodes)
                FlushFile(node, true);
        }
        else if (kind == "rename")
            Pending({EntryStep::Kind::Move, Folder(word(1)), Unescaped(word(2)), Folder(word(3)),
                     Unescaped(word(4)), Known(word(5)), -1},
                    true);
        else if (kind == "exchange")
            Pending({EntryStep::Kind::Swap, Folder(word(1)), Unescaped(word(2)), Folder(word(3)),
                     Unescaped(word(4)), Known(word(5)), Known(word(6))},
                    true);
        else if (kind == "remove")
            Pending(
                {EntryStep::Kind::Remove, Folder(word(1)), Unescaped(word(2)), -1, "", Known(word(3)), -1},
                false);
        else
            Fail("an unknown journal line: " + kind);
    }

    /// Writes the disk's tree to `target` (which must not exist), taking what the seam
    /// never saw from the live tree at `live`: by a second name where it can when `link`,
    /// else as copies.
    void Write(const std::string& live, const std::string& target, bool link)
    {
        m_link = link;
        ScanLive(live, "");
        std::set<int> written;
        WriteNode(m_byId.at(m_before.rootId), target, written);
    }

    const std::vector<testsupport::UnflushedPublication>& Unflushed() const
    {
        return m_unflushed;
    }

  private:
    /// The words of a record before its number.
    static std::size_t FixedWords(const std::string& kind)
    {
        if (kind == "create" || kind == "folder" || kind == "symlink")
            return 5;
        if (kind == "rename")
            return 6;
        if (kind == "exchange")
            return 7;
        if (kind == "link" || kind == "write" || kind == "zeros" || kind == "remove")
            return 4;
        if (kind == "truncate" || kind == "mode")
            return 3;
        return 2;
    }

    void Written(Node& node)
    {
        node.unflushed = true;
        node.lastWrite = m_step;
    }

    std::string BaseContent(const Node& node) const
    {
        return node.base.empty() ? std::string() : testsupport::ReadFile(node.base);
    }

    /// A change of entries: made on the live tree at once, on the disk at once where
    /// metadata goes ahead, else once a flush makes it durable. `publishes`: a rename, a
    /// swap or a second name, whose files must have been flushed first.
    void Pending(const EntryStep& step, bool publishes)
    {
        if (publishes && step.kind == EntryStep::Kind::Add)
            CheckFlushed(step.node, Place(step.folder, step.name));
        else if (publishes)
        {
            CheckFlushed(step.node, Place(step.otherFolder, step.otherName));
            if (step.kind == EntryStep::Kind::Swap)
                CheckFlushed(step.otherNode, Place(step.folder, step.name));
        }
        Apply(m_liveEntries, step);
        if (m_order == testsupport::DiskOrder::MetadataAhead)
            Apply(m_durable, step);
        else
            m_pending.push_back(step);
    }

    /// Where the entry `name` of a folder node stands in the live tree, relative to the
    /// folder; "?/<name>" in a folder the journal never saw.
    std::string Place(int folder, const std::string& name) const
    {
        std::string path = "/" + name;
        const int root = m_byId.at(m_before.rootId);
        for (int node = folder; node != root;)
        {
            const auto found = m_place.find(node);
            if (node < 0 || found == m_place.end())
                return "?" + path;
            path = "/" + found->second.second + path;
            node = found->second.first;
        }
        return path.substr(1);
    }

    /// Each file at or below the node, about to stand at `place`, whose last write was
    /// not flushed, is an unflushed publication.
    void CheckFlushed(int node, const std::string& place)
    {
        if (node < 0)
            return;
        const Node& entry = m_nodes[node];
        if (entry.kind == 'f' && entry.unflushed)
            m_unflushed.push_back({entry.lastWrite, m_step, place});
        if (entry.kind != 'd')
            return;
        const auto listing = m_liveEntries.find(node);
        if (listing != m_liveEntries.end())
            for (const auto& [name, child] : listing->second)
                CheckFlushed(child, place + "/" + name);
    }

    int Add(const Node& node)
    {
        m_nodes.push_back(node);
        return static_cast<int>(m_nodes.size() - 1);
    }

    /// The folder node of an identity, -1 for one the seam never saw made or before the run.
    int Folder(const std::string& id) const
    {
        const auto found = m_byId.find(id);
        return found != m_byId.end() && m_nodes[found->second].kind == 'd' ? found->second : -1;
    }

    /// The node of an identity; one the seam never saw is taken as the run left it.
    int Known(const std::string& id)
    {
        const auto found = m_byId.find(id);
        if (found != m_byId.end())
            return found->second;
        Node node;
        node.kind = '?';
        node.id = id;
        return m_byId[id] = Add(node);
    }

    /// The file node of an identity, its content loaded for a change; null for one the
    /// seam does not know.
    Node* FileNode(const std::string& id)
    {
        const auto found = m_byId.find(id);
        if (found == m_byId.end() || m_nodes[found->second].kind != 'f')
            return nullptr;
        Node& node = m_nodes[found->second];
        if (!node.changed)
        {
            node.live = node.base.empty() ? std::string() : testsupport::ReadFile(node.base);
            node.changed = true;
        }
        return &node;
    }

    static void FlushFile(Node& node, bool withMode)
    {
        if (node.changed)
            node.durable = node.live;
        if (withMode)
            node.durableMode = node.liveMode;
        node.unflushed = false;
    }

    /// The folder's pending steps become durable, each with the earlier steps on the same
    /// entries (a folder and a name) or the same nodes, so that no step lands without one
    /// it builds on.
    void FlushFolder(int folder)
    {
        std::vector<bool> chosen(m_pending.size(), false);
        std::set<std::pair<int, std::string>> names;
        std::set<int> nodes;
        for (std::size_t i = m_pending.size(); i-- > 0;)
        {
            const EntryStep& step = m_pending[i];
            const std::pair<int, std::string> first(step.folder, step.name);
            const std::pair<int, std::string> second(step.otherFolder, step.otherName);
            const bool needed = step.folder == folder || step.otherFolder == folder ||
                                (step.folder >= 0 && names.count(first) != 0) ||
                                (step.otherFolder >= 0 && names.count(second) != 0) ||
                                nodes.count(step.node) != 0 ||
                                (step.otherNode >= 0 && nodes.count(step.otherNode) != 0);
            if (!needed)
                continue;
            chosen[i] = true;
            if (step.folder >= 0)
                names.insert(first);
            if (step.otherFolder >= 0)
                names.insert(second);
            nodes.insert(step.node);
            if (step.otherNode >= 0)
                nodes.insert(step.otherNode);
        }
        std::vector<EntryStep> left;
        for (std::size_t i = 0; i < m_pending.size(); ++i)
            if (chosen[i])
                Apply(m_durable, m_pending[i]);
            else
                left.push_back(m_pending[i]);
        m_pending.swap(left);
    }

    /// Makes the step in `entries` (the disk's, or the live tree's, where each node's
    /// place is followed too).
    void Apply(std::map<int, std::map<std::string, int>>& entries, const EntryStep& step)
    {
        const bool live = &entries == &m_liveEntries;
        const auto put = [&](int folder, const std::string& name, int node) {
            if (folder < 0)
                return;
            entries[folder][name] = node;
            if (live)
                m_place[node] = {folder, name};
        };
        switch (step.kind)
        {
        case EntryStep::Kind::Add:
            put(step.folder, step.name, step.node);
            break;
        case EntryStep::Kind::Remove:
            if (step.folder >= 0)
                entries[step.folder].erase(step.name);
            break;
        case EntryStep::Kind::Move:
            if (step.folder >= 0)
                entries[step.folder].erase(step.name);
            put(step.otherFolder, step.otherName, step.node);
            break;
        case EntryStep::Kind::Swap:
            put(step.folder, step.name, step.otherNode);
            put(step.otherFolder, step.otherName, step.node);
            break;
        }
    }

    void ScanLive(const std::string& live, const std::string& relative)
    {
        const std::string path = live + relative;
        struct stat status
        {
        };
        if (lstat(path.c_str(), &status) != 0)
            return;
        m_live.emplace(Id(status), path);
        if (!S_ISDIR(status.st_mode))
            return;
        for (const fs::directory_entry& entry : fs::directory_iterator(path))
            ScanLive(live, relative + "/" + entry.path().filename().string());
    }

    /// Where the node stands in the live tree now, "" where it is gone.
    std::string LivePath(int node) const
    {
        const auto found = m_live.find(m_nodes[node].id);
        if (found == m_live.end() || m_byId.at(m_nodes[node].id) != node)
            return "";
        return found->second;
    }

    void WriteNode(int number, const std::string& target, std::set<int>& written)
    {
        const Node& node = m_nodes[number];
        // A node on the disk twice (two names of one file) is written twice.
        const bool again = !written.insert(number).second;
        switch (node.kind)
        {
        case 'd': {
            if (again)
                return; // a folder has one place
            if (mkdir(target.c_str(), 0700) != 0)
                Fail("cannot make " + target + ": " + std::strerror(errno));
            std::set<std::string> names;
            const auto listing = m_durable.find(number);
            if (listing != m_durable.end())
                for (const auto& [name, child] : listing->second)
                {
                    names.insert(name);
                    WriteNode(child, target + "/" + name, written);
                }
            // What the seam never saw in this folder stays as the run left it.
            const std::string live = LivePath(number);
            if (!live.empty())
                for (const fs::directory_entry& entry : fs::directory_iterator(live))
                {
                    const std::string name = entry.path().filename().string();
                    struct stat status
                    {
                    };
                    if (names.count(name) == 0 && lstat(entry.path().c_str(), &status) == 0 &&
                        m_byId.count(Id(status)) == 0)
                        CopyLive(entry.path().string(), target + "/" + name);
                }
            chmod(target.c_str(), node.durableMode & 07777);
            return;
        }
        case 'l':
            if (symlink(node.text.c_str(), target.c_str()) != 0)
                Fail("cannot make the link " + target + ": " + std::strerror(errno));
            return;
        case '?': {
            const std::string live = LivePath(number);
            if (!live.empty())
                CopyLive(live, target);
            return;
        }
        default:
            break;
        }
        if (node.changed)
        {
            const std::string content = node.durable ? *node.durable : BaseContent(node);
            WriteContent(target, content, node.durableMode);
            return;
        }
        // Never written through the seam: as the run left it (the same as before, or what
        // the run wrote outside the seam), else as it was before the run.
        const std::string live = LivePath(number);
        if (!live.empty())
            CopyLive(live, target);
        else if (!node.base.empty())
            WriteContent(target, testsupport::ReadFile(node.base), node.durableMode);
        else
            WriteContent(target, "", node.durableMode);
    }

    static void WriteContent(const std::string& target, const std::string& content, mode_t mode)
    {
        const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            Fail("cannot make " + target + ": " + std::strerror(errno));
        std::size_t done = 0;
        while (done < content.size())
        {
            const ssize_t n = write(fd, content.data() + done, content.size() - done);
            if (n <= 0)
            {
                close(fd);
                Fail("cannot write " + target);
            }
            done += static_cast<std::size_t>(n);
        }
        fchmod(fd, mode & 07777);
        close(fd);
    }

    /// The live entry as it is, a file by a second name where it can and may (the live
    /// tree goes once the disk's is written in its place).
    void CopyLive(const std::string& from, const std::string& to) const
    {
        struct stat status
        {
        };
        if (lstat(from.c_str(), &status) != 0)
            return;
        if (S_ISDIR(status.st_mode))
        {
            mkdir(to.c_str(), 0700);
            for (const fs::directory_entry& entry : fs::directory_iterator(from))
                CopyLive(entry.path().string(), to + "/" + entry.path().filename().string());
            chmod(to.c_str(), status.st_mode & 07777);
        }
        else if (S_ISLNK(status.st_mode))
            fs::copy_symlink(from, to);
        else if (!m_link || link(from.c_str(), to.c_str()) != 0)
            fs::copy_file(from, to);
    }

    const testsupport::TreeBeforeRun& m_before;
    const testsupport::DiskOrder m_order;
    bool m_link = true;
    /// The file step of the record being applied (0 where the journal has no numbers).
    long m_step = 0;
    std::vector<Node> m_nodes;
    /// The node each identity names now.
    std::map<std::string, int> m_byId;
    /// The entries of each folder on the disk, by node.
    std::map<int, std::map<std::string, int>> m_durable;
    std::vector<EntryStep> m_pending;
    /// The entries of each folder as the run left them so far, and each node's place there.
    std::map<int, std::map<std::string, int>> m_liveEntries;
    std::map<int, std::pair<int, std::string>> m_place;
    std::vector<testsupport::UnflushedPublication> m_unflushed;
    /// Identities of the live tree after the run, with a path each.
    std::map<std::string, std::string> m_live;
};

void ScanBefore(testsupport::TreeBeforeRun& tree, const std::string& relative)
{
    const std::string path = tree.folder + (relative.empty() ? "" : "/" + relative);
    struct stat status
    {
    };
    if (lstat(path.c_str(), &status) != 0)
        Fail("cannot read " + path + ": " + std::strerror(errno));
    testsupport::TreeBeforeRun::Entry entry;
    entry.path = relative;
    entry.mode = status.st_mode & 07777;
    const std::string id = Id(status);
    if (S_ISDIR(status.st_mode))
    {
        entry.kind = 'd';
        for (const fs::directory_entry& child : fs::directory_iterator(path))
        {
            const std::string name = child.path().filename().string();
            struct stat childStatus
            {
            };
            if (lstat(child.path().c_str(), &childStatus) != 0)
                Fail("cannot read " + child.path().string());
            entry.entries[name] = Id(childStatus);
            ScanBefore(tree, relative.empty() ? name : relative + "/" + name);
        }
    }
    else if (S_ISLNK(status.st_mode))
    {
        entry.kind = 'l';
        entry.text = fs::read_symlink(path).string();
    }
    // A file of two names keeps the first one met.
    tree.entries.emplace(id, entry);
}
} // namespace
} // namespace velmora_test_power_cut

namespace testsupport
{
TreeBeforeRun TreeBeforeRun::Scan(const std::string& folder, const std::string& copy)
{
    TreeBeforeRun tree;
    tree.folder = folder;
    tree.copy = copy;
    velmora_test_power_cut::ScanBefore(tree, "");
    struct stat status
    {
    };
    if (lstat(folder.c_str(), &status) != 0)
        velmora_test_power_cut::Fail("cannot read " + folder);
    tree.rootId = velmora_test_power_cut::Id(status);
    return tree;
}

PowerCutResult CutPower(const TreeBeforeRun& before, const std::string& journal, DiskOrder order,
                        const std::string& target)
{
    namespace fs = std::filesystem;
    const std::string text = ReadFile(journal);
    velmora_test_power_cut::Disk disk(before, order);
    PowerCutResult result;
    std::size_t at = 0;
    while (at < text.size())
    {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break; // a record cut short: the run was killed while writing it
        std::vector<std::string> words;
        std::istringstream line(text.substr(at, end - at));
        for (std::string word; line >> word;)
            words.push_back(word);
        at = end + 1;
        std::string data;
        if (!words.empty() && words[0] == "write")
        {
            const std::size_t size = words.size() > 3 ? std::stoull(words[3]) : 0;
            if (at + size + 1 > text.size())
                break;
            data = text.substr(at, size);
            at += size + 1;
        }
        if (words.empty())
            continue;
        disk.Step(words, data);
        ++result.steps;
    }
    result.unflushed = disk.Unflushed();
    if (!target.empty())
    {
        disk.Write(before.folder, target, false);
        return result;
    }
    const std::string rebuilt = before.folder + ".power-cut";
    fs::remove_all(rebuilt);
    disk.Write(before.folder, rebuilt, true);
    fs::remove_all(before.folder);
    fs::rename(rebuilt, before.folder);
    return result;
}

std::string TreeDifference(const std::string& first, const std::string& second)
{
    namespace fs = std::filesystem;
    const std::function<std::string(const std::string&)> compare = [&](const std::string& relative) {
        struct stat one
        {
        };
        struct stat other
        {
        };
        const bool inFirst = lstat((first + relative).c_str(), &one) == 0;
        const bool inSecond = lstat((second + relative).c_str(), &other) == 0;
        if (!inFirst || !inSecond)
            return (inFirst ? "only in the first: " : "only in the second: ") + relative;
        if ((one.st_mode & S_IFMT) != (other.st_mode & S_IFMT))
            return "another kind of entry: " + relative;
        if ((one.st_mode & 07777) != (other.st_mode & 07777))
            return "another mode: " + relative;
        if (S_ISLNK(one.st_mode))
            return fs::read_symlink(first + relative) == fs::read_symlink(second + relative)
                       ? std::string()
                       : "another link text: " + relative;
        if (!S_ISDIR(one.st_mode))
            return ReadFile(first + relative) == ReadFile(second + relative) ? std::string()
                                                                             : "another content: " + relative;
        std::set<std::string> names;
        for (const std::string& folder : {first, second})
            for (const fs::directory_entry& entry : fs::directory_iterator(folder + relative))
                names.insert(entry.path().filename().string());
        for (const std::string& name : names)
        {
            const std::string difference = compare(relative + "/" + name);
            if (!difference.empty())
                return difference;
        }
        return std::string();
    };
    return compare("");
}
} // namespace testsupport
