/*
 * Stateless helpers that search a DU's seed elements for something to run and expand an object
 * model into the ids to try. The id list is built from the suffix table, so both keep the same
 * order and fall back alike on a bad value.
 */
#include "velmora/sequencing/DUSequencerCommon.h"

#include "InstallModelImpl/ISequenceDeclaration.h"
#include "InstallModelImpl/ISequenceRef.h"
#include "PocoWrapper/String.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "velmora/sequencing/detail/SeedElementCast.h"

#include <boost/make_shared.hpp>

namespace DUSequencer
{
using namespace InstallModel;
using SequencingDetail::As;

std::wstring RootSequenceTypeName(RootSequenceType type)
{
    return type == RootSequenceType::Install ? L"Install" : L"Uninstall";
}

// Recurses depth first and stops at the first hit, so later elements are neither asserted nor
// logged. Sequences do not count by themselves: a list holding only a declaration without children
// gives false, as an empty list does.
bool HasActionableElements(const ElementListPtr<IDUSeedElement>& children)
{
    VELMORA_ASSERT(children.get() != NULL);
    for (const boost::shared_ptr<IDUSeedElement>& element : *children)
    {
        VELMORA_ASSERT(element.get() != NULL);
        switch (element->GetType())
        {
        case SeedElementType::ActionRef:
        case SeedElementType::PropertyElement:
            return true;
        case SeedElementType::SequenceDeclaration:
            if (HasActionableElements(As<ISequenceDeclaration>(element)->GetChildElements()))
                return true;
            break;
        case SeedElementType::SequenceRef:
            if (HasActionableElements(As<ISequenceRef>(element)->GetChildElements()))
                return true;
            break;
        // An unknown type is logged and passed over; a later sibling can still make the result
        // true.
        default:
            InstallLog::Error(L"Unrecognized seed element present in root sequence: " +
                              PocoWrapper::NumberFormatter::format(static_cast<int>(element->GetType())));
            break;
        }
    }
    return false;
}

const std::vector<const wchar_t*>& GetPossibleObjectModelSuffixes(ObjectModel::ObjectModel objectModel)
{
    // Static lists, so the returned reference stays valid after the call. Element order is the
    // search order, with the neutral variant last.
    static const std::vector<const wchar_t*> for64{L"64", L"nu"};
    static const std::vector<const wchar_t*> for32{L"32", L"nu"};
    static const std::vector<const wchar_t*> forNeutral{L"64", L"32", L"nu"};
    static const std::vector<const wchar_t*> neutralOnly{L"nu"};
    switch (objectModel)
    {
    case ObjectModel::_64:
        return for64;
    case ObjectModel::_32:
        return for32;
    case ObjectModel::nu:
        return forNeutral;
    }
    // Only a value outside the three cases gets here. The neutral list is still returned, so
    // callers have one suffix to try.
    InstallLog::Error(L"GetPossibleQualifiedDUIds. Invalid object model with enum of " +
                      PocoWrapper::NumberFormatter::format(static_cast<int>(objectModel)));
    return neutralOnly;
}

std::vector<boost::shared_ptr<ResolvedID>> GetPossibleQualifiedDUIds(const DUID& id,
                                                                     ObjectModel::ObjectModel objectModel)
{
    std::vector<boost::shared_ptr<ResolvedID>> ids;
    for (const wchar_t* suffix : GetPossibleObjectModelSuffixes(objectModel))
        ids.push_back(boost::make_shared<ResolvedID>(id, suffix));
    return ids;
}
} // namespace DUSequencer
