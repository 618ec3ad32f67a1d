// "VelmoraTestActions": a library of "sharedlib" actions for tests and the sample
// media. Each entry point does one small, visible thing, so a test can tell from the
// result, the files and the record file which actions ran, in which order and with
// which arguments.
//
// Every entry point catches everything and answers 1 (failure): nothing may escape
// into the engine.
#include "PluginUtf8.h"
#include "velmora/sequencing/ActionEntryPoint.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using pluginsupport::ToUtf8;

const int InfoLevel = 2;
const int ErrorLevel = 4;

// CopyFiles notes what it copied in the action's invocation-data folder, so that its
// rollback removes only an entry it made itself.
const char* const CopyMarkerName = "VelmoraTestActions.copied";

/// Byte by byte: only for the ASCII texts of exception messages.
std::wstring Widen(const char* text)
{
    std::wstring wide;
    for (; *text != '\0'; ++text)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return wide;
}

std::wstring Text(const boost::shared_ptr<std::wstring>& text)
{
    return text ? *text : std::wstring();
}

std::wstring Argument(IActionContext* context, const wchar_t* name)
{
    return Text(context->GetArgument(name));
}

/// Runs the body, turning anything it throws into a logged failure.
template <class Body> int Guarded(IActionContext* context, const IActionExecuteData* data, Body body)
{
    try
    {
        return body();
    }
    catch (const std::exception& exception)
    {
        context->Log(ErrorLevel, L"VelmoraTestActions: " + Text(data->GetEntryPoint()) + L" failed: " +
                                     Widen(exception.what()));
    }
    catch (...)
    {
        context->Log(ErrorLevel, L"VelmoraTestActions: " + Text(data->GetEntryPoint()) + L" failed.");
    }
    return 1;
}

int Fail(IActionContext* context, const std::wstring& why)
{
    context->Log(ErrorLevel, L"VelmoraTestActions: " + why);
    return 1;
}

/// What CopyFiles and its rollback are asked: the arguments "source" and
/// "destination", and the entry a copy of the source has inside the destination.
struct CopyRequest
{
    std::wstring source;
    std::wstring destination;
    /// Empty when either path is not absolute or the source has no name of its own
    /// ("/", "..").
    fs::path entry;
};

/// False, after an Error line naming the action, when the request names no entry.
bool ReadCopyRequest(IActionContext* context, const wchar_t* action, CopyRequest& request)
{
    request.source = Argument(context, L"source");
    request.destination = Argument(context, L"destination");
    const fs::path from = fs::path(ToUtf8(request.source)).lexically_normal();
    const fs::path to(ToUtf8(request.destination));
    fs::path name = from.filename();
    if (name.empty())
        name = from.parent_path().filename();
    if (from.is_absolute() && to.is_absolute() && !name.empty() && name != "." && name != "..")
        request.entry = to / name;
    if (request.entry.empty())
        context->Log(ErrorLevel, std::wstring(L"VelmoraTestActions: ") + action +
                                     L" needs absolute \"source\" and \"destination\" paths: '" +
                                     request.source + L"', '" + request.destination + L"'");
    return !request.entry.empty();
}

fs::path CopyMarker(IActionContext* context)
{
    const std::wstring folder = Argument(context, L"$action.invocationdata.dir");
    return folder.empty() ? fs::path() : fs::path(ToUtf8(folder)) / CopyMarkerName;
}

/// What the registry actions are asked: the root ("HKEY_CURRENT_USER" or "HKCU", the
/// default; "HKEY_LOCAL_MACHINE" or "HKLM"), the key path "key" and the value name
/// "name".
struct RegistryRequest
{
    RegistryRoot root = HKEY_CURRENT_USER;
    std::wstring key;
    std::wstring name;
};

/// False, after an Error line naming the action, for an unknown root or an empty key.
bool ReadRegistryRequest(IActionContext* context, const wchar_t* action, RegistryRequest& request)
{
    const std::wstring root = Argument(context, L"root");
    if (root.empty() || root == L"HKEY_CURRENT_USER" || root == L"HKCU")
        request.root = HKEY_CURRENT_USER;
    else if (root == L"HKEY_LOCAL_MACHINE" || root == L"HKLM")
        request.root = HKEY_LOCAL_MACHINE;
    else
    {
        Fail(context, std::wstring(action) + L": unknown registry root '" + root + L"'");
        return false;
    }
    request.key = Argument(context, L"key");
    request.name = Argument(context, L"name");
    if (request.key.empty())
    {
        Fail(context, std::wstring(action) + L" needs a \"key\"");
        return false;
    }
    return true;
}

/// The engine's registry store, as the context offers it; empty, after an Error line,
/// when it offers none.
boost::shared_ptr<Platform::IRegistryStore> RegistryStore(IActionContext* context, const wchar_t* action)
{
    IRegistryAccess* access = dynamic_cast<IRegistryAccess*>(context);
    boost::shared_ptr<Platform::IRegistryStore> store;
    if (access != nullptr)
        store = access->GetRegistryStore();
    if (!store)
        Fail(context, std::wstring(action) + L": this context offers no registry");
    return store;
}

std::wstring Describe(const RegistryRequest& request)
{
    return std::wstring(request.root == HKEY_LOCAL_MACHINE ? L"HKEY_LOCAL_MACHINE" : L"HKEY_CURRENT_USER") +
           L"\\" + request.key + L" \"" + request.name + L"\"";
}

std::vector<std::wstring> SplitNames(const std::wstring& list)
{
    std::vector<std::wstring> names;
    std::wstring::size_type start = 0;
    while (start <= list.size())
    {
        std::wstring::size_type end = list.find(L';', start);
        if (end == std::wstring::npos)
            end = list.size();
        std::wstring name = list.substr(start, end - start);
        name.erase(0, name.find_first_not_of(L' '));
        name.erase(name.find_last_not_of(L' ') + 1);
        if (!name.empty())
            names.push_back(name);
        start = end + 1;
    }
    return names;
}
} // namespace

VELMORA_ACTION_ENTRY_POINT(Succeed)
{
    return Guarded(context, data, [] { return 0; });
}

VELMORA_ACTION_ENTRY_POINT(Fail)
{
    return Guarded(context, data, [] { return 1; });
}

VELMORA_ACTION_ENTRY_POINT(RequestRollback)
{
    return Guarded(context, data, [] { return 2; });
}

/// Copies the file or folder named by "source" into the folder "destination" (both
/// absolute; the destination is created when missing). Refuses, with 1, when the
/// destination already holds an entry of that name. Soft links are copied as links.
VELMORA_ACTION_ENTRY_POINT(CopyFiles)
{
    return Guarded(context, data, [&] {
        CopyRequest request;
        if (!ReadCopyRequest(context, L"CopyFiles", request))
            return 1;
        const fs::path& entry = request.entry;
        fs::create_directories(entry.parent_path());
        if (fs::exists(fs::symlink_status(entry)))
            return Fail(context, L"CopyFiles: '" + request.destination + L"' already holds a copy of '" +
                                     request.source + L"'");

        std::error_code error;
        fs::copy(ToUtf8(request.source), entry, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                 error);
        if (error)
        {
            // The entry did not exist before: whatever part of it was made is ours.
            std::error_code ignored;
            fs::remove_all(entry, ignored);
            return Fail(context, L"CopyFiles cannot copy '" + request.source + L"': " +
                                     Widen(error.message().c_str()));
        }
        const fs::path marker = CopyMarker(context);
        if (!marker.empty())
        {
            fs::create_directories(marker.parent_path());
            std::ofstream(marker, std::ios::binary | std::ios::trunc) << entry.string();
        }
        context->Log(InfoLevel,
                     L"CopyFiles copied '" + request.source + L"' into '" + request.destination + L"'");
        return 0;
    });
}

/// The rollback of CopyFiles: removes the entry that a copy of "source" has in
/// "destination", and nothing else. A soft link is removed itself, never followed.
/// When the action has an invocation-data folder, only an entry that CopyFiles
/// recorded there is removed, unless "installed" is "true": the uninstall of a copy
/// that an earlier, committed transaction made, whose record went with that
/// transaction's invocation data.
VELMORA_ACTION_ENTRY_POINT(RemoveCopiedFiles)
{
    return Guarded(context, data, [&] {
        CopyRequest request;
        if (!ReadCopyRequest(context, L"RemoveCopiedFiles", request))
            return 1;
        const fs::path& entry = request.entry;
        const fs::path marker = CopyMarker(context);
        if (!marker.empty() && Argument(context, L"installed") != L"true")
        {
            std::ifstream in(marker, std::ios::binary);
            const std::string recorded((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            if (recorded != entry.string())
            {
                context->Log(InfoLevel, L"RemoveCopiedFiles: nothing of '" + request.source +
                                            L"' was copied into '" + request.destination + L"'");
                return 0;
            }
        }
        fs::remove_all(entry);
        if (!marker.empty())
            fs::remove(marker);
        context->Log(InfoLevel, L"RemoveCopiedFiles removed the copy of '" + request.source + L"' from '" +
                                    request.destination + L"'");
        return 0;
    });
}

/// Appends one line to the file "recordFile": the action id, the entry point, and
/// name=value for each argument named in "args" (names separated by ";"), joined by
/// "|". Sets the output named by "output" to "outputValue" when "output" is not empty,
/// and answers the number in "result" (0 when empty).
VELMORA_ACTION_ENTRY_POINT(Record)
{
    return Guarded(context, data, [&] {
        const std::wstring recordFile = Argument(context, L"recordFile");
        if (recordFile.empty())
            return Fail(context, L"Record needs a \"recordFile\"");
        std::wstring line = Text(data->GetActionId()) + L"|" + Text(data->GetEntryPoint());
        for (const std::wstring& name : SplitNames(Argument(context, L"args")))
            line += L"|" + name + L"=" + Text(context->GetArgument(name));
        {
            std::ofstream out(ToUtf8(recordFile), std::ios::binary | std::ios::app);
            out << ToUtf8(line) << '\n';
            if (!out)
                return Fail(context, L"Record cannot write " + recordFile);
        }
        const std::wstring output = Argument(context, L"output");
        if (!output.empty())
            context->SetOutput(output, Argument(context, L"outputValue"));
        const std::wstring result = Argument(context, L"result");
        return result.empty() ? 0 : std::stoi(result);
    });
}

/// Record under a second name, for a declaration whose rollback entry point must be
/// told apart from its execute entry point in the record file.
VELMORA_ACTION_ENTRY_POINT(RecordRollback)
{
    return Record(context, data);
}

/// Waits until the file "path" exists, looking every 20 milliseconds: 0 once it does, 1
/// when "timeout" seconds (default 60) pass first. Lets a test hold a run at a known
/// point (after its locks are taken, in the middle of a transaction) and let it go.
VELMORA_ACTION_ENTRY_POINT(WaitForFile)
{
    return Guarded(context, data, [&] {
        const std::wstring path = Argument(context, L"path");
        if (path.empty())
            return Fail(context, L"WaitForFile: no path");
        const std::wstring timeoutText = Argument(context, L"timeout");
        const long seconds = timeoutText.empty() ? 60 : std::stol(timeoutText);
        const fs::path file(ToUtf8(path));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        context->Log(InfoLevel, L"WaitForFile: waiting for " + path);
        std::error_code error;
        while (!fs::exists(file, error))
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return Fail(context, L"WaitForFile: " + path + L" did not appear in time");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        context->Log(InfoLevel, L"WaitForFile: found " + path);
        return 0;
    });
}

/// Cancels the run as the user's cancel button does, then answers 0; 1 when the
/// context offers no way to cancel.
VELMORA_ACTION_ENTRY_POINT(Cancel)
{
    return Guarded(context, data, [&] {
        IRunCanceler* canceler = dynamic_cast<IRunCanceler*>(context);
        if (canceler == nullptr || !canceler->CancelRun())
            return Fail(context, L"Cancel: this context cannot cancel the run");
        context->Log(InfoLevel, L"Cancel: the run was cancelled");
        return 0;
    });
}

/// Writes the value "value" as the value "name" of the registry key "key" (root as
/// ReadRegistryRequest reads it), creating the key and its parents. Its rollback (and
/// uninstall counterpart) is DeleteRegistryValue. The value itself is never logged.
VELMORA_ACTION_ENTRY_POINT(WriteRegistryValue)
{
    return Guarded(context, data, [&] {
        RegistryRequest request;
        if (!ReadRegistryRequest(context, L"WriteRegistryValue", request))
            return 1;
        const boost::shared_ptr<Platform::IRegistryStore> store =
            RegistryStore(context, L"WriteRegistryValue");
        if (!store)
            return 1;
        if (store->WriteValue(request.root, request.key, request.name, Argument(context, L"value")) !=
            Platform::RegistryResult::Ok)
            return Fail(context, L"WriteRegistryValue cannot write " + Describe(request));
        context->Log(InfoLevel, L"WriteRegistryValue wrote " + Describe(request));
        return 0;
    });
}

/// Deletes the value "name" of the registry key "key", then the key when that left it
/// empty (its parents stay). A value that is not there is no failure: the rollback of a
/// write that never happened has nothing to do.
VELMORA_ACTION_ENTRY_POINT(DeleteRegistryValue)
{
    return Guarded(context, data, [&] {
        RegistryRequest request;
        if (!ReadRegistryRequest(context, L"DeleteRegistryValue", request))
            return 1;
        const boost::shared_ptr<Platform::IRegistryStore> store =
            RegistryStore(context, L"DeleteRegistryValue");
        if (!store)
            return 1;
        const Platform::RegistryResult deleted = store->DeleteValue(request.root, request.key, request.name);
        if (deleted == Platform::RegistryResult::KeyNotFound ||
            deleted == Platform::RegistryResult::ValueNotFound)
        {
            context->Log(InfoLevel, L"DeleteRegistryValue: nothing to delete at " + Describe(request));
            return 0;
        }
        if (deleted != Platform::RegistryResult::Ok)
            return Fail(context, L"DeleteRegistryValue cannot delete " + Describe(request));
        // A key that still holds something is kept: KeyNotEmpty is no failure.
        static_cast<void>(store->DeleteEmptyKey(request.root, request.key));
        context->Log(InfoLevel, L"DeleteRegistryValue deleted " + Describe(request));
        return 0;
    });
}

/// Reads the value "name" of the registry key "key" into two outputs: "found" is "true"
/// or "false", and "value" is the value when it was found (and left alone when not, so
/// a property bound to it keeps what it held). A missing key or value is no failure.
VELMORA_ACTION_ENTRY_POINT(ReadRegistryValue)
{
    return Guarded(context, data, [&] {
        RegistryRequest request;
        if (!ReadRegistryRequest(context, L"ReadRegistryValue", request))
            return 1;
        const boost::shared_ptr<Platform::IRegistryStore> store =
            RegistryStore(context, L"ReadRegistryValue");
        if (!store)
            return 1;
        std::wstring value;
        const Platform::RegistryResult read =
            store->ReadValue(request.root, request.key, request.name, value);
        if (read == Platform::RegistryResult::Ok)
        {
            context->SetOutput(L"value", value);
            context->SetOutput(L"found", L"true");
            context->Log(InfoLevel, L"ReadRegistryValue found " + Describe(request));
            return 0;
        }
        if (read != Platform::RegistryResult::KeyNotFound && read != Platform::RegistryResult::ValueNotFound)
            return Fail(context, L"ReadRegistryValue cannot read " + Describe(request));
        context->SetOutput(L"found", L"false");
        context->Log(InfoLevel, L"ReadRegistryValue found nothing at " + Describe(request));
        return 0;
    });
}
