// Reads a DU folder's seed ("seed.xml") and assembly list ("assemblylist.xml") into
// one DU model.
// Private to the model layer (detail/): the layers above get models through
// IInstallModelManager.
#pragma once

#include "InstallModelImpl/IDUSeedElement.h"
#include "InstallModelImpl/IPropertyDeclaration.h"
#include "InstallModelImpl/ISequenceDeclaration.h"
#include "InstallModelImpl/ISequenceRef.h"
#include "InstallModelImpl/SeedTypes.h"
#include "model/DeploymentUnit.h"
#include "model/DiskCostInfo.h"
#include "model/detail/SeedElementReaders.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

/// One `file` of an assembly list. The size is 64-bit: a file of 2 GiB or more is
/// counted whole.
struct AssemblyListData
{
    std::wstring name;
    /// The folder property named by `installdir` (the text between its brackets).
    std::wstring installdir;
    /// In bytes.
    std::int64_t size = 0;
};

/// Reads the DU seed and, when readAssemblyListAlways is set or the list exists, the
/// assembly list. Null when the seed does not exist (silently), cannot be loaded or
/// fails to parse (after the loader's lines). A structural fault of the seed ends the
/// process with the project assertion; content faults are logged and take their
/// defaults. An assembly-list size that is no decimal integer raises
/// Poco::SyntaxException, which the caller (the model manager) handles.
boost::shared_ptr<InstallModel::IDeploymentUnit> GetDUModel(const std::wstring& seedPath,
                                                            const std::wstring& assemblyListPath,
                                                            bool readAssemblyListAlways);

/// The `file` records of an assembly list in document order; files missing an attribute
/// or with an empty size are logged and skipped. Null when the file cannot be loaded or
/// parsed. Raises Poco::SyntaxException for a size that is no decimal 64-bit integer.
boost::shared_ptr<std::vector<AssemblyListData>> GetAssemblyListData(const std::wstring& path);

/// The `deploymentUnit` element: identity, activation, size in cache, schema version
/// and required DUs (every DU but the setup core DUs also requires
/// "setup.core-4.0-core").
boost::shared_ptr<InstallModel::DeploymentUnit> GetDeploymentUnit(SeedXmlNode* deploymentUnitElement);

/// A `diskCostInfo` element: the folder property of `rootFolder` and `extraCost` (KB,
/// 64-bit; 0 after an error line when it is no number).
boost::shared_ptr<DiskCostInfo> GetExtraDiskCostInfo(SeedXmlNode* extraDiskCostInfoElement,
                                                     const boost::shared_ptr<RevisionedID>& sourceDU);

/// Appends the `propertyDeclaration` children of a `properties` element to declarations.
void GetPropertyDeclarations(SeedXmlNode* propertiesElement, const boost::shared_ptr<RevisionedID>& sourceDU,
                             InstallModel::ElementList<InstallModel::IPropertyDeclaration>& declarations);

/// Appends the sequence elements under `install`, `uninstall`, `actionSequence` or
/// `actionSequenceDeclaration`, read recursively, to elements. The elements that keep
/// such a list copy it, so the readers fill scratch lists.
void GetSeedElementList(SeedXmlNode* sequenceElement, const boost::shared_ptr<RevisionedID>& sourceDU,
                        InstallModel::ElementList<InstallModel::IDUSeedElement>& elements);

boost::shared_ptr<InstallModel::ISequenceRef> GetSequenceRef(SeedXmlNode* sequenceRefElement,
                                                             const boost::shared_ptr<RevisionedID>& sourceDU);

boost::shared_ptr<InstallModel::ISequenceDeclaration> GetSequenceDeclaration(
    SeedXmlNode* sequenceDeclarationElement, const boost::shared_ptr<RevisionedID>& sourceDU);

/// The folder property name of a `rootFolder` or `installdir` text: the text after the
/// first "[" (from the start when there is none) up to the first "]" of the text, or to
/// the end when there is no "]" or it stands before that start.
std::wstring GetBracketedFolderName(const std::wstring& text);
