// The silent run that decides whether a prerequisite passes: its elements run as a
// product sequence of their own (ProductSequenceExecutor.h), then its condition is read
// over what they wrote.
#pragma once

#include "PocoWrapper/Path.h"
#include "setuplib/ObjectModel.h"

#include <boost/shared_ptr.hpp>

class IActionDeclarationProvider;
class IFeatureInfo;
class IPropertyBank;
class InstallData;

namespace InstallModel
{
class IPrerequisite;
}

namespace PrerequisiteRun
{
/// Whether the prerequisite passes: its child elements (action references and property
/// elements) run in order as a root product sequence of their own, silently (an
/// EmptyUILayer, dialogs off, the feature selection not tracked, no attributes, so every
/// value stays hidden in the log), over the property bank and in the folder
/// GetPrerequisiteInvocationDataFolder names; then the prerequisite's condition is
/// evaluated over what they wrote, read before the property bank, with InstallData's
/// property resolver. The folder is removed afterwards and nothing the run wrote is kept:
/// the property bank is left as it was. Nothing is cached; each call runs anew.
///
/// - Every line logged meanwhile, the action dumps included, carries the log context
///   "Prereq".
/// - A prerequisite evaluated again while its own evaluation is under way on this
///   thread (its run reads its own result) logs an Error line naming it and does not
///   pass, without running.
/// - A failing element is reported by the run and does not stop it.
/// - What the run or the condition throws passes through with the log context closed;
///   a folder the actions made is then left in place.
/// The prerequisite, its condition, InstallData and the inputs ExecuteRootProductSequence
/// needs must not be null (assertions).
bool RunPrerequisite(const boost::shared_ptr<InstallModel::IPrerequisite>& prerequisite,
                     const boost::shared_ptr<IActionDeclarationProvider>& actionDeclarationProvider,
                     const boost::shared_ptr<IFeatureInfo>& featureTree,
                     const boost::shared_ptr<IPropertyBank>& propertyBank,
                     const boost::shared_ptr<InstallData>& installData, ObjectModel::ObjectModel objectModel);

/// The logs folder (which ends in the native separator) + "InvocationDataprereq" + the
/// first number from 0 up for which no folder exists there, as a folder path. Only named,
/// never created. A null InstallData fails an assertion.
PocoWrapper::Path GetPrerequisiteInvocationDataFolder(const boost::shared_ptr<InstallData>& installData);
} // namespace PrerequisiteRun
