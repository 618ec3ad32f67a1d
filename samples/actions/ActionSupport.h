// What the entry points of "VelmoraTestActions" share: their answers, their log lines and
// the guard that keeps every exception inside the plug-in.
#pragma once

#include "velmora/sequencing/ActionEntryPoint.h"

#include <boost/shared_ptr.hpp>
#include <exception>
#include <string>

namespace testactions
{
/// What an action answers the engine. Failure lets the sequence go on: the action did not
/// do its work, and the product is whole without it. Rollback turns the whole transaction
/// back: the product cannot be whole without the action's work.
enum Answer : int
{
    Success = 0,
    Failure = 1,
    Rollback = 2,
};

const int InfoLevel = 2;
const int WarnLevel = 3;
const int ErrorLevel = 4;

/// Byte by byte: only for the ASCII texts of exception messages and error numbers.
inline std::wstring Widen(const std::string& text)
{
    std::wstring wide;
    for (const char c : text)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}

inline std::wstring Text(const boost::shared_ptr<std::wstring>& text)
{
    return text ? *text : std::wstring();
}

inline std::wstring Argument(IActionContext* context, const wchar_t* name)
{
    return Text(context->GetArgument(name));
}

/// Logs "VelmoraTestActions: " and why at Error level; answers `answer`.
inline int Refuse(IActionContext* context, const std::wstring& why, int answer)
{
    context->Log(ErrorLevel, L"VelmoraTestActions: " + why);
    return answer;
}

/// Runs the body, turning anything it throws into a logged `failure` (Failure unless the
/// action's work is one the product cannot do without).
template <class Body>
int Guarded(IActionContext* context, const IActionExecuteData* data, Body body, int failure = Failure)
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
    return failure;
}
} // namespace testactions
