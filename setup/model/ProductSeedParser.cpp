/*
 * Turns the XML of a product seed into a product model. GetProductModel loads the document and
 * ReadProductSeed walks the children of its root, sending each to a helper chosen by element name.
 * The product's own attributes go straight into the Product, while declarations, prerequisites,
 * sequences and the root feature collect in a ProductSeedContents that is handed over after the
 * walk. Root sequences come from the seed or from a productsequences.xml beside it. Bad input ends
 * in one of three ways: an Error line and reading on, a null model, or a failed assertion, so a
 * new check has to pick among them.
 */
#include "model/detail/ProductSeedParser.h"

#include "InstallModelImpl/Branch.h"
#include "InstallModelImpl/DialogDeclaration2.h"
#include "InstallModelImpl/DialogRef.h"
#include "InstallModelImpl/DialogRef2.h"
#include "InstallModelImpl/ProductSequence.h"
#include "InstallModelImpl/PropertyDeclaration.h"
#include "InstallModelImpl/PropertyDeclarationRef.h"
#include "InstallModelImpl/SeedArena.h"
#include "InstallModelImpl/ValidatorDeclaration.h"
#include "InstallModelImpl/ValidatorRef.h"
#include "PocoWrapper/File.h"
#include "PocoWrapper/Path.h"
#include "PocoWrapper/String.h"
#include "model/Feature.h"
#include "model/Product.h"
#include "model/detail/FeatureAndDialogReaders.h"
#include "model/detail/ProductSeedParserStrings.h"
#include "model/detail/SeedNestingGuard.h"
#include "model/detail/SeedReadScope.h"
#include "model/detail/SeedReaderUtil.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "setuplib/XmlUtils.h"

#include <Poco/Path.h>
#include <boost/make_shared.hpp>
#include <cstdint>
#include <cstring>

using namespace InstallModel;

using SeedReaderUtil::IsElement;
using SeedReaderUtil::IsNamed;
using SeedReaderUtil::NameOf;

namespace
{
typedef IProduct::DialogDeclarationMap DialogDeclarationMap;
typedef IProduct::DialogDeclaration2Map DialogDeclaration2Map;
typedef IProduct::ValidatorDeclarationMap ValidatorDeclarationMap;
typedef IProduct::ProductSequenceList ProductSequenceList;

const char ProductSequencesFileName[] = "productsequences.xml";

/// "block" and "warn" as written; anything else is logged under the caller's name and
/// read as "block".
WStringPtr CheckedSeverity(const WStringPtr& severity, const wchar_t* context)
{
    // The pointer is dereferenced unchecked, so callers must rule out null first. The comparison
    // is exact: "warn" comes back as the same shared text, while "Warn" is logged and becomes
    // "block".
    if (*severity == L"block" || *severity == L"warn")
        return severity;
    InstallLog::Error(std::wstring(context) +
                      L": severity is not block or warn, so defaulting to block. "
                      L"Invalid severity: " +
                      *severity);
    return boost::make_shared<std::wstring>(L"block");
}

/// Ids the reader declares itself; a product seed may not declare them (compared
/// without regard to case). The messages name each id as users know it.
struct ReservedProperty
{
    const wchar_t* id;
    const wchar_t* message;
};

// These seven ids are the ones AppendBuiltInPropertyDeclarations adds. Keep the two in step: an id
// added only there could be declared by the seed as well and would then appear twice in the
// product's list.
const ReservedProperty ReservedProperties[] = {
    {L"features", L"Property Declaration with id \"features\" is disallowed at product level."},
    {L"SelectedLanguagePacks",
     L"Property Declaration with id \"SelectedLanguagePacks\" is disallowed at product "
     L"level."},
    {L"dialogargument", L"Property Declaration with id \"DialogArgument\" is disallowed at product level."},
    {L"MSGDLG_TITLE", L"Property Declaration with id \"MSGDLG_TITLE\" is disallowed at product level."},
    {L"MSGDLG_SUBTITLE", L"Property Declaration with id \"MSGDLG_SUBTITLE\" is disallowed at product level."},
    {L"MSGDLG_TEXT", L"Property Declaration with id \"MSGDLG_TEXT\" is disallowed at product level."},
    {L"MSGDLG_FOOTER", L"Property Declaration with id \"MSGDLG_FOOTER\" is disallowed at product level."},
};

void RefuseReservedProperty(const IPropertyDeclaration& declaration)
{
    const WStringPtr id = declaration.GetId();
    for (const ReservedProperty& reserved : ReservedProperties)
    {
        // icompare returns 0 for texts that differ only in case, so a seed declaring "FEATURES" is
        // stopped by the "features" entry.
        if (0 == PocoWrapper::icompare(*id, reserved.id))
            VELMORA_FAIL(reserved.message);
    }
}

/// The declarations the engine itself answers for at product level, appended after
/// those of the seed.
void AppendBuiltInPropertyDeclarations(IProduct::PropertyDeclarationList& declarations)
{
    // Each call makes a new shared text, so no two declarations share a string object.
    const auto text = [](const wchar_t* value) { return boost::make_shared<std::wstring>(value); };
    // A null pointer, which is not the same as an empty text: "features" and "dialogargument" get
    // null as their last argument, the other built-in declarations get L"".
    const WStringPtr absent;
    const wchar_t* const description = L"#property.SelectedLanguagePacks.description#";
    declarations.push_back(SeedArena::MakeShared<PropertyDeclaration>(text(L"features"), text(L""), text(L""),
                                                                      text(L""), text(L""), absent));
    declarations.push_back(SeedArena::MakeShared<PropertyDeclaration>(
        text(L"SelectedLanguagePacks"), text(L""), text(L""), text(L""), text(description), text(L"")));
    declarations.push_back(SeedArena::MakeShared<PropertyDeclaration>(
        text(L"dialogargument"), text(L""), text(L""), text(L""), text(L""), absent));
    for (const wchar_t* id : {L"MSGDLG_TITLE", L"MSGDLG_SUBTITLE", L"MSGDLG_TEXT", L"MSGDLG_FOOTER"})
    {
        declarations.push_back(SeedArena::MakeShared<PropertyDeclaration>(
            text(id), text(L""), text(L""), text(L""), text(description), text(L"")));
    }
}

/// Everything a product seed declares besides the product itself, collected while the
/// seed (and the product sequences file) is walked and handed to the product at the end.
struct ProductSeedContents
{
    // The containers start out empty instead of null because Product::validate tests whether each
    // pointer is set. A seed with no prerequisites, for example, then yields an empty list and
    // passes.
    boost::shared_ptr<DialogDeclarationMap> dialogDeclarations = boost::make_shared<DialogDeclarationMap>();
    boost::shared_ptr<DialogDeclaration2Map> dialogDeclarations2 =
        boost::make_shared<DialogDeclaration2Map>();
    boost::shared_ptr<ValidatorDeclarationMap> validatorDeclarations =
        boost::make_shared<ValidatorDeclarationMap>();
    boost::shared_ptr<IProduct::ActionDeclarationList> actionDeclarations =
        boost::make_shared<IProduct::ActionDeclarationList>();
    boost::shared_ptr<IProduct::PropertyDeclarationList> propertyDeclarations =
        boost::make_shared<IProduct::PropertyDeclarationList>();
    boost::shared_ptr<IProduct::PropertyDeclarationRefList> propertyDeclarationRefs =
        boost::make_shared<IProduct::PropertyDeclarationRefList>();
    boost::shared_ptr<IProduct::PrerequisiteList> prerequisites =
        boost::make_shared<IProduct::PrerequisiteList>();
    boost::shared_ptr<ProductSequenceList> rootProductSequences = boost::make_shared<ProductSequenceList>();
    // Stands in until ReadProductElement replaces it, so the pointer handed to the product is set
    // from the start.
    boost::shared_ptr<IFeature> rootFeature = SeedArena::MakeShared<Feature>();
    // Remembered instead of logged on the spot, so that any number of `property` elements leads to
    // one message after the walk.
    bool sawPropertyElement = false;
};

// A repeated id is logged but not refused, and the later declaration replaces the earlier one.
// This also runs for the product sequences file, so an entry there replaces one of the same id
// that the seed declared before the file was read.
void AddDialogDeclaration2(SeedXmlNode* element, ProductSeedContents& contents)
{
    const boost::shared_ptr<IDialogDeclaration2> declaration =
        GetDialogDeclaration2(element, EmptySourceDU());
    const std::wstring id = *declaration->GetIdentifier();
    if (contents.dialogDeclarations2->count(id))
        InstallLog::Error(L"Multiple dialog declarations V2 found with id: " + id);
    (*contents.dialogDeclarations2)[id] = declaration;
}

// Treats a repeated id as the newer-style dialogs do: an Error line, then the last declaration
// read wins. The id can be dereferenced because GetValidatorDeclaration asserts it beforehand.
void AddValidatorDeclaration(SeedXmlNode* element, ProductSeedContents& contents)
{
    const boost::shared_ptr<IValidatorDeclaration> declaration =
        GetValidatorDeclaration(element, EmptySourceDU());
    const std::wstring id = *declaration->GetIdentifier();
    if (contents.validatorDeclarations->count(id))
        InstallLog::Error(L"Multiple validator declarations found with id: " + id);
    (*contents.validatorDeclarations)[id] = declaration;
}

// Older-style dialogs have a map of their own, so the same id may appear once here and once among
// the newer-style dialogs without being reported as a duplicate.
void AddDialogDeclaration(SeedXmlNode* element, ProductSeedContents& contents)
{
    const boost::shared_ptr<IDialogDeclaration> declaration =
        GetDialogDeclaration(element, EmptySourceDU(), false);
    const std::wstring id = *declaration->GetIdentifier();
    if (contents.dialogDeclarations->count(id))
        InstallLog::Error(L"Multiple dialog declarations found with id: " + id);
    (*contents.dialogDeclarations)[id] = declaration;
}

// Serves both sources of root sequences, the seed and the product sequences file, so the ban on
// conditions holds for either. Sequences are kept in the order in which they are read.
void AppendRootProductSequence(SeedXmlNode* element, ProductSeedContents& contents)
{
    const boost::shared_ptr<IProductSequence> sequence = GetProductSequence(element);
    // Root sequences always run; a condition on one would be silently meaningless.
    VELMORA_ASSERT_AS(!sequence->GetCondition(), "!childElementPtr->GetCondition ()",
                      L"Conditions are not allowed on root product sequences.");
    contents.rootProductSequences->push_back(sequence);
}

// Appends to the contents, so several `properties` elements in one seed add up. An unrecognized
// element is only logged here, whereas one directly under the seed's root fails the read.
void ReadProperties(SeedXmlNode* propertiesElement, ProductSeedContents& contents)
{
    for (SeedXmlNode* child = propertiesElement->first_node(); child; child = child->next_sibling())
    {
        if (!IsElement(child))
            continue;
        if (IsNamed(child, SeedParserStrings::propertyDeclaration))
        {
            const boost::shared_ptr<IPropertyDeclaration> declaration =
                GetPropertyDeclaration(child, EmptySourceDU());
            InstallLog::Trace(L"Found in product seed file:  property declaration " + *declaration->GetId());
            contents.propertyDeclarations->push_back(declaration);
            // Checked for each declaration of the seed as it is read. The built-in declarations
            // are appended later without passing through here; otherwise they would be refused
            // themselves.
            RefuseReservedProperty(*declaration);
        }
        else if (IsNamed(child, SeedParserStrings::propertyDeclarationRef))
        {
            const boost::shared_ptr<IPropertyDeclarationRef> reference = GetPropertyDeclarationRef(child);
            InstallLog::Trace(L"Found in product seed file:  property declaration ref " +
                              *reference->GetId());
            contents.propertyDeclarationRefs->push_back(reference);
        }
        else if (IsNamed(child, SeedParserStrings::property))
            contents.sawPropertyElement = true;
        else
            InstallLog::Error(
                L"GetProductModel(): unrecognized element under top-level element 'properties': " +
                NameOf(child));
    }
}

void ReadPrerequisite(SeedXmlNode* element, ProductSeedContents& contents)
{
    const boost::shared_ptr<IPrerequisite> prerequisite = getPrerequisite(element, EmptySourceDU());
    // A prerequisite whose ref is null is declared in full on the product and is the kind that
    // gets appended below.
    if (prerequisite->GetRef())
    {
        // A reference names a prerequisite that a DU declares; only a feature knows its DUs.
        InstallLog::Error(L"Prerequisite with ref attribute found on product.");
        InstallLog::Error(L"  Prerequisites with ref attributes are only allowed on features. ");
        VELMORA_FAIL(L"A prerequisite of the product names a DU's prerequisite (ref)");
    }
    contents.prerequisites->push_back(prerequisite);
}

/// Reads the `product` element's identity into the product and its root feature into
/// the contents.
void ReadProductElement(SeedXmlNode* productElement, Product& product, ProductSeedContents& contents)
{
    const char* const context = "GetProductModel()";
    // The attributes are gathered into locals first; the product is changed only after the
    // required ones have been asked for.
    const std::wstring id = GetRequiredAttributeValue(productElement, SeedParserStrings::id, context);
    const std::wstring type = GetRequiredAttributeValue(productElement, SeedParserStrings::type, context);
    const std::wstring revision =
        GetRequiredAttributeValue(productElement, SeedParserStrings::revision, context);
    const std::wstring defaultObjectModel =
        GetRequiredAttributeValue(productElement, SeedParserStrings::defaultObjectModel, context);
    const std::wstring productShortName =
        GetRequiredAttributeValue(productElement, SeedParserStrings::productShortName, context);
    const std::wstring productType =
        GetOptionalAttributeValue(productElement, SeedParserStrings::productType);
    const std::wstring installiverseId =
        GetRequiredAttributeValue(productElement, SeedParserStrings::installiverseId, context);
    const std::wstring schemaVersion =
        GetRequiredAttributeValue(productElement, SeedParserStrings::schemaVersion, context);
    const std::wstring minimumVelmoraVersion =
        GetRequiredAttributeValue(productElement, SeedParserStrings::minimumVelmoraVersion, context);
    const std::wstring variant = GetOptionalAttributeValue(productElement, SeedParserStrings::variant);
    const std::wstring true64 = GetOptionalAttributeValue(productElement, SeedParserStrings::true64);
    const std::wstring sizeInCache =
        GetOptionalAttributeValue(productElement, SeedParserStrings::sizeInCache);

    // The model keeps the size as 64 bits, so a large cache size is not cut to 32.
    Poco::Int64 size = 0;
    // With the attribute missing or not a number the setter is not called, and the size stays at
    // the constructor's -1. "5000000000" is stored as it is, while "abc" leaves -1.
    if (!sizeInCache.empty() && PocoWrapper::NumberParser::tryParse64(sizeInCache, size))
        product.setSizeInCache(size);

    // An empty id text stays the empty identifier, which validation refuses.
    product.setId(id.empty() ? RevisionedID() : RevisionedID(ResolvedID(id), revision));
    product.setType(type);
    // The setter would overwrite the constructor's "0" with an empty text, so the default has to
    // be supplied again for a missing or empty attribute.
    product.setVariant(variant.empty() ? std::wstring(L"0") : variant);
    product.setRevision(revision);
    product.setDefaultObjectModel(defaultObjectModel);
    product.setProductShortName(productShortName);
    product.setProductType(productType);
    product.setInstalliverseId(installiverseId);
    product.setSchemaVersion(schemaVersion);
    product.setMinimumVelmoraVersion(minimumVelmoraVersion);
    // Only the exact text "yes" gives true; "Yes", "true", "1" or a missing attribute all give
    // false.
    product.setIsTrue64BitProduct(true64 == L"yes");

    // This has to follow setDefaultObjectModel above, because the feature reader is given the
    // product's default object model. Read any earlier, the feature would be passed an empty text.
    if (SeedXmlNode* featureElement =
            SeedReaderUtil::GetSingleChild(productElement, SeedParserStrings::feature))
        contents.rootFeature = GetFeature(featureElement, product.getDefaultObjectModel(), EmptySourceDU());
    else
    {
        // A missing root feature is reported but tolerated: the empty feature lets the product
        // pass the root feature check in validate.
        InstallLog::Error(L"Product seed file has no root feature.");
        contents.rootFeature = SeedArena::MakeShared<Feature>();
    }
}

/// Replaces the root product sequences by those of the product sequences file and adds
/// its newer-style dialog and validator declarations. A file that does not load leaves
/// no root sequences.
void ReadProductSequencesFile(const std::string& file, ProductSeedContents& contents)
{
    // The nodes walked below belong to this document, so it must stay alive until the loop has
    // ended.
    const LoadedXmlDocument document = LoadXmlDocument(file, SeedParserStrings::productSequences);
    // Drops the sequences already taken from the seed. When the third empty `productSequence`
    // leads here, the first two have each added an empty sequence, and without this they would run
    // ahead of those in the file. The declarations collected so far are kept and merged with the
    // file's.
    contents.rootProductSequences->clear();
    if (!document.root)
        return;
    // Elements with other names are passed over without a message, unlike in the seed itself,
    // where an unknown element is an error.
    for (SeedXmlNode* child = document.root->first_node(); child; child = child->next_sibling())
    {
        if (!IsElement(child))
            continue;
        if (IsNamed(child, SeedParserStrings::productSequence))
            AppendRootProductSequence(child, contents);
        else if (IsNamed(child, SeedParserStrings::dialogDeclaration2))
            AddDialogDeclaration2(child, contents);
        else if (IsNamed(child, SeedParserStrings::validatorDeclaration))
            AddValidatorDeclaration(child, contents);
    }
}

/// No model, after an Error line naming the seed and why it is refused.
boost::shared_ptr<IProduct> RefuseSeed(const std::wstring& seedPath, const std::wstring& problem)
{
    InstallLog::Error(L"Product seed file " + seedPath + L" refused: " + problem);
    return boost::shared_ptr<IProduct>();
}

boost::shared_ptr<IProduct> ReadProductSeed(const std::wstring& seedPath, const std::string& seedFile,
                                            SeedXmlNode* root)
{
    const boost::shared_ptr<Product> product = boost::make_shared<Product>();
    ProductSeedContents contents;
    // Counts `productSequence` elements that have no child node; filled ones do not count and have
    // no upper limit here.
    int emptyProductSeqNodeCount = 0;
    // Beside the seed, whatever the seed file is called.
    const std::string productSequencesFilePath =
        Poco::Path(seedFile).setFileName(ProductSequencesFileName).toString();

    // Elements are handled in document order, which matters for repeated ids: a declaration placed
    // after the third empty `productSequence` replaces one of the same id from the product
    // sequences file, while one placed before it is replaced by the file's.
    for (SeedXmlNode* child = root->first_node(); child; child = child->next_sibling())
    {
        if (!IsElement(child))
            continue;
        if (IsNamed(child, SeedParserStrings::dialogDeclaration))
            AddDialogDeclaration(child, contents);
        else if (IsNamed(child, SeedParserStrings::dialogDeclaration2))
            AddDialogDeclaration2(child, contents);
        else if (IsNamed(child, SeedParserStrings::validatorDeclaration))
            AddValidatorDeclaration(child, contents);
        else if (IsNamed(child, SeedParserStrings::actionDeclaration))
            contents.actionDeclarations->push_back(GetActionDeclaration(child, EmptySourceDU(), seedPath));
        else if (IsNamed(child, SeedParserStrings::properties))
            ReadProperties(child, contents);
        else if (IsNamed(child, SeedParserStrings::prerequisite))
            ReadPrerequisite(child, contents);
        else if (IsNamed(child, SeedParserStrings::productSequence) && child->first_node())
        {
            // Sequences come either from the seed or from the file, never from both.
            VELMORA_ASSERT_MSG(
                !PocoWrapper::File(productSequencesFilePath).exists(),
                L"Cannot have non-empty product sequence nodes AND a productsequences.xml document "
                L"at the same time.");
            // Reached only when there is no product sequences file, so nothing later in the walk
            // is expected to clear this sequence. Five filled elements give five root sequences in
            // the same order.
            AppendRootProductSequence(child, contents);
        }
        else if (IsNamed(child, SeedParserStrings::productSequence))
        {
            // A seed is media input: one the driver cannot run is refused, not fatal.
            if (++emptyProductSeqNodeCount > 3)
                return RefuseSeed(seedPath, L"Too many ProductSequence nodes.");
            // The test is for exactly 3, so the file is read at most once and only a seed with
            // three empty elements makes use of it. With one or two, the file is left unread even
            // if it exists.
            if (emptyProductSeqNodeCount == 3 && PocoWrapper::File(productSequencesFilePath).exists())
                ReadProductSequencesFile(productSequencesFilePath, contents);
            else
                AppendRootProductSequence(child, contents);
        }
        else if (IsNamed(child, SeedParserStrings::product))
            ReadProductElement(child, *product, contents);
        else
        {
            // Logged before failing, so that the log names the element whatever the failure does
            // next.
            InstallLog::Error(L"GetProductModel(): unrecognized element under root element 'productSeed': " +
                              NameOf(child));
            VELMORA_FAIL(L"Unknown element in the product seed: " + NameOf(child));
        }
    }

    // Placed after the walk and not in ReadProperties, so the built-in declarations are added
    // exactly once, whether the seed has no `properties` element or several.
    AppendBuiltInPropertyDeclarations(*contents.propertyDeclarations);

    // The product takes a share of each container, and these remain valid after the local contents
    // go out of scope on return.
    product->setDialogDeclarations(contents.dialogDeclarations);
    product->setDialogDeclarations2(contents.dialogDeclarations2);
    product->setValidatorDeclarations(contents.validatorDeclarations);
    product->setActionDeclarations(contents.actionDeclarations);
    product->setPropertyDeclarationList(contents.propertyDeclarations);
    product->setPropertyDeclarationRefList(contents.propertyDeclarationRefs);
    product->setPrerequisites(contents.prerequisites);
    product->setRootProductSequences(contents.rootProductSequences);
    product->setRootFeature(contents.rootFeature);

    if (contents.sawPropertyElement)
        InstallLog::Error(L"GetProduct(): unsupported 'property' element found under 'properties' element.  "
                          L"Ignoring...");

    // The installiverse id names the product's locks, registry key and manifests; a seed
    // without one cannot be run, and is input rather than a broken invariant.
    if (product->getInstalliverseId().empty())
        return RefuseSeed(seedPath, L"The product has no installiverseId.");
    // Has to come after all the setters, and after the refusal above: validate asserts the
    // installiverse id too, so in the other order an empty one would be a failed assertion instead
    // of a null model.
    product->validate();
    return product;
}
} // namespace

// One empty identifier for the whole program, created on the first call and passed as the source
// wherever an element belongs to the product and not to a DU. It is a set pointer, which the
// declaration readers insist on. Since every user shares the object, it must not be modified
// through the pointer.
const boost::shared_ptr<RevisionedID>& EmptySourceDU()
{
    static const boost::shared_ptr<RevisionedID> emptySourceDU = boost::make_shared<RevisionedID>();
    return emptySourceDU;
}

// Returns null when the document does not load, when the seed is refused or when a reader throws a
// parse error, so callers must test the result. Failed assertions are not turned into null here.
boost::shared_ptr<IProduct> GetProductModel(const std::wstring& seedPath)
{
    InstallLog::Info(L"Parsing product seed file: " + seedPath);
    // Converted to the file system's text once, for the seed and the file beside it.
    const std::string seedFile = ToUtf8String(seedPath);
    const LoadedXmlDocument document = LoadXmlDocument(seedFile, SeedParserStrings::productSeed);
    if (!document.root)
        return boost::shared_ptr<IProduct>();
    // The seed and its product sequences file share their texts.
    const SeedReadScope scope;
    // The document is declared outside the try block because the handler still needs its text to
    // report the error. The scope is created after the document and is therefore destroyed before
    // it.
    try
    {
        return ReadProductSeed(seedPath, seedFile, document.root);
    }
    catch (const rapidxml::parse_error& error)
    {
        // The seed is parsed whole before it is read, so only a reader that parses more
        // text itself could get here; the error is still told against the seed.
        LogXmlParseError(error, seedPath, document.text);
        return boost::shared_ptr<IProduct>();
    }
}

// Builds one sequence from its children and calls itself for nested ones, directly or by way of
// GetBranch. Actions, properties, branches and dialog references go into a single list, which
// preserves their relative order in the XML. The condition is kept apart, so its position among
// the children makes no difference.
boost::shared_ptr<IProductSequence> GetProductSequence(SeedXmlNode* productSequenceElement)
{
    VELMORA_ASSERT(productSequenceElement);
    VELMORA_ASSERT(0 == strcmp(productSequenceElement->name(), SeedParserStrings::productSequence));
    // Every level of nested sequences and branches passes through here.
    const SeedNestingGuard nesting(productSequenceElement->name());

    const ElementListPtr<ISeedElement> childElements = boost::make_shared<ElementList<ISeedElement>>();
    // Stays null when there is no `condition` child; AppendRootProductSequence relies on this to
    // recognize a sequence without one.
    boost::shared_ptr<ICondition> conditionPtr;
    for (SeedXmlNode* child = productSequenceElement->first_node(); child; child = child->next_sibling())
    {
        if (!IsElement(child))
            continue;
        if (IsNamed(child, SeedParserStrings::action))
            childElements->push_back(GetActionRef(child, EmptySourceDU()));
        else if (IsNamed(child, SeedParserStrings::property))
            childElements->push_back(GetPropertyElement(child, EmptySourceDU()));
        else if (IsNamed(child, SeedParserStrings::branch))
            childElements->push_back(GetBranch(child));
        else if (IsNamed(child, SeedParserStrings::productSequence))
        {
            // A sequence nested directly is a branch of that one sequence.
            const ElementListPtr<IProductSequence> nested =
                boost::make_shared<ElementList<IProductSequence>>();
            // Wrapping the sequence keeps one shape for nesting: a list entry is a Branch whether
            // the XML has a `branch` holding two sequences (a list of 2) or a bare nested sequence
            // (a list of 1).
            nested->push_back(GetProductSequence(child));
            childElements->push_back(SeedArena::MakeShared<Branch>(nested));
        }
        else if (IsNamed(child, SeedParserStrings::dialogRef))
            childElements->push_back(GetDialogRef(child));
        else if (IsNamed(child, SeedParserStrings::dialogRef2))
            childElements->push_back(GetDialogRef2(child));
        else if (IsNamed(child, SeedParserStrings::condition))
        {
            // A sequence can have at most one condition; a second would otherwise silently replace
            // the first.
            VELMORA_ASSERT(!conditionPtr);
            conditionPtr = getCondition(child);
        }
        else
        {
            InstallLog::Error(
                L"GetProductSequence(): unrecognized element under root element 'productSequence': " +
                NameOf(child));
            // An unknown child fails the read instead of being skipped, as a sequence missing one
            // of its steps would do something other than what the XML says.
            VELMORA_FAIL(L"Unknown element in a product sequence: " + NameOf(child));
        }
    }
    return SeedArena::MakeShared<ProductSequence>(childElements, conditionPtr);
}

// Recurses together with GetProductSequence. It needs no nesting guard of its own, since a branch
// holds nothing but sequences and each deeper level therefore passes the guard there. A branch
// without children gives an empty list, not null.
boost::shared_ptr<IBranch> GetBranch(SeedXmlNode* branchElement)
{
    VELMORA_ASSERT(branchElement);
    VELMORA_ASSERT(0 == strcmp(branchElement->name(), SeedParserStrings::branch));

    const ElementListPtr<IProductSequence> sequences = boost::make_shared<ElementList<IProductSequence>>();
    for (SeedXmlNode* child = branchElement->first_node(); child; child = child->next_sibling())
    {
        if (!IsElement(child))
            continue;
        if (IsNamed(child, SeedParserStrings::productSequence))
            sequences->push_back(GetProductSequence(child));
        else
        {
            InstallLog::Error(L"GetBranch(): unrecognized element under root element 'branch': " +
                              NameOf(child));
            VELMORA_FAIL(L"Unknown element in a branch: " + NameOf(child));
        }
    }
    return SeedArena::MakeShared<Branch>(sequences);
}

boost::shared_ptr<IDialogRef> GetDialogRef(SeedXmlNode* dialogRefElement)
{
    VELMORA_ASSERT(dialogRefElement);
    VELMORA_ASSERT(0 == strcmp(dialogRefElement->name(), SeedParserStrings::dialogRef));

    const WStringPtr id = ReadText(dialogRefElement, SeedParserStrings::id);
    // The id is required, while the argument read next is passed on unchecked, so code using the
    // reference must allow for its absence.
    VELMORA_ASSERT_MSG(id, L"GetDialogRef(): dialog ref element has no id.");
    const WStringPtr argument = ReadText(dialogRefElement, SeedParserStrings::argument);
    return SeedArena::MakeShared<DialogRef>(id, argument);
}

boost::shared_ptr<IDialogRef2> GetDialogRef2(SeedXmlNode* dialogRef2Element)
{
    VELMORA_ASSERT(dialogRef2Element);
    VELMORA_ASSERT(0 == strcmp(dialogRef2Element->name(), SeedParserStrings::dialogRef2));

    const WStringPtr id = ReadText(dialogRef2Element, SeedParserStrings::id);
    VELMORA_ASSERT(id);
    const WStringPtr validate = ReadText(dialogRef2Element, SeedParserStrings::validate);
    // The attribute is expected to be missing or exactly "false". Other text, even "true", is
    // logged, yet it is still passed on unchanged to the dialog reference.
    if (validate && *validate != L"false")
        InstallLog::Error(L"Dialog validate attribute contains invalid characters " + *validate);

    const ElementListPtr<IArgData> args = GetArgData(dialogRef2Element);
    const ElementListPtr<IOutputData> outputs = GetOutputData(dialogRef2Element, false);
    const ElementListPtr<IValidatorRef> validatorRefs = GetValidators(dialogRef2Element);
    return SeedArena::MakeShared<DialogRef2>(id, args, outputs, validatorRefs, validate);
}

// Collects the `validatorRef` children for newer-style dialog references and dialog declarations
// alike. The result is an empty list, not null, when there are none.
ElementListPtr<IValidatorRef> GetValidators(SeedXmlNode* element)
{
    VELMORA_ASSERT(element);
    const ElementListPtr<IValidatorRef> validatorRefs = boost::make_shared<ElementList<IValidatorRef>>();
    for (SeedXmlNode* child = element->first_node(); child; child = child->next_sibling())
    {
        // Other children are skipped without a message because the callers read the same element
        // for arguments, parameters or outputs in separate passes.
        if (IsElement(child) && IsNamed(child, SeedParserStrings::validatorRef))
            validatorRefs->push_back(GetValidatorRef(child));
    }
    return validatorRefs;
}

boost::shared_ptr<IValidatorRef> GetValidatorRef(SeedXmlNode* validatorRefElement)
{
    VELMORA_ASSERT(validatorRefElement);

    const WStringPtr id = ReadText(validatorRefElement, SeedParserStrings::id);
    VELMORA_ASSERT_TEXT(id);
    WStringPtr severity = ReadText(validatorRefElement, SeedParserStrings::severity);
    // Severity is optional on a reference, unlike on a declaration. The test is needed because
    // CheckedSeverity dereferences its argument; a missing severity stays null and is not turned
    // into "block".
    if (severity)
        severity = CheckedSeverity(severity, L"GetValidatorRef()");
    const WStringPtr errormsg = ReadText(validatorRefElement, SeedParserStrings::errormsg);
    const WStringPtr waitmsg = ReadText(validatorRefElement, SeedParserStrings::waitmsg);
    const ElementListPtr<IArgData> args = GetArgData(validatorRefElement);
    return SeedArena::MakeShared<ValidatorRef>(id, severity, errormsg, waitmsg, args);
}

// Reads a validator that belongs to the given source. The source must be set even when there is no
// DU, which is why the seed reader passes EmptySourceDU() instead of null.
boost::shared_ptr<IValidatorDeclaration> GetValidatorDeclaration(
    SeedXmlNode* validatorDeclarationElement, const boost::shared_ptr<RevisionedID>& sourceDU)
{
    VELMORA_ASSERT(sourceDU);
    VELMORA_ASSERT(validatorDeclarationElement);
    VELMORA_ASSERT(0 == strcmp(validatorDeclarationElement->name(), SeedParserStrings::validatorDeclaration));

    const WStringPtr idPtr = ReadText(validatorDeclarationElement, SeedParserStrings::id);
    VELMORA_ASSERT_TEXT(idPtr);
    WStringPtr severity = ReadText(validatorDeclarationElement, SeedParserStrings::severity);
    // Must come before the call below, which dereferences the severity. A missing one fails here,
    // whereas a wrong one such as "stop" is logged and read as "block".
    VELMORA_ASSERT_TEXT(severity);
    severity = CheckedSeverity(severity, L"GetValidatorDeclaration()");

    const WStringPtr errormsg = ReadText(validatorDeclarationElement, SeedParserStrings::errormsg);
    const WStringPtr waitmsg = ReadText(validatorDeclarationElement, SeedParserStrings::waitmsg);
    const SourceData sourceData = GetSourceData(validatorDeclarationElement);
    // A validator only checks; it has nothing to undo or clean up.
    VELMORA_ASSERT(!sourceData.cleanupEntryPoint);
    VELMORA_ASSERT(!sourceData.rollbackEntryPoint);
    const ElementListPtr<IParamData> params = GetParamData(validatorDeclarationElement);
    // Of the entry points only the execute one is passed on, the other two having just been
    // asserted absent.
    return SeedArena::MakeShared<ValidatorDeclaration>(sourceDU, idPtr, severity, errormsg, waitmsg,
                                                       sourceData.sourceName, sourceData.sourceType,
                                                       sourceData.executeEntryPoint, params);
}

boost::shared_ptr<IDialogDeclaration2> GetDialogDeclaration2(SeedXmlNode* dialogDeclaration2Element,
                                                             const boost::shared_ptr<RevisionedID>& sourceDU)
{
    VELMORA_ASSERT(sourceDU);
    VELMORA_ASSERT(dialogDeclaration2Element);
    VELMORA_ASSERT(0 == strcmp(dialogDeclaration2Element->name(), SeedParserStrings::dialogDeclaration2));

    const WStringPtr idPtr = ReadText(dialogDeclaration2Element, SeedParserStrings::id);
    // AddDialogDeclaration2 dereferences this id to use it as the map key, so the check here
    // protects that step as well.
    VELMORA_ASSERT_TEXT(idPtr);
    const SourceData sourceData = GetSourceData(dialogDeclaration2Element);
    // A dialog is shown, never undone.
    VELMORA_ASSERT(!sourceData.cleanupEntryPoint);
    VELMORA_ASSERT(!sourceData.rollbackEntryPoint);
    const ElementListPtr<IParamData> params = GetParamData(dialogDeclaration2Element);
    // A declaration can carry validator references of its own, read by the same helper that serves
    // newer-style dialog references.
    const ElementListPtr<IValidatorRef> validatorRefs = GetValidators(dialogDeclaration2Element);
    const ElementListPtr<IOutputData> outputs = GetOutputData(dialogDeclaration2Element, true);
    return SeedArena::MakeShared<DialogDeclaration2>(sourceDU, idPtr, sourceData.sourceName,
                                                     sourceData.sourceType, sourceData.executeEntryPoint,
                                                     params, validatorRefs, outputs);
}

boost::shared_ptr<IPropertyDeclarationRef> GetPropertyDeclarationRef(
    SeedXmlNode* propertyDeclarationRefElement)
{
    VELMORA_ASSERT(propertyDeclarationRefElement);
    VELMORA_ASSERT(0 ==
                   strcmp(propertyDeclarationRefElement->name(), SeedParserStrings::propertyDeclarationRef));

    const WStringPtr id = ReadText(propertyDeclarationRefElement, SeedParserStrings::id);
    VELMORA_ASSERT_TEXT(id);
    // Apart from the id, the attributes are handed over just as ReadText returns them, with no
    // default filled in and no check of their content.
    return SeedArena::MakeShared<PropertyDeclarationRef>(
        id, ReadText(propertyDeclarationRefElement, SeedParserStrings::hidden),
        ReadText(propertyDeclarationRefElement, SeedParserStrings::isMutable),
        ReadText(propertyDeclarationRefElement, SeedParserStrings::description),
        ReadText(propertyDeclarationRefElement, SeedParserStrings::defaultValue));
}
