/*
 * Keeps the description of one product in plain members and hands it out through the read
 * interface. The setters store what they are given without checking it, so a product can be
 * incomplete while it is being filled; validate, called last, is where gaps show. Texts and the
 * identifier are returned by value, while the lists, maps and root feature are returned as shared
 * pointers to the very objects that were set. There is no locking here, so filling has to be
 * finished before threads share the product.
 */
#include "model/Product.h"

#include "setuplib/Assert.h"
#include "setuplib/ObjectModel.h"

namespace InstallModel
{
// The number and the flag need a value here because C++ would otherwise leave them indeterminate;
// the remaining members get theirs from their own default constructors.
Product::Product() : m_variant(L"0"), m_sizeInCache(-1), m_true64(false)
{
}

Product::~Product() = default;

RevisionedID Product::getId() const
{
    return m_id;
}

std::wstring Product::getType() const
{
    return m_type;
}

std::wstring Product::getRevision() const
{
    return m_revision;
}

std::wstring Product::getVariant() const
{
    return m_variant;
}

std::wstring Product::getProductShortName() const
{
    return m_productShortName;
}

std::wstring Product::getProductType() const
{
    return m_productType;
}

std::wstring Product::getDefaultObjectModel() const
{
    return m_defaultObjectModel;
}

std::wstring Product::getInstalliverseId() const
{
    return m_installiverseId;
}

std::wstring Product::getSchemaVersion() const
{
    return m_schemaVersion;
}

std::wstring Product::getMinimumVelmoraVersion() const
{
    return m_minimumVelmoraVersion;
}

// A result of -1 means that no size was set: the seed reader calls the setter only when the seed
// gives a number, so callers must allow for it.
std::int64_t Product::getSizeInCache() const
{
    return m_sizeInCache;
}

bool Product::getIsTrue64BitProduct() const
{
    return m_true64;
}

// The pointer is null until the setter has run. Afterwards it leads to the stored map itself, not
// a copy, so a change made through it reaches every other holder. The same goes for the other
// pointer getters below.
boost::shared_ptr<IProduct::DialogDeclarationMap> Product::getDialogDeclarations() const
{
    return m_dialogDeclarations;
}

boost::shared_ptr<IProduct::DialogDeclaration2Map> Product::getDialogDeclarations2() const
{
    return m_dialogDeclarations2;
}

boost::shared_ptr<IProduct::ValidatorDeclarationMap> Product::getValidatorDeclarations() const
{
    return m_validatorDeclarations;
}

boost::shared_ptr<IProduct::ActionDeclarationList> Product::getActionDeclarations() const
{
    return m_actionDeclarations;
}

boost::shared_ptr<IProduct::PropertyDeclarationList> Product::getPropertyDeclarationList() const
{
    return m_propertyDeclarationList;
}

boost::shared_ptr<IProduct::PropertyDeclarationRefList> Product::getPropertyDeclarationRefList() const
{
    return m_propertyDeclarationRefList;
}

boost::shared_ptr<IProduct::PrerequisiteList> Product::getPrerequisites() const
{
    return m_prerequisites;
}

boost::shared_ptr<IProduct::ProductSequenceList> Product::getRootProductSequences() const
{
    return m_rootProductSequences;
}

boost::shared_ptr<IFeature> Product::getRootFeature() const
{
    return m_rootFeature;
}

// Accepts the empty identifier too; it is validate that refuses it.
void Product::setId(const RevisionedID& id)
{
    m_id = id;
}

void Product::setType(const std::wstring& type)
{
    m_type = type;
}

void Product::setRevision(const std::wstring& revision)
{
    m_revision = revision;
}

// Replaces the default "0" even with an empty text, and validate does not look at the variant, so
// the caller has to supply "0" itself, as the seed reader does.
void Product::setVariant(const std::wstring& variant)
{
    m_variant = variant;
}

void Product::setDefaultObjectModel(const std::wstring& defaultObjectModel)
{
    m_defaultObjectModel = defaultObjectModel;
}

void Product::setProductShortName(const std::wstring& productShortName)
{
    m_productShortName = productShortName;
}

void Product::setProductType(const std::wstring& productType)
{
    m_productType = productType;
}

void Product::setInstalliverseId(const std::wstring& installiverseId)
{
    m_installiverseId = installiverseId;
}

void Product::setSchemaVersion(const std::wstring& schemaVersion)
{
    m_schemaVersion = schemaVersion;
}

void Product::setMinimumVelmoraVersion(const std::wstring& minimumVelmoraVersion)
{
    m_minimumVelmoraVersion = minimumVelmoraVersion;
}

void Product::setIsTrue64BitProduct(bool true64)
{
    m_true64 = true64;
}

void Product::setSizeInCache(std::int64_t sizeInCache)
{
    m_sizeInCache = sizeInCache;
}

// Shares the caller's map instead of copying it, so entries the caller adds later also appear
// here. Null is accepted at this point and shows up in validate.
void Product::setDialogDeclarations(const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations)
{
    m_dialogDeclarations = dialogDeclarations;
}

void Product::setDialogDeclarations2(const boost::shared_ptr<DialogDeclaration2Map>& dialogDeclarations2)
{
    m_dialogDeclarations2 = dialogDeclarations2;
}

void Product::setValidatorDeclarations(
    const boost::shared_ptr<ValidatorDeclarationMap>& validatorDeclarations)
{
    m_validatorDeclarations = validatorDeclarations;
}

void Product::setActionDeclarations(const boost::shared_ptr<ActionDeclarationList>& actionDeclarations)
{
    m_actionDeclarations = actionDeclarations;
}

void Product::setPropertyDeclarationList(
    const boost::shared_ptr<PropertyDeclarationList>& propertyDeclarationList)
{
    m_propertyDeclarationList = propertyDeclarationList;
}

void Product::setPropertyDeclarationRefList(
    const boost::shared_ptr<PropertyDeclarationRefList>& propertyDeclarationRefList)
{
    m_propertyDeclarationRefList = propertyDeclarationRefList;
}

void Product::setPrerequisites(const boost::shared_ptr<PrerequisiteList>& prerequisites)
{
    m_prerequisites = prerequisites;
}

void Product::setRootProductSequences(const boost::shared_ptr<ProductSequenceList>& rootProductSequences)
{
    m_rootProductSequences = rootProductSequences;
}

void Product::setRootFeature(const boost::shared_ptr<IFeature>& rootFeature)
{
    m_rootFeature = rootFeature;
}

// Call it after the last setter. Variant, product type, cache size and the 64-bit flag are not
// checked, so these may keep their starting values.
void Product::validate() const
{
    // The assertion texts name the fields as the product seed does, so a failure reads
    // as the seed's missing attribute or element.
    VELMORA_ASSERT_AS(m_id != RevisionedID(), "id != RevisionedID ()", L"");
    VELMORA_ASSERT_AS(!m_type.empty(), "!type.empty ()", L"");
    VELMORA_ASSERT_AS(!m_revision.empty(), "!revision.empty ()", L"");
    VELMORA_ASSERT_AS(ObjectModel::isValidObjectModelString(m_defaultObjectModel),
                      "ObjectModel::isValidObjectModelString (defaultObjectModel)", L"");
    VELMORA_ASSERT_AS(!m_productShortName.empty(), "!productShortName.empty ()", L"");
    // The seed reader turns away an empty installiverse id before it calls validate, so on that
    // path this check already holds.
    VELMORA_ASSERT_AS(!m_installiverseId.empty(), "!installiverseId.empty ()", L"");
    VELMORA_ASSERT_AS(!m_schemaVersion.empty(), "!schemaVersion.empty ()", L"");
    VELMORA_ASSERT_AS(!m_minimumVelmoraVersion.empty(), "!minimumVelmoraVersion.empty ()", L"");
    // From here on the test is whether the pointer is set, not whether there is content: a map
    // with no entries passes, a null one fails.
    VELMORA_ASSERT_AS(m_dialogDeclarations, "dialogDeclarations", L"");
    VELMORA_ASSERT_AS(m_dialogDeclarations2, "dialogDeclarations2", L"");
    VELMORA_ASSERT_AS(m_validatorDeclarations, "validatorDeclarations", L"");
    VELMORA_ASSERT_AS(m_actionDeclarations, "actionDeclarations", L"");
    VELMORA_ASSERT_AS(m_propertyDeclarationList, "propertyDeclarationList", L"");
    VELMORA_ASSERT_AS(m_propertyDeclarationRefList, "propertyDeclarationRefList", L"");
    VELMORA_ASSERT_AS(m_prerequisites, "prerequisites", L"");
    VELMORA_ASSERT_AS(m_rootProductSequences, "rootProductSequences", L"");
    VELMORA_ASSERT_AS(m_rootFeature, "rootFeature", L"");
}
} // namespace InstallModel
