// Null inputs to seed element constructors end in their assertion, never in a crash.
#include "InstallModelImpl/ActionDeclaration.h"
#include "InstallModelImpl/ActionRef.h"
#include "InstallModelImpl/ArgData.h"
#include "InstallModelImpl/Branch.h"
#include "InstallModelImpl/DialogDeclaration.h"
#include "InstallModelImpl/DialogDeclaration2.h"
#include "InstallModelImpl/DialogRef.h"
#include "InstallModelImpl/DialogRef2.h"
#include "InstallModelImpl/IAFData.h"
#include "InstallModelImpl/MutableResultSequence.h"
#include "InstallModelImpl/OutputData.h"
#include "InstallModelImpl/ParamData.h"
#include "InstallModelImpl/Prerequisite.h"
#include "InstallModelImpl/ProductSequence.h"
#include "InstallModelImpl/PropertyDeclaration.h"
#include "InstallModelImpl/PropertyDeclarationRef.h"
#include "InstallModelImpl/PropertyElement.h"
#include "InstallModelImpl/ResultAction.h"
#include "InstallModelImpl/RootSequence.h"
#include "InstallModelImpl/SequenceDeclaration.h"
#include "InstallModelImpl/SequenceRef.h"
#include "InstallModelImpl/ValidatorDeclaration.h"
#include "InstallModelImpl/ValidatorRef.h"
#include "SeedElementFixtures.h"
#include "setuplib/DUID.h"
#include "support/platform/AssertDeath.h"

#include <boost/shared_ptr.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace
{
using namespace InstallModel;
using seedfixtures::NoElements;
using seedfixtures::Text;

// Shared handle to the id of the DU an element came from. It can be null, which is the state the
// rows without a source DU rely on.
typedef boost::shared_ptr<RevisionedID> SourceDU;

// Default construction leaves the pointer null, so this stands for a text that was not given. An
// empty text is a different thing: it is a non-null pointer to a string of length zero.
const WStringPtr Absent;
// Fills text slots a row is not about. The checks compare pointers with NULL, so any non-null text
// will do. Text() is defined in another translation unit and runs here during static
// initialisation; it uses no statics of its own, so the order in which the units initialise does
// not matter.
const WStringPtr AnyText = Text(L"x");
// Null for the same reason as Absent, but typed as a DU handle, so it can stand in the source DU
// position of a constructor.
const SourceDU NoDU;

// One case of the table: a label, a construction that has to fail, and the condition text the
// failed assertion must print.
struct NullInputRow
{
    // Points at a string literal, so it stays valid after the table function has returned and its
    // locals are gone.
    const char* what;
    // The construction is stored, not run. If it ran while the table was being filled, the
    // assertion would fire outside EXPECT_VELMORA_ASSERT and end the test program instead of
    // passing the case.
    std::function<void()> build;
    // The plain condition text, character for character, including odd spacing such as "empty ()"
    // in the prerequisite row. Do not escape it here: AssertionOf does that, and a second escape
    // would make the pattern miss.
    const char* assertion;
};

// Builders that take the inputs under test and fill the rest with valid values.
void BuildActionDeclaration(const SourceDU& du, const WStringPtr& id, const WStringPtr& sourceName,
                            const WStringPtr& sourceType, const ElementListPtr<IParamData>& params)
{
    // The unnamed object is gone at the end of the statement; running the constructor is all that
    // counts. The null texts and the null output list are optional inputs, so they must not be
    // what trips an assertion.
    ActionDeclaration(du, id, Absent, sourceName, sourceType, Absent, Absent, Absent, Absent, Absent, Absent,
                      params, ElementListPtr<IOutputData>());
}

// Supplies a source DU and a false flag, and leaves the other inputs to the caller. The row that
// tests a missing source DU therefore has to call the constructor directly.
void BuildDialogDeclaration(const WStringPtr& identifier, const ReadPropertyMapPtr& read,
                            const WritePropertyMapPtr& write,
                            const ElementListPtr<IValidatorData>& validators, const LayoutDataMapPtr& layouts)
{
    DialogDeclaration(seedfixtures::MakeSourceDU(), identifier, false, read, write, validators, layouts);
}

// Hands on all six texts in constructor order. Position alone decides what is null: a row passing
// two texts and then two nulls expects the third input, checkingProperty, to be reported and not
// the fourth.
void BuildValidatorData(const WStringPtr& function, const WStringPtr& library,
                        const WStringPtr& checkingProperty, const WStringPtr& arguments,
                        const WStringPtr& severity, const WStringPtr& errormsg)
{
    ValidatorData(function, library, checkingProperty, arguments, severity, errormsg);
}

// Complete enough to be built without an assertion: the id and the argument list are present,
// while the null text and the null output list are allowed. The row without a declaration then
// fails for the missing declaration and not inside this helper.
boost::shared_ptr<IActionRef> ValidActionRef()
{
    return boost::shared_ptr<IActionRef>(new ActionRef(seedfixtures::MakeSourceDU(), AnyText, Absent,
                                                       NoElements<IArgData>(),
                                                       ElementListPtr<IOutputData>()));
}

// Counterpart of ValidActionRef for the row without a reference. Id, source name, source type and
// parameter list are the inputs the action declaration rows show to be required, so those four are
// filled and the rest stay null.
boost::shared_ptr<IActionDeclaration> ValidActionDeclaration()
{
    return boost::shared_ptr<IActionDeclaration>(new ActionDeclaration(
        seedfixtures::MakeSourceDU(), AnyText, Absent, AnyText, AnyText, Absent, Absent, Absent, Absent,
        Absent, Absent, NoElements<IParamData>(), ElementListPtr<IOutputData>()));
}

// Builds the shared valid inputs once and returns the cases. The lambdas capture by value, so they
// hold copies of the shared pointers and keep the inputs alive after this function has returned;
// capturing by reference would leave them dangling. Absent, AnyText and NoDU have static storage
// and need no capture.
std::vector<NullInputRow> NullInputRows()
{
    const SourceDU du = seedfixtures::MakeSourceDU();
    // A null list, not an empty one. NoElements gives an empty list that exists, and the
    // constructors treat the two differently, so do not swap them.
    const auto noDUElements = ElementListPtr<IDUSeedElement>();
    // Holds one element because a referring prerequisite accepts a null or an empty child list;
    // its assertion can fail only when there is at least one child.
    const auto someChildren = ElementListPtr<IDUSeedElement>(
        new ElementList<IDUSeedElement>(1, seedfixtures::MakePropertySetting(du, L"p")));
    const auto condition = seedfixtures::MakeIsSetCondition(L"p");
    // Typed null. Prerequisite rows need it both ways: a referring one must have no condition, a
    // declared one must have one.
    const auto noCondition = boost::shared_ptr<ICondition>();
    // The maps and lists from here on are empty but present, which is enough to get past a null
    // check. A row swaps one of them for null to reach the check it is about.
    const auto read = ReadPropertyMapPtr(new ReadPropertyMap());
    const auto write = WritePropertyMapPtr(new WritePropertyMap());
    const auto validators = NoElements<IValidatorData>();
    const auto layouts = LayoutDataMapPtr(new LayoutDataMap());
    const auto params = NoElements<IParamData>();
    const auto args = NoElements<IArgData>();
    // Null outputs are accepted by the constructors that take them here, so rows can pass this
    // without masking the assertion they expect.
    const auto noOutputs = ElementListPtr<IOutputData>();
    // Built right here and not inside a lambda, so it has to succeed: it uses the constructor
    // without a child list and a valid DU. The DU content rows pass it as both the install and the
    // uninstall sequence, since they expect a list check to fail first.
    const auto rootSequence =
        boost::shared_ptr<IRootSequence>(new RootSequence(RootSequenceType::Install, du));

    // Rows with several nulls also pin the order of the checks. For the sequence declaration, all
    // inputs null must report sourceDU; with a DU given, id is reported; with DU and id given,
    // childElems is. Reordering the assertions in a constructor therefore breaks rows here even
    // though each check still exists.
    return {
        // Sequences and actions.
        {"root sequence without source DU", [=] { RootSequence(RootSequenceType::Install, NoDU); },
         "sourceDU.get() != NULL"},
        {"root sequence without children", [=] { RootSequence(RootSequenceType::Install, du, noDUElements); },
         "childElems.get() != NULL"},
        {"sequence declaration without anything",
         [=] { SequenceDeclaration(NoDU, Absent, Absent, Absent, noDUElements); }, "sourceDU.get() != NULL"},
        {"sequence declaration without id",
         [=] { SequenceDeclaration(du, Absent, Absent, Absent, noDUElements); }, "id.get() != NULL"},
        {"sequence declaration without children",
         [=] { SequenceDeclaration(du, AnyText, Absent, Absent, noDUElements); }, "childElems.get() != NULL"},
        {"sequence reference without ref id", [=] { SequenceRef(du, Absent, noDUElements); },
         "refid.get() != NULL"},
        {"sequence reference without children", [=] { SequenceRef(du, AnyText, noDUElements); },
         "childElems.get() != NULL"},
        {"action declaration without id",
         [=] { BuildActionDeclaration(du, Absent, Absent, Absent, nullptr); }, "id.get() != NULL"},
        {"action declaration without source name",
         [=] { BuildActionDeclaration(du, AnyText, Absent, AnyText, params); }, "sourceName.get() != NULL"},
        {"action declaration without source type",
         [=] { BuildActionDeclaration(du, AnyText, AnyText, Absent, params); }, "sourceType.get() != NULL"},
        {"action declaration without parameters",
         [=] { BuildActionDeclaration(du, AnyText, AnyText, AnyText, nullptr); },
         "paramDataList.get() != NULL"},
        {"action reference without id", [=] { ActionRef(du, Absent, AnyText, args, noOutputs); },
         "id.get() != NULL"},
        {"action reference without arguments",
         [=] { ActionRef(du, AnyText, AnyText, ElementListPtr<IArgData>(), noOutputs); },
         "argDataList.get() != NULL"},
        {"result action without either",
         [=] { ResultAction(boost::shared_ptr<IActionDeclaration>(), boost::shared_ptr<IActionRef>()); },
         "actionDeclarationPtr.get() != NULL"},
        {"result action without declaration",
         [=] { ResultAction(boost::shared_ptr<IActionDeclaration>(), ValidActionRef()); },
         "actionDeclarationPtr.get() != NULL"},
        {"result action without reference",
         [=] { ResultAction(ValidActionDeclaration(), boost::shared_ptr<IActionRef>()); },
         "actionRefPtr.get() != NULL"},
        {"result sequence without id", [=] { MutableResultSequence(du, Absent); }, "id.get() != NULL"},
        {"parameter without name", [=] { ParamData(Absent, AnyText); }, "name.get() != NULL"},
        {"argument without name", [=] { ArgData(Absent, Absent); }, "name.get() != NULL"},
        {"argument without value", [=] { ArgData(AnyText, Absent); }, "value.get() != NULL"},
        {"output without id", [=] { OutputData(Absent, AnyText); }, "id"},
        {"DU content without prerequisites",
         [=] {
             // All three lists are null, yet the prerequisite list has to be the one reported, so
             // it must be checked before the other two.
             IAFData(ElementListPtr<IPrerequisite>(), ElementListPtr<IPropertyDeclaration>(),
                     ElementListPtr<IActionDeclaration>(), rootSequence, rootSequence);
         },
         "prerequisiteList.get() != NULL"},
        {"DU content without property declarations",
         [=] {
             // The property declaration list is the only null left, so a missing check for it
             // cannot hide behind another assertion.
             IAFData(NoElements<IPrerequisite>(), ElementListPtr<IPropertyDeclaration>(),
                     NoElements<IActionDeclaration>(), rootSequence, rootSequence);
         },
         "propertyDeclarationList.get() != NULL"},
        {"DU content without action declarations",
         [=] {
             // Completes the set: the first two lists are present and empty, which shows that an
             // empty list passes and that the third is checked on its own.
             IAFData(NoElements<IPrerequisite>(), NoElements<IPropertyDeclaration>(),
                     ElementListPtr<IActionDeclaration>(), rootSequence, rootSequence);
         },
         "actionDeclarationList.get() != NULL"},

        // Conditions, properties and prerequisites.
        {"property element without id", [=] { PropertyElement(du, Absent, Absent); }, "id.get() != NULL"},
        {"property element without value", [=] { PropertyElement(du, AnyText, Absent); },
         "value_.get() != NULL"},
        {"property declaration without id",
         [=] { PropertyDeclaration(Absent, AnyText, AnyText, AnyText, AnyText, AnyText); }, "id"},
        {"product property declaration without id",
         [=] { PropertyDeclarationRef(Absent, AnyText, AnyText, AnyText, AnyText); }, "id"},
        {"prerequisite with id and ref",
         [=] { Prerequisite(AnyText, AnyText, Absent, Absent, Absent, noDUElements, condition); },
         "(id && !ref) || (!id && ref)"},
        {"prerequisite with neither id nor ref",
         [=] { Prerequisite(Absent, Absent, Absent, Absent, Absent, noDUElements, condition); },
         "(id && !ref) || (!id && ref)"},
        {"referring prerequisite with children",
         [=] { Prerequisite(Absent, AnyText, Absent, Absent, Absent, someChildren, noCondition); },
         "!childElements || childElements->empty ()"},
        {"referring prerequisite with a condition",
         [=] { Prerequisite(Absent, AnyText, Absent, Absent, Absent, noDUElements, condition); },
         "!condition"},
        {"declared prerequisite without a condition",
         [=] { Prerequisite(AnyText, Absent, Absent, Absent, Absent, someChildren, noCondition); },
         "condition"},

        // Product sequences, dialogs and validators.
        {"product sequence without children",
         [=] { ProductSequence(ElementListPtr<ISeedElement>(), noCondition); }, "childElems.get() != NULL"},
        {"branch without sequences", [=] { Branch(ElementListPtr<IProductSequence>()); },
         "childElems.get() != NULL"},
        {"dialog reference without id", [=] { DialogRef(Absent, AnyText); }, "id.get() != NULL"},
        {"dialog reference 2 without id",
         [=] { DialogRef2(Absent, args, noOutputs, NoElements<IValidatorRef>(), Absent); },
         "id.get() != NULL"},
        {"validator reference without id", [=] { ValidatorRef(Absent, AnyText, AnyText, AnyText, args); },
         "id.get() != NULL"},
        {"validator declaration without source DU",
         [=] {
             // The source DU is the only null, and the seven texts are filled although other tests
             // leave most of them out, so nothing else can be blamed for the failure.
             ValidatorDeclaration(NoDU, AnyText, AnyText, AnyText, AnyText, AnyText, AnyText, AnyText,
                                  params);
         },
         "sourceDU.get() != NULL"},
        {"validator declaration without identifier",
         [=] {
             // The DU is valid here, so control gets past the source DU check and reaches the
             // identifier.
             ValidatorDeclaration(du, Absent, AnyText, AnyText, AnyText, AnyText, AnyText, AnyText, params);
         },
         "identifier.get() != NULL"},
        {"dialog declaration 2 without identifier",
         [=] {
             // The expected text is the bare word, unlike the row above. The pattern requires the
             // closing parenthesis right after it, so an assertion reading "identifier.get() !=
             // NULL" would not match.
             DialogDeclaration2(du, Absent, AnyText, AnyText, AnyText, params, NoElements<IValidatorRef>(),
                                noOutputs);
         },
         "identifier"},
        {"dialog declaration 2 without validator references",
         [=] {
             // A null reference list has to be reported although the null output list beside it is
             // accepted. To declare a dialog without validators, callers pass an empty list.
             DialogDeclaration2(du, AnyText, AnyText, AnyText, AnyText, params,
                                ElementListPtr<IValidatorRef>(), noOutputs);
         },
         "validatorRefs.get() != NULL"},
        {"dialog declaration without source DU",
         [=] { DialogDeclaration(NoDU, AnyText, false, read, write, validators, layouts); },
         "sourceDU.get() != NULL"},
        {"dialog declaration without identifier or layouts",
         [=] { BuildDialogDeclaration(Absent, read, write, validators, LayoutDataMapPtr()); },
         "identifier.get() != NULL"},
        {"dialog declaration without layouts",
         [=] { BuildDialogDeclaration(AnyText, nullptr, nullptr, nullptr, LayoutDataMapPtr()); },
         "layoutData.get() != NULL"},
        {"dialog declaration without read properties",
         [=] { BuildDialogDeclaration(AnyText, nullptr, write, validators, layouts); },
         "readProperties.get() != NULL"},
        {"dialog declaration without write properties",
         [=] { BuildDialogDeclaration(AnyText, read, nullptr, validators, layouts); },
         "writeProperties.get() != NULL"},
        {"dialog declaration without validators",
         [=] { BuildDialogDeclaration(AnyText, read, write, nullptr, layouts); }, "validators.get() != NULL"},
        {"layout without function", [=] { LayoutData(Absent, Absent, Absent); }, "function.get() != NULL"},
        {"layout without library", [=] { LayoutData(AnyText, Absent, Absent); }, "library.get() != NULL"},
        {"layout without type", [=] { LayoutData(AnyText, AnyText, Absent); }, "type.get() != NULL"},
        {"validator data without anything",
         [=] { BuildValidatorData(Absent, Absent, Absent, Absent, Absent, Absent); },
         "function.get() != NULL"},
        {"validator data without library",
         [=] { BuildValidatorData(AnyText, Absent, Absent, AnyText, AnyText, AnyText); },
         "library.get() != NULL"},
        {"validator data without checked property",
         [=] { BuildValidatorData(AnyText, AnyText, Absent, Absent, AnyText, AnyText); },
         "checkingProperty.get() != NULL"},
        {"validator data without arguments",
         [=] { BuildValidatorData(AnyText, AnyText, AnyText, Absent, AnyText, AnyText); },
         "arguments.get() != NULL"},
        {"validator data without severity",
         [=] { BuildValidatorData(AnyText, AnyText, AnyText, AnyText, Absent, Absent); },
         "severity.get() != NULL"},
        {"validator data without error message",
         [=] { BuildValidatorData(AnyText, AnyText, AnyText, AnyText, AnyText, Absent); },
         "errormsg.get() != NULL"},
        {"write property without value", [=] { WritePropertyData(Absent, true); }, "value.get() != NULL"},
    };
}

// The suite name ends in DeathTest because googletest runs suites named that way before the
// others, which matters when a death test forks and other tests may have started threads.
TEST(SeedElementDeathTest, NullRequiredInputEndsInItsAssertion)
{
    // The temporary vector lives until the loop ends, so the row reference stays valid in the
    // body.
    for (const NullInputRow& row : NullInputRows())
    {
        // The failing line is the same for every row, so the label is what tells which
        // construction went wrong.
        SCOPED_TRACE(row.what);
        // This is the point where the stored constructor call runs. The expected text is turned
        // into a pattern first: "id.get() != NULL" becomes "id\.get\(\) != NULL\) failed".
        EXPECT_VELMORA_ASSERT(row.build(), seedfixtures::AssertionOf(row.assertion));
    }
}

// The inputs the constructors must accept: absent optional members and empty lists.
TEST(SeedElementNullInput, OptionalInputsMayBeNullOrEmpty)
{
    const SourceDU du = seedfixtures::MakeSourceDU();
    // A parameter without a default answers null, not an empty text, so callers can tell "no
    // default" from "default is empty".
    EXPECT_FALSE(ParamData(AnyText, Absent).GetDefault());
    // An empty value passes the check that a null value fails, and it comes back as an empty text.
    EXPECT_EQ(L"", *PropertyElement(du, AnyText, Text(L"")).GetValue());
    // A referring prerequisite, so id and condition are both null. Its null child list comes back
    // as null; callers must test the getter's result before using it.
    EXPECT_FALSE(Prerequisite(Absent, AnyText, Absent, Absent, Absent, ElementListPtr<IDUSeedElement>(),
                              boost::shared_ptr<ICondition>())
                     .GetChildElements());
    // Same prerequisite with an empty list instead. The getter now has to return a list, because
    // the result is dereferenced at once.
    EXPECT_TRUE(Prerequisite(Absent, AnyText, Absent, Absent, Absent, NoElements<IDUSeedElement>(),
                             boost::shared_ptr<ICondition>())
                    .GetChildElements()
                    ->empty());
    // Only the id is given. The five nulls must neither trip an assertion nor be replaced by a
    // default text.
    PropertyDeclaration bare(AnyText, Absent, Absent, Absent, Absent, Absent);
    EXPECT_FALSE(bare.GetHidden());
    EXPECT_FALSE(bare.GetIsMutable());
    EXPECT_FALSE(bare.GetLocal());
}
} // namespace
