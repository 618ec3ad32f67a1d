// Language packs of a product: where their DU folders lie on the media or in the
// install cache, which ones the media offer, which the user selected and which are
// installed.
#pragma once

#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class IInstallModelManager;
class IInstallState;
class InstallData;

namespace InstallModel
{
class IProduct;
}

/// Free functions without state. A product is made of core DUs (locale "core") and
/// may come with language packs: for each further locale a product DU of that locale
/// with DU folders of its own, installed as an install entry of its own.
///
/// Media layout below a product base folder B (docs/porting.md):
///   B/dunit/                 the DU folders of the core product
///   B/langs/L/dunit/         the DU folders of the language pack of locale L
///   <DU root>/<ResolvedID>/  one DU folder, named by the lower-case ResolvedID text;
///                            a product DU folder holds "product.seed.xml"
/// When B holds an install cache ("InstallData/InstallCache/"), the cache takes the
/// place of every DU root folder, core and language pack alike.
///
/// Results are new vectors owned by the caller. Empty arguments, a null state and a
/// manifest that cannot be opened are engine faults: they fail assertions.
namespace LangPackUtil
{
/// The locale of core products, core DUs and core install entries.
inline constexpr const wchar_t* CoreProductTypeName = L"core";

/// True when the install cache folder of baseFolder is a directory.
bool HasInstallCacheFolder(const std::wstring& baseFolder);

/// The install cache folder when baseFolder holds one, whatever the locale. Otherwise
/// B/dunit/ for the empty locale (the core product) and B/langs/<locale>/dunit/ for any
/// other ("core" included). Always ends with a separator.
std::wstring GetDUsRootFolder(const std::wstring& locale, const std::wstring& baseFolder);

/// folder/dunit/<productId>/ when it holds the file "product.seed.xml"; otherwise "".
/// Parts are joined with single separators whether or not folder ends in one.
std::wstring GetProductDUFolder(const std::wstring& folder, const ResolvedID& productId);

/// True when the product's type is exactly "core"; false for a null product.
bool IsCoreProduct(const boost::shared_ptr<InstallModel::IProduct>& product);

/// Appends to out the pieces of text between the characters of delimiters. Pieces may
/// be empty ("a;;b" gives "a", "", "b"; ";a" gives "", "a"); a text that ends in a
/// delimiter adds no empty last piece ("a;" gives "a"), and "" adds nothing.
void SplitAtDelimiters(std::vector<std::wstring>& out, const std::wstring& text,
                       const std::wstring& delimiters);

/// The locales of the language packs on the media below productBasePath, in listing
/// order: each folder of B/langs/ whose product DU folder (the product's ResolvedID with
/// the folder's name as locale) holds "product.seed.xml". Logs each pack found (Info),
/// each other entry of B/langs/ (Error), and an Info line when there are none.
/// productBasePath must not be empty (assertion).
boost::shared_ptr<std::vector<std::wstring>> GetAvailableLangPacks(const std::wstring& productBasePath,
                                                                   const ResolvedID& productId);

/// The product models of the language packs GetAvailableLangPacks finds, read through
/// the model manager; a pack whose model cannot be read is left out. Logs nothing of
/// its own. An exception of the product seed reader reaches the caller.
boost::shared_ptr<std::vector<boost::shared_ptr<InstallModel::IProduct>>> GetAvailableLangPackProductModels(
    const std::wstring& productBasePath, const ResolvedID& productId,
    const boost::shared_ptr<IInstallModelManager>& modelManager);
/// The same function under the name the state calculations use.
boost::shared_ptr<std::vector<boost::shared_ptr<InstallModel::IProduct>>> GetAvailableLangPackProducts(
    const std::wstring& productBasePath, const ResolvedID& productId,
    const boost::shared_ptr<IInstallModelManager>& modelManager);

/// The locales in the product-scoped property SelectedLanguagePacks ("_$..."), split
/// at ";", ",", space and tab, empty pieces dropped; otherwise as written (not trimmed,
/// not lower-cased, repeats kept). An empty value is logged (Info) and selects nothing.
boost::shared_ptr<std::vector<std::wstring>> GetSelectedLangPacks(
    const boost::shared_ptr<InstallData>& installData);

/// The locales of the state's enabled entries whose product id has the core id,
/// version and object model of coreIeId (read as a ResolvedID; its own locale is not
/// looked at) and a locale other than "core", in entry order. Disabled entries do not
/// count. state must not be null and coreIeId not empty (assertions).
boost::shared_ptr<std::vector<std::wstring>> GetInstalledLangPacks(
    const boost::shared_ptr<IInstallState>& state, const std::wstring& coreIeId);

/// The locales of the install entries recorded in the install manifest of installDir
/// (ending with a separator) whose product id, with its locale set to "core", is
/// coreIeId read as a ResolvedID, and whose own locale is not "core", in row order.
/// Every recorded entry counts, enabled or not. The manifest is opened without being
/// created and released on return; a missing manifest fails the assertion "manifest",
/// one that is there but cannot be opened (a failing disk) throws ManifestAccessException,
/// as a failing read does. coreIeId and installDir must not be empty (assertions).
boost::shared_ptr<std::vector<std::wstring>> GetInstalledLangPacksFromManifest(
    const std::wstring& coreIeId, const std::wstring& installDir);
} // namespace LangPackUtil
