// The twelve lists of an install delta as texts, for tests that compare a whole delta.
#pragma once

#include "model/IInstallDelta.h"
#include "setuplib/StringConversion.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport
{
typedef std::vector<std::wstring> DeltaList;

/// The lists in getter order. Revisions read as their text, instances as
/// "instance|entry id", entries as their identity text, links as "identity|revision".
struct DeltaLists
{
    std::vector<DeltaList> lists;

    DeltaLists() : lists(12)
    {
    }
    /// Only the lists given, by getter position; the others empty.
    DeltaLists(const std::map<int, DeltaList>& nonEmpty) : lists(12)
    {
        for (const auto& list : nonEmpty)
            lists.at(static_cast<std::size_t>(list.first)) = list.second;
    }

    static DeltaLists Of(const IInstallDelta& delta)
    {
        DeltaLists result;
        const auto revisions = [](const std::vector<RevisionedID>& ids, DeltaList& out) {
            for (const RevisionedID& id : ids)
                out.push_back(id.Text());
        };
        const auto instances = [](const std::vector<QualifiedInstanceId>& ids, DeltaList& out) {
            for (const QualifiedInstanceId& id : ids)
                out.push_back(id.instanceId + L"|" + id.installEntryId);
        };
        const auto entries = [](const std::vector<InstallEntry>& ids, DeltaList& out) {
            for (const InstallEntry& entry : ids)
                out.push_back(entry.GetIdentity());
        };
        const auto links = [](const std::vector<InstallEntryDU>& ids, DeltaList& out) {
            for (const InstallEntryDU& link : ids)
                out.push_back(link.first.GetIdentity() + L"|" + link.second.Text());
        };
        revisions(*delta.GetDUsToInstall(), result.lists[0]);
        revisions(*delta.GetDUsToUninstall(), result.lists[1]);
        instances(*delta.GetAddedInstanceIds(), result.lists[2]);
        instances(*delta.GetRemovedInstanceIds(), result.lists[3]);
        entries(*delta.GetAddedInstallEntries(), result.lists[4]);
        entries(*delta.GetRemovedInstallEntries(), result.lists[5]);
        entries(*delta.GetAddedDisabledInstallEntries(), result.lists[6]);
        entries(*delta.GetRemovedDisabledInstallEntries(), result.lists[7]);
        links(*delta.GetAddedInstallEntryDUs(), result.lists[8]);
        links(*delta.GetRemovedInstallEntryDUs(), result.lists[9]);
        revisions(*delta.GetAddedReferencedDUs(), result.lists[10]);
        revisions(*delta.GetRemovedReferencedDUs(), result.lists[11]);
        return result;
    }

    bool operator==(const DeltaLists& other) const
    {
        return lists == other.lists;
    }
};

/// Prints the non-empty lists by position, so a failed comparison names what differs.
inline std::ostream& operator<<(std::ostream& out, const DeltaLists& delta)
{
    for (std::size_t i = 0; i < delta.lists.size(); ++i)
    {
        if (delta.lists[i].empty())
            continue;
        out << "\n  " << i << ":";
        for (const std::wstring& text : delta.lists[i])
            out << " " << ToUtf8String(text);
    }
    return out;
}
} // namespace testsupport
