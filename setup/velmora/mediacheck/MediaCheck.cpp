/*
 * Checks a folder of installation media with the engine's own readers and calculations, and
 * returns each problem as a file paired with a message. One checker object finds the product
 * through setup.ini, reads the seeds under the media into models and an index, then tests
 * references, language packs, texts and native actions against them. The steps share members that
 * earlier steps fill, so their order matters, and a step that cannot supply what later ones need
 * ends the run with the faults found so far. The engine reports much of what is wrong only in its
 * log, so its calls are wrapped to capture those lines as faults.
 */
#include "velmora/mediacheck/MediaCheck.h"

#include "InstallModelImpl/IAFData.h"
#include "InstallModelImpl/IDialogDeclaration.h"
#include "InstallModelImpl/IPropertyDeclaration.h"
#include "InstallModelImpl/IPropertyDeclarationRef.h"
#include "InstallModelImpl/IRequiredDUData.h"
#include "InstallModelImpl/IValidatorData.h"
#include "InstallModelImpl/IValidatorDeclaration.h"
#include "PocoWrapper/File.h"
#include "model/DUMapIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IFeature.h"
#include "model/IInstance.h"
#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "platform/InstallLog.h"
#include "properties/BasicPropertyBank.h"
#include "properties/BasicStringResolver.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/ChainedStringLibrary.h"
#include "properties/IPropertyBank.h"
#include "properties/InstallData.h"
#include "properties/PropertyResolver.h"
#include "properties/SetupCoreDU.h"
#include "properties/SpecialProperties.h"
#include "properties/StringFormatter.h"
#include "properties/StringLibraryFactories.h"
#include "properties/UITextFile.h"
#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "ui/MessageDialogProviders.h"
#include "velmora/main/CommandLineOptionUtil.h"
#include "velmora/main/EngineExceptions.h"
#include "velmora/main/ProductDUFolder.h"
#include "velmora/main/ResponseFilePropertyParser.h"
#include "velmora/main/SetupPathUtil.h"
#include "velmora/main/StartUpActionCheck.h"
#include "velmora/main/UITextFolders.h"
#include "velmora/main/VelmoraValidation.h"
#include "velmora/states/EmptyInstallState.h"
#include "velmora/states/InstallStateMigrator.h"
#include "velmora/states/LangPackUtil.h"
#include "velmora/states/ProductFeatureCalculations.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <exception>
#include <map>
#include <set>
#include <utility>

namespace
{
const wchar_t* const EnglishLanguage = L"en";
// A text file's name is the library, the marker, the language and this suffix in a row: "product"
// in "de" gives "product.lang_de.uitext.xml". CheckTranslations takes names apart by the same
// pattern, so both must change together.
const wchar_t* const UITextSuffix = L".uitext.xml";
const wchar_t* const LanguageMarker = L".lang_";
const wchar_t* const ProductSeedName = L"product.seed.xml";
const wchar_t* const DUSeedName = L"seed.xml";
/// The properties of the setup core prime DU that every run reads.
const wchar_t* const SetupCoreProperties[] = {L"InstallDir", L"SetupUILanguage", L"InstallNeedsReboot",
                                              L"DUCachingPolicy"};

/// Collects the Warn and Error lines the engine logs while it is a target.
class FaultLines final : public ILogTarget
{
  public:
    void Write(const LogRecord& record) override
    {
        // Relies on the log levels being ordered by severity: Warn itself and whatever ranks above
        // it is kept, and lower levels are dropped.
        if (record.level >= InstallLog::WarnLevel)
            m_lines.push_back(record.text);
    }

    /// Read only once the target is no longer a target of the log.
    std::vector<std::wstring> m_lines;
};

/// Runs the call and answers the Warn and Error lines the engine logged meanwhile.
template <typename Call> std::vector<std::wstring> LinesOf(const Call& call)
{
    // Held by a shared pointer because the same pointer that registers the target is needed to
    // take it off again.
    const boost::shared_ptr<FaultLines> lines = boost::make_shared<FaultLines>();
    InstallLog::AddTarget(lines);
    try
    {
        call();
    }
    catch (...)
    {
        // An exception must not leave the target registered, or it would go on collecting lines of
        // later calls. The lines gathered so far are lost with the rethrow, so a caller that wants
        // them has to catch inside its own call, as FindProduct does.
        InstallLog::RemoveTarget(lines);
        throw;
    }
    InstallLog::RemoveTarget(lines);
    return lines->m_lines;
}

std::wstring Text(const InstallModel::WStringPtr& text)
{
    return InstallModel::TextOrEmpty(text);
}

/// The names of the folder's entries, sorted; none when it cannot be listed.
std::vector<std::wstring> EntryNames(const std::wstring& folder)
{
    // A folder that does not exist gives an empty list, so callers can loop over an optional
    // folder such as "langs/" without testing for it first.
    std::vector<std::wstring> names;
    if (!PocoWrapper::File(folder).list(names))
        names.clear();
    // Sorting makes the order of the faults independent of the order in which the file system
    // lists entries.
    std::sort(names.begin(), names.end());
    return names;
}

/// The ids of a UI text file for the language; none (and the reader's lines in `lines`)
/// when it cannot be read.
std::set<std::wstring> TextIds(const std::wstring& path, const std::wstring& language,
                               std::vector<std::wstring>& lines)
{
    // On each path `lines` is assigned, not appended to, so a caller can reuse one vector for
    // several files without carrying over the lines of the last one.
    std::set<std::wstring> ids;
    // The reader takes only a file (anything else is its caller's fault).
    if (!PocoWrapper::File(path).isFile())
    {
        lines = {L"is no UI text file that can be read"};
        return ids;
    }
    boost::shared_ptr<UITextStringMap> texts;
    // The map is handed out through the captured `texts`, because LinesOf returns only the log
    // lines. It stays null if the reader delivers nothing, and the answer is then an empty set.
    lines = LinesOf([&] { texts = LoadStringMap(path, language); });
    if (texts)
        for (const auto& text : *texts)
            ids.insert(text.first);
    return ids;
}

/// A "#...#" of a text that reads as a text id, which the engine never looks up, and the
/// character that keeps it from being one.
struct BrokenTextId
{
    // The token keeps both of its "#" marks, so a fault can quote it just as the seed has it.
    std::wstring token;
    wchar_t breaker;
};

/// Scans the text for text ids ("#id#") as the run's formatter does: an id broken by a
/// character no id may hold is copied as written and never looked up. Such a break is
/// answered where the text still reads as an id, the next "#" closing it with no blank
/// between; a "#" in prose ("Item #3 - 4") or written "##" for one is no id. A property
/// reference ("[RunKind]") counts as part of an id: the run expands it before it looks the
/// ids up again ("#Ready.[RunKind].title#").
std::vector<BrokenTextId> BrokenTextIds(const std::wstring& text)
{
    // Both mechanisms are built with null libraries and resolvers since only their isIdChar is
    // called here. Asking them keeps this scan in step with the characters the formatter itself
    // accepts.
    StringLookupMechanism ids{boost::shared_ptr<IStringLibrary>()};
    PropertyLookupMechanism properties{boost::shared_ptr<IPropertyProvider>(),
                                       boost::shared_ptr<IPropertyResolver>()};
    const std::size_t none = std::wstring::npos;
    // The end of the property reference that begins at `at`, or none.
    const auto referenceEnd = [&](std::size_t at) {
        // Answers the position just past the "]". For "[RunKind]" at 0 the scan stops at the "]"
        // at 8 and the answer is 9. An empty "[]" or a bracket that is never closed is no
        // reference, and the "[" is then judged like any other character.
        if (text[at] != L'[')
            return none;
        std::size_t end = at + 1;
        while (end < text.size() && properties.isIdChar(text[end]))
            ++end;
        return end < text.size() && text[end] == L']' && end > at + 1 ? end + 1 : none;
    };

    std::vector<BrokenTextId> broken;
    // Each pass starts at a "#" and moves `at` beyond what it has dealt with, so the loop ends. In
    // "#Ready.[RunKind].title#" the reference from 7 is skipped to 16, the closing "#" is met at
    // 22, and the search resumes at 23.
    for (std::size_t at = text.find(L'#'); at != none; at = text.find(L'#', at))
    {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] != L'#')
        {
            // A reference is tried before the single character, so that its brackets are stepped
            // over as a unit and do not count as the character that breaks the id.
            const std::size_t reference = referenceEnd(end);
            if (reference != none)
                end = reference;
            else if (ids.isIdChar(text[end]))
                ++end;
            else
                break;
        }
        // An id left open to the end is copied as written.
        if (end == text.size())
            break;
        // An id, or "##" for a "#".
        if (text[end] == L'#')
        {
            // Resuming after the closing "#" keeps it from being taken for the opening mark of
            // another id.
            at = end + 1;
            continue;
        }
        // `end` now stands on the character that broke the id. In "#Setup-Title#" that is the "-"
        // at 6, and the closing "#" is found at 12.
        const std::size_t close = text.find(L'#', end);
        // With no blank in the rest of the text find_first_of gives npos, the largest value, which
        // also counts as beyond `close`. "#Setup-Title#" is therefore reported whole, while in
        // "Item #3 - 4 #" the blank at 7 comes before the "#" at 12, so it is passed over as
        // prose.
        if (close != none && text.find_first_of(L" \t\r\n", at) > close)
        {
            broken.push_back(BrokenTextId{text.substr(at, close - at + 1), text[end]});
            at = close + 1;
        }
        else
        {
            // Only the text up to the breaking character is skipped. A "#" further on has not been
            // paired with anything and may still open an id of its own.
            at = end + 1;
        }
    }
    return broken;
}

/// A text of a seed that may name UI text ids ("#id#"), where the engine looks them up.
struct NamedText
{
    // The kind decides which libraries LibraryFor puts together, and with `where` it forms the key
    // under which CheckTexts keeps a library for reuse.
    enum Library
    {
        /// The run's texts: the product's, the UI framework's, the engine's own.
        Run,
        /// A dialog's texts: the product's, the dialog's, the UI framework's.
        Dialog,
        /// A DU's action texts ("actions/strings/<language>.uitext.xml" of its folder).
        Action,
    };

    // The seed the text was read from, to which a fault about the text is attached.
    std::wstring file;
    std::wstring text;
    Library library;
    /// The dialog (Dialog) or the DU folder (Action).
    std::wstring where;
};

// One object serves one check: Check appends to the faults, the seeds and the languages and never
// clears them, so a second call would repeat what the first one found.
class MediaChecker
{
  public:
    // The trailing separator lets the other methods build paths by plain appending. The engine
    // folder is derived from m_media, not from the parameter, so m_media has to be initialised
    // first, which depends on the order in which the members are declared.
    explicit MediaChecker(const std::wstring& mediaFolder)
        : m_media(AddTrailingBackslash(mediaFolder)), m_engineFolder(m_media + L"velmora/"),
          m_modelManager(boost::make_shared<InstallModelManager>()),
          m_index(boost::make_shared<InstallModel::DUMapIndex>())
    {
    }

    std::vector<MediaFault> Check()
    {
        // The later steps use the product's model and folder without finding them again, so
        // without a product the check ends with the faults that explain why.
        if (!FindProduct())
            return m_faults;
        // Has to come before the checks that follow, because it fills the index and the list of DU
        // seeds in which they look up references, localized DUs and texts.
        ReadSeeds();
        CheckSetupCore();
        CheckDUReferences();
        CheckLanguagePacks();
        // Supplies the text folders, the languages and the install data, without which neither
        // CheckTexts nor CheckActions can run.
        if (!BuildProductBank())
            return m_faults;
        CheckTexts();
        CheckActions();
        return m_faults;
    }

  private:
    void Fault(const std::wstring& file, const std::wstring& what)
    {
        m_faults.push_back(MediaFault{file, what});
    }

    /// One fault per line the engine logged, quoted after the prefix.
    void Faults(const std::wstring& file, const std::wstring& prefix, const std::vector<std::wstring>& lines)
    {
        for (const std::wstring& line : lines)
            Fault(file, prefix + line);
    }

    // ---- The product of "setup.ini".

    bool FindProduct()
    {
        const std::wstring setupIni = SetupPathUtil::GetSetupIniPath(m_media);
        // Stays null if the parser throws before its bank is fetched, which is how the code after
        // the call tells a file that was not found from one that was read.
        boost::shared_ptr<IPropertyProvider> settings;
        const std::vector<std::wstring> lines = LinesOf([&] {
            // Caught inside the wrapped call, so that LinesOf returns normally and the parser's
            // log lines become faults. Caught outside, they would be lost with the exception.
            // Other exceptions still pass through.
            try
            {
                ResponseFilePropertyParser parser(setupIni);
                parser.parse();
                settings = parser.getPropertyBank();
            }
            catch (const FileNotFoundException&)
            {
                // The parser has logged why.
            }
        });
        Faults(setupIni, L"", lines);
        if (!settings)
        {
            Fault(setupIni,
                  L"cannot be read: the media need it to name their product (PRODUCT=<product id>)");
            return false;
        }
        // The command line options are freshly constructed, so the settings of setup.ini are what
        // names the product here.
        const ResolvedID productId = TrimProductIdRevision(CommandLineOptions(), settings);
        if (productId.IsEmpty())
        {
            Fault(setupIni, L"names no product (PRODUCT=<product id>)");
            return false;
        }
        Faults(setupIni, L"", LinesOf([&] {
                   m_productFolder =
                       SetupPathUtil::DetectProductDUDir(m_media, m_engineFolder, std::wstring(), productId,
                                                         m_modelManager, std::wstring(), false);
               }));
        if (m_productFolder.empty())
        {
            Fault(setupIni, L"names the product " + productId.Text() +
                                L", whose folder with a product.seed.xml the media do not hold (dunit/" +
                                productId.Text() + L"/)");
            return false;
        }
        // The separator is needed for the seed's name and also for ReadDUFolder, which recognises
        // the product's folder by comparing the whole string.
        m_productFolder = AddTrailingBackslash(m_productFolder);
        const std::wstring seed = m_productFolder + ProductSeedName;
        Faults(seed, L"",
               LinesOf([&] { m_product = m_modelManager->GetProductModelForFolder(m_productFolder); }));
        Faults(seed, L"", LinesOf([&] { ValidateProductModel(m_product); }));
        if (!m_product)
        {
            Fault(seed, L"cannot be read as the product's seed");
            return false;
        }
        // Adds no fault of its own: what the check returns in this case is the lines captured
        // above from reading and validating the seed.
        if (!m_product->getRootFeature())
            return false;
        const std::size_t sequences = m_product->getRootProductSequences()->size();
        // Neither this fault nor the next one ends the check. The model is still good enough for
        // the later steps, which can then report their own findings in the same run.
        if (sequences != 3)
            Fault(seed, L"declares " + std::to_wstring(sequences) +
                            L" product sequences at its top level; a product has exactly three");
        if (!m_product->getDialogDeclarations()->empty() && !m_product->getDialogDeclarations2()->empty())
            Fault(seed, L"declares dialogs of both kinds (dialogDeclaration and dialogDeclaration2); a "
                        L"product uses one");
        return true;
    }

    // ---- Every seed of the media.

    void ReadSeeds()
    {
        // An empty locale stands for the product's own DUs. Each entry of "langs/" then adds the
        // DU folder of its language pack, so both kinds end up in the same index.
        std::vector<std::wstring> roots{LangPackUtil::GetDUsRootFolder(std::wstring(), m_media)};
        const std::wstring langs = m_media + L"langs/";
        for (const std::wstring& locale : EntryNames(langs))
            roots.push_back(LangPackUtil::GetDUsRootFolder(locale, m_media));
        // Entries are not filtered by kind. A stray file "notes.txt" is tried as the folder
        // "notes.txt/", holds no seed there and is reported.
        for (const std::wstring& root : roots)
            for (const std::wstring& name : EntryNames(root))
                ReadDUFolder(root + name + L"/");
    }

    // Sorts a folder into one of three cases: the product already read, another product, or a DU.
    // A product seed is looked for first, so in a folder that holds both kinds of seed the
    // seed.xml is not read.
    void ReadDUFolder(const std::wstring& folder)
    {
        if (PocoWrapper::File(folder + ProductSeedName).exists())
        {
            // FindProduct has read and validated this one. Reading it again would list it among
            // the other products and report its log lines twice.
            if (folder == m_productFolder)
                return;
            boost::shared_ptr<InstallModel::IProduct> product;
            Faults(folder + ProductSeedName, L"",
                   LinesOf([&] { product = m_modelManager->GetProductModelForFolder(folder); }));
            // An unreadable seed is reported and left out of the list, so later loops over
            // m_otherProducts need no null test.
            if (!product)
                Fault(folder + ProductSeedName, L"cannot be read as a product's seed");
            else
                m_otherProducts.emplace_back(folder + ProductSeedName, product);
            return;
        }
        const std::wstring seed = folder + DUSeedName;
        if (!PocoWrapper::File(seed).exists())
        {
            Fault(folder, L"holds no seed.xml (a DU) or product.seed.xml (a product)");
            return;
        }
        boost::shared_ptr<InstallModel::IDeploymentUnit> du;
        Faults(seed, L"", LinesOf([&] { du = m_modelManager->GetDUModelForFolder(folder, true); }));
        if (!du)
        {
            Fault(seed, L"cannot be read as a DU's seed");
            return;
        }
        // Only DUs that could be read enter the index, so a reference to a DU with an unreadable
        // seed also shows up later as one the media do not hold.
        m_index->AddDU(du);
        // The folder is kept under the DU's id because CheckSetupCore and NamedTexts have only the
        // model at hand and get the folder back through that id.
        m_index->setDURootFolder(du->getId(), folder);
        m_duSeeds.emplace_back(seed, du);
    }

    // ---- The setup core.

    void CheckSetupCore()
    {
        const std::wstring root = LangPackUtil::GetDUsRootFolder(std::wstring(), m_media);
        const RefID& prime = GetSetupCoreDUId();
        // Two things must hold for the prime DU to count as present: its folder is found under the
        // root, and the index has it for the 32-bit object model. If either fails the pointer is
        // null and the one fault below covers both.
        const boost::shared_ptr<InstallModel::IDeploymentUnit> primeDU =
            InstallStateMigrator::FindSetupCorePrimeDUFolder(root).empty()
                ? boost::shared_ptr<InstallModel::IDeploymentUnit>()
                : m_index->getDUForObjectModel(prime, ObjectModel::_32);
        if (!primeDU)
        {
            Fault(root, L"holds no setup core prime DU (" + GetSetupCoreDUFolderName() +
                            L"/): every product needs it; copy it from samples/media/dunit/");
        }
        else
        {
            // Gathered into a set first, since each required property is then looked up once. The
            // names are compared exactly, including upper and lower case.
            std::set<std::wstring> declared;
            for (const auto& declaration : *primeDU->getAFData()->propertyDeclarations)
                declared.insert(Text(declaration->GetId()));
            for (const wchar_t* property : SetupCoreProperties)
                if (declared.count(property) == 0)
                    Fault(m_index->getDURootFolder(primeDU->getId()) + DUSeedName,
                          std::wstring(L"declares no property ") + property +
                              L", which every run reads: copy the seed from samples/media/dunit/");
        }
        const RefID core(L"setup.core-4.0-core");
        boost::shared_ptr<InstallModel::IDeploymentUnit> coreDUs[3];
        // Fills one slot for each object model and leaves the choice open: a single variant is
        // enough, and the fault is raised only if all three slots are null.
        m_index->getDUsForObjectModels(core, coreDUs);
        if (!coreDUs[0] && !coreDUs[1] && !coreDUs[2])
            Fault(root, L"holds no setup core DU (setup.core-4.0-core-nu/): every product needs it; copy it "
                        L"from samples/media/dunit/");
    }

    // ---- DU references.

    void CheckFeatureReferences(const std::wstring& seed,
                                const boost::shared_ptr<InstallModel::IFeature>& feature)
    {
        // Also covers a product without a root feature. FindProduct rules that out for the main
        // product, but the other products are not tested for it.
        if (!feature)
            return;
        // A feature without an instance names no DUs itself, yet its children are still visited
        // below.
        if (const boost::shared_ptr<IInstance> instance = feature->getInstance())
        {
            for (const RefID& ref : *instance->getDURefs())
            {
                // The object models are those listed for this reference, and each is looked up on
                // its own. A DU named for two of them, with one on the media, gives one fault.
                const boost::shared_ptr<IInstance::ObjectModelSet> objectModels =
                    instance->getDUObjectModels(ref);
                if (!objectModels)
                    continue;
                for (const std::wstring& objectModel : *objectModels)
                    if (!m_index->getDUForObjectModel(ref, ObjectModel::FromString(objectModel)))
                        Fault(seed, L"the feature " + feature->getId() + L" names the DU " + ref.Text() +
                                        L" (object model " + objectModel +
                                        L"), which the media do not hold: no folder dunit/" + ref.Text() +
                                        L"-" + objectModel +
                                        L"/ (or langs/<locale>/dunit/ for a language pack)");
            }
        }
        // Walks the whole feature tree depth first, with the same seed as the place to report,
        // since the children are declared in it too.
        for (const boost::shared_ptr<InstallModel::IFeature>& child : *feature->getChildFeatures())
            CheckFeatureReferences(seed, child);
    }

    void CheckDUReferences()
    {
        if (!m_product)
            return;
        CheckFeatureReferences(m_productFolder + ProductSeedName, m_product->getRootFeature());
        for (const auto& product : m_otherProducts)
            CheckFeatureReferences(product.first, product.second->getRootFeature());
        for (const auto& du : m_duSeeds)
        {
            // A null list means the DU requires nothing.
            const boost::shared_ptr<InstallModel::IDeploymentUnit::RequiredDUList> required =
                du.second->getRequiredDUs();
            if (!required)
                continue;
            for (const auto& requirement : *required)
            {
                // A requirement gives no object model here, so one variant of the DU on the media
                // satisfies it. This is looser than a feature's reference, which has to be met for
                // each object model it lists.
                boost::shared_ptr<InstallModel::IDeploymentUnit> variants[3];
                m_index->getDUsForObjectModels(requirement->refIdInPlace(), variants);
                if (!variants[0] && !variants[1] && !variants[2])
                    Fault(du.first, L"requires the DU " + requirement->refIdInPlace().Text() +
                                        L", which the media do not hold");
            }
        }
        // What is left to find is found as an installation finds it: the state in which
        // every feature and language pack is installed.
        if (!m_faults.empty())
            return;
        // Reached only if no step so far has found a fault, whichever file it concerned. The
        // calculation works on the same seeds, so after a broken reference its lines would mostly
        // be consequences of that.
        std::vector<std::wstring> lines;
        try
        {
            lines = LinesOf([&] {
                // Starts from an empty install state, so nothing counts as already installed and
                // the whole product has to be worked out from the media.
                CalculateFullProcessedInstallState(
                    m_product, boost::make_shared<EmptyInstallState::EmptyInstallStateImpl>(), m_media,
                    m_modelManager, true, false);
            });
        }
        catch (const std::exception& error)
        {
            // If the call throws, LinesOf discards its lines and `lines` has not been assigned, so
            // the exception's text is the only line reported. It must be caught here, or the
            // faults of the whole check would be lost.
            lines.push_back(ToWideString(error.what()));
        }
        Faults(m_productFolder + ProductSeedName, L"installing every feature: ", lines);
    }

    // ---- Language packs.

    /// Each folder of "langs/" is a language pack of the product: a product seed of its
    /// own, whose id is the product's with the folder's locale and whose installiverse is
    /// the product's, and DUs each of which localizes a DU of the product (a run installs
    /// a pack's DU with the DU it localizes, and never without it).
    void CheckLanguagePacks()
    {
        if (!m_product)
            return;
        // The product's id is the pattern for the packs: for each folder of "langs/" its locale is
        // put in, and the result names the folder in which the pack's product seed has to lie.
        const ResolvedID productId = m_product->getId().GetResolvedID();
        for (const std::wstring& locale : EntryNames(m_media + L"langs/"))
        {
            const ResolvedID packId = ResolvedIDWithLocale(productId, locale);
            const std::wstring seed =
                LangPackUtil::GetDUsRootFolder(locale, m_media) + packId.Text() + L"/" + ProductSeedName;
            if (!PocoWrapper::File(seed).isFile())
            {
                Fault(m_media + L"langs/" + locale + L"/",
                      L"holds no product seed of the language pack " + locale + L": a language pack of " +
                          productId.Text() + L" needs one of its own, of type langpack, whose id is " +
                          packId.Text());
                // Without a seed there is no installiverse to compare, so the next folder is
                // taken.
                continue;
            }
            // Found by comparing paths as strings, which works because ReadDUFolder builds them
            // from the same root folder, name and separator. A seed that could not be read is not
            // in this list and has been reported there.
            for (const auto& product : m_otherProducts)
                if (product.first == seed &&
                    product.second->getInstalliverseId() != m_product->getInstalliverseId())
                    Fault(seed, L"names the installiverse " + product.second->getInstalliverseId() +
                                    L": a language pack is installed into its product's install folder, "
                                    L"so it names the product's installiverse, " +
                                    m_product->getInstalliverseId());
        }
        // Goes by the locale in each DU's id, not by the folder it was found in, so a localized DU
        // placed among the product's own DUs is checked as well.
        for (const auto& du : m_duSeeds)
        {
            const RevisionedID id = du.second->getId();
            if (id.Locale() == LangPackUtil::CoreProductTypeName)
                continue;
            // The same DU with only the locale exchanged. A DU "acme.help" of version 1.0 in "de"
            // looks for "acme.help" of version 1.0 with the core product type, and in the same
            // object model as its own.
            const RefID localized(id.CoreID(), id.Version(), LangPackUtil::CoreProductTypeName);
            if (!m_index->getDUForObjectModel(localized, ObjectModel::FromString(id.ObjectModel())))
                Fault(du.first, L"is a DU of the language pack " + id.Locale() +
                                    L" that localizes no DU of the product: the media hold no " +
                                    localized.Text() + L"-" + id.ObjectModel() +
                                    L" (in dunit/), and a run installs a pack's DU only with the DU "
                                    L"it localizes");
        }
    }

    // ---- The product's special properties: its UI folders and languages.

    bool BuildProductBank()
    {
        m_installData =
            boost::make_shared<InstallData>(m_engineFolder, m_media, CreateMessageDialogProvider(true));
        const EngineSpecialProperties engine(L"true", m_engineFolder, std::wstring(), L"false");
        boost::shared_ptr<IPropertyBank> bank;
        Faults(m_productFolder + ProductSeedName, L"", LinesOf([&] {
                   // Run for an installation in the product's default object model, so the folders
                   // and languages found are those that such a run would work with.
                   bank = CollectUITextFoldersAndLangPacks(
                       m_product, ObjectModel::FromString(m_product->getDefaultObjectModel()),
                       InstallMode::Install, false, m_installData, engine, m_modelManager, false, false,
                       false);
               }));
        // No fault is added here: the lines captured from the call are what is reported, and Check
        // then ends.
        if (!bank)
            return false;
        m_installData->SetSpecialPropBank(
            CreateChainedPropertyBank(std::vector<boost::shared_ptr<IPropertyBank>>{bank}));
        // The folders are taken as the bank gives them, and file names are appended to them
        // directly in CheckTexts and CheckTranslations.
        m_productTexts = bank->getValue(L"$product.uitext.dir");
        m_frameworkTexts = bank->getValue(L"$framework.uitext.dir");
        m_dialogTexts = bank->getValue(L"$dialog.uitext.dir");
        std::vector<std::wstring> languages;
        // The languages come as one string, such as "en;de". Empty pieces are left out below,
        // because an empty language would lead to file names like "product.lang_.uitext.xml".
        SplitString(bank->getValue(L"$available.ui.langs"), languages, L";");
        for (const std::wstring& language : languages)
            if (!language.empty())
                m_languages.push_back(language);
        if (m_languages.empty())
            Fault(m_productTexts,
                  L"holds no product texts (product.lang_<code>.uitext.xml): the languages of a "
                  L"product are those of its product texts");
        // Returned even if no language was found. The loops over the languages then do nothing,
        // but English text files and broken text ids are still checked.
        return true;
    }

    // ---- UI texts.

    /// Every file "<library>.lang_en.uitext.xml" of the folder has its counterpart in each
    /// language, which holds each of its ids.
    void CheckTranslations(const std::wstring& folder)
    {
        // The search goes by the English files, so a library that exists only in another language
        // is not noticed here.
        const std::wstring englishEnd = std::wstring(LanguageMarker) + EnglishLanguage + UITextSuffix;
        for (const std::wstring& name : EntryNames(folder))
        {
            // The length test comes first because the subtraction is unsigned and would wrap for a
            // shorter name. A name of equal length is skipped too, as no library name would be
            // left. "product.lang_en.uitext.xml" has 26 characters, the ending 19, and the first 7
            // are the library.
            if (name.size() <= englishEnd.size() ||
                name.compare(name.size() - englishEnd.size(), englishEnd.size(), englishEnd) != 0)
                continue;
            const std::wstring library = name.substr(0, name.size() - englishEnd.size());
            CheckTranslationsOf(folder, library);
        }
    }

    // Compares in one direction: an id the English file holds must be in each translation, while
    // an id found only in a translation is not reported.
    void CheckTranslationsOf(const std::wstring& folder, const std::wstring& library)
    {
        std::vector<std::wstring> lines;
        const std::wstring english = folder + library + LanguageMarker + EnglishLanguage + UITextSuffix;
        // If the English file cannot be read the set is empty, so its own fault is reported and no
        // translation is blamed for lacking ids.
        const std::set<std::wstring> englishIds = TextIds(english, EnglishLanguage, lines);
        Faults(english, L"", lines);
        for (const std::wstring& language : m_languages)
        {
            if (language == EnglishLanguage)
                continue;
            const std::wstring path = folder + library + LanguageMarker + language + UITextSuffix;
            if (!PocoWrapper::File(path).exists())
            {
                Fault(path, L"is missing: the texts of " + library + L" in " + language +
                                L", a language of the product's texts");
                // A missing file gets one fault; going on would add another for each English id.
                continue;
            }
            // A translation that exists but cannot be read gives an empty set, so the reader's
            // lines are followed by a fault for each English id.
            const std::set<std::wstring> ids = TextIds(path, language, lines);
            Faults(path, L"", lines);
            for (const std::wstring& id : englishIds)
                if (ids.count(id) == 0)
                    Fault(path, L"lacks the text " + id + L", which " + library + LanguageMarker +
                                    EnglishLanguage + UITextSuffix + L" holds");
        }
    }

    void CollectTexts(std::vector<NamedText>& texts, const std::wstring& seed,
                      const boost::shared_ptr<InstallModel::IFeature>& feature)
    {
        if (!feature)
            return;
        // Texts are collected whether or not they name an id; NamedTexts drops those without a "#"
        // at the end.
        texts.push_back(NamedText{seed, feature->getName(), NamedText::Run, std::wstring()});
        texts.push_back(NamedText{seed, feature->getDescription(), NamedText::Run, std::wstring()});
        for (const boost::shared_ptr<InstallModel::IFeature>& child : *feature->getChildFeatures())
            CollectTexts(texts, seed, child);
    }

    /// The texts that name UI text ids, with the library the engine reads each from.
    std::vector<NamedText> NamedTexts()
    {
        // Draws on the product's seed and on the DU seeds. The seeds in m_otherProducts are not
        // searched for texts.
        std::vector<NamedText> texts;
        const std::wstring seed = m_productFolder + ProductSeedName;
        CollectTexts(texts, seed, m_product->getRootFeature());
        for (const auto& declaration : *m_product->getPropertyDeclarationList())
            texts.push_back(
                NamedText{seed, Text(declaration->GetDescription()), NamedText::Run, std::wstring()});
        for (const auto& reference : *m_product->getPropertyDeclarationRefList())
            texts.push_back(
                NamedText{seed, Text(reference->GetDescription()), NamedText::Run, std::wstring()});
        // Action texts carry the folder of the seed that declares them, here the product's and
        // below that of the DU, because their library is read from that folder and not from the
        // product's text folders.
        for (const auto& action : *m_product->getActionDeclarations())
            texts.push_back(
                NamedText{seed, Text(action->GetActionText()), NamedText::Action, m_productFolder});
        // The key of the map is passed on as `where`, since a dialog's text library is created for
        // that dialog. A dialog may have no validator list at all, hence the test.
        for (const auto& dialog : *m_product->getDialogDeclarations())
            if (const auto validators = dialog.second->GetValidatorDataList())
                for (const auto& validator : *validators)
                    texts.push_back(
                        NamedText{seed, Text(validator->GetErrorMsg()), NamedText::Dialog, dialog.first});
        for (const auto& validator : *m_product->getValidatorDeclarations())
            texts.push_back(
                NamedText{seed, Text(validator.second->GetErrorMsg()), NamedText::Run, std::wstring()});
        for (const auto& du : m_duSeeds)
        {
            const std::wstring folder = m_index->getDURootFolder(du.second->getId());
            const boost::shared_ptr<InstallModel::IAFData> data = du.second->getAFData();
            for (const auto& declaration : *data->propertyDeclarations)
                texts.push_back(
                    NamedText{du.first, Text(declaration->GetDescription()), NamedText::Run, std::wstring()});
            for (const auto& action : *data->actionDeclarations)
                texts.push_back(
                    NamedText{du.first, Text(action->GetActionText()), NamedText::Action, folder});
        }
        // Without a "#" a text cannot name an id. Dropping it here spares CheckTexts from
        // formatting it in each language and from creating a library that nothing would use.
        texts.erase(
            std::remove_if(texts.begin(), texts.end(),
                           [](const NamedText& text) { return text.text.find(L'#') == std::wstring::npos; }),
            texts.end());
        return texts;
    }

    /// The library the engine reads the text's ids from, in the language.
    boost::shared_ptr<IStringLibrary> LibraryFor(const NamedText& text, const std::wstring& language)
    {
        switch (text.library)
        {
        case NamedText::Run:
            // The chain answers from its last library first, as the run's resolver does.
            return boost::make_shared<ChainedStringLibrary>(std::vector<boost::shared_ptr<IStringLibrary>>{
                CreateEngineStringLibrary(language, m_engineFolder),
                CreateFrameworkStringLibrary(language, m_frameworkTexts),
                CreateProductStringLibrary(language, m_productTexts)});
        // As the last library answers first, an id is sought in the product's texts, then in the
        // dialog's, then in the framework's. A product can thereby replace a text of a dialog by
        // declaring the same id.
        case NamedText::Dialog:
            return boost::make_shared<ChainedStringLibrary>(std::vector<boost::shared_ptr<IStringLibrary>>{
                CreateFrameworkStringLibrary(language, m_frameworkTexts),
                CreateDialogStringLibrary(language, m_dialogTexts, text.where),
                CreateProductStringLibrary(language, m_productTexts)});
        case NamedText::Action:
            break;
        }
        // Stands after the switch so that the function returns a library on each path, including a
        // value outside the enumeration.
        return CreateActionStringLibrary(language, text.where);
    }

    void CheckTexts()
    {
        // The engine's own texts, then each of the product's libraries, in every language.
        const std::wstring engineTexts = m_engineFolder + L"uitext/";
        for (const std::wstring& language : m_languages)
            if (!PocoWrapper::File(engineTexts + L"velmora" + LanguageMarker + language + UITextSuffix)
                     .exists())
                Fault(engineTexts + L"velmora" + LanguageMarker + language + UITextSuffix,
                      L"is missing: the engine's own texts in " + language +
                          L", a language of the product's texts (velmora_add_media: ENGINE_TEXTS)");
        // The engine's library is asked for by name instead of by listing its folder, so that a
        // missing English file is noticed as well.
        CheckTranslationsOf(engineTexts, L"velmora");
        // Asked for by name for the same reason: CheckTranslations starts from the English files
        // it finds and would stay silent about a folder without the framework's library.
        for (const std::wstring& language : m_languages)
            if (!PocoWrapper::File(m_frameworkTexts + L"setup.ui.framework" + LanguageMarker + language +
                                   UITextSuffix)
                     .exists())
                Fault(
                    m_frameworkTexts + L"setup.ui.framework" + LanguageMarker + language + UITextSuffix,
                    L"is missing: the UI framework's texts in " + language +
                        L", a language of the product's texts (samples/media/texts/ has them in en and de)");
        for (const std::wstring& folder : {m_productTexts, m_frameworkTexts, m_dialogTexts})
            CheckTranslations(folder);

        // Each "#id#" a seed names, where the engine looks it up, in every language; first
        // those it never looks up.
        const std::vector<NamedText> texts = NamedTexts();
        // An id can stand in several texts of one seed, and is reported once for that file. This
        // pass lies outside the loop over the languages because a broken id is broken in each of
        // them.
        std::set<std::pair<std::wstring, std::wstring>> brokenIds;
        for (const NamedText& text : texts)
            for (const BrokenTextId& broken : BrokenTextIds(text.text))
                if (brokenIds.insert(std::make_pair(text.file, broken.token)).second)
                    Fault(text.file,
                          L"names the text " + broken.token + L", which the engine never looks up: \"" +
                              std::wstring(1, broken.breaker) +
                              L"\" is no character of a text id (letters A-Z and a-z, digits, "
                              L"\".\", \"_\" and blanks; a \"#\" that is no id is written \"##\")");
        for (const std::wstring& language : m_languages)
        {
            // Created anew for each language. Within one, the texts of kind Run share a single
            // library because their `where` is empty, while dialogs and action folders have one
            // each.
            std::map<std::pair<NamedText::Library, std::wstring>, boost::shared_ptr<IStringLibrary>>
                libraries;
            // Also starts empty for each language, so that a text missing in two of them is
            // reported for both.
            std::set<std::pair<std::wstring, std::wstring>> reported;
            for (const NamedText& text : texts)
            {
                // A reference into the map: the slot is created null on first use, and the
                // assignment below fills it for later texts with the same key.
                boost::shared_ptr<IStringLibrary>& library =
                    libraries[std::make_pair(text.library, text.where)];
                std::vector<std::wstring> lines;
                if (!library)
                {
                    // If no library comes back the slot stays null and the next text with this key
                    // tries again; `reported` then keeps the same line from being listed twice.
                    lines = LinesOf([&] { library = LibraryFor(text, language); });
                    for (const std::wstring& line : lines)
                        if (reported.insert(std::make_pair(std::wstring(), line)).second)
                            Fault(text.file, L"in " + language + L": " + line);
                }
                // The formatted text is thrown away. Only the lines logged during formatting
                // matter, as they tell which ids the library could not supply.
                lines = LinesOf([&] { FormatString(text.text, library); });
                for (const std::wstring& line : lines)
                    if (reported.insert(std::make_pair(text.file, line)).second)
                        Fault(text.file,
                              L"names a text missing in " + language + L" (" + text.text + L"): " + line);
            }
        }
    }

    // ---- The engine's start-up check of native actions.

    void CheckActions()
    {
        // The resolver is given a fresh index without DUs, not m_index. The resolvers are set on
        // the install data before the start-up check, which receives nothing but that data and the
        // engine's properties.
        m_installData->SetProductModelPropertyResolver(
            boost::make_shared<PropertyResolver>(m_product, boost::make_shared<InstallModel::DUMapIndex>()));
        // English is used whatever languages the product has.
        m_installData->SetStringResolver(boost::make_shared<BasicStringResolver>(
            CreateEngineStringLibrary(EnglishLanguage, m_engineFolder)));
        const EngineSpecialProperties engine(L"true", m_engineFolder, std::wstring(), L"false");
        bool passed = false;
        const std::vector<std::wstring> lines =
            LinesOf([&] { passed = RunActionAgentPortCheck(m_installData, engine); });
        // Lines count only if the check fails. Unlike in the other steps, warnings logged during a
        // check that passes are dropped.
        if (!passed)
        {
            Fault(m_engineFolder,
                  L"fails the engine's start-up check of native actions (its library actioncheck)");
            Faults(m_engineFolder, L"", lines);
        }
    }

    // Must stay declared before m_engineFolder: members are initialised in the order of their
    // declaration, and the engine folder is built from this one.
    std::wstring m_media;
    std::wstring m_engineFolder;
    boost::shared_ptr<IInstallModelManager> m_modelManager;
    // Filled by ReadSeeds alone. A lookup before that step finds nothing and would report each DU
    // as absent from the media.
    boost::shared_ptr<InstallModel::DUMapIndex> m_index;
    std::wstring m_productFolder;
    boost::shared_ptr<InstallModel::IProduct> m_product;
    /// The seeds of the language packs' products, with their models.
    std::vector<std::pair<std::wstring, boost::shared_ptr<InstallModel::IProduct>>> m_otherProducts;
    /// The DU seeds read, with their models.
    std::vector<std::pair<std::wstring, boost::shared_ptr<InstallModel::IDeploymentUnit>>> m_duSeeds;
    // Null until BuildProductBank has created it; CheckActions adds the resolvers to the same
    // object.
    boost::shared_ptr<InstallData> m_installData;
    std::wstring m_productTexts;
    std::wstring m_frameworkTexts;
    std::wstring m_dialogTexts;
    // The languages of the product's texts, without empty entries. English need not be among them,
    // although it is the language the translations are measured against.
    std::vector<std::wstring> m_languages;
    std::vector<MediaFault> m_faults;
};
} // namespace

// An empty result means that no step found a fault. Exceptions that the steps do not handle
// themselves reach the caller, and the faults collected up to then are lost.
std::vector<MediaFault> CheckMedia(const std::wstring& mediaFolder)
{
    return MediaChecker(mediaFolder).Check();
}
