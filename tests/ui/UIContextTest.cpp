/*
 * Checks how the context of one dialog is built and what it then lets the dialog read and write. A
 * test sets up a DialogRun with property values, declarations and arguments, calls Create, and
 * inspects the returned context, write list and layout list along with the captured log. The
 * context keeps working against the run's own objects, so tests change a property after the build
 * or look into the argument bank and the recorded outputs to see where a value went. The disk cost
 * test also replaces the volume information for its duration.
 */
#include "ui/UIContext.h"

#include "InstallModelImpl/DialogDeclaration.h"
#include "platform/InstallLog.h"
#include "platform/VolumeInfo.h"
#include "properties/BasicPropertyBank.h"
#include "properties/IPropertyAttributes.h"
#include "properties/IPropertyBank.h"
#include "support/platform/LogCapture.h"
#include "support/platform/ScopedOverride.h"
#include "support/platform/TestData.h"
#include "support/properties/PropertyFixtures.h"
#include "support/sequencing/FakeProductContext.h"
#include "ui/ValidatorUtils.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace InstallModel;

typedef std::vector<std::wstring> Texts;

// Gives a pointer to a text that may be empty but is never null.
WStringPtr Text(const std::wstring& text)
{
    return boost::make_shared<const std::wstring>(text);
}

/// An older-style declaration of the install model: reads, writes (name -> optional),
/// one validator and a layout.
boost::shared_ptr<IDialogDeclaration> Declaration(const std::wstring& id, const Texts& reads,
                                                  const std::map<std::wstring, bool>& writes,
                                                  bool allProperties = false)
{
    // The ids are the keys; the values are empty texts.
    const auto readMap = boost::make_shared<ReadPropertyMap>();
    for (const std::wstring& read : reads)
        (*readMap)[read] = Text(L"");
    const auto writeMap = boost::make_shared<WritePropertyMap>();
    for (const auto& write : writes)
        (*writeMap)[write.first] = boost::make_shared<WritePropertyData>(Text(L""), write.second);
    // The one declared validator. In the built context it reports "Look again." with severity 1.
    const auto validators = boost::make_shared<ElementList<IValidatorData>>();
    validators->push_back(boost::make_shared<ValidatorData>(Text(L"pass"), Text(L"TestValidators"),
                                                            Text(L"InstallDir"), Text(L""), Text(L"warn"),
                                                            Text(L"Look again.")));
    const auto layouts = boost::make_shared<LayoutDataMap>();
    (*layouts)[L"main"] =
        boost::make_shared<LayoutData>(Text(L"Layout"), Text(L"WelcomeDialog"), Text(L"main"));
    return boost::make_shared<DialogDeclaration>(boost::make_shared<RevisionedID>(), Text(id), allProperties,
                                                 readMap, writeMap, validators, layouts);
}

// Listed in the order in which the build checks them. The cases of the missing-property test are
// indexes into this table, so a reordering changes what they mean.
const std::wstring EngineIds[] = {L"$dialog.uitext.dir", L"$dialog.file.dir", L"$framework.uitext.dir",
                                  L"$product.uitext.dir", L"$product.shortname"};

// One dialog run: a product context with the engine properties and the run's values,
// the model's dialog table with "Welcome", the standalone dialog files of the test data,
// and the run's argument bank with "DialogArgument".
struct DialogRun
{
    // Sets up a run in which "Welcome" builds without errors; tests then take away or add what
    // they need.
    DialogRun()
    {
        // The folders are given with and without a trailing slash on purpose of neither form being
        // required: "$framework.uitext.dir" has none, and the others next to it do.
        context->Set(L"$dialog.uitext.dir", L"/media/uitext/dialogs/")
            .Set(L"$dialog.file.dir", ToWide(testsupport::TestDataFolder("UIContext", "dialogs")))
            .Set(L"$framework.uitext.dir", L"/media/uitext/framework")
            .Set(L"$product.uitext.dir", L"/media/uitext/product/")
            .Set(L"$product.shortname", L"suite")
            .Set(L"_$InstallDir", L"/opt/suite")
            .Set(L"_$UserName", L"ann")
            .Set(L"_$Undeclared", L"seen");
        context->AddString(L"Validation.MissingFields", L"Fill in every field.");
        // Maps the plain ids to the ids the context stores. Notes has a mapping but no value.
        // Undeclared has both, yet "Welcome" does not list it, which lets tests tell a property
        // hidden by the declaration from one that does not exist.
        resolver->Declare(L"$$product", L"InstallDir", L"_$InstallDir")
            .Declare(L"$$product", L"UserName", L"_$UserName")
            .Declare(L"$$product", L"Notes", L"_$Notes")
            .Declare(L"$$product", L"Undeclared", L"_$Undeclared");
        attributes->Declare(L"Password", true);
        (*table)[L"Welcome"] = Declaration(L"Welcome", {L"UserName"},
                                           {{L"InstallDir", false}, {L"Notes", true}, {L"Comment", true}});
        // Held in the argument bank alone, not in the product context.
        arguments->setValue(L"DialogArgument", L"from the sequence");
    }

    // Widens char by char, which is right for ASCII paths only.
    static std::wstring ToWide(const std::string& text)
    {
        return std::wstring(text.begin(), text.end());
    }

    // Can be called repeatedly. Each context built gets the same argument bank, product context
    // and table, so changes made through one are there for the next.
    UIContextResult Create(const std::wstring& dialogName)
    {
        return CreateUIContext(context, attributes, boost::shared_ptr<void>(), dialogName, table, resolver,
                               arguments);
    }

    boost::shared_ptr<testsupport::FakeProductContext> context =
        boost::make_shared<testsupport::FakeProductContext>();
    boost::shared_ptr<propertyfixtures::FakePropertyResolver> resolver =
        boost::make_shared<propertyfixtures::FakePropertyResolver>();
    boost::shared_ptr<propertyfixtures::FakeAttributeProvider> attributes =
        boost::make_shared<propertyfixtures::FakeAttributeProvider>();
    // Keyed by dialog name. A name not in it sends the lookup to the dialog folder.
    boost::shared_ptr<DialogDeclarationMap> table = boost::make_shared<DialogDeclarationMap>();
    boost::shared_ptr<IPropertyBank> arguments = boost::make_shared<BasicPropertyBank>();
};

// A failed build must hand back none of its three parts.
void ExpectEmpty(const UIContextResult& result)
{
    EXPECT_FALSE(result.uiContext);
    EXPECT_FALSE(result.writeList);
    EXPECT_FALSE(result.layoutList);
}

// Empties one or two engine properties per case and expects a single error line, so the build
// stops at the first one it finds.
TEST(UIContext, AMissingEnginePropertyEndsTheBuildNamingTheFirstInCheckingOrder)
{
    struct Case
    {
        std::vector<int> empty; // indexes into EngineIds
        // Index into EngineIds of the property the error line must name.
        int named;
    };
    const Case cases[] = {
        {{0}, 0},
        {{1}, 1},
        {{2}, 2},
        {{3}, 3},
        {{4}, 4},
        // "$dialog.uitext.dir" is checked before "$dialog.file.dir", though read after it.
        {{1, 0}, 0},
        {{4, 2}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "named " << c.named);
        DialogRun run;
        // An empty value counts as not set. For {4, 2} both "$product.shortname" and
        // "$framework.uitext.dir" are emptied, and the error names index 2, the earlier in
        // checking order.
        for (const int index : c.empty)
            run.context->Set(EngineIds[index], L"");
        testsupport::LogCapture log;
        ExpectEmpty(run.Create(L"Welcome"));
        EXPECT_EQ(Texts{L"Property: [" + EngineIds[c.named] + L"] needs to be set..."},
                  log.Lines(InstallLog::ErrorLevel));
    }
}

// Covers a name in the table, a file that fits, a file whose inner name differs in case, an
// unreadable file, no file, and a name that is a path.
TEST(UIContext, FindsTheDeclarationInTheModelOrElseInTheDialogFolder)
{
    DialogRun run;
    // The slash is added here because the expected messages show one between folder and file name.
    const std::wstring folder = run.ToWide(testsupport::TestDataFolder("UIContext", "dialogs")) + L"/";
    const auto fallback = [&](const std::wstring& name) {
        return L"Dialog \"" + name +
               L"\" declaration is not found in Install Model. Falling back to reading " + folder + name +
               L".xml";
    };
    struct Case
    {
        std::wstring name;
        // Whether the context and both lists are expected; they come together or not at all.
        bool built;
        Texts warnings;
        Texts errors; // the lookup's own (the XML loader may add its lines first)
    };
    const Case cases[] = {
        {L"Welcome", true, {}, {}},
        {L"Matching", true, {fallback(L"Matching")}, {}},
        {L"CaseDiffers",
         false,
         {fallback(L"CaseDiffers")},
         {L"Dialog Name mismatch: name file: " + folder + L"CaseDiffers.xml is [casediffers]"}},
        {L"Malformed", false, {fallback(L"Malformed")}, {L"Dialog \"Malformed\" not found."}},
        {L"Missing", false, {fallback(L"Missing")}, {L"Dialog \"Missing\" not found."}},
        // Never read as a file: no fallback line.
        {L"../dialogs/Matching",
         false,
         {},
         {L"Dialog not found; its name holds \"/\", \"\\\" or NUL and names no file in the dialog folder: "
          L"../dialogs/Matching"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.name));
        // The run is shared by all cases, but the capture is new, so each case sees its own lines.
        testsupport::LogCapture log;
        const UIContextResult result = run.Create(c.name);
        EXPECT_EQ(c.built, static_cast<bool>(result.uiContext));
        EXPECT_EQ(c.built, static_cast<bool>(result.writeList));
        EXPECT_EQ(c.built, static_cast<bool>(result.layoutList));
        EXPECT_EQ(c.warnings, log.Lines(InstallLog::WarnLevel));
        Texts errors = log.Lines(InstallLog::ErrorLevel);
        // Keeps the last lines, as many as the case expects. With one line from the XML loader and
        // one expected, the first of the two is dropped. Fewer lines than expected are left alone
        // and fail the comparison.
        if (errors.size() > c.errors.size())
            errors.erase(errors.begin(), errors.end() - static_cast<std::ptrdiff_t>(c.errors.size()));
        EXPECT_EQ(c.errors, errors) << log.Dump();
    }

    // The file's declaration, as read: its lists and its one validator.
    const UIContextResult matching = run.Create(L"Matching");
    // An ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(matching.uiContext);
    std::set<std::wstring> writeIds;
    for (const auto& entry : *matching.writeList)
        writeIds.insert(entry.first);
    EXPECT_EQ((std::set<std::wstring>{L"InstallDir", L"Notes"}), writeIds);
    EXPECT_EQ(1u, matching.layoutList->count(L"main"));
    // InstallDir is in the write list but not here, so the file declares it as required.
    EXPECT_EQ(Texts{L"Notes"}, matching.uiContext->GetOptionalWriteIds());
    // The file's one validator plus the required check that the build adds.
    EXPECT_EQ(2u, matching.uiContext->GetValidatorBank()->GetValidators().size());
}

TEST(UIContext, HoldsTheDeclaredValidatorsThenTheRequiredCheckLast)
{
    DialogRun run;
    testsupport::LogCapture log;
    const UIContextResult result = run.Create(L"Welcome");
    ASSERT_TRUE(result.uiContext);
    // The names come in alphabetical order, although the setup of "Welcome" writes Notes before
    // Comment.
    EXPECT_EQ((Texts{L"Optional write property: Comment", L"Optional write property: Notes"}),
              log.Lines(InstallLog::InfoLevel));
    EXPECT_EQ((Texts{L"Comment", L"Notes"}), result.uiContext->GetOptionalWriteIds());
    EXPECT_EQ(L"Layout", *result.layoutList->at(L"main")->GetFunction());

    const std::vector<boost::shared_ptr<IValidator>> validators =
        result.uiContext->GetValidatorBank()->GetValidators();
    // An ASSERT, because the elements are indexed below.
    ASSERT_EQ(2u, validators.size());
    EXPECT_EQ(L"Look again.", validators[0]->GetMessage());
    EXPECT_EQ(1, validators[0]->GetSeverity());
    EXPECT_EQ(L"Fill in every field.", validators[1]->GetMessage());
    // The required check ranks above the declared validator, whose severity is 1.
    EXPECT_EQ(2, validators[1]->GetSeverity());
    // The required check covers "InstallDir" only, through the view.
    EXPECT_TRUE(validators[1]->validate({}));
    // Changed after the build and still noticed: the check reads the value when it runs, not when
    // it is made.
    run.context->Set(L"_$InstallDir", L"");
    EXPECT_FALSE(validators[1]->validate({}));
    // One entry after two validations and a read of the message, so the text is not resolved anew
    // each time.
    EXPECT_EQ(Texts{L"#Validation.MissingFields#"}, run.context->ResolvedTexts());

    // Without required ids the check is still there, last, and always passes.
    (*run.table)[L"Optional"] = Declaration(L"Optional", {}, {{L"Notes", true}});
    const UIContextResult optional = run.Create(L"Optional");
    // Notes has no value in this run, but it is optional, so the check that follows has nothing to
    // complain about.
    ASSERT_TRUE(optional.uiContext);
    const auto optionalValidators = optional.uiContext->GetValidatorBank()->GetValidators();
    ASSERT_EQ(2u, optionalValidators.size());
    EXPECT_EQ(L"Fill in every field.", optionalValidators.back()->GetMessage());
    EXPECT_TRUE(optionalValidators.back()->validate({}));
}

// Follows values along two ways of writing: SetPropertyValue, which leads to the product context,
// and the context's bank, which leads to the arguments.
TEST(UIContext, KeepsTheRunsArgumentsApartFromTheRunsProperties)
{
    DialogRun run;
    const boost::shared_ptr<IUIContext> context = run.Create(L"Welcome").uiContext;
    ASSERT_TRUE(context);
    {
        testsupport::LogCapture log;
        // An id held by the arguments is refused here with an error line, while the bank's
        // setValue further down accepts the same id.
        context->SetPropertyValue(L"DialogArgument", L"changed");
        EXPECT_EQ(
            Texts{L"Attempt to set throwaway property in UI context (it's immutable).  Id: DialogArgument"},
            log.Lines(InstallLog::ErrorLevel));
    }
    EXPECT_EQ(L"from the sequence", run.arguments->getValue(L"DialogArgument"));

    // The bank reads the arguments first, then the view; it writes only the arguments.
    const boost::shared_ptr<IPropertyBank> bank = context->GetPropertyBank();
    EXPECT_EQ(L"from the sequence", bank->getValue(L"DialogArgument"));
    EXPECT_EQ(L"ann", bank->getValue(L"UserName"));
    // The product context holds "seen" for this id, but "Welcome" does not declare it, so the view
    // answers with an empty text.
    EXPECT_EQ(L"", bank->getValue(L"Undeclared"));
    bank->setValue(L"DialogArgument", L"written by the dialog");
    bank->setValue(L"InstallDir", L"/kept/apart");
    EXPECT_EQ(L"written by the dialog", run.arguments->getValue(L"DialogArgument"));
    // Stored under the id the view found it under.
    EXPECT_EQ(L"/kept/apart", run.arguments->getValue(L"_$InstallDir"));
    // The bank write above left the product's own value alone.
    EXPECT_EQ(L"/opt/suite", run.context->getValue(L"_$InstallDir"));
    // Neither the refused call nor the two bank writes have been sent to the product.
    EXPECT_TRUE(run.context->Outputs().empty());

    // A declared write goes out through the product context under its declared id.
    context->SetPropertyValue(L"InstallDir", L"/srv/suite");
    // This is the only output, although the arguments by now hold their own value under
    // "_$InstallDir".
    EXPECT_EQ((std::vector<std::pair<std::wstring, std::wstring>>{{L"_$InstallDir", L"/srv/suite"}}),
              run.context->Outputs());

    // Only the part between the # signs is replaced; the text after it stays.
    EXPECT_EQ(L"Fill in every field. Now.", context->ResolveString(L"#Validation.MissingFields# Now."));
    ASSERT_TRUE(context->GetPropertyAttributes(L"Password"));
    EXPECT_TRUE(context->GetPropertyAttributes(L"Password")->isHidden());
    // An id without declared attributes gives a null pointer, not an object with defaults.
    EXPECT_FALSE(context->GetPropertyAttributes(L"UserName"));
    EXPECT_TRUE(context->GetEmptyList().empty());
}

// Volume facts whose mount points the test names: the longest listed prefix holds a path.
class FakeMounts final : public IVolumeInfo
{
  public:
    explicit FakeMounts(const std::vector<std::string>& mountPoints) : m_mountPoints(mountPoints)
    {
    }

    // Reports success with zero bytes free; the disk cost test needs just the mount points.
    bool GetAvailableBytes(const std::string&, std::int64_t& bytes, int& errorCode) override
    {
        bytes = 0;
        errorCode = 0;
        return true;
    }
    bool IsOnFixedDrive(const std::string&) override
    {
        return true;
    }
    bool GetMountPoint(const std::string& path, std::string& mountPoint) override
    {
        // Records each question, so a test can count the paths looked up.
        asked.push_back(path);
        bool found = false;
        // A candidate matches the path itself or a prefix that ends at a slash, and the longest
        // match wins. "/opt/suite" matches "/" and "/opt" and gets "/opt"; "/optional" does not
        // start with "/opt/" and gets "/". The root is tested on its own because "/" plus a slash
        // would be "//".
        for (const std::string& candidate : m_mountPoints)
            if ((candidate == "/" || path == candidate || path.rfind(candidate + "/", 0) == 0) &&
                (!found || candidate.size() > mountPoint.size()))
            {
                mountPoint = candidate;
                found = true;
            }
        return found;
    }

    std::vector<std::string> asked;

  private:
    std::vector<std::string> m_mountPoints;
};

TEST(UIContext, SumsTheDiskCostInBytesPerMountPoint)
{
    const auto mounts = boost::make_shared<FakeMounts>(std::vector<std::string>{"/", "/opt", "/home"});
    // Set before the context is built and kept until the end of the test, so the cost calculation
    // asks the fake.
    testsupport::ScopedOverride<boost::shared_ptr<IVolumeInfo>> volume(SetVolumeInfo, mounts);
    DialogRun run;
    // The costs go in as kilobytes and come out as bytes. "/OPT/suite" is there to show that case
    // matters: it does not count towards "/opt".
    run.context->AddDiskCost(L"/opt/suite", 100)
        .AddDiskCost(L"/opt/shared/", 50)
        .AddDiskCost(L"/OPT/suite", 1)
        .AddDiskCost(L"/home/ann/suite", 10)
        .AddDiskCost(L"/optional", 2)
        // A folder id the run could not resolve stands for itself.
        .AddDiskCost(L"SharedDir", 5);
    const boost::shared_ptr<IUIContext> context = run.Create(L"Welcome").uiContext;
    ASSERT_TRUE(context);
    // "/opt/" gets 100 + 50 = 150 and "/" gets 1 + 2 = 3, each times 1024. The fake answers "/opt"
    // without a final slash, while the keys of the result have one.
    const std::map<std::wstring, std::int64_t> expected = {
        {L"/opt/", 150 * 1024}, {L"/home/", 10 * 1024}, {L"/", 3 * 1024}, {L"SharedDir", 5 * 1024}};
    EXPECT_EQ(expected, context->GetDiskCostByDrive());
    // Six costs but five questions: "SharedDir" is not an absolute path and is never looked up.
    EXPECT_EQ(5u, mounts->asked.size());
}

TEST(UIContext, AnAllPropertiesDeclarationReadsEverythingButListsOnlyItsIds)
{
    DialogRun run;
    (*run.table)[L"Everything"] = Declaration(L"Everything", {L"UserName"}, {{L"InstallDir", false}}, true);
    const boost::shared_ptr<IUIContext> context = run.Create(L"Everything").uiContext;
    ASSERT_TRUE(context);
    // The same id reads as an empty text under "Welcome", which does not declare all properties.
    EXPECT_EQ(L"seen", context->GetPropertyBank()->getValue(L"Undeclared"));
    // The set joins the read and write ids in lower case. Undeclared is readable but not listed.
    EXPECT_EQ((std::set<std::wstring>{L"installdir", L"username"}),
              *GetDialogPropertyIdSet(L"Everything", run.table, L""));
}
} // namespace
