/*
 * Checks the view that limits a dialog to the properties its declaration lists. A fixture holds a
 * fake product context as the target and a fake resolver; each test builds a view over them from a
 * read list and a write list, then reads or writes through it. An id is first matched against the
 * lists with ASCII case folding, then resolved as the caller spelled it, and the target is asked
 * under the result. Results are checked in three places: the returned values, the writes the
 * context recorded and the Error lines in the log.
 */
#include "ui/DialogPropertyBankView.h"

#include "InstallModelImpl/WritePropertyData.h"
#include "platform/InstallLog.h"
#include "properties/Property.h"
#include "support/platform/LogCapture.h"
#include "support/properties/PropertyFixtures.h"
#include "support/sequencing/FakeProductContext.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace
{
typedef std::vector<std::pair<std::wstring, std::wstring>> Outputs;

// The start of the Error line for a refused write; the id follows exactly as the caller gave it.
const std::wstring Refusal = L"DialogPropertyBankView: disallowing write to property.  Id: ";

// Builds a read list whose ids carry empty strings, since these tests depend on the ids alone. An
// empty list is not the same as a null one, which leaves every id readable.
InstallModel::ReadPropertyMapPtr ReadList(std::initializer_list<const wchar_t*> ids)
{
    const auto list = boost::make_shared<InstallModel::ReadPropertyMap>();
    for (const wchar_t* id : ids)
        (*list)[id] = boost::make_shared<const std::wstring>();
    return list;
}

// Builds a write list in the same way; the ids keep the case given here, and the view does the
// folding.
InstallModel::WritePropertyMapPtr WriteList(std::initializer_list<const wchar_t*> ids)
{
    const auto list = boost::make_shared<InstallModel::WritePropertyMap>();
    for (const wchar_t* id : ids)
        (*list)[id] = boost::make_shared<InstallModel::WritePropertyData>(
            boost::make_shared<const std::wstring>(), false);
    return list;
}

// The run's properties under their qualified ids, and a resolver that places the
// product's names (as a caller may spell them) at product scope.
struct ViewFixture
{
    ViewFixture()
    {
        // "Orphan" has a value here but no entry in the resolver, which gives the tests an id that
        // cannot be resolved.
        context->Set(L"_$InstallDir", L"/opt/app")
            .Set(L"_$UserName", L"ann")
            .Set(L"_$OnlyWrite", L"w")
            .Set(L"_$Kind", L"full")
            .Set(L"dua$Mode", L"fast")
            .Set(L"$isSilent", L"false")
            .Set(L"Orphan", L"loose");
        // The resolver is asked with the caller's spelling, so "INSTALLDIR" needs its own entry.
        // The Kelvin-sign spelling and "Unlisted" lead to properties that have values, so an empty
        // read of either can only come from the view's own lists.
        resolver->Declare(L"$$product", L"InstallDir", L"_$InstallDir")
            .Declare(L"$$product", L"INSTALLDIR", L"_$InstallDir")
            .Declare(L"$$product", L"UserName", L"_$UserName")
            .Declare(L"$$product", L"OnlyWrite", L"_$OnlyWrite")
            .Declare(L"$$product", L"Kind", L"_$Kind")
            .Declare(L"$$product", L"\u212Aind", L"_$Kind")
            .Declare(L"$$product", L"Unlisted", L"_$UserName");
    }

    // The view shares the fixture's context and resolver, so later changes to them show through
    // it.
    boost::shared_ptr<DialogPropertyBankView> View(const InstallModel::ReadPropertyMapPtr& readList,
                                                   const InstallModel::WritePropertyMapPtr& writeList)
    {
        return CreateDialogPropertyBankView(context, readList, writeList, resolver);
    }

    boost::shared_ptr<testsupport::FakeProductContext> context =
        boost::make_shared<testsupport::FakeProductContext>();
    boost::shared_ptr<propertyfixtures::FakePropertyResolver> resolver =
        boost::make_shared<propertyfixtures::FakePropertyResolver>();
};

TEST(DialogPropertyBankView, ReadsAndWritesOnlyWhatTheDeclarationListsUnderTheResolvedId)
{
    // The write list below, folded and sorted; the read-only ids are not in it.
    const std::wstring available = L"Available write property ids: installdir, kind, onlywrite";
    struct Case
    {
        const wchar_t* id;
        std::wstring value;                  // getValue
        std::vector<std::wstring> readLines; // Error lines of one read
        std::wstring writtenAs;              // SetOutput's id; empty: refused
        std::vector<std::wstring> writeLines;
    };
    const Case cases[] = {
        {L"InstallDir", L"/opt/app", {}, L"_$InstallDir", {}},
        // Only A-Z fold: the declared "InstallDir" matches; the resolver is asked as given.
        {L"INSTALLDIR", L"/opt/app", {}, L"_$InstallDir", {}},
        // The Kelvin sign folds to "k" in Unicode, not in ASCII: not the declared "Kind".
        {L"\u212Aind", L"", {}, L"", {Refusal + L"\u212Aind", available}},
        // A scoped id whose name is declared: read under the whole scoped id.
        {L"dua$Mode", L"fast", {}, L"", {Refusal + L"dua$Mode", available}},
        {L"dub$OnlyWrite", L"", {}, L"dub$OnlyWrite", {}},
        // Engine properties: readable whatever the lists, never writable.
        {L"$isSilent", L"false", {}, L"", {Refusal + L"$isSilent", available}},
        {L"$installdir", L"", {}, L"", {Refusal + L"$installdir", available}},
        // Named in the write list only: readable too.
        {L"OnlyWrite", L"w", {}, L"_$OnlyWrite", {}},
        // Outside both lists: a silent empty read, whatever the resolver knows of it.
        {L"Unlisted", L"", {}, L"", {Refusal + L"Unlisted", available}},
        // Declared but unknown to the resolver: used as given after the Error line.
        {L"Orphan",
         L"loose",
         {L"DialogPropertyBankView: could not resolve property.  Id: Orphan"},
         L"",
         {Refusal + L"Orphan", available}},
        {L"", L"", {}, L"", {Refusal, available}},
    };
    for (const Case& c : cases)
    {
        // PrintToString makes the id readable in a failure message even when it is empty or holds
        // the Kelvin sign.
        SCOPED_TRACE(testing::Message() << "id " << testing::PrintToString(std::wstring(c.id)));
        // The write at the end of each case changes the context, so each case starts from a new
        // one.
        ViewFixture fixture;
        const auto view = fixture.View(ReadList({L"InstallDir", L"UserName", L"Mode", L"Orphan"}),
                                       WriteList({L"InstallDir", L"OnlyWrite", L"Kind"}));
        {
            // This capture ends with its block, so the lines of the reads cannot mix with those of
            // the write below.
            testsupport::LogCapture log;
            EXPECT_EQ(c.value, view->getValue(c.id));
            const boost::shared_ptr<Property> property = view->getProperty(c.id);
            // A property object is expected exactly when the value is not empty; in this table no
            // readable property holds an empty value.
            EXPECT_EQ(!c.value.empty(), static_cast<bool>(property));
            // getValue and getProperty each read once, so the lines of one read must appear twice:
            // "Orphan" logs its line two times, the silent ids none.
            std::vector<std::wstring> twoReads = c.readLines;
            twoReads.insert(twoReads.end(), c.readLines.begin(), c.readLines.end());
            EXPECT_EQ(twoReads, log.Lines(InstallLog::ErrorLevel));
        }
        testsupport::LogCapture log;
        view->setValue(c.id, L"new");
        EXPECT_EQ(c.writeLines, log.Lines(InstallLog::ErrorLevel));
        // A refused write must leave no output at all; an accepted one leaves exactly one, under
        // the resolved id.
        const Outputs expectedOutputs =
            c.writtenAs.empty() ? Outputs() : Outputs{{std::wstring(c.writtenAs), std::wstring(L"new")}};
        EXPECT_EQ(expectedOutputs, fixture.context->Outputs());
    }
}

TEST(DialogPropertyBankView, AWriteOfAnUnresolvableDeclaredIdGoesOutUnderTheIdAsGiven)
{
    ViewFixture fixture;
    const auto view = fixture.View(ReadList({}), WriteList({L"Fresh"}));
    testsupport::LogCapture log;
    // "FRESH" matches the declared "Fresh" by folding, but the resolver knows neither. The write
    // goes out under the caller's spelling, not the declared one.
    view->setValue(L"FRESH", L"1");
    EXPECT_EQ(std::vector<std::wstring>{L"DialogPropertyBankView: could not resolve property.  Id: FRESH"},
              log.Lines(InstallLog::ErrorLevel));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((Outputs{{L"FRESH", L"1"}}), fixture.context->Outputs());
}

TEST(DialogPropertyBankView, WithoutAReadListEveryIdIsReadableButWritesStayLimited)
{
    ViewFixture fixture;
    // A null read list lifts the limit on reading; the empty list used in other tests does not.
    const auto view = fixture.View(InstallModel::ReadPropertyMapPtr(), WriteList({L"InstallDir"}));
    EXPECT_EQ(L"ann", view->getValue(L"UserName"));
    EXPECT_EQ(L"fast", view->getValue(L"dua$Mode"));
    // Without a read list the ids are those of the target, neither filtered nor folded.
    EXPECT_EQ(*fixture.context->getPropertyIds(), *view->getPropertyIds());

    testsupport::LogCapture log;
    view->setValue(L"UserName", L"bob");
    EXPECT_EQ((std::vector<std::wstring>{Refusal + L"UserName", L"Available write property ids: installdir"}),
              log.Lines(InstallLog::ErrorLevel));
    EXPECT_TRUE(fixture.context->Outputs().empty());
}

TEST(DialogPropertyBankView, AnEmptyWriteListRefusesEveryWrite)
{
    ViewFixture fixture;
    const auto view = fixture.View(ReadList({L"InstallDir"}), WriteList({}));
    testsupport::LogCapture log;
    // setProperty passes the same check as setValue; with nothing to list, the second Error line
    // says so instead.
    view->setProperty(boost::make_shared<Property>(L"InstallDir", L"/srv"));
    EXPECT_EQ(
        (std::vector<std::wstring>{Refusal + L"InstallDir", L"There are no write properties in this view."}),
        log.Lines(InstallLog::ErrorLevel));
    EXPECT_TRUE(fixture.context->Outputs().empty());
}

TEST(DialogPropertyBankView, ListsTheDeclaredIdsTheTargetHoldsOnceInLowerCase)
{
    ViewFixture fixture;
    // "installdir" is in both lists, "Missing" has no property, "$isSilent" is readable
    // but not declared.
    const auto view = fixture.View(ReadList({L"InstallDir", L"UserName", L"Missing"}),
                                   WriteList({L"installdir", L"OnlyWrite"}));
    // The view asks for its own folded ids when it lists them, so the resolver needs the
    // lower-case spellings too. "missing" resolves to "_$Missing", which the context does not
    // hold, so it is left out.
    fixture.resolver->Declare(L"$$product", L"installdir", L"_$InstallDir")
        .Declare(L"$$product", L"username", L"_$UserName")
        .Declare(L"$$product", L"onlywrite", L"_$OnlyWrite")
        .Declare(L"$$product", L"missing", L"_$Missing");
    EXPECT_EQ((std::vector<std::wstring>{L"installdir", L"onlywrite", L"username"}), *view->getPropertyIds());
}

TEST(DialogPropertyBankView, SetPropertyRenamesTheCallersPropertyToTheResolvedId)
{
    ViewFixture fixture;
    const auto view = fixture.View(ReadList({}), WriteList({L"InstallDir"}));
    const auto property = boost::make_shared<Property>(L"INSTALLDIR", L"/srv/app");
    view->setProperty(property);
    // The rename is made on the object passed in, so the caller sees "_$InstallDir" in place of
    // "INSTALLDIR" afterwards.
    EXPECT_EQ(L"_$InstallDir", property->GetId());
    EXPECT_EQ((Outputs{{L"_$InstallDir", L"/srv/app"}}), fixture.context->Outputs());
    // The read list is empty, so this read is allowed by the write list alone, and it returns the
    // new value from the context in place of "/opt/app".
    EXPECT_EQ(L"/srv/app", view->getValue(L"InstallDir"));
}
} // namespace
