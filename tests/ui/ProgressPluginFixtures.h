// The recording progress displays of samples/ui, copied into a test's UI binary folder
// under the names the engine looks for, and the record each copy keeps.
#pragma once

#include "setuplib/LibraryLoader.h"
#include "setuplib/StringConversion.h"

#include <Poco/File.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace uitest
{
/// Copies the recording display built as VelmoraTestProgress<copy>.so to folder/<name>.
inline void CopyProgressPlugin(const std::string& copy, const std::string& folder, const std::string& name)
{
    Poco::File(folder).createDirectories();
    const std::string built =
        std::string(VELMORA_TEST_PROGRESS_PLUGIN_DIR) + "/VelmoraTestProgress" + copy + ".so";
    Poco::File(built).copyTo(folder + "/" + name);
}

/// One recorded call: call, copy ("Maelith" or "Orvessa"), thread id, then arguments.
inline std::vector<std::vector<std::string>> ReadProgressRecord(const std::string& library)
{
    typedef void (*ReadFunction)(std::vector<std::string>*);
    const LoadedFunction read = LoadLibraryFunction(ToWideString(library), L"ReadProgressRecord");
    EXPECT_TRUE(read) << library;
    std::vector<std::vector<std::string>> calls;
    if (!read)
        return calls;
    std::vector<std::string> lines;
    reinterpret_cast<ReadFunction>(read.function)(&lines);
    for (const auto& line : lines)
    {
        std::vector<std::string> fields;
        std::string::size_type start = 0;
        for (std::string::size_type bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
            fields.push_back(line.substr(start, bar - start));
        fields.push_back(line.substr(start));
        calls.push_back(fields);
    }
    return calls;
}
} // namespace uitest
