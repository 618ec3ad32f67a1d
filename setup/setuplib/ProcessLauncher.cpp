#include "setuplib/ProcessLauncher.h"

#include "platform/ProcessRunner.h"
#include "setuplib/StringConversion.h"

#include <iostream>

namespace
{
const wchar_t* const Mask = L"********";
// How the process runner reports a start that failed after the fork (the child's exec
// failed), and the base of its codes for a child ended by a signal (256 + the signal).
const int FailedStartCode = 72;
const int SignalledBase = 256;

// Every argument that holds "=" may carry a secret, whatever it starts with: an option
// written "-password=x" or "--key=x" shows its value as plainly as a property does. The
// name before the first "=" stays readable.
std::wstring MaskArgument(const std::wstring& argument)
{
    const std::wstring::size_type equals = argument.find(L'=');
    if (equals == std::wstring::npos)
        return argument;
    return argument.substr(0, equals + 1) + Mask;
}

// The inverse of SplitCommandLine for one argument.
std::wstring QuoteArgument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            quoted.append(backslashes * 2 + 1, L'\\');
        else
            quoted.append(backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

/// Runs the program as LaunchProcessAndWait says, handing `content` over when given.
int Launch(const std::wstring& program, int programDescriptor, const std::vector<std::wstring>& arguments,
           const std::string* content, bool allowForeground)
{
    // Standard output is byte-oriented here (mixing wide and narrow writes on one
    // stream loses text), so the line is written as UTF-8.
    std::cout << ToUtf8String(L"launchCmd: " + MaskedCommandLine(program, arguments)) << std::endl;

    // Any process may bring its windows to the front on this platform.
    static_cast<void>(allowForeground);

    std::vector<std::string> narrowArguments;
    narrowArguments.reserve(arguments.size());
    for (const std::wstring& argument : arguments)
        narrowArguments.push_back(ToUtf8String(argument));
    const boost::shared_ptr<IProcessRunner> runner = GetProcessRunner();
    const int code = content != nullptr
                         ? runner->RunAndWaitHandingOver(ToUtf8String(program), programDescriptor,
                                                         narrowArguments, *content)
                         : runner->RunAndWait(ToUtf8String(program), narrowArguments);
    if (code < 0 || code == FailedStartCode)
        return LaunchNotStarted;
    if (code >= SignalledBase)
        return 128 + (code - SignalledBase);
    return code;
}
} // namespace

std::vector<std::wstring> SplitCommandLine(const std::wstring& text)
{
    std::vector<std::wstring> arguments;
    std::wstring current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size();)
    {
        const wchar_t c = text[i];
        if (!quoted && (c == L' ' || c == L'\t'))
        {
            if (inArgument)
                arguments.push_back(current);
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        inArgument = true;
        if (c == L'\\')
        {
            std::size_t run = 0;
            while (i < text.size() && text[i] == L'\\')
            {
                ++run;
                ++i;
            }
            if (i < text.size() && text[i] == L'"')
            {
                current.append(run / 2, L'\\');
                if (run % 2 == 1)
                {
                    current += L'"';
                    ++i;
                }
            }
            else
            {
                current.append(run, L'\\');
            }
            continue;
        }
        if (c == L'"')
        {
            if (quoted && i + 1 < text.size() && text[i + 1] == L'"')
            {
                current += L'"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    if (inArgument)
        arguments.push_back(current);
    return arguments;
}

std::wstring MaskedCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments)
{
    std::wstring line = QuoteArgument(program);
    for (const std::wstring& argument : arguments)
        line += L" " + QuoteArgument(MaskArgument(argument));
    return line;
}

int LaunchProcessAndWait(const std::wstring& program, const std::vector<std::wstring>& arguments,
                         bool allowForeground)
{
    return Launch(program, -1, arguments, nullptr, allowForeground);
}

int LaunchProcessHandingOverAndWait(const std::wstring& program, int programDescriptor,
                                    const std::vector<std::wstring>& arguments, const std::string& content,
                                    bool allowForeground)
{
    return Launch(program, programDescriptor, arguments, &content, allowForeground);
}

int LaunchProcessAndWait(const std::wstring& program, const std::wstring& arguments, bool allowForeground)
{
    return LaunchProcessAndWait(program, SplitCommandLine(arguments), allowForeground);
}
