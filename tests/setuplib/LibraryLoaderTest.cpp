#include "setuplib/LibraryLoader.h"

#include "setuplib/StringConversion.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
using IntFunction = int (*)();

std::wstring FixturePlugin(const std::wstring& name)
{
    return ToWideString(VELMORA_FIXTURE_PLUGIN_DIR) + L"/" + MakeDllName(name);
}

int Call(const LoadedFunction& loaded)
{
    return reinterpret_cast<IntFunction>(loaded.function)();
}

TEST(LibraryLoader, MakeDllNameAppendsThePlatformSuffix)
{
    EXPECT_EQ(L"Maelith.so", MakeDllName(L"Maelith"));
    EXPECT_EQ(L"Orvessa.so", MakeDllName(L"Orvessa"));
}

TEST(LibraryLoader, FindsTheEntryPointOfEachLibrary)
{
    testsupport::LogCapture capture;
    const LoadedFunction a = LoadLibraryFunction(FixturePlugin(L"FixturePluginA"), L"FixtureEntry");
    const LoadedFunction b = LoadLibraryFunction(FixturePlugin(L"FixturePluginB"), L"FixtureEntry");
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_TRUE(a.handle);
    EXPECT_EQ(1, Call(a));
    EXPECT_EQ(2, Call(b));
    EXPECT_TRUE(capture.Lines(InstallLog::ErrorLevel).empty()) << capture.Dump();
}

TEST(LibraryLoader, MissingEntryPointGivesAnEmptyResultAndAnErrorLine)
{
    testsupport::LogCapture capture;
    const LoadedFunction loaded = LoadLibraryFunction(FixturePlugin(L"FixturePluginA"), L"NoSuchEntry");
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(loaded.handle);
    EXPECT_TRUE(
        capture.Contains(InstallLog::ErrorLevel, L"Couldn't get function 'NoSuchEntry'.  Error code: 127"))
        << capture.Dump();
}

TEST(LibraryLoader, MissingOrBrokenLibraryGivesAnEmptyResultAndAnErrorLine)
{
    testsupport::LogCapture capture;
    const std::wstring missing = FixturePlugin(L"NoSuchPlugin");
    const LoadedFunction loaded = LoadLibraryFunction(missing, L"FixtureEntry");
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(loaded.handle);
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel,
                                 L"Couldn't load library '" + missing + L"'.  Error code: 126"))
        << capture.Dump();
    // The loader's own reason follows as exception lines.
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"Class name:")) << capture.Dump();

    // A file that is not a library at all is the same kind of failure.
    testsupport::TempFolder temp;
    temp.WriteFile("Broken.so", "not a library");
    capture.Clear();
    EXPECT_FALSE(LoadLibraryFunction(temp.WSub("Broken.so"), L"FixtureEntry"));
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"Couldn't load library '" + temp.WSub("Broken.so")))
        << capture.Dump();
}

TEST(LibraryLoader, LibraryStaysLoadedAfterEveryResultIsGone)
{
    const std::wstring path = FixturePlugin(L"FixturePluginA");
    int before = 0;
    {
        const LoadedFunction first = LoadLibraryFunction(path, L"FixtureNextCount");
        const LoadedFunction second = LoadLibraryFunction(path, L"FixtureNextCount");
        ASSERT_TRUE(first);
        ASSERT_TRUE(second);
        EXPECT_EQ(first.function, second.function); // one module, loaded twice
        before = Call(first);
        EXPECT_EQ(before + 1, Call(second));
    }
    // Had the library been unloaded, its counter would start again from 1.
    const LoadedFunction again = LoadLibraryFunction(path, L"FixtureNextCount");
    ASSERT_TRUE(again);
    EXPECT_EQ(before + 2, Call(again));
}

TEST(LibraryLoader, FindsFurtherEntryPointsInALoadedLibrary)
{
    const LoadedFunction entry = LoadLibraryFunction(FixturePlugin(L"FixturePluginA"), L"FixtureEntry");
    ASSERT_TRUE(entry);
    const LoadedFunction counter = FindLibraryFunction(entry, L"FixtureNextCount");
    ASSERT_TRUE(counter);
    EXPECT_EQ(entry.handle, counter.handle);
    const LoadedFunction loaded = LoadLibraryFunction(FixturePlugin(L"FixturePluginA"), L"FixtureNextCount");
    EXPECT_EQ(loaded.function, counter.function);

    testsupport::LogCapture capture;
    const LoadedFunction missing = FindLibraryFunction(entry, L"NoSuchEntry");
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.handle);
    EXPECT_TRUE(
        capture.Contains(InstallLog::ErrorLevel, L"Couldn't get function 'NoSuchEntry'.  Error code: 127"))
        << capture.Dump();
}
} // namespace
