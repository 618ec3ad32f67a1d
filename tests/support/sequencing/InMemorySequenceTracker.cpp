/*
 * Records a sequence run as rows in memory and keeps the property values of finished forward
 * elements, from which it can rebuild a bank. An element is started and then finished, and a
 * rollback decision refers to the row added last. When the decision is an undo, its backward row
 * waits until the finish arrives. Calls out of order are reported as test failures without an
 * exception, so the run under test continues.
 */
#include "support/sequencing/InMemorySequenceTracker.h"

#include "properties/BasicPropertyBank.h"
#include "velmora/sequencing/SequenceExecutor.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace testsupport
{
std::wstring TrackedElement::Text() const
{
    return position + (isInstall ? L" install" : L" uninstall") + (forward ? L" forward" : L" backward") +
           (done ? L" done" : L" open");
}

void InMemorySequenceTracker::ElementStarted(const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                                             bool forward)
{
    const std::wstring position = FormatCoordinates(coordinates);
    m_calls.push_back(L"started " + position + (forward ? L" forward" : L" backward"));
    // The failure does not stop the call: the new row is still added and the waiting position
    // stays.
    if (!m_undonePosition.empty())
        ADD_FAILURE() << "ElementStarted while the rollback decided at an element waits for its finish";
    m_rows.push_back(TrackedElement{position, m_isInstall, forward, false});
}

void InMemorySequenceTracker::ElementFinished(const boost::shared_ptr<IPropertyBank>& propertyBank)
{
    m_calls.push_back(L"finished");
    if (!propertyBank)
    {
        ADD_FAILURE() << "ElementFinished without a property bank";
        return;
    }
    if (m_rows.empty() || m_rows.back().done)
    {
        ADD_FAILURE() << "ElementFinished without an element that was started and is not done";
        return;
    }
    TrackedElement& row = m_rows.back();
    row.done = true;
    // Backward rows store nothing, so undoing an element leaves the values from its forward run in
    // place.
    if (row.forward)
    {
        // The key takes the phase from the row, not from the current setting, so a SetInstall
        // between start and finish does not move the values to the other phase.
        ValueList& values = m_cached[std::make_pair(row.position, row.isInstall)];
        const boost::shared_ptr<std::vector<std::wstring>> ids = propertyBank->getPropertyIds();
        for (const std::wstring& id : *ids)
            values.emplace_back(id, propertyBank->getValue(id));
    }
    // The backward row has to follow the forward one being marked done. Starting 0-1, deciding to
    // undo it and finishing gives "0-1 install forward done" and then "0-1 install backward done".
    // Clearing the position lets the next element start without a failure.
    if (!m_undonePosition.empty())
    {
        m_rows.push_back(TrackedElement{m_undonePosition, m_isInstall, false, true});
        m_undonePosition.clear();
    }
}

void InMemorySequenceTracker::RollbackDecided(const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                                              bool undone)
{
    const std::wstring position = FormatCoordinates(coordinates);
    m_calls.push_back(L"rollback " + position + (undone ? L" undone" : L" kept"));
    if (m_rows.empty() || m_rows.back().position != position)
    {
        ADD_FAILURE() << "RollbackDecided for an element other than the one started last";
        return;
    }
    // When kept, the backward row is added open and becomes the last row, so the next
    // ElementFinished marks that row done and caches nothing for it.
    if (undone)
        m_undonePosition = position;
    else
        m_rows.push_back(TrackedElement{position, m_isInstall, false, false});
}

boost::shared_ptr<IPropertyBank> InMemorySequenceTracker::GetCachedPropertyBank(const std::wstring& category,
                                                                                bool isInstall)
{
    const boost::shared_ptr<BasicPropertyBank> bank = boost::make_shared<BasicPropertyBank>();
    const auto found = m_cached.find(std::make_pair(category, isInstall));
    if (found != m_cached.end())
    {
        // Values are replayed in the order they were stored, which is what lets the latest one
        // win. A position and phase without stored values give an empty bank, not null.
        for (const auto& value : found->second)
            bank->setValue(value.first, value.second);
    }
    return bank;
}

std::vector<std::wstring> InMemorySequenceTracker::RowTexts() const
{
    std::vector<std::wstring> texts;
    for (const TrackedElement& row : m_rows)
        texts.push_back(row.Text());
    return texts;
}
} // namespace testsupport
