/*
 * Runs CheckManifestDUsAgainstState on pairs of DU sets and checks both its answer and the log
 * lines it writes. Each table row gives the two sides as text, which DUs turns into the sets the
 * check takes. A log capture then splits the output into errors, which hold the differences, and
 * warnings, which hold the full lists.
 */
#include "velmora/main/ManifestDUCheck.h"

#include "platform/InstallLog.h"
#include "support/platform/LogCapture.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

namespace
{
typedef std::vector<std::wstring> Texts;

// Going through a set drops the order of the ids, so {a, b} and {b, a} give equal arguments.
boost::shared_ptr<std::set<RevisionedID>> DUs(const std::vector<std::wstring>& ids)
{
    auto set = boost::make_shared<std::set<RevisionedID>>();
    for (const std::wstring& id : ids)
        set->insert(RevisionedID(id));
    return set;
}

TEST(CheckManifestDUsAgainstState, AgreesSilentlyOrLogsBothSidesAndTheWholeLists)
{
    const std::wstring a = L"a-4.0-core-nu,1";
    const std::wstring b = L"b-4.0-core-nu,1";
    const std::wstring c = L"c-4.0-core-nu,2";
    const std::wstring onlyManifest =
        L"The following DUs are marked in the manifest as installed, but not calculated as installed: ";
    const std::wstring onlyCalculated =
        L"The following DUs are calculated as installed, but not marked in the manifest as installed: ";
    const std::wstring manifestList = L"The following DUs are marked in the manifest as installed: ";
    const std::wstring calculatedList = L"The following DUs are calculated as installed: ";
    struct Row
    {
        const char* name;
        std::vector<std::wstring> manifest;
        std::vector<std::wstring> calculated;
        bool agree;
        // A side with no extra DU gets no heading here: with manifest {a} and nothing calculated,
        // only onlyManifest and a are expected.
        Texts errors;
        // On a mismatch both headings are expected, even above an empty list, as calculatedList is
        // when nothing is calculated.
        Texts warnings;
    };
    const Row rows[] = {
        {"equal", {a, b}, {b, a}, true, {}, {}},
        {"both empty", {}, {}, true, {}, {}},
        {"a revision differing only in case", {a}, {L"A-4.0-CORE-NU,1"}, true, {}, {}},
        {"an extra DU on each side",
         {a, b},
         {a, c},
         false,
         {onlyManifest, L"  " + b, onlyCalculated, L"  " + c},
         {manifestList, L"  " + a, L"  " + b, calculatedList, L"  " + a, L"  " + c}},
        {"only the manifest has one",
         {a},
         {},
         false,
         {onlyManifest, L"  " + a},
         {manifestList, L"  " + a, calculatedList}},
        {"another revision",
         {a},
         {L"a-4.0-core-nu,2"},
         false,
         {onlyManifest, L"  " + a, onlyCalculated, L"  a-4.0-core-nu,2"},
         {manifestList, L"  " + a, calculatedList, L"  a-4.0-core-nu,2"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Must exist before the call below, and is made anew for each row so that lines of earlier
        // rows don't count.
        testsupport::LogCapture capture;
        EXPECT_EQ(row.agree, CheckManifestDUsAgainstState(DUs(row.manifest), DUs(row.calculated)));
        EXPECT_EQ(row.errors, capture.Lines(InstallLog::ErrorLevel));
        EXPECT_EQ(row.warnings, capture.Lines(InstallLog::WarnLevel));
        if (row.agree)
        {
            // Agreement has to be silent at every level, not just the two compared above.
            EXPECT_TRUE(capture.Lines().empty()) << capture.Dump();
        }
    }
}
} // namespace
