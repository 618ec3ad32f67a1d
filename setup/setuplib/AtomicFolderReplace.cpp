#include "setuplib/AtomicFolderReplace.h"

#include "PocoWrapper/File.h"
#include "PocoWrapper/String.h"
#include "platform/FileError.h"
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "platform/Sleep.h"
#include "setuplib/DurableFile.h"
#include "setuplib/FolderPaths.h"
#include "setuplib/FolderRemoval.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "setuplib/UniqueNames.h"
#include "setuplib/detail/CopyOrReplaceAtomicHelper.h"
#include "setuplib/detail/FolderStepLog.h"
#include "setuplib/detail/TreeCopy.h"

#include <Poco/Exception.h>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
const int CopyAttempts = 20;
const int PauseAfterFailedAttemptMs = 1000;

using FolderPaths::OwnFolderName;
using FolderPaths::ParentOfFolder;
using FolderPaths::WithoutTrailingSeparator;
using FolderStepLog::LogException;
using FolderStepLog::LogFailedStep;

/// Renames the old target aside into the scratch folder. A folder moved into another
/// folder must be writable by its owner (its ".." entry changes): an engine-made folder
/// that a user made unreadable or read-only is made owner-usable first, as its removal
/// would make it.
void RenameTargetAside(const std::string& from, const std::string& to)
{
    const boost::shared_ptr<Platform::IFileSystem> fileSystem = Platform::GetFileSystem();
    struct stat st = {};
    if (fileSystem->Status(AT_FDCWD, from.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == geteuid() && (st.st_mode & S_IRWXU) != S_IRWXU &&
        fileSystem->ChangeModeAt(AT_FDCWD, from.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0)
        Platform::ThrowFileError(from, errno);
    RenamePath(from, to);
}

/// What SwapCopyIntoPlace did.
enum class SwapResult
{
    Swapped,
    TargetNotSetAside,
    CopyNotMovedIntoPlace,
};

/// Steps 2 and 3 of the atomic replacements (see CopyOrReplaceAtomicHelper): sets the
/// target, when it exists, aside in the scratch folder under the first free name of
/// baseName (its path in setAsidePath, else ""), then renames the whole and flushed copy
/// into its place, neither rename flushed. The folders missing on the way to the target
/// are made first; the folders that hold new ones are flushed at once, or added to
/// `unflushed` when given, for the caller to flush with the renames. A failed step is
/// logged and rolled back; the copy itself is left to the caller's guard.
SwapResult MoveCopyIntoPlace(const std::wstring& copyPath, const std::wstring& target,
                             const std::wstring& scratch, const std::wstring& baseName,
                             std::wstring& setAsidePath, std::vector<std::string>* unflushed)
{
    const std::wstring targetFolder = AddTrailingBackslash(target);
    const std::wstring targetPath = WithoutTrailingSeparator(targetFolder);

    // Step 2.
    setAsidePath.clear();
    if (PocoWrapper::File(targetPath).exists())
    {
        // The copy took the first free name, so this is the next one.
        setAsidePath = GetUniqueName(scratch, baseName, L"");
        if (setAsidePath.empty())
            return SwapResult::TargetNotSetAside;
        try
        {
            PocoWrapper::File(PocoWrapper::Path(setAsidePath).parent()).createDirectories(0700);
            RenameTargetAside(ToUtf8String(targetPath), ToUtf8String(setAsidePath));
        }
        catch (const Poco::Exception& exception)
        {
            LogFailedStep(exception, L"Could not move existing target folder to temp folder.",
                          L"  Existing target folder: ", target, L"  Dest folder:    ", setAsidePath);
            setAsidePath.clear();
            return SwapResult::TargetNotSetAside;
        }
    }

    // Step 3.
    try
    {
        const std::string parent = ToUtf8String(WithoutTrailingSeparator(ParentOfFolder(targetFolder)));
        const int error = unflushed != nullptr ? DurableFile::MakeFolders(parent, 0755, *unflushed)
                                               : DurableFile::MakeFolders(parent, 0755);
        if (error != 0)
            Platform::ThrowFileError(parent, error);
        RenamePath(ToUtf8String(copyPath), ToUtf8String(targetPath));
    }
    catch (const Poco::Exception& exception)
    {
        LogFailedStep(exception, L"Could not move temp dest folder to dest folder.", L"  Temp dest folder: ",
                      copyPath, L"  Dest folder:    ", target);
        try
        {
            if (PocoWrapper::File(targetPath).exists())
                RemoveTree(ToUtf8String(targetPath), ReadOnlyFolders::MakeWritable);
        }
        catch (const Poco::Exception& removeException)
        {
            InstallLog::Warn(L"Could not delete folder: " + targetPath);
            LogException(removeException);
        }
        if (!setAsidePath.empty())
        {
            try
            {
                RenamePath(ToUtf8String(setAsidePath), ToUtf8String(targetPath));
            }
            catch (const Poco::Exception& moveBackException)
            {
                LogFailedStep(moveBackException, L"Could not move target folder back from temp folder.",
                              L"  Source: ", setAsidePath, L"  Dest:    ", targetPath);
            }
        }
        setAsidePath.clear();
        return SwapResult::CopyNotMovedIntoPlace;
    }
    return SwapResult::Swapped;
}

/// Step 4 of the atomic replacements: removes the old target set aside, once the renames
/// that replaced it are durable.
void RemoveSetAside(const std::wstring& setAsidePath)
{
    if (setAsidePath.empty())
        return;
    try
    {
        RemoveTree(ToUtf8String(setAsidePath), ReadOnlyFolders::MakeWritable);
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Warn(L"Could not delete folder: " + setAsidePath);
        LogException(exception);
    }
}

/// Steps 2 to 4 of the atomic replacements (see CopyOrReplaceAtomicHelper): the copy
/// moved into the target's place (MoveCopyIntoPlace), both folders' entries flushed, the
/// old target removed.
SwapResult SwapCopyIntoPlace(const std::wstring& copyPath, const std::wstring& target,
                             const std::wstring& scratch, const std::wstring& baseName,
                             const std::vector<std::string>& madeFolders)
{
    std::wstring setAsidePath;
    const SwapResult moved = MoveCopyIntoPlace(copyPath, target, scratch, baseName, setAsidePath, nullptr);
    if (moved != SwapResult::Swapped)
        return moved;

    // The renames of steps 2 and 3 are made durable together: the target's folder
    // records the new entry, the scratch folder the set-aside one. A failure here is
    // no reason to undo a replacement that is complete for every running program.
    const std::wstring targetFolder = AddTrailingBackslash(target);
    try
    {
        // First the folders that hold the scratch folder's new ones, made for this copy:
        // renames made durable without them would leave a run after a power cut nothing
        // to copy, and the scratch folder lost.
        for (const std::string& folder : madeFolders)
            FlushFolder(folder);
        FlushFolder(ToUtf8String(ParentOfFolder(targetFolder)));
        if (!setAsidePath.empty())
            FlushFolder(ToUtf8String(scratch));
    }
    catch (const Poco::Exception& exception)
    {
        InstallLog::Warn(L"Could not flush folder entries after replacing: " +
                         WithoutTrailingSeparator(targetFolder));
        LogException(exception, InstallLog::WarnLevel);
    }

    // Step 4.
    RemoveSetAside(setAsidePath);
    return SwapResult::Swapped;
}

/// Step 1 of the atomic replacements (see CopyOrReplaceAtomicHelper): copies the source
/// folder whole to the first free name of sourceName in the scratch folder and flushes
/// each of its files and folders; with `pending`, the flushes are left to it (and its
/// caller) instead. Answers the copy's path, which the caller then owns; empty, after
/// logging why and with nothing of the copy left, when none was made.
std::wstring CopyIntoScratch(const std::wstring& source, const std::wstring& sourceName,
                             const std::wstring& scratch, TreeFlush* pending,
                             std::vector<std::string>& unflushed)
{
    const std::wstring sourceFolder = AddTrailingBackslash(source);

    // The folders that hold new ones are flushed with the renames (`unflushed`): a copy
    // published from the scratch folder leaves it behind, and a run that finds every copy
    // in place after a power cut would not make it again.
    if (!PocoWrapper::File(scratch).exists() &&
        DurableFile::MakeFolders(ToUtf8String(WithoutTrailingSeparator(AddTrailingBackslash(scratch))), 0700,
                                 unflushed) != 0)
    {
        InstallLog::Error(L"Could not create temp folder: " + scratch);
        return std::wstring();
    }
    // The copy's folder is made at the first name its mkdir finds free: a name something
    // holds (a soft link, dangling or not) is never followed nor tried again.
    const std::wstring copyPath = MakeUniqueFolder(scratch, sourceName, L"", 0700);
    if (copyPath.empty())
    {
        // Every name taken has been logged; any other failure is the copy's.
        const int error = errno;
        if (error != EEXIST)
        {
            try
            {
                Platform::ThrowFileError(ToUtf8String(AddTrailingBackslash(scratch) + sourceName), error);
            }
            catch (const Poco::Exception& exception)
            {
                LogFailedStep(exception, L"Could not copy source folder to temp folder.",
                              L"  Source folder:    ", source, L"  Temp dest folder: ",
                              AddTrailingBackslash(scratch) + sourceName);
            }
        }
        return std::wstring();
    }

    try
    {
        // Once the copy is published by a rename, a system crash must not leave it with
        // files whose data, or folders whose entries, never reached the disk.
        TreeFlush own;
        CopyFolderTreeInto(ToUtf8String(WithoutTrailingSeparator(sourceFolder)), ToUtf8String(copyPath),
                           pending != nullptr ? pending : &own);
        own.FinishOrThrow();
        return copyPath;
    }
    catch (const Poco::Exception& exception)
    {
        LogFailedStep(exception, L"Could not copy source folder to temp folder.", L"  Source folder:    ",
                      source, L"  Temp dest folder: ", copyPath);
        const TempFolderGuard partialCopy(AddTrailingBackslash(copyPath));
        return std::wstring();
    }
    catch (...)
    {
        const TempFolderGuard partialCopy(AddTrailingBackslash(copyPath));
        throw;
    }
}

/// Runs one step of a FolderCopyBatch until it succeeds, at most CopyAttempts times, with
/// the pause of CopyOrReplaceAtomic after each failed attempt. A Poco exception counts as a
/// failed attempt.
template <class Step> bool WithAttempts(const wchar_t* step, const Step& attempt)
{
    for (int number = 1; number <= CopyAttempts; ++number)
    {
        try
        {
            if (attempt())
                return true;
        }
        catch (const Poco::Exception& exception)
        {
            LogException(exception);
        }
        InstallLog::Warn(std::wstring(L"FolderCopyBatch: ") + step + L" attempt #" + std::to_wstring(number) +
                         L" failed.");
        SleepMilliseconds(PauseAfterFailedAttemptMs);
    }
    return false;
}
} // namespace

bool CopyOrReplaceAtomic(const std::wstring& source, const std::wstring& target, const std::wstring& scratch)
{
    for (int attempt = 1; attempt <= CopyAttempts; ++attempt)
    {
        try
        {
            if (CopyOrReplaceAtomicHelper(source, target, scratch))
                return true;
        }
        catch (const Poco::Exception& exception)
        {
            InstallLog::Warn(L"CopyOrReplaceAtomicHelper exited with exception.");
            LogException(exception);
        }
        InstallLog::Warn(L"CopyOrReplaceAtomic: Attempt #" + std::to_wstring(attempt) + L" failed.");
        // Another program (a virus scanner, an indexer) often holds a file for a
        // moment; the pause gives it time to let go. Tests shorten it.
        SleepMilliseconds(PauseAfterFailedAttemptMs);
    }
    return false;
}

// Durable sequence (S = source, T = target, C = the copy, A = the old target set aside,
// both C and A inside the scratch folder):
//
//   step                          on disk afterwards        a crash right here leaves
//   1. copy S to C, flush each    T old, C whole            T old; C stray in scratch
//      of its files and folders
//   2. rename T to A, flush       T missing, A old, C whole T missing: A holds the old
//                                                           tree, C the new one
//   3. rename C to T, flush       T new, A old              T new (whole: flushed in 1)
//   4. remove A                   T new                     T new; A, or part of it,
//                                                           stray in scratch
//
// Only between steps 2 and 3 is nothing at T; no code moves A back after a crash there,
// the caller's own retry or resume copies again (the scratch folder belongs to the
// install data and is cleared with it). A failed step rolls back while running: C is
// always removed (guard), and A is renamed back to T; if that rename fails too, T is
// missing and A holds the old tree in scratch, as after a crash between 2 and 3. Every
// flush is of the copy's own files and folders, and of the two folders the renames change
// (with the one holding each folder made on the way to T), never of the whole file
// system. Every step goes through the file seam (platform/IFileSystem.h), and a test fails
// each one.
bool CopyOrReplaceAtomicHelper(const std::wstring& source, const std::wstring& target,
                               const std::wstring& scratch)
{
    const std::wstring sourceFolder = AddTrailingBackslash(source);
    const std::wstring sourceName = OwnFolderName(sourceFolder);

    // Step 1.
    std::vector<std::string> madeFolders;
    const std::wstring copyPath = CopyIntoScratch(source, sourceName, scratch, nullptr, madeFolders);
    if (copyPath.empty())
        return false;
    const TempFolderGuard copyGuard(AddTrailingBackslash(copyPath));

    // Steps 2 to 4.
    return SwapCopyIntoPlace(copyPath, target, scratch, sourceName, madeFolders) == SwapResult::Swapped;
}

FolderCopyBatch::FolderCopyBatch(const std::wstring& scratch) : m_scratch(scratch), m_flush(new TreeFlush)
{
}

FolderCopyBatch::~FolderCopyBatch()
{
    // The copies' descriptors go before the copies.
    m_flush.reset();
    for (const StagedCopy& copy : m_staged)
    {
        const TempFolderGuard unpublished(AddTrailingBackslash(copy.copyPath));
    }
}

bool FolderCopyBatch::Stage(const std::wstring& source, const std::wstring& target)
{
    const std::wstring sourceFolder = AddTrailingBackslash(source);
    const std::wstring sourceName = OwnFolderName(sourceFolder);
    std::wstring copyPath;
    m_flush->SetTag(m_staged.size());
    if (!WithAttempts(L"copy", [&] {
            copyPath = CopyIntoScratch(source, sourceName, m_scratch, m_flush.get(), m_madeFolders);
            return !copyPath.empty();
        }))
        return false;
    m_staged.push_back(StagedCopy{source, copyPath, target, sourceName});
    return true;
}

// Durable sequence: the steps of CopyOrReplaceAtomicHelper for each copy, its steps 1 and 3
// split in two so that the flushes of every copy are made together, and those of every
// rename (C = the staged copies, T = their targets, A = the old targets set aside):
//
//   step                              on disk afterwards        a crash right here leaves
//   1a. Stage: copy each S to C       each T old, C whole       each T old; C, or part of
//                                                               it, stray in scratch
//   1b. Publish: flush each file and  each T old, C durable     the same
//       folder of every C (some
//       flushed during 1a already)
//   2-3. Publish, for each C in turn: T new, A old for the      each T old or new (whole:
//        set T aside as A, make the   Cs in hand, the others    flushed in 1b), or missing
//        folders missing on the way   old                       with A holding it: either
//        to T, rename C to T (none                              rename may be lost
//        flushed)
//   3b. flush each folder whose       each T new, A old         each T new, A stray
//       entries changed: T's, the
//       one holding each folder
//       made, the scratch folder
//   4.  remove each A                 each T new                each T new; an A, or part
//                                                               of it, stray in scratch
//
// The flushes of 1b precede every rename, so no target is ever published with data or
// entries that did not reach the disk; those of 3b precede every removal, so no old target
// is removed before the rename that replaced it is durable. Every flush is of a file or
// folder of the batch's own, never of the whole file system, so the batch never waits for
// other programs' data; a rename is durable once either folder it touches is flushed, and
// 3b flushes both. A copy whose flush failed is made again and flushed at once (a flush that
// failed cannot be trusted with what it was to write). A copy that cannot take its place is
// rolled back as in CopyOrReplaceAtomicHelper and removed; the others still go. A failed
// flush of 3b is no reason to undo replacements complete for every running program: it is
// logged, and the old targets are removed all the same, as CopyOrReplaceAtomicHelper does.
std::vector<bool> FolderCopyBatch::Publish()
{
    std::vector<StagedCopy> staged;
    staged.swap(m_staged);
    std::vector<bool> placed(staged.size(), false);
    if (staged.empty())
        return placed;

    // Step 1b.
    std::vector<bool> durable(staged.size(), true);
    for (const TreeFlush::Failure& failure : m_flush->Finish())
    {
        if (failure.tag >= staged.size() || !durable[failure.tag])
            continue;
        durable[failure.tag] = false;
        InstallLog::Error(L"Could not flush the copies in temp folder: " + m_scratch);
        try
        {
            Platform::ThrowFileError(failure.path, failure.error);
        }
        catch (const Poco::Exception& exception)
        {
            LogException(exception);
        }
    }
    for (std::size_t i = 0; i < staged.size(); ++i)
    {
        if (durable[i])
            continue;
        StagedCopy& copy = staged[i];
        {
            const TempFolderGuard undurable(AddTrailingBackslash(copy.copyPath));
        }
        durable[i] = WithAttempts(L"copy", [&] {
            copy.copyPath = CopyIntoScratch(copy.source, copy.baseName, m_scratch, nullptr, m_madeFolders);
            return !copy.copyPath.empty();
        });
        if (!durable[i])
            copy.copyPath.clear();
    }
    // A copy that took its place has left the scratch folder; any other goes with its guard.
    std::vector<std::unique_ptr<TempFolderGuard>> guards;
    for (const StagedCopy& copy : staged)
        if (!copy.copyPath.empty())
            guards.push_back(std::make_unique<TempFolderGuard>(AddTrailingBackslash(copy.copyPath)));

    // Steps 2 and 3.
    std::vector<std::wstring> setAside;
    std::vector<std::string> changedFolders;
    for (std::size_t i = 0; i < staged.size(); ++i)
    {
        const StagedCopy& copy = staged[i];
        if (!durable[i])
            continue;
        placed[i] = WithAttempts(L"replace", [&] {
            std::wstring setAsidePath;
            const bool moved = MoveCopyIntoPlace(copy.copyPath, copy.target, m_scratch, copy.baseName,
                                                 setAsidePath, &changedFolders) == SwapResult::Swapped;
            if (!setAsidePath.empty())
                setAside.push_back(setAsidePath);
            return moved;
        });
        const std::string targetFolder =
            ToUtf8String(WithoutTrailingSeparator(ParentOfFolder(AddTrailingBackslash(copy.target))));
        if (placed[i] &&
            std::find(changedFolders.begin(), changedFolders.end(), targetFolder) == changedFolders.end())
            changedFolders.push_back(targetFolder);
    }

    // Step 3b.
    if (std::find(placed.begin(), placed.end(), true) != placed.end())
    {
        if (!setAside.empty())
            changedFolders.push_back(ToUtf8String(WithoutTrailingSeparator(AddTrailingBackslash(m_scratch))));
        // With them, in the same batch, the folders that hold the scratch folder's new ones.
        for (const std::string& folder : m_madeFolders)
            if (std::find(changedFolders.begin(), changedFolders.end(), folder) == changedFolders.end())
                changedFolders.push_back(folder);
        const std::vector<TreeFlush::Failure> failures = FlushFolders(changedFolders);
        if (!failures.empty())
            InstallLog::Warn(L"Could not flush folder entries after replacing from temp folder: " +
                             m_scratch);
        for (const TreeFlush::Failure& failure : failures)
        {
            try
            {
                Platform::ThrowFileError(failure.path, failure.error);
            }
            catch (const Poco::Exception& exception)
            {
                LogException(exception, InstallLog::WarnLevel);
            }
        }
    }

    // Step 4.
    for (const std::wstring& setAsidePath : setAside)
        RemoveSetAside(setAsidePath);
    return placed;
}

// Durable sequence (S = source, T = target, C = the merged copy, A = the old target set
// aside, both C and A inside the scratch folder):
//
//   step                          on disk afterwards        a crash right here leaves
//   1. copy T to C, copy S over   T old, C whole            T old; C, or part of it,
//      C, flush each of its files                           stray in scratch
//      and folders
//   2. rename T to A, flush       T missing, A old, C whole T missing: A holds the old
//                                                           tree, C the merged one
//   3. rename C to T, flush       T merged, A old           T merged (whole: flushed in 1)
//   4. remove A                   T merged                  T merged; A, or part of it,
//                                                           stray in scratch
//
// Steps 2 to 4 are those of CopyOrReplaceAtomicHelper, and only between 2 and 3 is
// nothing at T; no code moves A back after a crash there, the caller's own repair
// applies (the scratch folder belongs to the install data and is cleared with it). A
// failed step rolls back while running: C is always removed (guard), and A is renamed
// back to T; if that rename fails too, T is missing and A holds the old tree in
// scratch, as after a crash between 2 and 3. Every step goes through the file seam
// (platform/IFileSystem.h), and a test fails each one.
OverlayResult OverlayFolderAtomic(const std::wstring& source, const std::wstring& target,
                                  const std::wstring& scratch)
{
    const std::wstring targetPath = WithoutTrailingSeparator(AddTrailingBackslash(target));
    const std::wstring targetName = OwnFolderName(AddTrailingBackslash(target));

    std::vector<std::string> madeFolders;
    // Made at the first name its mkdir finds free, as a staged copy's folder is.
    const std::wstring copyPath =
        DurableFile::MakeFolders(ToUtf8String(WithoutTrailingSeparator(AddTrailingBackslash(scratch))), 0700,
                                 madeFolders) == 0
            ? MakeUniqueFolder(scratch, targetName, L"", 0700)
            : std::wstring();
    if (copyPath.empty())
    {
        InstallLog::Error(L"Could not create temp folder: " + scratch);
        return OverlayResult::CopyNotMade;
    }
    const TempFolderGuard copyGuard(AddTrailingBackslash(copyPath));

    // Step 1: each file and folder of the merged copy flushed once at its end.
    TreeFlush flush;
    try
    {
        CopyFolderTreeInto(ToUtf8String(targetPath), ToUtf8String(copyPath), &flush);
    }
    catch (const Poco::Exception& exception)
    {
        LogFailedStep(exception, L"Could not copy target folder to temp folder.", L"  Target folder:    ",
                      target, L"  Temp dest folder: ", copyPath);
        return OverlayResult::CopyNotMade;
    }
    try
    {
        OverlayFolderTree(ToUtf8String(WithoutTrailingSeparator(AddTrailingBackslash(source))),
                          ToUtf8String(copyPath), &flush);
        flush.FinishOrThrow();
    }
    catch (const Poco::Exception& exception)
    {
        LogFailedStep(exception, L"Could not copy source folder over the copy of the target folder.",
                      L"  Source folder:    ", source, L"  Temp dest folder: ", copyPath);
        return OverlayResult::SourceNotCopied;
    }

    // Steps 2 to 4.
    switch (SwapCopyIntoPlace(copyPath, target, scratch, targetName, madeFolders))
    {
    case SwapResult::Swapped:
        return OverlayResult::Overlaid;
    case SwapResult::TargetNotSetAside:
        return OverlayResult::TargetNotMoved;
    case SwapResult::CopyNotMovedIntoPlace:
        return OverlayResult::CopyNotMovedIntoPlace;
    }
    VELMORA_FAIL(L"unknown result of SwapCopyIntoPlace");
}
