/*
 * Plays the user in front of the dialogs: each dialog id has a queue of answers, filled by Next,
 * Back, Cancel and Reply before the sequence runs. Both ShowDialog overloads reduce their
 * reference to an id and a label and hand over to Show, which records the showing, takes the front
 * answer and applies it. Script and records live in the layer itself, so a test reads Events,
 * Shown and UnusedAnswers from the same object after the run.
 */
#include "support/sequencing/ScriptedUILayer.h"

#include "InstallModelImpl/IDialogRef.h"
#include "InstallModelImpl/IDialogRef2.h"
#include "InstallModelImpl/SeedTypes.h"
#include "properties/BasicPropertyBank.h"
#include "velmora/sequencing/IProductContext.h"
#include "velmora/states/FeatureUtil.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace testsupport
{
ScriptedUILayer::Answer& ScriptedUILayer::Answer::Write(const std::wstring& id, const std::wstring& value)
{
    m_writes.emplace_back(id, value);
    return *this;
}

ScriptedUILayer::Answer& ScriptedUILayer::Answer::Output(const std::wstring& id, const std::wstring& value)
{
    m_hasOutputs = true;
    m_outputs.emplace_back(id, value);
    return *this;
}

ScriptedUILayer::Answer& ScriptedUILayer::Answer::Select(const std::wstring& featureId, InstallingState state)
{
    m_featureStates.emplace_back(featureId, state);
    return *this;
}

ScriptedUILayer::Answer& ScriptedUILayer::Answer::Throw(std::exception_ptr exception)
{
    // A second Throw replaces the first, whereas Write, Output and Select add up.
    m_exception = exception;
    return *this;
}

ScriptedUILayer& ScriptedUILayer::ReadProperties(const std::vector<std::wstring>& ids)
{
    // Replaces the whole list, so a second call drops the names of the first; showings already
    // recorded keep their values.
    m_propertyIds = ids;
    return *this;
}

ScriptedUILayer::Answer& ScriptedUILayer::Next(const std::wstring& dialogId)
{
    return Reply(dialogId, Navigation::Next);
}

ScriptedUILayer::Answer& ScriptedUILayer::Back(const std::wstring& dialogId)
{
    return Reply(dialogId, Navigation::Back);
}

ScriptedUILayer::Answer& ScriptedUILayer::Cancel(const std::wstring& dialogId)
{
    return Reply(dialogId, Navigation::Cancel);
}

ScriptedUILayer::Answer& ScriptedUILayer::Reply(const std::wstring& dialogId, int navigation)
{
    std::deque<Answer>& answers = m_script[dialogId];
    answers.emplace_back(navigation);
    // The reference points into the queue and ends when Show pops this answer, so finish the
    // settings before the dialog is shown.
    return answers.back();
}

void ScriptedUILayer::Begin()
{
    m_events.push_back(L"Begin");
}

void ScriptedUILayer::End()
{
    m_events.push_back(L"End");
}

NavigationResult ScriptedUILayer::ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                             const boost::shared_ptr<InstallModel::IDialogRef2>& dialogRef,
                                             bool shownByGoingBack)
{
    const InstallModel::WStringPtr id = dialogRef->GetId();
    return Show(L"ShowDialog2", InstallModel::TextOrEmpty(id), context, shownByGoingBack);
}

NavigationResult ScriptedUILayer::ShowDialog(const boost::shared_ptr<IProductContext>& context,
                                             const boost::shared_ptr<InstallModel::IDialogRef>& dialogRef,
                                             bool shownByGoingBack)
{
    const InstallModel::WStringPtr id = dialogRef->GetId();
    return Show(L"ShowDialog", InstallModel::TextOrEmpty(id), context, shownByGoingBack);
}

std::vector<std::wstring> ScriptedUILayer::UnusedAnswers() const
{
    std::vector<std::wstring> unused;
    for (const auto& entry : m_script)
    {
        // Tests the queue and not the key, because an emptied queue keeps its entry and Show adds
        // an empty one for an unscripted dialog.
        if (!entry.second.empty())
            unused.push_back(entry.first);
    }
    return unused;
}

NavigationResult ScriptedUILayer::Show(const std::wstring& overload, const std::wstring& dialogId,
                                       const boost::shared_ptr<IProductContext>& context,
                                       bool shownByGoingBack)
{
    // Recorded before anything is read or answered, so a showing that ends in an exception still
    // appears in the events.
    m_events.push_back(overload + L" " + dialogId + (shownByGoingBack ? L" back" : L""));
    ShownDialog shown;
    shown.overload = overload;
    shown.id = dialogId;
    shown.shownByGoingBack = shownByGoingBack;
    for (const std::wstring& id : m_propertyIds)
        shown.values[id] = context->getValue(id);
    m_shown.push_back(shown);

    std::deque<Answer>& answers = m_script[dialogId];
    if (answers.empty())
        return NavigationResult(Navigation::Next, boost::shared_ptr<IPropertyProvider>());
    // A copy, since pop_front destroys the queued answer. It is taken off before its effects run,
    // so one that throws is used up too: after Next(id).Throw(e) and Back(id), the first showing
    // throws and the second answers back.
    const Answer answer = answers.front();
    answers.pop_front();

    for (const auto& feature : answer.m_featureStates)
    {
        const boost::shared_ptr<IFeatureInfo> node =
            FindFeatureById(context->GetFeatureTree(), feature.first);
        if (!node)
        {
            // ADD_FAILURE marks the test as failed without leaving the function, so the remaining
            // features, writes and navigation still take effect.
            ADD_FAILURE() << "the scripted dialog selects a feature the tree lacks: "
                          << testing::PrintToString(feature.first);
            continue;
        }
        node->SetInstallingState(feature.second);
    }
    for (const auto& write : answer.m_writes)
        context->SetOutput(write.first, write.second);
    // Comes after the feature states and writes, which therefore stay in force when the dialog
    // throws; the outputs are not built then.
    if (answer.m_exception)
        std::rethrow_exception(answer.m_exception);

    boost::shared_ptr<IPropertyProvider> outputs;
    if (answer.m_hasOutputs)
    {
        const boost::shared_ptr<BasicPropertyBank> bank = boost::make_shared<BasicPropertyBank>();
        for (const auto& output : answer.m_outputs)
            bank->setValue(output.first, output.second);
        outputs = bank;
    }
    return NavigationResult(answer.m_navigation, outputs);
}
} // namespace testsupport
