// An install state held in memory, built entry by entry, for tests of what reads install
// states: entries enabled or disabled, their DUs and instances, which entries hold a DU
// (derived from the DUs, or set by hand), and the DU folders.
//
//     const auto state = boost::make_shared<FakeInstallState>(L"/cache/");
//     state->AddProduct(L"app-1.0-core-nu", {L"app-1.0-core-nu,2", L"base-1.0-core-nu,1"}, {L"Core"})
//         .AddPatch(L"fix-1.0-core-nu", {L"fix-1.0-core-nu,1", L"app-1.0-core-nu,3"}, {L"Fix"})
//         .SetEnabled(L"fix-1.0-core-nu", false);
#pragma once

#include "model/IInstallState.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsupport
{
/// Answers as the manifest's live state does: entries in the order they were added,
/// each query a new collection, but for the have-infos: those are answered read-only,
/// so one list per ResolvedID is shared by every query until the state next changes
/// (a list already answered never changes). Have-infos of a ResolvedID list, entry by
/// entry in that order, every DU an entry holds with that ResolvedID (enabled and
/// disabled entries alike) unless SetHaveInfos replaced them. A DU's folder is the one set for it, else,
/// when the state has a folder root and an entry holds the DU,
/// "<root><ResolvedID>/<revision>/", else empty.
class FakeInstallState final : public IInstallState
{
  public:
    /// folderRoot ends with a separator; empty: only folders set by hand.
    explicit FakeInstallState(const std::wstring& folderRoot = std::wstring());

    /// Adds an entry with the DU revisions it holds (RevisionedID texts) and its
    /// instance ids.
    FakeInstallState& AddEntry(const InstallEntry& entry, const std::vector<std::wstring>& dus = {},
                               const std::vector<std::wstring>& instances = {}, bool enabled = true);
    /// A Product or Patch entry whose id is the product DU's ResolvedID text (as the
    /// engine makes them).
    FakeInstallState& AddProduct(const std::wstring& productDUId, const std::vector<std::wstring>& dus = {},
                                 const std::vector<std::wstring>& instances = {}, bool enabled = true);
    FakeInstallState& AddPatch(const std::wstring& productDUId, const std::vector<std::wstring>& dus = {},
                               const std::vector<std::wstring>& instances = {}, bool enabled = true);
    /// Moves every entry with that id between the enabled and disabled lists, keeping
    /// its place in the order of adding.
    FakeInstallState& SetEnabled(const std::wstring& entryId, bool enabled);
    FakeInstallState& AddDUs(const std::wstring& entryId, const std::vector<std::wstring>& dus);
    FakeInstallState& AddInstances(const std::wstring& entryId, const std::vector<std::wstring>& instances);
    /// Replaces the derived have-infos of the ResolvedID (text) with these.
    FakeInstallState& SetHaveInfos(const std::wstring& resolvedId,
                                   const std::vector<InstallEntryDUHaveInfo>& haveInfos);
    /// The folder of the revision (text); an empty folder makes it unknown.
    FakeInstallState& SetDUFolder(const std::wstring& revisionedId, const std::wstring& folder);

    boost::shared_ptr<std::vector<InstallEntry>> GetEnabledInstallEntries() const override;
    boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const override;
    /// Empty for an unknown entry.
    boost::shared_ptr<std::vector<std::wstring>> GetInstances(
        const std::wstring& installEntryId) const override;
    boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> GetInstallEntryDUHaveInfos(
        const ResolvedID& duId) const override;
    /// Empty for an unknown entry.
    boost::shared_ptr<std::vector<RevisionedID>> GetDUsForInstallEntry(
        const std::wstring& installEntryId) const override;
    std::wstring GetDUFolder(const RevisionedID& duId) const override;

  private:
    struct Record
    {
        InstallEntry entry;
        bool enabled;
        std::vector<RevisionedID> dus;
        std::vector<std::wstring> instances;
    };

    boost::shared_ptr<std::vector<InstallEntry>> Entries(bool enabled) const;
    /// Builds the derived have-infos and the held DUs again after a change, so that a
    /// state of thousands of DUs answers each query with one lookup.
    void EnsureDerived() const;
    /// The first record with the id; null when there is none.
    const Record* Find(const std::wstring& entryId) const;
    Record& FindOrFail(const std::wstring& entryId);

    std::wstring m_folderRoot;
    std::vector<Record> m_records;
    typedef boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> HaveInfoList;

    std::map<ResolvedID, HaveInfoList> m_haveInfos;
    std::map<RevisionedID, std::wstring> m_folders;
    mutable bool m_derivedValid = false;
    mutable std::map<ResolvedID, HaveInfoList> m_derivedHaveInfos;
    mutable std::set<RevisionedID> m_heldDUs;
};

/// The entries of any install state, each in the state's order: "enabled id[instance,...]
/// ...; disabled id ...", for comparing whole states in one line.
std::wstring DescribeEntries(const IInstallState& state);
} // namespace testsupport
