// The dump and the check of a root product sequence, which the driver writes to the log
// before it runs the sequence: the element tree with each element's coordinates, and
// the property ids its elements refer to that product scope does not declare. Neither
// changes anything nor stops the run.
#pragma once

#include "InstallModelImpl/ICondition.h"
#include "InstallModelImpl/IConditionOperatable.h"
#include "InstallModelImpl/IConditionOperator.h"
#include "InstallModelImpl/IProductSequence.h"
#include "InstallModelImpl/ISeedElement.h"
#include "velmora/sequencing/DialogDeclarationLookup.h"
#include "velmora/sequencing/SeedElementCoordinates.h"

#include <boost/shared_ptr.hpp>
#include <boost/smart_ptr/owner_less.hpp>
#include <map>
#include <set>
#include <string>

class IPropertyResolver;
class InstallData;

namespace ProductSequenceCheck
{
/// Where one element of a tree sits: a copy of its coordinates.
struct SeedElementInfo
{
    explicit SeedElementInfo(const SeedElementCoordinates& coordinates_)
        : coordinates(new SeedElementCoordinates(coordinates_))
    {
    }

    boost::shared_ptr<SeedElementCoordinates> coordinates;
};

/// Element -> its info, keyed by the identity of the element's shared ownership, so one
/// element object maps to one entry whichever interface points to it.
typedef std::map<boost::shared_ptr<InstallModel::ISeedElement>, boost::shared_ptr<SeedElementInfo>,
                 boost::owner_less<boost::shared_ptr<InstallModel::ISeedElement>>>
    SeedElementInfoMap;

/// Property ids not declared at product scope, ascending.
typedef std::set<std::wstring> UnresolvedPropertySet;

/// Stores the element's coordinates (replacing an entry it already has), then those of
/// the children of a branch or product sequence, recursively. A null element stores
/// nothing: the walks report it.
void BuildSeedElementInfoMap(const boost::shared_ptr<InstallModel::ISeedElement>& element,
                             const boost::shared_ptr<SeedElementCoordinates>& coordinates,
                             SeedElementInfoMap& seedElementInfoMap);

/// Logs "*** PRODUCT SEQUENCE DUMP ***", the tree from the root at depth 0, and
/// "*** END PRODUCT SEQUENCE DUMP ***".
void DumpProductSequence(const boost::shared_ptr<InstallModel::IProductSequence>& productSequence);

/// Logs "*** CHECKING PRODUCT SEQUENCE ***", the unresolved references of every element
/// of the tree, and "*** END CHECKING PRODUCT SEQUENCE ***". The ids are tested with
/// InstallData's property resolver; an old-style dialog's ids are those its
/// declaration lists, looked up in the dialog declarations and then in the folder that
/// "$dialog.file.dir" names among InstallData's special properties.
void CheckProductSequence(const boost::shared_ptr<InstallModel::IProductSequence>& productSequence,
                          const boost::shared_ptr<InstallData>& installData,
                          const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations);

/// Dump form: the element's lines at the depth, then its children one level deeper. An
/// element the map lacks or a null element fails an assertion; an element type no
/// product sequence holds is logged as an Error and passed over.
void DumpSequenceElement(const boost::shared_ptr<InstallModel::ISeedElement>& seedElement, int depth,
                         const SeedElementInfoMap& seedElementInfoMap);
/// Check form: the element's Error lines when it refers to unresolved ids, then the
/// check of its children.
void DumpSequenceElement(const boost::shared_ptr<InstallModel::ISeedElement>& seedElement,
                         const SeedElementInfoMap& seedElementInfoMap,
                         const boost::shared_ptr<InstallData>& installData,
                         const boost::shared_ptr<DialogDeclarationMap>& dialogDeclarations);

/// Dump forms: one line per condition or operator, nested operands one level deeper.
/// A null condition or operator fails an assertion; an unknown operator kind, an
/// operand type that is neither, an object that does not implement the interface its
/// kind names, and a null operand (a "not" around an element the reader did not
/// recognise) are logged as an Error and passed over.
void DumpCondition(const boost::shared_ptr<InstallModel::ICondition>& conditionElement, int depth);
void DumpConditionOperator(const boost::shared_ptr<InstallModel::IConditionOperator>& conditionOperator,
                           int depth);
void DumpConditionOperatable(const boost::shared_ptr<InstallModel::IConditionOperatable>& operatable,
                             int depth);

/// Check forms: add the unresolved ids of the condition tree to the set, the tested
/// property ids lower-cased (ToLowerAscii) and a value's references as
/// CollectUnresolvedPropertyReferences adds them. They log nothing but the same Error
/// lines as the dump forms.
void DumpCondition(const boost::shared_ptr<InstallModel::ICondition>& conditionElement,
                   UnresolvedPropertySet& unresolved, const boost::shared_ptr<IPropertyResolver>& resolver);
void DumpConditionOperator(const boost::shared_ptr<InstallModel::IConditionOperator>& conditionOperator,
                           UnresolvedPropertySet& unresolved,
                           const boost::shared_ptr<IPropertyResolver>& resolver);
void DumpConditionOperatable(const boost::shared_ptr<InstallModel::IConditionOperatable>& operatable,
                             UnresolvedPropertySet& unresolved,
                             const boost::shared_ptr<IPropertyResolver>& resolver);

/// Adds, lower-cased (ToLowerAscii), every id enclosed in "[" and "]" in the text that
/// resolves at product scope to no qualified or special id (RawArgFormatter::
/// ResolvePropertyId, which logs each such reference).
void CollectUnresolvedPropertyReferences(const std::wstring& text, UnresolvedPropertySet& unresolved,
                                         const boost::shared_ptr<IPropertyResolver>& resolver);
} // namespace ProductSequenceCheck
