// Where the product's dialogs, UI texts and UI plug-ins lie inside its DU folder, which
// languages and language packs it offers, and the UI language of the run; handed to the
// product special property bank, whose "$" properties dialogs, string resolvers and
// actions read.
#pragma once

#include "setuplib/ObjectModel.h"
#include "velmora/states/InstallMode.h"

#include <boost/shared_ptr.hpp>
#include <string>

class IInstallModelManager;
class IPropertyBank;
class IPropertyProvider;
class InstallData;
struct EngineSpecialProperties;

namespace InstallModel
{
class IProduct;
}

/// The "$InstallMode" text of a run: "uninstall" for Uninstall ("maintenance" when the
/// run began as a maintenance run), "maintenance" for Maintenance, "upgrade" for
/// Upgrade, "new" for every other mode (Install, Repair, Modify, Unknown).
std::wstring GetInstallModeText(InstallMode installMode, bool maintenance);

/// The product special property bank of one state of the run (a new
/// CreateProductSpecialPropertyBank each call):
///
/// - the product DU folder, found by SetupPathUtil::DetectProductDUDir: on the media
///   (the bootstrapper folder, with the engine folder of InstallData) or, in the
///   installed view, in the DU cache of the install root that the setup core DU's
///   "InstallDir" names, at the product's own revision;
/// - the six UI folders below it ("setup.ui.framework/dialogs/", "actions/",
///   "setup.ui.framework/resources/", "setup.ui.framework/uitext/dialog/",
///   "setup.ui.framework/uitext/<short name>/", "setup.ui.framework/uitext/framework/"),
///   each ending in the native separator; all empty, after a Warn line, when no product
///   DU folder was found, so that nothing is ever looked up relative to the current folder;
/// - the available UI languages: the codes of the product UI text folder's files;
/// - the language packs, ";"-joined: those on the media, or in the installed view or a
///   maintenance run those the install root's manifest records (that manifest must
///   exist; a missing one fails an assertion); none is noted at Info level;
/// - the install-mode text (GetInstallModeText) and the canceled flag, and the engine's
///   values.
///
/// The product and the model manager must not be null, nor InstallData (assertions).
/// Exceptions of the product reader and ManifestAccessException reach the caller.
boost::shared_ptr<IPropertyBank> CollectUITextFoldersAndLangPacks(
    const boost::shared_ptr<InstallModel::IProduct>& product, ObjectModel::ObjectModel defaultObjectModel,
    InstallMode installMode, bool canceled, const boost::shared_ptr<InstallData>& installData,
    const EngineSpecialProperties& engineSpecialProperties,
    const boost::shared_ptr<IInstallModelManager>& modelManager, bool maintenance, bool installedView,
    bool resume);

/// Chooses the run's UI language, the setup core DU's "SetupUILanguage" in the run's
/// bank. With productKnown, a language the product's UI texts lack ("$available.ui.langs"
/// of the run's special properties, which must be set) is replaced by the user's UI
/// language, or "en" when the product lacks that too. Without it, only an empty
/// language is filled, from the languages of the engine's own UI texts (the engine
/// folder's "uitext"). A language already chosen is kept otherwise.
void SetAvailableUILanguages(const boost::shared_ptr<InstallData>& installData, bool productKnown);

/// The language a run speaks where nothing chose one: when the run's bank gives the setup
/// core DU's "SetupUILanguage" no value (no command line, response file, dialog or default
/// of the seed set it), the user's UI language where the product has texts in it, else
/// "en" (GetInstallerLangCode of "$available.ui.langs" of the run's special properties,
/// which must be set, logging how it chose); "" when the bank gives a value.
std::wstring UnchosenUILanguage(const boost::shared_ptr<InstallData>& installData);

/// The run's default properties with the language as the default of "SetupUILanguage",
/// so that every language chosen reads first: the command line's, a response file's, a
/// dialog's and the installation's cached one. The defaults as they are for "".
boost::shared_ptr<IPropertyProvider> WithDefaultUILanguage(
    const boost::shared_ptr<IPropertyProvider>& defaults, const std::wstring& language);
