/*
 * Builds product sequences, by helper functions or from XML on disk, passes them to the dump and
 * the check, and compares the log lines they leave. Checker holds what the check needs besides the
 * sequence: a resolver that knows a chosen set of names, the special property naming the dialog
 * folder, and the dialog declarations. Declarations and dialog files have to be in place before
 * the check is called, since their absence changes its lines. The stub operators and operands give
 * the walk nodes it cannot handle.
 */
#include "velmora/sequencing/ProductSequenceCheck.h"

#include "ProductSequenceFixtures.h"
#include "model/IProduct.h"
#include "model/InstallModelManager.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IPropertyResolver.h"
#include "properties/InstallData.h"
#include "properties/PropertyUtil.h"
#include "properties/SpecialPropertyBank.h"
#include "setuplib/StringConversion.h"
#include "setuplib/StringUtils.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/SeedFiles.h"
#include "support/platform/TempFolder.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace productsequencefixtures;
using testsupport::LogCapture;

typedef std::vector<std::wstring> Texts;

/// Declares names at product scope only, ASCII case folded as the engine's resolver
/// folds them; scoped and special ids come back unchanged.
class ProductScopeResolver final : public IPropertyResolver
{
  public:
    // Folds each name as it goes in, since the lookup folds the id it is asked for: "InstallDir"
    // is held as "installdir" and answers to "INSTALLDIR" as well.
    explicit ProductScopeResolver(const std::vector<std::wstring>& names)
    {
        for (const std::wstring& name : names)
            m_names.insert(ToLowerAscii(name));
    }

    // Gives one of three answers: a scoped id as it came, an empty string for a name not declared
    // at product scope, or the name with "_$" before it. The caller's spelling survives: with
    // "Mode" declared, "MODE" comes back as "_$MODE".
    std::wstring GetDeclaredId(const std::wstring& id, const std::wstring& scope) override
    {
        // An EXPECT because the fatal ASSERT macros return without a value and would not compile
        // in a function that returns a string. The test is marked as failed and the call still
        // goes on to an answer.
        EXPECT_FALSE(id.empty()) << "the engine's resolver fails its assertion on an empty id";
        if (PropertyUtil::IsScopedId(id))
            return id;
        if (scope != PropertyUtil::ProductScope || !m_names.count(ToLowerAscii(id)))
            return std::wstring();
        return L"_$" + id;
    }
    // Falls back to the id itself, so the result alone does not tell whether a name is declared:
    // undeclared "Dest" gives "Dest", declared "Mode" gives "_$Mode".
    std::wstring ResolveId(const std::wstring& id, const std::wstring& scope) override
    {
        const std::wstring declared = GetDeclaredId(id, scope);
        return declared.empty() ? id : declared;
    }
    // Counts a scoped id as declared whatever names were passed in, because GetDeclaredId hands it
    // back non-empty.
    bool IsDeclared(const std::wstring& id, const std::wstring& scope) override
    {
        return !GetDeclaredId(id, scope).empty();
    }

  private:
    std::set<std::wstring> m_names;
};

/// An operator of a kind the reader never makes.
class StrayOperator final : public InstallModel::IConditionOperator
{
  public:
    InstallModel::ConditionOperatorType GetConditionOperatorType() const override
    {
        return static_cast<InstallModel::ConditionOperatorType>(7);
    }
};

/// An operator whose kind names an interface it does not implement.
class MislabelledOperator final : public InstallModel::IConditionOperator
{
  public:
    explicit MislabelledOperator(InstallModel::ConditionOperatorType kind) : m_kind(kind)
    {
    }
    InstallModel::ConditionOperatorType GetConditionOperatorType() const override
    {
        // The answer promises an interface that a dynamic cast on this object would not find, so a
        // walk cannot rely on the kind alone.
        return m_kind;
    }

  private:
    InstallModel::ConditionOperatorType m_kind;
};

/// An operand whose type names a condition it is not.
class MislabelledOperand final : public InstallModel::IConditionOperatable
{
  public:
    InstallModel::SeedElementType GetType() const override
    {
        return InstallModel::SeedElementType::Condition;
    }
};

/// An operand that is neither a condition nor an operator.
class StrayOperand final : public InstallModel::IConditionOperatable
{
  public:
    InstallModel::SeedElementType GetType() const override
    {
        return InstallModel::SeedElementType::ActionRef;
    }
};

/// Every element kind, as the reader leaves a product sequence: an action with
/// arguments, a property element, a branch of two guarded sequences holding the two
/// dialog styles, a nested sequence in its own branch, and an AND/OR/NOT condition tree.
boost::shared_ptr<InstallModel::IProductSequence> SampleSequence()
{
    // Each guard has an outer condition without attributes that carries the operator, which is why
    // the dump shows a bare "Condition." line above AND, NOT and OR.
    const auto welcomeGuard = Cond()
                                  .Nested(And({Cond().IsSet(L"FirstRun").Build(),
                                               Cond().Property(L"Mode").Value(L"install").Build(),
                                               Cond().IsTrue(L"ShowWelcome").Build()}))
                                  .Build();
    const auto licenseGuard = Cond().Nested(Not(Cond().IsFalse(L"Accepted").Build())).Build();
    const auto rootGuard = Cond()
                               .Nested(Or({Cond()
                                               .Property(L"Mode")
                                               .Value(L"[DefaultMode]")
                                               .CaseSensitive(L"false")
                                               .Trim(L"true")
                                               .IsSet(L"Ready")
                                               .IsTrue(L"Online")
                                               .IsFalse(L"Offline")
                                               .Build(),
                                           Cond().IsSet(L"Forced").Build()}))
                               .Build();
    // Positions here fix the coordinates the tests expect: the action is <0, 0>, the property
    // element <0, 1>, the branch <0, 2>. Nested puts a branch and a sequence around its content,
    // so the last dialog is at <0, 3, 0, 0>. Inserting an element shifts the numbers of those
    // behind it.
    return Sequence({Action(L"PrepareFolders").Arg(L"target", L"[InstallDir]/data").Arg(L"mode", L"fast"),
                     SetProperty(L"Greeting", L"Hello [UserName]"),
                     Branch({Sequence({Dialog(L"Welcome")}, welcomeGuard),
                             Sequence({Dialog2(L"License", {{L"text", L"[LicenseFile]"}})}, licenseGuard)}),
                     Nested({Dialog(L"Finish")})},
                    rootGuard);
}

/// The check's collaborators: the resolver, the run's special properties with the
/// dialog folder, and the product's dialog declarations.
struct Checker
{
    explicit Checker(const std::vector<std::wstring>& declared)
        : installData(boost::make_shared<InstallData>(L"/opt/velmora/engine", L"/media",
                                                      boost::shared_ptr<IMessageDialogProvider>())),
          special(boost::make_shared<SpecialPropertyBank>()),
          dialogs(boost::make_shared<DialogDeclarationMap>())
    {
        installData->SetPropertyResolver(boost::make_shared<ProductScopeResolver>(declared));
        installData->SetSpecialPropBank(special);
        // The fallback for undeclared old-style dialogs looks here, so a test that needs one
        // writes it to this temporary folder: "Setup" is read from dialogs/Setup.xml.
        special->setValue(L"$dialog.file.dir", temp.WSub("dialogs/"));
        // Values the lines must never show: they print the seed's raw texts.
        const boost::shared_ptr<IPropertyBank> values = boost::make_shared<BasicPropertyBank>();
        // The same value sits under the scoped and the bare id, so a line that expanded [UserName]
        // by either name would no longer match the expected raw text.
        values->setValue(L"_$UserName", L"s3cret");
        values->setValue(L"UserName", L"s3cret");
        installData->SetPropBank(values);
    }

    void Declare(const std::wstring& dialog, const std::vector<std::wstring>& reads,
                 const std::vector<std::wstring>& writes)
    {
        (*dialogs)[dialog] = DialogDeclaration(dialog, reads, writes);
    }

    /// The lines of one check from Info level up, without the resolver's own reports of
    /// references it cannot decide (they belong to the reference resolution, not to
    /// this check).
    Texts Check(const boost::shared_ptr<InstallModel::IProductSequence>& root) const
    {
        LogCapture log;
        ProductSequenceCheck::CheckProductSequence(root, installData, dialogs);
        Texts lines;
        for (const LogRecord& record : log.Records())
            if (record.level >= InstallLog::InfoLevel && record.text.compare(0, 9, L"*** FIXME") != 0)
                lines.push_back(record.text);
        return lines;
    }

    testsupport::TempFolder temp;
    boost::shared_ptr<InstallData> installData;
    boost::shared_ptr<SpecialPropertyBank> special;
    boost::shared_ptr<DialogDeclarationMap> dialogs;
};

const wchar_t* const CheckStart = L"*** CHECKING PRODUCT SEQUENCE ***";
const wchar_t* const CheckEnd = L"*** END CHECKING PRODUCT SEQUENCE ***";
const std::wstring Unresolved = L"  Could not resolve property at product scope: ";

TEST(ProductSequenceDump, WritesEveryElementWithItsCoordinatesAndRawTexts)
{
    LogCapture log;
    ProductSequenceCheck::DumpProductSequence(SampleSequence());

    // Indentation grows by two spaces a level, and a sequence's condition comes before its
    // elements. An action's arguments have a line each, while a new-style dialog shows just its
    // id. Each number in a coordinate is a position in the parent: License is element 0 of
    // sequence 1 of branch 2 under root 0, hence <0, 2, 1, 0>.
    const Texts expected = {
        L"*** PRODUCT SEQUENCE DUMP ***",
        L"ProductSequence <0>",
        L"  Condition.",
        L"    OR Condition",
        L"      Condition.  property=Mode  value=[DefaultMode]  casesensitive=false  trim=true  isset=Ready"
        L"  istrue=Online  isfalse=Offline",
        L"      Condition.  isset=Forced",
        L"  ActionRef.  Id: PrepareFolders <0, 0>",
        L"    Name: target  Value: [InstallDir]/data",
        L"    Name: mode  Value: fast",
        L"  SetProperty.  Id: Greeting   Value: Hello [UserName] <0, 1>",
        L"  Branch <0, 2>",
        L"    ProductSequence <0, 2, 0>",
        L"      Condition.",
        L"        AND Condition",
        L"          Condition.  isset=FirstRun",
        L"          Condition.  property=Mode  value=install",
        L"          Condition.  istrue=ShowWelcome",
        L"      Dialog.  Id: Welcome <0, 2, 0, 0>",
        L"    ProductSequence <0, 2, 1>",
        L"      Condition.",
        L"        NOT Condition",
        L"          Condition.  isfalse=Accepted",
        L"      Dialog2.  Id: License <0, 2, 1, 0>",
        L"  Branch <0, 3>",
        L"    ProductSequence <0, 3, 0>",
        L"      Dialog.  Id: Finish <0, 3, 0, 0>",
        L"*** END PRODUCT SEQUENCE DUMP ***",
    };
    // Lines gives one level exactly, so the levels above Info need the separate look below.
    EXPECT_EQ(expected, log.Lines(InstallLog::InfoLevel));
    EXPECT_TRUE(log.Lines(InstallLog::WarnLevel).empty() && log.Lines(InstallLog::ErrorLevel).empty())
        << log.Dump();
}

TEST(ProductSequenceCheck, ADeclaredSequenceGivesTheFrameLinesOnly)
{
    // Takes in every id the sample uses, in conditions, texts, arguments and the declarations
    // below. Leaving one out would bring an element line and an unresolved line, since an element
    // is named only when it has an undeclared id.
    Checker checker({L"InstallDir", L"UserName", L"Greeting", L"Mode", L"DefaultMode", L"Ready", L"Online",
                     L"Offline", L"Forced", L"FirstRun", L"ShowWelcome", L"Accepted", L"LicenseFile"});
    // Welcome and Finish are old-style dialogs; without a declaration the check would fall back to
    // a file and log that. License is new-style and gets by without one.
    checker.Declare(L"Welcome", {L"Mode"}, {L"UserName"});
    checker.Declare(L"Finish", {}, {L"Greeting"});

    EXPECT_EQ((Texts{CheckStart, CheckEnd}), checker.Check(SampleSequence()));
}

TEST(ProductSequenceCheck, NamesEachElementWithItsUndeclaredIds)
{
    struct Case
    {
        const char* name;
        boost::shared_ptr<InstallModel::IProductSequence> root;
        Texts expected;
    };
    // Only InstallDir is declared for these cases. The ids under an element come in ascending
    // character order, so a capital goes before small letters ("Greeting" before "company") and
    // "[" before "licensefile". [Root] and [ROOT] fold to one "root", but the next element lists
    // it again. In "[[]x" the reference is the bracket itself. The empty Property in the condition
    // case has to be skipped, as the resolver above fails the test on an empty id.
    const Case cases[] = {
        {"a property element keeps its own id's case and lower-cases its references",
         Sequence({SetProperty(L"Greeting", L"Hello [UserName] of [Company]")}),
         {L"SetProperty.  Id: Greeting   Value: Hello [UserName] of [Company] <0, 0>",
          Unresolved + L"Greeting", Unresolved + L"company", Unresolved + L"username"}},
        {"an id twice in one element is listed once, and again for the next element",
         Sequence({SetProperty(L"Target", L"[Root]/[ROOT]/bin"), Action(L"Copy").Arg(L"to", L"[root]")}),
         {L"SetProperty.  Id: Target   Value: [Root]/[ROOT]/bin <0, 0>", Unresolved + L"Target",
          Unresolved + L"root", L"ActionRef.  Id: Copy <0, 1>", Unresolved + L"root"}},
        {"an action gives its element line and ids, never its arguments",
         Sequence({Action(L"Copy")
                       .Arg(L"from", L"[Source]")
                       .Arg(L"mode", L"fast")
                       .Arg(L"to", L"[Dest] [Source]")}),
         {L"ActionRef.  Id: Copy <0, 0>", Unresolved + L"dest", Unresolved + L"source"}},
        {"a new-style dialog is named dialogRef2 and keeps the literal bracket",
         Sequence({Dialog2(L"License", {{L"file", L"[LicenseFile]"}, {L"mark", L"[[]x"}})}),
         {L"dialogRef2.  Id: License <0, 0>", Unresolved + L"[", Unresolved + L"licensefile"}},
        {"condition ids are lower-cased, whatever their form, nested operators included",
         Sequence({Nested({SetProperty(L"InstallDir", L"x")},
                          Cond()
                              .Property(L"Mode")
                              .Value(L"[Expected]")
                              .IsSet(L"Forced")
                              .Nested(Or({Not(Cond().IsFalse(L"Quiet").Build()),
                                          Cond().IsTrue(L"InstallDir").Property(L"").Build()}))
                              .Build())}),
         {L"ProductSequence <0, 0, 0>", Unresolved + L"expected", Unresolved + L"forced",
          Unresolved + L"mode", Unresolved + L"quiet"}},
        {"a qualified reference is never reported",
         Sequence({SetProperty(L"InstallDir", L"[_$Other][$debug]")}),
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Checker checker({L"InstallDir"});
        // The frame is added here, so the case without lines of its own still demands both frame
        // lines.
        Texts expected = {CheckStart};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back(CheckEnd);
        EXPECT_EQ(expected, checker.Check(c.root));
    }
}

TEST(ProductSequenceCheck, ReportsAtErrorLevelBetweenInfoFrameLines)
{
    // With nothing declared, [Dest] is certain to be reported. The check is called directly
    // because Checker::Check merges the levels this test tells apart.
    Checker checker({});
    LogCapture log;
    ProductSequenceCheck::CheckProductSequence(Sequence({Action(L"Copy").Arg(L"to", L"[Dest]")}),
                                               checker.installData, checker.dialogs);
    EXPECT_EQ((Texts{L"ActionRef.  Id: Copy <0, 0>", Unresolved + L"dest"}),
              log.Lines(InstallLog::ErrorLevel));
    EXPECT_EQ((Texts{CheckStart, CheckEnd}), log.Lines(InstallLog::InfoLevel));
}

TEST(ProductSequenceCheck, FindsAnOldStyleDialogInTheDialogFileFolder)
{
    Checker checker({L"InstallDir", L"Mode"});
    checker.temp.WriteFile("dialogs/Setup.xml",
                           DialogFileXml("Setup", {"InstallDir"}, {"SerialNumber", "Mode"}));
    checker.Declare(L"Welcome", {L"Mode", L"Company"}, {});

    const Texts lines = checker.Check(Sequence({Dialog(L"Welcome"), Dialog(L"Setup")}));

    // The fallback is logged before the element line of Setup. Of the ids in its file, InstallDir
    // and Mode are declared, which leaves SerialNumber, listed in lower case like the ids from the
    // map's declarations.
    EXPECT_EQ((Texts{CheckStart, L"Dialog.  Id: Welcome <0, 0>", Unresolved + L"company",
                     L"Dialog \"Setup\" declaration is not found in Install Model. Falling back to reading " +
                         checker.temp.WSub("dialogs/Setup.xml"),
                     L"Dialog.  Id: Setup <0, 1>", Unresolved + L"serialnumber", CheckEnd}),
              lines);
}

TEST(ProductSequenceCheck, UnknownElementsAndOperatorsAreReportedAndPassedOver)
{
    // A condition put where an element belongs is the stray element, and it keeps its place in the
    // count: the dialog after it is <0, 1>, not <0, 0>. In the guard, the operand that can be
    // handled comes last and shows that the walk goes on.
    const auto root =
        Sequence({Cond().Property(L"Stray").Build(), Dialog(L"After")},
                 Cond()
                     .Nested(And({boost::make_shared<StrayOperator>(), boost::make_shared<StrayOperand>(),
                                  Cond().IsSet(L"Known").Build()}))
                     .Build());
    // In the order of the walk: the guard's operands first, then the elements. The check words
    // these errors like the dump, "Dump" prefix included, so one list serves both halves.
    const Texts errors = {L"DumpConditionOperator: Unhandled condition operator type.",
                          L"DumpConditionOperatable: Unhandled condition operatable.",
                          L"DumpSequenceElement: Unhandled seed element type."};

    {
        LogCapture log;
        ProductSequenceCheck::DumpProductSequence(root);
        EXPECT_EQ(errors, log.Lines(InstallLog::ErrorLevel));
        EXPECT_EQ((Texts{L"*** PRODUCT SEQUENCE DUMP ***", L"ProductSequence <0>", L"  Condition.",
                         L"    AND Condition", L"      Condition.  isset=Known",
                         L"  Dialog.  Id: After <0, 1>", L"*** END PRODUCT SEQUENCE DUMP ***"}),
                  log.Lines(InstallLog::InfoLevel));
    }
    {
        Checker checker({L"Known"});
        // The undeclared read id makes the check write a line for the dialog; with nothing to
        // report there, the log could not show that the walk got past the stray element.
        checker.Declare(L"After", {L"Missing"}, {});
        LogCapture log;
        ProductSequenceCheck::CheckProductSequence(root, checker.installData, checker.dialogs);
        EXPECT_EQ(
            (Texts{errors[0], errors[1], errors[2], L"Dialog.  Id: After <0, 1>", Unresolved + L"missing"}),
            log.Lines(InstallLog::ErrorLevel));
    }
}

TEST(ProductSequenceCheck, MislabelledAndMissingOperandsAreReportedAndPassedOver)
{
    using InstallModel::ConditionOperatorType;
    // The first four operands fail by what they are; the fifth is a proper Not around a null
    // operand. The valid condition comes last to show that none of them stops the walk.
    const auto root =
        Sequence({Dialog(L"After")},
                 Cond()
                     .Nested(Or({boost::make_shared<MislabelledOperator>(ConditionOperatorType::And),
                                 boost::make_shared<MislabelledOperator>(ConditionOperatorType::Or),
                                 boost::make_shared<MislabelledOperator>(ConditionOperatorType::Not),
                                 boost::make_shared<MislabelledOperand>(), Not(Operand()),
                                 Cond().IsSet(L"Known").Build()}))
                     .Build());
    const std::wstring badOperator = L"DumpConditionOperator: Unhandled condition operator type.";
    const std::wstring badOperand = L"DumpConditionOperatable: Unhandled condition operatable.";
    // Three errors for the operators, one for the mislabelled operand and one for the null inside
    // Not, in operand order. A null is reported with the same text as an unknown operand.
    const Texts errors = {badOperator, badOperator, badOperator, badOperand, badOperand};

    {
        LogCapture log;
        ProductSequenceCheck::DumpProductSequence(root);
        EXPECT_EQ(errors, log.Lines(InstallLog::ErrorLevel));
        // NOT has its line although its operand is missing; the three mislabelled operators are
        // refused without one.
        EXPECT_EQ((Texts{L"*** PRODUCT SEQUENCE DUMP ***", L"ProductSequence <0>", L"  Condition.",
                         L"    OR Condition", L"      NOT Condition", L"      Condition.  isset=Known",
                         L"  Dialog.  Id: After <0, 0>", L"*** END PRODUCT SEQUENCE DUMP ***"}),
                  log.Lines(InstallLog::InfoLevel));
    }
    {
        Checker checker({L"Known"});
        // Declared with empty lists, so the dialog causes neither a fallback line nor an
        // unresolved id, and the errors stay those of the guard.
        checker.Declare(L"After", {}, {});
        LogCapture log;
        ProductSequenceCheck::CheckProductSequence(root, checker.installData, checker.dialogs);
        EXPECT_EQ(errors, log.Lines(InstallLog::ErrorLevel));
    }
}

// A seed the reader accepts with Error lines holds null operands where it did not
// recognise an element; the driver dumps and checks every root sequence before running
// it, so both must get through.
TEST(ProductSequenceCheck, GetsThroughASeedWhoseConditionsTheReaderOnlyPartlyRecognised)
{
    Checker checker({L"Known"});
    checker.temp.WriteFile("product/product.seed.xml",
                           testsupport::ProductSeedXml("app-1.0-core-nu", "1", R"(<feature id="app"/>)"));
    // Unrecognised names stand directly inside a not, inside an or, and beside a valid condition,
    // so the walk meets them at several depths. Of the root sequences only the first has content,
    // and it is the one tested.
    checker.temp.WriteFile("product/productsequences.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<productSequences>
  <productSequence>
    <productSequence>
      <condition><not><unknownCheck property="Known"/></not></condition>
    </productSequence>
    <productSequence>
      <condition><and><condition isset="Known"/><not><or><bogus/></or></not><not><mystery/></not></and></condition>
      <dialogRef id="After"/>
    </productSequence>
  </productSequence>
  <productSequence/>
  <productSequence/>
</productSequences>
)");
    InstallModelManager models;
    const boost::shared_ptr<InstallModel::IProduct> product =
        models.GetProductModelForFolder(checker.temp.WSub("product"));
    ASSERT_TRUE(product);
    const auto root = (*product->getRootProductSequences())[0];

    // Started after the seed was read, so the reader's own Error lines cannot satisfy the
    // expectations below.
    LogCapture log;
    ProductSequenceCheck::DumpProductSequence(root);
    ProductSequenceCheck::CheckProductSequence(root, checker.installData, checker.dialogs);
    // The closing line comes last in its walk, so finding it shows that the walk ran to the end.
    // The dialog After has neither declaration nor file here, so further errors are possible and
    // the test looks for single texts instead of comparing lists.
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"*** END PRODUCT SEQUENCE DUMP ***")) << log.Dump();
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"*** END CHECKING PRODUCT SEQUENCE ***")) << log.Dump();
    EXPECT_TRUE(
        log.Contains(InstallLog::ErrorLevel, L"DumpConditionOperatable: Unhandled condition operatable."));
}

// A null among the elements of a sequence aborts, unlike a null operand in a condition, which is
// only reported. GoogleTest runs suites whose names end in DeathTest before the others.
TEST(ProductSequenceCheckDeathTest, NullElementsAreModelFaults)
{
    EXPECT_VELMORA_ASSERT(ProductSequenceCheck::DumpProductSequence(Sequence({Element()})),
                          "seedElement.get\\(\\) != NULL");
    // Called directly, because a null operand inside a tree is reported one step earlier and would
    // not reach this assertion.
    EXPECT_VELMORA_ASSERT(
        ProductSequenceCheck::DumpCondition(boost::shared_ptr<InstallModel::ICondition>(), 0),
        "conditionElement.get\\(\\) != NULL");
    EXPECT_VELMORA_ASSERT(
        ProductSequenceCheck::DumpConditionOperator(boost::shared_ptr<InstallModel::IConditionOperator>(), 0),
        "conditionOperator.get\\(\\) != NULL");
}
} // namespace
