// Adding rows whose new id the caller needs back.
#pragma once

#include "velmora/manifest/IManifestDB.h"
#include "velmora/manifest/ManifestRows.h"

#include <boost/shared_ptr.hpp>

/// Each function runs in a savepoint named after it, so a failure leaves no row and
/// throws ManifestAccessException. The manifest must come from
/// SqliteManifest::GetSqliteManifest (an assertion fails otherwise, or when it is null).
namespace ManifestUtil
{
/// Adds the transaction row and answers it as stored, with its new id.
ManifestDUTransaction AddAndRetrieve(const boost::shared_ptr<IManifestDB>& manifest,
                                     const ManifestDUTransaction& transaction);

/// Answers the stored history row with the same five DU components (compared ignoring
/// the case of A-Z; an empty component matches only an empty one), unchanged and with
/// its own id; the first such row when there are several. Without one, adds the row
/// and answers it as stored, with its new id. A row is never deleted and added again,
/// so the ids that DU actions hold stay valid.
ManifestHistoryDU AddOrReplaceAndRetrieve(const boost::shared_ptr<IManifestDB>& manifest,
                                          const ManifestHistoryDU& historyDU);
} // namespace ManifestUtil
