/*
 * Answers the "$" property ids about prerequisites by matching the lower-cased id against fixed
 * prefixes and suffixes and looking the middle up in two maps with lower-cased keys. Texts and id
 * lists come straight from the model, while a pass result starts a prerequisite run during the
 * read, so such a read can take long and write log lines. The factory at the end builds the maps,
 * and the constructor asserts that no prerequisite or id in them is null, which the lookups rely
 * on when they dereference without a check.
 */
#include "velmora/sequencing/PrerequisiteSpecialPropertyBank.h"

#include "InstallModelImpl/IPrerequisite.h"
#include "InstallModelImpl/SeedTypes.h"
#include "platform/InstallLog.h"
#include "properties/Property.h"
#include "setuplib/Assert.h"
#include "setuplib/StringUtils.h"
#include "velmora/sequencing/PrerequisiteRun.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/make_shared.hpp>
#include <set>

namespace
{
// These texts must stay in lower case: they are compared with an id that has already been
// lower-cased, so a capital letter here would never match.
const wchar_t* const ProductPrereqIds = L"$product$prereqids";
const wchar_t* const ProductPrereqsPassed = L"$product$prereqspassed";
const wchar_t* const FeaturePrefix = L"$feature$";
const wchar_t* const PrereqIdsSuffix = L"$prereqids";
const wchar_t* const PrereqsPassedSuffix = L"$prereqspassed";
// The closing "$" keeps this family apart from "$product$prereqids" and "$product$prereqspassed",
// which share the text before it.
const wchar_t* const ProductPrereqPrefix = L"$product$prereq$";
const wchar_t* const FeaturePrereqPrefix = L"$feature$prereq$";
const wchar_t* const PassedSuffix = L"$passed";
const wchar_t* const DescriptionSuffix = L"$description";
const wchar_t* const ReasonSuffix = L"$reason";
const wchar_t* const TypeSuffix = L"$type";
/// The suffixes of one prerequisite, in the order the ids are listed.
const wchar_t* const PrerequisiteSuffixes[] = {PassedSuffix, DescriptionSuffix, ReasonSuffix, TypeSuffix};

/// Compared exactly: the seed reader lower-cases the type.
const wchar_t* const WarnType = L"warn";

using InstallModel::TextOrEmpty;

std::wstring TruthText(bool value)
{
    return value ? L"true" : L"false";
}

// Gives the form used for map keys and comparisons. It dereferences the id, so CheckPrerequisite
// must have accepted the prerequisite first.
std::wstring LowerId(const boost::shared_ptr<InstallModel::IPrerequisite>& prerequisite)
{
    return ToLower(*prerequisite->GetId());
}

void CheckPrerequisite(const boost::shared_ptr<InstallModel::IPrerequisite>& prerequisite)
{
    VELMORA_ASSERT(prerequisite);
    VELMORA_ASSERT(prerequisite->GetId());
}
} // namespace

// Everything is checked here once, because the maps do not change afterwards and the reads
// dereference lists, prerequisites and ids directly.
PrerequisiteSpecialPropertyBank::PrerequisiteSpecialPropertyBank(
    const ProductPrerequisiteMap& productPrerequisites, const FeaturePrerequisiteMap& featurePrerequisites,
    const boost::shared_ptr<IActionDeclarationProvider>& actionDeclarationProvider,
    const boost::shared_ptr<IFeatureInfo>& featureTree, const boost::shared_ptr<IPropertyBank>& propertyBank,
    const boost::shared_ptr<InstallData>& installData, ObjectModel::ObjectModel objectModel)
    : ReadOnlySpecialPropertyBank(L"PrerequisiteSpecialPropertyBank"),
      m_productPrerequisites(productPrerequisites), m_featurePrerequisites(featurePrerequisites),
      m_actionDeclarationProvider(actionDeclarationProvider), m_featureTree(featureTree),
      m_propertyBank(propertyBank), m_installData(installData), m_objectModel(objectModel)
{
    VELMORA_ASSERT(m_actionDeclarationProvider);
    VELMORA_ASSERT(m_featureTree);
    VELMORA_ASSERT(m_propertyBank);
    VELMORA_ASSERT(m_installData);
    for (const auto& entry : m_productPrerequisites)
        CheckPrerequisite(entry.second);
    for (const auto& entry : m_featurePrerequisites)
    {
        // A feature without prerequisites needs an empty list, not a null one; the factory below
        // turns a null list into an empty one.
        VELMORA_ASSERT(entry.second);
        for (const boost::shared_ptr<InstallModel::IPrerequisite>& prerequisite : *entry.second)
            CheckPrerequisite(prerequisite);
    }
}

boost::shared_ptr<Property> PrerequisiteSpecialPropertyBank::getProperty(const std::wstring& id)
{
    typedef ReadOnlySpecialPropertyBank::SuffixInPrefix Overlap;
    // Matters where prefix and suffix share a "$": in "$feature$prereqids" the suffix "$prereqids"
    // starts at index 8, the last character of the prefix "$feature$". The middle is then
    // "prereqids", taken as a feature id.
    const Overlap overlap = Overlap::MiddleIsRestAfterPrefix;
    // Used for matching and lookup only. The answer is built with the id as the caller spelled it.
    const std::wstring folded = ToLower(id);
    std::wstring middle;

    if (folded == ProductPrereqIds)
    {
        // These are the map's keys, so they come lower-cased and in key order, unlike the feature
        // lists, which keep the model's spelling and order.
        std::vector<std::wstring> keys;
        for (const auto& entry : m_productPrerequisites)
            keys.push_back(entry.first);
        return AnswerProperty(id, boost::algorithm::join(keys, L";"));
    }
    if (MatchFamily(folded, FeaturePrefix, PrereqIdsSuffix, overlap, middle))
        return AnswerProperty(id, FeaturePrerequisiteIds(middle));
    if (folded == ProductPrereqsPassed)
    {
        std::vector<boost::shared_ptr<InstallModel::IPrerequisite>> prerequisites;
        for (const auto& entry : m_productPrerequisites)
            prerequisites.push_back(entry.second);
        return AnswerProperty(id, AllPass(prerequisites));
    }
    if (MatchFamily(folded, FeaturePrefix, PrereqsPassedSuffix, overlap, middle))
    {
        // The middle comes from the lower-cased id, so it can be looked up directly among the
        // lower-cased keys.
        const auto found = m_featurePrerequisites.find(middle);
        if (found == m_featurePrerequisites.end())
        {
            InstallLog::Error(L"No feature with id: " + middle);
            return AnswerProperty(id, TruthText(false));
        }
        return AnswerProperty(id, AllPass(*found->second));
    }
    // For "$product$prereq$abc$reason" the middle is "abc" and the suffix "$reason"; the suffix is
    // passed on to choose which value is answered.
    for (const wchar_t* suffix : PrerequisiteSuffixes)
    {
        if (MatchFamily(folded, ProductPrereqPrefix, suffix, overlap, middle))
            return AnswerProductPrerequisite(id, middle, suffix);
    }
    for (const wchar_t* suffix : PrerequisiteSuffixes)
    {
        if (MatchFamily(folded, FeaturePrereqPrefix, suffix, overlap, middle))
            return AnswerFeaturePrerequisite(id, middle, suffix);
    }
    // An id outside these families is not an error for this bank, so nothing is logged.
    return boost::shared_ptr<Property>();
}

// Builds the names from the maps alone. No prerequisite is run, so listing the ids stays cheap
// even though reading a listed "$passed" id is not.
boost::shared_ptr<std::vector<std::wstring>> PrerequisiteSpecialPropertyBank::getPropertyIds()
{
    const boost::shared_ptr<std::vector<std::wstring>> ids = boost::make_shared<std::vector<std::wstring>>();
    for (const auto& entry : m_productPrerequisites)
    {
        for (const wchar_t* suffix : PrerequisiteSuffixes)
            ids->push_back(ProductPrereqPrefix + entry.first + suffix);
    }
    for (const auto& entry : m_featurePrerequisites)
    {
        for (const boost::shared_ptr<InstallModel::IPrerequisite>& prerequisite : *entry.second)
        {
            for (const wchar_t* suffix : PrerequisiteSuffixes)
                ids->push_back(FeaturePrereqPrefix + entry.first + L"$" + LowerId(prerequisite) + suffix);
        }
    }
    return ids;
}

boost::shared_ptr<Property> PrerequisiteSpecialPropertyBank::AnswerProductPrerequisite(
    const std::wstring& askedId, const std::wstring& prerequisiteId, const std::wstring& suffix)
{
    const auto found = m_productPrerequisites.find(prerequisiteId);
    if (found == m_productPrerequisites.end())
    {
        InstallLog::Error(L"No prerequisite with id: " + prerequisiteId);
        return boost::shared_ptr<Property>();
    }
    return AnswerProperty(askedId, Answer(found->second, suffix));
}

boost::shared_ptr<Property> PrerequisiteSpecialPropertyBank::AnswerFeaturePrerequisite(
    const std::wstring& askedId, const std::wstring& middle, const std::wstring& suffix)
{
    // The middle names one feature and one of its prerequisites: "feature$prereq".
    const std::size_t separator = middle.find(L'$');
    // "f$p" has its separator at index 1 of 3 characters and splits into "f" and "p". "fp", "$p",
    // "f$" and "f$p$q" are turned away, since they do not name exactly one feature and one
    // prerequisite.
    if (separator == std::wstring::npos || separator == 0 || separator == middle.size() - 1 ||
        middle.find(L'$', separator + 1) != std::wstring::npos)
        return boost::shared_ptr<Property>();
    const std::wstring featureId = middle.substr(0, separator);
    const std::wstring prerequisiteId = middle.substr(separator + 1);

    const auto feature = m_featurePrerequisites.find(featureId);
    if (feature == m_featurePrerequisites.end())
    {
        InstallLog::Error(L"No feature with id: " + featureId);
        return boost::shared_ptr<Property>();
    }
    // The list is searched in order, so of two ids that differ only in case the first one answers.
    // The product map differs here: it keeps the later one.
    for (const boost::shared_ptr<InstallModel::IPrerequisite>& prerequisite : *feature->second)
    {
        if (LowerId(prerequisite) == prerequisiteId)
            return AnswerProperty(askedId, Answer(prerequisite, suffix));
    }
    InstallLog::Error(L"No feature prereq with feature id: " + featureId + L" and prereq id: " +
                      prerequisiteId);
    return boost::shared_ptr<Property>();
}

std::wstring PrerequisiteSpecialPropertyBank::FeaturePrerequisiteIds(const std::wstring& featureId) const
{
    const auto found = m_featurePrerequisites.find(featureId);
    // An unknown feature gives an empty list without an Error line, whereas "$prereqspassed" logs
    // one for it.
    if (found == m_featurePrerequisites.end())
        return std::wstring();
    std::vector<std::wstring> ids;
    std::set<std::wstring> seen;
    for (const boost::shared_ptr<InstallModel::IPrerequisite>& prerequisite : *found->second)
    {
        const std::wstring& prerequisiteId = *prerequisite->GetId();
        // Repeats are found by the exact spelling: "Abc" twice is listed once with an Error line,
        // but "Abc" and "abc" are both listed.
        if (!seen.insert(prerequisiteId).second)
        {
            InstallLog::Error(L"Duplicate prereq id.  Feature id: " + featureId + L".  Prereq id: " +
                              prerequisiteId);
            continue;
        }
        ids.push_back(prerequisiteId);
    }
    return boost::algorithm::join(ids, L";");
}

// An empty list, or one with nothing but "warn" entries, gives "true". If the first of three
// passes and the second fails, the third is not run, so its actions and log lines do not occur.
std::wstring PrerequisiteSpecialPropertyBank::AllPass(
    const std::vector<boost::shared_ptr<InstallModel::IPrerequisite>>& prerequisites)
{
    // A "warn" prerequisite only warns: it cannot fail the whole, so it is not run.
    for (const boost::shared_ptr<InstallModel::IPrerequisite>& prerequisite : prerequisites)
    {
        // The type test must come first: the && then skips Passes, and with it the whole run, for
        // a "warn" prerequisite.
        if (TextOrEmpty(prerequisite->GetPrerequisiteType()) != WarnType && !Passes(prerequisite))
            return TruthText(false);
    }
    return TruthText(true);
}

// The comparisons are by content, as one side is a std::wstring. "$type" is what remains after the
// three tests, so a suffix added to PrerequisiteSuffixes needs its own branch here or it would be
// answered with the type.
std::wstring PrerequisiteSpecialPropertyBank::Answer(
    const boost::shared_ptr<InstallModel::IPrerequisite>& prerequisite, const std::wstring& suffix)
{
    if (suffix == PassedSuffix)
        return TruthText(Passes(prerequisite));
    if (suffix == DescriptionSuffix)
        return TextOrEmpty(prerequisite->GetDescription());
    if (suffix == ReasonSuffix)
        return TextOrEmpty(prerequisite->GetReason());
    return TextOrEmpty(prerequisite->GetPrerequisiteType());
}

// Each call is a full run of the prerequisite's elements. Two reads of "$passed" may differ if the
// machine or the property bank changed in between.
bool PrerequisiteSpecialPropertyBank::Passes(
    const boost::shared_ptr<InstallModel::IPrerequisite>& prerequisite)
{
    return PrerequisiteRun::RunPrerequisite(prerequisite, m_actionDeclarationProvider, m_featureTree,
                                            m_propertyBank, m_installData, m_objectModel);
}

boost::shared_ptr<IPropertyBank> CreatePrerequisiteSpecialPropertyBank(
    const boost::shared_ptr<InstallModel::IProduct::PrerequisiteList>& productPrerequisites,
    const FeaturePrereqMap& featurePrerequisites,
    const boost::shared_ptr<IActionDeclarationProvider>& actionDeclarationProvider,
    const boost::shared_ptr<IFeatureInfo>& featureTree, const boost::shared_ptr<IPropertyBank>& propertyBank,
    const boost::shared_ptr<InstallData>& installData, ObjectModel::ObjectModel objectModel)
{
    PrerequisiteSpecialPropertyBank::ProductPrerequisiteMap products;
    if (productPrerequisites)
    {
        for (const boost::shared_ptr<InstallModel::IPrerequisite>& prerequisite : *productPrerequisites)
        {
            CheckPrerequisite(prerequisite);
            // Assignment replaces an earlier entry: "Abc" followed by "abc" leaves one entry under
            // "abc" that holds the second prerequisite.
            products[LowerId(prerequisite)] = prerequisite;
        }
    }
    PrerequisiteSpecialPropertyBank::FeaturePrerequisiteMap features;
    // Only the lists are copied; the prerequisites in them are shared with the model.
    for (const auto& entry : featurePrerequisites)
    {
        // A copy: the bank's lists stay as they were when it was made.
        features[ToLower(entry.first)] =
            entry.second
                ? boost::make_shared<PrerequisiteSpecialPropertyBank::PrerequisiteList>(*entry.second)
                : boost::make_shared<PrerequisiteSpecialPropertyBank::PrerequisiteList>();
    }
    return boost::make_shared<PrerequisiteSpecialPropertyBank>(
        products, features, actionDeclarationProvider, featureTree, propertyBank, installData, objectModel);
}
