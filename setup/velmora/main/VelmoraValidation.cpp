/*
 * Checks the command line, the product model and the DUs that a target state holds in both a
 * 32-bit and a 64-bit variant. The first two checks answer a PhaseResult that lets the run go on
 * or ends it with an exit code, after an Error line. For the third, Check32And64BitDUVariants
 * pairs the variants by RefID and hands each pair to CheckDUVariantsMatch, which compares required
 * DUs, actions, properties and root sequences. Sequences are compared recursively:
 * CheckSequenceDeclarationsMatchHelper walks two lists, and SequenceElementsMatch compares one
 * pair and calls it again for the children. The models are only read; findings leave through the
 * return values and the log.
 */
#include "velmora/main/VelmoraValidation.h"

#include "InstallModelImpl/IAFData.h"
#include "InstallModelImpl/IActionDeclaration.h"
#include "InstallModelImpl/IPropertyDeclaration.h"
#include "InstallModelImpl/IRequiredDUData.h"
#include "InstallModelImpl/IRootSequence.h"
#include "InstallModelImpl/ISequenceDeclaration.h"
#include "InstallModelImpl/ISequenceRef.h"
#include "model/IDUIndex.h"
#include "model/IDeploymentUnit.h"
#include "model/IProcessedInstallState.h"
#include "model/IProduct.h"
#include "platform/InstallLog.h"
#include "setuplib/Assert.h"
#include "setuplib/DUID.h"
#include "setuplib/ObjectModel.h"
#include "setuplib/Registry.h"
#include "setuplib/StringUtils.h"
#include "velmora/main/CommandLineOptionUtil.h"

#include <boost/pointer_cast.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

using InstallModel::ElementListPtr;
using InstallModel::IDeploymentUnit;
using InstallModel::IDUSeedElement;
using InstallModel::WStringPtr;

namespace
{
typedef boost::shared_ptr<IDeploymentUnit> DUPtr;

using InstallModel::TextOrEmpty;

/// The DU's reference text, which names it in the comparison's messages.
std::wstring RefText(const DUPtr& du)
{
    return du->getId().GetRefID().w_str();
}

/// The DU's content; a model without one compares as empty.
boost::shared_ptr<InstallModel::IAFData> ContentOf(const DUPtr& du)
{
    return du->getAFData();
}

// Turns a null list into an empty one, so callers can loop and take sizes without a check. The
// vector is a copy, but its pointers still lead to the model's own elements.
template <class T> std::vector<boost::shared_ptr<T>> ListOf(const ElementListPtr<T>& list)
{
    return list ? *list : std::vector<boost::shared_ptr<T>>();
}

std::vector<boost::shared_ptr<InstallModel::IActionDeclaration>> ActionsOf(const DUPtr& du)
{
    const boost::shared_ptr<InstallModel::IAFData> content = ContentOf(du);
    // Missing content and a missing list both end as an empty vector, so a DU without content
    // matches one that declares no actions.
    return content ? ListOf(content->actionDeclarations)
                   : std::vector<boost::shared_ptr<InstallModel::IActionDeclaration>>();
}

std::vector<boost::shared_ptr<InstallModel::IPropertyDeclaration>> PropertiesOf(const DUPtr& du)
{
    const boost::shared_ptr<InstallModel::IAFData> content = ContentOf(du);
    // As with the actions, a DU without content counts as one that declares no properties.
    return content ? ListOf(content->propertyDeclarations)
                   : std::vector<boost::shared_ptr<InstallModel::IPropertyDeclaration>>();
}

/// The children of the install or the uninstall root sequence; none without one.
ElementListPtr<IDUSeedElement> RootChildrenOf(const DUPtr& du, bool install)
{
    const boost::shared_ptr<InstallModel::IAFData> content = ContentOf(du);
    // Content and root sequence may each be missing. Either way the answer is a null list, which
    // SequenceElementsOf reads as empty, so a DU without an uninstall sequence matches one whose
    // sequence has nothing to compare.
    if (!content)
        return ElementListPtr<IDUSeedElement>();
    const boost::shared_ptr<InstallModel::IRootSequence> root =
        install ? content->installRootSequence : content->uninstallRootSequence;
    return root ? root->GetChildElements() : ElementListPtr<IDUSeedElement>();
}

/// The elements the comparison looks at: sequence declarations, and sequence references
/// that add something.
std::vector<boost::shared_ptr<IDUSeedElement>> SequenceElementsOf(const ElementListPtr<IDUSeedElement>& list)
{
    // The order of the model is kept, because the caller pairs the elements of two lists by their
    // position.
    std::vector<boost::shared_ptr<IDUSeedElement>> kept;
    for (const boost::shared_ptr<IDUSeedElement>& element : ListOf(list))
    {
        // Dropping null elements here lets SequenceElementsMatch use its arguments without a
        // check.
        if (!element)
            continue;
        if (element->GetType() == InstallModel::SeedElementType::SequenceDeclaration)
        {
            kept.push_back(element);
        }
        else if (element->GetType() == InstallModel::SeedElementType::SequenceRef)
        {
            // A reference without children is left out, so a list of declaration A and an empty
            // reference B matches a list of A alone: both shrink to one element. Elements of other
            // types are dropped too, and a difference in them goes unnoticed.
            const auto reference = boost::dynamic_pointer_cast<InstallModel::ISequenceRef>(element);
            if (reference && !ListOf(reference->GetChildElements()).empty())
                kept.push_back(element);
        }
    }
    return kept;
}

// Both elements must come from SequenceElementsOf, which lets through only non-null sequence
// declarations and references. The checks run from the element itself down to its children and
// stop at the first difference, so one call logs the innermost reason once.
bool SequenceElementsMatch(const boost::shared_ptr<IDUSeedElement>& a,
                           const boost::shared_ptr<IDUSeedElement>& b)
{
    // Once the types are known to be equal, testing the type of `a` is enough for both below.
    if (a->GetType() != b->GetType())
    {
        InstallLog::Error(L"CheckSequenceDeclarationsMatchHelper: Sequence element ordering mismatch.");
        return false;
    }
    if (a->GetType() == InstallModel::SeedElementType::SequenceRef)
    {
        const auto refA = boost::dynamic_pointer_cast<InstallModel::ISequenceRef>(a);
        const auto refB = boost::dynamic_pointer_cast<InstallModel::ISequenceRef>(b);
        VELMORA_ASSERT(refA && refB);
        if (TextOrEmpty(refA->GetRefId()) != TextOrEmpty(refB->GetRefId()))
        {
            InstallLog::Error(L"CheckSequenceDeclarationsMatchHelper: SequenceRef RefId mismatch.");
            return false;
        }
        // The children go through the same filter and comparison, so nesting of any depth is
        // covered.
        return CheckSequenceDeclarationsMatchHelper(refA->GetChildElements(), refB->GetChildElements());
    }
    // Only sequence declarations get this far: references returned above, and the filter passes no
    // third type.
    const auto declarationA = boost::dynamic_pointer_cast<InstallModel::ISequenceDeclaration>(a);
    const auto declarationB = boost::dynamic_pointer_cast<InstallModel::ISequenceDeclaration>(b);
    VELMORA_ASSERT(declarationA && declarationB);
    if (TextOrEmpty(declarationA->GetId()) != TextOrEmpty(declarationB->GetId()))
    {
        InstallLog::Error(L"CheckSequenceDeclarationsMatchHelper: SequenceDeclaration id mismatch.");
        return false;
    }
    if (!AreOptionalTextsEqual(declarationA->GetBefore(), declarationB->GetBefore()))
    {
        InstallLog::Error(L"CheckSequenceDeclarationsMatchHelper: SequenceDeclaration before ref mismatch.");
        return false;
    }
    if (!AreOptionalTextsEqual(declarationA->GetAfter(), declarationB->GetAfter()))
    {
        InstallLog::Error(L"CheckSequenceDeclarationsMatchHelper: SequenceDeclaration after ref mismatch.");
        return false;
    }
    return CheckSequenceDeclarationsMatchHelper(declarationA->GetChildElements(),
                                                declarationB->GetChildElements());
}

// Joins the Error line and the exit code, so that each failed model check ends the run in the same
// way.
PhaseResult ProductModelUnusable(const std::wstring& line)
{
    InstallLog::Error(line);
    return PhaseResult::EndWith(EngineExitCode::UnusableInput);
}
} // namespace

PhaseResult ValidateCommandLineOptions(const CommandLineOptions& options)
{
    // Counts how many different operations were given: -i with -repair counts 2 and ends the run,
    // -i alone counts 1.
    int operations = 0;
    for (const OptionIds id : {DO_INSTALL, DO_UNINSTALL, DO_REPAIR, DO_RESUME})
    {
        if (options.HasOption(id))
            ++operations;
    }
    // Zero passes as well: naming no operation is not an error here.
    if (operations <= 1)
        return PhaseResult::GoOn();
    InstallLog::Error(L"Command-line check failed: NoInstallTypeArg || OnlyOneInstallTypeArg");
    InstallLog::Error(L"  Give at most one of the options -i, -u, -repair and -resume.");
    return PhaseResult::EndWith(EngineExitCode::InvalidCommandLine);
}

// The checks stop at the first failure, and their order matters: the product must be known to
// exist before it is asked for anything, and the sequence list before its size is read.
PhaseResult ValidateProductModel(const boost::shared_ptr<InstallModel::IProduct>& product)
{
    if (!product)
        return ProductModelUnusable(L"Failed to get valid product model...");
    const boost::shared_ptr<InstallModel::IProduct::ProductSequenceList> sequences =
        product->getRootProductSequences();
    if (!sequences)
        return ProductModelUnusable(L"Product model check failed: product->getRootProductSequences()");
    // Up to three root sequences are accepted, and an empty list passes too.
    if (sequences->size() > 3)
        return ProductModelUnusable(
            L"Product model check failed: product->getRootProductSequences()->size() <= 3");
    if (!product->getRootFeature())
        return ProductModelUnusable(L"Product model check failed: product->getRootFeature()");
    // The id names the product's locks and registry key, which are deleted whole: it
    // must name one key of its own.
    const std::wstring installiverseId = product->getInstalliverseId();
    // An empty key path is how an unusable id shows itself; the id is logged so that the product
    // at fault can be found.
    if (GetInstallerRegistryKeyPath(installiverseId).empty())
        return ProductModelUnusable(L"Installiverse id of the product is not usable: " + installiverseId);
    return PhaseResult::GoOn();
}

// Works in two passes: the first sorts the state's ids into two sets by object model and
// intersects them, the second fetches both variants of each shared RefID from the DU index and
// compares them.
bool Check32And64BitDUVariants(const boost::shared_ptr<IProcessedInstallState>& targetState)
{
    VELMORA_ASSERT(targetState);
    const std::wstring suffix32 = ObjectModel::ToSuffix(ObjectModel::_32);
    const std::wstring suffix64 = ObjectModel::ToSuffix(ObjectModel::_64);
    // Sets of RefIDs leave the revision out, so several revisions of one DU with the same object
    // model count once.
    std::set<RefID> refs32;
    std::set<RefID> refs64;
    const boost::shared_ptr<std::set<RevisionedID>> ids = targetState->GetRevisionedDUIds();
    for (const RevisionedID& id : *ids)
    {
        // The object model is compared as suffix text. An id with any other suffix goes into
        // neither set and is not compared.
        const std::wstring objectModel = id.ObjectModel();
        if (objectModel == suffix32)
            refs32.insert(id.GetRefID());
        else if (objectModel == suffix64)
            refs64.insert(id.GetRefID());
    }

    InstallLog::Info(L"DUs where both a 32-bit and 64-bit variant exist in the target install state:");
    std::vector<RefID> both;
    // With A and B in the 32-bit set and B and C in the 64-bit set, only B is listed and compared.
    for (const RefID& ref : refs32)
    {
        if (refs64.count(ref) == 0)
            continue;
        InstallLog::Info(L"  " + ref.w_str());
        both.push_back(ref);
    }
    // Keeps the heading logged above from standing without an entry.
    if (both.empty())
        InstallLog::Info(L"  <none>");

    const boost::shared_ptr<InstallModel::IDUIndex> index = targetState->GetDUIndex();
    VELMORA_ASSERT(index);
    // A state in which no DU has both variants passes, since there is nothing to compare.
    bool result = true;
    for (const RefID& ref : both)
    {
        // The RefID has no object model of its own here, so each variant's id is put together
        // again from the RefID and the suffix it was sorted by.
        const ResolvedID id32(ref, suffix32);
        const ResolvedID id64(ref, suffix64);
        const DUPtr du32 = index->getDUForResolvedID(id32);
        const DUPtr du64 = index->getDUForResolvedID(id64);
        if (!du32)
        {
            InstallLog::Error(L"DU unexpectedly missing from target install state du index: " + id32.w_str());
            continue;
        }
        if (!du64)
        {
            InstallLog::Error(L"DU unexpectedly missing from target install state du index: " + id64.w_str());
            continue;
        }
        // Every DU is compared, so that the log lists every difference at once.
        result = CheckDUVariantsMatch(du32, du64) && result;
    }
    return result;
}

bool CheckDUVariantsMatch(const DUPtr& du32, const DUPtr& du64)
{
    VELMORA_ASSERT(du32 && du64);
    // A difference in the required DUs is worth a note but does not stop the variants
    // standing in for each other.
    static_cast<void>(CheckDURefsMatch(du32, du64));
    // The three results are taken before they are combined. Joining the calls with && directly
    // would skip the later checks after a failure, and their differences would be missing from the
    // log.
    const bool actions = CheckActionDeclarationsMatch(du32, du64);
    const bool properties = CheckPropertyDeclarationsMatch(du32, du64);
    const bool sequences = CheckRootSequencesMatch(du32, du64);
    return actions && properties && sequences;
}

bool CheckDURefsMatch(const DUPtr& du32, const DUPtr& du64)
{
    VELMORA_ASSERT(du32 && du64);
    const std::vector<boost::shared_ptr<InstallModel::IRequiredDUData>> required32 =
        ListOf(du32->getRequiredDUs());
    const std::vector<boost::shared_ptr<InstallModel::IRequiredDUData>> required64 =
        ListOf(du64->getRequiredDUs());
    const std::wstring mismatch =
        L"Note - DU refs don't match between 32-bit and 64-bit variants: " + RefText(du32);
    // The sizes are compared first because the loop below looks in one direction only: with A and
    // B against A alone, each 64-bit reference would be found and B never missed.
    if (required32.size() != required64.size())
    {
        InstallLog::Warn(mismatch);
        return false;
    }
    // Ids are lowered before they are compared, so "Foo" and "foo" name the same required DU. The
    // ids of actions, properties and sequences are compared without this.
    std::set<std::wstring> refs32;
    for (const boost::shared_ptr<InstallModel::IRequiredDUData>& required : required32)
        refs32.insert(ToLowerAscii(required->getRefId().w_str()));
    // Membership in the set decides, so the order in which the DUs are required does not matter.
    for (const boost::shared_ptr<InstallModel::IRequiredDUData>& required : required64)
    {
        if (refs32.count(ToLowerAscii(required->getRefId().w_str())) == 0)
        {
            InstallLog::Warn(mismatch);
            return false;
        }
    }
    return true;
}

// Compares the number of actions and their ids, in any order; what an action contains is not
// looked at, so two actions with the same id match here whatever else they declare.
bool CheckActionDeclarationsMatch(const DUPtr& du32, const DUPtr& du64)
{
    VELMORA_ASSERT(du32 && du64);
    const std::vector<boost::shared_ptr<InstallModel::IActionDeclaration>> actions32 = ActionsOf(du32);
    const std::vector<boost::shared_ptr<InstallModel::IActionDeclaration>> actions64 = ActionsOf(du64);
    // Different counts already settle the answer: the loop below then does not run, and the one
    // Error line at the end serves both kinds of mismatch.
    bool match = actions32.size() == actions64.size();
    std::set<std::wstring> ids32;
    for (const boost::shared_ptr<InstallModel::IActionDeclaration>& action : actions32)
        ids32.insert(TextOrEmpty(action->GetId()));
    for (std::size_t i = 0; match && i < actions64.size(); ++i)
        match = ids32.count(TextOrEmpty(actions64[i]->GetId())) != 0;
    if (!match)
        InstallLog::Error(L"Action declarations don't match between 32-bit and 64-bit variants: " +
                          RefText(du32));
    return match;
}

// Properties are paired by id, not by position, and the first difference ends the check, so later
// ones in the same DU are not logged.
bool CheckPropertyDeclarationsMatch(const DUPtr& du32, const DUPtr& du64)
{
    VELMORA_ASSERT(du32 && du64);
    const std::vector<boost::shared_ptr<InstallModel::IPropertyDeclaration>> properties32 =
        PropertiesOf(du32);
    const std::vector<boost::shared_ptr<InstallModel::IPropertyDeclaration>> properties64 =
        PropertiesOf(du64);
    std::map<std::wstring, boost::shared_ptr<InstallModel::IPropertyDeclaration>> byId;
    for (const boost::shared_ptr<InstallModel::IPropertyDeclaration>& property : properties32)
        byId[TextOrEmpty(property->GetId())] = property;

    const std::wstring mismatch =
        L"Property declarations don't match between 32-bit and 64-bit variants: " + RefText(du32);
    // Catches a property that only the 32-bit variant has, which the loop over the 64-bit ones
    // would not come across.
    if (properties32.size() != properties64.size())
    {
        InstallLog::Error(mismatch);
        return false;
    }
    for (const boost::shared_ptr<InstallModel::IPropertyDeclaration>& property64 : properties64)
    {
        const std::wstring id = TextOrEmpty(property64->GetId());
        const auto found = byId.find(id);
        if (found == byId.end())
        {
            InstallLog::Error(mismatch);
            return false;
        }
        const boost::shared_ptr<InstallModel::IPropertyDeclaration>& property32 = found->second;
        // Comparing as optional texts means that an attribute left out and one given as an empty
        // text do not count as a difference.
        if (!AreOptionalTextsEqual(property32->GetHidden(), property64->GetHidden()) ||
            !AreOptionalTextsEqual(property32->GetIsMutable(), property64->GetIsMutable()) ||
            !AreOptionalTextsEqual(property32->GetLocal(), property64->GetLocal()) ||
            !AreOptionalTextsEqual(property32->GetDefaultValue(), property64->GetDefaultValue()))
        {
            // Unlike the general mismatch line, this one names the property, because here both
            // variants declare it and only an attribute differs.
            InstallLog::Error(
                L"Property declaration attribute mismatch between 32-bit and 64-bit variants.  DU: " +
                RefText(du32) + L".  Property id: " + id);
            return false;
        }
    }
    return true;
}

// The uninstall sequences are compared only when the install sequences match, so one mismatch line
// can hide a second difference.
bool CheckRootSequencesMatch(const DUPtr& du32, const DUPtr& du64)
{
    VELMORA_ASSERT(du32 && du64);
    if (!CheckSequenceDeclarationsMatchHelper(RootChildrenOf(du32, true), RootChildrenOf(du64, true)))
    {
        InstallLog::Error(L"Install sequences don't match between 32-bit and 64-bit variants: " +
                          RefText(du32));
        return false;
    }
    if (!CheckSequenceDeclarationsMatchHelper(RootChildrenOf(du32, false), RootChildrenOf(du64, false)))
    {
        InstallLog::Error(L"Uninstall sequences don't match between 32-bit and 64-bit variants: " +
                          RefText(du32));
        return false;
    }
    return true;
}

// Besides the root lists it takes the child lists of references and declarations, and any of them
// may be null. Two lists that are null, empty or hold nothing the filter keeps are equal.
bool CheckSequenceDeclarationsMatchHelper(const ElementListPtr<IDUSeedElement>& list32,
                                          const ElementListPtr<IDUSeedElement>& list64)
{
    const std::vector<boost::shared_ptr<IDUSeedElement>> elements32 = SequenceElementsOf(list32);
    const std::vector<boost::shared_ptr<IDUSeedElement>> elements64 = SequenceElementsOf(list64);
    // The sizes are taken after filtering. Equal sizes also keep the index in the loop below valid
    // for both vectors.
    if (elements32.size() != elements64.size())
    {
        InstallLog::Error(L"CheckSequenceDeclarationsMatchHelper: mismatch in number of sequence elements.");
        return false;
    }
    // Position counts, unlike with actions and properties: A, B against B, A already fails at the
    // first pair.
    for (std::size_t i = 0; i < elements32.size(); ++i)
    {
        if (!SequenceElementsMatch(elements32[i], elements64[i]))
            return false;
    }
    return true;
}

// Compares the texts and not the pointers, so two separate strings with the same content are
// equal, and so are an unset text and an empty one.
bool AreOptionalTextsEqual(const WStringPtr& left, const WStringPtr& right)
{
    return TextOrEmpty(left) == TextOrEmpty(right);
}
