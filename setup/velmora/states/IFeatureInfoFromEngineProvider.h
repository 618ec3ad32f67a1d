// Where the nodes of a feature-selection tree learn whether a feature's prerequisites
// passed.
#pragma once

#include <string>

/// One question, asked by every node of a feature-selection tree. The run's provider
/// reads the engine property "$feature$" + id + "$prereqspassed"; a provider may also let
/// every feature pass.
///
/// Held by shared pointers made with the concrete class, which destroys it (no virtual
/// destructor here).
class IFeatureInfoFromEngineProvider
{
  public:
    /// True when the feature's prerequisites passed; with checkAncestors, also those of
    /// every ancestor up to the root. A feature the provider cannot answer for counts as
    /// failed.
    virtual bool FeaturePrereqsPassed(const std::wstring& featureId, bool checkAncestors) = 0;

  protected:
    ~IFeatureInfoFromEngineProvider() = default;
};
