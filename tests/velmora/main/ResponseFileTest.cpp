// Response files and "setup.ini": the reader, the writer and the loading of option `r`.
#include "platform/IFileSystem.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/EmptyPropertyProvider.h"
#include "properties/IPropertyAttributeProvider.h"
#include "properties/IStringResolver.h"
#include "properties/InstallData.h"
#include "properties/PropertyAttributes.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/FaultyFileSystem.h"
#include "support/platform/ForwardingFileSystem.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TempFolder.h"
#include "support/properties/PropertyFixtures.h"
#include "support/states/FakeFeaturePrereqs.h"
#include "ui/MessageDialogProviders.h"
#include "velmora/main/CommandLineOptionUtil.h"
#include "velmora/main/EngineExceptions.h"
#include "velmora/main/ResponseFilePropertyParser.h"
#include "velmora/main/ResponseFileWriter.h"
#include "velmora/states/FeatureInfo.h"
#include "velmora/states/FeatureUtil.h"

#include <Poco/Exception.h>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <cerrno>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Holds the response file writer and reader to the same rules, down to the exact text, the log
// lines and the line numbers. WritingRun builds a run whose property bank, attributes and resolver
// feed WriteResponseFile, and Parse reads the result back through ResponseFilePropertyParser. The
// parser tests walk tables of file contents and compare the bank, the refused lines and the Error
// lines. Where a disk fault or a read count matters, a ScopedOverride swaps the file system that
// Platform hands out, so it must be in place before the reading or writing starts. The last tests
// check how option `r` ends or continues a run.
typedef std::vector<std::wstring> Texts;
using propertyfixtures::FakePropertyResolver;

/// Attributes by id, compared without regard to the case of A-Z as the banks list ids.
class Attributes final : public IPropertyAttributeProvider
{
  public:
    // Files the entry under the lower-cased id, so a second call for the same id in another case
    // replaces both the flag and the description. It returns the object itself so that calls can
    // be chained.
    Attributes& Declare(const std::wstring& id, bool hidden, const wchar_t* description = nullptr)
    {
        m_declared[ToLowerAscii(id)] = {hidden, description != nullptr ? description : L""};
        return *this;
    }
    // An id that was not declared answers a null pointer, which is how the tests present a
    // property without attributes; the writer then writes its value hidden and logs an Error line.
    boost::shared_ptr<IPropertyAttributes> getAttributes(const std::wstring& id) override
    {
        const auto found = m_declared.find(ToLowerAscii(id));
        if (found == m_declared.end())
            return boost::shared_ptr<IPropertyAttributes>();
        // An empty description is handed on as a null pointer, so an id declared without one gets
        // no "###" line above it in the written file, as Greeting shows.
        const auto description = found->second.second.empty()
                                     ? boost::shared_ptr<std::wstring>()
                                     : boost::make_shared<std::wstring>(found->second.second);
        // The attributes carry the id as the caller spelled it, not the lower-cased key it was
        // found under.
        return CreatePropertyAttributes(id, found->second.first, true, description, nullptr);
    }

  private:
    // Lower-cased id to the hidden flag and the description; an empty description stands for none.
    std::map<std::wstring, std::pair<bool, std::wstring>> m_declared;
};

/// Expands "#dir.desc#" and "[InstallDir]", as the run's resolver would.
class Resolver final : public IStringResolver
{
  public:
    std::wstring resolve(const std::wstring& text) override
    {
        // Each token is replaced wherever it occurs, with the search starting again from the
        // front. The loop ends because neither replacement contains its own token; a new pair
        // whose replacement held its token would loop forever.
        std::wstring result = text;
        for (const auto& [from, to] : {std::pair<std::wstring, std::wstring>{L"#dir.desc#", L"Install to"},
                                       {L"[InstallDir]", L"/opt/suite"}})
            for (std::size_t at = result.find(from); at != std::wstring::npos; at = result.find(from))
                result.replace(at, from.size(), to);
        return result;
    }
    bool hasString(const std::wstring&) override
    {
        return true;
    }
};

// A root "product" with one child "docs", both named in the id set. The writer turns it into an
// indented tree with the parent first and the line "features=docs,product", where the ids stand in
// alphabetical order.
boost::shared_ptr<IFeatureInfo> MakeFeatureTree()
{
    return CreateRootFeatureInfo(
        testsupport::FeatureBuilder(L"product").Children({testsupport::FeatureBuilder(L"docs")}).Build(),
        boost::make_shared<std::set<std::wstring>>(std::set<std::wstring>{L"product", L"docs"}),
        boost::make_shared<testsupport::FakeFeaturePrereqs>(), false, false);
}

// Builds one property stack from plain ids, keeping their order. The tests pass several stacks, as
// a run would hold one for each group of properties, and expect a single sorted list in the file.
boost::shared_ptr<PropertyStack> Stack(const Texts& ids)
{
    auto stack = boost::make_shared<PropertyStack>();
    for (const std::wstring& id : ids)
        stack->push_back(boost::make_shared<PropertyStackElement>(id));
    return stack;
}

// Takes the three steps in the order they need: the constructor checks the name, parse fills the
// bank, and only then is the bank worth asking for. Problems with single lines do not show here;
// tests that care about them keep the parser itself.
boost::shared_ptr<BasicPropertyBank> Parse(const std::string& path)
{
    ResponseFilePropertyParser parser(ToWideString(path));
    parser.parse();
    return parser.getPropertyBank();
}

/// A run whose dialogs set some product-level properties and one a DU declares.
struct WritingRun
{
    // Product-level values are stored under ids with a "_$" prefix, and the resolver maps the
    // plain name to that id. The attributes are declared under the plain name, so the writer has
    // to translate "_$InstallDir" to "InstallDir" before it can find the description or write the
    // line.
    WritingRun()
    {
        resolver = boost::make_shared<FakePropertyResolver>();
        // "features" is given an id here but no value in the bank below, so the one features line
        // in the written file can come only from the feature tree.
        for (const wchar_t* name : {L"InstallDir", L"Password", L"Greeting", L"Orphan", L"features"})
            resolver->Declare(L"$$product", name, std::wstring(L"_$") + name);
        attributes = boost::make_shared<Attributes>();
        // The description holds both kinds of token and a line break followed by "evil=1". Written
        // as it stands, the break would start a new line that reads back as a property named evil.
        attributes->Declare(L"InstallDir", false, L"#dir.desc# [InstallDir]\nevil=1")
            .Declare(L"Password", true, L"The password")
            .Declare(L"Greeting", false)
            .Declare(L"dux-4.0-core$Port", false)
            .Declare(L"Note", false);
        installData = boost::make_shared<InstallData>(L"/engine/", L"/media/",
                                                      boost::make_shared<SilentMessageDialogProvider>());
        installData->SetPropertyResolver(resolver);
        const auto bank = boost::make_shared<BasicPropertyBank>();
        // Orphan has a value but no declared attributes, and Note has a value with a line break.
        // Both must come out as asterisks, for different reasons and with different Error lines.
        bank->setValue(L"_$InstallDir", L"/opt/suite");
        bank->setValue(L"_$Password", L"s3cret");
        bank->setValue(L"_$Greeting", L"a=b \u00FCber");
        bank->setValue(L"_$Orphan", L"visible?");
        bank->setValue(L"dux-4.0-core$Port", L"8080");
        bank->setValue(L"Note", L"line one\nevil=1");
        installData->SetPropBank(bank);
    }

    boost::shared_ptr<FakePropertyResolver> resolver;
    boost::shared_ptr<Attributes> attributes;
    boost::shared_ptr<InstallData> installData;
};

TEST(ResponseFile, AWrittenFileReadsBackAsTheRunSetIt)
{
    testsupport::TempFolder temp;
    WritingRun run;
    const std::string path = temp.Sub("answers.txt");
    testsupport::LogCapture capture;
    ASSERT_TRUE(WriteResponseFile(
        ToWideString(path),
        {Stack({L"_$InstallDir", L"_$Password", L"_$features"}), Stack({L"_$Greeting", L"_$Orphan"}),
         Stack({L"dux-4.0-core$Port", L"Note"})},
        run.attributes, boost::make_shared<Resolver>(), MakeFeatureTree(), run.installData));

    // The properties stand in code point order of their plain names, so "dux" follows "Password"
    // because lower case sorts after upper case. The line break in the description has become a
    // space. The literal is split before "ber" because "b" and "e" are hex digits and would be
    // read as part of the escape \xBC.
    EXPECT_EQ(
        "Greeting=a=b \xC3\xBC"
        "ber\n\n"
        "### Install to /opt/suite evil=1\n"
        "InstallDir=/opt/suite\n\n"
        "Note=********\n\n"
        "Orphan=********\n\n"
        "### The password\n"
        "Password=********\n\n"
        "dux-4.0-core$Port=8080\n\n"
        "### Available features\n### ------------------\n### product\n###   docs\nfeatures=docs,product\n",
        testsupport::ReadFile(path));
    // The two warnings come in the order of the file, Note before Orphan. Password is hidden as
    // well but by its own attribute, so it earns no Error line.
    EXPECT_EQ(
        (Texts{L"ResponseFileWriter: The value of property 'Note' holds a line break.  Writing as hidden.",
               L"ResponseFileWriter: Could not retrieve property attributes for property 'Orphan'.  Writing "
               L"as hidden."}),
        capture.Lines(InstallLog::ErrorLevel));
    // The hidden value must not reach the log at any level, not just at the Error level.
    EXPECT_FALSE(capture.Contains(L"s3cret"));
    // Response files may hold answers of a private kind, so only the owner may read or write them.
    // The mask 07777 takes in the set-id and sticky bits too, and if stat fails the zeroed struct
    // gives mode 0, which fails the comparison.
    EXPECT_EQ(0600, [&] {
        struct stat status = {};
        stat(path.c_str(), &status);
        return static_cast<int>(status.st_mode & 07777);
    }());

    const auto bank = Parse(path);
    struct Row
    {
        const wchar_t* id;
        std::wstring value;
    };
    const Row rows[] = {
        {L"Password", L"********"},                // hidden
        {L"Orphan", L"********"},                  // no attributes
        {L"InstallDir", L"/opt/suite"},            // a description with "#id#" and "[prop]"
        {L"dux-4.0-core$Port", L"8080"},           // a DU's name under its scoped id
        {L"Greeting", L"a=b \u00FCber"},           // "=" and non-ASCII text in a value
        {L"features", L"docs,product"},            // from the feature tree
        {L"Note", L"********"},                    // a value with a line break
        {L"evil", L""},                            // no line of a value or description became a property
        {L"### Install to /opt/suite evil", L"1"}, // but a comment holding "=" reads as one, as designed
        {L"_$InstallDir", L""},                    // product names are written plain
    };
    // getValue answers an empty string for an id the bank lacks, so the rows with an empty value
    // check absence.
    for (const Row& row : rows)
    {
        SCOPED_TRACE(ToUtf8String(row.id));
        EXPECT_EQ(row.value, bank->getValue(row.id));
    }
    // Eight is the seven properties written plus the comment line that holds "=". The count
    // catches a stray property that no row above thought to ask for.
    EXPECT_EQ(8u, bank->getPropertyIds()->size());
}

// With no stacks there is no description to expand, so the string resolver may be null. The
// features section then starts at the first byte, with no blank line before it.
TEST(ResponseFile, WithoutPropertyStacksOnlyTheFeaturesSectionIsWritten)
{
    testsupport::TempFolder temp;
    WritingRun run;
    const std::string path = temp.Sub("answers.txt");
    ASSERT_TRUE(WriteResponseFile(ToWideString(path), {}, run.attributes, nullptr, MakeFeatureTree(),
                                  run.installData));
    EXPECT_EQ(
        "### Available features\n### ------------------\n### product\n###   docs\nfeatures=docs,product\n",
        testsupport::ReadFile(path));
}

/// The writer writes no line the reader would refuse: an id it could not read back is
/// left out, a value it could not is written hidden, each with an Error line.
TEST(ResponseFile, WhatTheReaderRefusesIsNeitherWrittenNorRead)
{
    testsupport::TempFolder temp;
    const std::string path = temp.Sub("answers.txt");
    // The bound is on the bytes of a whole line, name and "=" included but not the line end, and
    // the values below are sized around it.
    const std::size_t max = ResponseFilePropertyParser::MaxLineBytes;
    // The id alone takes up the full bound, so its line would be too long even with a hidden
    // value. That is why this property is left out while Long is only hidden.
    const std::wstring longId(max, L'i');
    const auto bank = boost::make_shared<BasicPropertyBank>();
    bank->setValue(L"\uFEFFDir", L"/opt");
    bank->setValue(L"Marked", L"a\uFEFFb");
    // "Long=" takes 5 bytes, so a value of max - 4 makes a line of max + 1 bytes, one too many.
    // "Fits=" also takes 5, and max - 5 gives exactly max, which is still written in full.
    bank->setValue(L"Long", std::wstring(max - 4, L'v'));
    bank->setValue(L"Fits", std::wstring(max - 5, L'v'));
    bank->setValue(longId, L"1");
    Attributes attributes;
    for (const std::wstring& id : {std::wstring(L"\uFEFFDir"), std::wstring(L"Marked"), std::wstring(L"Long"),
                                   std::wstring(L"Fits"), longId})
        attributes.Declare(id, false);
    // Replaces the declaration made in the loop above. The byte-order mark in this description is
    // expected to be dropped from the comment line, with no Error line of its own.
    attributes.Declare(L"Long", false, L"a\uFEFF description");
    testsupport::LogCapture capture;
    // The writer takes shared ownership of its attribute provider, so the local object is copied
    // into a shared one once its declarations are complete.
    ASSERT_TRUE(ResponseFileWriter(ToWideString(path))
                    .Write(bank, boost::make_shared<Attributes>(attributes), nullptr, L""));

    ResponseFilePropertyParser parser(ToWideString(path));
    parser.parse();
    EXPECT_FALSE(parser.HasUnusableLines()) << capture.Dump();
    const auto readBack = parser.getPropertyBank();
    // Marked, Long and Fits come back; the two properties whose ids cannot be read are gone.
    EXPECT_EQ(3u, readBack->getPropertyIds()->size());
    EXPECT_EQ(L"********", readBack->getValue(L"Marked"));
    EXPECT_EQ(L"********", readBack->getValue(L"Long"));
    EXPECT_EQ(std::wstring(max - 5, L'v'), readBack->getValue(L"Fits"));
    EXPECT_NE(std::string::npos, testsupport::ReadFile(path).find("### a description\n"));
    const std::vector<std::wstring> errors = capture.Lines(InstallLog::ErrorLevel);
    // Exactly four Error lines and four different expected texts, each of which must be found, so
    // no other error can hide among them. The order is left open.
    ASSERT_EQ(4u, errors.size()) << capture.Dump();
    for (const std::wstring& expected :
         {std::wstring(
              L"ResponseFileWriter: The id of property '\uFEFFDir' cannot be read back from a response "
              L"file.  Left out."),
          std::wstring(
              L"ResponseFileWriter: The value of property 'Marked' holds a byte-order mark (U+FEFF).  "
              L"Writing as hidden."),
          L"ResponseFileWriter: The line of property 'Long' would be longer than " + std::to_wstring(max) +
              L" bytes.  Writing as hidden.",
          L"ResponseFileWriter: The id of property '" + longId +
              L"' cannot be read back from a response file.  Left out."})
        EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(), expected))
            << ToUtf8String(expected.substr(0, 80));
}

// WriteResponseFile answers false and logs for an empty name. It has to turn the name away before
// it makes a ResponseFileWriter, whose constructor asserts on an empty name, as the death test at
// the end shows.
TEST(ResponseFile, AnEmptyNameWritesNothing)
{
    WritingRun run;
    testsupport::LogCapture capture;
    EXPECT_FALSE(WriteResponseFile(L"", {}, run.attributes, nullptr, MakeFeatureTree(), run.installData));
    EXPECT_EQ(Texts{L"Response file name is empty."}, capture.Lines(InstallLog::ErrorLevel));
}

/// A line ends at a line feed, a carriage return and line feed, or a carriage return
/// alone: no value keeps a carriage return, whatever editor ended its lines.
TEST(ResponseFilePropertyParser, ReadsLinesAsTheyStandWhateverEndsThem)
{
    struct Row
    {
        const char* name;
        std::string content;
        std::map<std::wstring, std::wstring> expected;
    };
    // In "InstallDocs=true\r\r\nb=\r" the first carriage return ends the property line, the pair
    // after it ends an empty line, and the last one ends "b=". So b exists with an empty value and
    // counts as a property, which the size check below relies on.
    const Row rows[] = {
        {"line feeds", "a=1\nb=2\n", {{L"a", L"1"}, {L"b", L"2"}}},
        {"carriage return and line feed", "a=1\r\nb=2\r\n", {{L"a", L"1"}, {L"b", L"2"}}},
        {"a carriage return before a carriage return and line feed",
         "InstallDocs=true\r\r\nb=\r",
         {{L"InstallDocs", L"true"}, {L"b", L""}}},
        {"carriage returns alone", "a=1\rb=2\r\rc=3", {{L"a", L"1"}, {L"b", L"2"}, {L"c", L"3"}}},
        {"a line feed and a carriage return", "a=1\n\rb=2\n\r", {{L"a", L"1"}, {L"b", L"2"}}},
        {"a last line without a line feed", "a=1\nb=2", {{L"a", L"1"}, {L"b", L"2"}}},
        {"nothing trimmed", " a = 1 \n", {{L" a ", L" 1 "}}},
        {"the first = ends the name", "a==b=c\n", {{L"a", L"=b=c"}}},
        {"lines without = are skipped", "### comment\n\nplain\n### Available features\n", {}},
        {"a comment holding = is a property", "### a=b\n", {{L"### a", L"b"}}},
        {"a later line replaces an earlier one", "Dir=1\nDIR=2\n", {{L"dir", L"2"}}},
        {"a property without a name is skipped", "=v\nx=1\n", {{L"x", L"1"}}},
        {"UTF-8", "\xC3\xBC=\xE2\x82\xAC\n", {{L"\u00FC", L"\u20AC"}}},
        {"UTF-8 after and between ASCII runs",
         "abcdefghij\xC3\xBC=0123456789abcdef\xE2\x82\xAC!\n",
         {{L"abcdefghij\u00FC", L"0123456789abcdef\u20AC!"}}},
        {"a line longer than a read block",
         "a=" + std::string(200000, 'x') + "\nb=2",
         {{L"a", std::wstring(200000, L'x')}, {L"b", L"2"}}},
        {"an empty file", "", {}},
        {"a leading byte-order mark is skipped",
         "\xEF\xBB\xBFInstallDocs=true\n",
         {{L"InstallDocs", L"true"}}},
        {"a byte-order mark in a comment line is no matter", "### \xEF\xBB\xBF note\nx=1", {{L"x", L"1"}}},
        {"only a byte-order mark", "\xEF\xBB\xBF", {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        const auto bank = Parse(temp.WriteFile("r.txt", row.content));
        // The size is compared first because the loop below looks only at expected ids and would
        // not notice an extra one.
        EXPECT_EQ(row.expected.size(), bank->getPropertyIds()->size());
        for (const auto& [id, value] : row.expected)
            EXPECT_EQ(value, bank->getValue(id)) << ToUtf8String(id);
    }
}

// The file is read a block at a time: lines of every length end wherever a block does,
// a carriage return and its line feed among them, and lines ended by a carriage return
// alone.
TEST(ResponseFilePropertyParser, ReadsAFileOfManyBlocksLineByLine)
{
    // The leading byte-order mark shifts the content by three bytes and must not become part of
    // the first name, "Key0".
    std::string content = "\xEF\xBB\xBF";
    std::map<std::wstring, std::wstring> expected;
    const char* const lineEnds[] = {"\r\n", "\n", "\r", "\n"};
    // The value is n % 37 characters long and the line end follows n % 4, so within 148 lines
    // every length from 0 to 36 meets every line end. For n = 10 the text is "Key10=" with ten
    // times "k", a lone carriage return, and then "### comment 10" as a line of its own.
    for (int n = 0; n < 30000; ++n)
    {
        const std::string value(static_cast<std::size_t>(n % 37), static_cast<char>('a' + n % 26));
        content += "Key" + std::to_string(n) + "=" + value + lineEnds[n % 4];
        if (n % 5 == 0)
            content += "### comment " + std::to_string(n) + "\n";
        // The keys are lower case because the bank lists its ids that way, and the two maps are
        // compared exactly.
        expected[L"key" + std::to_wstring(n)] = ToWideString(value);
    }
    content += "Last=end";
    expected[L"last"] = L"end";

    testsupport::TempFolder temp;
    const auto bank = Parse(temp.WriteFile("many.txt", content));
    std::map<std::wstring, std::wstring> read;
    // The list is kept in a named pointer because the range-for would otherwise dereference a
    // temporary that is gone before the first pass, taking the list with it if nothing else owned
    // it.
    const boost::shared_ptr<std::vector<std::wstring>> ids = bank->getPropertyIds();
    for (const std::wstring& id : *ids)
        read[id] = bank->getValue(id);
    EXPECT_EQ(expected, read);
}

// Only a leading "$" marks an engine id, so PRODUCT is taken while "$$product" is refused. The
// parser does not throw for a refused id: it logs the id without its value, remembers it in file
// order and reads on, and the caller decides what to do.
TEST(ResponseFilePropertyParser, RefusesTheEnginesOwnIdsWithoutLoggingTheirValues)
{
    testsupport::TempFolder temp;
    const std::string path =
        temp.WriteFile("setup.ini", "$ui.binary.dir=/evil\nPRODUCT=suite\n$$product=x\n");
    testsupport::LogCapture capture;
    ResponseFilePropertyParser parser(ToWideString(path));
    parser.parse();
    EXPECT_TRUE(parser.HasRefusedEngineProperties());
    EXPECT_EQ((Texts{L"$ui.binary.dir", L"$$product"}), parser.GetRefusedEnginePropertyIds());
    EXPECT_EQ(L"suite", parser.getPropertyBank()->getValue(L"PRODUCT"));
    EXPECT_EQ(1u, parser.getPropertyBank()->getPropertyIds()->size());
    EXPECT_EQ((Texts{L"Property \"$ui.binary.dir\" cannot be set from response file \"" + ToWideString(path) +
                         L"\": ids beginning with \"$\" belong to the engine.",
                     L"Property \"$$product\" cannot be set from response file \"" + ToWideString(path) +
                         L"\": ids beginning with \"$\" belong to the engine."}),
              capture.Lines(InstallLog::ErrorLevel));
    EXPECT_FALSE(capture.Contains(L"/evil"));
}

// A property line that is not UTF-8 would decode to a name or value nobody wrote: it is
// refused by its number, its text unshown. A comment line is skipped whatever it holds.
TEST(ResponseFilePropertyParser, RefusesPropertyLinesThatAreNotUtf8ByTheirNumbers)
{
    testsupport::TempFolder temp;
    const std::string path = temp.WriteFile(
        "answers.txt",
        "### caf\xE9 "
        "comment\nPRODUCT=suite\nInstallDir=/opt/s3cret\xFF/\r\nN\xC3=1\nA=\xC3\xA4\nKey=\xC0\x80\n");
    testsupport::LogCapture capture;
    ResponseFilePropertyParser parser(ToWideString(path));
    parser.parse();

    EXPECT_TRUE(parser.HasUnusableLines());
    EXPECT_FALSE(parser.HasRefusedEngineProperties());
    EXPECT_EQ((std::vector<std::size_t>{3, 4, 6}), parser.GetUnusableLines());
    EXPECT_EQ(2u, parser.getPropertyBank()->getPropertyIds()->size());
    EXPECT_EQ(L"suite", parser.getPropertyBank()->getValue(L"PRODUCT"));
    EXPECT_EQ(L"\u00E4", parser.getPropertyBank()->getValue(L"A"));
    const std::wstring file = ToWideString(path);
    EXPECT_EQ((Texts{L"Line 3 of \"" + file + L"\" is not UTF-8 text; the file cannot be used.",
                     L"Line 4 of \"" + file + L"\" is not UTF-8 text; the file cannot be used.",
                     L"Line 6 of \"" + file + L"\" is not UTF-8 text; the file cannot be used."}),
              capture.Lines(InstallLog::ErrorLevel));
    EXPECT_FALSE(capture.Contains(L"s3cret"));
}

/// Lines the reader cannot take, by their numbers: a byte-order mark anywhere but at the
/// file's start (two files joined, a doubled mark, one before "=" or in a value), and,
/// with "=" or without, a line longer than the bound or holding a NUL byte (a file that
/// is no text: one a power cut left full of zeros), at which the reading stops.
TEST(ResponseFilePropertyParser, RefusesMarksAfterTheStartAndLinesNoTextHolds)
{
    // The rows are built from the constant itself, so they follow if the bound changes; the
    // message checked after the loop spells the number out.
    const std::size_t max = ResponseFilePropertyParser::MaxLineBytes;
    const std::string mark = "\xEF\xBB\xBF";
    struct Row
    {
        const char* name;
        std::string content;
        // Line numbers count from 1, and an empty list means the file is usable.
        std::vector<std::size_t> refused;
        // What the bank holds even so. A refused mark costs only its own line, while an overlong
        // line or a NUL byte also loses everything after it.
        std::map<std::wstring, std::wstring> read;
    };
    const Row rows[] = {
        {"two files joined", mark + "a=1\n" + mark + "b=2\nc=3\n", {2}, {{L"a", L"1"}, {L"c", L"3"}}},
        {"a doubled mark", mark + mark + "a=1\nb=2\n", {1}, {{L"b", L"2"}}},
        {"a mark just before =", "a" + mark + "=1\n", {1}, {}},
        {"a mark in a value", "a=x" + mark + "\n", {1}, {}},
        {"a line of the bound, with its line ends",
         "a=" + std::string(max - 2, 'x') + "\r\nb=2",
         {},
         {{L"a", std::wstring(max - 2, L'x')}, {L"b", L"2"}}},
        {"one byte more: the reading stops there",
         "c=3\na=" + std::string(max - 1, 'x') + "\nb=2\n",
         {2},
         {{L"c", L"3"}}},
        {"a long property line without a line end",
         "c=3\na=" + std::string(3 * max, 'x'),
         {2},
         {{L"c", L"3"}}},
        {"its = after the bound", std::string(2 * max, 'x') + "=1\nb=2\n", {1}, {}},
        {"a long line without =", "a=1\n### " + std::string(3 * max, 'x') + "\r\nb=2\n", {2}, {{L"a", L"1"}}},
        {"zeros without a line end", std::string(5 * max, '\0'), {1}, {}},
        {"4 KiB of zeros", std::string(4096, '\0'), {1}, {}},
        {"zeros after a line", "a=1\n" + std::string(4096, '\0') + "\nb=2\n", {2}, {{L"a", L"1"}}},
        {"a NUL in a value", "a=1" + std::string(1, '\0') + "2\n", {1}, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        const std::string path = temp.WriteFile("answers.txt", row.content);
        testsupport::LogCapture capture;
        ResponseFilePropertyParser parser(ToWideString(path));
        parser.parse();
        EXPECT_EQ(row.refused, parser.GetUnusableLines());
        EXPECT_EQ(!row.refused.empty(), parser.HasUnusableLines());
        // One Error line for each refused line and no more, so a long run of zeros must not flood
        // the log.
        EXPECT_EQ(row.refused.size(), capture.Lines(InstallLog::ErrorLevel).size()) << capture.Dump();
        const auto bank = parser.getPropertyBank();
        EXPECT_EQ(row.read.size(), bank->getPropertyIds()->size());
        for (const auto& [id, value] : row.read)
            EXPECT_EQ(value, bank->getValue(id)) << ToUtf8String(id);
    }

    testsupport::TempFolder temp;
    const std::string path =
        temp.WriteFile("answers.txt", "a=1\n" + mark + "b=2\nc=" + std::string(max, 'x'));
    const std::string zeroed = temp.WriteFile("zeroed.txt", "### answers\n" + std::string(64, '\0'));
    const std::wstring file = ToWideString(path);
    testsupport::LogCapture capture;
    ResponseFilePropertyParser parser(file);
    parser.parse();
    EXPECT_EQ(
        (Texts{L"Line 2 of \"" + file +
                   L"\" holds a byte-order mark (U+FEFF), which only the start of the file may hold; the "
                   L"file cannot be used.",
               L"Line 3 of \"" + file + L"\" is longer than 1048576 bytes; the file cannot be used."}),
        capture.Lines(InstallLog::ErrorLevel));

    // A capture of its own, so that the two messages logged for the first file do not count here.
    testsupport::LogCapture zeroedCapture;
    ResponseFilePropertyParser zeroedParser(ToWideString(zeroed));
    zeroedParser.parse();
    EXPECT_EQ(Texts{L"Line 2 of \"" + ToWideString(zeroed) +
                    L"\" holds a NUL byte, which no text holds; the file cannot be used."},
              zeroedCapture.Lines(InstallLog::ErrorLevel));
}

/// Counts the bytes read through it.
class CountingReads final : public testsupport::ForwardingFileSystem
{
  public:
    // Hands the read on and adds up what it returned. A failed read answers -1, which would wrap
    // to a huge number if it were cast and added, so only positive counts are taken.
    ssize_t Read(int fd, void* buffer, std::size_t size) override
    {
        const ssize_t count = ForwardingFileSystem::Read(fd, buffer, size);
        if (count > 0)
            bytes += static_cast<std::size_t>(count);
        return count;
    }
    std::size_t bytes = 0;
};

/// A file without line ends (a disk image, a file of zeros) is refused by what its first
/// property line's bound takes, not by the file's size: a 256 MiB file whose first line
/// holds "=" early is read for little more than the bound.
TEST(ResponseFilePropertyParser, AnOverlongPropertyLineIsRefusedWithoutReadingTheFile)
{
    testsupport::TempFolder temp;
    const std::string path = temp.WriteFile("answers.txt", "InstallDir=");
    ASSERT_EQ(0, ::truncate(path.c_str(), 256 * 1024 * 1024));
    const auto counting = boost::make_shared<CountingReads>();
    testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                               counting);
    ResponseFilePropertyParser parser(ToWideString(path));
    parser.parse();
    EXPECT_EQ(std::vector<std::size_t>{1}, parser.GetUnusableLines());
    // The limit is 1048576 + 2 + 65536 = 1114114 bytes, against 268435456 in the file. The last
    // part leaves room for a read block that reaches past the point where the line is refused, so
    // a larger block size in the parser may need a larger margin here.
    EXPECT_LE(counting->bytes, ResponseFilePropertyParser::MaxLineBytes + 2 + 64 * 1024);
}

TEST(ResponseFilePropertyParser, AMissingOrUnreadableFileIsNotFound)
{
    testsupport::TempFolder temp;
    // A missing file and an empty name already fail in the constructor, before parse is called.
    EXPECT_THROW(ResponseFilePropertyParser(temp.WSub("missing.txt")), FileNotFoundException);
    EXPECT_THROW(ResponseFilePropertyParser(L""), FileNotFoundException);
    // A folder exists, so the constructor accepts it and the failure comes only from parse.
    // Callers therefore have to expect FileNotFoundException from both steps.
    ResponseFilePropertyParser folder(temp.WPath());
    EXPECT_THROW(folder.parse(), FileNotFoundException);

    const std::string path = temp.WriteFile("r.txt", "a=1\n");
    const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
    faults->FailCall(Platform::FileOperation::Open, 1, EACCES);
    testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(Platform::SetFileSystem,
                                                                               faults);
    // Building the parser under the override does not use up the planned failure: the file is
    // opened in parse, which is the first Open call counted.
    ResponseFilePropertyParser unreadable(ToWideString(path));
    testsupport::LogCapture capture;
    EXPECT_THROW(unreadable.parse(), FileNotFoundException);
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"Permission denied")) << capture.Dump();
    // A socket or a device without a driver is an entry the user named that cannot be
    // read, not a failing disk.
    faults->FailCall(Platform::FileOperation::Open, 2, ENXIO);
    // The Open calls are counted over the life of the faulty file system, so this parse makes the
    // second one and meets the failure planned for it.
    EXPECT_THROW(ResponseFilePropertyParser(ToWideString(path)).parse(), FileNotFoundException);
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"No such device or address")) << capture.Dump();

    // A read the disk fails after the first block (here the one that would see the end) is
    // no unusable input: the file's own exception, which ends the run as a failure.
    faults->FailCall(Platform::FileOperation::Read, 2, EIO);
    ResponseFilePropertyParser failing(ToWideString(path));
    // Written as a try block because EXPECT_THROW could check the type but not the error code the
    // exception carries.
    try
    {
        failing.parse();
        ADD_FAILURE() << "a failed read was taken for the file's end";
    }
    catch (const Poco::FileException& exception)
    {
        // The code must be the errno of the failed read, so that the caller can tell a failing
        // disk from a file that cannot be used.
        EXPECT_EQ(EIO, exception.code());
    }
    EXPECT_TRUE(capture.Contains(InstallLog::ErrorLevel, L"Input/output error")) << capture.Dump();
}

TEST(ResponseFileWriter, AFailedWriteLeavesTheOldFileAndNoScratchFile)
{
    // One row for each stage of a write, in the order they happen: opening the scratch file,
    // writing, flushing and renaming it over the target. The old file is replaced only by the
    // rename, so a failure at any of these stages must leave it whole.
    struct Row
    {
        const char* name;
        Platform::FileOperation failing;
        int occurrence;
        int error;
        // Only the start of the first Error line, since the text after "Exception caught: "
        // depends on the failure.
        std::wstring firstError;
    };
    const Row rows[] = {
        {"the folder is read-only", Platform::FileOperation::Open, 1, EACCES,
         L"ResponseFileWriter: Error creating the file."},
        {"the write fails", Platform::FileOperation::Write, 1, ENOSPC,
         L"ResponseFileWriter: Exception caught: "},
        {"the flush fails", Platform::FileOperation::Flush, 1, EIO,
         L"ResponseFileWriter: Exception caught: "},
        {"the rename fails", Platform::FileOperation::Rename, 1, EXDEV,
         L"ResponseFileWriter: Exception caught: "},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::TempFolder temp;
        const std::string path = temp.WriteFile("out/answers.txt", "old=1\n");
        const auto bank = boost::make_shared<BasicPropertyBank>();
        bank->setValue(L"a", L"1");
        const auto faults = boost::make_shared<testsupport::FaultyFileSystem>();
        faults->FailCall(row.failing, row.occurrence, row.error);
        testsupport::LogCapture capture;
        {
            // The override lives in a block of its own, so the folder is looked at only after the
            // faulty file system is out of use.
            testsupport::ScopedOverride<boost::shared_ptr<Platform::IFileSystem>> seam(
                Platform::SetFileSystem, faults);
            const auto attributes = boost::make_shared<Attributes>();
            attributes->Declare(L"a", false);
            ResponseFileWriter writer(ToWideString(path));
            EXPECT_FALSE(writer.Write(bank, attributes, nullptr, L"features="));
        }
        const Texts errors = capture.Lines(InstallLog::ErrorLevel);
        // ASSERT rather than EXPECT, because the next line reads the first element.
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(0u, errors[0].find(row.firstError)) << capture.Dump();
        // Snapshot gives each entry as its name, "=" and its content. A single element therefore
        // proves both that the old text is intact and that no scratch file was left beside it.
        EXPECT_EQ(std::vector<std::string>{"answers.txt=old=1\n"}, testsupport::Snapshot(temp.Sub("out")));
        EXPECT_FALSE(capture.Contains(InstallLog::InfoLevel, L"ResponseFileWriter: Completed successfully."));
    }
}

TEST(ResponseFileWriter, WritesBesideAScratchFileAnEarlierRunLeft)
{
    testsupport::TempFolder temp;
    const std::string path = temp.WriteFile("out/answers.txt", "old=1\n");
    // A leftover under the likely scratch name must neither block the write nor be overwritten;
    // the writer has to find another name.
    temp.WriteFile("out/answers.txt-new", "half");
    const auto bank = boost::make_shared<BasicPropertyBank>();
    bank->setValue(L"a", L"1");
    const auto attributes = boost::make_shared<Attributes>();
    attributes->Declare(L"a", false);
    ResponseFileWriter writer(ToWideString(path));
    EXPECT_TRUE(writer.Write(bank, attributes, nullptr, L""));
    // The expected order is that of the joined strings: "-" sorts before "=", so "answers.txt-new"
    // stands ahead of "answers.txt". The empty features text adds nothing after the blank line
    // that closes the property.
    EXPECT_EQ((std::vector<std::string>{"answers.txt-new=half", "answers.txt=a=1\n\n"}),
              testsupport::Snapshot(temp.Sub("out")));
}

/// A run context whose fatal messages the silent provider writes to the log.
boost::shared_ptr<InstallData> MakeSilentRun()
{
    const auto installData = boost::make_shared<InstallData>(
        L"/engine/", L"/media/", boost::make_shared<SilentMessageDialogProvider>());
    installData->SetStringResolver(boost::make_shared<Resolver>());
    return installData;
}

// Builds the options as if `r` had been given with one argument, the path, taking the option's
// definition from the real table.
CommandLineOptions WithResponseFile(const std::wstring& path)
{
    CommandLineOptions options;
    options.SetOption(OptionValue{GetOptionTable()[READ_RESPONSE_FILE], {path}});
    return options;
}

TEST(LoadResponseFileProperties, AnswersTheFilesPropertiesOrNoneWithoutOptionR)
{
    testsupport::TempFolder temp;
    const std::string path = temp.WriteFile("answers.txt", "InstallDir=/opt/suite\n");
    testsupport::LogCapture capture;
    boost::shared_ptr<IPropertyProvider> properties;
    EXPECT_TRUE(LoadResponseFileProperties(WithResponseFile(ToWideString(path)), MakeSilentRun(), properties)
                    .GoesOn());
    ASSERT_TRUE(properties);
    EXPECT_EQ(L"/opt/suite", properties->getValue(L"InstallDir"));
    EXPECT_TRUE(capture.Contains(InstallLog::InfoLevel, L"Using response file: " + ToWideString(path)));
    // The same variable still holds the provider of the file just read, so this also shows that a
    // run without the option replaces it with the shared empty provider.
    EXPECT_TRUE(LoadResponseFileProperties(CommandLineOptions(), MakeSilentRun(), properties).GoesOn());
    // The instance is converted to the interface pointer first so that both sides have the same
    // type; the comparison is of identity, not of content.
    EXPECT_EQ(boost::shared_ptr<IPropertyProvider>(EmptyPropertyProvider::GetInstance()), properties);
}

/// A file the run cannot use ends the run with its code, through the caller: the caller
/// releases what the run holds.
TEST(LoadResponseFileProperties, EndsTheRunForAFileItCannotUse)
{
    testsupport::TempFolder temp;
    temp.WriteFile("engine.ini", "$ui.binary.dir=/evil\n");
    temp.WriteFile("latin1.ini", "InstallDir=/opt/caf\xE9/\n");
    struct Row
    {
        const char* name;
        std::string file;
        int exitCode;
        std::wstring logged;
    };
    // The exit code separates two cases: 2 for a file that sets an engine property, and 3 for one
    // that cannot be found or read as text.
    const Row rows[] = {
        {"missing", temp.Sub("missing.txt"), 3, L"#ResponseFileNotFound#" + temp.WSub("missing.txt")},
        {"a folder", temp.Sub("tmp"), 3, L"#ResponseFileNotFound#" + temp.WSub("tmp")},
        {"an engine property", temp.Sub("engine.ini"), 2,
         L"Property \"$ui.binary.dir\" cannot be set from response file"},
        {"a line that is not UTF-8", temp.Sub("latin1.ini"), 3, L"Line 1 of \"" + temp.WSub("latin1.ini")},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture capture;
        // Starts out as a real provider, so the check for null below proves that the call cleared
        // it and left no earlier answers behind.
        boost::shared_ptr<IPropertyProvider> properties = EmptyPropertyProvider::GetInstance();
        const PhaseResult result =
            LoadResponseFileProperties(WithResponseFile(ToWideString(row.file)), MakeSilentRun(), properties);
        EXPECT_FALSE(result.GoesOn());
        EXPECT_EQ(row.exitCode, result.ExitCode());
        EXPECT_FALSE(properties);
        EXPECT_TRUE(capture.Contains(row.logged)) << capture.Dump();
        // The name is logged even for a missing file, so that line has to be written before the
        // file is tried.
        EXPECT_TRUE(capture.Contains(L"Using response file: ")) << capture.Dump();
    }
}

// The suite name ends in DeathTest because googletest runs such suites before the others. The
// asserted expression contains parentheses, which a regular expression would take as a group, so
// it is escaped.
TEST(ResponseFileWriterDeathTest, RefusesAnEmptyFileName)
{
    EXPECT_VELMORA_ASSERT(ResponseFileWriter(L""), testsupport::EscapeRegex("fileName != wstring(L\"\")"));
}
} // namespace
