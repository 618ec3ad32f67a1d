// What the parts of the DU sequencer share, below all of them: the sets and maps of DU
// ids they hand one another, the name of a root sequence type, whether a DU's seed
// elements hold anything to run, and the object-model variants a DU reference stands for.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/IRootSequence.h"
#include "InstallModelImpl/SeedTypes.h"
#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"

#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace DUSequencer
{
// Every set and map keyed by DU identifiers below is in the identifier order, and every
// walk over one goes in that order: the log lines and the merge order depend on it.

typedef std::set<ResolvedID> ResolvedIDSet;
/// A DU -> a set of DUs (products of a DU, product-management DUs of a product).
typedef std::map<RevisionedID, std::set<RevisionedID>> RevisionedIDSetMap;
/// An activated DU -> the DUs through which it was reached.
typedef std::map<RevisionedID, ResolvedIDSet> ActivatedByMap;

/// "Install" for Install; "Uninstall" for any other value.
std::wstring RootSequenceTypeName(InstallModel::RootSequenceType type);

/// True when the list holds an action reference or a property element at any depth.
bool HasActionableElements(const InstallModel::ElementListPtr<InstallModel::IDUSeedElement>& children);

/// The ids a reference may stand for from a DU of that object model, in the order they
/// are tried: 64 gives 64, nu; 32 gives 32, nu; nu gives 64, 32, nu.
std::vector<boost::shared_ptr<ResolvedID>> GetPossibleQualifiedDUIds(const DUID& id,
                                                                     ObjectModel::ObjectModel objectModel);
/// The object model suffixes of those ids, in the same order; logs the same error for a
/// value outside the enumeration.
const std::vector<const wchar_t*>& GetPossibleObjectModelSuffixes(ObjectModel::ObjectModel objectModel);
} // namespace DUSequencer
