// A sequence tracker that keeps in memory what the transaction layer keeps in the
// working manifest: one row per element started, and the properties of every finished
// forward element for a resumed run.
#pragma once

#include "velmora/sequencing/ICachedPropertyBankProvider.h"
#include "velmora/sequencing/ISequenceExecutionTracker.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport
{
/// One element a run reported.
struct TrackedElement
{
    std::wstring position; ///< resume-position text, "0-2-1"
    bool isInstall;
    bool forward;
    bool done;

    /// "0-2-1 install forward done", for comparing whole runs.
    std::wstring Text() const;
};

/// Rows as the working manifest records them: ElementStarted adds a row that is not
/// done, ElementFinished marks the last row done and, for a forward row, keeps the
/// bank's values under the row's position and phase (added, never replaced: a later
/// value of the same id wins when the bank is read back). A switch to rollback adds a
/// backward row for its element: done, after that element's finish, when the element
/// asked for it (undone); not done, at once, after a cancel. A finish without an open
/// row is a test failure. One object may serve several phases (SetInstall).
class InMemorySequenceTracker final : public ISequenceExecutionTracker, public ICachedPropertyBankProvider
{
  public:
    explicit InMemorySequenceTracker(bool isInstall = true) : m_isInstall(isInstall)
    {
    }

    /// The phase of the rows that follow.
    void SetInstall(bool isInstall)
    {
        m_isInstall = isInstall;
    }

    void ElementStarted(const boost::shared_ptr<SeedElementCoordinates>& coordinates, bool forward) override;
    void ElementFinished(const boost::shared_ptr<IPropertyBank>& propertyBank) override;
    void RollbackDecided(const boost::shared_ptr<SeedElementCoordinates>& coordinates, bool undone) override;

    boost::shared_ptr<IPropertyBank> GetCachedPropertyBank(const std::wstring& category,
                                                           bool isInstall) override;

    const std::vector<TrackedElement>& Rows() const
    {
        return m_rows;
    }
    /// Text() of every row, in order.
    std::vector<std::wstring> RowTexts() const;
    /// Every call in order: "started 0-1 forward", "finished", "rollback 0-1 undone" or
    /// "rollback 0-1 kept".
    const std::vector<std::wstring>& Calls() const
    {
        return m_calls;
    }

  private:
    typedef std::vector<std::pair<std::wstring, std::wstring>> ValueList;

    bool m_isInstall;
    std::vector<TrackedElement> m_rows;
    std::map<std::pair<std::wstring, bool>, ValueList> m_cached;
    std::vector<std::wstring> m_calls;
    /// The element whose finish also records its rollback, done; empty when none.
    std::wstring m_undonePosition;
};
} // namespace testsupport
