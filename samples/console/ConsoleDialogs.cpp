// "ConsoleDialogs.so": the dialogs of a run shown on a terminal, for old-style dialogs
// (the entry point "DialogDispatch": a layout whose library is "ConsoleDialogs") and
// newer-style "sharedlib" dialogs (the page function "ConsolePage" of the library
// "ConsoleDialogs.so").
//
// A dialog prints its name, its texts (the UI strings "<name>.title" and "<name>.message"
// when the run's texts have them) and the values it may read, then reads commands from
// standard input, one a line:
//   name=value   sets the property (old-style) or output (newer-style) of that name; a
//                refusal is printed as the engine logs it;
//   secret name  reads the value on the next line, with the terminal's echo off, and sets
//                it; it is never printed;
//   next, back, cancel   leave the dialog that way.
// The end of input cancels. A value is printed only when it is known not to be hidden:
// for old-style dialogs a property whose declaration says it is not hidden (and the
// dialog's argument unless a hidden value went into it); for newer-style dialogs the
// arguments named in the dialog's argument "Values" (names separated by ";"), each
// written "*name" printed as "********". Validation notices print the message; a warning
// asks whether to go on (y/n).
//
// An old-style dialog whose argument is "selection" prints, under its text
// "<name>.selection", what the run does to each feature of the product: added, kept,
// repaired, removed or not installed (the texts "Selection.added", "Selection.kept",
// "Selection.repaired", "Selection.removed", "Selection.absent"). A dialog shown again
// right after the user went back from it is the first of its product sequence: it says
// so ("ConsoleDialogs.noEarlierPage"). The dialog's own prompts come from the run's texts
// in the run's language too ("ConsoleDialogs.commands", ".unknownCommand", ".endOfInput",
// ".set", ".notShown", ".error", ".warning", ".correctEntries", ".goOnAnyway"; the commands
// themselves stay as written); a prompt the texts lack is shown in English. The product's
// texts must hold the texts a dialog uses: the engine logs an Error line for each one they
// lack.
//
// A plug-in, not engine code: it sees only the interface headers, and the engine
// operations it calls that are not virtual (the validator bank of an old-style dialog,
// the log's targets) are resolved against the engine that loads it.
#include "ConsoleTerminal.h"
#include "model/IFeatureInfo.h"
#include "platform/InstallLog.h"
#include "properties/IPropertyAttributes.h"
#include "properties/IPropertyBank.h"
#include "ui/DialogEntryPoint.h"
#include "ui/IDialogPage.h"
#include "ui/ValidatorUtils.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
const wchar_t* const Mask = L"********";
const wchar_t* const DialogArgumentName = L"DialogArgument";
/// The old-style dialog's argument that lists what the run does to each feature.
const wchar_t* const SelectionArgument = L"selection";
/// The newer-style dialog's argument that names the arguments to show.
const wchar_t* const ValuesArgumentName = L"Values";

enum class Leave
{
    Next,
    Back,
    Cancel
};

std::wstring Trim(const std::wstring& text)
{
    const std::wstring::size_type first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

std::wstring FoldAscii(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

/// The dialog's own words, in the run's language: each is the run's text of its id, or
/// the English words when the texts lack it. Resolved when the dialog is shown, on the
/// thread that shows it.
struct Prompts
{
    template <typename Resolve> explicit Prompts(const Resolve& resolve)
    {
        const auto text = [&](const wchar_t* id, const wchar_t* english) {
            const std::wstring token = std::wstring(L"#ConsoleDialogs.") + id + L"#";
            const std::wstring resolved = resolve(token);
            return resolved.empty() || resolved == token ? std::wstring(english) : resolved;
        };
        commands = text(L"commands", L"Commands: name=value, secret name, next, back, cancel");
        unknownCommand = text(L"unknownCommand", L"Unknown command.");
        endOfInput = text(L"endOfInput", L"End of input: the dialog is cancelled.");
        set = text(L"set", L"set.");
        notShown = text(L"notShown", L"(not shown):");
        error = text(L"error", L"Error:");
        warning = text(L"warning", L"Warning:");
        correctEntries = text(L"correctEntries", L"Correct the entries, then go on with next.");
        goOnAnyway = text(L"goOnAnyway", L"Go on anyway? [y/n]");
    }

    std::wstring commands;
    std::wstring unknownCommand;
    std::wstring endOfInput;
    std::wstring set;
    std::wstring notShown;
    std::wstring error;
    std::wstring warning;
    std::wstring correctEntries;
    std::wstring goOnAnyway;
};

/// The engine's Warn and Error lines written on the thread that made it, while it is a
/// target of the log: how the engine tells why it refused a write.
class EngineLineCapture final : public ILogTarget
{
  public:
    void Write(const LogRecord& record) override
    {
        if (record.level >= InstallLog::WarnLevel && std::this_thread::get_id() == m_thread)
            m_lines.push_back(record.text);
    }

    /// Read only once the capture is no longer a target.
    std::vector<std::wstring> m_lines;

  private:
    std::thread::id m_thread = std::this_thread::get_id();
};

/// Runs the call and answers the lines the engine logged at Warn or above meanwhile.
template <typename Call> std::vector<std::wstring> EngineLinesOf(const Call& call)
{
    const boost::shared_ptr<EngineLineCapture> capture = boost::make_shared<EngineLineCapture>();
    InstallLog::AddTarget(capture);
    try
    {
        call();
    }
    catch (...)
    {
        InstallLog::RemoveTarget(capture);
        throw;
    }
    InstallLog::RemoveTarget(capture);
    return capture->m_lines;
}

/// y or yes (any case) answers true; anything else, or the end of input, false.
bool AskYesNo(const std::wstring& question)
{
    console::Print(question);
    std::wstring answer;
    if (!console::ReadLine(answer))
    {
        console::Print(L"\n");
        return false;
    }
    answer = FoldAscii(Trim(answer));
    return answer == L"y" || answer == L"yes";
}

/// Prints each of the dialog's texts that the run has.
template <typename Resolve> void PrintTexts(const std::wstring& dialogName, const Resolve& resolve)
{
    for (const wchar_t* suffix : {L".title", L".message"})
    {
        const std::wstring id = L"#" + dialogName + suffix + L"#";
        const std::wstring text = resolve(id);
        if (!text.empty() && text != id)
            console::Print(text + L"\n");
    }
}

/// Calls visit for each node below the root, parents before their children.
template <typename Visit> void ForEachFeature(const boost::shared_ptr<IFeatureInfo>& node, const Visit& visit)
{
    const boost::shared_ptr<IFeatureInfo::FeatureInfoList> children = node->GetChildren();
    if (!children)
        return;
    for (const boost::shared_ptr<IFeatureInfo>& child : *children)
    {
        visit(*child);
        ForEachFeature(child, visit);
    }
}

/// Prints the dialog's text "<name>.selection", then one line per feature: its name and
/// what the run does to it.
template <typename Resolve>
void PrintSelection(const std::wstring& dialogName, const boost::shared_ptr<IFeatureInfo>& features,
                    const Resolve& resolve)
{
    if (!features)
        return;
    console::Print(resolve(L"#" + dialogName + L".selection#") + L"\n");
    const std::wstring added = resolve(L"#Selection.added#");
    const std::wstring kept = resolve(L"#Selection.kept#");
    const std::wstring repaired = resolve(L"#Selection.repaired#");
    const std::wstring removed = resolve(L"#Selection.removed#");
    const std::wstring absent = resolve(L"#Selection.absent#");
    ForEachFeature(features, [&](IFeatureInfo& feature) {
        const boost::shared_ptr<std::wstring> name = feature.GetName();
        const boost::shared_ptr<std::wstring> id = feature.GetId();
        const std::wstring shown = name && !name->empty() ? resolve(*name) : (id ? *id : std::wstring());
        const bool installed = feature.GetInstalledState() == InstalledState::Installed;
        const std::wstring* what = &absent;
        switch (feature.GetInstallingState(true))
        {
        case InstallingState::Install:
            what = installed ? &kept : &added;
            break;
        case InstallingState::Uninstall:
            what = installed ? &removed : &absent;
            break;
        case InstallingState::Repair:
            what = installed ? &repaired : &absent;
            break;
        case InstallingState::NoChange:
        case InstallingState::Unknown_Instance:
        case InstallingState::Patch:
            what = installed ? &kept : &absent;
            break;
        }
        console::Print(L"  " + shown + L": " + *what + L"\n");
    });
}

/// Tells the first dialog of a product sequence from the others: the engine answers
/// "back" on it by showing it again (there is nowhere to go back to). Kept across the
/// dialogs of the process; used on the UI thread of the dialog shown, one at a time.
class BackTracker
{
  public:
    /// Called as a dialog is shown: true when it is the dialog the user just went back
    /// from.
    bool ShownAgainAfterBack(const std::wstring& dialog)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool again = m_leftBack == dialog;
        m_leftBack.clear();
        return again;
    }

    void Left(const std::wstring& dialog, bool back)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_leftBack = back ? dialog : std::wstring();
    }

  private:
    std::mutex m_mutex;
    std::wstring m_leftBack;
};

BackTracker& Backs()
{
    static BackTracker tracker;
    return tracker;
}

/// Says, when the dialog is shown again after the user went back from it, that it is
/// the first page.
template <typename Resolve> void NoteFirstPage(const std::wstring& dialog, const Resolve& resolve)
{
    if (Backs().ShownAgainAfterBack(dialog))
        console::Print(resolve(L"#ConsoleDialogs.noEarlierPage#") + L"\n");
}

/// Where the user's entries go.
class EntryTarget
{
  public:
    /// Writes the value and answers the engine's lines when it refused it (none when it
    /// took it).
    virtual std::vector<std::wstring> Set(const std::wstring& name, const std::wstring& value) = 0;

  protected:
    ~EntryTarget() = default;
};

void SetEntry(EntryTarget& target, const std::wstring& name, const std::wstring& value,
              const Prompts& prompts)
{
    const std::vector<std::wstring> refusal = target.Set(name, value);
    if (refusal.empty())
        console::Print(name + L" " + prompts.set + L"\n");
    for (const std::wstring& line : refusal)
        console::Print(line + L"\n");
}

/// Reads commands until the user leaves the dialog.
Leave ReadUntilLeft(EntryTarget& target, const Prompts& prompts)
{
    for (;;)
    {
        console::Print(L"> ");
        std::wstring line;
        if (!console::ReadLine(line))
        {
            console::Print(L"\n" + prompts.endOfInput + L"\n");
            return Leave::Cancel;
        }
        const std::wstring command = Trim(line);
        if (command.empty())
            continue;
        if (command == L"next")
            return Leave::Next;
        if (command == L"back")
            return Leave::Back;
        if (command == L"cancel")
            return Leave::Cancel;
        if (command.compare(0, 7, L"secret ") == 0 && !Trim(command.substr(7)).empty())
        {
            const std::wstring name = Trim(command.substr(7));
            console::Print(name + L" " + prompts.notShown + L" ");
            std::wstring value;
            if (!console::ReadSecretLine(value))
            {
                console::Print(L"\n" + prompts.endOfInput + L"\n");
                return Leave::Cancel;
            }
            SetEntry(target, name, value, prompts);
            continue;
        }
        const std::wstring::size_type equals = line.find(L'=');
        if (equals != std::wstring::npos && !Trim(line.substr(0, equals)).empty())
        {
            SetEntry(target, Trim(line.substr(0, equals)), line.substr(equals + 1), prompts);
            continue;
        }
        // The line is not echoed: it may be a secret typed at the wrong prompt.
        console::Print(prompts.unknownCommand + L" " + prompts.commands + L"\n");
    }
}

/// One run of an old-style dialog, on the session's UI thread.
class ConsoleDialog final : public EntryTarget
{
  public:
    ConsoleDialog(const std::wstring& name, const boost::shared_ptr<IUIContext>& context)
        : m_name(name), m_context(context)
    {
    }

    /// The dialog's exit state: 0 next, 1 back, 2 cancelled.
    int Run()
    {
        const Prompts prompts([&](const std::wstring& text) { return m_context->ResolveString(text); });
        Show(prompts);
        for (;;)
        {
            const Leave leave = ReadUntilLeft(*this, prompts);
            if (leave == Leave::Next && !ChecksLetGo(prompts))
                continue;
            Backs().Left(m_name, leave == Leave::Back);
            return leave == Leave::Next ? 0 : leave == Leave::Back ? 1 : 2;
        }
    }

    std::vector<std::wstring> Set(const std::wstring& name, const std::wstring& value) override
    {
        return EngineLinesOf([&] { m_context->SetPropertyValue(name, value); });
    }

  private:
    void Show(const Prompts& prompts)
    {
        const auto resolve = [&](const std::wstring& text) { return m_context->ResolveString(text); };
        const boost::shared_ptr<IPropertyBank> bank = m_context->GetPropertyBank();
        const bool selection = bank->getValue(DialogArgumentName) == SelectionArgument;
        console::Print(L"\n== " + m_name + L" ==\n");
        NoteFirstPage(m_name, resolve);
        PrintTexts(m_name, resolve);
        if (selection)
            PrintSelection(m_name, m_context->GetContextObject(), resolve);
        std::vector<std::wstring> ids = *bank->getPropertyIds();
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (const std::wstring& id : ids)
        {
            const std::wstring value = bank->getValue(id);
            if (id.empty() || id[0] == L'$' || (IsDialogArgument(id) && (value.empty() || selection)))
                continue;
            console::Print(L"  " + id + L" = " + (IsShown(id) ? value : Mask) + L"\n");
        }
        console::Print(prompts.commands + L"\n");
    }

    static bool IsDialogArgument(const std::wstring& id)
    {
        return FoldAscii(id) == FoldAscii(DialogArgumentName);
    }

    /// Only a value known not to be hidden: a property without a declaration counts as
    /// hidden, as in the engine's log; the dialog's argument is marked hidden when a
    /// hidden value went into it.
    bool IsShown(const std::wstring& id)
    {
        const boost::shared_ptr<IPropertyAttributes> attributes = m_context->GetPropertyAttributes(id);
        if (attributes)
            return !attributes->isHidden();
        return IsDialogArgument(id);
    }

    /// Runs the dialog's checks: true when the dialog may be left.
    bool ChecksLetGo(const Prompts& prompts)
    {
        const boost::shared_ptr<ValidationResults> results =
            m_context->GetValidatorBank()->Validate(m_context->GetOptionalWriteIds());
        if (!results || results->allValid)
            return true;
        bool blocking = false;
        for (const auto& result : results->results)
        {
            if (result.first == ValidatorSeverityNone)
                continue;
            blocking = blocking || result.first == ValidatorSeverityBlocking;
            console::Print((result.first == ValidatorSeverityBlocking ? prompts.error : prompts.warning) +
                           L" " + m_context->ResolveString(result.second) + L"\n");
        }
        if (blocking)
        {
            console::Print(prompts.correctEntries + L"\n");
            return false;
        }
        return AskYesNo(prompts.goOnAnyway + L" ");
    }

    std::wstring m_name;
    boost::shared_ptr<IUIContext> m_context;
};

/// The page of a newer-style dialog. WaitForUserAction runs on the engine thread, every
/// other operation on the layer's UI thread, and the layer waits for each; still, what
/// the page keeps is read and written under one lock, and no lock is held while the page
/// waits for input.
class ConsoleDialogPage final : public IDialogPage, public EntryTarget
{
  public:
    ConsoleDialogPage(const std::wstring& dialogId, const boost::shared_ptr<IProductContext>& context)
        : m_dialogId(dialogId), m_context(context)
    {
    }

    void Show() override
    {
        try
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto resolve = [&](const std::wstring& text) {
                return m_context->ResolveString(text, std::wstring());
            };
            m_prompts = Prompts(resolve);
            console::Print(L"\n== " + m_dialogId + L" ==\n");
            NoteFirstPage(m_dialogId, resolve);
            PrintTexts(m_dialogId, resolve);
            const std::wstring names = *m_context->GetArgument(ValuesArgumentName);
            std::wstring::size_type start = 0;
            while (start <= names.size())
            {
                std::wstring::size_type end = names.find(L';', start);
                if (end == std::wstring::npos)
                    end = names.size();
                std::wstring name = Trim(names.substr(start, end - start));
                const bool hidden = !name.empty() && name[0] == L'*';
                if (hidden)
                    name = Trim(name.substr(1));
                if (!name.empty())
                    console::Print(L"  " + name + L" = " + (hidden ? Mask : *m_context->GetArgument(name)) +
                                   L"\n");
                start = end + 1;
            }
            console::Print(m_prompts.commands + L"\n");
        }
        catch (...)
        {
        }
    }

    void Close(Poco::Event* closed) override
    {
        closed->set();
    }

    void OnValidationFailed() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_validationFailed = true;
        console::Print(m_prompts.correctEntries + L"\n");
    }

    void AfterUserAction(int) override
    {
    }

    void Prepare(Poco::Event* ready) override
    {
        ready->set();
    }

    int WaitForUserAction() override
    {
        try
        {
            const Leave leave = ReadUntilLeft(*this, PromptsShown());
            Backs().Left(m_dialogId, leave == Leave::Back);
            switch (leave)
            {
            case Leave::Back:
                return 0;
            case Leave::Cancel:
                return 2;
            case Leave::Next:
                WriteEntriesAgain();
                return 1;
            }
        }
        catch (...)
        {
        }
        return 2;
    }

    bool ShowValidationNotice(std::wstring caption, std::wstring message, bool isWarning) override
    {
        try
        {
            console::Print(caption + L": " + message + L"\n");
            return isWarning && AskYesNo(PromptsShown().goOnAnyway + L" ");
        }
        catch (...)
        {
            return false;
        }
    }

    bool PreTranslateMessage(const Platform::ThreadMessage&) override
    {
        return false;
    }

    std::vector<std::wstring> Set(const std::wstring& name, const std::wstring& value) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::vector<std::wstring> refusal = EngineLinesOf([&] { m_context->SetOutput(name, value); });
        if (refusal.empty())
            m_entries[name] = value;
        return refusal;
    }

  private:
    /// The prompts of the page as it was last shown, copied under the lock.
    Prompts PromptsShown()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_prompts;
    }

    /// After a failed validation the layer moved what was written aside; what the user
    /// entered is written again, so that next passes on every entry.
    void WriteEntriesAgain()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_validationFailed)
            return;
        m_validationFailed = false;
        for (const auto& entry : m_entries)
            m_context->SetOutput(entry.first, entry.second);
    }

    std::mutex m_mutex;
    std::wstring m_dialogId;
    boost::shared_ptr<IProductContext> m_context;
    /// What the user set and the context took, by name, the latest value of each.
    std::map<std::wstring, std::wstring> m_entries;
    bool m_validationFailed = false;
    /// The English words until the page is shown.
    Prompts m_prompts{[](const std::wstring&) { return std::wstring(); }};
};
} // namespace

VELMORA_DIALOG_DISPATCH
{
    // The two words are the library's own to use; a console dialog needs none.
    static_cast<void>(word1);
    static_cast<void>(word2);
    try
    {
        return ConsoleDialog(*dialogName, context).Run();
    }
    catch (...)
    {
        return 5;
    }
}

VELMORA_DIALOG_PAGE_FUNCTION(ConsolePage)
{
    try
    {
        return boost::make_shared<ConsoleDialogPage>(*dialogId, context);
    }
    catch (...)
    {
        return boost::shared_ptr<IDialogPage>();
    }
}
