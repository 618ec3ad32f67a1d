// Whether the DUs the manifest records as installed are those the engine computed.
#pragma once

#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <set>

/// True when both sets hold the same DU revisions (compared as identifiers compare).
/// Otherwise logs, as Error lines, the revisions only the manifest marks installed and
/// those only the calculation holds (each under its heading, one "  " + id line each),
/// then, as Warn lines, both whole sets under their headings, and answers false. Equal
/// sets log nothing. Null sets fail an assertion.
bool CheckManifestDUsAgainstState(const boost::shared_ptr<std::set<RevisionedID>>& manifestDUs,
                                  const boost::shared_ptr<std::set<RevisionedID>>& calculatedDUs);
