// The bitness variants of a deployment unit, their suffixes in identifiers and
// seeds, and the order in which variants are tried when several qualify.
#pragma once

#include <string>
#include <vector>

namespace ObjectModel
{
/// The variant of a DU by bitness. The values are stored and compared as numbers;
/// the fixed underlying type keeps a stray stored number a defined value.
enum ObjectModel : int
{
    _64 = 0,
    _32 = 1,
    nu = 2 ///< neutral: one variant serves both bitnesses
};

/// "32" gives _32, "64" gives _64, "nu" gives nu (exact, case-sensitive). Any other
/// text is a broken invariant: logged, then a fatal assertion.
ObjectModel FromString(const std::wstring& suffix);

/// "64", "32" or "nu". A value outside the enumeration is logged and fails a fatal
/// assertion.
std::wstring ToSuffix(ObjectModel model);

/// Every object model in search order: _32, _64, nu.
std::vector<ObjectModel> All();

/// True for exactly "32", "64" and "nu".
bool isValidObjectModelString(const std::wstring& text);
} // namespace ObjectModel
