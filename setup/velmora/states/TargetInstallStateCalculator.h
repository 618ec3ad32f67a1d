// The target install state: the install state a run is to leave behind, derived from
// the current one, the product model and the feature selection.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class IFeatureInfo;
class IInstallModelManager;
class IInstallState;

namespace InstallModel
{
class IProduct;
}

/// Reshapes the current state through the install-state migrations, choosing by the root
/// feature's installing state (prerequisites considered; NoChange on a product that is
/// not installed reads as Install):
///   Install    the product added with the selection, then its language packs
///   Uninstall  the product removed, its language packs with it
///   Repair     the current state itself, the very object given
///   NoChange   installed at a lower revision: removed and added again, then its language
///              packs; at the current revision or higher: the entry modified to the
///              selection when the root feature is installed, then the language packs
///              maintained
/// Adding language packs (Install, upgrade): every pack found below basePath is added,
/// enabled with all its features when its locale is in selectedLangPacks (exactly as
/// written), else disabled after an Info line "Skipping lang pack product locale: <L>
/// while building target install state". Maintaining them: selected packs that are not
/// enabled are enabled with their full selection, enabled packs that are not selected are
/// disabled. A null selectedLangPacks touches no language pack.
///
/// Skipped with a Warn line naming the locale: a selected pack to enable that has no
/// disabled install entry of exactly that locale, or whose product model cannot be read,
/// and a pack to enable or add whose product model has no root feature.
///
/// duRootFolder is the DU root folder of the product (on the media or the install cache)
/// that InstallStateMigrator::AddProduct lists. The migrations' own checks are fatal
/// assertions; an installing state the branches do not handle (Unknown_Instance, Patch)
/// fails the assertion "false" with "Unhandled InstallingState.".
boost::shared_ptr<IInstallState> CalculateTargetInstallState(
    const boost::shared_ptr<IInstallState>& currentInstallState,
    const boost::shared_ptr<InstallModel::IProduct>& productModel, const std::wstring& duRootFolder,
    const boost::shared_ptr<IFeatureInfo>& rootFeature, const std::wstring& basePath,
    const boost::shared_ptr<std::vector<std::wstring>>& selectedLangPacks,
    const boost::shared_ptr<IInstallModelManager>& modelManager);
