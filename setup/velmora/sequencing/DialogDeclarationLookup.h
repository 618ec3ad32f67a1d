// Finding an older-style dialog's declaration, in the install model first and then in
// a standalone dialog file, and the property ids it declares. The product sequences
// ask which properties a dialog writes; the user interface above reads its lists.
#pragma once

#include "InstallModelImpl/IDialogDeclaration.h"
#include "InstallModelImpl/SeedTypes.h"
#include "model/IProduct.h"
#include "model/StandaloneDialogFile.h"

#include <boost/shared_ptr.hpp>
#include <set>
#include <string>

/// The product's older-style dialog declarations by dialog name (compared exactly).
typedef InstallModel::IProduct::DialogDeclarationMap DialogDeclarationMap;

/// What a dialog run needs of a dialog declaration. The containers are the
/// declaration's own, shared and not copied; callers only read them.
struct DialogDeclarationData
{
    /// Property id -> value text of the properties the dialog may read.
    InstallModel::ReadPropertyMapPtr readList;
    /// Property id -> what the dialog writes to it.
    InstallModel::WritePropertyMapPtr writeList;
    InstallModel::ElementListPtr<InstallModel::IValidatorData> validatorList;
    /// Layout type -> layout function.
    InstallModel::LayoutDataMapPtr layoutList;
    /// True when the declaration asks for every property.
    bool allProperties = false;
};

/// The declaration of the dialog: the dialog table's non-null entry under exactly that
/// name; otherwise, after the Warn line that names the file, the standalone file
/// "<dialog folder>/<name>.xml" (ReadStandaloneDialogFile). Null, after an Error line,
/// when the file gives no declaration or one whose identifier differs from the name
/// (case-sensitively). A name holding "/", "\" or NUL could name a file outside the
/// dialog folder: it is not looked for on disk, and is reported as not found.
/// The folder gets a separator when it lacks one; an empty folder is the current
/// folder. A null table is an empty one. Never changes the table.
boost::shared_ptr<DialogDeclarationData> FindDialogDeclaration(
    const std::wstring& dialogName, const boost::shared_ptr<DialogDeclarationMap>& dialogTable,
    const std::wstring& dialogFolder);

/// The ids of the read list and then of the write list of the dialog's declaration,
/// folded with ToLowerAscii, whether or not it asks for every property. An empty set
/// when FindDialogDeclaration finds none (after its lines).
boost::shared_ptr<std::set<std::wstring>> GetDialogPropertyIdSet(
    const std::wstring& dialogName, const boost::shared_ptr<DialogDeclarationMap>& dialogTable,
    const std::wstring& dialogFolder);

/// Adds GetDialogPropertyIdSet's ids to the caller's set; removes nothing.
void CollectDialogPropertyIds(const std::wstring& dialogName,
                              const boost::shared_ptr<DialogDeclarationMap>& dialogTable,
                              const std::wstring& dialogFolder, std::set<std::wstring>& propertyIds);
