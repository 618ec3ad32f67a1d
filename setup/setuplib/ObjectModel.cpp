/*
 * Maps the bitness variants to their text suffixes and back, and lists them. Unknown input in
 * either direction is logged before the fatal assertion.
 */
#include "setuplib/ObjectModel.h"

#include "platform/InstallLog.h"
#include "setuplib/Assert.h"

namespace ObjectModel
{
ObjectModel FromString(const std::wstring& suffix)
{
    if (suffix == L"32")
        return _32;
    if (suffix == L"64")
        return _64;
    if (suffix == L"nu")
        return nu;
    InstallLog::Error(L"ObjectModel::FromString(): Unknown object model string:" + suffix);
    VELMORA_FAIL(L"Not an object model: \"" + suffix + L"\"");
}

std::wstring ToSuffix(ObjectModel model)
{
    // A value cast in from outside the enumeration lands after the switch.
    switch (model)
    {
    case _64:
        return L"64";
    case _32:
        return L"32";
    case nu:
        return L"nu";
    }
    InstallLog::Error(L"ObjectModel::ToSuffix(): Unknown object model.");
    VELMORA_FAIL(L"An object model value outside the enumeration: " +
                 std::to_wstring(static_cast<int>(model)));
}

std::vector<ObjectModel> All()
{
    // Not the numeric order: _64 is 0 and _32 is 1, yet _32 is tried first.
    return {_32, _64, nu};
}

bool isValidObjectModelString(const std::wstring& text)
{
    // Lets callers test text that FromString would fail on; both must accept the same suffixes.
    return text == L"32" || text == L"64" || text == L"nu";
}
} // namespace ObjectModel
