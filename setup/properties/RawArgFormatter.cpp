#include "properties/RawArgFormatter.h"

#include "platform/InstallLog.h"
#include "properties/IPropertyProvider.h"
#include "properties/IPropertyResolver.h"
#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "setuplib/Assert.h"

namespace
{
const wchar_t OpenBracket = L'[';
const wchar_t CloseBracket = L']';
const wchar_t* const LiteralBracketReference = L"[";

void LogUnclosedBracket(const std::wstring& raw)
{
    InstallLog::Error(L"Unclosed bracket in raw argument: " + raw);
}

void LogEmptyBrackets()
{
    InstallLog::Error(L"No property enclosed in raw argument brackets: []");
}

// Walks the "[reference]" parts of a raw argument from left to right, handing each
// reference to visit with the positions of its two brackets. An unclosed "[" or an
// empty "[]" is logged and ends the walk there.
template <class Visit> void ForEachReference(const std::wstring& raw, Visit visit)
{
    std::wstring::size_type open = raw.find(OpenBracket);
    while (open != std::wstring::npos)
    {
        const std::wstring::size_type close = raw.find(CloseBracket, open);
        if (close == std::wstring::npos)
        {
            LogUnclosedBracket(raw);
            return;
        }
        if (close == open + 1)
        {
            LogEmptyBrackets();
            return;
        }
        visit(open, close, raw.substr(open + 1, close - open - 1));
        open = raw.find(OpenBracket, close + 1);
    }
}
} // namespace

namespace RawArgFormatter
{
boost::shared_ptr<std::wstring> Format(const std::wstring& raw,
                                       const boost::shared_ptr<IPropertyProvider>& provider,
                                       const std::wstring& scope,
                                       const boost::shared_ptr<IPropertyResolver>& resolver)
{
    VELMORA_ASSERT(provider);
    VELMORA_ASSERT(resolver);
    std::wstring result;
    std::wstring::size_type copyFrom = 0;
    ForEachReference(
        raw, [&](std::wstring::size_type open, std::wstring::size_type close, const std::wstring& reference) {
            result.append(raw, copyFrom, open - copyFrom);
            result += ExpandPropertyReference(reference, provider, scope, resolver);
            copyFrom = close + 1;
        });
    // Where the walk ended early, the text from the copy position on (an unclosed "[" or
    // a "[]" included) stays as it is.
    result.append(raw, copyFrom, std::wstring::npos);
    return boost::shared_ptr<std::wstring>(new std::wstring(result));
}

std::wstring ExpandPropertyReference(const std::wstring& reference,
                                     const boost::shared_ptr<IPropertyProvider>& provider,
                                     const std::wstring& scope,
                                     const boost::shared_ptr<IPropertyResolver>& resolver)
{
    VELMORA_ASSERT(provider);
    VELMORA_ASSERT(resolver);
    if (reference == LiteralBracketReference)
        return LiteralBracketReference;

    const std::wstring id = resolver->ResolveId(reference, scope);
    if (const boost::shared_ptr<Property> property = provider->getProperty(id))
        return property->GetValue();

    // A name the action's scope leaves unresolved (no declaration, or several) may
    // still be a product property.
    const std::wstring productId = resolver->ResolveId(id, PropertyUtil::ProductScope);
    if (const boost::shared_ptr<Property> property = provider->getProperty(productId))
    {
        InstallLog::Error(L"Couldn't resolve property: " + id + L" from scope " + scope);
        InstallLog::Error(L"*** HACK: Falling back to resolve at product level, as: " + productId);
        return property->GetValue();
    }

    // "$" properties are often unset on purpose; only ordinary ones are worth a line.
    if (!StartsWithDollar(id))
        InstallLog::Info(L"RawArgFormatter - property not set yet: " + id);
    return std::wstring();
}

boost::shared_ptr<std::vector<std::wstring>> ResolvePropertyId(
    const std::wstring& raw, const std::wstring& scope, const boost::shared_ptr<IPropertyResolver>& resolver)
{
    VELMORA_ASSERT(resolver);
    boost::shared_ptr<std::vector<std::wstring>> ids(new std::vector<std::wstring>);
    ForEachReference(
        raw, [&](std::wstring::size_type, std::wstring::size_type, const std::wstring& reference) {
            if (reference == LiteralBracketReference)
                return;
            std::wstring id = resolver->GetDeclaredId(reference, scope);
            if (id.empty() && scope != PropertyUtil::ProductScope)
            {
                id = resolver->GetDeclaredId(reference, PropertyUtil::ProductScope);
                if (!id.empty())
                    InstallLog::Error(L"*** FIXME: Falling back to resolve at product scope, as: " + id);
            }
            if (id.empty())
            {
                id = reference;
                InstallLog::Error(L"*** FIXME: Can't decide how to resolve property id, using: " + id);
            }
            ids->push_back(id);
        });
    return ids;
}
} // namespace RawArgFormatter
