// The scripted dialog library of samples/dialogs/TestDialogs.h.
#include "samples/dialogs/TestDialogs.h"

#include "model/IFeatureInfo.h"
#include "properties/IPropertyBank.h"
#include "ui/DialogEntryPoint.h"
#include "ui/ValidatorUtils.h"

#include <map>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// The test's thread scripts and reads while the UI thread calls.
std::mutex g_mutex;
// Entries are replaced but not removed, so a script answers every later call for its name.
std::map<std::wstring, testdialogs::Script> g_scripts;
// Grows for as long as the library is loaded; reading copies it without emptying it.
std::vector<testdialogs::Call> g_calls;

/// The unscripted maintenance dialog: the root of the feature tree takes the state the
/// argument names. 0, or 5 for an argument that names none.
int ChooseForMaintenance(const boost::shared_ptr<IUIContext>& context, const std::wstring& argument)
{
    const std::pair<const wchar_t*, InstallingState> states[] = {
        {L"NoChange", InstallingState::NoChange},
        {L"Install", InstallingState::Install},
        {L"Uninstall", InstallingState::Uninstall},
        {L"Repair", InstallingState::Repair},
    };
    const boost::shared_ptr<IFeatureInfo> root = context->GetContextObject();
    for (const auto& state : states)
    {
        // The match is exact, case included. "Repair" sets InstallingState::Repair and returns 0,
        // while "repair", an empty argument or a null root falls through to 5.
        if (root && argument == state.first)
        {
            root->SetInstallingState(state.second);
            return 0;
        }
    }
    return 5;
}
} // namespace

// C linkage keeps the exported name equal to SetScriptName, by which a test can look it up.
extern "C" __attribute__((visibility("default"))) void TestDialogsSetScript(const std::wstring* dialogName,
                                                                            const testdialogs::Script* script)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_scripts[*dialogName] = *script;
}

extern "C" __attribute__((visibility("default"))) void TestDialogsReadCalls(
    std::vector<testdialogs::Call>* calls)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    *calls = g_calls;
}

// The script is looked up, carried out and recorded in one pass; exceptions end here as exit state
// 5, so none reaches the caller.
VELMORA_DIALOG_DISPATCH
{
    try
    {
        testdialogs::Call call;
        call.dialogName = *dialogName;
        call.word1 = *word1;
        call.word2 = *word2;
        // A bare address for comparing calls; it does not keep the context alive.
        call.context = context.get();
        call.thread = static_cast<long>(::syscall(SYS_gettid));
        // Read before the script's bank values are written, so the record shows what the caller
        // passed even when the script sets "DialogArgument" itself.
        call.dialogArgument = context->GetPropertyBank()->getValue(L"DialogArgument");

        testdialogs::Script script;
        bool scripted = false;
        {
            // The script is copied out and the lock released before the context is used, so a slow
            // or nested call does not block the test's thread or deadlock on this mutex.
            std::lock_guard<std::mutex> lock(g_mutex);
            const auto found = g_scripts.find(*dialogName);
            if (found != g_scripts.end())
            {
                script = found->second;
                scripted = true;
            }
        }

        if (scripted)
        {
            for (const auto& value : script.contextValues)
                context->SetPropertyValue(value.first, value.second);
            const boost::shared_ptr<IPropertyBank> bank = context->GetPropertyBank();
            for (const auto& value : script.bankValues)
                bank->setValue(value.first, value.second);
            if (script.validate)
            {
                // The checks run after both sets of writes and so see the scripted values.
                const boost::shared_ptr<ValidationResults> outcome =
                    context->GetValidatorBank()->Validate(context->GetOptionalWriteIds());
                call.validated = true;
                call.allValid = outcome->allValid;
                call.results.assign(outcome->results.begin(), outcome->results.end());
            }
        }

        // A script for the maintenance name takes precedence over the built-in choice.
        const bool chooses = !scripted && *dialogName == testdialogs::MaintenanceChoiceName;
        const int exitState = scripted  ? script.exitState
                              : chooses ? ChooseForMaintenance(context, call.dialogArgument)
                                        : 3;
        std::lock_guard<std::mutex> lock(g_mutex);
        // Appended last, so the record includes the validation outcome; calls stand in the order
        // they finished, and one that threw earlier leaves no entry.
        g_calls.push_back(call);
        return exitState;
    }
    catch (...)
    {
        return 5;
    }
}
