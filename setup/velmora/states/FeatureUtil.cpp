/*
 * Turns the selection in a feature tree into text (dump lines, feature lists, saved states) and
 * sets it again from saved text, a feature list or an install delta. Everything goes through
 * IFeatureInfo, and several functions share the pre-order walk VisitPreOrder. Order matters when
 * states are written, because setting one node may also change its subtree and, for Install, its
 * ancestors. So a broad setting comes before the narrower ones, and the delta is classified
 * completely before its remaining states are applied.
 */
#include "velmora/states/FeatureUtil.h"

#include "PocoWrapper/String.h"
#include "model/IInstallDelta.h"
#include "model/InstallModelHelper.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/ObjectModel.h"
#include "setuplib/StringUtils.h"
#include "velmora/states/FeatureInfo.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/make_shared.hpp>

namespace
{
const wchar_t IndentStep[] = L"  ";
const wchar_t SavedStateSeparator = L'^';
const wchar_t SavedItemSeparator = L'|';
const wchar_t Escape = L'%';

bool IsHidden(const IFeatureInfo& node)
{
    return node.GetDisplay() == FeatureDisplayHidden;
}

std::wstring Indent(int depth)
{
    std::wstring indent;
    for (int level = 0; level < depth; ++level)
        indent += IndentStep;
    return indent;
}

/// Calls visit(node, depth) for the node and its subtree in pre-order.
template <class Visit>
void VisitPreOrder(const boost::shared_ptr<IFeatureInfo>& node, int depth, Visit& visit)
{
    visit(node, depth);
    // The list is held in a local because looping directly over the dereferenced call result could
    // release it before the first step.
    const boost::shared_ptr<IFeatureInfo::FeatureInfoList> children = node->GetChildren();
    for (const boost::shared_ptr<IFeatureInfo>& child : *children)
        VisitPreOrder(child, depth + 1, visit);
}

// Takes the visitor by value so that a lambda can be passed in place; the recursion then shares
// that one copy by reference.
template <class Visit> void VisitPreOrder(const boost::shared_ptr<IFeatureInfo>& root, Visit visit)
{
    VELMORA_ASSERT(root);
    VisitPreOrder(root, 0, visit);
}

// The saved states separate an id from its state with "^" and the items with "|"; an id
// holding either, or the escape character itself, is written with "%" and the character's
// two hex digits.
struct EscapedCharacter
{
    wchar_t character;
    const wchar_t* code;
};
// The escape character must be listed too: an id containing the text "%5E" is written "%255E" and
// reads back as "%5E", not as "^".
const EscapedCharacter EscapedCharacters[] = {{L'%', L"25"}, {L'^', L"5E"}, {L'|', L"7C"}};

std::wstring EscapeSavedId(const std::wstring& id)
{
    // An id without special characters is saved as it stands; "a|b" becomes "a%7Cb".
    if (id.find_first_of(L"%^|") == std::wstring::npos)
        return id;
    std::wstring escaped;
    for (const wchar_t c : id)
    {
        const EscapedCharacter* match = nullptr;
        for (const EscapedCharacter& candidate : EscapedCharacters)
        {
            if (candidate.character == c)
                match = &candidate;
        }
        if (match)
            escaped += Escape + std::wstring(match->code);
        else
            escaped += c;
    }
    return escaped;
}

/// The inverse of EscapeSavedId; a "%" that starts none of the three codes stays as it is.
std::wstring UnescapeSavedId(const std::wstring& text)
{
    if (text.find(Escape) == std::wstring::npos)
        return text;
    std::wstring id;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const EscapedCharacter* match = nullptr;
        if (text[i] == Escape)
        {
            for (const EscapedCharacter& candidate : EscapedCharacters)
            {
                // At the end of the text substr gives fewer than two characters, which match no
                // code, so a trailing "%" is kept. Lower-case hex digits are accepted as well.
                if (PocoWrapper::icompare(text.substr(i + 1, 2), candidate.code) == 0)
                    match = &candidate;
            }
        }
        if (match)
        {
            id += match->character;
            // Skips the two hex digits; the loop's own step then moves past the last of them.
            i += 2;
        }
        else
        {
            id += text[i];
        }
    }
    return id;
}

/// The state a saved item names, compared ignoring case; false for any other text.
bool ParseSavedState(const std::wstring& text, InstallingState& state)
{
    // FeatureTreeToString writes states with InstallingStateToString, so these names must agree
    // with its texts or restoring refuses the item.
    const std::pair<const wchar_t*, InstallingState> names[] = {
        {L"Uninstall", InstallingState::Uninstall},
        {L"Install", InstallingState::Install},
        {L"Repair", InstallingState::Repair},
        {L"NoChange", InstallingState::NoChange},
    };
    for (const auto& name : names)
    {
        if (PocoWrapper::icompare(text, name.first) == 0)
        {
            state = name.second;
            return true;
        }
    }
    return false;
}

/// The lower-cased instance ids of the delta's entries that belong to the install entry.
std::set<std::wstring> InstancesOfEntry(const boost::shared_ptr<std::vector<QualifiedInstanceId>>& instances,
                                        const std::wstring& installEntryId)
{
    std::set<std::wstring> ids;
    for (const QualifiedInstanceId& instance : *instances)
    {
        // The entry id must match exactly, while instance ids are lower-cased because
        // ClassifyFeaturesByDelta looks them up in that form.
        if (instance.installEntryId == installEntryId)
            ids.insert(PocoWrapper::toLower(instance.instanceId));
    }
    return ids;
}
} // namespace

boost::shared_ptr<IFeatureInfo> FindFeatureById(const boost::shared_ptr<IFeatureInfo>& node,
                                                const std::wstring& featureId)
{
    VELMORA_ASSERT(node);
    // Ids match without regard to case, and the first match in pre-order wins; when no node
    // matches the result is null.
    if (PocoWrapper::icompare(*node->GetId(), featureId) == 0)
        return node;
    const boost::shared_ptr<IFeatureInfo::FeatureInfoList> children = node->GetChildren();
    for (const boost::shared_ptr<IFeatureInfo>& child : *children)
    {
        if (const boost::shared_ptr<IFeatureInfo> found = FindFeatureById(child, featureId))
            return found;
    }
    return boost::shared_ptr<IFeatureInfo>();
}

std::wstring GetFeatureDumpLine(const boost::shared_ptr<IFeatureInfo>& node)
{
    VELMORA_ASSERT(node);
    // The target state is asked for with prerequisites, so a disabled feature shows NoChange here
    // even if Install is stored for it.
    return *node->GetId() + L" - " + (node->PrereqsPassed() ? L"Enabled" : L"Disabled") + L" | " +
           (IsHidden(*node) ? L"Hidden" : L"NotHidden") + L" | " +
           InstalledStateToString(node->GetInstalledState()) + L"->" +
           InstallingStateToString(node->GetInstallingState(true));
}

void DumpFeatureTree(const boost::shared_ptr<IFeatureInfo>& root)
{
    InstallLog::Info(L"*** FEATURE TREE DUMP ***");
    VisitPreOrder(root, [](const boost::shared_ptr<IFeatureInfo>& node, int depth) {
        InstallLog::Info(Indent(depth) + GetFeatureDumpLine(node));
    });
    InstallLog::Info(L"*** END FEATURE TREE DUMP ***");
}

bool IsFeatureSelected(const boost::shared_ptr<IFeatureInfo>& node, bool considerPrereqs)
{
    VELMORA_ASSERT(node);
    const InstallingState installing = node->GetInstallingState(considerPrereqs);
    // An installed feature counts as selected under NoChange and Repair too; an absent one needs
    // Install. With considerPrereqs, an installed feature set to Uninstall whose prerequisites
    // fail reads NoChange and so still counts as selected.
    return (node->GetInstalledState() == InstalledState::Installed &&
            installing != InstallingState::Uninstall) ||
           installing == InstallingState::Install;
}

bool BuildFeatureList(std::wstring& features, std::wstring& comments,
                      const boost::shared_ptr<IFeatureInfo>& node, bool considerPrereqs, int depth,
                      bool includeHidden)
{
    VELMORA_ASSERT(node);
    // Hiding affects only the output: an unselected hidden child still keeps its parent out of the
    // list.
    const bool shown = includeHidden || !IsHidden(*node);
    const boost::shared_ptr<std::wstring> id = node->GetId();
    if (shown)
        comments += L"### " + Indent(depth) + *id + L"\n";
    const bool selected = IsFeatureSelected(node, considerPrereqs);

    bool allChildrenSelected = true;
    const boost::shared_ptr<IFeatureInfo::FeatureInfoList> children = node->GetChildren();
    for (const boost::shared_ptr<IFeatureInfo>& child : *children)
    {
        // The loop does not stop at the first unselected child, since the remaining children must
        // still add their own lines and ids.
        if (!BuildFeatureList(features, comments, child, considerPrereqs, depth + 1, includeHidden))
            allChildrenSelected = false;
    }
    // A feature is listed only if its whole subtree is selected, and after its children. With B
    // and C below A, all selected gives "B,C,A"; without C it gives just "B", telling the reader
    // that A is not complete.
    if (!selected || !allChildrenSelected)
        return false;
    if (shown)
    {
        // The comma is left out only right after "=", so callers must start the text with
        // something ending in "="; an empty start would give a leading comma.
        if (features.empty() || features.back() != L'=')
            features += L",";
        features += *id;
    }
    return true;
}

std::wstring GetAvailableFeaturesSection(const boost::shared_ptr<IFeatureInfo>& root)
{
    std::wstring comments = L"### Available features\n### ------------------\n";
    std::wstring features = L"features=";
    BuildFeatureList(features, comments, root, true, 0, false);
    return comments + features;
}

std::wstring GetFeatureListString(const boost::shared_ptr<IFeatureInfo>& root, bool considerPrereqs,
                                  bool includeHidden)
{
    std::wstring comments;
    // The "=" is there for BuildFeatureList's comma test and is cut off again below: "=B,C"
    // becomes "B,C", and no selection gives an empty text.
    std::wstring features = L"=";
    BuildFeatureList(features, comments, root, considerPrereqs, 0, includeHidden);
    return features.substr(1);
}

std::wstring FeatureTreeToString(const boost::shared_ptr<IFeatureInfo>& root)
{
    std::wstring saved;
    VisitPreOrder(root, [&saved](const boost::shared_ptr<IFeatureInfo>& node, int) {
        // Saves the stored state, regardless of prerequisites, as id^state| for each node.
        // Pre-order puts a parent's item before its children's, so on restore a child's own state
        // is set after the one its parent spreads.
        saved += EscapeSavedId(*node->GetId()) + SavedStateSeparator +
                 InstallingStateToString(node->GetInstallingState(false)) + SavedItemSeparator;
    });
    return saved;
}

void BuildFeatureIdMap(const boost::shared_ptr<IFeatureInfo>& node, FeatureIdMap& featureIdMap)
{
    VisitPreOrder(node, [&featureIdMap](const boost::shared_ptr<IFeatureInfo>& visited, int) {
        // Ids differing only in case share one entry and the node visited last keeps it, whereas
        // FindFeatureById returns the first.
        featureIdMap[PocoWrapper::toLower(*visited->GetId())] = visited;
    });
}

void RestoreFeatureTreeInstallingState(const boost::shared_ptr<IFeatureInfo>& root, const std::wstring& saved)
{
    InstallLog::Info(std::string("RestoreFeatureTreeInstallingState starts"));
    InstallLog::Debug(L"Rollback the feature installing state");
    InstallLog::Debug(L"  saved feature installing state   : " + saved);

    FeatureIdMap featureIdMap;
    BuildFeatureIdMap(root, featureIdMap);

    std::vector<std::wstring> items;
    SplitString(saved, items, std::wstring(1, SavedItemSeparator));
    InstallLog::Info(PocoWrapper::format(L"Total feature items is %d", static_cast<int>(items.size())));

    for (const std::wstring& item : items)
    {
        // The state follows the last "^", so every id, the empty one included, comes back;
        // a text not written by FeatureTreeToString is reported instead of ending the run.
        const std::size_t separator = item.rfind(SavedStateSeparator);
        if (separator == std::wstring::npos)
        {
            InstallLog::Error(L"  Saved feature item has no state: " + item);
            continue;
        }
        // Unescaping waits until the item is split; done earlier, a "^" or "|" inside an id would
        // be taken for a separator. Lower-casing matches the keys of the map.
        const std::wstring id = PocoWrapper::toLower(UnescapeSavedId(item.substr(0, separator)));
        const std::wstring stateText = item.substr(separator + 1);

        const auto node = featureIdMap.find(id);
        if (node == featureIdMap.end())
        {
            InstallLog::Error(L"  Can not find feature ID " + id);
            continue;
        }
        InstallingState state = InstallingState::NoChange;
        // A refused item leaves its node in the map, so a later item for the same id can still be
        // applied.
        if (!ParseSavedState(stateText, state))
        {
            InstallLog::Error(L"  Unused feature state " + stateText);
            continue;
        }
        node->second->SetInstallingState(state);
        // Each id is restored once: a second item for it is logged as not found. Erasing ends the
        // iterator, so the state has to be set first.
        featureIdMap.erase(node);
    }
    InstallLog::Info(std::string("RestoreFeatureTreeInstallingState finishes"));
}

boost::shared_ptr<std::set<std::wstring>> GetRepairFeatureIds(const boost::shared_ptr<IFeatureInfo>& root)
{
    const auto ids = boost::make_shared<std::set<std::wstring>>();
    VisitPreOrder(root, [&ids](const boost::shared_ptr<IFeatureInfo>& node, int) {
        // Features without an instance are left out, and a stored Repair counts even when
        // prerequisites fail. The set makes the ids unique and sorted, independent of tree order.
        if (node->GetInstance() && node->GetInstallingState(false) == InstallingState::Repair)
            ids->insert(PocoWrapper::toLower(*node->GetId()));
    });
    return ids;
}

std::wstring GetRepairFeatureListString(const boost::shared_ptr<IFeatureInfo>& root)
{
    return boost::algorithm::join(*GetRepairFeatureIds(root), std::wstring(L", "));
}

std::wstring GetFeatureSelectionKey(const boost::shared_ptr<IFeatureInfo>& root)
{
    // Both parts are needed because the feature list cannot tell Repair from NoChange on an
    // installed feature. A tree of one installed feature A with an instance gives "A@@@" for
    // NoChange and "A@@@a" for Repair.
    return GetFeatureListString(root, false, true) + L"@@@" + GetRepairFeatureListString(root);
}

void SetFeatureNodesToUninstall(const boost::shared_ptr<IFeatureInfo>& root, InstallMode installMode,
                                const std::wstring& featureList)
{
    VELMORA_ASSERT(root);
    InstallLog::Info(std::string("Setting feature nodes to uninstall state."));
    // Comes before the list is read, so features not reached by a later setting stay marked for
    // removal. Done afterwards, it would overwrite the listed ones.
    root->SetInstallingState(InstallingState::Uninstall);
    if (featureList.empty())
        return;
    if (installMode == InstallMode::Uninstall)
    {
        InstallLog::Info(L"InstallMode == Uninstall.  Ignoring featureList: " + featureList);
        return;
    }
    std::vector<std::wstring> featureIds;
    SplitString(featureList, featureIds, L",");
    for (const std::wstring& featureId : featureIds)
    {
        const boost::shared_ptr<IFeatureInfo> node = FindFeatureById(root, featureId);
        if (!node)
        {
            InstallLog::Error(L"Can not find feature " + featureId);
            continue;
        }
        // On a FeatureInfo node, Install for an installed feature is stored as NoChange, which
        // replaces the Uninstall set above and so keeps the feature.
        node->SetInstallingState(installMode == InstallMode::Repair ? InstallingState::Repair
                                                                    : InstallingState::Install);
    }
}

void ClassifyFeaturesByDelta(const boost::shared_ptr<IFeatureInfo>& node,
                             const std::set<std::wstring>& instancesToInstall,
                             const std::set<std::wstring>& instancesToUninstall,
                             const std::set<RevisionedID>& repairedDUs,
                             const boost::shared_ptr<InstallModel::IDUIndex>& duIndex,
                             DeltaFeatureClasses& classes)
{
    VELMORA_ASSERT(duIndex);
    VisitPreOrder(node, [&](const boost::shared_ptr<IFeatureInfo>& visited, int) {
        const boost::shared_ptr<IInstance> instance = visited->GetInstance();
        // Without an instance there is nothing to compare with the delta, so the feature joins no
        // class.
        if (!instance)
            return;
        const std::wstring instanceId = PocoWrapper::toLower(instance->getId());
        const bool installInstance = instancesToInstall.count(instanceId) != 0;
        const bool uninstallInstance = instancesToUninstall.count(instanceId) != 0;

        // A new set for each feature keeps the DUs of those visited earlier out of the test.
        const auto dus = boost::make_shared<RevisionedIDSet>();
        CollectFeatureDUs(duIndex, instance, dus);
        // Starts false for a feature without DUs, which would otherwise pass the loop and count as
        // repaired. A single DU outside repairedDUs is enough to rule repair out.
        bool allRepaired = !dus->empty();
        for (const RevisionedID& du : *dus)
        {
            if (repairedDUs.count(du) == 0)
                allRepaired = false;
        }

        const std::wstring featureId = *visited->GetId();
        // An added or removed instance takes precedence over repaired DUs. Being both added and
        // removed fails the assertion.
        if (installInstance)
        {
            VELMORA_ASSERT_MSG(!uninstallInstance, L"Inconsistent state for feature: " + featureId);
            // Install is set during this walk and may spread to other features; uninstall and
            // repair are only recorded here, for ApplyDeltaFeatureStates to set afterwards.
            visited->SetInstallingState(InstallingState::Install);
            classes.install.insert(featureId);
        }
        else if (uninstallInstance)
        {
            classes.uninstall.insert(featureId);
        }
        else if (allRepaired)
        {
            classes.repair.insert(featureId);
        }
    });
}

void ApplyDeltaFeatureStates(const boost::shared_ptr<IFeatureInfo>& node, const DeltaFeatureClasses& classes)
{
    VisitPreOrder(node, [&classes](const boost::shared_ptr<IFeatureInfo>& visited, int) {
        if (!visited->GetInstance())
            return;
        const std::wstring featureId = *visited->GetId();
        // Install can have come from another feature's setting or from a default; where this
        // feature is not in the install class it is withdrawn.
        if (visited->GetInstallingState(false) == InstallingState::Install &&
            classes.install.count(featureId) == 0)
            visited->SetInstallingState(InstallingState::NoChange);
        // Parents come first, so a child's own class is applied after whatever its parent's
        // setting spread down.
        if (classes.uninstall.count(featureId) != 0)
            visited->SetInstallingState(InstallingState::Uninstall);
        else if (classes.repair.count(featureId) != 0)
            visited->SetInstallingState(InstallingState::Repair);
    });
}

void AdjustFeatureStatesByDelta(const boost::shared_ptr<IFeatureInfo>& root,
                                const std::wstring& installEntryId,
                                const boost::shared_ptr<IInstallDelta>& delta,
                                const boost::shared_ptr<InstallModel::IDUIndex>& duIndex)
{
    VELMORA_ASSERT(root);
    VELMORA_ASSERT(delta);
    VELMORA_ASSERT(duIndex);
    const boost::shared_ptr<std::set<RevisionedID>> dusToInstall =
        CollectRevisionedIDs(delta->GetDUsToInstall());
    std::set<RevisionedID> repairedDUs;
    const boost::shared_ptr<std::vector<RevisionedID>> dusToUninstall = delta->GetDUsToUninstall();
    for (const RevisionedID& du : *dusToUninstall)
    {
        // A DU that is both removed and installed is being repaired: installing x and y while
        // uninstalling y and z gives just y.
        if (dusToInstall->count(du) != 0)
            repairedDUs.insert(du);
    }
    const std::set<std::wstring> instancesToInstall =
        InstancesOfEntry(delta->GetAddedInstanceIds(), installEntryId);
    const std::set<std::wstring> instancesToUninstall =
        InstancesOfEntry(delta->GetRemovedInstanceIds(), installEntryId);

    InstallLog::Info(L"Adjusting feature states according to delta...");
    DeltaFeatureClasses classes;
    // All classes are known before the second pass starts, since an Install set late in the first
    // walk can still change features visited earlier.
    ClassifyFeaturesByDelta(root, instancesToInstall, instancesToUninstall, repairedDUs, duIndex, classes);
    ApplyDeltaFeatureStates(root, classes);
}

boost::shared_ptr<std::set<RevisionedID>> CollectRevisionedIDs(
    const boost::shared_ptr<std::vector<RevisionedID>>& revisionedIds)
{
    VELMORA_ASSERT(revisionedIds);
    // Duplicates collapse, and the order of the vector is lost to that of the set.
    return boost::make_shared<std::set<RevisionedID>>(revisionedIds->begin(), revisionedIds->end());
}

boost::shared_ptr<std::vector<RevisionedID>> RevisionedIDSetToVector(
    const boost::shared_ptr<std::set<RevisionedID>>& revisionedIds)
{
    VELMORA_ASSERT(revisionedIds);
    // The elements come out in the set's order, so a round trip through CollectRevisionedIDs sorts
    // them and drops repeats.
    return boost::make_shared<std::vector<RevisionedID>>(revisionedIds->begin(), revisionedIds->end());
}

boost::shared_ptr<std::set<std::wstring>> StringVectorToSet(
    const boost::shared_ptr<std::vector<std::wstring>>& texts)
{
    VELMORA_ASSERT(texts);
    // Texts are kept as they are, so two that differ only in case stay separate.
    return boost::make_shared<std::set<std::wstring>>(texts->begin(), texts->end());
}
