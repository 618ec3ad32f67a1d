/*
 * Finds the language packs of a product in three places: on the media, in the user's selection and
 * among the installed entries. Media lookups share one walk over the langs folder, which turns
 * each folder name into a locale and checks for a product seed under that locale's product id. One
 * caller turns the walk into locales with log lines, the other into product models. Installed
 * packs come either from an install state or straight from the manifest database, matched by
 * product id with the locale set apart. Nothing is kept between calls, so each answer reflects the
 * disk, property bank or state at that moment.
 */
#include "velmora/states/LangPackUtil.h"

#include "PocoWrapper/File.h"
#include "model/IInstallModelManager.h"
#include "model/IInstallState.h"
#include "model/IProduct.h"
#include "platform/InstallLog.h"
#include "properties/IPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/PropertyUtil.h"
#include "setuplib/Assert.h"
#include "setuplib/EngineLocations.h"
#include "setuplib/StringUtils.h"
#include "velmora/manifest/ManifestAccessException.h"
#include "velmora/manifest/SqliteManifest.h"

namespace
{
const wchar_t LangsFolderName[] = L"langs";
const wchar_t DUsFolderName[] = L"dunit";
const wchar_t ProductSeedFileName[] = L"product.seed.xml";
const wchar_t SelectedLanguagePacksName[] = L"SelectedLanguagePacks";
// A set of single characters, each of which splits by itself; it is not a sequence to be matched
// as a whole.
const wchar_t LangPackDelimiters[] = L";, \t";
const wchar_t NoLangPacks[] = L"LangPackUtil: No lang packs in current installer";

/// B/langs/, with one separator after B whether or not it ends in one.
std::wstring LangsFolder(const std::wstring& productBasePath)
{
    return AddTrailingBackslash(JoinPath(productBasePath, LangsFolderName));
}

/// One entry of B/langs/: its folder and, when it is a language pack of the product,
/// the pack's product DU folder ("" otherwise).
struct LangPackCandidate
{
    std::wstring locale;
    std::wstring folder;
    std::wstring productDUFolder;
};

/// The entries of the langs folder in listing order; empty when it is no directory or
/// cannot be listed (the file wrapper logs why).
std::vector<LangPackCandidate> ListLangPackCandidates(const std::wstring& langsFolder,
                                                      const ResolvedID& productId)
{
    std::vector<LangPackCandidate> candidates;
    std::vector<std::wstring> names;
    const PocoWrapper::File langs(langsFolder);
    // The directory test comes first, so a missing folder is never listed. Callers get the same
    // empty vector for a missing, unlistable or empty folder.
    if (!langs.isDirectory() || !langs.list(names))
        return candidates;
    for (const std::wstring& name : names)
    {
        LangPackCandidate candidate;
        candidate.locale = name;
        // The name is appended directly, so langsFolder must already end in a separator, as
        // LangsFolder ensures.
        candidate.folder = AddTrailingBackslash(langsFolder + name);
        // The folder name serves as the locale in the product id too. For an entry "de" the seed
        // must lie in B/langs/de/dunit/ under the id with locale "de"; a DU folder there for
        // another locale does not make the entry a pack.
        candidate.productDUFolder =
            LangPackUtil::GetProductDUFolder(candidate.folder, ResolvedIDWithLocale(productId, name));
        // Entries that are no pack are kept as well, because GetAvailableLangPacks logs them;
        // users of the list must test productDUFolder.
        candidates.push_back(candidate);
    }
    return candidates;
}
} // namespace

namespace LangPackUtil
{
bool HasInstallCacheFolder(const std::wstring& baseFolder)
{
    return PocoWrapper::File(GetInstallCacheFolder(baseFolder)).isDirectory();
}

std::wstring GetDUsRootFolder(const std::wstring& locale, const std::wstring& baseFolder)
{
    // Tested before the locale is looked at, so the answer for the same arguments changes once the
    // cache folder exists.
    if (HasInstallCacheFolder(baseFolder))
        return GetInstallCacheFolder(baseFolder);
    std::wstring folder = AddTrailingBackslash(baseFolder);
    // For base "B" and locale "de" the text grows from "B/" to "B/langs/de/" and then
    // "B/langs/de/dunit/"; with an empty locale this step is skipped and "B/dunit/" results.
    if (!locale.empty())
        folder += LangsFolderName + std::wstring(NativeSeparatorText) + locale + NativeSeparatorText;
    folder += DUsFolderName;
    return AddTrailingBackslash(folder);
}

std::wstring GetProductDUFolder(const std::wstring& folder, const ResolvedID& productId)
{
    // The closing separator is needed because the seed file name is appended to this text as it
    // stands, and callers receive the folder in the same form.
    const std::wstring duFolder =
        AddTrailingBackslash(JoinPath(JoinPath(folder, DUsFolderName), productId.Text()));
    const PocoWrapper::File seed(duFolder + ProductSeedFileName);
    // A directory that bears the seed's name does not count.
    if (seed.exists() && seed.isFile())
        return duFolder;
    return std::wstring();
}

bool IsCoreProduct(const boost::shared_ptr<InstallModel::IProduct>& product)
{
    return product && product->getType() == CoreProductTypeName;
}

void SplitAtDelimiters(std::vector<std::wstring>& out, const std::wstring& text,
                       const std::wstring& delimiters)
{
    // start is the index of the first character not yet handed out. With "a,,b" split at ",",
    // index 1 yields "a" and sets start to 2, index 2 yields "" and sets it to 3, and the rest
    // from 3 yields "b". Without delimiters the whole text is one piece.
    std::wstring::size_type start = 0;
    for (std::wstring::size_type i = 0; i < text.size(); ++i)
    {
        if (delimiters.find(text[i]) == std::wstring::npos)
            continue;
        out.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    // After a closing delimiter start equals the size, which is why no empty last piece is added.
    if (start < text.size())
        out.push_back(text.substr(start));
}

boost::shared_ptr<std::vector<std::wstring>> GetAvailableLangPacks(const std::wstring& productBasePath,
                                                                   const ResolvedID& productId)
{
    VELMORA_ASSERT(!productBasePath.empty());
    boost::shared_ptr<std::vector<std::wstring>> result(new std::vector<std::wstring>);
    const std::wstring langsFolder = LangsFolder(productBasePath);
    // Returning here keeps the "no lang packs" line from being logged a second time by the check
    // at the end.
    if (!PocoWrapper::File(langsFolder).isDirectory())
    {
        InstallLog::Info(NoLangPacks);
        return result;
    }
    for (const LangPackCandidate& candidate : ListLangPackCandidates(langsFolder, productId))
    {
        if (!candidate.productDUFolder.empty())
        {
            result->push_back(candidate.locale);
            InstallLog::Info(L"Langpack " + candidate.folder + L" found.");
        }
        else
        {
            // A stray entry is only logged; the walk goes on and later packs are still found.
            InstallLog::Error(candidate.folder + L" looks not like a lang pack folder.");
        }
    }
    // Reached with an empty result when the langs folder exists but none of its entries qualified.
    if (result->empty())
        InstallLog::Info(NoLangPacks);
    return result;
}

boost::shared_ptr<std::vector<boost::shared_ptr<InstallModel::IProduct>>> GetAvailableLangPackProductModels(
    const std::wstring& productBasePath, const ResolvedID& productId,
    const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    boost::shared_ptr<std::vector<boost::shared_ptr<InstallModel::IProduct>>> result(
        new std::vector<boost::shared_ptr<InstallModel::IProduct>>);
    // A base path without a trailing separator names the same media as one with it.
    for (const LangPackCandidate& candidate : ListLangPackCandidates(LangsFolder(productBasePath), productId))
    {
        if (candidate.productDUFolder.empty())
            continue;
        // A null model is skipped, so this list can be shorter than the locales from
        // GetAvailableLangPacks; do not pair the two by index.
        const boost::shared_ptr<InstallModel::IProduct> model =
            modelManager->GetProductModelForFolder(candidate.productDUFolder);
        if (model)
            result->push_back(model);
    }
    return result;
}

boost::shared_ptr<std::vector<boost::shared_ptr<InstallModel::IProduct>>> GetAvailableLangPackProducts(
    const std::wstring& productBasePath, const ResolvedID& productId,
    const boost::shared_ptr<IInstallModelManager>& modelManager)
{
    return GetAvailableLangPackProductModels(productBasePath, productId, modelManager);
}

boost::shared_ptr<std::vector<std::wstring>> GetSelectedLangPacks(
    const boost::shared_ptr<InstallData>& installData)
{
    const boost::shared_ptr<IPropertyBank> bank = installData->GetPropBank();
    VELMORA_ASSERT_AS(bank, "installData->GetPropBank()", L"");

    const std::wstring id = PropertyUtil::QualifyId(SelectedLanguagePacksName, PropertyUtil::ProductScope);
    const std::wstring value = bank->getValue(id);
    // Only logged, not an early return: splitting an empty value adds no pieces, so the result is
    // empty anyway.
    if (value.empty())
        InstallLog::Info(
            L"LangPackUtil: Couldn't get selected lang pack list from property bank under property id: " +
            id);

    std::vector<std::wstring> pieces;
    SplitAtDelimiters(pieces, value, LangPackDelimiters);
    boost::shared_ptr<std::vector<std::wstring>> result(new std::vector<std::wstring>);
    for (const std::wstring& piece : pieces)
    {
        // Neighbouring delimiters leave empty pieces: "de, en" splits into "de", "" and "en", and
        // the middle one is dropped here.
        if (!piece.empty())
            result->push_back(piece);
    }
    return result;
}

boost::shared_ptr<std::vector<std::wstring>> GetInstalledLangPacks(
    const boost::shared_ptr<IInstallState>& state, const std::wstring& coreIeId)
{
    VELMORA_ASSERT(state);
    VELMORA_ASSERT(!coreIeId.empty());
    const ResolvedID coreId(coreIeId);
    boost::shared_ptr<std::vector<std::wstring>> result(new std::vector<std::wstring>);
    const boost::shared_ptr<std::vector<InstallEntry>> entries = state->GetEnabledInstallEntries();
    for (const InstallEntry& entry : *entries)
    {
        const ResolvedID& productId = entry.GetProductId();
        // Compared part by part so that the locale of coreIeId plays no role. Two matching entries
        // with the same locale give that locale twice.
        if (productId.CoreID() == coreId.CoreID() && productId.ObjectModel() == coreId.ObjectModel() &&
            productId.Version() == coreId.Version() && productId.Locale() != CoreProductTypeName)
            result->push_back(productId.Locale());
    }
    return result;
}

boost::shared_ptr<std::vector<std::wstring>> GetInstalledLangPacksFromManifest(const std::wstring& coreIeId,
                                                                               const std::wstring& installDir)
{
    VELMORA_ASSERT(!coreIeId.empty());
    VELMORA_ASSERT(!installDir.empty());
    // Declared outside the block so that the rows outlive the manifest handle, which is released
    // at the closing brace.
    boost::shared_ptr<std::vector<ManifestEntryRecord>> rows;
    {
        // Opened without creating the file, and let go before returning. One that is there
        // but cannot be opened (a failing disk) is a manifest error, as any other.
        const std::wstring path = GetManifestPath(installDir);
        const boost::shared_ptr<IManifestDB> manifest =
            SqliteManifest::GetSqliteManifest(path, SqliteManifest::OpenExisting, L"");
        // Must come before the assertion: a null manifest whose file exists throws here, so only a
        // missing file gets as far as the assertion.
        if (!manifest && PocoWrapper::File(path).exists())
            throw ManifestAccessException(L"open " + path, L"the manifest cannot be opened");
        VELMORA_ASSERT(manifest);
        rows = manifest->GetAllInstallEntries();
    }

    // The locale of coreIeId is kept here, unlike in GetInstalledLangPacks. Rows are compared in
    // their core form, so an id with another locale than "core" matches none of them.
    const std::wstring coreText = ResolvedID(coreIeId).Text();
    boost::shared_ptr<std::vector<std::wstring>> result(new std::vector<std::wstring>);
    for (const ManifestEntryRecord& row : *rows)
    {
        const ResolvedID productId(row.productDUId);
        // A row with locale "de" is compared as if it were "core", then its own locale "de" is
        // returned; the core product's row passes the first test and is excluded by the second.
        if (ToCoreResolvedID(productId).Text() == coreText && productId.Locale() != CoreProductTypeName)
            result->push_back(productId.Locale());
    }
    return result;
}
} // namespace LangPackUtil
