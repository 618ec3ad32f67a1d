// Starting another program (the installed copy of the engine) and waiting until it
// has ended.
#pragma once

#include <string>
#include <vector>

/// What LaunchProcessAndWait answers for a program that could not be started.
inline constexpr int LaunchNotStarted = -1;

/// Runs `program` with `arguments` as its argument vector, never through a shell, and
/// blocks until it has ended. First writes "launchCmd: " and the command to standard
/// output, with the value of every argument that holds "=" (a property, or an option
/// such as "-password=x") shown as "********" after the name. `allowForeground` has no
/// counterpart on this platform (any process may raise its own windows) and is accepted
/// for the callers' sake. After the start, SIGINT and SIGTERM stay ignored for the rest
/// of the engine's life.
///
/// Answers how the program ended, as a shell reports it: its exit code, or 128 + the
/// signal number when a signal ended it. A program that cannot be started ends the wait
/// at once and answers LaunchNotStarted; so does one that exits with the code of a
/// failed start (72, which the launch cannot tell apart from the program's own 72).
int LaunchProcessAndWait(const std::wstring& program, const std::vector<std::wstring>& arguments,
                         bool allowForeground);

/// As above, and the program finds `content` in a file open on its descriptor
/// HandedOverDescriptor (platform/ProcessRunner.h), read from its start, which no path
/// names and which never reaches a disk. A file that cannot be made or written starts
/// nothing and answers LaunchNotStarted. Where `programDescriptor` is an open descriptor
/// of the program (the file a check opened), that very file runs; `program` then names it
/// in argv[0] and the line.
int LaunchProcessHandingOverAndWait(const std::wstring& program, int programDescriptor,
                                    const std::vector<std::wstring>& arguments, const std::string& content,
                                    bool allowForeground);

/// As above with the arguments given as one command-line text, which is split into
/// the argument vector by SplitCommandLine (no shell ever sees it).
int LaunchProcessAndWait(const std::wstring& program, const std::wstring& arguments, bool allowForeground);

/// Splits a command-line text into arguments by the quoting rules the engine uses
/// when it writes one: blanks and tabs separate arguments outside double quotes; a
/// run of 2n backslashes before a double quote gives n backslashes and the quote
/// opens or closes a quoted part; 2n+1 backslashes before it give n backslashes and a
/// literal quote; inside a quoted part "" gives a literal quote; other backslashes
/// are literal. "" alone is an empty argument.
std::vector<std::wstring> SplitCommandLine(const std::wstring& text);

/// The command as shown to people and logs: program and arguments separated by
/// blanks, each quoted when it is empty or holds a blank, tab or double quote, and
/// in every argument that holds "=" all after the first "=" replaced by "********".
std::wstring MaskedCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);
