// The undo journal of a test action that changes files: each step written down in the
// action's invocation-data folder before it is made, so that the action's rollback, or the
// action itself when it fails halfway, can take back every step it made.
#pragma once

#include "PluginFiles.h"

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace testactions
{
/// One step of an action that changes files, as the journal holds it.
struct JournalEntry
{
    enum Verb
    {
        MadeFolder,    ///< `path` was made (or is about to be): a folder
        WroteFile,     ///< `path` was made or rewritten (or is about to be): a file or a link
        Moved,         ///< `path` was moved (or is about to be) into the backup `backup`
        RemovedFolder, ///< the empty folder `path`, of mode `mode`, was removed (or is about to be)
    };
    Verb verb;
    std::string path;
    std::string backup;
    mode_t mode = 0755;
};

/// The journal "VelmoraTestActions.journal" of one action (one element of a sequence: its
/// invocation-data folder is its own), its backups in "VelmoraTestActions.backup/" beside it.
/// The engine removes the folder once the transaction has ended, backups included.
///
/// Write-ahead: each step is added as one line, written and made durable (MakeDurable,
/// once for a batch of steps, its lines in one write) before the step is made, so after a
/// kill or a power cut the journal names every step that may have been made. Undoing an entry
/// whose step was never made finds nothing to do, and an undo cut short may run again:
/// that is what lets the engine repeat an interrupted action or its rollback. A line cut
/// short by a kill is no entry. A whole undo ends with the line "undone", after which the
/// entries above it are done with: a repeat of the action starts afresh (so a file that the
/// undo put back is the product's earlier one again, not this action's).
///
/// Undo takes the entries back last first:
///   MadeFolder     removes the folder when it is empty; one holding anything is kept
///   WroteFile      removes the file or link, unless an earlier entry moved an older one
///                  away from the same path: putting that back replaces it in one rename
///                  (or did, in an undo that runs again)
///   Moved          puts the backup back, when it is still there and nothing but this
///                  action's own later work stands in its place
///   RemovedFolder  makes the folder again when it is not there
///
/// An undo the disk refuses leaves steps that the engine's end of the transaction would
/// take the journal (and the backups) away from. HandOver copies the entries and their
/// backups into a block of the steps kept for a later run (ParkedSteps.h), a folder laid
/// out as this one, whose journal ends with the line "parked" once it is whole. This
/// journal first names the block in the line "parked\t<block>": its entries above are
/// the block's once the block is whole, and stay this journal's while it is not (a kill
/// or a power cut halfway through). The line "undone" follows when the block is whole.
class FileJournal
{
  public:
    /// How often the undo of one entry is tried when the disk refuses a step.
    static constexpr int UndoAttempts = 3;

    /// Reads the entries an earlier run of the same action added.
    FileJournal(PluginFiles& files, const std::string& invocationFolder);
    /// Removes the journal, its backups and its folder (a block whose steps are taken back
    /// or that never became whole); what is not there is passed over. Throws FileError.
    static void RemoveFolder(PluginFiles& files, const std::string& folder);
    ~FileJournal();
    FileJournal(const FileJournal&) = delete;
    FileJournal& operator=(const FileJournal&) = delete;

    /// The entries not undone yet.
    const std::vector<JournalEntry>& Entries() const
    {
        return m_entries;
    }
    /// Whether an entry not undone yet says this action made or wrote `path`.
    bool Made(const std::string& path) const;
    /// Where the last Moved entry of `path` keeps it; "" when none.
    std::string BackupOf(const std::string& path) const;
    /// Whether the journal ends its entries with the line "parked": a whole block.
    bool Whole() const
    {
        return m_whole;
    }
    /// The blocks named by "parked\t<block>" lines since the last "undone", in order.
    const std::vector<std::string>& HandOvers() const
    {
        return m_handOvers;
    }
    /// Whether the last Undo left a step undone (its entries are still there).
    bool LeftUndone() const
    {
        return m_leftUndone;
    }

    /// Each adds its entry (making the invocation-data folder first when it is missing).
    void AddMadeFolder(const std::string& path);
    void AddWroteFile(const std::string& path);
    /// Answers the backup path the entry names, in the backup folder (made when missing).
    std::string AddMoved(const std::string& path);
    void AddRemovedFolder(const std::string& path, mode_t mode);

    /// Undoes every entry, last first. A step that fails is tried UndoAttempts times in
    /// all; each that still fails, or that is kept to leave alone what is not the action's,
    /// is told to `report` (true: a failure), and the undo goes on. Then flushes what it
    /// did (Flush), tried as often. Answers whether nothing failed; then the entries are
    /// done with, unless `keepEntries` (a block of kept steps, whose entries tell what its
    /// undo made of the folders it passes over). The MadeFolder entries of the folders
    /// `leave` names are passed over.
    bool Undo(const std::function<void(const std::string& what, bool failed)>& report,
              const std::set<std::string>& leave = {}, bool keepEntries = false);

    /// Hands the entries over to the empty block folder `block` (named `name` in its
    /// folder): the line naming it, made durable; the block's journal with a copy of each
    /// backup still there, made durable with the block's folders; its line "parked",
    /// made durable; then the line "undone" here (a failure to add it is left to the
    /// next reader, which finds the block whole). Throws FileError, the entries still
    /// this journal's, when the block could not be made whole.
    void HandOver(const std::string& block, const std::string& name);

    /// The entries handed over to a block that is whole: adds the line "undone" and makes
    /// it durable, and the entries are done with. Throws FileError.
    void HandedOver();

    /// Makes the entries added so far durable before the steps they write down are made:
    /// a flush of the journal (and, the first time, of the folders that hold it). Whatever
    /// a disk writes first after a power cut (a new file's entry before its data, say),
    /// no step is then on it without its entry. Throws FileError.
    void MakeDurable();

    /// Writes the journal and every step it names to disk, when it names any: a flush of
    /// the journal, of each file an entry wrote, and of each folder whose entries a step
    /// changed (the journal's own, and those made for it, included), made together; never
    /// of the whole file system. The journal and its folders are left out where this
    /// journal's last flush made them durable and nothing changed them since. Throws
    /// FileError.
    void Flush();

  private:
    void Add(const JournalEntry& entry);
    /// Adds a line at the end of the journal, opening it (and making its folder) first.
    /// A `held` line (an entry) is written with the next line that is not, or by WriteHeld.
    void AppendLine(const std::string& line, bool held = false);
    /// Writes the held lines at the end of the journal, in one write.
    void WriteHeld();
    /// `samePath`: the places in m_entries of every entry of the same path, in order.
    void UndoEntry(std::size_t index, const std::vector<std::size_t>& samePath,
                   const std::function<void(const std::string&, bool)>& report);
    /// What the entries' steps, or their undo, and the journal's lines changed: the
    /// journal (when `journal`), the files written, then each folder that holds a changed
    /// entry (the journal's own and those made for it when `journalFolders`).
    std::vector<std::string> ChangedPaths(bool journal, bool journalFolders) const;
    /// Runs the step until it does not throw FileError, at most UndoAttempts times; false,
    /// after telling `report` the last failure, when it never succeeded.
    bool TryAttempts(const std::function<void()>& step,
                     const std::function<void(const std::string& what, bool failed)>& report);

    PluginFiles& m_files;
    std::string m_folder;
    std::string m_journal;
    std::string m_backups;
    std::vector<JournalEntry> m_entries;
    /// The paths of m_entries' MadeFolder and WroteFile entries: Made without a search.
    std::unordered_set<std::string> m_made;
    /// Entries ever added, undone ones included: names the backups.
    std::size_t m_added = 0;
    /// The folders made to hold the journal.
    std::vector<std::string> m_madeFolders;
    /// The journal, open for lines at its end; -1 until the first one.
    int m_fd = -1;
    /// Entries' lines added and not yet written: the steps they name are made only once
    /// MakeDurable wrote them, so a kill that loses them loses no step's line.
    std::string m_held;
    /// Lines added since the last MakeDurable or Flush; whether the journal's folders
    /// were flushed since it was opened.
    bool m_linesPending = false;
    bool m_foldersDurable = false;
    /// Whether this journal flushed every line it holds (a journal read from an earlier
    /// run's is not known to be on disk), and whether a folder of the journal's changed
    /// since its folders were flushed (the backups' folder made).
    bool m_journalDurable = false;
    bool m_foldersChanged = false;
    bool m_whole = false;
    std::vector<std::string> m_handOvers;
    bool m_leftUndone = false;
};
} // namespace testactions
