// The grammar of property ids: taking ids apart, qualifying them with a scope, and
// the comparisons and truth test that every part of the properties layer shares.
#pragma once

#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

class RefID;

/// The four forms of a property id, told apart by the position of the first "$":
///   Scoped   scope "$" name ("core-4.0-core$Dir", "_$InstallDir"); the name may hold
///            further "$"
///   Special  "$" first ("$debug", "$$product"): a fact the engine computes; no scope
///   Plain    no "$" at all ("InstallDir")
///   Invalid  "", "$" alone, or a text whose first "$" is its last character
enum class PropertyIdKind
{
    Scoped = 0,
    Special = 1,
    Plain = 2,
    Invalid = 3
};

/// Pure functions on wide texts; none of them logs or fails.
namespace PropertyUtil
{
/// The product scope where an operation takes a scope as an argument of its own.
extern const wchar_t* const ProductScope; // "$$product"
/// The product scope as written inside a qualified id.
extern const wchar_t* const ProductScopeInId; // "_"

PropertyIdKind GetIdKind(const std::wstring& id);
/// The kind of an id of this length whose first "$" is at firstDollar (npos: none), for
/// a caller that has walked the id already.
PropertyIdKind GetIdKind(std::size_t length, std::size_t firstDollar);

/// True for scoped and special ids.
bool IsScopedId(const std::wstring& id);

/// The text before the first "$" of a scoped id ("_" for the product); "" otherwise.
std::wstring GetRawScope(const std::wstring& id);
/// As GetRawScope, but "" for the product scope "_".
std::wstring GetScope(const std::wstring& id);
/// The text after the first "$" of a scoped id; "" otherwise ("$debug" has no name).
std::wstring GetName(const std::wstring& id);
/// The name of an id scoped by a DU; "" for product-scoped and other ids.
std::wstring GetNameIfScoped(const std::wstring& id);
/// The name of an id scoped by the product ("_"); "" otherwise.
std::wstring GetNameIfProductScoped(const std::wstring& id);

/// Scoped and special ids unchanged; any other id (invalid ones included) becomes
/// scope "$" id, with the scope "$$product" written "_".
std::wstring QualifyId(const std::wstring& id, const std::wstring& scope);
/// Scoped and special ids unchanged; any other id becomes the reference's text "$" id.
std::wstring QualifyId(const std::wstring& id, const RefID& scope);

/// Equality with ASCII A-Z folded; other letters compare exactly.
bool IdsEqual(const std::wstring& a, const std::wstring& b);

/// True when the trimmed, lower-cased text is "true", "yes", "on" or "1".
bool IsTrue(const std::wstring& text);
} // namespace PropertyUtil

/// True when the text is not empty and begins with "$".
bool StartsWithDollar(const std::wstring& text);

/// The bank's address as "0x" and upper-case hex digits, telling banks apart in log
/// lines; "" for a null pointer.
std::string FormatBankPointer(const void* bank);

/// A new list of the keys, in the container's order.
boost::shared_ptr<std::vector<std::wstring>> CollectMapKeys(const std::set<std::wstring>& keys);

template <typename Value, typename Compare, typename Allocator>
boost::shared_ptr<std::vector<std::wstring>> CollectMapKeys(
    const std::map<std::wstring, Value, Compare, Allocator>& map)
{
    boost::shared_ptr<std::vector<std::wstring>> keys(new std::vector<std::wstring>);
    keys->reserve(map.size());
    for (const auto& entry : map)
        keys->push_back(entry.first);
    return keys;
}
