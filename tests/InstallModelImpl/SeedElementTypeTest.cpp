// Type codes, source DUs and the text getters of every seed element class.
#include "InstallModelImpl/ActionDeclaration.h"
#include "InstallModelImpl/ActionRef.h"
#include "InstallModelImpl/AndConditionOperator.h"
#include "InstallModelImpl/Branch.h"
#include "InstallModelImpl/Condition.h"
#include "InstallModelImpl/DialogDeclaration.h"
#include "InstallModelImpl/DialogDeclaration2.h"
#include "InstallModelImpl/DialogRef.h"
#include "InstallModelImpl/DialogRef2.h"
#include "InstallModelImpl/MutableResultSequence.h"
#include "InstallModelImpl/NotConditionOperator.h"
#include "InstallModelImpl/OrConditionOperator.h"
#include "InstallModelImpl/Prerequisite.h"
#include "InstallModelImpl/ProductSequence.h"
#include "InstallModelImpl/PropertyDeclaration.h"
#include "InstallModelImpl/PropertyDeclarationRef.h"
#include "InstallModelImpl/PropertyElement.h"
#include "InstallModelImpl/RequiredDUData.h"
#include "InstallModelImpl/ResultAction.h"
#include "InstallModelImpl/RootSequence.h"
#include "InstallModelImpl/SequenceDeclaration.h"
#include "InstallModelImpl/SequenceRef.h"
#include "InstallModelImpl/ValidatorDeclaration.h"
#include "InstallModelImpl/ValidatorRef.h"
#include "SeedElementFixtures.h"
#include "setuplib/DUID.h"

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora_test_seed_element_type
{
namespace
{
using namespace InstallModel;
using seedfixtures::MakeSourceDU;
using seedfixtures::NoElements;
using seedfixtures::Text;

// Common base pointer, so one table can hold elements of all classes and the type code is asked
// through the interface.
typedef boost::shared_ptr<ISeedElement> Element;
// The checks compare these handles by pointer, so a second DU with equal text would not count as
// the same.
typedef boost::shared_ptr<RevisionedID> SourceDU;

// Null text for the optional slots.
const WStringPtr Absent;

// Smallest reference the constructor accepts: an id and an empty argument list. It serves the type
// table and the ResultAction test, which needs to choose the DU.
boost::shared_ptr<IActionRef> MakeActionRef(const SourceDU& sourceDU)
{
    return boost::shared_ptr<IActionRef>(new ActionRef(
        sourceDU, Text(L"copyFiles"), Absent, NoElements<IArgData>(), ElementListPtr<IOutputData>()));
}

// Smallest declaration the constructor accepts. The DU is a parameter so that a declaration and a
// reference can be given different ones.
boost::shared_ptr<IActionDeclaration> MakeActionDeclaration(const SourceDU& sourceDU)
{
    return boost::shared_ptr<IActionDeclaration>(new ActionDeclaration(
        sourceDU, Text(L"copyFiles"), Absent, Text(L"Quorrin"), Text(L"sharedlib"), Absent, Absent, Absent,
        Absent, Absent, Absent, NoElements<IParamData>(), ElementListPtr<IOutputData>()));
}

// Expected answers for one element: its numeric type code and whether it can be asked for a source
// DU.
struct TypeRow
{
    // Label for the failure trace. It is not compared with anything.
    const char* kind;
    Element element;
    // A plain number, not an enumerator. Comparing with the enumerator would still pass after the
    // enum was renumbered, while this fails.
    int code;
    // False for elements that do not implement IDUSeedElement, such as branches, conditions and
    // the reference classes for dialogs and validators.
    bool hasSourceDU;
};

// Every element is built with as little as its constructor accepts: the code must not
// depend on what an element holds.
std::vector<TypeRow> EveryElementKind(const SourceDU& du)
{
    // A typed null, so the Condition row has a leaf condition without a nested operator.
    boost::shared_ptr<IConditionOperator> noOperator;
    // The codes run from 0 to 19 without 2. Code 3 appears twice because a root sequence can be
    // built with or without a list, and 15 three times because the and, or and not operators share
    // one element type. A new element kind needs its own row here.
    return {
        {"ActionRef", MakeActionRef(du), 0, true},
        {"PropertyElement", Element(new PropertyElement(du, Text(L"p"), Text(L""))), 1, true},
        {"RootSequence",
         Element(new RootSequence(RootSequenceType::Install, du, NoElements<IDUSeedElement>())), 3, true},
        {"RootSequence (empty)", Element(new RootSequence(RootSequenceType::Uninstall, du)), 3, true},
        {"SequenceDeclaration",
         Element(new SequenceDeclaration(du, Text(L"s"), Absent, Absent, NoElements<IDUSeedElement>())), 4,
         true},
        {"SequenceRef", Element(new SequenceRef(du, Text(L"s"), NoElements<IDUSeedElement>())), 5, true},
        {"ResultAction", Element(new ResultAction(MakeActionDeclaration(du), MakeActionRef(du))), 6, true},
        {"MutableResultSequence", Element(new MutableResultSequence(du, Text(L"s"))), 7, true},
        {"ActionDeclaration", MakeActionDeclaration(du), 8, true},
        {"Branch", Element(new Branch(NoElements<IProductSequence>())), 9, false},
        {"DialogDeclaration",
         Element(new DialogDeclaration(du, Text(L"d"), false, ReadPropertyMapPtr(new ReadPropertyMap()),
                                       WritePropertyMapPtr(new WritePropertyMap()),
                                       NoElements<IValidatorData>(), LayoutDataMapPtr(new LayoutDataMap()))),
         10, true},
        {"DialogRef", Element(new DialogRef(Text(L"d"), Absent)), 11, false},
        {"Prerequisite",
         Element(new Prerequisite(Absent, Text(L"p"), Absent, Absent, Absent,
                                  ElementListPtr<IDUSeedElement>(), boost::shared_ptr<ICondition>())),
         12, false},
        {"ProductSequence",
         Element(new ProductSequence(NoElements<ISeedElement>(), boost::shared_ptr<ICondition>())), 13,
         false},
        {"Condition",
         Element(new Condition(Absent, Absent, Absent, Absent, Absent, Absent, Absent, noOperator)), 14,
         false},
        {"AndConditionOperator", Element(new AndConditionOperator(NoElements<IConditionOperatable>())), 15,
         false},
        {"OrConditionOperator", Element(new OrConditionOperator(ElementListPtr<IConditionOperatable>())), 15,
         false},
        {"NotConditionOperator", Element(new NotConditionOperator(boost::shared_ptr<IConditionOperatable>())),
         15, false},
        {"DialogDeclaration2",
         Element(new DialogDeclaration2(du, Text(L"d"), Absent, Absent, Absent, NoElements<IParamData>(),
                                        NoElements<IValidatorRef>(), ElementListPtr<IOutputData>())),
         16, true},
        {"ValidatorDeclaration",
         Element(new ValidatorDeclaration(du, Text(L"v"), Absent, Absent, Absent, Absent, Absent, Absent,
                                          NoElements<IParamData>())),
         17, true},
        {"ValidatorRef",
         Element(new ValidatorRef(Text(L"v"), Absent, Absent, Absent, NoElements<IArgData>())), 18, false},
        {"DialogRef2",
         Element(new DialogRef2(Text(L"d"), NoElements<IArgData>(), ElementListPtr<IOutputData>(),
                                NoElements<IValidatorRef>(), Absent)),
         19, false},
    };
}

TEST(SeedElementType, EveryElementKindAnswersItsCode)
{
    SourceDU du = MakeSourceDU();
    // Walks a temporary vector that lives for the whole loop; the local du keeps the handle the
    // rows are compared with.
    for (const TypeRow& row : EveryElementKind(du))
    {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(row.code, static_cast<int>(row.element->GetType()));
        // No element may answer 2. The check is separate from the table, so it also fails if
        // someone enters 2 as an expected code.
        EXPECT_NE(2, static_cast<int>(row.element->GetType()));
        // Walkers reach the source DU through a cast to IDUSeedElement.
        boost::shared_ptr<IDUSeedElement> withSource =
            boost::dynamic_pointer_cast<IDUSeedElement>(row.element);
        // The cast yields null for classes without the interface, so one comparison covers both
        // cases: those that must have a source DU and those that must not.
        EXPECT_EQ(row.hasSourceDU, withSource.get() != NULL);
        // Elements without a source DU end here; calling through the null pointer would crash the
        // test.
        if (withSource)
        {
            // Compares pointers, so the element has to keep the handle it was given. ResultAction
            // passes because both of its parts were built with this DU.
            EXPECT_EQ(du, withSource->GetSourceDU());
        }
    }
}

// Follows the route of code that reads a type code and then casts to the matching interface, from
// operand to operator to the not operator.
TEST(SeedElementType, WalkersCastFromTheCodeToTheNamedInterface)
{
    SourceDU du = MakeSourceDU();
    // A not operator held as an operand: operators can themselves stand where an operand is
    // expected, which allows nesting.
    boost::shared_ptr<IConditionOperatable> operand(
        new NotConditionOperator(seedfixtures::MakeIsSetCondition(L"a")));
    boost::shared_ptr<IConditionOperator> asOperator =
        boost::dynamic_pointer_cast<IConditionOperator>(operand);
    // Stops the test on a failed cast, since the next line calls through the pointer.
    ASSERT_TRUE(asOperator);
    EXPECT_EQ(ConditionOperatorType::Not, asOperator->GetConditionOperatorType());
    boost::shared_ptr<INotConditionOperator> asNot =
        boost::dynamic_pointer_cast<INotConditionOperator>(operand);
    ASSERT_TRUE(asNot);
    // The wrapped operand is the condition built above, so it answers Condition and not
    // ConditionOperator.
    EXPECT_EQ(SeedElementType::Condition, asNot->GetOperand()->GetType());
    // A condition is both a seed element and something that stands where a condition
    // is expected: one object, one ISeedElement part.
    boost::shared_ptr<ICondition> condition = seedfixtures::MakeIsSetCondition(L"a");
    boost::shared_ptr<IConditionOperatable> asOperatable = condition;
    // Both pointers are converted up to ISeedElement and must reach the same address. A second
    // ISeedElement base would make a conversion ambiguous or let the addresses differ.
    EXPECT_EQ(static_cast<ISeedElement*>(condition.get()), static_cast<ISeedElement*>(asOperatable.get()));

    Element reference = MakeActionRef(du);
    EXPECT_TRUE(boost::dynamic_pointer_cast<IActionRef>(reference));
    // A cast to an interface the object lacks gives a null pointer and does not throw, so callers
    // can probe for a type this way.
    EXPECT_FALSE(boost::dynamic_pointer_cast<IPropertyElement>(reference));
}

// The three operators share an element type, so the operator kind is what tells them apart.
TEST(SeedElementType, OperatorsAnswerTheirKinds)
{
    const struct
    {
        const char* kind;
        boost::shared_ptr<IConditionOperator> op;
        // Written as a number for the same reason as the codes in TypeRow: renumbering the enum
        // has to fail here.
        int kindCode;
    } rows[] = {
        {"and",
         boost::shared_ptr<IConditionOperator>(new AndConditionOperator(NoElements<IConditionOperatable>())),
         0},
        {"or",
         boost::shared_ptr<IConditionOperator>(new OrConditionOperator(NoElements<IConditionOperatable>())),
         1},
        {"not",
         boost::shared_ptr<IConditionOperator>(
             new NotConditionOperator(seedfixtures::MakeIsSetCondition(L"a"))),
         2},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(row.kindCode, static_cast<int>(row.op->GetConditionOperatorType()));
        // Same answer expected for all three rows, matching the shared code 15 in the type table.
        EXPECT_EQ(SeedElementType::ConditionOperator, row.op->GetType());
    }
}

// A result action joins two parts that may come from different DUs, and it must report the DU of
// the part that refers, not of the one that declares.
TEST(SeedElementType, ResultActionAnswersTheSourceDUOfItsReference)
{
    // The two DUs have to differ. With one DU for both, an action answering the wrong one would
    // still pass.
    SourceDU declaring = MakeSourceDU(L"setup.core-4.0-core-nu,1.0");
    SourceDU referring = MakeSourceDU(L"fonts-4.0-core-nu,1.2.0.15");
    boost::shared_ptr<IActionDeclaration> declaration = MakeActionDeclaration(declaring);
    boost::shared_ptr<IActionRef> reference = MakeActionRef(referring);
    ResultAction action(declaration, reference);
    // The declaring DU stays reachable through the declaration, which is handed back as the same
    // object.
    EXPECT_EQ(referring, action.GetSourceDU());
    EXPECT_EQ(declaration, action.GetDeclaration());
    EXPECT_EQ(reference, action.GetReference());
}

// Each class hands back the very text pointers it was given, each from its own getter:
// a swapped member would show here. Absent texts stay null, empty ones stay empty.
TEST(SeedElementText, GettersAnswerTheGivenTextsInTheirOwnSlots)
{
    SourceDU du = MakeSourceDU();
    std::vector<WStringPtr> t;
    // Ten separate texts, enough for ActionDeclaration, which takes the most. A class with more
    // text slots would need a higher bound, because the vector is indexed without a check.
    for (int i = 0; i < 10; ++i)
    {
        t.push_back(Text(L"text" + std::to_wstring(i)));
    }
    // Present but without characters, to show that a getter does not turn an empty text into null.
    const WStringPtr empty = Text(L"");

    // Every text slot gets its own pointer in constructor order, so a value stored in the wrong
    // member comes back as a different pointer.
    ActionDeclaration action(du, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9],
                             NoElements<IParamData>(), ElementListPtr<IOutputData>());
    // Gives id, source name and source type, an empty source folder, and null for the other texts.
    ActionDeclaration sparse(du, t[0], Absent, t[2], t[3], empty, Absent, Absent, Absent, Absent, Absent,
                             NoElements<IParamData>(), ElementListPtr<IOutputData>());
    // Seven texts and no nested operator. The fifth slot is the one MakeIsSetCondition fills.
    Condition condition(t[0], t[1], t[2], t[3], t[4], t[5], t[6], boost::shared_ptr<IConditionOperator>());
    PropertyDeclaration declaration(t[0], t[1], t[2], t[3], t[4], t[5]);
    PropertyDeclarationRef declarationRef(t[0], t[1], t[2], t[3], t[4]);
    ValidatorRef validatorRef(t[0], t[1], t[2], t[3], NoElements<IArgData>());
    ValidatorDeclaration validator(du, t[0], t[1], t[2], t[3], t[4], t[5], t[6], NoElements<IParamData>());
    DialogDeclaration2 dialog2(du, t[0], t[1], t[2], t[3], NoElements<IParamData>(),
                               NoElements<IValidatorRef>(), ElementListPtr<IOutputData>());
    // The validate text comes last, after the three lists, so t[1] stands at the end here.
    DialogRef2 dialogRef2(t[0], NoElements<IArgData>(), ElementListPtr<IOutputData>(),
                          NoElements<IValidatorRef>(), t[1]);
    // Id and ref exclude each other, so the ref slot is null and t[1] is left out; its row expects
    // null in second place. With an id given, a condition is required as well.
    Prerequisite prerequisite(t[0], Absent, t[2], t[3], t[4], ElementListPtr<IDUSeedElement>(),
                              seedfixtures::MakeIsSetCondition(L"a"));
    LayoutData layout(t[0], t[1], t[2]);
    ValidatorData validatorData(t[0], t[1], t[2], t[3], t[4], t[5]);

    // Pairs what the getters answered with what was passed in. Both lists of a row must name the
    // slots in the same order, or the row compares the wrong pairs.
    const struct
    {
        const char* kind;
        std::vector<WStringPtr> answered;
        std::vector<WStringPtr> expected;
    } rows[] = {
        {"ActionDeclaration",
         {action.GetId(), action.GetActionText(), action.GetSourceName(), action.GetSourceType(),
          action.GetSourceFolder(), action.GetExecuteEntryPoint(), action.GetRollbackEntryPoint(),
          action.GetCleanupEntryPoint(), action.GetDefaultInstallSequence(),
          action.GetDefaultUninstallSequence()},
         {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9]}},
        {"ActionDeclaration without optional texts",
         {sparse.GetActionText(), sparse.GetSourceFolder(), sparse.GetRollbackEntryPoint(),
          sparse.GetDefaultInstallSequence(), sparse.GetDefaultUninstallSequence()},
         {Absent, empty, Absent, Absent, Absent}},
        {"Condition",
         {condition.GetProperty(), condition.GetValue(), condition.GetCaseSensitive(), condition.GetTrim(),
          condition.GetIsSet(), condition.GetIsTrue(), condition.GetIsFalse()},
         {t[0], t[1], t[2], t[3], t[4], t[5], t[6]}},
        {"PropertyDeclaration",
         {declaration.GetId(), declaration.GetHidden(), declaration.GetIsMutable(), declaration.GetLocal(),
          declaration.GetDescription(), declaration.GetDefaultValue()},
         {t[0], t[1], t[2], t[3], t[4], t[5]}},
        {"PropertyDeclarationRef",
         {declarationRef.GetId(), declarationRef.GetHidden(), declarationRef.GetIsMutable(),
          declarationRef.GetDescription(), declarationRef.GetDefaultValue()},
         {t[0], t[1], t[2], t[3], t[4]}},
        {"ValidatorRef",
         {validatorRef.GetId(), validatorRef.GetSeverity(), validatorRef.GetErrorMsg(),
          validatorRef.GetWaitMsg()},
         {t[0], t[1], t[2], t[3]}},
        {"ValidatorDeclaration",
         {validator.GetIdentifier(), validator.GetSeverity(), validator.GetErrorMsg(), validator.GetWaitMsg(),
          validator.GetSourceName(), validator.GetSourceType(), validator.GetEntryPoint()},
         {t[0], t[1], t[2], t[3], t[4], t[5], t[6]}},
        {"DialogDeclaration2",
         {dialog2.GetIdentifier(), dialog2.GetSourceName(), dialog2.GetSourceType(), dialog2.GetEntryPoint()},
         {t[0], t[1], t[2], t[3]}},
        {"DialogRef2", {dialogRef2.GetId(), dialogRef2.GetValidate()}, {t[0], t[1]}},
        {"Prerequisite",
         {prerequisite.GetId(), prerequisite.GetRef(), prerequisite.GetPrerequisiteType(),
          prerequisite.GetReason(), prerequisite.GetDescription()},
         {t[0], Absent, t[2], t[3], t[4]}},
        {"LayoutData",
         {layout.GetFunction(), layout.GetLibrary(), layout.GetLayoutType()},
         {t[0], t[1], t[2]}},
        {"ValidatorData",
         {validatorData.GetFunction(), validatorData.GetLibrary(), validatorData.GetCheckingProperty(),
          validatorData.GetArguments(), validatorData.GetSeverity(), validatorData.GetErrorMsg()},
         {t[0], t[1], t[2], t[3], t[4], t[5]}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.kind);
        // Vector comparison goes element by element, and shared pointers are equal only when they
        // point to the same object. A getter answering a copy with the same characters would fail.
        // If GetTrim and GetCaseSensitive were swapped, the Condition row would show t[3] and t[2]
        // in the wrong places.
        EXPECT_EQ(row.expected, row.answered);
    }
}

TEST(SeedElementText, FlagsAnswerWhatTheyWereGiven)
{
    SourceDU du = MakeSourceDU();
    // Both values are needed: a getter that ignored its input and returned a constant would pass
    // for one of them.
    for (bool flag : {false, true})
    {
        SCOPED_TRACE(flag);
        DialogDeclaration dialog(du, Text(L"d"), flag, ReadPropertyMapPtr(new ReadPropertyMap()),
                                 WritePropertyMapPtr(new WritePropertyMap()), NoElements<IValidatorData>(),
                                 LayoutDataMapPtr(new LayoutDataMap()));
        EXPECT_EQ(flag, dialog.GetAllProperties());
        // The value may be empty but not null, so an empty text is the least this constructor
        // accepts.
        WritePropertyData write(Text(L""), flag);
        EXPECT_EQ(flag, write.IsOptional());
        // The id plays no part here; the flag is what must come back.
        RequiredDUData required(RefID(L"fonts-4.0-core"), flag);
        EXPECT_EQ(flag, required.getTrigger());
    }
}
} // namespace
} // namespace velmora_test_seed_element_type
