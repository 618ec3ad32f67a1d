#include "velmora/states/FeatureInfoFromEngineProvider.h"

#include "model/IFeatureInfo.h"
#include "platform/InstallLog.h"
#include "properties/IPropertyProvider.h"
#include "setuplib/Assert.h"

#include <set>

namespace
{
const wchar_t PrereqsPrefix[] = L"$feature$";
const wchar_t PrereqsSuffix[] = L"$prereqspassed";
const wchar_t Passed[] = L"true";
} // namespace

FeatureInfoFromEngineProvider::FeatureInfoFromEngineProvider() = default;

// Members go in reverse order: the parent map, then the property provider.
FeatureInfoFromEngineProvider::~FeatureInfoFromEngineProvider() = default;

void FeatureInfoFromEngineProvider::SetPropertyProvider(
    const boost::shared_ptr<IPropertyProvider>& propertyProvider)
{
    m_propertyProvider = propertyProvider;
}

void FeatureInfoFromEngineProvider::Refresh(const boost::shared_ptr<IFeatureInfo>& root)
{
    VELMORA_ASSERT(root);
    m_parents.clear();
    AddParents(root, std::wstring());
}

void FeatureInfoFromEngineProvider::AddParents(const boost::shared_ptr<IFeatureInfo>& node,
                                               const std::wstring& parentId)
{
    const boost::shared_ptr<std::wstring> id = node->GetId();
    m_parents[*id] = parentId;
    const boost::shared_ptr<IFeatureInfo::FeatureInfoList> children = node->GetChildren();
    for (const boost::shared_ptr<IFeatureInfo>& child : *children)
        AddParents(child, *id);
}

bool FeatureInfoFromEngineProvider::FeaturePrereqsPassed(const std::wstring& featureId, bool checkAncestors)
{
    if (!m_propertyProvider)
        return true;
    // The ancestors are walked in a loop rather than by recursion, and every id is asked
    // once: a parent map in which an id leads back to itself (a feature under one of the
    // same id) would otherwise never end.
    std::set<std::wstring> visited;
    std::wstring id = featureId;
    while (visited.insert(id).second)
    {
        if (!OwnPrereqsPassed(id))
            return false;
        if (!checkAncestors)
            return true;
        const auto parent = m_parents.find(id);
        if (parent == m_parents.end() || parent->second.empty())
            return true;
        id = parent->second;
    }
    return true;
}

bool FeatureInfoFromEngineProvider::OwnPrereqsPassed(const std::wstring& featureId)
{
    const std::wstring value = m_propertyProvider->getValue(PrereqsPrefix + featureId + PrereqsSuffix);
    if (value.empty())
    {
        InstallLog::Error(L"FeaturePrereqsPassed: no feature named: " + featureId);
        return false;
    }
    return value == Passed;
}

bool EnableAllFeatureInfoProvider::FeaturePrereqsPassed(const std::wstring&, bool)
{
    return true;
}

std::wstring StripPrefixAndSuffix(const std::wstring& text, const std::wstring& prefix,
                                  const std::wstring& suffix)
{
    // A suffix longer than the text cannot end it (the position below would wrap).
    if (suffix.size() > text.size() || text.find(prefix) != 0 ||
        text.find(suffix) != text.size() - suffix.size())
        return std::wstring();
    if (text.size() < prefix.size() + suffix.size())
        return text.substr(prefix.size());
    return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}
