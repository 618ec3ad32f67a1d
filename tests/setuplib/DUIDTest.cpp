/*
 * Checks the textual identifiers, which join a core, version, locale, object model and revision
 * into one string, and the functions that order them. Identifiers are parsed from text, built from
 * components, derived from longer ones, copied and moved, and each route must give the same text,
 * components and log lines. The comparison tests then cover identifier keys, dotted revisions and
 * single numbers. A LogCapture is created before the calls it watches, because the exact error
 * lines, or their absence, are part of the expected result.
 */
#include "setuplib/DUID.h"

#include "support/platform/LogCapture.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
// Selects the class that Parse constructs, so that one table can drive all three.
enum class Kind
{
    Ref,
    Resolved,
    Revisioned
};

// One input with everything expected of it. An empty expectedText also means that IsEmpty() must
// be true, so there is no separate flag for it.
struct ParseCase
{
    Kind kind;
    std::wstring text;
    std::wstring expectedText;
    std::wstring core;
    std::wstring version;
    std::wstring locale;
    std::wstring objectModel; // Resolved and Revisioned only
    std::wstring revision;    // Revisioned only
    // Expected error lines in the order they are logged. An empty list means that nothing may be
    // logged at any level.
    std::vector<std::wstring> errors;
};

// A common shape for the three classes, so that the test loop compares the same members whichever
// class did the parsing.
struct Parsed
{
    // Parse fills these by position and they share one type, so a changed order would still
    // compile but mix up the components.
    std::wstring text, core, version, locale, objectModel, revision;
    bool empty;
};

// Builds the identifier of the given kind from the text and copies its components out. Components
// that the class does not have come back as empty strings, which is what the table rows hold in
// those columns.
Parsed Parse(Kind kind, const std::wstring& text)
{
    switch (kind)
    {
    case Kind::Ref: {
        const RefID id(text);
        return {id.w_str(), id.CoreID(), id.Version(), id.Locale(), L"", L"", id.IsEmpty()};
    }
    case Kind::Resolved: {
        const ResolvedID id(text);
        return {id.w_str(), id.CoreID(), id.Version(), id.Locale(), id.ObjectModel(), L"", id.IsEmpty()};
    }
    case Kind::Revisioned: {
        const RevisionedID id(text);
        return {id.w_str(),       id.CoreID(),   id.Version(), id.Locale(),
                id.ObjectModel(), id.Revision(), id.IsEmpty()};
    }
    }
    // The switch returns for each enumerator, so this is reached only by a value outside Kind.
    return {};
}

TEST(DUID, ParsesFromTheRightWithDefaultsAndMessages)
{
    // A RefID is short with fewer than two dashes and a ResolvedID with fewer than three. The
    // parts that are present are then taken from the left as core, version and locale, so
    // fonts-1.0 has version 1.0 and the default locale core.
    const std::wstring shortRef = L"Short du id no longer supported for RefID: ";
    const std::wstring shortRes = L"Short du id no longer supported for ResolvedID: ";
    // In a short RevisionedID the comma counts as one more separator: fonts-1.0-en,5 gets object
    // model 5 and the default revision 0, which gives fonts-1.0-en-5,0. In a full one it marks
    // where the revision starts, so a-b-1.0-core-nu,1-2 keeps the dash in its revision 1-2. A text
    // that is not empty and has no comma is reported with one added at its end.
    const std::wstring shortRev = L"Short du id no longer supported for RevisionedID: ";
    // Full texts are split from the right: my-du-1.0-en gives the locale en, then the version 1.0,
    // and the rest, my-du, may contain dashes itself. Missing or empty components become 4.0,
    // core, nu and 0, and the error names the input. An empty core leaves no default to fall back
    // on, so the whole identifier becomes empty, even for -1.0-core-32. RefID and ResolvedID fold
    // A-Z to lower case, while RevisionedID keeps the case it was given.
    const ParseCase cases[] = {
        {Kind::Ref, L"Fonts-4.0-Core", L"fonts-4.0-core", L"fonts", L"4.0", L"core", L"", L"", {}},
        {Kind::Ref, L"my-du-1.0-en", L"my-du-1.0-en", L"my-du", L"1.0", L"en", L"", L"", {}},
        {Kind::Ref,
         L"fonts-1.0",
         L"fonts-1.0-core",
         L"fonts",
         L"1.0",
         L"core",
         L"",
         L"",
         {shortRef + L"fonts-1.0"}},
        {Kind::Ref, L"fonts", L"fonts-4.0-core", L"fonts", L"4.0", L"core", L"", L"", {shortRef + L"fonts"}},
        {Kind::Ref,
         L"fonts-1.0-",
         L"fonts-1.0-core",
         L"fonts",
         L"1.0",
         L"core",
         L"",
         L"",
         {L"Empty locale in RefID: fonts-1.0-"}},
        {Kind::Ref, L"", L"", L"", L"", L"", L"", L"", {shortRef, L"RefID: empty coreID"}},
        {Kind::Resolved,
         L"fonts-1.0-en",
         L"fonts-1.0-en-nu",
         L"fonts",
         L"1.0",
         L"en",
         L"nu",
         L"",
         {shortRes + L"fonts-1.0-en"}},
        {Kind::Resolved,
         L"fonts--core-32",
         L"fonts-4.0-core-32",
         L"fonts",
         L"4.0",
         L"core",
         L"32",
         L"",
         {L"Empty version in ResolvedID: fonts--core-32"}},
        {Kind::Resolved,
         L"fonts-1.0-core-",
         L"fonts-1.0-core-nu",
         L"fonts",
         L"1.0",
         L"core",
         L"nu",
         L"",
         {L"Empty object model in ResolvedID: fonts-1.0-core-"}},
        {Kind::Resolved, L"-1.0-core-32", L"", L"", L"", L"", L"", L"", {L"ResolvedID: empty coreID"}},
        {Kind::Resolved,
         L"my-du-1.0-core-32",
         L"my-du-1.0-core-32",
         L"my-du",
         L"1.0",
         L"core",
         L"32",
         L"",
         {}},
        {Kind::Resolved,
         L"Fonts-1.0-zh_CN-32",
         L"fonts-1.0-zh_cn-32",
         L"fonts",
         L"1.0",
         L"zh_cn",
         L"32",
         L"",
         {}},
        {Kind::Resolved,
         L"\u00C4-1.0-core-nu",
         L"\u00C4-1.0-core-nu",
         L"\u00C4",
         L"1.0",
         L"core",
         L"nu",
         L"",
         {}},
        {Kind::Revisioned,
         L"Fonts-1.0-core-32,2.0",
         L"Fonts-1.0-core-32,2.0",
         L"Fonts",
         L"1.0",
         L"core",
         L"32",
         L"2.0",
         {}},
        {Kind::Revisioned,
         L"fonts-1.0-core-32",
         L"fonts-1.0-core-32,0",
         L"fonts",
         L"1.0",
         L"core",
         L"32",
         L"0",
         {L"Empty revision in RevisionedID: fonts-1.0-core-32,"}},
        {Kind::Revisioned,
         L"fonts-1.0-en,5",
         L"fonts-1.0-en-5,0",
         L"fonts",
         L"1.0",
         L"en",
         L"5",
         L"0",
         {shortRev + L"fonts-1.0-en,5"}},
        {Kind::Revisioned,
         L"fonts",
         L"fonts-4.0-core-nu,0",
         L"fonts",
         L"4.0",
         L"core",
         L"nu",
         L"0",
         {shortRev + L"fonts,", L"Empty version in RevisionedID: fonts,"}},
        {Kind::Revisioned,
         L"a-b-1.0-core-nu,1-2",
         L"a-b-1.0-core-nu,1-2",
         L"a-b",
         L"1.0",
         L"core",
         L"nu",
         L"1-2",
         {}},
        {Kind::Revisioned, L"", L"", L"", L"", L"", L"", L"", {shortRev, L"RevisionedID: empty coreID"}},
        {Kind::Revisioned,
         L",1",
         L"",
         L"",
         L"",
         L"",
         L"",
         L"",
         {shortRev + L",1", L"RevisionedID: empty coreID"}},
    };
    for (const ParseCase& c : cases)
    {
        // Narrowing each wide character is lossy outside ASCII, but the result is used only in the
        // failure message.
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " text '"
                                        << std::string(c.text.begin(), c.text.end()) << "'");
        // A new capture for each row keeps the errors of one row out of the next.
        testsupport::LogCapture capture;
        const Parsed p = Parse(c.kind, c.text);
        EXPECT_EQ(c.expectedText, p.text);
        EXPECT_EQ(c.expectedText.empty(), p.empty);
        EXPECT_EQ(c.core, p.core);
        EXPECT_EQ(c.version, p.version);
        EXPECT_EQ(c.locale, p.locale);
        EXPECT_EQ(c.objectModel, p.objectModel);
        EXPECT_EQ(c.revision, p.revision);
        EXPECT_EQ(c.errors, capture.Lines(InstallLog::ErrorLevel)) << capture.Dump();
        // The line above looks at errors only. Comparing the total count as well shows that no
        // line was logged at another level.
        EXPECT_EQ(c.errors.size(), capture.Lines().size()) << capture.Dump();
    }
}

// Empty components get the same defaults as in parsing, but the messages name only the class and
// the component, since there is no source text to quote.
TEST(DUID, BuildsFromComponentsWithDefaultsAndMessages)
{
    testsupport::LogCapture capture;
    EXPECT_EQ(L"a-4.0", VersionedID(L"A", L"").w_str());
    EXPECT_EQ(L"a-4.0-core", RefID(L"a", L"", L"").w_str());
    EXPECT_EQ(L"a-1-core-nu", ResolvedID(L"a", L"1", L"", L"").w_str());
    EXPECT_EQ(L"A-4.0-core-nu,0", RevisionedID(L"A", L"", L"", L"", L"").w_str());
    // One message for each empty component, in the order version, locale, object model, revision.
    // ResolvedID has no version message because it was given version 1.
    const std::vector<std::wstring> expected = {L"VersionedID: empty version",
                                                L"RefID: empty version",
                                                L"RefID: empty locale",
                                                L"ResolvedID: empty locale",
                                                L"ResolvedID: empty object model",
                                                L"RevisionedID: empty version",
                                                L"RevisionedID: empty locale",
                                                L"RevisionedID: empty object model",
                                                L"RevisionedID: empty revision"};
    EXPECT_EQ(expected, capture.Lines(InstallLog::ErrorLevel));

    // The next check compares the complete list of errors, so those of the defaults above have to
    // go first.
    capture.Clear();
    // An empty core makes the other components useless: the result is empty although they were
    // given, and the core is the only thing reported.
    EXPECT_TRUE(VersionedID(L"", L"1").IsEmpty());
    EXPECT_TRUE(RefID(L"", L"1", L"en").IsEmpty());
    EXPECT_TRUE(ResolvedID(L"", L"1", L"en", L"32").IsEmpty());
    EXPECT_TRUE(RevisionedID(L"", L"1", L"en", L"32", L"1").IsEmpty());
    const std::vector<std::wstring> empties = {L"VersionedID: empty coreID", L"RefID: empty coreID",
                                               L"ResolvedID: empty coreID", L"RevisionedID: empty coreID"};
    EXPECT_EQ(empties, capture.Lines(InstallLog::ErrorLevel));
}

// An identifier without arguments is a legitimate empty value. It stays silent, unlike one parsed
// from an empty text, which logs two errors.
TEST(DUID, DefaultConstructedIdsAreEmptyWithoutLogging)
{
    testsupport::LogCapture capture;
    const RevisionedID rev;
    const ResolvedID res;
    const RefID ref;
    const VersionedID ver;
    EXPECT_TRUE(rev.IsEmpty() && res.IsEmpty() && ref.IsEmpty() && ver.IsEmpty());
    // The joined string is empty only if each component is, so one comparison covers them all.
    EXPECT_EQ(L"", rev.CoreID() + rev.Version() + rev.Locale() + rev.ObjectModel() + rev.Revision());
    EXPECT_EQ(L"", res.CoreID() + res.Version() + res.Locale() + res.ObjectModel());
    EXPECT_EQ(L"", ref.CoreID() + ref.Version() + ref.Locale() + ver.CoreID() + ver.Version());
    // Deriving a shorter identifier from an empty one must be silent too, as the log check at the
    // end of the test shows.
    EXPECT_TRUE(rev.GetResolvedID().IsEmpty());
    EXPECT_TRUE(rev.GetRefID().IsEmpty());
    EXPECT_TRUE(rev.ToVersionedID().IsEmpty());
    EXPECT_TRUE(res.GetRefID().IsEmpty());
    EXPECT_TRUE(res.ToVersionedID().IsEmpty());
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
}

TEST(DUID, ConvertsBetweenClasses)
{
    testsupport::LogCapture capture;
    // Mixed case in the core and the locale shows which conversions fold: the RevisionedID keeps
    // My-Du and zh_CN, and the shorter identifiers taken from it hold my-du and zh_cn.
    const RevisionedID rev(L"My-Du-1.0-zh_CN-32,1.2.0.15");
    EXPECT_EQ(L"My-Du", rev.CoreID());
    EXPECT_EQ(L"my-du-1.0-zh_cn-32", rev.GetResolvedID().w_str());
    EXPECT_EQ(L"my-du", rev.GetResolvedID().CoreID());
    EXPECT_EQ(L"my-du-1.0-zh_cn", rev.GetRefID().w_str());
    EXPECT_EQ(L"my-du-1.0", rev.ToVersionedID().w_str());
    EXPECT_EQ(L"1.0", rev.ToVersionedID().Version());
    EXPECT_EQ(L"my-du-1.0-zh_cn-32", GetResolvedIDString(rev));
    // Only the locale is replaced. Core, object model and revision stay as they were, with their
    // capitals, because the result is a RevisionedID again.
    EXPECT_EQ(L"My-Du-1.0-core-32,1.2.0.15", MakeCoreRevisionedID(rev).w_str());
    EXPECT_EQ(L"My-Du-1.0-de-32,1.2.0.15", RevisionedIDWithLocale(rev, L"de").w_str());

    const ResolvedID res = rev.GetResolvedID();
    EXPECT_EQ(L"my-du-1.0-core-32", ToCoreResolvedID(res).w_str());
    // The new locale is folded along with the rest, so de_DE ends up as de_de.
    EXPECT_EQ(L"my-du-1.0-de_de-32", ResolvedIDWithLocale(res, L"de_DE").w_str());
    EXPECT_EQ(L"my-du-1.0-zh_cn", res.GetRefID().w_str());
    EXPECT_EQ(L"my-du-1.0", res.ToVersionedID().w_str());

    const RefID ref(L"fonts-4.0-core");
    EXPECT_EQ(L"fonts-4.0-core-64", ResolvedID(ref, L"64").w_str());
    EXPECT_EQ(L"fonts-4.0-core-64,3", RevisionedID(ResolvedID(ref, L"64"), L"3").w_str());
    // The source may be longer than a RefID: its own object model 32 and its revision are dropped,
    // and nu takes their place.
    EXPECT_EQ(L"my-du-1.0-zh_cn-nu", ResolvedID(rev, L"nu").w_str());
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();

    // These pass through the constructor from components, which reports an empty source.
    EXPECT_TRUE(ToCoreResolvedID(ResolvedID()).IsEmpty());
    EXPECT_TRUE(MakeCoreRevisionedID(RevisionedID()).IsEmpty());
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((std::vector<std::wstring>{L"ResolvedID: empty coreID", L"RevisionedID: empty coreID"}),
              capture.Lines(InstallLog::ErrorLevel));
}

// The source is given a new value with a shorter core after the copy. The copy must still find its
// own five-character core my-du and its revision 7, and the source must find the one-character
// core x.
TEST(DUID, CopiesKeepComponentLengths)
{
    RevisionedID a(L"my-du-1.0-en-32,7");
    const RevisionedID b = a;
    a = RevisionedID(L"x-2-core-nu,1");
    EXPECT_EQ(L"my-du", b.CoreID());
    EXPECT_EQ(L"7", b.Revision());
    EXPECT_EQ(L"x", a.CoreID());
    EXPECT_EQ(L"1", a.Revision());
}

// Reading a moved-from identifier is deliberate here. It has to behave as the empty identifier,
// with no component left over from its old text, and it must accept a new value.
TEST(DUID, MovesLeaveTheEmptyIdentifier)
{
    RevisionedID a(L"my-du-1.0-en-32,7");
    const RevisionedID b = std::move(a);
    EXPECT_EQ(L"my-du", b.CoreID());
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(L"", a.Revision());
    a = RevisionedID(L"x-2-core-nu,1");
    RefID ref(L"fonts-4.0-core");
    RefID other;
    // This goes through move assignment, while the RevisionedID above went through move
    // construction. Both must empty their source.
    other = std::move(ref);
    EXPECT_EQ(L"fonts", other.CoreID());
    EXPECT_TRUE(ref.IsEmpty());
    EXPECT_EQ(L"", ref.Locale());
    EXPECT_EQ(L"1", a.Revision());
}

// The shorter identifiers derived from a longer one are exactly the ones built from its
// components: same text, same components, nothing logged.
TEST(DUID, DerivedIdsAreTheOnesBuiltFromTheirComponents)
{
    testsupport::LogCapture capture;
    // The samples cover a locale in mixed case, a core with dashes and capitals, a one-letter core
    // and a text much longer than the others.
    const std::wstring texts[] = {L"my-du-1.0-zh_CN-32,1.2.0.15", L"A-B-C-2.5-Core-NU,3", L"x-1-de-64,1",
                                  L"a-very-long-core-identifier-name-12.0.1-core-nu,1.0.0.1"};
    for (const std::wstring& text : texts)
    {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        const RevisionedID revision(text);
        const ResolvedID resolved = revision.GetResolvedID();
        // The components of a RevisionedID still have their capitals, so this constructor has to
        // fold them, and the derived identifier must arrive at the same lower-case text.
        const ResolvedID resolvedBuilt(revision.CoreID(), revision.Version(), revision.Locale(),
                                       revision.ObjectModel());
        EXPECT_EQ(resolvedBuilt.Text(), resolved.Text());
        EXPECT_EQ(resolvedBuilt.CoreID(), resolved.CoreID());
        EXPECT_EQ(resolvedBuilt.Locale(), resolved.Locale());
        EXPECT_EQ(resolvedBuilt.ObjectModel(), resolved.ObjectModel());
        const RefID ref = revision.GetRefID();
        const RefID refBuilt(revision.CoreID(), revision.Version(), revision.Locale());
        EXPECT_EQ(refBuilt.Text(), ref.Text());
        EXPECT_EQ(refBuilt.CoreID(), ref.CoreID());
        EXPECT_EQ(refBuilt.Version(), ref.Version());
        EXPECT_EQ(refBuilt.Locale(), ref.Locale());
        // A RefID can be reached directly or by way of the ResolvedID, and both ways must end in
        // the same text.
        EXPECT_EQ(refBuilt.Text(), resolved.GetRefID().Text());
        EXPECT_EQ(refBuilt.Locale(), resolved.GetRefID().Locale());
        EXPECT_EQ(VersionedID(revision.CoreID(), revision.Version()).Text(), revision.ToVersionedID().Text());
        EXPECT_EQ(revision.Version(), revision.ToVersionedID().Version());
        EXPECT_EQ(resolved.ToVersionedID().Text(), revision.ToVersionedID().Text());
        // Here a shorter identifier is extended by a suffix. The source is already folded, so both
        // results are in lower case.
        const RevisionedID fromResolved(resolved, L"7.0");
        const RevisionedID revisionBuilt(resolved.CoreID(), resolved.Version(), resolved.Locale(),
                                         resolved.ObjectModel(), L"7.0");
        EXPECT_EQ(revisionBuilt.Text(), fromResolved.Text());
        EXPECT_EQ(revisionBuilt.ObjectModel(), fromResolved.ObjectModel());
        EXPECT_EQ(revisionBuilt.Revision(), fromResolved.Revision());
        EXPECT_EQ(revisionBuilt.GetResolvedID().Text(), fromResolved.GetResolvedID().Text());
        // 64 has nothing to fold, while NU must become nu whether it is appended to a RefID or
        // passed as a component.
        for (const std::wstring objectModel : {L"64", L"NU"})
        {
            const ResolvedID fromRef(ref, objectModel);
            const ResolvedID built(ref.CoreID(), ref.Version(), ref.Locale(), objectModel);
            EXPECT_EQ(built.Text(), fromRef.Text());
            EXPECT_EQ(built.Locale(), fromRef.Locale());
            EXPECT_EQ(built.ObjectModel(), fromRef.ObjectModel());
        }
    }
    // This has to come before the calls below, which log errors on purpose.
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
    // An empty source or suffix is reported as building from components reports it.
    EXPECT_TRUE(ResolvedID(RefID(), L"64").IsEmpty());
    // An empty suffix falls back to the default nu with an error, whereas the empty source above
    // makes the whole result empty.
    EXPECT_EQ(L"fonts-4.0-core-nu", ResolvedID(RefID(L"fonts-4.0-core"), L"").Text());
    EXPECT_TRUE(RevisionedID(ResolvedID(), L"1").IsEmpty());
    EXPECT_EQ(L"fonts-4.0-core-nu,0", RevisionedID(ResolvedID(L"fonts-4.0-core-nu"), L"").Text());
    EXPECT_EQ((std::vector<std::wstring>{L"ResolvedID: empty coreID", L"ResolvedID: empty object model",
                                         L"RevisionedID: empty coreID", L"RevisionedID: empty revision"}),
              capture.Lines(InstallLog::ErrorLevel));
}

// The two relations differ on purpose: identifiers that differ only in case are unequal, yet
// neither sorts before the other, so ordered containers treat them as one key.
TEST(DUID, EqualityIsExactButTheOrderFoldsCase)
{
    const RevisionedID upper(L"Fonts-1.0-core-nu,1");
    const RevisionedID lower(L"fonts-1.0-core-nu,1");
    EXPECT_NE(upper, lower);
    EXPECT_FALSE(upper < lower);
    EXPECT_FALSE(lower < upper);

    std::map<RevisionedID, int> byId;
    byId[upper] = 1;
    // The map finds the entry of upper and overwrites its value. The key stays as it was first
    // inserted, which is why the checks below see Fonts together with 2.
    byId[lower] = 2;
    ASSERT_EQ(1u, byId.size());
    EXPECT_EQ(L"Fonts-1.0-core-nu,1", byId.begin()->first.w_str());
    EXPECT_EQ(2, byId.begin()->second);

    // These classes fold when they are constructed, so exact equality already ignores the case of
    // A-Z.
    EXPECT_EQ(RefID(L"Fonts-4.0-Core"), RefID(L"fonts-4.0-core"));
    EXPECT_EQ(upper.GetResolvedID(), lower.GetResolvedID());
}

// Length decides first, and only texts of equal length are compared character by character, with
// A-Z folded to lower case.
TEST(CompareIdStrings, ShorterFirstThenFoldedCharacters)
{
    struct Case
    {
        std::wstring left, right;
        int expected;
    };
    // b-1.0-core has 10 characters and aa-1.0-core has 11, so the first is smaller although b
    // comes after a. In the same way x-1.10-core-nu follows x-1.9-core-nu because it is longer,
    // not because 10 is more than 9.
    const Case cases[] = {
        {L"b-1.0-core", L"aa-1.0-core", -1},
        {L"aa-1.0-core", L"b-1.0-core", 1},
        {L"A-1.0-core", L"a-1.0-core", 0},
        {L"x-1.10-core-nu", L"x-1.9-core-nu", 1},
        {L"a", L"b", -1},
        {L"Z", L"a", 1},            // 'z' after folding
        {L"_", L"a", -1},           // '_' (95) sorts before the folded letters
        {L"_", L"A", -1},           // ... even against capitals, which fold past it
        {L"\u00C4", L"\u00E4", -1}, // only A-Z fold
        {L"\U0001F600", L"a", 1},   // compared as unsigned numbers
        {L"", L"", 0},
        {L"", L"a", -1},
        // Differences beyond a long equal stretch.
        {L"Setup.Component.Shared-4.0-core-nu", L"setup.component.shared-4.0-core-NU", 0},
        {L"setup.component.shared-4.0-core-32", L"setup.component.shared-4.0-core-64", -1},
        {L"setup.component.shared-4.0-Core-nu,1.2.3.4", L"setup.component.shared-4.0-core-nu,1.2.3.5", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.left.begin(), c.left.end()) + " vs " +
                     std::string(c.right.begin(), c.right.end()));
        EXPECT_EQ(c.expected, CompareIdStrings(c.left, c.right));
        // Swapping the sides must negate the result exactly, so the function has to return -1, 0
        // or 1 and not just a number with the right sign.
        EXPECT_EQ(-c.expected, CompareIdStrings(c.right, c.left));
    }
}

// The order must be a strict weak order, or every map keyed by identifiers misbehaves.
TEST(CompareIdStrings, IsAConsistentTotalOrderOverGeneratedIds)
{
    // The fixed seed gives the same identifiers on each run, so a failure can be repeated.
    std::mt19937 random(20240611);
    // The characters @ and [ stand directly outside A-Z, and ` and { directly outside a-z, so
    // folding that reaches one character too far shows up.
    const std::wstring alphabet = L"aAbB-_.,zZ09@[`{";
    // Short texts, and long ones sharing a prefix in mixed case, so that differences
    // fall both in the first characters and beyond long equal stretches.
    const std::wstring prefix = L"setup.component.shared-4.0-zh_cn-";
    std::vector<std::wstring> ids;
    // Even rounds give texts of zero to three characters, where empty and equal ones can occur.
    // Odd rounds put the shared prefix in front.
    for (int i = 0; i < 200; ++i)
    {
        std::wstring id;
        if (i % 2)
        {
            // About one letter in four becomes a capital. The random number is drawn before the
            // range test, so each character uses one draw; swapping the conditions would change
            // all the identifiers that follow.
            for (const wchar_t ch : prefix)
                id += (random() % 4 == 0 && ch >= L'a' && ch <= L'z') ? static_cast<wchar_t>(ch - 32) : ch;
        }
        const int length = static_cast<int>(random() % 4);
        for (int k = 0; k < length; ++k)
            id += alphabet[random() % alphabet.size()];
        ids.push_back(id);
    }
    for (const std::wstring& a : ids)
    {
        EXPECT_EQ(0, CompareIdStrings(a, a));
        for (const std::wstring& b : ids)
        {
            const int ab = CompareIdStrings(a, b);
            // The checks inside the loops are fatal, since a broken order would otherwise report
            // up to 200 x 200 x 200 failures.
            ASSERT_EQ(-ab, CompareIdStrings(b, a));
            // Equal keys are exactly the texts equal after folding A-Z.
            std::wstring fa = a, fb = b;
            // Folds both copies independently of the function under test, to have something to
            // compare its notion of equality with.
            for (auto* t : {&fa, &fb})
            {
                for (wchar_t& ch : *t)
                {
                    if (ch >= L'A' && ch <= L'Z')
                        ch = static_cast<wchar_t>(ch + 32);
                }
            }
            ASSERT_EQ(fa == fb, ab == 0);
            for (const std::wstring& c : ids)
            {
                // Transitivity: if a sorts before b and b before c, then a sorts before c.
                if (ab < 0 && CompareIdStrings(b, c) < 0)
                {
                    ASSERT_LT(CompareIdStrings(a, c), 0);
                }
                // Equal texts must be interchangeable, so they compare alike with any third text.
                // Without this, a lookup in a map could depend on the order of insertion.
                if (ab == 0)
                {
                    ASSERT_EQ(CompareIdStrings(a, c), CompareIdStrings(b, c));
                }
            }
        }
    }
}

TEST(DUIDLess, OrdersIdsAndSharedPointersLikeTheKeyOrder)
{
    const DUIDLess less;
    // Identifiers of different classes can be compared with each other. The shorter text is less
    // here too: 8 characters against 12.
    EXPECT_TRUE(less(RefID(L"b-1-core"), ResolvedID(L"aa-1-core-nu")));
    std::set<boost::shared_ptr<RevisionedID>, DUIDLess> ids;
    ids.insert(boost::make_shared<RevisionedID>(L"Bb-1-core-nu,1"));
    // Differs from the entry before it only in case, so the set does not take it. Three of the
    // four inserted pointers remain.
    ids.insert(boost::make_shared<RevisionedID>(L"bb-1-core-nu,1"));
    ids.insert(boost::make_shared<RevisionedID>(L"a-1-core-nu,1"));
    ids.insert(boost::shared_ptr<RevisionedID>());
    ASSERT_EQ(3u, ids.size());
    auto it = ids.begin();
    // The null pointer is a valid element and sorts before all identifiers. It is tested without
    // being dereferenced.
    EXPECT_FALSE(*it);
    EXPECT_EQ(L"a-1-core-nu,1", (*++it)->w_str());
    // The pointer inserted first is the one that was kept, so its capital B is still there.
    EXPECT_EQ(L"Bb-1-core-nu,1", (*++it)->w_str());
}

TEST(CompareRevisions, ComparesDottedFieldsAsNumbers)
{
    struct Case
    {
        std::wstring left, right;
        int expected;
        std::vector<std::wstring> errors;
    };
    // An empty field is a silent zero, so 1..2 equals 1.0.2. A field that is no whole 32-bit
    // number is also zero, but is logged: 2.x equals 2.0 with one error. Leading blanks and a sign
    // are accepted, as in 1. 2 against 1.+2.
    const Case cases[] = {
        {L"1.0", L"1", 0, {}},
        {L"1.9", L"1.10", -1, {}},
        {L"1.2", L"1.10", -1, {}},
        {L"2", L"1.99.99", 1, {}},
        {L"1.0.0.1", L"1", 1, {}},
        {L"", L"", 0, {}},
        {L"", L"0.0", 0, {}},
        {L"1..2", L"1.0.2", 0, {}},
        {L"-1", L"0", -1, {}},
        {L"2.x", L"2.0", 0, {L"DUID::intFromString() : No digits were found in number: x"}},
        {L"2.0a", L"2.0", 0, {L"DUID::intFromString() : invalid characters in number: 0a"}},
        {L"1.4294967296", L"1.0", 0, {L"DUID::intFromString() : over/underflow in number: 4294967296"}},
        {L"999999999", L"1000000000", -1, {}},
        {L"2147483647", L"2147483646.9", 1, {}},
        {L"1. 2", L"1.+2", 0, {}},
        {L"1.2.", L"1.2", 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.left.begin(), c.left.end()) + " vs " +
                     std::string(c.right.begin(), c.right.end()));
        testsupport::LogCapture capture;
        EXPECT_EQ(c.expected, CompareRevisions(c.left, c.right));
        // Checked right after the first comparison, because the calls below read the same fields
        // again and can add their own errors.
        EXPECT_EQ(c.errors, capture.Lines(InstallLog::ErrorLevel));
        EXPECT_EQ(c.expected, CompareVersions(c.left, c.right));
        EXPECT_EQ(-c.expected, CompareRevisions(c.right, c.left));
    }
}

// Accepts leading white space, a sign and leading zeros, but nothing after the digits. Whatever is
// rejected gives 0, so the log line is what tells a failure from a real zero.
TEST(DUIDIntFromString, ReadsWhole32BitNumbersAndLogsEverythingElse)
{
    const std::wstring prefix = L"DUID::intFromString() : ";
    struct Case
    {
        std::wstring text;
        std::int32_t expected;
        std::wstring error; // empty: none
    };
    // The smallest value is written as -2147483647 - 1 because the minus sign is not part of a
    // literal, and 2147483648 alone does not fit a 32-bit int.
    const Case cases[] = {
        {L"12", 12, L""},
        {L" 12", 12, L""},
        {L"\t+7", 7, L""},
        {L"-2147483648", -2147483647 - 1, L""},
        {L"2147483647", 2147483647, L""},
        {L"000000000000000000042", 42, L""},
        {L"2147483648", 0, L"over/underflow in number: "},
        {L"-2147483649", 0, L"over/underflow in number: "},
        {L"4294967297", 0, L"over/underflow in number: "}, // would wrap to 1 if truncated
        {L"99999999999999999999999999", 0, L"over/underflow in number: "},
        {L"12a", 0, L"invalid characters in number: "},
        {L"12 ", 0, L"invalid characters in number: "},
        {L"0x10", 0, L"invalid characters in number: "},
        {L"", 0, L"No digits were found in number: "},
        {L"-", 0, L"No digits were found in number: "},
        {L"abc", 0, L"No digits were found in number: "},
        {L"\u0661", 0, L"No digits were found in number: "}, // Arabic-Indic one is no ASCII digit
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "text of " << c.text.size() << " chars, expected " << c.expected);
        testsupport::LogCapture capture;
        EXPECT_EQ(c.expected, DUID::intFromString(c.text));
        const std::vector<std::wstring> expected = c.error.empty()
                                                       ? std::vector<std::wstring>{}
                                                       : std::vector<std::wstring>{prefix + c.error + c.text};
        // Looks at all levels, so an accepted number must not log anything.
        EXPECT_EQ(expected, capture.Lines());
    }
}

// The whole text must be one number here: 1.5 is not split at the dot but counts as zero, and so
// does x, which is why -5 sorts before x.
TEST(CompareNumericStrings, ComparesWholeNumbersWithNonNumbersAsZero)
{
    struct Case
    {
        std::wstring left, right;
        int expected;
    };
    const Case cases[] = {
        {L"2", L"10", -1},
        {L"10", L"2", 1},
        {L"007", L"7", 0},
        {L"x", L"0", 0},
        {L"x", L"1", -1},
        {L"-5", L"x", -1},
        {L"1.5", L"0", 0},
        {L"", L"0", 0},
        {L"2147483648", L"0", 0}, // does not fit 32 bits: no number
        {L"-2147483648", L"2147483647", -1},
    };
    // One capture serves all the rows, since this comparison treats a non-number as zero without
    // logging it.
    testsupport::LogCapture capture;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.left.begin(), c.left.end()) + " vs " +
                     std::string(c.right.begin(), c.right.end()));
        EXPECT_EQ(c.expected, CompareNumericStrings(c.left, c.right));
    }
    EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
}
} // namespace
