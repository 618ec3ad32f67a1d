// The revision of a DU reference that an install entry is to use, and the reference and
// language-pack helpers that the revision resolution (ProcessedInstallState.h) and the
// revision index (DURevisionIndex.h) share.
#pragma once

#include "model/RefContext.h"
#include "setuplib/DUID.h"
#include "velmora/states/ProcessedInstallStateTypes.h"

#include <boost/shared_ptr.hpp>
#include <string>

class IInstallState;

/// The same reference in the other bitness: 32 gives 64, 64 gives 32. A "nu" context has
/// no opposite: asking for one is a fatal assertion.
RefContext GetOppositeObjectModelRefContext(const RefContext& refContext);

/// The core sibling's reference: the same core id and version with locale "core".
RefID GetCoreRefID(const ResolvedID& id);

/// The revision of the reference that the install entry is to use: the one it has
/// installed in the reference's own object model or else in "nu", raised to the highest
/// revision a patch brings. Empty when the entry has none and no patch brings one; with
/// reportedMissingDUs given, that is warned about once per reference and entry.
RevisionedID GetInstallEntryRevisionedIdForRef(const RefContext& refContext,
                                               const std::wstring& installEntryId,
                                               const boost::shared_ptr<IInstallState>& installState,
                                               const ReportedMissingDUs& reportedMissingDUs,
                                               const HighestPatchRevisions& highestPatchRevisions);

/// Keeps the localized DU in the map under its core form and locale when it is the first
/// or a higher revision there. A core DU is a fatal assertion.
void AddLocalizedDuToLPDuMap(const RevisionedID& localizedDu, LPDuMap& lpDuMap);
