// Readers of a product's feature tree (features, their prerequisites and instances) and
// of older-style dialog declarations, from a product seed or a standalone dialog file.
// Like the other seed element readers they read one parsed element and open no file.
//
// A structural fault (a second instance, an instance beside sub-features, a DU
// reference without `ref`, a misplaced or missing dialog identifier, an incomplete
// validator or layout function) ends the process with the project assertion. An
// unrecognised value or element is logged as an error and answered with its default or
// skipped. Feature ids are not checked for uniqueness here.
// Private to the model layer (detail/): the layers above get models through
// IInstallModelManager.
#pragma once

#include "InstallModelImpl/IDialogDeclaration.h"
#include "model/Feature.h"
#include "model/Instance.h"
#include "model/detail/SeedElementReaders.h"
#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// A `feature` element with its prerequisites (read with sourceDU), its sub-features,
/// recursively, and its instance. A missing `id` is logged and read as empty; an
/// unknown `display` gives collapse (0) and an unknown `defaultState` install (1), each
/// after an error line. Only a leaf feature may hold an instance, and at most one.
boost::shared_ptr<InstallModel::Feature> GetFeature(SeedXmlNode* featureElement,
                                                    const std::wstring& defaultObjectModel,
                                                    const boost::shared_ptr<RevisionedID>& sourceDU);

/// An `instance` element: the DUs it brings (`deploymentUnitRef`) and, on a patch
/// instance, the product DUs it applies to (`productDeploymentUnitRef`), each with its
/// object model or else defaultObjectModel. Unknown children are logged and skipped.
boost::shared_ptr<InstallModel::Instance> GetInstance(SeedXmlNode* instanceElement,
                                                      const std::wstring& defaultObjectModel);

/// A `dialogDeclaration` element of a product seed (standalone false; its identifier is
/// its `id` attribute), or the root `dialog` element of a standalone dialog file
/// (standalone true; its identifier is the `id` of its single `identifier` child).
/// Several `readProperties`, `writeProperties`, `validation` and `layout` children merge
/// in document order, a later entry replacing an earlier one of the same key.
boost::shared_ptr<InstallModel::IDialogDeclaration> GetDialogDeclaration(
    SeedXmlNode* dialogDeclarationElement, const boost::shared_ptr<RevisionedID>& sourceDU, bool standalone);
