#include "model/detail/DUSeedReader.h"

#include "InstallModelImpl/IAFData.h"
#include "InstallModelImpl/RequiredDUData.h"
#include "InstallModelImpl/RootSequence.h"
#include "InstallModelImpl/SeedArena.h"
#include "InstallModelImpl/SequenceDeclaration.h"
#include "InstallModelImpl/SequenceRef.h"
#include "PocoWrapper/File.h"
#include "PocoWrapper/String.h"
#include "model/detail/SeedNestingGuard.h"
#include "model/detail/SeedParserStrings.h"
#include "model/detail/SeedReadScope.h"
#include "model/detail/SeedReaderUtil.h"
#include "platform/InstallLog.h"
#include "platform/Utf8Codec.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "setuplib/XmlUtils.h"

#include <Poco/Exception.h>
#include <boost/make_shared.hpp>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

using namespace InstallModel;

using SeedReaderUtil::IsElement;
using SeedReaderUtil::IsNamed;

namespace
{
/// The DU every DU but the setup core DUs requires, parsed once.
const RefID& ImpliedRequiredDUId()
{
    static const RefID id(L"setup.core-4.0-core");
    return id;
}

/// The activation type of a lower-cased attribute text; false for an unknown word.
bool ParseActivationType(const std::wstring& text, ActivationType& activationType)
{
    if (text.empty() || text == L"default")
        activationType = ActivationType::Default;
    else if (text == L"static")
        activationType = ActivationType::Static;
    else if (text == L"management")
        activationType = ActivationType::Management;
    else if (text == L"productmanagement")
        activationType = ActivationType::ProductManagement;
    else
        return false;
    return true;
}

/// Kilobytes of a file of the given size: the quotient by 1024, truncated toward zero,
/// plus a half, rounded up; that is always the truncated quotient plus one. 64-bit, so
/// no size overflows.
std::int64_t KilobytesOf(std::int64_t bytes)
{
    return bytes / 1024 + 1;
}

/// a + b, held at the 64-bit limits instead of overflowing: a crafted list of many huge
/// files must not wrap a folder's total round to a small or negative number.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b)
{
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b)
        return std::numeric_limits<std::int64_t>::max();
    if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b)
        return std::numeric_limits<std::int64_t>::min();
    return a + b;
}

/// The decimal size of an assembly-list file, from the UTF-8 text of its attribute.
/// Sizes are 64-bit so that a file of 2 GiB or more is counted whole; a text that is
/// no number raises the number parser's syntax exception, as the 32-bit parse did, for
/// the model manager to handle.
std::int64_t ParseFileSize(const std::string& text)
{
    Poco::Int64 value = 0;
    if (!PocoWrapper::NumberParser::tryParse64(text, value))
        throw Poco::SyntaxException("Not a valid integer", ToUtf8String(ToWideString(text)));
    return value;
}
} // namespace

std::wstring GetBracketedFolderName(const std::wstring& text)
{
    const std::wstring::size_type open = text.find(L'[');
    const std::wstring::size_type start = open == std::wstring::npos ? 0 : open + 1;
    const std::wstring::size_type close = text.find(L']');
    if (close == std::wstring::npos || close < start)
        return text.substr(start);
    return text.substr(start, close - start);
}

namespace
{
/// One `file` record of an assembly list, as UTF-8 bytes of the parsed list: a list
/// names a few folders for many files, so the reader of a DU decodes each folder once.
struct AssemblyListFile
{
    const rapidxml::xml_attribute<char>* name;
    /// The folder property named by `installdir`, as GetBracketedFolderName cuts it.
    std::string_view installdir;
    std::int64_t size;
};

/// The bytes of an attribute's text up to its first NUL, where decoding stops too.
std::string_view TextOf(const rapidxml::xml_attribute<char>* attribute)
{
    return std::string_view(attribute->value(), strnlen(attribute->value(), attribute->value_size()));
}

/// GetBracketedFolderName on UTF-8 bytes. "[" and "]" are ASCII, which no UTF-8
/// sequence, valid or not, takes into itself, so the cut bytes decode to the text the
/// wide rule cuts from the decoded text.
std::string_view BracketedFolderBytes(std::string_view text)
{
    const std::string_view::size_type open = text.find('[');
    const std::string_view::size_type start = open == std::string_view::npos ? 0 : open + 1;
    const std::string_view::size_type close = text.find(']');
    if (close == std::string_view::npos || close < start)
        return text.substr(start);
    return text.substr(start, close - start);
}

std::wstring ToWide(std::string_view bytes)
{
    return Platform::DecodeUtf8(bytes.data(), bytes.size());
}

// Reads every `file` record of an assembly list in document order and hands it to
// visit; false when the list could not be loaded or parsed (the reason is logged).
// The DU reader only sums the records, so it need not keep them. `utf8Path` is `path`
// converted once by the caller.
template <class Visit>
bool ReadAssemblyList(const std::wstring& path, const std::string& utf8Path, Visit visit)
{
    const LoadedXmlDocument list = LoadXmlDocument(utf8Path, SeedParserStrings::assembly);
    SeedXmlNode* root = list.root;
    if (!root)
        return false;
    try
    {
        for (SeedXmlNode* folder = root->first_node(); folder; folder = folder->next_sibling())
        {
            if (!IsElement(folder) || !IsNamed(folder, SeedParserStrings::sourcedir))
                continue;
            for (SeedXmlNode* file = folder->first_node(); file; file = file->next_sibling())
            {
                if (!IsElement(file) || !IsNamed(file, SeedParserStrings::file))
                    continue;
                const rapidxml::xml_attribute<char>* name = file->first_attribute(SeedParserStrings::name);
                if (!name)
                {
                    InstallLog::Error("GetAssemblyListData(): language element missing name attribute.");
                    continue;
                }
                const rapidxml::xml_attribute<char>* installdir =
                    file->first_attribute(SeedParserStrings::installdir);
                if (!installdir)
                {
                    InstallLog::Error(
                        "GetAssemblyListData(): language element missing installdir attribute.");
                    continue;
                }
                const rapidxml::xml_attribute<char>* size = file->first_attribute(SeedParserStrings::size);
                if (!size)
                {
                    InstallLog::Error("GetAssemblyListData(): language element missing size attribute.");
                    continue;
                }
                const std::string_view sizeText = TextOf(size);
                if (sizeText.empty())
                {
                    InstallLog::Error(path + L" is invalid: " + ToWide(TextOf(name)) +
                                      L" has empty file size.");
                    continue;
                }
                visit(AssemblyListFile{name, BracketedFolderBytes(TextOf(installdir)),
                                       ParseFileSize(std::string(sizeText))});
            }
        }
    }
    catch (const rapidxml::parse_error& error)
    {
        LogXmlParseError(error, path, list.text);
        return false;
    }
    return true;
}
} // namespace

namespace
{
/// The `install` or `uninstall` root sequence, which copies its list of elements: the
/// list is filled in a borrowed scratch list.
boost::shared_ptr<IRootSequence> ReadRootSequence(RootSequenceType type, SeedXmlNode* sequenceElement,
                                                  const boost::shared_ptr<RevisionedID>& sourceDU)
{
    SeedReaderUtil::ScratchList<IDUSeedElement> elements;
    GetSeedElementList(sequenceElement, sourceDU, elements.Items());
    return SeedArena::MakeShared<RootSequence>(type, sourceDU, elements.View());
}
} // namespace

boost::shared_ptr<IDeploymentUnit> GetDUModel(const std::wstring& seedPath,
                                              const std::wstring& assemblyListPath,
                                              bool readAssemblyListAlways)
{
    // Each path is converted to the file system's text once, where its file is reached.
    // A missing seed is no error: the folder holds no DU.
    const std::string seedFile = ToUtf8String(seedPath);
    const LoadedXmlDocument seed = LoadXmlDocumentIfExists(seedFile, SeedParserStrings::duseed);
    SeedXmlNode* root = seed.root;
    if (!root)
        return boost::shared_ptr<IDeploymentUnit>();
    const SeedReadScope scope;

    boost::shared_ptr<DeploymentUnit> du;
    const boost::shared_ptr<std::vector<boost::shared_ptr<DiskCostInfo>>> extraDiskCost =
        boost::make_shared<std::vector<boost::shared_ptr<DiskCostInfo>>>();
    // The DU's element data copies these lists: they are filled in borrowed scratch lists.
    SeedReaderUtil::ScratchList<IPrerequisite> prerequisites;
    SeedReaderUtil::ScratchList<IActionDeclaration> actionDeclarations;
    SeedReaderUtil::ScratchList<IPropertyDeclaration> propertyDeclarationList;
    // The declarations read, null until a `properties` element is read.
    const ElementList<IPropertyDeclaration>* propertyDeclarations = nullptr;
    boost::shared_ptr<IRootSequence> installRootSequence;
    boost::shared_ptr<IRootSequence> uninstallRootSequence;
    try
    {
        // The identity comes first wherever the element stands: every element read
        // below answers this DU as its source.
        du = GetDeploymentUnit(SeedReaderUtil::GetSingleChild(root, SeedParserStrings::deploymentUnit));
        const boost::shared_ptr<RevisionedID> sourceDU = boost::make_shared<RevisionedID>(du->getId());
        const std::wstring& duId = sourceDU->Text();

        for (SeedXmlNode* child = root->first_node(); child; child = child->next_sibling())
        {
            if (!IsElement(child))
                continue;
            if (IsNamed(child, SeedParserStrings::deploymentUnit))
                continue;
            if (IsNamed(child, SeedParserStrings::diskCostInfo))
                extraDiskCost->push_back(GetExtraDiskCostInfo(child, sourceDU));
            else if (IsNamed(child, SeedParserStrings::prerequisite))
            {
                const boost::shared_ptr<IPrerequisite> prerequisite = getPrerequisite(child, sourceDU);
                if (prerequisite->GetRef())
                {
                    InstallLog::Error(L"Prerequisite with ref attribute found on DU: " + duId);
                    InstallLog::Error(L"  Prerequisites with ref attributes are only allowed on features. ");
                    VELMORA_FAIL(L"A prerequisite of DU " + duId + L" names another DU's prerequisite (ref)");
                }
                prerequisites.Items().push_back(prerequisite);
            }
            else if (IsNamed(child, SeedParserStrings::actionDeclaration))
                actionDeclarations.Items().push_back(GetActionDeclaration(child, sourceDU, seedPath));
            else if (IsNamed(child, SeedParserStrings::properties))
            {
                VELMORA_ASSERT_MSG(!propertyDeclarations,
                                   L"Multiple top-level 'properties' elements found.  DU: " + duId);
                GetPropertyDeclarations(child, sourceDU, propertyDeclarationList.Items());
                propertyDeclarations = &propertyDeclarationList.Items();
            }
            else if (IsNamed(child, SeedParserStrings::install))
                installRootSequence = ReadRootSequence(RootSequenceType::Install, child, sourceDU);
            else if (IsNamed(child, SeedParserStrings::uninstall))
                uninstallRootSequence = ReadRootSequence(RootSequenceType::Uninstall, child, sourceDU);
            else
                InstallLog::Error(std::string("GetDUModel(): unrecognized element under root element "
                                              "'deploymentUnit': ") +
                                  child->name());
        }

        if (propertyDeclarations && sourceDU->Locale() != L"core")
            InstallLog::Error(std::string("GetDUModel(): property declarations found in localized DU.  These "
                                          "cannot currently be handled and will be ignored.  DU: ") +
                              ToUtf8String(duId));

        VELMORA_ASSERT_MSG(installRootSequence, L"Missing top-level element 'install' in " + duId);
        VELMORA_ASSERT_MSG(uninstallRootSequence, L"Missing top-level element 'uninstall' in " + duId);
    }
    catch (const rapidxml::parse_error& error)
    {
        LogXmlParseError(error, seedPath, seed.text);
        return boost::shared_ptr<IDeploymentUnit>();
    }

    du->setExtraDiskCostInfo(extraDiskCost);
    du->setAFData(SeedArena::MakeShared<IAFData>(prerequisites.View(), propertyDeclarationList.View(),
                                                 actionDeclarations.View(), installRootSequence,
                                                 uninstallRootSequence));

    const boost::shared_ptr<IDeploymentUnit::DiskCostByFolderMap> diskCostByFolder =
        boost::make_shared<IDeploymentUnit::DiskCostByFolderMap>();
    const std::string assemblyListFile = ToUtf8String(assemblyListPath);
    if (readAssemblyListAlways || PocoWrapper::File(assemblyListFile).exists())
    {
        // Each folder's total, found by the folder's bytes; two byte texts that decode
        // alike share the one total.
        std::map<std::string_view, std::int64_t*> totals;
        ReadAssemblyList(assemblyListPath, assemblyListFile, [&](const AssemblyListFile& file) {
            std::int64_t*& total = totals[file.installdir];
            if (!total)
                total = &(*diskCostByFolder)[ToWide(file.installdir)];
            *total = SaturatingAdd(*total, KilobytesOf(file.size));
        });
    }
    du->setDiskCostByFolder(diskCostByFolder);
    return du;
}

boost::shared_ptr<std::vector<AssemblyListData>> GetAssemblyListData(const std::wstring& path)
{
    const boost::shared_ptr<std::vector<AssemblyListData>> files =
        boost::make_shared<std::vector<AssemblyListData>>();
    const bool isRead = ReadAssemblyList(path, ToUtf8String(path), [&files](const AssemblyListFile& file) {
        AssemblyListData record;
        record.name = ToWide(TextOf(file.name));
        record.installdir = ToWide(file.installdir);
        record.size = file.size;
        files->push_back(std::move(record));
    });
    if (!isRead)
        return boost::shared_ptr<std::vector<AssemblyListData>>();
    return files;
}

boost::shared_ptr<DeploymentUnit> GetDeploymentUnit(SeedXmlNode* deploymentUnitElement)
{
    VELMORA_ASSERT(deploymentUnitElement);
    VELMORA_ASSERT(0 == strcmp(deploymentUnitElement->name(), SeedParserStrings::deploymentUnit));
    const boost::shared_ptr<DeploymentUnit> du = SeedArena::MakeShared<DeploymentUnit>();

    std::wstring idText = GetOptionalAttributeValue(deploymentUnitElement, SeedParserStrings::id);
    PocoWrapper::toLowerInPlace(idText);
    std::wstring revision = GetOptionalAttributeValue(deploymentUnitElement, SeedParserStrings::revision);
    std::wstring variant = GetOptionalAttributeValue(deploymentUnitElement, SeedParserStrings::variant);
    std::wstring schemaVersion =
        GetOptionalAttributeValue(deploymentUnitElement, SeedParserStrings::schemaVersion);
    if (variant.empty())
        variant = L"0";

    if (revision.empty())
        revision = GetOptionalAttributeValue(deploymentUnitElement, SeedParserStrings::packageVersion);
    if (revision.empty())
    {
        InstallLog::Error(L"No revision attribute found for du " + idText + L".  Overriding to 0.0.0.0");
        revision = L"0.0.0.0";
    }
    else if (revision == L"0.1")
    {
        InstallLog::Error(L"Old revision attribute (0.1) found for du " + idText +
                          L".  Overriding to 0.0.0.0");
        revision = L"0.0.0.0";
    }

    const RevisionedID id(ResolvedID(idText), revision);
    const std::wstring& duId = id.Text();

    std::wstring activationText =
        GetOptionalAttributeValue(deploymentUnitElement, SeedParserStrings::activation);
    PocoWrapper::toLowerInPlace(activationText);
    ActivationType activationType = ActivationType::Default;
    if (!ParseActivationType(activationText, activationType))
        InstallLog::Error(L"Unrecognized activation type: " + activationText +
                          L".  If specified must be one of: default, static, management.");

    // Kept whole as 64 bits: a size in cache of 2 GiB or more is not wrapped.
    std::int64_t sizeInCache = -1;
    const std::wstring sizeInCacheText =
        GetOptionalAttributeValue(deploymentUnitElement, SeedParserStrings::sizeInCache);
    if (sizeInCacheText.empty())
        InstallLog::Error(L"DU: " + duId + L" - missing sizeInCache attribute.");
    else
    {
        Poco::Int64 parsed = 0;
        if (PocoWrapper::NumberParser::tryParse64(sizeInCacheText, parsed))
            sizeInCache = parsed;
        else
            InstallLog::Error(L"DU: " + duId + L" - can't parse sizeInCache attribute.  Specified as: " +
                              sizeInCacheText);
    }

    du->setId(id);
    du->setVariant(variant);
    du->setRevision(revision);
    du->setSchemaVersion(schemaVersion);
    du->setActivationType(activationType);
    du->setSizeInCache(sizeInCache);

    int parsedSchemaVersion = 0;
    if (!PocoWrapper::NumberParser::tryParse(schemaVersion, parsedSchemaVersion))
    {
        InstallLog::Error(L"Could not parse schema version from DU: " + duId);
        parsedSchemaVersion = 1;
    }

    const boost::shared_ptr<IDeploymentUnit::RequiredDUList> requiredDUs =
        boost::make_shared<IDeploymentUnit::RequiredDUList>();
    bool anyTrigger = false;
    for (SeedXmlNode* child = deploymentUnitElement->first_node(); child; child = child->next_sibling())
    {
        if (!IsElement(child))
            continue;
        if (!IsNamed(child, SeedParserStrings::requiredDeploymentUnit))
        {
            InstallLog::Error(
                std::string("GetDeploymentUnit(): unrecognized element under element 'deploymentUnit': ") +
                child->name());
            continue;
        }
        std::wstring refText =
            GetRequiredAttributeValue(child, SeedParserStrings::ref, "GetDeploymentUnit()");
        PocoWrapper::toLowerInPlace(refText);
        RefID refId(refText);
        bool trigger = false;
        if (const WStringPtr triggerText = ReadText(child, SeedParserStrings::trigger))
        {
            trigger = IsTrueString(*triggerText);
            if (parsedSchemaVersion < 4)
                InstallLog::Error(L"Trigger attribute on requiredDeploymentUnit reference detected in DU: " +
                                  duId + L".  This is not supported for DUs prior to schemaVersion 4.");
            VELMORA_ASSERT_MSG(activationType == ActivationType::Management,
                               L"Trigger attribute on requiredDeploymentUnit reference detected in DU: " +
                                   duId +
                                   L".  This is currently only handled for DUs which specify management "
                                   L"activation.");
            anyTrigger = anyTrigger || trigger;
        }
        // An identifier without a core id is the empty one.
        if (!refId.IsEmpty())
            requiredDUs->push_back(SeedArena::MakeShared<RequiredDUData>(std::move(refId), trigger));
        else
            InstallLog::Error(L"Short du id detected in requiredDeploymentUnit element: " + refText);
    }

    // Every DU stands on the setup core, which need not be declared; the core DUs
    // themselves are the exception.
    const std::wstring coreId = id.CoreID();
    if (coreId != L"setup.core" && coreId != L"setup.core.prime")
        requiredDUs->push_back(SeedArena::MakeShared<RequiredDUData>(ImpliedRequiredDUId(), false));
    du->setRequiredDUs(requiredDUs);

    if (activationType == ActivationType::Management && parsedSchemaVersion > 3 && !anyTrigger)
    {
        InstallLog::Info(
            L"TEMP: DUs with management activation and schemaVersion 4 or later must have at least "
            L"one required DU with trigger=true.  DUId: " +
            duId + L".  Changing to version 3 for now.");
        du->setSchemaVersion(L"3");
    }
    return du;
}

boost::shared_ptr<DiskCostInfo> GetExtraDiskCostInfo(SeedXmlNode* extraDiskCostInfoElement,
                                                     const boost::shared_ptr<RevisionedID>& sourceDU)
{
    // Not reached through GetDUModel, which passes only present elements; it keeps a
    // null element from being dereferenced by the name test below.
    VELMORA_ASSERT(extraDiskCostInfoElement);
    VELMORA_ASSERT(0 == strcmp(extraDiskCostInfoElement->name(), SeedParserStrings::diskCostInfo));
    const boost::shared_ptr<std::wstring> rootFolder =
        boost::make_shared<std::wstring>(GetBracketedFolderName(GetRequiredAttributeValue(
            extraDiskCostInfoElement, SeedParserStrings::rootFolder, "GetExtraDiskCostInfo()")));
    const std::wstring extraCostText = GetRequiredAttributeValue(
        extraDiskCostInfoElement, SeedParserStrings::extraCost, "GetExtraDiskCostInfo()");

    // Kept whole as 64 bits: a cost above 2^31 KB is not wrapped.
    Poco::Int64 extraCost = 0;
    if (!PocoWrapper::NumberParser::tryParse64(extraCostText, extraCost))
    {
        InstallLog::Error(L"DU: " + (sourceDU ? sourceDU->w_str() : std::wstring()) +
                          L" - can't parse extraCost attribute.  Specified as: " + extraCostText);
        extraCost = 0;
    }
    return SeedArena::MakeShared<DiskCostInfo>(rootFolder, extraCost);
}

void GetPropertyDeclarations(SeedXmlNode* propertiesElement, const boost::shared_ptr<RevisionedID>& sourceDU,
                             ElementList<IPropertyDeclaration>& declarations)
{
    VELMORA_ASSERT(sourceDU);
    VELMORA_ASSERT(propertiesElement);
    VELMORA_ASSERT(0 == strcmp(propertiesElement->name(), SeedParserStrings::properties));
    for (SeedXmlNode* child = propertiesElement->first_node(); child; child = child->next_sibling())
    {
        if (!IsElement(child))
            continue;
        if (IsNamed(child, SeedParserStrings::propertyDeclaration))
            declarations.push_back(GetPropertyDeclaration(child, sourceDU));
        else
            InstallLog::Error(
                std::string("GetPropertyDeclarations(): unrecognized element under element 'properties': ") +
                child->name());
    }
}

void GetSeedElementList(SeedXmlNode* sequenceElement, const boost::shared_ptr<RevisionedID>& sourceDU,
                        ElementList<IDUSeedElement>& elements)
{
    VELMORA_ASSERT(sourceDU);
    VELMORA_ASSERT(sequenceElement);
    // Every level of nested sequences passes through here.
    const SeedNestingGuard nesting(sequenceElement->name());
    for (SeedXmlNode* child = sequenceElement->first_node(); child; child = child->next_sibling())
    {
        if (!IsElement(child))
            continue;
        if (IsNamed(child, SeedParserStrings::actionSequence))
            elements.push_back(GetSequenceRef(child, sourceDU));
        else if (IsNamed(child, SeedParserStrings::actionSequenceDeclaration))
            elements.push_back(GetSequenceDeclaration(child, sourceDU));
        else if (IsNamed(child, SeedParserStrings::action))
            elements.push_back(GetActionRef(child, sourceDU));
        else if (IsNamed(child, SeedParserStrings::property))
            elements.push_back(GetPropertyElement(child, sourceDU));
        else
            InstallLog::Error(std::string("GetSeedElementList(): unrecognized element under element '") +
                              sequenceElement->name() + "': " + child->name());
    }
}

boost::shared_ptr<ISequenceRef> GetSequenceRef(SeedXmlNode* sequenceRefElement,
                                               const boost::shared_ptr<RevisionedID>& sourceDU)
{
    VELMORA_ASSERT(sourceDU);
    VELMORA_ASSERT(sequenceRefElement);
    VELMORA_ASSERT(0 == strcmp(sequenceRefElement->name(), SeedParserStrings::actionSequence));
    // The reference copies the list: it is filled in a borrowed scratch list.
    SeedReaderUtil::ScratchList<IDUSeedElement> children;
    GetSeedElementList(sequenceRefElement, sourceDU, children.Items());
    const ReaderScope scope;
    const WStringPtr& refId = ReadText(*scope, sequenceRefElement, SeedParserStrings::ref);
    VELMORA_ASSERT_TEXT(refId);
    return SeedArena::MakeShared<SequenceRef>(sourceDU, refId, children.View());
}

boost::shared_ptr<ISequenceDeclaration> GetSequenceDeclaration(
    SeedXmlNode* sequenceDeclarationElement, const boost::shared_ptr<RevisionedID>& sourceDU)
{
    VELMORA_ASSERT(sourceDU);
    VELMORA_ASSERT(sequenceDeclarationElement);
    VELMORA_ASSERT(0 ==
                   strcmp(sequenceDeclarationElement->name(), SeedParserStrings::actionSequenceDeclaration));
    // The declaration copies the list: it is filled in a borrowed scratch list.
    SeedReaderUtil::ScratchList<IDUSeedElement> children;
    GetSeedElementList(sequenceDeclarationElement, sourceDU, children.Items());
    const ReaderScope scope;
    const WStringPtr& id = ReadText(*scope, sequenceDeclarationElement, SeedParserStrings::id);
    VELMORA_ASSERT_TEXT(id);
    const WStringPtr& before = ReadText(*scope, sequenceDeclarationElement, SeedParserStrings::before);
    const WStringPtr& after = ReadText(*scope, sequenceDeclarationElement, SeedParserStrings::after);
    return SeedArena::MakeShared<SequenceDeclaration>(sourceDU, id, before, after, children.View());
}
