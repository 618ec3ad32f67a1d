// The shapes every seed element uses for its texts and lists.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace InstallModel
{
/// A text of a seed element: null when the attribute was absent from the seed, an
/// empty string when it was present but empty. Getters hand out copies of the pointer.
/// Immutable: the readers give every element holding the same text of a seed one
/// shared string.
typedef boost::shared_ptr<const std::wstring> WStringPtr;

/// The text, or "" where the seed leaves the attribute out (a null pointer).
inline std::wstring TextOrEmpty(const WStringPtr& text)
{
    return text ? *text : std::wstring();
}

/// A list of elements or records; the elements are shared, never copied.
template <class T> using ElementList = std::vector<boost::shared_ptr<T>>;

/// How an element holds a list and how list getters hand it out.
template <class T> using ElementListPtr = boost::shared_ptr<ElementList<T>>;

/// A new list holding the same elements as the given one (which must not be null).
template <class T> ElementListPtr<T> CopyElementList(const ElementListPtr<T>& list)
{
    return ElementListPtr<T>(new ElementList<T>(*list));
}
} // namespace InstallModel
