/*
 * Every question about an id comes down to where its first "$" stands. GetIdKind turns that
 * position and the length into a kind, and the accessors cut the id there only when ScopeSeparator
 * finds it scoped, so a special id yields neither scope nor name although it holds a "$".
 * QualifyId goes the other way and joins scope, "$" and name. The last functions are small text
 * helpers for log lines, key lists and quick "$" tests.
 */
#include "properties/PropertyUtil.h"

#include "setuplib/DUID.h"
#include "setuplib/StringUtils.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace
{
const wchar_t Dollar = L'$';

/// Where a scoped id splits, or npos when the id is not scoped.
std::wstring::size_type ScopeSeparator(const std::wstring& id)
{
    if (PropertyUtil::GetIdKind(id) != PropertyIdKind::Scoped)
        return std::wstring::npos;
    return id.find(Dollar);
}
} // namespace

namespace PropertyUtil
{
const wchar_t* const ProductScope = L"$$product";
const wchar_t* const ProductScopeInId = L"_";

PropertyIdKind GetIdKind(const std::wstring& id)
{
    return GetIdKind(id.size(), id.find(Dollar));
}

PropertyIdKind GetIdKind(std::size_t length, std::size_t firstDollar)
{
    // The lone "$" must be caught before the next test, which would take it for a special id.
    if (length == 0 || (length == 1 && firstDollar == 0))
        return PropertyIdKind::Invalid;
    if (firstDollar == 0)
        return PropertyIdKind::Special;
    if (firstDollar == std::wstring::npos)
        return PropertyIdKind::Plain;
    // The subtraction cannot wrap, since length 0 has returned above. "core$" (length 5, "$" at 4)
    // is invalid, while "core$$" (length 6, "$" at 4) is scoped and its name is "$".
    if (firstDollar == length - 1)
        return PropertyIdKind::Invalid;
    return PropertyIdKind::Scoped;
}

bool IsScopedId(const std::wstring& id)
{
    const PropertyIdKind kind = GetIdKind(id);
    return kind == PropertyIdKind::Scoped || kind == PropertyIdKind::Special;
}

std::wstring GetRawScope(const std::wstring& id)
{
    const std::wstring::size_type dollar = ScopeSeparator(id);
    return dollar == std::wstring::npos ? std::wstring() : id.substr(0, dollar);
}

std::wstring GetScope(const std::wstring& id)
{
    const std::wstring scope = GetRawScope(id);
    return scope == ProductScopeInId ? std::wstring() : scope;
}

std::wstring GetName(const std::wstring& id)
{
    const std::wstring::size_type dollar = ScopeSeparator(id);
    return dollar == std::wstring::npos ? std::wstring() : id.substr(dollar + 1);
}

std::wstring GetNameIfScoped(const std::wstring& id)
{
    const std::wstring::size_type dollar = ScopeSeparator(id);
    // The whole text before the "$" is compared, so "_x$Dir" counts as scoped by a DU and gives
    // "Dir", while "_$Dir" gives "".
    if (dollar == std::wstring::npos || id.compare(0, dollar, ProductScopeInId) == 0)
        return std::wstring();
    return id.substr(dollar + 1);
}

std::wstring GetNameIfProductScoped(const std::wstring& id)
{
    const std::wstring::size_type dollar = ScopeSeparator(id);
    if (dollar == std::wstring::npos || id.compare(0, dollar, ProductScopeInId) != 0)
        return std::wstring();
    return id.substr(dollar + 1);
}

std::wstring QualifyId(const std::wstring& id, const std::wstring& scope)
{
    if (IsScopedId(id))
        return id;
    // Scope texts compare exactly: only "$$product" itself names the product.
    const std::wstring written = scope == ProductScope ? std::wstring(ProductScopeInId) : scope;
    // "Dir" becomes "_$Dir" for "$$product" and "core-4.0-core$Dir" for that DU. An empty scope
    // would give "$Dir", which GetIdKind reads as special.
    return written + Dollar + id;
}

std::wstring QualifyId(const std::wstring& id, const RefID& scope)
{
    if (IsScopedId(id))
        return id;
    return scope.w_str() + Dollar + id;
}

bool IdsEqual(const std::wstring& a, const std::wstring& b)
{
    // Folding keeps the length, so texts of different sizes are told apart without making two
    // lowered copies.
    return a.size() == b.size() && ToLowerAscii(a) == ToLowerAscii(b);
}

bool IsTrue(const std::wstring& text)
{
    return IsTrueString(text);
}
} // namespace PropertyUtil

bool StartsWithDollar(const std::wstring& text)
{
    return !text.empty() && text[0] == Dollar;
}

std::string FormatBankPointer(const void* bank)
{
    if (bank == nullptr)
        return std::string();
    // glibc's "%p" adds a "0x" of its own and drops leading zeros; write the address
    // the way the Windows runtime does after the fixed "0x": all digits, upper case.
    char text[2 + 2 * sizeof(std::uintptr_t) + 1];
    // The "*" takes its width as an int, hence the cast. With 8-byte pointers the width is 16, and
    // address 1A2B is written "0x0000000000001A2B", 18 characters and the terminator.
    std::snprintf(text, sizeof(text), "0x%0*" PRIXPTR, static_cast<int>(2 * sizeof(std::uintptr_t)),
                  reinterpret_cast<std::uintptr_t>(bank));
    return text;
}

boost::shared_ptr<std::vector<std::wstring>> CollectMapKeys(const std::set<std::wstring>& keys)
{
    return boost::shared_ptr<std::vector<std::wstring>>(
        new std::vector<std::wstring>(keys.begin(), keys.end()));
}
