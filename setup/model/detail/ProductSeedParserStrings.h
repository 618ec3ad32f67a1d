// Element and attribute names that only product seeds, product sequences files and
// standalone dialog files use (compared exactly, case-sensitively). They join the names
// shared with DU seeds in one namespace, so every reader's assertion names its element
// the same way.
// Private to the model layer (detail/): the layers above get models through
// IInstallModelManager.
#pragma once

#include "model/detail/SeedParserStrings.h"

namespace SeedParserStrings
{
// Product seed ("product.seed.xml") and product sequences file ("productsequences.xml")
inline constexpr char productSeed[] = "productSeed";
inline constexpr char productSequences[] = "productSequences";
inline constexpr char product[] = "product";
inline constexpr char productSequence[] = "productSequence";
inline constexpr char branch[] = "branch";
inline constexpr char dialogRef[] = "dialogRef";
inline constexpr char dialogRef2[] = "dialogRef2";
inline constexpr char validatorRef[] = "validatorRef";
inline constexpr char validatorDeclaration[] = "validatorDeclaration";
inline constexpr char dialogDeclaration2[] = "dialogDeclaration2";
inline constexpr char propertyDeclarationRef[] = "propertyDeclarationRef";

// Feature tree
inline constexpr char feature[] = "feature";
inline constexpr char instance[] = "instance";
inline constexpr char deploymentUnitRef[] = "deploymentUnitRef";
inline constexpr char productDeploymentUnitRef[] = "productDeploymentUnitRef";

// Older-style dialog declarations, in a product seed and in a standalone dialog file
inline constexpr char dialogDeclaration[] = "dialogDeclaration";
inline constexpr char dialog[] = "dialog";
inline constexpr char identifier[] = "identifier";
inline constexpr char readProperties[] = "readProperties";
inline constexpr char writeProperties[] = "writeProperties";
inline constexpr char validation[] = "validation";
inline constexpr char validator[] = "validator";
inline constexpr char layout[] = "layout";
inline constexpr char layoutFunction[] = "layoutFunction";

// Attributes
inline constexpr char defaultObjectModel[] = "defaultObjectModel";
inline constexpr char installType[] = "installType";
inline constexpr char display[] = "display";
inline constexpr char defaultState[] = "defaultState";
inline constexpr char allProperties[] = "allProperties";
inline constexpr char optional[] = "optional";
inline constexpr char function[] = "function";
inline constexpr char library[] = "library";
inline constexpr char argument[] = "argument";
inline constexpr char severity[] = "severity";
inline constexpr char errormsg[] = "errormsg";
inline constexpr char waitmsg[] = "waitmsg";
inline constexpr char validate[] = "validate";
inline constexpr char productShortName[] = "productShortName";
inline constexpr char productType[] = "productType";
inline constexpr char installiverseId[] = "installiverseId";
inline constexpr char minimumVelmoraVersion[] = "minimumVelmoraVersion";
inline constexpr char true64[] = "true64";
} // namespace SeedParserStrings
