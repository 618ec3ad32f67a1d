/*
 * Checks how product conditions are decided, from the attributes of a single condition up to trees
 * of and, or and not. MakeCondition and MakeOperator build the elements, while MakeResolver and
 * MakeProperties supply the names and values they refer to; the two must match, because a declared
 * name is looked up through its scoped id. Result and log lines are compared together where a
 * false could have several causes: a mismatch, an unset property or an element that cannot be
 * evaluated. Small test classes count evaluations or pose as unknown elements.
 */
#include "velmora/sequencing/ProductConditions.h"

#include "InstallModelImpl/AndConditionOperator.h"
#include "InstallModelImpl/Condition.h"
#include "InstallModelImpl/NotConditionOperator.h"
#include "InstallModelImpl/OrConditionOperator.h"
#include "platform/InstallLog.h"
#include "properties/SimplePropertyProvider.h"
#include "support/platform/LogCapture.h"
#include "support/properties/PropertyFixtures.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace
{
using InstallModel::ConditionOperatorType;
using InstallModel::IConditionOperatable;
using InstallModel::IConditionOperator;
using propertyfixtures::Text;
using testsupport::LogCapture;

const wchar_t* const NotSetLine = L"EvaluateProductConditionInternal: no property has been set named: ";
const wchar_t* const NoValueLine =
    L"EvaluateProductConditionInternal: expecting value attribute to be set when property is set.";
// Logged as an error when no property, isset, istrue or isfalse attribute is present.
const wchar_t* const UnusableLine = L"EvaluateProductConditionInternal: Don't know how to evaluate condition "
                                    L"based on available elements / attributes.";

/// The attributes of a condition element; null for an absent attribute.
struct Attributes
{
    // The table rows fill these members by position, so their order must not change: {L"Padded",
    // L"x", nullptr, L"yes"} sets property, value and trim and leaves casesensitive absent.
    const wchar_t* property = nullptr;
    const wchar_t* value = nullptr;
    const wchar_t* casesensitive = nullptr;
    const wchar_t* trim = nullptr;
    const wchar_t* isset = nullptr;
    const wchar_t* istrue = nullptr;
    const wchar_t* isfalse = nullptr;
};

// Absent and empty attributes must stay apart through Text: with all attributes null the condition
// is reported as unusable, while an empty property counts as present but not set. By default there
// is no nested operator.
boost::shared_ptr<InstallModel::ICondition> MakeCondition(
    const Attributes& a,
    const boost::shared_ptr<IConditionOperator>& nested = boost::shared_ptr<IConditionOperator>())
{
    return boost::make_shared<InstallModel::Condition>(Text(a.property), Text(a.value), Text(a.casesensitive),
                                                       Text(a.trim), Text(a.isset), Text(a.istrue),
                                                       Text(a.isfalse), nested);
}

/// The names the product declares, and the run's properties: most stored under their
/// product-scoped ids, "Dual" under both its plain id and its scoped id (with
/// different values), "RawOnly" under its plain id only.
boost::shared_ptr<IPropertyResolver> MakeResolver()
{
    auto resolver = boost::make_shared<propertyfixtures::FakePropertyResolver>();
    // Each name X gets the scoped id _$X. Missing is declared but has no value in MakeProperties,
    // which makes it the unset property of the tests. RawOnly is not declared, so it can be found
    // only under its plain id.
    for (const wchar_t* name : {L"Name", L"Padded", L"Empty", L"Flag", L"No", L"CaseOff", L"TrimOn",
                                L"Literal", L"Dual", L"Missing"})
        resolver->Declare(L"$$product", name, std::wstring(L"_$") + name);
    return resolver;
}

boost::shared_ptr<IPropertyProvider> MakeProperties()
{
    // The two Dual entries differ so that the answer tells which id was read: "plain" comes from
    // the plain id, the empty text from the scoped one. Literal holds a text that looks like a
    // reference, to show whether property values are expanded.
    return CreateSimplePropertyProvider({{L"_$Name", L"ABC"},
                                         {L"_$Padded", L" x "},
                                         {L"_$Empty", L""},
                                         {L"_$Flag", L"yes"},
                                         {L"_$No", L"no"},
                                         {L"_$CaseOff", L"false"},
                                         {L"_$TrimOn", L"on"},
                                         {L"_$Literal", L"[Name]"},
                                         {L"Dual", L"plain"},
                                         {L"_$Dual", L""},
                                         {L"RawOnly", L"raw"}});
}

boost::shared_ptr<IConditionOperator> MakeOperator(
    ConditionOperatorType kind, const std::vector<boost::shared_ptr<IConditionOperatable>>& operands)
{
    const auto list = boost::make_shared<InstallModel::ElementList<IConditionOperatable>>(operands);
    switch (kind)
    {
    case ConditionOperatorType::And:
        return boost::make_shared<InstallModel::AndConditionOperator>(list);
    case ConditionOperatorType::Or:
        return boost::make_shared<InstallModel::OrConditionOperator>(list);
    case ConditionOperatorType::Not:
        // A not has a single operand: the first is taken, others are ignored, and an empty list
        // gives a null operand, which the last test relies on.
        return boost::make_shared<InstallModel::NotConditionOperator>(operands.empty() ? nullptr
                                                                                       : operands[0]);
    }
    return boost::shared_ptr<IConditionOperator>();
}

// A property attribute settles the condition by comparing with value, even beside an isset that
// would hold; an unset property equals an empty value. Without a property attribute, isset needs a
// non-empty value, istrue a true one, and isfalse holds for "no" and also for a property that is
// not set.
TEST(EvaluateCondition, DecidesByTheFirstPresentAttribute)
{
    // A result alone would not show why a condition failed: "set, no value" and "no attribute" are
    // both false but log different errors, and an unset property logs Info instead.
    struct Expected
    {
        bool result;
        const wchar_t* infoLine;  ///< null: no Info line of the evaluator
        const wchar_t* errorLine; ///< null: no Error line
    };
    // With casesensitive "[CaseOff]" and trim "[TrimOn]" the modifiers expand to "false" and "on",
    // so " x " and " X" are trimmed to "x" and "X" and match without regard to case. The value
    // "[[]Name]" expands to "[Name]", where "[[]" stands for a plain bracket, and matches Literal
    // only because Literal's own text is compared unexpanded. Isset of Dual is false since it
    // reads the empty scoped value, not "plain".
    const struct
    {
        const char* what;
        Attributes attributes;
        Expected expected;
    } cases[] = {
        {"not set, empty value", {L"Missing", L""}, {true, NotSetLine, nullptr}},
        {"not set, other value", {L"Missing", L"x"}, {false, NotSetLine, nullptr}},
        {"not set, no value", {L"Missing"}, {false, NotSetLine, nullptr}},
        {"set, no value", {L"Name"}, {false, nullptr, NoValueLine}},
        {"exact match", {L"Name", L"ABC"}, {true, nullptr, nullptr}},
        {"case-sensitive by default", {L"Name", L"abc"}, {false, nullptr, nullptr}},
        {"casesensitive false", {L"Name", L"abc", L"false"}, {true, nullptr, nullptr}},
        {"casesensitive true", {L"Name", L"abc", L"true"}, {false, nullptr, nullptr}},
        {"untrimmed by default", {L"Padded", L"x"}, {false, nullptr, nullptr}},
        {"trim yes", {L"Padded", L"x", nullptr, L"yes"}, {true, nullptr, nullptr}},
        {"trim no", {L"Padded", L"x", nullptr, L"no"}, {false, nullptr, nullptr}},
        {"trim of the expected side", {L"Name", L"  ABC\t", nullptr, L"1"}, {true, nullptr, nullptr}},
        {"casesensitive and trim as references",
         {L"Padded", L" X", L"[CaseOff]", L"[TrimOn]"},
         {true, nullptr, nullptr}},
        {"value expanded", {L"Name", L"[Name]"}, {true, nullptr, nullptr}},
        {"property value not expanded", {L"Literal", L"[[]Name]"}, {true, nullptr, nullptr}},
        {"property decides over isset",
         {L"Name", L"other", nullptr, nullptr, L"Flag"},
         {false, nullptr, nullptr}},
        {"isset on a value", {nullptr, nullptr, nullptr, nullptr, L"Name"}, {true, nullptr, nullptr}},
        {"isset on an empty value",
         {nullptr, nullptr, nullptr, nullptr, L"Empty"},
         {false, nullptr, nullptr}},
        {"isset not set", {nullptr, nullptr, nullptr, nullptr, L"Missing"}, {false, nullptr, nullptr}},
        {"istrue yes", {nullptr, nullptr, nullptr, nullptr, nullptr, L"Flag"}, {true, nullptr, nullptr}},
        {"istrue no", {nullptr, nullptr, nullptr, nullptr, nullptr, L"No"}, {false, nullptr, nullptr}},
        {"istrue not set",
         {nullptr, nullptr, nullptr, nullptr, nullptr, L"Missing"},
         {false, nullptr, nullptr}},
        {"isfalse yes",
         {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, L"Flag"},
         {false, nullptr, nullptr}},
        {"isfalse no",
         {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, L"No"},
         {true, nullptr, nullptr}},
        {"isfalse not set",
         {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, L"Missing"},
         {true, nullptr, nullptr}},
        // "property" finds the plain id before the scoped one; the tests see only the
        // scoped one.
        {"property by plain id first", {L"Dual", L"plain"}, {true, nullptr, nullptr}},
        {"property by undeclared plain id", {L"RawOnly", L"raw"}, {true, nullptr, nullptr}},
        {"isset by scoped id only", {nullptr, nullptr, nullptr, nullptr, L"Dual"}, {false, nullptr, nullptr}},
        {"istrue by scoped id only",
         {nullptr, nullptr, nullptr, nullptr, nullptr, L"Dual"},
         {false, nullptr, nullptr}},
        // An empty id (property="" in a seed) names no property.
        {"empty property id", {L"", L""}, {true, NotSetLine, nullptr}},
        {"isset of an empty id", {nullptr, nullptr, nullptr, nullptr, L""}, {false, nullptr, nullptr}},
        {"isfalse of an empty id",
         {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, L""},
         {true, nullptr, nullptr}},
        {"no attribute", {}, {false, nullptr, UnusableLine}},
        {"value and modifiers only", {nullptr, L"x", L"false", L"yes"}, {false, nullptr, UnusableLine}},
    };
    const auto resolver = MakeResolver();
    const auto properties = MakeProperties();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(c.expected.result, EvaluateCondition(MakeCondition(c.attributes), properties, resolver));
        // The name is appended as written in the attribute, "Missing" and not "_$Missing". A row
        // that expects an Info line must have a property, because a std::wstring cannot be built
        // from null. Comparing whole lists also catches lines that no row expects.
        EXPECT_EQ(c.expected.infoLine
                      ? std::vector<std::wstring>{c.expected.infoLine + std::wstring(c.attributes.property)}
                      : std::vector<std::wstring>{},
                  log.Lines(InstallLog::InfoLevel))
            << log.Dump();
        EXPECT_EQ(c.expected.errorLine ? std::vector<std::wstring>{c.expected.errorLine}
                                       : std::vector<std::wstring>{},
                  log.Lines(InstallLog::ErrorLevel))
            << log.Dump();
    }
}

TEST(EvaluateProductConditionInternal, LetsANestedOperatorDecideAlone)
{
    Attributes matching;
    matching.property = L"Name";
    matching.value = L"ABC";
    const auto resolver = MakeResolver();
    const auto properties = MakeProperties();
    // Shows that the attributes alone hold, so the false of the next check must come from the
    // empty or.
    EXPECT_TRUE(EvaluateProductConditionInternal(MakeCondition(matching), properties, resolver));
    // An or without operands is false, whatever the attributes say.
    EXPECT_FALSE(EvaluateProductConditionInternal(
        MakeCondition(matching, MakeOperator(ConditionOperatorType::Or, {})), properties, resolver));
    // Nor does an unusable attribute set matter beside an operator.
    LogCapture log;
    // Without operands an and is true. The empty attributes would be reported as unusable if they
    // were looked at, so the absence of an error line shows that they are not.
    EXPECT_TRUE(EvaluateProductConditionInternal(
        MakeCondition(Attributes(), MakeOperator(ConditionOperatorType::And, {})), properties, resolver));
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
}

// Without a provider each property counts as not set, which can turn an answer round. Name against
// "" is false with the provider, as its value is "ABC", but true without one, as an unset property
// matches an empty value; isfalse of Flag goes from false to true in the same way.
TEST(EvaluateCondition, ReadsTheProviderAndTreatsNoProviderAsNothingSet)
{
    const struct
    {
        const char* what;
        Attributes attributes;
        bool withProvider;
        bool withoutProvider;
    } cases[] = {
        {"property with empty value", {L"Name", L""}, false, true},
        {"property with its value", {L"Name", L"ABC"}, true, false},
        {"property without value", {L"Name"}, false, false},
        {"isset", {nullptr, nullptr, nullptr, nullptr, L"Name"}, true, false},
        {"isfalse", {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, L"Flag"}, false, true},
    };
    const auto resolver = MakeResolver();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(c.withProvider, EvaluateCondition(MakeCondition(c.attributes), MakeProperties(), resolver));
        EXPECT_EQ(c.withoutProvider, EvaluateCondition(MakeCondition(c.attributes),
                                                       boost::shared_ptr<IPropertyProvider>(), resolver));
        // Without provider no property is set: never the missing-value error.
        if (c.attributes.property)
        {
            // Name is set in the provider, so this line can come only from the second evaluation.
            EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, NotSetLine)) << log.Dump();
        }
    }
}

/// A condition that counts how often it is evaluated: isset of a property that is set
/// (true) or of one that is not (false).
class CountingCondition final : public InstallModel::ICondition
{
  public:
    // The chosen names depend on MakeProperties, which sets Name and leaves Missing out. The
    // counter stays with the caller and must outlive the condition.
    CountingCondition(bool result, int& evaluations)
        : m_isSet(boost::make_shared<std::wstring>(result ? L"Name" : L"Missing")), m_evaluations(evaluations)
    {
    }

    // Null here, as for every other attribute except isset, leaves isset to decide.
    InstallModel::WStringPtr GetProperty() const override
    {
        return InstallModel::WStringPtr();
    }
    InstallModel::WStringPtr GetValue() const override
    {
        return InstallModel::WStringPtr();
    }
    InstallModel::WStringPtr GetCaseSensitive() const override
    {
        return InstallModel::WStringPtr();
    }
    InstallModel::WStringPtr GetTrim() const override
    {
        return InstallModel::WStringPtr();
    }
    InstallModel::WStringPtr GetIsSet() const override
    {
        return m_isSet;
    }
    InstallModel::WStringPtr GetIsTrue() const override
    {
        return InstallModel::WStringPtr();
    }
    InstallModel::WStringPtr GetIsFalse() const override
    {
        return InstallModel::WStringPtr();
    }
    /// Asked first by every evaluation, exactly once.
    boost::shared_ptr<IConditionOperator> GetConditionOperator() const override
    {
        // Allowed in a const method because the member is a reference: the condition stays
        // constant, the counter it refers to does not. Returning null makes the evaluation go on
        // to the attributes.
        ++m_evaluations;
        return boost::shared_ptr<IConditionOperator>();
    }

  private:
    InstallModel::WStringPtr m_isSet;
    int& m_evaluations;
};

// And stops at the first false, or at the first true: for {true, false, true} under and, the third
// operand is not evaluated and the count is 2. With no operands nothing is evaluated; and is then
// true, or false.
TEST(EvaluateConditionOperator, CombinesOperandsInOrderAndStopsWhenTheResultIsKnown)
{
    const struct
    {
        const char* what;
        ConditionOperatorType kind;
        std::vector<bool> operands;
        bool expected;
        int evaluations;
    } cases[] = {
        {"empty and", ConditionOperatorType::And, {}, true, 0},
        {"empty or", ConditionOperatorType::Or, {}, false, 0},
        {"and of trues", ConditionOperatorType::And, {true, true, true}, true, 3},
        {"and stops at the first false", ConditionOperatorType::And, {true, false, true}, false, 2},
        {"or of falses", ConditionOperatorType::Or, {false, false}, false, 2},
        {"or stops at the first true", ConditionOperatorType::Or, {false, true, false}, true, 2},
        {"not of true", ConditionOperatorType::Not, {true}, false, 1},
        {"not of false", ConditionOperatorType::Not, {false}, true, 1},
    };
    const auto resolver = MakeResolver();
    const auto properties = MakeProperties();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Declared before the operands, which hold a reference to it and so must be destroyed
        // first.
        int evaluations = 0;
        std::vector<boost::shared_ptr<IConditionOperatable>> operands;
        for (bool operand : c.operands)
            operands.push_back(boost::make_shared<CountingCondition>(operand, evaluations));
        EXPECT_EQ(c.expected,
                  EvaluateConditionOperator(MakeOperator(c.kind, operands), properties, resolver));
        EXPECT_EQ(c.evaluations, evaluations);
    }
}

TEST(EvaluateConditionOperatable, EvaluatesNestedConditionsAndOperators)
{
    const auto resolver = MakeResolver();
    const auto properties = MakeProperties();
    Attributes isSet;
    isSet.isset = L"Name";
    Attributes notSet;
    notSet.isset = L"Missing";
    // and(or(false, true), not(false), condition holding not(false))
    const boost::shared_ptr<IConditionOperatable> tree = MakeOperator(
        ConditionOperatorType::And,
        {MakeOperator(ConditionOperatorType::Or, {MakeCondition(notSet), MakeCondition(isSet)}),
         MakeOperator(ConditionOperatorType::Not, {MakeCondition(notSet)}),
         MakeCondition(Attributes(), MakeOperator(ConditionOperatorType::Not, {MakeCondition(notSet)}))});
    // The or is true by its second operand, the not of an unset property is true, and so is the
    // condition that holds a not, whose own attributes are empty; the and of the three is true.
    EXPECT_TRUE(EvaluateConditionOperatable(tree, properties, resolver));
    EXPECT_FALSE(
        EvaluateConditionOperatable(MakeOperator(ConditionOperatorType::Not, {tree}), properties, resolver));
}

/// An operator of a kind outside and, or and not.
class UnknownOperator final : public IConditionOperator
{
  public:
    ConditionOperatorType GetConditionOperatorType() const override
    {
        return static_cast<ConditionOperatorType>(7);
    }
};

/// An element that is neither a condition nor an operator.
class StrayOperatable final : public IConditionOperatable
{
  public:
    InstallModel::SeedElementType GetType() const override
    {
        return InstallModel::SeedElementType::ActionRef;
    }
};

// Something that cannot be evaluated counts as false and logs one error line, whose prefix tells
// whether the operator or the operatable function gave up.
TEST(EvaluateConditionOperatable, ReportsWhatItCannotEvaluateAsFalse)
{
    const auto resolver = MakeResolver();
    const auto properties = MakeProperties();
    const wchar_t* const operatorLine = L"EvaluateConditionOperator: Unhandled condition operator.";
    const wchar_t* const operatableLine = L"EvaluateConditionOperatable: Unhandled condition operatable.";
    {
        LogCapture log;
        EXPECT_FALSE(EvaluateConditionOperator(boost::make_shared<UnknownOperator>(), properties, resolver));
        EXPECT_EQ(std::vector<std::wstring>{operatorLine}, log.Lines(InstallLog::ErrorLevel));
    }
    {
        LogCapture log;
        EXPECT_FALSE(
            EvaluateConditionOperatable(boost::make_shared<StrayOperatable>(), properties, resolver));
        EXPECT_EQ(std::vector<std::wstring>{operatableLine}, log.Lines(InstallLog::ErrorLevel));
    }
    {
        // A not whose child the reader did not recognise has no operand: that operand
        // is unhandled, so false, and the not of it true.
        LogCapture log;
        EXPECT_TRUE(
            EvaluateConditionOperator(MakeOperator(ConditionOperatorType::Not, {}), properties, resolver));
        // The line comes from EvaluateConditionOperatable although the operator function was
        // called: a not passes its operand on to it, null included.
        EXPECT_EQ(std::vector<std::wstring>{operatableLine}, log.Lines(InstallLog::ErrorLevel));
    }
}
} // namespace
