/*
 * Loads small fixture plug-ins through LoadLibraryFunction and FindLibraryFunction and checks both
 * the result and the lines written to the install log. Fixtures built with the tests are used in
 * place where a load should succeed or a name is missing; the refusal and run-path tests work on
 * copies in a temporary folder, so that bytes, mode and owner can be changed. A LogCapture has to
 * exist before the load whose lines are examined. A result that tests false carries neither
 * function nor handle, so a test asserts it before calling through it.
 */
#include "setuplib/LibraryLoader.h"

#include "setuplib/StringConversion.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using IntFunction = int (*)();

// Joins the fixture folder set at build time with the platform file name, so "FixturePluginA" ends
// as "/FixturePluginA.so" in that folder.
std::wstring FixturePlugin(const std::wstring& name)
{
    return ToWideString(VELMORA_FIXTURE_PLUGIN_DIR) + L"/" + MakeDllName(name);
}

// The loader hands back an untyped function, so the cast is right only for entry points that take
// nothing and return int. An empty result must be ruled out first, since there would be nothing to
// call.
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
    // Both plug-ins export the same name but answer different numbers. Getting 1 and 2 shows that
    // each lookup stays within its own library instead of finding whichever symbol of that name
    // was loaded first.
    EXPECT_EQ(1, Call(a));
    EXPECT_EQ(2, Call(b));
    EXPECT_TRUE(capture.Lines(InstallLog::ErrorLevel).empty()) << capture.Dump();
}

TEST(LibraryLoader, MissingEntryPointGivesAnEmptyResultAndAnErrorLine)
{
    testsupport::LogCapture capture;
    // The library itself loads here and only the name is absent. The log tells the two failures
    // apart: code 127 for a function not found, 126 for a library not loaded.
    const LoadedFunction loaded = LoadLibraryFunction(FixturePlugin(L"FixturePluginA"), L"NoSuchEntry");
    EXPECT_FALSE(loaded);
    // The handle is empty too, although the library was opened, so a caller can't go on using a
    // half-successful result.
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
    // Its reason follows.
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel,
                                 L"  Not loaded: " + missing + L": No such file or directory."))
        << capture.Dump();

    // A file that is not a library at all is the same kind of failure.
    testsupport::TempFolder temp;
    temp.WriteFile("Broken.so", "not a library");
    // Drops the lines about the missing library, so that a dump on failure shows just this second
    // load.
    capture.Clear();
    EXPECT_FALSE(LoadLibraryFunction(temp.WSub("Broken.so"), L"FixtureEntry"));
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"Couldn't load library '" + temp.WSub("Broken.so")))
        << capture.Dump();
}

/// A library is checked before it is mapped: one cut short would end the process with
/// SIGBUS where its missing part is read, and one another user may change would run code
/// they chose. Each is refused with its reason, and nothing of it is mapped.
TEST(LibraryLoader, RefusesALibraryThatIsNotWholeOrThatAnotherUserMayChange)
{
    const std::string plugin = ToUtf8String(FixturePlugin(L"FixturePluginA"));
    const std::string whole = testsupport::ReadFile(plugin);
    // The rows below cut the file at 1000 and 1024 bytes and patch its header, which needs a
    // fixture clearly larger than that.
    ASSERT_GT(whole.size(), 4096u);
    // The ELF header's fields, at their places in the 64-bit header of this engine's format.
    const auto withField = [](std::string bytes, std::size_t offset, std::size_t size, std::uint64_t value) {
        // Writes the value with its lowest byte first: 0x28 in two bytes becomes 28 00. The text
        // was passed by value, so the original content stays intact for the other rows.
        for (std::size_t i = 0; i < size; ++i)
            bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    ASSERT_EQ(8u, sizeof(void*)) << "the header offsets below are those of a 64-bit ELF file";
    // Place of the eight-byte e_shoff field. A zero there says that the file has no section
    // headers.
    const std::size_t sectionHeadersOffset = 0x28;
    // Place of the two-byte e_machine field, which names the processor the file was built for.
    const std::size_t machineOffset = 0x12;
    struct Case
    {
        const char* name;
        std::string content;
        // Set with chmod once the file is written, so the umask has no influence on it.
        unsigned mode;
        // Asks for the file to be given to user 65534, the number that the expected reason
        // repeats.
        bool otherOwner;
        // A fragment of the log line, not the whole of it, so sizes and offsets that may follow
        // need not be spelled out.
        const wchar_t* reason;
    };
    // Each row spoils one aspect and keeps the others acceptable, so the reason logged can be
    // traced to it. The two cuts differ on purpose: the first 1000 bytes still announce section
    // headers beyond the end, while clearing that field before cutting at 1024 leaves the segments
    // as the thing found incomplete.
    const Case cases[] = {
        {"empty", "", 0755, false, L"is cut short or damaged: it ends inside its ELF header"},
        {"text", "not a library at all", 0755, false, L"cannot be run by this engine: it is no ELF file"},
        {"cut short", whole.substr(0, 1000), 0755, false, L"is cut short or damaged: its section headers"},
        {"cut short, without section headers", withField(whole, sectionHeadersOffset, 8, 0).substr(0, 1024),
         0755, false, L"is cut short or damaged: its segment"},
        {"another machine's", withField(whole, machineOffset, 2, 0x28 /* EM_ARM */), 0755, false,
         L"is an ELF file for another kind of machine"},
        {"writable by its group", whole, 0775, false, L"is writable by its group or by others"},
        {"another user's", whole, 0755, true, L"belongs to user 65534, neither this user nor root"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        // Giving a file away takes root, so for an ordinary user this row is passed over without a
        // failure.
        if (row.otherOwner && ::geteuid() != 0)
            continue;
        testsupport::TempFolder temp;
        const std::string library = temp.WriteFile("plugins/Refused.so", row.content);
        ASSERT_EQ(0, ::chmod(library.c_str(), row.mode));
        if (row.otherOwner)
        {
            ASSERT_EQ(0, ::chown(library.c_str(), 65534, 65534));
        }
        testsupport::LogCapture capture;
        EXPECT_FALSE(LoadLibraryFunction(ToWideString(library), L"FixtureEntry"));
        EXPECT_TRUE(
            capture.Contains(InstallLog::ErrorLevel,
                             L"Couldn't load library '" + ToWideString(library) + L"'.  Error code: 126"))
            << capture.Dump();
        // The space after the path matters: these reasons continue the sentence ("... is cut
        // short"), whereas a file that could not be opened has a colon there.
        const std::wstring notLoaded = L"  Not loaded: " + ToWideString(library) + L" ";
        EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, notLoaded)) << capture.Dump();
        EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, row.reason)) << capture.Dump();
        // The process's own memory map lists the files mapped into it. The temporary folder is new
        // for this row, so finding its path there would mean that the refused library had been
        // mapped.
        EXPECT_EQ(std::string::npos, testsupport::ReadFile("/proc/self/maps").find(temp.Path()));
    }

    // Where the library lies: a folder others may write on the way (they could put another
    // library in its place), or a soft link where the file is expected.
    const struct
    {
        const char* name;
        const char* library;
        // Runs after the library is written with mode 0755 and before the load. The lambdas
        // capture nothing, which lets them convert to a plain function pointer.
        void (*prepare)(const testsupport::TempFolder&, const std::string& library);
        // The path the log must blame, relative to the temporary folder. It can be a folder above
        // the library instead of the library.
        const char* refused;
        // A printf format; a %u in it receives the effective user id.
        const char* reason;
    } places[] = {
        {"a folder above it group-writable", "up/plugins/Up.so",
         [](const testsupport::TempFolder& temp, const std::string&) {
             // The library and the folder holding it stay as they were; the fault lies two levels
             // up, so looking at the nearest folder alone would miss it.
             ASSERT_EQ(0, ::chmod(temp.Sub("up").c_str(), 0775));
         },
         "up", " (owner %u, mode 0775) is writable by its group or by others"},
        {"a soft link in its place", "linked/Linked.so",
         [](const testsupport::TempFolder& temp, const std::string& library) {
             // The content has to be copied before the unlink below removes the path it is read
             // from. The copy gets mode 0755 as well, leaving the link as the one thing to object
             // to.
             const std::string real = temp.WriteFile("elsewhere/Real.so", testsupport::ReadFile(library));
             ASSERT_EQ(0, ::chmod(real.c_str(), 0755));
             ASSERT_EQ(0, ::unlink(library.c_str()));
             ASSERT_EQ(0, ::symlink(real.c_str(), library.c_str()));
         },
         "linked/Linked.so", " is a soft link"},
    };
    for (const auto& row : places)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        const std::string library = temp.WriteFile(row.library, whole);
        ASSERT_EQ(0, ::chmod(library.c_str(), 0755));
        row.prepare(temp, library);
        testsupport::LogCapture capture;
        EXPECT_FALSE(LoadLibraryFunction(ToWideString(library), L"FixtureEntry"));
        char reason[128];
        // The soft link's reason has no %u; printf-style functions ignore surplus arguments, so
        // one call serves both rows.
        std::snprintf(reason, sizeof reason, row.reason, static_cast<unsigned>(::geteuid()));
        EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"  Not loaded: " + temp.WSub(row.refused) +
                                                                 ToWideString(reason) + L"."))
            << capture.Dump();
    }

    // A folder others may write: they could put another library in its place.
    testsupport::TempFolder temp;
    const std::string library = temp.WriteFile("open/Open.so", whole);
    ASSERT_EQ(0, ::chmod(library.c_str(), 0755));
    ASSERT_EQ(0, ::chmod(temp.Sub("open").c_str(), 0777));
    testsupport::LogCapture capture;
    EXPECT_FALSE(LoadLibraryFunction(ToWideString(library), L"FixtureEntry"));
    EXPECT_TRUE(
        capture.Contains(InstallLog::ErrorLevel, L"  Not loaded: " + temp.WSub("open") + L" (owner " +
                                                     std::to_wstring(::geteuid()) +
                                                     L", mode 0777) is writable by its group or by others."))
        << capture.Dump();
    // The same library where only its owner may change it loads.
    ASSERT_EQ(0, ::chmod(temp.Sub("open").c_str(), 0755));
    // The file was not touched between the two attempts, only the mode of its folder. Success also
    // shows that an earlier refusal is not remembered for the path.
    const LoadedFunction loaded = LoadLibraryFunction(ToWideString(library), L"FixtureEntry");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(1, Call(loaded));
}

/// The loader maps the file the check opened, from the folder the check found trusted,
/// and a library the plug-in needs is found beside it through its run path ($ORIGIN).
TEST(LibraryLoader, APluginFindsTheLibrariesOfItsOwnFolder)
{
    testsupport::TempFolder temp;
    for (const char* built : {VELMORA_FIXTURE_PLUGIN_WITH_HELPER, VELMORA_FIXTURE_ORIGIN_HELPER})
    {
        // The built file names are kept, because the dynamic linker looks for the helper under the
        // name recorded in the plug-in.
        const std::string copy = temp.WriteFile("plugins/" + std::filesystem::path(built).filename().string(),
                                                testsupport::ReadFile(built));
        ASSERT_EQ(0, ::chmod(copy.c_str(), 0755));
    }
    testsupport::LogCapture capture;
    const LoadedFunction loaded =
        LoadLibraryFunction(temp.WSub("plugins/FixturePluginWithHelper.so"), L"FixtureEntry");
    ASSERT_TRUE(loaded) << capture.Dump();
    EXPECT_EQ(42, Call(loaded));
    const std::string maps = testsupport::ReadFile("/proc/self/maps");
    // The paths must be those of the copies. A helper picked up from the build folder would
    // satisfy the call above but not these two checks.
    EXPECT_NE(std::string::npos, maps.find(temp.Sub("plugins/FixturePluginWithHelper.so")));
    EXPECT_NE(std::string::npos, maps.find(temp.Sub("plugins/libFixtureOriginHelper.so")));
}

TEST(LibraryLoader, LibraryStaysLoadedAfterEveryResultIsGone)
{
    const std::wstring path = FixturePlugin(L"FixturePluginA");
    int before = 0;
    {
        // The inner braces end the life of both results before the library is asked for again.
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
    // Compared with the first answer instead of a fixed number, since other calls in this process
    // may already have moved the counter. If the first call gave 1, the second gave 2 and this one
    // must give 3.
    EXPECT_EQ(before + 2, Call(again));
}

TEST(LibraryLoader, FindsFurtherEntryPointsInALoadedLibrary)
{
    const LoadedFunction entry = LoadLibraryFunction(FixturePlugin(L"FixturePluginA"), L"FixtureEntry");
    ASSERT_TRUE(entry);
    const LoadedFunction counter = FindLibraryFunction(entry, L"FixtureNextCount");
    ASSERT_TRUE(counter);
    // The further function shares the handle of the result it was looked up through, and the next
    // check shows that a full load by path arrives at the same address.
    EXPECT_EQ(entry.handle, counter.handle);
    const LoadedFunction loaded = LoadLibraryFunction(FixturePlugin(L"FixturePluginA"), L"FixtureNextCount");
    EXPECT_EQ(loaded.function, counter.function);

    testsupport::LogCapture capture;
    // The search starts from a valid result, yet a failed one comes back without its handle.
    const LoadedFunction missing = FindLibraryFunction(entry, L"NoSuchEntry");
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.handle);
    EXPECT_TRUE(
        capture.Contains(InstallLog::ErrorLevel, L"Couldn't get function 'NoSuchEntry'.  Error code: 127"))
        << capture.Dump();
}
} // namespace
