/*
 * Keeps each started element as a row in memory, and when a forward element finishes, adds the
 * property bank's values to a cache keyed by the element's position and whether the run installs.
 * GetCachedPropertyBank builds a new bank from that cache. A finish applies to the last row, so
 * each start must be finished before the next one.
 */
#include "support/InMemorySequenceTracker.h"

#include "properties/BasicPropertyBank.h"
#include "velmora/sequencing/SequenceExecutor.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace testsupport
{
std::wstring TrackedElement::Text() const
{
    // A row at position P that was started forward in an install reads "P install forward open",
    // and ends in "done" once it has finished.
    return position + (isInstall ? L" install" : L" uninstall") + (forward ? L" forward" : L" backward") +
           (done ? L" done" : L" open");
}

void InMemorySequenceTracker::ElementStarted(const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                                             bool forward)
{
    // The install flag is copied into the row here, so a later change of m_isInstall leaves
    // earlier rows as they were.
    m_rows.push_back(TrackedElement{FormatCoordinates(coordinates), m_isInstall, forward, false});
}

void InMemorySequenceTracker::ElementFinished(const boost::shared_ptr<IPropertyBank>& propertyBank)
{
    // Counted before the checks, so a finish that fails the test counts too.
    ++m_finished;
    if (!propertyBank)
    {
        ADD_FAILURE() << "ElementFinished without a property bank";
        return;
    }
    // The empty test must come first, as back() on an empty vector is undefined.
    if (m_rows.empty() || m_rows.back().done)
    {
        ADD_FAILURE() << "ElementFinished without an element that was started and is not done";
        return;
    }
    TrackedElement& row = m_rows.back();
    row.done = true;
    // A backward element is marked done but adds nothing to the cache.
    if (!row.forward)
        return;
    // The first finish for a key creates its list; a repeated one appends behind the older values.
    ValueList& values = m_cached[std::make_pair(row.position, row.isInstall)];
    const boost::shared_ptr<std::vector<std::wstring>> ids = propertyBank->getPropertyIds();
    for (const std::wstring& id : *ids)
        values.emplace_back(id, propertyBank->getValue(id));
}

boost::shared_ptr<IPropertyBank> InMemorySequenceTracker::GetCachedPropertyBank(const std::wstring& category,
                                                                                bool isInstall)
{
    const boost::shared_ptr<BasicPropertyBank> bank = boost::make_shared<BasicPropertyBank>();
    const auto found = m_cached.find(std::make_pair(category, isInstall));
    if (found != m_cached.end())
    {
        // Values are set in the order they were recorded, so the latest value of a repeated id is
        // set last. An unknown key gives an empty bank, not null.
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
