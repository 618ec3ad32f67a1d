// Replacing a folder so that it is always either the old folder or the whole new one:
// by a copy (CopyOrReplaceAtomic), several such replacements made durable together
// (FolderCopyBatch), or the source's entries copied over a copy of the target
// (OverlayFolderAtomic). Every step goes through the platform's file seam and every flush
// is of the replacement's own files and folders.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TreeFlush;

/// Replaces the target folder by a copy of the source folder so that the target is
/// always either the old folder or the whole new copy: copy into the scratch folder,
/// set the old target aside there, move the copy into place, delete the old one.
/// Up to 20 attempts, with a pause of one second (SleepMilliseconds) after each
/// failed one; true when the target now holds the copy. Poco exceptions count as a
/// failed attempt; others pass through.
bool CopyOrReplaceAtomic(const std::wstring& source, const std::wstring& target, const std::wstring& scratch);

/// Several replacements made as CopyOrReplaceAtomic makes one, their flushes made together:
/// Stage copies a source into the scratch folder; Publish flushes each file and folder of every staged copy,
/// puts each in its target's place (setting an old target aside), in the order staged, flushes the folders
/// those renames changed and then deletes the old targets. Every flush is of the batch's own
/// files and folders, never of the whole file system. Each target is always either as it
/// was or the whole new copy. Every step gets up to 20 attempts with a pause of one second
/// (SleepMilliseconds) after each failed one. Copies not published are removed when the
/// batch goes.
class FolderCopyBatch
{
  public:
    /// The batch's copies are made in `scratch` (created when missing).
    explicit FolderCopyBatch(const std::wstring& scratch);
    ~FolderCopyBatch();
    FolderCopyBatch(const FolderCopyBatch&) = delete;
    FolderCopyBatch& operator=(const FolderCopyBatch&) = delete;

    /// Copies the source folder whole into the scratch folder, to take the target's place
    /// at Publish. False, with nothing of the copy left, when no attempt made one. May raise
    /// a Poco exception for a source without a name of its own.
    bool Stage(const std::wstring& source, const std::wstring& target);

    /// Flushes the staged copies (a copy whose flush fails is made again), then moves each
    /// into its target's place. Answers, in the order staged, whether each took its place;
    /// a copy that did not is removed and its target is left as it was. Nothing stays
    /// staged.
    std::vector<bool> Publish();

  private:
    struct StagedCopy
    {
        std::wstring source;
        std::wstring copyPath;
        std::wstring target;
        std::wstring baseName;
    };

    std::wstring m_scratch;
    std::vector<StagedCopy> m_staged;
    /// The flushes of the staged copies' files and folders, each tagged with its copy's
    /// place in m_staged.
    std::unique_ptr<TreeFlush> m_flush;
    /// The folders that hold those made for the scratch folder, flushed with the renames.
    std::vector<std::string> m_madeFolders;
};

/// What OverlayFolderAtomic did.
enum class OverlayResult
{
    /// The target holds its entries with those of the source copied over them.
    Overlaid,
    /// No scratch folder, or no whole copy of the target in it, could be made.
    CopyNotMade,
    /// The source could not be copied over the copy of the target.
    SourceNotCopied,
    /// The target could not be moved aside into the scratch folder.
    TargetNotMoved,
    /// The copy could not take the target's place; the old target was moved back.
    CopyNotMovedIntoPlace,
};

/// Makes the existing target folder hold its entries with those of the source folder
/// copied over them (OverlayFolderTree: same-named files and soft links replaced,
/// folders merged, the others kept), so that the target is always either the old
/// folder or the whole merged one: the target copied into the scratch folder, the
/// source copied over the copy, the old target set aside there, the copy moved into
/// place, the old one deleted. One attempt: every failure is logged and rolled back,
/// leaving the target as it was and nothing in the scratch folder (only a failed move
/// back after a failed final rename leaves the old target in the scratch folder). May
/// raise a Poco exception for a target without a name of its own.
OverlayResult OverlayFolderAtomic(const std::wstring& source, const std::wstring& target,
                                  const std::wstring& scratch);
