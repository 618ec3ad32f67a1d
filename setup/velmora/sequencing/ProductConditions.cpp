/*
 * Evaluates a condition tree against a property provider and reduces it to true or false. A
 * condition holds either a nested operator or one test on a property, and the operators call back
 * into the evaluation of their operands, so the functions recurse until they reach property tests.
 * EvaluateCondition is the entry that accepts a null provider; the functions below it pass
 * provider and resolver down unchanged. Input that cannot be evaluated is logged as an error and
 * counts as false at the point where it occurs.
 */
#include "velmora/sequencing/ProductConditions.h"

#include "InstallModelImpl/IAndConditionOperator.h"
#include "InstallModelImpl/ICondition.h"
#include "InstallModelImpl/INotConditionOperator.h"
#include "InstallModelImpl/IOrConditionOperator.h"
#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/IPropertyResolver.h"
#include "properties/Property.h"
#include "properties/PropertyUtil.h"
#include "properties/RawArgFormatter.h"
#include "setuplib/Assert.h"

#include <boost/make_shared.hpp>
#include <string>
#include <vector>

namespace
{
using InstallModel::WStringPtr;

/// The property a "property" attribute names: by the id as written first, so that a
/// condition may name a qualified or undeclared id directly, then by the id resolved at
/// product scope. Deliberately not shared with LookUpTestedProperty: the tests name
/// their property only at product scope, and one lookup for both would change which
/// property some conditions see.
boost::shared_ptr<Property> LookUpComparedProperty(const std::wstring& id,
                                                   const boost::shared_ptr<IPropertyProvider>& provider,
                                                   const boost::shared_ptr<IPropertyResolver>& resolver)
{
    // An empty id (property="" in a seed) names no property; the banks and the resolver
    // refuse empty ids with a fatal assertion.
    if (id.empty())
        return boost::shared_ptr<Property>();
    // The resolver is asked only if the id as written finds nothing, so a property stored under
    // the literal id hides one that the id would resolve to.
    boost::shared_ptr<Property> property = provider->getProperty(id);
    if (!property)
        property = provider->getProperty(resolver->ResolveId(id, PropertyUtil::ProductScope));
    return property;
}

/// The property an "isset", "istrue" or "isfalse" attribute names: only by the id
/// resolved at product scope.
boost::shared_ptr<Property> LookUpTestedProperty(const std::wstring& id,
                                                 const boost::shared_ptr<IPropertyProvider>& provider,
                                                 const boost::shared_ptr<IPropertyResolver>& resolver)
{
    if (id.empty())
        return boost::shared_ptr<Property>();
    return provider->getProperty(resolver->ResolveId(id, PropertyUtil::ProductScope));
}

/// An attribute text with its "[" id "]" references expanded at product scope.
std::wstring Expand(const std::wstring& text, const boost::shared_ptr<IPropertyProvider>& provider,
                    const boost::shared_ptr<IPropertyResolver>& resolver)
{
    return *RawArgFormatter::Format(text, provider, PropertyUtil::ProductScope, resolver);
}

// Compares the property's value with the expanded "value" attribute. The property's own value is
// taken as it is; references are expanded only in the attributes.
bool CompareProperty(const InstallModel::ICondition& condition, const std::wstring& id,
                     const boost::shared_ptr<IPropertyProvider>& provider,
                     const boost::shared_ptr<IPropertyResolver>& resolver)
{
    const boost::shared_ptr<Property> property = LookUpComparedProperty(id, provider, resolver);
    const WStringPtr value = condition.GetValue();
    if (!property)
    {
        InstallLog::Info(L"EvaluateProductConditionInternal: no property has been set named: " + id);
        // A property that does not exist equals value="" and nothing else. The attribute is tested
        // before expansion and trimming, so " " or a reference to an empty property does not match
        // here.
        return value && value->empty();
    }
    if (!value)
    {
        InstallLog::Error(
            "EvaluateProductConditionInternal: expecting value attribute to be set when property is set.");
        return false;
    }

    std::wstring actual = property->GetValue();
    std::wstring expected = Expand(*value, provider, resolver);
    // Comparison is case-sensitive unless the attribute is present and expands to something IsTrue
    // does not accept. The attribute may itself hold a reference, so a property can decide it.
    bool caseSensitive = true;
    if (const WStringPtr caseSensitiveText = condition.GetCaseSensitive())
        caseSensitive = PropertyUtil::IsTrue(Expand(*caseSensitiveText, provider, resolver));
    const WStringPtr trimText = condition.GetTrim();
    // Without the attribute nothing is trimmed. Trimming follows expansion so that blanks brought
    // in by a reference go too: with trim true and case sensitivity off, " Yes " and "yes" become
    // "yes" on both sides and match.
    if (trimText && PropertyUtil::IsTrue(Expand(*trimText, provider, resolver)))
    {
        actual = PocoWrapper::trim(actual);
        expected = PocoWrapper::trim(expected);
    }
    if (!caseSensitive)
    {
        actual = PocoWrapper::toLower(actual);
        expected = PocoWrapper::toLower(expected);
    }
    return actual == expected;
}

// Logs and returns the false that stands for an operand that could not be evaluated, so callers
// can return the call directly.
bool ReportUnhandledOperatable()
{
    InstallLog::Error("EvaluateConditionOperatable: Unhandled condition operatable.");
    return false;
}

bool ReportUnhandledOperator()
{
    InstallLog::Error("EvaluateConditionOperator: Unhandled condition operator.");
    return false;
}
} // namespace

// The given provider is chained with a new, empty bank, so even a null provider leaves a usable
// one for the assertion in EvaluateProductConditionInternal. Every property is then simply not
// found: an "isfalse" test holds, an "isset" test does not.
bool EvaluateCondition(const boost::shared_ptr<InstallModel::ICondition>& condition,
                       const boost::shared_ptr<IPropertyProvider>& provider,
                       const boost::shared_ptr<IPropertyResolver>& resolver)
{
    std::vector<boost::shared_ptr<IPropertyProvider>> providers;
    if (provider)
        providers.push_back(provider);
    const boost::shared_ptr<IPropertyBank> chain =
        CreateChainedPropertyBank(providers, boost::make_shared<BasicPropertyBank>());
    return EvaluateProductConditionInternal(condition, chain, resolver);
}

// The forms are tried in a fixed order: nested operator, "property", "isset", "istrue", "isfalse".
// The first one present decides and the rest are ignored, so changing the order would change the
// result of a condition that carries more than one.
bool EvaluateProductConditionInternal(const boost::shared_ptr<InstallModel::ICondition>& condition,
                                      const boost::shared_ptr<IPropertyProvider>& provider,
                                      const boost::shared_ptr<IPropertyResolver>& resolver)
{
    VELMORA_ASSERT(condition);
    VELMORA_ASSERT(provider);
    VELMORA_ASSERT(resolver);

    if (const boost::shared_ptr<InstallModel::IConditionOperator> nested = condition->GetConditionOperator())
        return EvaluateConditionOperator(nested, provider, resolver);
    if (const WStringPtr property = condition->GetProperty())
        return CompareProperty(*condition, *property, provider, resolver);
    if (const WStringPtr isSet = condition->GetIsSet())
    {
        const boost::shared_ptr<Property> tested = LookUpTestedProperty(*isSet, provider, resolver);
        // A property that exists with an empty value counts as not set.
        return tested && !tested->GetValue().empty();
    }
    if (const WStringPtr isTrue = condition->GetIsTrue())
    {
        const boost::shared_ptr<Property> tested = LookUpTestedProperty(*isTrue, provider, resolver);
        return tested && PropertyUtil::IsTrue(tested->GetValue());
    }
    if (const WStringPtr isFalse = condition->GetIsFalse())
    {
        const boost::shared_ptr<Property> tested = LookUpTestedProperty(*isFalse, provider, resolver);
        // The exact opposite of "istrue": a missing property, an empty value or any other text
        // IsTrue does not accept makes this test hold.
        return !tested || !PropertyUtil::IsTrue(tested->GetValue());
    }
    InstallLog::Error(
        "EvaluateProductConditionInternal: Don't know how to evaluate condition based on available "
        "elements / attributes.");
    return false;
}

// Sends an operand to the evaluator for its kind. The reported type chooses the branch and the
// cast must confirm it; an object whose type and interface disagree falls through to the error
// report instead of being dereferenced as null.
bool EvaluateConditionOperatable(const boost::shared_ptr<InstallModel::IConditionOperatable>& operatable,
                                 const boost::shared_ptr<IPropertyProvider>& provider,
                                 const boost::shared_ptr<IPropertyResolver>& resolver)
{
    // A "not" whose child the seed reader did not recognise holds no operand.
    if (!operatable)
        return ReportUnhandledOperatable();
    const InstallModel::SeedElementType type = operatable->GetType();
    if (type == InstallModel::SeedElementType::Condition)
    {
        if (const auto condition = boost::dynamic_pointer_cast<InstallModel::ICondition>(operatable))
            return EvaluateProductConditionInternal(condition, provider, resolver);
    }
    else if (type == InstallModel::SeedElementType::ConditionOperator)
    {
        if (const auto conditionOperator =
                boost::dynamic_pointer_cast<InstallModel::IConditionOperator>(operatable))
            return EvaluateConditionOperator(conditionOperator, provider, resolver);
    }
    return ReportUnhandledOperatable();
}

bool EvaluateConditionOperator(const boost::shared_ptr<InstallModel::IConditionOperator>& conditionOperator,
                               const boost::shared_ptr<IPropertyProvider>& provider,
                               const boost::shared_ptr<IPropertyResolver>& resolver)
{
    VELMORA_ASSERT(conditionOperator);
    switch (conditionOperator->GetConditionOperatorType())
    {
    // Stops at the first false operand, so later ones are not evaluated and log nothing. With no
    // operands the result is true.
    case InstallModel::ConditionOperatorType::And: {
        const auto andOperator =
            boost::dynamic_pointer_cast<InstallModel::IAndConditionOperator>(conditionOperator);
        if (!andOperator)
            break;
        const InstallModel::ElementListPtr<InstallModel::IConditionOperatable> operands =
            andOperator->GetOperands();
        for (const auto& operand : *operands)
        {
            if (!EvaluateConditionOperatable(operand, provider, resolver))
                return false;
        }
        return true;
    }
    // Stops at the first true operand. With no operands the result is false, the opposite of
    // "and".
    case InstallModel::ConditionOperatorType::Or: {
        const auto orOperator =
            boost::dynamic_pointer_cast<InstallModel::IOrConditionOperator>(conditionOperator);
        if (!orOperator)
            break;
        const InstallModel::ElementListPtr<InstallModel::IConditionOperatable> operands =
            orOperator->GetOperands();
        for (const auto& operand : *operands)
        {
            if (EvaluateConditionOperatable(operand, provider, resolver))
                return true;
        }
        return false;
    }
    case InstallModel::ConditionOperatorType::Not: {
        const auto notOperator =
            boost::dynamic_pointer_cast<InstallModel::INotConditionOperator>(conditionOperator);
        if (!notOperator)
            break;
        // The negation also covers an operand that could not be evaluated: a missing operand is
        // logged, counts as false and makes the "not" true.
        return !EvaluateConditionOperatable(notOperator->GetOperand(), provider, resolver);
    }
    }
    // A kind outside the three, or an operator that does not offer the interface its
    // kind names.
    return ReportUnhandledOperator();
}
