// The driver's checks of what it is given: one operation at most on the command line,
// a product model with the parts the driver needs, and DUs whose 32-bit and 64-bit
// variants declare the same things.
#pragma once

#include "InstallModelImpl/SeedTypes.h"
#include "velmora/main/PhaseResult.h"

#include <boost/shared_ptr.hpp>

class CommandLineOptions;
class IProcessedInstallState;

namespace InstallModel
{
class IDeploymentUnit;
class IDUSeedElement;
class IProduct;
} // namespace InstallModel

/// Goes on when at most one of the options `i`, `u`, `repair` and `resume` was given;
/// otherwise logs the check "NoInstallTypeArg || OnlyOneInstallTypeArg" as an Error
/// line and ends the run as an invalid command line. Operator input, so no assertion.
PhaseResult ValidateCommandLineOptions(const CommandLineOptions& options);

/// Goes on when the product model exists, has a list of root product sequences of at
/// most three, a root feature, and an installiverse id that can name a registry key
/// (not empty, no "\"). Otherwise logs the failed check as an Error line ("Failed to get
/// valid product model..." for a missing model) and ends the run with UnusableInput:
/// a missing or broken product seed is input, not an engine fault.
PhaseResult ValidateProductModel(const boost::shared_ptr<InstallModel::IProduct>& product);

/// Compares, for every DU that the state holds in both a 32-bit and a 64-bit variant,
/// the two variants' DU models (CheckDUVariantsMatch), logging which DUs it compares
/// ("  <none>" when there is none). Every DU is compared, none stops the others; a model
/// missing from the state's DU index is logged and skipped. True when no compared DU
/// differs. Never fails the run.
bool Check32And64BitDUVariants(const boost::shared_ptr<IProcessedInstallState>& targetState);

/// Runs the four checks below in order, always all four. True when the action and
/// property declarations and the root sequences match; a difference of the required
/// DUs is only logged.
bool CheckDUVariantsMatch(const boost::shared_ptr<InstallModel::IDeploymentUnit>& du32,
                          const boost::shared_ptr<InstallModel::IDeploymentUnit>& du64);

/// True when both variants require the same DUs, whatever the order and the case of A-Z;
/// otherwise a Warn line.
bool CheckDURefsMatch(const boost::shared_ptr<InstallModel::IDeploymentUnit>& du32,
                      const boost::shared_ptr<InstallModel::IDeploymentUnit>& du64);

/// True when both variants declare actions of the same ids (exact, case-sensitive),
/// whatever the order; otherwise an Error line.
bool CheckActionDeclarationsMatch(const boost::shared_ptr<InstallModel::IDeploymentUnit>& du32,
                                  const boost::shared_ptr<InstallModel::IDeploymentUnit>& du64);

/// True when both variants declare properties of the same ids with the same hidden,
/// isMutable, local and defaultValue texts (AreOptionalTextsEqual), whatever the order
/// and the descriptions; otherwise an Error line naming the first difference.
bool CheckPropertyDeclarationsMatch(const boost::shared_ptr<InstallModel::IDeploymentUnit>& du32,
                                    const boost::shared_ptr<InstallModel::IDeploymentUnit>& du64);

/// True when the install root sequences match (CheckSequenceDeclarationsMatchHelper) and
/// then the uninstall root sequences; the first difference gives an Error line. A model
/// without a root sequence has an empty one.
bool CheckRootSequencesMatch(const boost::shared_ptr<InstallModel::IDeploymentUnit>& du32,
                             const boost::shared_ptr<InstallModel::IDeploymentUnit>& du64);

/// Compares the sequence declarations and the sequence references with children of two
/// child lists (a missing list is empty) in order, each pair by type, id or reference,
/// before and after texts, then their own children; every other element is ignored. The
/// first difference gives an Error line and false.
bool CheckSequenceDeclarationsMatchHelper(
    const InstallModel::ElementListPtr<InstallModel::IDUSeedElement>& list32,
    const InstallModel::ElementListPtr<InstallModel::IDUSeedElement>& list64);

/// True when both texts are equal, a missing text counting as empty.
bool AreOptionalTextsEqual(const InstallModel::WStringPtr& left, const InstallModel::WStringPtr& right);
