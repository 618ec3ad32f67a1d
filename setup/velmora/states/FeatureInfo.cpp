/*
 * Carries a selection made on one feature through the tree and answers what is stored for it. The
 * nodes hold no installing state of their own: reads and writes go by feature id to the shared
 * tracker. SetInstallingState works out whether its node is disabled, then ApplyState stores the
 * adjusted state and recurses downwards or upwards, with one prerequisite cache for the whole
 * pass. Child nodes are built from the model when a walk or GetChildren first needs them.
 */
#include "velmora/states/FeatureInfo.h"

#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "velmora/states/FeatureStateTracker.h"
#include "velmora/states/IFeatureInfoFromEngineProvider.h"

#include <boost/make_shared.hpp>

using InstallModel::IFeature;

namespace
{

/// The requested state as it applies to a feature that is, or is not, installed:
/// installing what is there and removing or repairing what is not change nothing.
InstallingState AdjustToInstalled(InstallingState requested, InstalledState installed)
{
    // ApplyState hands on the requested state, not this result: Install on an installed parent
    // stores NoChange there, while an absent child below it still gets Install.
    if (requested == InstallingState::Install && installed == InstalledState::Installed)
        return InstallingState::NoChange;
    if ((requested == InstallingState::Uninstall || requested == InstallingState::Repair) &&
        installed == InstalledState::Absent)
        return InstallingState::NoChange;
    return requested;
}
} // namespace

// The member initialisers run before the assertions, so the id is read behind a null test and a
// null feature reaches the assertion instead of being dereferenced.
FeatureInfo::FeatureInfo(const boost::shared_ptr<IFeature>& feature,
                         const boost::shared_ptr<FeatureInfo>& parent,
                         const boost::shared_ptr<IFeatureStateTracker>& tracker,
                         const boost::shared_ptr<IFeatureInfoFromEngineProvider>& prereqSource,
                         bool applyDefaultStates, bool logStateChanges)
    : m_id(feature ? feature->getId() : std::wstring()), m_applyDefaultStates(applyDefaultStates),
      m_logStateChanges(logStateChanges), m_feature(feature), m_parent(parent), m_tracker(tracker),
      m_prereqSource(prereqSource)
{
    VELMORA_ASSERT(feature);
    VELMORA_ASSERT(tracker);
    VELMORA_ASSERT(prereqSource);
    if (m_applyDefaultStates)
    {
        // Written straight to the tracker, past ApplyState: nothing is logged, and neither
        // prerequisites nor the installed state count. A child's default is stored only when its
        // parent's Children first builds it.
        m_tracker->SetInstallingState(m_id, m_feature->getDefaultState() == FeatureDefaultStateInstall
                                                ? InstallingState::Install
                                                : InstallingState::NoChange);
    }
}

boost::shared_ptr<std::wstring> FeatureInfo::GetId() const
{
    return boost::make_shared<std::wstring>(m_id);
}

boost::shared_ptr<std::wstring> FeatureInfo::GetName() const
{
    return boost::make_shared<std::wstring>(m_feature->getName());
}

boost::shared_ptr<std::wstring> FeatureInfo::GetDescription() const
{
    return boost::make_shared<std::wstring>(m_feature->getDescription());
}

boost::shared_ptr<IFeatureInfo> FeatureInfo::GetParent() const
{
    return m_parent.lock();
}

boost::shared_ptr<IFeatureInfo::FeatureInfoList> FeatureInfo::GetChildren()
{
    const std::vector<boost::shared_ptr<FeatureInfo>>& children = Children();
    // The caller gets a new list over the same nodes, so changing the list leaves the tree whole.
    return boost::make_shared<FeatureInfoList>(children.begin(), children.end());
}

bool FeatureInfo::PrereqsPassed() const
{
    // The source is asked to include the ancestors itself; IsDisabled instead follows the parent
    // links here and asks for each id alone.
    return m_prereqSource->FeaturePrereqsPassed(m_id, true);
}

InstalledState FeatureInfo::GetInstalledState() const
{
    return m_tracker->GetInstalledState(m_id);
}

InstallingState FeatureInfo::GetInstallingState(bool checkPrereqs) const
{
    const InstallingState stored = m_tracker->GetInstallingState(m_id);
    // A stored NoChange needs no prerequisite question (which a provider may log).
    if (stored == InstallingState::NoChange)
        return InstallingState::NoChange;
    // Only the answer changes: the stored state stays and is returned again once the prerequisites
    // pass.
    if (checkPrereqs && !PrereqsPassed())
        return InstallingState::NoChange;
    return stored;
}

void FeatureInfo::SetInstallingState(InstallingState state)
{
    if (m_logStateChanges)
        InstallLog::Info(L"Changing state of feature " + m_id + L" to: " + InstallingStateToString(state));
    // Shared by the downward and the upward pass, so an ancestor met on several walks is asked,
    // and possibly logged, once.
    PrereqCache cache;
    ApplyState(state, true, IsDisabled(cache), cache);
    if (state == InstallingState::Install)
    {
        // With descend set, ApplyState returns before its upward step, so the parent is handled
        // here. Its disabled flag is worked out afresh, since a parent can be enabled while this
        // node is not.
        if (const boost::shared_ptr<FeatureInfo> parent = m_parent.lock())
            parent->ApplyState(InstallingState::Install, false, parent->IsDisabled(cache), cache);
    }
}

std::int32_t FeatureInfo::GetDisplay() const
{
    return m_feature->getDisplay();
}

std::int32_t FeatureInfo::GetDefaultState() const
{
    return m_feature->getDefaultState();
}

boost::shared_ptr<IInstance> FeatureInfo::GetInstance() const
{
    return m_feature->getInstance();
}

const std::vector<boost::shared_ptr<FeatureInfo>>& FeatureInfo::Children()
{
    if (!m_children)
    {
        // Set even when the model has no child list, so later calls return the same nodes and do
        // not store the default states again.
        m_children = boost::make_shared<std::vector<boost::shared_ptr<FeatureInfo>>>();
        const boost::shared_ptr<IFeature::FeatureList> features = m_feature->getChildFeatures();
        if (features)
        {
            m_children->reserve(features->size());
            // Needs this node to be owned by a shared pointer already. The children keep it
            // weakly, so no ownership cycle arises.
            const boost::shared_ptr<FeatureInfo> self = shared_from_this();
            for (const boost::shared_ptr<IFeature>& feature : *features)
            {
                if (feature)
                {
                    m_children->push_back(boost::make_shared<FeatureInfo>(
                        feature, self, m_tracker, m_prereqSource, m_applyDefaultStates, m_logStateChanges));
                }
            }
        }
    }
    return *m_children;
}

bool FeatureInfo::OwnPrereqsPassed(PrereqCache& cache) const
{
    auto found = cache.lower_bound(m_id);
    // The position found also serves as the insertion hint, which saves a second search of the
    // map.
    if (found == cache.end() || found->first != m_id)
        found = cache.emplace_hint(found, m_id, m_prereqSource->FeaturePrereqsPassed(m_id, false));
    return found->second;
}

bool FeatureInfo::IsDisabled(PrereqCache& cache) const
{
    // From the node up: the first feature whose prerequisites failed disables it.
    if (!OwnPrereqsPassed(cache))
        return true;
    for (boost::shared_ptr<FeatureInfo> node = m_parent.lock(); node; node = node->m_parent.lock())
    {
        if (!node->OwnPrereqsPassed(cache))
            return true;
    }
    return false;
}

void FeatureInfo::ApplyState(InstallingState requested, bool descend, bool disabled, PrereqCache& cache)
{
    const InstallingState adjusted = AdjustToInstalled(requested, GetInstalledState());
    if (!disabled)
        m_tracker->SetInstallingState(m_id, adjusted);
    else if (m_logStateChanges && adjusted != InstallingState::NoChange)
        InstallLog::Info(L"Attempt to change installing state on a disabled feature.  Feature id: " + m_id);

    // A child is disabled when its own prerequisites failed or its parent is disabled:
    // the walk up from the child would ask the child first, then meet this node's answer.
    if (descend)
    {
        for (const boost::shared_ptr<FeatureInfo>& child : Children())
            child->ApplyState(requested, true, !child->OwnPrereqsPassed(cache) || disabled, cache);
        return;
    }
    // Uninstall, Repair and NoChange stop here, so they never alter an ancestor.
    if (requested != InstallingState::Install)
        return;
    if (const boost::shared_ptr<FeatureInfo> parent = m_parent.lock())
        parent->ApplyState(InstallingState::Install, false, parent->IsDisabled(cache), cache);
    // A hidden child may be the one the walk came up through; its whole subtree then gets Install,
    // including siblings of the feature first chosen.
    for (const boost::shared_ptr<FeatureInfo>& child : Children())
    {
        if (child->GetDisplay() == FeatureDisplayHidden &&
            child->GetDefaultState() == FeatureDefaultStateInstall)
            child->ApplyState(InstallingState::Install, true, !child->OwnPrereqsPassed(cache) || disabled,
                              cache);
    }
}

boost::shared_ptr<FeatureInfo> CreateRootFeatureInfo(
    const boost::shared_ptr<IFeature>& rootFeature,
    const boost::shared_ptr<std::set<std::wstring>>& installedFeatureIds,
    const boost::shared_ptr<IFeatureInfoFromEngineProvider>& prereqSource, bool applyDefaultStates,
    bool logStateChanges)
{
    VELMORA_ASSERT(installedFeatureIds);
    // One tracker serves the whole tree. Only the root node exists on return, so with default
    // states on, just the root's default is stored so far.
    const boost::shared_ptr<IFeatureStateTracker> tracker =
        boost::make_shared<FeatureStateTracker>(*installedFeatureIds);
    return boost::make_shared<FeatureInfo>(rootFeature, boost::shared_ptr<FeatureInfo>(), tracker,
                                           prereqSource, applyDefaultStates, logStateChanges);
}
