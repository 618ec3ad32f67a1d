/*
 * Builds product sequences, conditions, prerequisites and dialog declarations for tests, and runs
 * them against a prepared set of collaborators. Small builders collect plain strings and turn them
 * into model elements when converted or built; Sequence, Branch and Nested then assemble those
 * elements into the tree that ProductSequenceRun::Run hands to the executor. ProductSequenceRun
 * owns the state shared by its runs: the temporary folder, special properties, resolver, action
 * declarations and feature tree. Call LoadProduct before adding further actions, because it
 * replaces the resolver, the dialogs and the action list. ExpectAnswer and RunErrors check
 * property lookups and the captured log.
 */
#include "ProductSequenceFixtures.h"

#include "InstallModelImpl/ActionRef.h"
#include "InstallModelImpl/AndConditionOperator.h"
#include "InstallModelImpl/ArgData.h"
#include "InstallModelImpl/Branch.h"
#include "InstallModelImpl/Condition.h"
#include "InstallModelImpl/DialogDeclaration.h"
#include "InstallModelImpl/DialogRef.h"
#include "InstallModelImpl/DialogRef2.h"
#include "InstallModelImpl/NotConditionOperator.h"
#include "InstallModelImpl/OrConditionOperator.h"
#include "InstallModelImpl/OutputData.h"
#include "InstallModelImpl/Prerequisite.h"
#include "InstallModelImpl/ProductSequence.h"
#include "InstallModelImpl/PropertyElement.h"
#include "InstallModelImpl/WritePropertyData.h"
#include "model/DUMapIndex.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/Property.h"
#include "properties/PropertyResolver.h"
#include "setuplib/DUID.h"
#include "support/model/ProductBuilder.h"
#include "support/states/FakeFeaturePrereqs.h"
#include "velmora/sequencing/PrerequisiteRun.h"
#include "velmora/states/FeatureInfo.h"

#include <boost/make_shared.hpp>
#include <filesystem>
#include <gtest/gtest.h>

using namespace InstallModel;

namespace productsequencefixtures
{
namespace
{
// The result is never null, so Text(L"") means a text that is present but empty, while a default
// WStringPtr means an absent one. The builders rely on that difference.
WStringPtr Text(const std::wstring& text)
{
    return boost::make_shared<std::wstring>(text);
}

/// Product-level elements come from the empty identifier, as the reader makes them.
boost::shared_ptr<RevisionedID> ProductSource()
{
    return boost::make_shared<RevisionedID>();
}

// Order and duplicate names are kept. No arguments give an empty list rather than a null one,
// unlike the outputs of an Action.
ElementListPtr<IArgData> Args(const std::vector<std::pair<std::wstring, std::wstring>>& args)
{
    const ElementListPtr<IArgData> list = boost::make_shared<ElementList<IArgData>>();
    for (const auto& arg : args)
        list->push_back(boost::make_shared<ArgData>(Text(arg.first), Text(arg.second)));
    return list;
}

// Copies the pointers, not the operands, so a condition used in two operators is the same object
// in both.
ElementListPtr<IConditionOperatable> Operands(const std::vector<Operand>& operands)
{
    return boost::make_shared<ElementList<IConditionOperatable>>(operands.begin(), operands.end());
}
} // namespace

Action::Action(const std::wstring& id) : m_id(id)
{
}

// The setters return a reference to the builder itself. When the builder is a temporary, that
// reference dies with the full expression, so convert to Element within it, as a braced child list
// for Sequence does.
Action& Action::Arg(const std::wstring& name, const std::wstring& value)
{
    m_args.emplace_back(name, value);
    return *this;
}

Action& Action::Output(const std::wstring& id, const std::wstring& property)
{
    m_outputs.emplace_back(id, property);
    return *this;
}

// Makes a new ActionRef on each conversion and leaves the builder unchanged, so one Action can
// supply several separate elements.
Action::operator Element() const
{
    // Stays null until an output was added: no Output call passes a null list, one call a list of
    // one entry.
    ElementListPtr<IOutputData> outputs;
    if (!m_outputs.empty())
    {
        outputs = boost::make_shared<ElementList<IOutputData>>();
        for (const auto& output : m_outputs)
            outputs->push_back(boost::make_shared<OutputData>(Text(output.first), Text(output.second)));
    }
    return boost::make_shared<ActionRef>(ProductSource(), Text(m_id), WStringPtr(), Args(m_args), outputs);
}

Element SetProperty(const std::wstring& id, const std::wstring& value)
{
    return boost::make_shared<PropertyElement>(ProductSource(), Text(id), Text(value));
}

Element Dialog(const std::wstring& id)
{
    return boost::make_shared<DialogRef>(Text(id), WStringPtr());
}

// The output and validator lists are empty but present; only the last argument is null.
Element Dialog2(const std::wstring& id, const std::vector<std::pair<std::wstring, std::wstring>>& args)
{
    return boost::make_shared<DialogRef2>(Text(id), Args(args),
                                          boost::make_shared<ElementList<IOutputData>>(),
                                          boost::make_shared<ElementList<IValidatorRef>>(), WStringPtr());
}

// The child pointers are copied in order into a new list, so changing the caller's vector
// afterwards does not alter the sequence. The condition goes through as given, null included.
boost::shared_ptr<IProductSequence> Sequence(const std::vector<Element>& children,
                                             const boost::shared_ptr<ICondition>& condition)
{
    return boost::make_shared<ProductSequence>(
        boost::make_shared<ElementList<ISeedElement>>(children.begin(), children.end()), condition);
}

Element Branch(const std::vector<boost::shared_ptr<IProductSequence>>& sequences)
{
    // The qualification is needed: inside this namespace plain Branch names this function, which
    // hides the model class of the same name.
    return boost::make_shared<InstallModel::Branch>(
        boost::make_shared<ElementList<IProductSequence>>(sequences.begin(), sequences.end()));
}

Element Nested(const std::vector<Element>& children, const boost::shared_ptr<ICondition>& condition)
{
    return Branch({Sequence(children, condition)});
}

Prereq::Prereq(const std::wstring& id, const std::vector<Element>& children,
               const boost::shared_ptr<ICondition>& condition)
    : m_id(id), m_children(children), m_condition(condition)
{
}

Prereq& Prereq::Type(const std::wstring& text)
{
    m_type = Text(text);
    return *this;
}

Prereq& Prereq::Reason(const std::wstring& text)
{
    m_reason = Text(text);
    return *this;
}

Prereq& Prereq::Description(const std::wstring& text)
{
    m_description = Text(text);
    return *this;
}

// Children must also implement IDUSeedElement. For another kind of element the cast gives a null
// pointer, and that null still takes its place in the list. Type, reason and description stay null
// unless their setters ran.
Prereq::operator boost::shared_ptr<IPrerequisite>() const
{
    const ElementListPtr<IDUSeedElement> children = boost::make_shared<ElementList<IDUSeedElement>>();
    for (const Element& child : m_children)
        children->push_back(boost::dynamic_pointer_cast<IDUSeedElement>(child));
    return boost::make_shared<Prerequisite>(Text(m_id), WStringPtr(), m_type, m_reason, m_description,
                                            children, m_condition);
}

// The setters take text rather than bool, so a test can supply any spelling a seed might hold.
// Calling one twice keeps the last text.
Cond& Cond::Property(const std::wstring& text)
{
    m_property = Text(text);
    return *this;
}

Cond& Cond::Value(const std::wstring& text)
{
    m_value = Text(text);
    return *this;
}

Cond& Cond::CaseSensitive(const std::wstring& text)
{
    m_caseSensitive = Text(text);
    return *this;
}

Cond& Cond::Trim(const std::wstring& text)
{
    m_trim = Text(text);
    return *this;
}

Cond& Cond::IsSet(const std::wstring& text)
{
    m_isSet = Text(text);
    return *this;
}

Cond& Cond::IsTrue(const std::wstring& text)
{
    m_isTrue = Text(text);
    return *this;
}

Cond& Cond::IsFalse(const std::wstring& text)
{
    m_isFalse = Text(text);
    return *this;
}

Cond& Cond::Nested(const boost::shared_ptr<IConditionOperator>& conditionOperator)
{
    m_nested = conditionOperator;
    return *this;
}

// Can be called repeatedly. A later setter swaps in a new string instead of editing the old one,
// so conditions already built keep their texts.
boost::shared_ptr<ICondition> Cond::Build() const
{
    return boost::make_shared<Condition>(m_property, m_value, m_caseSensitive, m_trim, m_isSet, m_isTrue,
                                         m_isFalse, m_nested);
}

boost::shared_ptr<IConditionOperator> And(const std::vector<Operand>& operands)
{
    return boost::make_shared<AndConditionOperator>(Operands(operands));
}

boost::shared_ptr<IConditionOperator> Or(const std::vector<Operand>& operands)
{
    return boost::make_shared<OrConditionOperator>(Operands(operands));
}

boost::shared_ptr<IConditionOperator> Not(const Operand& operand)
{
    return boost::make_shared<NotConditionOperator>(operand);
}

boost::shared_ptr<IDialogDeclaration> DialogDeclaration(const std::wstring& id,
                                                        const std::vector<std::wstring>& reads,
                                                        const std::vector<std::wstring>& writes)
{
    // Both maps are keyed by id, so repeated ids collapse: reads of A, B, A leave two entries.
    const ReadPropertyMapPtr readMap = boost::make_shared<ReadPropertyMap>();
    for (const std::wstring& read : reads)
        (*readMap)[read] = Text(L"");
    const WritePropertyMapPtr writeMap = boost::make_shared<WritePropertyMap>();
    for (const std::wstring& write : writes)
        (*writeMap)[write] = boost::make_shared<WritePropertyData>(Text(L""), false);
    // Qualified for the same reason as in Branch: the unqualified name is this function.
    return boost::make_shared<InstallModel::DialogDeclaration>(
        ProductSource(), Text(id), false, readMap, writeMap,
        boost::make_shared<ElementList<IValidatorData>>(), boost::make_shared<LayoutDataMap>());
}

// Ids are inserted without escaping, so they must not contain characters special to XML, such as
// an ampersand or a double quote. Repeated ids are written out repeatedly, unlike in
// DialogDeclaration, and an empty list still leaves its enclosing element in place.
std::string DialogFileXml(const std::string& identifier, const std::vector<std::string>& reads,
                          const std::vector<std::string>& writes)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<dialog>\n  <identifier id=\"" +
                      identifier + "\"/>\n  <readProperties>";
    for (const std::string& read : reads)
        xml += "<property id=\"" + read + "\" value=\"\"/>";
    xml += "</readProperties>\n  <writeProperties>";
    for (const std::string& write : writes)
        xml += "<property id=\"" + write + "\"/>";
    return xml + "</writeProperties>\n</dialog>\n";
}

// Both initialisers read temp, which works because temp is declared before installData and
// invocationFolder; members are initialised in declaration order, not in the order written here.
// The same rule lets useExecutor take the executor declared just above it.
ProductSequenceRun::ProductSequenceRun()
    : installData(boost::make_shared<InstallData>(temp.WSub("engine"), temp.WSub("media"),
                                                  boost::shared_ptr<IMessageDialogProvider>())),
      invocationFolder(PocoWrapper::Path::forDirectory(temp.WSub("logs/InvocationData1")))
{
    // The engine's, the product's and the framework's texts in English; dialogs have none.
    const std::string texts =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<uitext>\n  <language langcode=\"en\"/>\n"
        "  <context>\n    <string id=\"title\" value=\"Setup\"/>\n  </context>\n</uitext>\n";
    temp.WriteFile("engine/uitext/velmora.lang_en.uitext.xml", texts);
    temp.WriteFile("uitext/product/product.lang_en.uitext.xml", texts);
    temp.WriteFile("uitext/framework/setup.ui.framework.lang_en.uitext.xml", texts);
    special->setValue(L"$product.uitext.dir", temp.WSub("uitext/product/"));
    special->setValue(L"$framework.uitext.dir", temp.WSub("uitext/framework/"));
    // Nothing is written into this folder here, so a run may log errors about missing dialog
    // texts; RunErrors filters those out.
    special->setValue(L"$dialog.uitext.dir", temp.WSub("uitext/dialogs/"));
    special->setValue(L"$dialog.file.dir", temp.WSub("dialogs/"));
    special->setValue(L"$velmora$folder", temp.WSub("engine/"));
    installData->SetSpecialPropBank(special);
    installData->SetLogsFolder(temp.WSub("logs/"));

    std::vector<boost::shared_ptr<IPropertyDeclaration>> declarations;
    for (const wchar_t* id : {L"InstallDir", L"UserName", L"Color", L"Mode"})
        declarations.push_back(propertyfixtures::MakeDeclaration(id));
    // The empty index means the resolver knows no DU, only the product with the four properties
    // declared above.
    resolver = boost::make_shared<PropertyResolver>(propertyfixtures::MakeProduct(declarations),
                                                    testsupport::MakeDUIndex({}));
    installData->SetPropertyResolver(resolver);
    installData->SetPropertyAttributeProvider(attributes);

    using testsupport::FeatureBuilder;
    const auto root = FeatureBuilder(L"app").Children(
        {FeatureBuilder(L"core"), FeatureBuilder(L"extras").NotInstalledByDefault()});
    // Run and RunPrerequisite are both handed this same tree, so tests that need a fresh selection
    // should create a new ProductSequenceRun.
    featureTree = CreateRootFeatureInfo(root.Build(), boost::make_shared<std::set<std::wstring>>(),
                                        boost::make_shared<testsupport::FakeFeaturePrereqs>(), true, false);
}

// Appends without checking for an id already declared. Declare before calling Run or
// RunPrerequisite, since each takes its copy of the list when it starts.
void ProductSequenceRun::DeclareAction(const testsupport::ActionDecl& declaration)
{
    actions.push_back(declaration.Make(ProductSource()));
}

void ProductSequenceRun::DeclareAction(const std::wstring& id)
{
    DeclareAction(testsupport::ActionDecl(id).EntryPoints(L"Run", L"Undo"));
}

// The action provider is rebuilt on each call, so actions declared between two runs count in the
// second. The other collaborators are the same objects each time, and the disk coster is null.
ProductSequenceResult ProductSequenceRun::Run(const boost::shared_ptr<IProductSequence>& root,
                                              bool showDialogs, bool trackFeatures)
{
    return ProductSequenceExecutor::ExecuteProductSequence(
        root, ui, dialogs, ActionDeclarations(), invocationFolder, featureTree, attributes, installData,
        ObjectModel::nu, boost::shared_ptr<DiskCoster::DiskCoster>(), showDialogs, trackFeatures);
}

boost::shared_ptr<IProduct> ProductSequenceRun::LoadProduct(IInstallModelManager& models)
{
    // copy_file does not create missing parent folders, so this comes first. It also throws when
    // the target exists, which limits LoadProduct to one call per object.
    std::filesystem::create_directories(temp.Sub("product/actions"));
    std::filesystem::copy_file(VELMORA_TEST_ACTIONS_LIBRARY,
                               temp.Sub("product/actions/VelmoraTestActions.so"));
    const boost::shared_ptr<IProduct> product = models.GetProductModelForFolder(temp.WSub("product"));
    // Returning here keeps the constructor's resolver and the current dialogs and actions, so a
    // failed load leaves the run's own product setup as it was.
    if (!product)
        return product;
    resolver = boost::make_shared<PropertyResolver>(product, testsupport::MakeDUIndex({}));
    installData->SetPropertyResolver(resolver);
    dialogs = product->getDialogDeclarations();
    // Copies the product's list over the current one. Actions declared earlier are dropped, and
    // ones declared later are added to this copy without touching the product's list.
    actions = *product->getActionDeclarations();
    // What the driver gives product-level actions.
    special->setValue(L"$du.actionsdir", temp.WSub("product/actions/"));
    return product;
}

// Wraps a snapshot: a provider already handed out does not see actions declared afterwards.
boost::shared_ptr<IActionDeclarationProvider> ProductSequenceRun::ActionDeclarations() const
{
    return CreateActionDeclarationProvider(
        boost::make_shared<std::vector<boost::shared_ptr<IActionDeclaration>>>(actions));
}

boost::shared_ptr<IPropertyBank> ProductSequenceRun::OverSpecial(
    const boost::shared_ptr<IPropertyBank>& top) const
{
    // The bank asked first is the second argument. If both banks hold an id, the value from top
    // wins; special answers only for ids that top lacks.
    return CreateChainedPropertyBank(special, top);
}

// The bank is passed on as it is, with no special properties chained in. Wrap it with OverSpecial
// first when the prerequisite's actions need them.
bool ProductSequenceRun::RunPrerequisite(const boost::shared_ptr<IPrerequisite>& prerequisite,
                                         const boost::shared_ptr<IPropertyBank>& bank)
{
    return PrerequisiteRun::RunPrerequisite(prerequisite, ActionDeclarations(), featureTree, bank,
                                            installData, ObjectModel::nu);
}

// A null value and L"" are different expectations. Both want an empty string from getValue, but
// L"" requires that the property exists and null that it does not.
void ExpectAnswer(IPropertyProvider& bank, const std::wstring& id, const wchar_t* value)
{
    const boost::shared_ptr<::Property> property = bank.getProperty(id);
    EXPECT_EQ(value != nullptr, static_cast<bool>(property));
    // EXPECT_EQ does not stop the test, so this guard prevents dereferencing a null property after
    // the check above has failed.
    if (property && value)
    {
        EXPECT_EQ(id, property->GetId());
        EXPECT_EQ(value, property->GetValue());
    }
    EXPECT_EQ(value ? value : L"", bank.getValue(id));
}

std::vector<std::wstring> RunErrors(const testsupport::LogCapture& log)
{
    std::vector<std::wstring> errors;
    for (const std::wstring& line : log.Lines(InstallLog::ErrorLevel))
    {
        // Only a match at position 0 counts, so an error that merely quotes one of these phrases
        // further along is kept. The texts must match the logged wording exactly, spelling
        // included; the remaining errors keep their logged order.
        const bool aboutDialogTexts = line.find(L"Dialog uitext not found in: ") == 0 ||
                                      line.find(L"Could not load dialog uitext file") == 0 ||
                                      line.find(L"UI Text file doesn't exists: ") == 0;
        if (!aboutDialogTexts)
            errors.push_back(line);
    }
    return errors;
}
} // namespace productsequencefixtures
