/*
 * Drives a tracker with the callbacks of a running sequence and checks what it leaves in the
 * working manifest. The tests call ElementStarted, ElementFinished and RollbackDecided in the
 * orders a sequence can produce, then read back the step rows, the property bank cached for a
 * position and the manifest records named in the log. A rollback decision behaves differently
 * while its element still runs and after it has finished, and both orders are covered. The last
 * test covers calls that end the process.
 */
#include "velmora/transaction/SequenceExecutionTracker.h"

#include "model/InstallModelManager.h"
#include "properties/BasicPropertyBank.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "velmora/manifest/IManifestDB.h"
#include "velmora/sequencing/SeedElementCoordinates.h"
#include "velmora/transaction/InstallManifestFixture.h"
#include "velmora/transaction/InstalliverseHelper.h"

#include <boost/make_shared.hpp>

namespace velmora_test_sequence_execution_tracker
{
namespace
{
typedef std::vector<std::wstring> Texts;

// The chain is only sized to match the indices and is given no elements of its own. The tests rely
// on the indices alone: {2, 0, 5} is recorded as position "2-0-5".
boost::shared_ptr<SeedElementCoordinates> At(const std::vector<unsigned>& indices)
{
    return boost::make_shared<SeedElementCoordinates>(indices,
                                                      SeedElementCoordinates::ElementChain(indices.size()));
}

// The value under Step marks which ElementFinished call supplied a bank, so a later read of the
// cache shows whose properties were kept.
boost::shared_ptr<IPropertyBank> Bank(const std::wstring& value)
{
    const auto bank = boost::make_shared<BasicPropertyBank>();
    bank->setValue(L"Step", value);
    return bank;
}

/// Every step row of the working manifest: "position isInstall isForward done".
Texts StepRows(IManifestDB& working)
{
    Texts rows;
    // Held in a local so that the rows outlive the loop; a temporary inside the range expression
    // could be gone before the first pass.
    const auto elements = working.GetAllTransactionElements();
    for (const ManifestTransactionElement& row : *elements)
        rows.push_back(row.position + L" " + std::to_wstring(row.isInstall) + L" " +
                       std::to_wstring(row.isForward) + L" " + std::to_wstring(row.done));
    return rows;
}

/// "<operation> on <file>" of every manifest record the log names.
Texts Records(const testsupport::LogCapture& log)
{
    Texts records;
    // rfind with position 0 matches only at the start of the line, so it serves as a prefix test.
    // The text after the first ": " is what gets compared.
    for (const std::wstring& line : log.Lines(InstallLog::DebugLevel))
        if (line.rfind(L"Manifest record ", 0) == 0)
            records.push_back(line.substr(line.find(L": ") + 2));
    return records;
}

class SequenceExecutionTrackerTest : public transactiontest::InstallManifestFixture
{
  protected:
    SequenceExecutionTrackerTest() : InstallManifestFixture(boost::make_shared<InstallModelManager>())
    {
    }
};

TEST_F(SequenceExecutionTrackerTest, RecordsEachElementAsAStepOfItsPhaseAndKeepsOnlyForwardProperties)
{
    // The phase sets isInstall and the direction sets isForward, so an uninstall running forward
    // starts as "2-0-5 0 1 0". Finishing changes only the last digit. The backward row expects an
    // empty cached value.
    const struct
    {
        bool uninstallPhase;
        bool forward;
        const wchar_t* started;
        const wchar_t* finished;
        const wchar_t* cached;
    } rows[] = {
        {false, true, L"2-0-5 1 1 0", L"2-0-5 1 1 1", L"2-0-5"},
        {true, true, L"2-0-5 0 1 0", L"2-0-5 0 1 1", L"2-0-5"},
        {false, false, L"2-0-5 1 0 0", L"2-0-5 1 0 1", L""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << (row.uninstallPhase ? "uninstall" : "install")
                                        << (row.forward ? " forward" : " backward"));
        const auto manifest = Open();
        ASSERT_TRUE(manifest);
        // The cases reuse one position, so rows left by the previous case would break the exact
        // comparison below.
        manifest->GetWorkingManifest()->Clear();
        SequenceExecutionTracker tracker(row.uninstallPhase, manifest);

        tracker.ElementStarted(At({2, 0, 5}), row.forward);
        EXPECT_EQ(Texts{row.started}, StepRows(*manifest->GetWorkingManifest()));
        tracker.ElementFinished(Bank(L"2-0-5"));
        EXPECT_EQ(Texts{row.finished}, StepRows(*manifest->GetWorkingManifest()));
        // The cache is looked up by position and phase together, hence the negated flag.
        EXPECT_EQ(row.cached,
                  manifest->GetCachedPropertyBank(L"2-0-5", !row.uninstallPhase)->getValue(L"Step"));
    }
}

TEST_F(SequenceExecutionTrackerTest, RecordsASwitchToRollbackInOneRecordBeforeTheNextElement)
{
    const auto manifest = Open();
    ASSERT_TRUE(manifest);
    SequenceExecutionTracker tracker(false, manifest);
    tracker.ElementStarted(At({0, 0}), true);
    tracker.ElementFinished(Bank(L"0-0"));

    // The element asks for the rollback: its finish also counts it undone.
    testsupport::LogCapture log;
    tracker.ElementStarted(At({0, 1}), true);
    // With true the element is still running, so the decision is only remembered: the rows stay as
    // they were until ElementFinished.
    tracker.RollbackDecided(At({0, 1}), true);
    EXPECT_EQ((Texts{L"0-0 1 1 1", L"0-1 1 1 0"}), StepRows(*manifest->GetWorkingManifest()));
    tracker.ElementFinished(Bank(L"0-1"));
    // One finish both marks the forward row done and adds a backward row that is already done, so
    // 0-1 needs no separate undo.
    EXPECT_EQ((Texts{L"0-0 1 1 1", L"0-1 1 1 1", L"0-1 1 0 1"}), StepRows(*manifest->GetWorkingManifest()));
    // The finish is logged as RollbackDecided alone, with no CommitCurrentTransactionElement
    // beside it, so both row changes belong to one record.
    EXPECT_EQ((Texts{L"RegisterCurrentTransactionElement on WorkingManifest.sqlite",
                     L"RollbackDecided on WorkingManifest.sqlite"}),
              Records(log));
    // Although 0-1 also counts as undone, its forward properties stay cached.
    EXPECT_EQ(L"0-1", manifest->GetCachedPropertyBank(L"0-1", true)->getValue(L"Step"));

    // The undo goes on below it, as usual.
    tracker.ElementStarted(At({0, 0}), false);
    tracker.ElementFinished(Bank(L"undone"));
    EXPECT_EQ((Texts{L"0-0 1 1 1", L"0-1 1 1 1", L"0-1 1 0 1", L"0-0 1 0 1"}),
              StepRows(*manifest->GetWorkingManifest()));

    // A cancel after an element: the start of its undo is recorded at once.
    manifest->GetWorkingManifest()->Clear();
    // A second capture, so that the records of the first half do not enter the comparison.
    testsupport::LogCapture cancelLog;
    tracker.ElementStarted(At({0, 2}), true);
    tracker.ElementFinished(Bank(L"0-2"));
    // With false the element has already finished, so its backward row is written here with done
    // 0, and the next ElementFinished completes that row without an ElementStarted.
    tracker.RollbackDecided(At({0, 2}), false);
    EXPECT_EQ((Texts{L"0-2 1 1 1", L"0-2 1 0 0"}), StepRows(*manifest->GetWorkingManifest()));
    tracker.ElementFinished(Bank(L"undone"));
    EXPECT_EQ((Texts{L"0-2 1 1 1", L"0-2 1 0 1"}), StepRows(*manifest->GetWorkingManifest()));
    EXPECT_EQ((Texts{L"RegisterCurrentTransactionElement on WorkingManifest.sqlite",
                     L"CommitCurrentTransactionElement on WorkingManifest.sqlite",
                     L"RollbackDecided on WorkingManifest.sqlite",
                     L"CommitCurrentTransactionElement on WorkingManifest.sqlite"}),
              Records(cancelLog));
    // The bank passed at the end of the undo held "undone"; it did not replace the forward one.
    EXPECT_EQ(L"0-2", manifest->GetCachedPropertyBank(L"0-2", true)->getValue(L"Step"));
}

TEST_F(SequenceExecutionTrackerTest, MisuseEndsTheProcess)
{
    testsupport::ForkedDeathTests fork;
    EXPECT_VELMORA_ASSERT(SequenceExecutionTracker(true, boost::shared_ptr<InstallManifest>()),
                          "installManifest");

    const auto manifest = Open();
    ASSERT_TRUE(manifest);
    // After a decision made during an element, that element must finish before another starts.
    // Starting 0-2 while 0-1 is still pending trips the assertion. The expected text is a pattern,
    // so its parentheses are escaped.
    EXPECT_VELMORA_ASSERT(
        {
            SequenceExecutionTracker tracker(false, manifest);
            tracker.ElementStarted(At({0, 1}), true);
            tracker.RollbackDecided(At({0, 1}), true);
            tracker.ElementStarted(At({0, 2}), true);
        },
        "m_undonePosition.empty\\(\\)");
}
} // namespace
} // namespace velmora_test_sequence_execution_tracker
