// "TestPages": a scripted dialog page library for tests, and what a test shares with
// it. A test copies the library into its UI binary folder, loads the same file to reach
// the functions below, plays the user through them and reads back every call the pages
// had.
//
// Page functions:
//   CreateTestPage  a scripted page for any dialog id
//   CreateNoPage    no page (null)
//
// A scripted page records each of its operations with the calling thread, and:
//   Prepare               reads the script's arguments through its context (recorded
//                         as "name=value", joined with " "), then sets the ready event;
//   Close                 sets the closed event;
//   WaitForUserAction     takes the next action queued for its dialog id, waiting until
//                         the test queues one; writes the action's outputs through its
//                         context's SetOutput, in order, then answers the action's code;
//   ShowValidationNotice  answers the script's next notice answer (true once none is
//                         left);
//   PreTranslateMessage   answers false;
//   the others            only record.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testpages
{
typedef std::vector<std::pair<std::wstring, std::wstring>> Values;

/// What the user does on a page: writes the outputs, then answers (0 back, 1 next,
/// 2 cancel, or anything else).
struct Action
{
    int answer = 1;
    Values outputs;
};

/// How the pages of one dialog id behave.
struct Script
{
    /// The answers of ShowValidationNotice, in order.
    std::vector<bool> noticeAnswers;
    /// The arguments each Prepare reads through the page's context.
    std::vector<std::wstring> readArguments;
};

/// One call into the library.
struct Call
{
    /// "<dialog id>#<n>": the n-th page this copy of the library made, from 1.
    std::wstring page;
    /// "create" (the page function) or the page operation's name.
    std::wstring operation;
    /// The kernel id of the calling thread.
    long thread = 0;
    /// create: the shownByGoingBack int; AfterUserAction: its argument; Prepare: the
    /// arguments read; WaitForUserAction: the answer; ShowValidationNotice: caption,
    /// message and "warning" or "notice", joined with "|"; otherwise empty.
    std::wstring detail;
};

/// Sets (or replaces) the script of the dialog id.
typedef void (*SetScriptFunction)(const std::wstring* dialogId, const Script* script);
/// Queues what the user does on the next WaitForUserAction of a page of the dialog id.
typedef void (*ActFunction)(const std::wstring* dialogId, const Action* action);
/// Waits up to `milliseconds` until a page waits for the user with no action queued;
/// true, with its dialog id, when one does.
typedef bool (*WaitForUserFunction)(std::wstring* dialogId, int milliseconds);
/// Copies every call so far, in order, into `calls`.
typedef void (*ReadCallsFunction)(std::vector<Call>* calls);

inline constexpr const wchar_t* SetScriptName = L"TestPagesSetScript";
inline constexpr const wchar_t* ActName = L"TestPagesAct";
inline constexpr const wchar_t* WaitForUserName = L"TestPagesWaitForUser";
inline constexpr const wchar_t* ReadCallsName = L"TestPagesReadCalls";
} // namespace testpages
