// Product sequences, conditions and older-style dialog declarations built in memory from
// the model's own element classes, shaped as the product seed reader leaves them: a
// product sequence nested in another sits in a branch of its own; and the collaborators
// of a product sequence run.
//
//     const auto root = Sequence({Action(L"Prepare").Arg(L"target", L"[InstallDir]"),
//                                 Dialog(L"Welcome"),
//                                 Nested({Dialog2(L"License")}, Cond().IsSet(L"ShowLicense").Build())},
//                                Cond().Property(L"Mode").Value(L"install").Build());
#pragma once

#include "InstallModelImpl/ICondition.h"
#include "InstallModelImpl/IConditionOperator.h"
#include "InstallModelImpl/IDialogDeclaration.h"
#include "InstallModelImpl/IPrerequisite.h"
#include "InstallModelImpl/IProductSequence.h"
#include "InstallModelImpl/ISeedElement.h"
#include "PocoWrapper/Path.h"
#include "model/IInstallModelManager.h"
#include "model/IProduct.h"
#include "properties/InstallData.h"
#include "properties/SpecialPropertyBank.h"
#include "support/model/ModelBuilder.h"
#include "support/platform/LogCapture.h"
#include "support/platform/TempFolder.h"
#include "support/properties/PropertyFixtures.h"
#include "support/sequencing/ScriptedActionExecutor.h"
#include "support/sequencing/ScriptedUILayer.h"
#include "velmora/sequencing/ProductSequenceContexts.h"
#include "velmora/sequencing/ProductSequenceExecutor.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <string>
#include <utility>
#include <vector>

namespace productsequencefixtures
{
typedef boost::shared_ptr<InstallModel::ISeedElement> Element;
typedef boost::shared_ptr<InstallModel::IConditionOperatable> Operand;

/// An action reference, or (with arguments) a reference and its argument list in
/// order. Converts to the element it builds.
class Action
{
  public:
    explicit Action(const std::wstring& id);
    Action& Arg(const std::wstring& name, const std::wstring& value);
    /// An output binding; the first one makes the output list present.
    Action& Output(const std::wstring& id, const std::wstring& property);
    operator Element() const;

  private:
    std::wstring m_id;
    std::vector<std::pair<std::wstring, std::wstring>> m_args;
    std::vector<std::pair<std::wstring, std::wstring>> m_outputs;
};

/// A property element.
Element SetProperty(const std::wstring& id, const std::wstring& value);
/// An older-style dialog reference.
Element Dialog(const std::wstring& id);
/// A newer-style dialog reference with its arguments in order, no outputs.
Element Dialog2(const std::wstring& id, const std::vector<std::pair<std::wstring, std::wstring>>& args = {});

/// A product sequence with its children and its guard (none when null).
boost::shared_ptr<InstallModel::IProductSequence> Sequence(
    const std::vector<Element>& children, const boost::shared_ptr<InstallModel::ICondition>& condition =
                                              boost::shared_ptr<InstallModel::ICondition>());
/// A branch over the product sequences, in order.
Element Branch(const std::vector<boost::shared_ptr<InstallModel::IProductSequence>>& sequences);
/// A product sequence nested in another, as the reader makes it: a one-member branch.
Element Nested(const std::vector<Element>& children,
               const boost::shared_ptr<InstallModel::ICondition>& condition =
                   boost::shared_ptr<InstallModel::ICondition>());

/// A condition; each text left unset is absent (null).
class Cond
{
  public:
    Cond& Property(const std::wstring& text);
    Cond& Value(const std::wstring& text);
    Cond& CaseSensitive(const std::wstring& text);
    Cond& Trim(const std::wstring& text);
    Cond& IsSet(const std::wstring& text);
    Cond& IsTrue(const std::wstring& text);
    Cond& IsFalse(const std::wstring& text);
    Cond& Nested(const boost::shared_ptr<InstallModel::IConditionOperator>& conditionOperator);
    boost::shared_ptr<InstallModel::ICondition> Build() const;

  private:
    InstallModel::WStringPtr m_property, m_value, m_caseSensitive, m_trim, m_isSet, m_isTrue, m_isFalse;
    boost::shared_ptr<InstallModel::IConditionOperator> m_nested;
};

boost::shared_ptr<InstallModel::IConditionOperator> And(const std::vector<Operand>& operands);
boost::shared_ptr<InstallModel::IConditionOperator> Or(const std::vector<Operand>& operands);
boost::shared_ptr<InstallModel::IConditionOperator> Not(const Operand& operand);

/// A declared prerequisite: its child elements (action references and property
/// elements) and its condition; type, reason and description absent unless set.
/// Converts to the prerequisite it builds.
class Prereq
{
  public:
    Prereq(const std::wstring& id, const std::vector<Element>& children,
           const boost::shared_ptr<InstallModel::ICondition>& condition);
    Prereq& Type(const std::wstring& text);
    Prereq& Reason(const std::wstring& text);
    Prereq& Description(const std::wstring& text);
    operator boost::shared_ptr<InstallModel::IPrerequisite>() const;

  private:
    std::wstring m_id;
    std::vector<Element> m_children;
    boost::shared_ptr<InstallModel::ICondition> m_condition;
    InstallModel::WStringPtr m_type, m_reason, m_description;
};

/// An older-style dialog declaration of the product seed with its read and write ids
/// (values empty, writes required).
boost::shared_ptr<InstallModel::IDialogDeclaration> DialogDeclaration(
    const std::wstring& id, const std::vector<std::wstring>& reads, const std::vector<std::wstring>& writes);

/// A standalone dialog file's text (root `dialog`) declaring the identifier and the
/// read and write ids.
std::string DialogFileXml(const std::string& identifier, const std::vector<std::string>& reads,
                          const std::vector<std::string>& writes);

/// Everything a product sequence run is handed, with a scripted "sharedlib" executor in
/// place for the object's life: a run context whose special bank and property bank the
/// test may fill (the UI text and dialog folders and the engine folder lie in the
/// temporary folder, with English texts for all but the dialogs), the engine's resolver over a product
/// declaring InstallDir, UserName, Color and Mode, an attribute provider that declares nothing, the product's
/// older-style dialog declarations (empty), a scripted UI layer and the feature
/// selection of app (core, installed by default; extras, not). The logs folder is
/// "logs/" in the temporary folder.
struct ProductSequenceRun
{
    ProductSequenceRun();

    /// A product-level action that runs "Run" and rolls back through "Undo" (unless the
    /// declaration says otherwise), through the scripted executor.
    void DeclareAction(const testsupport::ActionDecl& declaration);
    void DeclareAction(const std::wstring& id);

    /// ExecuteProductSequence with everything above.
    ProductSequenceResult Run(const boost::shared_ptr<InstallModel::IProductSequence>& root,
                              bool showDialogs = true, bool trackFeatures = false);
    /// Reads the product seed the test wrote into "product/" through the model manager,
    /// with the test action plug-in copied into "product/actions/", and makes it the
    /// run's product: the resolver over it (and no DU), its action and dialog
    /// declarations, and "$du.actionsdir" among the special properties. Null when the
    /// seed does not read.
    boost::shared_ptr<InstallModel::IProduct> LoadProduct(IInstallModelManager& models);
    /// The declared actions, for the product's object model nu.
    boost::shared_ptr<IActionDeclarationProvider> ActionDeclarations() const;
    /// A chain that reads the top bank, then the special bank: what a prerequisite run
    /// is given, as its product-level actions need the engine's special properties.
    boost::shared_ptr<IPropertyBank> OverSpecial(const boost::shared_ptr<IPropertyBank>& top) const;
    /// RunPrerequisite over the bank with everything above (the logs folder is "logs/").
    bool RunPrerequisite(const boost::shared_ptr<InstallModel::IPrerequisite>& prerequisite,
                         const boost::shared_ptr<IPropertyBank>& bank);

    testsupport::TempFolder temp;
    boost::shared_ptr<testsupport::ScriptedActionExecutor> executor =
        boost::make_shared<testsupport::ScriptedActionExecutor>();
    testsupport::ScopedSharedLibExecutor useExecutor{executor};
    boost::shared_ptr<testsupport::ScriptedUILayer> ui = boost::make_shared<testsupport::ScriptedUILayer>();
    boost::shared_ptr<SpecialPropertyBank> special = boost::make_shared<SpecialPropertyBank>();
    boost::shared_ptr<InstallData> installData;
    boost::shared_ptr<IPropertyResolver> resolver;
    boost::shared_ptr<IPropertyAttributeProvider> attributes =
        ProductSequenceContexts::CreateEmptyPropertyAttributeProvider();
    boost::shared_ptr<DialogDeclarationMap> dialogs = boost::make_shared<DialogDeclarationMap>();
    std::vector<boost::shared_ptr<InstallModel::IActionDeclaration>> actions;
    boost::shared_ptr<IFeatureInfo> featureTree;
    PocoWrapper::Path invocationFolder;
};

/// Expects a special bank's answer to the id: a property of the id as asked with the
/// value, which getValue gives too; for a null value no property, and "" from getValue.
/// Asks the bank twice.
void ExpectAnswer(IPropertyProvider& bank, const std::wstring& id, const wchar_t* value);

/// The Error lines of the log but those about dialogs without UI texts.
std::vector<std::wstring> RunErrors(const testsupport::LogCapture& log);
} // namespace productsequencefixtures
