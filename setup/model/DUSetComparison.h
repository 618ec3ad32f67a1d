// Which DU revisions one set holds and another lacks.
#pragma once

#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <set>
#include <vector>

/// Appends to out, in source's order, every revision of source that other does not
/// hold. Membership follows the identifier order, so revisions whose texts differ only
/// in the case of ASCII letters are the same revision. Out is appended to, never
/// cleared.
void CollectDUsMissingFromMap(const boost::shared_ptr<std::set<RevisionedID>>& source,
                              const boost::shared_ptr<std::set<RevisionedID>>& other,
                              const boost::shared_ptr<std::vector<RevisionedID>>& out);

/// Both directions of CollectDUsMissingFromMap: first the revisions only first holds
/// are appended to onlyInFirst, then those only second holds to onlyInSecond.
void CompareDUSets(const boost::shared_ptr<std::set<RevisionedID>>& first,
                   const boost::shared_ptr<std::set<RevisionedID>>& second,
                   const boost::shared_ptr<std::vector<RevisionedID>>& onlyInSecond,
                   const boost::shared_ptr<std::vector<RevisionedID>>& onlyInFirst);
