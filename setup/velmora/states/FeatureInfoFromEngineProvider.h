// Whether a feature's prerequisites passed, as the run's properties tell it, and the
// text rule that takes the prerequisite property ids apart.
#pragma once

#include "velmora/states/IFeatureInfoFromEngineProvider.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>

class IFeatureInfo;
class IPropertyProvider;

/// Reads "$feature$" + feature id + "$prereqspassed" from a property provider: a
/// feature passes when the value is exactly "true". Knows the parent of every feature
/// of the last tree given to Refresh, so that a feature can be made to fail with an
/// ancestor.
///
/// Two independent states: until SetPropertyProvider every feature passes (nothing is
/// read or logged); until Refresh every feature counts as a root, so checking ancestors
/// changes nothing. Either may be set again at any time. Used by one thread at a time.
/// Made with boost::make_shared of this class and destroyed through it.
class FeatureInfoFromEngineProvider final : public IFeatureInfoFromEngineProvider
{
  public:
    FeatureInfoFromEngineProvider();
    ~FeatureInfoFromEngineProvider();
    FeatureInfoFromEngineProvider(const FeatureInfoFromEngineProvider&) = delete;
    FeatureInfoFromEngineProvider& operator=(const FeatureInfoFromEngineProvider&) = delete;

    /// Replaces the provider the values are read from (null: every feature passes).
    void SetPropertyProvider(const boost::shared_ptr<IPropertyProvider>& propertyProvider);

    /// Forgets every parent and learns those of the tree below root (which must not be
    /// null): pre-order, the root's parent being the empty id. Of two nodes with one id
    /// the one visited last decides that id's parent.
    void Refresh(const boost::shared_ptr<IFeatureInfo>& root);

    /// A feature without its property is logged at Error ("FeaturePrereqsPassed: no
    /// feature named: <id>") and fails. With checkAncestors each ancestor up to the root
    /// must pass too. A parent chain that comes back to an id it has already checked
    /// (two features of one id along one path) ends there with the answer so far.
    bool FeaturePrereqsPassed(const std::wstring& featureId, bool checkAncestors) override;

  private:
    bool OwnPrereqsPassed(const std::wstring& featureId);
    void AddParents(const boost::shared_ptr<IFeatureInfo>& node, const std::wstring& parentId);

    boost::shared_ptr<IPropertyProvider> m_propertyProvider;
    /// Feature id (compared exactly) -> parent id, "" for a root.
    std::map<std::wstring, std::wstring> m_parents;
};

/// Lets every feature pass, without reading or logging anything: for calculations that
/// must see every feature selectable.
class EnableAllFeatureInfoProvider final : public IFeatureInfoFromEngineProvider
{
  public:
    EnableAllFeatureInfoProvider() = default;

    bool FeaturePrereqsPassed(const std::wstring& featureId, bool checkAncestors) override;
};

/// The part of text between prefix and suffix: "" unless the first occurrence of prefix
/// starts the text and the first occurrence of suffix ends it ("$feature$a$x$x" with
/// "$feature$" and "$x" gives "", since "$x" occurs earlier). When prefix and suffix
/// overlap (the text is shorter than both together) the text after the prefix is
/// returned, to its end.
std::wstring StripPrefixAndSuffix(const std::wstring& text, const std::wstring& prefix,
                                  const std::wstring& suffix);
