// Test data kept beside the tests: one folder per case, tests/data/<suite>/<case>/, and
// the comparison of a whole ordered list against a case's expected list file.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace testsupport
{
/// The folder of a case's data in the source tree: tests/data/<suite>/<caseName>
/// (without a trailing separator). The folder is only read; a test that needs to
/// change the files copies them into its TempFolder first.
std::string TestDataFolder(const std::string& suite, const std::string& caseName);

/// The names of the case folders of a suite, sorted, for a test that runs every case
/// (empty when the suite has none).
std::vector<std::string> TestDataCases(const std::string& suite);

/// Reads a list file: one entry per line, UTF-8, kept as written (an empty line is an
/// empty entry); a line ends with a line feed, or a carriage return and a line feed.
/// Fails the current test, and answers an empty list, when the file cannot be read.
std::vector<std::wstring> ReadListFile(const std::string& path);

/// Compares two lists whole, entry by entry in order. On a difference the failure names
/// the first position that differs with both entries there, and lists both lists in
/// full, numbered, so the whole order can be read.
testing::AssertionResult SameList(const std::vector<std::wstring>& expected,
                                  const std::vector<std::wstring>& actual);

/// SameList against the list file `listFile` of the case folder.
///
///     EXPECT_TRUE(testsupport::MatchesListFile("DUSequencer", "diamond", "install.txt", actual));
testing::AssertionResult MatchesListFile(const std::string& suite, const std::string& caseName,
                                         const std::string& listFile,
                                         const std::vector<std::wstring>& actual);
} // namespace testsupport
