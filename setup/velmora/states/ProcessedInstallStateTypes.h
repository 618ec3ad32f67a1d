// The keys, records and working maps that the computation of a processed install state
// shares between its install-entry pass, its revision index and its resolution.
#pragma once

#include "model/InstallEntry.h"
#include "model/RefContext.h"
#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace InstallModel
{
class IProduct;
}

/// Revision order of the maps that hold the revisions of one reference context: a before
/// b when a's revision compares greater (CompareVersions), so the first entry is the
/// highest revision. Revisions that compare equal ("1.0" and "1") are one key, whatever
/// the rest of the identifier says.
struct HigherRevisionFirst
{
    bool operator()(const RevisionedID& a, const RevisionedID& b) const
    {
        return CompareVersions(a.Revision(), b.Revision()) > 0;
    }
};

/// The product DU of one install entry: its installed revision (empty when none was
/// found), the folder of that revision (empty when the state knows none) and the product
/// model read from it (null when none was read). A plain value.
struct ProductDUInfo
{
    std::wstring installEntryId;
    RevisionedID productDUId;
    boost::shared_ptr<InstallModel::IProduct> productModel;
    std::wstring productDUFolder;
};

/// Install entry ids, in the ordinary wide-text order.
typedef std::set<std::wstring> InstallEntryIdSet;

/// One decided DU reference: the install entries it was decided for, and the chosen
/// revision with its folder.
struct FinalizationRecord
{
    InstallEntryIdSet referringInstallEntryIds;
    std::pair<RevisionedID, std::wstring> finalizationInfo;
};

/// Reference context -> its decision.
typedef std::map<RefContext, FinalizationRecord> FinalizedRefs;
/// Install entry (identity-text order) -> its product DU, for the entries whose feature
/// trees are walked.
typedef std::map<InstallEntry, ProductDUInfo> ProductDUInfoMap;
/// Core install entry id -> the locales of its enabled language-pack entries.
typedef std::map<std::wstring, std::set<std::wstring>> LangPackLocales;
/// Core form of a localized DU's ResolvedID -> locale -> the highest revision of that
/// localized DU among the enabled entries.
typedef std::map<ResolvedID, std::map<std::wstring, RevisionedID>> LPDuMap;
/// ResolvedID -> the highest revision an enabled patch entry carries.
typedef std::map<ResolvedID, RevisionedID> HighestPatchRevisions;
/// Keys ("<ref id>@<install entry id>") of the missing-DU warnings already logged.
typedef boost::shared_ptr<std::set<std::wstring>> ReportedMissingDUs;

/// The edges of one unpruned revision; both sets in identifier order.
struct RevisionEdges
{
    /// The revisions of other references that this revision requires.
    std::set<RevisionedID> outgoingEdges;
    /// The revisions that require this one; empty when only feature instances refer to it.
    std::set<RevisionedID> incomingEdges;
};

/// Revisions of one reference context, highest first, with the install entries that ask
/// for each.
typedef std::map<RevisionedID, InstallEntryIdSet, HigherRevisionFirst> RevisionReferrers;
/// The references still to be decided: the worklist of the resolution.
typedef std::map<RefContext, RevisionReferrers> WorkingSet;
/// Revisions of one reference context, highest first, with their edges.
typedef std::map<RevisionedID, RevisionEdges, HigherRevisionFirst> RevisionEdgesMap;

/// The revision index of one resolution. An edge always joins two revisions of one
/// bitness context: a required DU is looked up in the object model of the reference
/// that requires it.
struct DURevisionIndex
{
    /// Per reference context, the revisions still in the running; the first is the
    /// highest unpruned revision.
    std::map<RefContext, RevisionEdgesMap> unprunedRevisions;
    /// The root references the feature walk found, with their referring install entries.
    WorkingSet workingSet;
};

/// What the install-entry pass hands to the resolution.
struct InstallEntryData
{
    FinalizedRefs finalizedRefs;
    ProductDUInfoMap productDUInfos;
    LangPackLocales langPackLocales;
    LPDuMap lpDuMap;
    HighestPatchRevisions highestPatchRevisions;
};
