// Small helpers that several sources of the sequencing layer share. Private to the
// sequencing layer.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

namespace SequencingDetail
{
/// The text of a seed attribute, or "" when the seed leaves it out.
inline std::wstring TextOrEmpty(const boost::shared_ptr<const std::wstring>& text)
{
    return text ? *text : std::wstring();
}
} // namespace SequencingDetail
