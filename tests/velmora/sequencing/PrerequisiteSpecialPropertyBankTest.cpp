/*
 * Checks how a property bank answers ids about prerequisites, such as
 * "$product$prereq$alpha$passed" or "$feature$core$prereqids". A test scripts which check actions
 * succeed, builds the bank over a product list and a map of feature lists, then asks for ids and
 * compares the answers with the executor's record of calls and the captured error lines. Asking
 * whether a prerequisite passed runs its action at that moment, so the record grows with such
 * questions and has to be cleared wherever a test tells one question's runs from another's.
 */
#include "velmora/sequencing/PrerequisiteSpecialPropertyBank.h"

#include "ProductSequenceFixtures.h"
#include "properties/BasicPropertyBank.h"
#include "properties/Property.h"
#include "setuplib/StringConversion.h"
#include "support/platform/FakeSystemFacts.h"
#include "support/platform/LogCapture.h"
#include "velmora/sequencing/DynamicSpecialPropertyBank.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace productsequencefixtures;
using testsupport::LogCapture;

typedef std::vector<std::wstring> Texts;
typedef boost::shared_ptr<InstallModel::IPrerequisite> PrerequisitePtr;
typedef InstallModel::IProduct::PrerequisiteList PrerequisiteList;

/// Prerequisites whose one action, "Check" + their id, runs through the scripted
/// executor: a prerequisite passes when its action outputs Color green (Pass), so the
/// executor's calls tell which prerequisites ran.
struct PrerequisiteBank
{
    /// A prerequisite of that id and type (none when empty), its action declared.
    PrerequisitePtr Check(const std::wstring& id, const std::wstring& type = std::wstring())
    {
        run.DeclareAction(L"Check" + id);
        // Color is green only if Pass scripted that output, so a prerequisite without Pass fails
        // its condition.
        Prereq prerequisite(id, {Action(L"Check" + id)}, Cond().Property(L"Color").Value(L"green").Build());
        if (!type.empty())
            prerequisite.Type(type);
        return prerequisite;
    }
    void Pass(const std::wstring& id)
    {
        // May come before Check for the same id: the first test scripts Gamma before its action is
        // declared. The id has to be spelled as in Check, since both build the action name from
        // it.
        run.executor->Output(L"Check" + id, L"Run", L"Color", L"green");
    }

    boost::shared_ptr<IPropertyBank> Make(const std::vector<PrerequisitePtr>& product,
                                          const FeaturePrereqMap& features = FeaturePrereqMap())
    {
        return CreatePrerequisiteSpecialPropertyBank(boost::make_shared<PrerequisiteList>(product), features,
                                                     run.ActionDeclarations(), run.featureTree, given,
                                                     run.installData, ObjectModel::nu);
    }

    ProductSequenceRun run;
    // Initialised from run, so it must stay declared after it: members are set up in the order of
    // their declaration.
    boost::shared_ptr<IPropertyBank> given = run.OverSpecial(boost::make_shared<BasicPropertyBank>());
};

FeaturePrereqMap Features(const std::vector<std::pair<std::wstring, std::vector<PrerequisitePtr>>>& features)
{
    // Assignment by key: a name given twice keeps only the list of its last entry, while an empty
    // vector still makes the feature known, with an empty list.
    FeaturePrereqMap map;
    for (const auto& feature : features)
        map[feature.first] = boost::make_shared<PrerequisiteList>(feature.second);
    return map;
}

// One bank answers all rows, so nothing a row asks may change the answer to a later one. Matching
// ignores case, and ids with a missing or surplus part are covered too.
TEST(PrerequisiteSpecialPropertyBank, AnswersEachFamilyAsAskedAndNothingElse)
{
    PrerequisiteBank fixture;
    Prereq alpha(L"Alpha", {Action(L"CheckAlpha")}, Cond().Property(L"Color").Value(L"green").Build());
    fixture.run.DeclareAction(L"CheckAlpha");
    alpha.Type(L"error").Reason(L"Because").Description(L"First");
    fixture.Pass(L"Alpha");
    fixture.Pass(L"Gamma");
    // Core holds Gamma twice as separate objects, so the duplicate is found by id. Its list reads
    // "Gamma;Delta", in list order and original spelling with the second Gamma dropped, whereas
    // the product's reads "alpha;beta", the lower-case keys in key order.
    const boost::shared_ptr<IPropertyBank> bank = fixture.Make(
        {alpha, fixture.Check(L"Beta", L"warn")},
        Features({{L"Core", {fixture.Check(L"Gamma"), fixture.Check(L"Delta"), fixture.Check(L"Gamma")}},
                  {L"extras", {}}}));

    const struct
    {
        const wchar_t* id;
        const wchar_t* value; ///< null: no property
        Texts runs;
        // Error lines logged by a single question. An unknown prerequisite is reported, but an id
        // with an empty part, such as "$product$prereq$$passed", is just not a property.
        Texts errors;
    } cases[] = {
        {L"$product$prereqids", L"alpha;beta", {}, {}},
        {L"$PRODUCT$PrereqIds", L"alpha;beta", {}, {}},
        {L"$feature$core$prereqids",
         L"Gamma;Delta",
         {},
         {L"Duplicate prereq id.  Feature id: core.  Prereq id: Gamma"}},
        {L"$feature$extras$prereqids", L"", {}, {}},
        {L"$feature$nowhere$prereqids", L"", {}, {}},
        // The suffix starts inside the prefix: the feature "prereqids".
        {L"$feature$prereqids", L"", {}, {}},
        {L"$product$prereq$alpha$passed", L"true", {L"CheckAlpha:Run"}, {}},
        {L"$Product$Prereq$ALPHA$Description", L"First", {}, {}},
        {L"$product$prereq$alpha$reason", L"Because", {}, {}},
        {L"$product$prereq$alpha$type", L"error", {}, {}},
        {L"$product$prereq$beta$passed", L"false", {L"CheckBeta:Run"}, {}},
        {L"$product$prereq$beta$description", L"", {}, {}},
        {L"$product$prereq$passed", nullptr, {}, {L"No prerequisite with id: passed"}},
        {L"$product$prereq$nowhere$passed", nullptr, {}, {L"No prerequisite with id: nowhere"}},
        // "$passed" inside P: its first occurrence does not end the id.
        {L"$product$prereq$alpha$passed$passed", nullptr, {}, {}},
        {L"$product$prereq$$passed", nullptr, {}, {}},
        {L"$feature$prereq$core$gamma$passed", L"true", {L"CheckGamma:Run"}, {}},
        {L"$feature$prereq$CORE$DELTA$passed", L"false", {L"CheckDelta:Run"}, {}},
        {L"$feature$prereq$core$delta$type", L"", {}, {}},
        {L"$feature$prereq$core$passed", nullptr, {}, {}},
        {L"$feature$prereq$$gamma$passed", nullptr, {}, {}},
        {L"$feature$prereq$core$$passed", nullptr, {}, {}},
        {L"$feature$prereq$core$gamma$x$passed", nullptr, {}, {}},
        {L"$feature$prereq$nowhere$gamma$passed", nullptr, {}, {L"No feature with id: nowhere"}},
        {L"$feature$prereq$core$nowhere$reason",
         nullptr,
         {},
         {L"No feature prereq with feature id: core and prereq id: nowhere"}},
        {L"$env$path", nullptr, {}, {}},
        {L"prereqids", nullptr, {}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(ToUtf8String(c.id));
        fixture.run.executor->ClearCalls();
        LogCapture log;

        // No result is remembered: asking twice whether Alpha passed runs CheckAlpha twice, which
        // is what the doubled expectation below demands.
        ExpectAnswer(*bank, c.id, c.value);
        // Asked twice: every run and every line twice.
        const auto twice = [](const Texts& texts) {
            // Doubles each text in place, {a, b} to {a, a, b, b}. That equals the order of two
            // questions in turn only because no row expects more than one run or more than one
            // error.
            Texts doubled;
            for (const std::wstring& text : texts)
                doubled.insert(doubled.end(), {text, text});
            return doubled;
        };
        EXPECT_EQ(twice(c.runs), fixture.run.executor->CallSequence());
        EXPECT_EQ(twice(c.errors), RunErrors(log)) << log.Dump();
    }
    EXPECT_FALSE(fixture.run.installData->GetOverlayPropBank());
}

// Warnings are not even run for the aggregate. In the row "one fails" the product goes by key:
// alpha passes, beta is skipped as a warning, gamma fails and omega is not reached, so the runs
// are Alpha and Gamma. The feature goes by list: Omega and Alpha pass, Beta is skipped and Gamma
// fails last.
TEST(PrerequisiteSpecialPropertyBank, AnAggregatePassesWhenAllButWarningsPassAndStopsAtTheFirstFailure)
{
    const struct
    {
        const char* name;
        std::set<std::wstring> passing;
        const wchar_t* value;
        Texts productRuns; ///< in key order: alpha, beta (warn), gamma (error), omega
        Texts featureRuns; ///< in list order: Omega, Alpha, Beta (warn), Gamma (error)
    } cases[] = {
        {"all pass",
         {L"Alpha", L"Beta", L"Gamma", L"Omega"},
         L"true",
         {L"Alpha", L"Gamma", L"Omega"},
         {L"Omega", L"Alpha", L"Gamma"}},
        {"only the warning fails",
         {L"Alpha", L"Gamma", L"Omega"},
         L"true",
         {L"Alpha", L"Gamma", L"Omega"},
         {L"Omega", L"Alpha", L"Gamma"}},
        {"one fails",
         {L"Alpha", L"Beta", L"Omega"},
         L"false",
         {L"Alpha", L"Gamma"},
         {L"Omega", L"Alpha", L"Gamma"}},
        {"none passes", {}, L"false", {L"Alpha"}, {L"Omega"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each row, because outputs scripted with Pass stay in the executor
        // and would let a later row's checks pass.
        PrerequisiteBank fixture;
        for (const std::wstring& id : c.passing)
            fixture.Pass(id);
        const PrerequisitePtr alpha = fixture.Check(L"Alpha"), beta = fixture.Check(L"Beta", L"warn"),
                              gamma = fixture.Check(L"Gamma", L"error"), omega = fixture.Check(L"Omega");
        const boost::shared_ptr<IPropertyBank> bank =
            fixture.Make({omega, alpha, beta, gamma}, Features({{L"core", {omega, alpha, beta, gamma}}}));
        const auto calls = [](const Texts& ids) {
            Texts runs;
            for (const std::wstring& id : ids)
                runs.push_back(L"Check" + id + L":Run");
            return runs;
        };

        EXPECT_EQ(c.value, bank->getValue(L"$product$prereqspassed"));
        EXPECT_EQ(calls(c.productRuns), fixture.run.executor->CallSequence());
        fixture.run.executor->ClearCalls();
        EXPECT_EQ(c.value, bank->getValue(L"$FEATURE$Core$PrereqsPassed"));
        EXPECT_EQ(calls(c.featureRuns), fixture.run.executor->CallSequence());
        // A failing warning is still reported as failing on its own.
        fixture.run.executor->ClearCalls();
        EXPECT_EQ(c.passing.count(L"Beta") ? L"true" : L"false",
                  bank->getValue(L"$product$prereq$beta$passed"));
    }
}

// No prerequisites means passed, since nothing can fail, and so does a known feature with an empty
// list. An unknown feature is different: its aggregate is false with an error.
TEST(PrerequisiteSpecialPropertyBank, AnswersForNoPrerequisitesAnEmptyListAndAnUnknownFeature)
{
    PrerequisiteBank fixture;
    const boost::shared_ptr<IPropertyBank> bank = fixture.Make({}, Features({{L"extras", {}}}));
    LogCapture log;

    EXPECT_EQ(L"", bank->getProperty(L"$product$prereqids")->GetValue());
    EXPECT_EQ(L"true", bank->getValue(L"$product$prereqspassed"));
    EXPECT_EQ(L"true", bank->getValue(L"$feature$extras$prereqspassed"));
    EXPECT_EQ(L"", bank->getProperty(L"$feature$extras$prereqids")->GetValue());
    EXPECT_TRUE(RunErrors(log).empty()) << log.Dump();

    EXPECT_EQ(L"false", bank->getValue(L"$feature$nowhere$prereqspassed"));
    EXPECT_EQ(L"", bank->getProperty(L"$feature$nowhere$prereqids")->GetValue());
    // Two questions name the unknown feature but just one line appears: the aggregate reports it,
    // the id list answers empty in silence.
    EXPECT_EQ(Texts{L"No feature with id: nowhere"}, RunErrors(log));
    EXPECT_TRUE(fixture.run.executor->Calls().empty());
    // Even the aggregates and id lists that were just answered are not listed; the listing holds
    // per-prerequisite ids alone, and there are none here.
    EXPECT_TRUE(bank->getPropertyIds()->empty());
}

TEST(PrerequisiteSpecialPropertyBank, KeepsTheLaterOfTwoIdsDifferingInCaseAndListsThePerPrerequisiteIds)
{
    PrerequisiteBank fixture;
    Prereq first(L"Disk", {}, Cond().IsSet(L"Color").Build());
    Prereq second(L"DISK", {}, Cond().IsSet(L"Color").Build());
    first.Description(L"first");
    second.Description(L"second");
    // Disk and DISK share the key "disk", where the second replaces the first. Alpha is given last
    // but listed first, because the product list goes by key.
    const boost::shared_ptr<IPropertyBank> bank =
        fixture.Make({first, second, fixture.Check(L"Alpha")},
                     Features({{L"Tools", {fixture.Check(L"Old")}}, {L"tools", {fixture.Check(L"Net")}}}));

    EXPECT_EQ(L"alpha;disk", bank->getValue(L"$product$prereqids"));
    EXPECT_EQ(L"second", bank->getValue(L"$product$prereq$disk$description"));
    EXPECT_EQ(L"Net", bank->getValue(L"$feature$tools$prereqids"));
    // Product ids come before feature ids, names are in lower case, and each prerequisite gives
    // passed, description, reason and type in that order.
    EXPECT_EQ((Texts{L"$product$prereq$alpha$passed", L"$product$prereq$alpha$description",
                     L"$product$prereq$alpha$reason", L"$product$prereq$alpha$type",
                     L"$product$prereq$disk$passed", L"$product$prereq$disk$description",
                     L"$product$prereq$disk$reason", L"$product$prereq$disk$type",
                     L"$feature$prereq$tools$net$passed", L"$feature$prereq$tools$net$description",
                     L"$feature$prereq$tools$net$reason", L"$feature$prereq$tools$net$type"}),
              *bank->getPropertyIds());
    // Listing runs nothing.
    EXPECT_TRUE(fixture.run.executor->Calls().empty());
}

// setValue and setProperty are both refused, with the same error line and without effect on the
// value.
TEST(PrerequisiteSpecialPropertyBank, BothBanksRefuseWritesNamingTheirClass)
{
    PrerequisiteBank fixture;
    fixture.Pass(L"Alpha");
    const struct
    {
        boost::shared_ptr<IPropertyBank> bank;
        const wchar_t* id;
        const wchar_t* className;
    } cases[] = {
        {fixture.Make({fixture.Check(L"Alpha")}), L"$product$prereq$alpha$passed",
         L"PrerequisiteSpecialPropertyBank"},
        {CreateDynamicSpecialPropertyBank(), L"$env$HOME", L"DynamicSpecialPropertyBank"},
    };
    testsupport::ScopedSystemFacts facts;
    facts.Fake().environment = {{L"HOME", L"/home/tester"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(ToUtf8String(c.className));
        // Read before the capture starts, so that lines logged by the question itself stay out of
        // the comparison below.
        const std::wstring before = c.bank->getValue(c.id);
        LogCapture log;

        c.bank->setValue(c.id, L"forged");
        c.bank->setProperty(boost::make_shared<Property>(c.id, L"forged"));

        const std::wstring refusal =
            L"Attempt to set property (id: " + std::wstring(c.id) + L") on a " + c.className + L".";
        EXPECT_EQ((Texts{refusal, refusal}), log.Lines(InstallLog::ErrorLevel));
        EXPECT_EQ(before, c.bank->getValue(c.id));
        // Guards the check above: had the value been "forged" from the start, an unchanged value
        // would prove nothing.
        EXPECT_NE(L"forged", before);
    }
}
} // namespace
