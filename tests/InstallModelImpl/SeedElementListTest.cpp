// Which lists an element shares with its callers and which it copies.
#include "InstallModelImpl/ActionDeclaration.h"
#include "InstallModelImpl/AndConditionOperator.h"
#include "InstallModelImpl/Branch.h"
#include "InstallModelImpl/DialogDeclaration.h"
#include "InstallModelImpl/DialogDeclaration2.h"
#include "InstallModelImpl/IAFData.h"
#include "InstallModelImpl/IPropertyElement.h"
#include "InstallModelImpl/MutableResultSequence.h"
#include "InstallModelImpl/OrConditionOperator.h"
#include "InstallModelImpl/OutputData.h"
#include "InstallModelImpl/ProductSequence.h"
#include "InstallModelImpl/PropertyDeclaration.h"
#include "InstallModelImpl/RequiredDUData.h"
#include "InstallModelImpl/RootSequence.h"
#include "InstallModelImpl/SequenceDeclaration.h"
#include "InstallModelImpl/ValidatorRef.h"
#include "SeedElementFixtures.h"
#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora_test_seed_element_list
{
namespace
{
using namespace InstallModel;
using seedfixtures::MakePropertySetting;
using seedfixtures::MakeSourceDU;
using seedfixtures::NoElements;
using seedfixtures::Text;

typedef boost::shared_ptr<IDUSeedElement> DUElement;

// Null text for the optional slots.
const WStringPtr Absent;

/// The ids of the property settings in a list, in order.
template <class T> std::vector<std::wstring> Ids(const ElementListPtr<T>& list)
{
    // The list must not be null, because it is dereferenced without a test. T is deduced, so the
    // helper serves lists of IDUSeedElement and of ISeedElement alike.
    std::vector<std::wstring> ids;
    for (const boost::shared_ptr<T>& element : *list)
    {
        // The cast gives null for anything but a property setting, and the result is used
        // unchecked. Put nothing but MakePropertySetting elements into lists passed here.
        ids.push_back(*boost::dynamic_pointer_cast<IPropertyElement>(element)->GetId());
    }
    return ids;
}

// A root sequence made without a list starts with an empty one of its own, and the getter hands
// out that same list. Filling it through the getter is how elements get in, so returning a copy
// would lose them.
TEST(RootSequenceLists, SequencerFillsAnEmptyRootSequenceThroughTheGetter)
{
    boost::shared_ptr<RevisionedID> du = MakeSourceDU();
    RootSequence root(RootSequenceType::Uninstall, du);
    EXPECT_EQ(RootSequenceType::Uninstall, root.GetRootSequenceType());
    ASSERT_TRUE(root.GetChildElements());
    EXPECT_TRUE(root.GetChildElements()->empty());

    // The getter is called anew for each push. Both elements survive only if the two calls reach
    // one list.
    root.GetChildElements()->push_back(MakePropertySetting(du, L"A"));
    root.GetChildElements()->push_back(MakePropertySetting(du, L"B"));
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"B"}), Ids(root.GetChildElements()));
}

// Covers both directions: changes to the list given at construction must not reach the element,
// while changes through the getter must.
TEST(RootSequenceLists, ReadSequencesCopyTheReadersListButShareTheirOwn)
{
    boost::shared_ptr<RevisionedID> du = MakeSourceDU();
    ElementListPtr<IDUSeedElement> read = NoElements<IDUSeedElement>();
    read->push_back(MakePropertySetting(du, L"A"));
    RootSequence root(RootSequenceType::Install, du, read);
    SequenceDeclaration declaration(du, Text(L"main"), Absent, Absent, read);

    // Added after construction. Had either element kept the reader's list, "late" would appear
    // behind "A" in the checks below.
    read->push_back(MakePropertySetting(du, L"late"));
    EXPECT_EQ(std::vector<std::wstring>{L"A"}, Ids(root.GetChildElements()));
    EXPECT_EQ(std::vector<std::wstring>{L"A"}, Ids(declaration.GetChildElements()));
    // Pointer comparison. The copy is shallow: the lists are separate, but the property setting in
    // them is one object.
    EXPECT_EQ((*read)[0], (*root.GetChildElements())[0]) << "elements are shared, not copied";

    root.GetChildElements()->push_back(MakePropertySetting(du, L"B"));
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"B"}), Ids(root.GetChildElements()));
}

// Starts each test with one element in each of the three held lists, A before, B own and C after,
// so the place of an id shows which list it came from.
class ResultSequenceLists : public ::testing::Test
{
  protected:
    // Fills the lists through their getters, which works because those return the held lists and
    // not copies.
    void SetUp() override
    {
        m_sequence.GetBeforeElements()->push_back(MakePropertySetting(m_du, L"A"));
        m_sequence.GetOwnElements()->push_back(MakePropertySetting(m_du, L"B"));
        m_sequence.GetAfterElements()->push_back(MakePropertySetting(m_du, L"C"));
    }

    // Must stay above m_sequence: members are initialised in declaration order, and the sequence
    // takes this DU in its initialiser.
    boost::shared_ptr<RevisionedID> m_du = MakeSourceDU();
    MutableResultSequence m_sequence{m_du, Text(L"main")};
};

TEST_F(ResultSequenceLists, CombinedListPutsOwnElementsBetweenBeforeAndAfter)
{
    // The combined list is before, own, after, so A, B, C. The next three checks show that
    // building it leaves the held lists unmixed.
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"B", L"C"}), Ids(m_sequence.GetChildElements()));
    EXPECT_EQ(std::vector<std::wstring>{L"B"}, Ids(m_sequence.GetOwnElements()));
    EXPECT_EQ(std::vector<std::wstring>{L"A"}, Ids(m_sequence.GetBeforeElements()));
    EXPECT_EQ(std::vector<std::wstring>{L"C"}, Ids(m_sequence.GetAfterElements()));
}

// The combined list is put together on request, so changing it has no effect on the sequence.
TEST_F(ResultSequenceLists, CombinedListIsANewListOnEveryCall)
{
    ElementListPtr<IDUSeedElement> first = m_sequence.GetChildElements();
    ElementListPtr<IDUSeedElement> second = m_sequence.GetChildElements();
    EXPECT_NE(first, second);
    // Emptying one result must leave the sequence whole; the next call still gives A, B, C.
    first->clear();
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"B", L"C"}), Ids(m_sequence.GetChildElements()));
}

// The three part getters return the live lists. Adding B2 to the own list and clearing the before
// list turns A, B, C into B, B2, C in the next combined list.
TEST_F(ResultSequenceLists, HeldListsAreTheSequencesOwn)
{
    m_sequence.GetOwnElements()->push_back(MakePropertySetting(m_du, L"B2"));
    m_sequence.GetBeforeElements()->clear();
    EXPECT_EQ((std::vector<std::wstring>{L"B", L"B2", L"C"}), Ids(m_sequence.GetChildElements()));
}

// Product sequences and branches copy on the way in and again on the way out, so neither the
// builder's list nor a returned one can change them.
TEST(ProductSequenceLists, ChildListsAreNewCopiesOnEveryCall)
{
    boost::shared_ptr<RevisionedID> du = MakeSourceDU();
    ElementListPtr<ISeedElement> steps = NoElements<ISeedElement>();
    steps->push_back(MakePropertySetting(du, L"A"));
    boost::shared_ptr<IProductSequence> sequence(new ProductSequence(steps, boost::shared_ptr<ICondition>()));
    // Clears the source list after construction. A is still found further down, which shows the
    // sequence took a copy.
    steps->clear();
    EXPECT_FALSE(sequence->GetCondition());

    ElementListPtr<ISeedElement> first = sequence->GetChildElements();
    // The first list is still held here, so the second cannot reuse its address and the comparison
    // is meaningful.
    EXPECT_NE(first, sequence->GetChildElements());
    first->clear();
    EXPECT_EQ(std::vector<std::wstring>{L"A"}, Ids(sequence->GetChildElements()));

    ElementListPtr<IProductSequence> held(new ElementList<IProductSequence>(1, sequence));
    Branch branch(held);
    // The branch must keep its entry although the list it was built from is now empty.
    held->clear();
    ElementListPtr<IProductSequence> branches = branch.GetChildElements();
    // ASSERT, not EXPECT, because the next check indexes element 0 and must not run on an empty
    // list.
    ASSERT_EQ(1u, branches->size());
    // The lists are copied, but the branch entry is the same sequence object that was passed in.
    EXPECT_EQ(sequence, (*branches)[0]);
    branches->clear();
    EXPECT_EQ(1u, branch.GetChildElements()->size());

    // A condition together with no steps is a valid sequence; the getter answers an empty list,
    // not null.
    EXPECT_TRUE(ProductSequence(NoElements<ISeedElement>(), seedfixtures::MakeIsSetCondition(L"x"))
                    .GetChildElements()
                    ->empty());
}

// Operators differ from product sequences: they copy on the way out but keep the given list
// itself, so later additions to it do show.
TEST(ConditionOperatorLists, OperandsAreANewListOnEveryCall)
{
    ElementListPtr<IConditionOperatable> operands = NoElements<IConditionOperatable>();
    operands->push_back(seedfixtures::MakeIsSetCondition(L"a"));
    AndConditionOperator andOperator(operands);
    ElementListPtr<IConditionOperatable> first = andOperator.GetOperands();
    EXPECT_NE(first, andOperator.GetOperands());
    first->clear();
    EXPECT_EQ(1u, andOperator.GetOperands()->size());

    // The operand list is shared as given, not copied at construction.
    operands->push_back(seedfixtures::MakeIsSetCondition(L"b"));
    // The operand added to the caller's list after construction is counted, giving two. Copying in
    // the constructor would leave this at one.
    EXPECT_EQ(2u, andOperator.GetOperands()->size());

    // An operator accepts a null list and answers it as no operands.
    OrConditionOperator orOperator((ElementListPtr<IConditionOperatable>()));
    ASSERT_TRUE(orOperator.GetOperands());
    EXPECT_TRUE(orOperator.GetOperands()->empty());
}

// Null outputs and an empty output list are two different states, and a declaration must keep them
// apart.
TEST(ActionDeclarationLists, NoOutputsStayNullAndAnEmptyOutputListStaysEmpty)
{
    boost::shared_ptr<RevisionedID> du = MakeSourceDU();
    // Varies the output list and keeps the other inputs fixed and valid.
    auto declare = [&](const ElementListPtr<IOutputData>& outputs) {
        return ActionDeclaration(du, Text(L"a"), Absent, Text(L"n"), Text(L"sharedlib"), Absent, Absent,
                                 Absent, Absent, Absent, Absent, NoElements<IParamData>(), outputs);
    };
    EXPECT_FALSE(declare(ElementListPtr<IOutputData>()).GetOutputs());

    ElementListPtr<IOutputData> given = NoElements<IOutputData>();
    ActionDeclaration withEmpty = declare(given);
    ASSERT_TRUE(withEmpty.GetOutputs());
    EXPECT_TRUE(withEmpty.GetOutputs()->empty());
    given->push_back(boost::shared_ptr<IOutputData>(new OutputData(Text(L"o"), Text(L"p"))));
    EXPECT_TRUE(withEmpty.GetOutputs()->empty()) << "the given list is copied";
    // Two calls give the same pointer, in contrast to DialogDeclaration2, whose getter makes a new
    // list each time.
    EXPECT_EQ(withEmpty.GetOutputs(), withEmpty.GetOutputs()) << "the held list is handed out";
}

// Null outputs stay null here too, but lists that exist are copied anew by the getters.
TEST(DialogDeclaration2Lists, OutputsAndValidatorReferencesAreCopiesOnEveryCall)
{
    boost::shared_ptr<RevisionedID> du = MakeSourceDU();
    ElementListPtr<IValidatorRef> validators = NoElements<IValidatorRef>();
    validators->push_back(boost::shared_ptr<IValidatorRef>(
        new ValidatorRef(Text(L"v"), Absent, Absent, Absent, NoElements<IArgData>())));
    auto declare = [&](const ElementListPtr<IOutputData>& outputs) {
        return DialogDeclaration2(du, Text(L"d"), Absent, Absent, Absent, NoElements<IParamData>(),
                                  validators, outputs);
    };

    EXPECT_FALSE(declare(ElementListPtr<IOutputData>()).GetOutputs());
    DialogDeclaration2 dialog = declare(NoElements<IOutputData>());
    ASSERT_TRUE(dialog.GetOutputs());
    EXPECT_TRUE(dialog.GetOutputs()->empty());
    // Both results live until the end of the statement, so they are two lists at different
    // addresses.
    EXPECT_NE(dialog.GetOutputs(), dialog.GetOutputs());

    ElementListPtr<IValidatorRef> copy = dialog.GetValidatorRefs();
    EXPECT_NE(validators, copy);
    // Clears the returned copy; the dialog must still report its one validator reference.
    copy->clear();
    EXPECT_EQ(1u, dialog.GetValidatorRefs()->size());
}

TEST(DialogDeclarationLists, KeepsCopiesOfEveryContainer)
{
    // The second entry has a key with a null value. A copy that skipped null values would lose it,
    // so the size is checked as well as the entry.
    ReadPropertyMapPtr read(new ReadPropertyMap{{L"INSTALLDIR", Text(L"/opt")}, {L"NOVALUE", Absent}});
    WritePropertyMapPtr write(new WritePropertyMap{
        {L"INSTALLDIR", boost::shared_ptr<IWritePropertyData>(new WritePropertyData(Text(L"/opt"), false))}});
    ElementListPtr<IValidatorData> validators = NoElements<IValidatorData>();
    validators->push_back(boost::shared_ptr<IValidatorData>(new ValidatorData(
        Text(L"f"), Text(L"l"), Text(L"INSTALLDIR"), Text(L""), Text(L"block"), Text(L"e"))));
    LayoutDataMapPtr layouts(new LayoutDataMap{{L"default", boost::shared_ptr<ILayoutData>(new LayoutData(
                                                                Text(L"f"), Text(L"l"), Text(L"default")))}});
    DialogDeclaration dialog(MakeSourceDU(), Text(L"welcome"), true, read, write, validators, layouts);

    // All four sources are emptied after construction, so any container the dialog had merely
    // shared would now be empty.
    read->clear();
    write->clear();
    validators->clear();
    layouts->clear();
    ASSERT_EQ(2u, dialog.GetReadProperties()->size());
    // at() throws for a missing key, so this passes only when the key is present and its value is
    // null.
    EXPECT_FALSE(dialog.GetReadProperties()->at(L"NOVALUE"));
    EXPECT_EQ(1u, dialog.GetWriteProperties()->size());
    EXPECT_EQ(1u, dialog.GetValidatorDataList()->size());
    EXPECT_EQ(1u, dialog.GetLayoutData()->size());
    EXPECT_EQ(dialog.GetLayoutData(), dialog.GetLayoutData()) << "the declaration's own map, no further copy";
}

// The content copies the three lists but keeps the two root sequences as the same objects.
TEST(IAFDataLists, KeepsCopiesOfTheReadersVectorsAndSharesRootSequences)
{
    boost::shared_ptr<RevisionedID> du = MakeSourceDU();
    ElementListPtr<IPropertyDeclaration> properties = NoElements<IPropertyDeclaration>();
    properties->push_back(boost::shared_ptr<IPropertyDeclaration>(
        new PropertyDeclaration(Text(L"p"), Absent, Absent, Absent, Absent, Absent)));
    ElementListPtr<IPrerequisite> prerequisites = NoElements<IPrerequisite>();
    ElementListPtr<IActionDeclaration> actions = NoElements<IActionDeclaration>();
    boost::shared_ptr<IRootSequence> install(new RootSequence(RootSequenceType::Install, du));
    boost::shared_ptr<IRootSequence> uninstall(new RootSequence(RootSequenceType::Uninstall, du));

    IAFData content(prerequisites, properties, actions, install, uninstall);
    properties->clear();
    // A null entry is enough, since only the list's size matters: it would show up if the content
    // shared this list.
    actions->push_back(boost::shared_ptr<IActionDeclaration>());

    EXPECT_EQ(1u, content.propertyDeclarations->size());
    EXPECT_TRUE(content.prerequisites->empty());
    EXPECT_TRUE(content.GetActionDeclarations()->empty());
    // Same pointers as given. The sequences can therefore still be filled through their getters
    // after the content has been built.
    EXPECT_EQ(install, content.GetInstallRootSequence());
    EXPECT_EQ(uninstall, content.GetUninstallRootSequence());
}

TEST(RequiredDUDataCopies, RefIdIsAnIndependentCopy)
{
    RequiredDUData required(RefID(L"fonts-4.0-core"), false);
    RefID copy = required.getRefId();
    // Overwrites the local id only; the requirement must still answer the id it was built with.
    copy = RefID(L"setup.core-4.0-core");
    EXPECT_EQ(L"fonts-4.0-core", required.getRefId().w_str());
}
} // namespace
} // namespace velmora_test_seed_element_list
