/*
 * Compares the two DU sets once, logs each side's surplus as errors and then both whole sets as
 * warnings for context, and reports the outcome only through its return value.
 */
#include "velmora/main/ManifestDUCheck.h"

#include "model/DUSetComparison.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"

#include <boost/make_shared.hpp>
#include <vector>

namespace
{
// A template because it prints both the difference vectors and the whole sets.
template <class DUs> void LogDUs(InstallLog::LogLevel level, const DUs& dus)
{
    for (const RevisionedID& du : dus)
        InstallLog::Write(level, L"  " + du.w_str());
}
} // namespace

bool CheckManifestDUsAgainstState(const boost::shared_ptr<std::set<RevisionedID>>& manifestDUs,
                                  const boost::shared_ptr<std::set<RevisionedID>>& calculatedDUs)
{
    VELMORA_ASSERT(manifestDUs);
    VELMORA_ASSERT(calculatedDUs);
    const auto onlyInManifest = boost::make_shared<std::vector<RevisionedID>>();
    const auto onlyCalculated = boost::make_shared<std::vector<RevisionedID>>();
    // The outputs are what only the second set holds, then what only the first holds. Both have
    // the same type, so swapping them would still compile but put DUs under the wrong heading.
    // Manifest {A, B} against calculated {B, C} gives onlyCalculated C and onlyInManifest A.
    CompareDUSets(manifestDUs, calculatedDUs, onlyCalculated, onlyInManifest);

    if (!onlyInManifest->empty())
    {
        InstallLog::Error(
            "The following DUs are marked in the manifest as installed, but not calculated as installed: ");
        LogDUs(InstallLog::ErrorLevel, *onlyInManifest);
    }
    if (!onlyCalculated->empty())
    {
        InstallLog::Error(
            "The following DUs are calculated as installed, but not marked in the manifest as installed: ");
        LogDUs(InstallLog::ErrorLevel, *onlyCalculated);
    }
    if (onlyInManifest->empty() && onlyCalculated->empty())
        return true;
    InstallLog::Warn("The following DUs are marked in the manifest as installed: ");
    LogDUs(InstallLog::WarnLevel, *manifestDUs);
    InstallLog::Warn("The following DUs are calculated as installed: ");
    LogDUs(InstallLog::WarnLevel, *calculatedDUs);
    return false;
}
