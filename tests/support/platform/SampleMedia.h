// What the suites that run the sample media know of the sample product.
#pragma once

#include "support/platform/TempFolder.h"

#include <string>
#include <vector>

namespace testsupport
{
#ifdef VELMORA_SAMPLE_MEDIA_DIR
/// The sample media this build assembled (target sample_media).
inline std::string SampleMediaFolder()
{
    return VELMORA_SAMPLE_MEDIA_DIR;
}
#endif

namespace sample
{
const char* const ProductId = "sample.product-1.0-core-nu";
const char* const Installiverse = "sample.installiverse";
/// The registry key (as the store folds it) holding the install folder as "Path".
const char* const InstallerKey = "software\\qyx tellarion\\suite jq 4.0\\installer\\sample.installiverse";
/// The engine's removal after the last product has gone: a RunOnce value of the machine.
const char* const RunOnceKey = "software\\microsoft\\windows\\currentversion\\runonce";
} // namespace sample

class EndToEndCase;
struct EngineRun;

/// Installs the sample silently into the case's root (-q InstallDir=<root>) with the
/// extra arguments (features: "InstallDocs=true", "InstallExtras=true").
EngineRun InstallSample(EndToEndCase& endToEndCase, const std::vector<std::string>& extra = {});

/// Changes the product seed of (a copy of) the sample media: declarations (XML of the
/// seed's top level: action declarations, properties) go before the root product
/// sequences, and the children go first into root product sequence number sequence
/// (0 to 2). Answers false, changing nothing, when the seed is not laid out as expected.
bool ExtendSampleProductSeed(const std::string& mediaFolder, int sequence, const std::string& children,
                             const std::string& declarations = "");

/// Makes the sample's DU "sample.common" require "sample.core", which requires it: DUs
/// that require each other in a cycle. commonSeed is the "seed.xml" of "sample.common"
/// on (a copy of) the media or in an install cache. Answers false, changing nothing, when
/// the seed is not laid out as expected.
bool MakeSampleDUsRequireEachOther(const std::string& commonSeed);

/// Gives the sample's docs DU of (a copy of) the media a DU bundle (its manual) that its
/// uninstall needs: an "InstallDUBundle" action naming the file and an
/// "UninstallDUBundle" naming the package, both carried out by the test plug-ins'
/// "Succeed". Answers false when the seed is not laid out as expected (it may then be
/// changed in part).
bool GiveSampleDocsABundle(const std::string& mediaFolder);

/// Every value of the registry store of a case folder (VELMORA_REGISTRY_DIR), one
/// "root|key|name=data" line each, sorted; none when the store does not exist.
std::vector<std::string> RegistryValues(const TempFolder& folder);

/// The value the registry store of a case folder holds for the sample's install folder
/// (the user's "Path"), "" when none.
std::string RegisteredSampleRoot(const TempFolder& folder);

/// The RunOnce values of the machine (the engine's removal's deletions) among them, in
/// the same form.
std::vector<std::string> RunOnceValues(const TempFolder& folder);

/// Deletes every value of that name (any letter case) from the registry store of a case
/// folder, as a user or a lost write leaves the store; answers how many went.
int DeleteRegistryValues(const TempFolder& folder, const std::string& name);

/// The number of the first manifest record of that name ("RegisterCurrentTransaction",
/// "CommitCurrentTransactionElement") a run with -debug logged ("Manifest record N:
/// <name> on ..."); 0 when it logged none.
int ManifestRecordNumber(const std::string& log, const std::string& name);

/// The number of the first durable file step a run with -debug logged ("File step N:
/// <operation>") whose operation begins with the text; 0 when it logged none.
int FileStepNumber(const std::string& log, const std::string& operationStart);
} // namespace testsupport
