// The pieces of an install transaction's run that do not run a phase: how its progress
// is split between the phases, where its invocation data lies, and which DU revisions
// the DU cache keeps once it has committed. Private to the transaction layer; tests
// include it.
#pragma once

#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <set>
#include <string>

class IInstallModelManager;
class IProcessedInstallState;

namespace InstallModel
{
class IProduct;
}

namespace InstallTransactionRun
{
/// The units of the run's monitor: registration, the two phases, the DU property cache
/// and the pruning of the DU cache.
inline constexpr int RegistrationUnits = 100;
inline constexpr int PhasesUnits = 3500;
inline constexpr int PropertyCacheUnits = 30;
inline constexpr int PruneUnits = 50;
inline constexpr int RunUnits = RegistrationUnits + PhasesUnits + PropertyCacheUnits + PruneUnits;

/// How the phases' units are shared; the two always add up to PhasesUnits.
struct PhaseUnits
{
    int uninstallUnits;
    int installUnits;
};

/// The phases' units by their numbers of DUs: each share in proportion, a phase without
/// DUs beside one with n counted as n / 10 + 1 DUs, so that it still moves the bar.
/// Without DUs on either side the install phase takes every unit.
PhaseUnits CalculatePhaseUnits(std::size_t dusToInstall, std::size_t dusToUninstall);

/// "InstallData/InvocationData/" below the install root (which ends with a separator):
/// the invocation data of every transaction, removed whole when one begins or ends.
std::wstring GetInvocationDataFolder(const std::wstring& installRoot);

/// The invocation data of one phase of the transaction: the invocation data folder,
/// the transaction id, then "install/" or "uninstall/".
std::wstring GetPhaseInvocationDataFolder(const std::wstring& installRoot, const std::wstring& transactionId,
                                          bool isInstall);

/// The DU revisions the DU cache keeps for the product once its transaction commits,
/// beside those the committed state holds:
///   - a product not installed before (no revision of its DU in the current state): the
///     DUs the product requires in the target state reduced to its own install entry;
///   - an installed one: the DUs the product requires in the current state (or, when
///     the product's revision is not there, the target state) once every install entry
///     of a product that is neither the product nor one of its patches is removed;
///     a language pack counts as its core product;
/// and the product's DU itself.
///
/// Fatal assertions on broken invariants: the product's revision in neither state, and,
/// for an entry holding the product's DU, its product DU, folder or model not found.
std::set<RevisionedID> CalculateDUsToKeep(
    const boost::shared_ptr<InstallModel::IProduct>& productModel,
    const boost::shared_ptr<IProcessedInstallState>& currentProcessedInstallState,
    const boost::shared_ptr<IProcessedInstallState>& targetProcessedInstallState,
    const boost::shared_ptr<IInstallModelManager>& modelManager);
} // namespace InstallTransactionRun
