// The file actions of "VelmoraTestActions": CopyFiles puts a copy of a payload into the
// install folder, RemoveCopiedFiles takes it out again (as CopyFiles' rollback, or as the
// uninstall of a copy an earlier transaction made), RestoreRemovedFiles takes back such a
// removal. Product authors start from these, so they show what a careful installer does.
//
// What an action answers decides what the engine does next. Failure (1) lets the sequence
// go on: the product counts as installed without the action's work. Rollback (2) turns the
// whole transaction back: every action that ran before is undone, a failed repair or
// maintenance leaves the product as it was, and the run ends 1. A product is not whole
// without its files, so every failure of a copy or a removal answers Rollback, never
// Failure: a disk error, a payload file that cannot be read, a file in the way. An action
// that answers Rollback is not undone by the engine (only the actions before it are): it
// takes back its own steps first.
//
// A user's file is never taken or deleted. CopyFiles refuses, with Rollback and a message
// naming the file, to write where a file stands that this product did not install, and
// RemoveCopiedFiles removes only what the product's record names. The record of a copy is
// the file ".<name>.installed" beside it in the destination folder ("bin/.sample-hello.
// installed" for "bin/sample-hello"): the files and links it wrote and the folders it
// made, one a line. It outlives the transaction, so the uninstall of a later transaction
// reads it; it goes with the copy.
//
// A recorded file is removed even when its content changed since it was installed: its
// content cannot tell a user's edit from the damage a repair is run to mend, and a repair
// first removes the product's files, then copies them again. What a user adds is never in
// the record and always stays, and so does every folder that still holds something.
//
// Every step goes through the engine's file seam (IFileSystemAccess), and each is written
// down in the action's journal (FileJournal.h) before it is made, so that a run killed at
// any step leaves what the next run's repeat of the action, or its rollback, finishes.
// An undo the disk keeps refusing hands what it left over to ".<name>.undo/" beside the
// copy (ParkedSteps.h), since the engine removes the journal with the invocation data once
// the transaction has ended: the next copy or removal of the same source in the same
// destination takes it back before anything else.
// A killed process loses nothing the kernel has; a power cut loses what is not yet on
// disk. So the steps are flushed together, once, before the action answers (and before
// an undo answers): the journal, each file written and each folder whose entries changed,
// in one call of the seam that makes the flushes at once; never the whole file system,
// which would wait for every other program's unwritten data too. The engine's record
// that the action finished comes after it, so no power cut leaves that record on disk
// without the work it records (a cut before it leaves the action to repeat or roll back,
// with its journal).
#include "ActionSupport.h"
#include "FileJournal.h"
#include "ParkedSteps.h"
#include "PluginFiles.h"
#include "PluginUtf8.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace testactions;
using pluginsupport::FromUtf8;
using pluginsupport::ToUtf8;

/// The first line of a record; a file in the record's place without it is not one.
const char* const RecordHeader = "VelmoraTestActions installed files 1";

/// The path without "." and ".." steps and without a trailing "/" (but "/" itself); ""
/// when it is not absolute.
std::string NormalPath(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return "";
    std::vector<std::string> parts;
    std::size_t start = 1;
    while (start <= path.size())
    {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..")
        {
            if (!parts.empty())
                parts.pop_back();
        }
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    std::string normal;
    for (const std::string& part : parts)
        normal += "/" + part;
    return normal.empty() ? "/" : normal;
}

std::string NameOf(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

/// What the file actions are asked: the arguments "source" and "destination", the entry a
/// copy of the source has in the destination, and the record beside it.
struct CopyRequest
{
    std::wstring source;
    std::wstring destination;
    std::string from;   ///< the source, normal
    std::string folder; ///< the destination, normal
    std::string name;   ///< the copy's name in the destination
    std::string entry;  ///< the copy
    std::string record; ///< the copy's record
    std::string invocationFolder;
};

/// False, after an Error line naming the action, when the request names no entry: a path
/// that is not absolute, or a source without a name of its own ("/").
bool ReadCopyRequest(IActionContext* context, const wchar_t* action, CopyRequest& request)
{
    request.source = Argument(context, L"source");
    request.destination = Argument(context, L"destination");
    request.from = NormalPath(ToUtf8(request.source));
    request.folder = NormalPath(ToUtf8(request.destination));
    request.invocationFolder = ToUtf8(Argument(context, L"$action.invocationdata.dir"));
    if (request.from.empty() || request.from == "/" || request.folder.empty())
    {
        context->Log(ErrorLevel, std::wstring(L"VelmoraTestActions: ") + action +
                                     L" needs absolute \"source\" and \"destination\" paths: '" +
                                     request.source + L"', '" + request.destination + L"'");
        return false;
    }
    request.name = NameOf(request.from);
    request.entry = JoinPath(request.folder, request.name);
    request.record = JoinPath(request.folder, "." + request.name + ".installed");
    return true;
}

/// A copy's record: what it installed.
struct InstalledFiles
{
    std::set<std::string> folders; ///< made by the copy
    std::set<std::string> files;   ///< files and links it wrote
};

/// False when the text is no record.
bool ParseRecord(const std::string& text, InstalledFiles& installed)
{
    if (text.compare(0, std::string(RecordHeader).size() + 1, std::string(RecordHeader) + "\n") != 0)
        return false;
    std::size_t start = text.find('\n') + 1;
    for (std::size_t end = text.find('\n', start); end != std::string::npos; end = text.find('\n', start))
    {
        const std::vector<std::string> fields = SplitFields(text.substr(start, end - start));
        if (fields.size() == 2 && !fields[1].empty() && fields[1][0] == '/')
            (fields[0] == "folder" ? installed.folders : installed.files).insert(fields[1]);
        start = end + 1;
    }
    return true;
}

std::string FormatRecord(const InstalledFiles& installed)
{
    std::string text = std::string(RecordHeader) + "\n";
    for (const std::string& folder : installed.folders)
        text += "folder\t" + EscapeField(folder) + "\n";
    for (const std::string& file : installed.files)
        text += "file\t" + EscapeField(file) + "\n";
    return text;
}

/// The record an earlier transaction left, as it stood before this action began: in its
/// place, or in the backup an earlier run of this action moved it to. False when there is
/// none; `foreign` tells a file in the record's place that is no record.
bool ReadEarlierRecord(PluginFiles& files, const FileJournal& journal, const CopyRequest& request,
                       InstalledFiles& installed, bool& foreign)
{
    foreign = false;
    std::string text;
    const std::string backup = journal.BackupOf(request.record);
    if (!backup.empty() && files.Read(backup, text))
        return ParseRecord(text, installed);
    if (journal.Made(request.record) || !files.Read(request.record, text))
        return false;
    foreign = !ParseRecord(text, installed);
    return !foreign;
}

/// Logs each step an undo could not take back (Error) or kept (Info).
std::function<void(const std::string&, bool)> UndoReporter(IActionContext* context, const wchar_t* action)
{
    return [context, action](const std::string& what, bool failed) {
        context->Log(failed ? ErrorLevel : InfoLevel, std::wstring(L"VelmoraTestActions: ") + action + L" " +
                                                          (failed ? L"could not undo a step: " : L"") +
                                                          FromUtf8(what));
    };
}

/// The Warn line of steps an undo could not take back, kept in `block` for a later run.
void LogKept(IActionContext* context, const wchar_t* action, const CopyRequest& request,
             const std::string& block)
{
    context->Log(WarnLevel, std::wstring(L"VelmoraTestActions: ") + action +
                                L" keeps the steps it could not undo in '" + FromUtf8(block) +
                                L"': the next copy or removal of '" + request.source + L"' in '" +
                                request.destination + L"' takes them back");
}

/// Hands what the journal's undo left over to the steps kept beside the copy, which the
/// next copy or removal of the same source in the same destination takes back first: the
/// engine removes the journal with the invocation data once the transaction has ended.
void KeepWhatWasLeft(IActionContext* context, const wchar_t* action, PluginFiles& files, FileJournal& journal,
                     const CopyRequest& request)
{
    if (!journal.LeftUndone())
        return;
    try
    {
        LogKept(context, action, request, ParkedSteps(files, request.folder, request.name).Park(journal));
    }
    catch (const FileError& error)
    {
        context->Log(ErrorLevel, std::wstring(L"VelmoraTestActions: ") + action +
                                     L" cannot keep the steps it could not undo for a later run: " +
                                     FromUtf8(error.what()));
    }
}

/// Takes back every step the journal names, keeping what it cannot for a later run;
/// Rollback after the Error line `why`.
int RollBackOwnSteps(IActionContext* context, const wchar_t* action, PluginFiles& files, FileJournal& journal,
                     const CopyRequest& request, const std::wstring& why)
{
    context->Log(ErrorLevel, std::wstring(L"VelmoraTestActions: ") + action + L" " + why);
    journal.Undo(UndoReporter(context, action));
    KeepWhatWasLeft(context, action, files, journal, request);
    return Rollback;
}

/// One entry of a copy: what to make at `target` from `source`.
struct CopyItem
{
    EntryKind kind;
    std::string source; ///< "" for a folder of the destination's own path
    std::string target;
    mode_t mode;
    off_t size = -1; ///< a file's, as planned
    /// What stands at `target`, as FindTargetInTheWay found it.
    EntryKind there = EntryKind::None;
};

/// The items of a copy of `source` as `target`, each folder before what it holds.
void PlanCopy(PluginFiles& files, const std::string& source, const std::string& target,
              std::vector<CopyItem>& items)
{
    mode_t mode = 0;
    off_t size = -1;
    const EntryKind kind = files.Probe(source, &mode, &size);
    if (kind == EntryKind::None)
        throw FileError("copy", source, ENOENT);
    if (kind == EntryKind::Other)
        throw FileError("copy", source, "it is no file, folder or soft link");
    items.push_back({kind, source, target, mode, size});
    if (kind == EntryKind::Folder)
        for (const std::string& name : files.List(source))
            PlanCopy(files, JoinPath(source, name), JoinPath(target, name), items);
}

/// The first target the copy may not write: something there that neither this action
/// (the journal) nor the product (the earlier record) put there. "" when there is none.
/// Notes in each item what stands at its target. Below a folder that is not there, nothing
/// is: what it would hold is not looked at (the items list a folder's before what it holds).
std::string FindTargetInTheWay(PluginFiles& files, const FileJournal& journal, std::vector<CopyItem>& items,
                               const InstalledFiles& earlier)
{
    std::string absentFolder;
    for (CopyItem& item : items)
    {
        if (!absentFolder.empty() && item.target.compare(0, absentFolder.size(), absentFolder) == 0)
        {
            item.there = EntryKind::None;
            continue;
        }
        absentFolder.clear();
        const EntryKind there = item.there = files.Probe(item.target);
        if (there == EntryKind::None && item.kind == EntryKind::Folder)
            absentFolder = item.target + "/";
        if (there == EntryKind::None || (there == EntryKind::Folder && item.kind == EntryKind::Folder))
            continue;
        // A folder is never replaced: what it holds may be the user's.
        if (there != EntryKind::Folder &&
            (journal.Made(item.target) || earlier.files.count(item.target) != 0))
            continue;
        return item.target;
    }
    return "";
}

/// Makes the items (what stands at each target as FindTargetInTheWay found it: nothing
/// changed it since), each written down first. Two batches, each of entries made durable
/// together before their steps: what stands in the way moves into the backups (or goes,
/// when this action wrote it), then the folders and files are made. A WroteFile entry thus
/// follows the move of what it replaces, which its undo counts on. The copy's `record`,
/// when nothing stands in its place, is written down with the second batch, so that one
/// flush makes the entries of the copy and of its record durable (WriteRecord then finds
/// its entry there).
void MakeCopy(PluginFiles& files, FileJournal& journal, const std::vector<CopyItem>& items,
              const std::string& record)
{
    struct Step
    {
        const CopyItem* item;
        bool removeOwn;     ///< what this action wrote there earlier goes first
        std::string backup; ///< else the product's earlier file moves there first ("": none)
    };
    std::vector<Step> steps;
    for (const CopyItem& item : items)
    {
        const EntryKind there = item.there;
        if (item.kind == EntryKind::Folder && there == EntryKind::Folder)
            continue;
        Step step{&item, false, ""};
        if (there != EntryKind::None && journal.Made(item.target))
            step.removeOwn = true;
        else if (there != EntryKind::None)
            step.backup = journal.AddMoved(item.target);
        steps.push_back(step);
    }
    journal.MakeDurable();
    for (const Step& step : steps)
        if (step.removeOwn)
            files.Remove(step.item->target);
        else if (!step.backup.empty())
            files.Move(step.item->target, step.backup);
    for (const Step& step : steps)
        if (step.item->kind == EntryKind::Folder)
            journal.AddMadeFolder(step.item->target);
        else if (!journal.Made(step.item->target))
            journal.AddWroteFile(step.item->target);
    if (!journal.Made(record) && files.Probe(record) == EntryKind::None)
        journal.AddWroteFile(record);
    journal.MakeDurable();
    for (const Step& step : steps)
    {
        const CopyItem& item = *step.item;
        if (item.kind == EntryKind::Folder)
            files.MakeFolder(item.target, item.mode);
        else if (item.kind == EntryKind::Link)
            files.CopyLink(item.source, item.target);
        else
            files.CopyFile(item.source, item.target, item.mode, item.size);
    }
}

/// Writes the copy's record: every file and link of the copy, what the earlier record
/// names that is still there, and the folders this action or the earlier copy made.
void WriteRecord(PluginFiles& files, FileJournal& journal, const CopyRequest& request,
                 const std::vector<CopyItem>& items, const InstalledFiles& earlier)
{
    InstalledFiles installed;
    for (const CopyItem& item : items)
        if (item.kind != EntryKind::Folder)
            installed.files.insert(item.target);
    for (const std::string& file : earlier.files)
    {
        const EntryKind there = files.Probe(file);
        if (there != EntryKind::None && there != EntryKind::Folder)
            installed.files.insert(file);
    }
    for (const std::string& folder : earlier.folders)
        if (files.Probe(folder) == EntryKind::Folder)
            installed.folders.insert(folder);
    for (const JournalEntry& entry : journal.Entries())
        if (entry.verb == JournalEntry::MadeFolder && files.Probe(entry.path) == EntryKind::Folder)
            installed.folders.insert(entry.path);
    // As MakeCopy: what stands in the way first, then the record, each written down first.
    const EntryKind there = files.Probe(request.record);
    if (there != EntryKind::None && journal.Made(request.record))
        files.Remove(request.record);
    else if (there != EntryKind::None)
    {
        const std::string backup = journal.AddMoved(request.record);
        journal.MakeDurable();
        files.Move(request.record, backup);
    }
    if (!journal.Made(request.record))
        journal.AddWroteFile(request.record);
    journal.MakeDurable();
    files.Write(request.record, FormatRecord(installed));
}

/// Removes what the record names: each file and link into the journal's backups, then the
/// record, then each folder that is empty, the deepest first.
void RemoveRecorded(IActionContext* context, PluginFiles& files, FileJournal& journal,
                    const CopyRequest& request, const InstalledFiles& installed)
{
    // The entries of every move, made durable together, then the moves.
    std::vector<std::pair<std::string, std::string>> moves;
    for (const std::string& file : installed.files)
    {
        const EntryKind there = files.Probe(file);
        if (there == EntryKind::None)
            continue;
        if (there == EntryKind::Folder)
        {
            context->Log(InfoLevel, L"RemoveCopiedFiles keeps '" + FromUtf8(file) +
                                        L"': a folder stands where this product installed a file");
            continue;
        }
        moves.emplace_back(file, journal.AddMoved(file));
    }
    if (files.Probe(request.record) != EntryKind::None)
        moves.emplace_back(request.record, journal.AddMoved(request.record));
    journal.MakeDurable();
    for (const auto& [file, backup] : moves)
        files.Move(file, backup);
    for (auto it = installed.folders.rbegin(); it != installed.folders.rend(); ++it)
    {
        mode_t mode = 0;
        if (files.Probe(*it, &mode) != EntryKind::Folder)
            continue;
        if (!files.List(*it).empty())
        {
            context->Log(InfoLevel, L"RemoveCopiedFiles keeps the folder '" + FromUtf8(*it) +
                                        L"': it holds files this product did not install");
            continue;
        }
        journal.AddRemovedFolder(*it, mode);
        journal.MakeDurable();
        files.RemoveEmptyFolder(*it);
    }
}

/// The seam, or null after an Error line when the context offers none.
Platform::IFileSystem* FileSystem(IActionContext* context, const wchar_t* action)
{
    IFileSystemAccess* access = dynamic_cast<IFileSystemAccess*>(context);
    Platform::IFileSystem* fileSystem = access != nullptr ? access->GetFileSystem().get() : nullptr;
    if (fileSystem == nullptr)
        context->Log(ErrorLevel, std::wstring(L"VelmoraTestActions: ") + action +
                                     L": this context offers no file system");
    return fileSystem;
}

/// Rollback, after taking back the action's own steps, for something in the way at `path`
/// that this product did not install.
int InTheWay(IActionContext* context, PluginFiles& files, FileJournal& journal, const CopyRequest& request,
             const std::string& path)
{
    return RollBackOwnSteps(context, L"CopyFiles", files, journal, request,
                            L"cannot install into '" + request.destination + L"': '" + FromUtf8(path) +
                                L"' is there and was not installed by this product. Move it away and run the "
                                L"installation again.");
}

/// Runs the work of a file action that changes files, once the request is read and the
/// seam and the journal are at hand; Rollback when they are not. First takes back what an
/// earlier run of a copy or removal of the same source in the same destination could not
/// undo (ParkedSteps); Rollback, changing nothing of its own, when the disk still refuses
/// that. A step that fails takes back the action's own steps and answers Rollback, after
/// an Error line that begins with what `describe` tells of the request.
template <class Describe, class Work>
int ChangeFiles(IActionContext* context, const wchar_t* action, Describe describe, Work work)
{
    CopyRequest request;
    if (!ReadCopyRequest(context, action, request))
        return Rollback;
    Platform::IFileSystem* fileSystem = FileSystem(context, action);
    if (fileSystem == nullptr)
        return Rollback;
    if (request.invocationFolder.empty())
        return Refuse(context, std::wstring(action) + L" needs an invocation-data folder for its journal",
                      Rollback);
    PluginFiles files(*fileSystem);
    FileJournal journal(files, request.invocationFolder);
    try
    {
        ParkedSteps parked(files, request.folder, request.name);
        parked.Settle(journal);
        std::size_t blocks = 0;
        if (!parked.TakeBack(journal, UndoReporter(context, action), blocks))
            return RollBackOwnSteps(context, action, files, journal, request,
                                    L"cannot take back what an earlier transaction left in '" +
                                        request.destination + L"'; it stays in '" +
                                        FromUtf8(parked.Folder()) + L"' for a later run");
        if (blocks > 0)
            context->Log(InfoLevel, std::wstring(action) +
                                        L" took back what an earlier transaction left in '" +
                                        request.destination + L"'");
        const int answer = work(request, files, journal);
        if (answer == Success)
            journal.Flush();
        return answer;
    }
    catch (const FileError& error)
    {
        return RollBackOwnSteps(context, action, files, journal, request,
                                describe(request) + L": " + FromUtf8(error.what()));
    }
}

/// Takes back the steps the journal of this action's invocation-data folder names: the
/// rollback of CopyFiles and of a removal. 0 when all were taken back (or there were
/// none), 1 when one could not be.
int UndoJournal(IActionContext* context, const wchar_t* action)
{
    CopyRequest request;
    if (!ReadCopyRequest(context, action, request))
        return Failure;
    Platform::IFileSystem* fileSystem = FileSystem(context, action);
    if (fileSystem == nullptr)
        return Failure;
    if (request.invocationFolder.empty())
    {
        context->Log(InfoLevel,
                     std::wstring(action) + L": no invocation-data folder, so nothing to take back");
        return Success;
    }
    PluginFiles files(*fileSystem);
    // Read as often as an undo step is tried: a journal the disk failed to give once must
    // not leave the action's steps in place.
    std::unique_ptr<FileJournal> read;
    for (int attempt = 1; !read; ++attempt)
    {
        try
        {
            read.reset(new FileJournal(files, request.invocationFolder));
        }
        catch (const FileError&)
        {
            if (attempt == FileJournal::UndoAttempts)
                throw;
        }
    }
    FileJournal& journal = *read;
    // A run of this rollback cut short once it had handed its steps over: they are the
    // block's now, which the next copy or removal takes back.
    const std::string block = ParkedSteps(files, request.folder, request.name).Settle(journal);
    if (!block.empty())
    {
        LogKept(context, action, request, block);
        return Failure;
    }
    if (journal.Entries().empty())
    {
        context->Log(InfoLevel, std::wstring(action) + L": nothing of '" + request.source + L"' in '" +
                                    request.destination + L"' to take back");
        return Success;
    }
    const bool whole = journal.Undo(UndoReporter(context, action));
    context->Log(InfoLevel, std::wstring(action) + (whole ? L" took back" : L" took back what it could of") +
                                L" the changes to '" + request.destination + L"'");
    KeepWhatWasLeft(context, action, files, journal, request);
    return whole ? Success : Failure;
}
} // namespace

/// Copies the file or folder named by "source" into the folder "destination" (both
/// absolute; the destination is made when missing), soft links as links, and records what
/// it installed beside the copy. Answers Rollback, having taken back its own steps, when a
/// step fails or when something that this product did not install stands where the copy
/// would go. Needs an invocation-data folder for its journal.
VELMORA_ACTION_ENTRY_POINT(CopyFiles)
{
    const auto describe = [](const CopyRequest& request) {
        return L"cannot copy '" + request.source + L"' into '" + request.destination + L"'";
    };
    return Guarded(
        context, data,
        [&] {
            return ChangeFiles(context, L"CopyFiles", describe,
                               [&](const CopyRequest& request, PluginFiles& files, FileJournal& journal) {
                                   InstalledFiles earlier;
                                   bool foreign = false;
                                   ReadEarlierRecord(files, journal, request, earlier, foreign);
                                   if (foreign)
                                       return InTheWay(context, files, journal, request, request.record);
                                   std::vector<CopyItem> items;
                                   for (const std::string& folder : files.MissingFolders(request.folder))
                                       items.push_back({EntryKind::Folder, "", folder, 0755});
                                   PlanCopy(files, request.from, request.entry, items);
                                   const std::string inTheWay =
                                       FindTargetInTheWay(files, journal, items, earlier);
                                   if (!inTheWay.empty())
                                       return InTheWay(context, files, journal, request, inTheWay);
                                   MakeCopy(files, journal, items, request.record);
                                   WriteRecord(files, journal, request, items, earlier);
                                   context->Log(InfoLevel, L"CopyFiles copied '" + request.source +
                                                               L"' into '" + request.destination + L"'");
                                   return static_cast<int>(Success);
                               });
        },
        Rollback);
}

/// With "installed" = "false", the rollback of CopyFiles: takes back what the same
/// action's CopyFiles did (nothing when it did nothing). With "installed" = "true", the
/// uninstall of a copy an earlier, committed transaction made: removes what the copy's
/// record names and nothing else, keeping what it removes in the journal's backups until
/// the transaction ends, so that RestoreRemovedFiles can put it back; answers Rollback,
/// having put back what it removed, when a step fails. A copy without a record is left
/// alone. Any other "installed" (none at all among them) names neither: the action
/// refuses it with Rollback, touching nothing, for an uninstall that removed nothing
/// would report a product gone whose files stay.
VELMORA_ACTION_ENTRY_POINT(RemoveCopiedFiles)
{
    const std::wstring installedArgument = Argument(context, L"installed");
    if (installedArgument != L"true" && installedArgument != L"false")
        return Refuse(context,
                      L"RemoveCopiedFiles needs the parameter \"installed\": \"true\" to remove an installed "
                      L"copy, \"false\" to take back its own CopyFiles; it is '" +
                          installedArgument + L"'",
                      Rollback);
    if (installedArgument == L"false")
        return Guarded(context, data, [&] { return UndoJournal(context, L"RemoveCopiedFiles"); });
    const auto describe = [](const CopyRequest& request) {
        return L"cannot remove the copy of '" + request.source + L"' from '" + request.destination + L"'";
    };
    return Guarded(
        context, data,
        [&] {
            return ChangeFiles(
                context, L"RemoveCopiedFiles", describe,
                [&](const CopyRequest& request, PluginFiles& files, FileJournal& journal) {
                    InstalledFiles installed;
                    bool foreign = false;
                    if (!ReadEarlierRecord(files, journal, request, installed, foreign))
                    {
                        context->Log(InfoLevel, L"RemoveCopiedFiles: no record of a copy of '" +
                                                    request.source + L"' in '" + request.destination +
                                                    L"', so nothing is removed");
                        return static_cast<int>(Success);
                    }
                    RemoveRecorded(context, files, journal, request, installed);
                    context->Log(InfoLevel, L"RemoveCopiedFiles removed the copy of '" + request.source +
                                                L"' from '" + request.destination + L"'");
                    return static_cast<int>(Success);
                });
        },
        Rollback);
}

/// The rollback of RemoveCopiedFiles' removal of an installed copy: puts back what it
/// removed.
VELMORA_ACTION_ENTRY_POINT(RestoreRemovedFiles)
{
    return Guarded(context, data, [&] { return UndoJournal(context, L"RestoreRemovedFiles"); });
}
