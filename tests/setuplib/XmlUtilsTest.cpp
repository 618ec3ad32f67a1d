/*
 * Tests loading XML files, reading attributes and child elements from them, and the log lines that
 * go with failures. Most tests write a file into a temporary folder, load it with the name its
 * root must have, then compare the result and the captured log. A loaded result carries the root,
 * the document and the text together, and a load that fails leaves all three empty. Other tests
 * cover memory use, nesting depth, named pipes and documents held side by side.
 */
#include "setuplib/XmlUtils.h"

#include "setuplib/StringConversion.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/ChildProcess.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"

#include <Poco/FileStream.h>
#include <boost/make_shared.hpp>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The comment inside the root stands before properties, so asking for the first child of any name
// also shows that comments are passed over. The two action elements serve the duplicate check.
const char* const SeedText = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                             "<!-- a DU seed -->\n"
                             "<duseed id=\"Setup.Core\" empty=\"\" name=\"Bj&#246;rk &amp; co\">\n"
                             "  <!-- comments are no nodes -->\n"
                             "  <properties/>\n"
                             "  <action id=\"first\"/>\n"
                             "  <action id=\"second\"/>\n"
                             "</duseed>\n";

// Line feeds RapidXml overwrites with name terminators come before the error: a count
// in the parsed buffer would give a smaller line than the true one, 6.
const char* const BrokenText = "<root\n"
                               "  a=\"1\">\n"
                               "  <child\n"
                               "     x=\"y\"/>\n"
                               "  <ok>&amp;&amp;</ok>\n"
                               "  <bad>&#65</bad>\n"
                               "</root>\n";

TEST(XmlUtils, LoadsTheRootAndReadsAttributes)
{
    testsupport::TempFolder folder;
    folder.WriteFile("seed.xml", SeedText);
    testsupport::LogCapture capture;

    const LoadedXmlDocument loaded = LoadXmlDocument(folder.WSub("seed.xml"), "duseed");
    ASSERT_NE(nullptr, loaded.root);
    ASSERT_TRUE(loaded.document);
    ASSERT_TRUE(loaded.text);

    const boost::shared_ptr<std::wstring> id = GetAttributeValue(loaded.root, "id");
    ASSERT_TRUE(id);
    EXPECT_EQ(L"Setup.Core", *id);
    EXPECT_FALSE(GetAttributeValue(loaded.root, "ID")); // names are case-sensitive
    EXPECT_FALSE(GetAttributeValue(loaded.root, "missing"));
    // An attribute that is present but empty gives a pointer to an empty string; a missing one
    // gives a null pointer. Callers can tell the two apart only through GetAttributeValue, as the
    // optional reader returns an empty string for a missing attribute.
    const boost::shared_ptr<std::wstring> empty = GetAttributeValue(loaded.root, "empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(L"", *empty);
    // The numeric reference and the amp entity arrive decoded, and the result is wide text.
    EXPECT_EQ(L"Björk & co", GetOptionalAttributeValue(loaded.root, "name"));
    EXPECT_EQ(L"", GetOptionalAttributeValue(loaded.root, "missing"));
    EXPECT_EQ(L"Setup.Core", GetRequiredAttributeValue(loaded.root, "id", "ReadSeed"));
    // Nothing may be logged so far: a missing attribute is no error until a caller requires it.
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();

    // A missing required attribute still returns an empty string rather than throwing. The log
    // line reports it, starting with the caller's name given as the last argument.
    EXPECT_EQ(L"", GetRequiredAttributeValue(loaded.root, "version", "ReadSeed"));
    EXPECT_EQ(std::vector<std::wstring>{L"ReadSeed: duseed element missing 'version' attribute."},
              capture.Lines(4));
}

TEST(XmlUtils, SingleChildElementTakesTheFirstAndLogsASecond)
{
    testsupport::TempFolder folder;
    folder.WriteFile("seed.xml", SeedText);
    const LoadedXmlDocument loaded = LoadXmlDocument(folder.WSub("seed.xml"), "duseed");
    ASSERT_NE(nullptr, loaded.root);
    testsupport::LogCapture capture;

    const rapidxml::xml_node<char>* properties = GetSingleChildElement(loaded.root, "properties");
    ASSERT_NE(nullptr, properties);
    EXPECT_EQ(nullptr, GetSingleChildElement(loaded.root, "Properties"));
    // An empty name matches a child of any name; properties has no children, so the result is null
    // and nothing is logged.
    EXPECT_EQ(nullptr, GetSingleChildElement(properties, ""));
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();

    const rapidxml::xml_node<char>* action = GetSingleChildElement(loaded.root, "action");
    ASSERT_NE(nullptr, action);
    EXPECT_EQ(L"first", GetOptionalAttributeValue(action, "id"));
    // With an empty name the second child of any kind counts as a duplicate, so properties
    // followed by action is enough for a log line, and that line leaves the name out.
    const rapidxml::xml_node<char>* any = GetSingleChildElement(loaded.root, "");
    ASSERT_NE(nullptr, any);
    EXPECT_EQ(std::string("properties"), any->name());
    EXPECT_EQ(
        (std::vector<std::wstring>{
            L"GetSingleChildElement(): duseed element unexpectedly has >1 child element with name action.",
            L"GetSingleChildElement(): duseed element unexpectedly has >1 child element."}),
        capture.Lines(4));
}

TEST(XmlUtils, ByteOrderMarkAndDeclarationAreSkipped)
{
    testsupport::TempFolder folder;
    folder.WriteFile("plain.xml", "<uitext><a v=\"1\"/></uitext>");
    // The first three bytes are the UTF-8 byte order mark. A hex escape runs on for as long as hex
    // digits follow, so text starting with a letter from a to f could not stand directly after it
    // in the same literal.
    folder.WriteFile("marked.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<uitext><a v=\"1\"/></uitext>");
    for (const char* name : {"plain.xml", "marked.xml"})
    {
        SCOPED_TRACE(name);
        const LoadedXmlDocument loaded = LoadXmlDocument(folder.WSub(name), "uitext");
        ASSERT_NE(nullptr, loaded.root);
        const rapidxml::xml_node<char>* a = GetSingleChildElement(loaded.root, "a");
        ASSERT_NE(nullptr, a);
        EXPECT_EQ(L"1", GetOptionalAttributeValue(a, "v"));
    }
}

// Puts every row through both loaders, which must agree on all of them but the missing file.
TEST(XmlUtils, FilesThatDoNotLoadGiveEmptyResultsAndTheirLines)
{
    testsupport::TempFolder folder;
    folder.WriteFile("dunit/seed.xml", SeedText);
    folder.WriteFile("broken.xml", BrokenText);
    folder.WriteFile("semicolon.xml", "<a>\n<b>x</b>\n<c>&#60</c>\n</a>\n");
    folder.WriteFile("truncated.xml", "<a>\n<b>");
    const std::string dir = folder.Path();

    struct Row
    {
        std::string file, root;
        std::vector<std::wstring> lines;
    };
    // The dunit row names a folder: it exists but does not open as a file, so it gets the same
    // line as a missing file. Since something is there, LoadXmlDocumentIfExists must log it too.
    const Row rows[] = {
        {"dunit/seed.xml",
         "productSeed",
         {ToWideString("This file '" + dir + "/dunit/seed.xml' does not have a root named 'productSeed'")}},
        {"missing.xml", "duseed", {ToWideString("Could not open file " + dir + "/missing.xml")}},
        {"dunit", "duseed", {ToWideString("Could not open file " + dir + "/dunit")}},
        {"semicolon.xml",
         "a",
         {ToWideString("Parse error in file " + dir + "/semicolon.xml, line: 3"), L"Error - expected ;"}},
        {"broken.xml",
         "root",
         {ToWideString("Parse error in file " + dir + "/broken.xml, line: 6"), L"Error - expected ;"}},
        {"truncated.xml",
         "a",
         {ToWideString("Parse error in file " + dir + "/truncated.xml, line: 2"),
          L"Error - unexpected end of data"}},
    };
    for (const Row& row : rows)
    {
        for (const bool ifExists : {false, true})
        {
            SCOPED_TRACE(row.file + (ifExists ? " if it exists" : ""));
            testsupport::LogCapture capture;
            // One loader is given a narrow path and the other a wide one; the logged path must
            // read the same for both.
            const LoadedXmlDocument loaded = ifExists
                                                 ? LoadXmlDocumentIfExists(folder.Sub(row.file), row.root)
                                                 : LoadXmlDocument(folder.WSub(row.file), row.root);
            EXPECT_EQ(nullptr, loaded.root);
            EXPECT_FALSE(loaded.document);
            EXPECT_FALSE(loaded.text);
            // Only a file that is not there at all is passed over in silence.
            const std::vector<std::wstring> lines =
                ifExists && row.file == "missing.xml" ? std::vector<std::wstring>() : row.lines;
            EXPECT_EQ(lines, capture.Lines(4));
            // The total is compared as well, so that a captured line which Lines(4) leaves out
            // still fails the test.
            EXPECT_EQ(lines.size(), capture.Lines().size()) << capture.Dump();
        }
    }
}

TEST(XmlUtils, ParseErrorCaughtByAReaderStillNamesTheTrueLine)
{
    testsupport::TempFolder folder;
    const std::wstring path = ToWideString(folder.WriteFile("broken.xml", BrokenText));
    const std::string content = testsupport::ReadFile(ToUtf8String(path));
    // The range ends one past size() to take in the terminating zero, which RapidXml needs to find
    // the end of the text.
    const auto text =
        boost::make_shared<XmlText>(XmlBytes(content.c_str(), content.c_str() + content.size() + 1));
    rapidxml::xml_document<char> document;
    testsupport::LogCapture capture;
    try
    {
        // RapidXml parses in place: it writes into the text, and its nodes point there. The text
        // is declared before the document and so outlives it.
        document.parse<rapidxml::parse_default>(text->data());
        FAIL() << "no parse error";
    }
    catch (const rapidxml::parse_error& error)
    {
        // The error holds a pointer into the parsed buffer, so the text must still be alive here.
        LogXmlParseError(error, path, text);
    }
    EXPECT_EQ(
        (std::vector<std::wstring>{L"Parse error in file " + path + L", line: 6", L"Error - expected ;"}),
        capture.Lines(4));
}

// A seed as large as the media allows is read into one buffer of its size: the peak a
// load adds stays near the file's size (the old reader doubled a full buffer before the
// read that found the end, zeroing what it added, and held both copies at once). The
// load runs in a child process of its own, whose peak resident size getrusage reports.
TEST(XmlUtils, LoadingALargeFileTakesItsSizeInMemoryOnce)
{
    testsupport::TempFolder folder;
    const std::string path = folder.WriteFile("huge.xml", "<other/>");
    const long long size = 128LL * 1024 * 1024;
    ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(size))); // a hole of zeros after the root

    testsupport::ChildProcess child([&](testsupport::ChildPoint&) {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const bool loaded = static_cast<bool>(LoadXmlDocument(path, "seed").root);
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        // ru_maxrss is a high-water mark, in KiB on Linux, so the difference is how far the load
        // raised the peak.
        const long long grownKiB = static_cast<long long>(after.ru_maxrss) - before.ru_maxrss;
        std::fprintf(stderr, "peak grew by %lld KiB for a file of %lld KiB\n", grownKiB, size / 1024);
        // The file is 131072 KiB and the growth must stay below 196608 KiB, one and a half times
        // that. Two full copies, 262144 KiB, would fail. The root is named other, so asking for
        // seed must give no root.
        return !loaded && grownKiB < size / 1024 * 3 / 2 ? 0 : 1;
    });
    const testsupport::ChildEnd end = child.Wait();
    EXPECT_TRUE(end.ExitedWith(0)) << end.Text();
}

TEST(XmlUtils, DocumentsLoadedOneAfterAnotherStayIndependent)
{
    // Loaded documents and their texts are recycled once released; one still held must
    // never be handed out again.
    testsupport::TempFolder folder;
    folder.WriteFile("a.xml", "<a x=\"first\"/>");
    folder.WriteFile("b.xml", "<b x=\"second, and longer than the first\"/>");
    std::vector<LoadedXmlDocument> held;
    for (int round = 0; round < 10; ++round)
    {
        held.push_back(LoadXmlDocument(folder.WSub("a.xml"), "a"));
        // This result is dropped at once, which releases its document and text before the next
        // load.
        LoadXmlDocument(folder.WSub("b.xml"), "b");
        const LoadedXmlDocument b = LoadXmlDocument(folder.WSub("b.xml"), "b");
        ASSERT_NE(nullptr, b.root);
        EXPECT_EQ(L"second, and longer than the first", GetOptionalAttributeValue(b.root, "x"));
    }
    // Twenty loads of the longer b.xml ran between and after these ten, so a buffer reused while
    // still held would show up as a wrong value.
    for (const LoadedXmlDocument& a : held)
    {
        ASSERT_NE(nullptr, a.root);
        EXPECT_EQ(L"first", GetOptionalAttributeValue(a.root, "x"));
    }
}

TEST(XmlUtils, RefusesFilesNestedDeeperThanTheParserCanFollow)
{
    testsupport::TempFolder folder;
    // Each level opens one element and adds things that only look like tags: a quoted closing
    // bracket, and tags inside a comment, a CDATA section and a processing instruction. A depth
    // count that took them for elements would go wrong.
    const auto nested = [](int levels, const std::string& filler) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "<a x=\"'>\"><!-- <b> --><![CDATA[<c>]]><?pi <d>?>" + filler;
        for (int i = 0; i < levels; ++i)
            text += "</a>";
        return text;
    };
    // The innermost e sits inside 1024 open elements and the file must still load, so a
    // self-closing element does not count as a further level. The next file has 1025 open
    // elements, one too many.
    folder.WriteFile("limit.xml", nested(1024, "<e/>"));
    folder.WriteFile("deep.xml", nested(1025, ""));
    folder.WriteFile("abyss.xml", nested(300000, ""));
    testsupport::LogCapture capture;
    EXPECT_NE(nullptr, LoadXmlDocument(folder.WSub("limit.xml"), "a").root) << capture.Dump();
    for (const char* file : {"deep.xml", "abyss.xml"})
    {
        SCOPED_TRACE(file);
        // Cleared for each file, so that the comparison sees that file's line alone.
        capture.Clear();
        EXPECT_EQ(nullptr, LoadXmlDocument(folder.WSub(file), "a").root);
        EXPECT_EQ((std::vector<std::wstring>{ToWideString(
                      "This file '" + folder.Sub(file) + "' nests its elements more than 1024 levels deep")}),
                  capture.Lines(4));
    }
}

TEST(XmlUtils, NamedPipeIsRefusedWithoutWaitingForAWriter)
{
    testsupport::TempFolder folder;
    const std::string pipe = folder.Sub("seed.xml");
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    testsupport::LogCapture capture;

    // The load runs on a thread of its own so that a blocked open() cannot stop the test from
    // reporting. The async policy matters: a deferred task would never become ready in wait_for.
    std::future<bool> refused = std::async(std::launch::async, [&folder] {
        return LoadXmlDocument(folder.WSub("seed.xml"), "duseed").root == nullptr;
    });
    const bool returned = refused.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // The future's destructor waits for its thread, so a stuck reader has to be freed before the
    // test can end.
    if (!returned)
    {
        // Frees a reader stuck in open(): a writer that comes and goes gives it end of file.
        const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // A non-blocking open for writing fails when no reader has the pipe open; then there is
        // nothing to close.
        if (writer >= 0)
            close(writer);
    }
    EXPECT_TRUE(returned) << "the load waited for a writer on the pipe";
    EXPECT_TRUE(refused.get());
    EXPECT_EQ(std::vector<std::wstring>{ToWideString("Could not open file " + pipe)}, capture.Lines(4));
}

// GoogleTest runs suites whose names end in DeathTest before the others, so the child processes
// start before other tests have made threads.
TEST(XmlUtilsDeathTest, NullElementIsABrokenInvariant)
{
    EXPECT_VELMORA_ASSERT(GetAttributeValue(nullptr, "id"), "element != nullptr");
    EXPECT_VELMORA_ASSERT(GetSingleChildElement(nullptr, "a"), "element != nullptr");
}
} // namespace
