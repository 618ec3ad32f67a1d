/*
 * Drives the product seed parser with seeds written to a temporary folder and checks the model,
 * the log lines or the failed assertion that results. Faults fall into three groups, and the tests
 * follow them. Files that do not load and seeds that are refused give a null product and an Error
 * line; minor content faults are logged and replaced by defaults; faults in the structure stop the
 * run with an assertion. Log captures are created before the parse, since they have to be in place
 * when the lines are written. Some readers are also called directly on XML fragments, without a
 * seed around them.
 */
#include "model/detail/ProductSeedParser.h"

#include "InstallModelImpl/IActionRef.h"
#include "InstallModelImpl/IPropertyElement.h"
#include "model/ProductSeedFixtures.h"
#include "model/SeedFixtures.h"
#include "model/detail/SeedNestingGuard.h"
#include "support/platform/AssertDeath.h"
#include "support/platform/LogCapture.h"
#include "support/platform/OptionalText.h"
#include "support/platform/TempFolder.h"

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>
#include <gtest/gtest.h>
#include <set>

namespace velmora_test_product_seed_parser
{
using namespace InstallModel;
using modeltest::MakeProductFolder;
using modeltest::MinimalProductSeed;
using modeltest::ProductSeed;
using modeltest::ProductSequencesFile;
using modeltest::XmlFragment;

namespace
{
using testsupport::Text;

// Gives null when the element is of another type, so the type named by the caller is also a claim
// about what stands at that position.
template <class T> boost::shared_ptr<T> As(const boost::shared_ptr<ISeedElement>& element)
{
    return boost::dynamic_pointer_cast<T>(element);
}

// Reduces a sequence to the types of its direct children, so that one vector comparison checks
// their number, kind and order. Elements inside a branch are not included; the branch counts as
// one entry.
std::vector<SeedElementType> TypesOf(const IProductSequence& sequence)
{
    std::vector<SeedElementType> types;
    // The getter hands out a new list each time: hold it while walking it.
    const ElementListPtr<ISeedElement> children = sequence.GetChildElements();
    for (const boost::shared_ptr<ISeedElement>& element : *children)
        types.push_back(element->GetType());
    return types;
}

std::vector<std::wstring> FeatureIds(const IFeature::FeatureList& features)
{
    std::vector<std::wstring> ids;
    for (const boost::shared_ptr<IFeature>& feature : features)
        ids.push_back(feature->getId());
    return ids;
}

std::vector<std::wstring> PropertyIds(const IProduct& product)
{
    std::vector<std::wstring> ids;
    for (const boost::shared_ptr<IPropertyDeclaration>& declaration : *product.getPropertyDeclarationList())
        ids.push_back(Text(declaration->GetId()));
    return ids;
}

/// Every root product sequence is empty.
bool AllEmpty(const IProduct& product)
{
    // A product without any root sequences passes as well, so the callers check the number of
    // sequences first.
    for (const boost::shared_ptr<IProductSequence>& sequence : *product.getRootProductSequences())
    {
        if (!sequence->GetChildElements()->empty())
            return false;
    }
    return true;
}

class ProductSeedParser : public ::testing::Test
{
  protected:
    // Writes to the same folder on each call. A second call in one test replaces the seed, but a
    // sequences file from the first call would stay and be found again.
    boost::shared_ptr<IProduct> Read(const std::string& seedXml, const std::string& productSequencesXml = "")
    {
        return GetProductModel(MakeProductFolder(m_temp, "product", seedXml, productSequencesXml));
    }

    // The test framework constructs a new fixture for each test, so no files carry over from one
    // test to the next.
    testsupport::TempFolder m_temp;
};

TEST_F(ProductSeedParser, ReadsTheSampleProductWhole)
{
    testsupport::LogCapture log;
    const std::wstring seedPath = MakeProductFolder(m_temp, "acme", modeltest::SampleProductSeed());
    const boost::shared_ptr<IProduct> product = GetProductModel(seedPath);
    // A null product would crash the checks below, so the test stops here and prints the captured
    // log, which names the cause.
    ASSERT_TRUE(product) << log.Dump();
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
    EXPECT_TRUE(log.Contains(InstallLog::InfoLevel, L"Parsing product seed file: " + seedPath));

    // Identity.
    EXPECT_EQ(L"acme.suite-2.0-core-32,2.0.0.7", product->getId().Text());
    EXPECT_EQ(L"suite", product->getType());
    EXPECT_EQ(L"2.0.0.7", product->getRevision());
    EXPECT_EQ(L"32", product->getDefaultObjectModel());
    EXPECT_EQ(L"ACME", product->getProductShortName());
    EXPECT_EQ(L"suite", product->getProductType());
    EXPECT_EQ(L"acme-2", product->getInstalliverseId());
    EXPECT_EQ(L"4", product->getSchemaVersion());
    EXPECT_EQ(L"4.0.1", product->getMinimumVelmoraVersion());
    EXPECT_EQ(L"3", product->getVariant());
    // The seed says true64="yes". The match is exact: the test of content faults shows that "Yes"
    // counts as false.
    EXPECT_TRUE(product->getIsTrue64BitProduct());
    EXPECT_EQ(5000000000LL, product->getSizeInCache());

    // Feature tree.
    const boost::shared_ptr<IFeature> root = product->getRootFeature();
    EXPECT_EQ(L"root", root->getId());
    // display="expand" is read as 1 and "hidden", further down, as 2. A feature that does not set
    // it has 0.
    EXPECT_EQ(1, root->getDisplay());
    EXPECT_EQ((std::vector<std::wstring>{L"app", L"samples"}), FeatureIds(*root->getChildFeatures()));
    const boost::shared_ptr<IFeature> app = root->getChildFeatures()->at(0);
    EXPECT_EQ((std::vector<std::wstring>{L"core", L"tools"}), FeatureIds(*app->getChildFeatures()));
    ASSERT_EQ(1u, app->getPrerequisites()->size());

    const boost::shared_ptr<IInstance> core = app->getChildFeatures()->at(0)->getInstance();
    ASSERT_TRUE(core);
    EXPECT_EQ(L"core.instance", core->getId());
    // Three references for two DUs: app.core is listed once for each of its object models, and the
    // list keeps the repeat, while the set of models below holds both values under one key.
    EXPECT_EQ(3u, core->getDURefs()->size());
    EXPECT_EQ((std::set<std::wstring>{L"32", L"64"}), *core->getDUObjectModels(RefID(L"app.core-2.0-core")));
    // The reference has no defaultObjectModel, so the product's own value "32" is used.
    EXPECT_EQ((std::set<std::wstring>{L"32"}), *core->getDUObjectModels(RefID(L"app.shared-1.0-core")));
    const boost::shared_ptr<IFeature> tools = app->getChildFeatures()->at(1);
    EXPECT_EQ(L"toolsNeedRuntime", Text(tools->getPrerequisites()->at(0)->GetRef()));

    const boost::shared_ptr<IFeature> samples = root->getChildFeatures()->at(1);
    EXPECT_EQ(2, samples->getDisplay());
    // defaultState="notInstalled" becomes 0, where an untouched feature has 1. In the next line
    // installType="patch" becomes 1.
    EXPECT_EQ(0, samples->getDefaultState());
    EXPECT_EQ(1, samples->getInstance()->getInstallType());
    // The productDeploymentUnitRef lands in its own list although it names app.core, which the
    // core instance references as an ordinary DU.
    EXPECT_EQ(1u, samples->getInstance()->getProductDURefs()->size());

    // Declarations.
    ASSERT_EQ(1u, product->getDialogDeclarations()->count(L"welcome"));
    const boost::shared_ptr<IDialogDeclaration> welcome = product->getDialogDeclarations()->at(L"welcome");
    // Boolean spellings differ between attributes of the sample: allProperties="no" is false here
    // and optional="on" is true in the next line.
    EXPECT_FALSE(welcome->GetAllProperties());
    EXPECT_TRUE(welcome->GetWriteProperties()->at(L"INSTALLDIR")->IsOptional());
    EXPECT_EQ(1u, welcome->GetValidatorDataList()->size());
    ASSERT_EQ(1u, product->getDialogDeclarations2()->count(L"license"));
    const boost::shared_ptr<IDialogDeclaration2> license = product->getDialogDeclarations2()->at(L"license");
    EXPECT_EQ(L"ShowLicense", Text(license->GetEntryPoint()));
    EXPECT_EQ(1u, license->GetParams()->size());
    EXPECT_EQ(L"warn", Text(license->GetValidatorRefs()->at(0)->GetSeverity()));
    EXPECT_EQ(1u, license->GetOutputs()->size());
    ASSERT_EQ(1u, product->getValidatorDeclarations()->count(L"accepted"));
    EXPECT_EQ(L"Accepted", Text(product->getValidatorDeclarations()->at(L"accepted")->GetEntryPoint()));
    ASSERT_EQ(1u, product->getActionDeclarations()->size());
    EXPECT_EQ(L"Check", Text(product->getActionDeclarations()->at(0)->GetExecuteEntryPoint()));
    // Sources named in a seed are looked up relative to it, so the folder is the seed's own,
    // ending in a slash.
    EXPECT_EQ(m_temp.WSub("acme/"), Text(product->getActionDeclarations()->at(0)->GetSourceFolder()));
    ASSERT_EQ(1u, product->getPrerequisites()->size());
    // The seed has type="Error"; the type of a prerequisite is lowered. The severity of a
    // validator is not treated this way, as the test of content faults shows.
    EXPECT_EQ(L"error", Text(product->getPrerequisites()->at(0)->GetPrerequisiteType()));

    // The seed's declarations, then the seven the engine declares itself.
    const std::vector<std::wstring> expectedIds = {
        L"INSTALLDIR",   L"SERIAL",          L"features",    L"SelectedLanguagePacks", L"dialogargument",
        L"MSGDLG_TITLE", L"MSGDLG_SUBTITLE", L"MSGDLG_TEXT", L"MSGDLG_FOOTER"};
    EXPECT_EQ(expectedIds, PropertyIds(*product));
    const IProduct::PropertyDeclarationList& declarations = *product->getPropertyDeclarationList();
    // Null and empty are told apart: features has no default value at all, while its hidden
    // attribute is present with empty text.
    EXPECT_FALSE(declarations[2]->GetDefaultValue());
    EXPECT_EQ(L"", Text(declarations[2]->GetHidden()));
    EXPECT_EQ(L"#property.SelectedLanguagePacks.description#", Text(declarations[3]->GetDescription()));
    EXPECT_EQ(L"", Text(declarations[3]->GetDefaultValue()));
    EXPECT_FALSE(declarations[4]->GetDefaultValue());
    EXPECT_EQ(L"#property.SelectedLanguagePacks.description#", Text(declarations[8]->GetDescription()));
    ASSERT_EQ(1u, product->getPropertyDeclarationRefList()->size());
    const boost::shared_ptr<IPropertyDeclarationRef> colorRef =
        product->getPropertyDeclarationRefList()->at(0);
    EXPECT_EQ(L"app.core:COLOR", Text(colorRef->GetId()));
    EXPECT_EQ(L"false", Text(colorRef->GetIsMutable()));
    // The reference in the seed sets isMutable and description only. An attribute that is not
    // written stays null, so that it can be told from an explicit value.
    EXPECT_FALSE(colorRef->GetHidden());

    // Root product sequences, in order.
    const IProduct::ProductSequenceList& sequences = *product->getRootProductSequences();
    ASSERT_EQ(3u, sequences.size());
    EXPECT_EQ((std::vector<SeedElementType>{SeedElementType::PropertyElement, SeedElementType::DialogRef}),
              TypesOf(*sequences[0]));
    EXPECT_EQ(L"first", Text(As<IDialogRef>(sequences[0]->GetChildElements()->at(1))->GetArgument()));
    // Two entries of type Branch are expected although the seed has a single branch element here:
    // the sequence that follows it is nested directly and gets wrapped in a branch.
    EXPECT_EQ((std::vector<SeedElementType>{SeedElementType::ActionRef, SeedElementType::Branch,
                                            SeedElementType::Branch}),
              TypesOf(*sequences[1]));
    const ElementListPtr<ISeedElement> second = sequences[1]->GetChildElements();
    const ElementListPtr<IProductSequence> branch = As<IBranch>(second->at(1))->GetChildElements();
    // The second path of the branch is an empty sequence. It is kept, so a branch can offer the
    // choice of doing nothing.
    ASSERT_EQ(2u, branch->size());
    EXPECT_TRUE(branch->at(0)->GetCondition());
    EXPECT_EQ((std::vector<SeedElementType>{SeedElementType::DialogRef2}), TypesOf(*branch->at(0)));
    // A sequence nested directly becomes a branch of that one sequence.
    const ElementListPtr<IProductSequence> nested = As<IBranch>(second->at(2))->GetChildElements();
    ASSERT_EQ(1u, nested->size());
    EXPECT_EQ((std::vector<SeedElementType>{SeedElementType::DialogRef}), TypesOf(*nested->at(0)));
    // validate="false" is passed on as text and not as a boolean. The reference names no
    // validators, which gives an empty list and not null.
    const boost::shared_ptr<IDialogRef2> licenseRef =
        As<IDialogRef2>(sequences[2]->GetChildElements()->at(0));
    EXPECT_EQ(L"false", Text(licenseRef->GetValidate()));
    EXPECT_EQ(1u, licenseRef->GetArgs()->size());
    EXPECT_EQ(L"Y", Text(licenseRef->GetOutputs()->at(0)->GetProperty()));
    EXPECT_TRUE(licenseRef->GetValidatorRefs()->empty());

    // Every product-level element answers the one empty source DU.
    ASSERT_TRUE(EmptySourceDU());
    EXPECT_EQ(RevisionedID(), *EmptySourceDU());
    // These comparisons are between pointers and not between ids. A second, equally empty
    // RevisionedID would fail them, so the readers have to pass on the one shared object.
    EXPECT_EQ(EmptySourceDU(), welcome->GetSourceDU());
    EXPECT_EQ(EmptySourceDU(), license->GetSourceDU());
    EXPECT_EQ(EmptySourceDU(), product->getValidatorDeclarations()->at(L"accepted")->GetSourceDU());
    EXPECT_EQ(EmptySourceDU(), product->getActionDeclarations()->at(0)->GetSourceDU());
    EXPECT_EQ(EmptySourceDU(), As<IPropertyElement>(sequences[0]->GetChildElements()->at(0))->GetSourceDU());
    EXPECT_EQ(EmptySourceDU(), As<IActionRef>(second->at(0))->GetSourceDU());
}

TEST_F(ProductSeedParser, ThreePlaceholdersWithoutAFileGiveThreeEmptySequences)
{
    // No sequences file is written, so the third placeholder finds nothing to read and the
    // placeholders themselves become the sequences.
    const boost::shared_ptr<IProduct> product = Read(MinimalProductSeed());
    ASSERT_TRUE(product);
    EXPECT_EQ(3u, product->getRootProductSequences()->size());
    EXPECT_TRUE(AllEmpty(*product));
}

TEST_F(ProductSeedParser, ThirdPlaceholderReadsTheProductSequencesFile)
{
    // Declarations stand between the sequences to show that the file may hold them too and that
    // they do not disturb the order. The unknown element is passed over without an Error line,
    // whereas an unknown element in the seed itself stops the run.
    const std::string file = ProductSequencesFile(R"(
      <productSequence><dialogRef id="one"/></productSequence>
      <dialogDeclaration2 id="fromFile"><source name="d.so" type="sharedlib"><execute entryPoint="E"/></source></dialogDeclaration2>
      <productSequence><dialogRef id="two"/></productSequence>
      <validatorDeclaration id="v" severity="block"><source name="v.so" type="sharedlib"/></validatorDeclaration>
      <ignoredElement/>
      <productSequence><dialogRef id="three"/></productSequence>)");
    testsupport::LogCapture log;
    const boost::shared_ptr<IProduct> product = Read(MinimalProductSeed(), file);
    ASSERT_TRUE(product);
    const IProduct::ProductSequenceList& sequences = *product->getRootProductSequences();
    // The seed has three placeholders and the file three sequences, yet the result is three and
    // not six: the sequences of the file take the place of the placeholders.
    ASSERT_EQ(3u, sequences.size());
    const wchar_t* const ids[] = {L"one", L"two", L"three"};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(ids[i], Text(As<IDialogRef>(sequences[i]->GetChildElements()->at(0))->GetId()));
    EXPECT_EQ(1u, product->getDialogDeclarations2()->count(L"fromFile"));
    EXPECT_EQ(EmptySourceDU(), product->getDialogDeclarations2()->at(L"fromFile")->GetSourceDU());
    EXPECT_EQ(1u, product->getValidatorDeclarations()->count(L"v"));
    EXPECT_TRUE(log.Lines(InstallLog::ErrorLevel).empty()) << log.Dump();
}

TEST_F(ProductSeedParser, FileIsReadOnlyAtTheThirdPlaceholder)
{
    // Two placeholders only, so the file beside the seed is left unread. The second holds nothing
    // but white space and still counts as empty; were it taken as content, the presence of the
    // file would stop the run.
    const std::string seed =
        ProductSeed(modeltest::ProductElement(modeltest::PlainProductAttributes, R"(<feature id="root"/>)") +
                    "<productSequence/>\n<productSequence>  \n </productSequence>");
    const std::string file =
        ProductSequencesFile(R"(<productSequence><dialogRef id="one"/></productSequence>)");
    const boost::shared_ptr<IProduct> product = Read(seed, file);
    ASSERT_TRUE(product);
    EXPECT_EQ(2u, product->getRootProductSequences()->size());
    EXPECT_TRUE(AllEmpty(*product));
}

TEST_F(ProductSeedParser, UnloadableProductSequencesFileLeavesNoRootSequences)
{
    testsupport::LogCapture log;
    const boost::shared_ptr<IProduct> product = Read(MinimalProductSeed(), "<wrongRoot/>");
    ASSERT_TRUE(product);
    // The file exists, so the placeholders have already given way to it. When it then fails to
    // load, none are left: the list is empty, not three entries long, and the product itself is
    // still returned.
    EXPECT_TRUE(product->getRootProductSequences()->empty());
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"does not have a root named 'productSequences'"))
        << log.Dump();
}

TEST_F(ProductSeedParser, SeedThatDoesNotLoadGivesNull)
{
    testsupport::LogCapture log;
    // Three ways of not loading, each with its own log line checked below: a file that does not
    // exist, a wrong root element, and XML that is cut off inside its last end tag.
    EXPECT_FALSE(GetProductModel(m_temp.WSub("missing/product.seed.xml")));
    EXPECT_FALSE(Read("<duseed/>"));
    EXPECT_FALSE(Read("<productSeed><product id=\"x\"></productSeed"));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"Could not open file ")) << log.Dump();
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"does not have a root named 'productSeed'"));
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"Parse error in file "));
}

TEST_F(ProductSeedParser, ContentFaultsAreLoggedAndTakeTheirDefaults)
{
    // Neither value is usable: true64 knows "yes" but not "Yes", and "abc" is no number. The
    // fields keep their defaults, false and -1, and neither fault appears in the expected Error
    // lines.
    const std::string attributes =
        std::string(modeltest::PlainProductAttributes) + R"( true64="Yes" sizeInCache="abc")";
    // Each fault stands once or in a small group, in the order in which its Error line is
    // expected. The empty children of the product element mean that there is no root feature.
    const std::string seed = ProductSeed(modeltest::ProductElement(attributes, "") + R"(
      <properties>
        <property id="IGNORED" value="1"/><property id="ALSO" value="2"/>
        <propertyDeclarations/>
        <propertyDeclaration id="A"/>
      </properties>
      <dialogDeclaration2 id="d"><source name="first.so" type="sharedlib"/></dialogDeclaration2>
      <dialogDeclaration2 id="d"><source name="second.so" type="sharedlib"/></dialogDeclaration2>
      <dialogDeclaration id="o"/><dialogDeclaration id="o"/>
      <validatorDeclaration id="v" severity="Warn"><source name="v.so" type="t"/></validatorDeclaration>
      <validatorDeclaration id="v" severity="warn"><source name="w.so" type="t"/></validatorDeclaration>
      <productSequence>
        <dialogRef2 id="x" validate="true">
          <validatorRef id="r1" severity="Block"/>
          <validatorRef id="r2"/>
          <validatorRef id="r3" severity="warn" errormsg="e" waitmsg="w"><arg name="a" value="b"/></validatorRef>
          <validatorref id="ignored"/>
        </dialogRef2>
      </productSequence>)");
    testsupport::LogCapture log;
    const boost::shared_ptr<IProduct> product = Read(seed);
    ASSERT_TRUE(product) << log.Dump();

    EXPECT_EQ(L"0", product->getVariant());
    EXPECT_FALSE(product->getIsTrue64BitProduct());
    EXPECT_EQ(-1, product->getSizeInCache());
    // An empty feature takes the place of the missing one, so code that walks the tree gets an
    // object with no id, children or instance instead of a null pointer.
    EXPECT_EQ(L"", product->getRootFeature()->getId());
    EXPECT_TRUE(product->getRootFeature()->getChildFeatures()->empty());
    EXPECT_FALSE(product->getRootFeature()->getInstance());

    // Where an id is declared twice, the later declaration wins and the duplicate is logged. Root
    // features follow the opposite rule and keep the first.
    EXPECT_EQ(L"second.so", Text(product->getDialogDeclarations2()->at(L"d")->GetSourceName()));
    EXPECT_EQ(L"w.so", Text(product->getValidatorDeclarations()->at(L"v")->GetSourceName()));
    // Eight is the one declaration "A" plus the seven the engine adds. The two property elements
    // and the misnamed propertyDeclarations element contribute nothing.
    EXPECT_EQ(8u, product->getPropertyDeclarationList()->size());

    const boost::shared_ptr<IDialogRef2> ref =
        As<IDialogRef2>(product->getRootProductSequences()->at(0)->GetChildElements()->at(0));
    // The value is reported in the log but kept as it was written.
    EXPECT_EQ(L"true", Text(ref->GetValidate()));
    const ElementList<IValidatorRef>& validators = *ref->GetValidatorRefs();
    // Four elements in the seed give three validators, because element names are case-sensitive
    // and "validatorref" is passed over in silence.
    ASSERT_EQ(3u, validators.size());
    // "Block" with a capital is an invalid severity that falls back to "block". The second
    // reference has no severity, which is allowed: it stays null and nothing is logged.
    EXPECT_EQ(L"block", Text(validators[0]->GetSeverity()));
    EXPECT_FALSE(validators[1]->GetSeverity());
    EXPECT_EQ(L"warn", Text(validators[2]->GetSeverity()));
    EXPECT_EQ(L"w", Text(validators[2]->GetWaitMsg()));
    EXPECT_EQ(1u, validators[2]->GetArgs()->size());

    // The full list is compared, so an additional Error line or a changed order fails the test.
    // The lines follow the order of the seed except for the last: the two property elements are
    // summed up in one line, written after the rest.
    const std::vector<std::wstring> expectedErrors = {
        L"Product seed file has no root feature.",
        L"GetProductModel(): unrecognized element under top-level element 'properties': propertyDeclarations",
        L"Multiple dialog declarations V2 found with id: d",
        L"Multiple dialog declarations found with id: o",
        L"GetValidatorDeclaration(): severity is not block or warn, so defaulting to block. Invalid "
        L"severity: Warn",
        L"Multiple validator declarations found with id: v",
        L"Dialog validate attribute contains invalid characters true",
        L"GetValidatorRef(): severity is not block or warn, so defaulting to block. Invalid severity: Block",
        L"GetProduct(): unsupported 'property' element found under 'properties' element.  Ignoring...",
    };
    EXPECT_EQ(expectedErrors, log.Lines(InstallLog::ErrorLevel));
}

TEST_F(ProductSeedParser, SecondRootFeatureIsReportedAndTheFirstKept)
{
    testsupport::LogCapture log;
    const boost::shared_ptr<IProduct> product = Read(ProductSeed(modeltest::ProductElement(
        modeltest::PlainProductAttributes, R"(<feature id="first"/><feature id="second"/>)")));
    ASSERT_TRUE(product);
    EXPECT_EQ(L"first", product->getRootFeature()->getId());
    EXPECT_TRUE(log.Contains(InstallLog::ErrorLevel, L"unexpectedly has >1 child element with name feature"));
}

/// A product whose feature tree and first root sequence nest the given number of levels.
std::string DeeplyNestedProductSeed(int featureDepth, int sequenceDepth)
{
    std::string features;
    // All start tags come first and all end tags after them, so each feature is the only child of
    // the one before it. The ids count from the outside, with f0 as the root feature.
    for (int i = 0; i < featureDepth; ++i)
        features += "<feature id=\"f" + std::to_string(i) + "\">";
    for (int i = 0; i < featureDepth; ++i)
        features += "</feature>";
    std::string sequence;
    // Even levels open a sequence with a branch in it, odd ones a bare sequence, so both ways of
    // nesting occur. Depth 2 gives productSequence, branch, productSequence, dialogRef. An even
    // depth leaves the dialogRef directly in a sequence; an odd one would leave it in a branch,
    // which accepts sequences only.
    for (int i = 0; i < sequenceDepth; ++i)
        sequence += i % 2 ? "<productSequence>" : "<productSequence><branch>";
    sequence += "<dialogRef id=\"deep\"/>";
    // Runs backwards with the same parity test, so that each end tag meets the start tag of its
    // own level.
    for (int i = sequenceDepth - 1; i >= 0; --i)
        sequence += i % 2 ? "</productSequence>" : "</branch></productSequence>";
    return ProductSeed(modeltest::ProductElement(modeltest::PlainProductAttributes, features) + sequence);
}

TEST_F(ProductSeedParser, ReadsNestingUpToTheLimit)
{
    // Both trees are exactly as deep as the limit allows, so the check has to accept a depth equal
    // to MaxSeedNestingDepth. A comparison that stopped one level earlier would end the run here.
    const boost::shared_ptr<IProduct> product =
        Read(DeeplyNestedProductSeed(MaxSeedNestingDepth, MaxSeedNestingDepth));
    ASSERT_TRUE(product);
    EXPECT_EQ(L"f0", product->getRootFeature()->getId());
    EXPECT_EQ(1u, product->getRootProductSequences()->size());
    // The depth is shared between reads and not kept per seed. It has to return to zero, or a
    // later parse would start with part of its allowance used up.
    EXPECT_EQ(0, SeedNestingGuard::Depth());
}

TEST(ProductSequenceReaders, ReadOutsideASeed)
{
    XmlFragment decl(
        R"(<dialogDeclaration2 id="d"><source name="s" type="t"/><output/></dialogDeclaration2>)");
    // A source DU with content, unlike the empty one used for products, shows that the reader
    // stores the pointer it is given.
    const boost::shared_ptr<RevisionedID> sourceDU = boost::make_shared<RevisionedID>(L"a-1.0-core-nu,1");
    const boost::shared_ptr<IDialogDeclaration2> dialog = GetDialogDeclaration2(decl.Root(), sourceDU);
    EXPECT_EQ(sourceDU, dialog->GetSourceDU());
    // The output element has no id and is left out. The list itself exists, so callers can walk it
    // without a test for null.
    ASSERT_TRUE(dialog->GetOutputs());
    EXPECT_TRUE(dialog->GetOutputs()->empty());
    EXPECT_TRUE(dialog->GetValidatorRefs()->empty());
    EXPECT_TRUE(dialog->GetParams()->empty());

    XmlFragment plain(R"(<dialogRef id="p"/>)");
    EXPECT_FALSE(GetDialogRef(plain.Root())->GetArgument());

    // The plural element name is not the one the reader looks for. It is passed over and the
    // result is an empty list.
    XmlFragment noValidators(R"(<anything><validatorRefs/></anything>)");
    EXPECT_TRUE(GetValidators(noValidators.Root())->empty());
}

TEST(ProductSeedParserDeathTest, ElementFaultsEndTheRun)
{
    struct Case
    {
        const char* xml;
        const char* assertion;
    };
    // Each pattern matches the text of the failed condition. Where ".*" follows, the message
    // logged with it is checked too, which tells apart the several places that assert plain false.
    // A missing id and an empty id are separate conditions and so have separate cases. The last
    // case hands over a wrong root element, which the reader checks by name.
    const Case cases[] = {
        {R"(<productSequence><condition/><condition/></productSequence>)", "!conditionPtr\\)"},
        {R"(<productSequence><dialog/></productSequence>)",
         "false\\).*Unknown element in a product sequence: dialog"},
        {R"(<productSequence><branch><dialogRef id="x"/></branch></productSequence>)",
         "false\\).*Unknown element in a branch: dialogRef"},
        {R"(<productSequence><dialogRef/></productSequence>)",
         "id\\).*GetDialogRef\\(\\): dialog ref element has no id\\."},
        {R"(<productSequence><dialogRef2/></productSequence>)", "id\\)"},
        {R"(<productSequence><dialogRef2 id="d"><validatorRef/></dialogRef2></productSequence>)",
         "id\\.get\\(\\) != NULL"},
        {R"(<productSequence><dialogRef2 id="d"><validatorRef id=""/></dialogRef2></productSequence>)",
         "\\*id != L\"\""},
        {R"(<productSequence><action/></productSequence>)", "id\\.get\\(\\) != NULL"},
        {R"(<productSequences/>)", "0 == strcmp\\(productSequenceElement->name\\(\\)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        // The fragment is created inside the checked statement, so it belongs to the run that is
        // expected to end and each case starts from its own document.
        EXPECT_VELMORA_ASSERT(
            {
                XmlFragment xml(c.xml);
                GetProductSequence(xml.Root());
            },
            c.assertion);
    }

    // The validator with both a rollback and a cleanup entry point must stop on the cleanup check,
    // while a dialog with a rollback entry point alone stops on the rollback check. Neither kind
    // of declaration accepts these entry points.
    const Case declarationCases[] = {
        {R"(<validatorDeclaration severity="block"><source name="s" type="t"/></validatorDeclaration>)",
         "idPtr\\.get\\(\\) != NULL"},
        {R"(<validatorDeclaration id="v"><source name="s" type="t"/></validatorDeclaration>)",
         "severity\\.get\\(\\) != NULL"},
        {R"(<validatorDeclaration id="v" severity=""><source name="s" type="t"/></validatorDeclaration>)",
         "\\*severity != L\"\""},
        {R"(<validatorDeclaration id="v" severity="warn"/>)", "sourceElement\\)"},
        {R"(<validatorDeclaration id="v" severity="warn"><source name="s" type="t"><rollback entryPoint="r"/><cleanup entryPoint="c"/></source></validatorDeclaration>)",
         "!sourceData\\.cleanupEntryPoint\\)"},
        {R"(<dialogDeclaration2 id=""><source name="s" type="t"/></dialogDeclaration2>)",
         "\\*idPtr != L\"\""},
        {R"(<dialogDeclaration2 id="d"><source name="s" type="t"><rollback entryPoint="r"/></source></dialogDeclaration2>)",
         "!sourceData\\.rollbackEntryPoint\\)"},
        {R"(<propertyDeclarationRef hidden="1"/>)", "id\\.get\\(\\) != NULL"},
        {R"(<propertyDeclarationRef id=""/>)", "\\*id != L\"\""},
    };
    for (const Case& c : declarationCases)
    {
        SCOPED_TRACE(c.xml);
        // Braces do not shield commas from the preprocessor. The commas in this block are all
        // inside parentheses; one outside them, as in a declaration of two variables, would split
        // the macro argument.
        EXPECT_VELMORA_ASSERT(
            {
                XmlFragment xml(c.xml);
                const std::string name = xml.Root()->name();
                if (name == "validatorDeclaration")
                    GetValidatorDeclaration(xml.Root(), EmptySourceDU());
                else if (name == "dialogDeclaration2")
                    GetDialogDeclaration2(xml.Root(), EmptySourceDU());
                else
                    GetPropertyDeclarationRef(xml.Root());
            },
            c.assertion);
    }
    // The XML is valid, so the only fault is the null source DU. Declarations outside any DU must
    // pass EmptySourceDU() instead.
    XmlFragment validator(
        R"(<validatorDeclaration id="v" severity="warn"><source name="s" type="t"/></validatorDeclaration>)");
    EXPECT_VELMORA_ASSERT(GetValidatorDeclaration(validator.Root(), boost::shared_ptr<RevisionedID>()),
                          "sourceDU\\)");
}

// Seeds the driver cannot run but that are plainly input, not a fault of the engine:
// refused with an Error line naming the seed, so the run ends with a code of its own.
TEST_F(ProductSeedParser, RefusesSeedsWithoutAnInstalliverseIdOrWithTooManyEmptySequences)
{
    // The usual attributes without installiverseId. The text ends without a space, so the case
    // that appends an empty installiverseId brings its own.
    const std::string withoutId =
        R"(id="p-1.0-core-32" type="t" revision="1" defaultObjectModel="32" productShortName="p" )"
        R"(schemaVersion="4" minimumVelmoraVersion="4")";
    // In the first case the extra sequence is the fourth empty one, one more than there are
    // placeholders. The others lack the installiverse id in different ways: the attribute is
    // absent, it is empty, or there is no product element to carry it. All of them give the same
    // message.
    const struct
    {
        std::string seed;
        std::wstring problem;
    } cases[] = {
        {MinimalProductSeed("<productSequence/>"), L"Too many ProductSequence nodes."},
        {ProductSeed(modeltest::ProductElement(withoutId, R"(<feature id="root"/>)") +
                     "<productSequence/><productSequence/><productSequence/>"),
         L"The product has no installiverseId."},
        {ProductSeed(
             modeltest::ProductElement(withoutId + R"( installiverseId="")", R"(<feature id="root"/>)")),
         L"The product has no installiverseId."},
        // No product element at all: no installiverse id either.
        {ProductSeed("<productSequence/>"), L"The product has no installiverseId."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.seed);
        // A folder and a log capture for each pass keep the files and Error lines of one case out
        // of the next.
        testsupport::TempFolder temp;
        testsupport::LogCapture capture;
        const std::wstring seedPath = MakeProductFolder(temp, "p", c.seed);
        EXPECT_FALSE(GetProductModel(seedPath));
        const std::vector<std::wstring> errors = capture.Lines(InstallLog::ErrorLevel);
        // back() on an empty vector is undefined behaviour, so the test must stop here if nothing
        // was logged. Only the last line is compared, because other faults may be logged before
        // the refusal.
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(L"Product seed file " + seedPath + L" refused: " + c.problem, errors.back());
    }
}

TEST(ProductSeedParserDeathTest, SeedFaultsEndTheRun)
{
    struct Case
    {
        // The seeds are put together at run time, so the case owns the text, whereas a const char
        // pointer into a temporary string would dangle.
        std::string seed;
        bool withFile;
        const char* assertion;
    };
    const std::string product =
        modeltest::ProductElement(modeltest::PlainProductAttributes, R"(<feature id="root"/>)");
    // The reserved ids are compared without regard to case, and the message names the engine's own
    // spelling: the seed's "msgdlg_footer" is reported as "MSGDLG_FOOTER". The last case has an
    // installiverseId but no id. That takes it past the refusal for a missing installiverse id and
    // on to the id check of validate().
    const Case cases[] = {
        {MinimalProductSeed("<unknown/>"), false, "false\\).*Unknown element in the product seed: unknown"},
        {ProductSeed(product + R"(<productSequence><dialogRef id="a"/></productSequence>)"), true,
         "!PocoWrapper::File\\(productSequencesFilePath\\)\\.exists\\(\\)\\).*Cannot have non-empty product "
         "sequence "
         "nodes AND a productsequences\\.xml document at the same time\\."},
        {ProductSeed(product + R"(<productSequence><condition property="A"/></productSequence>)"), false,
         "!childElementPtr->GetCondition \\(\\)\\).*Conditions are not allowed on root product sequences\\."},
        {ProductSeed(product + R"(<prerequisite ref="other"/>)"), false,
         "false\\).*A prerequisite of the product names a DU's prerequisite \\(ref\\)"},
        {ProductSeed(product + R"(<properties><propertyDeclaration id="Features"/></properties>)"), false,
         "false\\).*Property Declaration with id \"features\" is disallowed at product level\\."},
        {ProductSeed(product + R"(<properties><propertyDeclaration id="DialogArgument"/></properties>)"),
         false,
         "false\\).*Property Declaration with id \"DialogArgument\" is disallowed at product level\\."},
        {ProductSeed(product + R"(<properties><propertyDeclaration id="msgdlg_footer"/></properties>)"),
         false, "false\\).*Property Declaration with id \"MSGDLG_FOOTER\" is disallowed at product level\\."},
        {ProductSeed(
             modeltest::ProductElement(R"(type="t" installiverseId="suite")", R"(<feature id="root"/>)")),
         false, "id != RevisionedID \\(\\)\\)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.seed);
        testsupport::TempFolder temp;
        // withFile matters to the case with a non-empty sequence: content in the seed is allowed
        // alone, and only a sequences file beside it makes the two conflict.
        const std::wstring seedPath = MakeProductFolder(
            temp, "p", c.seed, c.withFile ? ProductSequencesFile("<productSequence/>") : std::string());
        EXPECT_VELMORA_ASSERT(GetProductModel(seedPath), c.assertion);
    }

    // Nesting beyond any real seed ends the run instead of overflowing the stack.
    for (const std::pair<int, int>& depths : {std::make_pair(300, 1), std::make_pair(1, 300)})
    {
        testsupport::TempFolder temp;
        const std::wstring seedPath =
            MakeProductFolder(temp, "deep", DeeplyNestedProductSeed(depths.first, depths.second));
        EXPECT_VELMORA_ASSERT(GetProductModel(seedPath),
                              "depth <= MaxSeedNestingDepth\\).*Seed elements nested too deeply");
    }

    // A condition on a sequence of the product sequences file is refused the same way.
    testsupport::TempFolder temp;
    // The minimal seed has the three placeholders that cause the file to be read. Without the
    // third, the condition in the file would go unnoticed and the run would not end.
    const std::wstring seedPath = MakeProductFolder(
        temp, "p", MinimalProductSeed(),
        ProductSequencesFile(R"(<productSequence><condition property="A"/></productSequence>)"));
    EXPECT_VELMORA_ASSERT(GetProductModel(seedPath), "!childElementPtr->GetCondition \\(\\)\\)");
}
} // namespace
} // namespace velmora_test_product_seed_parser
