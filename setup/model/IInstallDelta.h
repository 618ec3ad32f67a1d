// The difference between a current and a target install state, as the install
// calculator of the install-states layer computes it.
#pragma once

#include "model/InstallEntry.h"
#include "model/QualifiedInstanceId.h"
#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <utility>
#include <vector>

/// The link of an install entry to one DU revision it holds. Ordered by the entry's
/// identity text, then by the identifier order of the revision.
typedef std::pair<InstallEntry, RevisionedID> InstallEntryDU;

/// Twelve immutable lists, each in the order of the set it was drawn from (identifier
/// order for revisions, identity order for entries, pair order for instances and links).
/// "Added" and "to install" name what the target has and the current state lacks,
/// "removed" and "to uninstall" the reverse. Each getter returns the delta's own list,
/// which the caller must not change. No virtual destructor: the delta is destroyed
/// through the shared pointer made with its concrete class.
class IInstallDelta
{
  public:
    /// The DU revisions to install: those of the target processed state that the current
    /// one lacks, and the DUs to repair.
    virtual boost::shared_ptr<std::vector<RevisionedID>> GetDUsToInstall() const = 0;
    /// The DU revisions to uninstall: those of the current processed state that the
    /// target lacks, and the DUs to repair.
    virtual boost::shared_ptr<std::vector<RevisionedID>> GetDUsToUninstall() const = 0;
    /// Instances of enabled install entries; disabled entries have none here.
    virtual boost::shared_ptr<std::vector<QualifiedInstanceId>> GetAddedInstanceIds() const = 0;
    virtual boost::shared_ptr<std::vector<QualifiedInstanceId>> GetRemovedInstanceIds() const = 0;
    virtual boost::shared_ptr<std::vector<InstallEntry>> GetAddedInstallEntries() const = 0;
    virtual boost::shared_ptr<std::vector<InstallEntry>> GetRemovedInstallEntries() const = 0;
    virtual boost::shared_ptr<std::vector<InstallEntry>> GetAddedDisabledInstallEntries() const = 0;
    virtual boost::shared_ptr<std::vector<InstallEntry>> GetRemovedDisabledInstallEntries() const = 0;
    /// Links of entries, enabled or disabled alike, to their DU revisions.
    virtual boost::shared_ptr<std::vector<InstallEntryDU>> GetAddedInstallEntryDUs() const = 0;
    virtual boost::shared_ptr<std::vector<InstallEntryDU>> GetRemovedInstallEntryDUs() const = 0;
    /// DU revisions that some install entry lists in one state and none in the other.
    virtual boost::shared_ptr<std::vector<RevisionedID>> GetAddedReferencedDUs() const = 0;
    virtual boost::shared_ptr<std::vector<RevisionedID>> GetRemovedReferencedDUs() const = 0;

  protected:
    ~IInstallDelta() = default;
};
