// Reads a product DU's seed ("product.seed.xml"), and the product sequences file
// ("productsequences.xml") beside it when the seed asks for it, into one validated
// product model; with the readers of the elements only product seeds have: product
// sequences, branches, dialog and validator references and declarations, and property
// declaration references.
//
// A structural fault ends the process with the project assertion (an unknown element
// where the format allows none, a forbidden product property, a refused prerequisite or
// root sequence condition, too many sequence placeholders, a missing id). Duplicate
// declaration ids, unknown `properties` children and unexpected values are logged and
// passed over; the later declaration wins.
// Private to the model layer (detail/): the layers above get models through
// IInstallModelManager.
#pragma once

#include "InstallModelImpl/IBranch.h"
#include "InstallModelImpl/IDialogDeclaration2.h"
#include "InstallModelImpl/IDialogRef.h"
#include "InstallModelImpl/IDialogRef2.h"
#include "InstallModelImpl/IProductSequence.h"
#include "InstallModelImpl/IPropertyDeclarationRef.h"
#include "InstallModelImpl/IValidatorDeclaration.h"
#include "InstallModelImpl/IValidatorRef.h"
#include "model/IProduct.h"
#include "model/detail/SeedElementReaders.h"
#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <string>

/// The source DU of every product-level element: one process-wide pointer to the empty
/// identifier, made on first use (thread-safe) and kept until the process ends, so every
/// product-level element answers GetSourceDU with the same non-null pointer.
const boost::shared_ptr<RevisionedID>& EmptySourceDU();

/// Reads the product seed at seedPath. Null when the seed cannot be loaded (missing,
/// unreadable, not XML, no `productSeed` root; the loader logs why). At the third empty
/// `productSequence` placeholder, when "productsequences.xml" exists in the seed's
/// folder, the root product sequences come from that file instead. Returns the product
/// after Product::validate, which ends the process for an incomplete product.
boost::shared_ptr<InstallModel::IProduct> GetProductModel(const std::wstring& seedPath);

/// A `productSequence`: its `action`, `property`, `branch`, nested `productSequence`
/// (each becomes a branch of that one sequence), `dialogRef` and `dialogRef2` steps in
/// document order, and at most one `condition`.
boost::shared_ptr<InstallModel::IProductSequence> GetProductSequence(SeedXmlNode* productSequenceElement);

/// A `branch` of `productSequence` children only.
boost::shared_ptr<InstallModel::IBranch> GetBranch(SeedXmlNode* branchElement);

/// A `dialogRef`: `id` (required) and `argument`.
boost::shared_ptr<InstallModel::IDialogRef> GetDialogRef(SeedXmlNode* dialogRefElement);

/// A `dialogRef2`: `id` (required), `validate` (anything but "false" is logged and kept),
/// its arguments, outputs and validator references.
boost::shared_ptr<InstallModel::IDialogRef2> GetDialogRef2(SeedXmlNode* dialogRef2Element);

/// The `validatorRef` children of the element, in order; empty, never null.
InstallModel::ElementListPtr<InstallModel::IValidatorRef> GetValidators(SeedXmlNode* element);

/// A `validatorRef`: non-empty `id`; a `severity` other than "block" or "warn" becomes
/// "block" after an error line, an absent one stays absent.
boost::shared_ptr<InstallModel::IValidatorRef> GetValidatorRef(SeedXmlNode* validatorRefElement);

/// A `validatorDeclaration`: non-empty `id` and `severity` (other than "block" or "warn"
/// becomes "block"), its `source` with only an execute entry point, and its parameters.
boost::shared_ptr<InstallModel::IValidatorDeclaration> GetValidatorDeclaration(
    SeedXmlNode* validatorDeclarationElement, const boost::shared_ptr<RevisionedID>& sourceDU);

/// A `dialogDeclaration2`: non-empty `id`, its `source` with only an execute entry
/// point, parameters, validator references and outputs (read as a declaration).
boost::shared_ptr<InstallModel::IDialogDeclaration2> GetDialogDeclaration2(
    SeedXmlNode* dialogDeclaration2Element, const boost::shared_ptr<RevisionedID>& sourceDU);

/// A `propertyDeclarationRef`: non-empty `id`, the other four attributes as written.
boost::shared_ptr<InstallModel::IPropertyDeclarationRef> GetPropertyDeclarationRef(
    SeedXmlNode* propertyDeclarationRefElement);
