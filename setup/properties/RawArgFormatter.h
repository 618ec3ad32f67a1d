// Expanding the property references of a raw action, dialog or validator argument.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class IPropertyProvider;
class IPropertyResolver;

/// A raw argument names properties by ids enclosed in "[" and "]"; "[[]" stands for
/// a literal "[". A reference ends at the first "]" after its "[", so a "[" inside a
/// reference belongs to the id, and a "]" outside any reference is copied as it
/// stands. Ids are resolved from the scope of the action ("$$product" for the
/// product context, the DU's scope for a DU action).
///
/// Malformed texts are never refused: an unclosed "[" or an empty "[]" is logged as
/// an error and the rest of the text is taken as it stands. Values are never logged.
/// The provider and resolver must not be null (an assertion fails).
namespace RawArgFormatter
{
/// A new string holding the raw text with its references expanded.
boost::shared_ptr<std::wstring> Format(const std::wstring& raw,
                                       const boost::shared_ptr<IPropertyProvider>& provider,
                                       const std::wstring& scope,
                                       const boost::shared_ptr<IPropertyResolver>& resolver);

/// The value one reference (the text between its brackets) stands for: "[" for the
/// reference "[", else the property's value; falls back to the product's declaration
/// (logged as an error) when the scope leaves the name unresolved; "" when no
/// property is found (logged at Info level unless the id is a "$" id).
std::wstring ExpandPropertyReference(const std::wstring& reference,
                                     const boost::shared_ptr<IPropertyProvider>& provider,
                                     const std::wstring& scope,
                                     const boost::shared_ptr<IPropertyResolver>& resolver);

/// A new list of the declared ids of the properties the raw text refers to, in order
/// of appearance ("[[]" adds nothing). An id the scope cannot decide falls back to
/// the product's declaration, then to the reference as written, each logged as an
/// error. Scanning stops at an unclosed "[" or an empty "[]".
boost::shared_ptr<std::vector<std::wstring>> ResolvePropertyId(
    const std::wstring& raw, const std::wstring& scope, const boost::shared_ptr<IPropertyResolver>& resolver);
} // namespace RawArgFormatter
