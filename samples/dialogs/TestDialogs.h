// "TestDialogs": a scripted dialog library for tests, and what a test shares with it. A
// test copies the library into its UI binary folder, loads the same file to reach the
// two functions below, tells it per dialog name what to do, runs dialogs through the
// engine and reads back every call.
//
// For a dialog name it has a script for, "DialogDispatch":
//   1. records the call (name, both words, context, thread, what it reads),
//   2. writes each script value through IUIContext::SetPropertyValue, then each bank
//      value through IUIContext::GetPropertyBank()->setValue,
//   3. when asked, runs the context's checks (GetValidatorBank()->Validate with
//      GetOptionalWriteIds()) and records the outcome,
//   4. answers the script's exit state.
// Any other name is answered with 3 (no such dialog), after recording the call, but the
// unscripted dialog "MaintenanceChoice", which plays the user's choice in a maintenance
// dialog for runs of the engine binary, which no test scripts: it sets the installing
// state of the context object (the root of the feature tree) to the state its
// "DialogArgument" names ("NoChange", "Install", "Uninstall" or "Repair") and answers 0;
// any other argument is answered with 5 (the dialog failed).
#pragma once

#include <string>
#include <utility>
#include <vector>

class IUIContext;

namespace testdialogs
{
typedef std::vector<std::pair<std::wstring, std::wstring>> Values;

/// What the library does when asked for one dialog.
struct Script
{
    int exitState = 0;
    /// Written through IUIContext::SetPropertyValue, in order.
    Values contextValues;
    /// Written through the bank of IUIContext::GetPropertyBank, in order.
    Values bankValues;
    /// Runs the context's checks after the writes.
    bool validate = false;
};

/// One call of "DialogDispatch".
struct Call
{
    std::wstring dialogName;
    int word1 = -1;
    int word2 = -1;
    const IUIContext* context = nullptr;
    /// The kernel id of the calling thread.
    long thread = 0;
    /// "DialogArgument" as the context's bank gave it.
    std::wstring dialogArgument;
    bool validated = false;
    /// When validated: the outcome's allValid and its entries (kind, message) in order.
    bool allValid = false;
    std::vector<std::pair<int, std::wstring>> results;
};

/// Sets (or replaces) the script of the dialog name.
typedef void (*SetScriptFunction)(const std::wstring* dialogName, const Script* script);
/// Copies every call so far, in order, into `calls`.
typedef void (*ReadCallsFunction)(std::vector<Call>* calls);

inline constexpr const wchar_t* MaintenanceChoiceName = L"MaintenanceChoice";
inline constexpr const wchar_t* SetScriptName = L"TestDialogsSetScript";
inline constexpr const wchar_t* ReadCallsName = L"TestDialogsReadCalls";
} // namespace testdialogs
