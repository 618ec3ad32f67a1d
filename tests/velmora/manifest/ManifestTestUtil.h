// Helpers of the manifest tests: rows as comparable texts, and a file's permission bits.
#pragma once

#include "setuplib/StringConversion.h"
#include "velmora/manifest/detail/ManifestTables.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace manifesttest
{
/// "column=value|column=value..." from the row type's descriptor.
template <class Row> std::wstring Describe(const Row& row)
{
    std::wstring text;
    for (const auto& column : ManifestTables::TableOf<Row>().columns)
    {
        text += (text.empty() ? L"" : L"|") + ToWideString(column.name) + L"=";
        text += column.IsInteger() ? std::to_wstring(row.*column.integer) : row.*column.text;
    }
    return text;
}

template <class Row> std::vector<std::wstring> Describe(const boost::shared_ptr<std::vector<Row>>& rows)
{
    std::vector<std::wstring> texts;
    for (const Row& row : *rows)
        texts.push_back(Describe(row));
    return texts;
}

/// The ids of listed rows, in their order.
template <class Row> std::vector<int> RowIds(const boost::shared_ptr<std::vector<Row>>& rows)
{
    std::vector<int> ids;
    for (const Row& row : *rows)
        ids.push_back(row.id);
    return ids;
}

/// The permission bits of a file; -1 when it is missing.
inline int FileMode(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}
} // namespace manifesttest
