/*
 * Keeps install entries as records in the order of adding and answers install-state queries from
 * them. The entry lists, instances and DUs are copied out of the records on each query, while
 * have-infos and the set of held DUs are derived together on first need and kept. Changes to the
 * entries or their DUs mark the derived data stale, and the next query that needs it builds it
 * again. Have-infos and folders set by hand are stored apart and looked up first.
 */
#include "support/model/FakeInstallState.h"

#include <boost/make_shared.hpp>
#include <stdexcept>
#include <utility>

namespace testsupport
{
namespace
{
std::vector<RevisionedID> ToIds(const std::vector<std::wstring>& texts)
{
    // Builds one RevisionedID from each text, keeping order and duplicates.
    return std::vector<RevisionedID>(texts.begin(), texts.end());
}

/// An entry as the engine makes it from a product model: its id is the product DU's text.
InstallEntry EntryFor(const std::wstring& productDUId, InstallEntryType type)
{
    // The text carries no revision here; the revisions an entry holds come separately in its DU
    // list.
    const ResolvedID id(productDUId);
    return InstallEntry(id.Text(), id.CoreID(), L"", id, type);
}
} // namespace

FakeInstallState::FakeInstallState(const std::wstring& folderRoot) : m_folderRoot(folderRoot)
{
}

FakeInstallState& FakeInstallState::AddEntry(const InstallEntry& entry, const std::vector<std::wstring>& dus,
                                             const std::vector<std::wstring>& instances, bool enabled)
{
    // Ids are not checked for duplicates. With two entries of one id, lookups by id reach the
    // first, while SetEnabled changes both.
    m_records.push_back(Record{entry, enabled, ToIds(dus), instances});
    m_derivedValid = false;
    return *this;
}

FakeInstallState& FakeInstallState::AddProduct(const std::wstring& productDUId,
                                               const std::vector<std::wstring>& dus,
                                               const std::vector<std::wstring>& instances, bool enabled)
{
    return AddEntry(EntryFor(productDUId, InstallEntryType::Product), dus, instances, enabled);
}

FakeInstallState& FakeInstallState::AddPatch(const std::wstring& productDUId,
                                             const std::vector<std::wstring>& dus,
                                             const std::vector<std::wstring>& instances, bool enabled)
{
    return AddEntry(EntryFor(productDUId, InstallEntryType::Patch), dus, instances, enabled);
}

FakeInstallState& FakeInstallState::SetEnabled(const std::wstring& entryId, bool enabled)
{
    // Called only for its exception on an unknown id; the loop below then reaches every record
    // with that id.
    FindOrFail(entryId);
    for (Record& record : m_records)
    {
        if (record.entry.GetId() == entryId)
            record.enabled = enabled;
    }
    // The derived data stays valid, because have-infos and held DUs do not depend on whether an
    // entry is enabled.
    return *this;
}

FakeInstallState& FakeInstallState::AddDUs(const std::wstring& entryId, const std::vector<std::wstring>& dus)
{
    Record& record = FindOrFail(entryId);
    for (const std::wstring& du : dus)
        record.dus.push_back(RevisionedID(du));
    // Without this, queries would go on answering from lists built before these DUs were added.
    m_derivedValid = false;
    return *this;
}

FakeInstallState& FakeInstallState::AddInstances(const std::wstring& entryId,
                                                 const std::vector<std::wstring>& instances)
{
    Record& record = FindOrFail(entryId);
    record.instances.insert(record.instances.end(), instances.begin(), instances.end());
    // Instances are no part of the derived data, so nothing has to be marked stale.
    return *this;
}

FakeInstallState& FakeInstallState::SetHaveInfos(const std::wstring& resolvedId,
                                                 const std::vector<InstallEntryDUHaveInfo>& haveInfos)
{
    // Stores a new list instead of changing the old one, so a list answered earlier stays as it
    // was.
    m_haveInfos[ResolvedID(resolvedId)] =
        boost::make_shared<const std::vector<InstallEntryDUHaveInfo>>(haveInfos);
    return *this;
}

FakeInstallState& FakeInstallState::SetDUFolder(const std::wstring& revisionedId, const std::wstring& folder)
{
    // Applies to this one revision; other revisions of the same DU keep their own or derived
    // folder.
    m_folders[RevisionedID(revisionedId)] = folder;
    return *this;
}

boost::shared_ptr<std::vector<InstallEntry>> FakeInstallState::GetEnabledInstallEntries() const
{
    return Entries(true);
}

boost::shared_ptr<std::vector<InstallEntry>> FakeInstallState::GetDisabledInstallEntries() const
{
    return Entries(false);
}

boost::shared_ptr<std::vector<std::wstring>> FakeInstallState::GetInstances(
    const std::wstring& installEntryId) const
{
    const Record* record = Find(installEntryId);
    return record ? boost::make_shared<std::vector<std::wstring>>(record->instances)
                  : boost::make_shared<std::vector<std::wstring>>();
}

boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> FakeInstallState::GetInstallEntryDUHaveInfos(
    const ResolvedID& duId) const
{
    // A list set by hand wins even when it is empty, which lets a test hide the entries that hold
    // a DU. It also needs no derived data, so the rebuild comes after it.
    const auto set = m_haveInfos.find(duId);
    if (set != m_haveInfos.end())
        return set->second;
    EnsureDerived();
    const auto derived = m_derivedHaveInfos.find(duId);
    // A DU that no entry holds gets an empty list, never null.
    return derived == m_derivedHaveInfos.end()
               ? boost::make_shared<const std::vector<InstallEntryDUHaveInfo>>()
               : derived->second;
}

boost::shared_ptr<std::vector<RevisionedID>> FakeInstallState::GetDUsForInstallEntry(
    const std::wstring& installEntryId) const
{
    const Record* record = Find(installEntryId);
    return record ? boost::make_shared<std::vector<RevisionedID>>(record->dus)
                  : boost::make_shared<std::vector<RevisionedID>>();
}

std::wstring FakeInstallState::GetDUFolder(const RevisionedID& duId) const
{
    const auto folder = m_folders.find(duId);
    // An empty folder set by hand is returned as it is and does not fall through to the derived
    // path.
    if (folder != m_folders.end())
        return folder->second;
    if (m_folderRoot.empty())
        return std::wstring();
    EnsureDerived();
    // Only the exact revision counts: if an entry holds "app-1.0-core-nu,2", revision 3 has no
    // folder.
    if (m_heldDUs.count(duId) == 0)
        return std::wstring();
    const ResolvedID resolvedId = duId.GetResolvedID();
    const std::wstring revision = duId.Revision();
    std::wstring path;
    // The 2 is for the two slashes added below. "/cache/", "app-1.0-core-nu" and "2" take 7 + 15 +
    // 1 + 2 = 25 characters.
    path.reserve(m_folderRoot.size() + resolvedId.Text().size() + revision.size() + 2);
    path += m_folderRoot;
    path += resolvedId.Text();
    path += L'/';
    path += revision;
    path += L'/';
    return path;
}

boost::shared_ptr<std::vector<InstallEntry>> FakeInstallState::Entries(bool enabled) const
{
    const auto entries = boost::make_shared<std::vector<InstallEntry>>();
    for (const Record& record : m_records)
    {
        if (record.enabled == enabled)
            entries->push_back(record.entry);
    }
    return entries;
}

void FakeInstallState::EnsureDerived() const
{
    if (m_derivedValid)
        return;
    // New lists, not the old ones refilled: a caller may still hold a list answered before.
    m_derivedHaveInfos.clear();
    m_heldDUs.clear();
    // Collected in plain vectors first, because the shared lists are const and cannot grow once
    // made.
    std::map<ResolvedID, std::vector<InstallEntryDUHaveInfo>> derived;
    for (const Record& record : m_records)
    {
        for (const RevisionedID& du : record.dus)
        {
            // A DU listed twice in an entry gives two have-infos, but one element in the set of
            // held DUs.
            derived[du.GetResolvedID()].emplace_back(record.entry.GetId(), du);
            m_heldDUs.insert(du);
        }
    }
    // Both maps sort by ResolvedID, so each new key belongs at the end and the hint saves a
    // search.
    for (auto& list : derived)
        m_derivedHaveInfos.emplace_hint(
            m_derivedHaveInfos.end(), list.first,
            boost::make_shared<const std::vector<InstallEntryDUHaveInfo>>(std::move(list.second)));
    // Set last, so that an exception while building leaves the data marked stale and the next
    // query starts over.
    m_derivedValid = true;
}

const FakeInstallState::Record* FakeInstallState::Find(const std::wstring& entryId) const
{
    for (const Record& record : m_records)
    {
        // The pointer refers into m_records, so it must not be kept across AddEntry, which can
        // move the records.
        if (record.entry.GetId() == entryId)
            return &record;
    }
    return nullptr;
}

FakeInstallState::Record& FakeInstallState::FindOrFail(const std::wstring& entryId)
{
    for (Record& record : m_records)
    {
        if (record.entry.GetId() == entryId)
            return record;
    }
    // A misspelt entry id in a test's set-up, not a state the code under test reaches.
    throw std::invalid_argument("FakeInstallState: no entry with that id");
}

std::wstring DescribeEntries(const IInstallState& state)
{
    // The example in the header gives "enabled app-1.0-core-nu[Core]; disabled fix-1.0-core-nu",
    // and a state without entries gives "enabled; disabled". Disabled entries are listed without
    // their instances, so a difference there does not show.
    std::wstring text = L"enabled";
    const boost::shared_ptr<std::vector<InstallEntry>> enabled = state.GetEnabledInstallEntries();
    for (const InstallEntry& entry : *enabled)
    {
        text += L" " + entry.GetId() + L"[";
        const boost::shared_ptr<std::vector<std::wstring>> instances = state.GetInstances(entry.GetId());
        // The comma goes before each instance but the first; an entry without instances reads
        // "id[]".
        for (std::size_t i = 0; i < instances->size(); ++i)
            text += (i == 0 ? L"" : L",") + (*instances)[i];
        text += L"]";
    }
    text += L"; disabled";
    const boost::shared_ptr<std::vector<InstallEntry>> disabled = state.GetDisabledInstallEntries();
    for (const InstallEntry& entry : *disabled)
        text += L" " + entry.GetId();
    return text;
}
} // namespace testsupport
