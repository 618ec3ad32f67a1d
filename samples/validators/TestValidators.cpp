// "TestValidators": a validator library for tests. Its checks answer fixed results, so
// a test can tell from a dialog's validation what the engine made of each one.
//
// Older-style checks, through "ValidatorsDispatch" by function name:
//   pass            0 (valid)
//   fail            1 (failed)
//   failWithOutput  1, after writing into the output the argument text, "=" and the
//                   checked property's value read through the given properties
//   crash           3 (the check broke)
//   anything else   7 (unknown function)
//
// Newer-style validator functions, each counted by TestValidatorCallCount:
//   PassValidator      status 0
//   BlockValidator     status 1, severity "block", message "Blocked by the library."
//   WarnValidator      status 1, severity "warn", message "Warned by the library."
//   BareFailValidator  status 1 without severity or message
//   EchoValidator      status 0, one output per name in its argument "Names" (separated
//                      by ";"): the value of that argument as the context reads it
//   Status3Validator   status 3, severity "block", message "Status three."
//   OutcomeValidator   by its argument "Outcome" as the context reads it: status 0 when
//                      it is empty or "pass", else status 1 with that severity and the
//                      message "<Outcome> from <its argument Label>"
#include "ui/ValidatorEntryPoint.h"

#include <algorithm>
#include <atomic>
#include <exception>

VELMORA_VALIDATORS_DISPATCH
{
    try
    {
        if (*function == L"pass")
            return 0;
        if (*function == L"fail")
            return 1;
        if (*function == L"failWithOutput")
        {
            *output = *arguments + L"=" + properties->getValue(*propertyId);
            return 1;
        }
        if (*function == L"crash")
            return 3;
        return 7;
    }
    catch (...)
    {
        return 3;
    }
}

namespace
{
std::atomic<int> g_calls(0);

ValidatorResult Result(int status, const std::wstring& severity, const std::wstring& message)
{
    ++g_calls;
    ValidatorResult result;
    result.status = status;
    result.severity = severity;
    result.message = message;
    return result;
}
} // namespace

/// How many newer-style validator functions of this copy of the library have run.
extern "C" __attribute__((visibility("default"))) int TestValidatorCallCount()
{
    return g_calls.load();
}

VELMORA_VALIDATOR_FUNCTION(PassValidator)
{
    return Result(0, L"", L"");
}

VELMORA_VALIDATOR_FUNCTION(BlockValidator)
{
    return Result(1, L"block", L"Blocked by the library.");
}

VELMORA_VALIDATOR_FUNCTION(WarnValidator)
{
    return Result(1, L"warn", L"Warned by the library.");
}

VELMORA_VALIDATOR_FUNCTION(BareFailValidator)
{
    return Result(1, L"", L"");
}

VELMORA_VALIDATOR_FUNCTION(EchoValidator)
{
    ValidatorResult result = Result(0, L"", L"");
    try
    {
        const std::wstring names = *context->GetArgument(L"Names");
        std::wstring::size_type start = 0;
        while (start <= names.size())
        {
            const std::wstring::size_type end = std::min(names.find(L';', start), names.size());
            result.outputs.push_back(*context->GetArgument(names.substr(start, end - start)));
            start = end + 1;
        }
    }
    catch (...)
    {
        result.status = 3;
    }
    return result;
}

VELMORA_VALIDATOR_FUNCTION(Status3Validator)
{
    return Result(3, L"block", L"Status three.");
}

VELMORA_VALIDATOR_FUNCTION(OutcomeValidator)
{
    ValidatorResult result = Result(0, L"", L"");
    try
    {
        const std::wstring outcome = *context->GetArgument(L"Outcome");
        if (!outcome.empty() && outcome != L"pass")
        {
            result.status = 1;
            result.severity = outcome;
            result.message = outcome + L" from " + *context->GetArgument(L"Label");
        }
    }
    catch (...)
    {
        result.status = 3;
    }
    return result;
}
