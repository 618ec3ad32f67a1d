/*
 * Reads and writes part ways here: getValue goes through the subclass's getProperty, so the value
 * is computed at that moment, while setProperty and setValue both end in RefuseWrite, which only
 * logs. The two static helpers serve the subclass's getProperty, MatchFamily to take an id apart
 * and AnswerProperty to wrap the computed value.
 */
#include "velmora/sequencing/ReadOnlySpecialPropertyBank.h"

#include "platform/InstallLog.h"
#include "properties/Property.h"
#include "velmora/states/FeatureInfoFromEngineProvider.h"

#include <boost/make_shared.hpp>

ReadOnlySpecialPropertyBank::ReadOnlySpecialPropertyBank(const std::wstring& className)
    : m_className(className)
{
}

std::wstring ReadOnlySpecialPropertyBank::getValue(const std::wstring& id)
{
    const boost::shared_ptr<Property> property = getProperty(id);
    return property ? property->GetValue() : std::wstring();
}

void ReadOnlySpecialPropertyBank::setProperty(const boost::shared_ptr<Property>& property)
{
    RefuseWrite(property ? property->GetId() : std::wstring());
}

void ReadOnlySpecialPropertyBank::setValue(const std::wstring& id, const std::wstring&)
{
    RefuseWrite(id);
}

bool ReadOnlySpecialPropertyBank::MatchFamily(const std::wstring& foldedId, const std::wstring& prefix,
                                              const std::wstring& suffix, SuffixInPrefix overlap,
                                              std::wstring& middle)
{
    // "$feature$prereqids" has 18 characters, while "$feature$" and "$prereqids" have 9 and 10
    // together 19, so NoMatch turns it away here before the text is taken apart.
    if (overlap == SuffixInPrefix::NoMatch && foldedId.size() < prefix.size() + suffix.size())
        return false;
    // The feature selection reads "$feature$" F "$prereqspassed" apart by the same rule.
    middle = StripPrefixAndSuffix(foldedId, prefix, suffix);
    // An empty middle names nothing, so such an id counts as no match.
    return !middle.empty();
}

boost::shared_ptr<Property> ReadOnlySpecialPropertyBank::AnswerProperty(const std::wstring& askedId,
                                                                        const std::wstring& value)
{
    return boost::make_shared<Property>(askedId, value);
}

void ReadOnlySpecialPropertyBank::RefuseWrite(const std::wstring& id) const
{
    InstallLog::Error(L"Attempt to set property (id: " + id + L") on a " + m_className + L".");
}
