#include "ParkedSteps.h"

#include <algorithm>
#include <map>
#include <set>

namespace testactions
{
namespace
{
/// A block's name: its number, as Park makes it.
bool IsBlockName(const std::string& name)
{
    return !name.empty() && name.size() <= 9 &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}
} // namespace

ParkedSteps::ParkedSteps(PluginFiles& files, const std::string& destination, const std::string& name)
    : m_files(files), m_destination(destination), m_folder(JoinPath(destination, "." + name + ".undo"))
{
}

std::vector<std::string> ParkedSteps::Blocks()
{
    std::vector<std::string> blocks;
    for (const std::string& name : m_files.List(m_folder))
        if (IsBlockName(name))
            blocks.push_back(name);
    std::sort(blocks.begin(), blocks.end(),
              [](const std::string& a, const std::string& b) { return std::stoul(a) < std::stoul(b); });
    return blocks;
}

std::string ParkedSteps::Settle(FileJournal& own)
{
    std::string whole;
    const std::vector<std::string> handOvers = own.HandOvers();
    for (const std::string& name : handOvers)
    {
        if (!IsBlockName(name))
            continue;
        const std::string block = JoinPath(m_folder, name);
        if (FileJournal(m_files, block).Whole())
            whole = block;
        else
            FileJournal::RemoveFolder(m_files, block);
    }
    if (!whole.empty())
        own.HandedOver();
    else if (!handOvers.empty() && m_files.Probe(m_folder) == EntryKind::Folder)
        m_files.RemoveEmptyFolder(m_folder); // it may be in a folder the journal's undo removes
    return whole;
}

std::string ParkedSteps::Park(FileJournal& own)
{
    // The blocks lie in the destination: one that is gone is made again, written down
    // first as every folder the action makes.
    const std::vector<std::string> missing = m_files.MissingFolders(m_destination);
    for (const std::string& folder : missing)
        own.AddMadeFolder(folder);
    if (!missing.empty())
        own.MakeDurable();
    for (const std::string& folder : missing)
        m_files.MakeFolder(folder, 0755);
    m_files.MakeFolder(m_folder, 0700);
    // One past the highest number there; a name another run took meanwhile is passed over.
    const std::vector<std::string> blocks = Blocks();
    unsigned long number = blocks.empty() ? 1 : std::stoul(blocks.back()) + 1;
    while (!m_files.MakeFolder(JoinPath(m_folder, std::to_string(number)), 0700))
        ++number;
    const std::string block = JoinPath(m_folder, std::to_string(number));
    own.HandOver(block, std::to_string(number));
    return block;
}

bool ParkedSteps::TakeBack(FileJournal& own,
                           const std::function<void(const std::string& what, bool failed)>& report,
                           std::size_t& tookBack)
{
    tookBack = 0;
    // A link or anything else in the folder's place is nothing of this action's.
    if (m_files.Probe(m_folder) != EntryKind::Folder)
        return true;
    const std::vector<std::string> blocks = Blocks();
    std::set<std::string> holders;
    for (std::string folder = m_destination;; folder = Parent(folder))
    {
        holders.insert(folder);
        if (folder == "/")
            break;
    }
    // Whether the abandoned transaction made each holder: what it did to it first, the
    // last of the blocks' entries of it in the order they are taken back.
    std::map<std::string, bool> made;
    for (const std::string& name : blocks)
    {
        FileJournal block(m_files, JoinPath(m_folder, name));
        if (!block.Whole())
            continue;
        ++tookBack;
        const std::vector<JournalEntry>& entries = block.Entries();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (holders.count(it->path) != 0 &&
                (it->verb == JournalEntry::MadeFolder || it->verb == JournalEntry::RemovedFolder))
                made[it->path] = it->verb == JournalEntry::MadeFolder;
        // Its entries stay: a later run whose blocks after it the disk still refuses finds
        // there what the abandoned transaction made of the holders.
        if (!block.Undo(report, holders, true))
            return false;
    }
    // The holders to go are this action's from here on, each folder before those in it,
    // so that its undo, last first, removes the deepest first; written down before the
    // blocks that name them go.
    std::vector<std::string> adopted;
    for (const auto& [folder, byTheTransaction] : made)
        if (byTheTransaction && m_files.Probe(folder) == EntryKind::Folder)
        {
            own.AddMadeFolder(folder);
            adopted.push_back(folder);
        }
    if (!adopted.empty())
        own.MakeDurable();
    // Each block is undone, or never became whole: a kill here leaves blocks whose steps,
    // taken back again by a later run, change nothing.
    for (const std::string& name : blocks)
        FileJournal::RemoveFolder(m_files, JoinPath(m_folder, name));
    m_files.RemoveEmptyFolder(m_folder);
    for (auto it = adopted.rbegin(); it != adopted.rend(); ++it)
        m_files.RemoveEmptyFolder(*it);
    return true;
}
} // namespace testactions
