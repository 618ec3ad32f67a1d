// A prerequisite source for feature-selection trees that fails the features it is told
// to and counts what it was asked.
#pragma once

#include "velmora/states/IFeatureInfoFromEngineProvider.h"

#include <map>
#include <set>
#include <string>

namespace testsupport
{
/// Every feature passes unless its id is in Fail. With checkAncestors it follows the
/// parents it was given (SetParent) up to a feature without one, as the run's provider
/// follows the tree. Make it with boost::make_shared<FakeFeaturePrereqs>().
class FakeFeaturePrereqs final : public IFeatureInfoFromEngineProvider
{
  public:
    bool FeaturePrereqsPassed(const std::wstring& featureId, bool checkAncestors) override;

    FakeFeaturePrereqs& Fail(const std::wstring& featureId);
    FakeFeaturePrereqs& SetParent(const std::wstring& featureId, const std::wstring& parentId);

    /// How often the id was asked without ancestors (the per-feature question).
    int AsksWithoutAncestors(const std::wstring& featureId) const;
    void ClearAsks();

  private:
    std::set<std::wstring> m_failing;
    std::map<std::wstring, std::wstring> m_parents;
    std::map<std::wstring, int> m_asks;
};
} // namespace testsupport
