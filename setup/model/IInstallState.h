// A read-only view of what is installed, or is to be installed, under one install root.
#pragma once

#include "model/InstallEntry.h"
#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <utility>
#include <vector>

/// One install entry holding one revision of a DU: (install entry id, revision).
typedef std::pair<std::wstring, RevisionedID> InstallEntryDUHaveInfo;

/// Install entries (enabled or disabled), the instances of each entry, the DU revisions
/// each entry holds, which entries hold a DU, and the folder of each DU revision.
///
/// Every operation is const and leaves the state unchanged. Each returns a collection
/// made for the call, which the caller may change (decorators append to what their base
/// answers); an implementation never hands out a collection it keeps.
///
/// No virtual destructor: a state is held by a shared pointer made with its concrete
/// class, which destroys it.
class IInstallState
{
  public:
    virtual boost::shared_ptr<std::vector<InstallEntry>> GetEnabledInstallEntries() const = 0;
    /// The entries that are recorded but disabled.
    virtual boost::shared_ptr<std::vector<InstallEntry>> GetDisabledInstallEntries() const = 0;
    /// The instance ids of the entry with that id.
    virtual boost::shared_ptr<std::vector<std::wstring>> GetInstances(
        const std::wstring& installEntryId) const = 0;
    /// For each entry holding a DU of that ResolvedID: the entry's id and the revision it
    /// holds. One entry may appear several times, with different revisions.
    virtual boost::shared_ptr<const std::vector<InstallEntryDUHaveInfo>> GetInstallEntryDUHaveInfos(
        const ResolvedID& duId) const = 0;
    /// The DU revisions the entry with that id holds.
    virtual boost::shared_ptr<std::vector<RevisionedID>> GetDUsForInstallEntry(
        const std::wstring& installEntryId) const = 0;
    /// The folder of that DU revision, ending with a separator; empty when the state
    /// knows no folder for it.
    virtual std::wstring GetDUFolder(const RevisionedID& duId) const = 0;

  protected:
    ~IInstallState() = default;
};
