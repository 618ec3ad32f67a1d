/*
 * Answers from a set of failing ids and a child-to-parent map, and counts the questions asked
 * without ancestors.
 */
#include "support/states/FakeFeaturePrereqs.h"

namespace testsupport
{
bool FakeFeaturePrereqs::FeaturePrereqsPassed(const std::wstring& featureId, bool checkAncestors)
{
    // Counted before the verdict, so failing features count too; the climb below passes true and
    // adds nothing.
    if (!checkAncestors)
        ++m_asks[featureId];
    if (m_failing.count(featureId) != 0)
        return false;
    if (checkAncestors)
    {
        const auto parent = m_parents.find(featureId);
        // With A failing and A the parent of B, B fails only with ancestors. The parents must not
        // form a loop.
        if (parent != m_parents.end() && !parent->second.empty())
            return FeaturePrereqsPassed(parent->second, true);
    }
    return true;
}

FakeFeaturePrereqs& FakeFeaturePrereqs::Fail(const std::wstring& featureId)
{
    m_failing.insert(featureId);
    return *this;
}

FakeFeaturePrereqs& FakeFeaturePrereqs::SetParent(const std::wstring& featureId, const std::wstring& parentId)
{
    m_parents[featureId] = parentId;
    return *this;
}

int FakeFeaturePrereqs::AsksWithoutAncestors(const std::wstring& featureId) const
{
    const auto found = m_asks.find(featureId);
    return found == m_asks.end() ? 0 : found->second;
}

void FakeFeaturePrereqs::ClearAsks()
{
    m_asks.clear();
}
} // namespace testsupport
