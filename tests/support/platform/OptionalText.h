// Showing an optional text (a shared pointer to a wide string) in a test's expectations.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

namespace testsupport
{
/// The text, or "<null>" when there is none, so that a missing text and an empty one
/// read differently in a failed expectation.
inline std::wstring Text(const boost::shared_ptr<const std::wstring>& text)
{
    return text ? *text : L"<null>";
}
} // namespace testsupport
