// Emptying the working manifest once its transaction has ended: after the commit or
// abandonment record, and at the next opening of the manifests when a run could not.
#pragma once

class IManifestDB;

namespace detail
{
/// Empties the working manifest, its rows and its log. A failure is tried again a few
/// times at once (a disk that failed for a moment); the last one's
/// ManifestAccessException reaches the caller, and the rows, hidden values among them,
/// stay until EmptyEndedTransactionsWorkingManifest empties them.
void ClearWorkingManifest(IManifestDB& workingManifest);

/// When the current manifest holds no transaction in progress but the working manifest
/// still holds rows (a run cut off or failed after its last record, or before its
/// registration), empties it with an Info line. True when it had to. May throw
/// ManifestAccessException.
bool EmptyEndedTransactionsWorkingManifest(IManifestDB& currentManifest, IManifestDB& workingManifest);
} // namespace detail
