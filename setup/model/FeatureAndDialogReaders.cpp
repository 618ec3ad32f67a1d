/*
 * Turns the feature, instance and dialog elements of a seed into model objects. GetFeature walks
 * the feature tree by calling itself for nested features and calls GetInstance for the instance a
 * leaf may carry. GetDialogDeclaration sends each section of a dialog to its own helper, which
 * fills a container that the finished declaration receives. Two kinds of trouble are kept apart:
 * unknown attribute values and unexpected elements are mostly logged and reading goes on, while
 * missing identifiers or references and broken structure go to the assertion and failure macros.
 */
#include "model/detail/FeatureAndDialogReaders.h"

#include "InstallModelImpl/DialogDeclaration.h"
#include "InstallModelImpl/LayoutData.h"
#include "InstallModelImpl/SeedArena.h"
#include "InstallModelImpl/ValidatorData.h"
#include "InstallModelImpl/WritePropertyData.h"
#include "PocoWrapper/String.h"
#include "model/detail/ProductSeedParserStrings.h"
#include "model/detail/SeedNestingGuard.h"
#include "model/detail/SeedReadScope.h"
#include "model/detail/SeedReaderUtil.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "setuplib/XmlUtils.h"

#include <boost/make_shared.hpp>
#include <cstring>
#include <vector>

using namespace InstallModel;

using SeedReaderUtil::IsElement;
using SeedReaderUtil::IsNamed;
using SeedReaderUtil::NameOf;

namespace
{
/// The truth words of property values ("true", "yes", "on", "1", trimmed, any case).
/// The property layer's own test sits above the model, so the shared text rule is used.
bool IsTrueFlag(const WStringPtr& text)
{
    // A null text means the flag was not given, which counts as false.
    return text && IsTrueString(*text);
}

/// Calls read for each element child named name, in document order; any other element
/// child is logged as unexpected and passed over.
template <std::size_t N, class Read>
void ForEachDialogChild(SeedXmlNode* element, const char (&name)[N], Read read)
{
    for (SeedXmlNode* child = element->first_node(); child; child = child->next_sibling())
    {
        // Nodes that are not elements are passed over silently, so that only a stray element
        // produces an error line.
        if (!IsElement(child))
            continue;
        if (!IsNamed(child, name))
        {
            InstallLog::Error(L"GetDialogDeclaration(): Unexpected element.  Expecting '" +
                              ToWideString(name) + L"', got: " + NameOf(child));
            continue;
        }
        read(child);
    }
}

// Fills the caller's flag and map instead of returning new ones, so several readProperties
// elements in one dialog add up.
void ReadReadProperties(SeedXmlNode* element, bool& allProperties, ReadPropertyMap& readProperties)
{
    // The flag is only ever raised: a later section without it, or with a false value, does not
    // undo an earlier true.
    if (IsTrueFlag(ReadText(element, SeedParserStrings::allProperties)))
        allProperties = true;
    ForEachDialogChild(element, SeedParserStrings::property, [&](SeedXmlNode* child) {
        const std::wstring id = GetOptionalAttributeValue(child, SeedParserStrings::id);
        // The value may stay null here, which keeps a property without a value distinct from one
        // with an empty value. When an id repeats, the later entry replaces the earlier.
        readProperties[id] = ReadText(child, SeedParserStrings::value);
    });
}

// Unlike the read properties, a missing default becomes the empty text, so the record never
// receives a null default. A repeated id keeps the last record.
void ReadWriteProperties(SeedXmlNode* element, WritePropertyMap& writeProperties)
{
    ForEachDialogChild(element, SeedParserStrings::property, [&](SeedXmlNode* child) {
        const std::wstring id = GetOptionalAttributeValue(child, SeedParserStrings::id);
        WStringPtr defaultValue = ReadText(child, SeedParserStrings::defaultAttribute);
        if (!defaultValue)
            defaultValue = boost::make_shared<std::wstring>();
        const bool optional = IsTrueString(GetOptionalAttributeValue(child, SeedParserStrings::optional));
        writeProperties[id] = SeedArena::MakeShared<WritePropertyData>(defaultValue, optional);
    });
}

// Validators go into a list, not a map, so document order and repeated entries are both kept. Only
// the argument may be left out; it then becomes the empty text.
void ReadValidation(SeedXmlNode* element, ElementList<IValidatorData>& validators)
{
    ForEachDialogChild(element, SeedParserStrings::validator, [&](SeedXmlNode* child) {
        WStringPtr argument = ReadText(child, SeedParserStrings::argument);
        if (!argument)
            argument = boost::make_shared<std::wstring>();
        // The record's constructor refuses a validator missing any other member.
        validators.push_back(SeedArena::MakeShared<ValidatorData>(
            ReadText(child, SeedParserStrings::function), ReadText(child, SeedParserStrings::library),
            ReadText(child, SeedParserStrings::property), argument,
            ReadText(child, SeedParserStrings::severity), ReadText(child, SeedParserStrings::errormsg)));
    });
}

// Layout functions are keyed by their type, so a dialog holds one per type and a later one
// replaces an earlier one of the same type.
void ReadLayout(SeedXmlNode* element, LayoutDataMap& layoutData)
{
    ForEachDialogChild(element, SeedParserStrings::layoutFunction, [&](SeedXmlNode* child) {
        const WStringPtr type = ReadText(child, SeedParserStrings::type);
        const WStringPtr library = ReadText(child, SeedParserStrings::library);
        const WStringPtr function = ReadText(child, SeedParserStrings::function);
        // Built before the type is used as key: the constructor refuses a null one.
        const boost::shared_ptr<LayoutData> layout =
            SeedArena::MakeShared<LayoutData>(function, library, type);
        layoutData[*type] = layout;
        InstallLog::Trace(L"Parsed Dialog Layout Declaration: " + *library + L" " + *function + L" " + *type);
    });
}
} // namespace

// Reads the feature's own attributes and prerequisites first, then its child features, then its
// instance, and checks the leaf rule last. The default object model and the source DU are handed
// down unchanged to every level. Child elements it does not know are passed over without a log
// line, unlike in GetInstance.
boost::shared_ptr<Feature> GetFeature(SeedXmlNode* featureElement, const std::wstring& defaultObjectModel,
                                      const boost::shared_ptr<RevisionedID>& sourceDU)
{
    VELMORA_ASSERT(featureElement);
    VELMORA_ASSERT(0 == strcmp(featureElement->name(), SeedParserStrings::feature));
    // Every level of the feature tree passes through here.
    const SeedNestingGuard nesting(featureElement->name());

    const std::wstring id = GetRequiredAttributeValue(featureElement, SeedParserStrings::id, "GetFeature()");
    const std::wstring name = GetOptionalAttributeValue(featureElement, SeedParserStrings::name);
    const std::wstring description =
        GetOptionalAttributeValue(featureElement, SeedParserStrings::description);
    const WStringPtr display = ReadText(featureElement, SeedParserStrings::display);
    const WStringPtr defaultState = ReadText(featureElement, SeedParserStrings::defaultState);

    const boost::shared_ptr<Feature> feature = SeedArena::MakeShared<Feature>();
    const boost::shared_ptr<IFeature::PrerequisiteList> prerequisites =
        boost::make_shared<IFeature::PrerequisiteList>();
    // The list is set even when no prerequisite is found, so a feature read here has an empty list
    // and not a null one.
    for (SeedXmlNode* child = featureElement->first_node(); child; child = child->next_sibling())
    {
        if (IsElement(child) && IsNamed(child, SeedParserStrings::prerequisite))
            prerequisites->push_back(getPrerequisite(child, sourceDU));
    }
    feature->setPrerequisites(prerequisites);
    feature->setId(id);
    feature->setName(name);
    feature->setDescription(description);

    // Letter case does not matter: "Hidden" is lowered to "hidden" and gives 2. An absent
    // attribute gives 0 silently; an unknown text also leaves 0 but is logged with its original
    // spelling.
    std::int32_t displayValue = 0;
    if (display)
    {
        const std::wstring lowered = PocoWrapper::toLower(*display);
        if (lowered == L"collapse")
            displayValue = 0;
        else if (lowered == L"expand")
            displayValue = 1;
        else if (lowered == L"hidden")
            displayValue = 2;
        else
            InstallLog::Error(
                L"Unknown value for display attribute.  Expecting collapse, expand, or hidden, got: " +
                *display);
    }
    feature->setDisplay(displayValue);

    // Here 1 is the fallback: a missing or unknown defaultState means install, and only
    // "notInstalled", in any case, gives 0.
    std::int32_t defaultStateValue = 1;
    if (defaultState)
    {
        if (0 == PocoWrapper::icompare(*defaultState, L"install"))
            defaultStateValue = 1;
        else if (0 == PocoWrapper::icompare(*defaultState, L"notInstalled"))
            defaultStateValue = 0;
        else
            InstallLog::Error(
                L"Unknown value for defaultState attribute.  Expecting install or notInstalled, got: " +
                *defaultState);
    }
    feature->setDefaultState(defaultStateValue);

    // Each nested feature is read completely, with its whole subtree, before it is appended, so
    // siblings keep their document order. A failure deep in the tree thus comes up before this
    // feature's own instance is looked at.
    for (SeedXmlNode* child = featureElement->first_node(); child; child = child->next_sibling())
    {
        if (IsElement(child) && IsNamed(child, SeedParserStrings::feature))
            feature->addChildFeature(GetFeature(child, defaultObjectModel, sourceDU));
    }

    // The first instance is read before a second one is looked for, so problems inside the first
    // are reported ahead of the duplicate.
    if (SeedXmlNode* instanceElement = featureElement->first_node(SeedParserStrings::instance))
    {
        feature->setInstance(GetInstance(instanceElement, defaultObjectModel));
        if (instanceElement->next_sibling(SeedParserStrings::instance))
            VELMORA_FAIL(L"Features may only have a single instance.  Feature id: " + id);
    }

    // Checked last because both the children and the instance must be known. A feature with
    // neither is accepted.
    if (!feature->getChildFeatures()->empty() && feature->getInstance())
        VELMORA_FAIL(L"Only leaf features may have instances.  Feature id: " + id);
    return feature;
}

// Collects the DU references of one instance in document order, in two separate lists: ordinary
// references and, for patches only, product references. An element of any other name is logged and
// skipped.
boost::shared_ptr<Instance> GetInstance(SeedXmlNode* instanceElement_, const std::wstring& defaultObjectModel)
{
    VELMORA_ASSERT(instanceElement_);
    VELMORA_ASSERT(0 == strcmp(instanceElement_->name(), SeedParserStrings::instance));

    const boost::shared_ptr<Instance> instance = SeedArena::MakeShared<Instance>();
    instance->setId(GetRequiredAttributeValue(instanceElement_, SeedParserStrings::id, "GetInstance()"));

    // Must be settled before the children are walked, since the loop accepts product references
    // only for type 1. A missing or unknown text leaves 0, the product type, so such an instance
    // has its product references skipped.
    std::int32_t installType = 0;
    if (const WStringPtr installTypeText = ReadText(instanceElement_, SeedParserStrings::installType))
    {
        if (0 == PocoWrapper::icompare(*installTypeText, L"product"))
            installType = 0;
        else if (0 == PocoWrapper::icompare(*installTypeText, L"patch"))
            installType = 1;
        else
            InstallLog::Error(
                L"Unknown value for installType attribute.  Expecting 'product' or 'patch', got: " +
                *installTypeText);
    }
    instance->setInstallType(installType);

    std::vector<RefID> duRefs;
    std::vector<RefID> productDURefs;
    for (SeedXmlNode* child = instanceElement_->first_node(); child; child = child->next_sibling())
    {
        if (!IsElement(child))
            continue;
        if (IsNamed(child, SeedParserStrings::deploymentUnitRef))
        {
            const WStringPtr wstringRef = ReadText(child, SeedParserStrings::ref);
            // The text is dereferenced on the next line, so a missing ref must be stopped here.
            VELMORA_ASSERT_MSG(wstringRef, L"Instance deploymentUnitRef element missing ref attribute");
            const RefID refId(*wstringRef);
            const std::wstring objectModel =
                GetOptionalAttributeValue(child, SeedParserStrings::defaultObjectModel);
            duRefs.push_back(refId);
            // The reference's own object model and the product-wide default are both passed on;
            // choosing between them is left to the instance.
            instance->addDUObjectModel(refId, objectModel, defaultObjectModel);
        }
        else if (IsNamed(child, SeedParserStrings::productDeploymentUnitRef))
        {
            if (installType != 1)
            {
                // Only this reference is dropped; the rest of the instance is still read.
                InstallLog::Error(
                    L"productDeploymentUnit refs can currently only be handled on instances with "
                    L"installType 'patch'.");
                continue;
            }
            const WStringPtr wstringRef = ReadText(child, SeedParserStrings::ref);
            VELMORA_ASSERT_MSG(wstringRef,
                               L"Instance productDeploymentUnitRef element missing ref attribute");
            const RefID refId(*wstringRef);
            const std::wstring objectModel =
                GetOptionalAttributeValue(child, SeedParserStrings::defaultObjectModel);
            productDURefs.push_back(refId);
            instance->addProductDUObjectModel(refId, objectModel, defaultObjectModel);
        }
        else
        {
            InstallLog::Error(L"GetInstance(): Unexpected element: " + NameOf(child));
        }
    }

    // Object models were recorded one by one during the walk, while the references are handed over
    // together at its end. Both lists are passed even when empty.
    instance->addDURefs(duRefs);
    instance->addProductDURefs(productDURefs);
    return instance;
}

// Reads two forms of the same content. A standalone dialog is a dialog element that carries its id
// in an identifier child; otherwise the element is a dialogDeclaration with the id on itself. The
// sections are read alike for both and may come in any order.
boost::shared_ptr<IDialogDeclaration> GetDialogDeclaration(SeedXmlNode* dialogDeclarationElement,
                                                           const boost::shared_ptr<RevisionedID>& sourceDU,
                                                           bool standalone)
{
    VELMORA_ASSERT(sourceDU);
    VELMORA_ASSERT(dialogDeclarationElement);
    VELMORA_ASSERT(0 ==
                   strcmp(dialogDeclarationElement->name(),
                          standalone ? SeedParserStrings::dialog : SeedParserStrings::dialogDeclaration));

    // The containers are made up front, so a section that is absent leaves an empty container in
    // the declaration, not a null one, and a repeated section adds to what is there.
    bool allProperties = false;
    const LayoutDataMapPtr layoutData = boost::make_shared<LayoutDataMap>();
    const ElementListPtr<IValidatorData> validators = boost::make_shared<ElementList<IValidatorData>>();
    const WritePropertyMapPtr writeProperties = boost::make_shared<WritePropertyMap>();
    const ReadPropertyMapPtr readProperties = boost::make_shared<ReadPropertyMap>();
    WStringPtr idPtr;

    for (SeedXmlNode* child = dialogDeclarationElement->first_node(); child; child = child->next_sibling())
    {
        if (!IsElement(child))
            continue;
        if (IsNamed(child, SeedParserStrings::readProperties))
            ReadReadProperties(child, allProperties, *readProperties);
        else if (IsNamed(child, SeedParserStrings::writeProperties))
            ReadWriteProperties(child, *writeProperties);
        else if (IsNamed(child, SeedParserStrings::validation))
            ReadValidation(child, *validators);
        else if (IsNamed(child, SeedParserStrings::layout))
            ReadLayout(child, *layoutData);
        else if (IsNamed(child, SeedParserStrings::identifier))
        {
            // An embedded declaration has its id on the element, so an identifier child there
            // would be a second, competing source.
            VELMORA_ASSERT_MSG(standalone,
                               L"GetDialogDeclaration(): 'identifier' element unexpectedly provided in "
                               L"a non-standalone dialog declaration.");
            VELMORA_ASSERT_MSG(!idPtr, L"Got multiple 'identifier' elements, expecting one.");
            idPtr = ReadText(child, SeedParserStrings::id);
        }
        else
            InstallLog::Error(L"GetDialogDeclaration(): Unexpected element: " + NameOf(child));
    }

    if (!standalone)
        idPtr = ReadText(dialogDeclarationElement, SeedParserStrings::id);

    // Tested after the loop because either form can leave the id null: an absent identifier child
    // in one, an absent id in the other.
    VELMORA_ASSERT_TEXT(idPtr);

    return SeedArena::MakeShared<DialogDeclaration>(sourceDU, idPtr, allProperties, readProperties,
                                                    writeProperties, validators, layoutData);
}
