#include "FileJournal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testactions
{
namespace
{
const char* const JournalName = "VelmoraTestActions.journal";
const char* const BackupFolderName = "VelmoraTestActions.backup";
/// Written once every entry above it has been undone: they are done with.
const char* const UndoneLine = "undone";
/// Alone, the last line of a whole block of kept steps; followed by a tab and a block's
/// name, the hand-over of the entries above to that block.
const char* const ParkedLine = "parked";

const char* VerbName(JournalEntry::Verb verb)
{
    switch (verb)
    {
    case JournalEntry::MadeFolder:
        return "folder";
    case JournalEntry::WroteFile:
        return "file";
    case JournalEntry::Moved:
        return "moved";
    case JournalEntry::RemovedFolder:
        return "unfolder";
    }
    return "?";
}

/// False for a line that names no entry (a later version's, or garbage).
bool ParseEntry(const std::string& line, JournalEntry& entry)
{
    const std::vector<std::string> fields = SplitFields(line);
    if (fields.size() < 2 || fields[1].empty() || fields[1][0] != '/')
        return false;
    entry.path = fields[1];
    if (fields[0] == "folder" || fields[0] == "file")
    {
        entry.verb = fields[0] == "folder" ? JournalEntry::MadeFolder : JournalEntry::WroteFile;
        return true;
    }
    if (fields[0] == "moved" && fields.size() == 3 && !fields[2].empty())
    {
        entry.verb = JournalEntry::Moved;
        entry.backup = fields[2];
        return true;
    }
    if (fields[0] == "unfolder" && fields.size() == 3)
    {
        entry.verb = JournalEntry::RemovedFolder;
        entry.mode = static_cast<mode_t>(std::strtoul(fields[2].c_str(), nullptr, 8)) & 07777;
        return true;
    }
    return false;
}

/// The entry as one line of a journal.
std::string FormatEntry(const JournalEntry& entry)
{
    std::string line = VerbName(entry.verb);
    line += '\t';
    line += EscapeField(entry.path);
    if (entry.verb == JournalEntry::Moved)
    {
        line += '\t';
        line += EscapeField(entry.backup);
    }
    if (entry.verb == JournalEntry::RemovedFolder)
    {
        char mode[16];
        std::snprintf(mode, sizeof mode, "\t%o", static_cast<unsigned>(entry.mode));
        line += mode;
    }
    return line + '\n';
}
} // namespace

FileJournal::FileJournal(PluginFiles& files, const std::string& invocationFolder)
    : m_files(files), m_folder(invocationFolder), m_journal(JoinPath(invocationFolder, JournalName)),
      m_backups(JoinPath(invocationFolder, BackupFolderName))
{
    std::string text;
    if (!m_files.Read(m_journal, text))
        return;
    std::size_t start = 0;
    // Only whole lines: the last one may have been cut short by a kill.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start))
    {
        const std::string line = text.substr(start, end - start);
        JournalEntry entry;
        if (line == UndoneLine)
        {
            m_entries.clear();
            m_made.clear();
            m_handOvers.clear();
        }
        else if (line == ParkedLine)
            m_whole = true;
        else if (line.compare(0, std::strlen(ParkedLine) + 1, std::string(ParkedLine) + "\t") == 0)
            m_handOvers.push_back(UnescapeField(line.substr(std::strlen(ParkedLine) + 1)));
        else if (ParseEntry(line, entry))
        {
            if (entry.verb == JournalEntry::MadeFolder || entry.verb == JournalEntry::WroteFile)
                m_made.insert(entry.path);
            m_entries.push_back(entry);
            ++m_added;
        }
        start = end + 1;
    }
}

bool FileJournal::Made(const std::string& path) const
{
    return m_made.count(path) != 0;
}

std::string FileJournal::BackupOf(const std::string& path) const
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (it->verb == JournalEntry::Moved && it->path == path)
            return it->backup;
    return "";
}

FileJournal::~FileJournal()
{
    if (m_fd >= 0)
        m_files.Close(m_fd);
}

void FileJournal::AppendLine(const std::string& line, bool held)
{
    if (m_fd < 0)
    {
        // The invocation-data folder is the engine's: it removes it, whoever made it.
        for (const std::string& folder : m_files.MissingFolders(m_folder))
            if (m_files.MakeFolder(folder, 0700))
                m_madeFolders.push_back(folder);
        m_fd = m_files.OpenToAppend(m_journal);
    }
    m_held += line;
    m_linesPending = true;
    if (!held)
        WriteHeld();
    m_journalDurable = false;
}

void FileJournal::WriteHeld()
{
    if (m_held.empty())
        return;
    // Taken first: a write that failed is not made again (its lines name steps that were
    // never made, and the action takes back its own steps).
    std::string text;
    text.swap(m_held);
    m_files.Append(m_fd, text, m_journal);
}

void FileJournal::MakeDurable()
{
    if (!m_linesPending)
        return;
    WriteHeld();
    std::vector<std::string> paths{m_journal};
    if (!m_foldersDurable)
    {
        // The journal's entry, and those of the folders made to hold it.
        paths.push_back(m_folder);
        for (const std::string& folder : m_madeFolders)
            paths.push_back(Parent(folder));
    }
    m_files.Flush(paths);
    m_linesPending = false;
    m_journalDurable = true;
    m_foldersDurable = true;
}

void FileJournal::Add(const JournalEntry& entry)
{
    AppendLine(FormatEntry(entry), true);
    if (entry.verb == JournalEntry::MadeFolder || entry.verb == JournalEntry::WroteFile)
        m_made.insert(entry.path);
    m_entries.push_back(entry);
    ++m_added;
}

void FileJournal::AddMadeFolder(const std::string& path)
{
    Add({JournalEntry::MadeFolder, path, "", 0755});
}

void FileJournal::AddWroteFile(const std::string& path)
{
    Add({JournalEntry::WroteFile, path, "", 0755});
}

std::string FileJournal::AddMoved(const std::string& path)
{
    // Named after the entry's place in the journal: never taken by another backup.
    const std::string backup = JoinPath(m_backups, std::to_string(m_added));
    Add({JournalEntry::Moved, path, backup, 0755});
    if (m_files.MakeFolder(m_backups, 0700))
        m_foldersChanged = true;
    return backup;
}

void FileJournal::AddRemovedFolder(const std::string& path, mode_t mode)
{
    Add({JournalEntry::RemovedFolder, path, "", mode});
}

bool FileJournal::Undo(const std::function<void(const std::string& what, bool failed)>& report,
                       const std::set<std::string>& leave, bool keepEntries)
{
    // The undo changes the places the entries name; taken before they are done with.
    const std::vector<std::string> changed =
        m_entries.empty() ? std::vector<std::string>() : ChangedPaths(true, true);
    // The entries of each path, so that undoing one looks at its own path's others alone.
    std::unordered_map<std::string, std::vector<std::size_t>> byPath;
    for (std::size_t index = 0; index < m_entries.size(); ++index)
        byPath[m_entries[index].path].push_back(index);
    bool whole = true;
    for (std::size_t index = m_entries.size(); index-- > 0;)
    {
        if (m_entries[index].verb == JournalEntry::MadeFolder && leave.count(m_entries[index].path) != 0)
            continue;
        // A step the disk refused is tried again at once (a disk that failed for a moment):
        // undoing an entry again is safe, and a step it still refuses is handed over to a
        // later run (HandOver), as the engine ends the transaction after the rollback.
        const bool made = TryAttempts(
            [&] {
                UndoEntry(index, byPath[m_entries[index].path], [&](const std::string& what, bool failed) {
                    whole = whole && !failed;
                    report(what, failed);
                });
            },
            report);
        whole = whole && made;
    }
    m_leftUndone = !whole;
    if (whole && !m_entries.empty() && !keepEntries)
    {
        // From here on the entries are history: a later run of the action starts afresh,
        // and a later undo has nothing to take back.
        try
        {
            AppendLine(std::string(UndoneLine) + "\n");
            m_entries.clear();
            m_made.clear();
        }
        catch (const FileError& error)
        {
            report(error.what(), false);
        }
    }
    // The engine records the undo done once this answers: it must be on disk by then.
    const bool flushed = TryAttempts(
        [&] {
            if (!changed.empty())
                m_files.Flush(changed);
        },
        report);
    return whole && flushed;
}

void FileJournal::HandOver(const std::string& block, const std::string& name)
{
    // 1. The block named here before anything is in it: a run that finds the line and the
    //    block not whole (cut short below) knows the entries are still this journal's.
    AppendLine(std::string(ParkedLine) + "\t" + EscapeField(name) + "\n");
    MakeDurable();
    // 2. The entries, each backup copied into the block before the line that names it:
    //    the engine removes this folder, backups and all, once the transaction has ended.
    //    Copied, not moved: until the block is whole the originals stay this journal's.
    const std::string journal = JoinPath(block, JournalName);
    const std::string backups = JoinPath(block, BackupFolderName);
    std::vector<std::string> written{journal};
    bool backupsMade = false;
    std::string text;
    for (std::size_t index = 0; index < m_entries.size(); ++index)
    {
        JournalEntry kept = m_entries[index];
        if (kept.verb == JournalEntry::Moved)
        {
            kept.backup = JoinPath(backups, std::to_string(index));
            mode_t mode = 0;
            off_t size = -1;
            const EntryKind kind = m_files.Probe(m_entries[index].backup, &mode, &size);
            if (kind == EntryKind::Folder || kind == EntryKind::Other)
                throw FileError("keep", m_entries[index].backup, "it is no file or soft link");
            if (kind != EntryKind::None)
            {
                if (!backupsMade)
                {
                    m_files.MakeFolder(backups, 0700);
                    backupsMade = true;
                }
                if (kind == EntryKind::Link)
                    m_files.CopyLink(m_entries[index].backup, kept.backup);
                else
                {
                    m_files.CopyFile(m_entries[index].backup, kept.backup, mode, size);
                    written.push_back(kept.backup);
                }
            }
        }
        text += FormatEntry(kept);
    }
    m_files.Write(journal, text);
    // The copies and every folder entry the block added (the block's, in the folder of
    // blocks, and that folder's, in the destination) reach the disk before the block is
    // whole: a power cut never leaves a whole block without its backups' data.
    written.push_back(backups);
    written.push_back(block);
    written.push_back(Parent(block));
    written.push_back(Parent(Parent(block)));
    m_files.Flush(written);
    // 3. Whole: from here on the block holds the entries.
    const int fd = m_files.OpenToAppend(journal);
    try
    {
        m_files.Append(fd, std::string(ParkedLine) + "\n", journal);
        m_files.Flush({journal});
    }
    catch (const FileError&)
    {
        m_files.Close(fd);
        throw;
    }
    m_files.Close(fd);
    // 4. Done with here; where the line cannot be added, the next reader finds the block
    //    whole and adds it (HandedOver).
    try
    {
        HandedOver();
    }
    catch (const FileError&)
    {
    }
    m_entries.clear();
    m_made.clear();
    m_handOvers.clear();
    m_leftUndone = false;
}

void FileJournal::HandedOver()
{
    AppendLine(std::string(UndoneLine) + "\n");
    MakeDurable();
    m_entries.clear();
    m_made.clear();
    m_handOvers.clear();
}

void FileJournal::RemoveFolder(PluginFiles& files, const std::string& folder)
{
    files.Remove(JoinPath(folder, JournalName));
    const std::string backups = JoinPath(folder, BackupFolderName);
    if (files.Probe(backups) == EntryKind::Folder)
    {
        for (const std::string& name : files.List(backups))
            files.Remove(JoinPath(backups, name));
        files.RemoveEmptyFolder(backups);
    }
    files.RemoveEmptyFolder(folder);
}

bool FileJournal::TryAttempts(const std::function<void()>& step,
                              const std::function<void(const std::string& what, bool failed)>& report)
{
    for (int attempt = 1; attempt <= UndoAttempts; ++attempt)
    {
        try
        {
            step();
            return true;
        }
        catch (const FileError& error)
        {
            if (attempt == UndoAttempts)
                report(error.what(), true);
        }
    }
    return false;
}

void FileJournal::Flush()
{
    // A repeat of the action that wrote no line (its journal named every step already)
    // still made steps: what the journal names is flushed all the same.
    if (m_fd < 0 && m_entries.empty())
        return;
    if (m_fd >= 0)
        WriteHeld();
    // The journal and its folders are left out where a flush of this journal made them
    // durable and nothing changed them since (MakeDurable before the last steps, say):
    // flushed again, they would only cost another wait on the disk.
    const std::vector<std::string> changed =
        ChangedPaths(!m_journalDurable, !m_foldersDurable || m_foldersChanged);
    if (!changed.empty())
        m_files.Flush(changed);
    m_linesPending = false;
    m_journalDurable = true;
    m_foldersDurable = true;
    m_foldersChanged = false;
}

std::vector<std::string> FileJournal::ChangedPaths(bool journal, bool journalFolders) const
{
    // Each path once, in the order first named: a set beside each list finds the repeats
    // (a copy of many files names the same folders many times).
    std::vector<std::string> files;
    std::unordered_set<std::string> filesNamed;
    if (journal)
    {
        files.push_back(m_journal);
        filesNamed.insert(m_journal);
    }
    std::vector<std::string> folders;
    std::unordered_set<std::string> foldersNamed;
    const auto addFolder = [&](std::string folder) {
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (foldersNamed.insert(folder).second)
            folders.push_back(std::move(folder));
    };
    if (journalFolders)
    {
        addFolder(m_folder);
        for (const std::string& folder : m_madeFolders)
            addFolder(Parent(folder));
    }
    for (const JournalEntry& entry : m_entries)
    {
        if (entry.verb == JournalEntry::WroteFile && filesNamed.insert(entry.path).second)
            files.push_back(entry.path);
        addFolder(Parent(entry.path));
        if (entry.verb == JournalEntry::Moved)
            addFolder(Parent(entry.backup));
    }
    files.insert(files.end(), folders.begin(), folders.end());
    return files;
}

void FileJournal::UndoEntry(std::size_t index, const std::vector<std::size_t>& samePath,
                            const std::function<void(const std::string&, bool)>& report)
{
    const JournalEntry& entry = m_entries[index];
    const auto laterWork = [&] {
        for (const std::size_t later : samePath)
            if (later > index && m_entries[later].verb != JournalEntry::Moved)
                return true;
        return false;
    };
    switch (entry.verb)
    {
    case JournalEntry::MadeFolder:
        if (m_files.Probe(entry.path) == EntryKind::Folder && !m_files.RemoveEmptyFolder(entry.path))
            report("kept the folder '" + entry.path + "': it holds what this action did not put there",
                   false);
        return;
    case JournalEntry::WroteFile:
        // The product's earlier file was moved away first (a step never follows its entry):
        // its backup goes back over this one, or went back already, when an undo cut short
        // or handed over runs again, and the file there is then the earlier one.
        for (const std::size_t earlier : samePath)
            if (earlier < index && m_entries[earlier].verb == JournalEntry::Moved)
                return;
        if (m_files.Probe(entry.path) != EntryKind::Folder)
            m_files.Remove(entry.path);
        return;
    case JournalEntry::Moved:
        if (m_files.Probe(entry.backup) == EntryKind::None)
            return; // never moved, or put back already
        if (m_files.Probe(entry.path) != EntryKind::None && !laterWork())
        {
            report("cannot put '" + entry.path +
                       "' back: something this action did not make stands there; it is kept in '" +
                       entry.backup + "' until the transaction ends",
                   true);
            return;
        }
        m_files.Move(entry.backup, entry.path);
        return;
    case JournalEntry::RemovedFolder:
        if (m_files.Probe(entry.path) == EntryKind::None)
            m_files.MakeFolder(entry.path, entry.mode);
        return;
    }
}
} // namespace testactions
