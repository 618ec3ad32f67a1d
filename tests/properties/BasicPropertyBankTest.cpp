/*
 * Exercises the property store that finds a record by its folded id while keeping the spelling it
 * was given. Both write paths, setValue and setProperty, are followed by reads through getValue,
 * getProperty and getPropertyIds, since these must agree on one record. Log lines are part of the
 * tested behaviour and are captured with their level. Copies get much attention, because a copied
 * bank must not depend on the storage of the one it came from.
 */
#include "properties/BasicPropertyBank.h"

#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "setuplib/StringConversion.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace
{
typedef std::vector<std::wstring> Ids;

boost::shared_ptr<Property> MakeProperty(const std::wstring& id, const std::wstring& value)
{
    return boost::shared_ptr<Property>(new Property(id, value));
}

TEST(BasicPropertyBank, FoldsIdsThroughUtf8AndKeepsTheFirstSpelling)
{
    BasicPropertyBank bank;
    bank.setValue(L"InstallDir", L"a");
    EXPECT_EQ(L"a", bank.getValue(L"INSTALLDIR"));
    EXPECT_EQ(Ids{L"installdir"}, *bank.getPropertyIds());
    ASSERT_TRUE(bank.getProperty(L"installdir"));
    EXPECT_EQ(L"InstallDir", bank.getProperty(L"installdir")->GetId());

    // Writing under another spelling changes the value of the existing record; it neither adds a
    // second id nor renames the first.
    bank.setValue(L"INSTALLDIR", L"b");
    EXPECT_EQ(Ids{L"installdir"}, *bank.getPropertyIds());
    EXPECT_EQ(L"InstallDir", bank.getProperty(L"InstallDir")->GetId());
    EXPECT_EQ(L"b", bank.getProperty(L"InstallDir")->GetValue());

    // Unlike the ASCII rule elsewhere, non-ASCII capitals fold here too.
    bank.setValue(L"\u00C4nderung", L"c");
    EXPECT_EQ(L"c", bank.getValue(L"\u00E4NDERUNG"));
    EXPECT_EQ((Ids{L"installdir", L"\u00E4nderung"}), *bank.getPropertyIds());
}

TEST(BasicPropertyBank, SetPropertyStoresACopyUnderTheNewSpelling)
{
    BasicPropertyBank bank;
    bank.setValue(L"InstallDir", L"a");
    const boost::shared_ptr<Property> given = MakeProperty(L"INSTALLDIR", L"b");
    bank.setProperty(given);
    // Alters the caller's object after the call, which would reach the bank if it kept the pointer
    // instead of a copy. The same is tried below with the object that a read handed out.
    given->SetValue(L"changed by caller");

    const boost::shared_ptr<Property> stored = bank.getProperty(L"installdir");
    ASSERT_TRUE(stored);
    EXPECT_EQ(L"INSTALLDIR", stored->GetId());
    EXPECT_EQ(L"b", stored->GetValue());

    stored->SetValue(L"changed by reader");
    EXPECT_EQ(L"b", bank.getValue(L"InstallDir"));
}

TEST(BasicPropertyBank, AbsentIdsAnswerNullOrEmptyWithoutLogging)
{
    testsupport::LogCapture capture;
    BasicPropertyBank bank;
    EXPECT_FALSE(bank.getProperty(L"Missing"));
    EXPECT_EQ(L"", bank.getValue(L"core-4.0-core$Missing"));
    EXPECT_TRUE(bank.getPropertyIds()->empty());
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
}

TEST(BasicPropertyBank, ListsPlainIdsBeforeScopedAndSpecialOnes)
{
    BasicPropertyBank bank;
    bank.setValue(L"zeta", L"1");
    bank.setValue(L"core-4.0-core$Dir", L"2");
    bank.setValue(L"$debug", L"3");
    bank.setValue(L"Alpha", L"4");
    bank.setValue(L"_$Lang", L"5");
    bank.setValue(L"Broken$", L"6"); // invalid ids live with the plain ones
    // Two sorted groups follow each other. A sort by text alone would put $debug first, as the
    // dollar sign comes before the letters.
    EXPECT_EQ((Ids{L"alpha", L"broken$", L"zeta", L"$debug", L"_$lang", L"core-4.0-core$dir"}),
              *bank.getPropertyIds());
    EXPECT_EQ(L"6", bank.getValue(L"BROKEN$"));
}

// The bank compares keys itself, several characters at a time: keys that share prefixes
// of every length, or are prefixes of one another, still list in the order of their text
// and are each found.
TEST(BasicPropertyBank, ListsKeysInTheOrderOfTheirTextWhateverPrefixTheyShare)
{
    // The loop below steps by 5 through these 14 keys: 0, 5, 10, 1, 6, 11 and so on. It reaches
    // every key once because 5 and 14 share no factor. With a fifteenth key the index would take
    // no values but 0, 5 and 10.
    const Ids keys = {L"abc",        L"abcd",      L"abce",     L"abcdabcd",         L"abcdabce",
                      L"abcdabcda",  L"abcdabcdb", L"abcdabcc", L"abcdabcdabcdabcd", L"abcdabcdabcdabce",
                      L"abcd\u00E4", L"abcdz",     L"b",        L"abcdabcdabc"};
    BasicPropertyBank bank;
    // Neither in order nor in reverse: every insertion walks the tree.
    for (std::size_t i = 0; i < keys.size(); ++i)
        bank.setValue(keys[(i * 5) % keys.size()], keys[(i * 5) % keys.size()]);
    // The keys are written folded, so they can be compared with the listed ids as they are.
    Ids sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, *bank.getPropertyIds());
    for (const std::wstring& key : keys)
        EXPECT_EQ(key, bank.getValue(key));
}

TEST(BasicPropertyBank, SpecialIdsAreStoredAfterALogLine)
{
    testsupport::LogCapture capture;
    BasicPropertyBank bank;
    // The log line names the bank by its address, so the expected text can be built only once the
    // bank exists.
    const std::wstring prefix =
        L"PBank(" + ToWideString(FormatBankPointer(&bank)) + L")::setValue(): special property ";

    bank.setProperty(MakeProperty(L"$debug", L"true"));
    // setProperty warns, while setValue below logs the same text at Info level. The text names
    // setValue() in both cases and gives the id as the caller spelled it.
    EXPECT_EQ(Ids{prefix + L"$debug found"}, capture.Lines(InstallLog::WarnLevel));
    EXPECT_EQ(L"true", bank.getValue(L"$debug"));

    capture.Clear();
    bank.setValue(L"$Debug", L"false");
    EXPECT_EQ(Ids{prefix + L"$Debug found"}, capture.Lines(InstallLog::InfoLevel));
    EXPECT_TRUE(capture.Lines(InstallLog::WarnLevel).empty());
    EXPECT_EQ(L"false", bank.getValue(L"$debug"));
}

TEST(BasicPropertyBank, IdsQualifiedWithAResolvedIdAreStoredAfterAnError)
{
    struct Row
    {
        const wchar_t* id;
        bool logged;
    };
    // A qualifier ending in -32, -64 or -NU before the dollar sign is logged. The fourth row shows
    // that a leading dollar sign does not end the qualifier. The last two rows carry the suffix
    // but are not qualified ids: one has nothing after its dollar sign, the other has no dollar
    // sign.
    const Row rows[] = {
        {L"core-4.0-core-32$Dir", true},
        {L"core-4.0-core-64$Dir", true},
        {L"core-4.0-core-NU$Dir", true},
        {L"$x-64$y", true},
        {L"core-4.0-core$Dir", false},
        {L"a-32$", false} /* invalid */,
        {L"Dir-32", false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "id '" << row.id << "'");
        for (bool bySetValue : {true, false})
        {
            testsupport::LogCapture capture;
            BasicPropertyBank bank;
            if (bySetValue)
                bank.setValue(row.id, L"x");
            else
                bank.setProperty(MakeProperty(row.id, L"x"));
            const Ids errors = capture.Lines(InstallLog::ErrorLevel);
            if (row.logged)
                EXPECT_EQ(Ids{L"Qualified id detected with resolved id qualifier (should be ref id).  Id: " +
                              std::wstring(row.id)},
                          errors);
            else
                EXPECT_TRUE(errors.empty()) << capture.Dump();
            // The error does not reject the id; the value is stored either way.
            EXPECT_EQ(L"x", bank.getValue(row.id));
        }
    }
}

// Records live in the bank's nodes and the nodes in a pool of each map's own: a record
// replaced by setProperty leaves the Trace line of the spelling it had, and a copied bank
// keeps its records, in the same order, after the original is cleared, refilled and gone.
TEST(BasicPropertyBank, ReplacedRecordsAndCopiedBanksKeepTheirOwnRecords)
{
    // Held by pointer so that it can be destroyed before the copy is read.
    auto original = std::make_unique<BasicPropertyBank>();
    for (int n = 0; n < 500; ++n)
        original->setValue(L"Id" + std::to_wstring(n), L"v" + std::to_wstring(n));
    original->setValue(L"dux$Port", L"80");
    const boost::shared_ptr<Property> given = MakeProperty(L"ID7", L"seven");
    {
        testsupport::LogCapture capture;
        original->setProperty(given);
        // The old spelling Id7 is expected, not the new ID7. Comparing the whole list also shows
        // that a single record went.
        EXPECT_EQ((Ids{L"Destroy property: Id7"}), capture.Lines(InstallLog::TraceLevel));
    }

    BasicPropertyBank copy(*original);
    const Ids listed = *original->getPropertyIds();
    original->Clear();
    // Writes more records than the 501 there were, which would disturb the copy if it still shared
    // nodes with the original.
    for (int n = 0; n < 600; ++n)
        original->setValue(L"Other" + std::to_wstring(n), L"x");
    original.reset();

    BasicPropertyBank& readable = copy;
    EXPECT_EQ(listed, *readable.getPropertyIds());
    // 500 numbered ids and dux$Port; replacing Id7 added none.
    EXPECT_EQ(501u, listed.size());
    EXPECT_EQ(L"dux$port", listed.back());
    EXPECT_EQ(L"v499", readable.getValue(L"id499"));
    EXPECT_EQ(L"seven", readable.getValue(L"id7"));
    EXPECT_EQ(L"ID7", readable.getProperty(L"id7")->GetId());
    EXPECT_EQ(L"80", readable.getValue(L"DUX$PORT"));
}

// A record holds its key before its id and value in one string: the key must stay whole,
// and the record findable, while the id takes another spelling and the value grows past
// the string's capacity, for keys short and long, ASCII or not, and in a copied bank.
TEST(BasicPropertyBank, RecordsKeepTheirKeysWhileTheirIdsAndValuesChange)
{
    struct Row
    {
        std::wstring stored;
        std::wstring respelled;
        std::wstring key;
    };
    const std::wstring upper64(64, L'D');
    const std::wstring upper300(300, L'Q');
    // Lengths matter here: the keys run from 1 character through 64 and 65 up to 301. In each row
    // stored and respelled fold to key, as Id and iD followed by 62 capitals both give id and 62
    // small letters.
    const Row rows[] = {
        {L"a", L"A", L"a"},
        {L"Id" + upper64.substr(2), L"iD" + upper64.substr(2), L"id" + std::wstring(62, L'd')},
        {L"x" + upper64, L"X" + upper64, L"x" + std::wstring(64, L'd')},
        {L"Q" + upper300, L"q" + upper300, std::wstring(301, L'q')},
        {L"\u00C4" + upper64, L"\u00E4" + upper64, L"\u00E4" + std::wstring(64, L'd')},
        {L"core-4.0-core$Dir", L"CORE-4.0-CORE$DIR", L"core-4.0-core$dir"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "key of " << row.key.size() << " characters");
        auto bank = std::make_unique<BasicPropertyBank>();
        bank->setValue(L"m", L"neighbour");
        bank->setValue(row.stored, L"v");
        const std::wstring longValue(500, L'v');
        const boost::shared_ptr<Property> given = MakeProperty(row.respelled, longValue);
        testsupport::LogCapture capture;
        bank->setProperty(given);
        EXPECT_EQ(Ids{L"Destroy property: " + row.stored}, capture.Lines(InstallLog::TraceLevel));
        bank->setValue(L"zz", L"after");
        bank->setValue(L"0", L"before");

        BasicPropertyBank copy(*bank);
        bank->setValue(row.stored, L"short");
        bank->Clear();
        bank.reset();
        // The copy was taken before the original got its short value, so it must still hold the
        // 500 characters.
        for (const std::wstring& id : {row.stored, row.respelled, row.key})
        {
            ASSERT_TRUE(copy.getProperty(id));
            EXPECT_EQ(row.respelled, copy.getProperty(id)->GetId());
            EXPECT_EQ(longValue, copy.getValue(id));
        }
        copy.setValue(row.stored, L"s");
        EXPECT_EQ(L"s", copy.getValue(row.key));
        EXPECT_EQ(row.respelled, copy.getProperty(row.key)->GetId());
        // Plain ids in key order, then the scoped one.
        Ids listed{L"0", L"m", L"zz", row.key};
        // For a plain key such as a the sort gives 0, a, m, zz. A scoped key must stay at the end,
        // where a text sort would move core-4.0-core$dir in front of m.
        if (row.key.find(L'$') == std::wstring::npos)
            std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, *copy.getPropertyIds());
    }
}

TEST(BasicPropertyBank, ClearRemovesEverything)
{
    BasicPropertyBank bank;
    // One plain and one scoped id, as the two kinds are listed apart and both must go.
    bank.setValue(L"a", L"1");
    bank.setValue(L"_$b", L"2");
    bank.Clear();
    EXPECT_TRUE(bank.getPropertyIds()->empty());
    EXPECT_EQ(L"", bank.getValue(L"a"));
}

// The second argument is a regular expression, hence the escaped dots and brackets. The suite name
// ends in DeathTest, which makes GoogleTest run it before ordinary suites.
TEST(BasicPropertyBankDeathTest, RefusesEmptyIdsAndNullProperties)
{
    BasicPropertyBank bank;
    EXPECT_VELMORA_ASSERT(bank.getProperty(L""), "!id\\.empty\\(\\)\\)");
    EXPECT_VELMORA_ASSERT(bank.getValue(L""), "!id\\.empty\\(\\)\\)");
    EXPECT_VELMORA_ASSERT(bank.setValue(L"", L"v"), "!id\\.empty\\(\\)\\)");
    EXPECT_VELMORA_ASSERT(bank.setProperty(boost::shared_ptr<Property>()), "prop\\)");
}
} // namespace
