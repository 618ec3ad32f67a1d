// "VelmoraTestActions": a library of "sharedlib" actions for tests and the sample
// media. Each entry point does one small, visible thing, so a test can tell from the
// result, the files and the record file which actions ran, in which order and with
// which arguments. The file actions are in CopyActions.cpp.
//
// Every entry point catches everything and answers: nothing may escape into the engine.
// What it answers on a failure is what the product needs (ActionSupport.h): Failure when
// the product is whole without the action's work, Rollback when it is not.
#include "ActionSupport.h"
#include "PluginUtf8.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace testactions;
using pluginsupport::ToUtf8;

int Fail(IActionContext* context, const std::wstring& why)
{
    return Refuse(context, why, Failure);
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

/// Reads the argument `name` as a whole number: true with `fallback` when it is empty;
/// false, after an Error line naming the action and the parameter, when it is no number.
bool ReadNumber(IActionContext* context, const wchar_t* action, const wchar_t* name, long fallback,
                long& number)
{
    const std::wstring text = Argument(context, name);
    number = fallback;
    if (text.empty())
        return true;
    std::size_t used = 0;
    try
    {
        number = std::stol(text, &used);
    }
    catch (const std::exception&)
    {
        used = 0;
    }
    if (used != 0 && used == text.size())
        return true;
    Fail(context,
         std::wstring(action) + L": the parameter \"" + name + L"\" is no whole number: '" + text + L"'");
    return false;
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

/// Appends one line to the file "recordFile": the action id, the entry point, and
/// name=value for each argument named in "args" (names separated by ";"), joined by
/// "|". Sets the output named by "output" to "outputValue" when "output" is not empty,
/// and answers the number in "result" (0 when empty; a "result" that is no number is
/// refused before anything is written).
VELMORA_ACTION_ENTRY_POINT(Record)
{
    return Guarded(context, data, [&] {
        const std::wstring recordFile = Argument(context, L"recordFile");
        if (recordFile.empty())
            return Fail(context, L"Record needs a \"recordFile\"");
        long result = 0;
        if (!ReadNumber(context, L"Record", L"result", 0, result))
            return static_cast<int>(Failure);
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
        return static_cast<int>(result);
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
        long seconds = 60;
        if (!ReadNumber(context, L"WaitForFile", L"timeout", 60, seconds))
            return static_cast<int>(Failure);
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
///
/// Answers Rollback when it cannot write: what a product registers is how later runs find
/// it (the install folder under the installer key), and a product that no run can find
/// can be neither repaired nor removed.
VELMORA_ACTION_ENTRY_POINT(WriteRegistryValue)
{
    return Guarded(
        context, data,
        [&]() -> int {
            RegistryRequest request;
            if (!ReadRegistryRequest(context, L"WriteRegistryValue", request))
                return Rollback;
            const boost::shared_ptr<Platform::IRegistryStore> store =
                RegistryStore(context, L"WriteRegistryValue");
            if (!store)
                return Rollback;
            if (store->WriteValue(request.root, request.key, request.name, Argument(context, L"value")) !=
                Platform::RegistryResult::Ok)
                return Refuse(context, L"WriteRegistryValue cannot write " + Describe(request), Rollback);
            context->Log(InfoLevel, L"WriteRegistryValue wrote " + Describe(request));
            return Success;
        },
        Rollback);
}

/// Deletes the value "name" of the registry key "key", then the key when that left it
/// empty (its parents stay). A value that is not there is no failure: the rollback of a
/// write that never happened has nothing to do. A store that refuses the deletion turns
/// the transaction back, as a refused write does: an uninstallation that went on would
/// leave the value naming a folder it removed.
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
            return Refuse(context, L"DeleteRegistryValue cannot delete " + Describe(request), Rollback);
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
