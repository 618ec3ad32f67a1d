// "TestWxUI": a scripted wx dialog library for tests, and what a test shares with it. A
// test copies the library into its UI binary folder, loads the same file to reach the
// functions below, scripts the controller and reads back every call it had.
//
// Factory functions (entry points of a "GetUIController" declaration):
//   GetUIController    a new scripted controller
//   GetNoUIController  no controller (empty)
//
// A scripted controller records each call and:
//   ShowDialog             reads the script's arguments through the dialog's context,
//                          writes the next dialog step's outputs through it (SetOutput,
//                          in order) and answers the step's navigation (next with no
//                          writes once none is left); it keeps the dialog's context;
//   ShowValidationMessage  answers the script's next answer (false once none is left);
//   WaitForNavigation      writes the next navigation step's outputs through the context
//                          ShowDialog kept and answers its navigation (cancel once none
//                          is left, so a test never loops);
//   MakeProgressMonitor    resolves "#DialogCaption#" through the context it is given
//                          and answers a monitor that records its calls too.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testwxui
{
typedef std::vector<std::pair<std::wstring, std::wstring>> Values;

/// What the user does: writes the outputs, then leaves with the navigation (0 next,
/// 1 back, 2 cancel, or anything else).
struct Step
{
    int navigation = 0;
    Values outputs;
};

/// How the controllers of this copy of the library behave; each list is used up in
/// order across every dialog.
struct Script
{
    std::vector<Step> showDialog;
    std::vector<bool> validationAnswers;
    std::vector<Step> waitForNavigation;
    /// The arguments each ShowDialog reads through the dialog's context.
    std::vector<std::wstring> readArguments;
};

/// Every call as one line, fields joined with "|":
///   "getUIController", "Begin", "End", "SetPageSequenceKey|<key>",
///   "ShowDialog|<dialog id>|<name>=<value> ...", "MakeProgressMonitor|<resolved caption>",
///   "ShowValidationMessage|<message>|<dialog id>|block" or "...|warn",
///   "WaitForNavigation|<dialog id>", "monitor.<operation>[|<argument>]".

/// Sets (or replaces) the script.
typedef void (*SetScriptFunction)(const Script* script);
/// Copies every call so far, in order, into `calls`.
typedef void (*ReadCallsFunction)(std::vector<std::wstring>* calls);

inline constexpr const wchar_t* SetScriptName = L"TestWxUISetScript";
inline constexpr const wchar_t* ReadCallsName = L"TestWxUIReadCalls";
} // namespace testwxui
