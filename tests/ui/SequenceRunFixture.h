// One product sequence run through a UI layer, for the tests that show dialogs the way a
// run does: the newer-style dialog fixture of the page tests, the run's context with its
// special properties and the engine's property resolver, and the product sequence
// executor.
#pragma once

#include "InstallModelImpl/DialogRef.h"
#include "InstallModelImpl/DialogRef2.h"
#include "InstallModelImpl/ProductSequence.h"
#include "PageRunFixtures.h"
#include "model/DUMapIndex.h"
#include "properties/InstallData.h"
#include "properties/PropertyResolver.h"
#include "properties/SpecialPropertyBank.h"
#include "setuplib/StringConversion.h"
#include "support/installmodelimpl/DialogModelBuilders.h"
#include "support/model/ModelBuilder.h"
#include "support/model/ProductBuilder.h"
#include "support/platform/TestData.h"
#include "support/properties/PropertyFixtures.h"
#include "support/states/FakeFeaturePrereqs.h"
#include "velmora/sequencing/ProductSequenceContexts.h"
#include "velmora/sequencing/ProductSequenceExecutor.h"
#include "velmora/states/FeatureInfo.h"

#include <boost/make_shared.hpp>
#include <set>
#include <string>
#include <vector>

namespace uitest
{
// One element type for both kinds of dialog reference, so a sequence can mix them in one vector.
typedef boost::shared_ptr<InstallModel::ISeedElement> Element;

// Makes an old-style reference that carries just the dialog id; the second constructor argument is
// a null pointer, not an empty string.
inline Element Dialog(const wchar_t* id)
{
    return boost::make_shared<InstallModel::DialogRef>(boost::make_shared<std::wstring>(id),
                                                       InstallModel::WStringPtr());
}

// Makes a newer-style reference with no arguments. The output and validator lists are empty
// objects rather than null pointers; the last argument is null.
inline Element Dialog2(const wchar_t* id)
{
    return boost::make_shared<InstallModel::DialogRef2>(
        boost::make_shared<std::wstring>(id), testsupport::MakeArgs({}),
        boost::make_shared<InstallModel::ElementList<InstallModel::IOutputData>>(),
        boost::make_shared<InstallModel::ElementList<InstallModel::IValidatorRef>>(),
        InstallModel::WStringPtr());
}

// Copies the children, in the order given, into the root that Run takes. The condition is a null
// pointer, so the sequence carries none.
inline boost::shared_ptr<InstallModel::IProductSequence> Sequence(const std::vector<Element>& children)
{
    return boost::make_shared<InstallModel::ProductSequence>(
        boost::make_shared<InstallModel::ElementList<InstallModel::ISeedElement>>(children.begin(),
                                                                                  children.end()),
        boost::shared_ptr<InstallModel::ICondition>());
}

/// One product sequence run over the page fixture's UI folder, texts and declarations,
/// with the engine's resolver over a product declaring Choice, Other, InstallDir,
/// UserName, Notes and UIPageSequenceKey (as a product shown by a wx library does), and the old-style dialog
/// files of the dialog runner's tests.
struct SequenceRun
{
    // The member initializers have already run here, so the temporary folder and installData
    // exist; the body fills them and then builds the resolver and the feature tree, which need
    // more than a one-line initializer.
    SequenceRun()
    {
        pages.temp.WriteFile("ui/TestDialogs.so", testsupport::ReadFile(VELMORA_TEST_DIALOGS_LIBRARY));
        // Lies below the folder that "$velmora$folder" names further down. It declares English and
        // an empty context, so it supplies no texts of its own.
        pages.temp.WriteFile("engine/uitext/velmora.lang_en.uitext.xml",
                             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<uitext><language langcode=\"en\"/>"
                             "<context/></uitext>\n");
        special->setValue(L"$ui.binary.dir", pages.UIFolder());
        special->setValue(L"$ui.resources.dir", pages.temp.WSub("resources/"));
        // Special properties are held as text, so the flag is the word "false", not a bool.
        special->setValue(L"$isSilent", L"false");
        special->setValue(L"$product.uitext.dir", pages.temp.WSub("uitext/product/"));
        special->setValue(L"$framework.uitext.dir", pages.temp.WSub("uitext/framework/"));
        special->setValue(L"$dialog.uitext.dir", pages.temp.WSub("uitext/dialogs/"));
        // Points at the test data itself, not at the temporary folder like the paths around it.
        // The slash is appended here, while the others carry it inside the WSub argument.
        special->setValue(L"$dialog.file.dir",
                          ToWideString(testsupport::TestDataFolder("RunDialogOnUIThread", "dialogs")) + L"/");
        special->setValue(L"$product.shortname", L"suite");
        special->setValue(L"$velmora$folder", pages.temp.WSub("engine/"));
        installData->SetSpecialPropBank(special);
        installData->SetLogsFolder(pages.temp.WSub("logs/"));

        std::vector<boost::shared_ptr<InstallModel::IPropertyDeclaration>> declarations;
        for (const wchar_t* id :
             {L"Choice", L"Other", L"InstallDir", L"UserName", L"Notes", L"UIPageSequenceKey"})
            declarations.push_back(propertyfixtures::MakeDeclaration(id));
        // The resolver is built over just these six declarations and an index made from an empty
        // list, so a test that needs another product property must add its id to the list above.
        resolver = boost::make_shared<PropertyResolver>(propertyfixtures::MakeProduct(declarations),
                                                        testsupport::MakeDUIndex({}));
        installData->SetPropertyResolver(resolver);
        installData->SetPropertyAttributeProvider(attributes);

        // The tree holds a single feature, "app", with an empty id set and faked prerequisites.
        featureTree = CreateRootFeatureInfo(
            testsupport::FeatureBuilder(L"app").Build(), boost::make_shared<std::set<std::wstring>>(),
            boost::make_shared<testsupport::FakeFeaturePrereqs>(), true, false);
    }

    // Runs the sequence on the given layer. Two calls on one fixture share installData,
    // attributes, featureTree and the dialog map, so a test that needs a clean start needs a new
    // SequenceRun.
    ProductSequenceResult Run(const boost::shared_ptr<InstallModel::IProductSequence>& root,
                              const boost::shared_ptr<IUILayer>& layer)
    {
        // The invocation folder lies inside the logs folder given to installData. It is written
        // without a trailing slash, hence forDirectory. The disk coster is null.
        return ProductSequenceExecutor::ExecuteProductSequence(
            root, layer, oldStyleDialogs, CreateActionDeclarationProvider(nullptr),
            PocoWrapper::Path::forDirectory(pages.temp.WSub("logs/InvocationData1")), featureTree, attributes,
            installData, ObjectModel::nu, boost::shared_ptr<DiskCoster::DiskCoster>(), true, false);
    }

    // Must stay the first member: the installData initializer below reads pages.temp, and members
    // are initialized in declaration order. It is also destroyed last.
    uitest::PageRunFixture pages;
    boost::shared_ptr<SpecialPropertyBank> special = boost::make_shared<SpecialPropertyBank>();
    boost::shared_ptr<InstallData> installData = boost::make_shared<InstallData>(
        pages.temp.WSub("engine"), pages.temp.WSub("media"), boost::shared_ptr<IMessageDialogProvider>());
    // Null until the constructor body has collected the declarations.
    boost::shared_ptr<IPropertyResolver> resolver;
    // The same provider goes to installData and to the executor, so both see one set of
    // attributes.
    boost::shared_ptr<IPropertyAttributeProvider> attributes =
        ProductSequenceContexts::CreateEmptyPropertyAttributeProvider();
    // Starts empty; a test can add old-style declarations before it calls Run.
    boost::shared_ptr<DialogDeclarationMap> oldStyleDialogs = boost::make_shared<DialogDeclarationMap>();
    boost::shared_ptr<IFeatureInfo> featureTree;
};
} // namespace uitest
