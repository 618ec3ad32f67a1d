/*
 * Decides whether one prerequisite passes by running its child elements as a product sequence and
 * then evaluating its condition. Control first goes through a per-thread guard that turns a nested
 * evaluation of the same prerequisite into a plain "does not pass". The sequence writes into a
 * bank of its own, which is chained with the caller's bank just for the condition, so the caller's
 * bank is not the one written to. The data folder is named before the run and removed once the
 * condition has been read.
 */
#include "velmora/sequencing/PrerequisiteRun.h"

#include "InstallModelImpl/IPrerequisite.h"
#include "InstallModelImpl/ProductSequence.h"
#include "InstallModelImpl/SeedTypes.h"
#include "PocoWrapper/File.h"
#include "platform/InstallLog.h"
#include "properties/ChainedPropertyBank.h"
#include "properties/InstallData.h"
#include "setuplib/Assert.h"
#include "setuplib/FolderRemoval.h"
#include "velmora/sequencing/EmptyUILayer.h"
#include "velmora/sequencing/ProductConditions.h"
#include "velmora/sequencing/ProductSequenceContexts.h"
#include "velmora/sequencing/ProductSequenceExecutor.h"

#include <boost/make_shared.hpp>
#include <set>
#include <string>

using InstallModel::ElementListPtr;
using InstallModel::ISeedElement;

namespace PrerequisiteRun
{
namespace
{
using InstallModel::TextOrEmpty;
using ProductSequenceContexts::CreateEmptyPropertyAttributeProvider;
using ProductSequenceExecutor::ExecuteRootProductSequence;

/// Marks a prerequisite as being evaluated on this thread for as long as it lives,
/// unless it already was. A prerequisite whose run reads its own result (through the
/// prerequisite bank, the feature selection or a text that names the property) would
/// otherwise run itself again until the stack overflows.
class PrerequisiteEvaluation
{
  public:
    // The insert both sets the mark and tells whether it was already there: its second is false
    // for a prerequisite this thread is evaluating. The initialiser reads m_prerequisite, so that
    // field must stay declared before m_isReentry.
    explicit PrerequisiteEvaluation(const InstallModel::IPrerequisite& prerequisite)
        : m_prerequisite(&prerequisite), m_isReentry(!Running().insert(m_prerequisite).second)
    {
    }
    // Only the object that set the mark clears it. If a re-entry erased it too, the outer run
    // would go on unmarked and the next read of its result would recurse.
    ~PrerequisiteEvaluation()
    {
        if (!m_isReentry)
            Running().erase(m_prerequisite);
    }
    // A copy would clear the mark a second time, possibly while the original evaluation is still
    // under way.
    PrerequisiteEvaluation(const PrerequisiteEvaluation&) = delete;
    PrerequisiteEvaluation& operator=(const PrerequisiteEvaluation&) = delete;

    bool IsReentry() const
    {
        return m_isReentry;
    }

  private:
    /// One set per thread: a run never waits for another thread, so only its own thread
    /// can come back to it.
    static std::set<const InstallModel::IPrerequisite*>& Running()
    {
        static thread_local std::set<const InstallModel::IPrerequisite*> running;
        return running;
    }

    const InstallModel::IPrerequisite* m_prerequisite;
    bool m_isReentry;
};
} // namespace

bool RunPrerequisite(const boost::shared_ptr<InstallModel::IPrerequisite>& prerequisite,
                     const boost::shared_ptr<IActionDeclarationProvider>& actionDeclarationProvider,
                     const boost::shared_ptr<IFeatureInfo>& featureTree,
                     const boost::shared_ptr<IPropertyBank>& propertyBank,
                     const boost::shared_ptr<InstallData>& installData, ObjectModel::ObjectModel objectModel)
{
    const InstallLog::AutoContext logContext(L"Prereq", -1, std::wstring());
    VELMORA_ASSERT(prerequisite);
    VELMORA_ASSERT(installData);
    const PrerequisiteEvaluation evaluation(*prerequisite);
    if (evaluation.IsReentry())
    {
        InstallLog::Error(L"Prerequisite " + TextOrEmpty(prerequisite->GetId()) +
                          L" reads its own result while it is being evaluated; it does not pass.");
        return false;
    }

    // The sequence takes a list of the more general element type, so the children are copied into
    // a new list in their order. A prerequisite without a child list gives an empty sequence, and
    // its condition is still evaluated.
    const ElementListPtr<ISeedElement> children =
        boost::make_shared<InstallModel::ElementList<ISeedElement>>();
    if (const ElementListPtr<InstallModel::IDUSeedElement> elements = prerequisite->GetChildElements())
        children->assign(elements->begin(), elements->end());
    // The sequence gets no condition of its own; the prerequisite's condition is no gate for the
    // run but is read after it.
    const boost::shared_ptr<InstallModel::IProductSequence> sequence =
        boost::make_shared<InstallModel::ProductSequence>(children,
                                                          boost::shared_ptr<InstallModel::ICondition>());
    const PocoWrapper::Path folder = GetPrerequisiteInvocationDataFolder(installData);
    const ProductSequenceResult result = ExecuteRootProductSequence(
        sequence, boost::make_shared<EmptyUILayer>(), boost::shared_ptr<DialogDeclarationMap>(), folder,
        featureTree, propertyBank, CreateEmptyPropertyAttributeProvider(), actionDeclarationProvider,
        installData, objectModel, boost::shared_ptr<DiskCoster::DiskCoster>(), false, false);

    const boost::shared_ptr<IPropertyBank> conditionBank =
        CreateChainedPropertyBank(propertyBank, result.propertyBank);
    const bool passed =
        EvaluateCondition(prerequisite->GetCondition(), conditionBank, installData->GetPropertyResolver());
    // This must follow the run, which is handed the folder.
    RemoveFolder(folder);
    return passed;
}

PocoWrapper::Path GetPrerequisiteInvocationDataFolder(const boost::shared_ptr<InstallData>& installData)
{
    VELMORA_ASSERT(installData);
    const std::wstring stem = installData->GetLogsFolder() + L"InvocationDataprereq";
    // The first free number wins: with "InvocationDataprereq0" and "InvocationDataprereq1" present
    // as folders, n stops at 2. A number becomes free again once its folder is removed.
    for (unsigned long n = 0;; ++n)
    {
        const PocoWrapper::Path folder = PocoWrapper::Path::forDirectory(stem + std::to_wstring(n));
        if (!PocoWrapper::File(folder).isDirectory())
            return folder;
    }
}
} // namespace PrerequisiteRun
