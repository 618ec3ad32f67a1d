// Element and attribute names of the seed files, as the seeds write them (compared
// exactly, case-sensitively). The readers' assertions name these constants.
// Private to the model layer (detail/): the layers above get models through
// IInstallModelManager.
#pragma once

namespace SeedParserStrings
{
// DU seed ("seed.xml")
inline constexpr char duseed[] = "duseed";
// Each constant is an array, so `==` against a parsed node's name would compare addresses; the
// characters have to be compared. Being `inline`, it is one array for the whole program.
inline constexpr char deploymentUnit[] = "deploymentUnit";
inline constexpr char requiredDeploymentUnit[] = "requiredDeploymentUnit";
inline constexpr char diskCostInfo[] = "diskCostInfo";
inline constexpr char properties[] = "properties";
// Names the element that holds the steps; installAttribute has the same text but names an
// attribute, so a change to one value does not carry over to the other.
inline constexpr char install[] = "install";
inline constexpr char uninstall[] = "uninstall";
inline constexpr char actionSequence[] = "actionSequence";
inline constexpr char actionSequenceDeclaration[] = "actionSequenceDeclaration";

// Elements shared by DU and product seeds
inline constexpr char action[] = "action";
inline constexpr char actionDeclaration[] = "actionDeclaration";
inline constexpr char source[] = "source";
inline constexpr char execute[] = "execute";
inline constexpr char rollback[] = "rollback";
inline constexpr char cleanup[] = "cleanup";
inline constexpr char defaultActionSequence[] = "defaultActionSequence";
inline constexpr char param[] = "param";
inline constexpr char arg[] = "arg";
inline constexpr char output[] = "output";
inline constexpr char property[] = "property";
inline constexpr char propertyDeclaration[] = "propertyDeclaration";
inline constexpr char condition[] = "condition";
// `and`, `or` and `not` are reserved words in C++, so these three constants carry a suffix while
// their values keep the XML spelling.
inline constexpr char andOperator[] = "and";
inline constexpr char orOperator[] = "or";
inline constexpr char notOperator[] = "not";
inline constexpr char prerequisite[] = "prerequisite";

// Assembly list ("assemblylist.xml")
inline constexpr char assembly[] = "assembly";
inline constexpr char sourcedir[] = "sourcedir";
inline constexpr char file[] = "file";

// Attributes
inline constexpr char id[] = "id";
inline constexpr char ref[] = "ref";
inline constexpr char name[] = "name";
// A prerequisite's value is lower-cased before it is checked, so "Warn" passes as "warn"; the
// attribute name itself gets no such leniency.
inline constexpr char type[] = "type";
inline constexpr char value[] = "value";
inline constexpr char actionText[] = "actionText";
inline constexpr char entryPoint[] = "entryPoint";
inline constexpr char installAttribute[] = "install";
inline constexpr char uninstallAttribute[] = "uninstall";
// `default` is a C++ keyword, hence the suffix.
inline constexpr char defaultAttribute[] = "default";
inline constexpr char before[] = "before";
inline constexpr char after[] = "after";
inline constexpr char hidden[] = "hidden";
inline constexpr char isMutable[] = "isMutable";
inline constexpr char local[] = "local";
inline constexpr char description[] = "description";
inline constexpr char defaultValue[] = "defaultValue";
inline constexpr char casesensitive[] = "casesensitive";
inline constexpr char trim[] = "trim";
inline constexpr char isset[] = "isset";
inline constexpr char istrue[] = "istrue";
inline constexpr char isfalse[] = "isfalse";
inline constexpr char reason[] = "reason";
inline constexpr char revision[] = "revision";
inline constexpr char packageVersion[] = "packageVersion";
inline constexpr char variant[] = "variant";
inline constexpr char schemaVersion[] = "schemaVersion";
inline constexpr char activation[] = "activation";
inline constexpr char sizeInCache[] = "sizeInCache";
inline constexpr char trigger[] = "trigger";
inline constexpr char rootFolder[] = "rootFolder";
// Counted in KB while `size` is in bytes: 2048 in `size` matches 2 here, so convert before adding
// them.
inline constexpr char extraCost[] = "extraCost";
// "[ROOT]bin" gives the folder property ROOT, and so does "ROOT]bin"; in "a]b[c" the closing
// bracket comes too early, so the result is "c".
inline constexpr char installdir[] = "installdir";
// An empty value skips just that file, but text such as "abc" raises Poco::SyntaxException and
// stops the reading of the list.
inline constexpr char size[] = "size";
} // namespace SeedParserStrings
