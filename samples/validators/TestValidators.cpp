// "TestValidators": a validator library for tests. Its checks answer fixed results, so
// a test can tell from a dialog's validation what the engine made of each one:
//   pass            0 (valid)
//   fail            1 (failed)
//   failWithOutput  1, after writing into the output the argument text, "=" and the
//                   checked property's value read through the given properties
//   crash           3 (the check broke)
//   anything else   7 (unknown function)
#include "ui/ValidatorEntryPoint.h"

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
